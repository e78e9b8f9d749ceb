// SPDX-License-Identifier: GPL-3.0-or-later
// Result maps: filling boxes, the value range, rendering through the colour scale, the 16-bit
// export, the two deglitch filters, captures and the text export.
#include "analysis/Analyzed2DRes.h"
#include "common/MessageCapture.h"
#include "gui/ColorScale.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using Values = QVector<double>;
using Levels = QVector<int>;

namespace {

// Equals nothing, itself included, so the checks below go through std::isnan or compare printed
// text instead of using ==.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Half sizes of 0 and a step of 1 over the whole image make each pixel a box of its own: 3 x 2
// gives six boxes. A width of 0 is used as well, for a map without pixels.
AnalyzeCond pixelGrid(int w, int h)
{
    return AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), 1, 1);
}

// A map on a one-pixel grid holding the values, row by row.
void fill(Analyzed2DRes &map, int w, int h, const Values &values)
{
    // A failed QVERIFY returns from this helper alone; the calling test records the failure and
    // carries on with its next line.
    QVERIFY(map.prepare(pixelGrid(w, h)));
    // Value i goes to column i % w and row i / w; with w = 3, value 4 lands on (1, 1). Going
    // through setData also moves the map's range and its markers, which later checks rely on.
    for (int i = 0; i < values.size(); ++i)
        map.setData(i % w, i / w, 0, 0, values.at(i));
}

// Copies n values out of a raw map array, so that a whole map can be compared at once. The array
// must not be null and must hold at least n values.
Values valuesOf(const double *array, int n)
{
    Values v;
    for (int i = 0; i < n; ++i)
        v << array[i];
    return v;
}

// Takes whole scan lines, padding included: a 3-pixel RGB888 row is 9 bytes of colour and 3 of
// padding. The bytes are a deep copy, so they outlive the image they came from.
QByteArray imageBytes(const QImage &image)
{
    return QByteArray(
        reinterpret_cast<const char *>(image.constBits()), image.bytesPerLine() * image.height());
}

// Takes ints because a list of char would reject constants such as 255 as narrowing; the cast
// keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// The log lines a filter pass writes, one per row of the map: "deglitch 0", "deglitch 1" and so
// on.
QStringList rowLines(const QString &word, int rows)
{
    QStringList lines;
    for (int y = 0; y < rows; ++y)
        lines << QStringLiteral("%1 %2").arg(word).arg(y);
    return lines;
}

} // namespace

// Lets a ramp travel as a test data column through addColumn and QFETCH. It has to stand at global
// scope, ahead of the first function that uses the type that way.
Q_DECLARE_METATYPE(ColorScale::Ramp)

class TestAnalyzed2DRes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this slot by its name and runs it after each test function, and after each row
    // of a data-driven one.
    void cleanup();

    void defaults();
    void prepareRefuses_data();
    void prepareRefuses();
    void prepareStartsAfresh();
    void setData_data();
    void setData();
    void rangeFollowsValues();

    void genImg_data();
    void genImg();
    void genImgOfEmptyMap();
    void nanPixelsGetTheNanColour_data();
    void nanPixelsGetTheNanColour();
    void prepareResetsContrastKeepsRamp();
    void scaleLabelsFollowDisplayRange();

    void tiffDataForSave_data();
    void tiffDataForSave();
    void tiffDataWithoutArrays();
    void tiffDescription_data();
    void tiffDescription();
    void floatDataForSave_data();
    void floatDataForSave();

    void deglitch_data();
    void deglitch();
    void deglitch2_data();
    void deglitch2();
    void copyProc2Data();

    void captureUnrendered();
    void captureRendered();

    void saveAsText_data();
    void saveAsText();
    void saveAsTextToMissingFolder();
    void gridBeyondTheImage_data();
    void gridBeyondTheImage();
    void hugeGridAroundTheImage();
};

void TestAnalyzed2DRes::cleanup()
{
    // Some tests install a ColorScale that lives on their own stack. Clearing the pointer here
    // keeps the next test from meeting a scale that no longer exists.
    setProgramColorScale(nullptr);
}

void TestAnalyzed2DRes::defaults()
{
    Analyzed2DRes map(QStringLiteral("Shift"));
    QCOMPARE(map.name, QStringLiteral("Shift"));
    QCOMPARE(map.width(), 0);
    QCOMPARE(map.height(), 0);
    QCOMPARE(map.grid.dx, 1);
    QCOMPARE(map.grid.dy, 1);
    // The empty range is inside out, lower limit above upper, so the first number stored becomes
    // both minimum and maximum without a special case.
    QCOMPARE(map.min, 1e300);
    QCOMPARE(map.max, -1e300);
    QCOMPARE(map.scaleMin, 1e300);
    QCOMPARE(map.scaleMax, -1e300);
    QCOMPARE(map.format, int(QImage::Format_RGB888));
    // Maps start in viridis over their whole range.
    QCOMPARE(map.colourScale().ramp(), ColorScale::Ramp::Viridis);
    QCOMPARE(map.colourScale().lowerHandle(), 0.0);
    QCOMPARE(map.colourScale().upperHandle(), 1.0);
    // The processed range starts as a plain 0 ... 1 and not inside out like the data range, so
    // showing processed values before a filter has run still has a usable span.
    QCOMPARE(map.procMin, 0.0);
    QCOMPARE(map.procMax, 1.0);
    // The glitch threshold is this factor times the mean glitch measure of the map; see the worked
    // numbers in deglitch_data().
    QCOMPARE(map.deglitchFactor, 2.0);
    QCOMPARE(map.deglitchRatio, 0.9);
    QVERIFY(!map.dataArray());
    QVERIFY(!map.procArray());
    QVERIFY(!map.image());
    QVERIFY(!map.hasImg);
    QVERIFY(!map.holdsData());
    map.setNo(4);
    QCOMPARE(map.no(), 4);
}

void TestAnalyzed2DRes::prepareRefuses_data()
{
    // The largest map has 16384 x 16384 = 268435456 pixels, so 16385 rows of 16384 are one row too
    // many. The negative sizes are refused on their own account, whatever the product.
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("negative width") << -1 << 5;
    QTest::newRow("negative height") << 5 << -1;
    QTest::newRow("one row more than the largest map") << 16384 << 16385;
}

void TestAnalyzed2DRes::prepareRefuses()
{
    QFETCH(int, w);
    QFETCH(int, h);
    Analyzed2DRes map;
    // The map is filled and rendered first, so the checks after the refusal can tell a map that
    // was emptied from one that kept its old contents.
    fill(map, 2, 2, { 1, 2, 3, 4 });
    map.genImg();
    // The capture starts after the filling and rendering, so the single message counted below
    // belongs to the refusal.
    MessageCapture log;
    // The area is a harmless 1 x 1, which leaves the image size as the sole ground for refusing.
    QVERIFY(!map.prepare(AnalyzeCond(w, h, 0, 0, QRectF(0, 0, 1, 1), 1, 1)));
    QCOMPARE(log.messages().size(), 1);
    // A refused prepare leaves an empty map, not the previous one: size 0, no arrays, no image and
    // the range back at its starting value.
    QCOMPARE(map.width(), 0);
    QCOMPARE(map.height(), 0);
    QVERIFY(!map.dataArray());
    QVERIFY(!map.procArray());
    QVERIFY(!map.image());
    QVERIFY(!map.hasImg);
    QVERIFY(!map.holdsData());
    QCOMPARE(map.min, 1e300);
}

void TestAnalyzed2DRes::prepareStartsAfresh()
{
    ColorScale scale;
    setProgramColorScale(&scale);
    Analyzed2DRes map;
    fill(map, 2, 2, { 1, 2, 3, 4 });
    // All four values lie within 10 of their mean 2.5, so the processed copy is 1, 2, 3, 4 with
    // range 1 ... 4. That makes the return to 0 ... 1 below a real change.
    map.deglitch2(10);
    map.genImg();
    const AnalyzeCond next = pixelGrid(3, 1);
    QVERIFY(map.prepare(next));
    QCOMPARE(map.width(), 3);
    QCOMPARE(map.height(), 1);
    // Both arrays exist and read 0 straight after prepare, although no value has been stored;
    // holdsData() tells such zeros from results.
    QCOMPARE(valuesOf(map.dataArray(), 3), Values({ 0, 0, 0 }));
    QCOMPARE(valuesOf(map.procArray(), 3), Values({ 0, 0, 0 }));
    QCOMPARE(map.min, 1e300);
    QCOMPARE(map.max, -1e300);
    QCOMPARE(map.procMin, 0.0);
    QCOMPARE(map.procMax, 1.0);
    QVERIFY(!map.image());
    QVERIFY(!map.hasImg);
    QVERIFY(!map.holdsData());

    // clear() goes further than prepare: it gives up the arrays and the size, so a map must be
    // prepared again before it can be filled.
    map.clear();
    QCOMPARE(map.width(), 0);
    QVERIFY(!map.dataArray());
    QVERIFY(!map.procArray());
}

void TestAnalyzed2DRes::setData_data()
{
    // ix and iy are the centre of the box, xw and yw its half sizes: a box covers 2 * |xw| + 1
    // columns, cut to the map.
    QTest::addColumn<int>("ix");
    QTest::addColumn<int>("iy");
    QTest::addColumn<int>("xw");
    QTest::addColumn<int>("yw");
    QTest::addColumn<double>("t");
    QTest::addColumn<QRect>("written"); // of the 10 x 10 map
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    // With the limits of int, a sum such as ix + xw does not fit an int, and the magnitude of the
    // smallest int does not either. The rows using them need the box edges worked out in a wider
    // type.
    const int big = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    QTest::newRow("box at a corner") << 0 << 0 << 2 << 2 << 5.0 << QRect(0, 0, 3, 3) << 5.0 << 5.0;
    QTest::newRow("inside") << 4 << 5 << 1 << 0 << -2.0 << QRect(3, 5, 3, 1) << -2.0 << -2.0;
    QTest::newRow("negative half sizes are magnitudes")
        << 5 << 5 << -1 << -2 << 7.0 << QRect(4, 3, 3, 5) << 7.0 << 7.0;
    // Columns 9 - 3 = 6 to 12 are asked for; the map ends at 9, so four are written.
    QTest::newRow("partly outside") << 9 << 5 << 3 << 0 << 2.0 << QRect(6, 5, 4, 1) << 2.0 << 2.0;
    // No pixel changes, yet the range takes the value: it follows the values handed in, not the
    // pixels written.
    QTest::newRow("wholly outside") << 20 << -3 << 1 << 1 << 3.0 << QRect() << 3.0 << 3.0;
    QTest::newRow("largest half sizes cover the map")
        << 3 << 3 << big << least << 1.0 << QRect(0, 0, 10, 10) << 1.0 << 1.0;
    // The left edge is big - big = 0, so the box just covers the map's ten columns, in row 0
    // alone.
    QTest::newRow("centre at the far right reaching in")
        << big << 0 << big << 0 << 6.0 << QRect(0, 0, 10, 1) << 6.0 << 6.0;
    // The last row of the box is -2147483648 + 2147483647 = -1, one short of the map, so nothing
    // is written.
    QTest::newRow("centre at the far top ending just above")
        << big << least << big << big << 6.0 << QRect() << 6.0 << 6.0;
    QTest::newRow("not a number is written, range stays")
        << 1 << 1 << 0 << 0 << notANumber << QRect(1, 1, 1, 1) << 1e300 << -1e300;
}

void TestAnalyzed2DRes::setData()
{
    QFETCH(int, ix);
    QFETCH(int, iy);
    QFETCH(int, xw);
    QFETCH(int, yw);
    QFETCH(double, t);
    QFETCH(QRect, written);

    Analyzed2DRes map;
    QVERIFY(map.prepare(pixelGrid(10, 10)));
    map.setData(ix, iy, xw, yw, t);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Storage is row by row, so column x of row y lies at x + width * y.
            const double v = map.dataArray()[x + 10 * y];
            if (written.contains(x, y))
                QVERIFY2(
                    v == t || (std::isnan(t) && std::isnan(v)), qPrintable(QString::number(x)));
            else
                QCOMPARE(v, 0.0);
        }
    }
    QTEST(map.min, "min");
    QTEST(map.max, "max");
    // Holds in all rows, also where the box missed the map or the value was not a number: one call
    // of setData is enough.
    QVERIFY(map.holdsData());
    // The markers keep the centre as passed, even when it lies off the map. A NaN sets no marker,
    // so there is nothing to compare for it.
    if (!std::isnan(t)) {
        QCOMPARE(map.minAt, QPoint(ix, iy));
        QCOMPARE(map.maxAt, QPoint(ix, iy));
    }
}

void TestAnalyzed2DRes::rangeFollowsValues()
{
    Analyzed2DRes map;
    QVERIFY(map.prepare(pixelGrid(4, 1)));
    // The first value makes the range 3 ... 3; the 1 that follows lowers the minimum and puts its
    // marker at (1, 0).
    map.setData(0, 0, 0, 0, 3);
    map.setData(1, 0, 0, 0, 1);
    map.setData(2, 0, 0, 0, notANumber);
    map.setData(3, 0, 0, 0, 1); // an equal value does not move the marker
    map.setData(9, 9, 0, 0, 4); // off the map, still part of the range
    // Equals the maximum already set from (9, 9), so the marker stays there although this point is
    // on the map and that one is not.
    map.setData(0, 0, 0, 0, 4);
    QCOMPARE(map.min, 1.0);
    QCOMPARE(map.minAt, QPoint(1, 0));
    QCOMPARE(map.max, 4.0);
    QCOMPARE(map.maxAt, QPoint(9, 9));
}

void TestAnalyzed2DRes::genImg_data()
{
    QTest::addColumn<ColorScale::Ramp>("ramp");
    QTest::addColumn<double>("lowerHandle");
    QTest::addColumn<double>("upperHandle");
    QTest::addColumn<bool>("fixed"); // over 0 ... 8
    QTest::addColumn<bool>("shown"); // from proc
    QTest::addColumn<QByteArray>("bits");

    // The 3 x 2 map holds 0 1 2 / 3 4 2; always RGB888, rows padded to 4 bytes.
    using R = ColorScale::Ramp;
    // Over the range 0 ... 4 the handles sit at 1 and 3. Values up to 1 are black, from 3 on
    // white, and 2 lies halfway between them and gives 128.
    QTest::newRow("grey between handles")
        << R::Grey << 0.25 << 0.75 << false << false
        << bytes({ 0, 0, 0, 0, 0, 0, 128, 128, 128, 0, 0, 0, //
               255, 255, 255, 255, 255, 255, 128, 128, 128, 0, 0, 0 });
    // The values 0 to 4 fall on quarters of the ramp: red rises first, then green, then blue,
    // until 4 is white.
    QTest::newRow("hot") << R::Hot << 0.0 << 1.0 << false << false
                         << bytes({ 0, 0, 0, 191, 0, 0, 255, 128, 0, 0, 0, 0, //
                                255, 255, 64, 255, 255, 255, 255, 128, 0, 0, 0, 0 });
    // matplotlib's viridis at entries 0, 64, 128, 192 and 255.
    QTest::newRow("viridis") << R::Viridis << 0.0 << 1.0 << false << false
                             << bytes({ 68, 1, 84, 59, 82, 139, 33, 145, 140, 0, 0, 0, //
                                    94, 201, 98, 253, 231, 37, 33, 145, 140, 0, 0, 0 });
    // Over 0 ... 8 the largest value, 4, gets no further than the middle grey 128; over the map's
    // own range it would be white.
    QTest::newRow("fixed scale") << R::Grey << 0.0 << 1.0 << true << false
                                 << bytes({ 0, 0, 0, 32, 32, 32, 64, 64, 64, 0, 0, 0, //
                                        96, 96, 96, 128, 128, 128, 64, 64, 64, 0, 0, 0 });
    // No filter has run, so the processed values are all 0 at the bottom of 0 ... 1 and come out
    // black: two rows of 12 bytes, padding included.
    QTest::newRow("processed values over their range")
        << R::Grey << 0.0 << 1.0 << false << true << QByteArray(24, '\0');
}

void TestAnalyzed2DRes::genImg()
{
    QFETCH(ColorScale::Ramp, ramp);
    QFETCH(double, lowerHandle);
    QFETCH(double, upperHandle);
    QFETCH(bool, fixed);
    QFETCH(bool, shown);

    // The program's scale plays no part: a map colours through its own.
    ColorScale programScale;
    // Handles this narrow would turn most of the map black, so any use of the program's scale
    // would show in the bytes.
    programScale.setHandles(0.9, 1.0);
    setProgramColorScale(&programScale);
    Analyzed2DRes map;
    fill(map, 3, 2, { 0, 1, 2, 3, 4, 2 });
    map.colourScale().setRamp(ramp);
    map.colourScale().setHandles(lowerHandle, upperHandle);
    // These limits are set in all rows but count only where fixedScale is on; the other rows show
    // that they are ignored.
    map.scaleMin = 0;
    map.scaleMax = 8;
    map.fixedScale = fixed;
    map.useProc = shown;
    map.genImg();

    QVERIFY(map.hasImg);
    QVERIFY(map.img());
    // Both accessors hand out the same image object, not copies of it.
    QCOMPARE(map.img(), map.image());
    QCOMPARE(map.img()->size(), QSize(3, 2));
    QCOMPARE(map.img()->format(), QImage::Format_RGB888);
    QTEST(imageBytes(*map.img()), "bits");
}

void TestAnalyzed2DRes::nanPixelsGetTheNanColour_data()
{
    QTest::addColumn<ColorScale::Ramp>("ramp");
    QTest::newRow("grey") << ColorScale::Ramp::Grey;
    QTest::newRow("hot") << ColorScale::Ramp::Hot;
    QTest::newRow("viridis") << ColorScale::Ramp::Viridis;
}

void TestAnalyzed2DRes::nanPixelsGetTheNanColour()
{
    QFETCH(ColorScale::Ramp, ramp);
    Analyzed2DRes map;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN does not touch the range, which stays 0 ... 4. That is why the outer pixels can be
    // expected at exactly 0 and 1 of the ramp.
    fill(map, 3, 1, { 0, nan, 4 });
    map.colourScale().setRamp(ramp);
    map.genImg();
    const QImage &img = *map.img();
    QCOMPARE(img.pixelColor(1, 0), ColorScale::nanColour());
    // The two numbers are the ends of the ramp, neither of them the NaN colour.
    QCOMPARE(img.pixelColor(0, 0), map.colourScale().colourOf(0.0));
    QCOMPARE(img.pixelColor(2, 0), map.colourScale().colourOf(1.0));
    QVERIFY(img.pixelColor(0, 0) != ColorScale::nanColour());
    QVERIFY(img.pixelColor(2, 0) != ColorScale::nanColour());
}

void TestAnalyzed2DRes::prepareResetsContrastKeepsRamp()
{
    Analyzed2DRes map;
    fill(map, 2, 1, { 0, 1 });
    map.colourScale().setRamp(ColorScale::Ramp::Hot);
    map.colourScale().setHandles(0.2, 0.4);
    // The size is the same as before: the handles are reset by any successful prepare, not just by
    // a change of size.
    QVERIFY(map.prepare(pixelGrid(2, 1)));
    QCOMPARE(map.colourScale().lowerHandle(), 0.0);
    QCOMPARE(map.colourScale().upperHandle(), 1.0);
    QCOMPARE(map.colourScale().ramp(), ColorScale::Ramp::Hot);
}

void TestAnalyzed2DRes::genImgOfEmptyMap()
{
    ColorScale scale;
    setProgramColorScale(&scale);
    Analyzed2DRes map;
    // Rendering an unprepared map still counts as done: hasImg is set and img() is a real pointer,
    // but to a null QImage. Code that draws it has to look at isNull(), not just at the pointer.
    map.genImg();
    QVERIFY(map.hasImg);
    QVERIFY(map.img());
    QVERIFY(map.img()->isNull());

    // A width of 0 is accepted, unlike a negative one, and renders to a null image as well.
    QVERIFY(map.prepare(pixelGrid(0, 5)));
    map.genImg();
    QVERIFY(map.img());
    QVERIFY(map.img()->isNull());
}

void TestAnalyzed2DRes::scaleLabelsFollowDisplayRange()
{
    // The map's own scale carries its labels.
    Analyzed2DRes map;
    // A reference, not a copy, so the checks below see the labels as each call on the map leaves
    // them.
    const ColorScale &scale = map.colourScale();
    map.colourScale().setRamp(ColorScale::Ramp::Grey);
    // Filling calls prepare, which resets the handles but keeps the ramp, so the grey chosen above
    // is still in force.
    fill(map, 3, 1, { 0, 4, 2 });

    // Stores the limits for a fixed scale and renders, but does not switch to them: the labels
    // still show the data range 0 ... 4.
    map.setScale(-1, 3);
    QVERIFY(!map.fixedScale);
    QCOMPARE(scale.scaleMin(), 0.0);
    QCOMPARE(scale.scaleMax(), 4.0);
    QVERIFY(map.hasImg);

    // Renders again by itself, so the bytes below are read without a call of genImg(). The value 0
    // lies 1/4 of the way over -1 ... 3 and gives 64, the 2 lies at 3/4 and gives 192.
    map.setFixedScale(true);
    QCOMPARE(scale.scaleMin(), -1.0);
    QCOMPARE(scale.scaleMax(), 3.0);
    // 4 lies 5/4 of the way over -1 ... 3 and shows white.
    QCOMPARE(imageBytes(*map.img()), bytes({ 64, 64, 64, 255, 255, 255, 192, 192, 192, 0, 0, 0 }));

    map.setFixedScale(false);
    // Without a filter run the processed range is the starting 0 ... 1, so that is what the
    // display range becomes.
    map.selectProcImg(true);
    QCOMPARE(map.displayMin(), 0.0);
    QCOMPARE(map.displayMax(), 1.0);
    map.setFixedScale(false);
    // The upper label is now the processed 1 and no longer the data's 4.
    QCOMPARE(scale.scaleMax(), 1.0);
}

void TestAnalyzed2DRes::tiffDataForSave_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<Values>("values");
    QTest::addColumn<AnalyzeCond>("grid");
    QTest::addColumn<bool>("shown"); // from proc
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<bool>("asAnalyzed");
    QTest::addColumn<Levels>("levels");

    // A level is the fraction of the range times 65535, cut down to an integer: 0.5 gives 32767.5
    // and so 32767. Values outside the range take the nearer end.
    QTest::newRow("fixed scale clamps")
        << 3 << Values { 1.5, -0.5, 0.5 } << pixelGrid(3, 1) << false << true << 0.0 << 1.0 << false
        << Levels { 65535, 0, 32767 };
    // Without a fixed scale the passed 0 ... 1 is ignored and the map's 2 ... 4 counts, which puts
    // 3 in the middle.
    QTest::newRow("map's own range") << 3 << Values { 2, 4, 3 } << pixelGrid(3, 1) << false << false
                                     << 0.0 << 1.0 << false << Levels { 0, 65535, 32767 };
    QTest::newRow("not a number writes 0")
        << 2 << Values { notANumber, 0.25 } << pixelGrid(2, 1) << false << true << 0.0 << 1.0
        << false << Levels { 0, 16383 };
    // Minimum and maximum are equal here, so there is no width to divide by; the levels are 0
    // instead.
    QTest::newRow("empty range writes 0") << 2 << Values { 1, 1 } << pixelGrid(2, 1) << false
                                          << false << 0.0 << 0.0 << false << Levels { 0, 0 };
    // The data are 5 and 7, but the processed values are still 0, the middle of -1 ... 1. Both
    // levels being 32767 shows which array was read.
    QTest::newRow("processed values") << 2 << Values { 5, 7 } << pixelGrid(2, 1) << true << true
                                      << -1.0 << 1.0 << false << Levels { 32767, 32767 };

    // Values (x + 10 y) / 64 on a 10 x 4 map, sampled every second pixel both ways.
    Values sixtyFourths;
    // Sixty-fourths are exact in binary, so cutting the level down to an integer cannot tip over
    // through rounding of the value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            sixtyFourths << (x + 10 * y) / 64.0;
    // The centres are x 0, 2, 4, 6, 8 in rows 0 and 2, ten levels for 40 pixels. The sixth is (0,
    // 2): 20 / 64 * 65535 = 20479.7, written as 20479.
    QTest::newRow("as analysed, in scan order")
        << 10 << sixtyFourths << AnalyzeCond(10, 4, 0, 0, QRectF(0, 0, 10, 4), 2, 2) << false
        << true << 0.0 << 1.0 << true
        << Levels { 0, 2047, 4095, 6143, 8191, 20479, 22527, 24575, 26623, 28671 };
    // Such a box has no spectrum, so no value: NaN, written as 0, not as the value 0.
    QTest::newRow("box centre off the map has no value")
        << 2 << Values { 5, 5 } << AnalyzeCond(2, 1, 3, 3, QRectF(0, 0, 2, 1), -1, -1) << false
        << true << -1.0 << 1.0 << true << Levels { 0 };
}

void TestAnalyzed2DRes::tiffDataForSave()
{
    QFETCH(int, w);
    QFETCH(Values, values);
    QFETCH(AnalyzeCond, grid);
    QFETCH(bool, shown);
    QFETCH(bool, fixed);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(bool, asAnalyzed);
    QFETCH(Levels, levels);

    Analyzed2DRes map;
    // fill() would lay a one-pixel grid; here the grid of the row matters, as it decides which
    // points an export per box reads.
    QVERIFY(map.prepare(grid));
    // The pixels are set one by one whatever the grid, so skipped pixels hold values too and would
    // show up in a wrong sampling.
    for (int i = 0; i < values.size(); ++i)
        map.setData(i % w, i / w, 0, 0, values.at(i));
    map.useProc = shown;
    // The map's own fixed scale is for the display only.
    map.fixedScale = true;
    map.scaleMin = -100;
    map.scaleMax = 100;

    // The caller owns the returned array and has to free it with delete[], which this pointer type
    // does.
    const std::unique_ptr<quint16[]> out(map.tiffDataForSave(fixed, lo, hi, asAnalyzed));
    QVERIFY(out);
    // The call leaves the number of levels in count: one per pixel, or one per laid box when saved
    // as analysed. The array itself carries no length.
    QCOMPARE(map.count, levels.size());
    Levels got;
    for (int i = 0; i < map.count; ++i)
        got << out[i];
    QCOMPARE(got, levels);
}

void TestAnalyzed2DRes::tiffDataWithoutArrays()
{
    Analyzed2DRes map;
    // A leftover count must not survive a call that returns nothing, or a caller would read that
    // many levels through a null pointer.
    map.count = 7;
    QVERIFY(!map.tiffDataForSave(true, 0, 1, false));
    QVERIFY(!map.tiffDataForSave(false, 0, 1, true));
    QCOMPARE(map.count, 0);
}

// The grid lines of a map filled by fill() over 2 x 2 pixels.
#define GRID_2X2                                                                                   \
    "image_width=2\nimage_height=2\nbox_half_width=0\nbox_half_height=0\narea_x0=0\n"              \
    "area_y0=0\narea_x1=2\narea_y1=2\nstep_x=1\nstep_y=1\ncolumns=2\nrows=2\n"

void TestAnalyzed2DRes::tiffDescription_data()
{
    QTest::addColumn<bool>("floats");
    QTest::addColumn<bool>("asAnalyzed");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("processed");
    QTest::addColumn<QByteArray>("tail");
    // Values 1.5, -2, 1234567, 0.1; the processed copy of deglitch2(1) (every value more than 1
    // from the mean of those within 1 becomes the mean of its neighbours within 1) is 0.1
    // throughout.
    QTest::newRow("levels over the map's range, one per box")
        << false << true << false << false
        << QByteArray("values=data\n" GRID_2X2 "layout=boxes\nsample=uint16\nscale=map\n"
                      "min=-2\nmax=1234567\n");
    // The limits passed in are written as they are and not replaced by those of the map, since the
    // levels are scaled by them.
    QTest::newRow("levels over a fixed range, one per pixel")
        << false << false << true << false
        << QByteArray("values=data\n" GRID_2X2 "layout=pixels\nsample=uint16\nscale=fixed\n"
                      "min=-0.25\nmax=0.1\n");
    QTest::newRow("levels over the processed range")
        << false << true << false << true
        << QByteArray("values=processed\n" GRID_2X2 "layout=boxes\nsample=uint16\nscale=map\n"
                      "min=0.1\nmax=0.1\n");
    // Float samples are the values themselves, so neither scale nor limits are written, even
    // though a fixed scale is asked for.
    QTest::newRow("floats: no scale")
        << true << true << true << false
        << QByteArray("values=data\n" GRID_2X2 "layout=boxes\nsample=float32\n");
}

// What a script needs to turn the levels of a TIFF back into values, and what they are.
void TestAnalyzed2DRes::tiffDescription()
{
    QFETCH(bool, floats);
    QFETCH(bool, asAnalyzed);
    QFETCH(bool, fixed);
    QFETCH(bool, processed);
    Analyzed2DRes map(QStringLiteral("a2d esm"));
    map.describe(QStringLiteral("energy shift"), QStringLiteral("eV"));
    fill(map, 2, 2, { 1.5, -2, 1234567, 0.1 });
    // Runs in all rows, so the processed copy always differs from the data; useProc alone decides
    // which of the two is described.
    map.deglitch2(1);
    map.useProc = processed;
    QFETCH(QByteArray, tail);
    // The limits -0.25 and 0.1 are passed every time and may appear only in the row that saves
    // levels over a fixed range.
    QCOMPARE(map.tiffDescription(asAnalyzed, floats, fixed, -0.25, 0.1),
        QByteArray("program=Pellucidor\nversion=" PELLUCIDOR_VERSION "\nname=a2d esm\n"
                   "kind=energy shift\nunit=eV\n")
            + tail);
}

void TestAnalyzed2DRes::floatDataForSave_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("half");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("asAnalyzed");
    QTest::addColumn<Values>("expected");
    const double none = notANumber;
    // Boxes of one pixel two apart at x 0, 2, 4 hold 1, 2, 3: the pixels between them have
    // no value.
    QTest::newRow("steps wider than the boxes, per pixel")
        << QSize(5, 1) << 0 << QRectF(0, 0, 5, 1) << 2 << false << Values { 1, none, 2, none, 3 };
    QTest::newRow("steps wider than the boxes, per box")
        << QSize(5, 1) << 0 << QRectF(0, 0, 5, 1) << 2 << true << Values { 1, 2, 3 };
    // An area of two pixels of a 4 x 2 image.
    QTest::newRow("area inside the image, per pixel")
        << QSize(4, 2) << 0 << QRectF(1, 0, 2, 1) << 1 << false
        << Values { none, 1, 2, none, none, none, none, none };
    // Boxes of 3 x 3 laid from (-3, -2) over a 4 x 4 image: only (1, 2) is centred on it.
    QTest::newRow("grid beyond the image, per box")
        << QSize(4, 4) << 1 << QRectF(-3, -2, 9, 6) << -1 << true
        << Values { none, none, none, none, 1, none };
}

// The float export holds the values themselves and NaN where no box gave one.
void TestAnalyzed2DRes::floatDataForSave()
{
    QFETCH(QSize, image);
    QFETCH(int, half);
    QFETCH(QRectF, area);
    QFETCH(int, step);
    QFETCH(bool, asAnalyzed);
    QFETCH(Values, expected);
    const AnalyzeCond grid(image.width(), image.height(), half, half, area, step, step);
    Analyzed2DRes map;
    QVERIFY(map.prepare(grid));
    // Walking changes the grid object, so a copy is walked and the one given to prepare stays as
    // laid.
    AnalyzeCond walk = grid;
    walk.reset();
    double v = 0.0;
    do {
        // Boxes centred off the image get no value at all here, and the export has to give NaN for
        // them without having been told.
        if (walk.cx >= 0 && walk.cx < image.width() && walk.cy >= 0 && walk.cy < image.height())
            map.setData(walk.cx, walk.cy, half, half, ++v);
    } while (walk.next());
    const std::unique_ptr<float[]> out = map.floatDataForSave(asAnalyzed);
    QVERIFY(out);
    QCOMPARE(map.count, expected.size());
    // Compared as text because NaN is unequal to itself, while "nan" equals "nan". The numbers are
    // small integers, which survive the way through float exactly.
    QStringList got;
    QStringList want;
    for (int i = 0; i < expected.size(); ++i) {
        got << QString::number(double(out[i]));
        want << QString::number(expected.at(i));
    }
    QCOMPARE(got, want);
}

void TestAnalyzed2DRes::deglitch_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<Values>("values");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<Values>("proc");
    QTest::addColumn<double>("procMin");
    QTest::addColumn<double>("procMax");

    // A single point has no neighbours on either axis, so nothing can mark it and it is copied as
    // it is.
    QTest::newRow("single point") << 1 << 1 << Values { 7 } << 0.9 << Values { 7 } << 7.0 << 7.0;

    // Smooth 50 + x + y with a spike of 150 in the middle. The glitch measure is 192 at the
    // spike, 48 or 47 beside it and 0 elsewhere (mean 15.28), so the threshold 30.56 marks five
    // points; on the border a one-sided test would see the map end as 0 and mark more. The
    // range also reaches -50 (written off the map), which puts the smooth values mid-range: a
    // small ratio then replaces only the spike, a large one its neighbours as well, each by the
    // mean of its own neighbours, the spike among them.
    Values smooth;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            smooth << 50 + x + y;
    // Index 12 is (2, 2), where the smooth value is 54.
    Values spiked = smooth;
    spiked[12] = 150;
    // The spike's neighbours are 53, 53, 55 and 55 with mean 54, just the smooth value, so the
    // result is the smooth map again with its corners 50 and 58 as range.
    QTest::newRow("spike, ratio 0.1") << 5 << 5 << spiked << 0.1 << smooth << 50.0 << 58.0;
    // The spike itself still becomes 54 here: the means are taken from the data, not from
    // neighbours already replaced by 77 and 79.
    Values withNeighbours = smooth;
    withNeighbours[7] = 77; // (2, 1): 52, 54, 52, 150
    withNeighbours[11] = 77; // (1, 2): 52, 150, 52, 54
    withNeighbours[13] = 79; // (3, 2): 150, 56, 54, 56
    withNeighbours[17] = 79; // (2, 3): 54, 56, 150, 56
    QTest::newRow("spike, ratio 0.9") << 5 << 5 << spiked << 0.9 << withNeighbours << 50.0 << 79.0;
    // At the left edge only the vertical test applies (196); the spike takes the mean of its
    // three neighbours in the map.
    Values edgeSpiked = smooth;
    // Index 10 is (0, 2), in the left column, where the smooth value is 52.
    edgeSpiked[10] = 150;
    Values edgeReplaced = smooth;
    edgeReplaced[10] = 157.0 / 3; // 53, 51, 53
    QTest::newRow("spike at the edge, ratio 0.1")
        << 5 << 5 << edgeSpiked << 0.1 << edgeReplaced << 50.0 << 58.0;
}

void TestAnalyzed2DRes::deglitch()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(Values, values);
    QFETCH(double, ratio);
    QFETCH(Values, proc);

    Analyzed2DRes map;
    fill(map, w, h, values);
    // Lies off the map, so no pixel changes, but the minimum of the range drops to -50, which the
    // ratio test of the filter depends on.
    map.setData(-50, -50, 0, 0, -50);
    map.setDeglitchConds(2.0, ratio);
    MessageCapture log;
    map.deglitch();

    QCOMPARE(valuesOf(map.procArray(), w * h), proc);
    // A filter writes to the processed array; the data stay as they were until copyProc2Data().
    QCOMPARE(valuesOf(map.dataArray(), w * h), values);
    QTEST(map.procMin, "procMin");
    QTEST(map.procMax, "procMax");
    // The filter goes over the map twice, and each pass logs one line per row, all rows of the
    // first pass before the second.
    QCOMPARE(log.messages(), rowLines("deglitch", h) + rowLines("deglitch 2", h));
    // Filtering does not render; a picture of the result takes a call that does.
    QVERIFY(!map.hasImg);
}

void TestAnalyzed2DRes::deglitch2_data()
{
    // The limit of 40 works twice. Values of magnitude below it make up the mean, and a value
    // further than it from that mean is replaced by the mean of its neighbours that are below the
    // limit, or by 0 if there are none.
    QTest::addColumn<Values>("values"); // 3 x 3
    QTest::addColumn<Values>("proc");

    // Values at +-40 are left out of the mean (0) and lie exactly 40 from it: kept.
    const Values inRange { 40, -40, 0, 20, -20, 0, 5, -5, 0 };
    QTest::newRow("all within the limit") << inRange << inRange;
    QTest::newRow("lone 200 among zeros")
        << Values { 0, 0, 0, 0, 200, 0, 0, 0, 0 } << Values { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // The 40 counts neither for the mean nor as a neighbour, and is itself kept.
    QTest::newRow("neighbour at the limit left out")
        << Values { 0, 40, 0, 0, 200, 0, 0, 0, 0 } << Values { 0, 40, 0, 0, 0, 0, 0, 0, 0 };
    // Only the -1 makes the mean; each 40 lies 41 from it and takes the -1 where that is a
    // neighbour, else 0.
    QTest::newRow("all but one at the limit") << Values { 40, 40, 40, 40, 40, 40, 40, 40, -1 }
                                              << Values { 0, 0, 0, 0, -1, -1, 0, -1, -1 };
    // The mean of the values within 40 is 54 / 7. The 200 takes its neighbours but -60;
    // the -60 takes 12 and 18 of its three.
    QTest::newRow("neighbours out of range left out") << Values { 6, 12, -60, 0, 200, 18, 3, 9,
        6 } << Values { 6, 12, 15, 0, 54.0 / 7, 18, 3, 9, 6 };
}

void TestAnalyzed2DRes::deglitch2()
{
    QFETCH(Values, values);
    QFETCH(Values, proc);

    Analyzed2DRes map;
    fill(map, 3, 3, values);
    MessageCapture log;
    map.deglitch2(40);

    QCOMPARE(valuesOf(map.procArray(), 9), proc);
    QCOMPARE(valuesOf(map.dataArray(), 9), values);
    QCOMPARE(map.procMin, *std::min_element(proc.begin(), proc.end()));
    QCOMPARE(map.procMax, *std::max_element(proc.begin(), proc.end()));
    // The first pass logs "deglitch2" and the second "deglitch 2" with a blank, the same second
    // word as the other filter.
    QCOMPARE(log.messages(), rowLines("deglitch2", 3) + rowLines("deglitch 2", 3));
}

void TestAnalyzed2DRes::copyProc2Data()
{
    Analyzed2DRes map;
    fill(map, 3, 3, { 6, 12, -60, 0, 200, 18, 3, 9, 6 });
    map.deglitch2(40);
    map.copyProc2Data();
    // The -60 has become 15, the mean of 12 and 18, and the 200 the mean 54 / 7 of its seven
    // neighbours within the limit.
    QCOMPARE(valuesOf(map.dataArray(), 9), Values({ 6, 12, 15, 0, 54.0 / 7, 18, 3, 9, 6 }));
    // The range is worked out anew from the copied values; the old limits -60 and 200 are gone
    // with the values that set them.
    QCOMPARE(map.min, 0.0);
    QCOMPARE(map.max, 18.0);

    Analyzed2DRes empty;
    // Without arrays there is nothing to copy, and the range keeps its empty starting value.
    empty.copyProc2Data();
    QCOMPARE(empty.min, 1e300);
}

void TestAnalyzed2DRes::captureUnrendered()
{
    Analyzed2DRes src(QStringLiteral("Fraction"));
    src.setNo(3);
    fill(src, 2, 2, { 1, 2, 3, 4 });
    src.deglitch2(10);
    src.setDeglitchConds(3, 0.5);

    Analyzed2DRes copy;
    // The copy starts with contents of its own, so it shows whether a capture drops them.
    fill(copy, 1, 1, { 9 });
    // A null source is ignored and leaves the map as it was.
    copy.captureFrom(nullptr);
    QCOMPARE(copy.valueAt(0, 0), 9.0);

    // The source was never rendered, so the capture takes its name, number, size, ranges and
    // settings but no arrays and no image; the copy's old ones go.
    copy.captureFrom(&src);
    QCOMPARE(copy.name, QStringLiteral("Fraction"));
    QCOMPARE(copy.no(), 3);
    QCOMPARE(copy.width(), 2);
    QCOMPARE(copy.height(), 2);
    QCOMPARE(copy.min, 1.0);
    QCOMPARE(copy.max, 4.0);
    QCOMPARE(copy.maxAt, QPoint(1, 1));
    QCOMPARE(copy.procMax, 4.0);
    QCOMPARE(copy.deglitchFactor, 3.0);
    // Taken over from the source, so it can be true while dataArray() is null. Code that reads the
    // arrays must check the pointers and not this flag.
    QVERIFY(copy.holdsData());
    QVERIFY(!copy.hasImg);
    QVERIFY(!copy.dataArray());
    QVERIFY(!copy.procArray());
    QVERIFY(!copy.image());
    // Without a data array valueAt() gives 0, neither the source's 1 nor the copy's former 9.
    QCOMPARE(copy.valueAt(0, 0), 0.0);
}

void TestAnalyzed2DRes::captureRendered()
{
    ColorScale scale;
    setProgramColorScale(&scale);
    Analyzed2DRes src;
    src.describe(QStringLiteral("energy shift"), QStringLiteral("eV"));
    fill(src, 3, 2, { 0, 1, 2, 3, 4, 2 });
    src.deglitch2(1);
    src.genImg();
    // Kept as bytes and values before the source changes, as its image and arrays are overwritten
    // and then released below.
    const QByteArray shown = imageBytes(*src.img());
    const Values procValues = valuesOf(src.procArray(), 6);

    Analyzed2DRes copy;
    copy.captureFrom(&src);
    // Writes 99 over the four pixels at the corner, then filters, renders and clears the source. A
    // capture that shared any of its buffers would show it in the checks below.
    src.setData(0, 0, 1, 1, 99);
    src.deglitch2(1);
    src.genImg();
    src.clear();

    QVERIFY(copy.hasImg);
    QCOMPARE(valuesOf(copy.dataArray(), 6), Values({ 0, 1, 2, 3, 4, 2 }));
    QCOMPARE(valuesOf(copy.procArray(), 6), procValues);
    QVERIFY(copy.image());
    QCOMPARE(copy.image()->size(), QSize(3, 2));
    QCOMPARE(imageBytes(*copy.image()), shown);
    QCOMPARE(copy.max, 4.0);
    // A capture is saved as what it was made from; clearing keeps what a map is.
    QCOMPARE(copy.kind, QString("energy shift"));
    QCOMPARE(copy.unit, QString("eV"));
    QCOMPARE(src.kind, QString("energy shift"));
}

void TestAnalyzed2DRes::saveAsText_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("xyv");
    QTest::addColumn<QByteArray>("text");
    // The header is the same for all four layouts; the layout line after it tells how to read the
    // rest.
    const QByteArray header = "# program=Pellucidor\n"
                              "# version=" PELLUCIDOR_VERSION "\n"
                              "# name=LCF Ref 2\n"
                              "# kind=LCF fraction\n"
                              "# unit=none\n"
                              "# values=data\n"
                              "# image_width=2\n"
                              "# image_height=2\n"
                              "# box_half_width=0\n"
                              "# box_half_height=0\n"
                              "# area_x0=0\n"
                              "# area_y0=0\n"
                              "# area_x1=2\n"
                              "# area_y1=2\n"
                              "# step_x=1\n"
                              "# step_y=1\n"
                              "# columns=2\n"
                              "# rows=2\n";
    // One line per grid point with x, y and value, row by row. Values have six significant digits,
    // so 1234567 is written as 1.23457e+06.
    QTest::newRow("points, csv") << true << true
                                 << header
            + "# layout=points\n"
              "0,0,1.5\n1,0,-2\n0,1,1.23457e+06\n1,1,0.1\n";
    QTest::newRow("points, blanks") << false << true
                                    << header
            + "# layout=points\n"
              "0 0 1.5\n1 0 -2\n0 1 1.23457e+06\n1 1 0.1\n";
    // A table has no coordinates; an empty line separates the header from one text line per grid
    // row.
    QTest::newRow("table, csv") << true << false
                                << header + "# layout=table\n\n1.5,-2\n1.23457e+06,0.1\n";
    QTest::newRow("table, blanks")
        << false << false << header + "# layout=table\n\n1.5 -2\n1.23457e+06 0.1\n";
}

void TestAnalyzed2DRes::saveAsText()
{
    QFETCH(bool, csv);
    QFETCH(bool, xyv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.txt"));
    Analyzed2DRes map(QStringLiteral("LCF Ref 2"));
    map.describe(QStringLiteral("LCF fraction"), QStringLiteral("none"));
    fill(map, 2, 2, { 1.5, -2, 1234567, 0.1 });
    // Makes all processed values 0.1, so that writing them by mistake could not pass for the data.
    map.deglitch2(1);
    map.useProc = true; // the text holds the data, not what is shown
    QVERIFY(map.saveAsText(path, csv, xyv));
    QFile file(path);
    // Opened without text translation, so line ends are compared byte for byte as they were
    // written.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTEST(file.readAll(), "text");
}

void TestAnalyzed2DRes::saveAsTextToMissingFolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/map.txt"));
    Analyzed2DRes map;
    fill(map, 2, 2, { 1.5, -2, 1234567, 0.1 });
    MessageCapture log;
    QVERIFY(!map.saveAsText(path, true, true));
    // Two messages in this order: the reason with the missing folder, then the failure to open.
    // The folder is not created.
    QCOMPARE(log.messages(),
        QStringList({ QString("Nothing saved as %1: folder %2 does not exist")
                          .arg(path, dir.filePath(QStringLiteral("missing"))),
            QStringLiteral("Can't open ") + path }));
    QVERIFY(!QFile::exists(path));
}

void TestAnalyzed2DRes::gridBeyondTheImage_data()
{
    QTest::addColumn<bool>("csv");
    QTest::addColumn<bool>("xyv");
    QTest::addColumn<QByteArray>("text");
    // A 4 x 4 image, boxes of 3 x 3 laid from (-3, -2): centres x -2, 1, 4 and y -1, 2. The
    // boxes centred off the image have no value; the box at (1, 2) holds 0.5. The header
    // tells the grid as laid, corner and limits off the image included.
    const QByteArray header = "# program=Pellucidor\n"
                              "# version=" PELLUCIDOR_VERSION "\n"
                              "# name=\n"
                              "# values=data\n"
                              "# image_width=4\n"
                              "# image_height=4\n"
                              "# box_half_width=1\n"
                              "# box_half_height=1\n"
                              "# area_x0=-3\n"
                              "# area_y0=-2\n"
                              "# area_x1=6\n"
                              "# area_y1=4\n"
                              "# step_x=3\n"
                              "# step_y=3\n"
                              "# columns=3\n"
                              "# rows=2\n";
    QTest::newRow("points, csv") << true << true
                                 << header
            + "# layout=points\n"
              "-2,-1,nan\n1,-1,nan\n4,-1,nan\n"
              "-2,2,nan\n1,2,0.5\n4,2,nan\n";
    QTest::newRow("table, blanks")
        << false << false << header + "# layout=table\n\nnan nan nan\nnan 0.5 nan\n";
}

// The grid as laid from the area's corner: its points off the image are NaN, written "nan" in
// text and 0 in the 16-bit export, which has one value per laid point.
void TestAnalyzed2DRes::gridBeyondTheImage()
{
    QFETCH(bool, csv);
    QFETCH(bool, xyv);
    // The step -1 stands for boxes side by side, here 3 pixels apart, so the 9 x 6 area takes 3 x
    // 2 of them.
    const AnalyzeCond grid(4, 4, 1, 1, QRectF(-3, -2, 9, 6), -1, -1);
    QCOMPARE(grid.columns(), 3);
    QCOMPARE(grid.rows(), 2);
    Analyzed2DRes map;
    QVERIFY(map.prepare(grid));
    // The storage is the image's, whatever the size of the grid.
    QCOMPARE(QSize(map.width(), map.height()), QSize(4, 4));
    // A fresh copy already stands on the first box to visit. The two boxes centred at x = -2 cover
    // columns -3 to -1 and have no pixel in the image, so the walk goes over the other four.
    AnalyzeCond walk = grid;
    do {
        const bool centred = walk.cx >= 0 && walk.cx < 4 && walk.cy >= 0 && walk.cy < 4;
        map.setData(walk.cx, walk.cy, walk.hw, walk.hh, centred ? 0.5 : notANumber);
    } while (walk.next());
    // Never visited by the walk and still NaN: a point centred off the image has no value, whether
    // or not something was stored for it.
    QVERIFY(std::isnan(map.pointValue(-2, -1)));
    QVERIFY(std::isnan(map.pointValue(4, 2)));
    QCOMPARE(map.pointValue(1, 2), 0.5);
    // The pixels of a box reaching in from outside hold its NaN.
    QVERIFY(std::isnan(map.valueAt(3, 3)));
    // The box at (1, 2) covers columns 0 to 2 and rows 1 to 3, so this pixel holds its 0.5.
    QCOMPARE(map.valueAt(0, 1), 0.5);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.txt"));
    QVERIFY(map.saveAsText(path, csv, xyv));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTEST(file.readAll(), "text");

    const std::unique_ptr<quint16[]> out(map.tiffDataForSave(true, 0, 1, true));
    QVERIFY(out);
    QCOMPARE(map.count, 6);
    // The levels follow the laid order, so (1, 2) comes fifth, after the three points of the first
    // row and (-2, 2); 0.5 of 65535 is cut down to 32767.
    QCOMPARE(Levels({ out[0], out[1], out[2], out[3], out[4], out[5] }),
        Levels({ 0, 0, 0, 0, 32767, 0 }));
}

// A grid of 4 x 10^10 points laid around a 20 x 10 image: the map holds the image, the run's
// walk the boxes over it, and exports of one value per laid point are refused.
void TestAnalyzed2DRes::hugeGridAroundTheImage()
{
    const AnalyzeCond grid(20, 10, 2, 2, QRectF(-5e5, -5e5, 1e6, 1e6), -1, -1);
    QCOMPARE(grid.points(), qint64(200000) * 200000);
    // The boxes are 5 pixels wide and their edges meet the image corner, so the centres over it
    // are x 2, 7, 12, 17 and y 2, 7.
    QCOMPARE(grid.boxesInImage(), qint64(4 * 2));
    Analyzed2DRes map(QStringLiteral("huge"));
    // Accepted because storage is counted in image pixels, 200 here, and not in grid points.
    QVERIFY(map.prepare(grid));
    QCOMPARE(QSize(map.width(), map.height()), QSize(20, 10));
    AnalyzeCond walk = grid;
    int boxes = 0;
    do {
        map.setData(walk.cx, walk.cy, walk.hw, walk.hh, 1.0);
        // The count also ends the loop after 1000 boxes, so a walk over the whole grid would fail
        // the check below instead of running on for ages.
        ++boxes;
    } while (walk.next() && boxes < 1000);
    QCOMPARE(boxes, 8);
    map.deglitch2(40);
    QCOMPARE(map.procMax, 1.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("map.txt"));
    MessageCapture log;
    // Both exports need one value per laid point, and 4 x 10^10 is beyond the limit of 268435456.
    // They refuse with false and a null pointer, and the message names the path where there is
    // one.
    QVERIFY(!map.saveAsText(path, false, false));
    QVERIFY(!map.tiffDataForSave(false, 0, 1, true));
    QCOMPARE(log.messages(),
        QStringList(
            { QStringLiteral("Map huge: more than 268435456 grid points, not saved as ") + path,
                QStringLiteral("Map huge: more than 268435456 grid points, not saved") }));
    // The refusal comes before anything is written, so no empty file is left behind.
    QVERIFY(!QFile::exists(path));
}

// Runs with a QCoreApplication and needs no display: QImage can be filled and read without a
// window system.
QTEST_GUILESS_MAIN(TestAnalyzed2DRes)
#include "tst_analyzed2dres.moc"
