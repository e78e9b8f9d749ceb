// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// The monochromator lattice spacing that energy-angle conversions use, as an object so that a
// crystal selector can be connected to it.
class Units : public QObject
{
    Q_OBJECT

public:
    explicit Units(QObject *parent = nullptr);

    // Lattice spacing in Å; Si(111) until set.
    double D = 3.13553;

public Q_SLOTS:
    void setD(double d);
};
