// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/AnalyzeProc.h"

#include <QDebug>
#include <QElapsedTimer>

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

void AnalyzeProc::analyzeLcfBatch(const LcfBatch &batch)
{
    QElapsedTimer clock;
    clock.start();
    const QVector<LcfBoxResult> results = BoxBatch::computeLcf(batch);
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    // Thread hop: the results reach the GUI thread as a copy in a queued event, behind the
    // replies to the batches sent before this one.
    Q_EMIT finishedLcfBatch(batch.run, results, elapsedMs);
}

void AnalyzeProc::analyzeElemsBatch(const ElemsBatch &batch)
{
    QElapsedTimer clock;
    clock.start();
    const QVector<ElemsBoxResults> results = BoxBatch::computeElems(batch);
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    // Thread hop: as for the LCF batches.
    Q_EMIT finishedElemsBatch(batch.run, results, elapsedMs);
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
