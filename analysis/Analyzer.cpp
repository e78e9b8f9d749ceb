// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/Analyzer.h"

#include "acquisition/SumUpCtrl.h"
#include "analysis/AElemsConds.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/ElemCtrl.h"
#include "analysis/LCFReference.h"
#include "analysis/MapProcessing.h"
#include "app/NumberFormat.h"
#include "calibration/EShiftMapDialog.h"
#include "gui/ColorScale.h"
#include "gui/WindowPlacement.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"
#include "ui_Analyzer.h"

#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Pixels of reference or element rows shown before they scroll.
constexpr int rowsHeightMax = 320;

double fieldValue(const QLineEdit *field)
{
    return field->text().toDouble();
}

} // namespace

// The order of the steps matters: the view and its fit curve exist before the first addNewRef,
// which appends the row's curve to the view and keeps its index, and the ids of the button groups
// are set before a handler looks a button up by id.
Analyzer::Analyzer(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::Analyzer)
    , zansa(new Analyzed2DRes(QStringLiteral("a2d Zansa")))
    , raDMut(new Analyzed2DRes(QStringLiteral("a2d DMut")))
    , raRest(new Analyzed2DRes(QStringLiteral("a2d Rest")))
    , raRatio(new Analyzed2DRes(QStringLiteral("a2d Rati")))
    , elemsCor(new Analyzed2DRes(QStringLiteral("a2d ElemsCor")))
    , elemsCorTh(new Analyzed2DRes(QStringLiteral("a2d ElemsCorTh")))
    , sumUp(new Analyzed2DRes(QStringLiteral("Sum Up Img")))
    , processed(new Analyzed2DRes(QStringLiteral("Processed Map")))
    , eShiftMap1(new Analyzed2DRes(QStringLiteral("E-Shift Map 1")))
    , eShiftMap2(new Analyzed2DRes(QStringLiteral("E-Shift Map 2")))
{
    ui->setupUi(this);
    modes.setExclusive(true);
    modes.addButton(ui->SelMLCFA, LcfMode);
    modes.addButton(ui->SelRAA, ResidualMode);
    modes.addButton(ui->SelElemA, ElementMode);
    modes.addButton(ui->SelSumUp, SumUpMode);
    modes.addButton(ui->SelProcMaps, ProcessMapsMode);
    // Checked before the idToggled handler below is connected, so this first choice turns no page
    // and emits no changedSelection.
    ui->SelMLCFA->setChecked(true);

    analysisView = std::make_unique<SpectrumPane>();
    analysisView->setWindowTitle(tr("Analyzing Spectrum"));
    analysisView->resize(560, 420);
    // The view keeps the address of result, so a new fit is shown by assigning to result and
    // calling update(). Added first, it is entry 0 and the reference rows follow.
    analysisView->addOther(&result, QPen(QColor(255, 128, 192), 2), tr("Fit"));
    analysisView->setResidualOf(&result);
    // The marks are read from elems each time the view asks for them, so rebuilding the element
    // rows needs no new registration, only an update() of the view.
    analysisView->setEdgeMarks([this]() {
        QVector<SpectrumPane::EdgeMark> marks;
        for (const ElemCtrl *e : elems)
            marks.append({ e->settings().e0, e->name() });
        return marks;
    });

    imageSelector.setExclusive(true);
    for (int i = 0; i < 4; ++i)
        addNewRef();
    if (!refs.isEmpty())
        refs.first()->showButton()->setChecked(true);

    // The worker lives in its own thread; requests go there queued with value snapshots and
    // its replies come back queued to this window, in the order sent.
    AnalyzeProc *w = workerThread.worker();
    connect(this, &Analyzer::analyzeSpectrum0, w, &AnalyzeProc::analyzeSpectrum0);
    connect(this, &Analyzer::analyzeSpectrumElems0, w, &AnalyzeProc::analyzeSpectrumElems0);
    connect(this, &Analyzer::doLcfBatch, w, &AnalyzeProc::analyzeLcfBatch);
    connect(this, &Analyzer::doElemsBatch, w, &AnalyzeProc::analyzeElemsBatch);
    connect(this, &Analyzer::doSetContAccess, w, &AnalyzeProc::setContAccess);
    connect(this, &Analyzer::doSetLcfOld, w, &AnalyzeProc::setLcfOld);
    connect(w, &AnalyzeProc::finished, this, &Analyzer::analyzeSpectrumFinished);
    connect(w, &AnalyzeProc::finishedAElems, this, &Analyzer::analyzeSpectrumElemsFinished);
    connect(w, &AnalyzeProc::newZ, this, &Analyzer::noticedNewZ);
    connect(w, &AnalyzeProc::finishedLcfBatch, this, &Analyzer::lcfBatchFinished);
    connect(w, &AnalyzeProc::finishedElemsBatch, this, &Analyzer::elemsBatchFinished);
    // Signal to signal: the check box passes its state on to the worker, which is why setLcfOld
    // only has to set the box.
    connect(ui->OldLCF, &QCheckBox::toggled, this, &Analyzer::doSetLcfOld);

    // Ids 0 ... 3 are the four rows the window starts with and 4 ... 7 the residual maps and
    // "Zansa", as scripts number them; rows added later take ids from 8 on (addNewRef).
    imageSelector.addButton(ui->ShowDMuT, 4);
    imageSelector.addButton(ui->ShowRest, 5);
    imageSelector.addButton(ui->ShowRatio, 6);
    imageSelector.addButton(ui->ShowZ, 7);
    ui->ShowDMuT->setChecked(true);
    // These ids are the type numbers selectImageType takes, 1 for DMut and 0 for Ratio. The map
    // index within a reference row runs the other way: map(0) is DMut and map(1) is Ratio.
    imageTypes.addButton(ui->SelDMut, 1);
    imageTypes.addButton(ui->SelRatio, 0);
    ui->SelDMut->setChecked(true);

    connect(ui->AddRef, &QPushButton::clicked, this, &Analyzer::addNewRef);
    connect(ui->ShowView, &QPushButton::clicked, analysisView.get(), &QWidget::show);
    connect(ui->AskAnalyze, &QPushButton::clicked, this, &Analyzer::askAnalyze);
    connect(ui->AskRAAnalyze, &QPushButton::clicked, this, &Analyzer::askRAAnalyze);
    connect(ui->AskSumUp, &QPushButton::clicked, this, &Analyzer::askSumUp);
    connect(ui->AskAnalyzeElems, &QPushButton::clicked, this, &Analyzer::askAnalyzeElems);
    connect(&imageSelector, &QButtonGroup::idClicked, this, &Analyzer::selectedNewRef);
    // One button is enough: the two types exclude each other, so SelRatio toggles whichever of
    // them is chosen.
    connect(ui->SelRatio, &QRadioButton::toggled, this, &Analyzer::selectedImgChanged);
    connect(ui->FixedScale, &QCheckBox::toggled, this, &Analyzer::scalePolicyChanged);
    // editingFinished comes from the user's editing only, not from setText, so the scale setters
    // below call scaleChanged themselves.
    for (QLineEdit *f :
        { ui->DMutScaleMin, ui->DMutScaleMax, ui->RatioScaleMin, ui->RatioScaleMax })
        connect(f, &QLineEdit::editingFinished, this, &Analyzer::scaleChanged);

    // Elements.
    aElemsCds = new AElemsConds(ui->AElemsCdsBase);
    aElemsCds->setObjectName(QStringLiteral("AElemsCds"));
    ui->AElemsCdsBase->layout()->addWidget(aElemsCds);
    connect(ui->AElemNames, &QLineEdit::editingFinished, this, &Analyzer::newElems);
    connect(ui->SetSTD, &QPushButton::clicked, this, &Analyzer::setElemsStd);
    connect(ui->CorTh, &QLineEdit::editingFinished, this, &Analyzer::newCorTh);
    connect(ui->ReCalcCor, &QPushButton::clicked, this, &Analyzer::recalcCorMap);
    connect(this, &Analyzer::setNewCorrelation, this, &Analyzer::setCorrelation);
    const QVector<QRadioButton *> kinds = { ui->ShowElemsDMut0, ui->ShowElemsDMutN,
        ui->ShowElemsCorr, ui->ShowElemsCorrTh, ui->ShowElemsMutPlus, ui->ShowElemsMutMinus,
        ui->ShowElemsDE, ui->ShowElemsROI, ui->ShowElemsNROI };
    // The position in the list becomes the id that selectElemsMap takes and selectedMap
    // translates, so the order here and the table there change together.
    for (int i = 0; i < kinds.size(); ++i)
        elemMapKinds.addButton(kinds[i], i);
    ui->ShowElemsDMut0->setChecked(true);
    // idClicked is not emitted for setChecked. Code that checks such a button has to emit
    // changedSelection itself when the display is to follow.
    connect(
        &elemMapKinds, &QButtonGroup::idClicked, this, [this](int) { Q_EMIT changedSelection(); });
    ui->CorTh->setText(sixDigits(corTh));
    recalcCorMap();

    // Sum-up and map processing.
    sumUpC = new SumUpCtrl(ui->SumUpBase);
    sumUpC->setObjectName(QStringLiteral("SumUpC"));
    ui->SumUpBase->layout()->addWidget(sumUpC);
    mapKinds.addButton(ui->ShowMap1, 0);
    mapKinds.addButton(ui->ShowMap2, 1);
    mapKinds.addButton(ui->ShowProcessedMap, 2);
    ui->ShowProcessedMap->setChecked(true);
    connect(&mapKinds, &QButtonGroup::idClicked, this, [this](int) { Q_EMIT changedSelection(); });
    procTypes.addButton(ui->ProcTypeSub, 0);
    procTypes.addButton(ui->ProcTypeMask, 1);
    procTypes.addButton(ui->ProcTypeDiv, 2);
    ui->ProcTypeSub->setChecked(true);
    for (int i = 0; i < 2; ++i) {
        mapDialogs[i] = std::make_unique<EShiftMapDialog>(QFileDialog::AcceptOpen, this);
        // i is captured by value, so each dialog keeps loading into its own map after the loop has
        // ended.
        connect(mapDialogs[i].get(), &QFileDialog::fileSelected, this,
            [this, i](const QString &f) { loadMapFile(i, f); });
    }
    connect(ui->SelMap1, &QPushButton::clicked, mapDialogs[0].get(), &QWidget::show);
    connect(ui->SelMap2, &QPushButton::clicked, mapDialogs[1].get(), &QWidget::show);
    connect(ui->CaptureAsMap1, &QPushButton::clicked, this, &Analyzer::captureAsMap1);
    connect(ui->CaptureAsMap2, &QPushButton::clicked, this, &Analyzer::captureAsMap2);
    connect(ui->AskProcessMaps, &QPushButton::clicked, this, &Analyzer::processMaps);
    connect(&modes, &QButtonGroup::idClicked, this, [this](int) { Q_EMIT changedSelection(); });

    // The tab of a mode is its page: checking a mode button (by a click or a batch command)
    // turns to it, and turning to a page selects its mode as a click on its button would.
    connect(&modes, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // A change of mode toggles two buttons, and only the one that goes on names the page to
        // show.
        if (!on)
            return;
        // setCurrentIndex emits currentChanged before it returns. The flag tells the handler below
        // that the page follows a button and is not a choice made on the tabs.
        followingMode = true;
        ui->ModeTabs->setCurrentIndex(id);
        followingMode = false;
    });
    connect(ui->ModeTabs, &QTabWidget::currentChanged, this, [this](int page) {
        // The page index is used as the mode id, so the pages of ModeTabs have to stand in the
        // order of the ids given to modes. A page without a button changes nothing.
        QAbstractButton *b = modes.button(page);
        if (followingMode || !b || b->isChecked())
            return;
        // Checking the button runs the idToggled handler, which finds its page already current.
        // The signal below is needed because setChecked emits no idClicked.
        b->setChecked(true);
        Q_EMIT changedSelection();
    });
    fitRowsAreas();
}

Analyzer::~Analyzer()
{
    // The view draws the rows' spectra and the fitted curve: it forgets them before they go.
    analysisView->clearOthers();
    // Stopped here in the body, while the members are all still alive, rather than left to the
    // order in which they are destroyed.
    workerThread.stop();
}

// Copies the rows by value, so that the worker thread gets no pointer to a widget. The list has
// the order of refs, the index that the row shares of a reply are applied by.
QVector<LcfReferenceSnapshot> Analyzer::refSnapshots() const
{
    QVector<LcfReferenceSnapshot> rows;
    rows.reserve(refs.size());
    for (const LCFReference *r : refs)
        rows.append(r->snapshot());
    return rows;
}

// MLCF goes before OldLCF: with both boxes checked the variant is Mlcf.
LcfVariant Analyzer::lcfVariant() const
{
    if (ui->MLCF->isChecked())
        return LcfVariant::Mlcf;
    return ui->OldLCF->isChecked() ? LcfVariant::LcfOld : LcfVariant::Lcf;
}

double Analyzer::fitStart() const
{
    return fieldValue(ui->LCFRange1);
}

double Analyzer::fitEnd() const
{
    return fieldValue(ui->LCFRange2);
}

bool Analyzer::dispOnTime() const
{
    return ui->DispOnTime->isChecked();
}

bool Analyzer::elemsDispOnTime() const
{
    return ui->ElemsDispOnTime->isChecked();
}

// The button id, not a row index: the fifth reference row answers 8. It is -1 when no button is
// checked.
int Analyzer::shownImageId() const
{
    return imageSelector.checkedId();
}

// The index in refs, where shownImageId gives the button id: for the fifth row this is 4 and the
// id is 8. It is -1 while a residual map or "Zansa" is selected, because the buttons share one
// exclusive group.
int Analyzer::firstShownRef() const
{
    for (int i = 0; i < refs.size(); ++i)
        if (refs[i]->showButton()->isChecked())
            return i;
    return -1;
}

QVector<ElementAnalysis::RowSettings> Analyzer::elemSettings() const
{
    QVector<ElementAnalysis::RowSettings> rows;
    rows.reserve(elems.size());
    for (const ElemCtrl *e : elems)
        rows.append(e->settings());
    return rows;
}

// The group does not exist before the first newElems, and checkedId is -1 with nothing checked.
// Both give 0, which is therefore no sign that a row exists.
int Analyzer::targetElem() const
{
    return targetGroup ? std::max(0, targetGroup->checkedId()) : 0;
}

ElementAnalysis::Background Analyzer::elemBackground() const
{
    return aElemsCds->values();
}

double Analyzer::raEnergy() const
{
    return fieldValue(ui->RAAtEV);
}

double Analyzer::raFactor() const
{
    return fieldValue(ui->RAFactor);
}

// With no button checked, checkedId is -1 and the mode falls back to LcfMode.
Analyzer::Mode Analyzer::mode() const
{
    const int id = modes.checkedId();
    return id < 0 ? LcfMode : Mode(id);
}

// The one place that turns the state of the buttons into a map. The result is null when the
// selection names none, so callers test it, and outside ResidualMode it may be a map that was
// never rendered, so they also test hasImg before using the picture.
Analyzed2DRes *Analyzer::selectedMap() const
{
    Analyzed2DRes *map = nullptr;
    const Mode m = mode();
    if (m == LcfMode) {
        if (ui->ShowZ->isChecked())
            return zansa.get();
        const int k = ui->SelDMut->isChecked() ? 0 : (ui->SelRatio->isChecked() ? 1 : 0);
        // Ids 0 ... 3 are the row index itself; from 8 on the index is the id less 4, so id 8 is
        // refs[4] and id 9 is refs[5]. Ids 4 ... 6 belong to the residual maps and leave the
        // result null in this mode.
        const int r = imageSelector.checkedId();
        if (r >= 0 && r < 4 && r < refs.size())
            map = refs[r]->map(k);
        else if (r >= 8 && r - 4 < refs.size())
            map = refs[r - 4]->map(k);
    } else if (m == ResidualMode) {
        // A residual map counts only once it is rendered; before that the mode has no selected
        // map.
        if (ui->ShowDMuT->isChecked() && raDMut->hasImg)
            map = raDMut.get();
        else if (ui->ShowRest->isChecked() && raRest->hasImg)
            map = raRest.get();
        else if (ui->ShowRatio->isChecked() && raRatio->hasImg)
            map = raRatio.get();
    } else if (m == ElementMode) {
        // Kinds 2 and 3 are single maps made from all the rows together, so they need neither a
        // row nor a show button.
        const int kind = elemMapKinds.checkedId();
        if (kind == 2)
            map = elemsCor.get();
        else if (kind == 3)
            map = elemsCorTh.get();
        else if (showGroup && !elems.isEmpty()) {
            const int row = showGroup->checkedId();
            // The buttons after the two correlation ones are kinds 2 ... 6 of a row.
            static const int rowKind[] = { 0, 1, -1, -1, 2, 3, 4, 5, 6 };
            // checkedId is -1 without a choice, so both indices are tested before use. As an
            // example, kind 4 (ShowElemsMutPlus) gives map 2 of the row, while kinds 2 and 3 are
            // -1 in the table and have no map of a row.
            if (row >= 0 && row < elems.size() && kind >= 0 && kind < 9 && rowKind[kind] >= 0)
                map = elems[row]->map(rowKind[kind]);
        }
    } else if (m == SumUpMode) {
        map = sumUp.get();
    } else if (m == ProcessMapsMode) {
        // Tested one by one with the processed map first; mapKinds keeps them exclusive, so at
        // most one of them is checked.
        if (ui->ShowProcessedMap->isChecked())
            map = processed.get();
        else if (ui->ShowMap2->isChecked())
            map = eShiftMap2.get();
        else if (ui->ShowMap1->isChecked())
            map = eShiftMap1.get();
    }
    return map;
}

void Analyzer::sendLcfBatch(const LcfBatch &batch)
{
    Q_EMIT doLcfBatch(batch);
}

void Analyzer::sendElemsBatch(const ElemsBatch &batch)
{
    Q_EMIT doElemsBatch(batch);
}

// An empty list is ignored and the numbers shown stay. With lists of unequal length only the rows
// that have a result are updated.
void Analyzer::showElemsResult(const ElemsBoxResults &results)
{
    if (results.isEmpty())
        return;
    lastElemResults = results;
    for (int i = 0; i < elems.size() && i < results.size(); ++i)
        elems[i]->showResult(results[i]);
    // Comes after the loop because it reads the ratios back from the rows.
    calcCorrelation();
}

void Analyzer::show()
{
    const bool first = !viewPlaced;
    // Where no one has sized the window, it opens wide enough for its rows (within the
    // screen); a top-level window would otherwise open at two thirds of the screen's width.
    if (first && !testAttribute(Qt::WA_Resized)) {
        // The size is set before the window is shown, so that it opens at its final size.
        QSize size = sizeHint();
        if (QScreen *s = screen())
            size = size.boundedTo(s->availableGeometry().size());
        resize(size);
    }
    QFrame::show();
    // The first time, the view comes below the window rather than over it (where the program
    // places its windows itself, it puts the view beside the main window instead).
    if (first) {
        // Only after the window is shown does frameGeometry include the window frame, so the view
        // is placed now and not earlier. viewPlaced keeps later calls from moving a view the user
        // has put elsewhere.
        analysisView->move(frameGeometry().left(), frameGeometry().bottom() + 8);
        viewPlaced = true;
    }
    analysisView->show();
}

void Analyzer::keepOnScreen()
{
    // A window that grew with its rows moves up or left rather than past the screen's edge.
    if (!isVisible() || !screen())
        return;
    const QRect frame = frameGeometry();
    // Worked out on the frame, title bar included. Only the difference is applied to the position,
    // and the size is left alone.
    const QRect inside = WindowPlacement::within(frame, screen()->availableGeometry());
    if (inside.topLeft() != frame.topLeft())
        move(pos() + (inside.topLeft() - frame.topLeft()));
}

void Analyzer::fitRowsAreas()
{
    // Each scroll area asks for the whole width of its rows (RowsScrollArea), so that where
    // there is room no row is cut at the right; on a small screen the rows scroll sideways.
    // The rows are measured in the style and font they are shown in.
    ensurePolished();
    // The height asked for is that of the rows plus the frame on both sides, up to the limit: rows
    // 200 pixels high with a frame of 1 ask for 202, rows of 500 ask for 320 and scroll.
    for (QScrollArea *area : { ui->RefScroll, ui->AElemScroll }) {
        // All rows while they are few; a scroll bar beyond rowsHeightMax, so that the window
        // stays within a 1366 x 768 screen.
        area->setMinimumHeight(
            std::min(area->widget()->sizeHint().height() + 2 * area->frameWidth(), rowsHeightMax));
        // The tab widget has no layout of its own: before the window is shown nothing tells
        // the layouts above it that a page needs more room.
        for (QWidget *w = area; w; w = w == this ? nullptr : w->parentWidget()) {
            w->updateGeometry();
            if (QLayout *l = w->layout()) {
                // Layouts nested in a layout are its children and not those of a widget, so the
                // walk up the parents does not meet them. They cache their size hints and would go
                // on reporting the old ones.
                for (QLayout *nested : l->findChildren<QLayout *>())
                    nested->invalidate();
                l->invalidate();
            }
        }
    }
}

// The flag is kept on both sides: the worker gets it through the signal, and here it makes
// analyzeSpectrumFinished leave the rows and the curve alone while still emitting finished.
void Analyzer::setContAccess(bool f)
{
    contAccessFlag = f;
    Q_EMIT doSetContAccess(f);
}

void Analyzer::setLCFMode(int f)
{
    ui->MLCF->setChecked(f == 1);
}

// Keeps the spectrum in current, which reAnalyzeSpectrum sends again when a row's energy shift
// changes. analyzeSpectrum alone remembers sElm but leaves current as it was.
void Analyzer::analyzeAndShowSpectrum(XafsSpectrum s, SuggestElm sElm)
{
    current = s;
    analyzeSpectrum(current, sElm);
    analysisView->setTarget(current);
}

// Sends one request with copies of the settings as they are now; the answer arrives later in
// analyzeSpectrumFinished or analyzeSpectrumElemsFinished. In modes other than LcfMode and
// ElementMode no request is sent.
void Analyzer::analyzeSpectrum(const XafsSpectrum &s, SuggestElm sElm)
{
    lastElm = sElm;
    const Mode m = mode();
    if (m == LcfMode) {
        Q_EMIT analyzeSpectrum0(
            s, refSnapshots(), ui->MLCF->isChecked(), fitStart(), fitEnd(), sElm);
    } else if (m == ElementMode) {
        Q_EMIT analyzeSpectrumElems0(s, elemSettings(), targetElem(), elemBackground());
    }
}

void Analyzer::reAnalyzeSpectrum()
{
    analyzeSpectrum(current, lastElm);
}

void Analyzer::setProgress(double perCent)
{
    // Padded to five characters, so 7.5 shows as " 7.50" and is as long as "12.50".
    ui->Progress->setText(QString::asprintf("%5.2f", perCent));
}

void Analyzer::setElemsProgress(double perCent)
{
    ui->ElemsProgress->setText(QString::asprintf("%5.2f", perCent));
}

// no is the row index in refs and not a button id; a number without a row is ignored. The view is
// repainted because it draws the rows' spectra.
void Analyzer::setLCFStd(int no, bool use, double dE, QString fname, QString isVic)
{
    if (no < 0 || no >= refs.size())
        return;
    refs[no]->setStd(use, dE, fname, isVic);
    analysisView->update();
}

// id is a button id, so 8 means the fifth reference row. An unknown id leaves the choice as it is,
// and changedSelection is emitted in either case.
void Analyzer::selectImage(int id)
{
    if (QAbstractButton *b = imageSelector.button(id))
        b->setChecked(true);
    Q_EMIT changedSelection();
}

void Analyzer::setRaEnergy(double e)
{
    ui->RAAtEV->setText(sixDigits(e));
}

void Analyzer::setRaFactor(double f)
{
    ui->RAFactor->setText(sixDigits(f));
}

// The work is done by the box's toggled signal, through scalePolicyChanged. Setting the state it
// already has emits nothing and renders nothing.
void Analyzer::setFixedScale(bool f)
{
    ui->FixedScale->setChecked(f);
}

// Each of the four limit setters applies the scale at once, so setting a minimum and a maximum
// renders the maps twice.
void Analyzer::setDMutScaleMax(double v)
{
    ui->DMutScaleMax->setText(sixDigits(v));
    scaleChanged();
}

void Analyzer::setDMutScaleMin(double v)
{
    ui->DMutScaleMin->setText(sixDigits(v));
    scaleChanged();
}

void Analyzer::setRatioScaleMax(double v)
{
    ui->RatioScaleMax->setText(sixDigits(v));
    scaleChanged();
}

void Analyzer::setRatioScaleMin(double v)
{
    ui->RatioScaleMin->setText(sixDigits(v));
    scaleChanged();
}

void Analyzer::setNormalize(bool f)
{
    analysisView->setNormalize(f);
}

void Analyzer::setEnergyCorrection(bool f)
{
    analysisView->setEnergyCorrection(f);
}

// setText emits no editingFinished, so the rows are rebuilt by an explicit call. Settings made on
// the earlier rows go with them, so the setElem... calls belong after this one.
void Analyzer::setTargetElements(QString elements)
{
    ui->AElemNames->setText(elements);
    newElems();
}

// The page follows through idToggled. No changedSelection comes from here, since setChecked is no
// click and the page handler returns while followingMode is set.
void Analyzer::selectAnalysisMode(int mode)
{
    if (QAbstractButton *b = modes.button(mode))
        b->setChecked(true);
}

void Analyzer::selectImageType(int type)
{
    if (type == 0)
        ui->SelRatio->setChecked(true);
    else if (type == 1)
        ui->SelDMut->setChecked(true);
}

void Analyzer::setElemsDE(double dE)
{
    for (ElemCtrl *e : elems)
        e->setPrePostDE(dE);
}

// Applies to all rows of that name, as setElemThDMut and setElemROI do; setElemUse and the two
// select functions stop at the first. A name without a row changes nothing.
void Analyzer::setElemNoNeg(const QString &name, bool f)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name)
            e->setNoNeg(f);
}

void Analyzer::setElemThDMut(const QString &name, double th)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name)
            e->setThDMut(th);
}

void Analyzer::setElemROI(const QString &name, double start, double end)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name)
            e->setROI(start, end);
}

void Analyzer::setElemUse(const QString &name, bool f)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name) {
            e->setUse(f);
            return;
        }
}

void Analyzer::selectTargetElem(const QString &name)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name) {
            e->targetButton()->setChecked(true);
            return;
        }
}

// Checking the button does not emit changedSelection; a selectElemsMap call after it does.
void Analyzer::selectShownElem(const QString &name)
{
    for (ElemCtrl *e : elems)
        if (e->name() == name) {
            e->showButton()->setChecked(true);
            return;
        }
}

void Analyzer::selectElemsMap(int kind)
{
    if (QAbstractButton *b = elemMapKinds.button(kind))
        b->setChecked(true);
    Q_EMIT changedSelection();
}

// newElems reads the box while it builds the rows, so this is to be set before setTargetElements.
// Rows already there keep their order.
void Analyzer::setSortByAtomicNo(bool f)
{
    ui->SortByANo->setChecked(f);
}

// corTh takes th itself and not the text read back, so the digits the field does not show are
// kept. newCorTh, after an edit, can only take what the field says.
void Analyzer::setCorTh(double th)
{
    ui->CorTh->setText(sixDigits(th));
    corTh = th;
    recalcCorMap();
}

void Analyzer::setLCFRange(double start, double end)
{
    ui->LCFRange1->setText(sixDigits(start));
    ui->LCFRange2->setText(sixDigits(end));
}

void Analyzer::setLcfOld(bool f)
{
    ui->OldLCF->setChecked(f);
}

// Rows are only ever appended, which keeps three numbers valid: the index in refs, the button id
// derived from it and the entry in the view.
void Analyzer::addNewRef()
{
    auto *row = new LCFReference(ui->RefBase);
    refs.append(row);
    const int n = refs.size();
    static_cast<QGridLayout *>(ui->RefBase->layout())->addWidget(row, n - 1, 0);
    row->fileSelect()->setObjectName(QStringLiteral("XFS"));
    if (auto *select = row->fileSelect()->findChild<QPushButton *>(QStringLiteral("Select")))
        select->setText(tr("Select Ref%1").arg(n));
    // Only the first two rows start out in use; the third and later ones wait for the user.
    const bool used = n < 3;
    row->fileSelect()->setUse(used);
    row->spectrum()->shown = used;
    // The four rows the window starts with are 0 ... 3; later ones 8, 9, ..., after the ids 4
    // ... 7 of the residual maps and "Zansa", so that every button has an id of its own.
    imageSelector.addButton(row->showButton(), n <= 4 ? n - 1 : n + 3);
    // The legend names a reference by its file; entry 0 of the view is the fit.
    const int entry = analysisView->otherCount();
    // The count taken just before is the index this curve gets. The connection below keeps it for
    // the label, so the curves of the view must not be reordered or removed singly.
    analysisView->addOther(row->spectrum());
    connect(row, &LCFReference::newFileSelected, analysisView.get(), [this, row, entry]() {
        analysisView->setOtherLabel(entry, QFileInfo(row->fileSelect()->selectedPath()).fileName());
    });
    connect(row, &LCFReference::newDeltaE, this, &Analyzer::reAnalyzeSpectrum);
    connect(row, &LCFReference::fileRefused, this, &Analyzer::refFileRefused);
    fitRowsAreas();
    adjustSize();
    keepOnScreen();
}

void Analyzer::analyzeSpectrumFinished(LcfResult r)
{
    // With continuous access on, or for a reply that produced nothing, rows and curve keep what
    // they show; finished is emitted regardless, for those who wait on it.
    if (!contAccessFlag && r.produced) {
        for (const LcfRowShare &share : r.rowShares) {
            // The reply comes from another thread some time after the request, so the row number
            // is tested before it is used as an index.
            if (share.row >= 0 && share.row < refs.size()) {
                refs[share.row]->setRatio(share.fraction);
                refs[share.row]->setDMutShare(share.dMutShare);
            }
        }
        // Without an edge the earlier fitted curve stays. It is assigned in place because the view
        // holds the address of result.
        if (!r.noEdge)
            result = r.fitted;
        analysisView->update();
    }
    Q_EMIT finished();
}

void Analyzer::analyzeSpectrumElemsFinished(QVector<ElementAnalysis::RowResult> results)
{
    // A reply to a request made before the rows were rebuilt has results for other rows.
    if (results.size() == elems.size())
        showElemsResult(results);
    // Emitted for a reply that was dropped too, so that a waiting caller goes on.
    Q_EMIT analyzeElemsFinished();
}

void Analyzer::selectedNewRef(int)
{
    Q_EMIT changedSelection();
}

void Analyzer::selectedImgChanged(bool)
{
    Q_EMIT changedSelection();
}

// The maps that follow the DMut limits; ratioScaledMaps has those of the Ratio limits. The
// correlation, sum-up, processed and E-shift maps are in neither list, so applyScale leaves their
// scale as it is.
QVector<Analyzed2DRes *> Analyzer::dMutScaledMaps() const
{
    QVector<Analyzed2DRes *> maps { zansa.get(), raDMut.get(), raRest.get() };
    for (const LCFReference *r : refs)
        maps.append(r->map(0));
    for (const ElemCtrl *e : elems)
        for (int k = 0; k < ElementAnalysis::kindCount; ++k)
            maps.append(e->map(k));
    return maps;
}

QVector<Analyzed2DRes *> Analyzer::ratioScaledMaps() const
{
    QVector<Analyzed2DRes *> maps { raRatio.get() };
    for (const LCFReference *r : refs)
        maps.append(r->map(1));
    return maps;
}

// setPolicy also hands the FixedScale state to the maps. Without it only the limits are replaced,
// and a map that is not on a fixed scale goes on showing its own range.
void Analyzer::applyScale(bool setPolicy)
{
    const double dMin = fieldValue(ui->DMutScaleMin);
    const double dMax = fieldValue(ui->DMutScaleMax);
    const double rMin = fieldValue(ui->RatioScaleMin);
    const double rMax = fieldValue(ui->RatioScaleMax);
    const bool fixed = ui->FixedScale->isChecked();
    auto apply = [&](Analyzed2DRes *m, double lo, double hi) {
        if (setPolicy)
            m->fixedScale = fixed;
        m->scaleMin = lo;
        m->scaleMax = hi;
        // Only a map that was rendered is rendered again: a map never filled stays without an
        // image, so that it is not taken for a result.
        if (m->hasImg)
            m->genImg();
    };
    for (Analyzed2DRes *m : dMutScaledMaps())
        apply(m, dMin, dMax);
    for (Analyzed2DRes *m : ratioScaledMaps())
        apply(m, rMin, rMax);
    // The colour bar labels the map on display.
    ColorScale *bar = programColorScale();
    // displayMin and displayMax follow the policy set above: with limits 0 and 2 on a fixed scale
    // the bar reads 0 ... 2, otherwise the range of the map itself. No bar, or no rendered map,
    // leaves the labels alone.
    if (const Analyzed2DRes *shown = selectedMap(); bar && shown && shown->hasImg)
        bar->setScaleRange(shown->displayMin(), shown->displayMax());
    Q_EMIT changedSelection();
}

void Analyzer::scalePolicyChanged(bool)
{
    applyScale(true);
}

void Analyzer::scaleChanged()
{
    applyScale(false);
}

// Rebuilds the element rows from the names field. newElemRows goes out first, while the old rows
// and their maps still exist, so that its receivers can let go of them.
void Analyzer::newElems()
{
    Q_EMIT newElemRows();
    for (ElemCtrl *e : elems) {
        ui->AElemBaseFrame->layout()->removeWidget(e);
        // deleteLater removes the widget only when control is back in the event loop, so it is
        // hidden at once and does not show beside the new rows.
        e->hide();
        e->deleteLater();
    }
    elems.clear();
    lastElemResults.clear();
    // Deleted while the old buttons still live, which only lose their group. New groups let the
    // ids start at 0 again, matching the index in elems; on the first call both pointers are null
    // and delete does nothing.
    delete targetGroup;
    delete showGroup;
    targetGroup = new QButtonGroup(this);
    showGroup = new QButtonGroup(this);
    connect(showGroup, &QButtonGroup::idClicked, this, [this](int) { Q_EMIT changedSelection(); });
    const QVector<ElementAnalysis::RowSettings> rows
        = ElementAnalysis::rowsFromNames(ui->AElemNames->text(), ui->SortByANo->isChecked());
    for (int i = 0; i < rows.size(); ++i) {
        auto *row = new ElemCtrl(rows[i], ui->AElemBaseFrame);
        targetGroup->addButton(row->targetButton(), i);
        showGroup->addButton(row->showButton(), i);
        ui->AElemBaseFrame->layout()->addWidget(row);
        elems.append(row);
    }
    if (!elems.isEmpty()) {
        // New groups have nothing checked. The first row is chosen so that targetElem and
        // selectedMap have a row to work with.
        elems.first()->targetButton()->setChecked(true);
        elems.first()->showButton()->setChecked(true);
    }
    fitRowsAreas();
    adjustSize();
    keepOnScreen();
    analysisView->update();
    Q_EMIT changedSelection();
}

// Takes the ratios now shown as the standard of each row. The maps come after the loop, since
// recalcCorMap reads the settings of all the rows afresh.
void Analyzer::setElemsStd()
{
    for (int i = 0; i < elems.size(); ++i)
        elems[i]->setStdRatio(elems[i]->ratio());
    recalcCorMap();
}

// The ratios are gathered in the row order of elemSettings, so that the two lists match by index.
// When no correlation can be given, nothing is emitted and the number shown stays.
void Analyzer::calcCorrelation()
{
    QVector<double> ratios;
    for (const ElemCtrl *e : elems)
        ratios.append(e->ratio());
    if (const std::optional<double> cor = ElementAnalysis::correlation(elemSettings(), ratios))
        Q_EMIT setNewCorrelation(*cor);
}

// Makes both correlation maps from the ratio maps already measured, so a new threshold or standard
// needs no new analysis. The constructor calls it too, when there are no element rows yet.
void Analyzer::recalcCorMap()
{
    QVector<const Analyzed2DRes *> ratioMaps;
    for (const ElemCtrl *e : elems)
        ratioMaps.append(e->map(ElementAnalysis::Ratio));
    ElementAnalysis::recalcCorrelationMaps(
        elemSettings(), ratioMaps, *elemsCor, *elemsCorTh, corTh, [this](const AnalyzeCond &g) {
            // Progress by scan row: with y0 = 10 and y1 = 50, cy = 20 gives 25. An area of a
            // single row would divide by zero and reports 0 instead.
            setElemsProgress(g.y1 == g.y0 ? 0.0 : double(g.cy - g.y0) / (g.y1 - g.y0) * 100.0);
        });
    setElemsProgress(100.0);
    // Maps never prepared have nothing to show: they are left without an image.
    if (elemsCor->width() > 0)
        elemsCor->genImg();
    if (elemsCorTh->width() > 0)
        elemsCorTh->genImg();
    Q_EMIT changedSelection();
}

// The value is written back in the form it was read, so an entry that is no number visibly becomes
// a threshold of 0.
void Analyzer::newCorTh()
{
    corTh = fieldValue(ui->CorTh);
    ui->CorTh->setText(sixDigits(corTh));
    recalcCorMap();
}

void Analyzer::setCorrelation(double cor)
{
    // Stored ahead of the guard: a call that arrives during an update still leaves its value,
    // though the label is not touched.
    correlation = cor;
    if (corUpdating)
        return;
    corUpdating = true;
    ui->ElemsCorrelation->setText(sixDigits(cor));
    // Strict: a correlation equal to the threshold is not above it. The style sheet is set only
    // when the side changes, which spares a restyling for every new value.
    const bool above = cor > corTh;
    if (above != corAbove) {
        ui->ElemsCorrelation->setStyleSheet(above
                ? QStringLiteral("background-color: rgb(211, 255, 241);")
                : QStringLiteral("background-color: rgb(176, 192, 192);"));
        corAbove = above;
    }
    corUpdating = false;
}

// Slot of the button, which has no use for the result; a refusal is told in the debug output.
void Analyzer::processMaps()
{
    combineMaps();
}

// Combines Map 1 and Map 2 into the processed map and renders it. The result is false when an
// obstacle is found, with the reason in why if given; the processed map and the chosen operation
// then stay as they were. On success why is not written.
bool Analyzer::combineMaps(std::optional<MapProcessing::Op> chosen, QString *why)
{
    AnalyzeCond ac;
    bool ok = false;
    // The receiver answers through the two references, so it must be connected directly to have
    // filled them before the next line. Without a receiver ok stays false and the grid comes from
    // Map 1.
    Q_EMIT askAnalyzeCond(ac, ok);
    // Without images the maps themselves give the area, one box per pixel.
    if (!ok)
        ac = MapProcessing::wholeMapGrid(*eShiftMap1);
    const QString reason = MapProcessing::obstacle(*eShiftMap1, *eShiftMap2, ac);
    if (!reason.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Maps not processed: %1").arg(reason);
        if (why)
            *why = reason;
        return false;
    }
    // A given operation is put on the buttons and read back from them below, so that the window
    // shows the operation that was used, whoever asked for it.
    if (chosen)
        selectProcType(*chosen);
    MapProcessing::Op op = MapProcessing::Op::Sub;
    if (ui->ProcTypeSub->isChecked())
        op = MapProcessing::Op::Sub;
    else if (ui->ProcTypeDiv->isChecked())
        op = MapProcessing::Op::Div;
    else if (ui->ProcTypeMask->isChecked())
        op = MapProcessing::Op::Mask;
    MapProcessing::process(*eShiftMap1, *eShiftMap2, op, ac, *processed);
    processed->genImg();
    Q_EMIT changedSelection();
    return true;
}

void Analyzer::selectProcType(MapProcessing::Op op)
{
    switch (op) {
    case MapProcessing::Op::Sub:
        ui->ProcTypeSub->setChecked(true);
        break;
    case MapProcessing::Op::Div:
        ui->ProcTypeDiv->setChecked(true);
        break;
    case MapProcessing::Op::Mask:
        ui->ProcTypeMask->setChecked(true);
        break;
    }
}

void Analyzer::captureAsMap1()
{
    captureMap(0);
}

void Analyzer::captureAsMap2()
{
    captureMap(1);
}

// Copies the map on display into Map 1 (which 0) or Map 2 (any other value). It depends on the
// present mode and buttons, so a script selects the map before it captures.
bool Analyzer::captureMap(int which, QString *why)
{
    Analyzed2DRes &into = which == 0 ? *eShiftMap1 : *eShiftMap2;
    const Analyzed2DRes *shown = selectedMap();
    // A map never rendered would be captured as empty; the earlier capture is worth more.
    QString reason;
    if (!shown || !shown->hasImg || !shown->holdsData())
        reason = QStringLiteral("no map shown to capture");
    else if (shown == &into)
        reason = QStringLiteral("the map shown is Map %1 itself").arg(which + 1);
    if (!reason.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Nothing captured: %1").arg(reason);
        if (why)
            *why = reason;
        return false;
    }
    into.captureFrom(shown);
    // captureFrom copies the name as well, so the label tells where the values came from, for
    // example "a2d DMut".
    showMapFileName(which, into.name);
    return true;
}

void Analyzer::showMapFileName(int which, const QString &name)
{
    (which == 0 ? ui->Map1Name : ui->Map2Name)->setText(name);
}

void Analyzer::loadMapFile(int which, const QString &fname)
{
    EMPHeader header;
    // The receiver fills the map and the header through references before the signal returns.
    // Unless the header comes back ok, the label keeps the name shown before.
    Q_EMIT loadMap(fname, which == 0 ? *eShiftMap1 : *eShiftMap2, header);
    if (header.ok)
        showMapFileName(which, fname);
}

void Analyzer::noticedNewZ(double z)
{
    ui->DispZansa->setText(sixDigits(z));
}
