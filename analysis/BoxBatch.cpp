// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/BoxBatch.h"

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

void StackSnapshot::spectrumAt(Spectrum &out, int x, int y) const
{
    // The copies stand in for what the main window's settings pointed to when the run began.
    BoxSpectrumSettings s = settings;
    s.i1DarkLevels = hasI1DarkLevels ? &i1DarkLevels : nullptr;
    s.i0DarkLevels = hasI0DarkLevels ? &i0DarkLevels : nullptr;
    s.totalI0 = hasTotalI0 ? &totalI0 : nullptr;
    BoxSpectrum::spectrumAt(out, i1, i0, width, height, x, y, s);
}

namespace BoxBatch {

namespace {

template<class Result, class Batch, class Compute>
QVector<Result> computeAll(const Batch &batch, bool parallel, Compute compute)
{
    QVector<Result> results(batch.boxes.size());
    const RunBox *boxes = batch.boxes.constData();
    Result *first = results.data();
    if (parallel && results.size() > 1) {
        // Each box writes only its own slot, so the order of the batch holds whatever thread
        // computes which box. The calling thread takes part until the batch is done.
        QtConcurrent::blockingMap(results.begin(), results.end(),
            [&](Result &r) { r = compute(batch, boxes[&r - first]); });
    } else {
        for (int i = 0; i < results.size(); ++i)
            first[i] = compute(batch, boxes[i]);
    }
    return results;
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
    LcfBoxResult result;
    if (!batch.stacks)
        return result;
    const XafsSpectrum s = boxSpectrum(*batch.stacks, box, batch.norm);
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

ElemsBoxResults elemsBox(const ElemsBatch &batch, const RunBox &box)
{
    if (!batch.stacks)
        return ElemsBoxResults();
    const XafsSpectrum s = boxSpectrum(*batch.stacks, box, batch.norm);
    if (s.isEmpty())
        return ElemsBoxResults();
    return ElementAnalysis::analyzeSpectrum(s, batch.rows, batch.target, batch.bg);
}

QVector<LcfBoxResult> computeLcf(const LcfBatch &batch, bool parallel)
{
    return computeAll<LcfBoxResult>(batch, parallel, lcfBox);
}

QVector<ElemsBoxResults> computeElems(const ElemsBatch &batch, bool parallel)
{
    return computeAll<ElemsBoxResults>(batch, parallel, elemsBox);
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
constexpr int maxInFlight = 2;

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
    batchSize = firstBatchSize;
}

void BoxRunPacer::stop()
{
    active = false;
    // Batches still out now belong to an old run; flight keeps counting them.
    runFlight = 0;
}

QVector<RunBox> BoxRunPacer::nextBatch(const std::function<double(int x, int y)> &shiftAt)
{
    QVector<RunBox> boxes;
    if (!active || exhausted || flight >= maxInFlight)
        return boxes;
    boxes.reserve(batchSize);
    while (boxes.size() < batchSize) {
        RunBox box;
        box.cx = walker.cx;
        box.cy = walker.cy;
        box.dE = shiftAt ? shiftAt(walker.cx, walker.cy) : 0.0;
        box.newRow = !firstBox && walker.newRow;
        firstBox = false;
        boxes.append(box);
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
