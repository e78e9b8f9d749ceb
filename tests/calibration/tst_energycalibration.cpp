// SPDX-License-Identifier: GPL-3.0-or-later
// The per-box computations of the energy calibration: the normalised inner product of a shifted
// box spectrum with the standard, the search for the best trial shift and the edge distance.
#include "app/ReferenceTables.h"
#include "calibration/EnergyCalibration.h"
#include "spectrum/XafsSpectrum.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace EnergyCalibration;

namespace {

// A normalised copper-like K edge at `edge` eV: arctan step, white line, a slow EXAFS wiggle,
// sampled every 0.5 eV from 8880 to 9180 eV.
XafsSpectrum edgeSpectrum(double edge)
{
    Spectrum s;
    for (double e = 8880; e <= 9180; e += 0.5) {
        const double step = 0.5 + std::atan((e - edge) / 1.5) / 3.141592653589793;
        const double whiteLine = 0.5 * std::exp(-0.5 * std::pow((e - edge - 6) / 3, 2));
        const double wiggle = e > edge ? 0.05 * std::sin((e - edge) / 8) : 0.0;
        s.append(e, 0.3 + step + whiteLine + wiggle);
    }
    SuggestElm suggest;
    suggest.use = true;
    suggest.e0 = edge;
    return XafsSpectrum(s, QStringLiteral("edge"), 1, 0.0, suggest);
}

} // namespace

class TestEnergyCalibration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void innerProduct();
    void standardLookups_data();
    void standardLookups();
    void bestMatch_data();
    void bestMatch();
    void methods();
    void searchObstacle_data();
    void searchObstacle();
};

void TestEnergyCalibration::innerProduct()
{
    const XafsSpectrum std = edgeSpectrum(8980);
    // A spectrum with itself: the cosine of equal vectors.
    QVERIFY(std::fabs(shiftedNormalizedInnerP(std, 0.0, std) - 1.0) < 1e-12);
    // A box 3 eV higher matches best when moved back by those 3 eV.
    const XafsSpectrum box = edgeSpectrum(8983);
    const double at3 = shiftedNormalizedInnerP(box, 3.0, std);
    QVERIFY(at3 > shiftedNormalizedInnerP(box, 0.0, std));
    QVERIFY(at3 > shiftedNormalizedInnerP(box, 5.0, std));
    QVERIFY(std::fabs(at3 - 1.0) < 1e-3);
    // Points whose moved energy leaves the standard's range take no part: far beyond it
    // only the box's last points meet the standard's first ones.
    const double edgeOnly = shiftedNormalizedInnerP(box, 290.0, std);
    QVERIFY(edgeOnly != 0.0 && edgeOnly != shiftedNormalizedInnerP(box, 0.0, std));
    // No overlap, or an empty standard: nothing to compare.
    QCOMPARE(shiftedNormalizedInnerP(box, 1000.0, std), 0.0);
    QCOMPARE(shiftedNormalizedInnerP(box, 0.0, XafsSpectrum()), 0.0);
}

void TestEnergyCalibration::standardLookups_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("guessed"); // the lookups start at a segment guessed from the step
    QTest::newRow("equal steps") << "equal" << true;
    QTest::newRow("steps within a tenth of each other") << "jitter" << true;
    QTest::newRow("two points at one energy") << "twin" << false;
    QTest::newRow("finer steps near the edge") << "finer" << false;
    QTest::newRow("not ascending") << "swapped" << false;
}

// However the standard's segments are found (guessed from its step, searched from the last
// one, or bisected for a standard out of order), every inner product is the same to the bit
// as with a plain lookup of each energy.
void TestEnergyCalibration::standardLookups()
{
    QFETCH(QString, layout);
    QFETCH(bool, guessed);
    Spectrum curve;
    double e = 8880;
    for (int i = 0; e <= 9180; ++i) {
        double at = e;
        if (layout == "jitter")
            at += 0.05 * std::sin(i * 1.7);
        if (layout == "twin" && i == 251)
            at -= 0.5;
        curve.append(at, 0.3 + 0.5 + std::atan((at - 8980) / 1.5) / 3.141592653589793);
        e += layout == "finer" && e > 8960 && e < 9000 ? 0.1 : 0.5;
    }
    if (layout == "swapped")
        std::swap(curve.points[100], curve.points[300]);
    const XafsSpectrum std(curve, QStringLiteral("standard"), 1);
    const Standard standard(std);
    QCOMPARE(standard.perEV > 0.0, guessed);
    QCOMPARE(standard.ascending, layout != "swapped");
    Standard searched = standard;
    searched.perEV = 0.0;
    Standard plain = standard;
    plain.ascending = false;
    const XafsSpectrum box = edgeSpectrum(8981.3);
    for (double dE = -30; dE <= 30; dE += 0.37) {
        const double r = shiftedNormalizedInnerP(box, dE, standard);
        const double p = shiftedNormalizedInnerP(box, dE, plain);
        QVERIFY2(std::memcmp(&r, &p, sizeof r) == 0, qPrintable(QString::number(dE)));
        const double s = shiftedNormalizedInnerP(box, dE, searched);
        QVERIFY(std::memcmp(&s, &p, sizeof s) == 0);
    }
}

void TestEnergyCalibration::bestMatch_data()
{
    QTest::addColumn<double>("boxEdge");
    QTest::addColumn<double>("range");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");

    // Identical spectra: the first maximum, at offset 0, is kept exactly.
    QTest::newRow("identical") << 8980.0 << 20.0 << 1.0 << 0.1 << 0.0 << 0.0;
    QTest::newRow("2.3 eV higher") << 8982.3 << 20.0 << 1.0 << 0.1 << 2.3 << 0.051;
    QTest::newRow("1.7 eV lower") << 8978.3 << 20.0 << 1.0 << 0.1 << -1.7 << 0.051;
    // No pass when the smallest step is larger than the first: 0 whatever the spectra.
    QTest::newRow("Min. E-step above E-step") << 8983.0 << 20.0 << 1.0 << 2.0 << 0.0 << 0.0;
    // A step far too small for the range would take hours: the pass is not made.
    QTest::newRow("step too small") << 8983.0 << 20.0 << 1e-9 << 1e-10 << 0.0 << 0.0;
}

void TestEnergyCalibration::bestMatch()
{
    QFETCH(double, boxEdge);
    QFETCH(double, range);
    QFETCH(double, step);
    QFETCH(double, minStep);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const XafsSpectrum std = edgeSpectrum(8980);
    const XafsSpectrum box = edgeSpectrum(boxEdge);
    const double dE = findBestMatchDE(box, std, { range, step, minStep });
    QVERIFY2(std::fabs(dE - expected) <= tolerance,
        qPrintable(QString("dE %1, expected %2").arg(dE).arg(expected)));
}

void TestEnergyCalibration::methods()
{
    const XafsSpectrum std = edgeSpectrum(8980);
    const XafsSpectrum box = edgeSpectrum(8981.5);
    // dMidx is the distance of the two edge positions.
    QCOMPARE(boxShift(box, std, Method::DMidx, {}), box.midx - std.midx);
    QVERIFY(std::fabs(box.midx - std.midx - 1.5) < 0.05);
    QCOMPARE(boxShift(box, std, Method::InnerP, {}), findBestMatchDE(box, std, {}));
    // Without a standard, dMidx gives the box's own edge.
    QCOMPARE(boxShift(box, XafsSpectrum(), Method::DMidx, {}), box.midx);

    Statistics stats;
    for (double v : { 1.0, -2.0, 4.0 })
        stats.add(v);
    QCOMPARE(stats.min, -2.0);
    QCOMPARE(stats.max, 4.0);
    QCOMPARE(stats.count, 3);
    QCOMPARE(stats.mean(), 1.0);
}

void TestEnergyCalibration::searchObstacle_data()
{
    QTest::addColumn<double>("range");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<QString>("why"); // empty: the search may run

    const double nan = qQNaN();
    QTest::newRow("defaults") << 20.0 << 1.0 << 0.1 << QString();
    QTest::newRow("one pass") << 20.0 << 1.0 << 1.0 << QString();
    QTest::newRow("no range: the edge distance alone") << 0.0 << 1.0 << 0.1 << QString();
    QTest::newRow("50000 trials either side") << 50.0 << 0.001 << 0.001 << QString();
    QTest::newRow("beyond the guard")
        << 20.0 << 1e-4 << 1e-5
        << "the inner P. search of +-20 eV in steps of 0.0001 eV has more than 50000 trial "
           "shifts either side";
    // The first pass is within the guard; the later ones are the same ratio, so none is.
    QTest::newRow("far too wide a range")
        << 1e6 << 1.0 << 0.1
        << "the inner P. search of +-1e+06 eV in steps of 1 eV has more than 50000 trial shifts "
           "either side";
    QTest::newRow("no pass")
        << 20.0 << 1.0 << 2.0
        << "the inner P. search makes no pass: its E-step 1 eV is below its Min. E-step 2 eV";
    QTest::newRow("zero step") << 20.0 << 0.0 << 0.0
                               << "the inner P. search's E-step 0 eV and Min. E-step 0 eV must "
                                  "be positive";
    QTest::newRow("negative Min. E-step")
        << 20.0 << 1.0 << -0.1
        << "the inner P. search's E-step 1 eV and Min. E-step -0.1 eV must be positive";
    QTest::newRow("negative range")
        << -20.0 << 1.0 << 0.1 << "the inner P. search's E-range -20 eV is negative";
    QTest::newRow("field that is no number")
        << 20.0 << nan << 0.1
        << "the inner P. search's E-range, E-step and Min. E-step are not all numbers";
    QTest::newRow("infinite range")
        << qInf() << 1.0 << 0.1
        << "the inner P. search's E-range, E-step and Min. E-step are not all numbers";
}

// Whatever the check lets through, the search makes at least one pass: a box never reads the
// 0 of a search that did not happen.
void TestEnergyCalibration::searchObstacle()
{
    QFETCH(double, range);
    QFETCH(double, step);
    QFETCH(double, minStep);
    const InnerPSearch search { range, step, minStep };
    QTEST(EnergyCalibration::searchObstacle(search), "why");
    if (EnergyCalibration::searchObstacle(search).isEmpty()) {
        const XafsSpectrum std = edgeSpectrum(8980);
        const XafsSpectrum box = edgeSpectrum(8982.3);
        const double dE = findBestMatchDE(box, std, search);
        QVERIFY2(std::fabs(dE - 2.3) < 0.51, qPrintable(QString::number(dE)));
    }
}

QTEST_MAIN(TestEnergyCalibration)
#include "tst_energycalibration.moc"
