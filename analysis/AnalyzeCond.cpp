// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/AnalyzeCond.h"

#include <QtGlobal>

#include <limits>
#include <utility>

namespace {

// Half widths come from text fields; sums with them are taken in 64 bits and held at the ends
// of the int range, so that even an absurd box gives a walk that ends.
qint32 saturated(qint64 v)
{
    return qint32(
        qBound<qint64>(std::numeric_limits<qint32>::min(), v, std::numeric_limits<qint32>::max()));
}

int stepOf(int given, int half)
{
    const qint64 step = given < 0 ? 2 * qint64(half) + 1 : given;
    return step > 0 ? saturated(step) : 1;
}

} // namespace

AnalyzeCond::AnalyzeCond(int imageWidth, int imageHeight, int halfWidth, int halfHeight,
    const QRectF &area, int stepX, int stepY)
    : imgW(imageWidth)
    , imgH(imageHeight)
    , hw(saturated(qAbs(qint64(halfWidth))))
    , hh(saturated(qAbs(qint64(halfHeight))))
    , x0(int(area.x()))
    , x1(int(area.x() + area.width()))
    , dx(stepOf(stepX, hw))
    , y0(int(area.y()))
    , y1(int(area.y() + area.height()))
    , dy(stepOf(stepY, hh))
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    reset();
}

void AnalyzeCond::reset()
{
    cx = saturated(qint64(x0) + hw);
    cy = saturated(qint64(y0) + hh);
    newRow = true;
}

bool AnalyzeCond::next()
{
    newRow = false;
    cx = saturated(qint64(cx) + dx);
    if (cx < x1)
        return true;
    newRow = true;
    cx = saturated(qint64(x0) + hw);
    cy = saturated(qint64(cy) + dy);
    return cy < y1;
}

// The first box is visited even when it lies outside the area, so there is always one column
// and one row, whatever the step.
int AnalyzeCond::columns() const
{
    return saturated(qMax<qint64>(1, (qint64(x1) - x0 - hw - 1) / dx + 1));
}

int AnalyzeCond::rows() const
{
    return saturated(qMax<qint64>(1, (qint64(y1) - y0 - hh - 1) / dy + 1));
}
