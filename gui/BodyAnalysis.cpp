// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's per-pixel analyses: the LCF and element runs (computed by the analyzer's
// worker in batches, recorded here in grid order), the residual-absorption run, the sum-up, the
// deglitching of the shown map and the result maps on display.
#include "gui/Body.h"

#include "acquisition/SumUpCtrl.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ElemCtrl.h"
#include "analysis/ImageSumUp.h"
#include "analysis/LCFReference.h"
#include "analysis/ResidualAbsorption.h"
#include "app/DebugLog.h"
#include "app/NumberFormat.h"
#include "app/SafeFile.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "spectrum/BoxSpectrum.h"
#include "ui_Body.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImageWriter>

#include <cmath>
#include <limits>

namespace {

// The time is written to the millisecond, so the difference between two tagged lines tells how
// long a stage of the run took.
void runLogLine(const char *tag)
{
    qDebug().noquote() << tag
                       << QDateTime::currentDateTime().toString(
                              QStringLiteral("yyMMdd hh:mm:ss.zzz"));
}

double rowProgress(const RunBox &box, const AnalyzeCond &g)
{
    // With rows from y0 = 10 to y1 = 50, a box at cy = 20 gives 10 / 40 * 100 = 25. An area of a
    // single row would divide by zero and gives 0 instead.
    return g.y1 == g.y0 ? 0.0 : double(box.cy - g.y0) / (g.y1 - g.y0) * 100.0;
}

} // namespace

void Body::setUpAnalyzer()
{
    analyzer = std::make_unique<Analyzer>();
    Analyzer *a = analyzer.get();
    a->move(geometry().left() + 40, geometry().top() + 40);
    connect(ui->ShowAnalyzer, &QPushButton::clicked, a, &Analyzer::show);
    connect(a, &Analyzer::askAnalyze, this, &Body::startLCF2DAnalysis);
    connect(a, &Analyzer::lcfBatchFinished, this, &Body::analyzeASpectrumFinished);
    connect(a, &Analyzer::askAnalyzeElems, this, &Body::startElems2DAnalysis);
    connect(a, &Analyzer::elemsBatchFinished, this, &Body::analyzeElemsFinished);
    connect(a, &Analyzer::askRAAnalyze, this, &Body::startRA2DAnalysis);
    // The slot fills variables of the sender through references, and the sender needs them as soon
    // as the signal returns. The connection must therefore be direct.
    connect(a, &Analyzer::askAnalyzeCond, this, &Body::askAnalyzeCond, Qt::DirectConnection);
    connect(a, &Analyzer::changedSelection, this, &Body::selectedNewRef);
    // The dialogs' loads are no script command: they must not report a completion.
    connect(
        a, &Analyzer::loadMap, this,
        [this](QString fname, Analyzed2DRes &map, EMPHeader &empH) {
            readMapFile(fname, map, empH, nullptr);
        },
        Qt::DirectConnection);
    connect(a, &Analyzer::askSumUp, this, &Body::doSumUp);
    connect(a, &Analyzer::refFileRefused, this, &Body::refuse);
    // An element run records into the rows' maps: it cannot outlive them.
    connect(a, &Analyzer::newElemRows, this, [this]() {
        // elemsMaps holds plain pointers to the rows' maps. An LCF run does not use them and goes
        // on.
        if (analysisRunning && runKind == RunKind::Elements)
            endRun(QStringLiteral("run stopped: the element rows changed"));
    });
    connect(ui->DeGlitch, &QPushButton::clicked, this, &Body::deglitch);
    connect(ui->ShowProcImg, &QCheckBox::toggled, this, &Body::showProcImg);
}

void Body::askAnalyzeCond(AnalyzeCond &ac, bool &ok)
{
    // Without I1 frames ok becomes false and ac is left as it was, so callers must test ok before
    // they use the grid.
    ok = !i1.frames.isEmpty();
    if (ok)
        ac = areaWalker();
}

// Packs the frames and box settings that the batches of a run share. The batches hold it by shared
// pointer, so copying a batch does not copy the snapshot.
std::shared_ptr<const StackSnapshot> Body::stacksForRun(const AnalyzeCond &grid) const
{
    BoxSpectrumSettings s = boxSettings();
    // The box size comes from the grid, not from the settings, so that a spectrum is taken over
    // the same box that its result later fills in the maps.
    s.hw = grid.hw;
    s.vw = grid.hh;
    return StackSnapshot::make(i1.frames, i0.frames, imgWidth, imgHeight, s);
}

void Body::startLCF2DAnalysis()
{
    // The button that starts the run also stops it.
    if (analysisRunning) {
        stop2DAnalysis();
        return;
    }
    AnalyzeCond grid;
    bool ok = false;
    askAnalyzeCond(grid, ok);
    if (!ok)
        return;
    // All refusals come before the first change of state, so a refused run leaves the maps of the
    // last one on display.
    if (const QString why = runObstacle(RunUse::Lcf, grid); !why.isEmpty()) {
        refuse(why);
        return;
    }
    // From here on shiftObstacle refuses new shifts, which would make boxes of one run differ in
    // what they read.
    analysisRunning = true;
    runKind = RunKind::Lcf;
    analyzer->setContAccess(true);
    analyzer->setProgress(0.0);
    runLogLine("2da 1:");

    // Every row's two maps are prepared, used or not: row j's map k is entry j + k * rows.
    lcfRows = analyzer->refCount();
    // The list holds plain pointers to the maps owned by the rows and is built anew for each run.
    lcfMaps.clear();
    // The share of the edge jump is an absorption; the fraction and the residual (a mean
    // squared relative deviation) are pure numbers.
    const QString absorption = BoxSpectrum::absorptionUnit(boxSettings().fluo);
    for (int k = 0; k < Analyzer::lcfMapKinds; ++k) {
        for (int j = 0; j < lcfRows; ++j) {
            LCFReference *row = analyzer->ref(j);
            // A kind beyond those that a row owns falls back to the row's map 0, so the index
            // stays in range.
            Analyzed2DRes *map = row->map(k < LCFReference::mapCount ? k : 0);
            map->prepare(grid);
            // With 3 rows the edge-jump shares are numbered 0 to 2 and the fractions 3 to 5.
            // recordResForAPoint relies on the same order in lcfMaps.
            map->setNo(j + k * lcfRows);
            // Kind 0 the edge-jump share, kind 1 the fraction (LCFReference::mapCount).
            if (k == 0)
                map->describe(QStringLiteral("LCF edge-jump share"), absorption);
            else
                map->describe(QStringLiteral("LCF fraction"), QStringLiteral("none"));
            lcfMaps.append(map);
        }
    }
    analyzer->zansaMap().prepare(grid);
    // The residual belongs to the fit as a whole, so there is one map for all rows. It is numbered
    // after the rows' two sets: 6 with 3 rows.
    analyzer->zansaMap().setNo(2 * lcfRows);
    analyzer->zansaMap().describe(QStringLiteral("LCF residual"), QStringLiteral("none"));
    runLogLine("2da 2:");

    // Everything the batches have in common is collected here once; sendRunBatches copies it and
    // adds the boxes. recordResForAPoint reads the rows from it as well, so results are unpacked
    // with the same rows that were sent.
    lcfTemplate = LcfBatch();
    lcfTemplate.stacks = stacksForRun(grid);
    lcfTemplate.norm.lineType = calibCtrl->targetLineType();
    lcfTemplate.norm.suggest = suggestion();
    lcfTemplate.rows = analyzer->refSnapshots();
    lcfTemplate.variant = analyzer->lcfVariant();
    lcfTemplate.sE0 = analyzer->fitStart();
    lcfTemplate.eE0 = analyzer->fitEnd();
    runPacer.setMaxInFlight(BoxRunPacer::inFlightForPool());
    runPacer.start(grid);
    // An invalid clock makes the first question to runImagesDue come out true.
    runImagesClock.invalidate();
    sentBatches.clear();
    // Read after start(), so that it is this run's number. The replies carry it back, which tells
    // them from late replies of a stopped run.
    lcfTemplate.run = runPacer.run();
    sendRunBatches();
}

// Hands out batches until the pacer has none to give for now. It is called at the start of a run
// and again after each reply, for both kinds of run.
void Body::sendRunBatches()
{
    const auto shift = [this](int x, int y) { return shiftAt(x, y); };
    for (;;) {
        QVector<RunBox> boxes = runPacer.nextBatch(shift);
        if (boxes.isEmpty())
            return;
        if (runKind == RunKind::Lcf) {
            LcfBatch b = lcfTemplate;
            b.boxes = std::move(boxes);
            // The boxes are queued before the batch is sent. The reply brings results without
            // their boxes, and the handlers pair it with the oldest entry, so replies must come in
            // the order of sending.
            sentBatches.append(b.boxes);
            analyzer->sendLcfBatch(b);
        } else {
            ElemsBatch b = elemsTemplate;
            b.boxes = std::move(boxes);
            sentBatches.append(b.boxes);
            analyzer->sendElemsBatch(b);
        }
    }
}

// Asking has an effect: a true answer restarts the clock. Callers therefore put it last in their
// condition, after the check that pictures are wanted.
bool Body::runImagesDue()
{
    // A row of a map is done within microseconds on every core, and its pictures take far
    // longer: while running they are drawn anew a few times a second, not at every row.
    constexpr qint64 imagesEveryMs = 200;
    // If rows end at 0, 50, 150 and 210 ms, the pictures are drawn at 0 and at 210 ms.
    if (runImagesClock.isValid() && !runImagesClock.hasExpired(imagesEveryMs))
        return false;
    runImagesClock.start();
    return true;
}

// Ends a run before its time. The maps keep the boxes recorded so far, and replies still on their
// way are dropped by the handlers, which see that no run is on.
void Body::endRun(const QString &why)
{
    analysisRunning = false;
    runPacer.stop();
    sentBatches.clear();
    analyzer->setContAccess(false);
    if (!runWaitingCmd.isEmpty()) {
        batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(runWaitingCmd, why));
        // Cleared before the signal, so that a command started in answer to it can enter its own
        // name. runKind still tells which command is being finished.
        runWaitingCmd.clear();
        Q_EMIT finishBatchExec(runKind == RunKind::Lcf ? ANALYZER_EXEC_LCF : ANALYZER_EXEC_ELEMS);
    }
}

void Body::stop2DAnalysis()
{
    endRun(QStringLiteral("run stopped"));
    runLogLine("2da 4:");
}

void Body::stopElems2DAnalysis()
{
    endRun(QStringLiteral("run stopped"));
}

void Body::releaseRetiredFrames()
{
    // Retired frames may still be read by batches that are being computed, so they are deleted
    // only when none is in flight.
    if (runPacer.inFlight() == 0 && !retiredFrames.isEmpty())
        deleteFrames(retiredFrames);
}

void Body::analyzeASpectrumFinished(quint64 run, QVector<LcfBoxResult> results, double elapsedMs)
{
    // The pacer is told of every reply, even one of a stopped run, because its count of batches in
    // flight must go down in any case.
    const bool ours = runPacer.replied(run, results.size(), elapsedMs);
    // Comes before the early return, as the last reply of a stopped run may be the one that allows
    // the deletion.
    releaseRetiredFrames();
    if (!ours || !analysisRunning || runKind != RunKind::Lcf || sentBatches.isEmpty())
        return; // a stopped run ends here
    const QVector<RunBox> boxes = sentBatches.takeFirst();
    const AnalyzeCond &g = runPacer.grid();
    for (int i = 0; i < boxes.size(); ++i) {
        const RunBox &box = boxes[i];
        if (box.newRow) {
            // A new row begins with this box, which is not recorded yet, so the pictures show the
            // rows before it complete. The clock is asked only when display during the run is
            // switched on.
            if (analyzer->dispOnTime() && runImagesDue())
                generateResImages();
            analyzer->setProgress(rowProgress(box, g));
        }
        // value(i) gives a default result if the reply is shorter than the batch, where an index
        // would read past the end.
        recordResForAPoint(box, results.value(i));
    }
    if (!results.isEmpty() && results.last().produced)
        analyzer->noticedNewZ(results.last().z);
    if (!runPacer.done()) {
        sendRunBatches();
        return;
    }
    // The last pictures are drawn whatever the clock says, otherwise the rows since the last
    // drawing would be missing from the display.
    generateResImages();
    analyzer->setProgress(100.0);
    runLogLine("2da 3:");
    finishRun(ANALYZER_EXEC_LCF);
}

void Body::recordResForAPoint(const RunBox &box, const LcfBoxResult &r)
{
    const int hw = runPacer.grid().hw;
    const int hh = runPacer.grid().hh;
    // A box without a spectrum has no result: NaN in every map, which no range takes in.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // c counts the used rows, because the result has entries for those alone. With rows 0 and 2
    // used and row 1 not, row 0 takes entry 0 and row 2 takes entry 1.
    int c = 0;
    for (int j = 0; j < lcfRows; ++j) {
        // An unused row is passed over when the box has a result. For a box without one the loop
        // goes through all rows, so that the unused maps get their NaN too.
        if (!lcfTemplate.rows.value(j).used && r.produced)
            continue;
        Analyzed2DRes *share = lcfMaps.value(j);
        Analyzed2DRes *fraction = lcfMaps.value(j + lcfRows);
        // Both lists are checked against c, so a result with fewer entries than used rows gives
        // NaN instead of a read past the end.
        const bool has = r.produced && c < r.ratios.size() && c < r.dMuts.size();
        if (share)
            share->setData(box.cx, box.cy, hw, hh, has ? r.dMuts[c] : nan);
        if (fraction)
            fraction->setData(box.cx, box.cy, hw, hh, has ? r.ratios[c] : nan);
        if (r.produced)
            ++c;
    }
    analyzer->zansaMap().setData(box.cx, box.cy, hw, hh, r.produced ? r.z : nan);
}

void Body::generateResImages()
{
    for (Analyzed2DRes *map : lcfMaps)
        map->genImg();
    analyzer->zansaMap().genImg();
    showSelectedResult();
}

void Body::startElems2DAnalysis()
{
    if (analysisRunning) {
        // The same button stops the run; no log line for the element run.
        endRun(QStringLiteral("run stopped"));
        return;
    }
    AnalyzeCond grid;
    bool ok = false;
    askAnalyzeCond(grid, ok);
    if (!ok)
        return;
    if (const QString why = runObstacle(RunUse::Elements, grid); !why.isEmpty()) {
        refuse(why);
        return;
    }
    analysisRunning = true;
    runKind = RunKind::Elements;
    analyzer->setContAccess(true);
    analyzer->setElemsProgress(0.0);

    const QVector<ElemCtrl *> &rows = analyzer->elemRows();
    // Kind by kind and within it row by row, then the two correlation maps: with 2 rows, kind 1 of
    // row 0 is entry 2. The list goes to recordBox as a whole, so its order must not change.
    elemsMaps.clear();
    for (int k = 0; k < ElementAnalysis::kindCount; ++k)
        for (ElemCtrl *row : rows)
            elemsMaps.append(row->map(k));
    elemsMaps.append(&analyzer->elemsCorMap());
    elemsMaps.append(&analyzer->elemsCorThMap());
    ElementAnalysis::prepareRunMaps(elemsMaps, grid);
    // In the order of ElementAnalysis::Kind.
    static const char *const kinds[ElementAnalysis::kindCount]
        = { "element edge jump", "element edge jump relative to the target",
              "element absorbance above the edge", "element absorbance below the edge",
              "element edge position relative to E0", "element ROI", "element normalised ROI" };
    // Jumps, absorbances and the ROI (a mean absorption above the pre-edge level) are
    // absorptions; the ratios to the target's jump and the normalised ROI pure numbers.
    const QString absorption = BoxSpectrum::absorptionUnit(boxSettings().fluo);
    for (int k = 0; k < ElementAnalysis::kindCount; ++k) {
        const QString unit = k == ElementAnalysis::EdgeDE               ? QStringLiteral("eV")
            : k == ElementAnalysis::Ratio || k == ElementAnalysis::NRoi ? QStringLiteral("none")
                                                                        : absorption;
        for (ElemCtrl *row : rows)
            row->map(k)->describe(QLatin1String(kinds[k]), unit);
    }
    analyzer->elemsCorMap().describe(QStringLiteral("element correlation"), QStringLiteral("none"));
    analyzer->elemsCorThMap().describe(
        QStringLiteral("element correlation over the threshold"), QStringLiteral("none"));

    // Taken once at the start. The row settings kept here also serve to check and correlate the
    // replies, so an edit in the window during the run does not mix with them.
    elemsTemplate = ElemsBatch();
    elemsTemplate.stacks = stacksForRun(grid);
    elemsTemplate.norm.lineType = calibCtrl->targetLineType();
    elemsTemplate.norm.suggest = suggestion();
    elemsTemplate.rows = analyzer->elemSettings();
    elemsTemplate.target = analyzer->targetElem();
    elemsTemplate.bg = analyzer->elemBackground();
    runPacer.setMaxInFlight(BoxRunPacer::inFlightForPool());
    runPacer.start(grid);
    runImagesClock.invalidate();
    sentBatches.clear();
    elemsTemplate.run = runPacer.run();
    sendRunBatches();
}

void Body::analyzeElemsFinished(quint64 run, QVector<ElemsBoxResults> results, double elapsedMs)
{
    const bool ours = runPacer.replied(run, results.size(), elapsedMs);
    releaseRetiredFrames();
    // The kind is checked as well as the run: a reply for the other kind must not take a batch
    // from the queue.
    if (!ours || !analysisRunning || runKind != RunKind::Elements || sentBatches.isEmpty())
        return;
    const QVector<RunBox> boxes = sentBatches.takeFirst();
    const AnalyzeCond &g = runPacer.grid();
    for (int i = 0; i < boxes.size(); ++i) {
        const RunBox &box = boxes[i];
        if (box.newRow) {
            if (analyzer->elemsDispOnTime() && runImagesDue())
                generateElemsResImages();
            analyzer->setElemsProgress(rowProgress(box, g));
        }
        recordElemsResForAPoint(box, results.value(i));
    }
    // The rows show the batch's last box, as they would show the last reply.
    for (int i = results.size() - 1; i >= 0; --i) {
        // Searched from the back, since the last box may have had no spectrum: of the results A, B
        // and an empty one, B is shown.
        if (!results[i].isEmpty()) {
            analyzer->showElemsResult(results[i]);
            break;
        }
    }
    if (!runPacer.done()) {
        sendRunBatches();
        return;
    }
    generateElemsResImages();
    analyzer->setElemsProgress(100.0);
    finishRun(ANALYZER_EXEC_ELEMS);
}

// The regular end of a run, in contrast to endRun: no error is logged. The run is marked as over
// before the signal, so that the script's next command can start one of its own.
void Body::finishRun(EX_CMD_ID id)
{
    ui->dispA->update();
    analysisRunning = false;
    runPacer.stop();
    analyzer->setContAccess(false);
    if (!runWaitingCmd.isEmpty()) {
        runWaitingCmd.clear();
        Q_EMIT finishBatchExec(id);
    }
}

void Body::recordElemsResForAPoint(const RunBox &box, const ElemsBoxResults &r)
{
    // A copy of the grid that carries this box's centre, which gives recordBox the position and
    // the box size in one value.
    AnalyzeCond at = runPacer.grid();
    at.cx = box.cx;
    at.cy = box.cy;
    const int n = elemsTemplate.rows.size();
    // A reply with results has one entry per row, so any other size marks a box that gave none.
    if (r.size() != n) {
        // A box without a spectrum: NaN in every map of the run.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (Analyzed2DRes *map : elemsMaps)
            map->setData(at.cx, at.cy, at.hw, at.hh, nan);
        return;
    }
    // The correlation of this box; a box whose ratios give no usable sums records 0, as the
    // correlation maps computed again from the ratio maps would, not the box before's value.
    const double cor
        = ElementAnalysis::correlation(elemsTemplate.rows, ElementAnalysis::ratiosOf(r))
              .value_or(0.0);
    ElementAnalysis::recordBox(elemsMaps, at, r, cor, analyzer->corThreshold());
}

void Body::generateElemsResImages()
{
    for (Analyzed2DRes *map : elemsMaps)
        map->genImg();
    showSelectedResult();
}

void Body::showSelectedResult()
{
    // The maps are still recorded and drawn while the box is unchecked; only the overlay is left
    // alone.
    if (!ui->ShowResAnalysis->isChecked())
        return;
    ui->dispA->setOverlayMap(analyzer->selectedMap());
    ui->dispA->setShowOverlayer(true);
    ui->dispA->update();
}

void Body::showResAnalysis(bool)
{
    if (ui->ShowResAnalysis->isChecked())
        ui->dispA->setOverlayMap(analyzer->selectedMap());
    else if (!ui->ShowShiftMap->isChecked())
        ui->dispA->setOverlayMap(nullptr);
    // The overlay stays visible as long as either of the two boxes is checked, so unchecking the
    // results does not hide the energy-shift map.
    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked() || ui->ShowResAnalysis->isChecked());
    ui->dispA->update();
}

void Body::selectedNewRef()
{
    // While "Shift" is checked the display keeps the energy-shift map.
    showSelectedResult();
}

void Body::setupResAnalysisImage()
{
    if (Analyzed2DRes *map = analyzer->selectedMap()) {
        // A map with neither data nor a picture has nothing to draw and is left as it is.
        if (map->holdsData() || map->hasImg)
            map->genImg();
    }
    ui->dispA->update();
}

// Unlike the LCF and element runs, this one is computed within the call: no batches, no pacer and
// no stopping halfway. The maps are complete when run() returns.
void Body::startRA2DAnalysis()
{
    AnalyzeCond grid;
    bool ok = false;
    askAnalyzeCond(grid, ok);
    if (!ok)
        return;
    if (const QString why = runObstacle(RunUse::ResidualAbsorption, grid); !why.isEmpty()) {
        refuse(why);
        return;
    }
    ResidualAbsorption::Settings settings;
    settings.factor = analyzer->raFactor();
    settings.atEV = analyzer->raEnergy();
    settings.lineType = calibCtrl->targetLineType();
    settings.suggest = suggestion();
    BoxSpectrumSettings box = boxSettings();
    // The same replacement as in stacksForRun: the box read is the box written.
    box.hw = grid.hw;
    box.vw = grid.hh;
    ResidualAbsorption::Maps maps;
    maps.dMut = &analyzer->raDMutMap();
    maps.rest = &analyzer->raRestMap();
    maps.ratio = &analyzer->raRatioMap();
    ResidualAbsorption::run(i1.frames, i0.frames, box, grid, eShiftMap.get(), settings, maps);
    generateRAResImage();
}

void Body::generateRAResImage()
{
    // The ratio is worked out from the two other maps, so this has to come before its picture is
    // drawn.
    ResidualAbsorption::computeRatioMap(
        analyzer->raRestMap(), analyzer->raDMutMap(), analyzer->raRatioMap());
    analyzer->raDMutMap().genImg();
    analyzer->raRestMap().genImg();
    analyzer->raRatioMap().genImg();
    showSelectedResult();
}

void Body::deglitch()
{
    Analyzed2DRes *map = analyzer->selectedMap();
    if (!map)
        return;
    map->setDeglitchConds(
        ui->DeGlitchFactor->text().toDouble(), ui->DeGlitchRatio->text().toDouble());
    // Marks the processed values as the ones to show, until showProcImg switches back.
    map->useProc = true;
    // Rendered after the filter, so that the image shows the deglitched values.
    map->deglitch();
    map->genImg();
    ui->dispA->update();
}

void Body::showProcImg(bool f)
{
    Analyzed2DRes *map = analyzer->selectedMap();
    if (!map)
        return;
    // Only chooses which values are drawn. The filter is not run again, so going back and forth
    // does not deglitch twice.
    map->useProc = f;
    map->genImg();
    ui->dispA->update();
}

// True means that the map was summed and its picture saved. If only the saving fails, the new map
// is still shown and the result is false.
bool Body::doSumUp()
{
    AnalyzeCond grid;
    bool ok = false;
    askAnalyzeCond(grid, ok);
    if (!ok)
        return false;
    if (const QString why = runObstacle(RunUse::SumUp, grid); !why.isEmpty()) {
        refuse(why);
        return false;
    }
    Analyzed2DRes &map = analyzer->sumUpMap();
    if (!ImageSumUp::run(i1.frames, analyzer->sumUpCtrl()->ranges(), grid, map))
        return false;
    map.genImg();
    const QString name = QStringLiteral("sumUpImg.png");
    SafeFile out(QDir::current().filePath(name));
    // A missing picture is recorded as a failure before open(), because the writing below
    // dereferences img() without asking again.
    if (!map.img())
        out.fail(QStringLiteral("no picture of the map"));
    if (out.open()) {
        QImageWriter writer(out.device(), "PNG");
        if (!writer.write(*map.img()))
            out.fail(writer.errorString());
    }
    // The writer has gone out of scope by now, so it no longer holds the device when the file is
    // committed. The result of commit() decides, and covers failures recorded earlier.
    const bool saved = out.commit();
    showSelectedResult();
    if (!saved)
        refuse(QStringLiteral("nothing saved as %1: %2").arg(name, out.reason()));
    return saved;
}
