// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

#include <QString>
#include <QStringList>

class Analyzed2DRes;
class XafsSpectrum;

// The per-box computations of the energy calibration: how far in energy (eV) the spectrum of a
// pixel box lies from the standard, by the distance of the two edge positions ("dMidx") or by
// the trial shift that gives the best normalised inner product of the two double-normalised
// curves ("inner P."), and the statistics of a run. Plain functions, safe to call from several
// threads at once on the same standard; CalibrationRun computes a run's boxes with them.
namespace EnergyCalibration {

enum class Method { DMidx, InnerP };

// The search of "inner P.": trial shifts -range ... +range around the edge distance in steps
// of step (eV), then the same with range and step a tenth, while step >= minStep.
struct InnerPSearch
{
    // A pass of more trial shifts either side than this is not made.
    static constexpr double maxTrialsPerSide = 50000;

    double range = 20.0;
    double step = 1.0;
    double minStep = 0.1;
};

// Why a run cannot search with these settings, or empty when it can: every setting a number,
// the range not negative, both steps positive, E-step not below Min. E-step (no pass would be
// made and every box would read 0), and no pass, counted as findBestMatchDE makes them, of
// more than maxTrialsPerSide trial shifts either side.
QString searchObstacle(const InnerPSearch &search);

// The standard as the inner products read it, looked at once when it is taken rather than in
// each of a box's inner products (the standard is thousands of points): whether its
// double-normalised curve ascends in energy, so that a box, whose energies rise with the frames,
// walks it with a cursor; and, for a curve in equal steps, where each lookup's segment lies, so
// that the cursor starts there. Refers to the spectrum, which must outlive it unchanged.
struct Standard
{
    explicit Standard(const XafsSpectrum &s);
    const XafsSpectrum *spectrum;
    bool ascending = false;
    // The guessed segment of energy x is (x - firstEV) * perEV; perEV 0: no guess.
    double firstEV = 0.0;
    double perEV = 0.0;
};

// Sum(e b) / sqrt(Sum(b^2) Sum(e^2)) over the points of s whose stored energy less dE lies
// within the standard's stored energy range, b being s's double-normalised value at the point
// and e the standard's double-normalised curve at that energy; 0 when either sum is not
// positive.
double shiftedNormalizedInnerP(const XafsSpectrum &s, double dE, const XafsSpectrum &std);
double shiftedNormalizedInnerP(const XafsSpectrum &s, double dE, const Standard &std);

// The trial shift (eV) with the largest inner product, the first one found on equal products.
// The centre stays at s.midx - std.midx in every pass; 0 when no pass is made (minStep above
// step, or a pass of too many trials, which is logged: to the debug log, or appended to log
// when given, for a caller that writes a box's messages later in grid order).
double findBestMatchDE(const XafsSpectrum &s, const XafsSpectrum &std, const InnerPSearch &search);
double findBestMatchDE(const XafsSpectrum &s, const Standard &std, const InnerPSearch &search,
    QStringList *log = nullptr);

// The energy shift of one box by the chosen method.
double boxShift(
    const XafsSpectrum &s, const XafsSpectrum &std, Method method, const InnerPSearch &search);
double boxShift(const XafsSpectrum &s, const Standard &std, Method method,
    const InnerPSearch &search, QStringList *log = nullptr);

// Minimum, maximum, sum and count of the shifts of a run.
struct Statistics
{
    double min = 1e300;
    double max = -1e300;
    double sum = 0.0;
    int count = 0;

    void add(double dE);
    double mean() const { return sum / count; }
};

// sqrt(Sum (v - mean)^2 / count) over the map's values at the walker's box centres, those off
// the map left out (they have no shift); walker is walked from its first box.
double sigmaOver(const Analyzed2DRes &map, AnalyzeCond walker, double mean, int count);

} // namespace EnergyCalibration
