// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum records: lookups, smoothing, extremes, the two spectrum file formats read and the
// one written.
#include "app/ReferenceTables.h"
#include "common/MessageCapture.h"
#include "spectrum/Spectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using Points = QVector<QPointF>;
using Values = QVector<double>;

namespace {

// Points go in one by one through append(), so the curve also gets the running extremes that
// extremes() checks. Assigning the vector directly would leave them at their reset values. The
// order is kept and nothing is sorted, which the descending and unsorted cases depend on.
Spectrum curveOf(const Points &points)
{
    Spectrum s;
    for (const QPointF &p : points)
        s.append(p.x(), p.y());
    return s;
}

// An empty result means that the file could not be opened or fully written. The QFile closes when
// it goes out of scope, so the content is on disk before a test hands the path to a reader.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Exact, bit for bit: QPointF's own comparison is fuzzy.
bool samePoints(const Points &a, const Points &b)
{
    // The sizes are compared first, so memcmp never runs past the shorter vector. Comparing bytes
    // lets a NaN match a NaN of the same bits, which operator== would refuse, and tells 0.0 from
    // -0.0. An expected value must therefore be computed by the same floating-point steps as the
    // reader's.
    return a.size() == b.size()
        && std::memcmp(a.constData(), b.constData(), sizeof(QPointF) * a.size()) == 0;
}

QByteArray describe(const Points &points)
{
    QByteArray out;
    // Seventeen significant digits are enough to tell any two different doubles apart, so a
    // failure of the bitwise comparison shows up in the printed text.
    for (const QPointF &p : points)
        out += QByteArray::number(p.x(), 'g', 17) + ' ' + QByteArray::number(p.y(), 'g', 17) + "; ";
    return out;
}

} // namespace

// QtTest runs each private slot as a test, except the _data ones, which fill the table for the
// slot of the same name. That slot then runs once per row and takes its columns with QFETCH. The
// tests share no members: each builds its own curves and temporary directory, so one can be
// changed or run alone.
class TestSpectrum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lookupFromAnyCursor();
    void lookup_data();
    void lookup();
    void lookupNearAgreesWithLookup();
    void smoothedLookup();
    void extremes();
    void clearKeepsSmoothed();
    void smooth_data();
    void smooth();
    void twoColumnFile_data();
    void twoColumnFile();
    void notARegularFile();
    void manyLines();
    void everyLineOfALongFile_data();
    void everyLineOfALongFile();
    void dataFile_data();
    void dataFile();
    void dataFileReplacesIntensities();
    void absorbanceOfIntensities_data();
    void absorbanceOfIntensities();
    void fitFile_data();
    void fitFile();
    void defaults();
    void wrapping();
    void copiesAreIndependent();
    void nanEnergyLookup();
    void save_data();
    void save();
    void saveUnwritable();
};

void TestSpectrum::lookup_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<double>("shift"); // NaN: not shifted
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    const Points line { { 10, 1 }, { 20, 3 }, { 30, 4 }, { 40, 8 } };
    // NaN marks an unshifted row, because 0 would be a valid shift and would switch the shifted
    // flag on.
    const double none = qQNaN();
    // An empty curve answers 0 rather than NaN, and a curve of one point answers that point's
    // value at any distance.
    QTest::newRow("empty") << Points {} << none << 5.0 << 0.0;
    QTest::newRow("one point, left") << Points { { 10, 7 } } << none << -100.0 << 7.0;
    QTest::newRow("one point, right") << Points { { 10, 7 } } << none << 1e9 << 7.0;
    QTest::newRow("interior") << line << none << 25.0 << 3.5;
    QTest::newRow("on a point") << line << none << 30.0 << 4.0;
    QTest::newRow("first point") << line << none << 10.0 << 1.0;
    QTest::newRow("last point") << line << none << 40.0 << 8.0;
    // The end segments are continued as straight lines instead of being clamped. On the left the
    // slope is (3 - 1) / 10 = 0.2, so x = 0 gives 1 - 10 * 0.2 = -1; on the right it is 0.4, so x
    // = 45 gives 8 + 5 * 0.4 = 10.
    QTest::newRow("left extrapolates first segment") << line << none << 0.0 << -1.0;
    QTest::newRow("right extrapolates last segment") << line << none << 45.0 << 10.0;
    // A segment of zero width has no slope, so interpolating would divide by zero. The lookup
    // gives the mean of the two values, (1 + 4) / 2 = 2.5, even for x = 7, away from both points.
    QTest::newRow("two equal abscissae give the mean")
        << Points { { 5, 1 }, { 5, 4 } } << none << 7.0 << 2.5;
    // The bisection ends on the segment that starts at the second of the equal x.
    QTest::newRow("equal abscissae inside")
        << Points { { 1, 1 }, { 2, 2 }, { 2, 4 }, { 3, 5 } } << none << 2.0 << 4.0;
    // The shift is subtracted from the stored energies, so asking at x reads the stored curve at x
    // + shift. Here x = 10 reads at 15, halfway between 1 and 3, which gives 2.
    QTest::newRow("shift moves the curve") << line << 5.0 << 10.0 << 2.0;
    QTest::newRow("shift 5 reads 7005 at 7000")
        << Points { { 6990, 0 }, { 7010, 2 } } << 5.0 << 7000.0 << 1.5;
    QTest::newRow("NaN x") << line << none << qQNaN() << qQNaN();
}

void TestSpectrum::lookup()
{
    QFETCH(Points, points);
    QFETCH(double, shift);
    QFETCH(double, x);
    QFETCH(double, y);
    Spectrum s = curveOf(points);
    // The shift is set after the points are in: the curve stays as stored, and the lookup applies
    // the shift.
    if (!std::isnan(shift)) {
        s.shifted = true;
        s.shift = shift;
    }
    const double value = s.valueAt(x);
    // NaN compares unequal to everything, itself included, so a NaN expectation is tested by kind
    // and not by value.
    if (std::isnan(y))
        QVERIFY(std::isnan(value));
    else
        QCOMPARE(value, y);
}

// valueAtNear() takes a cursor by reference and may start from the segment that an earlier call
// left there. It has to agree with valueAt(), which has no such memory, so the cursor must affect
// the cost of a lookup and not its result.
void TestSpectrum::lookupNearAgreesWithLookup()
{
    // Uneven steps, a repeated energy and a shift; queries ascending, then scattered.
    Spectrum s;
    double x = 8000;
    for (int i = 0; i < 200; ++i) {
        s.append(x, std::sin(i * 0.37) + i * 0.01);
        // Skipping one step gives points 50 and 51 the same x, which puts a segment of zero width
        // inside the curve.
        if (i != 50)
            x += 0.5 + (i % 7) * 0.3;
    }
    s.shifted = true;
    s.shift = 3.25;
    // Equal neighbours still count as ascending; the repeated energy above would fail a strict
    // test.
    QVERIFY(s.isAscending());
    int cursor = 0;
    // With the shift, the curve covers about 7996.75 to 8272.75, so this sweep starts left of it
    // and ends well to its right. Both extrapolations are reached as well as the inside.
    for (double q = 7990; q < 8400; q += 0.173)
        QCOMPARE(s.valueAtNear(q, cursor), s.valueAt(q));
    // The cursor is deliberately not reset after the sweep. Multiples of 97.31 wrapped at 420 jump
    // back and forth, so the segment left by one query is mostly far from the next.
    for (int k = 0; k < 500; ++k) {
        const double q = 7990 + std::fmod(k * 97.31, 420.0);
        QCOMPARE(s.valueAtNear(q, cursor), s.valueAt(q));
    }
    Spectrum unsorted = curveOf({ { 1, 1 }, { 3, 2 }, { 2, 3 } });
    QVERIFY(!unsorted.isAscending());
    // A NaN abscissa has no order, so the curve must not pass as ascending. A check written as "no
    // point is smaller than the one before" would let it through.
    QVERIFY(!curveOf({ { 1, 1 }, { qQNaN(), 2 } }).isAscending());
}

void TestSpectrum::smoothedLookup()
{
    Spectrum s = curveOf({ { 0, 0 }, { 10, 10 }, { 20, 0 }, { 30, 10 } });
    QCOMPARE(s.smoothedAt(5), 0.0); // no smoothed values yet: an empty lookup
    // Half-width 1 averages each value with its direct neighbours, leaving out those beyond the
    // ends: (0 + 10) / 2 = 5, then (0 + 10 + 0) / 3 = 10/3, then 20/3 and 5.
    s.smooth(1);
    QCOMPARE(s.smoothed, (Values { 5, 10.0 / 3, 20.0 / 3, 5 }));
    // The smoothed values are interpolated like the measured ones: halfway from 20/3 to 5 is 35/6.
    // At x = 40 the last segment is continued by one more step of -5/3.
    QCOMPARE(s.smoothedAt(25), 35.0 / 6);
    QCOMPARE(s.smoothedAt(40), 5 - 5.0 / 3);
}

void TestSpectrum::extremes()
{
    Spectrum s;
    // The empty range is inverted, with the minimum at 1e300 and the maximum at -1e300, so the
    // first ordinary point appended replaces all four limits without a special case.
    QCOMPARE(s.minX, 1e300);
    QCOMPARE(s.minY, 1e300);
    QCOMPARE(s.maxX, -1e300);
    QCOMPARE(s.maxY, -1e300);
    s.shifted = true;
    s.shift = 100;
    // Equal extremes keep the first index.
    for (const QPointF &p : Points { { 5, 2 }, { 3, 9 }, { 7, 1 }, { 4, 9 }, { 6, 1 } })
        s.append(p.x(), p.y());
    QCOMPARE(s.minX, 3.0); // stored, not shifted
    QCOMPARE(s.maxX, 7.0);
    QCOMPARE(s.minY, 1.0);
    QCOMPARE(s.maxY, 9.0);
    // The lowest y, 1, occurs at indices 2 and 4, and the highest, 9, at 1 and 3. Keeping the
    // first means that a later equal value must not move the index.
    QCOMPARE(s.iMinY, 2);
    QCOMPARE(s.iMaxY, 1);
    // resetRange() forgets the limits but leaves the points, as the size check shows. clear()
    // drops both.
    s.resetRange();
    QCOMPARE(s.minY, 1e300);
    QCOMPARE(s.size(), 5);
}

void TestSpectrum::clearKeepsSmoothed()
{
    Spectrum s = curveOf({ { 1, 2 }, { 2, 4 } });
    s.smooth(2);
    // The copy is taken before clear() and must keep its two points, so clearing one record may
    // not reach data that it shares with another.
    const Spectrum copy = s;
    s.clear();
    QVERIFY(s.isEmpty());
    QCOMPARE(s.maxX, -1e300);
    // smoothed outlives the points that it was made from, so after clear() and new points it can
    // describe another curve until smooth() runs again. Both values are the mean of 2 and 4.
    QCOMPARE(s.smoothed, (Values { 3, 3 }));
    QCOMPARE(copy.size(), 2);
    s.append(9, 9);
    // A one-point lookup over the kept smoothed value of index 0.
    QCOMPARE(s.smoothedAt(9), 3.0);
}

void TestSpectrum::smooth_data()
{
    QTest::addColumn<Values>("y");
    QTest::addColumn<int>("halfWidth");
    QTest::addColumn<Values>("smoothed");

    QTest::newRow("three points, h = 2") << Values { 1, 2, 6 } << 2 << Values { 3, 3, 3 };
    QTest::newRow("one point") << Values { 7 } << 2 << Values { 7 };
    QTest::newRow("empty") << Values {} << 2 << Values {};
    // The window runs from i - h to i + h, cut at the ends, and the sum is divided by the number
    // of points really inside. Index 0 gives (0 + 4 + 8) / 3 = 4, while index 2 has a full window,
    // 16 / 5 = 3.2.
    QTest::newRow("ends average fewer points")
        << Values { 0, 4, 8, 4, 0, 4, 8 } << 2 << Values { 4, 4, 3.2, 4, 4.8, 4, 4 };
    QTest::newRow("h = 0 copies") << Values { 1, 5, 2 } << 0 << Values { 1, 5, 2 };
    QTest::newRow("h beyond the curve")
        << Values { 1, 2, 3, 6 } << 1000000 << Values { 3, 3, 3, 3 };
    // At index 1 the sum i + h would exceed the int range, so the window's end has to be limited
    // without overflowing. Both windows cover the whole curve, whose mean is 3.
    QTest::newRow("h at the int limit") << Values { 2, 4 } << 2147483647 << Values { 3, 3 };
    // A window without points gives 0, not the NaN of 0 / 0.
    QTest::newRow("negative h: empty windows") << Values { 1, 2 } << -1 << Values { 0, 0 };
}

void TestSpectrum::smooth()
{
    QFETCH(Values, y);
    QFETCH(int, halfWidth);
    Spectrum s;
    for (int i = 0; i < y.size(); ++i)
        s.append(i, y[i]);
    s.smooth(halfWidth);
    QTEST(s.smoothed, "smoothed");
}

void TestSpectrum::twoColumnFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Points>("points");

    QTest::newRow("plain") << QByteArray("1 2\n3 4\n") << true << Points { { 1, 2 }, { 3, 4 } };
    QTest::newRow("blanks, tabs, CRLF, no last line feed")
        << QByteArray("  1\t\t2  \r\n\t3   4") << true << Points { { 1, 2 }, { 3, 4 } };
    // The reading counts as failed when no point comes out, whether the file is empty or holds
    // only comments. Finding one usable line is enough for success.
    QTest::newRow("only comments") << QByteArray("# a b\n#1 2\n") << false << Points {};
    QTest::newRow("empty file") << QByteArray() << false << Points {};
    QTest::newRow("one item skipped")
        << QByteArray("5\n1 2\n\n   \n") << true << Points { { 1, 2 } };
    // An item that is no number becomes 0 and its line still counts, so a line of two words would
    // yield the point (0, 0). readFitFile() is the stricter way in, which refuses such files.
    QTest::newRow("text reads as 0")
        << QByteArray("1 abc\nx 3\n") << true << Points { { 1, 0 }, { 0, 3 } };
    QTest::newRow("further items ignored")
        << QByteArray("1 2 3 4\n") << true << Points { { 1, 2 } };
    // Blanks may come before the comment sign, so the first line gives no point. In the second
    // line the sign sits within the second item, which is no comment and reads as 0.
    QTest::newRow("comment only at the line start")
        << QByteArray("  # 1 2\n1 #2\n") << true << Points { { 1, 0 } };
    QTest::newRow("exponents and signs")
        << QByteArray("8.979e3 -1.5E-2\n") << true << Points { { 8979, -0.015 } };
    QTest::newRow("unsorted kept in order")
        << QByteArray("3 1\n1 2\n") << true << Points { { 3, 1 }, { 1, 2 } };
    QTest::newRow("infinite and NaN kept")
        << QByteArray("1 inf\n2 nan\n") << true << Points { { 1, qInf() }, { 2, qQNaN() } };
    // The first line is a single item of 3 MiB and gives no point. The second has its two numbers
    // before the long tail and keeps them, and the line after the tail must still be read from its
    // own start.
    QTest::newRow("over-long lines cut")
        << QByteArray(3 << 20, '7') + "\n1 2 " + QByteArray(2 << 20, 'x') + "\n3 4" << true
        << Points { { 1, 2 }, { 3, 4 } };
    // The length is given because the content begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary junk") << QByteArray("\x00\x01\xff\xfe\n\x7f", 6) << false << Points {};
}

void TestSpectrum::twoColumnFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(Points, points);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "two.dat", content);
    QVERIFY(!path.isEmpty());

    Spectrum s = curveOf({ { 100, 100 } }); // replaced, not extended
    QCOMPARE(s.readTwoColumnFile(path), ok);
    QVERIFY2(samePoints(s.points, points), describe(s.points));

    // The same file through the format check of the spectrum files.
    XafsSpectrum x;
    // Without the 9809 mark readDataFile() must give the same points and the same result as the
    // two-column reader, and leave i0 empty.
    QCOMPARE(x.readDataFile(path), ok);
    QVERIFY(samePoints(x.points, points));
    QVERIFY(x.i0.isEmpty());
}

void TestSpectrum::notARegularFile()
{
    QTemporaryDir dir;
    // The curve starts with a point so that the test can see a refused path clear it: after the
    // failure nothing of the old curve remains.
    Spectrum s = curveOf({ { 1, 1 } });
    {
        MessageCapture capture;
        QVERIFY(!s.readTwoColumnFile(dir.path()));
        QCOMPARE(capture.messages(),
            QStringList("Spectrum file not read (not a regular file): " + dir.path()));
    }
    QVERIFY(s.isEmpty());
    // A missing file is simply not read.
    MessageCapture capture;
    XafsSpectrum x;
    QVERIFY(!x.readDataFile(dir.filePath("missing.dat")));
    QVERIFY(!s.readTwoColumnFile(dir.filePath("missing.dat")));
    QVERIFY(capture.messages().isEmpty());
    // The device does not exist on every platform, so it is tried only where it is found.
    if (QFileInfo::exists("/dev/zero")) {
        // Would never end if read.
        QVERIFY(!x.readDataFile("/dev/zero"));
        QVERIFY(!s.readTwoColumnFile("/dev/zero"));
    }
}

void TestSpectrum::manyLines()
{
    QByteArray content;
    // QByteArray::number() writes six significant digits by default, just enough for these
    // energies: the last one is 8999.99.
    for (int i = 0; i < 100000; ++i)
        content += QByteArray::number(8000 + i * 0.01) + ' ' + QByteArray::number(i % 17) + '\n';
    QTemporaryDir dir;
    XafsSpectrum x;
    QVERIFY(x.readDataFile(writeFile(dir, "long.dat", content)));
    QCOMPARE(x.size(), 100000);
    QCOMPARE(x.points.last(), QPointF(8000 + 99999 * 0.01, 99999 % 17));
    x.normalize(1);
    QCOMPARE(x.doubleNormalizedPreBase.size(), 100000);
}

void TestSpectrum::everyLineOfALongFile_data()
{
    QTest::addColumn<bool>("scan9809");
    QTest::newRow("two columns") << false;
    QTest::newRow("9809") << true;
}

void TestSpectrum::everyLineOfALongFile()
{
    QFETCH(bool, scan9809);
    // Lines of many lengths, so that the ends of the reader's chunks fall everywhere in a
    // line: between the items, inside a number, on a carriage return before its line feed.
    QByteArray content = scan9809 ? "9809 x\nOffset 0 0 0\n" : "";
    Points expected;
    for (int i = 0; i < 30000; ++i) {
        // Seventeen digits make the text long and let it read back as the same double. The
        // expected points are still computed from the parsed text, so they go through the same
        // conversion as the reader's.
        const QByteArray a = QByteArray::number(12 + i * 1e-4, 'g', 17);
        const QByteArray b = QByteArray::number(1000 + (i * 7919) % 613, 'g', 17);
        const QByteArray pad(i % 41, ' ');
        const QByteArray end = i % 3 ? "\n" : "\r\n";
        if (scan9809) {
            content += "1 " + pad + a + " 0 " + b + " 500" + end;
            // The header has no D= item, so the reader falls back to 3.13553. The logarithm is
            // taken of the ratio, as a difference of two logarithms could differ in the last bit
            // and fail the exact comparison.
            const double e = energyOfAngle(a.toDouble(), 3.13553);
            expected.append({ e, std::log(b.toDouble() / 500) });
        } else {
            content += pad + a + '\t' + pad + b + end;
            expected.append({ a.toDouble(), b.toDouble() });
        }
    }
    QTemporaryDir dir;
    XafsSpectrum x;
    QVERIFY(x.readDataFile(writeFile(dir, "long.dat", content)));
    QVERIFY(samePoints(x.points, expected));
}

void TestSpectrum::dataFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Points>("points"); // (x, mu)
    QTest::addColumn<Points>("i0"); // empty for a two-column file

    const auto e = [](double theta, double d) { return energyOfAngle(theta, d); };
    // The value expected wherever the header supplies no usable D= item.
    const double d0 = 3.13553;
    // The "Mode Offset" line must not end the header, since Offset counts only as the first item
    // of a line. In the data rows the second item is the angle and the fourth and fifth make the
    // ratio; the third is not used, so it may be text.
    const QByteArray header = "9809     KEK-PF   BL12C\n"
                              " D= 3.1355  other\n"
                              "Mode Offset\n"
                              "Offset  0 0 0\n";
    QTest::newRow("9809 with D= before Offset")
        << header + "1 14.0 x 1000 500\n2 13.5 x 800 400\n"
        << Points { { e(14.0, 3.1355), std::log(2.0) }, { e(13.5, 3.1355), std::log(2.0) } }
        << Points { { e(14.0, 3.1355), 1000 }, { e(13.5, 3.1355), 800 } };
    QTest::newRow("leading blanks before 9809")
        << QByteArray("   9809 x\nOffset\n0 14 0 2 1\n") << Points { { e(14, d0), std::log(2.0) } }
        << Points { { e(14, d0), 2 } };
    // After the Offset line everything is data. "D= 1.0 x y z" has five items and so becomes a
    // row: its angle is 1.0, and y and z read as 0, which gives the value 1. The D of 2.0 stays in
    // force for both rows.
    QTest::newRow("D= on the Offset line, not after it")
        << QByteArray("9809\nOffset D= 2.0\nD= 1.0 x y z\n1 14 0 2 1\n")
        << Points { { e(1.0, 2.0), 1 }, { e(14, 2.0), std::log(2.0) } }
        << Points { { e(1.0, 2.0), 0 }, { e(14, 2.0), 2 } };
    QTest::newRow("D= as the last item is ignored")
        << QByteArray("9809 D=\nOffset\n1 14 0 2 1\n") << Points { { e(14, d0), std::log(2.0) } }
        << Points { { e(14, d0), 2 } };
    QTest::newRow("a later line's D= wins, the first in a line")
        << QByteArray("9809\nD= 2.5\nD= 3.0 D= 1.0\nOffset\n1 14 0 2 1\n")
        << Points { { e(14, 3.0), std::log(2.0) } } << Points { { e(14, 3.0), 2 } };
    // The header never ends here, so no row is read. dataFile() still expects success with an
    // empty curve, unlike a two-column file without points.
    QTest::newRow("Offset must be the first item")
        << QByteArray("9809\nx Offset\n1 14 0 2 1\n") << Points {} << Points {};
    // A data row needs five items. The one with four is dropped as a whole, not filled up with
    // zeros.
    QTest::newRow("short lines skipped, extra items ignored")
        << QByteArray("9809\nOffset\n1 14 0 2\n\n1 14 0 4 1 99 99\n")
        << Points { { e(14, d0), std::log(4.0) } } << Points { { e(14, d0), 4 } };
    // Only the curve's value is replaced by 1; i0 keeps the numbers as read, negative ones
    // included. In the last row the x reads as 0 and is treated like any other zero.
    QTest::newRow("non-positive intensities give 1")
        << QByteArray("9809\nOffset\n1 14 0 0 5\n1 15 0 5 -2\n1 16 0 -4 -2\n1 17 0 x 5\n")
        << Points { { e(14, d0), 1 }, { e(15, d0), 1 }, { e(16, d0), 1 }, { e(17, d0), 1 } }
        << Points { { e(14, d0), 0 }, { e(15, d0), 5 }, { e(16, d0), -4 }, { e(17, d0), 0 } };
    QTest::newRow("other digits: two columns")
        << QByteArray("98 09\n1 2\n") << Points { { 98, 9 }, { 1, 2 } } << Points {};
    // The mark is matched by its four characters after leading blanks and need not be a whole
    // item, so 98091 is taken as 9809 too.
    QTest::newRow("9809 inside a number is still 9809")
        << QByteArray("98091\nOffset\n1 14 0 2 1\n") << Points { { e(14, d0), std::log(2.0) } }
        << Points { { e(14, d0), 2 } };
}

void TestSpectrum::dataFile()
{
    QFETCH(QByteArray, content);
    QFETCH(Points, points);
    QFETCH(Points, i0);
    QTemporaryDir dir;
    XafsSpectrum x;
    QVERIFY(x.readDataFile(writeFile(dir, "scan.dat", content)));
    QVERIFY2(samePoints(x.points, points), describe(x.points));
    QVERIFY2(samePoints(x.i0.points, i0), describe(x.i0.points));
    QCOMPARE(x.i1.size(), i0.size());
    QVERIFY(x.doubleNormalizedPreBase.isEmpty()); // reading does not normalise
}

void TestSpectrum::dataFileReplacesIntensities()
{
    QTemporaryDir dir;
    XafsSpectrum x;
    QVERIFY(x.readDataFile(writeFile(dir, "a.dat", "9809\nOffset\n1 14 0 2 1\n1 15 0 3 1\n")));
    x.normalize(1);
    QCOMPARE(x.i1.points,
        (Points { { energyOfAngle(14, 3.13553), 1 }, { energyOfAngle(15, 3.13553), 1 } }));
    // A 9809 file without data still reads: an empty curve.
    QVERIFY(x.readDataFile(writeFile(dir, "b.dat", "9809\n")));
    QVERIFY(x.isEmpty());
    QVERIFY(x.i0.isEmpty());
    // A 9809 file is read again first, so that i0 and i1 hold data which the two-column file then
    // has to remove. Otherwise the checks below would pass on curves that were already empty.
    QVERIFY(x.readDataFile(writeFile(dir, "c.dat", "9809\nOffset\n1 14 0 2 1\n")));
    QVERIFY(x.readDataFile(writeFile(dir, "d.dat", "1 2\n3 4\n")));
    QVERIFY(x.i0.isEmpty());
    QVERIFY(x.i1.isEmpty());
    // The curves of the earlier normalisation stay until the next one.
    QCOMPARE(x.doubleNormalizedPreBase.size(), 2);
}

void TestSpectrum::absorbanceOfIntensities_data()
{
    QTest::addColumn<double>("intensity0");
    QTest::addColumn<double>("intensity1");
    QTest::addColumn<double>("mu");

    QTest::newRow("both positive") << 2.0 << 1.0 << std::log(2.0);
    QTest::newRow("I0 zero") << 0.0 << 1.0 << 1.0;
    QTest::newRow("I1 zero") << 1.0 << 0.0 << 1.0;
    QTest::newRow("I0 negative") << -1.0 << 2.0 << 1.0;
    QTest::newRow("I1 negative") << 2.0 << -1.0 << 1.0;
    // A positive ratio of two negative readings is no absorbance either.
    QTest::newRow("both negative") << -2.0 << -1.0 << 1.0;
}

void TestSpectrum::absorbanceOfIntensities()
{
    QFETCH(double, intensity0);
    QFETCH(double, intensity1);
    QFETCH(double, mu);
    QTemporaryDir dir;
    XafsSpectrum x;
    const QByteArray line
        = "1 14 0 " + QByteArray::number(intensity0) + ' ' + QByteArray::number(intensity1) + '\n';
    QVERIFY(x.readDataFile(writeFile(dir, "scan.dat", "9809\nOffset\n" + line)));
    // The point is kept even when the readings allow no logarithm, so a bad reading does not
    // shorten the curve.
    QCOMPARE(x.size(), 1);
    QCOMPARE(x.yAt(0), mu);
    QCOMPARE(x.i0.yAt(0), intensity0);
    QCOMPARE(x.i1.yAt(0), intensity1);
}

void TestSpectrum::fitFile_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file; "-": no name
    QTest::addColumn<int>("lineType");
    QTest::addColumn<QString>("why"); // empty: taken

    // An edge at 7003 eV, one point per eV from 7000.
    const auto edge = [](int n) {
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text += QByteArray::number(7000 + i) + (i < 3 ? " 0.1\n" : " 1.1\n");
        return text;
    };
    QTest::newRow("no file") << QByteArray() << 1 << "no such file";
    QTest::newRow("no name") << QByteArray("-") << 1 << "no file named";
    QTest::newRow("comments only")
        << QByteArray("# energy mu\n#\n") << 1 << "no line of two numbers";
    QTest::newRow("NaN point") << QByteArray("7000 0.1\n7001 0.1\n7002 nan\n7003 1\n7004 1\n") << 1
                               << "point 3 (7002, nan) is not a finite number";
    QTest::newRow("NaN energy") << QByteArray(
        "7000 0.1\n7001 0.1\nnan 0.1\n7003 1\n7004 1\n7005 1\n")
                                << 1 << "point 3 (nan, 0.1) is not a finite number";
    QTest::newRow("infinite value") << edge(5) + "7005 inf\n"
                                    << 1 << "point 6 (7005, inf) is not a finite number";
    QTest::newRow("descending")
        << QByteArray("7005 1.1\n7004 1.1\n7003 1.1\n7002 0.1\n7001 0.1\n7000 0.1\n") << 1
        << "the energies do not increase: point 2 is at 7004 eV after 7005 eV";
    // The first break in the order is the one reported, with points counted from 1. The energies
    // fall again at point 4, where edge(5) starts over at 7000, but the message names point 3.
    QTest::newRow("repeated energy") << QByteArray("7000 0.1\n7001 0.1\n7001 0.2\n") + edge(5) << 1
                                     << "the energies do not increase: point 3 is at 7001 eV "
                                        "after 7001 eV";
    QByteArray words;
    for (int i = 0; i < 10; ++i)
        words += "the quick brown fox\n";
    // Read leniently, these ten lines would be ten points at (0, 0) and be refused for energies
    // that do not increase. The expected reason quotes the text instead, so the check for numbers
    // has to come first.
    QTest::newRow("words") << words << 1
                           << "not a spectrum of numbers (line 1: \"the quick brown fox\")";
    QTest::newRow("heading of words") << "# scan 12\nEnergy mu\n" + edge(8) << 1
                                      << "not a spectrum of numbers (line 2: \"Energy mu\")";
    // The file has only two data rows, yet the reason is the unreadable angle and not the count,
    // which again fixes the order of the checks.
    QTest::newRow("9809 angle no number")
        << QByteArray("9809 scan\nD= 3.13553\nOffset 0 0 0 0\n"
                      "1 abc 0 100 50\n2 14.3 0 100 50\n")
        << 1 << "not a spectrum of numbers (line 4: \"1 abc 0 100 50\")";
    QTest::newRow("9809 without data rows") << QByteArray("9809 scan\nOffset 0 0 0 0\n") << 1
                                            << "0 points, fewer than the 5 a normalisation with "
                                               "straight lines needs";
    QTest::newRow("one point") << QByteArray("7000 0.1\n") << 1
                               << "1 point, fewer than the 5 a normalisation with straight "
                                  "lines needs";
    QTest::newRow("two points") << edge(2) << 1
                                << "2 points, fewer than the 5 a normalisation with straight "
                                   "lines needs";
    QTest::newRow("four points, straight lines")
        << edge(4) << 1 << "4 points, fewer than the 5 a normalisation with straight lines needs";
    QTest::newRow("five points, straight lines") << edge(5) << 1 << QString();
    // The least number of points depends on the line type: 5 for straight lines (1) and 7 for
    // Victoreen curves (0). Six points would therefore pass with type 1.
    QTest::newRow("six points, Victoreen curves")
        << edge(6) << 0 << "6 points, fewer than the 7 a normalisation with Victoreen curves needs";
    QTest::newRow("seven points, Victoreen curves") << edge(7) << 0 << QString();
    // As the two-column reading has it: further items are ignored.
    QTest::newRow("third column") << "7000 0.1 x\n" + edge(6).mid(9) << 1 << QString();
}

void TestSpectrum::fitFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, lineType);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString earlierPath = writeFile(dir, "earlier.dat",
        "8900 0.2\n8950 0.2\n8975 0.2\n8980 1.2\n8990 1.2\n9000 1.2\n9050 1.2\n");
    // The two special contents are decoded here: "-" gives an empty path and an empty content
    // gives a path where no file exists.
    const QString path = content == "-" ? QString()
        : content.isEmpty()             ? dir.filePath("missing.dat")
                                        : writeFile(dir, "new.dat", content);
    XafsSpectrum x;
    x.shifted = true;
    x.shift = 2.0;
    QString reason;
    // The earlier file has exactly seven points, the fewest that line type 0 accepts. It is
    // normalised next, so a refused file has a full state that it could damage.
    QVERIFY(x.readFitFile(earlierPath, 0, &reason));
    QVERIFY(reason.isEmpty());
    x.normalize(0);
    const XafsSpectrum earlier = x;

    // A known text shows that success does not write to reason; a caller must go by the return
    // value and not by an empty string.
    reason = QStringLiteral("untouched");
    const bool taken = x.readFitFile(path, lineType, &reason);
    QCOMPARE(taken, why.isEmpty());
    // The shift stays in either case; only the curve may change.
    QVERIFY(x.shifted);
    QCOMPARE(x.shift, 2.0);
    if (taken) {
        QCOMPARE(reason, QStringLiteral("untouched"));
        // An accepted file must give the very points that readDataFile() gives: the strict reading
        // adds checks but changes no values.
        XafsSpectrum plain;
        QVERIFY(plain.readDataFile(path));
        QVERIFY(samePoints(x.points, plain.points));
        return;
    }
    QCOMPARE(reason, why);
    // After a refusal the old curve, its normalised form and its range must all be as before, so a
    // new file has to be judged before anything of the record is replaced.
    QVERIFY(samePoints(x.points, earlier.points));
    QVERIFY(samePoints(x.doubleNormalizedPreBase.points, earlier.doubleNormalizedPreBase.points));
    QCOMPARE(x.midx, earlier.midx);
    QCOMPARE(x.minX, earlier.minX);
    QCOMPARE(x.maxX, earlier.maxX);
}

void TestSpectrum::defaults()
{
    const XafsSpectrum x;
    QCOMPARE(x.name, QString("No Name"));
    QCOMPARE(x.suggest.use, false);
    QCOMPARE(x.suggest.z, 29);
    QCOMPARE(x.suggest.edge, 0);
    QCOMPARE(x.suggest.e0, 8978.9);
    QCOMPARE(x.suggest.dPreE, -20.0);
    QCOMPARE(x.suggest.dPostS, 20.0);
    QCOMPARE(x.suggest.thJmp, 1.0);
    QCOMPARE(x.lineType, 1);
    // These limits differ from the -20 and 20 held in suggest, because a suggestion counts only
    // when its use flag is set; wrapping() shows the other case.
    QCOMPARE(x.dPreE, -10.0);
    QCOMPARE(x.dPostS, 10.0);
    QCOMPARE(x.eCorrection, 0.0);
    QCOMPARE(x.midx, 0.0);
    QCOMPARE(x.dMut, 0.0);
    QVERIFY(x.shown);
    QVERIFY(!x.shifted);
    for (const VictLine *line : { &x.preLine, &x.postLine }) {
        QCOMPARE(line->isLinear, 1);
        QCOMPARE(line->corrAbove, true);
        QCOMPARE(line->corrOn, false);
        QCOMPARE(line->fitOk, 0);
        QCOMPARE(line->a0, 0.0);
        QCOMPARE(line->rms, 0.0);
        QVERIFY(line->curve.isEmpty());
        QVERIFY(line->ctrl.isEmpty());
    }
}

void TestSpectrum::wrapping()
{
    Spectrum s = curveOf({ { 1, 5 }, { 2, 6 } });
    s.shown = false;
    s.shifted = true;
    s.shift = 0.5;
    s.smooth(0);

    // The constructor normalises at once, so it must cope with a curve that has no points: the
    // results stay empty and the edge values stay 0.
    const XafsSpectrum empty(Spectrum(), "e", 0, 3.0);
    QVERIFY(empty.normalized.isEmpty());
    QVERIFY(empty.doubleNormalizedPreBase.isEmpty());
    QCOMPARE(empty.midx, 0.0);
    QCOMPARE(empty.dMut, 0.0);
    QCOMPARE(empty.lineType, 0);

    SuggestElm suggest;
    suggest.use = true;
    suggest.dPreE = -30;
    suggest.dPostS = 40;
    const XafsSpectrum x(s, "body-show", 0, 1.5, suggest);
    QCOMPARE(x.name, QString("body-show"));
    QCOMPARE(x.lineType, 0);
    QCOMPARE(x.eCorrection, 1.5);
    QCOMPARE(x.dPreE, -30.0);
    QCOMPARE(x.dPostS, 40.0);
    QCOMPARE(x.shown, false);
    QCOMPARE(x.shift, 0.5);
    QCOMPARE(x.points, s.points);
    // Normalised at once, on corrected energies, not shifted themselves.
    QCOMPARE(x.normalized.size(), 2);
    // The stored energy 1 less the shift 0.5 gives 0.5. The correction of 1.5 is not applied here,
    // or the value would be -1. As the shift is already in these energies, the normalised curve
    // must not be marked as shifted, or lookups would apply it twice.
    QCOMPARE(x.normalized.points[0].x(), 0.5);
    QVERIFY(!x.normalized.shifted);
}

void TestSpectrum::copiesAreIndependent()
{
    Spectrum s;
    for (int i = 0; i < 50; ++i)
        s.append(9000 + i, i < 25 ? 0.01 * i : 1 + 0.01 * i);
    const XafsSpectrum original(s, "o");
    const Points before = original.doubleNormalizedPreBase.points;
    XafsSpectrum copy = original;
    // Everything is changed on the copy: shift, line type, normalised curve and one point. The
    // checks then look at the original, which must not notice through data shared between the two.
    copy.shifted = true;
    copy.shift = 7;
    copy.normalize(0);
    copy.points[0].setY(99);
    QVERIFY(samePoints(original.doubleNormalizedPreBase.points, before));
    QCOMPARE(original.points[0].y(), 0.0);
    QCOMPARE(original.lineType, 1);
    QCOMPARE(copy.doubleNormalizedPreBase.points[0].x(), 9000.0 - 7);
}

void TestSpectrum::nanEnergyLookup()
{
    Spectrum s = curveOf({ { 1, 1 }, { 2, 2 }, { 3, 3 } });
    const XafsSpectrum x(s, "n");
    MessageCapture capture;
    // An ordinary lookup is tried first to show that it is silent, so the message below comes from
    // the NaN alone. The NaN is reported and still returned, not replaced by a number.
    QCOMPARE(x.doubleNormalizedPreBaseAt(2), x.doubleNormalizedPreBase.valueAt(2));
    QVERIFY(capture.messages().isEmpty());
    QVERIFY(std::isnan(x.doubleNormalizedPreBaseAt(qQNaN())));
    QCOMPARE(capture.messages(), QStringList("nan EeV in XafsSpectrum::doubleNormalizedPreBase"));
}

void TestSpectrum::save_data()
{
    QTest::addColumn<bool>("subtractCorrection");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray header = "###Pellucidor::XafsSpectrum\n"
                              "# midx    : 7995\n"
                              "# dMut    : 1.25\n"
                              "# pre   vic : 0.1 0 0.01 -0.002\n"
                              "# poste vic : -6.75 0.001 0 0\n"
                              "#\n"
                              "# x  double-normalized-pre-base y pre post\n";
    QTest::newRow("as measured") << false
                                 << header
            + "7995\t0.4\t0.5\t0.125727\t1.245\n"
              "8005\t1\t1.25\t0.125646\t1.255\n"
              "8015\t1.6\t2\t0.125564\t1.265\n";
    // The lines stay at the shifted energy; only the written energy moves.
    QTest::newRow("correction subtracted") << true
                                           << header
            + "7993\t0.4\t0.5\t0.125727\t1.245\n"
              "8003\t1\t1.25\t0.125646\t1.255\n"
              "8013\t1.6\t2\t0.125564\t1.265\n";
}

void TestSpectrum::save()
{
    QFETCH(bool, subtractCorrection);
    Spectrum s = curveOf({ { 8000, 0.5 }, { 8010, 1.25 }, { 8020, 2 } });
    s.shifted = true;
    s.shift = 5;
    // The second column of the file follows from this step: the base is 0 and the jump 1.25, so
    // 0.5, 1.25 and 2 become 0.4, 1 and 1.6.
    XafsSpectrum x(s, "save", 1, 2.0);
    // Three points give flat lines: 0 below, 1.25 above, the edge at the first point.
    QCOMPARE(x.midx, 7995.0);
    QCOMPARE(x.dMut, 1.25);
    // Lines of both kinds, so that every column of the header and the rows means something.
    x.preLine.isLinear = 0;
    // The coefficients are set after the constructor has normalised, and save() writes them as
    // they stand. If it fitted the lines again, these values would be lost.
    x.preLine.a0 = 0.1;
    x.preLine.c3 = 0.01;
    x.preLine.c4 = -0.002;
    x.postLine.a0 = -6.75;
    x.postLine.slope = 0.001;

    QTemporaryDir dir;
    const QString path = dir.filePath("s.dat");
    QVERIFY(x.save(path, subtractCorrection));
    QFile file(path);
    // The file is opened without text mode, so the line ends are compared as the bytes that were
    // written.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTEST(file.readAll(), "expected");
}

void TestSpectrum::saveUnwritable()
{
    QTemporaryDir dir;
    const XafsSpectrum x(curveOf({ { 1, 1 }, { 2, 2 }, { 3, 3 } }), "u");
    QVERIFY(!x.save(dir.filePath("missing/s.dat"), false));
    // A failed save must not create the missing directory on the way. The second attempt names an
    // existing directory, which cannot be opened as a file.
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    QVERIFY(!x.save(dir.path(), false));
}

// A lookup that starts from the segment of the previous one finds what a search from scratch
// finds, wherever the cursor was left, on a curve of unequal steps with repeated energies.
void TestSpectrum::lookupFromAnyCursor()
{
    Spectrum s;
    double x = 100;
    for (int i = 0; i < 300; ++i) {
        s.append(x, std::sin(0.1 * i) + 0.01 * i);
        // Every seventh step is 0, so the next point repeats the energy. The other steps vary
        // between 0.05 and about 0.32, so a segment cannot be found by simple division.
        x += (i % 7 == 3) ? 0.0 : 0.05 + 0.3 * ((i * 37) % 11) / 11.0;
    }
    s.shifted = true;
    s.shift = 1.5;
    QVERIFY(s.isAscending());
    const double first = s.xAt(0);
    const double last = s.xAt(s.size() - 1);
    // With 300 points the segments are numbered 0 to 298. The list has both ends, the index of the
    // last point, and two values outside the curve, 1000 and -4, which the lookup must bring into
    // range before using them as an index.
    for (int cursorStart : { 0, 1, 57, 150, 298, 299, 1000, -4 }) {
        int cursor = cursorStart;
        for (int k = 0; k <= 400; ++k) {
            // 401 is prime, so k * 173 modulo 401 visits each of the 401 positions once, in
            // scattered order. They run from 1 below the first energy to 1 above the last, and the
            // cursor carries over from one query to the next.
            const double at = first - 1 + (last - first + 2) * ((k * 173) % 401) / 400.0;
            QCOMPARE(s.valueAtNear(at, cursor), s.valueAt(at));
        }
    }
}

// This main() creates no application object, so a test added here cannot rely on an event loop.
// The include after it is needed because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_APPLESS_MAIN(TestSpectrum)
#include "tst_spectrum.moc"
