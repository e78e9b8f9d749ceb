// SPDX-License-Identifier: GPL-3.0-or-later
// Edge normalisation: edge guess, background-line fits, the gap rule, the bridges, the edge
// position and jump, the normalised curves and the edge suggestion.
#include "app/ReferenceTables.h"
#include "spectrum/CpuFeatures.h"
#include "spectrum/Spectrum.h"
#include "spectrum/VictLine.h"
#include "spectrum/XafsSpectrum.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>

using Values = QVector<double>;

namespace {

// y_i at x = x0 + i eV.
Spectrum evenlySpaced(double x0, const Values &y)
{
    Spectrum s;
    for (int i = 0; i < y.size(); ++i)
        s.append(x0 + i, y[i]);
    return s;
}

// The index doubles as the energy offset: point i lies at 9000 + i eV, so an expected edge of 9027
// below means index 27.
Spectrum sampled(int n, const std::function<double(int)> &y)
{
    Values v;
    for (int i = 0; i < n; ++i)
        v.append(y(i));
    return evenlySpaced(9000, v);
}

// Flat 0, a step to 5 at index 10 and a second step at index 30.
Spectrum twoSteps(double second)
{
    // The argument is the height of the second step, not the level it reaches: twoSteps(10) runs
    // through 0, 5 and 15.
    return sampled(60, [second](int i) { return i < 10 ? 0.0 : i < 30 ? 5.0 : 5.0 + second; });
}

// A copper K edge: arctan step of height `jump` at `edge` eV, white line just above it, on a
// background falling like λ³, beyond the edge damped a little as absorbers do.
Spectrum copperEdge(double edge, double jump, double noise)
{
    Spectrum s;
    // With the wavelength at the edge as unit, the cubic term is exactly 1 there and the
    // background passes through 0.4 + 0.3 = 0.7 at the edge.
    const double lambda0 = hcEVA / edge;
    // 501 points from 8800 to 9300 eV in steps of 1 eV. An edge at 8979 is point 179, so it falls
    // on a sample.
    for (int i = 0; i <= 500; ++i) {
        const double e = 8800 + i;
        const double lambda = hcEVA / e;
        const double background = 0.4 + 0.3 * std::pow(lambda / lambda0, 3);
        // The arctan is scaled to run from 0 to 1 and is 0.5 at the edge itself, so `jump` is the
        // full height and the edge lies at half of it.
        const double step = jump * (0.5 + std::atan((e - edge) / 1.5) / 3.141592653589793);
        const double whiteLine = 0.6 * jump * std::exp(-0.5 * std::pow((e - edge - 6) / 3, 2));
        const double wiggle = e > edge ? 0.03 * jump * std::sin((e - edge) / 9) : 0.0;
        // The noise is a fixed function of the index, bounded by `noise` in size. It looks
        // irregular but repeats from run to run, so the tolerances in the tests hold every time.
        s.append(e,
            background + step * (1 - 2e-4 * (e - edge)) + whiteLine + wiggle
                + noise * std::sin(i * 12.9898) * std::cos(i * 78.233));
    }
    return s;
}

// The edge guess is not kept; the pre-edge range ends dPreE from it.
double guessOf(const XafsSpectrum &x)
{
    return x.preLine.rangeEnd - x.dPreE;
}

// Compares bytes, so a NaN equals the same NaN and 0 differs from -0. The sizes are compared
// first, which keeps memcmp inside both buffers.
bool samePoints(const Spectrum &a, const Spectrum &b)
{
    return a.size() == b.size()
        && std::memcmp(a.points.constData(), b.points.constData(), sizeof(QPointF) * a.size()) == 0;
}

// The curves are compared by their bytes but the coefficients with ==, so a line with a NaN
// coefficient does not even equal itself. That suits finite data; spectra with NaN need
// sameNormalisationBits().
bool sameLine(const VictLine &a, const VictLine &b)
{
    return samePoints(a.curve, b.curve) && a.fitOk == b.fitOk && a.isLinear == b.isLinear
        && a.a0 == b.a0 && a.c3 == b.c3 && a.c4 == b.c4 && a.slope == b.slope && a.rms == b.rms
        && a.nUsed == b.nUsed && a.rangeStart == b.rangeStart && a.rangeEnd == b.rangeEnd
        && a.corrOn == b.corrOn && a.corrAbove == b.corrAbove && a.ctrl == b.ctrl;
}

// Covers what a normalisation leaves behind: both background lines, the four normalised curves,
// the edge position, the jump and the smoothed values. A new result that is not added here can
// change without bridges() noticing.
bool sameNormalisation(const XafsSpectrum &a, const XafsSpectrum &b)
{
    return sameLine(a.preLine, b.preLine) && sameLine(a.postLine, b.postLine)
        && samePoints(a.normalized, b.normalized)
        && samePoints(a.doubleNormalizedPreBase, b.doubleNormalizedPreBase)
        && samePoints(a.normalizedPostBase, b.normalizedPostBase)
        && samePoints(a.doubleNormalizedPostBase, b.doubleNormalizedPostBase) && a.midx == b.midx
        && a.dMut == b.dMut && a.smoothed == b.smoothed;
}

// Unlike ==, this accepts a NaN against the same NaN and tells 0 from -0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// sameNormalisation() to the bit, NaN included.
bool sameNormalisationBits(const XafsSpectrum &a, const XafsSpectrum &b)
{
    // The control points of a bridge are not compared here, only the curve, the flags and the
    // coefficients.
    const auto sameLineBits = [](const VictLine &k, const VictLine &l) {
        return samePoints(k.curve, l.curve) && k.fitOk == l.fitOk && k.isLinear == l.isLinear
            && sameBits(k.a0, l.a0) && sameBits(k.c3, l.c3) && sameBits(k.c4, l.c4)
            && sameBits(k.slope, l.slope) && sameBits(k.rms, l.rms) && k.nUsed == l.nUsed
            && sameBits(k.rangeStart, l.rangeStart) && sameBits(k.rangeEnd, l.rangeEnd)
            && k.corrOn == l.corrOn && k.corrAbove == l.corrAbove;
    };
    // The sizes of the smoothed values come before their memcmp: the && stops there if they
    // differ, so no bytes are read past the shorter array.
    return sameLineBits(a.preLine, b.preLine) && sameLineBits(a.postLine, b.postLine)
        && samePoints(a.normalized, b.normalized)
        && samePoints(a.doubleNormalizedPreBase, b.doubleNormalizedPreBase)
        && samePoints(a.normalizedPostBase, b.normalizedPostBase)
        && samePoints(a.doubleNormalizedPostBase, b.doubleNormalizedPostBase)
        && sameBits(a.midx, b.midx) && sameBits(a.dMut, b.dMut)
        && a.smoothed.size() == b.smoothed.size()
        && std::memcmp(
               a.smoothed.constData(), b.smoothed.constData(), sizeof(double) * a.smoothed.size())
        == 0;
}

// dPreE and dPostS are offsets from e0, so suggestion(9030, -5, 5) stands for the window 9025 to
// 9035. thJmp is the least ratio of jump to scatter; at its default of 0 a positive jump passes.
SuggestElm suggestion(double e0, double dPreE, double dPostS, double thJmp = 0)
{
    SuggestElm s;
    s.use = true;
    s.e0 = e0;
    s.dPreE = dPreE;
    s.dPostS = dPostS;
    s.thJmp = thJmp;
    return s;
}

} // namespace

// Constructing an XafsSpectrum runs the whole normalisation, so most tests build one and read its
// lines, edge position, jump and curves. Expected numbers are worked out by hand from simple
// spectra or recomputed from separate VictLine fits. The tests keep no members; the one thing that
// outlives a test is the setUseAvx() choice in linesAsFitted().
class TestNormalisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs a slot once for each row that the slot of the same name with _data has filled.
    // QFETCH finds the columns by name and needs exactly the type they were added with.
    void edgeGuess_data();
    void edgeGuess();
    void edgePosition_data();
    void edgePosition();
    void onePoint();
    void fallingSpectrum();
    void fitRefusesAndFlattens();
    void rmsRangeEnds_data();
    void rmsRangeEnds();
    void victoreenFitRecoversCoefficients();
    void parallelLines();
    void bridges_data();
    void bridges();
    void gapRule_data();
    void gapRule();
    void suggestionCheck_data();
    void suggestionCheck();
    void syntheticEdge_data();
    void syntheticEdge();
    void hostileSpectra_data();
    void hostileSpectra();
    void linesAsFitted_data();
    void linesAsFitted();
};

void TestNormalisation::edgeGuess_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    QTest::addColumn<SuggestElm>("suggest");
    QTest::addColumn<double>("guess");

    const SuggestElm none;
    // This row and the next two have no positive rise anywhere, so the guess falls back to the
    // first energy. A rise of zero does not count.
    QTest::newRow("one point") << evenlySpaced(9000, { 3 }) << none << 9000.0;
    QTest::newRow("falling") << sampled(40, [](int i) { return 10 - 0.1 * i; }) << none << 9000.0;
    QTest::newRow("flat") << sampled(40, [](int) { return 1.0; }) << none << 9000.0;
    // The smoothed step rises by exactly 1 over five points at each step: the first wins.
    QTest::newRow("first of equal rises") << twoSteps(5) << none << 9007.0;
    // The second step now rises by 2 per smoothed point against 1 at the first. The smoothed curve
    // starts to climb between 9027 and 9028, and the guess is the lower of the two.
    QTest::newRow("largest rise") << twoSteps(10) << none << 9027.0;
    // The window 9025 to 9035 leaves out the first step, which would otherwise win as the earlier
    // of two equal rises.
    QTest::newRow("window around the second step")
        << twoSteps(5) << suggestion(9030, -5, 5) << 9027.0;
    QTest::newRow("window below the data") << twoSteps(5) << suggestion(8000, -5, 5) << 9000.0;
    QTest::newRow("window above the data") << twoSteps(5) << suggestion(10000, -5, 5) << 9000.0;
    // No rise in the window: the first point of the whole spectrum, not of the window.
    QTest::newRow("window without a rise") << twoSteps(5) << suggestion(9020, -5, 5) << 9000.0;
    // The window does hold the point, but there is no second one to rise to.
    QTest::newRow("window of one point")
        << evenlySpaced(9000, { 3 }) << suggestion(9000, -5, 5) << 9000.0;
    // A corrected energy is the raw one minus the shift: the step at 9030 moves to 8930 and the
    // guess from 9027 to 8927.
    Spectrum shifted = twoSteps(5);
    shifted.shifted = true;
    shifted.shift = 100;
    // The window is given in corrected energies, the guess is a corrected energy.
    QTest::newRow("shifted, window around the second step")
        << shifted << suggestion(8930, -5, 5) << 8927.0;
}

void TestNormalisation::edgeGuess()
{
    QFETCH(Spectrum, spectrum);
    QFETCH(SuggestElm, suggest);
    const XafsSpectrum x(spectrum, "guess", 1, 0, suggest);
    QTEST(guessOf(x), "guess");
    // The post-edge range hangs on the same guess as the pre-edge range, so this also fails if the
    // two ranges were set from different guesses.
    QCOMPARE(x.postLine.rangeStart, guessOf(x) + x.dPostS);
}

void TestNormalisation::edgePosition_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    QTest::addColumn<double>("midx");

    // Zero far from the features, so that both lines are exactly 0 and the crossing level is
    // 0; the smoothed values are small integers.
    const auto features = [](std::initializer_list<std::pair<int, double>> values) {
        // 60 zeros from 9000 to 9059 with single points replaced. Five-point smoothing turns one
        // value of 5 into five values of 1, which is why the features are multiples of 5.
        Values y(60, 0.0);
        for (const auto &v : values)
            y[v.first] = v.second;
        return evenlySpaced(9000, y);
    };
    // Smoothed: -1 on 28..32, then 1 2 2 2 2 1 on 38..43: the level 0 is touched on both
    // sides but never crossed strictly.
    QTest::newRow("touching is no crossing")
        << features({ { 30, -5 }, { 40, 5 }, { 41, 5 } }) << 9000.0;
    // Smoothed ... -2 -1 1 2 ... around 31..34: points 32 and 33 both cross with a rise of 3.
    QTest::newRow("first of equal crossings")
        << features({ { 30, -5 }, { 31, -5 }, { 34, 5 }, { 35, 5 } }) << 9032.0;
}

// A point crosses when its two neighbours lie strictly on opposite sides of the level. At 9032
// they are -2 and 1, at 9033 -1 and 2, both a rise of 3, and the earlier wins. Without a crossing
// the edge falls back to the first energy.
void TestNormalisation::edgePosition()
{
    QFETCH(Spectrum, spectrum);
    const XafsSpectrum x(spectrum, "midx");
    // The expected energies rest on a crossing level of 0, so the test confirms first that both
    // lines are 0 at the edge. Against 0.0 QCOMPARE leaves no tolerance.
    QCOMPARE(x.preLine.value(x.midx), 0.0);
    QCOMPARE(x.postLine.value(x.midx), 0.0);
    QTEST(x.midx, "midx");
}

// One point is too few for a fit, so both lines stay at zero. An rms of 0 sets this case apart
// from a straight fit over an empty range, which reports 1.
void TestNormalisation::onePoint()
{
    const XafsSpectrum x(evenlySpaced(9000, { 2 }), "one");
    QCOMPARE(x.midx, 9000.0);
    QCOMPARE(x.dMut, 0.0);
    for (const VictLine *line : { &x.preLine, &x.postLine }) {
        QCOMPARE(line->a0, 0.0);
        QCOMPARE(line->slope, 0.0);
        QCOMPARE(line->fitOk, 0);
        QCOMPARE(line->rms, 0.0);
        QCOMPARE(line->nUsed, 0);
        QVERIFY(!line->corrOn);
    }
    // The pre-edge range starts at the first energy and the post-edge range ends at the last, here
    // the same point.
    QCOMPARE(x.preLine.rangeStart, 9000.0);
    QCOMPARE(x.postLine.rangeEnd, 9000.0);
    // The jump is 0 here, so the test asks for one value per point but not what that value is.
    for (const Spectrum *c : { &x.normalized, &x.doubleNormalizedPreBase, &x.normalizedPostBase,
             &x.doubleNormalizedPostBase })
        QCOMPARE(c->size(), 1);
    QCOMPARE(x.smoothed, Values { 2 });
}

void TestNormalisation::fallingSpectrum()
{
    const XafsSpectrum x(sampled(50, [](int i) { return 10 - 0.01 * i; }), "falling");
    QCOMPARE(guessOf(x), 9000.0);
    // Nothing below the first point: the pre-edge line is empty, the post-edge one exact.
    QCOMPARE(x.preLine.nUsed, 0);
    // An empty range gives a zero line with rms 1, so its scatter cannot be mistaken for a perfect
    // fit.
    QCOMPARE(x.preLine.rms, 1.0);
    QCOMPARE(x.preLine.a0, 0.0);
    QCOMPARE(x.postLine.fitOk, 1);
    // The post-edge line is 100 - 0.01 E. It reaches the zero pre-edge line at 10000 eV, while the
    // data end at 9049.
    QVERIFY(std::fabs(x.postLine.slope + 0.01) < 1e-9);
    // The lines would meet far above the data (k > 1): no bridge.
    QVERIFY(!x.preLine.corrOn);
    // The smoothed values cross no level upwards, so the edge is the first energy. The jump there
    // is the height of the post-edge line alone, about 10, because the pre-edge line is 0.
    QCOMPARE(x.midx, 9000.0);
    QCOMPARE(x.dMut, x.postLine.value(9000));
}

void TestNormalisation::fitRefusesAndFlattens()
{
    // Values that no fit below would produce, so that a refused fit which touches them shows up.
    VictLine line;
    line.a0 = 7;
    line.slope = 3;
    line.c3 = 2;
    line.corrOn = true;
    // Two points are too few even for a straight line. The coefficients survive the refusal, but
    // the new range is stored and an earlier bridge is switched off.
    QVERIFY(!line.fit(evenlySpaced(9000, { 1, 2 }), 9000, 9010, true));
    QCOMPARE(line.a0, 7.0);
    QCOMPARE(line.slope, 3.0);
    QVERIFY(!line.corrOn);
    QCOMPARE(line.rangeEnd, 9010.0);
    // Three points are enough for a straight line but not for the three coefficients of a
    // Victoreen curve. The line type is recorded although the fit is refused.
    QVERIFY(!line.fit(evenlySpaced(9000, { 1, 2, 3 }), 9000, 9010, false));
    QCOMPARE(line.isLinear, 0);
    QCOMPARE(line.a0, 7.0);
    QCOMPARE(line.c3, 2.0);

    // One point in range: the flat line through it.
    QVERIFY(!line.fit(evenlySpaced(9000, { 1, 2, 3 }), 9001, 9002, true));
    // The range is half open: of 9001 and 9002 only 9001 counts, with the value 2. The result is
    // false although the line is usable as a flat one.
    QCOMPARE(line.a0, 2.0);
    QCOMPARE(line.slope, 0.0);
    QCOMPARE(line.nUsed, 1);
    QCOMPARE(line.rms, 0.0);
    // None: zero, and rms 1.
    QVERIFY(!line.fit(evenlySpaced(9000, { 1, 2, 3 }), 9005, 9009, true));
    QCOMPARE(line.a0, 0.0);
    QCOMPARE(line.rms, 1.0);
    // An empty Victoreen range is a singular system.
    QVERIFY(!line.fit(evenlySpaced(9000, { 1, 2, 3, 4 }), 9005, 9009, false));
    // The four points pass the count check, so it is the solving that fails here, not the refusal
    // tested above.
    QCOMPARE(line.fitOk, 0);
}

void TestNormalisation::rmsRangeEnds_data()
{
    QTest::addColumn<bool>("linear");
    QTest::addColumn<int>("nUsed");
    // Straight lines count [start, end), Victoreen curves [start, end]; both fit [start, end).
    QTest::newRow("straight") << true << 5;
    QTest::newRow("Victoreen") << false << 6;
}

void TestNormalisation::rmsRangeEnds()
{
    QFETCH(bool, linear);
    // Exact on 9000..9004, far off at 9005.
    const Spectrum s = evenlySpaced(9000, { 1, 1, 1, 1, 1, 61, 1, 1 });
    // The outlier of 61 sits exactly on the end of the range. Neither fit sees it, so both give
    // the constant 1; only the scatter of the Victoreen curve includes it.
    VictLine line;
    QVERIFY(line.fit(s, 9000, 9005, linear));
    QTEST(line.nUsed, "nUsed");
    // The outlier lies 60 above the fitted 1, and 60 squared is 3600. Divided by the 6 counted
    // points, not by the degrees of freedom, the root is about 24.5.
    const double expected = linear ? 0.0 : std::sqrt(3600.0 / 6);
    QVERIFY2(std::fabs(line.rms - expected) < 1e-6, qPrintable(QString::number(line.rms)));
}

void TestNormalisation::victoreenFitRecoversCoefficients()
{
    const double a0 = 0.25;
    const double c3 = 0.4;
    const double c4 = -0.05;
    Spectrum s;
    // The energies run from 6000 to 15950, a factor of about 2.7. Over a narrow range λ³ and λ⁴
    // are nearly proportional and the two coefficients could not be told apart this closely.
    for (int i = 0; i < 200; ++i) {
        const double e = 6000 + 50 * i;
        const double lambda = hcEVA / e;
        s.append(e, a0 + c3 * std::pow(lambda, 3) + c4 * std::pow(lambda, 4));
    }
    VictLine line;
    // The upper end lies above the last energy, so all 200 points enter the fit.
    QVERIFY(line.fit(s, 6000, 20000, false));
    QCOMPARE(line.isLinear, 0);
    QVERIFY2(std::fabs(line.a0 - a0) < 1e-9, qPrintable(QString::number(line.a0, 'g', 17)));
    QVERIFY2(std::fabs(line.c3 - c3) < 1e-8, qPrintable(QString::number(line.c3, 'g', 17)));
    QVERIFY2(std::fabs(line.c4 - c4) < 1e-8, qPrintable(QString::number(line.c4, 'g', 17)));
    QVERIFY(line.rms < 1e-12);
    // value() is checked between the samples' fit and the defining formula a0 + c3 λ³ + c4 λ⁴,
    // here with λ³ factored out.
    QCOMPARE(line.value(7000), a0 + std::pow(hcEVA / 7000, 3) * (c3 + c4 * hcEVA / 7000));
}

void TestNormalisation::parallelLines()
{
    // The step of 1 sits on a common slope, so the lines are -18 + 0.002 E and -17 + 0.002 E: a0
    // is the value at energy 0, not at the start of the data.
    const XafsSpectrum x(
        sampled(60, [](int i) { return 0.002 * i + (i < 30 ? 0.0 : 1.0); }), "parallel");
    QVERIFY(std::fabs(x.preLine.slope - 0.002) < 1e-9);
    QVERIFY(std::fabs(x.postLine.slope - 0.002) < 1e-9);
    QVERIFY(!x.preLine.corrOn);
    QVERIFY(!x.postLine.corrOn);
    QVERIFY(x.preLine.curve.isEmpty());
    QVERIFY(x.postLine.curve.isEmpty());
    // The energies reach beyond the data, which cover 9000 to 9059. Without a bridge value() is
    // the plain straight line there too.
    for (double e = 8950; e < 9100; e += 3.7) {
        QCOMPARE(x.preLine.value(e), x.preLine.a0 + x.preLine.slope * e);
        QCOMPARE(x.postLine.value(e), x.postLine.a0 + x.postLine.slope * e);
    }
    QVERIFY(std::fabs(x.dMut - 1) < 1e-9);
    // Smoothing over five points spreads the step at 9030 over 9028 to 9032, so the crossing can
    // be placed a little to either side of its middle.
    QVERIFY(x.midx >= 9027 && x.midx <= 9032);
}

void TestNormalisation::bridges_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    QTest::addColumn<int>("lineType");
    QTest::addColumn<int>("bridged"); // 1 pre-edge line above, -1 post-edge line below, 0 none

    const Spectrum above
        = sampled(100, [](int i) { return i < 40 ? 0.01 * i : 1.39 - 0.005 * (i - 40); });
    const Spectrum below
        = sampled(100, [](int i) { return i < 40 ? 1 - 0.02 * i : 1.22 - 0.002 * (i - 40); });
    // The lines cross inside the data.
    const Spectrum crossing
        = sampled(100, [](int i) { return i < 40 ? 0.05 * i : 2.45 - 0.05 * (i - 40); });
    // The slopes differ by only 0.0001 and the lines meet at i = 10030, some 10000 eV above the
    // data.
    const Spectrum farApart
        = sampled(100, [](int i) { return i < 40 ? 0.001 * i : 1.039 + 0.0009 * (i - 40); });
    QTest::newRow("meeting above the edge") << above << 1 << 1;
    QTest::newRow("meeting below the edge") << below << 1 << -1;
    // The lines cross at 9044.5. That lies above the pre-edge range, so it is handled like a
    // meeting above the edge and the pre-edge line is the one that bends.
    QTest::newRow("crossing") << crossing << 1 << 1;
    QTest::newRow("meeting too far away (k > 1)") << farApart << 1 << 0;
    QTest::newRow("Victoreen, meeting above") << above << 0 << 0;
    QTest::newRow("Victoreen, meeting below") << below << 0 << 0;
    QTest::newRow("Victoreen, crossing") << crossing << 0 << 0;
}

void TestNormalisation::bridges()
{
    QFETCH(Spectrum, spectrum);
    QFETCH(int, lineType);
    QFETCH(int, bridged);
    XafsSpectrum x(spectrum, "bridge", lineType);
    const VictLine &pre = x.preLine;
    const VictLine &post = x.postLine;
    QCOMPARE(pre.corrOn, bridged == 1);
    QCOMPARE(post.corrOn, bridged == -1);
    QCOMPARE(pre.corrAbove, true);
    // The flag tells on which side of the fit range the curve replaces the line. It stays true
    // when there is no bridge and turns false only for the post-edge line bent below the edge.
    QCOMPARE(post.corrAbove, bridged != -1);

    // The uncorrected lines, as the bridge saw them.
    VictLine preFit = pre;
    // Copies with the bridge switched off, since value() on the originals would return the bent
    // curve where the test needs the straight line.
    VictLine postFit = post;
    preFit.corrOn = false;
    postFit.corrOn = false;
    if (lineType == 0) {
        // Victoreen lines are left crossing.
        QVERIFY(!pre.corrOn && !post.corrOn && pre.curve.isEmpty() && post.curve.isEmpty());
        // The order of the lines at the first and last energy is reversed, which proves that they
        // do cross and that nothing was done about it.
        if (QTest::currentDataTag() == QLatin1String("Victoreen, crossing")) {
            QVERIFY(pre.value(9000) < post.value(9000));
            QVERIFY(pre.value(9099) > post.value(9099));
        }
    } else if (bridged == 1) {
        const double e = pre.rangeEnd;
        const double g = post.rangeEnd;
        QCOMPARE(g, 9099.0);
        const double gap = postFit.value(e) - preFit.value(e);
        // k is half the distance from e to the meeting point, measured in units of g - e. Lines
        // that meet exactly at g give 0.5; k = 1 means they meet twice as far away as the data
        // reach, and beyond that no bridge is built.
        const double k = 0.5 * (e - gap / (post.slope - pre.slope) - e) / (g - e);
        QVERIFY(k <= 1);
        // The inner control points lie a horizontal distance o from the ends, along the slopes of
        // the two lines. The curve therefore leaves the pre-edge line without a kink and ends
        // parallel to the post-edge line.
        const double o = 0.1 * k * (g - e);
        // The curve ends below the post-edge line by k times half the gap at e, so the two keep a
        // distance at the last energy instead of meeting.
        const double endY = postFit.value(g) - k * gap / 2;
        QCOMPARE(pre.ctrl.size(), 4);
        QCOMPARE(pre.ctrl[0], QPointF(e, preFit.value(e)));
        QCOMPARE(pre.ctrl[1], QPointF(e + o, preFit.value(e) + pre.slope * o));
        QCOMPARE(pre.ctrl[2], QPointF(g - o, endY - post.slope * o));
        QCOMPARE(pre.ctrl[3], QPointF(g, endY));
        QCOMPARE(pre.curve.size(), 100);
        QCOMPARE(pre.curve.points.first(), pre.ctrl[0]);
        // t = 1 is not sampled: the curve ends just short of P3.
        const QPointF last = pre.curve.points.last();
        QVERIFY(last.x() < g && last.x() > g - 0.05 * (g - e));
        QVERIFY(std::fabs(last.y() - endY) < 0.05 * std::fabs(gap) + 1e-3);
        // At e itself the straight line still applies, above it the curve, also past the last
        // energy. The step of 1.3 puts most of the probes between samples.
        for (double E = e - 20; E < 9120; E += 1.3)
            QCOMPARE(pre.value(E), E > e ? pre.curve.valueAt(E) : preFit.value(E));
    } else if (bridged == -1) {
        // The mirror image of the case above: the bridge runs from the first energy to the start
        // of the post-edge range, and it is the post-edge line that bends.
        const double e = pre.rangeStart;
        const double g = post.rangeStart;
        QCOMPARE(e, 9000.0);
        const double xc = e - (postFit.value(e) - preFit.value(e)) / (post.slope - pre.slope);
        // Both differences are negative, so k is positive. As above it is half the distance to the
        // meeting point in units of the bridged stretch, now measured downwards from g.
        const double k = 0.5 * (xc - g) / (e - g);
        QVERIFY(k <= 1);
        const double o = 0.1 * k * (g - e);
        // The curve starts above the pre-edge line by k times half the gap. That gap is taken at
        // g, the inner end of the bridge, not at the first energy.
        const double startY = preFit.value(e) + k * (postFit.value(g) - preFit.value(g)) / 2;
        QCOMPARE(post.ctrl.size(), 4);
        QCOMPARE(post.ctrl[0], QPointF(e, startY));
        QCOMPARE(post.ctrl[1], QPointF(e + o, startY + pre.slope * o));
        QCOMPARE(post.ctrl[2], QPointF(g - o, postFit.value(g) - post.slope * o));
        QCOMPARE(post.ctrl[3], QPointF(g, postFit.value(g)));
        QCOMPARE(post.curve.size(), 100);
        QCOMPARE(post.curve.points.first(), post.ctrl[0]);
        // From g on the straight line applies, below it the curve, even at energies under the
        // first point.
        for (double E = 8980; E < g + 20; E += 1.3)
            QCOMPARE(post.value(E), E < g ? post.curve.valueAt(E) : postFit.value(E));
    } else {
        // The slopes do differ, so the bridge is missing because of the distance and not because
        // the lines are parallel.
        QVERIFY(post.slope != pre.slope);
        QVERIFY(pre.curve.isEmpty() && post.curve.isEmpty());
    }

    // Normalising again, after the other line type, or wrapping anew gives the same bits.
    const XafsSpectrum first = x;
    // normalize() works on an object that already has lines, offsets and perhaps a bridge.
    // Anything not reset would build up or linger: a gap offset added twice, or a bridge left from
    // straight lines after a Victoreen pass.
    x.normalize(lineType);
    QVERIFY(sameNormalisation(x, first));
    x.normalize(1 - lineType);
    x.normalize(lineType);
    QVERIFY(sameNormalisation(x, first));
    QVERIFY(sameNormalisation(XafsSpectrum(spectrum, "fresh", lineType), first));
}

void TestNormalisation::gapRule_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    QTest::addColumn<int>("lineType");
    QTest::addColumn<bool>("crossed");

    // High before a dip, lower after the rise out of it: the lines are crossed at the guess.
    const Spectrum dip = sampled(80, [](int i) {
        // The largest rise is the way out of the dip, with the guess at 9032. The straight lines
        // there are 5.32 before and 2.03 after the edge, a gap of -3.29.
        return i < 30 ? 5 + 0.01 * i : i < 35 ? 0.0 : 2 - 0.01 * (i - 35);
    });
    QTest::newRow("crossed, straight") << dip << 1 << true;
    QTest::newRow("crossed, Victoreen") << dip << 0 << true;
    QTest::newRow("in order") << twoSteps(5) << 1 << false;
}

void TestNormalisation::gapRule()
{
    QFETCH(Spectrum, spectrum);
    QFETCH(int, lineType);
    QFETCH(bool, crossed);
    const XafsSpectrum x(spectrum, "gap", lineType);
    const double guess = guessOf(x);
    // Fresh fits over the stored ranges give the lines before the gap rule. lineValue() reads the
    // line itself, leaving any bridge out.
    VictLine pre;
    VictLine post;
    pre.fit(x, x.preLine.rangeStart, x.preLine.rangeEnd, lineType == 1);
    post.fit(x, x.postLine.rangeStart, x.postLine.rangeEnd, lineType == 1);
    const double m = post.lineValue(guess) - pre.lineValue(guess);
    QCOMPARE(m < 0, crossed);
    const double moved = crossed ? 0.55 * std::fabs(m) : 0.0;
    // Only the constants move; the slopes and wavelength terms stay as fitted.
    QCOMPARE(x.preLine.a0, pre.a0 + moved);
    QCOMPARE(x.postLine.a0, post.a0 - moved);
    if (crossed) {
        // Each line moves by 0.55 |m|, the pre-edge one up and the post-edge one down, so the
        // distance grows from |m| to 2.1 |m| with the order unchanged. For straight lines through
        // the dip, -3.29 becomes -6.909.
        const double after = x.postLine.lineValue(guess) - x.preLine.lineValue(guess);
        QVERIFY2(std::fabs(after + 2.1 * std::fabs(m)) < 1e-9 * std::fabs(m),
            qPrintable(QString("%1 %2").arg(after).arg(m)));
    }
}

void TestNormalisation::suggestionCheck_data()
{
    QTest::addColumn<double>("e0");
    QTest::addColumn<double>("threshold"); // as a fraction of the thresholds below
    QTest::addColumn<bool>("absent");

    // threshold 1 means dMut / min(rms): above it the jump is lost in both lines' scatter.
    QTest::newRow("jump above both thresholds") << 8979.0 << 0.5 << false;
    // The jump is lost in the scatter of one line but not in that of the other. The edge counts as
    // absent only when both lines say so.
    QTest::newRow("jump between the thresholds") << 8979.0 << -1.0 << false;
    QTest::newRow("jump below both thresholds") << 8979.0 << 1.001 << true;
    // The window is 8930 to 8970, below the edge at 8979. In the next row it is 8990 to 9030,
    // above it.
    QTest::newRow("edge outside the window") << 8950.0 << 0.0 << true;
    QTest::newRow("edge above the window") << 9010.0 << 0.0 << true;
}

void TestNormalisation::suggestionCheck()
{
    QFETCH(double, e0);
    QFETCH(double, threshold);
    QFETCH(bool, absent);
    const Spectrum s = copperEdge(8979, 1.0, 0.05);
    // A first pass with thJmp 0 supplies the jump and the two scatters from which the real
    // thresholds are made. The same window and data give the second pass the same lines.
    const XafsSpectrum plain(s, "plain", 1, 0, suggestion(8979, -20, 20, 0));
    const double lower = std::min(plain.preLine.rms, plain.postLine.rms);
    const double upper = std::max(plain.preLine.rms, plain.postLine.rms);
    // If the scatters were nearly equal, a threshold halfway between the two limits would not test
    // anything.
    QVERIFY(upper > 1.2 * lower);
    // -1: halfway between dMut / max(rms) and dMut / min(rms).
    const double thJmp = threshold < 0 ? 0.5 * (plain.dMut / upper + plain.dMut / lower)
                                       : threshold * plain.dMut / lower;

    const XafsSpectrum x(s, "checked", 1, 0, suggestion(e0, -20, 20, thJmp));
    if (absent) {
        // An absent edge is reported at the suggested energy with a jump of 0, whatever the search
        // itself found.
        QCOMPARE(x.midx, e0);
        QCOMPARE(x.dMut, 0.0);
    } else {
        QCOMPARE(x.midx, plain.midx);
        QCOMPARE(x.dMut, plain.dMut);
    }
    // The normalised curves keep the jump that was found.
    QVERIFY(std::isfinite(x.normalized.points[250].y()));
}

void TestNormalisation::syntheticEdge_data()
{
    QTest::addColumn<int>("lineType");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("shift");
    QTest::addColumn<bool>("suggest");

    QTest::newRow("straight") << 1 << 0.0 << 0.0 << false;
    QTest::newRow("Victoreen") << 0 << 0.0 << 0.0 << false;
    QTest::newRow("straight, noisy") << 1 << 0.01 << 0.0 << false;
    QTest::newRow("Victoreen, noisy") << 0 << 0.01 << 0.0 << false;
    QTest::newRow("shifted") << 1 << 0.0 << 4.5 << false;
    QTest::newRow("suggested") << 1 << 0.01 << 0.0 << true;
    QTest::newRow("shifted and suggested") << 0 << 0.01 << -3.0 << true;
}

void TestNormalisation::syntheticEdge()
{
    QFETCH(int, lineType);
    QFETCH(double, noise);
    QFETCH(double, shift);
    QFETCH(bool, suggest);
    const double edge = 8979;
    const double jump = 0.8;
    Spectrum s = copperEdge(edge, jump, noise);
    s.shifted = shift != 0;
    s.shift = shift;
    // The suggestion is given in corrected energies, so the shift is taken off the edge: with a
    // shift of 4.5 the edge is at 8974.5, with -3 at 8982.
    const SuggestElm elm = suggest ? suggestion(edge - shift, -20, 20, 1) : SuggestElm();
    const XafsSpectrum x(s, "Cu", lineType, 0, elm);

    // The edge is one of the sampled energies, 1 eV apart, so the tolerance is one sample.
    QVERIFY2(std::fabs(x.midx - (edge - shift)) <= 1,
        qPrintable(QString("edge at %1").arg(x.midx, 0, 'f', 3)));
    QVERIFY2(std::fabs(x.dMut / jump - 1) < 0.05, qPrintable(QString("jump %1").arg(x.dMut)));
    // Flat before the edge, about 1 after it.
    const int n = x.size();
    QCOMPARE(x.doubleNormalizedPreBase.size(), n);
    // 60 eV below and 150 eV above the edge the step and the white line have died away, leaving
    // the background and the small wiggle.
    const double before = x.doubleNormalizedPreBaseAt(edge - shift - 60);
    const double after = x.doubleNormalizedPreBaseAt(edge - shift + 150);
    QVERIFY2(std::fabs(before) < 0.05, qPrintable(QString::number(before)));
    QVERIFY2(std::fabs(after - 1) < 0.1, qPrintable(QString::number(after)));
    for (int i = 0; i < n; i += 37) {
        const double e = x.doubleNormalizedPreBase.points[i].x();
        // The normalised curves carry corrected energies while the spectrum keeps its raw ones, so
        // the lines must be read at the corrected energy.
        QCOMPARE(e, x.points[i].x() - shift);
        const double pre = x.preLine.value(e);
        const double post = x.postLine.value(e);
        const double y = x.points[i].y();
        // Two curves divide by the jump at the edge, two by the local distance between the lines.
        // Within each pair the curves differ by exactly 1, depending on whether the post-edge line
        // is placed at 1 or at 0.
        QCOMPARE(x.normalized.points[i].y(), (y - post) / x.dMut + 1);
        QCOMPARE(x.normalizedPostBase.points[i].y(), (y - post) / x.dMut);
        QCOMPARE(x.doubleNormalizedPostBase.points[i].y(), (y - post) / (post - pre));
        QCOMPARE(x.doubleNormalizedPreBase.points[i].y(), (y - pre) / (post - pre));
    }
}

void TestNormalisation::hostileSpectra_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    const double nan = qQNaN();
    const double inf = qInf();
    Spectrum edge = copperEdge(8979, 1, 0);
    Spectrum s;

    s = edge;
    s.points[200].setY(nan);
    QTest::newRow("NaN value") << s;
    s = edge;
    s.points[200].setX(nan);
    QTest::newRow("NaN energy") << s;
    s = edge;
    s.points[200].setY(inf);
    QTest::newRow("infinite value") << s;
    s = edge;
    // The first energy is also the fallback for the guess and for the edge.
    s.points[0].setX(-inf);
    QTest::newRow("infinite energy") << s;
    s = Spectrum();
    // 37 and 100 share no factor, so each energy from 9000 to 9099 comes once, in the order 9000,
    // 9037, 9074, 9011 and so on.
    for (int i = 0; i < 100; ++i)
        s.append(9000 + ((i * 37) % 100), i % 3);
    QTest::newRow("unsorted") << s;
    // Built ascending; hostileSpectra() recognises the row by its name and reverses the points.
    QTest::newRow("descending") << sampled(50, [](int i) { return i; });
    s = Spectrum();
    for (int i = 0; i < 50; ++i)
        s.append(9000, i);
    QTest::newRow("one energy") << s;
    s = Spectrum();
    // Sums of such values can overflow, and at energy 0 the wavelength is not finite.
    for (int i = 0; i < 50; ++i)
        s.append(i - 25, 1e308 * (i % 2 ? 1 : -1));
    QTest::newRow("huge values, energies through 0") << s;
    QTest::newRow("two points") << evenlySpaced(9000, { 1, 2 });
    s = Spectrum();
    for (int i = 0; i < 50; ++i)
        s.append(nan, nan);
    QTest::newRow("all NaN") << s;
}

void TestNormalisation::hostileSpectra()
{
    QFETCH(Spectrum, spectrum);
    const int n = spectrum.size();
    // Both line types run with and without a suggestion. The checks are about structure alone:
    // sizes, complete bridges and an edge taken from the data, not about sensible values.
    for (int lineType : { 1, 0 }) {
        for (bool suggest : { false, true }) {
            Spectrum s = spectrum;
            if (QTest::currentDataTag() == QLatin1String("descending")) {
                s = Spectrum();
                for (int i = n - 1; i >= 0; --i)
                    s.append(spectrum.points[i].x(), spectrum.points[i].y());
            }
            const XafsSpectrum x(
                s, "hostile", lineType, 0, suggest ? suggestion(9000, -20, 20, 1) : SuggestElm());
            QCOMPARE(x.smoothed.size(), n);
            for (const Spectrum *c : { &x.normalized, &x.doubleNormalizedPreBase,
                     &x.normalizedPostBase, &x.doubleNormalizedPostBase })
                QCOMPARE(c->size(), n);
            for (const VictLine *line : { &x.preLine, &x.postLine })
                QVERIFY(line->curve.size() == 0 || line->curve.size() == 100);
            // The edge is always one of the energies (or the suggested one).
            bool found = suggest && x.midx == 9000;
            // Compared by bytes because the edge may be a NaN energy, which == would not find. The
            // spectra are not shifted, so raw and corrected energies agree.
            for (int i = 0; i < n && !found; ++i) {
                const double e = x.points[i].x();
                found = std::memcmp(&e, &x.midx, sizeof(double)) == 0;
            }
            QVERIFY(found);
            // The results are ignored: the calls have to return for energies far outside the data,
            // at 0 and at NaN, where a search by comparison finds no place.
            for (double e : { -1e9, 0.0, 8979.0, 9000.5, 1e9, qQNaN() }) {
                x.doubleNormalizedPreBase.valueAt(e);
                x.preLine.value(e);
                x.postLine.value(e);
            }
        }
    }
}

void TestNormalisation::linesAsFitted_data()
{
    QTest::addColumn<Spectrum>("spectrum");
    QTest::addColumn<double>("shift");
    const double nan = qQNaN();
    const Spectrum edge = copperEdge(8979, 0.8, 0.01);
    Spectrum s;

    QTest::newRow("edge") << edge << 0.0;
    QTest::newRow("edge, shifted") << edge << 4.5;
    // -0 compares equal to 0 but has other bits, so the row shows whether the sign of a zero shift
    // leaks into the results.
    QTest::newRow("edge, shifted by -0") << edge << -0.0;
    // Straight lines bridged above and below the edge.
    QTest::newRow("bridged above")
        << sampled(100, [](int i) { return i < 40 ? 0.01 * i : 1.39 - 0.005 * (i - 40); }) << 0.0;
    QTest::newRow("bridged below")
        << sampled(100, [](int i) { return i < 40 ? 1 - 0.02 * i : 1.22 - 0.002 * (i - 40); })
        << 0.0;
    // Lines crossed at the guess, which the gap rule moves apart.
    QTest::newRow("crossed") << sampled(80, [](int i) {
        return i < 30 ? 5 + 0.01 * i : i < 35 ? 0.0 : 2 - 0.01 * (i - 35);
    }) << 0.0;
    s = edge;
    // The points at 8900 and 8901 trade places, so one pair is out of order in an otherwise
    // ascending pre-edge range.
    std::swap(s.points[100], s.points[101]);
    QTest::newRow("two energies swapped") << s << 0.0;
    s = edge;
    // The energies still never fall, but 8949 occurs twice: ascending without being strictly so.
    s.points[150].setX(s.points[149].x());
    QTest::newRow("repeated energy") << s << 0.0;
    s = edge;
    s.points[40].setX(nan);
    QTest::newRow("NaN energy") << s << 0.0;
    s = edge;
    s.points[300].setY(nan);
    QTest::newRow("NaN value") << s << 0.0;
    // Spectra too short for full ranges, with lengths that mostly leave a remainder when several
    // points are taken at a time. With 5 points the values are 0.2, 0.21, 1.08, 1.07 and 1.06.
    for (int n : { 3, 4, 5, 7, 9 }) {
        s = Spectrum();
        for (int i = 0; i < n; ++i)
            s.append(8970.0 + 3 * i, i < n / 2 ? 0.2 + 0.01 * i : 1.1 - 0.01 * i);
        QTest::newRow(qPrintable(QString("%1 points").arg(n))) << s << 0.0;
    }
}

// Whatever way the normalisation takes to its background lines (energies that ascend or not,
// fast passes or portable ones), each line is the one fit() gives over its range: the same
// coefficients, scatter and points, but for the offset the gap rule adds.
void TestNormalisation::linesAsFitted()
{
    QFETCH(Spectrum, spectrum);
    QFETCH(double, shift);
    // Set even for a shift of 0, so that the rows with 0 and -0 go through the correction as well.
    spectrum.shifted = true;
    spectrum.shift = shift;
    // The choice holds for the whole program, not for one spectrum, so it is remembered here and
    // put back in the last line.
    const bool hadAvx = useAvx();
    for (int lineType : { 1, 0 }) {
        XafsSpectrum normalised[2];
        for (int wide : { 0, 1 }) {
            setUseAvx(wide == 1);
            normalised[wide] = XafsSpectrum(spectrum, "fitted", lineType);
            const XafsSpectrum &x = normalised[wide];
            VictLine pre;
            VictLine post;
            // The expected lines are fitted while the same setting is active as for the
            // normalisation, over the ranges it stored.
            pre.fit(x, x.preLine.rangeStart, x.preLine.rangeEnd, lineType == 1);
            post.fit(x, x.postLine.rangeStart, x.postLine.rangeEnd, lineType == 1);
            const double guess = guessOf(x);
            // A fresh fit has no bridge, so value() gives the line itself. With a NaN gap the
            // comparison below is false and nothing is moved.
            const double gap = post.value(guess) - pre.value(guess);
            const double moved = gap < 0 ? 0.55 * std::fabs(gap) : 0.0;
            for (auto [fitted, line] :
                { std::pair(&pre, &x.preLine), std::pair(&post, &x.postLine) }) {
                const QString what = QString("line type %1, %2, %3")
                                         .arg(lineType)
                                         .arg(wide ? "fast" : "portable")
                                         .arg(fitted == &pre ? "pre" : "post");
                QVERIFY2(line->fitOk == fitted->fitOk, qPrintable(what));
                QVERIFY2(line->isLinear == fitted->isLinear, qPrintable(what));
                // The offset enters a0 alone, upwards for the pre-edge line and downwards for the
                // post-edge one. Any NaN is accepted against any other, since its bits may depend
                // on the order of the arithmetic.
                for (auto [a, b] :
                    { std::pair(line->slope, fitted->slope), std::pair(line->c3, fitted->c3),
                        std::pair(line->c4, fitted->c4), std::pair(line->rms, fitted->rms),
                        std::pair(line->a0, fitted->a0 + (fitted == &pre ? moved : -moved)) })
                    QVERIFY2(sameBits(a, b) || (std::isnan(a) && std::isnan(b)),
                        qPrintable(QString("%1: %2 against %3").arg(what).arg(a).arg(b)));
                QVERIFY2(line->nUsed == fitted->nUsed, qPrintable(what));
            }
        }
        // Portable and fast results must also agree with each other, which extends the check to
        // the edge position, the jump, the bridges and the normalised curves.
        QVERIFY(sameNormalisationBits(normalised[0], normalised[1]));
    }
    setUseAvx(hadAvx);
}

QTEST_APPLESS_MAIN(TestNormalisation)
#include "tst_normalisation.moc"
