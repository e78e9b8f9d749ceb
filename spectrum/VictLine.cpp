// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/VictLine.h"

#include "app/ReferenceTables.h"
#include "spectrum/DenseSolver.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int bridgeSamples = 100;

// Calls f(x, y) for every point a fit uses, x the corrected energy: in order, those with
// x >= start, stopping at the first x >= end. Returns how many there were.
template<class F>
int forEachFitPoint(const Spectrum &spectrum, double start, double end, F f)
{
    const QPointF *p = spectrum.points.constData();
    const double offset = spectrum.xOffset();
    int used = 0;
    for (int i = 0; i < spectrum.size(); ++i) {
        const double x = p[i].x() - offset;
        if (x >= end)
            break;
        if (!(x >= start))
            continue;
        f(x, p[i].y());
        ++used;
    }
    return used;
}

// The sums of a straight-line fit, added point by point in the order of the points; single is
// the value of the last point.
struct LineSums
{
    double sxx = 0;
    double sx = 0;
    double sxy = 0;
    double sy = 0;
    double single = 0;

    void add(double x, double y)
    {
        sxx += x * x;
        sx += x;
        sxy += x * y;
        sy += y;
        single = y;
    }
};

// The sums of a Victoreen fit, from each point's λ, u = λ³ and value, the same way.
struct VictoreenSums
{
    double su = 0;
    double st = 0;
    double suu = 0;
    double sut = 0;
    double stt = 0;
    double sy = 0;
    double suy = 0;
    double sty = 0;

    void add(double lambda, double u, double y)
    {
        const double t = u * lambda;
        su += u;
        st += t;
        suu += u * u;
        sut += u * t;
        stt += t * t;
        sy += y;
        suy += u * y;
        sty += t * y;
    }
};

} // namespace

void VictLine::reset()
{
    curve.clear();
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
    curve.clear();

    const int n = spectrum.size();
    if (n <= (linear ? 2 : 3)) {
        fitOk = 0;
        return false;
    }
    const QPointF *p = spectrum.points.constData();
    const double offset = spectrum.xOffset();

    bool ok = false;
    if (linear) {
        LineSums l;
        const int used
            = forEachFitPoint(spectrum, start, end, [&l](double x, double y) { l.add(x, y); });
        ok = solveLinear(l.sxx, l.sx, l.sxy, l.sy, l.single, used);
    } else {
        VictoreenSums v;
        const int used = forEachFitPoint(spectrum, start, end, [&v](double x, double y) {
            const double lambda = hcEVA / x;
            v.add(lambda, lambda * lambda * lambda, y);
        });
        ok = solveVictoreen(v.su, v.st, v.suu, v.sut, v.stt, v.sy, v.suy, v.sty, used);
    }
    fitOk = ok ? 1 : 0;

    double squares = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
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

bool VictLine::solveLinear(double sxx, double sx, double sxy, double sy, double single, int used)
{
    if (used < 2) {
        slope = 0;
        a0 = used == 1 ? single : 0.0;
        return false;
    }
    const double m[4] = { sxx, sx, sx, double(used) };
    const double b[2] = { sxy, sy };
    double s[2];
    const bool ok = solveDense(2, m, b, s);
    slope = s[0];
    a0 = s[1];
    return ok;
}

bool VictLine::solveVictoreen(double su, double st, double suu, double sut, double stt, double sy,
    double suy, double sty, int used)
{
    const double m[9] = { double(used), su, st, su, suu, sut, st, sut, stt };
    const double b[3] = { sy, suy, sty };
    double s[3];
    const bool ok = solveDense(3, m, b, s);
    a0 = s[0];
    c3 = s[1];
    c4 = s[2];
    return ok;
}

VictLine::Runs VictLine::beginAscending(
    const QPointF *xy, int n, double start, double end, bool linear)
{
    isLinear = linear ? 1 : 0;
    rangeStart = start;
    rangeEnd = end;
    corrOn = false;
    curve.clear();
    if (n <= (linear ? 2 : 3)) {
        fitOk = 0;
        return { 0, 0, 0, false };
    }
    // The tests of fit() are monotonic along ascending energies that are not NaN (a NaN start
    // or end makes them constant), so each set of points is a run of indices: the fit takes
    // [first, stop), fit() walking from the first point at or above start to the first at or
    // above end; the scatter takes [first, scatterStop).
    const auto firstWhere = [xy, n](auto test) {
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (test(xy[mid].x()))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    Runs r;
    r.first = firstWhere([start](double x) { return x >= start; });
    r.stop = std::max(firstWhere([end](double x) { return x >= end; }), r.first);
    r.scatterStop = std::max(linear ? firstWhere([end](double x) { return !(x < end); })
                                    : firstWhere([end](double x) { return !(x <= end); }),
        r.first);
    r.fitted = true;
    return r;
}

VictLine::Sums VictLine::sumAscending(const QPointF *xy, const QPointF *terms, const Runs &r) const
{
    Sums s;
    s.used = r.stop - r.first;
    if (isLinear) {
        LineSums l;
        for (int i = r.first; i < r.stop; ++i)
            l.add(xy[i].x(), xy[i].y());
        s.v[0] = l.sxx;
        s.v[1] = l.sx;
        s.v[2] = l.sxy;
        s.v[3] = l.sy;
        s.v[4] = l.single;
        return s;
    }
    VictoreenSums v;
    for (int i = r.first; i < r.stop; ++i)
        v.add(terms[i].x(), terms[i].y(), xy[i].y());
    s.v[0] = v.su;
    s.v[1] = v.st;
    s.v[2] = v.suu;
    s.v[3] = v.sut;
    s.v[4] = v.stt;
    s.v[5] = v.sy;
    s.v[6] = v.suy;
    s.v[7] = v.sty;
    return s;
}

bool VictLine::solveSums(const Sums &s)
{
    if (isLinear)
        return solveLinear(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.used);
    return solveVictoreen(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5], s.v[6], s.v[7], s.used);
}

void VictLine::finishAscending(bool ok, double squares, const Runs &r)
{
    fitOk = ok ? 1 : 0;
    const int count = r.scatterStop - r.first;
    nUsed = count;
    rms = count > 0 ? std::sqrt(squares / count) : 1.0;
}

namespace {

// The scatter sums of one or two fits: the squared distances of the points of [first, stop)
// from the line, added in the order of the points. Two fits are summed side by side, so that
// the processor adds to both while each addition waits for the one before.
struct ScatterRun
{
    int first;
    int stop;
    double squares = 0;
};

template<class DistanceA, class DistanceB>
void scatterSideBySide(ScatterRun &a, DistanceA da, ScatterRun &b, DistanceB db)
{
    const int common = std::min(a.stop - a.first, b.stop - b.first);
    double sa = 0;
    double sb = 0;
    for (int k = 0; k < common; ++k) {
        const double d = da(a.first + k);
        sa += d * d;
        const double e = db(b.first + k);
        sb += e * e;
    }
    for (int i = a.first + common; i < a.stop; ++i) {
        const double d = da(i);
        sa += d * d;
    }
    for (int i = b.first + common; i < b.stop; ++i) {
        const double e = db(i);
        sb += e * e;
    }
    a.squares = sa;
    b.squares = sb;
}

} // namespace

void VictLine::fitAscending(VictLine &a, double aStart, double aEnd, VictLine &b, double bStart,
    double bEnd, const QPointF *xy, const QPointF *terms, int n, bool linear)
{
    const Runs ra = a.beginAscending(xy, n, aStart, aEnd, linear);
    const Runs rb = b.beginAscending(xy, n, bStart, bEnd, linear);
    if (!ra.fitted || !rb.fitted)
        return;
    // Both lines' sums, then both solutions, then both scatters: neither line depends on the
    // other, and the processor works on the second while the first waits for its divisions.
    const Sums sumsA = a.sumAscending(xy, terms, ra);
    const Sums sumsB = b.sumAscending(xy, terms, rb);
    const bool okA = a.solveSums(sumsA);
    const bool okB = b.solveSums(sumsB);
    ScatterRun sa { ra.first, ra.scatterStop };
    ScatterRun sb { rb.first, rb.scatterStop };
    if (linear) {
        const double a0A = a.a0;
        const double slopeA = a.slope;
        const double a0B = b.a0;
        const double slopeB = b.slope;
        scatterSideBySide(
            sa, [=](int i) { return xy[i].y() - (a0A + slopeA * xy[i].x()); }, sb,
            [=](int i) { return xy[i].y() - (a0B + slopeB * xy[i].x()); });
    } else {
        // lineValue() with λ³ taken from terms: the same products in the same order.
        const double a0A = a.a0;
        const double c3A = a.c3;
        const double c4A = a.c4;
        const double a0B = b.a0;
        const double c3B = b.c3;
        const double c4B = b.c4;
        scatterSideBySide(
            sa,
            [=](int i) { return xy[i].y() - (a0A + terms[i].y() * (c3A + c4A * terms[i].x())); },
            sb,
            [=](int i) { return xy[i].y() - (a0B + terms[i].y() * (c3B + c4B * terms[i].x())); });
    }
    a.finishAscending(okA, sa.squares, ra);
    b.finishAscending(okB, sb.squares, rb);
}

void VictLine::buildBridge(
    const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    curve.clear();
    curve.reserve(bridgeSamples);
    // t is advanced by repeated addition, as the samples have always been placed; t = 1 is
    // not reached.
    double t = 0;
    for (int i = 0; i < bridgeSamples; ++i) {
        const double s = 1 - t;
        const double b0 = s * s * s;
        const double b1 = 3 * s * s * t;
        const double b2 = 3 * s * t * t;
        const double b3 = t * t * t;
        curve.append(b0 * p0.x() + b1 * p1.x() + b2 * p2.x() + b3 * p3.x(),
            b0 * p0.y() + b1 * p1.y() + b2 * p2.y() + b3 * p3.y());
        t += 0.01;
    }
    emptyKeepingCapacity(ctrl);
    ctrl.resize(4);
    QPointF *c = ctrl.data();
    c[0] = p0;
    c[1] = p1;
    c[2] = p2;
    c[3] = p3;
    curveAscending = curve.isAscending();
    corrOn = true;
}

void VictLine::bridgeAbove(const VictLine &post)
{
    if (!isLinear || !(post.slope < slope))
        return;
    const double e = rangeEnd;
    const double g = post.rangeEnd;
    const double preE = value(e);
    const double gap = post.value(e) - preE;
    const double xc = e - gap / (post.slope - slope);
    const double k = 0.5 * (xc - e) / (g - e);
    if (k > 1)
        return;
    const double o = 0.1 * k * (g - e);
    const QPointF p0(e, preE);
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
