// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/BoxBatch.h"

#include "spectrum/BandSpectra.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cmath>

std::shared_ptr<const StackSnapshot> StackSnapshot::make(
    const FrameList &i1, const FrameList &i0, int width, int height, const BoxSpectrumSettings &s)
{
    static std::atomic<quint64> lastSerial { 0 };
    auto snap = std::make_shared<StackSnapshot>();
    snap->serial = ++lastSerial;
    snap->i1 = i1;
    snap->i0 = i0;
    snap->width = width;
    snap->height = height;
    snap->settings = s;
    snap->settings.i1DarkLevels = nullptr;
    snap->settings.i0DarkLevels = nullptr;
    snap->settings.totalI0 = nullptr;
    if (s.i1DarkLevels) {
        snap->i1DarkLevels = *s.i1DarkLevels;
        snap->hasI1DarkLevels = true;
    }
    if (s.i0DarkLevels) {
        snap->i0DarkLevels = *s.i0DarkLevels;
        snap->hasI0DarkLevels = true;
    }
    if (s.totalI0) {
        snap->totalI0 = *s.totalI0;
        snap->hasTotalI0 = true;
    }
    return snap;
}

BoxSpectrumSettings StackSnapshot::boxSettings() const
{
    // The copies stand in for what the main window's settings pointed to when the run began.
    BoxSpectrumSettings s = settings;
    s.i1DarkLevels = hasI1DarkLevels ? &i1DarkLevels : nullptr;
    s.i0DarkLevels = hasI0DarkLevels ? &i0DarkLevels : nullptr;
    s.totalI0 = hasTotalI0 ? &totalI0 : nullptr;
    return s;
}

void StackSnapshot::spectrumAt(Spectrum &out, int x, int y) const
{
    BoxSpectrum::spectrumAt(out, i1, i0, width, height, x, y, boxSettings());
}

namespace BoxBatch {

namespace {

// A band of a batch: boxes from ... to - 1, on one image row at ascending columns.
struct Band
{
    int from = 0;
    int to = 0;
};

// The batch's boxes cut into bands, in the batch's order; a band ends where the row changes,
// where the columns stop ascending, and at limit boxes.
std::vector<Band> bandsOf(const QVector<RunBox> &boxes, int limit)
{
    std::vector<Band> bands;
    const int n = boxes.size();
    for (int from = 0; from < n;) {
        int to = from + 1;
        while (to < n && to - from < limit && boxes[to].cy == boxes[from].cy
            && boxes[to].cx >= boxes[to - 1].cx)
            ++to;
        bands.push_back({ from, to });
        from = to;
    }
    return bands;
}

// Every box of the batch: the spectra of each band gathered in one pass over the frames, then
// each box normalised with its energy correction and handed to result(batch, spectrum).
template<class Result, class Batch, class Finish>
QVector<Result> computeAll(const Batch &batch, bool parallel, Finish finish)
{
    QVector<Result> results(batch.boxes.size());
    if (!batch.stacks || results.isEmpty())
        return results;
    const StackSnapshot &stacks = *batch.stacks;
    const RunBox *boxes = batch.boxes.constData();
    Result *out = results.data();
    const std::vector<Band> bands = bandsOf(batch.boxes, BandSpectra::maxBoxes(stacks.i1.size()));
    const auto computeBand = [&](const Band &band) {
        // One band buffer and one curve per thread, reused from band to band.
        thread_local BandSpectra gather;
        thread_local std::vector<qint32> xs;
        thread_local Spectrum curve;
        xs.clear();
        for (int k = band.from; k < band.to; ++k)
            xs.push_back(boxes[k].cx);
        gather.compute(stacks.i1, stacks.i0, stacks.width, stacks.height, stacks.boxSettings(),
            boxes[band.from].cy, xs.data(), int(xs.size()));
        for (int k = band.from; k < band.to; ++k) {
            gather.spectrumOf(k - band.from, curve);
            const XafsSpectrum s(curve, QStringLiteral("Body-AaP"), batch.norm.lineType,
                boxes[k].dE, batch.norm.suggest);
            out[k] = finish(batch, s);
        }
    };
    // Each band writes only its own results, so the order of the batch holds whatever thread
    // computes which band. The calling thread takes part until the batch is done.
    if (parallel && bands.size() > 1)
        QtConcurrent::blockingMap(bands, computeBand);
    else
        std::for_each(bands.begin(), bands.end(), computeBand);
    return results;
}

LcfBoxResult lcfOf(const LcfBatch &batch, const XafsSpectrum &s)
{
    LcfBoxResult result;
    if (s.isEmpty())
        return result;
    // The values of lcfFit with continuous access; the run records no fitted curve. The
    // spectrum was made from the snapshot's frames and normalised as made: its energies and
    // those of its double-normalised curve are those of every box of the snapshot.
    LcfValues fit
        = lcfValues(batch.variant, s, batch.rows, batch.sE0, batch.eE0, batch.stacks->serial);
    if (!fit.produced)
        return result;
    result.produced = true;
    result.ratios = std::move(fit.ratios);
    result.dMuts = std::move(fit.dMuts);
    result.z = fit.z;
    return result;
}

ElemsBoxResults elemsOf(const ElemsBatch &batch, const XafsSpectrum &s)
{
    if (s.isEmpty())
        return ElemsBoxResults();
    return ElementAnalysis::analyzeSpectrum(s, batch.rows, batch.target, batch.bg);
}

} // namespace

XafsSpectrum boxSpectrum(const StackSnapshot &stacks, const RunBox &box, const BoxNormalisation &n)
{
    // One buffer per thread: once the spectrum made from it is gone, the next box refills it
    // without allocating.
    thread_local Spectrum curve;
    stacks.spectrumAt(curve, box.cx, box.cy);
    return XafsSpectrum(curve, QStringLiteral("Body-AaP"), n.lineType, box.dE, n.suggest);
}

LcfBoxResult lcfBox(const LcfBatch &batch, const RunBox &box)
{
    if (!batch.stacks)
        return LcfBoxResult();
    return lcfOf(batch, boxSpectrum(*batch.stacks, box, batch.norm));
}

ElemsBoxResults elemsBox(const ElemsBatch &batch, const RunBox &box)
{
    if (!batch.stacks)
        return ElemsBoxResults();
    return elemsOf(batch, boxSpectrum(*batch.stacks, box, batch.norm));
}

QVector<LcfBoxResult> computeLcf(const LcfBatch &batch, bool parallel)
{
    return computeAll<LcfBoxResult>(batch, parallel, lcfOf);
}

QVector<ElemsBoxResults> computeElems(const ElemsBatch &batch, bool parallel)
{
    return computeAll<ElemsBoxResults>(batch, parallel, elemsOf);
}

} // namespace BoxBatch

namespace {

// Work per batch that keeps the queue and recording overhead small beside the computation,
// while a stop still takes effect within a few tens of ms.
constexpr double targetBatchMs = 20.0;
constexpr int firstBatchSize = 8;
constexpr int minBatchSize = 1;
constexpr int maxBatchSize = 4096;
// A first batch measured on a cold cache or with a timer tick of 0 ms must not make the next
// one enormous: batches grow by at most this factor per reply.
constexpr int maxGrowth = 4;

} // namespace

void BoxRunPacer::start(const AnalyzeCond &grid)
{
    walker = grid;
    walker.reset();
    active = true;
    exhausted = false;
    firstBox = true;
    ++runNo;
    runFlight = 0;
    handed = 0;
    batchSize = firstBatchSize;
}

void BoxRunPacer::stop()
{
    active = false;
    // Batches still out now belong to an old run; flight keeps counting them.
    runFlight = 0;
}

void BoxRunPacer::setMaxInFlight(int batches)
{
    inFlightLimit = std::max(batches, 1);
}

int BoxRunPacer::inFlightForPool()
{
    return 2 * std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
}

QVector<RunBox> BoxRunPacer::nextBatch(const std::function<double(int x, int y)> &shiftAt)
{
    QVector<RunBox> boxes;
    if (!active || exhausted || flight >= inFlightLimit)
        return boxes;
    // Near the end of the grid the batches shrink, so that every thread still gets a share of
    // what is left and the threads end together: a batch takes at most the remaining boxes
    // divided by the threads (half the batches in flight).
    const qint64 remaining = std::max<qint64>(walker.boxesInImage() - handed, 1);
    const qint64 threads = std::max(inFlightLimit / 2, 1);
    const int size = int(std::min<qint64>(batchSize, (remaining + threads - 1) / threads));
    boxes.reserve(size);
    while (boxes.size() < size) {
        RunBox box;
        box.cx = walker.cx;
        box.cy = walker.cy;
        box.dE = shiftAt ? shiftAt(walker.cx, walker.cy) : 0.0;
        box.newRow = !firstBox && walker.newRow;
        firstBox = false;
        boxes.append(box);
        ++handed;
        if (!walker.next()) {
            exhausted = true;
            break;
        }
    }
    ++flight;
    ++runFlight;
    return boxes;
}

bool BoxRunPacer::replied(quint64 replyRun, int boxCount, double elapsedMs)
{
    if (flight > 0)
        --flight;
    if (!active || replyRun != runNo)
        return false;
    if (runFlight > 0)
        --runFlight;
    if (boxCount > 0) {
        const double grown = double(batchSize) * maxGrowth;
        const double wanted
            = elapsedMs > 0 ? std::min(grown, targetBatchMs * boxCount / elapsedMs) : grown;
        batchSize = int(std::clamp(std::round(wanted), double(minBatchSize), double(maxBatchSize)));
    }
    return true;
}

bool BoxRunPacer::done() const
{
    return active && exhausted && runFlight == 0;
}
