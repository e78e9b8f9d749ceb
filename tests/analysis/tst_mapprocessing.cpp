// SPDX-License-Identifier: GPL-3.0-or-later
// "Process Maps": two maps combined over a grid of boxes by their box sums.
#include "analysis/Analyzed2DRes.h"
#include "analysis/MapProcessing.h"

#include <QtTest>

#include <functional>

namespace {

// A map of w x h pixels holding value(x, y).
void fill(Analyzed2DRes &map, int w, int h, const std::function<double(int, int)> &value)
{
    map.prepare(AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), -1, -1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            map.setData(x, y, 0, 0, value(x, y));
}

} // namespace

class TestMapProcessing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void combine_data();
    void combine();
    void boxSumCountsOutsideAsZero();
    void processOverGrid();
    void processPastTheImage();
};

void TestMapProcessing::combine_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("expected");
    const int sub = int(MapProcessing::Op::Sub);
    const int div = int(MapProcessing::Op::Div);
    const int mask = int(MapProcessing::Op::Mask);
    QTest::newRow("sub") << sub << 5.0 << 2.0 << 3.0;
    QTest::newRow("div") << div << 5.0 << 2.0 << 2.5;
    QTest::newRow("div by zero gives 1") << div << 5.0 << 0.0 << 1.0;
    QTest::newRow("mask keeps where positive") << mask << 5.0 << 0.5 << 5.0;
    QTest::newRow("mask drops where zero") << mask << 5.0 << 0.0 << 0.0;
    QTest::newRow("mask drops where negative") << mask << 5.0 << -1.0 << 0.0;
}

void TestMapProcessing::combine()
{
    QFETCH(int, op);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, expected);
    QCOMPARE(MapProcessing::combine(MapProcessing::Op(op), a, b), expected);
}

void TestMapProcessing::boxSumCountsOutsideAsZero()
{
    Analyzed2DRes map;
    fill(map, 4, 3, [](int x, int y) { return 1 + x + 10 * y; });
    // The corner box covers (0..1, 0..1) of the map: 1 + 2 + 11 + 12.
    QCOMPARE(MapProcessing::boxSum(map, 0, 0, 1, 1), 26.0);
    QCOMPARE(MapProcessing::boxSum(map, 10, 10, 1, 1), 0.0);
    // A box as wide as an int allows visits only the map.
    QCOMPARE(MapProcessing::boxSum(map, 0, 0, 2147483647, 2147483647), 12.0 + 18 + 120);
}

void TestMapProcessing::processOverGrid()
{
    Analyzed2DRes map1;
    Analyzed2DRes map2;
    fill(map1, 6, 3, [](int x, int) { return x; });
    fill(map2, 6, 3, [](int x, int) { return x < 3 ? 0.0 : 1.0; });
    const AnalyzeCond grid(6, 3, 1, 1, QRectF(0, 0, 6, 3), -1, -1);
    Analyzed2DRes out(QStringLiteral("Processed Map"));

    MapProcessing::process(map1, map2, MapProcessing::Op::Div, grid, out);
    // Boxes centred at x = 1 and 4: map2's sum is 0 in the first (gives 1), 9 in the second.
    QCOMPARE(out.valueAt(0, 0), 1.0);
    QCOMPARE(out.valueAt(2, 2), 1.0);
    QCOMPARE(out.valueAt(4, 1), (3.0 + 4 + 5) * 3 / 9.0);

    MapProcessing::process(map1, map2, MapProcessing::Op::Mask, grid, out);
    QCOMPARE(out.valueAt(1, 1), 0.0);
    QCOMPARE(out.valueAt(4, 1), (3.0 + 4 + 5) * 3);

    MapProcessing::process(map1, map2, MapProcessing::Op::Sub, grid, out);
    QCOMPARE(out.valueAt(1, 1), (0.0 + 1 + 2) * 3);
    QCOMPARE(out.valueAt(5, 2), (3.0 + 4 + 5) * 3 - 9);
    QVERIFY(out.holdsData());
}

// On a grid laid from before the image only the boxes over it are combined; a grid with none
// leaves the earlier result as it was.
void TestMapProcessing::processPastTheImage()
{
    Analyzed2DRes map1;
    Analyzed2DRes map2;
    fill(map1, 6, 3, [](int x, int) { return x; });
    fill(map2, 6, 3, [](int, int) { return 1.0; });
    // Centres -4, -1, 2, 5, ...: the box at -4 lies wholly outside; 1e6 boxes laid.
    const AnalyzeCond grid(6, 3, 1, 1, QRectF(-5, 0, 3e6, 3), -1, -1);
    QCOMPARE(grid.columns(), 1000000);
    QCOMPARE(grid.boxesInImage(), qint64(3));
    Analyzed2DRes out(QStringLiteral("Processed Map"));
    MapProcessing::process(map1, map2, MapProcessing::Op::Sub, grid, out);
    QCOMPARE(QSize(out.width(), out.height()), QSize(6, 3));
    // The box at -1 holds column 0 of each map.
    QCOMPARE(out.valueAt(0, 1), 0.0 - 3);
    QCOMPARE(out.valueAt(2, 1), (1.0 + 2 + 3) * 3 - 9);
    QCOMPARE(out.max, (4.0 + 5) * 3 - 6);

    const AnalyzeCond beside(6, 3, 1, 1, QRectF(20, 0, 6, 3), -1, -1);
    MapProcessing::process(map1, map2, MapProcessing::Op::Div, beside, out);
    QCOMPARE(out.grid.x0, -5);
    QCOMPARE(out.valueAt(2, 1), (1.0 + 2 + 3) * 3 - 9);
}

QTEST_GUILESS_MAIN(TestMapProcessing)
#include "tst_mapprocessing.moc"
