// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment computations on frames built here and on a drifted synthetic measurement.
#include "acquisition/ErrPoints.h"
#include "alignment/ProcImage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

// Checks the path from a frame to its alignment shift stage by stage: edge image, threshold,
// binary image, overlap score, and the hill climb that seeks the best score. Early tests feed tiny
// hand-computed pictures to one stage; later ones run the whole chain, first on drawn scenes with
// a chosen displacement, then on generated frames whose drift is read from a file. One sign rule
// ties the chain together: a picture moved by (dx, dy) must yield the shift (-dx, -dy).
Q_DECLARE_METATYPE(QVector<double>)

namespace {

// A Float32 frame of the given values, row by row.
std::unique_ptr<TiffData> frameOf(int w, int h, const QVector<double> &values)
{
    auto f = std::make_unique<TiffData>();
    f->allocateRows(TiffData::Float32, w, h);
    // QVector::value gives 0 past the end, so a list shorter than w * h leaves the remaining
    // pixels at 0 instead of reading out of bounds.
    for (int y = 0; y < h; ++y) {
        auto *row = static_cast<float *>(f->rows[std::size_t(y)].get());
        for (int x = 0; x < w; ++x)
            row[x] = float(values.value(y * w + x));
    }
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
        double x, y, r, level;
    };
    // No two shapes overlap, so a pixel holds a single level. All of them lie within 8 to 56 in x
    // and y, so a move of up to 4 pixels, the largest used here, cuts nothing off.
    const Disc discs[] = { { 20, 22, 9, 100 }, { 44, 40, 12, 60 }, { 18, 48, 5, 80 } };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Pixel (x, y) takes the content of (x - dx, y - dy), so positive values move the
            // picture right and down: with dx = 3 the disc centred at x = 20 lands on x = 23.
            const int sx = x - dx;
            const int sy = y - dy;
            double value = 0.0;
            for (const Disc &d : discs) {
                if (std::hypot(sx - d.x, sy - d.y) <= d.r)
                    value += d.level;
            }
            if (sx >= 40 && sx < 56 && sy >= 8 && sy < 14)
                value += 50;
            v[y * size + x] = value;
        }
    }
    return frameOf(size, size, v);
}

// Builds a processed image directly, row by row, so a stage can be tested without the edge step
// before it. The data takes the length of the list as it is, so values must hold exactly w * h
// entries; nothing is padded as in frameOf.
ProcImage imageOf(int w, int h, const QVector<double> &values)
{
    ProcImage p;
    p.width = w;
    p.height = h;
    p.data.assign(values.begin(), values.end());
    p.updateRange();
    return p;
}

// Slider position 200 of 1000 puts the threshold at min + 0.2 * (max - min), for example 60 for
// edges from 0 to 300. It follows each image's own range, not a fixed level.
ProcImage binaryOf(const TiffData &frame)
{
    const ProcImage edge = Alignment::edgeImage(frame);
    return Alignment::binarize(edge, Alignment::thresholdAt(200, edge.min, edge.max));
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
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
    void scalarProduct_data();
    void scalarProduct();
    void climbFindsTheShift_data();
    void climbFindsTheShift();
    void climbIsBounded();
    void flatImageDoesNotClimb();
    void clearShifts();
    void drift_data();
    void drift();

private:
    // A member, so the directory outlives a single test call and the second drift row can reuse
    // what the first one generated. It is removed with the test object.
    QTemporaryDir tmp;
};

void TestAlignment::edgeImage_data()
{
    QTest::addColumn<int>("width");
    // A column of this type needs the metatype declared at the top.
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QPoint>("frameShift");
    QTest::addColumn<QVector<double>>("edges");

    QVector<double> dot(25, 0.0);
    dot[12] = 1;
    QVector<double> ring(25, 0.0);
    // Indices are y * 5 + x, so 12 is the centre (2, 2) and these are its eight neighbours. The
    // centre itself stays 0, because the pixels on either side of it are equal.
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
    // At (1, 1) the right column minus the left gives 4, and the bottom row minus the top also
    // gives 4. At (2, 1) the columns give 4 but the rows give 4 + 4 = 8, so 8 is kept.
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
    frame->shiftX = frameShift.x();
    frame->shiftY = frameShift.y();
    const ProcImage e = Alignment::edgeImage(*frame);
    QCOMPARE(e.width, width);
    QCOMPARE(e.height, values.size() / width);
    // Vectors compare element by element without tolerance; that works because the small whole
    // numbers used here are exact in Float32.
    QCOMPARE(QVector<double>(e.data.begin(), e.data.end()), edges);
    QCOMPARE(e.min, *std::min_element(edges.begin(), edges.end()));
    QCOMPARE(e.max, *std::max_element(edges.begin(), edges.end()));
}

void TestAlignment::binarize_data()
{
    QTest::addColumn<double>("threshold");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("below all") << -1.0 << QVector<double> { 1, 1, 1, 1 };
    // Strictly above the threshold only.
    QTest::newRow("at a value") << 0.5 << QVector<double> { 0, 0, 1, 1 };
    QTest::newRow("between") << 0.7 << QVector<double> { 0, 0, 1, 1 };
    // A threshold equal to the maximum sets no pixel, which is also why a flat image, whose
    // threshold equals its only value, comes out empty.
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
    QTest::newRow("middle") << 500 << 2.0 << 12.0 << 7.0 << 500;
    QTest::newRow("top") << 1000 << 2.0 << 12.0 << 12.0 << 1000;
    // A flat edge image: every position gives min, and min gives position 0.
    QTest::newRow("flat") << 700 << 3.0 << 3.0 << 3.0 << 0;
}

// Checks both directions of the mapping. The way back has its own column because a flat range
// loses the position: 700 gives 3.0, and 3.0 gives 0.
void TestAlignment::thresholdSlider()
{
    QFETCH(int, slider);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, threshold);
    QFETCH(int, sliderBack);
    QCOMPARE(Alignment::thresholdAt(slider, min, max), threshold);
    QCOMPARE(Alignment::sliderAt(threshold, min, max), sliderBack);
}

void TestAlignment::scalarProduct_data()
{
    QTest::addColumn<QVector<double>>("bin");
    QTest::addColumn<QVector<double>>("ref");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<double>("expected");
    // Row by row, the set pixels are (0, 0), (0, 1) and (1, 1). The score is the number of meeting
    // pixels over the root of the product of both counts, so a against itself is 3 / sqrt(3 * 3) =
    // 1.
    const QVector<double> a { 1, 0, 0, 1, 1, 0, 0, 0, 0 };
    QTest::newRow("itself") << a << a << QPoint() << 1.0;
    QTest::newRow("disjoint") << a << QVector<double> { 0, 1, 1, 0, 0, 1, 1, 1, 1 } << QPoint()
                              << 0.0;
    // With no pixel set the divisor would be 0; the score must be 0 here, not the result of 0 / 0.
    QTest::newRow("nothing set") << QVector<double>(9, 0.0) << a << QPoint() << 0.0;
    // bin (x, y) meets ref (x + 1, y): over the overlap all 3 of bin's set pixels meet one of
    // ref's 4.
    QTest::newRow("moved right") << a << QVector<double> { 0, 1, 1, 0, 1, 1, 0, 0, 0 }
                                 << QPoint(1, 0) << 3.0 / std::sqrt(3.0 * 4.0);
    // A shift of 3 on a width of 3 leaves no common column.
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

// Runs the full chain from a start at (0, 0). The scene's content moved by (3, -2) must give the
// shift (-3, 2), since the shift says where a pixel of bin meets the reference.
void TestAlignment::climbFindsTheShift()
{
    QFETCH(QPoint, moved);
    const auto reference = scene(0, 0);
    const auto current = scene(moved.x(), moved.y());
    const ProcImage ref = binaryOf(*reference);
    const ProcImage bin = binaryOf(*current);
    const Alignment::Climb c
        = Alignment::hillClimb(bin, ref, QPoint(), Alignment::defaultStepLimit(bin));
    QCOMPARE(c.shift, -moved);
    QVERIFY(!c.stoppedAtLimit);
    QCOMPARE(c.score, Alignment::scalarProduct(bin, ref, -moved.x(), -moved.y()));
    // Looked at through the shift found, the frame shows the reference's picture.
    Alignment::setFrameShift(*current, c.shift.x(), c.shift.y());
    // Reading through a shift reaches up to 4 pixels beyond (x, y), so a margin of 8 keeps every
    // lookup inside the stored picture.
    for (int y = 8; y < 56; ++y)
        for (int x = 8; x < 56; ++x)
            QCOMPARE(current->value(x, y), reference->value(x, y));
}

// The full answer would be (4, -4). Two steps reaching (2, -2) show that one step may go
// diagonally, moving a pixel in x and y at once, and that the climb reports being cut short.
void TestAlignment::climbIsBounded()
{
    const ProcImage ref = binaryOf(*scene(0, 0));
    const ProcImage bin = binaryOf(*scene(-4, 4));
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
    const ProcImage bin
        = Alignment::binarize(edge, Alignment::thresholdAt(400, edge.min, edge.max));
    // Starting away from (0, 0) tells staying put apart from falling back to no shift.
    const Alignment::Climb c
        = Alignment::hillClimb(bin, bin, QPoint(2, -1), Alignment::defaultStepLimit(bin));
    QCOMPARE(c.shift, QPoint(2, -1));
    QCOMPARE(c.steps, 0);
    QCOMPARE(c.score, 0.0);
    QVERIFY(!c.stoppedAtLimit);
}

void TestAlignment::clearShifts()
{
    // FrameList holds plain pointers, so this vector owns the frames. When it grows, only the
    // owning pointers move; the frames stay where they are and the list remains valid.
    std::vector<std::unique_ptr<TiffData>> owned;
    FrameList frames;
    for (int k = 0; k < 3; ++k) {
        owned.push_back(scene(0, 0));
        frames << owned.back().get();
        Alignment::setFrameShift(*frames.last(), k + 1, -k);
    }
    QCOMPARE(frames.at(2)->shiftX, 3);
    // For k = 2 the shift is (3, -2), so (23, 20) looks at the stored pixel (20, 22), the centre
    // of the disc with level 100.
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
    // Only the first row to get here runs the generator; later rows find the directory and read
    // the same files.
    if (!QDir(dir).exists()) {
        QProcess p;
        p.start(QStringLiteral(PELLUCIDOR_SYNTH),
            { "--out", dir, "--width", "64", "--height", "64", "--frames", "24", "--drift" });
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
        // The frame number must equal the count read so far, so that drift.at(k) belongs to frame
        // k.
        QCOMPARE(items.at(0).toInt(), drift.size());
        drift << QPoint(items.at(1).toInt(), items.at(2).toInt());
    }
    QCOMPARE(drift.size(), 24);
    // Frame 0 is the reference, so the drifts are shifts relative to it only if its own is zero.
    QCOMPARE(drift.first(), QPoint());

    // Declared before the frames, so it is destroyed after them.
    ErrPoints bad;
    QVERIFY(bad.read(dir + QStringLiteral("/errpoints.dat")));
    bad.setEnabled(true);
    // Sorting by name sets the frame order; the loop below pairs file f with drift entry f and
    // relies on it.
    const QStringList files = QDir(dir + QStringLiteral("/I1")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), drift.size());
    std::vector<std::unique_ptr<TiffData>> frames;
    for (const QString &name : files) {
        frames.push_back(std::make_unique<TiffData>());
        QVERIFY(frames.back()->readFile(dir + QStringLiteral("/I1/") + name, &bad));
        // Bad pixels stay on the detector; left in, they would pull every frame to shift 0.
        frames.back()->correctErrPoints();
    }
    // The threshold is taken from each frame's own edge range, so an overall change of contrast
    // between frames scales it along.
    const auto binaryAt = [slider](const TiffData &frame) {
        const ProcImage edge = Alignment::edgeImage(frame);
        return Alignment::binarize(edge, Alignment::thresholdAt(slider, edge.min, edge.max));
    };
    const ProcImage ref = binaryAt(*frames.front());
    int moved = 0;
    // Frame 0 is included and must find no shift against itself. Each climb starts at (0, 0), not
    // at the previous result, so one frame's outcome cannot affect the next.
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ProcImage bin = binaryAt(*frames[f]);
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

// Runs with a core application only, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAlignment)
#include "tst_alignment.moc"
