// SPDX-License-Identifier: GPL-3.0-or-later
// The scan grid of the per-pixel runs: which box centres a walk visits, in which order.
#include "analysis/AnalyzeCond.h"

#include <QtTest>

// Walks the scan grid and compares the box centres it visits with a written-out list. walk_data()
// gives the area, half sizes and step of a case; walk() turns the visited centres into text, with
// a "|" wherever newRow is set. The right and bottom ends of an area are left out, and step -1
// spaces the centres by the full box, 2 hw + 1. The first centre lies one half size in from the
// area's corner.
class TestAnalyzeCond : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void walk_data();
    void walk();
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

QTEST_GUILESS_MAIN(TestAnalyzeCond)
#include "tst_analyzecond.moc"
