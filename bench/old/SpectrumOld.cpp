// SPDX-License-Identifier: GPL-3.0-or-later
// Copy of the Spectrum members the old normalisation used (spectrum/Spectrum.cpp at 0abc69d).
#include "bench/old/NormaliseOld.h"

#include "spectrum/SegmentSearch.h"

#include <algorithm>
#include <cmath>

namespace normalise_old {

namespace {

// Evaluates, scans and smooths a Spectrum for the normalisation. A lookup treats the points as
// joined by straight segments over x minus the spectrum's offset: it finds the segment around x
// and interpolates there, and beyond either end it extends the first or last segment. valueAtNear
// carries the segment found from one call to the next in the caller's cursor, and leaves the ends
// and odd inputs to valueAt.
double interpolate(double xa, double ya, double xb, double yb, double x)
{
    // Two points at the same x would divide by zero, so their mean y is returned.
    if (xa == xb)
        return (ya + yb) / 2;
    return ya + (yb - ya) / (xb - xa) * (x - xa);
}

template<typename YOf>
double lookup(const QPointF *p, int n, double offset, double x, YOf y)
{
    if (n <= 0)
        return 0;
    if (n == 1)
        return y(0);
    if (x <= p[0].x() - offset)
        return interpolate(p[0].x() - offset, y(0), p[1].x() - offset, y(1), x);
    if (x >= p[n - 1].x() - offset)
        return interpolate(p[n - 2].x() - offset, y(n - 2), p[n - 1].x() - offset, y(n - 1), x);
    int lo = 0;
    int hi = n - 1;
    int mid = hi / 2;
    // Bisection keeps p[lo] <= x < p[hi] until the two are neighbours. With n = 2 one pass leaves
    // lo = 0 and hi = 1.
    do {
        if (x < p[mid].x() - offset)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    } while (lo < hi - 1);
    return interpolate(p[lo].x() - offset, y(lo), p[hi].x() - offset, y(hi), x);
}

} // namespace

void clear(Spectrum &s)
{
    emptyKeepingCapacity(s.points);
    s.minX = 1e300;
    s.minY = 1e300;
    s.maxX = -1e300;
    s.maxY = -1e300;
}

double valueAt(const Spectrum &s, double x)
{
    const QPointF *p = s.points.constData();
    return lookup(p, s.points.size(), s.xOffset(), x, [p](int i) { return p[i].y(); });
}

double valueAtNear(const Spectrum &s, double x, int &cursor)
{
    const int n = s.points.size();
    const QPointF *p = s.points.constData();
    const double offset = s.xOffset();
    // These cases go to valueAt, so segmentFrom is asked only about an x strictly inside the
    // points.
    if (n <= 1 || std::isnan(x) || x <= p[0].x() - offset || x >= p[n - 1].x() - offset)
        return valueAt(s, x);
    const int lo = segmentFrom([p, offset](int i) { return p[i].x() - offset; }, n, x, cursor);
    cursor = lo;
    return interpolate(p[lo].x() - offset, p[lo].y(), p[lo + 1].x() - offset, p[lo + 1].y(), x);
}

bool isAscending(const Spectrum &s)
{
    const int n = s.points.size();
    const QPointF *p = s.points.constData();
    for (int i = 0; i < n; ++i) {
        // Equal neighbours pass as ascending. NaN needs its own test because a comparison with it
        // is false.
        if (std::isnan(p[i].x()) || (i > 0 && p[i].x() < p[i - 1].x()))
            return false;
    }
    return true;
}

void smooth(Spectrum &s, int halfWidth)
{
    const int n = s.points.size();
    s.smoothed.resize(n);
    double *out = s.smoothed.data();
    if (halfWidth < 0) {
        std::fill(out, out + n, 0.0);
        return;
    }
    const QPointF *p = s.points.constData();
    const int h = std::min(halfWidth, n);
    double sum = 0;
    int count = 0;
    // Sums points 0 to h - 1; the main loop adds point i + h before it writes. With h = 2 and n =
    // 5 the averages cover points 0-2, 0-3, 0-4, 1-4 and 2-4.
    for (int i = 0; i < h && i < n; ++i) {
        sum += p[i].y();
        ++count;
    }
    for (int i = 0; i < n; ++i) {
        if (i + h < n) {
            sum += p[i + h].y();
            ++count;
        }
        if (i - h - 1 >= 0) {
            sum -= p[i - h - 1].y();
            --count;
        }
        out[i] = count > 0 ? sum / count : 0.0;
    }
}

} // namespace normalise_old
