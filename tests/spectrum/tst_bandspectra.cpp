// SPDX-License-Identifier: GPL-3.0-or-later
// The box spectra of a band equal the one-box spectra (BoxSpectrum::spectrumAt) bit for bit:
// every sample kind, box sizes from one pixel to wider than the image, boxes clipped at the
// borders and outside the image, shifted frames, dark frame and levels, I0 at the same and at
// other energies, no I0 frames, total I0, fluorescence.
#include "spectrum/BandSpectra.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const int imageW = 23;
const int imageH = 9;

// A frame of the kind with samples that differ from pixel to pixel and frame to frame. Float
// samples spread over several orders of magnitude, so that a sum in another order than the
// one-box sum's rounds differently.
TiffData *frameOf(TiffData::SampleKind kind, int index, double eV, int w = imageW, int h = imageH)
{
    auto *f = new TiffData;
    f->allocateRows(kind, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double ripple = 0.5 + 0.5 * std::sin(0.37 * x + 1.1 * y + 0.23 * index);
            void *row = f->rows[size_t(y)].get();
            switch (kind) {
            case TiffData::UInt8:
                static_cast<quint8 *>(row)[x] = quint8(40 + 200 * ripple);
                break;
            case TiffData::Tiff16:
            case TiffData::UInt16:
                static_cast<quint16 *>(row)[x] = quint16(1000 + 60000 * ripple);
                break;
            case TiffData::UInt32:
                // Near the top of the range: the box sums need more than 32 bits.
                static_cast<quint32 *>(row)[x] = quint32(4.0e9 * (0.05 + 0.95 * ripple));
                break;
            case TiffData::Float32:
                static_cast<float *>(row)[x]
                    = float((1 + 999 * ripple) * std::pow(10.0, (x * 7 + y * 3 + index) % 9 - 3));
                break;
            case TiffData::NoData:
                break;
            }
        }
    }
    f->updateRange();
    f->energy = eV;
    return f;
}

struct Stacks
{
    FrameList i1;
    FrameList i0;
    std::unique_ptr<TiffData> dark;
    QVector<double> i1Levels;
    QVector<double> i0Levels;
    XafsSpectrum totalI0;

    ~Stacks()
    {
        deleteFrames(i1);
        deleteFrames(i0);
    }
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class TestBandSpectra : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void equalsOneBoxPath_data();
    void equalsOneBoxPath();
    void boxSumsEqualFrameBoxSums_data();
    void boxSumsEqualFrameBoxSums();
    void budgetBoundsBand();
};

void TestBandSpectra::equalsOneBoxPath_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("hw");
    QTest::addColumn<int>("vw");
    QTest::addColumn<int>("step"); // between the band's box centres
    QTest::addColumn<QString>("treatment");

    const int u16 = TiffData::Tiff16;
    const int f32 = TiffData::Float32;
    QTest::newRow("16-bit pixels") << u16 << 0 << 0 << 1 << "";
    QTest::newRow("16-bit 5 x 5, overlapping") << u16 << 2 << 2 << 1 << "";
    QTest::newRow("16-bit 5 x 5, tiled") << u16 << 2 << 2 << 5 << "";
    QTest::newRow("16-bit 7 x 1, sparse") << u16 << 3 << 0 << 9 << "";
    QTest::newRow("16-bit 1 x 5") << u16 << 0 << 2 << 1 << "";
    QTest::newRow("16-bit negative half widths") << u16 << -2 << -1 << 1 << "";
    QTest::newRow("16-bit wider than the image") << u16 << 30 << 6 << 2 << "";
    QTest::newRow("8-bit 3 x 3") << int(TiffData::UInt8) << 1 << 1 << 1 << "";
    QTest::newRow("32-bit 5 x 3, sums beyond 32 bits")
        << int(TiffData::UInt32) << 2 << 1 << 1 << "";
    QTest::newRow("float pixels") << f32 << 0 << 0 << 1 << "";
    QTest::newRow("float 5 x 5, overlapping") << f32 << 2 << 2 << 1 << "";
    QTest::newRow("float 9 x 3, sparse") << f32 << 4 << 1 << 4 << "";
    QTest::newRow("shifted frames") << u16 << 2 << 1 << 1 << "shift";
    QTest::newRow("shifted float frames") << f32 << 1 << 2 << 1 << "shift";
    QTest::newRow("I0 at the same energies") << u16 << 1 << 1 << 1 << "I0";
    QTest::newRow("I0 at other energies") << u16 << 2 << 0 << 1 << "I0 other";
    QTest::newRow("I0 at repeated energies") << u16 << 1 << 1 << 1 << "I0 repeated";
    QTest::newRow("one I0 frame") << u16 << 1 << 1 << 1 << "I0 one";
    QTest::newRow("I0 used, no I0 frames") << u16 << 1 << 1 << 1 << "I0 none";
    QTest::newRow("I0 and dark, float") << f32 << 1 << 1 << 1 << "I0 dark";
    QTest::newRow("dark without exposure unit") << u16 << 2 << 2 << 1 << "I0 dark unscaled";
    QTest::newRow("total I0 and I0") << u16 << 1 << 1 << 1 << "I0 total";
    QTest::newRow("fluorescence with I0") << u16 << 1 << 0 << 1 << "I0 fluo";
    QTest::newRow("frame without data") << u16 << 1 << 1 << 1 << "empty";
}

void TestBandSpectra::equalsOneBoxPath()
{
    QFETCH(int, kind);
    QFETCH(int, hw);
    QFETCH(int, vw);
    QFETCH(int, step);
    QFETCH(QString, treatment);
    const auto sampleKind = TiffData::SampleKind(kind);

    Stacks st;
    for (int i = 0; i < 30; ++i)
        st.i1.append(frameOf(sampleKind, i, 8900 + 3 * i));
    if (treatment.contains(QLatin1String("shift"))) {
        for (int i = 0; i < st.i1.size(); ++i) {
            st.i1[i]->shiftX = (i % 5) - 2;
            st.i1[i]->shiftY = (i % 3) - 1;
        }
        st.i1[7]->shiftX = 40; // wholly outside
    }
    if (treatment.contains(QLatin1String("empty")))
        st.i1[4]->clearData();
    if (treatment.contains(QLatin1String("I0"))) {
        int count = 30;
        double first = 8900;
        double steps = 3;
        if (treatment.contains(QLatin1String("other"))) {
            // From below the first I1 energy to below the last: both ends extrapolate, most
            // frames lie between two I0 frames, a few at an I0 frame's energy.
            count = 12;
            first = 8895;
            steps = 7.5;
        }
        if (treatment.contains(QLatin1String("one")))
            count = 1;
        if (treatment.contains(QLatin1String("none")))
            count = 0;
        for (int i = 0; i < count; ++i)
            st.i0.append(frameOf(sampleKind, 100 + i, first + steps * i));
        if (treatment.contains(QLatin1String("repeated"))) {
            for (int i = 0; i < count; ++i)
                st.i0[i]->energy = 8900 + 6 * (i / 2);
        }
    }
    BoxSpectrumSettings s;
    s.hw = hw;
    s.vw = vw;
    s.useI0 = treatment.contains(QLatin1String("I0"));
    s.fluo = treatment.contains(QLatin1String("fluo"));
    if (treatment.contains(QLatin1String("dark"))) {
        st.dark.reset(frameOf(sampleKind, 77, 0));
        s.dark = st.dark.get();
        s.i1ExpTime = 40;
        s.i0ExpTime = 20;
        s.darkExpTime = treatment.contains(QLatin1String("unscaled")) ? 0 : 50;
        for (int i = 0; i < st.i1.size() - 3; ++i) {
            st.i1Levels.append(0.5 + 0.01 * i);
            st.i0Levels.append(1.0 + 0.02 * i);
        }
        s.i1DarkLevels = &st.i1Levels;
        s.i0DarkLevels = &st.i0Levels;
    }
    if (treatment.contains(QLatin1String("total"))) {
        for (int i = 0; i < st.i1.size() - 5; ++i)
            st.totalI0.i0.append(st.i1.at(i)->energy, 2500 + 3 * i);
        s.totalI0 = &st.totalI0;
    }

    BandSpectra band;
    Spectrum got;
    Spectrum expected;
    got.append(1, 2);
    expected.append(1, 2);
    int compared = 0;
    int centred = 0;
    // Every image row and the rows just outside; in each a band from outside the left border
    // to outside the right one.
    for (int y = -1; y <= imageH; ++y) {
        QVector<qint32> xs;
        for (int x = -3; x <= imageW + 2; x += step)
            xs.append(x);
        band.compute(st.i1, st.i0, imageW, imageH, s, y, xs.constData(), xs.size());
        for (int k = 0; k < xs.size(); ++k) {
            // Both curves reused from box to box, as a run reuses its curve.
            BoxSpectrum::spectrumAt(expected, st.i1, st.i0, imageW, imageH, xs[k], y, s);
            band.spectrumOf(k, got);
            const QByteArray where = QByteArray::number(xs[k]) + ", " + QByteArray::number(y);
            QVERIFY2(got.size() == expected.size(), where);
            for (int i = 0; i < got.size(); ++i) {
                QVERIFY2(sameBits(got.xAt(i), expected.xAt(i)), where);
                QVERIFY2(sameBits(got.yAt(i), expected.yAt(i)),
                    where + " frame " + QByteArray::number(i) + ": "
                        + QByteArray::number(got.yAt(i), 'g', 17) + " against "
                        + QByteArray::number(expected.yAt(i), 'g', 17));
            }
            QVERIFY2(sameBits(got.minX, expected.minX) && sameBits(got.maxX, expected.maxX)
                    && sameBits(got.minY, expected.minY) && sameBits(got.maxY, expected.maxY)
                    && got.iMinY == expected.iMinY && got.iMaxY == expected.iMaxY,
                where);
            compared += got.isEmpty() ? 0 : 1;
            centred += xs[k] >= 0 && xs[k] < imageW && y >= 0 && y < imageH ? 1 : 0;
        }
    }
    // Every box centred in the image has a spectrum, the others none.
    QVERIFY(compared > 0);
    QCOMPARE(compared, centred);
}

void TestBandSpectra::boxSumsEqualFrameBoxSums_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("hw");
    QTest::addColumn<int>("vw");
    QTest::addColumn<int>("width");
    QTest::newRow("16-bit 1 x 1") << int(TiffData::Tiff16) << 0 << 0 << 9000;
    QTest::newRow("16-bit 1 x 3") << int(TiffData::Tiff16) << 0 << 1 << 9000;
    QTest::newRow("16-bit 11 x 3") << int(TiffData::Tiff16) << 5 << 1 << 9000;
    QTest::newRow("32-bit 11 x 3") << int(TiffData::UInt32) << 5 << 1 << 9000;
    QTest::newRow("float 11 x 3") << int(TiffData::Float32) << 5 << 1 << 9000;
    // More columns than the running sums take: the boxes are summed one by one.
    QTest::newRow("16-bit 11 x 3, very wide") << int(TiffData::Tiff16) << 5 << 1 << 70000;
}

// Centres that repeat and jump along a wide frame.
void TestBandSpectra::boxSumsEqualFrameBoxSums()
{
    QFETCH(int, kind);
    QFETCH(int, hw);
    QFETCH(int, vw);
    std::unique_ptr<TiffData> f(frameOf(TiffData::SampleKind(kind), 3, 0, 9000, 4));
    f->shiftX = 3;
    QVector<qint32> xs;
    for (int x = -20; x<9030; x += x> 4000 && x < 4200 ? 3 : 1) {
        xs.append(x);
        if (x % 7 == 0)
            xs.append(x);
    }
    std::vector<std::uint64_t> scratch;
    BandSpectra::Columns columns;
    QVector<double> out(xs.size());
    for (int y = -2; y < 6; ++y) {
        BandSpectra::boxSums(
            *f, y, xs.constData(), xs.size(), hw, vw, out.data(), columns, scratch);
        for (int k = 0; k < xs.size(); ++k)
            QVERIFY2(sameBits(out[k], f->boxSum(xs[k], y, hw, vw)),
                qPrintable(QString("%1, %2").arg(xs[k]).arg(y)));
    }
}

void TestBandSpectra::budgetBoundsBand()
{
    // About 1 MiB of values whatever the frames, within bounds.
    QCOMPARE(BandSpectra::maxBoxes(200), 655);
    QCOMPARE(BandSpectra::maxBoxes(100), 1310);
    QCOMPARE(BandSpectra::maxBoxes(100000), 16);
    QCOMPARE(BandSpectra::maxBoxes(0), 4096);
}

QTEST_GUILESS_MAIN(TestBandSpectra)
#include "tst_bandspectra.moc"
