// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ChCoord.h"

#include <cmath>

namespace {

// The bounds may come in either order, so an axis that runs from high to low clamps as well. A NaN
// value fails both comparisons and is returned unchanged.
double clampedTo(double v, double a, double b)
{
    const double lo = std::fmin(a, b);
    const double hi = std::fmax(a, b);
    if (v < lo)
        return lo;
    return v > hi ? hi : v;
}

} // namespace

ChCoord::ChCoord(QObject *parent)
    : QObject(parent)
{ }

// The plot area goes back to the whole screen rectangle here, so setMargins() has to follow each
// call for the margins to apply.
void ChCoord::setScreen(double x1, double y1, double x2, double y2)
{
    scr = { x1, x2, y1, y2 };
    plt = scr;
}

// Works from the screen rectangle, not the current plot area, so repeated calls do not add up. The
// bottom margin belongs to y1: with y1 = 300, y2 = 0 and a bottom fraction of 0.25, h is -300 and
// plt.y1 becomes 225.
void ChCoord::setMargins()
{
    // Whole pixels, so that frames and axes land on pixel boundaries.
    const double w = scr.x2 - scr.x1;
    const double h = scr.y2 - scr.y1;
    plt.x1 = scr.x1 + std::trunc(left * w);
    plt.x2 = scr.x2 - std::trunc(right * w);
    plt.y1 = scr.y1 + std::trunc(bottom * h);
    plt.y2 = scr.y2 - std::trunc(top * h);
}

void ChCoord::setReal(double x1, double y1, double x2, double y2)
{
    rl = { x1, x2, y1, y2 };
}

void ChCoord::setRealX(double x1, double x2)
{
    rl.x1 = x1;
    rl.x2 = x2;
}

void ChCoord::setRealY(double y1, double y2)
{
    rl.y1 = y1;
    rl.y2 = y2;
}

void ChCoord::setEdges(double screenFraction, double plotFraction)
{
    scrEdge = screenFraction;
    pltEdge = plotFraction;
}

// Only stores the fractions; the plot area changes at the next setMargins().
void ChCoord::setMarginFractions(
    double leftFraction, double rightFraction, double topFraction, double bottomFraction)
{
    left = leftFraction;
    right = rightFraction;
    top = topFraction;
    bottom = bottomFraction;
}

void ChCoord::setLabelGrid(int labelRows, int labelColumns, double labelFill, bool on)
{
    rows = labelRows;
    columns = labelColumns;
    fill = labelFill;
    grid = on;
}

// Linear map taking rl.x1 to plt.x1 and rl.x2 to plt.x2. Values beyond the range land outside the
// plot area, and the two real limits must differ.
double ChCoord::realToScreenX(double x) const
{
    return (plt.x2 - plt.x1) / (rl.x2 - rl.x1) * (x - rl.x1) + plt.x1;
}

double ChCoord::realToScreenY(double y) const
{
    return (plt.y2 - plt.y1) / (rl.y2 - rl.y1) * (y - rl.y1) + plt.y1;
}

// A length has no origin, so only the scale applies; the result is negative when the real and
// screen axes run in opposite directions.
double ChCoord::realToScreenW(double w) const
{
    return (plt.x2 - plt.x1) / (rl.x2 - rl.x1) * w;
}

double ChCoord::realToScreenH(double h) const
{
    return (plt.y2 - plt.y1) / (rl.y2 - rl.y1) * h;
}

double ChCoord::screenToRealX(double x) const
{
    return (rl.x2 - rl.x1) / (plt.x2 - plt.x1) * (x - plt.x1) + rl.x1;
}

double ChCoord::screenToRealY(double y) const
{
    return (rl.y2 - rl.y1) / (plt.y2 - plt.y1) * (y - plt.y1) + rl.y1;
}

double ChCoord::screenToRealXClamped(double x) const
{
    return clampedTo(screenToRealX(x), rl.x1, rl.x2);
}

double ChCoord::screenToRealYClamped(double y) const
{
    return clampedTo(screenToRealY(y), rl.y1, rl.y2);
}

double ChCoord::screenToRealW(double w) const
{
    return (rl.x2 - rl.x1) / (plt.x2 - plt.x1) * w;
}

double ChCoord::screenToRealH(double h) const
{
    return (rl.y2 - rl.y1) / (plt.y2 - plt.y1) * h;
}

// Gives the step and the first and last multiples of it inside [a, b]. For 3 to 28 the span is 25,
// the power of ten 10 and the ratio 2.5, so the factor 0.2 makes the step 2, with ticks from 4 to
// 28.
ChCoord::Ticks ChCoord::ticks(double a, double b)
{
    const double span = b - a;
    // Written as a negation so that NaN also takes the fallback, along with empty and reversed
    // ranges.
    if (!(span > 0.0) || !std::isfinite(span))
        return { 0.0, 1.0, 0.0 };
    double step = std::pow(10.0, std::floor(std::log10(span)));
    // Rounding may put span / step just outside [1, 10); the table then leaves the step alone.
    static const double factors[9] = { 0.2, 0.2, 0.5, 0.5, 1.0, 1.0, 1.0, 2.0, 2.0 };
    const double ratio = span / step;
    // The upper limit keeps the conversion to int in range; a ratio of exactly 10 gives 9, which
    // the table check rejects.
    const int k = ratio >= 1.0 && ratio < 11.0 ? int(ratio) - 1 : -1;
    if (k >= 0 && k <= 8)
        step *= factors[k];
    // Past 2^52 steps from zero, adding a step no longer moves a double: a caller stepping
    // from first to last would never arrive.
    const double firstSteps = std::ceil(a / step);
    const double lastSteps = std::floor(b / step);
    if (!(step > 0.0) || !(std::fabs(firstSteps) < 4.5e15) || !(std::fabs(lastSteps) < 4.5e15))
        return { 0.0, 1.0, 0.0 };
    return { step, firstSteps * step, lastSteps * step };
}
