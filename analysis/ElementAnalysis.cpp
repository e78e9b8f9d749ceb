// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/ElementAnalysis.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "spectrum/Spectrum.h"

#include <QDebug>
#include <QStringList>

#include <cmath>
#include <limits>
#include <utility>

namespace ElementAnalysis {

// Measures edge jumps in spectra and turns them into ratios, a correlation and map values.
// rowsFromNames supplies the rows, analyzeSpectrum makes one result per row, and ratiosOf and
// correlation condense these into one number. recordBox files a box's results by list position in
// maps that prepareRunMaps has to give the run's grid first. recalcCorrelationMaps later redoes
// the correlation from recorded ratio maps, without the spectra. Nothing is kept between calls.
double RowResult::value(Kind kind) const
{
    switch (kind) {
    case DMut:
        return dMut;
    case Ratio:
        return ratio;
    case MutPlus:
        return mutPlus;
    case MutMinus:
        return mutMinus;
    case EdgeDE:
        return edgeDE;
    case Roi:
        return roi;
    case NRoi:
        return nroi;
    case kindCount:
        break;
    }
    return 0.0;
}

QString mapName(const QString &rowName, Kind kind)
{
    static const char *const suffixes[kindCount] = { "0", "N", "MP", "MM", "DE", "ROI", "NROI" };
    // The test keeps the index inside suffixes; kindCount itself also gets an empty name.
    if (kind < 0 || kind >= kindCount)
        return QString();
    const QString base = QStringLiteral("Elem Ctrl %1").arg(QLatin1String(suffixes[kind]));
    return rowName.isEmpty() ? base : QStringLiteral("%1 %2").arg(rowName, base);
}

namespace {

int edgeOfText(const QString &edgeText)
{
    const QString e = edgeText.toUpper();
    if (e == QLatin1String("L1") || e == QLatin1String("LI"))
        return 1;
    if (e == QLatin1String("L2") || e == QLatin1String("LII"))
        return 2;
    if (e == QLatin1String("L3") || e == QLatin1String("LIII"))
        return 3;
    return 0;
}

// Reads point i + 1 as well, so i may be at most size - 2. The size tests in edgePosition and
// roiMean and the loop bound in nearestIndex keep to that.
double midpoint(const Spectrum &s, int i)
{
    return (s.xAt(i) + s.xAt(i + 1)) / 2;
}

// The end index of a window that reaches up to eV: -1 when the spectrum's first midpoint
// already lies above it (nothing of the spectrum is below), else the nearest index searched
// from 1.
int windowEnd(const Spectrum &s, double eV)
{
    if (midpoint(s, 0) > eV)
        return -1;
    return nearestIndex(s, eV, 1);
}

// The mean midpoint of the segments j ... k - 1 where the curve rises through level (from
// below it to at or above it), relative to e0; 0 without such a segment.
double edgePosition(const Spectrum &s, double e0, double dE, double level)
{
    const int n = s.size();
    if (n < 2)
        return 0.0;
    const int k = windowEnd(s, e0 + dE);
    const int j = nearestIndex(s, e0 - dE);
    double sum = 0.0;
    int crossings = 0;
    for (int i = j; i < k; ++i) {
        // Strict on one side only, so a point exactly on the level counts once: 0.2, 0.5, 0.8 at
        // level 0.5 rises through it in the first segment, not the second. k is at most n - 1,
        // which keeps i + 1 in range.
        if (s.yAt(i) < level && level <= s.yAt(i + 1)) {
            sum += midpoint(s, i);
            ++crossings;
        }
    }
    // Several rises are averaged: midpoints 7111 and 7115 with e0 7112 give 1.
    return crossings > 0 ? sum / crossings - e0 : 0.0;
}

// The mean of y - base over the points from the nearest index of start up to (not including)
// that of end; none for an empty window.
std::optional<double> roiMean(const Spectrum &s, double start, double end, double base)
{
    if (s.size() < 2)
        return std::nullopt;
    const int ks = nearestIndex(s, start);
    const int ke = windowEnd(s, end);
    // With points at 7000, 7002, 7004 and 7006, a window from 7000 to 7004 gives ks = 0 and ke =
    // 2, so the first two are averaged. Equal indices, or the -1 of windowEnd, leave here before
    // the division by ke - ks.
    if (ks >= ke)
        return std::nullopt;
    double sum = 0.0;
    for (int m = ks; m < ke; ++m)
        sum += s.yAt(m) - base;
    return sum / (ke - ks);
}

} // namespace

QVector<RowSettings> rowsFromNames(const QString &names, bool sortByZ)
{
    QString text = names;
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    const QStringList tokens = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVector<RowSettings> rows;
    for (const QString &token : tokens) {
        const int dash = token.indexOf(QLatin1Char('-'));
        // A dash counts only after at least one character: "Zn-L3" splits into Zn and L3, while
        // "-K" stays whole as the symbol.
        const QString symbol = dash > 0 ? token.left(dash) : token;
        const QString edgeText = dash > 0 ? token.mid(dash + 1) : QStringLiteral("K");
        const int z = atomicNumberOf(symbol);
        // The table's blank placeholder (number 0) is no element either.
        if (z <= 0)
            continue;
        RowSettings row;
        row.z = z;
        row.edge = edgeOfText(edgeText);
        row.name = QStringLiteral("%1-%2").arg(symbol, edgeText);
        // The row reads its energy back from a field that shows 6 significant digits.
        row.e0 = sixDigits(edgeEnergy(z, row.edge)).toDouble();
        rows.append(row);
    }
    if (sortByZ) {
        for (int i = 0; i < rows.size(); ++i) {
            int smallest = i;
            for (int j = i + 1; j < rows.size(); ++j) {
                if (rows.at(j).z < rows.at(smallest).z)
                    smallest = j;
            }
            // The swap can carry a row past one of equal number: 30a, 30b, 26 becomes 26, 30b,
            // 30a.
            if (smallest != i)
                std::swap(rows[i], rows[smallest]);
        }
    }
    return rows;
}

int nearestIndex(const Spectrum &s, double eV, int first)
{
    const int n = s.size();
    for (int i = first; i <= n - 2; ++i) {
        // With rising energies, point i is the nearest one to eV here; an eV exactly on a midpoint
        // goes to the upper point.
        if (midpoint(s, i) > eV)
            return i;
    }
    return n - 1;
}

QVector<RowResult> analyzeSpectrum(
    const Spectrum &s, const QVector<RowSettings> &rows, int target, const Background &bg)
{
    QVector<RowResult> results;
    results.reserve(rows.size());
    for (const RowSettings &row : rows) {
        RowResult r;
        // Lookups and index searches both work on the corrected energies, so a shifted curve
        // is read at the same points by either.
        const double mutPlus = s.valueAt(row.e0 + row.dE);
        const double mutMinus = s.valueAt(row.e0 - row.dE);
        const double dmut = mutPlus - mutMinus;
        r.rawDMut = dmut;
        // A jump equal to the threshold, or a NaN one, takes the background branch; rawDMut is
        // already stored and keeps the computed jump either way.
        if (dmut > row.thDMut) {
            r.dMut = dmut;
            r.mutPlus = mutPlus;
            r.mutMinus = mutMinus;
            // The edge is sought at half the jump: 0.2 before and 1.2 after give the level 0.7.
            r.edgeDE = edgePosition(s, row.e0, row.dE, (mutPlus + mutMinus) / 2);
            const std::optional<double> roi = roiMean(s, row.roiStart, row.roiEnd, mutMinus);
            r.roi = roi.value_or(0.0);
            // The mean is taken above mutMinus, so after the division 1 stands for the level at e0
            // + dE. An empty window gives 0 for both values, which the test for a negative ROI
            // leaves alone.
            r.nroi = roi ? *roi / dmut : 0.0;
            if (row.noNeg && r.roi < 0) {
                r.roi = bg.roi;
                r.nroi = bg.nroi;
            }
        } else {
            r.dMut = bg.dMut;
            r.mutPlus = bg.dMut;
            r.mutMinus = bg.dMut;
            r.edgeDE = bg.dE;
            r.roi = bg.roi;
            r.nroi = bg.nroi;
        }
        results.append(r);
    }
    // Ratios wait until all rows are done, since the target may stand anywhere in the list. Jumps
    // 0.5 and 1.0 with target 1 give 0.5 and 1.
    double g = target >= 0 && target < results.size() ? results.at(target).dMut : 0.0;
    if (g == 0.0)
        g = 1.0;
    for (RowResult &r : results)
        r.ratio = r.dMut / g;
    return results;
}

QString roiFieldText(double value)
{
    const QString text = sixDigits(value);
    return text.contains(QLatin1Char('e')) ? text : text.left(5);
}

std::optional<double> correlation(const QVector<RowSettings> &rows, const QVector<double> &ratios)
{
    double a = 0.0;
    double s = 0.0;
    double p = 0.0;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).use)
            continue;
        const double c = i < ratios.size() ? ratios.at(i) : 0.0;
        const double std = rows.at(i).stdRatio;
        a += c * c;
        s += std * std;
        p += std * c;
    }
    // Dividing by both lengths lets the pattern count and not its scale: ratios 1 and 0.5 against
    // standards 1 and 1 give 1.5 / sqrt(1.25 * 2), about 0.95.
    if (a > 0 && s > 0)
        return p / std::sqrt(a * s);
    return std::nullopt;
}

QVector<double> ratiosOf(const QVector<RowResult> &results)
{
    QVector<double> ratios;
    ratios.reserve(results.size());
    for (const RowResult &r : results)
        ratios.append(r.ratio);
    return ratios;
}

void setStandardFromResults(QVector<RowSettings> &rows, const QVector<RowResult> &last)
{
    for (int i = 0; i < rows.size(); ++i)
        rows[i].stdRatio = i < last.size() ? last.at(i).ratio : 0.0;
}

bool prepareRunMaps(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &grid)
{
    bool ok = true;
    for (int i = 0; i < maps.size(); ++i) {
        Analyzed2DRes *map = maps.at(i);
        if (!map)
            continue;
        if (!map->prepare(grid))
            ok = false;
        // Null entries still use up a position, so the number matches the list index.
        map->setNo(i);
    }
    return ok;
}

void recordBox(const QVector<Analyzed2DRes *> &maps, const AnalyzeCond &grid,
    const QVector<RowResult> &results, double correlation, double corTh)
{
    qDebug().noquote() << QStringLiteral("a");
    const auto put = [&](int entry, double value) {
        if (entry < maps.size() && maps.at(entry))
            maps.at(entry)->setData(grid.cx, grid.cy, grid.hw, grid.hh, value);
    };
    // The row count sets the stride, so it must equal the one the list was laid out with. With 2
    // rows, row 1's MutPlus goes to 1 + 2 * 2 = 5 and the correlations to 14 and 15.
    const int n = results.size();
    for (int k = 0; k < kindCount; ++k) {
        for (int i = 0; i < n; ++i)
            put(i + n * k, results.at(i).value(Kind(k)));
    }
    put(kindCount * n, correlation);
    // A NaN correlation fails the comparison and so stays NaN in the thresholded map instead of
    // turning into 0.
    put(kindCount * n + 1, corTh > correlation ? 0.0 : correlation);
}

void recalcCorrelationMaps(const QVector<RowSettings> &rows,
    const QVector<const Analyzed2DRes *> &ratioMaps, Analyzed2DRes &corMap, Analyzed2DRes &corThMap,
    double corTh, const std::function<void(const AnalyzeCond &)> &atRowStart)
{
    AnalyzeCond walk = corMap.grid;
    walk.reset();
    QVector<double> ratios(rows.size());
    do {
        if (walk.newRow && atRowStart)
            atRowStart(walk);
        // In a do-while, continue goes on to walk.next(), so the walk still advances and
        // atRowStart still reports each grid row.
        if (rows.isEmpty())
            continue;
        if (walk.cx < 0 || walk.cy < 0 || walk.cx >= corMap.width() || walk.cy >= corMap.height()) {
            // A box reaching in from outside had no spectrum: NaN, as the run recorded it.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            corMap.setData(walk.cx, walk.cy, walk.hw, walk.hh, nan);
            corThMap.setData(walk.cx, walk.cy, walk.hw, walk.hh, nan);
            continue;
        }
        for (int i = 0; i < rows.size(); ++i) {
            const Analyzed2DRes *map = i < ratioMaps.size() ? ratioMaps.at(i) : nullptr;
            ratios[i] = map ? map->valueAt(walk.cx, walk.cy) : 0.0;
        }
        // A NaN ratio in a used row also ends as 0, because its sum fails the test in correlation.
        const double cor = correlation(rows, ratios).value_or(0.0);
        corMap.setData(walk.cx, walk.cy, walk.hw, walk.hh, cor);
        corThMap.setData(walk.cx, walk.cy, walk.hw, walk.hh, cor < corTh ? 0.0 : cor);
    } while (walk.next());
}

} // namespace ElementAnalysis
