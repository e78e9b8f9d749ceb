// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/VictLine.h"

#include "app/ReferenceTables.h"
#include "spectrum/DenseSolver.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

bool VictLine::solveSums(const Sums &s)
{
    if (isLinear)
        return solveLinear(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.used);
    return solveVictoreen(s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5], s.v[6], s.v[7], s.used);
}

void VictLine::setScatter(double squares, int count)
{
    nUsed = count;
    rms = count > 0 ? std::sqrt(squares / count) : 1.0;
}

void VictLine::fitAscending(VictLine &a, double aStart, double aEnd, VictLine &b, double bStart,
    double bEnd, const QPointF *xy, const QPointF *terms, int n, bool linear, ScatterRun &runA,
    ScatterRun &runB)
{
    const Runs ra = a.beginAscending(xy, n, aStart, aEnd, linear);
    const Runs rb = b.beginAscending(xy, n, bStart, bEnd, linear);
    runA = { ra.first, ra.scatterStop, ra.fitted };
    runB = { rb.first, rb.scatterStop, rb.fitted };
    if (!ra.fitted || !rb.fitted)
        return;
    Sums sumsA;
    Sums sumsB;
    sumsA.used = ra.stop - ra.first;
    sumsB.used = rb.stop - rb.first;
    // Side by side while both runs last, so that the processor adds to the sums of both while
    // each addition waits for the one before; then the rest of the longer run.
    const int common = std::max(0, std::min(ra.stop - ra.first, rb.stop - rb.first));
    if (linear) {
        LineSums la;
        LineSums lb;
        const QPointF *pa = xy + ra.first;
        const QPointF *pb = xy + rb.first;
        for (int k = 0; k < common; ++k) {
            la.add(pa[k].x(), pa[k].y());
            lb.add(pb[k].x(), pb[k].y());
        }
        for (int i = ra.first + common; i < ra.stop; ++i)
            la.add(xy[i].x(), xy[i].y());
        for (int i = rb.first + common; i < rb.stop; ++i)
            lb.add(xy[i].x(), xy[i].y());
        for (auto [s, l] : { std::pair(&sumsA, &la), std::pair(&sumsB, &lb) }) {
            s->v[0] = l->sxx;
            s->v[1] = l->sx;
            s->v[2] = l->sxy;
            s->v[3] = l->sy;
            s->v[4] = l->single;
        }
    } else {
        VictoreenSums va;
        VictoreenSums vb;
        const QPointF *pa = xy + ra.first;
        const QPointF *pb = xy + rb.first;
        const QPointF *ta = terms + ra.first;
        const QPointF *tb = terms + rb.first;
        for (int k = 0; k < common; ++k) {
            va.add(ta[k].x(), ta[k].y(), pa[k].y());
            vb.add(tb[k].x(), tb[k].y(), pb[k].y());
        }
        for (int i = ra.first + common; i < ra.stop; ++i)
            va.add(terms[i].x(), terms[i].y(), xy[i].y());
        for (int i = rb.first + common; i < rb.stop; ++i)
            vb.add(terms[i].x(), terms[i].y(), xy[i].y());
        for (auto [s, v] : { std::pair(&sumsA, &va), std::pair(&sumsB, &vb) }) {
            s->v[0] = v->su;
            s->v[1] = v->st;
            s->v[2] = v->suu;
            s->v[3] = v->sut;
            s->v[4] = v->stt;
            s->v[5] = v->sy;
            s->v[6] = v->suy;
            s->v[7] = v->sty;
        }
    }
    // Both solutions after both sums: neither line depends on the other, and the processor
    // works on the second while the first waits for its divisions.
    const bool okA = a.solveSums(sumsA);
    const bool okB = b.solveSums(sumsB);
    a.fitOk = okA ? 1 : 0;
    b.fitOk = okB ? 1 : 0;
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
