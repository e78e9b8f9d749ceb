// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class SynthModel;

// The README of a generated data set: the model with its parameters, the energies and file
// names, and the layout of every file. It holds no path and no date, so it is as reproducible
// as the data.
QByteArray synthReadme(const SynthModel &model, const QString &formatName, const QString &suffix);
