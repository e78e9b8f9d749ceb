// SPDX-License-Identifier: GPL-3.0-or-later
// The dark check (persistent hot points, histogram, the five files) and the dark-area levels,
// on frames built in memory.
#include "acquisition/DarkArea.h"
#include "acquisition/DarkCheck.h"
#include "acquisition/ErrPoints.h"
#include "common/MessageCapture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

using Values = QVector<QVector<double>>; // rows of one frame

// The caller owns the returned frame; the tests hand it to a Frames list or a unique_ptr. The
// width comes from the first row, so there must be at least one row and no later row may be
// shorter than the first.
TiffData *frameOf(const Values &rows)
{
    auto *f = new TiffData;
    const int h = rows.size();
    const int w = rows.first().size();
    f->allocateRows(TiffData::Float32, w, h);
    // The row buffers are untyped, so the cast to float has to match the Float32 format given to
    // allocateRows().
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            static_cast<float *>(f->rows[size_t(r)].get())[c] = float(rows[r][c]);
    // The pixels were written straight into the row buffers, so the range is brought up to date
    // after the last of them.
    f->updateRange();
    return f;
}

// A w x h frame of one value with another at (px, py).
TiffData *frameWith(int w, int h, double v, int px, int py, double pv)
{
    // Rows come first in Values: the odd pixel is rows[py][px], so (1, 2) in a 4 x 3 frame sits in
    // the last row.
    Values rows(h, QVector<double>(w, v));
    rows[py][px] = pv;
    return frameOf(rows);
}

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison with
// QByteArray() also proves that the file exists.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Owns the frames of one test. A failing QCOMPARE returns from the test function at once, and the
// destructor still frees them. Keep it a local that is not copied, as a copy would delete the same
// frames again.
struct Frames
{
    FrameList list;
    ~Frames() { deleteFrames(list); }
};

} // namespace

// Lets point lists be used as test data columns. The macro specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<QPoint>)

class TestDarkCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void persistentPoints_data();
    void persistentPoints();
    void histogramEdges_data();
    void histogramEdges();
    void fiveFilesByteForByte();
    void noHistogram_data();
    void noHistogram();
    void darkAreaLevels_data();
    void darkAreaLevels();
    void darkAreaGrowsWithTheStack();
};

// Two frames at 25000 and 30000 keep the point; the third value decides around the default
// threshold of 20000, where equality is not enough. The kept sum is 25000 + 30000 + 20001 = 75001.
void TestDarkCheck::persistentPoints_data()
{
    QTest::addColumn<double>("third");
    QTest::addColumn<QVector<QPoint>>("points");
    QTest::addColumn<QVector<double>>("sums");
    // Entry i counts the points that were above the threshold in frames 0 to i, so it can stay
    // level or fall but not rise.
    QTest::addColumn<QVector<int>>("left");

    QTest::newRow("third value not above Th: left out")
        << 19000.0 << QVector<QPoint> {} << QVector<double> {} << QVector<int> { 1, 1, 0 };
    QTest::newRow("third value equal to Th: left out")
        << 20000.0 << QVector<QPoint> {} << QVector<double> {} << QVector<int> { 1, 1, 0 };
    QTest::newRow("third value above Th: kept with the sum")
        << 20001.0 << QVector<QPoint> { { 5, 7 } } << QVector<double> { 75001 }
        << QVector<int> { 1, 1, 1 };
}

void TestDarkCheck::persistentPoints()
{
    QFETCH(double, third);
    QFETCH(QVector<QPoint>, points);
    QFETCH(QVector<double>, sums);
    QFETCH(QVector<int>, left);

    Frames f;
    f.list << frameWith(10, 10, 100, 5, 7, 25000) << frameWith(10, 10, 100, 5, 7, 30000)
           << frameWith(10, 10, 100, 5, 7, third);
    const DarkCheck::Result r = DarkCheck::run(f.list, DarkCheck::Settings {});
    QCOMPARE(r.points, points);
    QCOMPARE(r.sums, sums);
    QCOMPARE(r.pointsLeft, left);
    QCOMPARE(r.width, 10);
    QCOMPARE(r.height, 10);
}

// The counter is value / 600 rounded down, held to 0 ... 100: 59999 / 600 = 99.99 gives 99. The
// 101st counter takes Max and whatever lies above it, and negative values join the first.
void TestDarkCheck::histogramEdges_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("counter");

    // Max 60000, 100 bins: 600 per bin.
    QTest::newRow("0: first counter") << 0.0 << 0;
    QTest::newRow("Max: last counter") << 60000.0 << 100;
    QTest::newRow("above Max: last counter") << 65535.0 << 100;
    QTest::newRow("just below Max") << 59999.0 << 99;
    QTest::newRow("a bin's lower edge") << 600.0 << 1;
    QTest::newRow("just below an edge") << 599.0 << 0;
    QTest::newRow("negative: first counter") << -5.0 << 0;
}

void TestDarkCheck::histogramEdges()
{
    QFETCH(double, value);
    QFETCH(int, counter);

    Frames f;
    // One frame of one pixel: comparing the whole histogram then also shows that no second counter
    // was touched.
    f.list << frameOf({ { value } });
    const DarkCheck::Result r = DarkCheck::run(f.list, DarkCheck::Settings {});
    QCOMPARE(r.histogram.size(), 101);
    QVector<qint64> expected(101, 0);
    expected[counter] = 1;
    QCOMPARE(r.histogram, expected);
}

void TestDarkCheck::fiveFilesByteForByte()
{
    Frames f;
    // With threshold 10 the first frame has five points above it. In the second, (2, 0) drops out
    // at exactly 10 and (1, 1) at 9, which leaves (1, 0), (0, 1) and (2, 1).
    f.list << frameOf({ { 0, 50, 25 }, { 100, 11, 200 } })
           << frameOf({ { 5, 60, 10 }, { 120, 9, 12 } });
    DarkCheck::Settings s;
    s.threshold = 10;
    s.histogramMax = 100;
    s.bins = 4;
    ErrPoints mainList;
    // One point that the check does not find, (0, 0), and one that it does, (2, 1), so both
    // difference files have something to tell apart.
    mainList.setPoints({ { 0, 0 }, { 2, 1 } });
    QTemporaryDir dir;
    const DarkCheck::Result r = DarkCheck::run(f.list, s);
    QVERIFY(DarkCheck::writeFiles(dir.path(), r, s, mainList));

    // The histogram counts the pixels of both frames, not just the hot ones: 6 + 1 + 2 + 0 + 3 =
    // 12. Bins are 25 wide, and 100, 120 and 200 share the last counter.
    QCOMPARE(contentOf(dir.filePath("dark-hg-all.dat")),
        QByteArray("# min, max = (0, 100)  bins = 4\n"
                   "0\t0\t6\n1\t25\t1\n2\t50\t2\n3\t75\t0\n4\t100\t3\n"));
    // Width and height, then x, y and the sum over the frames, row by row: 50 + 60 = 110, 100 +
    // 120 = 220, 200 + 12 = 212.
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints.dat")),
        QByteArray("# Size 3\t2\n1\t0\t110\n0\t1\t220\n2\t1\t212\n"));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPointNums.dat")), QByteArray("0\t5\n1\t3\n"));
    // The two difference files: points found but not in the main list, then points of the main
    // list that were not found. (2, 1) is in both lists and so in neither file.
    QCOMPARE(
        contentOf(dir.filePath("dark-allDarkPoints-onlyInPs1.dat")), QByteArray("1\t0\n0\t1\n"));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints-onlyInErrPs.dat")), QByteArray("0\t0\n"));

    // The point list is an error-point file of its own.
    ErrPoints readBack;
    // The reader has to get past the size line and the sum column and keep the order of the
    // points.
    QVERIFY(readBack.read(dir.filePath("dark-allDarkPoints.dat")));
    QCOMPARE(readBack.points(), (QVector<QPoint> { { 1, 0 }, { 0, 1 }, { 2, 1 } }));

    // A second check replaces the files.
    s.threshold = 1000;
    // No pixel exceeds 1000, so the new point file is shorter than the old one; leftovers of the
    // first check would show here.
    QVERIFY(DarkCheck::writeFiles(dir.path(), DarkCheck::run(f.list, s), s, mainList));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints.dat")), QByteArray("# Size 3\t2\n"));
    QCOMPARE(
        contentOf(dir.filePath("dark-allDarkPoints-onlyInErrPs.dat")), QByteArray("0\t0\n2\t1\n"));
}

// A zero Max or a bin count of zero or less leaves no usable bin width. The message quotes both
// settings, so its text differs from row to row.
void TestDarkCheck::noHistogram_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("bins");
    QTest::addColumn<QString>("message");

    QTest::newRow("Histg. Max. 0") << 0.0 << 100
                                   << "Dark check: no histogram with Histg. Max. 0 and Bins 100; "
                                      "dark-hg-all.dat not written";
    QTest::newRow("Bins 0") << 60000.0 << 0
                            << "Dark check: no histogram with Histg. Max. 60000 and Bins 0; "
                               "dark-hg-all.dat not written";
    QTest::newRow("negative Bins") << 60000.0 << -3
                                   << "Dark check: no histogram with Histg. Max. 60000 and Bins "
                                      "-3; dark-hg-all.dat not written";
}

void TestDarkCheck::noHistogram()
{
    QFETCH(double, max);
    QFETCH(int, bins);
    QFETCH(QString, message);

    Frames f;
    f.list << frameWith(4, 3, 0, 1, 2, 30000) << frameWith(4, 3, 0, 1, 2, 40000);
    DarkCheck::Settings s;
    s.histogramMax = max;
    s.bins = bins;
    QTemporaryDir dir;
    // The capture spans run() and writeFiles(), so the comparison below asks for exactly one
    // message from the two together.
    MessageCapture capture;
    const DarkCheck::Result r = DarkCheck::run(f.list, s);
    QVERIFY(r.histogram.isEmpty());
    // Going without a histogram is not a failure: writeFiles() still returns true and the four
    // point files are written as usual.
    QVERIFY(DarkCheck::writeFiles(dir.path(), r, s, ErrPoints()));
    QCOMPARE(capture.messages(), QStringList { message });
    QVERIFY(!QFile::exists(dir.filePath("dark-hg-all.dat")));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints.dat")),
        QByteArray("# Size 4\t3\n1\t2\t70000\n"));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPointNums.dat")), QByteArray("0\t1\n1\t1\n"));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints-onlyInPs1.dat")), QByteArray("1\t2\n"));
    QCOMPARE(contentOf(dir.filePath("dark-allDarkPoints-onlyInErrPs.dat")), QByteArray());
}

// Width and height are distances between pixel positions, both ends included: 0 means one pixel
// and 1 means two. The dark's mean over the same 2 x 2 pixels is (0 + 1 + 1 + 2) / 4 = 1.
void TestDarkCheck::darkAreaLevels_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<bool>("withDark");
    QTest::addColumn<QVector<double>>("levels");

    // Frames hold 10 * x + y (+ 1000 in the second); the dark image holds x + y.
    QTest::newRow("width and height 0: one pixel, no dark")
        << QRectF(2, 1, 0, 0) << false << QVector<double> { 21, 1021 };
    QTest::newRow("width and height 0: one pixel less the dark")
        << QRectF(2, 1, 0, 0) << true << QVector<double> { 21 - 3, 1021 - 3 };
    // x 0 ... 1, y 0 ... 1: mean of 0, 10, 1, 11.
    QTest::newRow("plain rectangle mean without dark")
        << QRectF(0, 0, 1, 1) << false << QVector<double> { 5.5, 1005.5 };
    QTest::newRow("rectangle mean less the dark's")
        << QRectF(0, 0, 1, 1) << true << QVector<double> { 5.5 - 1, 1005.5 - 1 };
}

void TestDarkCheck::darkAreaLevels()
{
    QFETCH(QRectF, area);
    QFETCH(bool, withDark);
    QFETCH(QVector<double>, levels);

    auto make = [](double offset, std::function<double(int, int)> v) {
        Values rows(3, QVector<double>(4));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                rows[y][x] = offset + v(x, y);
        return frameOf(rows);
    };
    Frames f;
    auto stack = [](int x, int y) { return 10.0 * x + y; };
    f.list << make(0, stack) << make(1000, stack);
    // The dark image is not part of the stack, so it has an owner of its own outside Frames.
    std::unique_ptr<TiffData> dark(make(0, [](int x, int y) { return double(x + y); }));

    DarkArea a;
    a.update(f.list, nullptr);
    QVERIFY(a.levels().isEmpty()); // not set: nothing
    a.set(area);
    a.update(f.list, withDark ? dark.get() : nullptr);
    QCOMPARE(a.levels(), levels);
    a.clear();
    QVERIFY(!a.isSet());
    QVERIFY(a.levels().isEmpty());
}

// update() is called again as frames arrive and adds levels for the new ones. Overwriting a pixel
// of a frame already read shows whether that frame is read a second time.
void TestDarkCheck::darkAreaGrowsWithTheStack()
{
    Frames f;
    DarkArea a;
    a.set(QRectF(0, 0, 0, 0));
    a.update(f.list, nullptr);
    QVERIFY(a.levels().isEmpty());
    f.list << frameOf({ { 7 } });
    a.update(f.list, nullptr);
    f.list << frameOf({ { 9 } });
    a.update(f.list, nullptr);
    // Levels already taken stay as they are; only the new frame is read.
    static_cast<float *>(f.list.first()->rows[0].get())[0] = 100;
    a.update(f.list, nullptr);
    QCOMPARE(a.levels(), (QVector<double> { 7, 9 }));
    // Setting the area again reads every frame afresh.
    a.set(QRectF(0, 0, 0, 0));
    a.update(f.list, nullptr);
    QCOMPARE(a.levels(), (QVector<double> { 100, 9 }));
}

// No widgets are used, so a core application without a display is enough. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDarkCheck)
#include "tst_darkcheck.moc"
