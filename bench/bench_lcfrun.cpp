// SPDX-License-Identifier: GPL-3.0-or-later
// bench_lcfrun: a per-pixel LCF run over a synthetic stack in memory, as the computation alone
// in one thread and as the whole run that the main window drives (worker thread, batches on
// both cores, recording into maps in the GUI thread), with the cost of the normalisation and
// of the fit per box beside each other. See bench/README.md.
//
// A plain program rather than a Google Benchmark: the ratios compare lines measured in the
// same round, one after the other, because the machine's speed drifts from minute to minute.
#include "acquisition/TiffData.h"
#include "analysis/AnalyzeProc.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/BoxBatch.h"
#include "app/CpuBudget.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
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

const char usageText[] = "Usage: bench_lcfrun [--size N] [--frames F] [--rounds R] [--shift 1|2]\n"
                         "  --size N     the stack is N x N pixels (default 256)\n"
                         "  --frames F   frames of the stack (default 200)\n"
                         "  --rounds R   every line measured R times, interleaved (default 3)\n"
                         "  --shift 1    every box with the energy correction of a calibrated\n"
                         "               energy-shift map (within +-3 eV, in the calibration's\n"
                         "               0.1 eV steps); default none\n"
                         "  --shift 2    the same map smoothed: every box its own correction\n";

// How many processors the machine gives this process now: two threads count for 0.2 s each,
// and their processor time is set against the wall time. The machine is shared; a run cannot
// be faster than this allows.
double availableCores()
{
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const auto spin = [t0] {
        double volatile x = 0;
        while (secondsSince(t0) < 0.2)
            x = x + 1;
    };
    std::thread a(spin);
    std::thread b(spin);
    a.join();
    b.join();
    return (cpuSeconds() - cpu0) / secondsSince(t0);
}

struct Options
{
    int size = 256;
    int frames = 200;
    int rounds = 3;
    int shift = 0;
};

bool parseOptions(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (i + 1 >= args.size())
            return false;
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
// pixel-to-pixel ripple.
FrameList makeStack(const Options &o, const QVector<XafsSpectrum> &refs)
{
    FrameList stack;
    std::vector<double> mu(refs.size());
    for (int i = 0; i < o.frames; ++i) {
        const double eV = 8880.0 + i;
        for (int j = 0; j < refs.size(); ++j)
            mu[size_t(j)] = refs.at(j).valueAt(eV);
        auto *frame = new TiffData;
        frame->allocateRows(TiffData::Tiff16, o.size, o.size);
        for (int y = 0; y < o.size; ++y) {
            auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
            for (int x = 0; x < o.size; ++x) {
                const double a = 0.2 + 0.6 * x / o.size;
                const double b = 0.7 * (1 - a) * y / o.size;
                const double m = a * mu[0] + b * mu[1] + (1 - a - b) * mu[2]
                    + 0.003 * std::sin(0.9 * i + 1.3 * x + 0.7 * y);
                row[x] = quint16(30000.0 * std::exp(-m));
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
    double runBoxesPerS = 0;
    double runCores = 0; // processor time over wall time during the run
    double available = 0; // processors the machine gave this process just before the run
    double ratio = 0;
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
    batch.stacks = StackSnapshot::make(setup.i1, FrameList(), setup.size, setup.size, settings);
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
    Spectrum curve;
    int boxes = 0;
    double sum = 0;
    const auto t0 = Clock::now();
    grid.reset();
    do {
        BoxSpectrum::spectrumAt(
            curve, setup.i1, FrameList(), setup.size, setup.size, grid.cx, grid.cy, settings);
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

// (ii): the run as the main window drives it: the pacer hands out batches, the worker computes
// them on both cores, and every reply is recorded into two maps in grid order before more
// batches go out.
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
        maps[0].prepare(grid);
        maps[1].prepare(grid);
    }

    int run(QEventLoop &loop)
    {
        eventLoop = &loop;
        recorded = 0;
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
        if (!pacer.replied(run, results.size(), elapsedMs))
            return;
        const QVector<RunBox> boxes = sent.front();
        sent.pop_front();
        const double nan = std::nan("");
        for (int i = 0; i < boxes.size(); ++i) {
            const RunBox &box = boxes.at(i);
            const LcfBoxResult &r = results.at(i);
            for (int m = 0; m < 2; ++m)
                maps[m].setData(
                    box.cx, box.cy, grid.hw, grid.hh, r.produced ? r.ratios.at(m) : nan);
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
    Analyzed2DRes maps[2];
    QEventLoop *eventLoop = nullptr;
    int recorded = 0;
};

double wholeRun(AnalyzeProc *worker, const Setup &setup, const Case &c, double *cores)
{
    RunDriver driver(worker, batchTemplate(setup, c), gridOf(setup, c), setup);
    QEventLoop loop;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    const int boxes = driver.run(loop);
    const double seconds = secondsSince(t0);
    *cores = (cpuSeconds() - cpu0) / seconds;
    return boxes / seconds;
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

    Setup setup;
    setup.size = o.size;
    setup.shift = o.shift;
    setup.makeMap();
    for (double e : edges)
        setup.refs.append(reference(e));
    std::printf("Stack: %d frames of %d x %d pixels (16-bit), %d rounds, %d threads, %s\n",
        o.frames, o.size, o.size, o.rounds, CpuBudget::threads(),
        o.shift == 0       ? "no energy correction"
            : o.shift == 1 ? "energy corrections in 0.1 eV steps"
                           : "every box with its own energy correction");
    std::fflush(stdout);
    setup.i1 = makeStack(o, setup.refs);

    AnalyzeProcThread worker;
    const Case cases[] = { { 2, 0 }, { 2, 2 }, { 3, 0 }, { 3, 2 } };
    const int caseCount = int(std::size(cases));
    std::vector<std::vector<Figures>> rounds(static_cast<size_t>(caseCount));
    for (int r = 0; r < o.rounds; ++r) {
        for (int k = 0; k < caseCount; ++k) {
            const Case &c = cases[k];
            Figures f;
            f.available = availableCores();
            // Alternate which of the two lines comes first, so neither always follows the other.
            if (r % 2 == 0) {
                f.aloneBoxesPerS = computationAlone(setup, c);
                f.runBoxesPerS = wholeRun(worker.worker(), setup, c, &f.runCores);
            } else {
                f.runBoxesPerS = wholeRun(worker.worker(), setup, c, &f.runCores);
                f.aloneBoxesPerS = computationAlone(setup, c);
            }
            f.ratio = f.runBoxesPerS / f.aloneBoxesPerS;
            normaliseAndFit(setup, c, &f);
            rounds[size_t(k)].push_back(f);
        }
    }

    std::printf("\n%-5s %-6s %12s %12s %10s %6s %6s %9s %8s %8s %9s %9s %9s %9s %9s\n", "refs",
        "box", "alone box/s", "run box/s", "run/alone", "cores", "avail", "norm. us", "fit us",
        "run fit", "fit/norm", "run/norm", "added", "box norm", "box added");
    double worstRun = 1e300;
    double worstBestRun = 1e300;
    double worstFit = 0;
    double worstFresh = 0;
    for (int k = 0; k < caseCount; ++k) {
        const auto pick = [&](double Figures::*field) {
            std::vector<double> v;
            for (const Figures &f : rounds[size_t(k)])
                v.push_back(f.*field);
            return median(v);
        };
        // Ratios are taken within each round, then their median shown.
        std::vector<double> fitRatios;
        std::vector<double> runFitRatios;
        std::vector<double> addedRatios;
        std::vector<double> freshRatios;
        for (const Figures &f : rounds[size_t(k)]) {
            freshRatios.push_back(f.freshNormaliseThenFitUs / f.freshNormaliseUs - 1);
            fitRatios.push_back(f.fitUs / f.normaliseUs);
            runFitRatios.push_back(f.runFitUs / f.normaliseUs);
            addedRatios.push_back(f.normaliseThenFitUs / f.normaliseUs - 1);
        }
        const int side = 2 * cases[k].half + 1;
        const double ratio = pick(&Figures::ratio);
        const double added = median(addedRatios);
        const double fresh = median(freshRatios);
        worstRun = std::min(worstRun, ratio);
        // The fastest round of each line: the one the other users of the machine disturbed
        // least.
        double bestAlone = 0;
        double bestRun = 0;
        for (const Figures &f : rounds[size_t(k)]) {
            bestAlone = std::max(bestAlone, f.aloneBoxesPerS);
            bestRun = std::max(bestRun, f.runBoxesPerS);
        }
        worstBestRun = std::min(worstBestRun, bestRun / bestAlone);
        worstFit = std::max(worstFit, added);
        worstFresh = std::max(worstFresh, fresh);
        std::printf("%-5d %dx%-4d %12.0f %12.0f %10.2f %6.2f %6.2f %9.2f %8.2f %8.2f %9.2f %9.2f "
                    "%9.2f %9.2f %9.2f\n",
            cases[k].references, side, side, pick(&Figures::aloneBoxesPerS),
            pick(&Figures::runBoxesPerS), ratio, pick(&Figures::runCores),
            pick(&Figures::available), pick(&Figures::normaliseUs), pick(&Figures::fitUs),
            pick(&Figures::runFitUs), median(fitRatios), median(runFitRatios), added,
            pick(&Figures::freshNormaliseUs), fresh);
    }
    std::printf("\nWhole run against computation alone: at least %.2f (wanted: 1.6 or more); "
                "fastest rounds against each other: at least %.2f.\nWhat a run's fit adds to "
                "the normalisation it follows: at most %.2f on spectra normalised again in "
                "place, %.2f on each box's spectrum made anew as in a run (wanted: 0.2 or "
                "less).\n",
        worstRun, worstBestRun, worstFit, worstFresh);
    worker.stop();
    deleteFrames(setup.i1);
    return 0;
}

#include "bench_lcfrun.moc"
