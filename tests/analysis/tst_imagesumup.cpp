// SPDX-License-Identifier: GPL-3.0-or-later
// Image sum-up: the frame ranges of the panel's fields and list, and the sums of the listed
// frames over a grid, with overlapping, empty and partly outside ranges.
#include "analysis/Analyzed2DRes.h"
#include "analysis/ImageSumUp.h"
#include "common/MessageCapture.h"

#include <QtTest>

#include <climits>

using namespace ImageSumUp;
using Ranges = QVector<FrameRange>;

namespace {

const int imageW = 5;
const int imageH = 6;

// Frame j holds 10^j in every pixel, so a total tells how often each frame was counted.
FrameList powerStack(int frames)
{
    FrameList list;
    double v = 1;
    for (int j = 0; j < frames; ++j, v *= 10) {
        auto *f = new TiffData;
        f->allocateRows(TiffData::Float32, imageW, imageH);
        for (int r = 0; r < imageH; ++r) {
            for (int c = 0; c < imageW; ++c)
                static_cast<float *>(f->rows[size_t(r)].get())[c] = float(v);
        }
        f->updateRange();
        list.append(f);
    }
    return list;
}

} // namespace

class TestImageSumUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rangeFromTexts_data();
    void rangeFromTexts();
    void currentAfterRemoval_data();
    void currentAfterRemoval();
    void sums_data();
    void sums();
    void emptyStack();
    void sumsPastTheImage();
};

void TestImageSumUp::rangeFromTexts_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("expectedFrom");
    QTest::addColumn<int>("expectedTo");
    QTest::addColumn<QString>("entry");

    QTest::newRow("plain") << "0"
                           << "1000" << 0 << 1000 << "0-1000";
    QTest::newRow("negative start") << "-2"
                                    << "2" << -2 << 2 << "-2-2";
    QTest::newRow("start above end") << "7"
                                     << "3" << 7 << 3 << "7-3";
    QTest::newRow("no numbers") << "x"
                                << "3.5" << 0 << 0 << "0-0";
    QTest::newRow("hexadecimal is no number") << "0x10"
                                              << "12" << 0 << 12 << "0-12";
}

void TestImageSumUp::rangeFromTexts()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, expectedFrom);
    QFETCH(int, expectedTo);
    QFETCH(QString, entry);

    const FrameRange r = ImageSumUp::rangeFromTexts(from, to);
    QCOMPARE(r.from, expectedFrom);
    QCOMPARE(r.to, expectedTo);
    QCOMPARE(entryText(r), entry);
}

void TestImageSumUp::currentAfterRemoval_data()
{
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("current");

    QTest::newRow("the only entry") << 0 << 0 << -1;
    QTest::newRow("the first of three") << 0 << 2 << 0;
    QTest::newRow("the middle of three") << 1 << 2 << 0;
    QTest::newRow("the last of three") << 2 << 2 << 1;
}

void TestImageSumUp::currentAfterRemoval()
{
    QFETCH(int, removed);
    QFETCH(int, remaining);
    QFETCH(int, current);
    QCOMPARE(ImageSumUp::currentAfterRemoval(removed, remaining), current);
}

void TestImageSumUp::sums_data()
{
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<double>("perPixel");

    QTest::newRow("overlap counted twice") << Ranges { { 0, 3 }, { 2, 4 } } << 1211.0;
    QTest::newRow("no range") << Ranges() << 0.0;
    QTest::newRow("empty ranges") << Ranges { { 5, 5 }, { 7, 3 } } << 0.0;
    QTest::newRow("negative start") << Ranges { { -2, 2 } } << 11.0;
    QTest::newRow("beyond the stack") << Ranges { { 3, 1000 } } << 11000.0;
    QTest::newRow("every int") << Ranges { { INT_MIN, INT_MAX } } << 11111.0;
}

// 3 x 3 boxes over a 5 x 6 image: the boxes at x = 4 reach one column past the border, which
// adds 0, so they hold 6 pixels' worth and the others 9.
void TestImageSumUp::sums()
{
    QFETCH(Ranges, ranges);
    QFETCH(double, perPixel);

    FrameList stack = powerStack(5);
    const AnalyzeCond grid(imageW, imageH, 1, 1, QRectF(0, 0, imageW, imageH), -1, -1);
    Analyzed2DRes map(QStringLiteral("sum"));
    MessageCapture capture;
    const bool ok = run(stack, ranges, grid, map);
    deleteFrames(stack);
    QVERIFY(ok);

    for (int y = 0; y < imageH; ++y) {
        for (int x = 0; x < imageW; ++x)
            QCOMPARE(map.valueAt(x, y), (x < 3 ? 9 : 6) * perPixel);
    }
    // One line per grid row: its centre y and the range so far.
    QCOMPARE(capture.messages(),
        QStringList({ QStringLiteral("1 1e+300 -1e+300"),
            QStringLiteral("4 %1 %2").arg(
                QString::number(6 * perPixel), QString::number(9 * perPixel)) }));
}

void TestImageSumUp::emptyStack()
{
    Analyzed2DRes map;
    const AnalyzeCond grid(imageW, imageH, 1, 1, QRectF(0, 0, imageW, imageH), -1, -1);
    QVERIFY(!run(FrameList(), Ranges { { 0, 3 } }, grid, map));
    QCOMPARE(map.width(), 0);
}

// Six million pixels square laid from far before the image: its boxes over the image are
// those of the image's own grid, and only they are summed.
void TestImageSumUp::sumsPastTheImage()
{
    FrameList stack = powerStack(2);
    const AnalyzeCond grid(imageW, imageH, 1, 1, QRectF(-3e6, -3e6, 6e6, 6e6), -1, -1);
    QCOMPARE(grid.points(), qint64(2000000) * 2000000);
    Analyzed2DRes map(QStringLiteral("sum"));
    MessageCapture capture;
    const bool ok = run(stack, Ranges { { 0, 2 } }, grid, map);
    deleteFrames(stack);
    QVERIFY(ok);
    QCOMPARE(QSize(map.width(), map.height()), QSize(imageW, imageH));
    for (int y = 0; y < imageH; ++y) {
        for (int x = 0; x < imageW; ++x)
            QCOMPARE(map.valueAt(x, y), (x < 3 ? 9 : 6) * 11.0);
    }
    QCOMPARE(capture.messages(),
        QStringList({ QStringLiteral("1 1e+300 -1e+300"), QStringLiteral("4 66 99") }));
}

QTEST_GUILESS_MAIN(TestImageSumUp)
#include "tst_imagesumup.moc"
