// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reference rows and samples for the linear-combination fit tests: references normalised by
// the program, samples that a variant fits exactly.
#include "analysis/LcfFit.h"

#include <QVector>

#include <cmath>
#include <limits>

namespace LcfSamples {

constexpr double pi = 3.141592653589793;
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// A smooth K edge at `edge` eV on a sloping background with a slow wiggle above it, sampled
// every eV from 8900 to 9100 eV and normalised by the program.
inline XafsSpectrum reference(double edge)
{
    Spectrum s;
    for (double e = 8900; e <= 9100; e += 1.0) {
        const double step = 0.5 + std::atan((e - edge) / 2.0) / pi;
        const double wiggle = e > edge ? 0.04 * std::sin((e - edge) / 7.0) : 0.0;
        s.append(e, 0.2 + 1e-4 * (e - 8900) + 0.9 * step + wiggle);
    }
    return XafsSpectrum(s, QStringLiteral("ref"), 1, 0.0, SuggestElm());
}

// A reference row as the analyzer keeps it: the curve shifted by the row's dE.
inline LcfReferenceSnapshot row(double edge, bool used, double dE = 0.0)
{
    XafsSpectrum ref = reference(edge);
    ref.shifted = true;
    ref.shift = dE;
    ref.eCorrection = dE;
    return LcfReferenceSnapshot::of(ref, used);
}

inline QVector<LcfReferenceSnapshot> rowsOf(
    const QVector<double> &edges, const QVector<int> &used, const QVector<double> &dEs)
{
    QVector<LcfReferenceSnapshot> rows;
    for (int j = 0; j < edges.size(); ++j)
        rows.append(row(edges.at(j), used.at(j) != 0, dEs.at(j)));
    return rows;
}

// A sample from 8850 to 9150 eV, every 0.5 eV, that the variant fits exactly with the given
// weights (one per row; unused rows get 0). LCF compares the sample's own double-normalised
// curve, which a normalisation of the mixture would not reproduce (it refits the background
// lines), so that curve is set to the mixture itself; MLCF fits the raw curve, which is the
// mixture of the post-base curves on the straight line c0 + c1 x.
inline XafsSpectrum mixture(LcfVariant variant, const QVector<LcfReferenceSnapshot> &rows,
    const QVector<double> &weights, double eCorrection = 0.0, double c0 = 0.0, double c1 = 0.0)
{
    const bool mlcf = variant == LcfVariant::Mlcf;
    Spectrum raw;
    for (double e = 8850; e <= 9150; e += 0.5) {
        const double x = e - eCorrection;
        double y = mlcf ? c0 + c1 * x : 0.0;
        for (int j = 0; j < rows.size(); ++j) {
            const LcfReferenceSnapshot &r = rows.at(j);
            const Spectrum &curve = mlcf ? r.doubleNormalizedPostBase : r.doubleNormalizedPreBase;
            y += weights.at(j) * curve.valueAt(x + r.dE);
        }
        raw.append(e, y);
    }
    XafsSpectrum s(raw, QStringLiteral("sample"), 1, eCorrection, SuggestElm());
    if (!mlcf)
        s.doubleNormalizedPreBase = raw;
    return s;
}

} // namespace LcfSamples
