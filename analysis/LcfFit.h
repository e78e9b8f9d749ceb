// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "spectrum/Spectrum.h"
#include "spectrum/SuggestElm.h"
#include "spectrum/XafsSpectrum.h"

#include <QMetaType>
#include <QVector>

// The linear-combination fit of one sample spectrum against reference spectra, as a plain
// function over value snapshots: the analysis worker calls it in its thread, tests call it
// directly. Energies are in eV.

// What the fit reads from one reference row, copied when the request is made so that the row
// may change while the fit runs (the curves share their arrays until written).
struct LcfReferenceSnapshot
{
    // The row's "Use" box is checked and a file is chosen.
    bool used = false;
    // eV. The row's curves are looked up at sample energy + dE, so they move by -dE on the
    // sample's axis.
    double dE = 0;
    // eV, stored extremes of the raw reference curve (its shift not subtracted).
    double minX = 1e300;
    double maxX = -1e300;
    Spectrum doubleNormalizedPreBase;
    Spectrum doubleNormalizedPostBase;

    // The snapshot of a row whose raw reference curve is ref: dE is ref's `shift` (a row's
    // curve is always shifted, by the row's dE).
    static LcfReferenceSnapshot of(const XafsSpectrum &ref, bool used);
};

enum class LcfVariant {
    Lcf, // double-normalised sample against double-normalised references; stops without an edge
    LcfOld, // the same without the no-edge stop
    Mlcf, // raw sample against a straight line plus post-base-normalised references
};

// The values one fit hands to one used row: shown as its "R" (fraction) and "T" (mut) fields.
struct LcfRowShare
{
    int row = 0; // index in the request's row list
    double fraction = 0;
    double dMutShare = 0; // absorbance units
};

// The outcome of one request, carried to the GUI thread with the worker's completion.
struct LcfResult
{
    // False for a request that gives nothing (a sample without raw points, fewer than two rows);
    // every other field but variant is then at its default.
    bool produced = false;
    // LCF's shortcut for a sample whose edge jump is not positive: only ratios and dMuts (all
    // zero, one per row, used or not) are fresh; the fit leaves z and fitted at their defaults
    // and the worker puts its unchanged ones there. Rows keep what they show.
    bool noEdge = false;
    LcfVariant variant = LcfVariant::Lcf;
    // One entry per used row in row order (all rows for the shortcut): the fraction of that
    // reference, and its share of the sample's edge jump.
    QVector<double> ratios;
    QVector<double> dMuts;
    // The residual ("Zansa").
    double z = 0;
    // The fitted curve ("anal-LCF" or "anal-MLCF"), always on the double-normalised scale.
    XafsSpectrum fitted;
    // What each used row is handed; empty while a run has continuous access (the rows keep the
    // values of the last interactive fit) and for the shortcut.
    QVector<LcfRowShare> rowShares;

    // Whether the worker announces z with newZ before its completion.
    bool sendsNewZ() const { return produced && !noEdge; }
};

// One fit of sample s against rows over the fitting range [sE0, eE0] (eV). The sample is used
// as normalised: its raw points with their `shift` and `eCorrection`, `dMut` and its
// doubleNormalizedPreBase curve. sElm goes to the fitted curve. With contAccess the result
// hands nothing to the rows. Linear in the number of points; a singular system is solved all
// the same (the unknowns whose pivot is 0 keep their undivided values), and a NaN lookup energy
// is only reported in the debug log. Each thread keeps what its fits computed from the
// energies and rows alone (with a copy of the rows' curves) for next fits on the same ones: for
// the last energy correction, and for up to 8 MiB of corrections met more than once.
LcfResult lcfFit(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm,
    bool contAccess = false);

// lcfFit with continuous access, without the fitted curve (left empty): the values a per-pixel
// run records (produced, noEdge, ratios, dMuts, z), bit for bit those of lcfFit, at a fraction
// of its cost, since the fitted curve's normalisation would cost as much as the sample's.
// energiesKey, when not 0, names the stored energies of s and of its double-normalised curve:
// spectra given the same key must have the same ones (as the boxes of one stack snapshot,
// normalised as made). The fit then takes them as those of its earlier fits with that key
// without comparing them point by point.
LcfResult lcfFitValues(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, quint64 energiesKey = 0);

// The values of lcfFitValues without the rest of an LcfResult (whose fitted curve alone is
// several arrays to make and free): what a run's box keeps.
struct LcfValues
{
    bool produced = false;
    bool noEdge = false;
    QVector<double> ratios;
    QVector<double> dMuts;
    double z = 0;
};

LcfValues lcfValues(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, quint64 energiesKey = 0);

Q_DECLARE_METATYPE(LcfReferenceSnapshot)
Q_DECLARE_METATYPE(LcfResult)
