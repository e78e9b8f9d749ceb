// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

using Doubles = QVector<double>;
Q_DECLARE_METATYPE(BoxSpectrumSettings)

namespace {

// A 4 x 3 float frame at an energy.
TiffData *frameOf(double eV, const std::function<double(int, int)> &valueAt)
{
    auto *f = new TiffData;
    f->allocateRows(TiffData::Float32, 4, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            static_cast<float *>(f->rows[size_t(r)].get())[c] = float(valueAt(c, r));
    }
    f->updateRange();
    f->energy = eV;
    return f;
}

TiffData *constantFrame(double eV, double v)
{
    return frameOf(eV, [v](int, int) { return v; });
}

Doubles ys(const Spectrum &s)
{
    Doubles out;
    for (int i = 0; i < s.size(); ++i)
        out.append(s.yAt(i));
    return out;
}

Doubles xs(const Spectrum &s)
{
    Doubles out;
    for (int i = 0; i < s.size(); ++i)
        out.append(s.xAt(i));
    return out;
}

bool closeTo(const Doubles &a, const Doubles &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::isinf(a[i]) && a[i] == b[i])
            continue;
        if (!(std::abs(a[i] - b[i]) <= 1e-12 * qMax(1.0, std::abs(b[i]))))
            return false;
    }
    return true;
}

} // namespace

class TestBoxSpectrum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void spectrumAt_data();
    void spectrumAt();
    void reusesTheCurve();
    void rawAndProfiles();
    void splitOverTwoThreads();

private:
    // I1: constant frames 2, 4, 8 at 100, 110, 120 eV; I0: 16 and 32 at 105 and 115 eV.
    FrameList i1;
    FrameList i0;
    TiffData *dark = nullptr;
    XafsSpectrum totalI0;
    Doubles i1Levels { 0.5, 1, 1.5 };
    Doubles i0Levels { 0.25 };
};

void TestBoxSpectrum::initTestCase()
{
    i1 << constantFrame(100, 2) << constantFrame(110, 4) << constantFrame(120, 8);
    i0 << constantFrame(105, 16) << constantFrame(115, 32);
    dark = constantFrame(0, 1);
    // A total-I0 record shorter than the stack: two raw points, two I0 values.
    totalI0.append(100, 0.1);
    totalI0.append(110, 0.2);
    totalI0.i0.append(100, 6);
    totalI0.i0.append(110, 12);
}

void TestBoxSpectrum::cleanupTestCase()
{
    deleteFrames(i1);
    deleteFrames(i0);
    delete dark;
}

void TestBoxSpectrum::spectrumAt_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<BoxSpectrumSettings>("settings");
    QTest::addColumn<Doubles>("expected");

    const double inf = std::numeric_limits<double>::infinity();
    BoxSpectrumSettings s;
    s.hw = 0;
    s.vw = 0;
    QTest::newRow("single pixel: -ln of the value")
        << 1 << 1 << s << Doubles { std::log(1 / 2.), std::log(1 / 4.), std::log(1 / 8.) };
    s.useI0 = true;
    // I0 at 100 eV extrapolates along the first two I0 frames (8); at 120 eV along the last
    // two (40); 110 eV lies between them (24).
    QTest::newRow("I0 interpolated and extrapolated")
        << 1 << 1 << s << Doubles { std::log(8 / 2.), std::log(24 / 4.), std::log(40 / 8.) };
    s.fluo = true;
    QTest::newRow("fluorescence") << 1 << 1 << s << Doubles { 2 / 8., 4 / 24., 8 / 40. };
    s.totalI0 = &totalI0;
    QTest::newRow("total I0 shorter than the stack, fluorescence")
        << 1 << 1 << s << Doubles { 2 / 6., 4 / 12., inf };
    s.fluo = false;
    QTest::newRow("total I0 shorter than the stack")
        << 1 << 1 << s << Doubles { std::log(6 / 2.), std::log(12 / 4.), 1 };
    s.totalI0 = nullptr;
    s.dark = dark;
    s.i1ExpTime = 100;
    s.i0ExpTime = 25;
    // dark1 = 1 / 50 * 100 = 2, dark0 = 0.5: the first I1 becomes 0 and gives 1.
    QTest::newRow("dark frame") << 1 << 1 << s
                                << Doubles { 1, std::log(23.5 / 2.), std::log(39.5 / 6.) };
    s.darkExpTime = 0;
    // Exposure 0: the dark frame's value 1 is subtracted from I1 and I0 unscaled.
    QTest::newRow("dark frame without exposure time")
        << 1 << 1 << s << Doubles { std::log(7 / 1.), std::log(23 / 3.), std::log(39 / 7.) };
    s.darkExpTime = 50;

    BoxSpectrumSettings box;
    box.hw = 1;
    box.vw = 1;
    QTest::newRow("box past the corner counts all nine pixels")
        << 0 << 0 << box << Doubles { std::log(9 / 8.), std::log(9 / 16.), std::log(9 / 32.) };
    box.hw = -1;
    box.vw = -1;
    QTest::newRow("negative half widths")
        << 0 << 0 << box << Doubles { std::log(9 / 8.), std::log(9 / 16.), std::log(9 / 32.) };
    box.hw = 1;
    box.vw = 1;
    box.i1DarkLevels = &i1Levels;
    box.i0DarkLevels = &i0Levels;
    // Without I0 the I0 dark levels do not enter: I0 stays N = 9.
    QTest::newRow("dark-area levels")
        << 1 << 1 << box << Doubles { std::log(9 / 13.5), std::log(9 / 27.), std::log(9 / 58.5) };
    box.useI0 = true;
    // The I0 levels list is shorter than the stack: later frames take level 0.
    QTest::newRow("dark-area levels with I0")
        << 1 << 1 << box
        << Doubles { std::log((72 - 2.25) / 13.5), std::log(216 / 27.), std::log(360 / 58.5) };

    BoxSpectrumSettings huge;
    huge.hw = 2147483647;
    huge.vw = -2147483647;
    const double n = 4294967295.0 * 4294967295.0;
    QTest::newRow("largest box: the whole image, counted in full")
        << 1 << 1 << huge << Doubles { std::log(n / 24.), std::log(n / 48.), std::log(n / 96.) };
    QTest::newRow("x = width is outside") << 4 << 1 << s << Doubles {};
    QTest::newRow("negative y is outside") << 1 << -1 << s << Doubles {};
}

void TestBoxSpectrum::spectrumAt()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(BoxSpectrumSettings, settings);
    QFETCH(Doubles, expected);

    const Spectrum s = BoxSpectrum::spectrumAt(i1, i0, 4, 3, x, y, settings);
    QVERIFY2(closeTo(ys(s), expected), qPrintable(QStringLiteral("got %1").arg([&] {
        QStringList l;
        for (double v : ys(s))
            l << QString::number(v, 'g', 17);
        return l.join(' ');
    }())));
    if (!expected.isEmpty())
        QCOMPARE(xs(s), (Doubles { 100, 110, 120 }));
}

void TestBoxSpectrum::reusesTheCurve()
{
    BoxSpectrumSettings s;
    Spectrum out;
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 1, 1, s);
    const QPointF *before = out.points.constData();
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 2, 1, s);
    QCOMPARE(out.size(), 3);
    QCOMPARE(out.points.constData(), before);
    // The extremes are those of the new curve alone.
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 9, 1, s);
    QVERIFY(out.isEmpty());
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 1, 1, s);
    QCOMPARE(out.maxY, std::log(441 / 24.)); // the whole 4 x 3 image in a 21 x 21 box
}

void TestBoxSpectrum::rawAndProfiles()
{
    const Spectrum raw = BoxSpectrum::rawSpectrumAt(i1, 4, 3, 0, 0, 1, 1);
    QCOMPARE(ys(raw), (Doubles { 8, 16, 32 }));
    QVERIFY(BoxSpectrum::rawSpectrumAt(i1, 4, 3, 0, 3, 1, 1).isEmpty());
    // The spectrum's own pass gives the same raw sums, with the dark treatment on (which the
    // raw sums never see), and none outside the image.
    BoxSpectrumSettings s;
    s.hw = s.vw = 1;
    s.dark = i1.at(0);
    Spectrum out;
    Spectrum alongside;
    alongside.append(1, 1); // emptied first
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 0, 0, s, &alongside);
    QCOMPARE(alongside.points, raw.points);
    BoxSpectrum::spectrumAt(out, i1, i0, 4, 3, 0, 3, s, &alongside);
    QVERIFY(alongside.isEmpty());

    TiffData *f = frameOf(110, [](int c, int r) { return c + 10 * r; });
    const Spectrum row = BoxSpectrum::rowProfile(f, false, i0, 4, 3, 1, 0, 0, false);
    QCOMPARE(xs(row), (Doubles { 0, 1, 2, 3 }));
    QCOMPARE(ys(row), (Doubles { 10, 11, 12, 13 }));
    // The top row gets the largest abscissa.
    const Spectrum column = BoxSpectrum::columnProfile(f, false, i0, 4, 3, 2, 0, 0, false);
    QCOMPARE(xs(column), (Doubles { 3, 2, 1 }));
    QCOMPARE(ys(column), (Doubles { 2, 12, 22 }));
    // An I1 frame against I0 at its own energy (24); a zero box gives 1.
    const Spectrum absorbing = BoxSpectrum::columnProfile(f, true, i0, 4, 3, 0, 0, 0, false);
    QCOMPARE(ys(absorbing), (Doubles { 1, std::log(24 / 10.), std::log(24 / 20.) }));
    const Spectrum fluo = BoxSpectrum::rowProfile(f, true, FrameList(), 4, 3, 0, 0, 0, true);
    QCOMPARE(ys(fluo), (Doubles { 0, 1, 2, 3 }));
    QVERIFY(BoxSpectrum::rowProfile(f, true, i0, 4, 3, 3, 0, 0, false).isEmpty());
    QVERIFY(BoxSpectrum::columnProfile(nullptr, true, i0, 4, 3, 0, 0, 0, false).isEmpty());
    delete f;
}

void TestBoxSpectrum::splitOverTwoThreads()
{
    // A stack long enough to be split, with an I0 stack at other energies (interpolated), dark
    // levels and a dark frame: the halves summed in two threads give the same bits, in order.
    FrameList longI1;
    FrameList longI0;
    Doubles levels;
    for (int k = 0; k < 101; ++k) {
        longI1 << frameOf(8900 + k, [k](int c, int r) { return 1000 + 7 * k + c * r; });
        longI0 << frameOf(8899.5 + k, [k](int c, int r) { return 3000 - 3 * k + c + r; });
        levels << 0.1 * k;
    }
    BoxSpectrumSettings s;
    s.hw = 1;
    s.vw = 1;
    s.useI0 = true;
    s.dark = dark;
    s.i1DarkLevels = &levels;
    Spectrum alone;
    Spectrum aloneRaw;
    BoxSpectrum::spectrumAt(alone, longI1, longI0, 4, 3, 1, 1, s, &aloneRaw);
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    s.helper = &pool;
    Spectrum split;
    Spectrum splitRaw;
    BoxSpectrum::spectrumAt(split, longI1, longI0, 4, 3, 1, 1, s, &splitRaw);
    QCOMPARE(split.size(), 101);
    QCOMPARE(split.points, alone.points);
    QCOMPARE(splitRaw.points, aloneRaw.points);
    QCOMPARE(split.maxY, alone.maxY);
    QCOMPARE(split.minY, alone.minY);
    qDeleteAll(longI1);
    qDeleteAll(longI0);
}

QTEST_APPLESS_MAIN(TestBoxSpectrum)
#include "tst_boxspectrum.moc"
