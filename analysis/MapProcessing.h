// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

#include <QString>

#include <optional>

class Analyzed2DRes;

// "Process Maps": two maps combined box by box over a scan grid, e.g. the energy-shift maps of
// two measurements subtracted, or one map kept only where another is positive.
namespace MapProcessing {

enum class Op {
    Sub, // a - b
    Div, // a / b, 1 where b is 0
    Mask, // a where b > 0, else 0
};

// The operation a script names: "sub", "div" or "mask" (any case); nothing for another word.
std::optional<Op> opNamed(const QString &name);

// One box per pixel over the whole map: the grid of two maps processed without images.
AnalyzeCond wholeMapGrid(const Analyzed2DRes &map);

// Why the two maps cannot be processed over grid, or empty when they can: each must hold a
// rendered map, and both must have the size of the grid's image, so that a box sums the same
// pixels in both.
QString obstacle(const Analyzed2DRes &map1, const Analyzed2DRes &map2, const AnalyzeCond &grid);

// The sum of a map's values over the box cx ± hw, cy ± hh; pixels outside the map count 0.
double boxSum(const Analyzed2DRes &map, int cx, int cy, int hw, int hh);
double combine(Op op, double a, double b);

// Prepares out for grid and writes, at every grid point, the operation on the two maps' box
// sums over the box; each point goes to the debug log. out is not rendered.
void process(const Analyzed2DRes &map1, const Analyzed2DRes &map2, Op op, const AnalyzeCond &grid,
    Analyzed2DRes &out);

} // namespace MapProcessing
