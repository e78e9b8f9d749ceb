// SPDX-License-Identifier: GPL-3.0-or-later
// Element analysis: rows from the names text, the jumps, edge positions and ROIs of one
// spectrum with their background substitutions, the ratios to the target, the correlation,
// the recording of a box and the correlation maps after "Set STD".
#include "analysis/Analyzed2DRes.h"
#include "analysis/ElementAnalysis.h"
#include "app/ReferenceTables.h"
#include "common/MessageCapture.h"
#include "spectrum/Spectrum.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

using namespace ElementAnalysis;
using Doubles = QVector<double>;

namespace {

// A step of 1 from 0.5 to 1.5 between 7110 and 7114 eV (1.0 at 7112), with a dip to 0.3 at the
// start and a rise to 1.7 over the last segment, every 2 eV from 7100 to 7130.
Spectrum stepSpectrum()
{
    const Doubles y
        = { 0.3, 0.3, 0.3, 0.5, 0.5, 0.5, 1.0, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.7 };
    Spectrum s;
    for (int i = 0; i < y.size(); ++i)
        s.append(7100 + 2 * i, y.at(i));
    return s;
}

// A row over the step: mu(7108) = 0.5, mu(7116) = 1.5.
RowSettings stepRow()
{
    RowSettings row;
    row.name = QStringLiteral("Fe-K");
    row.e0 = 7112;
    row.dE = 4;
    row.thDMut = 0.1;
    row.roiStart = 7118;
    row.roiEnd = 7124;
    return row;
}

Background background()
{
    Background bg;
    bg.dMut = 0.05;
    bg.dE = -7;
    bg.roi = -1;
    bg.nroi = -2;
    return bg;
}

Doubles kinds(const RowResult &r)
{
    Doubles v;
    for (int k = 0; k < kindCount; ++k)
        v << r.value(Kind(k));
    return v;
}

AnalyzeCond pixelGrid(int w, int h)
{
    return AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), 1, 1);
}

} // namespace

class TestElementAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rowsFromNames_data();
    void rowsFromNames();
    void mapNames();
    void oneRow_data();
    void oneRow();
    void shiftedCurve();
    void ratios_data();
    void ratios();
    void roiFieldText_data();
    void roiFieldText();
    void correlation_data();
    void correlation();
    void recordBox();
    void setStdAndRecalc();
};

void TestElementAnalysis::initTestCase()
{
    QVERIFY(loadEdgeTable());
}

void TestElementAnalysis::rowsFromNames_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("sortByZ");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QVector<int>>("edges");

    QTest::newRow("blanks and commas")
        << "Fe Cu-K, Zn-L3" << false << QStringList { "Fe-K", "Cu-K", "Zn-L3" }
        << QVector<int> { 0, 0, 3 };
    QTest::newRow("lower-case symbol") << " fe " << false << QStringList() << QVector<int>();
    QTest::newRow("unknown edge is K")
        << "Ni-X" << false << QStringList { "Ni-X" } << QVector<int> { 0 };
    QTest::newRow("edge text in any case")
        << "Cu-l1 Cu-LII,,Cu-liii" << false << QStringList { "Cu-l1", "Cu-LII", "Cu-liii" }
        << QVector<int> { 1, 2, 3 };
    QTest::newRow("leading hyphen")
        << "-K Fe" << false << QStringList { "Fe-K" } << QVector<int> { 0 };
    QTest::newRow("ordered, unsorted")
        << "Fe, Cu" << false << QStringList { "Fe-K", "Cu-K" } << QVector<int> { 0, 0 };
    QTest::newRow("ordered, sorted")
        << "Fe, Cu" << true << QStringList { "Fe-K", "Cu-K" } << QVector<int> { 0, 0 };
    QTest::newRow("reversed, unsorted")
        << "Zn Fe" << false << QStringList { "Zn-K", "Fe-K" } << QVector<int> { 0, 0 };
    QTest::newRow("reversed, sorted")
        << "Zn Fe" << true << QStringList { "Fe-K", "Zn-K" } << QVector<int> { 0, 0 };
    // Selection sort swaps Cr to the front, which moves Fe-K behind Fe-L3.
    QTest::newRow("equal numbers, sorted")
        << "Fe-K Fe-L3 Cr" << true << QStringList { "Cr-K", "Fe-L3", "Fe-K" }
        << QVector<int> { 0, 3, 0 };
}

void TestElementAnalysis::rowsFromNames()
{
    QFETCH(QString, names);
    QFETCH(bool, sortByZ);
    QFETCH(QStringList, rows);
    QFETCH(QVector<int>, edges);

    const QVector<RowSettings> got = ElementAnalysis::rowsFromNames(names, sortByZ);
    QStringList gotNames;
    QVector<int> gotEdges;
    for (const RowSettings &r : got) {
        gotNames << r.name;
        gotEdges << r.edge;
        QCOMPARE(r.z, atomicNumberOf(r.name.section(QLatin1Char('-'), 0, 0)));
        // The table's edge energy in eV, as the field shows it to 6 digits.
        QVERIFY(r.e0 > 0 && std::fabs(r.e0 - edgeEnergy(r.z, r.edge)) < 0.05);
        // A new row's defaults.
        QCOMPARE(r.dE, 20.0);
        QCOMPARE(r.stdRatio, 1.0);
        QVERIFY(r.noNeg && r.use);
    }
    QCOMPARE(gotNames, rows);
    QCOMPARE(gotEdges, edges);
}

void TestElementAnalysis::mapNames()
{
    QCOMPARE(mapName(QString(), DMut), QStringLiteral("Elem Ctrl 0"));
    QCOMPARE(mapName(QStringLiteral("Fe-K"), Ratio), QStringLiteral("Fe-K Elem Ctrl N"));
    QCOMPARE(mapName(QStringLiteral("Zn-L3"), NRoi), QStringLiteral("Zn-L3 Elem Ctrl NROI"));
    QCOMPARE(mapName(QStringLiteral("Fe-K"), kindCount), QString());
}

void TestElementAnalysis::oneRow_data()
{
    QTest::addColumn<double>("e0");
    QTest::addColumn<double>("thDMut");
    QTest::addColumn<bool>("noNeg");
    QTest::addColumn<double>("roiStart");
    QTest::addColumn<double>("roiEnd");
    QTest::addColumn<double>("rawDMut");
    // dmut, ratio, mu+, mu-, edge position, ROI, NROI
    QTest::addColumn<Doubles>("expected");

    // The half-jump level 1.0 is reached between 7110 and 7112: edge at 7111, 1 eV below E0.
    QTest::newRow("edge") << 7112.0 << 0.1 << true << 7118.0 << 7124.0 << 1.0
                          << Doubles { 1, 1, 1.5, 0.5, -1, 1, 1 };
    QTest::newRow("jump equal to the threshold") << 7112.0 << 1.0 << true << 7118.0 << 7124.0 << 1.0
                                                 << Doubles { 0.05, 0.05, 0.05, 0.05, -7, -1, -2 };
    QTest::newRow("negative ROI, NoNeg") << 7112.0 << 0.1 << true << 7099.0 << 7103.0 << 1.0
                                         << Doubles { 1, 1, 1.5, 0.5, -1, -1, -2 };
    QTest::newRow("negative ROI, no NoNeg") << 7112.0 << 0.1 << false << 7099.0 << 7103.0 << 1.0
                                            << Doubles { 1, 1, 1.5, 0.5, -1, -0.2, -0.2 };
    // Start and end between the same two midpoints (7119 and 7121).
    QTest::newRow("ROI on one index")
        << 7112.0 << 0.1 << true << 7119.2 << 7120.8 << 1.0 << Doubles { 1, 1, 1.5, 0.5, -1, 0, 0 };
    QTest::newRow("ROI end below the first point") << 7112.0 << 0.1 << false << 7000.0 << 7000.5
                                                   << 1.0 << Doubles { 1, 1, 1.5, 0.5, -1, 0, 0 };
    // Beyond the last point the curve is extrapolated along its rise: a jump of 0.4, but both
    // window ends fall on the last index, so there is no crossing.
    QTest::newRow("no crossing") << 7140.0 << 0.1 << true << 7118.0 << 7124.0 << 0.4
                                 << Doubles { 0.4, 0.4, 2.9, 2.5, 0, -1, -2 };
}

void TestElementAnalysis::oneRow()
{
    QFETCH(double, e0);
    QFETCH(double, thDMut);
    QFETCH(bool, noNeg);
    QFETCH(double, roiStart);
    QFETCH(double, roiEnd);
    QFETCH(double, rawDMut);
    QFETCH(Doubles, expected);

    // Row 0 is a target with the full jump of 1, so the row under test's ratio is its dmut.
    RowSettings row = stepRow();
    row.e0 = e0;
    row.dE = e0 > 7130 ? 2 : 4;
    row.thDMut = thDMut;
    row.noNeg = noNeg;
    row.roiStart = roiStart;
    row.roiEnd = roiEnd;
    const QVector<RowResult> r
        = analyzeSpectrum(stepSpectrum(), { stepRow(), row }, 0, background());
    QCOMPARE(r.size(), 2);
    const Doubles got = kinds(r.at(1));
    QCOMPARE(got.size(), expected.size());
    for (int k = 0; k < got.size(); ++k) {
        if (std::fabs(got.at(k) - expected.at(k)) > 1e-12)
            QFAIL(qPrintable(QStringLiteral("kind %1: %2, expected %3")
                                 .arg(k)
                                 .arg(got.at(k))
                                 .arg(expected.at(k))));
    }
    QVERIFY(std::fabs(r.at(1).rawDMut - rawDMut) < 1e-12);
}

// A shifted curve is read at its corrected energies by the lookups and the index searches
// alike: it gives what the same curve moved down by the shift gives.
void TestElementAnalysis::shiftedCurve()
{
    Spectrum shifted;
    const Spectrum plain = stepSpectrum();
    for (int i = 0; i < plain.size(); ++i)
        shifted.append(plain.xAt(i) + 3, plain.yAt(i));
    shifted.shifted = true;
    shifted.shift = 3;
    const QVector<RowSettings> rows = { stepRow() };
    QCOMPARE(kinds(analyzeSpectrum(shifted, rows, 0, background()).at(0)),
        kinds(analyzeSpectrum(plain, rows, 0, background()).at(0)));
}

void TestElementAnalysis::ratios_data()
{
    QTest::addColumn<double>("targetTh");
    QTest::addColumn<double>("bgDMut");
    QTest::addColumn<int>("target");
    QTest::addColumn<Doubles>("ratios");

    QTest::newRow("target with an edge") << 0.1 << 0.05 << 0 << Doubles { 1, 1 };
    QTest::newRow("target below threshold") << 2.0 << 0.05 << 0 << Doubles { 1, 20 };
    QTest::newRow("target below threshold, bgDMut 0") << 2.0 << 0.0 << 0 << Doubles { 0, 1 };
    QTest::newRow("no target row") << 2.0 << 0.05 << -1 << Doubles { 0.05, 1 };
    QTest::newRow("target index past the rows") << 2.0 << 0.05 << 2 << Doubles { 0.05, 1 };
}

void TestElementAnalysis::ratios()
{
    QFETCH(double, targetTh);
    QFETCH(double, bgDMut);
    QFETCH(int, target);
    QFETCH(Doubles, ratios);

    RowSettings targetRow = stepRow();
    targetRow.thDMut = targetTh;
    Background bg = background();
    bg.dMut = bgDMut;
    const QVector<RowResult> r
        = analyzeSpectrum(stepSpectrum(), { targetRow, stepRow() }, target, bg);
    const Doubles got = ratiosOf(r);
    QCOMPARE(got.size(), ratios.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(
            std::fabs(got.at(i) - ratios.at(i)) < 1e-12, qPrintable(QString::number(got.at(i))));
}

void TestElementAnalysis::roiFieldText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("cut") << 12.345 << "12.34";
    QTest::newRow("short") << -1.0 << "-1";
    QTest::newRow("negative, cut") << -0.123456 << "-0.12";
    QTest::newRow("exponent kept") << -1.5e-7 << "-1.5e-07";
}

void TestElementAnalysis::roiFieldText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(ElementAnalysis::roiFieldText(value), text);
}

void TestElementAnalysis::correlation_data()
{
    QTest::addColumn<Doubles>("stdRatios");
    QTest::addColumn<QVector<bool>>("use");
    QTest::addColumn<Doubles>("ratios");
    QTest::addColumn<bool>("defined");
    QTest::addColumn<double>("value");

    const QVector<bool> both = { true, true };
    QTest::newRow("same pattern, scaled")
        << Doubles { 1, 2 } << both << Doubles { 3, 6 } << true << 1.0;
    QTest::newRow("orthogonal") << Doubles { 1, 0 } << both << Doubles { 0, 2 } << true << 0.0;
    QTest::newRow("opposite") << Doubles { 1, 1 } << both << Doubles { -1, -1 } << true << -1.0;
    QTest::newRow("45 degrees") << Doubles { 1, 0 } << both << Doubles { 1, 1 } << true
                                << 1 / std::sqrt(2.0);
    QTest::newRow("unused row left out")
        << Doubles { 1, 1 } << QVector<bool> { true, false } << Doubles { 2, 5 } << true << 1.0;
    QTest::newRow("no row used") << Doubles { 1, 1 } << QVector<bool> { false, false }
                                 << Doubles { 1, 1 } << false << 0.0;
    QTest::newRow("all-zero ratios")
        << Doubles { 1, 1 } << both << Doubles { 0, 0 } << false << 0.0;
    QTest::newRow("all-zero standard")
        << Doubles { 0, 0 } << both << Doubles { 1, 1 } << false << 0.0;
    QTest::newRow("fewer ratios than rows")
        << Doubles { 1, 1 } << both << Doubles { 1 } << true << 1 / std::sqrt(2.0);
}

void TestElementAnalysis::correlation()
{
    QFETCH(Doubles, stdRatios);
    QFETCH(QVector<bool>, use);
    QFETCH(Doubles, ratios);
    QFETCH(bool, defined);
    QFETCH(double, value);

    QVector<RowSettings> rows(stdRatios.size());
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].stdRatio = stdRatios.at(i);
        rows[i].use = use.at(i);
    }
    const std::optional<double> cor = ElementAnalysis::correlation(rows, ratios);
    QCOMPARE(cor.has_value(), defined);
    if (defined)
        QVERIFY2(std::fabs(*cor - value) < 1e-12, qPrintable(QString::number(*cor)));
}

// The run's map list: row j's kind k at j + k * rows, then the two correlation maps; each map
// numbered by its place and filled over the whole box.
void TestElementAnalysis::recordBox()
{
    const int rows = 2;
    std::vector<std::unique_ptr<Analyzed2DRes>> owned;
    QVector<Analyzed2DRes *> maps;
    for (int i = 0; i < kindCount * rows + 2; ++i) {
        owned.push_back(std::make_unique<Analyzed2DRes>());
        maps << owned.back().get();
    }
    AnalyzeCond grid(6, 3, 1, 1, QRectF(0, 0, 6, 3), -1, -1);
    QVERIFY(prepareRunMaps(maps, grid));
    for (int i = 0; i < maps.size(); ++i)
        QCOMPARE(maps.at(i)->no(), i);

    QVector<RowResult> results(rows);
    for (int i = 0; i < rows; ++i) {
        results[i] = { 10.0 + i, 20.0 + i, 30.0 + i, 40.0 + i, 50.0 + i, 60.0 + i, 70.0 + i, 0.0 };
    }
    MessageCapture capture;
    ElementAnalysis::recordBox(maps, grid, results, 0.9, 0.95); // first box, centre (1, 1)
    QVERIFY(grid.next()); // centre (4, 1)
    ElementAnalysis::recordBox(maps, grid, results, 0.97, 0.95);
    QCOMPARE(capture.messages(), QStringList({ "a", "a" }));

    for (int k = 0; k < kindCount; ++k) {
        for (int i = 0; i < rows; ++i) {
            const Analyzed2DRes *map = maps.at(i + rows * k);
            QCOMPARE(map->valueAt(0, 0), 10.0 * (k + 1) + i);
            QCOMPARE(map->valueAt(5, 2), 10.0 * (k + 1) + i);
        }
    }
    const Analyzed2DRes *cor = maps.at(kindCount * rows);
    const Analyzed2DRes *corTh = maps.at(kindCount * rows + 1);
    QCOMPARE(cor->valueAt(2, 2), 0.9);
    QCOMPARE(corTh->valueAt(2, 2), 0.0);
    QCOMPARE(cor->valueAt(3, 0), 0.97);
    QCOMPARE(corTh->valueAt(3, 0), 0.97);

    // A list that lost entries (rows rebuilt mid-run) is written as far as it goes.
    maps.resize(3);
    results[0].ratio = 99;
    ElementAnalysis::recordBox(maps, grid, results, 0.5, 0.0);
    QCOMPARE(maps.at(2)->valueAt(4, 1), 99.0);
    QCOMPARE(maps.at(2)->valueAt(1, 1), 20.0);
}

// "Set STD" takes the last ratios as the standard; recomputing then rewrites the two
// correlation maps from the stored ratio maps and leaves those alone.
void TestElementAnalysis::setStdAndRecalc()
{
    // Two rows' ratio maps over a 3 x 1 pixel grid: (1, 2), (2, 4), (2, -1).
    Analyzed2DRes ratio0;
    Analyzed2DRes ratio1;
    Analyzed2DRes cor;
    Analyzed2DRes corTh;
    const AnalyzeCond grid = pixelGrid(3, 1);
    for (Analyzed2DRes *m : { &ratio0, &ratio1, &cor, &corTh })
        QVERIFY(m->prepare(grid));
    const Doubles r0 = { 1, 2, 2 };
    const Doubles r1 = { 2, 4, -1 };
    for (int x = 0; x < 3; ++x) {
        ratio0.setData(x, 0, 0, 0, r0.at(x));
        ratio1.setData(x, 0, 0, 0, r1.at(x));
    }

    QVector<RowSettings> rows(2);
    RowResult last;
    last.ratio = 1;
    QVector<RowResult> lastResults = { last, last };
    lastResults[1].ratio = 2;
    setStandardFromResults(rows, lastResults);
    QCOMPARE(rows.at(0).stdRatio, 1.0);
    QCOMPARE(rows.at(1).stdRatio, 2.0);

    int rowStarts = 0;
    recalcCorrelationMaps(rows, { &ratio0, &ratio1 }, cor, corTh, 0.999,
        [&rowStarts](const AnalyzeCond &) { ++rowStarts; });
    QCOMPARE(rowStarts, 1);
    QCOMPARE(cor.valueAt(0, 0), 1.0);
    QCOMPARE(cor.valueAt(1, 0), 1.0);
    QCOMPARE(cor.valueAt(2, 0), 0.0);
    QCOMPARE(corTh.valueAt(0, 0), 1.0);
    QCOMPARE(corTh.valueAt(2, 0), 0.0);
    for (int x = 0; x < 3; ++x) {
        QCOMPARE(ratio0.valueAt(x, 0), r0.at(x));
        QCOMPARE(ratio1.valueAt(x, 0), r1.at(x));
    }

    // A standard taken before any spectrum: the rows hold 0, so no correlation anywhere.
    setStandardFromResults(rows, {});
    recalcCorrelationMaps(rows, { &ratio0, &ratio1 }, cor, corTh, 0.999);
    for (int x = 0; x < 3; ++x)
        QCOMPARE(cor.valueAt(x, 0), 0.0);

    // The row not used is left out; below the threshold the thresholded map holds 0.
    rows[0].stdRatio = 1;
    rows[1].stdRatio = 1;
    rows[1].use = false;
    recalcCorrelationMaps(rows, { &ratio0, &ratio1 }, cor, corTh, 1.5);
    QCOMPARE(cor.valueAt(2, 0), 1.0);
    QCOMPARE(corTh.valueAt(2, 0), 0.0);

    // On a grid laid from before the image, the box centred at -1 reaches pixel 0 from
    // outside: it had no spectrum, and its correlation is NaN as the run recorded it.
    const AnalyzeCond past(3, 1, 1, 0, QRectF(-2, 0, 5, 1), -1, -1);
    for (Analyzed2DRes *m : { &cor, &corTh })
        QVERIFY(m->prepare(past));
    rows[1].use = true;
    rows[1].stdRatio = 2;
    recalcCorrelationMaps(rows, { &ratio0, &ratio1 }, cor, corTh, 0.999);
    QVERIFY(std::isnan(cor.valueAt(0, 0)));
    QVERIFY(std::isnan(corTh.valueAt(0, 0)));
    // The box centred at 2 covers pixels 1 and 2 with the correlation at 2, 0 as above.
    QCOMPARE(cor.valueAt(1, 0), 0.0);
    QCOMPARE(cor.valueAt(2, 0), 0.0);
}

QTEST_GUILESS_MAIN(TestElementAnalysis)
#include "tst_elementanalysis.moc"
