// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis worker in its own thread: every request answered in order with its own results,
// the requests that give nothing included; the lcf-old switch; stopping the thread.
#include "analysis/AnalyzeProc.h"
#include "analysis/LcfSamples.h"
#include "common/MessageCapture.h"

#include <QPointer>
#include <QtTest>

#include <cmath>

using namespace LcfSamples;

namespace {

// Plays the analyzer window: requests go out as its signals, through queued connections.
class Requester : public QObject
{
    Q_OBJECT

public:
    explicit Requester(AnalyzeProc *worker)
    {
        connect(this, &Requester::analyzeSpectrum0, worker, &AnalyzeProc::analyzeSpectrum0);
        connect(this, &Requester::setContAccess, worker, &AnalyzeProc::setContAccess);
        connect(this, &Requester::setLcfOld, worker, &AnalyzeProc::setLcfOld);
        connect(
            this, &Requester::analyzeSpectrumElems0, worker, &AnalyzeProc::analyzeSpectrumElems0);
        connect(worker, &AnalyzeProc::finishedAElems, this,
            [this](const QVector<ElementAnalysis::RowResult> &r) {
                events.append(QStringLiteral("finishedAElems"));
                elementResults.append(r);
            });
        connect(worker, &AnalyzeProc::finished, this, [this](const LcfResult &r) {
            events.append(QStringLiteral("finished"));
            results.append(r);
        });
        connect(worker, &AnalyzeProc::newZ, this, [this](double z) {
            events.append(QStringLiteral("newZ"));
            zs.append(z);
        });
    }

    QStringList events;
    QVector<LcfResult> results;
    QVector<double> zs;
    QVector<QVector<ElementAnalysis::RowResult>> elementResults;

Q_SIGNALS:
    void analyzeSpectrumElems0(XafsSpectrum s, QVector<ElementAnalysis::RowSettings> rows,
        int target, ElementAnalysis::Background bg);
    void analyzeSpectrum0(XafsSpectrum s, QVector<LcfReferenceSnapshot> rows, bool isMLCF,
        double sE0, double eE0, SuggestElm sElm);
    void setContAccess(bool f);
    void setLcfOld(bool f);
};

void compareValues(const QVector<double> &actual, const QVector<double> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int j = 0; j < actual.size(); ++j)
        QVERIFY2(std::fabs(actual.at(j) - expected.at(j)) < 1e-9,
            qPrintable(
                QString("entry %1: %2, expected %3").arg(j).arg(actual.at(j)).arg(expected.at(j))));
}

} // namespace

class TestAnalyzeProc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersEveryRequestInOrder();
    void lcfOldLine_data();
    void lcfOldLine();
    void stopsAndJoins();
    void answersElementRequests();
};

void TestAnalyzeProc::answersEveryRequestInOrder()
{
    AnalyzeProcThread owner;
    QVERIFY(owner.thread().isRunning());
    AnalyzeProc *worker = owner.worker();
    QVERIFY(worker->thread() != QThread::currentThread());
    Requester gui(worker);

    const QVector<LcfReferenceSnapshot> two = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const QVector<LcfReferenceSnapshot> three
        = rowsOf({ 8960, 9000, 9010 }, { 1, 0, 1 }, { 0, 0, 0 });
    const XafsSpectrum lcf37 = mixture(LcfVariant::Lcf, two, { 0.3, 0.7 });
    // Fitted exactly, but its normalised curve lies 1.5 eV off the fit's axis: a residual.
    const XafsSpectrum corrected = mixture(LcfVariant::Lcf, two, { 0.3, 0.7 }, 1.5);
    const XafsSpectrum lcf64 = mixture(LcfVariant::Lcf, two, { 0.6, 0.4 });
    XafsSpectrum flat = mixture(LcfVariant::Lcf, three, { 0.3, 0.0, 0.7 });
    flat.dMut = 0;
    const XafsSpectrum mlcf = mixture(LcfVariant::Mlcf, two, { 0.2, 0.6 }, 0.0, 0.5, 0.0);
    const SuggestElm sElm;

    // All requests are queued at once, as interactive ones may be.
    Q_EMIT gui.analyzeSpectrum0(corrected, two, false, 0, 30000, sElm); // 0
    Q_EMIT gui.analyzeSpectrum0(XafsSpectrum(), two, false, 0, 30000, sElm); // 1: no points
    Q_EMIT gui.analyzeSpectrum0(flat, three, false, 0, 30000, sElm); // 2: no edge
    Q_EMIT gui.analyzeSpectrum0(mlcf, two, true, 0, 30000, sElm); // 3
    Q_EMIT gui.analyzeSpectrum0(lcf37, two.mid(0, 1), false, 0, 30000, sElm); // 4: one row
    Q_EMIT gui.setContAccess(true);
    Q_EMIT gui.analyzeSpectrum0(lcf64, two, false, 0, 30000, sElm); // 5: a run's box
    Q_EMIT gui.setContAccess(false);
    Q_EMIT gui.setLcfOld(true);
    Q_EMIT gui.analyzeSpectrum0(flat, three, false, 0, 30000, sElm); // 6: LCF old fits
    Q_EMIT gui.analyzeSpectrum0(lcf37, two, true, 0, 30000, sElm); // 7: MLCF wins
    QTRY_COMPARE(gui.results.size(), 8);

    // newZ comes just before the completion of the fit that made it, and only for fits.
    QCOMPARE(gui.events,
        QStringList({ "newZ", "finished", "finished", "finished", "newZ", "finished", "finished",
            "newZ", "finished", "newZ", "finished", "newZ", "finished" }));
    const QVector<LcfResult> &r = gui.results;
    QCOMPARE(gui.zs, QVector<double>({ r[0].z, r[3].z, r[5].z, r[6].z, r[7].z }));

    QVERIFY(r[0].produced);
    QCOMPARE(r[0].variant, LcfVariant::Lcf);
    compareValues(r[0].ratios, { 0.3, 0.7 });
    QVERIFY(r[0].z > 0);
    QCOMPARE(r[0].rowShares.size(), 2);

    QVERIFY(!r[1].produced);
    QVERIFY(!r[4].produced);

    // The shortcut hands on the residual and curve of the last fit, unchanged.
    QVERIFY(r[2].produced);
    QVERIFY(r[2].noEdge);
    compareValues(r[2].ratios, { 0, 0, 0 });
    QCOMPARE(r[2].z, r[0].z);
    QCOMPARE(r[2].fitted.points, r[0].fitted.points);
    QCOMPARE(r[2].fitted.name, QStringLiteral("anal-LCF"));

    QCOMPARE(r[3].variant, LcfVariant::Mlcf);
    compareValues(r[3].ratios, { 0.25, 0.75 });
    QCOMPARE(r[3].fitted.name, QStringLiteral("anal-MLCF"));

    // During a run the rows are handed nothing, while the results are fresh.
    compareValues(r[5].ratios, { 0.6, 0.4 });
    QVERIFY(r[5].rowShares.isEmpty());

    QCOMPARE(r[6].variant, LcfVariant::LcfOld);
    QVERIFY(!r[6].noEdge);
    compareValues(r[6].ratios, { 0.3, 0.7 });
    compareValues(r[6].dMuts, { 0, 0 });
    QCOMPARE(r[6].rowShares.size(), 2);

    QCOMPARE(r[7].variant, LcfVariant::Mlcf);

    // No request is in flight now: the worker's state is that of the last fit.
    QCOMPARE(worker->z(), r[7].z);
    QCOMPARE(worker->ratios(), r[7].ratios);
    QCOMPARE(worker->dMuts(), r[7].dMuts);
    QVERIFY(worker->lcfOld());
    QVERIFY(!worker->contAccess());
}

void TestAnalyzeProc::lcfOldLine_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QString>("line");
    QTest::newRow("on") << true << "lcf old flg true";
    QTest::newRow("off") << false << "lcf old flg false";
}

void TestAnalyzeProc::lcfOldLine()
{
    QFETCH(bool, flag);
    QFETCH(QString, line);
    MessageCapture capture;
    AnalyzeProcThread owner;
    Requester gui(owner.worker());
    Q_EMIT gui.setLcfOld(flag);
    // The reply to a later request shows that the switch has been served.
    Q_EMIT gui.analyzeSpectrum0(XafsSpectrum(), {}, false, 0, 30000, SuggestElm());
    QTRY_COMPARE(gui.results.size(), 1);
    QCOMPARE(capture.startingWith("lcf old"), QStringList { line });
}

void TestAnalyzeProc::stopsAndJoins()
{
    AnalyzeProcThread owner;
    QPointer<AnalyzeProc> worker = owner.worker();
    Requester gui(worker);
    const QVector<LcfReferenceSnapshot> two = rowsOf({ 8960, 9010 }, { 1, 1 }, { 0, 0 });
    const XafsSpectrum s = mixture(LcfVariant::Lcf, two, { 0.3, 0.7 });
    // Requests still queued when the thread stops are dropped; the stop does not wait for them.
    for (int i = 0; i < 20; ++i)
        Q_EMIT gui.analyzeSpectrum0(s, two, false, 0, 30000, SuggestElm());
    owner.stop();
    QVERIFY(owner.thread().isFinished());
    QVERIFY(worker.isNull());
    QVERIFY(owner.worker() == nullptr);
    owner.stop();
    QVERIFY(owner.thread().isFinished());
}

void TestAnalyzeProc::answersElementRequests()
{
    AnalyzeProcThread owner;
    Requester gui(owner.worker());
    // Two edges: a step of 1 at 8979 eV and one of 0.5 at 9659 eV.
    Spectrum raw;
    for (double e = 8900; e <= 9800; e += 1.0)
        raw.append(e, 0.2 + (e > 8979 ? 1.0 : 0.0) + (e > 9659 ? 0.5 : 0.0));
    const XafsSpectrum s(raw, QStringLiteral("elements"));
    ElementAnalysis::RowSettings cu;
    cu.name = QStringLiteral("Cu-K");
    cu.z = 29;
    cu.e0 = 8979;
    ElementAnalysis::RowSettings zn = cu;
    zn.name = QStringLiteral("Zn-K");
    zn.z = 30;
    zn.e0 = 9659;
    const QVector<ElementAnalysis::RowSettings> rows { cu, zn };
    const ElementAnalysis::Background bg;

    Q_EMIT gui.analyzeSpectrumElems0(s, rows, 0, bg);
    Q_EMIT gui.analyzeSpectrumElems0(XafsSpectrum(), rows, 0, bg);
    Q_EMIT gui.analyzeSpectrumElems0(s, { zn }, 0, bg);
    QTRY_COMPARE(gui.elementResults.size(), 3);
    QCOMPARE(gui.events, QStringList({ "finishedAElems", "finishedAElems", "finishedAElems" }));
    // Each answer is that request's, and the same as the analysis made here.
    const auto expected = ElementAnalysis::analyzeSpectrum(s, rows, 0, bg);
    QCOMPARE(gui.elementResults.at(0).size(), 2);
    for (int j = 0; j < 2; ++j) {
        QCOMPARE(gui.elementResults.at(0).at(j).dMut, expected.at(j).dMut);
        QCOMPARE(gui.elementResults.at(0).at(j).ratio, expected.at(j).ratio);
    }
    QVERIFY(std::fabs(expected.at(0).dMut - 1.0) < 1e-9);
    QVERIFY(std::fabs(expected.at(1).ratio - 0.5) < 1e-9);
    QVERIFY(gui.elementResults.at(1).isEmpty()); // no points: answered, with no result
    QCOMPARE(gui.elementResults.at(2).size(), 1);
}

QTEST_MAIN(TestAnalyzeProc)
#include "tst_analyzeproc.moc"
