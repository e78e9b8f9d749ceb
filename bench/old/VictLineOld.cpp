// SPDX-License-Identifier: GPL-3.0-or-later
// Copy of VictLine (spectrum/VictLine.cpp at 0abc69d).
#include "bench/old/NormaliseOld.h"

#include "app/ReferenceTables.h"

#include <cmath>

namespace normalise_old {

namespace {

// Fits a background to the points in an energy window by least squares, as a straight line or as a
// constant plus third and fourth powers of hcEVA / x, and can bend a straight one towards its
// neighbour with a cubic Bezier curve. fit comes first: it sets the range and drops any earlier
// bridge. bridgeAbove and bridgeBelow then use both lines' ranges and slopes, and buildBridge
// stores the sampled curve that value reads beyond one end of the range.
constexpr int bridgeSamples = 100;

template<class F>
int forEachFitPoint(const Spectrum &spectrum, double start, double end, F f)
{
    const QPointF *p = spectrum.points.constData();
    const double offset = spectrum.xOffset();
    int used = 0;
    for (int i = 0; i < spectrum.size(); ++i) {
        const double x = p[i].x() - offset;
        // Stopping at the first x at or past end relies on ascending points; a later point that
        // falls back into the window is not seen.
        if (x >= end)
            break;
        // Written as a negation so that a NaN x is skipped too.
        if (!(x >= start))
            continue;
        f(x, p[i].y());
        ++used;
    }
    return used;
}

} // namespace

void VictLine::reset()
{
    clear(curve);
    // clear resets the extreme values but not their indices, so these are set here.
    curve.iMinY = 0;
    curve.iMaxY = 0;
    emptyKeepingCapacity(ctrl);
    fitOk = 0;
    isLinear = 1;
    a0 = 0;
    c3 = 0;
    c4 = 0;
    slope = 0;
    rms = 0;
    nUsed = 0;
    rangeStart = 0;
    rangeEnd = 0;
    corrOn = false;
    corrAbove = true;
    curveAscending = false;
}

bool VictLine::fit(const Spectrum &spectrum, double start, double end, bool linear)
{
    isLinear = linear ? 1 : 0;
    rangeStart = start;
    rangeEnd = end;
    corrOn = false;
    clear(curve);

    const int n = spectrum.size();
    // A line needs at least 3 points in the spectrum and the curved form 4. On this return the
    // coefficients, nUsed and rms keep their earlier values.
    if (n <= (linear ? 2 : 3)) {
        fitOk = 0;
        return false;
    }
    const QPointF *p = spectrum.points.constData();
    const double offset = spectrum.xOffset();

    bool ok = false;
    if (linear) {
        double sxx = 0;
        double sx = 0;
        double sxy = 0;
        double sy = 0;
        double single = 0;
        const int used = forEachFitPoint(spectrum, start, end, [&](double x, double y) {
            sxx += x * x;
            sx += x;
            sxy += x * y;
            sy += y;
            single = y;
        });
        // One point cannot give a slope: the line is then level through that point, or zero with
        // no point, and ok stays false.
        if (used < 2) {
            slope = 0;
            a0 = used == 1 ? single : 0.0;
        } else {
            // Normal equations for y = slope * x + a0, with the unknowns in the order slope, a0.
            const double m[4] = { sxx, sx, sx, double(used) };
            const double b[2] = { sxy, sy };
            double s[2];
            ok = solveDense(2, m, b, s);
            slope = s[0];
            a0 = s[1];
        }
    } else {
        double su = 0;
        double st = 0;
        double suu = 0;
        double sut = 0;
        double stt = 0;
        double sy = 0;
        double suy = 0;
        double sty = 0;
        const int used = forEachFitPoint(spectrum, start, end, [&](double x, double y) {
            const double lambda = hcEVA / x;
            const double u = lambda * lambda * lambda;
            const double t = u * lambda;
            su += u;
            st += t;
            suu += u * u;
            sut += u * t;
            stt += t * t;
            sy += y;
            suy += u * y;
            sty += t * y;
        });
        // Normal equations for the basis 1, u, t, so the solution comes in the order a0, c3, c4.
        const double m[9] = { double(used), su, st, su, suu, sut, st, sut, stt };
        const double b[3] = { sy, suy, sty };
        double s[3];
        ok = solveDense(3, m, b, s);
        a0 = s[0];
        c3 = s[1];
        c4 = s[2];
    }
    fitOk = ok ? 1 : 0;

    double squares = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
        // The curved form counts a point lying exactly at end here, although the fit left it out,
        // so nUsed can exceed the number of points fitted.
        if (!(x >= start) || (linear ? !(x < end) : !(x <= end)))
            continue;
        const double d = p[i].y() - lineValue(x);
        squares += d * d;
        ++count;
    }
    nUsed = count;
    rms = count > 0 ? std::sqrt(squares / count) : 1.0;
    return ok;
}

void VictLine::buildBridge(
    const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    clear(curve);
    curve.reserve(bridgeSamples);
    double t = 0;
    for (int i = 0; i < bridgeSamples; ++i) {
        const double s = 1 - t;
        const double b0 = s * s * s;
        const double b1 = 3 * s * s * t;
        const double b2 = 3 * s * t * t;
        const double b3 = t * t * t;
        curve.append(b0 * p0.x() + b1 * p1.x() + b2 * p2.x() + b3 * p3.x(),
            b0 * p0.y() + b1 * p1.y() + b2 * p2.y() + b3 * p3.y());
        // t runs from 0 to about 0.99, so the last sample falls just short of p3; lookups past it
        // extend the last segment.
        t += 0.01;
    }
    emptyKeepingCapacity(ctrl);
    ctrl.resize(4);
    QPointF *c = ctrl.data();
    c[0] = p0;
    c[1] = p1;
    c[2] = p2;
    c[3] = p3;
    // The cursor lookup in value is used only for an ascending curve; otherwise value bisects on
    // every call.
    curveAscending = isAscending(curve);
    corrOn = true;
}

void VictLine::bridgeAbove(const VictLine &post)
{
    // Above the range the bridge bends towards a flatter line. The strict test also keeps the
    // slope difference below from being zero.
    if (!isLinear || !(post.slope < slope))
        return;
    const double e = rangeEnd;
    const double g = post.rangeEnd;
    const double preE = value(e);
    const double gap = post.value(e) - preE;
    const double xc = e - gap / (post.slope - slope);
    // k is half the distance from e to the crossing xc, in units of g - e. With e = 100, g = 200,
    // slopes 0.02 and 0.01 and gap 1, xc = 200 and k = 0.5. A crossing more than twice as far away
    // as g gives no bridge.
    const double k = 0.5 * (xc - e) / (g - e);
    if (k > 1)
        return;
    const double o = 0.1 * k * (g - e);
    const QPointF p0(e, preE);
    // p1 and p2 lie on the tangents through p0 and p3, so the curve leaves with this line's slope
    // and arrives with that of post.
    const QPointF p1(e + o, preE + slope * o);
    const QPointF p3(g, post.value(g) - k * gap / 2);
    const QPointF p2(g - o, p3.y() - post.slope * o);
    buildBridge(p0, p1, p2, p3);
    corrAbove = true;
}

void VictLine::bridgeBelow(const VictLine &pre)
{
    if (!isLinear || !(slope > pre.slope))
        return;
    const double e = pre.rangeStart;
    const double g = rangeStart;
    const double preE = pre.value(e);
    const double postG = value(g);
    // pre.value(e) lies at the start of pre's range and so on its straight line, while
    // pre.value(g) below reads pre's own bridge if it has one.
    const double xc = e - (value(e) - preE) / (slope - pre.slope);
    const double k = 0.5 * (xc - g) / (e - g);
    if (k > 1)
        return;
    const double o = 0.1 * k * (g - e);
    const QPointF p0(e, preE + k * (postG - pre.value(g)) / 2);
    const QPointF p1(e + o, p0.y() + pre.slope * o);
    const QPointF p2(g - o, postG - slope * o);
    const QPointF p3(g, postG);
    buildBridge(p0, p1, p2, p3);
    corrAbove = false;
}

} // namespace normalise_old
