// SPDX-License-Identifier: GPL-3.0-or-later
// The linear-combination fit on its own: exact mixtures of references, the no-edge shortcut,
// ranges, the residual, MLCF's clamping, singular systems and requests that give nothing.
#include "analysis/LcfFit.h"
#include "analysis/LcfSamples.h"
#include "common/MessageCapture.h"
#include "spectrum/CpuFeatures.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

using namespace LcfSamples;

namespace {

// The weights of the used rows.
QVector<double> usedOnly(const QVector<double> &weights, const QVector<int> &used)
{
    QVector<double> out;
    for (int j = 0; j < weights.size(); ++j) {
        if (used.at(j) != 0)
            out.append(weights.at(j));
    }
    return out;
}

// Equal within tol; NaN only equals NaN.
bool near(double a, double b, double tol)
{
    if (a == b)
        return true;
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= tol;
}

void compareValues(const QVector<double> &actual, const QVector<double> &expected, double tol)
{
    QCOMPARE(actual.size(), expected.size());
    for (int j = 0; j < actual.size(); ++j) {
        QVERIFY2(near(actual.at(j), expected.at(j), tol),
            qPrintable(QString("entry %1: %2, expected %3")
                           .arg(j)
                           .arg(actual.at(j), 0, 'g', 17)
                           .arg(expected.at(j), 0, 'g', 17)));
    }
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The values a run records, to the bit.
void compareBits(const LcfResult &actual, const LcfResult &expected)
{
    QCOMPARE(actual.produced, expected.produced);
    QCOMPARE(actual.noEdge, expected.noEdge);
    QCOMPARE(actual.ratios.size(), expected.ratios.size());
    for (int j = 0; j < actual.ratios.size(); ++j) {
        QVERIFY2(sameBits(actual.ratios[j], expected.ratios[j]), qPrintable(QString::number(j)));
        QVERIFY2(sameBits(actual.dMuts[j], expected.dMuts[j]), qPrintable(QString::number(j)));
    }
    QVERIFY2(sameBits(actual.z, expected.z),
        qPrintable(QString("%1 against %2").arg(actual.z, 0, 'g', 17).arg(expected.z, 0, 'g', 17)));
}

} // namespace

Q_DECLARE_METATYPE(LcfVariant)

class TestLcfFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exactMixtures_data();
    void exactMixtures();
    void noEdge_data();
    void noEdge();
    void noUsedRows_data();
    void noUsedRows();
    void rangeOutsideReferences_data();
    void rangeOutsideReferences();
    void residual_data();
    void residual();
    void referenceOffset_data();
    void referenceOffset();
    void mlcfClamping_data();
    void mlcfClamping();
    void identicalReferences_data();
    void identicalReferences();
    void noResult_data();
    void noResult();
    void nanEnergyIsLogged();
    void runOfCorrectedBoxes_data();
    void runOfCorrectedBoxes();
    void manyCorrections();
    void namedEnergies();
    void avxAndPortableAgree_data();
    void avxAndPortableAgree();
};

void TestLcfFit::exactMixtures_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::addColumn<QVector<double>>("edges");
    QTest::addColumn<QVector<int>>("used");
    QTest::addColumn<QVector<double>>("dEs");
    QTest::addColumn<QVector<double>>("weights");
    QTest::addColumn<double>("eCorrection");
    QTest::addColumn<double>("c0");
    QTest::addColumn<double>("c1");

    QTest::newRow("LCF, two references")
        << LcfVariant::Lcf << QVector<double> { 8960, 9010 } << QVector<int> { 1, 1 }
        << QVector<double> { 0, 0 } << QVector<double> { 0.3, 0.7 } << 0.0 << 0.0 << 0.0;
    // Fractions are not constrained: a negative one and a sum other than 1 come back as they are.
    QTest::newRow("LCF, three references and an unused row")
        << LcfVariant::Lcf << QVector<double> { 8960, 8990, 9000, 9030 }
        << QVector<int> { 1, 1, 0, 1 } << QVector<double> { 0, 0, 0, 0 }
        << QVector<double> { 0.5, -0.2, 0.0, 0.6 } << 0.0 << 0.0 << 0.0;
    QTest::newRow("LCF old, three references")
        << LcfVariant::LcfOld << QVector<double> { 8960, 8990, 9030 } << QVector<int> { 1, 1, 1 }
        << QVector<double> { 0, 0, 0 } << QVector<double> { 0.2, 0.3, 0.5 } << 0.0 << 0.0 << 0.0;
    // Looked up 2 eV higher, the reference covers 8898 ... 9098 eV of the sample's axis.
    QTest::newRow("LCF, a reference with dE 2 eV")
        << LcfVariant::Lcf << QVector<double> { 8960, 9010 } << QVector<int> { 1, 1 }
        << QVector<double> { 0, 2 } << QVector<double> { 0.45, 0.55 } << 0.0 << 0.0 << 0.0;
    QTest::newRow("LCF, sample with energy correction 1.5 eV")
        << LcfVariant::Lcf << QVector<double> { 8960, 9010 } << QVector<int> { 1, 1 }
        << QVector<double> { 0, 0 } << QVector<double> { 0.6, 0.4 } << 1.5 << 0.0 << 0.0;
    QTest::newRow("MLCF, two references on a background line")
        << LcfVariant::Mlcf << QVector<double> { 8960, 9010 } << QVector<int> { 1, 1 }
        << QVector<double> { 0, 0 } << QVector<double> { 0.3, 0.9 } << 0.0 << -1.5 << 2e-4;
    QTest::newRow("MLCF, three references, one with dE 2 eV")
        << LcfVariant::Mlcf << QVector<double> { 8960, 8990, 9030 } << QVector<int> { 1, 1, 1 }
        << QVector<double> { 0, 2, 0 } << QVector<double> { 0.2, 0.5, 0.3 } << 0.0 << 0.4 << -1e-4;
}

void TestLcfFit::exactMixtures()
{
    QFETCH(LcfVariant, variant);
    QFETCH(QVector<double>, edges);
    QFETCH(QVector<int>, used);
    QFETCH(QVector<double>, dEs);
    QFETCH(QVector<double>, weights);
    QFETCH(double, eCorrection);
    QFETCH(double, c0);
    QFETCH(double, c1);

    const QVector<LcfReferenceSnapshot> rows = rowsOf(edges, used, dEs);
    const XafsSpectrum s = mixture(variant, rows, weights, eCorrection, c0, c1);
    QVERIFY(s.dMut > 0);
    SuggestElm sElm;
    sElm.z = 26;
    const LcfResult res = lcfFit(variant, s, rows, 0, 30000, sElm);

    QVERIFY(res.produced);
    QVERIFY(!res.noEdge);
    QVERIFY(res.sendsNewZ());
    const QVector<double> w = usedOnly(weights, used);
    QVector<double> ratios;
    QVector<double> dMuts;
    double sum = 0;
    for (double v : w)
        sum += v;
    for (double v : w) {
        ratios.append(variant == LcfVariant::Mlcf ? v / sum : v);
        dMuts.append(variant == LcfVariant::Mlcf ? v : v * s.dMut);
    }
    compareValues(res.ratios, ratios, 1e-9);
    compareValues(res.dMuts, dMuts, 1e-9);

    // Each used row is handed its own fraction and share.
    QCOMPARE(res.rowShares.size(), w.size());
    int c = 0;
    for (int j = 0; j < rows.size(); ++j) {
        if (!rows.at(j).used)
            continue;
        QCOMPARE(res.rowShares.at(c).row, j);
        QCOMPARE(res.rowShares.at(c).fraction, res.ratios.at(c));
        QCOMPARE(res.rowShares.at(c).dMutShare, res.dMuts.at(c));
        ++c;
    }

    // The fitted curve covers the references' common range on the sample's axis, from a
    // sample point on the grid, and sums the double-normalised references for every variant.
    const XafsSpectrum &f = res.fitted;
    QCOMPARE(f.name,
        variant == LcfVariant::Mlcf ? QStringLiteral("anal-MLCF") : QStringLiteral("anal-LCF"));
    QCOMPARE(f.suggest.z, 26);
    QCOMPARE(f.lineType, 1);
    QCOMPARE(f.eCorrection, 0.0);
    double cLo = 0;
    double cHi = 1e300;
    for (const LcfReferenceSnapshot &r : rows) {
        if (r.used) {
            cLo = std::max(cLo, 8900 - r.dE);
            cHi = std::min(cHi, 9100 - r.dE);
        }
    }
    QVERIFY(!f.isEmpty());
    QCOMPARE(f.points.first().x(), cLo);
    QCOMPARE(f.points.last().x(), cHi);
    QCOMPARE(f.size(), int((cHi - cLo) / 0.5) + 1);
    for (int i = 0; i < f.size(); i += 37) {
        const double x = f.points.at(i).x();
        double expected = 0;
        c = 0;
        for (const LcfReferenceSnapshot &r : rows) {
            if (r.used)
                expected += res.ratios.at(c++) * r.doubleNormalizedPreBase.valueAt(x + r.dE);
        }
        QVERIFY(std::fabs(f.points.at(i).y() - expected) < 1e-9);
    }
    // An exact LCF mixture on the sample's own axis leaves no residual.
    if (variant != LcfVariant::Mlcf && eCorrection == 0.0)
        QVERIFY2(res.z < 1e-18, qPrintable(QString::number(res.z)));
}

void TestLcfFit::noEdge_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::addColumn<double>("dMut");

    QTest::newRow("LCF, jump 0") << LcfVariant::Lcf << 0.0;
    QTest::newRow("LCF, negative jump") << LcfVariant::Lcf << -0.1;
    QTest::newRow("LCF old, jump 0") << LcfVariant::LcfOld << 0.0;
    QTest::newRow("LCF old, negative jump") << LcfVariant::LcfOld << -0.1;
    QTest::newRow("MLCF, jump 0") << LcfVariant::Mlcf << 0.0;
}

void TestLcfFit::noEdge()
{
    QFETCH(LcfVariant, variant);
    QFETCH(double, dMut);
    // Three rows, one of them unused.
    const QVector<LcfReferenceSnapshot> rows
        = rowsOf({ 8960, 9000, 9010 }, { 1, 0, 1 }, { 0, 0, 0 });
    XafsSpectrum s = mixture(variant, rows, { 0.3, 0.0, 0.7 });
    s.dMut = dMut;
    const LcfResult res = lcfFit(variant, s, rows, 0, 30000, SuggestElm());

    QVERIFY(res.produced);
    if (variant == LcfVariant::Lcf) {
        // Zeros for every row, used or not; nothing else is fresh.
        QVERIFY(res.noEdge);
        QVERIFY(!res.sendsNewZ());
        compareValues(res.ratios, { 0, 0, 0 }, 0);
        compareValues(res.dMuts, { 0, 0, 0 }, 0);
        QVERIFY(res.fitted.isEmpty());
        QVERIFY(res.rowShares.isEmpty());
        return;
    }
    QVERIFY(!res.noEdge);
    QVERIFY(res.sendsNewZ());
    if (variant == LcfVariant::LcfOld) {
        compareValues(res.ratios, { 0.3, 0.7 }, 1e-9);
        compareValues(res.dMuts, { 0, 0 }, 0);
    } else {
        compareValues(res.ratios, { 0.3, 0.7 }, 1e-9);
        compareValues(res.dMuts, { 0.3, 0.7 }, 1e-9);
    }
}

void TestLcfFit::noUsedRows_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::newRow("LCF") << LcfVariant::Lcf;
    QTest::newRow("LCF old") << LcfVariant::LcfOld;
    QTest::newRow("MLCF") << LcfVariant::Mlcf;
}

void TestLcfFit::noUsedRows()
{
    QFETCH(LcfVariant, variant);
    QVector<LcfReferenceSnapshot> rows = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(LcfVariant::Lcf, rows, { 0.3, 0.7 });
    for (LcfReferenceSnapshot &r : rows)
        r.used = false;
    const LcfResult res = lcfFit(variant, s, rows, 0, 30000, SuggestElm());

    QVERIFY(res.produced);
    QVERIFY(res.sendsNewZ());
    QVERIFY(res.ratios.isEmpty());
    QVERIFY(res.dMuts.isEmpty());
    QVERIFY(res.rowShares.isEmpty());
    // The curve covers every sample point, all at 0; each non-zero normalised value then
    // counts 1 in the residual.
    QCOMPARE(res.fitted.size(), s.size());
    QCOMPARE(res.fitted.minY, 0.0);
    QCOMPARE(res.fitted.maxY, 0.0);
    for (int j = 1; j < s.doubleNormalizedPreBase.size() - 1; ++j)
        QVERIFY(s.doubleNormalizedPreBase.yAt(j) != 0);
    QCOMPARE(res.z, 1.0 / s.size());
}

void TestLcfFit::rangeOutsideReferences_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::addColumn<double>("sE0");
    QTest::addColumn<double>("eE0");
    QTest::addColumn<double>("ratio"); // of both rows

    QTest::newRow("LCF above") << LcfVariant::Lcf << 20000.0 << 30000.0 << 0.0;
    QTest::newRow("LCF below") << LcfVariant::Lcf << 0.0 << 8000.0 << 0.0;
    QTest::newRow("LCF old above") << LcfVariant::LcfOld << 20000.0 << 30000.0 << 0.0;
    // An all-zero MLCF solution has a zero sum: the fractions are 0 / 0.
    QTest::newRow("MLCF above") << LcfVariant::Mlcf << 20000.0 << 30000.0 << notANumber;
}

void TestLcfFit::rangeOutsideReferences()
{
    QFETCH(LcfVariant, variant);
    QFETCH(double, sE0);
    QFETCH(double, eE0);
    QFETCH(double, ratio);
    const QVector<LcfReferenceSnapshot> rows = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(variant, rows, { 0.3, 0.7 });
    const LcfResult res = lcfFit(variant, s, rows, sE0, eE0, SuggestElm());

    QVERIFY(res.produced);
    compareValues(res.ratios, { ratio, ratio }, 0);
    compareValues(res.dMuts, { 0, 0 }, 0);
    // The curve still spans the common range; no point counts in the residual.
    QCOMPARE(res.fitted.points.first().x(), 8900.0);
    QCOMPARE(res.fitted.points.last().x(), 9100.0);
    QCOMPARE(res.z, 0.0);
}

void TestLcfFit::residual_data()
{
    QTest::addColumn<QVector<double>>("ys");
    QTest::addColumn<double>("eCorrection");
    QTest::addColumn<double>("z");

    // The sample points are stored at 1, 2, ... eV and the reference is y = x, so that every
    // case is fitted with the fraction 1 exactly (sum of x y = sum of x^2 over the fit's x).
    // Points 1 and 2 lie on the fit, point 3 is 0 and counts 1; the far-off first and last
    // points are left out: (1 / 3) / 5 points.
    QTest::newRow("five points") << QVector<double> { 3, 2, 3, 0, 7.8 } << 0.0 << 1.0 / 15;
    // The fit takes the energies less the correction (x = 0 ... 4), the residual the normalised
    // curve's own energies (2, 3, 4 for the counted points), where the fit gives 2, 3 and 4:
    // again (1 / 3) / 5.
    QTest::newRow("five points, energy correction 1 eV")
        << QVector<double> { 7, 2, 3, 0, 5.5 } << 1.0 << 1.0 / 15;
    // Only the middle point counts: ((2 - 4) / 4)^2 / 1 / 3 points.
    QTest::newRow("three points") << QVector<double> { 3, 4, 1 } << 0.0 << 1.0 / 12;
    QTest::newRow("two points") << QVector<double> { 3, 1 } << 0.0 << 0.0;
}

void TestLcfFit::residual()
{
    QFETCH(QVector<double>, ys);
    QFETCH(double, eCorrection);
    QFETCH(double, z);
    LcfReferenceSnapshot line;
    line.used = true;
    line.minX = 0;
    line.maxX = 10;
    line.doubleNormalizedPreBase.append(0, 0);
    line.doubleNormalizedPreBase.append(10, 10);
    LcfReferenceSnapshot unused = line;
    unused.used = false;

    XafsSpectrum s;
    for (int i = 0; i < ys.size(); ++i)
        s.append(i + 1, ys.at(i));
    s.doubleNormalizedPreBase = s;
    s.dMut = 1;
    s.eCorrection = eCorrection;
    const LcfResult res = lcfFit(LcfVariant::Lcf, s, { line, unused }, 0, 30000, SuggestElm());

    QVERIFY(res.produced);
    QVERIFY(std::fabs(res.ratios.at(0) - 1.0) < 1e-12);
    QVERIFY2(std::fabs(res.z - z) < 1e-12, qPrintable(QString::number(res.z, 'g', 17)));
}

void TestLcfFit::referenceOffset_data()
{
    QTest::addColumn<double>("dE");
    QTest::newRow("dE 2 eV") << 2.0;
    QTest::newRow("dE 0") << 0.0;
    QTest::newRow("dE -1 eV") << -1.0;
}

void TestLcfFit::referenceOffset()
{
    QFETCH(double, dE);
    // The reference y = x from 0 to 10 eV, looked up at x + dE, covers [-dE, 10 - dE] of the
    // sample's axis. The sample is x + dE there (the reference itself: fraction 1) and far
    // off outside, so a fitting range that reaches beyond spoils the fraction; its point where
    // x + dE = 0 counts 1 in the residual, so a range that stops short changes z.
    LcfReferenceSnapshot line;
    line.used = true;
    line.dE = dE;
    line.minX = 0;
    line.maxX = 10;
    line.doubleNormalizedPreBase.append(0, 0);
    line.doubleNormalizedPreBase.append(10, 10);
    LcfReferenceSnapshot unused = line;
    unused.used = false;

    XafsSpectrum s;
    for (int x = -3; x <= 12; ++x)
        s.append(x, x >= -dE && x <= 10 - dE ? x + dE : 50.0);
    s.doubleNormalizedPreBase = s;
    s.dMut = 1;
    const LcfResult res = lcfFit(LcfVariant::Lcf, s, { line, unused }, -100, 30000, SuggestElm());

    QVERIFY(res.produced);
    QVERIFY(std::fabs(res.ratios.at(0) - 1.0) < 1e-12);
    // Eleven points in range, one of them 0, out of 16.
    QVERIFY2(std::fabs(res.z - 1.0 / 11 / 16) < 1e-15, qPrintable(QString::number(res.z)));
    // The curve starts at 0 eV at the lowest, whatever the references allow.
    QCOMPARE(res.fitted.points.first().x(), std::max(0.0, -dE));
    QCOMPARE(res.fitted.points.last().x(), 10 - dE);
}

void TestLcfFit::mlcfClamping_data()
{
    QTest::addColumn<QVector<double>>("weights");
    QTest::addColumn<QVector<double>>("ratios");
    QTest::addColumn<QVector<double>>("dMuts");

    // The negative coefficient gives 0 but still lowers the sum: 0.8 / (0.8 - 0.2).
    QTest::newRow("one negative") << QVector<double> { 0.8, -0.2 }
                                  << QVector<double> { 0.8 / 0.6, 0 } << QVector<double> { 0.8, 0 };
    // A sum that is not positive is taken as 0: the fractions are c / 0 and 0 / 0.
    QTest::newRow("both negative")
        << QVector<double> { -0.5, -0.3 } << QVector<double> { notANumber, notANumber }
        << QVector<double> { 0, 0 };
    QTest::newRow("negative sum") << QVector<double> { 0.2, -0.5 }
                                  << QVector<double> { qInf(), notANumber }
                                  << QVector<double> { 0.2, 0 };
}

void TestLcfFit::mlcfClamping()
{
    QFETCH(QVector<double>, weights);
    QFETCH(QVector<double>, ratios);
    QFETCH(QVector<double>, dMuts);
    const QVector<LcfReferenceSnapshot> rows = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(LcfVariant::Mlcf, rows, weights, 0.0, 1.0, 0.0);
    const LcfResult res = lcfFit(LcfVariant::Mlcf, s, rows, 0, 30000, SuggestElm());

    QVERIFY(res.produced);
    compareValues(res.ratios, ratios, 1e-9);
    compareValues(res.dMuts, dMuts, 1e-9);
}

void TestLcfFit::identicalReferences_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::newRow("LCF") << LcfVariant::Lcf;
    QTest::newRow("LCF old") << LcfVariant::LcfOld;
    QTest::newRow("MLCF") << LcfVariant::Mlcf;
}

void TestLcfFit::identicalReferences()
{
    QFETCH(LcfVariant, variant);
    const QVector<LcfReferenceSnapshot> rows = rowsOf({ 8980, 8980 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(variant, rows, { 0.4, 0.6 }, 0.0, 0.5, 0.0);
    const LcfResult res = lcfFit(variant, s, rows, 0, 30000, SuggestElm());

    // The system is singular and solved all the same: a result for both rows and a residual.
    QVERIFY(res.produced);
    QVERIFY(res.sendsNewZ());
    QCOMPARE(res.ratios.size(), 2);
    QCOMPARE(res.dMuts.size(), 2);
    QCOMPARE(res.rowShares.size(), 2);
    QVERIFY(!res.fitted.isEmpty());
    QVERIFY(std::isfinite(res.z));
}

void TestLcfFit::noResult_data()
{
    QTest::addColumn<LcfVariant>("variant");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("rows");
    QTest::addColumn<double>("dMut");

    QTest::newRow("LCF, no points") << LcfVariant::Lcf << 0 << 2 << 1.0;
    QTest::newRow("MLCF, no points") << LcfVariant::Mlcf << 0 << 4 << 1.0;
    QTest::newRow("LCF, one row") << LcfVariant::Lcf << 50 << 1 << 1.0;
    QTest::newRow("LCF old, no rows") << LcfVariant::LcfOld << 50 << 0 << 1.0;
    QTest::newRow("MLCF, one row") << LcfVariant::Mlcf << 50 << 1 << 1.0;
    // The row count is checked before the edge.
    QTest::newRow("LCF, one row, no edge") << LcfVariant::Lcf << 50 << 1 << 0.0;
}

void TestLcfFit::noResult()
{
    QFETCH(LcfVariant, variant);
    QFETCH(int, points);
    QFETCH(int, rows);
    QFETCH(double, dMut);
    Spectrum raw;
    for (int i = 0; i < points; ++i)
        raw.append(8950 + i, i < points / 2 ? 0.1 : 1.0);
    XafsSpectrum s(raw, QStringLiteral("sample"));
    s.dMut = dMut;
    QVector<LcfReferenceSnapshot> refs;
    for (int j = 0; j < rows; ++j)
        refs.append(row(8960 + 10 * j, true));
    const LcfResult res = lcfFit(variant, s, refs, 0, 30000, SuggestElm());

    QVERIFY(!res.produced);
    QVERIFY(!res.sendsNewZ());
    QVERIFY(res.ratios.isEmpty());
    QVERIFY(res.dMuts.isEmpty());
    QVERIFY(res.fitted.isEmpty());
}

void TestLcfFit::nanEnergyIsLogged()
{
    QVector<LcfReferenceSnapshot> rows = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(LcfVariant::Lcf, rows, { 0.3, 0.7 });
    rows[1].dE = notANumber;
    MessageCapture capture;
    const LcfResult res = lcfFit(LcfVariant::Lcf, s, rows, 0, 30000, SuggestElm());
    // Reported and looked up all the same: the fit still answers.
    QVERIFY(res.produced);
    QVERIFY(!capture.messages().isEmpty());
    QCOMPARE(capture.messages().first(),
        QStringLiteral("nan EeV in XafsSpectrum::doubleNormalizedPreBase"));
}

void TestLcfFit::runOfCorrectedBoxes_data()
{
    QTest::addColumn<int>("variant");
    QTest::newRow("LCF") << int(LcfVariant::Lcf);
    QTest::newRow("MLCF") << int(LcfVariant::Mlcf);
}

// A run's boxes differ by their energy correction; each thread keeps what it worked out for
// earlier boxes, by correction. Every box must get what a thread that never fitted before gives
// it, in any order, also when the range changes between two runs of the same corrections, and
// the exact mixtures their weights.
void TestLcfFit::runOfCorrectedBoxes()
{
    QFETCH(int, variant);
    const LcfVariant v = LcfVariant(variant);
    const QVector<LcfReferenceSnapshot> rows
        = LcfSamples::rowsOf({ 8980, 9000, 9020 }, { 1, 1, 1 }, { 0.0, 1.5, -2.0 });
    const QVector<double> corrections = { 0.0, 1.25, -2.5, 1.25, 0.7, 0.0 };
    const QVector<double> weights = { 0.5, 0.3, 0.2 };
    for (const double start : { 8900.0, 8910.0 }) {
        QVector<LcfResult> inTurn;
        for (double dE : corrections) {
            const XafsSpectrum s = LcfSamples::mixture(v, rows, weights, dE, 0.1, 1e-5);
            inTurn.append(lcfFitValues(v, s, rows, start, 9100));
        }
        for (int k = 0; k < corrections.size(); ++k) {
            LcfResult fresh;
            std::thread([&] {
                const XafsSpectrum s
                    = LcfSamples::mixture(v, rows, weights, corrections[k], 0.1, 1e-5);
                fresh = lcfFitValues(v, s, rows, start, 9100);
            }).join();
            compareBits(inTurn[k], fresh);
            for (int j = 0; j < 3 && v == LcfVariant::Lcf; ++j)
                QVERIFY(std::fabs(inTurn[k].ratios[j] - weights[j]) < 1e-9);
        }
    }
}

// A thread keeps what it worked out for the corrections it meets more than once, up to a
// bounded number of them; a run of more corrections than it keeps still gets every box right,
// the first time, when it comes back to one, and after it has forgotten it.
void TestLcfFit::manyCorrections()
{
    const QVector<LcfReferenceSnapshot> rows
        = LcfSamples::rowsOf({ 8980, 9000, 9020 }, { 1, 1, 1 }, { 0.0, 1.5, -2.0 });
    const QVector<double> weights = { 0.5, 0.3, 0.2 };
    const auto fitAt = [&](int k) {
        const XafsSpectrum s
            = LcfSamples::mixture(LcfVariant::Lcf, rows, weights, 0.003 * k, 0.1, 1e-5);
        return lcfFitValues(LcfVariant::Lcf, s, rows, 8900, 9100);
    };
    constexpr int corrections = 2000;
    QVector<LcfResult> first;
    for (int k = 0; k < corrections; ++k) {
        first.append(fitAt(k));
        if (k > 0)
            compareBits(fitAt(k - 1), first[k - 1]);
    }
    for (int k = 0; k < corrections; k += 97) {
        compareBits(fitAt(k), first[k]);
        LcfResult fresh;
        std::thread([&] { fresh = fitAt(k); }).join();
        compareBits(fresh, first[k]);
    }
}

// A run names the energies of its boxes, which then are not compared box by box; spectra
// without the name, or with another, are compared as ever.
void TestLcfFit::namedEnergies()
{
    const QVector<LcfReferenceSnapshot> rows
        = LcfSamples::rowsOf({ 8980, 9000, 9020 }, { 1, 1, 1 }, { 0.0, 1.5, -2.0 });
    const XafsSpectrum named = LcfSamples::mixture(LcfVariant::Lcf, rows, { 0.5, 0.3, 0.2 });
    // The same values on other energies, and on others again.
    XafsSpectrum moved = named;
    for (int i = 0; i < moved.size(); i += 7)
        moved.points[i].rx() += 0.1;
    XafsSpectrum movedAgain = named;
    for (int i = 3; i < movedAgain.size(); i += 11)
        movedAgain.points[i].rx() -= 0.1;
    const auto fresh = [&](const XafsSpectrum &s) {
        LcfResult r;
        std::thread([&] { r = lcfFitValues(LcfVariant::Lcf, s, rows, 8900, 9100); }).join();
        return r;
    };
    const LcfResult first = lcfFitValues(LcfVariant::Lcf, named, rows, 8900, 9100, 7);
    compareBits(first, fresh(named));
    compareBits(lcfFitValues(LcfVariant::Lcf, moved, rows, 8900, 9100), fresh(moved));
    compareBits(lcfFitValues(LcfVariant::Lcf, named, rows, 8900, 9100, 7), first);
    compareBits(lcfFitValues(LcfVariant::Lcf, moved, rows, 8900, 9100, 8), fresh(moved));
    compareBits(lcfFitValues(LcfVariant::Lcf, named, rows, 8900, 9100), first);
    compareBits(lcfFitValues(LcfVariant::Lcf, movedAgain, rows, 8900, 9100), fresh(movedAgain));
    QVERIFY(!sameBits(fresh(moved).z, first.z));
}

void TestLcfFit::avxAndPortableAgree_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("references");
    QTest::addColumn<double>("eCorrection");
    QTest::addColumn<double>("start"); // eV, the fitting range
    QTest::addColumn<int>("zeros"); // sample values set to 0 in the compared curve
    QTest::addColumn<bool>("nanValue"); // one sample value NaN

    // Ranges of 401, 400, 399 and 398 points, so that every count of points left after the
    // whole blocks of four is met.
    QTest::newRow("LCF 2 refs, 401 points")
        << int(LcfVariant::Lcf) << 2 << 0.0 << 8900.0 << 0 << false;
    QTest::newRow("LCF 3 refs, 400 points")
        << int(LcfVariant::Lcf) << 3 << 0.0 << 8900.5 << 0 << false;
    QTest::newRow("LCF 4 refs, 399 points")
        << int(LcfVariant::Lcf) << 4 << 0.0 << 8901.0 << 0 << false;
    QTest::newRow("LCF 5 refs, 398 points")
        << int(LcfVariant::Lcf) << 5 << 0.0 << 8901.5 << 0 << false;
    QTest::newRow("LCF 7 refs") << int(LcfVariant::Lcf) << 7 << 0.0 << 8900.0 << 0 << false;
    QTest::newRow("LCF zero values") << int(LcfVariant::Lcf) << 3 << 0.0 << 8900.0 << 3 << false;
    QTest::newRow("LCF NaN value") << int(LcfVariant::Lcf) << 2 << 0.0 << 8900.5 << 0 << true;
    QTest::newRow("LCF corrected") << int(LcfVariant::Lcf) << 3 << 1.25 << 8900.0 << 0 << false;
    QTest::newRow("LCF corrected, zero values")
        << int(LcfVariant::Lcf) << 3 << 0.7 << 8900.5 << 3 << false;
    QTest::newRow("MLCF corrected, 399 points")
        << int(LcfVariant::Mlcf) << 2 << -0.3 << 8901.0 << 0 << false;
    QTest::newRow("MLCF 2 refs") << int(LcfVariant::Mlcf) << 2 << 0.0 << 8900.0 << 0 << false;
    QTest::newRow("MLCF 3 refs, zero values")
        << int(LcfVariant::Mlcf) << 3 << 0.0 << 8901.0 << 2 << false;
    QTest::newRow("MLCF 6 refs") << int(LcfVariant::Mlcf) << 6 << 0.0 << 8900.5 << 0 << false;
}

// The sums over the points have an AVX form and a portable one; both give the same bits, as
// does the interactive fit, which shares them.
void TestLcfFit::avxAndPortableAgree()
{
    QFETCH(int, variant);
    QFETCH(int, references);
    QFETCH(double, eCorrection);
    QFETCH(double, start);
    QFETCH(int, zeros);
    QFETCH(bool, nanValue);
    const LcfVariant v = LcfVariant(variant);
    QVector<double> edges;
    QVector<int> used;
    QVector<double> dEs;
    QVector<double> weights;
    for (int j = 0; j < references; ++j) {
        edges.append(8970 + 7.0 * j);
        used.append(1);
        dEs.append(0.5 * j - 1.0);
        weights.append(1.0 / references + 0.01 * j);
    }
    const QVector<LcfReferenceSnapshot> rows = LcfSamples::rowsOf(edges, used, dEs);
    XafsSpectrum s = LcfSamples::mixture(v, rows, weights, eCorrection, 0.1, 1e-5);
    // Noise, so that the residual is not zero, and the requested zeros and NaN.
    QVector<QPointF> &target = s.doubleNormalizedPreBase.points;
    for (int i = 0; i < target.size(); ++i)
        target[i].ry() += 1e-3 * std::sin(12.9898 * i);
    for (int k = 0; k < zeros; ++k)
        target[150 + 37 * k].ry() = 0.0;
    if (nanValue)
        target[201].ry() = LcfSamples::notANumber;

    const bool hadAvx = useAvx();
    setUseAvx(true);
    const LcfResult wide = lcfFitValues(v, s, rows, start, 9100);
    const LcfResult interactive = lcfFit(v, s, rows, start, 9100, SuggestElm(), true);
    setUseAvx(false);
    const LcfResult portable = lcfFitValues(v, s, rows, start, 9100);
    setUseAvx(hadAvx);
    compareBits(wide, portable);
    compareBits(interactive, portable);
    QVERIFY(portable.produced);
    QVERIFY(nanValue ? std::isnan(portable.z) : std::isfinite(portable.z) && portable.z > 0);
}

QTEST_MAIN(TestLcfFit)
#include "tst_lcffit.moc"
