// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/ReferenceTables.h"
#include "spectrum/Spectrum.h"

#include <QPointF>
#include <QVector>

// One background line of an absorption spectrum, fitted by least squares over an energy
// range: a straight line a0 + slope * E, or a Victoreen curve a0 + c3 * λ³ + c4 * λ⁴ with λ
// the wavelength in Å of the energy E in eV. A straight line may carry a correction curve, a
// sampled cubic Bézier that replaces it beyond one end of its range, where it would
// otherwise cross the other line (a "bridge").
class VictLine
{
public:
    // Least-squares fit over [start, end) of the spectrum's corrected energies; the walk stops
    // at the first point at or above end, so the points must ascend. Switches the correction
    // off. Refuses (false, coefficients untouched) a spectrum of fewer than 3 points (straight)
    // or 4 (Victoreen). A straight fit over fewer than 2 points gives the flat line through
    // the one point (or 0) and false. Returns fitOk.
    bool fit(const Spectrum &spectrum, double start, double end, bool linear);
    // The points whose squared distances from a line fitted by fitAscending() make its
    // scatter: those of [first, stop), in their order; none, and no scatter to set, when the
    // fit refused the spectrum as fit() does.
    struct ScatterRun
    {
        int first = 0;
        int stop = 0;
        bool fitted = false;
    };
    // fit() of two lines (a over [aStart, aEnd), b over [bStart, bEnd)) over n points whose
    // corrected energies ascend with no NaN among them, as the normalisation hands them over:
    // xy[i] holds the corrected energy and the value of point i, and for Victoreen curves
    // terms[i] holds λ = hcEVA / E and λ³ (terms may be null for straight lines). Each line
    // gets the coefficients and fitOk that fit() would give it, from the same sums in the same
    // order; but the ranges are found by bisection rather than by a walk over every point, λ
    // is not divided again, and the two lines' sums are added side by side. The scatter is
    // left to the caller, who may sum it in a pass of its own over the points: the squares of
    // value - lineValue() (λ and λ³ from terms) of the line as fitted here, over the points of
    // its run, added in their order, handed to setScatter().
    static void fitAscending(VictLine &a, double aStart, double aEnd, VictLine &b, double bStart,
        double bEnd, const QPointF *xy, const QPointF *terms, int n, bool linear, ScatterRun &runA,
        ScatterRun &runB);
    // nUsed and rms as fit() sets them, from the sum of the squared distances of count points.
    void setScatter(double squares, int count);
    // The line at E eV; the correction curve beyond its end of the range when it is on.
    inline double value(double eV) const;
    // value() for a run of energies, ascending for speed; cursor starts at 0 for each run.
    inline double value(double eV, int &cursor) const;
    // On a straight pre-edge line: bridges towards the post-edge line above the range when
    // post falls more steeply, i.e. the lines meet above the edge.
    void bridgeAbove(const VictLine &post);
    // On a straight post-edge line: bridges towards the pre-edge line below its range when
    // post rises more steeply, i.e. the lines meet below the edge.
    void bridgeBelow(const VictLine &pre);

    // Back to the state of a new line (straight, no coefficients, no correction), keeping the
    // memory of the correction curve for the next bridge.
    void reset();

    // The line without its correction.
    inline double lineValue(double eV) const;

    Spectrum curve; // the sampled correction, 100 points; empty without correction
    int fitOk = 0; // 1 when the last fit met no zero pivot
    int isLinear = 1; // 1 straight line, 0 Victoreen curve
    double a0 = 0;
    double c3 = 0;
    double c4 = 0;
    double slope = 0; // per eV
    double rms = 0; // scatter of the data about the line over its range; 1 with no point there
    int nUsed = 0; // points that went into rms
    double rangeStart = 0; // eV
    double rangeEnd = 0; // eV
    bool corrOn = false;
    bool corrAbove = true; // corrected above rangeEnd (pre-edge line) or below rangeStart
    QVector<QPointF> ctrl; // Bézier control points of the last correction

private:
    // Whether the correction curve's energies ascend, so that runs may walk along it. Set
    // where the bridges write the curve, which nothing else is meant to do.
    bool curveAscending = false;
    void buildBridge(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3);
    // The stages of fitAscending(): the fields fit() sets first and the runs of points (not
    // fitted when fit() would refuse the spectrum); the sums; the solution.
    struct Runs
    {
        int first;
        int stop; // the fit takes [first, stop)
        int scatterStop; // the scatter takes [first, scatterStop)
        bool fitted;
    };
    Runs beginAscending(const QPointF *xy, int n, double start, double end, bool linear);
    // The sums of the fit in the order of the points: straight lines sxx, sx, sxy, sy and the
    // last y; Victoreen curves su, st, suu, sut, stt, sy, suy, sty (u = λ³, t = λ⁴).
    struct Sums
    {
        double v[8];
        int used;
    };
    bool solveSums(const Sums &s);
    // The coefficients from the sums of a fit over `used` points (the solver's answer, or the
    // flat line of a straight fit over fewer than 2); true when no pivot was zero.
    bool solveLinear(double sxx, double sx, double sxy, double sy, double single, int used);
    bool solveVictoreen(double su, double st, double suu, double sut, double stt, double sy,
        double suy, double sty, int used);
};

inline double VictLine::lineValue(double eV) const
{
    if (isLinear)
        return a0 + slope * eV;
    const double lambda = hcEVA / eV;
    return a0 + lambda * lambda * lambda * (c3 + c4 * lambda);
}

inline double VictLine::value(double eV) const
{
    if (corrOn && (corrAbove ? eV > rangeEnd : eV < rangeStart))
        return curve.valueAt(eV);
    return lineValue(eV);
}

inline double VictLine::value(double eV, int &cursor) const
{
    if (corrOn && (corrAbove ? eV > rangeEnd : eV < rangeStart))
        return curveAscending ? curve.valueAtNear(eV, cursor) : curve.valueAt(eV);
    return lineValue(eV);
}
