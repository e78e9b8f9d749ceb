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

// Division rounding down, and up, for a positive divisor.
qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return -floorDiv(-a, b);
}

// The indices k of 0 ... count - 1 whose boxes first + k * step ± half have a pixel in
// 0 ... size - 1.
AnalyzeCond::Span reaching(qint64 first, qint64 half, qint64 step, qint64 count, qint64 size)
{
    AnalyzeCond::Span s;
    if (size <= 0)
        return s;
    s.first = qMax<qint64>(0, ceilDiv(-half - first, step));
    s.last = qMin<qint64>(count - 1, floorDiv(size - 1 + half - first, step));
    return s;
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

qint32 AnalyzeCond::centreX(qint64 k) const
{
    return saturated(qint64(x0) + hw + k * dx);
}

qint32 AnalyzeCond::centreY(qint64 l) const
{
    return saturated(qint64(y0) + hh + l * dy);
}

AnalyzeCond::Span AnalyzeCond::columnsInImage() const
{
    return reaching(qint64(x0) + hw, hw, qMax(dx, 1), columns(), imgW);
}

AnalyzeCond::Span AnalyzeCond::rowsInImage() const
{
    return reaching(qint64(y0) + hh, hh, qMax(dy, 1), rows(), imgH);
}

qint64 AnalyzeCond::boxesCentredInImage() const
{
    return reaching(qint64(x0) + hw, 0, qMax(dx, 1), columns(), imgW).count()
        * reaching(qint64(y0) + hh, 0, qMax(dy, 1), rows(), imgH).count();
}

bool AnalyzeCond::reachesImage(qint64 x, qint64 y) const
{
    return x + hw >= 0 && x - hw < imgW && y + hh >= 0 && y - hh < imgH;
}

void AnalyzeCond::reset()
{
    const Span xs = columnsInImage();
    const Span ys = rowsInImage();
    const bool any = xs.count() > 0 && ys.count() > 0;
    col = any ? qint32(xs.first) : 0;
    row = any ? qint32(ys.first) : 0;
    cx = centreX(col);
    cy = centreY(row);
    newRow = true;
}

bool AnalyzeCond::next()
{
    newRow = false;
    const Span xs = columnsInImage();
    const Span ys = rowsInImage();
    if (xs.count() == 0 || ys.count() == 0)
        return false;
    if (col < xs.last) {
        cx = centreX(++col);
        return true;
    }
    newRow = true;
    col = qint32(xs.first);
    cx = centreX(col);
    if (row >= ys.last)
        return false;
    cy = centreY(++row);
    return true;
}

// The first box is visited even when it lies outside the area, so there is always one column
// and one row, whatever the step.
int AnalyzeCond::columns() const
{
    return saturated(qMax<qint64>(1, (qint64(x1) - x0 - hw - 1) / qMax(dx, 1) + 1));
}

int AnalyzeCond::rows() const
{
    return saturated(qMax<qint64>(1, (qint64(y1) - y0 - hh - 1) / qMax(dy, 1) + 1));
}
