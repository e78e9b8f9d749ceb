// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spectrum/Spectrum.h"
#include "spectrum/SuggestElm.h"
#include "spectrum/VictLine.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

// An absorption spectrum mu(E) (the inherited curve) with its edge normalisation: pre- and
// post-edge background lines, edge position `midx`, edge jump `dMut` and four normalised
// curves. Usually made by wrapping a bare curve, which normalises at once. A value type:
// copies share arrays until written, so one can be queued to another thread as it is.
//
// The normalised curves hold corrected energies (x - `shift`) and are not shifted
// themselves. Normalising again, with another line type or after a new shift, recomputes
// everything from the raw points and gives what a fresh spectrum would.
class XafsSpectrum : public Spectrum
{
public:
    XafsSpectrum() = default;
    // Takes the curve with its shift and smoothed values; `dPreE` and `dPostS` come from the
    // suggestion when it is in use. Normalises with lineType when the curve has points.
    XafsSpectrum(const Spectrum &curve, const QString &name, int lineType = 1,
        double eCorrection = 0, const SuggestElm &suggest = SuggestElm());

    // Replaces the raw curve from a "9809" scan file (first line starting with "9809" after
    // any blanks; mu = ln(I0 / I1), or 1 where I0 or I1 is not positive, with I0 and I1 kept
    // in i0, i1) or else from a two-column file (i0, i1 emptied). Does not normalise: the
    // normalised curves stay those of the previous curve until normalize(). True when a 9809
    // file opened or a two-column file gave a point. A file that does not open or does not fit
    // in memory (a debug line) leaves the curve, i0 and i1 empty. notNumbers, when given, gets
    // the first data line whose items were read as 0 for want of numbers ("line N: TEXT"), or
    // is emptied when there is none.
    bool readDataFile(const QString &path, QString *notNumbers = nullptr);

    // The fewest raw points a normalisation with lineType can work on. Each background line
    // is fitted to points of its own, 2 for a straight line and 3 for a Victoreen curve; the
    // pre-edge line's lie below the point where the edge rise starts and the post-edge line's
    // above it. Hence 2 * 2 + 1 = 5 points for straight lines and 2 * 3 + 1 = 7 for Victoreen
    // curves: with fewer a line has no fit and the normalised values are infinite or NaN.
    // (Whether enough points fall into each range also depends on the energies.) A stack of
    // fewer frames is refused for the runs that normalise its spectra.
    static constexpr int pointsNeeded(int lineType) { return lineType == 1 ? 5 : 7; }
    // Why the raw curve cannot be normalised with lineType (a point that is not a finite
    // number, energies that do not increase strictly, fewer points than pointsNeeded), or
    // empty when it can.
    QString unfitness(int lineType) const;
    // Reads a spectrum that is to serve as a standard, a reference or a background spectrum:
    // as readDataFile(), but the raw curve, i0 and i1 are replaced only by a file that opens,
    // whose every data line holds numbers and whose curve is fit for a normalisation with
    // lineType. Otherwise false, with the reason in *why (without the file's name), and the
    // spectrum is left as it was. Does not normalise.
    bool readFitFile(const QString &path, int lineType, QString *why);

    // lineType 1: straight background lines; anything else: Victoreen curves. Does nothing
    // on an empty curve. Zero jumps or line gaps give infinite or NaN normalised values.
    void normalize(int lineType);

    // doubleNormalizedPreBase at eV; a NaN energy is reported to the debug log and looked up
    // all the same.
    double doubleNormalizedPreBaseAt(double eV) const;

    // Writes the "###Pellucidor::XafsSpectrum" text: edge, jump, line coefficients, then
    // one row per raw point (corrected energy, optionally minus `eCorrection`; the
    // double-normalised value; the raw value; both lines at the corrected energy). False, and
    // no file touched, when it cannot be written.
    bool save(const QString &path, bool subtractCorrection) const;
    // The bytes save() writes, for files saved together.
    QByteArray fileBytes(bool subtractCorrection) const;

    QString name = QStringLiteral("No Name");
    SuggestElm suggest;
    VictLine preLine;
    VictLine postLine;
    int lineType = 1; // 1 straight lines ("Simple"), 0 Victoreen curves
    double dPreE = -10; // eV, end of the pre-edge fit range relative to the edge guess
    double dPostS = 10; // eV, start of the post-edge fit range relative to the edge guess
    Spectrum i0; // incident intensity of a 9809 file
    Spectrum i1; // transmitted intensity of a 9809 file
    Spectrum normalizedPostBase; // (y - post) / dMut
    Spectrum doubleNormalizedPostBase; // (y - post) / (post - pre)
    Spectrum normalized; // (y - post) / dMut + 1
    Spectrum doubleNormalizedPreBase; // (y - pre) / (post - pre): what fits compare
    double eCorrection = 0; // eV, carried along; only save() may subtract it
    double midx = 0; // eV, edge position
    double dMut = 0; // edge jump post(midx) - pre(midx)

private:
    bool read9809(QFile &file, QString *notNumbers);
    int edgeGuessIndex() const;
};

Q_DECLARE_METATYPE(XafsSpectrum)
Q_DECLARE_METATYPE(XafsSpectrum *)
