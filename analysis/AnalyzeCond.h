// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QRectF>

// The scan grid of every per-pixel run: boxes of (2·hw + 1) × (2·hh + 1) pixels whose centres
// step through an area row by row, laid from the area's corner. With the steps the main window
// passes (-1: one box width) the boxes tile the area without overlap. Positions are image
// pixels; the area may reach outside the image.
//
// The grid as laid has columns() × rows() boxes, the first always counted, even when it lies
// outside the area. A walk (reset, next) visits only the boxes that have a pixel in the
// image, found by arithmetic, so that an area far larger than the image costs no more than the
// part over it; the boxes wholly outside are not walked and have no value (NaN in the maps).
struct AnalyzeCond
{
    // A run of grid columns (or rows) by index, first ... last; none when last < first.
    struct Span
    {
        qint64 first = 0;
        qint64 last = -1;
        qint64 count() const { return last >= first ? last - first + 1 : 0; }
    };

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
    // Grid column and row of the current box (cx, cy).
    qint32 col = 0;
    qint32 row = 0;

    AnalyzeCond() = default;
    // Half widths are taken as their magnitudes, as a box sum takes them, so that a negative
    // one cannot start the walk far outside the image. A negative step means one box width
    // (or height). A step that would not move the walk
    // on (zero, or a box of no width) is taken as 1, so that every walk ends.
    AnalyzeCond(int imageWidth, int imageHeight, int halfWidth, int halfHeight, const QRectF &area,
        int stepX, int stepY);

    // To the first box with a pixel in the image (newRow true); to the grid's first box when
    // no box has one, whose walk then ends at the first next.
    void reset();
    // Moves to the next box with a pixel in the image, row by row; false when the walk has
    // passed the last of them. newRow is true on the first such box of a row.
    bool next();
    // The grid as laid, whatever lies in the image.
    int columns() const;
    int rows() const;
    qint64 points() const { return qint64(columns()) * rows(); }
    // Centre of grid column k and row l.
    qint32 centreX(qint64 k) const;
    qint32 centreY(qint64 l) const;
    // The grid columns and rows whose boxes reach into the image, and how many boxes that makes
    // (the boxes a walk visits, unless no box reaches in).
    Span columnsInImage() const;
    Span rowsInImage() const;
    qint64 boxesInImage() const { return columnsInImage().count() * rowsInImage().count(); }
    // Boxes whose centre pixel lies in the image: the only ones with a box spectrum.
    qint64 boxesCentredInImage() const;
    // Whether the box centred at (x, y) has a pixel in the image.
    bool reachesImage(qint64 x, qint64 y) const;
};

Q_DECLARE_METATYPE(AnalyzeCond)
