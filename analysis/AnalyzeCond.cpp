// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/AnalyzeCond.h"

#include <QtGlobal>

#include <utility>

namespace {

int stepOf(int given, int half)
{
    const int step = given < 0 ? 2 * half + 1 : given;
    return step > 0 ? step : 1;
}

} // namespace

AnalyzeCond::AnalyzeCond(int imageWidth, int imageHeight, int halfWidth, int halfHeight,
    const QRectF &area, int stepX, int stepY)
    : imgW(imageWidth)
    , imgH(imageHeight)
    , hw(halfWidth)
    , hh(halfHeight)
    , x0(int(area.x()))
    , x1(int(area.x() + area.width()))
    , dx(stepOf(stepX, halfWidth))
    , y0(int(area.y()))
    , y1(int(area.y() + area.height()))
    , dy(stepOf(stepY, halfHeight))
{
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    reset();
}

void AnalyzeCond::reset()
{
    cx = x0 + hw;
    cy = y0 + hh;
    newRow = true;
}

bool AnalyzeCond::next()
{
    newRow = false;
    cx += dx;
    if (cx < x1)
        return true;
    newRow = true;
    cx = x0 + hw;
    cy += dy;
    return cy < y1;
}

int AnalyzeCond::columns() const
{
    return (x1 - x0 - hw - 1) / dx + 1;
}

int AnalyzeCond::rows() const
{
    return (y1 - y0 - hh - 1) / dy + 1;
}
