// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's number format for fields and read-outs: the general ('g') form with up to
// 6 significant digits, fixed or exponent notation whichever is shorter ("8979.5", "1e+06").
QString sixDigits(double value);
