// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ChCoord.h"
#include "gui/DispA.h"
#include "spectrum/Spectrum.h"

// A narrow plot beside the image of the intensity profile through the current position:
// horizontal (abscissa along the width, value upwards) for the row profile, vertical
// (abscissa upwards, value to the right) for the column profile. Passive: the owner sets the
// profile, the orientation and the marker and asks for a repaint.
class CrossSView : public DispA
{
    Q_OBJECT

public:
    explicit CrossSView(QWidget *parent = nullptr);

    ChCoord cc;
    Spectrum profile;
    qint32 orientation = 0; // 0 horizontal, anything else vertical
    qint32 marker = 0; // an abscissa of the profile

public Q_SLOTS:
    void draw(QPainter *p);
};
