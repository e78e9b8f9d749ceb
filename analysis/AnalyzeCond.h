// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QRectF>

// The scan grid of every per-pixel run: boxes of (2·hw + 1) × (2·hh + 1) pixels whose centres
// step through an area row by row. With the steps the main window passes (-1: one box width)
// the boxes tile the area without overlap. The first box is always visited, even when it lies
// outside the area. Positions are image pixels.
struct AnalyzeCond
{
    qint32 imgW = 0;
    qint32 imgH = 0;
    qint32 hw = 0;
    qint32 hh = 0;
    qint32 x0 = 0;
    qint32 x1 = 0;
    qint32 dx = 1;
    qint32 y0 = 0;
    qint32 y1 = 0;
    qint32 dy = 1;
    qint32 cx = 0;
    qint32 cy = 0;
    bool newRow = true;

    AnalyzeCond() = default;
    // Half widths are taken as their magnitudes, as a box sum takes them, so that a negative
    // one cannot start the walk far outside the image. A negative step means one box width
    // (or height). A step that would not move the walk
    // on (zero, or a box of no width) is taken as 1, so that every walk ends.
    AnalyzeCond(int imageWidth, int imageHeight, int halfWidth, int halfHeight, const QRectF &area,
        int stepX, int stepY);

    void reset();
    // Moves to the next box; false when the walk has passed the last row.
    bool next();
    int columns() const;
    int rows() const;
};

Q_DECLARE_METATYPE(AnalyzeCond)
