// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/LcfFit.h"

#include "spectrum/CpuFeatures.h"
#include "spectrum/DenseSolver.h"
#include "spectrum/SegmentSearch.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The sums over the points use AVX where the processor has it, chosen at run time.
#define PELLUCIDOR_LCF_AVX 1
#include <immintrin.h>
#endif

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

// Two doubles that every target of the compiler computes with at once (SSE2 on x86-64), with
// the bits of the one-at-a-time operations, and their bit patterns.
using Pair = double __attribute__((vector_size(16)));
using PairBits = quint64 __attribute__((vector_size(16)));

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

// The sums over the points are taken in four independent partial sums: the points of each
// whole block of four go to sums 0 to 3 in turn, the points after the last whole block one to
// each, and the sums are added as ((s0 + t0) + (s1 + t1)) + ((s2 + t2) + (s3 + t3)). The
// additions then do not wait on one another. Every fit sums in this order, with AVX or
// without, so that a run's values are those of an interactive fit to the bit.
//
// Within each whole block the design keeps its values in the order 0, 2, 1, 3: the order in
// which two AVX loads of four QPointF give their y values. The portable sums take the pairs
// (0, 2) and (1, 3) the same way.
constexpr int kLanes = 4;

size_t blockOrder(size_t i, size_t count)
{
    if (i >= count - count % kLanes)
        return i;
    const size_t r = i % kLanes;
    return i - r + ((r & 1) << 1 | r >> 1);
}

PairBits bitsOfPair(const double *p)
{
    PairBits v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

#ifdef PELLUCIDOR_LCF_AVX
// The bits in which points i and i + 1 differ from their (x, 0) pairs.
__attribute__((target("avx"))) inline __m256d differsAvx(
    const double *p, const double *xy, size_t i)
{
    return _mm256_xor_pd(_mm256_loadu_pd(p + 2 * i), _mm256_loadu_pd(xy + 2 * i));
}

// sameAbscissae() eight points per step, two to a register.
__attribute__((target("avx"))) bool sameAbscissaeAvx(const double *p, const double *xy, size_t n)
{
    __m256d diff = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        diff = _mm256_or_pd(
            _mm256_or_pd(diff, _mm256_or_pd(differsAvx(p, xy, i), differsAvx(p, xy, i + 2))),
            _mm256_or_pd(differsAvx(p, xy, i + 4), differsAvx(p, xy, i + 6)));
    for (; i + 2 <= n; i += 2)
        diff = _mm256_or_pd(diff, differsAvx(p, xy, i));
    double lanes[4];
    _mm256_storeu_pd(lanes, diff);
    quint64 rest = bitsOf(lanes[0]) | bitsOf(lanes[2]);
    if (i < n)
        rest |= bitsOf(p[2 * i]) ^ bitsOf(xy[2 * i]);
    return rest == 0;
}
#endif

// Whether the points' stored abscissae are those of xy, (x, 0) pairs, to the bit. Each point
// is compared whole, with no early exit, so that the loop compiles to straight-line work: it
// runs on every fit. The y halves differ and are not looked at.
bool sameAbscissae(const QVector<QPointF> &points, const std::vector<double> &xy)
{
    const size_t n = size_t(points.size());
    if (2 * n != xy.size())
        return false;
    const double *p = reinterpret_cast<const double *>(points.constData());
#ifdef PELLUCIDOR_LCF_AVX
    if (useAvx())
        return sameAbscissaeAvx(p, xy.data(), n);
#endif
    const auto differs
        = [p, &xy](size_t i) { return bitsOfPair(p + 2 * i) ^ bitsOfPair(xy.data() + 2 * i); };
    PairBits diff = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        diff |= (differs(i) | differs(i + 1)) | (differs(i + 2) | differs(i + 3));
    for (; i < n; ++i)
        diff |= differs(i);
    return diff[0] == 0;
}

bool sameCurve(const Spectrum &a, const Spectrum &b)
{
    // Arrays are shared until written, and the family holds a copy of every curve it was made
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
// What the designs of fits that differ only in their energy correction share: the request
// (variant, rows, range), what the rows' curves give every lookup (whether they ascend, their
// segment slopes), and the sample's stored energies with those of its double-normalised curve.
struct Family
{
    bool mlcf = false;
    QVector<LcfReferenceSnapshot> rows;
    std::vector<bool> preAscending; // per row: its curves ascend
    std::vector<bool> postAscending;
    std::vector<std::vector<double>> preSlopes; // per row: its curves' segment slopes
    std::vector<std::vector<double>> postSlopes;
    double sE0 = 0;
    double eE0 = 0;
    // Stored energies of the sample's points, as (x, 0) pairs: the layout of their QPointF.
    std::vector<double> sampleXY;
    std::vector<double> targetXY; // the same of its double-normalised curve
    double targetOffset = 0; // what is subtracted from those
    // The caller's name for those energies (0: none), taken on from the first spectrum with a
    // name that has them.
    quint64 energiesKey = 0;
    bool valid = false;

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

    bool holds(bool isMlcf, const QVector<LcfReferenceSnapshot> &r, double start, double end,
        const XafsSpectrum &s, quint64 key)
    {
        if (!valid || isMlcf != mlcf || r.size() != rows.size() || !sameBits(start, sE0)
            || !sameBits(end, eE0))
            return false;
        // Rows that share the family's array are its rows: the array is written only after
        // it is copied, and the family's copy keeps its address from being reused. Rows
        // found the same one by one share it from then on.
        if (r.constData() != rows.constData()) {
            for (int j = 0; j < r.size(); ++j) {
                if (!sameRow(r.at(j), rows.at(j)))
                    return false;
            }
            rows = r;
        }
        const Spectrum &target = s.doubleNormalizedPreBase;
        if (!sameBits(target.xOffset(), targetOffset))
            return false;
        if (key != 0 && key == energiesKey)
            return 2 * size_t(s.size()) == sampleXY.size()
                && 2 * size_t(target.size()) == targetXY.size();
        if (!sameAbscissae(s.points, sampleXY) || !sameAbscissae(target.points, targetXY))
            return false;
        if (key != 0)
            energiesKey = key;
        return true;
    }

    void make(bool isMlcf, const QVector<LcfReferenceSnapshot> &r, double start, double end,
        const XafsSpectrum &s, quint64 key)
    {
        mlcf = isMlcf;
        energiesKey = key;
        // Whether a row's curves ascend takes a pass over them: taken again only for new rows,
        // not when only the sample's energies change.
        bool sameRows = valid && r.size() == rows.size();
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
        sampleXY.assign(2 * size_t(s.size()), 0.0);
        for (int i = 0; i < s.size(); ++i)
            sampleXY[2 * size_t(i)] = s.points.at(i).x();
        const Spectrum &target = s.doubleNormalizedPreBase;
        targetOffset = target.xOffset();
        targetXY.assign(2 * size_t(target.size()), 0.0);
        for (int j = 0; j < target.size(); ++j)
            targetXY[2 * size_t(j)] = target.points.at(j).x();
        valid = true;
    }
};

// Everything a fit computes from the family and the sample's energy correction alone.
struct Design
{
    bool mlcf = false;
    double sampleOffset = 0; // the energy correction: what is subtracted from stored energies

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
        // The weight of point b in the interpolation: the fitted value is va + (vb - va) * w
        // (a half on a segment of zero width, 0 at point a or without point b).
        double w;
    };
    std::vector<Residual> residual;
    bool allAtA = false; // every residual point is on a point of the fitted curve
    // Every residual point has a point a (the fitted curve is not empty); with an energy
    // correction the points lie between those of the fitted curve.
    bool onSegments = false;
    // The same, laid out for the sums over the points (each row in blockOrder): qT holds the
    // fit points' values q reference by reference (m rows of fitPoints.size()); when allAtA,
    // residualBasis holds the fitted curve's basis at the residual's points reference by
    // reference (n rows of residual.size()), and residualIndex their indices in the
    // double-normalised curve. Otherwise, when onSegments, residualBasis holds the basis
    // interpolated between the points a and b as the weights w give it: the fitted value at
    // a residual point is then the combination of its interpolated basis.
    std::vector<double> qT;
    std::vector<double> residualBasis;
    std::vector<int> residualIndex;
    // The first fit point and the first residual point where the points follow each other
    // (as they do wherever the energies ascend), else -1: their values are then read in place.
    int fitFirst = -1;
    int residualFirst = -1;
    // A fit's sample values at those points, gathered before they are summed.
    std::vector<double> ys;
    int nanLookups = 0; // NaN lookup energies met while making it, reported again per fit

    // The bytes the design holds.
    size_t bytes() const
    {
        const auto of = [](const auto &v) { return v.capacity() * sizeof(v[0]); };
        return sizeof(Design) + of(x) + of(targetX) + of(used) + of(fitPoints) + of(q) + of(a)
            + of(curvePoints) + of(curveX) + of(basis) + of(residual) + of(qT) + of(residualBasis)
            + of(residualIndex) + of(ys);
    }

    void make(const Family &f, const XafsSpectrum &s, double xOffset)
    {
        mlcf = f.mlcf;
        const QVector<LcfReferenceSnapshot> &rows = f.rows;
        const double sE0 = f.sE0;
        const double eE0 = f.eE0;
        const int points = s.size();
        sampleOffset = xOffset;
        x.resize(size_t(points));
        for (int i = 0; i < points; ++i)
            x[size_t(i)] = s.points.at(i).x() - xOffset;
        const Spectrum &target = s.doubleNormalizedPreBase;
        targetX.resize(size_t(target.size()));
        for (int j = 0; j < target.size(); ++j)
            targetX[size_t(j)] = target.xAt(j);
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
                mlcf ? f.postAscending[row] : f.preAscending[row],
                mlcf ? f.postSlopes[row] : f.preSlopes[row]);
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
                ref.doubleNormalizedPreBase, ref.dE, f.preAscending[row], f.preSlopes[row]);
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
        onSegments = true;
        const int nNorm = int(targetX.size());
        const int nCurve = int(curveX.size());
        int cursor = 0;
        for (int j = 1; j <= nNorm - 2; ++j) {
            const double xj = targetX[size_t(j)];
            if (!(lo <= xj && xj <= hi))
                continue;
            Residual r { j, -1, -1, false, 0.0 };
            if (nCurve == 1)
                r.a = 0;
            else if (nCurve >= 2 && ascending)
                nearSegment(curveX, xj, cursor, r.a, r.b);
            else if (nCurve >= 2)
                lookupSegment(curveX, xj, r.a, r.b);
            r.atA = r.b >= 0 && xj == curveX[size_t(r.a)]
                && std::fabs(curveX[size_t(r.b)] - curveX[size_t(r.a)]) > 1e-100;
            if (r.b >= 0 && !r.atA) {
                const double xa = curveX[size_t(r.a)];
                const double xb = curveX[size_t(r.b)];
                r.w = xa == xb ? 0.5 : (xj - xa) / (xb - xa);
            }
            allAtA = allAtA && r.atA;
            onSegments = onSegments && r.a >= 0;
            residual.push_back(r);
        }

        const size_t fitCount = fitPoints.size();
        qT.resize(size_t(m) * fitCount);
        for (size_t i = 0; i < fitCount; ++i) {
            for (int k = 0; k < m; ++k)
                qT[size_t(k) * fitCount + blockOrder(i, fitCount)] = q[i * size_t(m) + size_t(k)];
        }
        // Interpolated basis values stay finite below this.
        onSegments = onSegments && maxAbsBasis < 1e300;
        const size_t residualCount = residual.size();
        residualIndex.clear();
        residualBasis.clear();
        if (allAtA || onSegments) {
            residualBasis.resize(size_t(n) * residualCount);
            for (size_t i = 0; i < residualCount; ++i) {
                const Residual &r = residual[i];
                const size_t at = blockOrder(i, residualCount);
                residualIndex.push_back(r.j);
                const double *va = basis.data() + size_t(r.a) * size_t(n);
                const double *vb = r.b >= 0 ? basis.data() + size_t(r.b) * size_t(n) : va;
                for (int k = 0; k < n; ++k)
                    residualBasis[size_t(k) * residualCount + at]
                        = r.w == 0 ? va[k] : va[k] + (vb[k] - va[k]) * r.w;
            }
        }
        ys.resize(std::max(fitCount, residualCount));
        fitFirst = firstOfRun(fitPoints);
        residualFirst = firstOfRun(residualIndex);
    }

    // The first of indices that follow each other (none: 0), else -1.
    static int firstOfRun(const std::vector<int> &indices)
    {
        for (size_t i = 1; i < indices.size(); ++i) {
            if (indices[i] != indices[0] + int(i))
                return -1;
        }
        return indices.empty() ? 0 : indices[0];
    }
};

// The designs a thread made for one family, by energy correction. The boxes of a run with an
// energy-shift map differ by their correction, and a calibrated map takes its corrections from
// a few dozen values, a few hundred at most (the steps of the calibration's search, or the
// sample's energies for the edge distance): each is then designed once or twice per run, not
// once per box. A map of other values costs two hash lookups per box beside the design.
class DesignCache
{
public:
    // The design of a fit of s with energy correction xOffset; made is set when the design
    // was made for it rather than kept.
    Design &designFor(bool mlcf, const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0,
        const XafsSpectrum &s, quint64 energiesKey, double xOffset, bool &made)
    {
        made = true;
        const quint64 key = bitsOf(xOffset);
        if (!family.holds(mlcf, rows, sE0, eE0, s, energiesKey)) {
            // The designs of another family are of no more use.
            family.make(mlcf, rows, sE0, eE0, s, energiesKey);
            designs.clear();
            byOffset.clear();
            seenOnce.clear();
            capacity = 0;
            next = 0;
        } else if (sameBits(last->sampleOffset, xOffset)) {
            made = false;
            return *last;
        } else if (const auto found = byOffset.find(key); found != byOffset.end()) {
            made = false;
            last = designs[found->second].get();
            return *last;
        } else if (seenOnce.erase(key) > 0) {
            // A correction met a second time is met again and again: its design is kept.
            last = &keep(key, s, xOffset);
            return *last;
        }
        // A correction met for the first time may be the only box of it, as in a smoothed
        // map: its design is made in the one place kept for them, which stays in the cache
        // of the processor.
        if (seenOnce.size() >= maxSeen)
            seenOnce.clear();
        seenOnce.insert(key);
        scratch.make(family, s, xOffset);
        last = &scratch;
        if (capacity == 0)
            capacity = capacityFor(scratch);
        return scratch;
    }

private:
    static constexpr size_t budgetBytes = size_t(8) << 20; // per thread
    static constexpr size_t maxDesigns = 4096;
    static constexpr size_t maxSeen = 4 * maxDesigns;

    // The designs of one family have the same energies and rows, and differ in size only by
    // the points in range: the first sets how many are kept within the budget.
    static size_t capacityFor(const Design &d)
    {
        return std::clamp(budgetBytes / std::max<size_t>(d.bytes(), 1), size_t(1), maxDesigns);
    }

    // A design kept for the correction key: in a place of its own while there are fewer than
    // the capacity, else in the place of the one kept longest.
    Design &keep(quint64 key, const XafsSpectrum &s, double xOffset)
    {
        size_t place = designs.size();
        if (designs.size() < capacity) {
            designs.push_back(std::make_unique<Design>());
        } else {
            place = next;
            next = (next + 1) % designs.size();
            byOffset.erase(bitsOf(designs[place]->sampleOffset));
        }
        Design &d = *designs[place];
        d.make(family, s, xOffset);
        byOffset.emplace(key, place);
        return d;
    }

    Family family;
    Design scratch;
    Design *last = &scratch;
    std::vector<std::unique_ptr<Design>> designs;
    std::unordered_map<quint64, size_t> byOffset; // places in designs, by correction
    std::unordered_set<quint64> seenOnce; // corrections whose design is not kept
    size_t capacity = 0; // 0: not known before the family's first design
    size_t next = 0; // the place a new design takes once all are taken
};

Pair loadPair(const double *p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// even holds sums 0 and 2, odd sums 1 and 3.
double addLanes(Pair even, Pair odd, const double (&tail)[kLanes])
{
    return ((even[0] + tail[0]) + (odd[0] + tail[1])) + ((even[1] + tail[2]) + (odd[1] + tail[3]));
}

// The sample's values at the points of a sum: read in place from points that follow each
// other, or gathered first. apart(i) gives those of points i and i + 2.
struct InPlace
{
    const QPointF *p;
    double at(size_t i) const { return p[i].y(); }
    Pair apart(size_t i) const { return Pair { p[i].y(), p[i + 2].y() }; }
};

struct Gathered
{
    const double *y;
    double at(size_t i) const { return y[i]; }
    Pair apart(size_t i) const { return Pair { y[i], y[i + 2] }; }
};

// The sum of a[i] * y[i] over count points, a in blockOrder.
template<class Values>
double dotInLanes(const double *a, Values y, size_t count)
{
    Pair even = {};
    Pair odd = {};
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        even += loadPair(a + i) * y.apart(i);
        odd += loadPair(a + i + 2) * y.apart(i + 1);
    }
    double tail[kLanes] = {};
    for (int l = 0; i < count; ++i, ++l)
        tail[l] = a[i] * y.at(i);
    return addLanes(even, odd, tail);
}

#ifdef PELLUCIDOR_LCF_AVX
// The y values of four points, in the order 0, 2, 1, 3.
__attribute__((target("avx"))) inline __m256d yOfFour(const QPointF *p)
{
    const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double *>(p));
    const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double *>(p + 2));
    return _mm256_unpackhi_pd(a, b);
}

// The four sums of a register in that order, with the tail.
__attribute__((target("avx"))) inline double addLanes(__m256d sums, const double (&tail)[kLanes])
{
    double s[4];
    _mm256_storeu_pd(s, sums);
    return addLanes(Pair { s[0], s[1] }, Pair { s[2], s[3] }, tail);
}
#endif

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

// The right-hand side, b[k] = sum of q[k] * y over the fit points, with the number of
// unknowns fixed where it is small (M = 0: any), so that one pass over the values takes all
// sums at once; the sums are those of dotInLanes.
template<int M, class Values>
void accumulateOver(double *b, const Design &d, Values y)
{
    const size_t count = d.fitPoints.size();
    const double *q = d.qT.data();
    if constexpr (M == 0) {
        for (int k = 0; k < d.m; ++k)
            b[k] = dotInLanes(q + size_t(k) * count, y, count);
    } else {
        Pair even[M] = {};
        Pair odd[M] = {};
        size_t i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            const Pair y0 = y.apart(i);
            const Pair y1 = y.apart(i + 1);
            for (int k = 0; k < M; ++k) {
                even[k] += loadPair(q + size_t(k) * count + i) * y0;
                odd[k] += loadPair(q + size_t(k) * count + i + 2) * y1;
            }
        }
        for (int k = 0; k < M; ++k) {
            double tail[kLanes] = {};
            for (size_t j = i; j < count; ++j)
                tail[j - i] = q[size_t(k) * count + j] * y.at(j);
            b[k] = addLanes(even[k], odd[k], tail);
        }
    }
}

#ifdef PELLUCIDOR_LCF_AVX
// accumulateOver() on points that follow each other, four at a time.
template<int M>
__attribute__((target("avx"))) void accumulateAvx(double *b, const Design &d, const QPointF *p)
{
    const size_t count = d.fitPoints.size();
    const double *q = d.qT.data();
    __m256d sums[M];
    for (int k = 0; k < M; ++k)
        sums[k] = _mm256_setzero_pd();
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m256d y = yOfFour(p + i);
        for (int k = 0; k < M; ++k)
            sums[k] = _mm256_add_pd(
                sums[k], _mm256_mul_pd(_mm256_loadu_pd(q + size_t(k) * count + i), y));
    }
    for (int k = 0; k < M; ++k) {
        double tail[kLanes] = {};
        for (size_t j = i; j < count; ++j)
            tail[j - i] = q[size_t(k) * count + j] * p[j].y();
        b[k] = addLanes(sums[k], tail);
    }
}
#endif

template<int M>
void accumulate(double *b, Design &d, const XafsSpectrum &s)
{
    // MLCF fits the raw curve, the others the double-normalised one, which may be shorter.
    const Spectrum &fitted = d.mlcf ? static_cast<const Spectrum &>(s) : s.doubleNormalizedPreBase;
    const QPointF *p = fitted.points.constData();
    const int size = fitted.size();
    const size_t count = d.fitPoints.size();
    if (d.fitFirst >= 0 && size_t(d.fitFirst) + count <= size_t(size)) {
#ifdef PELLUCIDOR_LCF_AVX
        if constexpr (M > 0) {
            if (useAvx()) {
                accumulateAvx<M>(b, d, p + d.fitFirst);
                return;
            }
        }
#endif
        accumulateOver<M>(b, d, InPlace { p + d.fitFirst });
        return;
    }
    double *y = d.ys.data();
    for (size_t i = 0; i < count; ++i) {
        const int k = d.fitPoints[i];
        y[i] = k < size ? p[k].y() : 0.0;
    }
    accumulateOver<M>(b, d, Gathered { y });
}

// One point's squared relative difference; a zero sample value counts 1.
double squaredRelative(double v, double y)
{
    const double e = (v - y) / y;
    return y == 0 ? 1.0 : e * e;
}

// The same for two points, where no sample value is zero: a zero gives a square that is not
// finite.
Pair squaredRelativeNoZero(Pair v, Pair y)
{
    const Pair e = (v - y) / y;
    return e * e;
}

Pair squaredRelative(Pair v, Pair y)
{
    const Pair e = (v - y) / y;
    const Pair one = { 1.0, 1.0 };
    const PairBits zero = PairBits(y == Pair {});
    return Pair((PairBits(e * e) & ~zero) | (PairBits(one) & zero));
}

// The residual's sum where every point has its fitted value as the combination of its values
// in residualBasis, and those values are safe.
template<int N, class Values>
double residualOnRows(const Design &d, const double *ratios, Values y)
{
    const int n = N > 0 ? N : d.n;
    const size_t count = d.residual.size();
    const double *b = d.residualBasis.data();
    // The fitted values at points i and i + 2 of a block, from the two values at r in b's rows.
    const auto fittedAt = [&](size_t r) {
        Pair v = {};
        for (int k = 0; k < n; ++k)
            v += ratios[k] * loadPair(b + size_t(k) * count + r);
        return v;
    };
    Pair even = {};
    Pair odd = {};
    size_t r = 0;
    // Sample values of zero are rare: the sums are taken as if there were none, and taken
    // again with them counted only where a sum is not finite, which a zero makes it.
    for (; r + kLanes <= count; r += kLanes) {
        even += squaredRelativeNoZero(fittedAt(r), y.apart(r));
        odd += squaredRelativeNoZero(fittedAt(r + 2), y.apart(r + 1));
    }
    if (!std::isfinite(even[0] + even[1] + odd[0] + odd[1])) {
        even = odd = Pair {};
        for (r = 0; r + kLanes <= count; r += kLanes) {
            even += squaredRelative(fittedAt(r), y.apart(r));
            odd += squaredRelative(fittedAt(r + 2), y.apart(r + 1));
        }
    }
    double tail[kLanes] = {};
    for (int l = 0; r < count; ++r, ++l) {
        double v = 0;
        for (int k = 0; k < n; ++k)
            v += ratios[k] * b[size_t(k) * count + r];
        tail[l] = squaredRelative(v, y.at(r));
    }
    return addLanes(even, odd, tail);
}

#ifdef PELLUCIDOR_LCF_AVX
// residualOnRows() on points that follow each other, four at a time; where a sum is not
// finite, the portable form takes the sums again.
template<int N>
__attribute__((target("avx"))) double residualOnRowsAvx(
    const Design &d, const double *ratios, const QPointF *t)
{
    const int n = N > 0 ? N : d.n;
    const size_t count = d.residual.size();
    const double *b = d.residualBasis.data();
    __m256d sums = _mm256_setzero_pd();
    size_t r = 0;
    for (; r + kLanes <= count; r += kLanes) {
        const __m256d y = yOfFour(t + r);
        __m256d v = _mm256_setzero_pd();
        for (int k = 0; k < n; ++k)
            v = _mm256_add_pd(v,
                _mm256_mul_pd(
                    _mm256_set1_pd(ratios[k]), _mm256_loadu_pd(b + size_t(k) * count + r)));
        const __m256d e = _mm256_div_pd(_mm256_sub_pd(v, y), y);
        sums = _mm256_add_pd(sums, _mm256_mul_pd(e, e));
    }
    double s[4];
    _mm256_storeu_pd(s, sums);
    if (!std::isfinite(s[0] + s[1] + s[2] + s[3]))
        return residualOnRows<N>(d, ratios, InPlace { t });
    double tail[kLanes] = {};
    for (int l = 0; r < count; ++r, ++l) {
        double v = 0;
        for (int k = 0; k < n; ++k)
            v += ratios[k] * b[size_t(k) * count + r];
        tail[l] = squaredRelative(v, t[r].y());
    }
    return addLanes(sums, tail);
}
#endif

// The residual's sum of squared relative differences. nodesSafe: every fitted value is finite
// and small enough that no slope between two of them overflows.
template<int N>
double residualSum(Design &d, const double *ratios, const Spectrum &target, bool nodesSafe)
{
    const int n = N > 0 ? N : d.n;
    const double *basis = d.basis.data();
    const QPointF *t = target.points.constData();
    const size_t count = d.residual.size();
    // Without an energy correction every point is on the fitted curve (see below), and with one
    // the design has interpolated the basis at every point: the sums then need no
    // interpolation at all, and read the basis in the order of the points.
    if ((d.allAtA || d.onSegments) && nodesSafe) {
        if (d.residualFirst >= 0) {
#ifdef PELLUCIDOR_LCF_AVX
            if (useAvx())
                return residualOnRowsAvx<N>(d, ratios, t + d.residualFirst);
#endif
            return residualOnRows<N>(d, ratios, InPlace { t + d.residualFirst });
        }
        double *y = d.ys.data();
        for (size_t r = 0; r < count; ++r)
            y[r] = t[d.residualIndex[r]].y();
        return residualOnRows<N>(d, ratios, Gathered { y });
    }
    double lane[kLanes] = {};
    double tail[kLanes] = {};
    const size_t whole = count - count % kLanes;
    for (size_t i = 0; i < count; ++i) {
        const Design::Residual &r = d.residual[i];
        const double y = t[r.j].y();
        double v = 0;
        if (r.a >= 0)
            v = combination<N>(ratios, basis + size_t(r.a) * size_t(n), n);
        // Without an energy correction the sample's points are the fitted curve's: the
        // interpolation there adds (vb - va) x 0 to point a's value, which changes at most the
        // sign of a zero value, and v - y does not see that.
        if (y != 0 && r.b >= 0 && !(r.atA && nodesSafe)) {
            const double vb = combination<N>(ratios, basis + size_t(r.b) * size_t(n), n);
            v = v + (vb - v) * r.w;
        }
        const double e = squaredRelative(v, y);
        if (i < whole)
            lane[i % kLanes] += e;
        else
            tail[i % kLanes] = e;
    }
    return addLanes(Pair { lane[0], lane[2] }, Pair { lane[1], lane[3] }, tail);
}

// The fit into res, an LcfResult or the LcfValues of a run's box. With withCurve false the
// fitted curve is left empty, which saves its normalisation, as costly as the sample's. No
// value depends on withCurve: the residual reads the fitted curve's points, which are those of
// the curve before its normalisation.
template<class Result>
void fitInto(Result &res, LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm,
    bool contAccess, bool withCurve, quint64 energiesKey)
{
    constexpr bool whole = std::is_same_v<Result, LcfResult>;
    if constexpr (whole)
        res.variant = variant;
    if (s.isEmpty() || rows.size() < 2)
        return;
    res.produced = true;

    if (variant == LcfVariant::Lcf && s.dMut <= 0) {
        res.noEdge = true;
        res.ratios.fill(0.0, rows.size());
        res.dMuts.fill(0.0, rows.size());
        return;
    }

    const bool mlcf = variant == LcfVariant::Mlcf;
    const double xOffset = s.xOffset() + s.eCorrection;
    thread_local DesignCache designs;
    bool made = false;
    Design &d = designs.designFor(mlcf, rows, sE0, eE0, s, energiesKey, xOffset, made);
    if (!made) {
        for (int k = 0; k < d.nanLookups; ++k)
            Lookup::reportNaN();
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
    // Made at their size: a resize would take the path of a growing array.
    res.ratios = QVector<double>(n);
    res.dMuts = QVector<double>(n);
    double *ratiosOut = res.ratios.data();
    double *dMutsOut = res.dMuts.data();
    if (mlcf) {
        // The sum includes the negative coefficients that the fractions then drop.
        double sum = 0;
        for (int j = 0; j < n; ++j)
            sum += c[first + j];
        sum = std::max(0.0, sum);
        for (int j = 0; j < n; ++j) {
            const double share = std::max(0.0, c[first + j]);
            ratiosOut[j] = share / sum;
            dMutsOut[j] = share;
        }
    } else {
        const double jump = std::max(0.0, s.dMut);
        for (int j = 0; j < n; ++j) {
            ratiosOut[j] = c[j];
            dMutsOut[j] = c[j] * jump;
        }
    }
    if constexpr (whole) {
        if (!contAccess) {
            res.rowShares.reserve(n);
            for (int j = 0; j < n; ++j)
                res.rowShares.append({ d.used[size_t(j)], res.ratios.at(j), res.dMuts.at(j) });
        }
    }

    const double *ratios = res.ratios.constData();
    if constexpr (whole) {
        if (withCurve) {
            Spectrum curve;
            const int nCurve = int(d.curvePoints.size());
            curve.reserve(nCurve);
            for (int i = 0; i < nCurve; ++i)
                curve.append(d.curveX[size_t(i)],
                    combination<0>(ratios, d.basis.data() + size_t(i) * size_t(n), n));
            res.fitted = XafsSpectrum(curve,
                mlcf ? QStringLiteral("anal-MLCF") : QStringLiteral("anal-LCF"), 1, 0.0, sElm);
        }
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
}

} // namespace

LcfResult lcfFit(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm,
    bool contAccess)
{
    LcfResult res;
    fitInto(res, variant, s, rows, sE0, eE0, sElm, contAccess, true, 0);
    return res;
}

LcfResult lcfFitValues(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, quint64 energiesKey)
{
    LcfResult res;
    fitInto(res, variant, s, rows, sE0, eE0, SuggestElm(), true, false, energiesKey);
    return res;
}

LcfValues lcfValues(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, quint64 energiesKey)
{
    LcfValues res;
    fitInto(res, variant, s, rows, sE0, eE0, SuggestElm(), true, false, energiesKey);
    return res;
}
