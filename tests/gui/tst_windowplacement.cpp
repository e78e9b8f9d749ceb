// SPDX-License-Identifier: GPL-3.0-or-later
// Where tool windows open: beside the main window and off its image when the screen has room,
// always inside the screen's free area.
#include "gui/WindowPlacement.h"

#include <QtTest>

using RectList = QVector<QRect>;
Q_DECLARE_METATYPE(RectList)

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void besideMain_data();
    void besideMain();
    void within_data();
    void within();
};

void TestWindowPlacement::besideMain_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("image");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<RectList>("others");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("expected");

    // The image ends at x = 702 and the main window at x = 994. The expected places keep 8 pixels
    // from a neighbour, hence 994 + 8 = 1002 in the first row.
    const QRect big(0, 0, 1920, 1160); // 1920 x 1200 less a panel
    const QRect small(0, 0, 1366, 740);
    const QRect tallMain(0, 0, 994, 1044);
    const QRect image(2, 60, 700, 600);
    QTest::newRow("right of the main window") << big << tallMain << image << QSize(600, 500)
                                              << RectList {} << QSize() << QRect(1002, 0, 600, 500);
    // Same column, under the first window: 500 + 8 = 508.
    QTest::newRow("below a window already there")
        << big << tallMain << image << QSize(600, 500) << RectList { QRect(1002, 0, 600, 500) }
        << QSize() << QRect(1002, 508, 600, 500);
    // Right of the main window only 1200 - 1002 = 198 pixels are left for a width of 600, so the
    // place is below, at 800 + 8 = 808.
    QTest::newRow("no room right: below")
        << QRect(0, 0, 1200, 1600) << QRect(0, 0, 994, 800) << image << QSize(600, 500)
        << RectList {} << QSize() << QRect(0, 808, 600, 500);
    // 1366 - 566 = 800 covers part of the main window but stays right of the image, which ends at
    // 702.
    QTest::newRow("no room right or below: the screen's right edge, off the image")
        << small << QRect(0, 0, 994, 740) << image << QSize(566, 452) << RectList {} << QSize()
        << QRect(800, 0, 566, 452);
    // Only 26 pixels are free on the right. The place is the screen's bottom left corner, 1160 -
    // 500 = 660 from the top.
    QTest::newRow("main window at the right: beside it on the left")
        << big << QRect(900, 0, 994, 1044) << QRect(920, 60, 700, 600) << QSize(600, 500)
        << RectList {} << QSize() << QRect(0, 660, 600, 500);
    // The screen starts at x = 1920, so positions must count from its origin and not from 0: 1920
    // + 1280 - 400 = 2800.
    QTest::newRow("second screen")
        << QRect(1920, 0, 1280, 1000) << QRect(1920, 0, 994, 900) << QRect(1922, 60, 700, 600)
        << QSize(400, 300) << RectList {} << QSize() << QRect(2800, 0, 400, 300);
    QTest::newRow("larger than the screen: shrunk to it")
        << small << QRect(0, 0, 994, 740) << image << QSize(3000, 2000) << RectList {} << QSize()
        << small;
    // Two plots right of the main window and the wide analysis window along the screen's
    // bottom: the second plot stops short of the analysis window instead of covering its top.
    const RectList plotAndAnalysis { QRect(1002, 0, 600, 440), QRect(683, 820, 1237, 340) };
    // The plot starts at 440 + 8 = 448 and must end 8 above the analysis window at 820, which
    // leaves 812 - 448 = 364, above the minimum of 200.
    QTest::newRow("cut short of a window below, when the minimum allows")
        << big << tallMain << image << QSize(600, 440) << plotAndAnalysis << QSize(300, 200)
        << QRect(1002, 448, 600, 364);
    // The same 364 is now under the minimum of 400, so the height stays 440 and the plot ends at
    // 888, 68 pixels over the analysis window.
    QTest::newRow("not below the minimum: the full size covers a little")
        << big << tallMain << image << QSize(600, 440) << plotAndAnalysis << QSize(400, 400)
        << QRect(1002, 448, 600, 440);
    // From 702 + 8 = 710 to the screen's edge there are 656 pixels, enough for the minimum width
    // of 600.
    QTest::newRow("a laptop: a wide window narrowed to stop short of the image")
        << small << QRect(0, 0, 994, 740) << image << QSize(1237, 340) << RectList {}
        << QSize(600, 200) << QRect(710, 0, 656, 340);
}

void TestWindowPlacement::besideMain()
{
    QFETCH(QRect, available);
    QFETCH(QRect, main);
    QFETCH(QRect, image);
    QFETCH(QSize, size);
    QFETCH(RectList, others);
    QFETCH(QSize, minimum);
    QFETCH(QRect, expected);
    const QRect placed = WindowPlacement::besideMain(main, image, size, available, others, minimum);
    QCOMPARE(placed, expected);
    // Holds for each row, including the one that asks for more than the screen has.
    QVERIFY(available.contains(placed));
    // Where a place off the image exists on the screen, the window does not cover the image.
    if (size.width() + image.width() <= available.width())
        QVERIFY(!placed.intersects(image));
}

void TestWindowPlacement::within_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("inside") << QRect(100, 100, 400, 300) << QRect(100, 100, 400, 300);
    QTest::newRow("off the top left (a screen since unplugged)")
        << QRect(-2000, -50, 400, 300) << QRect(0, 0, 400, 300);
    // Moved back without a change of size: 1366 - 400 = 966 and 740 - 300 = 440.
    QTest::newRow("past the bottom right")
        << QRect(1300, 700, 400, 300) << QRect(966, 440, 400, 300);
    // Too large both ways, so width and height are cut to the screen and the frame starts at its
    // corner.
    QTest::newRow("too large") << QRect(10, 10, 2000, 900) << QRect(0, 0, 1366, 740);
}

void TestWindowPlacement::within()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    QCOMPARE(WindowPlacement::within(frame, QRect(0, 0, 1366, 740)), expected);
}

// Only rectangles are computed and no window is created, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
