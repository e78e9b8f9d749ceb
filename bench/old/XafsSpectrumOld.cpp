// SPDX-License-Identifier: GPL-3.0-or-later
// Copy of XafsSpectrum::normalize and edgeGuessIndex (spectrum/XafsSpectrum.cpp at 0abc69d),
// with the background lines passed in.
#include "bench/old/NormaliseOld.h"

#include <cmath>

namespace normalise_old {

namespace {

// Turns a measured spectrum into four curves normalised by its backgrounds, with an edge position
// and a jump height. normalize smooths first, because edgeGuessIndex seeks the steepest rise in
// the smoothed values; that guess places the windows of the two background fits, which are then
// bridged. The edge is put where the smoothed data cross halfway between the backgrounds, and
// their difference there scales two of the curves. CurveRange gathers the extremes of each curve
// as it is filled.
struct CurveRange
{
    double min = 1e300;
    double max = -1e300;
    int iMin = 0;
    int iMax = 0;
    void add(int i, double v)
    {
        // Strict comparisons keep the first index among equal values and pass over NaN.
        if (v < min) {
            min = v;
            iMin = i;
        }
        if (v > max) {
            max = v;
            iMax = i;
        }
    }
};

int edgeGuessIndex(const XafsSpectrum &s)
{
    const SuggestElm &suggest = s.suggest;
    const int n = s.points.size();
    const QPointF *p = s.points.constData();
    int d = 0;
    int end = n - 1;
    if (suggest.use) {
        if (n <= 1)
            return 0;
        const double sh = s.xOffset();
        // The limits are moved by the offset once, so they can be compared with the points' x as
        // stored.
        const double lower = suggest.e0 + suggest.dPreE + sh;
        const double upper = suggest.e0 + suggest.dPostS + sh;
        const auto midpoint = [p](int i) { return (p[i].x() + p[i + 1].x()) / 2; };
        if (!(midpoint(0) > lower)) {
            // If no midpoint lies above the lower limit, d stays n - 1 and the test of end against
            // d returns 0.
            d = n - 1;
            for (int i = 1; i <= n - 2; ++i) {
                if (midpoint(i) > lower) {
                    d = i;
                    break;
                }
            }
        }
        if (midpoint(0) > upper)
            return 0;
        for (int i = 1; i <= n - 2; ++i) {
            if (midpoint(i) > upper) {
                end = i;
                break;
            }
        }
    }
    if (end <= d)
        return 0;
    const double *sm = s.smoothed.constData();
    int c = 0;
    double best = 0;
    for (int i = d; i < end; ++i) {
        // i + 1 never passes end, which is at most n - 1. If nothing rises, c stays 0 and the
        // first point becomes the guess.
        const double rise = sm[i + 1] - sm[i];
        if (rise > best) {
            best = rise;
            c = i;
        }
    }
    return c;
}

} // namespace

void normalize(XafsSpectrum &s, VictLine &preLine, VictLine &postLine, int type)
{
    const int n = s.points.size();
    if (n == 0)
        return;
    s.lineType = type;
    smooth(s, 2);

    const QPointF *p = s.points.constData();
    const double *sm = s.smoothed.constData();
    const double offset = s.xOffset();

    const double guess = p[edgeGuessIndex(s)].x() - offset;
    const bool linear = type == 1;
    preLine.reset();
    postLine.reset();
    // The first window runs from the first point to guess + dPreE, the second from guess + dPostS
    // to the last point.
    preLine.fit(s, p[0].x() - offset, guess + s.dPreE, linear);
    postLine.fit(s, guess + s.dPostS, p[n - 1].x() - offset, linear);

    const double gap = postLine.value(guess) - preLine.value(guess);
    if (gap < 0) {
        preLine.a0 += 0.55 * std::fabs(gap);
        postLine.a0 -= 0.55 * std::fabs(gap);
    }

    // The order matters: postLine has no bridge yet when bridgeAbove reads it, whereas bridgeBelow
    // may already meet the bridge of preLine.
    preLine.bridgeAbove(postLine);
    postLine.bridgeBelow(preLine);

    Spectrum *const curves[] = { &s.normalized, &s.doubleNormalizedPreBase,
        &s.normalizedPostBase, &s.doubleNormalizedPostBase };
    for (Spectrum *c : curves) {
        emptyKeepingCapacity(c->points);
        c->points.resize(n);
        // The x written below already has the offset taken off.
        c->shifted = false;
    }
    // The pointers are taken after the resizing, which may move the storage.
    QPointF *norm = s.normalized.points.data();
    QPointF *dnPre = s.doubleNormalizedPreBase.points.data();
    QPointF *normPost = s.normalizedPostBase.points.data();
    QPointF *dnPost = s.doubleNormalizedPostBase.points.data();

    int crossing = 0;
    double steepest = 0;
    // Each line keeps its own cursor, as the two bridge curves have different segments.
    int preCursor = 0;
    int postCursor = 0;
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
        const double pre = preLine.value(x, preCursor);
        const double post = postLine.value(x, postCursor);
        // These two curves hold the plain backgrounds until the second loop replaces their y.
        dnPre[i] = QPointF(x, pre);
        dnPost[i] = QPointF(x, post);
        if (i == 0 || i == n - 1)
            continue;
        const double half = (pre + post) / 2;
        // The neighbours must lie on either side of half, going upwards: 0.4 and 0.7 around half
        // 0.5 count with a rise of 0.3. Without such a point crossing stays 0 and midx is the
        // first point's x.
        if (sm[i - 1] < half && half < sm[i + 1]) {
            const double rise = sm[i + 1] - sm[i - 1];
            if (rise > steepest) {
                steepest = rise;
                crossing = i;
            }
        }
    }
    s.midx = p[crossing].x() - offset;
    s.dMut = postLine.value(s.midx) - preLine.value(s.midx);

    CurveRange ranges[4];
    for (int i = 0; i < n; ++i) {
        const double x = dnPre[i].x();
        const double y = p[i].y();
        const double pre = dnPre[i].y();
        const double post = dnPost[i].y();
        // With pre 0.5, post 1.5, dMut 1 and y 1.0 the four values are 0.5, 0.5, -0.5 and -0.5.
        // The first and third divide by the jump at the edge, the other two by the gap at each
        // point.
        norm[i] = QPointF(x, (y - post) / s.dMut + 1);
        dnPre[i].setY((y - pre) / (post - pre));
        normPost[i] = QPointF(x, (y - post) / s.dMut);
        dnPost[i].setY((y - post) / (post - pre));
        ranges[0].add(i, norm[i].y());
        ranges[1].add(i, dnPre[i].y());
        ranges[2].add(i, normPost[i].y());
        ranges[3].add(i, dnPost[i].y());
    }
    CurveRange xRange;
    // The four curves share the same x values, so one range serves them all.
    for (int i = 0; i < n; ++i)
        xRange.add(i, dnPre[i].x());
    for (int k = 0; k < 4; ++k) {
        Spectrum &c = *curves[k];
        c.minX = xRange.min;
        c.maxX = xRange.max;
        c.minY = ranges[k].min;
        c.maxY = ranges[k].max;
        c.iMinY = ranges[k].iMin;
        c.iMaxY = ranges[k].iMax;
    }

    const SuggestElm &suggest = s.suggest;
    if (suggest.use) {
        const bool outside
            = s.midx < suggest.e0 + suggest.dPreE || s.midx > suggest.e0 + suggest.dPostS;
        // Lost means small against both fits: with thJmp 3 and rms 0.01 and 0.02, a dMut of 0.02
        // is lost but 0.04 is not.
        const bool lost
            = s.dMut < suggest.thJmp * preLine.rms && s.dMut < suggest.thJmp * postLine.rms;
        if (outside || lost) {
            // Only the edge and the jump are replaced; the curves keep the scale of the dMut found
            // before.
            s.midx = suggest.e0;
            s.dMut = 0;
        }
    }
}

} // namespace normalise_old
