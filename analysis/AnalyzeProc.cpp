// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/AnalyzeProc.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

void AnalyzeProc::registerMetaTypes()
{
    qRegisterMetaType<XafsSpectrum>("XafsSpectrum");
    qRegisterMetaType<SuggestElm>("SuggestElm");
    qRegisterMetaType<LcfReferenceSnapshot>("LcfReferenceSnapshot");
    qRegisterMetaType<QVector<LcfReferenceSnapshot>>("QVector<LcfReferenceSnapshot>");
    qRegisterMetaType<LcfResult>("LcfResult");
    qRegisterMetaType<ElementAnalysis::RowSettings>("ElementAnalysis::RowSettings");
    qRegisterMetaType<QVector<ElementAnalysis::RowSettings>>(
        "QVector<ElementAnalysis::RowSettings>");
    qRegisterMetaType<ElementAnalysis::Background>("ElementAnalysis::Background");
    qRegisterMetaType<QVector<ElementAnalysis::RowResult>>("QVector<ElementAnalysis::RowResult>");
    qRegisterMetaType<quint64>("quint64");
    qRegisterMetaType<LcfBatch>("LcfBatch");
    qRegisterMetaType<ElemsBatch>("ElemsBatch");
    qRegisterMetaType<LcfBoxResult>("LcfBoxResult");
    qRegisterMetaType<QVector<LcfBoxResult>>("QVector<LcfBoxResult>");
    qRegisterMetaType<QVector<ElemsBoxResults>>("QVector<ElemsBoxResults>");
}

namespace {
std::mutex taskHandOver;
} // namespace

// The batches handed to the pool and their replies, which leave in the order the batches
// came, whichever finishes first. Shared with the pool's tasks.
struct AnalyzeProc::BatchQueue
{
    // Standard-library locks, which a thread checker follows into every path.
    std::mutex mutex;
    std::condition_variable idle;
    quint64 nextSent = 0; // sequence number of the next batch to arrive
    quint64 nextReply = 0; // of the next reply to leave
    int outstanding = 0; // batches handed out and not yet answered
    // Set when the worker goes: batches not yet begun are dropped unanswered.
    std::atomic<bool> dropping { false };
    std::map<quint64, std::function<void()>> ready; // replies waiting for earlier ones

    // Called once per batch with its reply (a function that emits it), from any thread.
    void answer(quint64 seq, std::function<void()> reply)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ready.emplace(seq, std::move(reply));
        // Thread hop: the emits below post queued events to the receivers' threads; posted
        // under the lock, in sequence, they arrive in the order of the batches.
        for (auto it = ready.begin(); it != ready.end() && it->first == nextReply;
             it = ready.begin()) {
            it->second();
            ready.erase(it);
            ++nextReply;
            --outstanding;
        }
        if (outstanding == 0)
            idle.notify_all();
    }
};

AnalyzeProc::AnalyzeProc()
    : queue(std::make_shared<BatchQueue>())
{ }

AnalyzeProc::~AnalyzeProc()
{
    // The pool's tasks emit this object's signals: they must end first. Those not yet begun
    // end at once, unanswered, like requests still queued when the thread stops.
    queue->dropping = true;
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->idle.wait(lock, [this] { return queue->outstanding == 0; });
}

template<class Batch, class Compute, class Emit>
void AnalyzeProc::hand(const Batch &batch, Compute compute, Emit emitReply)
{
    quint64 seq = 0;
    {
        const std::lock_guard<std::mutex> lock(queue->mutex);
        seq = queue->nextSent++;
        ++queue->outstanding;
    }
    // Thread hop: the batch is computed by a thread of the global pool, one batch per thread,
    // so that every core has a batch and the next ones wait queued behind them: no batch waits
    // for another to end. The batch is a copy; its stacks stay alive until its reply has come
    // (see StackSnapshot).
    QRunnable *task = QRunnable::create([this, batch, seq, compute, emitReply] {
        {
            // Orders the making of this task before its first read, through the lock taken
            // once it is made (the pool's own hand-over orders them too, but a thread
            // checker does not see into Qt). A lock of its own: this task's members are
            // not to be read before it.
            const std::lock_guard<std::mutex> order(taskHandOver);
        }
        if (queue->dropping) {
            queue->answer(seq, [] {});
            return;
        }
        QElapsedTimer clock;
        clock.start();
        auto results = compute(batch);
        const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
        // The reply may leave later, from the thread that finishes the batch before it.
        queue->answer(seq, [emitReply, run = batch.run, results = std::move(results), elapsedMs] {
            emitReply(run, results, elapsedMs);
        });
    });
    {
        const std::lock_guard<std::mutex> order(taskHandOver);
    }
    QThreadPool::globalInstance()->start(task);
}

void AnalyzeProc::analyzeLcfBatch(const LcfBatch &batch)
{
    hand(
        batch, [](const LcfBatch &b) { return BoxBatch::computeLcf(b, false); },
        [this](quint64 run, const QVector<LcfBoxResult> &results, double elapsedMs) {
            Q_EMIT finishedLcfBatch(run, results, elapsedMs);
        });
}

void AnalyzeProc::analyzeElemsBatch(const ElemsBatch &batch)
{
    hand(
        batch, [](const ElemsBatch &b) { return BoxBatch::computeElems(b, false); },
        [this](quint64 run, const QVector<ElemsBoxResults> &results, double elapsedMs) {
            Q_EMIT finishedElemsBatch(run, results, elapsedMs);
        });
}

void AnalyzeProc::analyzeSpectrumElems0(const XafsSpectrum &s,
    const QVector<ElementAnalysis::RowSettings> &rows, int target,
    const ElementAnalysis::Background &bg)
{
    const QVector<ElementAnalysis::RowResult> results = s.isEmpty()
        ? QVector<ElementAnalysis::RowResult>()
        : ElementAnalysis::analyzeSpectrum(s, rows, target, bg);
    // Thread hop: the results reach the GUI thread as a copy in a queued event.
    Q_EMIT finishedAElems(results);
}

void AnalyzeProc::analyzeSpectrum0(const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
    bool isMLCF, double sE0, double eE0, const SuggestElm &sElm)
{
    if (isMLCF)
        analyzeSpectrumByMLCF(s, rows, sE0, eE0, sElm);
    else if (lcfOldFlag)
        analyzeSpectrumByLCF_Old(s, rows, sE0, eE0, sElm);
    else
        analyzeSpectrumByLCF(s, rows, sE0, eE0, sElm);
}

void AnalyzeProc::analyzeSpectrumByLCF(const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm)
{
    analyze(LcfVariant::Lcf, s, rows, sE0, eE0, sElm);
}

void AnalyzeProc::analyzeSpectrumByLCF_Old(const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm)
{
    analyze(LcfVariant::LcfOld, s, rows, sE0, eE0, sElm);
}

void AnalyzeProc::analyzeSpectrumByMLCF(const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm)
{
    analyze(LcfVariant::Mlcf, s, rows, sE0, eE0, sElm);
}

void AnalyzeProc::setContAccess(bool f)
{
    contAccessFlag = f;
}

void AnalyzeProc::setLcfOld(bool f)
{
    lcfOldFlag = f;
    qDebug().noquote() << "lcf old flg" << (f ? "true" : "false");
}

void AnalyzeProc::analyze(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm)
{
    LcfResult result = lcfFit(variant, s, rows, sE0, eE0, sElm, contAccessFlag);
    if (result.produced) {
        lastRatios = result.ratios;
        lastDMuts = result.dMuts;
        if (result.noEdge) {
            result.z = lastZ;
            result.fitted = lastFitted;
        } else {
            lastZ = result.z;
            lastFitted = result.fitted;
        }
    }
    // Thread hop: both signals reach their receivers in the GUI thread as queued events, in
    // the order emitted; the result travels as a copy, so later fits cannot change it.
    if (result.sendsNewZ())
        Q_EMIT newZ(result.z);
    Q_EMIT finished(result);
}

AnalyzeProcThread::AnalyzeProcThread()
{
    AnalyzeProc::registerMetaTypes();
    proc = new AnalyzeProc;
    // Thread hop: from here on the worker's slots run in workerThread; the owner reaches them
    // only through queued connections.
    proc->moveToThread(&workerThread);
    workerThread.start(QThread::InheritPriority);
}

AnalyzeProcThread::~AnalyzeProcThread()
{
    stop();
}

void AnalyzeProcThread::stop()
{
    workerThread.quit();
    workerThread.wait();
    // The thread has ended, so no slot of the worker is running and none will be.
    delete proc;
    proc = nullptr;
}
