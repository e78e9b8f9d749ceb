// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Analyzed2DRes;
class TiffData;

// Contrast set by values rather than by dragging: the colour-bar handle fractions that put two
// values of an image at the ends of the ramp, and the percentile values that "Auto" uses.
namespace ContrastLevels {

// Handle fractions of the value range (min, max) at which lo and hi lie, after lo and hi have
// been kept within the range (clamped is set when either had to move). False, with nothing
// written, when the range is empty or not finite, when lo or hi is not a finite number, or
// when lo is not below hi after clamping.
bool handlesFor(double min, double max, double lo, double hi, double &lower, double &upper,
    bool *clamped = nullptr);

// The p-th and (100 - p)-th percentiles (nearest rank) of the frame's finite values, for
// 0 <= p <= 50. False, with nothing written, for another p or a frame without finite values.
bool percentiles(const TiffData &frame, double p, double &lo, double &hi);
// The same over the values a map shows at its grid points (one per box, not one per pixel, so
// that a box's size does not weigh it and pixels between the boxes do not count).
bool percentiles(const Analyzed2DRes &map, double p, double &lo, double &hi);

} // namespace ContrastLevels
