// SPDX-License-Identifier: GPL-3.0-or-later
// The cross-section views beside the image: where the profile and the marker are drawn.
#include "gui/CrossSView.h"

#include <QtTest>

namespace {

bool isBlack(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y) == QColor(Qt::black);
}

// A black pixel within two pixels of (x, y), inside the image.
bool blackNear(const QImage &img, int x, int y)
{
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (img.valid(x + dx, y + dy) && isBlack(img, x + dx, y + dy))
                return true;
    return false;
}

int blackPixels(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += isBlack(img, x, y);
    return n;
}

} // namespace

class TestCrossSView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyIsWhite();
    void horizontalRamp();
    void verticalRamp();
    void flatProfileThroughTheMiddle();
    void shiftedAbscissae();
    void abscissaWindow_data();
    void abscissaWindow();
};

void TestCrossSView::emptyIsWhite()
{
    CrossSView v;
    v.resize(200, 100);
    v.marker = 50;
    const QImage img = v.grab().toImage();
    QCOMPARE(img.pixelColor(100, 50), QColor(Qt::white));
    QCOMPARE(blackPixels(img), 0);
}

void TestCrossSView::horizontalRamp()
{
    // A rising profile of 512 points runs from the bottom left to the top right corner.
    CrossSView v;
    v.resize(512, 100);
    for (int i = 0; i < 512; ++i)
        v.profile.append(i, i);
    v.marker = 256;
    const QImage img = v.grab().toImage();
    QVERIFY(blackNear(img, 0, 99));
    QVERIFY(blackNear(img, 511, 0));
    QVERIFY(!blackNear(img, 0, 0));
    QCOMPARE(img.pixelColor(256, 10), QColor(192, 192, 0)); // the marker
    // Resizing rescales at the next paint.
    v.resize(256, 100);
    const QImage smaller = v.grab().toImage();
    QVERIFY(blackNear(smaller, 255, 0));
}

void TestCrossSView::verticalRamp()
{
    CrossSView v;
    v.orientation = 1;
    v.resize(100, 200);
    for (int i = 0; i <= 200; ++i)
        v.profile.append(i, 1000 - i); // value falls as the abscissa rises
    v.marker = 100;
    const QImage img = v.grab().toImage();
    QVERIFY(blackNear(img, 99, 199)); // abscissa 0 at the bottom, largest value on the right
    QVERIFY(blackNear(img, 0, 0));
    QVERIFY(!blackNear(img, 0, 199));
    QCOMPARE(img.pixelColor(50, 100), QColor(192, 192, 0));
}

void TestCrossSView::flatProfileThroughTheMiddle()
{
    CrossSView v;
    v.resize(200, 100);
    for (int i = 0; i < 50; ++i)
        v.profile.append(i, 7.0);
    const QImage img = v.grab().toImage();
    QVERIFY(blackNear(img, 100, 50));
    QVERIFY(!blackNear(img, 100, 5));
    // One pixel wide image: all abscissae equal.
    CrossSView single;
    single.resize(200, 100);
    single.profile.append(3, 1.0);
    single.profile.append(3, 2.0);
    QVERIFY(!single.grab().isNull());
}

void TestCrossSView::shiftedAbscissae()
{
    // Abscissae and range are taken less the shift; the marker is not shifted.
    CrossSView v;
    v.resize(100, 50);
    for (int i = 0; i <= 100; ++i)
        v.profile.append(1000 + i, i);
    v.profile.shifted = true;
    v.profile.shift = 1000;
    v.marker = 50;
    const QImage img = v.grab().toImage();
    QCOMPARE(img.pixelColor(50, 10), QColor(192, 192, 0));
}

void TestCrossSView::abscissaWindow_data()
{
    QTest::addColumn<int>("orientation");
    QTest::newRow("row profile") << 0;
    QTest::newRow("column profile") << 1;
}

void TestCrossSView::abscissaWindow()
{
    // A ramp of 100 points, of which abscissae 20 to 40 stand between pixels 50 and 150: only
    // they are drawn, their values fill the height (width), the rest is clipped.
    QFETCH(int, orientation);
    const bool horizontal = orientation == 0;
    CrossSView v;
    v.orientation = orientation;
    v.resize(horizontal ? QSize(200, 100) : QSize(100, 200));
    for (int i = 0; i < 100; ++i)
        v.profile.append(i, i);
    v.marker = 30;
    // Vertical: abscissae rise upwards, so the lower end stands at the lower pixel.
    QVERIFY(
        horizontal ? v.setAbscissaWindow(20, 40, 50, 150) : v.setAbscissaWindow(20, 40, 150, 50));
    QVERIFY(v.hasAbscissaWindow());
    QVERIFY(!v.setAbscissaWindow(20, 20, 50, 150));
    const QImage img = v.grab().toImage();
    // (abscissa pixel, value pixel) in widget pixels.
    auto at = [&](int along, int across) {
        return horizontal ? QPoint(along, 99 - across) : QPoint(across, along);
    };
    const QPoint low = at(horizontal ? 50 : 149, 0);
    const QPoint high = at(horizontal ? 149 : 50, 99);
    QVERIFY(blackNear(img, low.x(), low.y()));
    QVERIFY(blackNear(img, high.x(), high.y()));
    const QPoint marker = at(100, 50);
    QCOMPARE(img.pixelColor(marker), QColor(192, 192, 0));
    for (int along : { 0, 20, 45, 155, 180, 199 })
        for (int across = 0; across < 100; ++across)
            QCOMPARE(img.pixelColor(at(along, across)), QColor(Qt::white));

    v.clearAbscissaWindow();
    QVERIFY(!v.hasAbscissaWindow());
    const QImage whole = v.grab().toImage();
    QVERIFY(blackNear(whole, 0, horizontal ? 99 : 199));
}

QTEST_MAIN(TestCrossSView)
#include "tst_crosssview.moc"
