// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/XafsSpectrum.h"

#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "app/SafeFile.h"
#include "spectrum/CpuFeatures.h"

#include <QDebug>
#include <QFileInfo>
#include <QtGlobal>

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The last pass uses AVX where the processor has it, chosen at run time.
#define PELLUCIDOR_NORMALISE_AVX 1
#include <immintrin.h>
#endif

namespace {

// The extremes that appending the values one by one would leave (strict comparisons, so the
// first of equal values keeps the index).
struct CurveRange
{
    double min = 1e300;
    double max = -1e300;
    int iMin = 0;
    int iMax = 0;
    void add(int i, double v)
    {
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

// a / b and c / d. Where the processor has packed divisions (SSE2, on every x86-64), both in
// one instruction: the same correctly rounded quotients as two divisions, in fewer
// instructions (the time may be that of two: on the AMD EPYC of the benchmarks it is).
struct Quotients
{
    double first;
    double second;
};

inline Quotients divideTwo(double a, double b, double c, double d)
{
#ifdef __SSE2__
    const __m128d q = _mm_div_pd(_mm_set_pd(c, a), _mm_set_pd(d, b));
    return { _mm_cvtsd_f64(q), _mm_cvtsd_f64(_mm_unpackhi_pd(q, q)) };
#else
    return { a / b, c / d };
#endif
}

// The last pass over the points: the four normalised curves from the raw values p, the lines
// (pre in the y of dnPre, post in the y of dnPost) and the jump, with the extremes of their y
// as CurveRange gathers them. The abscissae are those of dnPre.
struct Curves
{
    QPointF *norm;
    QPointF *dnPre;
    QPointF *normPost;
    QPointF *dnPost;
};

void finalPoint(const QPointF *p, const Curves &c, int i, double jump)
{
    const double y = p[i].y();
    const double pre = c.dnPre[i].y();
    const double post = c.dnPost[i].y();
    const double overJump = (y - post) / jump;
    const double x = c.dnPre[i].x();
    c.norm[i] = QPointF(x, overJump + 1);
    c.dnPre[i].setY((y - pre) / (post - pre));
    c.normPost[i] = QPointF(x, overJump);
    c.dnPost[i].setY((y - post) / (post - pre));
}

// A background line without correction: a0 + slope E, or a0 + λ³ (c3 + c4 λ), as
// VictLine::lineValue computes it (λ and λ³ of the point at hand).
struct PlainLine
{
    double a0;
    double slope;
    double c3;
    double c4;
    double at(bool linear, double x, double lambda, double cube) const
    {
        return linear ? a0 + slope * x : a0 + cube * (c3 + c4 * lambda);
    }
};

PlainLine plainLine(const VictLine &l)
{
    return { l.a0, l.slope, l.c3, l.c4 };
}

// The squares of the distances of the points of one run [first, stop) from a fitted line,
// added in the order of the points, as VictLine::fit() sums its scatter.
struct ScatterSum
{
    int first;
    int stop;
    double squares = 0;

    void addPoint(int i, double d)
    {
        if (i >= first && i < stop)
            squares += d * d;
    }
    // Squares of the points i, i + 1, i + 2 and i + 3, held in the order i, i + 2, i + 1,
    // i + 3 (that of finalPassAvx's registers).
    void addGroup(int i, const double *sq)
    {
        if (i >= first && i + 4 <= stop) {
            squares += sq[0];
            squares += sq[2];
            squares += sq[1];
            squares += sq[3];
        } else if (i + 4 > first && i < stop) {
            constexpr int lane[4] = { 0, 2, 1, 3 };
            for (int k = 0; k < 4; ++k) {
                if (i + k >= first && i + k < stop)
                    squares += sq[lane[k]];
            }
        }
    }
};

// Both lines' scatter over their runs from their coefficients as fitted, side by side while
// both runs last; terms as for VictLine::fitAscending().
void scatterSideBySide(ScatterSum &a, const PlainLine &la, ScatterSum &b, const PlainLine &lb,
    const QPointF *xy, const QPointF *terms, bool linear)
{
    const auto distance = [=](const PlainLine &l, int i) {
        const double lambda = linear ? 0.0 : terms[i].x();
        const double cube = linear ? 0.0 : terms[i].y();
        return xy[i].y() - l.at(linear, xy[i].x(), lambda, cube);
    };
    const int common = std::max(0, std::min(a.stop - a.first, b.stop - b.first));
    double sa = 0;
    double sb = 0;
    for (int k = 0; k < common; ++k) {
        const double d = distance(la, a.first + k);
        sa += d * d;
        const double e = distance(lb, b.first + k);
        sb += e * e;
    }
    for (int i = a.first + common; i < a.stop; ++i) {
        const double d = distance(la, i);
        sa += d * d;
    }
    for (int i = b.first + common; i < b.stop; ++i) {
        const double e = distance(lb, i);
        sb += e * e;
    }
    a.squares = sa;
    b.squares = sb;
}

void setRange(Spectrum &s, const CurveRange &r)
{
    s.minY = r.min;
    s.maxY = r.max;
    s.iMinY = r.iMin;
    s.iMaxY = r.iMax;
}

void finalPass(const QPointF *p, int n, double jump, const Curves &c, Spectrum *const curves[4])
{
    CurveRange ranges[4];
    for (int i = 0; i < n; ++i) {
        finalPoint(p, c, i, jump);
        ranges[0].add(i, c.norm[i].y());
        ranges[1].add(i, c.dnPre[i].y());
        ranges[2].add(i, c.normPost[i].y());
        ranges[3].add(i, c.dnPost[i].y());
    }
    for (int k = 0; k < 4; ++k)
        setRange(*curves[k], ranges[k]);
}

#ifdef PELLUCIDOR_NORMALISE_AVX
// What CurveRange gathers over a curve's y values, fed four values at a time in blocks of
// blockPoints points. Each quarter of the register keeps what CurveRange's comparisons keep
// over its values (v < low ? v : low, and the same for high), which is what packed minimum
// and maximum do. At the end of each block the smallest (largest) quarter is the extreme so
// far, and the block where it last became strictly smaller (larger) holds its first point:
// CurveRange's index is found by a walk over that block alone, and the bits are taken from
// that point (-0 and +0 compare equal, and CurveRange keeps the first).
class QuadExtremes
{
public:
    static constexpr int blockPoints = 32;

    __attribute__((target("avx"))) QuadExtremes()
        : low(_mm256_set1_pd(CurveRange().min))
        , high(_mm256_set1_pd(CurveRange().max))
    { }

    __attribute__((target("avx"))) void add(__m256d v)
    {
        low = _mm256_min_pd(v, low);
        high = _mm256_max_pd(v, high);
    }
    __attribute__((target("avx"))) void addOne(double v) { add(_mm256_set1_pd(v)); }
    __attribute__((target("avx"))) void endBlock(int blockStart)
    {
        const __m128d l2 = _mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1));
        const double l = _mm_cvtsd_f64(_mm_min_sd(_mm_unpackhi_pd(l2, l2), l2));
        if (l < lowest) {
            lowest = l;
            lowBlock = blockStart;
        }
        const __m128d h2 = _mm_max_pd(_mm256_castpd256_pd128(high), _mm256_extractf128_pd(high, 1));
        const double h = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(h2, h2), h2));
        if (h > highest) {
            highest = h;
            highBlock = blockStart;
        }
    }
    void finish(Spectrum &s) const
    {
        const QPointF *p = s.points.constData();
        CurveRange r;
        if (lowest < r.min) {
            int i = lowBlock;
            while (!(p[i].y() == lowest))
                ++i;
            r.min = p[i].y();
            r.iMin = i;
        }
        if (highest > r.max) {
            int i = highBlock;
            while (!(p[i].y() == highest))
                ++i;
            r.max = p[i].y();
            r.iMax = i;
        }
        setRange(s, r);
    }

    __m256d low;
    __m256d high;
    double lowest = CurveRange().min;
    double highest = CurveRange().max;
    int lowBlock = 0;
    int highBlock = 0;
};

// Two points, (x, y) and (x, y), as four values.
__attribute__((target("avx"))) inline __m256d load(const QPointF *q)
{
    return _mm256_loadu_pd(reinterpret_cast<const double *>(q));
}

__attribute__((target("avx"))) inline void storeTo(QPointF *q, __m256d v)
{
    _mm256_storeu_pd(reinterpret_cast<double *>(q), v);
}

// finalPass() four points at a time: the twelve divisions in three packed ones, the same
// correctly rounded quotients as twelve. The divisions bound this pass; on the AMD EPYC of
// the benchmarks one packed division of four takes about as long as two single ones.
__attribute__((target("avx"))) void finalPassAvx(
    const QPointF *p, int n, double jump, const Curves &c, Spectrum *const curves[4])
{
    QuadExtremes extremes[4];
    const __m256d jumps = _mm256_set1_pd(jump);
    const __m256d ones = _mm256_set1_pd(1.0);
    for (int block = 0; block < n; block += QuadExtremes::blockPoints) {
        const int blockEnd = std::min(n, block + QuadExtremes::blockPoints);
        int i = block;
        for (; i + 3 < blockEnd; i += 4) {
            // Two registers of (x, y) pairs, points i, i + 1 and i + 2, i + 3; unpacking
            // within halves orders the values as points i, i + 2, i + 1, i + 3, the same in
            // every register, and packing back restores the order.
            const __m256d p01 = load(p + i);
            const __m256d p23 = load(p + i + 2);
            const __m256d pre01 = load(c.dnPre + i);
            const __m256d pre23 = load(c.dnPre + i + 2);
            const __m256d post01 = load(c.dnPost + i);
            const __m256d post23 = load(c.dnPost + i + 2);
            const __m256d y = _mm256_unpackhi_pd(p01, p23);
            const __m256d x = _mm256_unpacklo_pd(pre01, pre23);
            const __m256d pre = _mm256_unpackhi_pd(pre01, pre23);
            const __m256d post = _mm256_unpackhi_pd(post01, post23);
            const __m256d aboveJump = _mm256_sub_pd(y, post);
            const __m256d span = _mm256_sub_pd(post, pre);
            const __m256d overJump = _mm256_div_pd(aboveJump, jumps);
            const __m256d normalised = _mm256_add_pd(overJump, ones);
            const __m256d preBased = _mm256_div_pd(_mm256_sub_pd(y, pre), span);
            const __m256d postBased = _mm256_div_pd(aboveJump, span);
            extremes[0].add(normalised);
            extremes[1].add(preBased);
            extremes[2].add(overJump);
            extremes[3].add(postBased);
            storeTo(c.norm + i, _mm256_unpacklo_pd(x, normalised));
            storeTo(c.norm + i + 2, _mm256_unpackhi_pd(x, normalised));
            storeTo(c.dnPre + i, _mm256_unpacklo_pd(x, preBased));
            storeTo(c.dnPre + i + 2, _mm256_unpackhi_pd(x, preBased));
            storeTo(c.normPost + i, _mm256_unpacklo_pd(x, overJump));
            storeTo(c.normPost + i + 2, _mm256_unpackhi_pd(x, overJump));
            storeTo(c.dnPost + i, _mm256_unpacklo_pd(x, postBased));
            storeTo(c.dnPost + i + 2, _mm256_unpackhi_pd(x, postBased));
        }
        for (; i < blockEnd; ++i) {
            finalPoint(p, c, i, jump);
            extremes[0].add(_mm256_set1_pd(c.norm[i].y()));
            extremes[1].add(_mm256_set1_pd(c.dnPre[i].y()));
            extremes[2].add(_mm256_set1_pd(c.normPost[i].y()));
            extremes[3].add(_mm256_set1_pd(c.dnPost[i].y()));
        }
        for (QuadExtremes &e : extremes)
            e.endBlock(block);
    }
    for (int k = 0; k < 4; ++k)
        extremes[k].finish(*curves[k]);
}

// A PlainLine's coefficients in every quarter of a register.
struct WideLine
{
    __m256d a0;
    __m256d slope;
    __m256d c3;
    __m256d c4;
    __attribute__((target("avx"))) explicit WideLine(const PlainLine &l)
        : a0(_mm256_set1_pd(l.a0))
        , slope(_mm256_set1_pd(l.slope))
        , c3(_mm256_set1_pd(l.c3))
        , c4(_mm256_set1_pd(l.c4))
    { }
};

// PlainLine::at() four points at a time.
__attribute__((target("avx"))) inline __m256d lineAt(
    const WideLine &l, bool linear, __m256d x, __m256d lambda, __m256d cube)
{
    if (linear)
        return _mm256_add_pd(l.a0, _mm256_mul_pd(l.slope, x));
    return _mm256_add_pd(
        l.a0, _mm256_mul_pd(cube, _mm256_add_pd(l.c3, _mm256_mul_pd(l.c4, lambda))));
}

// s[0], s[2], s[1], s[3]: four values in the order that unpacking two registers of (x, y)
// pairs gives (see finalPassAvx).
__attribute__((target("avx"))) inline __m256d loadInterleaved(const double *s)
{
    const __m128d lo = _mm_loadu_pd(s);
    const __m128d hi = _mm_loadu_pd(s + 2);
    return _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_unpacklo_pd(lo, hi)), _mm_unpackhi_pd(lo, hi), 1);
}

// edgeGuessIndex() over the whole curve (no suggestion) of n >= 2 smoothed values, four rises
// at a time: the first point of the largest rise sm[j + 1] - sm[j] above 0, or 0 when none
// is. Each block of blockPoints rises gives its largest by packed maximum (a NaN rise is
// passed over, as the comparison in edgeGuessIndex() passes it over); the block where the
// largest so far last became strictly larger holds the first point of the largest, found
// there by a walk.
__attribute__((target("avx"))) int steepestRiseAvx(const double *sm, int n)
{
    constexpr int blockPoints = 32;
    const int rises = n - 1;
    double best = 0;
    int bestBlock = -1;
    for (int block = 0; block < rises; block += blockPoints) {
        const int blockEnd = std::min(rises, block + blockPoints);
        __m256d m = _mm256_setzero_pd();
        int j = block;
        for (; j + 3 < blockEnd; j += 4) {
            const __m256d r = _mm256_sub_pd(_mm256_loadu_pd(sm + j + 1), _mm256_loadu_pd(sm + j));
            m = _mm256_max_pd(r, m);
        }
        const __m128d m2 = _mm_max_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
        double h = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(m2, m2), m2));
        for (; j < blockEnd; ++j) {
            const double r = sm[j + 1] - sm[j];
            if (r > h)
                h = r;
        }
        if (h > best) {
            best = h;
            bestBlock = block;
        }
    }
    if (bestBlock < 0)
        return 0;
    int j = bestBlock;
    while (!(sm[j + 1] - sm[j] == best))
        ++j;
    return j;
}

// The pass after the fits for two lines without correction, four points at a time: the
// line values as linesAndCrossing() makes them (terms: λ and λ³ of each point, for Victoreen
// curves) and its edge position, with a packed test that lets through every group of points
// where the position may move (the position itself is then found by the scalar tests, in
// the order of the points); the two curves based on the line gap, finished, with their
// extremes; y - post in the y of xy, for jumpPassAvx(); and the fitted lines' scatter sums
// (fitA, fitB: the lines as fitted, before the gap rule moved them).
struct LinesPass
{
    const QPointF *xy;
    const QPointF *terms;
    const double *sm;
    int n;
    QPointF *dnPre;
    QPointF *dnPost;
    PlainLine a;
    PlainLine b;
    PlainLine fitA;
    PlainLine fitB;
};

// Moved: whether the gap rule moved the lines away from the lines as fitted.
template<bool Linear, bool Moved>
__attribute__((target("avx"))) int linesPassAvx(const LinesPass &l, ScatterSum &scatterSumA,
    ScatterSum &scatterSumB, QuadExtremes &preBaseExtremes, QuadExtremes &postBaseExtremes)
{
    // Local copies, which stay in registers.
    ScatterSum scatterA = scatterSumA;
    ScatterSum scatterB = scatterSumB;
    QuadExtremes preBase = preBaseExtremes;
    QuadExtremes postBase = postBaseExtremes;
    // Everything in locals: the compiler cannot tell that the stores leave l alone.
    const QPointF *const xy = l.xy;
    const QPointF *const terms = l.terms;
    const double *const sm = l.sm;
    const int n = l.n;
    QPointF *const dnPre = l.dnPre;
    QPointF *const dnPost = l.dnPost;
    const PlainLine a = l.a;
    const PlainLine b = l.b;
    const PlainLine fitA = l.fitA;
    const PlainLine fitB = l.fitB;
    const WideLine wideA(a);
    const WideLine wideB(b);
    const WideLine wideFitA(fitA);
    const WideLine wideFitB(fitB);
    int crossing = 0;
    double steepest = 0;
    // As linesAndCrossing() tests point i.
    const auto test = [&](int i, double va, double vb) {
        const double half = (va + vb) / 2;
        const double rise = sm[i + 1] - sm[i - 1];
        const bool between = (sm[i - 1] < half) & (half < sm[i + 1]);
        if (between & (rise > steepest)) {
            steepest = rise;
            crossing = i;
        }
    };
    const auto point = [&](int i) {
        const double x = xy[i].x();
        const double y = xy[i].y();
        const double lambda = Linear ? 0.0 : terms[i].x();
        const double cube = Linear ? 0.0 : terms[i].y();
        const double va = a.at(Linear, x, lambda, cube);
        const double vb = b.at(Linear, x, lambda, cube);
        if (i >= 1 && i < n - 1)
            test(i, va, vb);
        const double aboveJump = y - vb;
        const double span = vb - va;
        const double preBased = (y - va) / span;
        const double postBased = aboveJump / span;
        dnPre[i] = QPointF(x, preBased);
        dnPost[i] = QPointF(x, postBased);
        preBase.addOne(preBased);
        postBase.addOne(postBased);
        scatterA.addPoint(i, y - fitA.at(Linear, x, lambda, cube));
        scatterB.addPoint(i, y - fitB.at(Linear, x, lambda, cube));
    };
    const __m256d halves = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    alignas(32) double va4[4];
    alignas(32) double vb4[4];
    alignas(32) double squares[4];
    for (int block = 0; block < n; block += QuadExtremes::blockPoints) {
        const int blockEnd = std::min(n, block + QuadExtremes::blockPoints);
        int i = block;
        for (; i + 3 < blockEnd; i += 4) {
            // Points i, i + 2, i + 1, i + 3 in the quarters (see finalPassAvx).
            const __m256d xy01 = load(xy + i);
            const __m256d xy23 = load(xy + i + 2);
            const __m256d x = _mm256_unpacklo_pd(xy01, xy23);
            const __m256d y = _mm256_unpackhi_pd(xy01, xy23);
            __m256d lambda = zero;
            __m256d cube = zero;
            if (!Linear) {
                const __m256d t01 = load(terms + i);
                const __m256d t23 = load(terms + i + 2);
                lambda = _mm256_unpacklo_pd(t01, t23);
                cube = _mm256_unpackhi_pd(t01, t23);
            }
            const __m256d va = lineAt(wideA, Linear, x, lambda, cube);
            const __m256d vb = lineAt(wideB, Linear, x, lambda, cube);
            if (i >= 1 && i + 4 <= n - 1) {
                // (va + vb) / 2, exactly as the scalar test halves it.
                const __m256d half = _mm256_mul_pd(_mm256_add_pd(va, vb), halves);
                const __m256d before = loadInterleaved(sm + i - 1);
                const __m256d after = loadInterleaved(sm + i + 1);
                const __m256d rise = _mm256_sub_pd(after, before);
                const __m256d maybe
                    = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(before, half, _CMP_LT_OQ),
                                        _mm256_cmp_pd(half, after, _CMP_LT_OQ)),
                        _mm256_cmp_pd(rise, _mm256_set1_pd(steepest), _CMP_GT_OQ));
                if (_mm256_movemask_pd(maybe) != 0) {
                    _mm256_store_pd(va4, va);
                    _mm256_store_pd(vb4, vb);
                    test(i, va4[0], vb4[0]);
                    test(i + 1, va4[2], vb4[2]);
                    test(i + 2, va4[1], vb4[1]);
                    test(i + 3, va4[3], vb4[3]);
                }
            } else {
                _mm256_store_pd(va4, va);
                _mm256_store_pd(vb4, vb);
                constexpr int lane[4] = { 0, 2, 1, 3 };
                for (int k = 0; k < 4; ++k) {
                    if (i + k >= 1 && i + k < n - 1)
                        test(i + k, va4[lane[k]], vb4[lane[k]]);
                }
            }
            const __m256d aboveJump = _mm256_sub_pd(y, vb);
            const __m256d span = _mm256_sub_pd(vb, va);
            const __m256d preBased = _mm256_div_pd(_mm256_sub_pd(y, va), span);
            const __m256d postBased = _mm256_div_pd(aboveJump, span);
            preBase.add(preBased);
            postBase.add(postBased);
            storeTo(dnPre + i, _mm256_unpacklo_pd(x, preBased));
            storeTo(dnPre + i + 2, _mm256_unpackhi_pd(x, preBased));
            storeTo(dnPost + i, _mm256_unpacklo_pd(x, postBased));
            storeTo(dnPost + i + 2, _mm256_unpackhi_pd(x, postBased));
            if (i + 4 > scatterA.first && i < scatterA.stop) {
                const __m256d d
                    = _mm256_sub_pd(y, Moved ? lineAt(wideFitA, Linear, x, lambda, cube) : va);
                _mm256_store_pd(squares, _mm256_mul_pd(d, d));
                scatterA.addGroup(i, squares);
            }
            if (i + 4 > scatterB.first && i < scatterB.stop) {
                const __m256d d
                    = _mm256_sub_pd(y, Moved ? lineAt(wideFitB, Linear, x, lambda, cube) : vb);
                _mm256_store_pd(squares, _mm256_mul_pd(d, d));
                scatterB.addGroup(i, squares);
            }
        }
        for (; i < blockEnd; ++i)
            point(i);
        preBase.endBlock(block);
        postBase.endBlock(block);
    }
    scatterSumA = scatterA;
    scatterSumB = scatterB;
    preBaseExtremes = preBase;
    postBaseExtremes = postBase;
    return crossing;
}

// The last pass after linesPassAvx(), four points at a time: the two curves based on the
// jump, from the points and the post-edge line's values, made again as linesPassAvx() makes
// them (reading them back would cost more), with their extremes.
template<bool Linear>
__attribute__((target("avx"))) void jumpPassAvx(const LinesPass &l, double jump, QPointF *norm,
    QPointF *normPost, QuadExtremes &normalisedExtremes, QuadExtremes &postBasedExtremes)
{
    const QPointF *const xy = l.xy;
    const QPointF *const terms = l.terms;
    const int n = l.n;
    const PlainLine b = l.b;
    const WideLine wideB(b);
    QuadExtremes normalised = normalisedExtremes;
    QuadExtremes postBased = postBasedExtremes;
    const __m256d jumps = _mm256_set1_pd(jump);
    const __m256d ones = _mm256_set1_pd(1.0);
    const __m256d zero = _mm256_setzero_pd();
    for (int block = 0; block < n; block += QuadExtremes::blockPoints) {
        const int blockEnd = std::min(n, block + QuadExtremes::blockPoints);
        int i = block;
        for (; i + 3 < blockEnd; i += 4) {
            const __m256d xy01 = load(xy + i);
            const __m256d xy23 = load(xy + i + 2);
            const __m256d x = _mm256_unpacklo_pd(xy01, xy23);
            const __m256d y = _mm256_unpackhi_pd(xy01, xy23);
            __m256d lambda = zero;
            __m256d cube = zero;
            if (!Linear) {
                // normPost holds the terms until it is written here.
                const __m256d t01 = load(terms + i);
                const __m256d t23 = load(terms + i + 2);
                lambda = _mm256_unpacklo_pd(t01, t23);
                cube = _mm256_unpackhi_pd(t01, t23);
            }
            const __m256d vb = lineAt(wideB, Linear, x, lambda, cube);
            const __m256d overJump = _mm256_div_pd(_mm256_sub_pd(y, vb), jumps);
            const __m256d plusOne = _mm256_add_pd(overJump, ones);
            normalised.add(plusOne);
            postBased.add(overJump);
            storeTo(norm + i, _mm256_unpacklo_pd(x, plusOne));
            storeTo(norm + i + 2, _mm256_unpackhi_pd(x, plusOne));
            storeTo(normPost + i, _mm256_unpacklo_pd(x, overJump));
            storeTo(normPost + i + 2, _mm256_unpackhi_pd(x, overJump));
        }
        for (; i < blockEnd; ++i) {
            const double x = xy[i].x();
            const double lambda = Linear ? 0.0 : terms[i].x();
            const double cube = Linear ? 0.0 : terms[i].y();
            const double overJump = (xy[i].y() - b.at(Linear, x, lambda, cube)) / jump;
            norm[i] = QPointF(x, overJump + 1);
            normPost[i] = QPointF(x, overJump);
            normalised.addOne(overJump + 1);
            postBased.addOne(overJump);
        }
        normalised.endBlock(block);
        postBased.endBlock(block);
    }
    normalisedExtremes = normalised;
    postBasedExtremes = postBased;
}
#endif

// The pass that evaluates both background lines at every point (linesAt(i) gives the pair),
// keeps them as (x, pre) and (x, post) and returns the edge position's index: among the inner
// points where the middle of the lines lies strictly between the smoothed neighbours, the one
// with the steepest rise between them, the first of equal rises; 0 when there is none.
template<class LinesAt>
int linesAndCrossing(
    const QPointF *xy, const double *sm, int n, QPointF *pre, QPointF *post, LinesAt linesAt)
{
    const auto keep = [&](int i) {
        const auto [a, b] = linesAt(i);
        const double x = xy[i].x();
        pre[i] = QPointF(x, a);
        post[i] = QPointF(x, b);
        return a + b;
    };
    keep(0);
    int crossing = 0;
    double steepest = 0;
    for (int i = 1; i < n - 1; ++i) {
        const double half = keep(i) / 2;
        // Both tests and the rise at once: where the lines' middle wanders about the curve
        // (noise, wiggles), a branch on each test would be mispredicted often.
        const double rise = sm[i + 1] - sm[i - 1];
        const bool between = (sm[i - 1] < half) & (half < sm[i + 1]);
        if (between & (rise > steepest)) {
            steepest = rise;
            crossing = i;
        }
    }
    if (n > 1)
        keep(n - 1);
    return crossing;
}

} // namespace

XafsSpectrum::XafsSpectrum(const Spectrum &curve, const QString &name, int lineType,
    double eCorrection, const SuggestElm &suggest)
    : Spectrum(curve)
    , name(name)
    , suggest(suggest)
    , lineType(lineType)
    , eCorrection(eCorrection)
{
    if (suggest.use) {
        dPreE = suggest.dPreE;
        dPostS = suggest.dPostS;
    }
    if (!points.isEmpty())
        normalize(lineType);
}

bool XafsSpectrum::readDataFile(const QString &path, QString *notNumbers)
{
    if (notNumbers)
        notNumbers->clear();
    try {
        QFile file(path);
        if (openText(file)) {
            QByteArray first;
            LineReader(file).next(first);
            const bool scan9809 = first.simplified().startsWith("9809");
            file.seek(0);
            if (scan9809)
                return read9809(file, notNumbers);
            i0.clear();
            i1.clear();
            clear();
            return readTwoColumns(file, notNumbers);
        }
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << path;
    }
    i0.clear();
    i1.clear();
    clear();
    return false;
}

bool XafsSpectrum::read9809(QFile &file, QString *notNumbers)
{
    clear();
    i0.clear();
    i1.clear();
    double d = 3.13553; // Å, lattice spacing until a "D=" item says otherwise
    bool inData = false;
    LineReader lines(file);
    QByteArray line;
    int lineNo = 0;
    while (lines.next(line)) {
        ++lineNo;
        const QList<QByteArray> items = itemsOf(line);
        if (!inData) {
            for (int i = 0; i + 1 < items.size(); ++i) {
                if (items.at(i) == "D=") {
                    d = items.at(i + 1).toDouble();
                    break;
                }
            }
            inData = !items.isEmpty() && items.at(0) == "Offset";
            continue;
        }
        if (items.size() < 5)
            continue;
        if (!roomForPoint(file))
            break;
        bool angleOk = false;
        bool i0Ok = false;
        bool i1Ok = false;
        const double energy = energyOfAngle(items.at(1).toDouble(&angleOk), d);
        const double intensity0 = items.at(3).toDouble(&i0Ok);
        const double intensity1 = items.at(4).toDouble(&i1Ok);
        if (!(angleOk && i0Ok && i1Ok))
            describeNotNumbers(notNumbers, lineNo, line);
        // Two negative readings have a positive ratio but no absorbance.
        const double mu
            = intensity0 > 0 && intensity1 > 0 ? std::log(intensity0 / intensity1) : 1.0;
        append(energy, mu);
        i0.append(energy, intensity0);
        i1.append(energy, intensity1);
    }
    return true;
}

QString XafsSpectrum::unfitness(int lineType) const
{
    const int n = points.size();
    for (int i = 0; i < n; ++i) {
        const QPointF &p = points.at(i);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return QStringLiteral("point %1 (%2, %3) is not a finite number")
                .arg(i + 1)
                .arg(sixDigits(p.x()), sixDigits(p.y()));
        if (i > 0 && !(p.x() > points.at(i - 1).x()))
            return QStringLiteral("the energies do not increase: point %1 is at %2 eV after %3 eV")
                .arg(i + 1)
                .arg(sixDigits(p.x()), sixDigits(points.at(i - 1).x()));
    }
    const int needed = pointsNeeded(lineType);
    if (n < needed)
        return QStringLiteral("%1 point%2, fewer than the %3 a normalisation with %4 needs")
            .arg(n)
            .arg(n == 1 ? QString() : QStringLiteral("s"))
            .arg(needed)
            .arg(lineType == 1 ? QStringLiteral("straight lines")
                               : QStringLiteral("Victoreen curves"));
    return QString();
}

bool XafsSpectrum::readFitFile(const QString &path, int lineType, QString *why)
{
    // Read into a copy, so that a refused file leaves this spectrum as it was; the copy keeps
    // the shift and the settings, which the reader does not touch.
    XafsSpectrum read(*this);
    QString notNumbers;
    QString reason;
    if (!read.readDataFile(path, &notNumbers)) {
        const QFileInfo info(path);
        reason = path.isEmpty()  ? QStringLiteral("no file named")
            : !info.exists()     ? QStringLiteral("no such file")
            : !info.isFile()     ? QStringLiteral("not a file")
            : !info.isReadable() ? QStringLiteral("not readable")
                                 : QStringLiteral("no line of two numbers");
    } else if (!notNumbers.isEmpty())
        reason = QStringLiteral("not a spectrum of numbers (%1)").arg(notNumbers);
    else
        reason = read.unfitness(lineType);
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return false;
    }
    *this = std::move(read);
    return true;
}

int XafsSpectrum::edgeGuessIndex() const
{
    const int n = points.size();
    const QPointF *p = points.constData();
    int d = 0;
    int end = n - 1;
    if (suggest.use) {
        if (n <= 1)
            return 0;
        // The window is compared with stored energies, hence the shift added to its ends.
        const double s = xOffset();
        const double lower = suggest.e0 + suggest.dPreE + s;
        const double upper = suggest.e0 + suggest.dPostS + s;
        const auto midpoint = [p](int i) { return (p[i].x() + p[i + 1].x()) / 2; };
        if (!(midpoint(0) > lower)) {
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
    // Starting at 0, not d: a window without a positive rise falls back to the first point
    // of the whole spectrum.
    const double *sm = smoothed.constData();
    int c = 0;
    double best = 0;
    for (int i = d; i < end; ++i) {
        const double rise = sm[i + 1] - sm[i];
        if (rise > best) {
            best = rise;
            c = i;
        }
    }
    return c;
}

void XafsSpectrum::normalize(int type)
{
    const int n = points.size();
    if (n == 0)
        return;
    lineType = type;

    const QPointF *p = points.constData();
    const double offset = xOffset();
    const bool linear = type == 1;
#ifdef PELLUCIDOR_NORMALISE_AVX
    const bool wide = useAvx();
#else
    const bool wide = false;
#endif

    // The four curves get every point written below; an array of the right size that no copy
    // shares is written over as it is, without clearing and zeroing it first. Until the last
    // pass they serve as scratch: `normalized` holds the corrected points (x - shift, y), which
    // the fits walk, and for Victoreen curves `normalizedPostBase` holds (λ, λ³) of each
    // point, so that λ = hcEVA / E is divided once per point rather than in every fit sum,
    // scatter sum and line value.
    Spectrum *const curves[]
        = { &normalized, &doubleNormalizedPreBase, &normalizedPostBase, &doubleNormalizedPostBase };
    for (Spectrum *c : curves) {
        if (c->points.size() != n || !c->points.isDetached()) {
            emptyKeepingCapacity(c->points);
            c->points.resize(n);
        }
        c->shifted = false;
    }
    QPointF *norm = normalized.points.data();
    QPointF *dnPre = doubleNormalizedPreBase.points.data();
    QPointF *normPost = normalizedPostBase.points.data();
    QPointF *dnPost = doubleNormalizedPostBase.points.data();

    // The first pass: the smoothed curve (smooth(2)), the edge guess, the corrected points,
    // the λ terms and whether the corrected energies ascend without NaN.
    bool ascending = true;
    double previous = -std::numeric_limits<double>::infinity();
    // Without a shift (an offset of +0, which leaves every energy as it is), the passes
    // below read the raw points, which hold the corrected points then.
    const bool copy = !(offset == 0 && !std::signbit(offset));
    const auto correct = [&](int i) {
        const double x = p[i].x() - offset;
        if (copy)
            norm[i] = QPointF(x, p[i].y());
        if (!(x >= previous))
            ascending = false;
        previous = x;
        return x;
    };
    // As VictLine::lineValue computes them.
    const auto keepTerms = [normPost](int i, double lambda) {
        normPost[i] = QPointF(lambda, lambda * lambda * lambda);
    };
    int guessIndex = 0;
    if (n >= 8 && !suggest.use) {
        // All in one loop, which keeps the processor busy while each running sum of the
        // smoothing waits for the one before. The smoothing makes the sums of smooth(2) in the
        // same order (its start, middle and end written out); the edge guess follows, as
        // edgeGuessIndex() finds it over the whole curve.
        smoothed.resize(n);
        double *sm = smoothed.data();
        const auto y = [p](int i) { return p[i].y(); };
        double sum = 0;
        sum += y(0);
        sum += y(1);
        sum += y(2);
        sm[0] = sum / 3;
        sum += y(3);
        sm[1] = sum / 4;
        sum += y(4);
        sm[2] = sum / 5;
        for (int i = 0; i < 3; ++i) {
            const double x = correct(i);
            if (!linear)
                keepTerms(i, hcEVA / x);
        }
        int i = 3;
        for (; i + 1 < n - 2; i += 2) {
            sum += y(i + 2);
            sum -= y(i - 3);
            const double first = sum;
            sum += y(i + 3);
            sum -= y(i - 2);
            const Quotients means = divideTwo(first, 5, sum, 5);
            sm[i] = means.first;
            sm[i + 1] = means.second;
            const double x0 = correct(i);
            const double x1 = correct(i + 1);
            if (!linear) {
                const Quotients lambda = divideTwo(hcEVA, x0, hcEVA, x1);
                keepTerms(i, lambda.first);
                keepTerms(i + 1, lambda.second);
            }
        }
        for (; i < n; ++i) {
            if (i < n - 2) {
                sum += y(i + 2);
                sum -= y(i - 3);
                sm[i] = sum / 5;
            } else {
                sum -= y(i - 3);
                sm[i] = sum / (i == n - 2 ? 4 : 3);
            }
            const double x = correct(i);
            if (!linear)
                keepTerms(i, hcEVA / x);
        }
#ifdef PELLUCIDOR_NORMALISE_AVX
        guessIndex = wide ? steepestRiseAvx(sm, n) : edgeGuessIndex();
#else
        guessIndex = edgeGuessIndex();
#endif
    } else {
        smooth(2);
        for (int i = 0; i < n; ++i)
            correct(i);
        if (!linear) {
            int i = 0;
            for (; i + 1 < n; i += 2) {
                const Quotients lambda
                    = divideTwo(hcEVA, p[i].x() - offset, hcEVA, p[i + 1].x() - offset);
                keepTerms(i, lambda.first);
                keepTerms(i + 1, lambda.second);
            }
            if (i < n)
                keepTerms(i, hcEVA / (p[i].x() - offset));
        }
        guessIndex = edgeGuessIndex();
    }
    const double *sm = smoothed.constData();
    // Energies out of order take the general ways, which read the corrected points.
    if (!copy && !ascending) {
        for (int i = 0; i < n; ++i)
            norm[i] = QPointF(p[i].x() - offset, p[i].y());
    }
    const QPointF *const xy = copy || !ascending ? norm : p;

    // The range of the corrected energies, the abscissae of all four curves, as CurveRange
    // leaves it: the first of the smallest values and the first of the largest (the same
    // value but for the sign of a zero), unless none passes the starting bounds. Ascending
    // energies hold them at the ends.
    CurveRange xRange;
    if (ascending) {
        const double first = xy[0].x();
        if (first < xRange.min)
            xRange.min = first;
        const double last = xy[n - 1].x();
        int k = n - 1;
        while (k > 0 && xy[k - 1].x() == last)
            --k;
        if (last > xRange.max)
            xRange.max = xy[k].x();
    } else {
        for (int i = 0; i < n; ++i)
            xRange.add(i, xy[i].x());
    }

    const double guess = xy[guessIndex].x();
    // A fit leaves what it does not compute (the other kind's coefficients, a refused fit's
    // coefficients, the last control points); starting from new lines makes every
    // normalisation equal that of a fresh spectrum.
    preLine.reset();
    postLine.reset();
    const double preStart = xy[0].x();
    const double preEnd = guess + dPreE;
    const double postStart = guess + dPostS;
    const double postEnd = xy[n - 1].x();
    // With ascending energies the scatter of the fits is summed in a later pass, from the
    // lines as fitted.
    VictLine::ScatterRun preRun;
    VictLine::ScatterRun postRun;
    if (ascending) {
        VictLine::fitAscending(preLine, preStart, preEnd, postLine, postStart, postEnd, xy,
            linear ? nullptr : normPost, n, linear, preRun, postRun);
    } else {
        preLine.fit(*this, preStart, preEnd, linear);
        postLine.fit(*this, postStart, postEnd, linear);
    }
    const PlainLine preFitted = plainLine(preLine);
    const PlainLine postFitted = plainLine(postLine);
    const bool scatterLater = preRun.fitted && postRun.fitted;
    ScatterSum preScatter { preRun.first, preRun.stop };
    ScatterSum postScatter { postRun.first, postRun.stop };

    // Lines crossed at the guess would give a negative jump; pushing them apart keeps the
    // order they have.
    const double gap = postLine.value(guess) - preLine.value(guess);
    if (gap < 0) {
        preLine.a0 += 0.55 * std::fabs(gap);
        postLine.a0 -= 0.55 * std::fabs(gap);
    }

    preLine.bridgeAbove(postLine);
    postLine.bridgeBelow(preLine);

    const bool plain = !preLine.corrOn && !postLine.corrOn;
    if (wide && plain) {
#ifdef PELLUCIDOR_NORMALISE_AVX
        // Two passes after the fits: the lines, the edge position, the scatter and the two
        // curves based on the line gap; then, with the jump, the other two.
        const LinesPass pass { xy, linear ? nullptr : normPost, sm, n, dnPre, dnPost,
            plainLine(preLine), plainLine(postLine), preFitted, postFitted };
        if (!scatterLater) {
            preScatter = { 0, 0 };
            postScatter = { 0, 0 };
        }
        QuadExtremes extremes[4];
        const auto linesPass = linear
            ? (gap < 0 ? linesPassAvx<true, true> : linesPassAvx<true, false>)
            : (gap < 0 ? linesPassAvx<false, true> : linesPassAvx<false, false>);
        const int crossing = linesPass(pass, preScatter, postScatter, extremes[1], extremes[3]);
        midx = xy[crossing].x();
        const double jump = postLine.value(midx) - preLine.value(midx);
        dMut = jump;
        if (linear)
            jumpPassAvx<true>(pass, jump, norm, normPost, extremes[0], extremes[2]);
        else
            jumpPassAvx<false>(pass, jump, norm, normPost, extremes[0], extremes[2]);
        for (int k = 0; k < 4; ++k)
            extremes[k].finish(*curves[k]);
#endif
    } else {
        if (scatterLater) {
            scatterSideBySide(preScatter, preFitted, postScatter, postFitted, xy,
                linear ? nullptr : normPost, linear);
        }
        // One pass evaluates both lines at every point: the crossing search uses them at
        // once, and they wait in the y of two normalised curves until the jump is known.
        // Lines without a correction are evaluated here as lineValue() computes them, a
        // Victoreen curve with λ and λ³ from the first pass.
        int crossing = 0;
        if (plain) {
            const PlainLine a = plainLine(preLine);
            const PlainLine b = plainLine(postLine);
            crossing = linesAndCrossing(xy, sm, n, dnPre, dnPost, [=](int i) {
                const double lambda = linear ? 0.0 : normPost[i].x();
                const double cube = linear ? 0.0 : normPost[i].y();
                const double x = xy[i].x();
                return std::pair(a.at(linear, x, lambda, cube), b.at(linear, x, lambda, cube));
            });
        } else {
            int preCursor = 0;
            int postCursor = 0;
            crossing = linesAndCrossing(xy, sm, n, dnPre, dnPost, [&](int i) {
                const double x = xy[i].x();
                const double pre = preLine.value(x, preCursor);
                return std::pair(pre, postLine.value(x, postCursor));
            });
        }
        midx = xy[crossing].x();
        const double jump = postLine.value(midx) - preLine.value(midx);
        dMut = jump;

        const Curves c { norm, dnPre, normPost, dnPost };
#ifdef PELLUCIDOR_NORMALISE_AVX
        if (wide)
            finalPassAvx(p, n, jump, c, curves);
        else
            finalPass(p, n, jump, c, curves);
#else
        finalPass(p, n, jump, c, curves);
#endif
    }
    if (scatterLater) {
        preLine.setScatter(preScatter.squares, preRun.stop - preRun.first);
        postLine.setScatter(postScatter.squares, postRun.stop - postRun.first);
    }
    for (Spectrum *curve : curves) {
        curve->minX = xRange.min;
        curve->maxX = xRange.max;
    }

    if (suggest.use) {
        const bool outside
            = midx < suggest.e0 + suggest.dPreE || midx > suggest.e0 + suggest.dPostS;
        const bool lost = dMut < suggest.thJmp * preLine.rms && dMut < suggest.thJmp * postLine.rms;
        if (outside || lost) {
            midx = suggest.e0;
            dMut = 0;
        }
    }
}

double XafsSpectrum::doubleNormalizedPreBaseAt(double eV) const
{
    if (std::isnan(eV))
        qDebug().noquote() << "nan EeV in XafsSpectrum::doubleNormalizedPreBase";
    return doubleNormalizedPreBase.valueAt(eV);
}

bool XafsSpectrum::save(const QString &path, bool subtractCorrection) const
{
    return SafeFile::writeWhole(path, fileBytes(subtractCorrection));
}

QByteArray XafsSpectrum::fileBytes(bool subtractCorrection) const
{
    const auto number = [](double v) { return sixDigits(v).toLatin1(); };
    const auto coefficients = [&number](const VictLine &line) {
        return number(line.a0) + ' ' + number(line.slope) + ' ' + number(line.c3) + ' '
            + number(line.c4) + '\n';
    };
    const int n = points.size();
    QByteArray out;
    out.reserve(256 + 64 * n);
    out += "###Pellucidor::XafsSpectrum\n";
    out += "# midx    : " + number(midx) + '\n';
    out += "# dMut    : " + number(dMut) + '\n';
    out += "# pre   vic : " + coefficients(preLine);
    out += "# poste vic : " + coefficients(postLine);
    out += "#\n";
    out += "# x  double-normalized-pre-base y pre post\n";
    const QPointF *p = points.constData();
    const double offset = xOffset();
    const int nNormalized = doubleNormalizedPreBase.size();
    for (int i = 0; i < n; ++i) {
        const double x = p[i].x() - offset;
        out += number(subtractCorrection ? x - eCorrection : x);
        out += '\t';
        out += number(i < nNormalized ? doubleNormalizedPreBase.yAt(i) : 0.0);
        out += '\t';
        out += number(p[i].y());
        out += '\t';
        out += number(preLine.value(x));
        out += '\t';
        out += number(postLine.value(x));
        out += '\n';
    }
    return out;
}
