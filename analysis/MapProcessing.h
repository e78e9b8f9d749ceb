// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

class Analyzed2DRes;

// "Process Maps": two maps combined box by box over a scan grid, e.g. the energy-shift maps of
// two measurements subtracted, or one map kept only where another is positive.
namespace MapProcessing {

enum class Op {
    Sub, // a - b
    Div, // a / b, 1 where b is 0
    Mask, // a where b > 0, else 0
};

// The sum of a map's values over the box cx ± hw, cy ± hh; pixels outside the map count 0.
double boxSum(const Analyzed2DRes &map, int cx, int cy, int hw, int hh);
double combine(Op op, double a, double b);

// Prepares out for grid and writes, at every grid point, the operation on the two maps' box
// sums over the box; each point goes to the debug log. out is not rendered.
void process(const Analyzed2DRes &map1, const Analyzed2DRes &map2, Op op, const AnalyzeCond &grid,
    Analyzed2DRes &out);

} // namespace MapProcessing
