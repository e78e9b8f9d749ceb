// SPDX-License-Identifier: GPL-3.0-or-later
// bench_lcfrun: a per-pixel LCF run over a synthetic stack in memory: the whole run as the main
// window drives it (worker thread, batches on the pool, recording into maps in the GUI thread)
// on 1, 2, 4 and all of the pool's threads, the pool's rate for the same boxes without the run
// around it, the one-box computation alone in one thread, and a vectorised numpy pipeline on the
// same samples in one thread (bench/lcfrun_numpy.py), every line in every round. With --parts,
// the cost of the normalisation and of the fit per box beside each other. See bench/README.md.
//
// A plain program rather than a Google Benchmark: the ratios compare lines measured in the
// same round, one after the other, because the machine's speed drifts from minute to minute.
#include "acquisition/TiffData.h"
#include "analysis/AnalyzeProc.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/BoxBatch.h"
#include "app/CpuBudget.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Processor time of the whole process (all threads), s.
double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const char usageText[]
    = "Usage: bench_lcfrun [--size N] [--frames F] [--rounds R] [--shift 1|2] [--threads LIST]\n"
      "                    [--i0] [--no-numpy] [--parts]\n"
      "  --size N       the stack is N x N pixels (default 256)\n"
      "  --frames F     frames of the stack (default 200)\n"
      "  --rounds R     every line measured R times, interleaved (default 3)\n"
      "  --shift 1      every box with the energy correction of a calibrated\n"
      "                 energy-shift map (within +-3 eV, in the calibration's\n"
      "                 0.1 eV steps); default none\n"
      "  --shift 2      the same map smoothed: every box its own correction\n"
      "  --threads LIST pool sizes of the runs, e.g. 1,2,4,8 (default 1,2,4 and the\n"
      "                 pool's own size)\n"
      "  --i0           with an I0 stack: the absorption is ln(I0 / I1)\n"
      "  --no-numpy     without the numpy pipeline\n"
      "  --parts        also the normalisation and the fit per box (the older table)\n";

// How many processors the machine gives this process now: threads threads spin for 0.2 s each,
// and their processor time is set against the wall time. The machine is shared; a run cannot
// be faster than this allows.
double availableCores(int threads)
{
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const auto spin = [t0] {
        double volatile x = 0;
        while (secondsSince(t0) < 0.2) {
            for (int k = 0; k < 10000; ++k)
                x = x + 1;
        }
    };
    std::vector<std::thread> spinners;
    for (int k = 0; k < threads; ++k)
        spinners.emplace_back(spin);
    for (std::thread &t : spinners)
        t.join();
    return (cpuSeconds() - cpu0) / secondsSince(t0);
}

struct Options
{
    int size = 256;
    int frames = 200;
    int rounds = 3;
    int shift = 0;
    std::vector<int> threads;
    bool numpy = true;
    bool parts = false;
    bool i0 = false;
};

bool parseOptions(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--no-numpy")) {
            o->numpy = false;
            continue;
        }
        if (a == QLatin1String("--parts")) {
            o->parts = true;
            continue;
        }
        if (a == QLatin1String("--i0")) {
            o->i0 = true;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        if (a == QLatin1String("--threads")) {
            for (const QString &item : args.at(++i).split(QLatin1Char(','))) {
                bool ok = false;
                const int v = item.toInt(&ok);
                if (!ok || v < 1)
                    return false;
                o->threads.push_back(v);
            }
            continue;
        }
        bool ok = false;
        const int v = args.at(++i).toInt(&ok);
        if (!ok || v < 1)
            return false;
        if (a == QLatin1String("--size"))
            o->size = v;
        else if (a == QLatin1String("--frames"))
            o->frames = std::max(v, 20);
        else if (a == QLatin1String("--rounds"))
            o->rounds = v;
        else if (a == QLatin1String("--shift") && v <= 2)
            o->shift = v;
        else
            return false;
    }
    return true;
}

constexpr double pi = 3.141592653589793;
const double edges[3] = { 8960, 8985, 9010 }; // eV, of the three references

// A K edge on a sloping background with a wiggle above it, every 0.5 eV from 8850 to 9150 eV,
// normalised by the program, as a measured standard would be.
XafsSpectrum reference(double edge)
{
    Spectrum s;
    for (double e = 8850; e <= 9150; e += 0.5) {
        const double step = 0.5 + std::atan((e - edge) / 2.0) / pi;
        const double wiggle = e > edge ? 0.04 * std::sin((e - edge) / 7.0) : 0.0;
        s.append(e, 0.2 + 1e-4 * (e - 8850) + 0.9 * step + wiggle);
    }
    return XafsSpectrum(s, QStringLiteral("ref"), 1, 0.0, SuggestElm());
}

// 16-bit frames from 8880 eV in 1 eV steps: every pixel transmits exp(-mu) of 30000 counts,
// mu a mixture of the three references whose shares drift across the image, with a little
// pixel-to-pixel ripple. With i0, the I0 frames of the same energies are filled too: counts that
// drift over the image and the energies around 40000, which the I1 frames transmit exp(-mu) of.
FrameList makeStack(const Options &o, const QVector<XafsSpectrum> &refs, FrameList *i0 = nullptr)
{
    FrameList stack;
    std::vector<double> mu(refs.size());
    for (int i = 0; i < o.frames; ++i) {
        const double eV = 8880.0 + i;
        for (int j = 0; j < refs.size(); ++j)
            mu[size_t(j)] = refs.at(j).valueAt(eV);
        auto *frame = new TiffData;
        frame->allocateRows(TiffData::Tiff16, o.size, o.size);
        TiffData *frame0 = nullptr;
        if (i0) {
            frame0 = new TiffData;
            frame0->allocateRows(TiffData::Tiff16, o.size, o.size);
            frame0->energy = eV;
            i0->append(frame0);
        }
        for (int y = 0; y < o.size; ++y) {
            auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
            auto *row0 = frame0 ? static_cast<quint16 *>(frame0->rows[size_t(y)].get()) : nullptr;
            for (int x = 0; x < o.size; ++x) {
                const double a = 0.2 + 0.6 * x / o.size;
                const double b = 0.7 * (1 - a) * y / o.size;
                const double m = a * mu[0] + b * mu[1] + (1 - a - b) * mu[2]
                    + 0.003 * std::sin(0.9 * i + 1.3 * x + 0.7 * y);
                double incident = 30000.0;
                if (row0) {
                    incident = 40000.0 * (1 + 0.02 * std::sin(0.05 * i + 0.3 * x - 0.2 * y));
                    row0[x] = quint16(incident);
                }
                row[x] = quint16(incident * std::exp(-m));
            }
        }
        frame->energy = eV;
        stack.append(frame);
    }
    return stack;
}

struct Case
{
    int references = 2;
    int half = 0;
};

struct Figures
{
    double aloneBoxesPerS = 0;
    double runBoxesPerS = 0; // on the pool's full size
    double runCores = 0; // processor time over wall time during that run
    double runGui = 0; // share of that run's time the GUI thread spent on its replies
    double available = 0; // processors the machine gave this process just before the round
    double ratio = 0;
    double numpyBoxesPerS = 0;
    double poolBoxesPerS = 0; // the pool's rate on its full size, without the run around it
    std::vector<double> runsBoxesPerS; // per pool size of Options::threads
    double normaliseUs = 0;
    double fitUs = 0; // lcfFit as an interactive fit calls it, fitted curve included
    double runFitUs = 0; // the fit as a run's box takes it
    // The normalisation followed by the run's fit of the same box, as a run's box takes them:
    // the fit then finds the spectrum where its normalisation left it.
    double normaliseThenFitUs = 0;
    // The same as a run's box takes them, each box's spectrum made anew from its curve (its
    // normalisation then writes new arrays), without and with the fit.
    double freshNormaliseUs = 0;
    double freshNormaliseThenFitUs = 0;
};

struct Setup
{
    FrameList i1;
    FrameList i0; // empty without --i0
    int size = 0;
    QVector<XafsSpectrum> refs;
    int shift = 0;
    // The energy-shift map, read as the main window reads its map: one value per pixel.
    std::vector<double> map;

    // eV: the energy correction a calibrated map gives the pixel at (x, y), a smooth surface
    // within +-3 eV as the optics of a microscope make it. The calibration finds it in steps
    // of 0.1 eV (shift 1), so that boxes share a few dozen values; a smoothed map (shift 2)
    // gives every box its own.
    void makeMap()
    {
        map.clear();
        if (shift == 0)
            return;
        map.resize(size_t(size) * size_t(size));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const double u = (x + 0.5) / size;
                const double v = (y + 0.5) / size;
                const double smooth = 1.2 * (2 * u - 1) - 0.8 * (2 * v - 1)
                    + 0.8 * std::sin(2 * pi * u) * std::cos(pi * v);
                map[size_t(y) * size_t(size) + size_t(x)]
                    = shift == 1 ? std::round(smooth * 10) / 10 : smooth;
            }
        }
    }
    // 0 without --shift.
    double shiftAt(int x, int y) const
    {
        return map.empty() ? 0.0 : map[size_t(y) * size_t(size) + size_t(x)];
    }
};

LcfBatch batchTemplate(const Setup &setup, const Case &c)
{
    LcfBatch batch;
    BoxSpectrumSettings settings;
    settings.hw = c.half;
    settings.vw = c.half;
    settings.useI0 = !setup.i0.isEmpty();
    batch.stacks = StackSnapshot::make(setup.i1, setup.i0, setup.size, setup.size, settings);
    for (int j = 0; j < c.references; ++j)
        batch.rows.append(LcfReferenceSnapshot::of(setup.refs.at(j), true));
    batch.sE0 = 8900;
    batch.eE0 = 9060;
    return batch;
}

// The grid over the whole image in steps of one pixel, so that both box sizes give 65 536
// boxes: a run of 5 x 5 boxes that tile the image would take some 20 ms here, too short to
// measure more than its start.
AnalyzeCond gridOf(const Setup &setup, const Case &c)
{
    return AnalyzeCond(
        setup.size, setup.size, c.half, c.half, QRectF(0, 0, setup.size, setup.size), 1, 1);
}

double volatile sink = 0;

// (i): box spectrum, normalisation and fit of every box, one after the other in this thread.
double computationAlone(const Setup &setup, const Case &c)
{
    const LcfBatch batch = batchTemplate(setup, c);
    AnalyzeCond grid = gridOf(setup, c);
    BoxSpectrumSettings settings;
    settings.hw = c.half;
    settings.vw = c.half;
    settings.useI0 = !setup.i0.isEmpty();
    Spectrum curve;
    int boxes = 0;
    double sum = 0;
    const auto t0 = Clock::now();
    grid.reset();
    do {
        BoxSpectrum::spectrumAt(
            curve, setup.i1, setup.i0, setup.size, setup.size, grid.cx, grid.cy, settings);
        const XafsSpectrum s(
            curve, QStringLiteral("Body-AaP"), 1, setup.shiftAt(grid.cx, grid.cy), SuggestElm());
        // The fit as a run's box takes it (BoxBatch::lcfBox): the values without the curve.
        const LcfValues r
            = lcfValues(batch.variant, s, batch.rows, batch.sE0, batch.eE0, batch.stacks->serial);
        sum += r.z;
        ++boxes;
    } while (grid.next());
    const double seconds = secondsSince(t0);
    sink = sink + sum;
    return boxes / seconds;
}

// (ii): the run as the main window drives it: the pacer hands out batches (twice the pool's
// threads in flight), the worker hands them to the pool, and every reply is recorded in grid
// order into the maps the main window records (edge-jump share and fraction of every row, and
// the residual) before more batches go out.
class RunDriver : public QObject
{
    Q_OBJECT

public:
    RunDriver(AnalyzeProc *worker, const LcfBatch &batchTemplate, const AnalyzeCond &grid,
        const Setup &setup)
        : batch(batchTemplate)
        , grid(grid)
        , setup(setup)
    {
        connect(this, &RunDriver::analyzeLcfBatch, worker, &AnalyzeProc::analyzeLcfBatch);
        connect(worker, &AnalyzeProc::finishedLcfBatch, this, &RunDriver::finishedLcfBatch);
        rows = batch.rows.size();
        for (int m = 0; m < 2 * rows + 1; ++m) {
            maps.push_back(std::make_unique<Analyzed2DRes>());
            maps.back()->prepare(grid);
        }
    }

    // Time the GUI thread spent on the replies (recording, sending more), s.
    double guiSeconds = 0;

    int run(QEventLoop &loop)
    {
        eventLoop = &loop;
        recorded = 0;
        guiSeconds = 0;
        pacer.setMaxInFlight(BoxRunPacer::inFlightForPool());
        pacer.start(grid);
        sendMore();
        loop.exec();
        return recorded;
    }

Q_SIGNALS:
    void analyzeLcfBatch(const LcfBatch &batch);

private:
    void sendMore()
    {
        for (;;) {
            batch.boxes = pacer.nextBatch([this](int x, int y) { return setup.shiftAt(x, y); });
            if (batch.boxes.isEmpty())
                break;
            batch.run = pacer.run();
            sent.push_back(batch.boxes);
            Q_EMIT analyzeLcfBatch(batch);
        }
    }

    void finishedLcfBatch(quint64 run, const QVector<LcfBoxResult> &results, double elapsedMs)
    {
        const auto t0 = Clock::now();
        struct Busy
        {
            Clock::time_point t0;
            double *total;
            ~Busy() { *total += secondsSince(t0); }
        } busy { t0, &guiSeconds };
        if (!pacer.replied(run, results.size(), elapsedMs))
            return;
        const QVector<RunBox> boxes = sent.front();
        sent.pop_front();
        const double nan = std::nan("");
        for (int i = 0; i < boxes.size(); ++i) {
            const RunBox &box = boxes.at(i);
            const LcfBoxResult &r = results.at(i);
            for (int j = 0; j < rows; ++j) {
                const bool has = r.produced && j < r.ratios.size() && j < r.dMuts.size();
                maps[size_t(j)]->setData(box.cx, box.cy, grid.hw, grid.hh, has ? r.dMuts[j] : nan);
                maps[size_t(j + rows)]->setData(
                    box.cx, box.cy, grid.hw, grid.hh, has ? r.ratios[j] : nan);
            }
            maps.back()->setData(box.cx, box.cy, grid.hw, grid.hh, r.produced ? r.z : nan);
            ++recorded;
        }
        sendMore();
        if (pacer.done())
            eventLoop->quit();
    }

    LcfBatch batch;
    AnalyzeCond grid;
    const Setup &setup;
    BoxRunPacer pacer;
    std::deque<QVector<RunBox>> sent;
    int rows = 0;
    std::vector<std::unique_ptr<Analyzed2DRes>> maps;
    QEventLoop *eventLoop = nullptr;
    int recorded = 0;
};

// The run on a pool of threads threads; the share of its time the GUI thread was busy with the
// replies in gui.
double wholeRun(AnalyzeProc *worker, const Setup &setup, const Case &c, int threads,
    double *cores = nullptr, double *gui = nullptr)
{
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    RunDriver driver(worker, batchTemplate(setup, c), gridOf(setup, c), setup);
    QEventLoop loop;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const int boxes = driver.run(loop);
    const double seconds = secondsSince(t0);
    if (cores)
        *cores = (cpuSeconds() - cpu0) / seconds;
    if (gui)
        *gui = driver.guiSeconds / seconds;
    return boxes / seconds;
}

// The pool's rate: every box of the grid, one grid row per task on a pool of threads threads
// (BoxBatch::computeLcf in each task), with no pacing, no worker thread and no recording.
double poolRate(const Setup &setup, const Case &c, int threads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const LcfBatch model = batchTemplate(setup, c);
    std::vector<LcfBatch> rows;
    AnalyzeCond grid = gridOf(setup, c);
    grid.reset();
    bool first = true;
    do {
        if (grid.newRow || rows.empty()) {
            rows.push_back(model);
        }
        rows.back().boxes.append(
            { grid.cx, grid.cy, setup.shiftAt(grid.cx, grid.cy), !first && grid.newRow });
        first = false;
    } while (grid.next());
    std::vector<QFuture<QVector<LcfBoxResult>>> tasks;
    const auto t0 = Clock::now();
    for (const LcfBatch &b : rows)
        tasks.push_back(QtConcurrent::run(&pool, [&b] { return BoxBatch::computeLcf(b, false); }));
    int boxes = 0;
    for (auto &t : tasks) {
        const QVector<LcfBoxResult> r = t.result();
        boxes += r.size();
        sink = sink + (r.isEmpty() ? 0.0 : r.last().z);
    }
    const double seconds = secondsSince(t0);
    return boxes / seconds;
}

// The stack, its energies and the references' normalised curves at those energies, for the
// numpy pipeline.
bool writeNumpyInputs(const Setup &setup, const QString &dir)
{
    const int frames = setup.i1.size();
    QFile shape(dir + QStringLiteral("/shape.txt"));
    if (!shape.open(QIODevice::WriteOnly))
        return false;
    shape.write(QByteArray::number(frames) + ' ' + QByteArray::number(setup.size) + ' '
        + QByteArray::number(setup.size) + ' ' + QByteArray::number(setup.refs.size()) + '\n');
    QFile stack(dir + QStringLiteral("/stack.u16"));
    if (!stack.open(QIODevice::WriteOnly))
        return false;
    for (const TiffData *f : setup.i1) {
        for (int y = 0; y < setup.size; ++y) {
            const qint64 bytes = qint64(setup.size) * 2;
            if (stack.write(static_cast<const char *>(f->rows[size_t(y)].get()), bytes) != bytes)
                return false;
        }
    }
    if (!setup.i0.isEmpty()) {
        QFile i0(dir + QStringLiteral("/i0.u16"));
        if (!i0.open(QIODevice::WriteOnly))
            return false;
        for (const TiffData *f : setup.i0) {
            for (int y = 0; y < setup.size; ++y) {
                const qint64 bytes = qint64(setup.size) * 2;
                if (i0.write(static_cast<const char *>(f->rows[size_t(y)].get()), bytes) != bytes)
                    return false;
            }
        }
    }
    std::vector<double> energies;
    for (const TiffData *f : setup.i1)
        energies.push_back(f->energy);
    std::vector<double> refs;
    for (const XafsSpectrum &r : setup.refs) {
        for (double e : energies)
            refs.push_back(r.doubleNormalizedPreBase.valueAt(e));
    }
    QFile ef(dir + QStringLiteral("/energies.f64"));
    QFile rf(dir + QStringLiteral("/references.f64"));
    return ef.open(QIODevice::WriteOnly) && rf.open(QIODevice::WriteOnly)
        && ef.write(reinterpret_cast<const char *>(energies.data()),
               qint64(energies.size() * sizeof(double)))
        == qint64(energies.size() * sizeof(double))
        && rf.write(
               reinterpret_cast<const char *>(refs.data()), qint64(refs.size() * sizeof(double)))
        == qint64(refs.size() * sizeof(double));
}

// The numpy pipeline in one thread over the same samples: boxes per second, 0 when it failed.
double numpyRate(const QString &dir, const Case &c, double sE0, double eE0)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS" })
        env.insert(QLatin1String(name), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(PELLUCIDOR_LCFRUN_NUMPY), dir, QString::number(c.half),
            QString::number(c.references), QString::number(sE0), QString::number(eE0) });
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "numpy pipeline failed: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> items = line.split(' ');
        if (items.size() == 3 && items[0] == "RESULT")
            return items[2].toDouble() / items[1].toDouble();
    }
    return 0;
}

// (iii): the normalisation and the fit of the same box spectra, per box. A few boxes from
// across the grid, taken in turn many times: in a run the fit reads the spectrum that its
// normalisation has just written, so both find it in the cache, as they do here.
void normaliseAndFit(const Setup &setup, const Case &c, Figures *f)
{
    const LcfBatch batch = batchTemplate(setup, c);
    AnalyzeCond grid = gridOf(setup, c);
    const int stride = std::max(1, grid.columns() * grid.rows() / 16);
    std::vector<XafsSpectrum> spectra;
    std::vector<Spectrum> curves;
    std::vector<double> shifts;
    grid.reset();
    int k = 0;
    do {
        if (k++ % stride != 0)
            continue;
        Spectrum curve;
        batch.stacks->spectrumAt(curve, grid.cx, grid.cy);
        curves.push_back(curve);
        shifts.push_back(setup.shiftAt(grid.cx, grid.cy));
        spectra.emplace_back(curve, QStringLiteral("Body-AaP"), 1, shifts.back(), SuggestElm());
    } while (grid.next());
    const int n = int(spectra.size());
    const int repeats = std::max(1, 4000 / n);

    // The three are taken in turn, ten times, and the fastest of each kept: the machine is
    // shared, and the fastest time is the one least disturbed by the others.
    double sum = 0;
    f->normaliseUs = f->fitUs = f->runFitUs = f->normaliseThenFitUs = 1e300;
    f->freshNormaliseUs = f->freshNormaliseThenFitUs = 1e300;
    const auto perBox
        = [&](Clock::time_point t0) { return secondsSince(t0) * 1e6 / (double(n) * repeats); };
    // Each box's spectrum made anew from its curve, as a run's box makes it, with or without
    // the fit; per box in µs.
    const auto freshBoxes = [&](bool withFit) {
        const auto t0 = Clock::now();
        for (int k = 0; k < repeats; ++k) {
            for (int b = 0; b < n; ++b) {
                const XafsSpectrum s(curves[size_t(b)], QStringLiteral("Body-AaP"), 1,
                    shifts[size_t(b)], SuggestElm());
                sum += s.dMut;
                if (withFit)
                    sum += lcfValues(
                        batch.variant, s, batch.rows, batch.sE0, batch.eE0, batch.stacks->serial)
                               .z;
            }
        }
        return perBox(t0);
    };
    for (int turn = 0; turn < 10; ++turn) {
        auto t0 = Clock::now();
        for (int k = 0; k < repeats; ++k) {
            for (XafsSpectrum &s : spectra)
                s.normalize(1);
        }
        f->normaliseUs = std::min(f->normaliseUs, perBox(t0));

        t0 = Clock::now();
        for (int k = 0; k < repeats; ++k) {
            for (const XafsSpectrum &s : spectra)
                sum += lcfFit(
                    batch.variant, s, batch.rows, batch.sE0, batch.eE0, SuggestElm(), true)
                           .z;
        }
        f->fitUs = std::min(f->fitUs, perBox(t0));

        t0 = Clock::now();
        for (int k = 0; k < repeats; ++k) {
            for (const XafsSpectrum &s : spectra)
                sum += lcfValues(
                    batch.variant, s, batch.rows, batch.sE0, batch.eE0, batch.stacks->serial)
                           .z;
        }
        f->runFitUs = std::min(f->runFitUs, perBox(t0));

        t0 = Clock::now();
        for (int k = 0; k < repeats; ++k) {
            for (XafsSpectrum &s : spectra) {
                s.normalize(1);
                sum += lcfValues(
                    batch.variant, s, batch.rows, batch.sE0, batch.eE0, batch.stacks->serial)
                           .z;
            }
        }
        f->normaliseThenFitUs = std::min(f->normaliseThenFitUs, perBox(t0));

        f->freshNormaliseUs = std::min(f->freshNormaliseUs, freshBoxes(false));
        f->freshNormaliseThenFitUs = std::min(f->freshNormaliseThenFitUs, freshBoxes(true));
    }
    sink = sink + sum;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parseOptions(QCoreApplication::arguments(), &o)) {
        std::fputs(usageText, stderr);
        return 2;
    }
    // The pool's own size, as the program takes it (the CPUs the process may use); the runs
    // are measured on parts of it.
    const int poolSize = CpuBudget::threads();
    if (o.threads.empty()) {
        for (int t : { 1, 2, 4 }) {
            if (t < poolSize)
                o.threads.push_back(t);
        }
        o.threads.push_back(poolSize);
    }
    const int fullThreads = *std::max_element(o.threads.begin(), o.threads.end());

    Setup setup;
    setup.size = o.size;
    setup.shift = o.shift;
    setup.makeMap();
    for (double e : edges)
        setup.refs.append(reference(e));
    std::printf("Stack: %d frames of %d x %d pixels (16-bit)%s, %d rounds, pool of %d threads (%d "
                "processors), %s\n",
        o.frames, o.size, o.size, o.i0 ? " with I0" : "", o.rounds, poolSize,
        QThread::idealThreadCount(),
        o.shift == 0       ? "no energy correction"
            : o.shift == 1 ? "energy corrections in 0.1 eV steps"
                           : "every box with its own energy correction");
    std::fflush(stdout);
    setup.i1 = makeStack(o, setup.refs, o.i0 ? &setup.i0 : nullptr);
    QTemporaryDir numpyDir;
    if (o.numpy && (!numpyDir.isValid() || !writeNumpyInputs(setup, numpyDir.path()))) {
        std::fputs("cannot write the numpy pipeline's inputs\n", stderr);
        return 1;
    }

    AnalyzeProcThread worker;
    const Case cases[] = { { 2, 0 }, { 2, 2 }, { 3, 0 }, { 3, 2 } };
    const int caseCount = int(std::size(cases));
    const int lineCount = int(o.threads.size()) + 3; // runs, pool, alone, numpy
    std::vector<std::vector<Figures>> rounds(static_cast<size_t>(caseCount));
    for (int r = 0; r < o.rounds; ++r) {
        for (int k = 0; k < caseCount; ++k) {
            const Case &c = cases[k];
            Figures f;
            f.runsBoxesPerS.assign(o.threads.size(), 0.0);
            f.available = availableCores(fullThreads);
            // Every line once, each round starting one line further on, so that no line always
            // follows the same one.
            for (int step = 0; step < lineCount; ++step) {
                const int line = (step + r) % lineCount;
                if (line < int(o.threads.size())) {
                    const int t = o.threads[size_t(line)];
                    double cores = 0;
                    double gui = 0;
                    f.runsBoxesPerS[size_t(line)]
                        = wholeRun(worker.worker(), setup, c, t, &cores, &gui);
                    if (t == fullThreads) {
                        f.runBoxesPerS = f.runsBoxesPerS[size_t(line)];
                        f.runCores = cores;
                        f.runGui = gui;
                    }
                } else if (line == int(o.threads.size())) {
                    f.poolBoxesPerS = poolRate(setup, c, fullThreads);
                } else if (line == int(o.threads.size()) + 1) {
                    f.aloneBoxesPerS = computationAlone(setup, c);
                } else if (o.numpy) {
                    f.numpyBoxesPerS = numpyRate(numpyDir.path(), c, 8900, 9060);
                }
            }
            QThreadPool::globalInstance()->setMaxThreadCount(poolSize);
            f.ratio = f.runBoxesPerS / f.aloneBoxesPerS;
            if (o.parts)
                normaliseAndFit(setup, c, &f);
            rounds[size_t(k)].push_back(f);
        }
    }

    // Ratios are taken within each round, then their median shown.
    const auto medianOf = [&](int k, auto value) {
        std::vector<double> v;
        for (const Figures &f : rounds[size_t(k)])
            v.push_back(value(f));
        return median(v);
    };
    const auto runAt = [&](const Figures &f, size_t line) { return f.runsBoxesPerS[line]; };
    size_t oneLine = o.threads.size();
    for (size_t t = 0; t < o.threads.size(); ++t) {
        if (o.threads[t] == 1)
            oneLine = t;
    }

    std::printf("\nBoxes per second (medians over the rounds):\n%-5s %-6s %10s %10s %10s", "refs",
        "box", "numpy 1", "alone 1", "pool");
    for (int t : o.threads)
        std::printf(" %9s%-3d", "run ", t);
    std::printf(" %6s %6s %6s\n", "cores", "gui", "avail");
    for (int k = 0; k < caseCount; ++k) {
        const int side = 2 * cases[k].half + 1;
        std::printf("%-5d %dx%-4d %10.0f %10.0f %10.0f", cases[k].references, side, side,
            medianOf(k, [](const Figures &f) { return f.numpyBoxesPerS; }),
            medianOf(k, [](const Figures &f) { return f.aloneBoxesPerS; }),
            medianOf(k, [](const Figures &f) { return f.poolBoxesPerS; }));
        for (size_t t = 0; t < o.threads.size(); ++t)
            std::printf(" %12.0f", medianOf(k, [&](const Figures &f) { return runAt(f, t); }));
        std::printf(" %6.2f %6.3f %6.2f\n",
            medianOf(k, [](const Figures &f) { return f.runCores; }),
            medianOf(k, [](const Figures &f) { return f.runGui; }),
            medianOf(k, [](const Figures &f) { return f.available; }));
    }

    std::printf("\nRatios within each round (medians):\n%-5s %-6s %9s %9s %9s", "refs", "box",
        "run/pool", "1/numpy", "n/numpy");
    for (int t : o.threads) {
        if (t != 1)
            std::printf("  scale %-3d", t);
    }
    std::printf("\n");
    double worstPool = 1e300;
    double worstOne = 1e300;
    double worstAll = 1e300;
    double worstScaling = 1e300;
    for (int k = 0; k < caseCount; ++k) {
        const int side = 2 * cases[k].half + 1;
        const double pool
            = medianOf(k, [](const Figures &f) { return f.runBoxesPerS / f.poolBoxesPerS; });
        const double one = oneLine < o.threads.size()
            ? medianOf(k, [&](const Figures &f) { return runAt(f, oneLine) / f.numpyBoxesPerS; })
            : 0.0;
        const double all
            = medianOf(k, [](const Figures &f) { return f.runBoxesPerS / f.numpyBoxesPerS; });
        worstPool = std::min(worstPool, pool);
        worstOne = std::min(worstOne, one);
        worstAll = std::min(worstAll, all);
        std::printf(
            "%-5d %dx%-4d %9.2f %9.2f %9.2f", cases[k].references, side, side, pool, one, all);
        for (size_t t = 0; t < o.threads.size(); ++t) {
            if (o.threads[t] == 1 || oneLine >= o.threads.size())
                continue;
            // Speed-up over the run on one thread, as a share of the threads: 1 is perfect.
            const double scale = medianOf(k,
                [&](const Figures &f) { return runAt(f, t) / runAt(f, oneLine) / o.threads[t]; });
            worstScaling = std::min(worstScaling, scale);
            std::printf("  %9.2f", scale);
        }
        std::printf("\n");
    }
    std::printf("\nRun against the pool's rate: at least %.2f (wanted: 0.9 or more). Run on one "
                "thread against numpy on one: at least %.2f (wanted: 2 or more); on %d threads: at "
                "least %.2f (wanted: 3 or more).",
        worstPool, worstOne, fullThreads, worstAll);
    if (worstScaling < 1e300)
        std::printf(" Scaling: at least %.2f of the threads (wanted: 0.8 or more).", worstScaling);
    std::printf("\n");

    if (o.parts) {
        std::printf("\n%-5s %-6s %12s %12s %10s %9s %8s %8s %9s %9s %9s %9s %9s\n", "refs", "box",
            "alone box/s", "run box/s", "run/alone", "norm. us", "fit us", "run fit", "fit/norm",
            "run/norm", "added", "box norm", "box added");
        for (int k = 0; k < caseCount; ++k) {
            const auto pick = [&](double Figures::*field) {
                return medianOf(k, [field](const Figures &f) { return f.*field; });
            };
            const int side = 2 * cases[k].half + 1;
            std::printf("%-5d %dx%-4d %12.0f %12.0f %10.2f %9.2f %8.2f %8.2f %9.2f %9.2f %9.2f "
                        "%9.2f %9.2f\n",
                cases[k].references, side, side, pick(&Figures::aloneBoxesPerS),
                pick(&Figures::runBoxesPerS), pick(&Figures::ratio), pick(&Figures::normaliseUs),
                pick(&Figures::fitUs), pick(&Figures::runFitUs),
                medianOf(k, [](const Figures &f) { return f.fitUs / f.normaliseUs; }),
                medianOf(k, [](const Figures &f) { return f.runFitUs / f.normaliseUs; }),
                medianOf(
                    k, [](const Figures &f) { return f.normaliseThenFitUs / f.normaliseUs - 1; }),
                pick(&Figures::freshNormaliseUs), medianOf(k, [](const Figures &f) {
                    return f.freshNormaliseThenFitUs / f.freshNormaliseUs - 1;
                }));
        }
    }
    worker.stop();
    deleteFrames(setup.i1);
    deleteFrames(setup.i0);
    return 0;
}

#include "bench_lcfrun.moc"
