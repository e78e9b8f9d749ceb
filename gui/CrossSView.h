// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ChCoord.h"
#include "gui/DispA.h"
#include "spectrum/Spectrum.h"

// A narrow plot beside the image of the intensity profile through the current position:
// horizontal (abscissa along the width, value upwards) for the row profile, vertical
// (abscissa upwards, value to the right) for the column profile. Passive: the owner sets the
// profile, the orientation and the marker and asks for a repaint.
//
// Beside the image the owner also gives the abscissa window: the part of the profile's
// abscissa that the image view shows and the two widget pixels (x for the horizontal view, y
// for the vertical one) where its ends stand, so that the profile lies pixel for pixel under
// (or beside) the image. Then only that part is drawn, its values fill the widget's height
// (or width), and nothing is drawn beyond the two pixels. Without one the whole profile fills
// the widget.
class CrossSView : public DispA
{
    Q_OBJECT

public:
    explicit CrossSView(QWidget *parent = nullptr);

    ChCoord cc;
    Spectrum profile;
    qint32 orientation = 0; // 0 horizontal, anything else vertical
    qint32 marker = 0; // an abscissa of the profile

    // lo and hi are abscissae (hi below lo mirrors the view), pixelLo and pixelHi the widget
    // pixels where they stand; false, with nothing changed, for a window of no finite extent.
    // Both repaint when the window changes.
    bool setAbscissaWindow(double lo, double hi, double pixelLo, double pixelHi);
    void clearAbscissaWindow();
    bool hasAbscissaWindow() const { return windowed; }

public Q_SLOTS:
    void draw(QPainter *p);

private:
    bool windowed = false;
    double windowLo = 0.0;
    double windowHi = 1.0;
    double pixelLo = 0.0;
    double pixelHi = 1.0;
};
