// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The normalisation as it was before it was made faster (main at 0abc69d): a faithful copy,
// compiled only into bench_normalise, which measures it beside the current code and checks
// that both give the same results. Nothing of the program uses it.
//
// The copy covers everything the normalisation ran that has changed: XafsSpectrum::normalize
// and edgeGuessIndex, the whole of VictLine (as normalise_old::VictLine, whose curve lookups
// are copies of Spectrum::valueAt and valueAtNear), Spectrum::smooth, clear and isAscending,
// and the dense solver, each in a file of its own as before (XafsSpectrumOld.cpp,
// VictLineOld.cpp, SpectrumOld.cpp, DenseSolverOld.cpp), so that the compiler inlines what it
// inlined. It shares with the program only the data types (Spectrum, XafsSpectrum, SuggestElm)
// and the segment search (segmentFrom), which this work left alone.

#include "app/ReferenceTables.h"
#include "spectrum/XafsSpectrum.h"

#include <QPointF>
#include <QVector>

namespace normalise_old {

// Copies of the Spectrum members the normalisation used (SpectrumOld.cpp).
void clear(Spectrum &s);
double valueAt(const Spectrum &s, double x);
double valueAtNear(const Spectrum &s, double x, int &cursor);
bool isAscending(const Spectrum &s);
void smooth(Spectrum &s, int halfWidth);

// Copy of the dense solver (DenseSolverOld.cpp).
bool luDecompose(int n, const double *a, double *l, double *u, int *perm);
bool forwardSubstitute(int n, const double *l, const double *b, const int *perm, double *y);
bool backSubstitute(int n, const double *u, const double *y, const int *perm, double *x);
bool solveDense(int n, const double *a, const double *b, double *solution);

class VictLine
{
public:
    bool fit(const Spectrum &spectrum, double start, double end, bool linear);
    inline double value(double eV) const;
    inline double value(double eV, int &cursor) const;
    void bridgeAbove(const VictLine &post);
    void bridgeBelow(const VictLine &pre);
    void reset();
    inline double lineValue(double eV) const;

    Spectrum curve;
    int fitOk = 0;
    int isLinear = 1;
    double a0 = 0;
    double c3 = 0;
    double c4 = 0;
    double slope = 0;
    double rms = 0;
    int nUsed = 0;
    double rangeStart = 0;
    double rangeEnd = 0;
    bool corrOn = false;
    bool corrAbove = true;
    QVector<QPointF> ctrl;

private:
    bool curveAscending = false;
    void buildBridge(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3);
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
        return valueAt(curve, eV);
    return lineValue(eV);
}

inline double VictLine::value(double eV, int &cursor) const
{
    if (corrOn && (corrAbove ? eV > rangeEnd : eV < rangeStart))
        return curveAscending ? valueAtNear(curve, eV, cursor) : valueAt(curve, eV);
    return lineValue(eV);
}

// The old XafsSpectrum::normalize(type) on s, with the background lines in pre and post
// instead of s.preLine and s.postLine (which it leaves alone); everything else it wrote
// (lineType, smoothed, the four normalised curves, midx, dMut) it writes into s.
void normalize(XafsSpectrum &s, VictLine &pre, VictLine &post, int type);

} // namespace normalise_old
