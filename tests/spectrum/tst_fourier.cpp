// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier engine behind the plot's "FFT" view and the Fourier diagnostic.
#include "spectrum/FourierEngine.h"
#include "spectrum/Spectrum.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <vector>

namespace {

// Checks a Fourier engine against a plain summation and against results that follow from theory.
// Each test sizes the engine first, then feeds it a curve or a raw array, and then reads the
// magnitudes and the complex output. The engine takes its length from the size set on it and not
// from the curve, so a shorter curve counts as padded with zeros and a longer one as cut. Further
// tests cover resizing, an engine without buffers, and a forward and backward round trip.
Spectrum curveOf(const std::vector<double> &ys)
{
    Spectrum c;
    for (size_t i = 0; i < ys.size(); ++i)
        c.append(8000.0 + double(i), ys[i]);
    return c;
}

// X_k = sum_j y_j exp(-2 pi i j k / n) over the first min(n, size) values: what the engine
// must give for a curve padded with zeros or cut at n.
std::vector<std::complex<double>> directDft(const std::vector<double> &ys, int n)
{
    std::vector<std::complex<double>> result(static_cast<size_t>(n));
    // With n = 8 and 5 values the three missing terms would be zero, so leaving them out equals
    // padding; with n = 6 and 11 values the last five are ignored.
    const int m = std::min(n, int(ys.size()));
    for (int k = 0; k < n; ++k) {
        std::complex<double> sum;
        // The angle divides by n, not m, because padding changes the frequency grid. The indices
        // become double before they are multiplied, so the division is not an integer one.
        for (int j = 0; j < m; ++j)
            sum += ys[size_t(j)]
                * std::polar(1.0, -2.0 * std::acos(-1.0) * double(j) * double(k) / n);
        result[size_t(k)] = sum;
    }
    return result;
}

// The absolute values add up to 37, which bounds the magnitude of any bin and fits the tolerances
// scaled by 50 below. A data row must not ask for more than these 11 values.
const std::vector<double> samples { 3.0, -1.5, 4.25, 0.5, 9.0, -2.0, 6.5, 1.0, 0.25, -7.0, 2.0 };

} // namespace

class TestFourier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constantCurve_data();
    void constantCurve();
    void matchesDirectSum_data();
    void matchesDirectSum();
    void sameSizeKeepsEverything();
    void sizeChange();
    void noBuffers_data();
    void noBuffers();
    void backwardUndoesForwardTimesN();
};

void TestFourier::constantCurve_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("c");
    QTest::newRow("8 x 2.5") << 8 << 2.5;
    QTest::newRow("odd length, negative") << 7 << -1.25;
    QTest::newRow("one point") << 1 << 3.0;
    QTest::newRow("100 x 1000") << 100 << 1000.0;
}

void TestFourier::constantCurve()
{
    QFETCH(int, n);
    QFETCH(double, c);
    FourierEngine engine;
    engine.setSize(n);
    engine.setSpectrum(curveOf(std::vector<double>(size_t(n), c)));
    const QVector<double> &mag = engine.magnitudes();
    QCOMPARE(mag.size(), n);
    // Bin 0 is the plain sum, and a magnitude drops the sign: 7 points of -1.25 give 8.75.
    QCOMPARE(mag[0], n * std::fabs(c));
    // The phases of a constant cancel in the other bins up to rounding, so the limit grows with
    // the sum: 1e-7 for 100 points of 1000. One point has no other bins.
    for (int i = 1; i < n; ++i)
        QVERIFY2(mag[i] < 1e-12 * n * std::fabs(c), qPrintable(QString::number(i)));
}

void TestFourier::matchesDirectSum_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("points");
    QTest::newRow("shorter curve is padded") << 8 << 5;
    QTest::newRow("same length") << 11 << 11;
    QTest::newRow("longer curve is cut") << 6 << 11;
    QTest::newRow("empty curve") << 4 << 0;
}

void TestFourier::matchesDirectSum()
{
    QFETCH(int, n);
    QFETCH(int, points);
    const std::vector<double> ys(samples.begin(), samples.begin() + points);
    FourierEngine engine;
    engine.setSize(n);
    engine.setSpectrum(curveOf(ys));
    const auto expected = directDft(ys, n);
    const QVector<double> &mag = engine.magnitudes();
    const fftw_complex *out = engine.forwardResult();
    QCOMPARE(mag.size(), n);
    double sum = 0;
    // Bin 0 of the cut row covers the first six samples only, 13.25 in place of 16 for the whole
    // list.
    for (int j = 0; j < std::min(n, points); ++j)
        sum += ys[size_t(j)];
    QCOMPARE(mag[0], std::fabs(sum));
    for (int k = 0; k < n; ++k) {
        const auto &e = expected[size_t(k)];
        QVERIFY(std::fabs(out[k][0] - e.real()) < 1e-12 * 50);
        QVERIFY(std::fabs(out[k][1] - e.imag()) < 1e-12 * 50);
        QVERIFY(std::fabs(mag[k] - std::abs(e)) < 1e-12 * 50);
    }
}

void TestFourier::sameSizeKeepsEverything()
{
    FourierEngine engine;
    engine.setSize(8);
    engine.setSpectrum(curveOf(samples));
    // This has to be a copy, since the engine's own array is what it is compared with later.
    const QVector<double> before = engine.magnitudes();
    const fftw_complex *buffer = engine.forwardResult();
    engine.setSize(8);
    QCOMPARE(engine.size(), 8);
    QCOMPARE(engine.forwardResult(), buffer);
    QCOMPARE(engine.magnitudes(), before);
    // The kept plan still runs on the kept buffers.
    engine.setSpectrum(curveOf({ 1.0 }));
    // A single 1 followed by zeros has magnitude 1 in each bin. Samples left over from the
    // previous curve in the input buffer would show up here.
    for (double m : engine.magnitudes())
        QCOMPARE(m, 1.0);
}

void TestFourier::sizeChange()
{
    FourierEngine engine;
    engine.setSize(16);
    engine.setSpectrum(curveOf(samples));
    engine.setSize(5);
    QCOMPARE(engine.size(), 5);
    QCOMPARE(engine.magnitudes().size(), 5);
    engine.setSpectrum(curveOf(samples));
    const auto expected = directDft(samples, 5);
    for (int k = 0; k < 5; ++k)
        QVERIFY(std::fabs(engine.magnitudes()[k] - std::abs(expected[size_t(k)])) < 1e-11);

    // Size 0 gives the buffers up, and the engine must still accept a new size afterwards.
    engine.setSize(0);
    QCOMPARE(engine.size(), 0);
    QVERIFY(engine.magnitudes().isEmpty());
    QVERIFY(!engine.forwardResult());
    engine.setSize(3);
    engine.setSpectrum(curveOf({ 2.0, 2.0, 2.0 }));
    QCOMPARE(engine.magnitudes()[0], 6.0);
}

void TestFourier::noBuffers_data()
{
    QTest::addColumn<int>("n");
    QTest::newRow("never sized") << 0;
    QTest::newRow("negative") << -4;
}

void TestFourier::noBuffers()
{
    QFETCH(int, n);
    FourierEngine engine;
    engine.setSize(n);
    QCOMPARE(engine.size(), 0);
    engine.setSpectrum(curveOf(samples));
    // Without buffers, input and backward calls have to return without touching anything; the
    // arrays only supply valid pointers.
    const double values[2] = { 1.0, 2.0 };
    engine.setRealInput(values);
    fftw_complex spectrum[2] = { { 1.0, 0.0 }, { 0.0, 1.0 } };
    engine.backward(spectrum);
    QVERIFY(engine.magnitudes().isEmpty());
    QVERIFY(!engine.forwardResult());
    QVERIFY(!engine.backwardResult());
}

void TestFourier::backwardUndoesForwardTimesN()
{
    // FFTW scales neither way, so forward then backward gives n times the input.
    const int n = 6;
    const double values[n] = { 1.0, -2.0, 0.5, 4.0, 3.0, -1.0 };
    FourierEngine engine;
    engine.setSize(n);
    engine.setRealInput(values);
    const auto expected = directDft(std::vector<double>(values, values + n), n);
    for (int k = 0; k < n; ++k)
        QVERIFY(std::fabs(engine.magnitudes()[k] - std::abs(expected[size_t(k)])) < 1e-12 * 20);
    engine.backward(engine.forwardResult());
    const fftw_complex *back = engine.backwardResult();
    for (int i = 0; i < n; ++i) {
        // The second value, -2, comes back as -12. The imaginary part returns to zero because the
        // input was real.
        QVERIFY(std::fabs(back[i][0] - n * values[i]) < 1e-12 * 20);
        QVERIFY(std::fabs(back[i][1]) < 1e-12 * 20);
    }
}

QTEST_APPLESS_MAIN(TestFourier)
#include "tst_fourier.moc"
