// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"
#include "analysis/AnalyzeProc.h"
#include "analysis/BoxBatch.h"
#include "analysis/ElementAnalysis.h"
#include "analysis/LcfFit.h"
#include "analysis/MapProcessing.h"
#include "calibration/EMPFile.h"
#include "spectrum/SuggestElm.h"
#include "spectrum/XafsSpectrum.h"

#include <QButtonGroup>
#include <QFrame>
#include <QVector>

#include <memory>
#include <optional>

namespace Ui {
class Analyzer;
}
class AElemsConds;
class Analyzed2DRes;
class ElemCtrl;
class EShiftMapDialog;
class LCFReference;
class SpectrumPane;
class SumUpCtrl;

// The tool window through which the user drives the per-pixel analyses: linear-combination
// fitting against its reference rows, residual absorption, the image sum-up, the element
// analysis and the processing of two maps. It owns the analysis worker and its thread, the
// rows, most result maps, the "Analyzing Spectrum" view and the choice of the map that the main
// window's display shows (selectedMap).
//
// The worker only ever gets value snapshots of the rows and fields; the rows' displays are
// updated here, in the GUI thread, from the worker's replies. A per-pixel run is driven by the
// main window, which sends batches of boxes through sendLcfBatch / sendElemsBatch and gets the
// replies back through lcfBatchFinished / elemsBatchFinished. GUI thread only.
class Analyzer : public QFrame
{
    Q_OBJECT

public:
    // The five analysis modes, in the order of their buttons.
    enum Mode { LcfMode, ResidualMode, ElementMode, SumUpMode, ProcessMapsMode };
    // Kinds of map per reference row: 0 edge-jump share ("LCF Ref 1"), 1 fraction.
    static constexpr int lcfMapKinds = 2;

    explicit Analyzer(QWidget *parent = nullptr);
    ~Analyzer() override;

    // Reference rows.
    int refCount() const { return refs.size(); }
    LCFReference *ref(int i) const { return refs.value(i); }
    QVector<LcfReferenceSnapshot> refSnapshots() const;
    // MLCF when "MLCF" is checked, LCF as old when "LCF as Old" is, else LCF.
    LcfVariant lcfVariant() const;
    // The fitting range, eV (text that is no number gives 0).
    double fitStart() const;
    double fitEnd() const;
    bool dispOnTime() const;
    bool elemsDispOnTime() const;
    // The checked id of the image selector group, -1 with none.
    int shownImageId() const;
    // The first reference row whose "Show" is checked, -1 with none.
    int firstShownRef() const;

    // Element rows, their settings as the analysis reads them now, the target row (0 without a
    // group), the background values.
    const QVector<ElemCtrl *> &elemRows() const { return elems; }
    QVector<ElementAnalysis::RowSettings> elemSettings() const;
    int targetElem() const;
    ElementAnalysis::Background elemBackground() const;
    double correlationValue() const { return correlation; }
    double corThreshold() const { return corTh; }
    AElemsConds *elemsConds() const { return aElemsCds; }
    SumUpCtrl *sumUpCtrl() const { return sumUpC; }

    double raEnergy() const;
    double raFactor() const;

    Mode mode() const;
    // The map the image display should show in the current mode; null for none.
    Analyzed2DRes *selectedMap() const;

    Analyzed2DRes &zansaMap() const { return *zansa; }
    Analyzed2DRes &raDMutMap() const { return *raDMut; }
    Analyzed2DRes &raRestMap() const { return *raRest; }
    Analyzed2DRes &raRatioMap() const { return *raRatio; }
    Analyzed2DRes &elemsCorMap() const { return *elemsCor; }
    Analyzed2DRes &elemsCorThMap() const { return *elemsCorTh; }
    Analyzed2DRes &sumUpMap() const { return *sumUp; }
    Analyzed2DRes &processedMap() const { return *processed; }
    Analyzed2DRes &map1() const { return *eShiftMap1; }
    Analyzed2DRes &map2() const { return *eShiftMap2; }

    SpectrumPane *view() const { return analysisView.get(); }
    AnalyzeProc *worker() const { return workerThread.worker(); }
    bool contAccess() const { return contAccessFlag; }

    // Sends a run's batch to the worker; its reply comes back through the matching signal.
    void sendLcfBatch(const LcfBatch &batch);
    void sendElemsBatch(const ElemsBatch &batch);
    // Shows the results of one box of a run in the rows (the last box of each batch), as the
    // reply to a single request would.
    void showElemsResult(const ElemsBoxResults &results);

    // Batch-command operations.
    void selectAnalysisMode(int mode);
    void selectImageType(int type);
    void setElemsDE(double dE);
    void setElemNoNeg(const QString &name, bool f);
    void setElemThDMut(const QString &name, double th);
    void setElemROI(const QString &name, double start, double end);
    void setElemUse(const QString &name, bool f);
    void selectTargetElem(const QString &name);
    void selectShownElem(const QString &name);
    void selectElemsMap(int kind);
    void setSortByAtomicNo(bool f);
    // "Cor. Th" := th, then the correlation maps again.
    void setCorTh(double th);
    // "Fitting Range:" := start ... end (eV, 6 significant digits).
    void setLCFRange(double start, double end);
    // "LCF as Old" := f (the worker follows the box).
    void setLcfOld(bool f);
    // Whether an element spectrum has been analysed since the rows were made, so that "Set STD"
    // has ratios to take.
    bool hasElemResult() const { return !lastElemResults.isEmpty(); }
    // Map processing: the operation's radio button; "Map1Name" (which 0) or "Map2Name" shows
    // name; "Capture" of the map shown into Map 1 (0) or Map 2 (1); and "Process", with op's
    // button checked first when op is given and the maps can be processed. The last two return
    // false, with the reason, when they change nothing.
    void selectProcType(MapProcessing::Op op);
    void showMapFileName(int which, const QString &name);
    bool captureMap(int which, QString *why = nullptr);
    bool combineMaps(std::optional<MapProcessing::Op> op = std::nullopt, QString *why = nullptr);

Q_SIGNALS:
    void askAnalyze();
    void analyzeSpectrum0(XafsSpectrum s, QVector<LcfReferenceSnapshot> rows, bool isMLCF,
        double sE0, double eE0, SuggestElm sElm);
    void finished();
    void askAnalyzeElems();
    void analyzeSpectrumElems0(XafsSpectrum s, QVector<ElementAnalysis::RowSettings> rows,
        int mainT, ElementAnalysis::Background bg);
    void analyzeElemsFinished();
    void askRAAnalyze();
    void changedSelection();
    void setNewCorrelation(double);
    void askSumUp();
    void loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH);
    void askAnalyzeCond(AnalyzeCond &ac, bool &ok);
    // The element rows are about to be rebuilt: their maps go with them.
    void newElemRows();
    // A reference row refused the file chosen for it (relayed from the row).
    void refFileRefused(QString why);
    // Replies to the batches of a run (relayed from the worker).
    void lcfBatchFinished(quint64 run, QVector<LcfBoxResult> results, double elapsedMs);
    void elemsBatchFinished(quint64 run, QVector<ElemsBoxResults> results, double elapsedMs);
    // To the worker, queued.
    void doLcfBatch(LcfBatch batch);
    void doElemsBatch(ElemsBatch batch);
    void doSetContAccess(bool f);
    void doSetLcfOld(bool f);

public Q_SLOTS:
    void show();
    void setContAccess(bool f);
    void setLCFMode(int f);
    void analyzeAndShowSpectrum(XafsSpectrum s, SuggestElm sElm);
    void analyzeSpectrum(const XafsSpectrum &s, SuggestElm sElm);
    void reAnalyzeSpectrum();
    void setProgress(double perCent);
    void setElemsProgress(double perCent);
    void setLCFStd(int no, bool use, double dE, QString fname, QString isVic);
    void selectImage(int id);
    void setRaEnergy(double e);
    void setRaFactor(double f);
    void setFixedScale(bool f);
    void setDMutScaleMax(double v);
    void setDMutScaleMin(double v);
    void setRatioScaleMax(double v);
    void setRatioScaleMin(double v);
    void setNormalize(bool f);
    void setEnergyCorrection(bool f);
    void setTargetElements(QString elements);
    // "Set STD": every row's standard ratio := its ratio of the last analysed spectrum, then
    // the correlation maps again.
    void setElemsStd();
    // "Zansa" shows z with 6 significant digits.
    void noticedNewZ(double z);

private Q_SLOTS:
    void addNewRef();
    void analyzeSpectrumFinished(LcfResult r);
    void analyzeSpectrumElemsFinished(QVector<ElementAnalysis::RowResult> results);
    void selectedNewRef(int i);
    void selectedImgChanged(bool);
    void scalePolicyChanged(bool f);
    void scaleChanged();
    void newElems();
    void calcCorrelation();
    void recalcCorMap();
    void newCorTh();
    void setCorrelation(double cor);
    void processMaps();
    void captureAsMap1();
    void captureAsMap2();

private:
    // Maps whose display scale follows "DMut" or "Ratio" min./max.
    QVector<Analyzed2DRes *> dMutScaledMaps() const;
    QVector<Analyzed2DRes *> ratioScaledMaps() const;
    void applyScale(bool rerender);
    void loadMapFile(int which, const QString &fname);
    void fitRowsAreas();
    void keepOnScreen();

    std::unique_ptr<Ui::Analyzer> ui;
    QButtonGroup modes;
    QButtonGroup imageSelector;
    QButtonGroup imageTypes;
    QButtonGroup mapKinds; // which of the two input maps or the processed one is shown
    QButtonGroup procTypes;
    QButtonGroup elemMapKinds;
    QButtonGroup *targetGroup = nullptr;
    QButtonGroup *showGroup = nullptr;
    QVector<LCFReference *> refs; // children of the RefBase frame
    QVector<ElemCtrl *> elems; // children of the element frame
    AElemsConds *aElemsCds = nullptr;
    SumUpCtrl *sumUpC = nullptr;
    std::unique_ptr<SpectrumPane> analysisView; // a top-level window
    XafsSpectrum current;
    SuggestElm lastElm;
    XafsSpectrum result; // the fitted curve the view draws
    bool contAccessFlag = false;
    bool viewPlaced = false;
    bool followingMode = false; // the tabs are turning to the checked mode's page
    double correlation = 1.0;
    double corTh = 0.999;
    bool corAbove = false; // which colour the correlation field has
    bool corUpdating = false;
    QVector<ElementAnalysis::RowResult> lastElemResults;
    std::unique_ptr<Analyzed2DRes> zansa;
    std::unique_ptr<Analyzed2DRes> raDMut;
    std::unique_ptr<Analyzed2DRes> raRest;
    std::unique_ptr<Analyzed2DRes> raRatio;
    std::unique_ptr<Analyzed2DRes> elemsCor;
    std::unique_ptr<Analyzed2DRes> elemsCorTh;
    std::unique_ptr<Analyzed2DRes> sumUp;
    std::unique_ptr<Analyzed2DRes> processed;
    std::unique_ptr<Analyzed2DRes> eShiftMap1;
    std::unique_ptr<Analyzed2DRes> eShiftMap2;
    std::unique_ptr<EShiftMapDialog> mapDialogs[2];
    // Last: the worker thread is stopped and joined before the rows and maps it was handed
    // snapshots of go (it holds no pointer to them, but its replies are queued to this window).
    AnalyzeProcThread workerThread;
};
