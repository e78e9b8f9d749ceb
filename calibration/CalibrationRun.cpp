// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibrationRun.h"

#include "analysis/Analyzed2DRes.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>

std::shared_ptr<const CalibrationJob> CalibrationJob::make(
    std::shared_ptr<const StackSnapshot> stacks, const XafsSpectrum &standard,
    EnergyCalibration::Method method, const EnergyCalibration::InnerPSearch &search, int lineType,
    const SuggestElm &suggest)
{
    auto job = std::make_shared<CalibrationJob>();
    job->stacks = std::move(stacks);
    job->standard = standard;
    job->method = method;
    job->search = search;
    job->lineType = lineType;
    job->suggest = suggest;
    job->stdView = EnergyCalibration::Standard(job->standard);
    return job;
}

namespace EnergyCalibration {

CalibBoxResult calibrateBox(const CalibrationJob &job, int x, int y)
{
    CalibBoxResult result;
    if (!job.stacks)
        return result;
    // One buffer per thread: once the spectrum made from it is gone, the next box refills it
    // without allocating.
    thread_local Spectrum curve;
    job.stacks->spectrumAt(curve, x, y);
    const XafsSpectrum s(curve, QStringLiteral("Body-Calib"), job.lineType, 0.0, job.suggest);
    // A box reaching in from outside the image has no spectrum, and so no shift.
    if (s.isEmpty())
        return result;
    result.produced = true;
    result.dE = boxShift(s, job.standardView(), job.method, job.search, &result.log);
    return result;
}

} // namespace EnergyCalibration

namespace {

// A batch is this much of one thread's work, so that a stop waits little, the last batches of
// a run end close together, and the GUI thread records a few hundred batches a second at most.
constexpr double targetBatchMs = 4.0;
constexpr int firstBatchSize = 2;
constexpr int maxBatchSize = 8192;
// A batch measured on a cold cache must not make the next ones enormous.
constexpr int maxGrowth = 4;
// Batches sent and not yet recorded, per thread: enough that no thread waits for the next one
// while the GUI thread records, or while an early batch takes longer than those behind it.
constexpr int queuedPerThread = 3;

// Taken by the GUI thread after it has made a task, and by the task before it reads anything.
std::mutex handOver;

} // namespace

struct CalibrationRun::Batch
{
    struct Box
    {
        qint32 cx;
        qint32 cy;
        bool reportsProgress;
        double percent;
    };
    std::vector<Box> boxes;
    std::vector<CalibBoxResult> results;
    // Set by the task when it has ended; the GUI thread reads the rest only after it.
    std::atomic<bool> done { false };
    int failedAt = -1; // the box that could not be computed, -1 for none
    QString failure;
    double elapsedMs = 0.0;
};

// The standard library's mutex rather than Qt's, so that a thread checker sees the order it
// gives: what the GUI thread wrote into a batch before sending it is seen by its task.
struct CalibrationRun::Shared
{
    std::mutex mutex;
    std::condition_variable idle;
    // Set under the mutex; read by the tasks between two boxes without it.
    std::atomic<bool> stopped { false };
    int computing = 0; // tasks between their start and their end, under the mutex
    // A collection is posted or under way: a task that ends then asks for none.
    std::atomic<bool> collectPending { false };
};

CalibrationRun::CalibrationRun(QObject *parent)
    : QObject(parent)
    , boxFunction(EnergyCalibration::calibrateBox)
{ }

CalibrationRun::~CalibrationRun()
{
    stop();
}

void CalibrationRun::start(std::shared_ptr<const CalibrationJob> j, const AnalyzeCond &grid,
    Analyzed2DRes *m, EnergyCalibration::Statistics *s, QThreadPool *p)
{
    stop();
    job = std::move(j);
    walker = grid;
    walker.reset();
    map = m;
    stats = s;
    pool = p ? p : QThreadPool::globalInstance();
    threads = std::max(1, pool->maxThreadCount());
    shared = std::make_shared<Shared>();
    active = true;
    exhausted = false;
    batchSize = firstBatchSize;
    boxesPerMs = 0.0;
    recordedBoxes = 0;
    fill();
}

void CalibrationRun::stop()
{
    if (shared) {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->stopped = true;
        // A task in hand ends at its next box; those still waiting in the pool will not start.
        shared->idle.wait(lock, [this]() { return shared->computing == 0; });
    }
    shared.reset();
    queue.clear();
    active = false;
    job.reset();
}

void CalibrationRun::fill()
{
    while (active && !exhausted && queue.size() < size_t(queuedPerThread * threads)) {
        auto batch = std::make_shared<Batch>();
        batch->boxes.reserve(size_t(batchSize));
        while (int(batch->boxes.size()) < batchSize) {
            const AnalyzeCond &w = walker;
            // As the walk one box at a time reports it, on the box that starts a row.
            const bool reports = w.newRow && w.y1 != w.y0;
            batch->boxes.push_back(
                { w.cx, w.cy, reports, reports ? 100.0 * (w.cy - w.y0) / (w.y1 - w.y0) : 0.0 });
            if (!walker.next()) {
                exhausted = true;
                break;
            }
        }
        queue.push_back(batch);
        send(std::move(batch));
    }
}

void CalibrationRun::send(std::shared_ptr<Batch> batch)
{
    // Thread hop: the batch is computed on a pool thread. The task holds the job, its batch and
    // the shared stop flag, never the run's other members; it tells the run through a queued
    // call, made while it still counts as computing, so that the run (whose stop waits for
    // the count to fall to 0) is alive then.
    std::function<void()> task
        = [this, batch, job = job, shared = shared, compute = boxFunction]() {
              {
                  const std::lock_guard<std::mutex> lock(handOver);
              }
              if (!batch || !job || !shared)
                  return;
              {
                  const std::lock_guard<std::mutex> lock(shared->mutex);
                  if (shared->stopped.load())
                      return;
                  ++shared->computing;
              }
              QElapsedTimer t;
              t.start();
              const auto fail = [&batch](int i, const QString &why) {
                  batch->failedAt = i;
                  batch->failure = why;
              };
              int i = 0;
              try {
                  batch->results.resize(batch->boxes.size());
                  for (; i < int(batch->boxes.size()); ++i) {
                      if (shared->stopped.load(std::memory_order_relaxed))
                          break;
                      const Batch::Box &b = batch->boxes[size_t(i)];
                      batch->results[size_t(i)] = compute(*job, b.cx, b.cy);
                  }
              } catch (const std::bad_alloc &) {
                  fail(i, QStringLiteral("out of memory"));
              } catch (const std::exception &e) {
                  fail(i, QString::fromLocal8Bit(e.what()));
              } catch (...) {
                  fail(i, QStringLiteral("an error computing a box"));
              }
              if (batch->failedAt >= 0)
                  batch->failure = QStringLiteral("%1 at the box centred at (%2, %3)")
                                       .arg(batch->failure)
                                       .arg(batch->boxes[size_t(batch->failedAt)].cx)
                                       .arg(batch->boxes[size_t(batch->failedAt)].cy);
              batch->elapsedMs = t.nsecsElapsed() * 1e-6;
              batch->done.store(true, std::memory_order_release);
              const std::lock_guard<std::mutex> lock(shared->mutex);
              if (!shared->stopped.load() && !shared->collectPending.exchange(true))
                  post();
              if (--shared->computing == 0)
                  shared->idle.notify_all();
          };
    {
        // Orders the batch and the task, made above, before the task reads them (the pool's
        // own hand-over orders them too, but a thread checker does not see into Qt).
        const std::lock_guard<std::mutex> lock(handOver);
    }
    pool->start(std::move(task));
}

void CalibrationRun::post()
{
    QMetaObject::invokeMethod(this, &CalibrationRun::collect, Qt::QueuedConnection);
}

void CalibrationRun::collect()
{
    // One batch per event-loop turn: whatever arrives while a batch is recorded (a press of
    // the button, a stack cleared) is handled before the next one.
    const std::shared_ptr<Shared> run = shared;
    if (!active || !run)
        return;
    if (!queue.empty() && queue.front()->done.load(std::memory_order_acquire)) {
        const std::shared_ptr<Batch> batch = queue.front();
        queue.pop_front();
        if (!record(*batch))
            return;
        fill();
        if (!active)
            return;
        if (exhausted && queue.empty()) {
            end();
            return;
        }
    }
    if (!queue.empty() && queue.front()->done.load(std::memory_order_acquire)) {
        post(); // still pending
        return;
    }
    run->collectPending.store(false);
    // A task that ended since the look above found a collection pending and did not ask.
    if (!queue.empty() && queue.front()->done.load(std::memory_order_acquire)
        && !run->collectPending.exchange(true))
        post();
}

bool CalibrationRun::record(const Batch &batch)
{
    const AnalyzeCond &g = walker;
    const int count = int(batch.boxes.size());
    for (int i = 0; i < count; ++i) {
        const Batch::Box &b = batch.boxes[size_t(i)];
        if (b.reportsProgress)
            Q_EMIT progress(b.percent);
        if (!active)
            return false; // stopped from a slot of the signal
        if (i == batch.failedAt) {
            const QString why = batch.failure;
            stop();
            Q_EMIT failed(why);
            return false;
        }
        const CalibBoxResult &r = batch.results[size_t(i)];
        for (const QString &line : r.log)
            qDebug().noquote() << line;
        if (r.produced) {
            map->setData(b.cx, b.cy, g.hw, g.hh, r.dE);
            stats->add(r.dE);
        }
        ++recordedBoxes;
    }
    // The next batches are sized by this one's time per box.
    if (batch.elapsedMs > 0.0 && count > 0) {
        const double rate = count / batch.elapsedMs;
        boxesPerMs = boxesPerMs > 0.0 ? 0.5 * (boxesPerMs + rate) : rate;
        const double wanted = std::min(double(batchSize) * maxGrowth, targetBatchMs * boxesPerMs);
        batchSize = int(std::clamp(std::round(wanted), 1.0, double(maxBatchSize)));
    } else {
        batchSize = std::min(batchSize * maxGrowth, maxBatchSize);
    }
    return true;
}

void CalibrationRun::end()
{
    stop();
    Q_EMIT finished();
}
