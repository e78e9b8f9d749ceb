// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ContrastLevels.h"

#include "acquisition/TiffData.h"
#include "analysis/Analyzed2DRes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ContrastLevels {

// Finds where contrast limits lie in an image's value range. The percentiles overloads gather the
// finite values of a frame or a map and let nearestRanks pick the low and the high one; handlesFor
// turns such a pair into handle fractions. Results go out through references, and the return value
// tells whether they were written, so callers must test it first.
bool handlesFor(
    double min, double max, double lo, double hi, double &lower, double &upper, bool *clamped)
{
    if (!std::isfinite(min) || !std::isfinite(max) || !(min < max) || !std::isfinite(lo)
        || !std::isfinite(hi))
        return false;
    const double l = std::clamp(lo, min, max);
    const double h = std::clamp(hi, min, max);
    // Also true when lo and hi both lie beyond the same end, as clamping makes them equal.
    if (!(l < h))
        return false;
    if (clamped)
        *clamped = l != lo || h != hi;
    // In a range of 0 to 200, lo = 50 and hi = 250 give 0.25 and 1, with clamped set.
    lower = (l - min) / (max - min);
    upper = (h - min) / (max - min);
    return true;
}

namespace {

bool nearestRanks(std::vector<double> &values, double p, double &lo, double &hi)
{
    if (values.empty())
        return false;
    const double last = double(values.size() - 1);
    // With 101 values and p = 1, last is 100 and the ranks are 1 and 99.
    const auto loAt = values.begin() + std::ptrdiff_t(std::llround(p / 100.0 * last));
    const auto hiAt = values.begin() + std::ptrdiff_t(std::llround((100.0 - p) / 100.0 * last));
    std::nth_element(values.begin(), loAt, values.end());
    lo = *loAt;
    // Everything above loAt is not below it, so hiAt is found in that part alone.
    std::nth_element(loAt, hiAt, values.end());
    hi = *hiAt;
    return true;
}

} // namespace

bool percentiles(const TiffData &frame, double p, double &lo, double &hi)
{
    if (!(p >= 0.0 && p <= 50.0) || frame.width <= 0 || frame.height <= 0)
        return false;
    std::vector<double> values;
    values.reserve(size_t(frame.width) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const double v = frame.value(x, y);
            if (std::isfinite(v))
                values.push_back(v);
        }
    }
    return nearestRanks(values, p, lo, hi);
}

bool percentiles(const Analyzed2DRes &map, double p, double &lo, double &hi)
{
    if (!(p >= 0.0 && p <= 50.0) || map.width() <= 0 || map.height() <= 0)
        return false;
    std::vector<double> values;
    AnalyzeCond grid = map.grid;
    grid.reset();
    // The continue below jumps to the grid.next() test, so a skipped box still moves the grid on.
    do {
        // A box centred off the map has no value of its own.
        if (std::isnan(map.pointValue(grid.cx, grid.cy)))
            continue;
        const double v = map.shownValueAt(grid.cx, grid.cy);
        if (std::isfinite(v))
            values.push_back(v);
    } while (grid.next());
    return nearestRanks(values, p, lo, hi);
}

} // namespace ContrastLevels
