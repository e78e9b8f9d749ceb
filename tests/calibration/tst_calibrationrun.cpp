// SPDX-License-Identifier: GPL-3.0-or-later
// The calibration run in batches on a thread pool against a walk over the same grid one box at
// a time, as the main window made it: the same map bit for bit, the same statistics, progress
// signals and debug-log lines, for both methods, on 1 and several threads, over a grid whose
// boxes reach past the image; a run stopped in the middle, and one whose box fails.
#include "analysis/Analyzed2DRes.h"
#include "calibration/CalibrationRun.h"
#include "common/MessageCapture.h"
#include "spectrum/BoxSpectrum.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

using EnergyCalibration::Method;

namespace {

constexpr int width = 13;
constexpr int height = 9;
constexpr int frames = 60;

double edgeCurve(double e, double edge)
{
    return 0.3 + 0.5 + std::atan((e - edge) / 1.5) / 3.141592653589793
        + 0.5 * std::exp(-0.5 * std::pow((e - edge - 6) / 3, 2))
        + (e > edge ? 0.05 * std::sin((e - edge) / 8) : 0.0);
}

double frameEV(int i)
{
    return 8900.0 + 4.0 * i;
}

// Frames of float samples: every pixel transmits through an edge shifted by up to +-3 eV, and
// pixel (nanX, nanY) reads no number in one frame.
struct Stacks
{
    FrameList i1;
    FrameList i0;
    Stacks(int nanX, int nanY)
    {
        for (int i = 0; i < frames; ++i) {
            auto *f1 = new TiffData;
            auto *f0 = new TiffData;
            f1->allocateRows(TiffData::Float32, width, height);
            f0->allocateRows(TiffData::Float32, width, height);
            for (int y = 0; y < height; ++y) {
                auto *r1 = static_cast<float *>(f1->rows[size_t(y)].get());
                auto *r0 = static_cast<float *>(f0->rows[size_t(y)].get());
                for (int x = 0; x < width; ++x) {
                    const double shift = 3.0 * std::sin(x * 0.7) * std::cos(y * 0.5);
                    const double i0 = 1000.0 + 37.0 * ((x * 7 + y * 3 + i) % 5);
                    r0[x] = float(i0);
                    r1[x] = float(i0 * std::exp(-edgeCurve(frameEV(i), 8980.0 + shift)));
                }
            }
            if (i == frames / 2 && nanX >= 0)
                static_cast<float *>(f1->rows[size_t(nanY)].get())[nanX]
                    = std::numeric_limits<float>::quiet_NaN();
            f1->energy = f0->energy = frameEV(i);
            f1->updateRange();
            f0->updateRange();
            i1.append(f1);
            i0.append(f0);
        }
    }
    ~Stacks()
    {
        qDeleteAll(i1);
        qDeleteAll(i0);
    }
};

// A standard sampled every 0.5 eV; with a point out of order when asked.
XafsSpectrum standardSpectrum(bool ascending)
{
    Spectrum s;
    for (double e = 8880; e <= 9180; e += 0.5)
        s.append(e, edgeCurve(e, 8980.0));
    if (!ascending)
        std::swap(s.points[100], s.points[300]);
    return XafsSpectrum(s, QStringLiteral("standard"), 1);
}

struct Outcome
{
    QVector<double> map;
    EnergyCalibration::Statistics stats;
    QVector<double> progress;
    QStringList log;
};

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void compare(const Outcome &run, const Outcome &walk)
{
    QCOMPARE(run.map.size(), walk.map.size());
    for (int i = 0; i < walk.map.size(); ++i)
        QVERIFY2(sameBits(run.map[i], walk.map[i]),
            qPrintable(QString("pixel %1: %2 against %3")
                           .arg(i)
                           .arg(run.map[i], 0, 'g', 17)
                           .arg(walk.map[i], 0, 'g', 17)));
    QVERIFY(sameBits(run.stats.min, walk.stats.min));
    QVERIFY(sameBits(run.stats.max, walk.stats.max));
    QVERIFY(sameBits(run.stats.sum, walk.stats.sum));
    QCOMPARE(run.stats.count, walk.stats.count);
    QCOMPARE(run.progress.size(), walk.progress.size());
    for (int i = 0; i < walk.progress.size(); ++i)
        QVERIFY(sameBits(run.progress[i], walk.progress[i]));
    QCOMPARE(run.log, walk.log);
}

QVector<double> valuesOf(const Analyzed2DRes &map)
{
    QVector<double> v;
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x)
            v.append(map.valueAt(x, y));
    }
    return v;
}

struct Setup
{
    BoxSpectrumSettings box;
    XafsSpectrum standard;
    Method method = Method::DMidx;
    EnergyCalibration::InnerPSearch search;
    int lineType = 1;
    SuggestElm suggest;
};

// The walk one box per turn, as the main window made it: the box spectrum read afresh for each
// box, normalised, its shift by the per-box functions, recorded; the first `boxes` boxes of the
// grid only when boxes >= 0.
Outcome walk(const Stacks &st, const Setup &set, const AnalyzeCond &grid, int boxes = -1)
{
    Outcome out;
    Analyzed2DRes map(QStringLiteral("walk"));
    map.prepare(grid);
    MessageCapture capture;
    AnalyzeCond w = grid;
    w.reset();
    int done = 0;
    do {
        if (boxes >= 0 && done == boxes)
            break;
        if (w.newRow && w.y1 != w.y0)
            out.progress.append(100.0 * (w.cy - w.y0) / (w.y1 - w.y0));
        BoxSpectrumSettings s = set.box;
        s.hw = w.hw;
        s.vw = w.hh;
        const XafsSpectrum spectrum(
            BoxSpectrum::spectrumAt(st.i1, st.i0, width, height, w.cx, w.cy, s),
            QStringLiteral("Body-Calib"), set.lineType, 0.0, set.suggest);
        if (!spectrum.isEmpty()) {
            const double dE
                = EnergyCalibration::boxShift(spectrum, set.standard, set.method, set.search);
            map.setData(w.cx, w.cy, w.hw, w.hh, dE);
            out.stats.add(dE);
        }
        ++done;
    } while (w.next());
    out.map = valuesOf(map);
    out.log = capture.messages();
    return out;
}

std::shared_ptr<const CalibrationJob> jobOf(
    const Stacks &st, const Setup &set, const AnalyzeCond &g)
{
    BoxSpectrumSettings s = set.box;
    s.hw = g.hw;
    s.vw = g.hh;
    return CalibrationJob::make(StackSnapshot::make(st.i1, st.i0, width, height, s), set.standard,
        set.method, set.search, set.lineType, set.suggest);
}

} // namespace

class TestCalibrationRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void batchesAgainstTheWalk_data();
    void batchesAgainstTheWalk();
    void stoppedInTheMiddle();
    void aBoxThatFails();
    void stoppedWhileComputing();
};

void TestCalibrationRun::batchesAgainstTheWalk_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("half");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("useI0");
    QTest::addColumn<bool>("stdAscending");
    QTest::addColumn<int>("lineType");
    QTest::addColumn<double>("range"); // of the inner P. search
    const int d = int(Method::DMidx);
    const int p = int(Method::InnerP);
    QTest::newRow("dMidx, 1 x 1, 1 thread") << d << 0 << 1 << true << true << 1 << 20.0;
    QTest::newRow("dMidx, 1 x 1, 4 threads") << d << 0 << 4 << true << true << 1 << 20.0;
    QTest::newRow("dMidx, 3 x 3, without I0") << d << 1 << 3 << false << true << 1 << 20.0;
    QTest::newRow("dMidx, Victoreen") << d << 1 << 4 << true << true << 0 << 20.0;
    QTest::newRow("inner P., 1 x 1, 1 thread") << p << 0 << 1 << true << true << 1 << 20.0;
    QTest::newRow("inner P., 1 x 1, 4 threads") << p << 0 << 4 << true << true << 1 << 20.0;
    QTest::newRow("inner P., 3 x 3, 3 threads") << p << 1 << 3 << true << true << 1 << 20.0;
    QTest::newRow("inner P., standard out of order") << p << 0 << 4 << true << false << 1 << 20.0;
    // Every box writes the search's complaint to the debug log.
    QTest::newRow("inner P., a search with too many trials")
        << p << 0 << 4 << true << true << 1 << 1e6;
}

void TestCalibrationRun::batchesAgainstTheWalk()
{
    QFETCH(int, method);
    QFETCH(int, half);
    QFETCH(int, threads);
    QFETCH(bool, useI0);
    QFETCH(bool, stdAscending);
    QFETCH(int, lineType);
    QFETCH(double, range);
    // One pixel reads no number in one frame: its box's shift is what the walk makes of it.
    const Stacks st(5, 4);
    Setup set;
    set.box.useI0 = useI0;
    set.standard = standardSpectrum(stdAscending);
    QCOMPARE(set.standard.doubleNormalizedPreBase.isAscending(), stdAscending);
    set.method = Method(method);
    set.search.range = range;
    set.lineType = lineType;
    // The area reaches past the image on every side: boxes outside, boxes cut by the edge.
    const AnalyzeCond grid(width, height, half, half,
        QRectF(-3 * half - 2, -2, width + 6 * half + 3, height + 3), -1, -1);
    const Outcome reference = walk(st, set, grid);
    QVERIFY(reference.stats.count > 10);
    if (range > 1e5)
        QVERIFY(reference.log.size() >= reference.stats.count);

    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    CalibrationRun run;
    Analyzed2DRes map(QStringLiteral("run"));
    map.prepare(grid);
    EnergyCalibration::Statistics stats;
    Outcome got;
    connect(&run, &CalibrationRun::progress, this, [&got](double p) { got.progress.append(p); });
    QSignalSpy finished(&run, &CalibrationRun::finished);
    QSignalSpy failed(&run, &CalibrationRun::failed);
    {
        MessageCapture capture;
        run.start(jobOf(st, set, grid), grid, &map, &stats, &pool);
        QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
        got.log = capture.messages();
    }
    QCOMPARE(finished.count(), 1);
    QCOMPARE(failed.count(), 0);
    got.map = valuesOf(map);
    got.stats = stats;
    compare(got, reference);
}

void TestCalibrationRun::stoppedInTheMiddle()
{
    const Stacks st(-1, -1);
    Setup set;
    set.standard = standardSpectrum(true);
    set.method = Method::InnerP;
    const AnalyzeCond grid(width, height, 0, 0, QRectF(0, 0, width, height), -1, -1);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    CalibrationRun run;
    Analyzed2DRes map(QStringLiteral("run"));
    map.prepare(grid);
    EnergyCalibration::Statistics stats;
    Outcome got;
    // Stopped when the fifth row starts, as a press of the button between two batches would.
    connect(&run, &CalibrationRun::progress, this, [&](double p) {
        got.progress.append(p);
        if (got.progress.size() == 5)
            run.stop();
    });
    QSignalSpy finished(&run, &CalibrationRun::finished);
    QSignalSpy failed(&run, &CalibrationRun::failed);
    run.start(jobOf(st, set, grid), grid, &map, &stats, &pool);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
    // Nothing arrives after the stop.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(run.recorded(), qint64(4 * width));
    got.map = valuesOf(map);
    got.stats = stats;
    // The walk's first four rows, and the progress of the fifth row's start.
    Outcome reference = walk(st, set, grid, 4 * width);
    reference.progress.append(got.progress.last());
    compare(got, reference);
    for (int x = 0; x < width; ++x)
        QCOMPARE(map.valueAt(x, 4), 0.0);
}

void TestCalibrationRun::aBoxThatFails()
{
    const Stacks st(-1, -1);
    Setup set;
    set.standard = standardSpectrum(true);
    const AnalyzeCond grid(width, height, 0, 0, QRectF(0, 0, width, height), -1, -1);
    const int failing = 3 * width + 7; // the box at (7, 3)
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    CalibrationRun run;
    run.setBoxFunction([](const CalibrationJob &job, int x, int y) {
        if (x == 7 && y == 3)
            throw std::bad_alloc();
        return EnergyCalibration::calibrateBox(job, x, y);
    });
    Analyzed2DRes map(QStringLiteral("run"));
    map.prepare(grid);
    EnergyCalibration::Statistics stats;
    Outcome got;
    connect(&run, &CalibrationRun::progress, this, [&got](double p) { got.progress.append(p); });
    QSignalSpy finished(&run, &CalibrationRun::finished);
    QSignalSpy failed(&run, &CalibrationRun::failed);
    run.start(jobOf(st, set, grid), grid, &map, &stats, &pool);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QString("out of memory at the box centred at (7, 3)"));
    QCOMPARE(run.recorded(), qint64(failing));
    got.map = valuesOf(map);
    got.stats = stats;
    compare(got, walk(st, set, grid, failing));
}

void TestCalibrationRun::stoppedWhileComputing()
{
    // Stopped from outside while batches are computing: stop returns with no task reading the
    // stacks, which may then go, and the run can start again from a cleared map.
    auto st = std::make_unique<Stacks>(-1, -1);
    Setup set;
    set.standard = standardSpectrum(true);
    set.method = Method::InnerP;
    const AnalyzeCond grid(width, height, 0, 0, QRectF(0, 0, width, height), -1, -1);
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    CalibrationRun run;
    Analyzed2DRes map(QStringLiteral("run"));
    map.prepare(grid);
    EnergyCalibration::Statistics stats;
    QSignalSpy finished(&run, &CalibrationRun::finished);
    run.start(jobOf(*st, set, grid), grid, &map, &stats, &pool);
    QVERIFY(run.running());
    run.stop();
    QVERIFY(!run.running());
    st.reset();
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);

    st = std::make_unique<Stacks>(-1, -1);
    map.prepare(grid);
    stats = EnergyCalibration::Statistics();
    run.start(jobOf(*st, set, grid), grid, &map, &stats, &pool);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    Outcome got;
    got.map = valuesOf(map);
    got.stats = stats;
    Outcome reference = walk(*st, set, grid);
    got.progress = reference.progress;
    compare(got, reference);
}

QTEST_GUILESS_MAIN(TestCalibrationRun)
#include "tst_calibrationrun.moc"
