// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

class Analyzed2DRes;
class Spectrum;

// The element analysis: for every listed element the edge jump of a spectrum across an
// expected edge energy, the edge position and the mean absorbance over a region of interest
// above the edge; the jumps relative to one target element, and the correlation of those
// ratios with a standard pattern. Plain functions on value snapshots, so the per-spectrum part
// can run in the analysis worker's thread while the rows' widgets stay in the GUI thread.
// Energies are in eV.
namespace ElementAnalysis {

// What an element row holds that a computation reads. The analyzer copies its rows into these
// for every request; a copy never refers back to a widget.
struct RowSettings
{
    QString name; // symbol, "-" and the edge text as written, e.g. "Fe-K"
    int z = 0;
    int edge = 0; // 0 K, 1 L1, 2 L2, 3 L3
    double e0 = 0.0; // expected edge energy, eV
    double dE = 20.0; // eV; dmut = mu(e0 + dE) - mu(e0 - dE)
    double thDMut = 0.1; // a jump must exceed this to count as an edge
    double roiStart = 7000.0; // eV
    double roiEnd = 7005.0; // eV
    bool noNeg = true; // a negative ROI is replaced by the background ROI and NROI
    bool use = true; // takes part in the correlation
    double stdRatio = 1.0; // the standard pattern's ratio for this element
};

// The values that replace a row's results where its jump does not exceed the threshold.
struct Background
{
    double dMut = 0.0;
    double dMutRatio = 0.0; // shown and set by scripts; no computation reads it
    double dE = 0.0;
    double roi = -1.0;
    double nroi = -1.0;
};

// The seven maps of a row, in the order of the run's map list.
enum Kind { DMut, Ratio, MutPlus, MutMinus, EdgeDE, Roi, NRoi, kindCount };

// One row's results for one spectrum.
struct RowResult
{
    double dMut = 0.0; // kind 0: the jump, or the background dmut below the threshold
    double ratio = 0.0; // kind 1: dMut relative to the target row's dMut
    double mutPlus = 0.0; // kind 2: mu(e0 + dE), or the background dmut
    double mutMinus = 0.0; // kind 3: mu(e0 - dE), or the background dmut
    double edgeDE = 0.0; // kind 4: edge position relative to e0, or the background dE
    double roi = 0.0; // kind 5
    double nroi = 0.0; // kind 6: roi / jump
    double rawDMut = 0.0; // the computed jump before any background substitution

    double value(Kind kind) const;
};

// The name a row's map of a kind gets: "Elem Ctrl 0" ... "Elem Ctrl NROI", preceded by the row
// name and a blank when rowName is not empty.
QString mapName(const QString &rowName, Kind kind);

// The rows of a "Target Element Names" text: tokens separated by blanks or commas, each a
// symbol optionally followed by "-" and an edge ("Fe", "Cu-K", "Zn-L3"; an unknown edge text
// counts as K). Symbols are looked up case-sensitively; unknown ones are skipped. e0 is the
// table's edge energy as the row's field shows it, to 6 significant digits. With sortByZ the
// rows are put in ascending atomic number by selection sort, which need not keep the order of
// equal numbers. Needs the edge table loaded.
QVector<RowSettings> rowsFromNames(const QString &names, bool sortByZ);

// Index i of the first midpoint (x_i + x_{i+1}) / 2 of the corrected energies above eV, for i
// from `first` to n - 2; n - 1 when there is none.
int nearestIndex(const Spectrum &s, double eV, int first = 0);

// The analysis of one spectrum (its raw curve; a shift, if any, is taken out of the energies
// as every lookup does). target is the index of the row whose jump the ratios refer to; an
// index that is not a row, or a target jump of 0, makes the ratios the jumps themselves.
// One result per row, in row order.
QVector<RowResult> analyzeSpectrum(
    const Spectrum &s, const QVector<RowSettings> &rows, int target, const Background &bg);

// The text the row's ROI and NROI fields show: the 6-digit form cut to its first five
// characters (12.345 shows as 12.34). A form with an exponent is shown whole, since cutting it
// would drop the exponent and show a number of another magnitude.
QString roiFieldText(double value);

// The cosine of the ratios of the used rows with their standard ratios; none when either
// vector is all zero or no row is used. ratios may be shorter than rows (the rest count as 0).
std::optional<double> correlation(const QVector<RowSettings> &rows, const QVector<double> &ratios);
QVector<double> ratiosOf(const QVector<RowResult> &results);

// "Set STD": every row's standard ratio becomes the ratio of the last analysed spectrum; a row
// without a result of its own (none since it was built) takes 0, the ratio a new row holds.
void setStandardFromResults(QVector<RowSettings> &rows, const QVector<RowResult> &last);

// The maps of an element run, in the order the recording expects: row j's map of kind k at
// j + k * rows, then the correlation map and the thresholded correlation map. Each map gets
// the run's grid (zeroed, range reset) and its position in the list as its number. False when
// a map refuses the grid (too large); the others are prepared all the same.
bool prepareRunMaps(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &grid);

// Records one box (the grid's current one) of an element run into maps laid out as
// prepareRunMaps says, for results.size() rows: each row's seven values, the correlation, and
// the correlation or 0 when it is below corTh. Writes the debug line "a". Entries missing
// from a list that is too short, or null, are skipped.
void recordBox(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &grid,
    const QVector<RowResult> &results, double correlation, double corTh);

// The correlation maps from the rows' ratio (kind 1) maps and the rows' current standard
// ratios: walks corMap's grid and writes, at each box, the cosine of the used rows' ratio
// values with their standard ratios (0 when either is all zero) into corMap, and the same into
// corThMap where it is not below corTh. ratioMaps holds one map per row (null reads as 0).
// Nothing is written without rows. atRowStart, when given, is called at the first box of each
// grid row (for progress). Neither map is rendered.
void recalcCorrelationMaps(const QVector<RowSettings> &rows,
    const QVector<const Analyzed2DRes *> &ratioMaps, Analyzed2DRes &corMap, Analyzed2DRes &corThMap,
    double corTh, const std::function<void(const AnalyzeCond &)> &atRowStart = {});

} // namespace ElementAnalysis

Q_DECLARE_METATYPE(ElementAnalysis::RowSettings)
Q_DECLARE_METATYPE(ElementAnalysis::Background)
Q_DECLARE_METATYPE(ElementAnalysis::RowResult)
