// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/LcfFit.h"

#include "spectrum/DenseSolver.h"
#include "spectrum/SegmentSearch.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

LcfReferenceSnapshot LcfReferenceSnapshot::of(const XafsSpectrum &ref, bool used)
{
    LcfReferenceSnapshot r;
    r.used = used;
    r.dE = ref.shift;
    r.minX = ref.minX;
    r.maxX = ref.maxX;
    r.doubleNormalizedPreBase = ref.doubleNormalizedPreBase;
    r.doubleNormalizedPostBase = ref.doubleNormalizedPostBase;
    return r;
}

namespace {

// One used row's curve with its lookup cursor: curves whose energies never fall are walked
// along with the ascending sample, the others are searched point by point.
// Spectrum's interpolation, written out so that a fit can interpolate on a segment it found
// once: the same operations in the same order give the same bits.
double interpolate(double xa, double ya, double xb, double yb, double x)
{
    if (xa == xb)
        return (ya + yb) / 2;
    return ya + (yb - ya) / (xb - xa) * (x - xa);
}

struct Lookup
{
    const Spectrum *curve = nullptr;
    double dE = 0;
    bool ascending = false;
    int cursor = 0;
    const double *slopes = nullptr;
    double firstX = 0; // eV, the curve's first corrected energy
    double perPoint = 0; // points per eV when the steps were equal; 0 for no guess

    // isAscending tells whether c is ascending, which the caller knows from an earlier look;
    // segmentSlopes, when not empty, holds the slope of every segment of c as interpolate()
    // computes it, so that a lookup needs no division.
    void reset(
        const Spectrum &c, double shift, bool isAscending, const std::vector<double> &segmentSlopes)
    {
        curve = &c;
        dE = shift;
        ascending = isAscending;
        slopes = segmentSlopes.size() + 1 == size_t(c.size()) ? segmentSlopes.data() : nullptr;
        cursor = 0;
        // References are mostly tabulated in equal steps: the segment of an energy is then
        // guessed from the energy, and the search only confirms it. The guess is a start, not
        // an answer, so that a curve of unequal steps is read all the same.
        firstX = 0;
        perPoint = 0;
        const int n = c.size();
        if (ascending && n >= 2) {
            firstX = c.xAt(0);
            const double span = c.xAt(n - 1) - firstX;
            if (span > 0 && std::isfinite(span))
                perPoint = (n - 1) / span;
        }
    }
    // nanCount counts the NaN lookup energies reported.
    double at(double x, int &nanCount)
    {
        reportIfNaN(x, nanCount);
        return valueAt(x);
    }
    void reportIfNaN(double x, int &nanCount) const
    {
        if (std::isnan(x + dE)) {
            reportNaN();
            ++nanCount;
        }
    }
    double valueAt(double x)
    {
        const double e = x + dE;
        if (!ascending)
            return curve->valueAt(e);
        const double guess = (e - firstX) * perPoint;
        if (guess >= 0 && guess < curve->size() - 1) {
            // A right guess is the segment the search would find, read the same way.
            const int g = int(guess);
            const QPointF *p = curve->points.constData();
            const double offset = curve->xOffset();
            const double xa = p[g].x() - offset;
            const double xb = p[g + 1].x() - offset;
            cursor = g;
            // xa < xb here, so interpolate() would take its slope branch: the same bits.
            if (xa <= e && e < xb)
                return slopes ? p[g].y() + slopes[g] * (e - xa)
                              : interpolate(xa, p[g].y(), xb, p[g + 1].y(), e);
        }
        return curve->valueAtNear(e, cursor);
    }
    static void reportNaN()
    {
        qDebug().noquote() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
    }
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Whether the points' stored abscissae are those of xs, to the bit. No early exit, so that the
// loop compiles to straight-line work: it runs on every fit.
bool sameAbscissae(const QVector<QPointF> &points, const std::vector<double> &xs)
{
    if (size_t(points.size()) != xs.size())
        return false;
    const QPointF *p = points.constData();
    quint64 diff = 0;
    for (size_t i = 0; i < xs.size(); ++i)
        diff |= bitsOf(p[i].x()) ^ bitsOf(xs[i]);
    return diff == 0;
}

bool sameCurve(const Spectrum &a, const Spectrum &b)
{
    // Arrays are shared until written, and the design holds a copy of every curve it was made
    // from, so an array of the same address cannot have been freed and reused: it holds the
    // same values.
    return a.points.constData() == b.points.constData() && a.points.size() == b.points.size()
        && sameBits(a.xOffset(), b.xOffset());
}

bool sameRow(const LcfReferenceSnapshot &a, const LcfReferenceSnapshot &b)
{
    return a.used == b.used && sameBits(a.dE, b.dE) && sameBits(a.minX, b.minX)
        && sameBits(a.maxX, b.maxX)
        && sameCurve(a.doubleNormalizedPreBase, b.doubleNormalizedPreBase)
        && sameCurve(a.doubleNormalizedPostBase, b.doubleNormalizedPostBase);
}

// The points (a, b) that Spectrum::valueAt interpolates between at x, over n >= 2 abscissae.
void lookupSegment(const std::vector<double> &cx, double x, int &a, int &b)
{
    const int n = int(cx.size());
    if (x <= cx[0]) {
        a = 0;
        b = 1;
        return;
    }
    if (x >= cx[size_t(n - 1)]) {
        a = n - 2;
        b = n - 1;
        return;
    }
    int lo = 0;
    int hi = n - 1;
    int mid = hi / 2;
    do {
        if (x < cx[size_t(mid)])
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    } while (lo < hi - 1);
    a = lo;
    b = hi;
}

// The same for Spectrum::valueAtNear with its cursor.
void nearSegment(const std::vector<double> &cx, double x, int &cursor, int &a, int &b)
{
    const int n = int(cx.size());
    if (std::isnan(x) || x <= cx[0] || x >= cx[size_t(n - 1)]) {
        lookupSegment(cx, x, a, b);
        return;
    }
    const int lo = segmentFrom([&cx](int i) { return cx[size_t(i)]; }, n, x, cursor);
    cursor = lo;
    a = lo;
    b = lo + 1;
}

// What a fit computes from the sample's energies and the references alone: the points that
// take part, the references looked up there, the normal matrix, and the fitted curve's basis.
// A per-pixel run fits box after box on the same energies against the same rows, so each thread
// keeps its last design and only the sums over the sample's values are taken per fit. The
// values are computed in the same order as without the design, so the results are the same to
// the bit.
struct Design
{
    // What the design was made from.
    bool mlcf = false;
    QVector<LcfReferenceSnapshot> rows;
    std::vector<bool> preAscending; // per row: its curves ascend
    std::vector<bool> postAscending;
    std::vector<std::vector<double>> preSlopes; // per row: its curves' segment slopes
    std::vector<std::vector<double>> postSlopes;

    // The slope of every segment as interpolate() computes it on the corrected energies.
    static void slopesOf(const Spectrum &c, std::vector<double> &out)
    {
        out.clear();
        const int n = c.size();
        if (n < 2)
            return;
        out.resize(size_t(n - 1));
        for (int i = 0; i + 1 < n; ++i)
            out[size_t(i)] = (c.yAt(i + 1) - c.yAt(i)) / (c.xAt(i + 1) - c.xAt(i));
    }
    double sE0 = 0;
    double eE0 = 0;
    std::vector<double> sampleX; // stored energies of the sample's points
    double sampleOffset = 0; // what is subtracted from them
    std::vector<double> targetStoredX; // stored energies of its double-normalised curve
    double targetOffset = 0;

    std::vector<double> x; // corrected energies of the sample's points
    std::vector<double> targetX; // corrected energies of its double-normalised curve

    std::vector<int> used;
    int n = 0;
    int first = 0;
    int m = 0;
    double lo = 0;
    double hi = 0;
    std::vector<int> fitPoints;
    std::vector<double> q; // m per fit point
    std::vector<double> a; // m x m, row-major
    std::vector<int> curvePoints;
    std::vector<double> curveX; // the fitted curve's energies
    std::vector<double> basis; // n per curve point
    double maxAbsBasis = 0; // infinite when a value is not finite
    // The residual's points: the index in the double-normalised curve, and the fitted curve's
    // points that its lookup interpolates between (both -1 on an empty curve, a and -1 on a
    // curve of one point).
    struct Residual
    {
        int j;
        int a;
        int b;
        // The lookup energy is point a's own, on a segment of non-zero width: the
        // interpolation then gives point a's value wherever the slope is finite.
        bool atA;
    };
    std::vector<Residual> residual;
    bool allAtA = false; // every residual point is on a point of the fitted curve
    int nanLookups = 0; // NaN lookup energies met while making it, reported again per fit

    bool fits(bool isMlcf, const QVector<LcfReferenceSnapshot> &r, double start, double end,
        const XafsSpectrum &s, double xOffset) const
    {
        if (isMlcf != mlcf || r.size() != rows.size() || !sameBits(start, sE0)
            || !sameBits(end, eE0))
            return false;
        for (int j = 0; j < r.size(); ++j) {
            if (!sameRow(r.at(j), rows.at(j)))
                return false;
        }
        const Spectrum &target = s.doubleNormalizedPreBase;
        return sameBits(xOffset, sampleOffset) && sameBits(target.xOffset(), targetOffset)
            && sameAbscissae(s.points, sampleX) && sameAbscissae(target.points, targetStoredX);
    }

    void make(bool isMlcf, const QVector<LcfReferenceSnapshot> &r, double start, double end,
        const XafsSpectrum &s, double xOffset)
    {
        mlcf = isMlcf;
        // Whether a row's curves ascend takes a pass over them: taken again only for new rows,
        // not for every box of a run whose boxes differ by their energy correction.
        bool sameRows = r.size() == rows.size();
        for (int j = 0; sameRows && j < r.size(); ++j)
            sameRows = sameRow(r.at(j), rows.at(j));
        rows = r;
        if (!sameRows) {
            preAscending.assign(size_t(rows.size()), false);
            postAscending.assign(size_t(rows.size()), false);
            preSlopes.assign(size_t(rows.size()), {});
            postSlopes.assign(size_t(rows.size()), {});
            for (int j = 0; j < rows.size(); ++j) {
                const Spectrum &pre = rows.at(j).doubleNormalizedPreBase;
                const Spectrum &post = rows.at(j).doubleNormalizedPostBase;
                preAscending[size_t(j)] = pre.isAscending();
                postAscending[size_t(j)] = post.isAscending();
                slopesOf(pre, preSlopes[size_t(j)]);
                slopesOf(post, postSlopes[size_t(j)]);
            }
        }
        sE0 = start;
        eE0 = end;
        const int points = s.size();
        sampleOffset = xOffset;
        sampleX.resize(size_t(points));
        x.resize(size_t(points));
        for (int i = 0; i < points; ++i) {
            sampleX[size_t(i)] = s.points.at(i).x();
            x[size_t(i)] = s.points.at(i).x() - xOffset;
        }
        const Spectrum &target = s.doubleNormalizedPreBase;
        targetOffset = target.xOffset();
        targetStoredX.resize(size_t(target.size()));
        targetX.resize(size_t(target.size()));
        for (int j = 0; j < target.size(); ++j) {
            targetStoredX[size_t(j)] = target.points.at(j).x();
            targetX[size_t(j)] = target.xAt(j);
        }
        nanLookups = 0;

        used.clear();
        for (int k = 0; k < rows.size(); ++k) {
            if (rows.at(k).used)
                used.push_back(k);
        }
        n = int(used.size());
        first = mlcf ? 2 : 0; // MLCF's constant and slope come first
        m = n + first;

        // The fit stays where every used reference has data, the fitted curve too; only the
        // fit is confined to the requested range as well.
        lo = sE0;
        hi = eE0;
        double cLo = 0;
        double cHi = 1e300;
        for (int k : used) {
            const LcfReferenceSnapshot &ref = rows.at(k);
            lo = std::max(lo, ref.minX - ref.dE);
            hi = std::min(hi, ref.maxX - ref.dE);
            cLo = std::max(cLo, ref.minX - ref.dE);
            cHi = std::min(cHi, ref.maxX - ref.dE);
        }

        std::vector<Lookup> lookups(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            const LcfReferenceSnapshot &ref = rows.at(used[size_t(j)]);
            const size_t row = size_t(used[size_t(j)]);
            lookups[size_t(j)].reset(
                mlcf ? ref.doubleNormalizedPostBase : ref.doubleNormalizedPreBase, ref.dE,
                mlcf ? postAscending[row] : preAscending[row],
                mlcf ? postSlopes[row] : preSlopes[row]);
        }
        // Normal equations accumulated point by point; no design matrix is kept.
        fitPoints.clear();
        q.clear();
        a.assign(size_t(m) * size_t(m), 0.0);
        std::vector<double> row(size_t(m), 0.0);
        for (int i = 0; i < points; ++i) {
            const double xi = x[size_t(i)];
            if (!(lo <= xi && xi <= hi))
                continue;
            if (mlcf) {
                row[0] = 1.0;
                row[1] = xi;
            }
            for (int j = 0; j < n; ++j)
                row[size_t(first + j)] = lookups[size_t(j)].at(xi, nanLookups);
            for (int k = 0; k < m; ++k) {
                double *aRow = a.data() + size_t(k) * size_t(m);
                for (int l = 0; l < m; ++l)
                    aRow[l] += row[size_t(k)] * row[size_t(l)];
            }
            fitPoints.push_back(i);
            q.insert(q.end(), row.begin(), row.end());
        }

        // The fitted curve is always the sum of the double-normalised references, for MLCF too.
        for (int j = 0; j < n; ++j) {
            const LcfReferenceSnapshot &ref = rows.at(used[size_t(j)]);
            const size_t row = size_t(used[size_t(j)]);
            lookups[size_t(j)].reset(
                ref.doubleNormalizedPreBase, ref.dE, preAscending[row], preSlopes[row]);
        }
        curvePoints.clear();
        curveX.clear();
        basis.clear();
        double maxAbs = 0; // a local, so that the loop does not wait on memory
        size_t reuse = 0;
        bool ascending = true; // as Spectrum::isAscending on the fitted curve would find
        for (int i = 0; i < points; ++i) {
            const double xi = x[size_t(i)];
            if (!(cLo <= xi && xi <= cHi))
                continue;
            if (std::isnan(xi) || (!curveX.empty() && xi < curveX.back()))
                ascending = false;
            curvePoints.push_back(i);
            curveX.push_back(xi);
            // A point of the fit has its references looked up already, at the same energy.
            while (reuse < fitPoints.size() && fitPoints[reuse] < i)
                ++reuse;
            const double *known = !mlcf && reuse < fitPoints.size() && fitPoints[reuse] == i
                ? q.data() + reuse * size_t(m) + size_t(first)
                : nullptr;
            for (int j = 0; j < n; ++j) {
                Lookup &lookup = lookups[size_t(j)];
                lookup.reportIfNaN(xi, nanLookups);
                const double v = known ? known[j] : lookup.valueAt(xi);
                basis.push_back(v);
                maxAbs = std::isfinite(v) ? std::max(maxAbs, std::fabs(v)) : HUGE_VAL;
            }
        }
        maxAbsBasis = maxAbs;

        // The residual's lookups in the fitted curve, found as the fit over the whole curve
        // would find them; the first and the last point never count.
        residual.clear();
        allAtA = true;
        const int nNorm = int(targetX.size());
        const int nCurve = int(curveX.size());
        int cursor = 0;
        for (int j = 1; j <= nNorm - 2; ++j) {
            const double xj = targetX[size_t(j)];
            if (!(lo <= xj && xj <= hi))
                continue;
            Residual r { j, -1, -1, false };
            if (nCurve == 1)
                r.a = 0;
            else if (nCurve >= 2 && ascending)
                nearSegment(curveX, xj, cursor, r.a, r.b);
            else if (nCurve >= 2)
                lookupSegment(curveX, xj, r.a, r.b);
            r.atA = r.b >= 0 && xj == curveX[size_t(r.a)]
                && std::fabs(curveX[size_t(r.b)] - curveX[size_t(r.a)]) > 1e-100;
            allAtA = allAtA && r.atA;
            residual.push_back(r);
        }
    }
};

// The sums over the points, with the number of references fixed where it is small, so that
// the compiler unrolls the short loops over them (N = 0: any n). The order of the operations
// is that of the plain loops.
template<int N>
double combination(const double *ratios, const double *basis, int n)
{
    const int count = N > 0 ? N : n;
    double f = 0;
    for (int j = 0; j < count; ++j)
        f += ratios[j] * basis[j];
    return f;
}

// The right-hand side, b[k] = sum of q[k] * y over the fit points, from b = 0. The sums are
// kept in locals, which the compiler holds in registers: b might alias the curves.
template<int M, bool Checked>
void accumulateOver(double *b, const Design &d, const QPointF *p, int size)
{
    const int m = M > 0 ? M : d.m;
    const double *q = d.q.data();
    if constexpr (M > 0) {
        double acc[M > 0 ? M : 1] = {};
        for (int i : d.fitPoints) {
            const double y = !Checked || i < size ? p[i].y() : 0.0;
            for (int k = 0; k < M; ++k)
                acc[k] += q[k] * y;
            q += M;
        }
        std::copy(acc, acc + M, b);
    } else {
        for (int i : d.fitPoints) {
            const double y = !Checked || i < size ? p[i].y() : 0.0;
            for (int k = 0; k < m; ++k)
                b[k] += q[k] * y;
            q += m;
        }
    }
}

template<int M>
void accumulate(double *b, const Design &d, const XafsSpectrum &s)
{
    // MLCF fits the raw curve, the others the double-normalised one, which may be shorter.
    const Spectrum &fitted = d.mlcf ? static_cast<const Spectrum &>(s) : s.doubleNormalizedPreBase;
    const QPointF *p = fitted.points.constData();
    const int size = fitted.size();
    if (d.fitPoints.empty() || d.fitPoints.back() < size)
        accumulateOver<M, false>(b, d, p, size);
    else
        accumulateOver<M, true>(b, d, p, size);
}

// The residual's sum of squared relative differences. nodesSafe: every fitted value is finite
// and small enough that no slope between two of them overflows.
template<int N>
double residualSum(const Design &d, const double *ratios, const Spectrum &target, bool nodesSafe)
{
    const int n = d.n;
    const double *cx = d.curveX.data();
    const double *basis = d.basis.data();
    const QPointF *t = target.points.constData();
    double sum = 0;
    // Without a shift map every point is on the fitted curve (see below): the loop then needs
    // no interpolation at all.
    if (d.allAtA && nodesSafe) {
        for (const Design::Residual &r : d.residual) {
            const double y = t[r.j].y();
            if (y == 0) {
                sum += 1;
                continue;
            }
            const double e = (combination<N>(ratios, basis + size_t(r.a) * size_t(n), n) - y) / y;
            sum += e * e;
        }
        return sum;
    }
    for (const Design::Residual &r : d.residual) {
        const double y = t[r.j].y();
        if (y == 0) {
            sum += 1;
            continue;
        }
        double v = 0;
        if (r.a >= 0)
            v = combination<N>(ratios, basis + size_t(r.a) * size_t(n), n);
        // Without a shift map the sample's points are the fitted curve's: the interpolation
        // there adds slope x 0 to point a's value, which changes at most the sign of a zero
        // value, and v - y does not see that. Skipping it saves a division per point.
        if (r.b >= 0 && !(r.atA && nodesSafe)) {
            const double vb = combination<N>(ratios, basis + size_t(r.b) * size_t(n), n);
            v = interpolate(cx[r.a], v, cx[r.b], vb, d.targetX[size_t(r.j)]);
        }
        const double e = (v - y) / y;
        sum += e * e;
    }
    return sum;
}

// The fit; with withCurve false the fitted curve is left empty, which saves its normalisation,
// as costly as the sample's. No value depends on withCurve: the residual reads the fitted
// curve's points, which are those of the curve before its normalisation.
LcfResult fit(LcfVariant variant, const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
    double sE0, double eE0, const SuggestElm &sElm, bool contAccess, bool withCurve)
{
    LcfResult res;
    res.variant = variant;
    if (s.isEmpty() || rows.size() < 2)
        return res;
    res.produced = true;

    if (variant == LcfVariant::Lcf && s.dMut <= 0) {
        res.noEdge = true;
        res.ratios.fill(0.0, rows.size());
        res.dMuts.fill(0.0, rows.size());
        return res;
    }

    const bool mlcf = variant == LcfVariant::Mlcf;
    const double xOffset = s.xOffset() + s.eCorrection;
    thread_local Design d;
    if (d.fits(mlcf, rows, sE0, eE0, s, xOffset)) {
        for (int k = 0; k < d.nanLookups; ++k)
            Lookup::reportNaN();
    } else {
        d.make(mlcf, rows, sE0, eE0, s, xOffset);
    }
    const int n = d.n;
    const int m = d.m;

    const Spectrum &target = s.doubleNormalizedPreBase;
    double bStack[8];
    std::vector<double> bHeap;
    double *b = bStack;
    if (m > 8) {
        bHeap.assign(size_t(m), 0.0);
        b = bHeap.data();
    }
    std::fill(b, b + m, 0.0);
    switch (m) {
    case 2:
        accumulate<2>(b, d, s);
        break;
    case 3:
        accumulate<3>(b, d, s);
        break;
    case 4:
        accumulate<4>(b, d, s);
        break;
    case 5:
        accumulate<5>(b, d, s);
        break;
    default:
        accumulate<0>(b, d, s);
        break;
    }

    double cStack[8];
    std::vector<double> cHeap;
    double *c = cStack;
    if (m > 8) {
        cHeap.assign(size_t(m), 0.0);
        c = cHeap.data();
    }
    std::fill(c, c + m, 0.0);
    // A zero pivot is not reported: the unknown concerned keeps its undivided value.
    solveDense(m, d.a.data(), b, c);

    const int first = d.first;
    res.ratios.reserve(n);
    res.dMuts.reserve(n);
    if (mlcf) {
        // The sum includes the negative coefficients that the fractions then drop.
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += c[first + j];
        sum = std::max(0.0, sum);
        for (int j = 0; j < n; ++j) {
            const double share = std::max(0.0, c[first + j]);
            res.ratios.append(share / sum);
            res.dMuts.append(share);
        }
    } else {
        const double jump = std::max(0.0, s.dMut);
        for (int j = 0; j < n; ++j) {
            res.ratios.append(c[j]);
            res.dMuts.append(c[j] * jump);
        }
    }
    if (!contAccess) {
        res.rowShares.reserve(n);
        for (int j = 0; j < n; ++j)
            res.rowShares.append({ d.used[size_t(j)], res.ratios.at(j), res.dMuts.at(j) });
    }

    const double *ratios = res.ratios.constData();
    if (withCurve) {
        Spectrum curve;
        const int nCurve = int(d.curvePoints.size());
        curve.reserve(nCurve);
        for (int i = 0; i < nCurve; ++i)
            curve.append(d.curveX[size_t(i)],
                combination<0>(ratios, d.basis.data() + size_t(i) * size_t(n), n));
        res.fitted = XafsSpectrum(
            curve, mlcf ? QStringLiteral("anal-MLCF") : QStringLiteral("anal-LCF"), 1, 0.0, sElm);
    }

    // The residual compares the sample's double-normalised curve, whose energies carry its
    // shift but not its energy correction, with the fitted curve.
    double z = 0;
    if (target.size() >= 3) {
        double maxAbsRatio = 0;
        for (int j = 0; j < n; ++j)
            maxAbsRatio
                = std::isfinite(ratios[j]) ? std::max(maxAbsRatio, std::fabs(ratios[j])) : HUGE_VAL;
        // Each fitted value stays below n * max |ratio| * max |basis| (up to rounding), so the
        // difference of two stays below 1e200.
        const bool nodesSafe = double(n) * maxAbsRatio * d.maxAbsBasis < 1e199;
        double sum = 0;
        switch (n) {
        case 2:
            sum = residualSum<2>(d, ratios, target, nodesSafe);
            break;
        case 3:
            sum = residualSum<3>(d, ratios, target, nodesSafe);
            break;
        case 4:
            sum = residualSum<4>(d, ratios, target, nodesSafe);
            break;
        default:
            sum = residualSum<0>(d, ratios, target, nodesSafe);
            break;
        }
        const int count = int(d.residual.size());
        z = (count > 0 ? sum / count : 0.0) / s.size();
    }
    res.z = z;
    return res;
}

} // namespace

LcfResult lcfFit(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm,
    bool contAccess)
{
    return fit(variant, s, rows, sE0, eE0, sElm, contAccess, true);
}

LcfResult lcfFitValues(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0)
{
    return fit(variant, s, rows, sE0, eE0, SuggestElm(), true, false);
}
