// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment computations on frames built here and on a drifted synthetic measurement.
#include "acquisition/ErrPoints.h"
#include "alignment/ProcImage.h"
#include "alignment/ShiftTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

// QTest keeps column values in the meta-type system, so a type named in addColumn and fetched with
// QFETCH has to be known there.
Q_DECLARE_METATYPE(QVector<double>)

namespace {

// A Float32 frame of the given values, row by row.
std::unique_ptr<TiffData> frameOf(int w, int h, const QVector<double> &values)
{
    auto f = std::make_unique<TiffData>();
    f->allocateRows(TiffData::Float32, w, h);
    for (int y = 0; y < h; ++y) {
        // The row storage is untyped here; the cast to float is right only because the rows were
        // allocated as Float32 just before.
        auto *row = static_cast<float *>(f->rows[std::size_t(y)].get());
        for (int x = 0; x < w; ++x)
            row[x] = float(values.value(y * w + x));
    }
    // The pixels were written straight into the rows, so the frame's range has to be worked out
    // once they are all in place.
    f->updateRange();
    return f;
}

// Bright discs and a bar on a dark ground, their content moved by (dx, dy) with zeros moving in:
// structures that give closed edges, so the score falls off on every side of the right shift.
std::unique_ptr<TiffData> scene(int dx, int dy)
{
    constexpr int size = 64;
    QVector<double> v(size * size, 0.0);
    struct Disc
    {
        // Centre, radius and the brightness added inside, in pixels of the unmoved picture.
        double x, y, r, level;
    };
    // The shapes do not overlap and keep at least 7 pixels from the border. Moves of up to 4
    // pixels, as used here, therefore cut nothing off, and the centre (20, 22) has a value of
    // exactly 100.
    const Disc discs[] = { { 20, 22, 9, 100 }, { 44, 40, 12, 60 }, { 18, 48, 5, 80 } };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The source pixel is looked up for each target pixel, hence the minus: with dx = 3
            // the disc centred on column 20 appears at column 23. A positive dy moves the content
            // down.
            const int sx = x - dx;
            const int sy = y - dy;
            double value = 0.0;
            for (const Disc &d : discs) {
                if (std::hypot(sx - d.x, sy - d.y) <= d.r)
                    value += d.level;
            }
            // The bar covers columns 40 to 55 and rows 8 to 13, the upper bounds being excluded.
            if (sx >= 40 && sx < 56 && sy >= 8 && sy < 14)
                value += 50;
            v[y * size + x] = value;
        }
    }
    return frameOf(size, size, v);
}

ProcImage imageOf(int w, int h, const QVector<double> &values)
{
    // Unlike frameOf, this pads nothing: the caller must pass exactly w * h values. The range is
    // computed last because it is taken from the data.
    ProcImage p;
    p.width = w;
    p.height = h;
    p.data.assign(values.begin(), values.end());
    p.updateRange();
    return p;
}

ProcImage binaryOf(const TiffData &frame)
{
    // The threshold comes from the frame's own edge range. Slider position 200 out of 1000 puts it
    // a fifth of the way up, so edges from 0 to 300 would be cut at 60.
    const ProcImage edge = Alignment::edgeImage(frame);
    return Alignment::binarize(edge, Alignment::thresholdAt(200, edge.min, edge.max));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the slot of the same name. The expected values are worked out by hand or
// come from the generator's record, and the tests share nothing but the temporary folder.
class TestAlignment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void edgeImage_data();
    void edgeImage();
    void binarize_data();
    void binarize();
    void thresholdSlider_data();
    void thresholdSlider();
    void thresholdLevel_data();
    void thresholdLevel();
    void uniformAndBounds();
    void scalarProduct_data();
    void scalarProduct();
    void climbFindsTheShift_data();
    void climbFindsTheShift();
    void climbIsBounded();
    void flatImageDoesNotClimb();
    void clearShifts();
    void drift_data();
    void drift();
    void shiftTableBytes();
    void shiftTableAccepts_data();
    void shiftTableAccepts();
    void shiftTableRefuses_data();
    void shiftTableRefuses();
    void shiftTableUnwritable();
    void shiftTableFullDisk();

private:
    // Removed with its contents when the test object goes. The tests use different names inside
    // it, except that the rows of one test reuse the same path.
    QTemporaryDir tmp;
};

// There is no height column: the test derives the height from the number of values, so 12 values
// at width 4 make 3 rows.
void TestAlignment::edgeImage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QPoint>("frameShift");
    QTest::addColumn<QVector<double>>("edges");

    QVector<double> dot(25, 0.0);
    // Index 12 is the centre (2, 2) of the 5 x 5 picture.
    dot[12] = 1;
    QVector<double> ring(25, 0.0);
    // The eight neighbours of the centre. All get 1, the diagonal ones too, because the three
    // pixels on a side are weighted equally; the dot itself stays 0 because a pixel's own value
    // does not enter its sums.
    for (int k : { 6, 7, 8, 11, 13, 16, 17, 18 })
        ring[k] = 1;
    QTest::newRow("dot") << 5 << dot << QPoint() << ring;
    // The edges of the stored picture, whatever shift the frame is looked at through.
    QTest::newRow("dot in a shifted frame") << 5 << dot << QPoint(1, -2) << ring;
    // The frame's outline is no edge.
    QTest::newRow("flat") << 4 << QVector<double>(16, 5.0) << QPoint() << QVector<double>(16, 0.0);
    // Horizontal and vertical sums: the larger one wins.
    QTest::newRow("step") << 4 << QVector<double> { 0, 0, 4, 4, 0, 0, 4, 4, 0, 0, 4, 4 } << QPoint()
                          << QVector<double> { 0, 0, 0, 0, 0, 12, 12, 0, 0, 0, 0, 0 };
    // At (1, 1) both sums are 4, so the edge is 4. At (2, 1) the row below adds up to 0 + 4 + 4 =
    // 8 while the columns differ by only 4, so 8 wins. Border pixels lack a full neighbourhood and
    // stay 0.
    QTest::newRow("corner") << 4 << QVector<double> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4 }
                            << QPoint() << QVector<double> { 0, 0, 0, 0, 0, 4, 8, 0, 0, 0, 0, 0 };
}

void TestAlignment::edgeImage()
{
    QFETCH(int, width);
    QFETCH(QVector<double>, values);
    QFETCH(QPoint, frameShift);
    QFETCH(QVector<double>, edges);
    const auto frame = frameOf(width, values.size() / width, values);
    // Only the shift fields change, the stored pixels stay, which is why the shifted dot must give
    // the same ring as the unshifted one.
    frame->shiftX = frameShift.x();
    frame->shiftY = frameShift.y();
    const ProcImage e = Alignment::edgeImage(*frame);
    QCOMPARE(e.width, width);
    QCOMPARE(e.height, values.size() / width);
    QCOMPARE(QVector<double>(e.data.begin(), e.data.end()), edges);
    // The range carried by the edge image has to match its data, since thresholds are later
    // derived from min and max.
    QCOMPARE(e.min, *std::min_element(edges.begin(), edges.end()));
    QCOMPARE(e.max, *std::max_element(edges.begin(), edges.end()));
}

void TestAlignment::binarize_data()
{
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QVector<double>>("expected");
    // A threshold below the lowest value sets even the pixels that are 0.
    QTest::newRow("below all") << -1.0 << QVector<double> { 1, 1, 1, 1 };
    // Strictly above the threshold only.
    QTest::newRow("at a value") << 0.5 << QVector<double> { 0, 0, 1, 1 };
    QTest::newRow("between") << 0.7 << QVector<double> { 0, 0, 1, 1 };
    // Nothing lies strictly above the maximum, so the slider's top position, which gives the
    // maximum as threshold, leaves an empty binary image.
    QTest::newRow("at the top") << 2.0 << QVector<double> { 0, 0, 0, 0 };
}

void TestAlignment::binarize()
{
    QFETCH(double, threshold);
    QFETCH(QVector<double>, expected);
    const ProcImage b = Alignment::binarize(imageOf(2, 2, { 0, 0.5, 1, 2 }), threshold);
    QCOMPARE(QVector<double>(b.data.begin(), b.data.end()), expected);
    QCOMPARE(b.width, 2);
    QCOMPARE(b.height, 2);
}

void TestAlignment::thresholdSlider_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<int>("sliderBack");
    QTest::newRow("bottom") << 0 << 2.0 << 12.0 << 2.0 << 0;
    // Halfway through the range: 2 + 500 / 1000 * (12 - 2) = 7.
    QTest::newRow("middle") << 500 << 2.0 << 12.0 << 7.0 << 500;
    QTest::newRow("top") << 1000 << 2.0 << 12.0 << 12.0 << 1000;
    // A flat edge image: every position gives min, and min gives position 0.
    QTest::newRow("flat") << 700 << 3.0 << 3.0 << 3.0 << 0;
}

void TestAlignment::thresholdSlider()
{
    QFETCH(int, slider);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, threshold);
    QFETCH(int, sliderBack);
    QCOMPARE(Alignment::thresholdAt(slider, min, max), threshold);
    // The way back starts from the threshold, not from the slider. With min equal to max the
    // original position is lost, so the flat row goes in at 700 and returns as 0 instead of
    // dividing by a zero range.
    QCOMPARE(Alignment::sliderAt(threshold, min, max), sliderBack);
}

void TestAlignment::thresholdLevel_data()
{
    QTest::addColumn<double>("threshold");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("level");
    QTest::newRow("bottom") << 2.0 << 2.0 << 12.0 << 0.0;
    // (4.5 - 2) / (12 - 2) = 0.25. The level is the threshold's place in the edge range, and
    // unlike the slider position it is not rounded to whole steps.
    QTest::newRow("a quarter") << 4.5 << 2.0 << 12.0 << 0.25;
    QTest::newRow("top") << 12.0 << 2.0 << 12.0 << 1.0;
    // Outside the range the level goes beyond 0 ... 1, and comes back to the same threshold.
    QTest::newRow("above") << 17.0 << 2.0 << 12.0 << 1.5;
    QTest::newRow("flat") << 3.0 << 3.0 << 3.0 << 0.0;
}

// A threshold carried to a frame of other brightness keeps its place in the edge range.
void TestAlignment::thresholdLevel()
{
    QFETCH(double, threshold);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, level);
    QCOMPARE(Alignment::levelOf(threshold, min, max), level);
    // A flat range has a single threshold to give back, so the round trip is asked for only where
    // there is a range.
    if (max > min)
        QCOMPARE(Alignment::thresholdAtLevel(level, min, max), threshold);
    // Doubling the range must double the threshold: level 0.25 gives 4.5 within 2 to 12 and 9
    // within 4 to 24.
    QCOMPARE(Alignment::thresholdAtLevel(level, 2 * min, 2 * max),
        2 * Alignment::thresholdAtLevel(level, min, max));
    const auto bright = scene(0, 0);
    // The factor 0.375 is 3/8, and the scene's levels times it (37.5, 22.5, 30 and 18.75) are
    // exact in a float. The edges thus scale without rounding, and the two binary images can be
    // compared pixel for pixel.
    const auto dim = frameOf(bright->width, bright->height, [&] {
        QVector<double> v;
        for (int y = 0; y < bright->height; ++y)
            for (int x = 0; x < bright->width; ++x)
                v << bright->value(x, y) * 0.375;
        return v;
    }());
    QCOMPARE(Alignment::binaryAtLevel(*dim, 0.3).data, Alignment::binaryAtLevel(*bright, 0.3).data);
}

void TestAlignment::uniformAndBounds()
{
    // Uniform means all pixels equal, whether all 0 or all 1; a single pixel that differs is
    // enough to end it.
    QVERIFY(Alignment::isUniform(imageOf(2, 2, { 0, 0, 0, 0 })));
    QVERIFY(Alignment::isUniform(imageOf(2, 2, { 1, 1, 1, 1 })));
    QVERIFY(!Alignment::isUniform(imageOf(2, 2, { 0, 0, 1, 0 })));
    // At least one column and one row stay in the picture.
    QVERIFY(Alignment::shiftWithin(QPoint(63, -47), 64, 48));
    // With a width of 64, a shift of 63 leaves one column in the picture and 64 leaves none. The
    // same holds for 47 and 48 in height, in both directions.
    QVERIFY(!Alignment::shiftWithin(QPoint(64, 0), 64, 48));
    QVERIFY(!Alignment::shiftWithin(QPoint(0, -48), 64, 48));
    // The smallest int has no positive counterpart, so a bounds check that simply negates the
    // shift or takes its absolute value would overflow here.
    QVERIFY(!Alignment::shiftWithin(QPoint(std::numeric_limits<int>::min(), 0), 64, 48));
}

void TestAlignment::scalarProduct_data()
{
    QTest::addColumn<QVector<double>>("bin");
    QTest::addColumn<QVector<double>>("ref");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<double>("expected");
    // Three pixels are set: (0, 0), (0, 1) and (1, 1). Against itself the score is 3 / sqrt(3 * 3)
    // = 1.
    const QVector<double> a { 1, 0, 0, 1, 1, 0, 0, 0, 0 };
    QTest::newRow("itself") << a << a << QPoint() << 1.0;
    QTest::newRow("disjoint") << a << QVector<double> { 0, 1, 1, 0, 0, 1, 1, 1, 1 } << QPoint()
                              << 0.0;
    // One side has no set pixel, so the divisor would be 0; the score is defined as 0 there
    // instead of NaN.
    QTest::newRow("nothing set") << QVector<double>(9, 0.0) << a << QPoint() << 0.0;
    // bin (x, y) meets ref (x + 1, y): over the overlap all 3 of bin's set pixels meet one of
    // ref's 4.
    QTest::newRow("moved right") << a << QVector<double> { 0, 1, 1, 0, 1, 1, 0, 0, 0 }
                                 << QPoint(1, 0) << 3.0 / std::sqrt(3.0 * 4.0);
    // A shift by the full width of 3 leaves no common column, and the score has to be 0 without
    // reading outside either image.
    QTest::newRow("no overlap") << a << a << QPoint(3, 0) << 0.0;
}

void TestAlignment::scalarProduct()
{
    QFETCH(QVector<double>, bin);
    QFETCH(QVector<double>, ref);
    QFETCH(QPoint, shift);
    QFETCH(double, expected);
    QCOMPARE(Alignment::scalarProduct(imageOf(3, 3, bin), imageOf(3, 3, ref), shift.x(), shift.y()),
        expected);
}

void TestAlignment::climbFindsTheShift_data()
{
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("in place") << QPoint(0, 0);
    QTest::newRow("one right") << QPoint(1, 0);
    QTest::newRow("right and up") << QPoint(3, -2);
    QTest::newRow("left and down") << QPoint(-4, 4);
}

void TestAlignment::climbFindsTheShift()
{
    QFETCH(QPoint, moved);
    const auto reference = scene(0, 0);
    const auto current = scene(moved.x(), moved.y());
    const ProcImage ref = binaryOf(*reference);
    const ProcImage bin = binaryOf(*current);
    // The climb starts at no shift and must get to the right one through improving neighbours,
    // which needs a score that rises all the way.
    const Alignment::Climb c
        = Alignment::hillClimb(bin, ref, QPoint(), Alignment::defaultStepLimit(bin));
    // The shift undoes the move, so its sign is reversed: content moved by (3, -2) is brought back
    // by (-3, 2).
    QCOMPARE(c.shift, -moved);
    QVERIFY(!c.stoppedAtLimit);
    // The reported score must belong to the shift reported, not to a neighbour that was tried on
    // the way.
    QCOMPARE(c.score, Alignment::scalarProduct(bin, ref, -moved.x(), -moved.y()));
    // Looked at through the shift found, the frame shows the reference's picture.
    Alignment::setFrameShift(*current, c.shift.x(), c.shift.y());
    // With the shift (-3, 2), pixel (20, 22) is read from stored pixel (23, 20). Starting 8 pixels
    // inside the border keeps such reads within the stored picture for moves of up to 4.
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 56; ++x)
            QCOMPARE(current->value(x, y), reference->value(x, y));
}

void TestAlignment::climbIsBounded()
{
    const ProcImage ref = binaryOf(*scene(0, 0));
    const ProcImage bin = binaryOf(*scene(-4, 4));
    // The right shift is (4, -4). A step may change both axes at once, so two steps along the
    // diagonal reach (2, -2), and the limit then stops the climb halfway.
    const Alignment::Climb c = Alignment::hillClimb(bin, ref, QPoint(), 2);
    QVERIFY(c.stoppedAtLimit);
    QCOMPARE(c.steps, 2);
    QCOMPARE(c.shift, QPoint(2, -2));
}

void TestAlignment::flatImageDoesNotClimb()
{
    // An empty picture: no edge, so no binary pixel, and every score is 0.
    const auto flat = frameOf(16, 16, QVector<double>(256, 0.0));
    const ProcImage edge = Alignment::edgeImage(*flat);
    QCOMPARE(edge.min, 0.0);
    QCOMPARE(edge.max, 0.0);
    // With min and max both 0 the threshold is 0 at any slider position, and no pixel lies
    // strictly above it.
    const ProcImage bin
        = Alignment::binarize(edge, Alignment::thresholdAt(400, edge.min, edge.max));
    // The start is not (0, 0), so that staying put can be told from falling back to no shift.
    // Neighbours that score the same 0 are no improvement and must not be followed.
    const Alignment::Climb c
        = Alignment::hillClimb(bin, bin, QPoint(2, -1), Alignment::defaultStepLimit(bin));
    QCOMPARE(c.shift, QPoint(2, -1));
    QCOMPARE(c.steps, 0);
    QCOMPARE(c.score, 0.0);
    QVERIFY(!c.stoppedAtLimit);
}

void TestAlignment::clearShifts()
{
    // The frame list holds plain pointers; this vector owns the frames and has to outlive their
    // use through the list.
    std::vector<std::unique_ptr<TiffData>> owned;
    FrameList frames;
    for (int k = 0; k < 3; ++k) {
        owned.push_back(scene(0, 0));
        frames << owned.back().get();
        // The frames get the shifts (1, 0), (2, -1) and (3, -2).
        Alignment::setFrameShift(*frames.last(), k + 1, -k);
    }
    QCOMPARE(frames.at(2)->shiftX, 3);
    // Through the shift (3, -2) the disc centre stored at (20, 22) is seen at (23, 20).
    QCOMPARE(frames.at(2)->value(20 + 3, 22 - 2), 100.0);
    Alignment::clearShifts(frames);
    for (const TiffData *f : frames) {
        QCOMPARE(f->shiftX, 0);
        QCOMPARE(f->shiftY, 0);
        QCOMPARE(f->value(20, 22), 100.0);
    }
}

void TestAlignment::drift_data()
{
    QTest::addColumn<int>("slider");
    QTest::newRow("threshold 0.2") << 200;
    QTest::newRow("threshold 0.3") << 300;
}

// The generator moves the picture of every frame by a known drift; aligning each frame onto
// frame 0, which it leaves in place, must undo it to the pixel, before the edge as after it.
void TestAlignment::drift()
{
    QFETCH(int, slider);
    const QString dir = tmp.filePath(QStringLiteral("drift"));
    // Both rows use the same measurement: the first one to run generates it, the next finds the
    // folder and skips the generator.
    if (!QDir(dir).exists()) {
        QProcess p;
        p.start(QStringLiteral(PELLUCIDOR_SYNTH),
            { "--out", dir, "--width", "64", "--height", "64", "--frames", "24", "--drift" });
        // This also fails if the generator cannot be started or takes longer than two minutes.
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
    }
    QFile truth(dir + QStringLiteral("/truth/drift.txt"));
    QVERIFY(truth.open(QIODevice::ReadOnly | QIODevice::Text));
    QVector<QPoint> drift;
    while (!truth.atEnd()) {
        const QString line = QString::fromLatin1(truth.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList items = line.split(QLatin1Char(' '));
        QCOMPARE(items.size(), 3);
        // The frame number must equal the count of entries read so far, so that drift.at(i) is
        // certain to belong to frame i.
        QCOMPARE(items.at(0).toInt(), drift.size());
        drift << QPoint(items.at(1).toInt(), items.at(2).toInt());
    }
    QCOMPARE(drift.size(), 24);
    // Frame 0 is the reference, so its own drift has to be zero for the found shifts to be
    // compared directly with the negated drift.
    QCOMPARE(drift.first(), QPoint());

    ErrPoints bad;
    QVERIFY(bad.read(dir + QStringLiteral("/errpoints.dat")));
    bad.setEnabled(true);
    // Sorting by name is what pairs the files with the drift entries: the file at position i is
    // taken as frame i.
    const QStringList files = QDir(dir + QStringLiteral("/I1")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), drift.size());
    std::vector<std::unique_ptr<TiffData>> frames;
    for (const QString &name : files) {
        frames.push_back(std::make_unique<TiffData>());
        QVERIFY(frames.back()->readFile(dir + QStringLiteral("/I1/") + name, &bad));
        // Bad pixels stay on the detector; left in, they would pull every frame to shift 0.
        frames.back()->correctErrPoints();
    }
    // The slider position is shared but the threshold is not: it is worked out from each frame's
    // own edge range, so frames of different brightness are cut at the same relative height.
    const auto binaryAt = [slider](const TiffData &frame) {
        const ProcImage edge = Alignment::edgeImage(frame);
        return Alignment::binarize(edge, Alignment::thresholdAt(slider, edge.min, edge.max));
    };
    const ProcImage ref = binaryAt(*frames.front());
    int moved = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ProcImage bin = binaryAt(*frames[f]);
        // Each climb starts from no shift rather than from the previous frame's result, so an
        // error in one frame cannot carry over to the next.
        const Alignment::Climb c
            = Alignment::hillClimb(bin, ref, QPoint(), Alignment::defaultStepLimit(bin));
        QVERIFY2(c.shift == -drift.at(int(f)),
            qPrintable(QStringLiteral("frame %1: found (%2, %3), drift (%4, %5)")
                           .arg(f)
                           .arg(c.shift.x())
                           .arg(c.shift.y())
                           .arg(drift.at(int(f)).x())
                           .arg(drift.at(int(f)).y())));
        if (!drift.at(int(f)).isNull())
            ++moved;
    }
    // The wander must reach its extent, or the test would prove little.
    QVERIFY(moved > 12);
}

namespace {

// Energy, width and height of the frames a table is checked against when it is read. The last
// energy has more digits than the table keeps.
const QVector<ShiftTable::Frame> tableFrames
    = { { 8979.5, 64, 48 }, { 8980.0, 64, 48 }, { 12345.67, 64, 48 } };

// Numbers are written with six significant digits: 12345.67 becomes 12345.7 and 0.9123456 becomes
// 0.912346. A score of -1 stands for noScore, and (63, -47) is the furthest shift that a 64 x 48
// frame allows.
const QByteArray smallTable = "# frame energy_eV dx dy score\n"
                              "0 8979.5 0 0 1\n"
                              "1 8980 -2 3 0.912346\n"
                              "2 12345.7 63 -47 -1\n";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Opened without text mode, so that CR LF and NUL bytes reach the file unchanged. An existing
    // file is cut to nothing first, which lets the data rows share a path.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    // The marker keeps a missing file from passing for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

} // namespace

void TestAlignment::shiftTableBytes()
{
    const QVector<ShiftTable::Row> rows = { { 0, 8979.5, 0, 0, 1.0 },
        { 1, 8980.0, -2, 3, 0.9123456 }, { 2, 12345.67, 63, -47, ShiftTable::noScore } };
    QCOMPARE(ShiftTable::format(rows), smallTable);
    const QString path = tmp.filePath(QStringLiteral("bytes.txt"));
    QString why;
    QVERIFY2(ShiftTable::write(path, rows, &why), qPrintable(why));
    QCOMPARE(contentOf(path), smallTable);
    // Read back and written again: the same bytes.
    QVector<ShiftTable::Row> back;
    // Reading must tolerate the rounding done in writing: 12345.7 in the file has to match the
    // frame's 12345.67.
    QVERIFY2(ShiftTable::read(path, tableFrames, back, &why), qPrintable(why));
    QCOMPARE(ShiftTable::format(back), smallTable);
    QCOMPARE(back.at(2).dx, 63);
    QCOMPARE(back.at(2).dy, -47);
    QCOMPARE(back.at(2).score, ShiftTable::noScore);
}

void TestAlignment::shiftTableAccepts_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray crlf = smallTable;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF line ends") << crlf;
    QTest::newRow("blank lines and blanks") << QByteArray("# frame energy_eV dx dy score\n"
                                                          "  0  8979.50 0 0 1 \n\n"
                                                          "1 8980.000 -2 +3 0.912346\n"
                                                          "2 12345.7 63 -47 -1\n\n\n");
    QTest::newRow("no final line end") << smallTable.chopped(1);
    QTest::newRow("energy exponent") << QByteArray("# frame energy_eV dx dy score\n"
                                                   "0 8.9795e3 0 0 1\n"
                                                   "1 8980 -2 3 0.912346\n"
                                                   "2 12345.7 63 -47 -1\n");
}

void TestAlignment::shiftTableAccepts()
{
    QFETCH(QByteArray, content);
    const QString path = tmp.filePath(QStringLiteral("accepted.txt"));
    QVERIFY(writeFile(path, content));
    QVector<ShiftTable::Row> rows;
    QString why;
    QVERIFY2(ShiftTable::read(path, tableFrames, rows, &why), qPrintable(why));
    // Formatting the rows again removes the differences in spelling, such as 8979.50, 8.9795e3 or
    // +3, so one expected table serves every row.
    QCOMPARE(ShiftTable::format(rows), smallTable);
}

void TestAlignment::shiftTableRefuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "# frame energy_eV dx dy score\n";
    const QByteArray tail = "1 8980 -2 3 0.9\n2 12345.7 1 0 -1\n";
    QTest::newRow("empty") << QByteArray()
                           << "line 1: not a shifts table (the first line is not \"# frame "
                              "energy_eV dx dy score\")";
    QTest::newRow("no header") << QByteArray("0 8979.5 0 0 1\n") + tail
                               << "line 1: not a shifts table";
    // The length is given because the bytes contain NULs; without it the array would end at the
    // first one, after 8 bytes.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                            << "line 1: not a shifts table";
    QTest::newRow("NaN shift") << head + "0 8979.5 nan 0 1\n" + tail
                               << "line 2: shift \"nan 0\" is not two whole numbers of pixels";
    QTest::newRow("NaN energy") << head + "0 nan 0 0 1\n" + tail
                                << "line 2: energy \"nan\" is not a number";
    // NaN compares false with everything, so a check that only asks whether the score is below 0
    // or above 1 would let it through.
    QTest::newRow("NaN score") << head + "0 8979.5 0 0 nan\n" + tail
                               << "line 2: score \"nan\" is neither -1 nor within 0 to 1";
    QTest::newRow("infinite score") << head + "0 8979.5 0 0 inf\n" + tail
                                    << "line 2: score \"inf\" is neither -1 nor within 0 to 1";
    QTest::newRow("score above 1") << head + "0 8979.5 0 0 1.5\n" + tail
                                   << "line 2: score \"1.5\" is neither -1 nor within 0 to 1";
    QTest::newRow("text shift") << head + "0 8979.5 left 0 1\n" + tail
                                << "line 2: shift \"left 0\" is not two whole numbers of pixels";
    QTest::newRow("half a pixel") << head + "0 8979.5 0 1.5 1\n" + tail
                                  << "line 2: shift \"0 1.5\" is not two whole numbers of pixels";
    QTest::newRow("shift beyond int") << head + "0 8979.5 99999999999 0 1\n" + tail
                                      << "line 2: shift \"99999999999 0\" is not two whole "
                                         "numbers of pixels";
    // This number fits an int and is therefore read as a shift, then refused by the picture's
    // bounds. The one in the row before fails already as a number.
    QTest::newRow("shift of 10^9") << head + "0 8979.5 1000000000 0 1\n" + tail
                                   << "line 2: shift (1000000000, 0) moves the 64 x 48 frame "
                                      "out of the picture";
    QTest::newRow("shift of the height") << head + "0 8979.5 0 -48 1\n" + tail
                                         << "line 2: shift (0, -48) moves the 64 x 48 frame out "
                                            "of the picture";
    QTest::newRow("frames swapped") << head + "0 8979.5 0 0 1\n2 12345.7 1 0 -1\n1 8980 -2 3 0.9\n"
                                    << "line 3: frame \"2\" where frame 1 is expected";
    QTest::newRow("frame from 1") << head + "1 8979.5 0 0 1\n" + tail
                                  << "line 2: frame \"1\" where frame 0 is expected";
    QTest::newRow("frame as text") << head + "first 8979.5 0 0 1\n" + tail
                                   << "line 2: frame \"first\" where frame 0 is expected";
    QTest::newRow("four fields") << head + "0 8979.5 0 0\n" + tail
                                 << "line 2: 4 fields where frame, energy, dx, dy and score are "
                                    "expected";
    QTest::newRow("comma separated") << head + "0,8979.5,0,0,1\n" + tail
                                     << "line 2: 1 fields where frame, energy, dx, dy and score "
                                        "are expected";
    // One eV off is another stack, while the 0.03 eV lost to rounding in the last line is
    // accepted.
    QTest::newRow("another stack's energy")
        << head + "0 8979.5 0 0 1\n1 8981 -2 3 0.9\n2 12345.7 1 0 -1\n"
        << "line 3: energy 8981 eV, but frame 1 of the stack has 8980 eV: a table of another "
           "stack";
    // The lack shows only at the end of the table, so this message names no line.
    QTest::newRow("fewer frames") << head + "0 8979.5 0 0 1\n1 8980 -2 3 0.9\n"
                                  << "2 frames in the table, 3 in the stack";
    QTest::newRow("more frames") << head + "0 8979.5 0 0 1\n" + tail + "3 12346 0 0 -1\n"
                                 << "line 5: more lines than the stack has frames (3)";
    QByteArray million = head;
    // A line has at most 6 digits for the frame and 14 further bytes, so 20 bytes for each are
    // enough to avoid growing the array on the way.
    million.reserve(20 * 1000000);
    for (int k = 0; k < 1000000; ++k)
        million += QByteArray::number(k) + " 8979.5 0 0 1\n";
    // The second data line already has a wrong energy for frame 1. A message about the size
    // instead shows that the table is refused before its lines are looked at.
    QTest::newRow("a million lines")
        << million
        << QStringLiteral("%1 bytes, far more than a table of 3 frames").arg(million.size());
}

// Refused whole: the rows the caller had are left as they were.
void TestAlignment::shiftTableRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = tmp.filePath(QStringLiteral("refused.txt"));
    QVERIFY(writeFile(path, content));
    // Frame 7 does not exist in the stack, so this row cannot be mistaken for one read from the
    // file.
    const QVector<ShiftTable::Row> before = { { 7, 1.0, 5, 5, 0.5 } };
    QVector<ShiftTable::Row> rows = before;
    QString why;
    QVERIFY(!ShiftTable::read(path, tableFrames, rows, &why));
    QCOMPARE(ShiftTable::format(rows), ShiftTable::format(before));
    const QString prefix = QStringLiteral("shifts not loaded from %1: ").arg(path);
    // Only the start of the message is compared, which lets the data rows give a shortened reason.
    QVERIFY2(why.startsWith(prefix + reason), qPrintable(why));
}

void TestAlignment::shiftTableUnwritable()
{
    QString why;
    const QString path = tmp.filePath(QStringLiteral("no/such/folder/shifts.txt"));
    QVERIFY(!ShiftTable::write(path, { { 0, 8979.5, 0, 0, 1.0 } }, &why));
    QVERIFY2(why.startsWith(QStringLiteral("shifts not saved as %1: ").arg(path)), qPrintable(why));
    QVERIFY(!QFile::exists(path));
    // Folders, devices and pipes are no tables; a pipe must not block.
    QVector<ShiftTable::Row> rows;
    const QString pipe = tmp.filePath(QStringLiteral("pipe"));
    // Opening a pipe for reading waits for a writer, and none comes here, so the kind of file has
    // to be checked before it is opened. /dev/zero would never come to an end.
    QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), { pipe }) == 0);
    for (const QString &path : { tmp.path(), QStringLiteral("/dev/zero"), pipe }) {
        QVERIFY(!ShiftTable::read(path, tableFrames, rows, &why));
        QCOMPARE(why, QStringLiteral("shifts not loaded from %1: not a file").arg(path));
    }
    const QString none = tmp.filePath(QStringLiteral("none.txt"));
    QVERIFY(!ShiftTable::read(none, tableFrames, rows, &why));
    QCOMPARE(why, QStringLiteral("shifts not loaded from %1: no such file").arg(none));
    QVERIFY(rows.isEmpty());
}

// A table that does not fit on the disk leaves the earlier file whole and no temporary file.
void TestAlignment::shiftTableFullDisk()
{
#ifdef Q_OS_LINUX
    // The small file system gives a disk that really fills up; without the rights to mount one the
    // test is skipped.
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    const QString dir = tmp.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(dir));
    if (QProcess::execute(
            QStringLiteral("mount"), { "-t", "tmpfs", "-o", "size=64k", "tmpfs", dir })
        != 0)
        QSKIP("no tmpfs to mount");
    const QString path = dir + QStringLiteral("/shifts.txt");
    // From the mount to the unmount the results are only stored: a failing check returns from the
    // function at once and would leave the file system mounted.
    const bool earlier = writeFile(path, smallTable);
    QVector<ShiftTable::Row> rows;
    // A line takes at least 15 bytes, so the 10000 rows need over 150000 bytes, more than twice
    // the 64 KiB available.
    for (int k = 0; k < 10000; ++k)
        rows.append({ k, 8000.0 + k, k % 7, -(k % 5), 0.5 });
    QString why;
    const bool written = ShiftTable::write(path, rows, &why);
    const QByteArray after = contentOf(path);
    // The folder has to be listed before the unmount, as its files are gone afterwards.
    const QStringList left = QDir(dir).entryList(QDir::Files);
    QProcess::execute(QStringLiteral("umount"), { dir });
    QVERIFY(earlier);
    QVERIFY(!written);
    QVERIFY2(why.startsWith(QStringLiteral("shifts not saved as %1: ").arg(path)), qPrintable(why));
    QCOMPARE(after, smallTable);
    QCOMPARE(left, QStringList { QStringLiteral("shifts.txt") });
#else
    QSKIP("Linux only");
#endif
}

// The tests need no window system, so the application object is created without a GUI.
QTEST_GUILESS_MAIN(TestAlignment)
#include "tst_alignment.moc"
