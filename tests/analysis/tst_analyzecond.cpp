// SPDX-License-Identifier: GPL-3.0-or-later
// The scan grid of the per-pixel runs: which box centres a walk visits, in which order, and
// the grid as laid when the area reaches past the image.
#include "analysis/AnalyzeCond.h"

#include <QtTest>

class TestAnalyzeCond : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void walk_data();
    void walk();
    void beyondTheImage_data();
    void beyondTheImage();
};

void TestAnalyzeCond::defaults()
{
    const AnalyzeCond c;
    QCOMPARE(c.dx, 1);
    QCOMPARE(c.dy, 1);
    QVERIFY(c.newRow);
    QCOMPARE(c.imgW + c.imgH + c.hw + c.hh + c.x0 + c.x1 + c.y0 + c.y1 + c.cx + c.cy, 0);
}

void TestAnalyzeCond::walk_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("hw");
    QTest::addColumn<int>("hh");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("centres"); // "x,y" per box, "|" before each new row
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");

    QTest::newRow("boxes tile the area")
        << QRectF(0, 0, 9, 6) << 1 << 1 << -1 << "|1,1 4,1 7,1 |1,4 4,4 7,4" << 3 << 2;
    QTest::newRow("single pixels")
        << QRectF(2, 3, 2, 2) << 0 << 0 << -1 << "|2,3 3,3 |2,4 3,4" << 2 << 2;
    QTest::newRow("reversed area is swapped")
        << QRectF(9, 6, -9, -6) << 1 << 1 << -1 << "|1,1 4,1 7,1 |1,4 4,4 7,4" << 3 << 2;
    // The area spans 0.9 ... 3.1 by 0.9 ... 2.1 and becomes 0 ... 3 by 0 ... 2; rounding would
    // lose column 0 and row 0.
    QTest::newRow("fractions truncate")
        << QRectF(0.9, 0.9, 2.2, 1.2) << 0 << 0 << -1 << "|0,0 1,0 2,0 |0,1 1,1 2,1" << 3 << 2;
    QTest::newRow("first box visited outside the area")
        << QRectF(0, 0, 2, 2) << 5 << 5 << -1 << "|5,5" << 1 << 1;
    QTest::newRow("explicit step") << QRectF(0, 0, 5, 1) << 0 << 0 << 2 << "|0,0 2,0 4,0" << 3 << 1;
    // The walk visits the first box whatever the step; the counts say so too.
    QTest::newRow("first box outside the area, explicit step")
        << QRectF(0, 0, 2, 2) << 5 << 5 << 1 << "|5,5" << 1 << 1;
    QTest::newRow("zero step still ends")
        << QRectF(0, 0, 3, 1) << 0 << 0 << 0 << "|0,0 1,0 2,0" << 3 << 1;
    QTest::newRow("negative half width is its magnitude")
        << QRectF(0, 0, 3, 1) << -1 << 0 << -1 << "|1,0" << 1 << 1;
    // The magnitude 2147483648 does not fit an int, so the largest int is used.
    QTest::newRow("smallest int half width")
        << QRectF(0, 0, 3, 1) << int(-2147483648LL) << 0 << -1 << "|2147483647,0" << 1 << 1;
    // 2 + 2147483647 would overflow; the centre stays at the largest int.
    QTest::newRow("largest half width: one box") << QRectF(2, 2, 3, 3) << 2147483647 << 2147483647
                                                 << -1 << "|2147483647,2147483647" << 1 << 1;
}

void TestAnalyzeCond::walk()
{
    QFETCH(QRectF, area);
    QFETCH(int, hw);
    QFETCH(int, hh);
    QFETCH(int, step);
    QFETCH(QString, centres);

    AnalyzeCond c(64, 48, hw, hh, area, step, step);
    // The second pass shows that reset() restores the first box and newRow.
    for (int pass = 0; pass < 2; ++pass) {
        QStringList seen;
        // Bounds a walk that does not end, so that it fails the comparison instead of hanging.
        int guard = 0;
        do {
            seen.append((c.newRow ? "|" : "") + QString("%1,%2").arg(c.cx).arg(c.cy));
        } while (c.next() && ++guard < 100);
        QCOMPARE(seen.join(' '), centres);
        c.reset();
    }
    QTEST(c.columns(), "columns");
    QTEST(c.rows(), "rows");
}

void TestAnalyzeCond::beyondTheImage_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("half");
    QTest::addColumn<int>("step");
    QTest::addColumn<QPoint>("firstLaid"); // the grid's first box as laid
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QPoint>("firstWalked");
    QTest::addColumn<qint64>("walked"); // boxes with a pixel in the image
    QTest::addColumn<qint64>("centred"); // boxes with their centre in the image

    // Cut to the image first, this area gave 64 boxes from (2, 2).
    QTest::newRow("corner before the image")
        << QSize(40, 40) << QRectF(-7, -7, 47, 47) << 2 << -1 << QPoint(-5, -5) << 9 << 9
        << QPoint(0, 0) << qint64(64) << qint64(64);
    QTest::newRow("past the far corner")
        << QSize(40, 40) << QRectF(30, 30, 15, 15) << 2 << -1 << QPoint(32, 32) << 3 << 3
        << QPoint(32, 32) << qint64(4) << qint64(4);
    // The boxes centred at -2 and 43 reach one pixel into the image.
    QTest::newRow("boxes reaching in from outside")
        << QSize(42, 10) << QRectF(-4, 0, 48, 5) << 2 << -1 << QPoint(-2, 2) << 10 << 1
        << QPoint(-2, 2) << qint64(10) << qint64(8);
    QTest::newRow("beside the image")
        << QSize(40, 40) << QRectF(50, 0, 10, 10) << 2 << -1 << QPoint(52, 2) << 2 << 2
        << QPoint(52, 2) << qint64(0) << qint64(0);
    QTest::newRow("reaching in only")
        << QSize(40, 40) << QRectF(-3, 0, 2, 10) << 2 << -1 << QPoint(-1, 2) << 1 << 2
        << QPoint(-1, 2) << qint64(2) << qint64(0);
    QTest::newRow("overlapping boxes")
        << QSize(5, 5) << QRectF(-6, 0, 20, 5) << 2 << 3 << QPoint(-4, 2) << 6 << 1 << QPoint(-1, 2)
        << qint64(3) << qint64(1);
    // 400 000 x 400 000 boxes laid, 13 x 10 of them over a 64 x 48 image.
    QTest::newRow("a million pixels either side")
        << QSize(64, 48) << QRectF(-1e6, -1e6, 2e6, 2e6) << 2 << -1 << QPoint(-999998, -999998)
        << 400000 << 400000 << QPoint(2, 2) << qint64(130) << qint64(130);
    QTest::newRow("no image") << QSize(0, 0) << QRectF(0, 0, 10, 10) << 0 << -1 << QPoint(0, 0)
                              << 10 << 10 << QPoint(0, 0) << qint64(0) << qint64(0);
}

// The grid keeps the corner of the area; the walk visits, row by row, exactly the laid boxes
// that have a pixel in the image, found without walking the others.
void TestAnalyzeCond::beyondTheImage()
{
    QFETCH(QSize, image);
    QFETCH(QRectF, area);
    QFETCH(int, half);
    QFETCH(int, step);
    QFETCH(qint64, walked);

    AnalyzeCond c(image.width(), image.height(), half, half, area, step, step);
    QTEST(QPoint(c.centreX(0), c.centreY(0)), "firstLaid");
    QTEST(c.columns(), "columns");
    QTEST(c.rows(), "rows");
    QCOMPARE(c.boxesInImage(), walked);
    QTEST(c.boxesCentredInImage(), "centred");
    QTEST(QPoint(c.cx, c.cy), "firstWalked");

    // The boxes a walk must visit, by looking at every laid box of the small grids.
    QStringList expected;
    if (c.points() < 10000) {
        for (int l = 0; l < c.rows(); ++l) {
            bool rowStart = true;
            for (int k = 0; k < c.columns(); ++k) {
                const int x = c.centreX(k);
                const int y = c.centreY(l);
                if (x + half < 0 || x - half >= image.width() || y + half < 0
                    || y - half >= image.height())
                    continue;
                expected << (rowStart ? "|" : "") + QString("%1,%2").arg(x).arg(y);
                rowStart = false;
            }
        }
        QCOMPARE(qint64(expected.size()), walked);
    }
    QStringList seen;
    qint64 n = 0;
    c.reset();
    do {
        seen << (c.newRow ? "|" : "") + QString("%1,%2").arg(c.cx).arg(c.cy);
    } while (c.next() && ++n < 1000);
    if (walked == 0) {
        // Nothing to walk: the walk stops after the grid's first box, which a run start
        // refuses before it gets there.
        QCOMPARE(seen.size(), 1);
    } else {
        QCOMPARE(qint64(seen.size()), walked);
        if (!expected.isEmpty())
            QCOMPARE(seen, expected);
    }
}

QTEST_GUILESS_MAIN(TestAnalyzeCond)
#include "tst_analyzecond.moc"
