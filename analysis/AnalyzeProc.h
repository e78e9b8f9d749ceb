// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/BoxBatch.h"
#include "analysis/ElementAnalysis.h"
#include "analysis/LcfFit.h"

#include <QObject>
#include <QThread>
#include <QVector>

#include <memory>

// The analysis worker: fits one spectrum per request in a thread of its own, so that the
// windows stay responsive during a per-pixel run. Requests arrive as queued calls carrying
// value snapshots (the sample, the reference rows) and are served one at a time in the order
// sent (the batches of a per-pixel run are handed on to the global pool, see analyzeLcfBatch);
// no widget is read or written here.
//
// Every request is answered by exactly one finished, which carries that request's results:
// a queued signal argument, so whoever handles a completion sees the results of that fit and
// not of a later one. A request that gives nothing (a sample without raw points, fewer than two
// rows) is answered too, with a result whose `produced` is false, so that a caller waiting for
// the reply never waits for ever. A fit that produced values announces its residual with newZ
// first; the no-edge shortcut of LCF does not.
//
// The worker has no parent: it is moved to its thread by its owner (AnalyzeProcThread below
// does both), and is deleted only after that thread has ended.
class AnalyzeProc : public QObject
{
    Q_OBJECT

public:
    AnalyzeProc();
    // Waits for the batches still being computed.
    ~AnalyzeProc() override;

    // Registers the types that requests and results carry, for queued delivery. The owner
    // calls it once before connecting.
    static void registerMetaTypes();

    // The worker's state. Written in the worker's thread: read these only there, or when no
    // request is in flight; the results of a fit travel with its finished.
    bool contAccess() const { return contAccessFlag; }
    double z() const { return lastZ; }
    const QVector<double> &ratios() const { return lastRatios; }
    const QVector<double> &dMuts() const { return lastDMuts; }
    bool lcfOld() const { return lcfOldFlag; }

Q_SIGNALS:
    void finished(LcfResult result);
    // The answer to an element request: one result per row of the request, in row order
    // (none for a spectrum without points).
    void finishedAElems(QVector<ElementAnalysis::RowResult> results);
    void newZ(double z);
    // The answer to a batch of a per-pixel run: one result per box in the batch's order, the
    // batch's run number, and the time the worker spent on it (ms), which sizes later batches.
    void finishedLcfBatch(quint64 run, QVector<LcfBoxResult> results, double elapsedMs);
    void finishedElemsBatch(quint64 run, QVector<ElemsBoxResults> results, double elapsedMs);

public Q_SLOTS:
    // MLCF when isMLCF, else LCF "old" while lcfOld is set, else LCF. sE0 and eE0 (eV) bound
    // the fitting range; sElm goes to the fitted curve.
    void analyzeSpectrum0(const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
        bool isMLCF, double sE0, double eE0, const SuggestElm &sElm);
    void analyzeSpectrumByLCF(const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
        double sE0, double eE0, const SuggestElm &sElm);
    void analyzeSpectrumByLCF_Old(const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
        double sE0, double eE0, const SuggestElm &sElm);
    void analyzeSpectrumByMLCF(const XafsSpectrum &s, const QVector<LcfReferenceSnapshot> &rows,
        double sE0, double eE0, const SuggestElm &sElm);
    // The element analysis of one spectrum over the rows' snapshots; target is the row whose
    // jump the ratios refer to. Answered by exactly one finishedAElems.
    void analyzeSpectrumElems0(const XafsSpectrum &s,
        const QVector<ElementAnalysis::RowSettings> &rows, int target,
        const ElementAnalysis::Background &bg);
    // True while a per-pixel run goes on: fits then hand nothing to the rows. Send it through
    // the same queued path as the requests, so that it takes effect between them.
    void setContAccess(bool f);
    void setLcfOld(bool f);
    // A batch of a per-pixel run, handed to a thread of the global pool: batches sent one after
    // another are computed side by side, one per thread, while this thread goes on serving
    // requests. Each is answered by exactly one finishedLcfBatch (finishedElemsBatch), an
    // empty batch too, and the replies leave in the order the batches came (of both kinds
    // together). The worker's state (z, ratios, last fitted curve) is left as it was.
    void analyzeLcfBatch(const LcfBatch &batch);
    void analyzeElemsBatch(const ElemsBatch &batch);

private:
    struct BatchQueue;
    template<class Batch, class Compute, class Emit>
    void hand(const Batch &batch, Compute compute, Emit emitReply);
    void analyze(LcfVariant variant, const XafsSpectrum &s,
        const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0, const SuggestElm &sElm);

    bool contAccessFlag = false;
    double lastZ = 0;
    QVector<double> lastRatios;
    QVector<double> lastDMuts;
    bool lcfOldFlag = false;
    // The last fitted curve, handed on unchanged by the no-edge shortcut.
    XafsSpectrum lastFitted;
    std::shared_ptr<BatchQueue> queue;
};

// Owns an AnalyzeProc and the thread it lives in: registers the meta types, starts the thread
// with the creator's priority, and on stop() or destruction ends the thread's event loop, joins
// it and deletes the worker, after the batches already handed to the pool have been answered.
// Requests still queued when the thread stops are dropped unanswered.
class AnalyzeProcThread
{
public:
    AnalyzeProcThread();
    ~AnalyzeProcThread();
    AnalyzeProcThread(const AnalyzeProcThread &) = delete;
    AnalyzeProcThread &operator=(const AnalyzeProcThread &) = delete;

    // Null after stop().
    AnalyzeProc *worker() const { return proc; }
    const QThread &thread() const { return workerThread; }
    // May be called more than once.
    void stop();

private:
    QThread workerThread;
    AnalyzeProc *proc = nullptr;
};
