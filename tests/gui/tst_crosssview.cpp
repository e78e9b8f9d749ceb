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

QTEST_MAIN(TestCrossSView)
#include "tst_crosssview.moc"
