// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/EnergyCalibration.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "spectrum/XafsSpectrum.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace EnergyCalibration {

// Returns an empty string when the settings can be searched, else a phrase saying why not. The
// tests run in order: finiteness first, then signs, so that the loop below is sure to end.
QString searchObstacle(const InnerPSearch &search)
{
    if (!std::isfinite(search.range) || !std::isfinite(search.step)
        || !std::isfinite(search.minStep))
        return QStringLiteral("the inner P. search's E-range, E-step and Min. E-step are not all "
                              "numbers");
    if (search.range < 0.0)
        return QStringLiteral("the inner P. search's E-range %1 eV is negative")
            .arg(sixDigits(search.range));
    if (!(search.step > 0.0) || !(search.minStep > 0.0))
        return QStringLiteral("the inner P. search's E-step %1 eV and Min. E-step %2 eV must be "
                              "positive")
            .arg(sixDigits(search.step), sixDigits(search.minStep));
    if (search.step < search.minStep)
        return QStringLiteral("the inner P. search makes no pass: its E-step %1 eV is below its "
                              "Min. E-step %2 eV")
            .arg(sixDigits(search.step), sixDigits(search.minStep));
    // Goes through the same passes as findBestMatchDE, without computing them. With step 1 and
    // minStep 0.05, the passes have steps 1 and 0.1; the next, 0.01, is below the minimum.
    double range = search.range;
    double step = search.step;
    while (step >= search.minStep) {
        // Written as a negated <= so that a quotient overflowing to infinity is refused too.
        if (!(range / step <= InnerPSearch::maxTrialsPerSide))
            return QStringLiteral("the inner P. search of +-%1 eV in steps of %2 eV has more "
                                  "than %3 trial shifts either side")
                .arg(sixDigits(range), sixDigits(step), sixDigits(InnerPSearch::maxTrialsPerSide));
        range *= 0.1;
        step *= 0.1;
    }
    return QString();
}

// Keeps a pointer to s, not a copy: s must outlive this object, and its curve must not change,
// since the order and spacing are examined only here.
Standard::Standard(const XafsSpectrum &s)
    : spectrum(&s)
    , ascending(s.doubleNormalizedPreBase.isAscending())
{
    const Spectrum &curve = s.doubleNormalizedPreBase;
    const int n = curve.size();
    if (!ascending || n < 3)
        return;
    const double first = curve.xAt(0);
    const double step = (curve.xAt(n - 1) - first) / (n - 1);
    if (!(step > 0.0) || !std::isfinite(step))
        return;
    // Equal steps within a quarter step: the guess is then the segment or its neighbour.
    for (int i = 0; i < n; ++i) {
        // For energies 7000, 7001, 7002.1, 7003 the mean step is 1 and the third point is off by
        // 0.1, which passes; 7002.3 would be off by 0.3 and end the check. A NaN energy fails as
        // well.
        if (!(std::fabs(curve.xAt(i) - (first + i * step)) <= 0.25 * step))
            return;
    }
    // Set only once every point has passed, because a positive perEV is what makes
    // shiftedNormalizedInnerP compute a starting segment.
    firstEV = first;
    perEV = 1.0 / step;
}

double shiftedNormalizedInnerP(const XafsSpectrum &s, double dE, const XafsSpectrum &std)
{
    // Examines the whole standard on each call; for many shifts against one standard, build a
    // Standard once and use the other overload.
    return shiftedNormalizedInnerP(s, dE, Standard(std));
}

// Normalised inner product of the two curves over the box points that, once shifted, fall within
// the standard's range. It lies between -1 and 1 apart from rounding, and the curves' positive
// scale factors cancel out.
double shiftedNormalizedInnerP(const XafsSpectrum &s, double dE, const Standard &standard)
{
    const XafsSpectrum &std = *standard.spectrum;
    const Spectrum &stdCurve = std.doubleNormalizedPreBase;
    const Spectrum &boxCurve = s.doubleNormalizedPreBase;
    // The box energies rise with the frames, so an ascending standard is walked once.
    const bool ascending = standard.ascending;
    const bool guess = standard.perEV > 0.0;
    // Index of the last segment, 0 when there are fewer than two points. Clamping to it as a
    // double comes before the conversion to int, which would be undefined for an out-of-range
    // value.
    const double lastSegment = std::max(0, stdCurve.size() - 2);
    int cursor = 0;
    double bb = 0.0;
    double ee = 0.0;
    double eb = 0.0;
    const int n = s.size();
    for (int i = 0; i < n; ++i) {
        // A positive dE means the box reads too high: at dE = 2 its point at 7114 eV is compared
        // with the standard at 7112 eV.
        const double x = s.points.at(i).x() - dE;
        // Also leaves out a NaN energy, which lies in no range.
        if (!(x >= std.minX && x <= std.maxX))
            continue;
        // A point beyond the end of the normalised curve counts as 0: it still adds to ee, and so
        // pulls the result towards 0.
        const double b = i < boxCurve.size() ? boxCurve.yAt(i) : 0.0;
        double e = 0.0;
        if (ascending) {
            // The cursor is only where the search starts: the value is the same wherever.
            if (guess)
                cursor = int(std::clamp((x - standard.firstEV) * standard.perEV, 0.0, lastSegment));
            e = stdCurve.valueAtNear(x, cursor);
        } else {
            e = std.doubleNormalizedPreBaseAt(x);
        }
        bb += b * b;
        ee += e * e;
        eb += e * b;
    }
    // Without overlap, or with a curve that is zero throughout, the result is 0 instead of a
    // division by zero.
    return bb > 0.0 && ee > 0.0 ? eb / std::sqrt(bb * ee) : 0.0;
}

double findBestMatchDE(const XafsSpectrum &s, const XafsSpectrum &std, const InnerPSearch &search)
{
    return findBestMatchDE(s, Standard(std), search);
}

double findBestMatchDE(
    const XafsSpectrum &s, const Standard &std, const InnerPSearch &search, QStringList *log)
{
    const double centre = s.midx - std.spectrum->midx;
    double range = search.range;
    double step = search.step;
    // Below any inner product, so the first trial replaces it. If no pass is made, bestDE stays 0.
    double best = -1e300;
    double bestDE = 0.0;
    // A step that is not positive would never leave the pass, and one far too small for the
    // range would take hours: such a pass is not made.
    while (step >= search.minStep && step > 0.0) {
        if (!(range / step <= InnerPSearch::maxTrialsPerSide)) {
            const QString message = QStringLiteral("inner P. search of +-%1 eV in steps of %2 eV "
                                                   "has too many trial shifts; search ended")
                                        .arg(QString::number(range), QString::number(step));
            // With a list given, the message is kept for the caller to write out later, which lets
            // boxes computed on pool threads be logged in grid order.
            if (log)
                log->append(message);
            else
                qDebug().noquote() << message;
            break;
        }
        // A range of 0 tries the centre alone. Rounding adds up in o, so the trial at +range
        // itself may drop out.
        for (double o = -range; o <= range; o += step) {
            const double r = shiftedNormalizedInnerP(s, centre + o, std);
            // Strictly greater, so among equal products the one tried first stays.
            if (r > best) {
                best = r;
                bestDE = centre + o;
            }
        }
        range *= 0.1;
        step *= 0.1;
    }
    return bestDE;
}

double boxShift(
    const XafsSpectrum &s, const XafsSpectrum &std, Method method, const InnerPSearch &search)
{
    return method == Method::InnerP ? findBestMatchDE(s, std, search) : s.midx - std.midx;
}

// Any method but InnerP takes the difference of the midx values, 7114.5 - 7112 = 2.5 eV for
// example, and leaves search and log untouched.
double boxShift(const XafsSpectrum &s, const Standard &std, Method method,
    const InnerPSearch &search, QStringList *log)
{
    return method == Method::InnerP ? findBestMatchDE(s, std, search, log)
                                    : s.midx - std.spectrum->midx;
}

void Statistics::add(double dE)
{
    // Two separate tests, not an else-if, so that a single value can move both ends.
    if (dE < min)
        min = dE;
    if (dE > max)
        max = dE;
    sum += dE;
    ++count;
}

// Reads each shift back from the map at its box centre, so the boxes must have been recorded
// first. The walker is a copy; resetting it leaves the caller's position alone.
double sigmaOver(const Analyzed2DRes &map, AnalyzeCond walker, double mean, int count)
{
    double squares = 0.0;
    walker.reset();
    // The continue below jumps to the loop condition, so a skipped box still moves the walker on.
    do {
        // A box centred off the map had no spectrum and no shift of its own.
        if (walker.cx < 0 || walker.cy < 0 || walker.cx >= map.width() || walker.cy >= map.height())
            continue;
        const double d = map.valueAt(walker.cx, walker.cy) - mean;
        squares += d * d;
    } while (walker.next());
    // Divides by count, not count - 1: shifts 1, 2 and 3 with mean 2 give sqrt(2/3), about 0.816.
    // The count must not be 0.
    return std::sqrt(squares / count);
}

} // namespace EnergyCalibration
