// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QRectF>
#include <QVector>

// The dark area of one stack: a rectangle of the image whose mean value in a frame serves as
// that frame's background level, less the dark image's mean over the same rectangle. Levels
// are kept per frame in stack order and only grow: a frame gets its level the first time the
// levels are brought up to date after it arrived, with the dark image of that moment.
class DarkArea
{
public:
    // Takes the rectangle (image positions; x ... x + width and y ... y + height, as rectMean
    // reads them) and forgets every level.
    void set(const QRectF &area);
    void clear();
    bool isSet() const { return on; }
    QRectF area() const { return rect; }

    // Appends the levels of the frames beyond those already covered; dark may be null. Does
    // nothing while the area is not set.
    void update(const FrameList &frames, const TiffData *dark);
    const QVector<double> &levels() const { return values; }

private:
    bool on = false;
    QRectF rect;
    QVector<double> values;
};
