// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Body.h"

#include "acquisition/Analyzer2.h"
#include "acquisition/EOFSetup.h"
#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/SelectDataFilesAdditionalSetup.h"
#include "acquisition/SelectImgDialog.h"
#include "alignment/ImgProc.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "app/NumberFormat.h"
#include "app/ParamList.h"
#include "app/ReferenceTables.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "calibration/CalibCtrl.h"
#include "calibration/CalibrationRun.h"
#include "calibration/EShiftMapDialog.h"
#include "gui/ColorBar.h"
#include "gui/ContrastLevels.h"
#include "gui/CrossSView.h"
#include "gui/ImgDispA.h"
#include "gui/SaveDataCfg.h"
#include "gui/WindowKeeper.h"
#include "spectrum/FourierEngine.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QCloseEvent>
#include <QDebug>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolBox>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Gives the reason to a caller that asked for it, and false.
bool failWith(QString *why, const QString &reason)
{
    // A null why means the caller wants just the result, so the reason is dropped.
    if (why)
        *why = reason;
    // The constant result lets a caller refuse in a single return statement.
    return false;
}

// QToolBox shows each page in a scroll area that keeps the page's height from the first time
// it is asked, before the texts are translated (Japanese buttons are taller): the tool box is
// given the room of its tallest page, so that no page scrolls inside the control column.
void fitToolBoxToPages(QToolBox *box)
{
    const QList<QScrollArea *> areas = box->findChildren<QScrollArea *>();
    const auto shown
        = std::find_if(areas.cbegin(), areas.cend(), [](QScrollArea *a) { return !a->isHidden(); });
    if (shown == areas.cend())
        return;
    int tallest = 0;
    for (int i = 0; i < box->count(); ++i)
        tallest = std::max(tallest, box->widget(i)->sizeHint().height());
    box->setMinimumHeight(box->sizeHint().height() - (*shown)->sizeHint().height() + tallest);
}

// A colour ramp's name as the selector under the colour bar shows it.
QString rampText(ColorScale::Ramp ramp)
{
    switch (ramp) {
    case ColorScale::Ramp::Grey:
        return Body::tr("Grey");
    case ColorScale::Ramp::Hot:
        return Body::tr("Hot");
    case ColorScale::Ramp::Viridis:
        return Body::tr("Viridis");
    }
    return ColorScale::rampName(ramp);
}

} // namespace

Body::Body(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Body)
{
    spectrumHelper.setMaxThreadCount(1);
    loadEdgeTable();
    qRegisterMetaType<CmdLine>("CmdLine");
    ExCmdTable::registerMetaType();
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<Hdf5Source>("Hdf5Source");
    qRegisterMetaType<Hdf5MeasurementCheck>("Hdf5MeasurementCheck");
    qRegisterMetaType<XafsSpectrum>("XafsSpectrum");
    qRegisterMetaType<SuggestElm>("SuggestElm");
    qRegisterMetaType<XafsSpectrum *>("XafsSpectrum*");

    ui->setupUi(this);
    setProgramColorScale(ui->CBar->scale());
    ui->CBarAll->setText(tr("Set All"));
    connect(ui->CBar, &ColorBar::cBarUpdating, this, &Body::cBarUpdating);
    connect(ui->CBarAll, &QPushButton::clicked, this, &Body::cBarUpdated);
    connect(ui->CBarAuto, &QPushButton::clicked, this, &Body::cBarAuto);
    // The selector shows the ramps' names in the interface's language; scripts
    // (cbar_set_ramp) keep the English ones, which each item holds.
    for (const ColorScale::Ramp r :
        { ColorScale::Ramp::Grey, ColorScale::Ramp::Hot, ColorScale::Ramp::Viridis })
        ui->CBarRamp->addItem(rampText(r), ColorScale::rampName(r));
    connect(ui->CBarRamp, QOverload<int>::of(&QComboBox::activated), this, &Body::cBarRampChosen);
    ui->CBar->showScale(&i1.contrast);
    imageKinds.setExclusive(true);
    imageKinds.addButton(ui->ShowData, 0);
    imageKinds.addButton(ui->ShowI0, 1);
    imageKinds.addButton(ui->ShowShiftMap, 2);
    imageKinds.addButton(ui->ShowResAnalysis, 3);
    for (XafsFileSelect *totalI0 : { ui->TotalI0ofI1XAFS, ui->TotalI0ofI0XAFS }) {
        totalI0->setMaxSelectBW(50);
        totalI0->setMaxClearBW(50);
    }
    ui->HCross->orientation = 0;
    ui->VCross->orientation = 1;
    ui->ShowAnalyzer2->setVisible(settings().ShowAnalyzer2Button);
    i1.panel = ui->SelectI1Files;
    i0.panel = ui->SelectI0Files;

    newElmSuggested();
    connect(ui->SuggestingElm, &QLineEdit::editingFinished, this, &Body::newElmSuggested);
    connect(ui->SuggestingEdge, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &Body::newEdgeSuggested);

    // The interpreter waits for each command in its own thread; every connection between it
    // and the windows crosses threads and is queued, with the CmdLine copied into the event.
    dispatcher = std::make_unique<BatchDispatcher>(settings().DataRoot);
    dispatcher->moveToThread(&batchThread);
    batchCtrl = std::make_unique<BatchCtrl>();
    batchCtrl->attachInterpreter(dispatcher.get());
    connect(ui->BatchCtrlB, &QPushButton::clicked, batchCtrl.get(), &BatchCtrl::show);
    connect(dispatcher.get(), &BatchDispatcher::execCmdSig, this, &Body::execCmdSlot);
    connect(this, &Body::finishBatchExec, dispatcher.get(), &BatchDispatcher::finishBatchExec);
    batchThread.start(QThread::InheritPriority);

    // Each stack is read in a thread of its own; frames and completions come back queued,
    // in the order the loader sent them, and a frame's ownership passes to this window.
    startStack(i1, tr("I1 Data"));
    startStack(i0, tr("I0 Data"));
    connect(this, &Body::loadI1Files, i1.loader, &LoadTiff::loadTiffs);
    // The stack's own slot first: its summary line and any error reach the log before the
    // script is told to go on.
    connect(i1.loader, &LoadTiff::loaded, this, &Body::loadedI1);
    connect(i1.loader, &LoadTiff::finishLoadFiles, this, &Body::finishedLoadI1Files);
    connect(
        i1.loader, &LoadTiff::finishLoadFiles, this, [this](EX_CMD_ID id) { loadEnded(i1, id); });
    connect(this, &Body::loadI1Hdf5, i1.loader, &LoadTiff::loadHdf5Source);
    // A measurement is checked in the I1 loader's thread, which may wait for the checker.
    connect(this, &Body::checkHdf5Measurement, i1.loader, &LoadTiff::checkHdf5Measurement);
    connect(i1.loader, &LoadTiff::hdf5MeasurementChecked, this, &Body::measurementChecked);
    connect(this, &Body::loadI0Files, i0.loader, &LoadTiff::loadTiffs);
    connect(this, &Body::loadI0Hdf5, i0.loader, &LoadTiff::loadHdf5Source);
    // What a request brought, and that an HDF5 one may clear its stack, reach the stack
    // before its completion.
    for (Stack *stack : { &i1, &i0 }) {
        connect(stack->loader, &LoadTiff::requestEnded, this,
            [stack](int expected, int loaded, const QString &refusal) {
                stack->expectedFrames = expected;
                stack->loadedFrames = loaded;
                stack->loadRefusal = refusal;
            });
        connect(stack->loader, &LoadTiff::hdf5Ready, this,
            [this, stack](bool newFile) { hdf5Ready(*stack, newFile); });
    }
    connect(i0.loader, &LoadTiff::loaded, this, &Body::loadedI0);
    connect(i0.loader, &LoadTiff::finishLoadFiles, this, &Body::finishedLoadI0Files);
    connect(
        i0.loader, &LoadTiff::finishLoadFiles, this, [this](EX_CMD_ID id) { loadEnded(i0, id); });
    connect(i1.panel, &SelectDataFiles::filesSelected, this, &Body::readI1Files);
    // An HDF5 file chosen in a panel: the white field is the I0 stack's part of a measurement.
    i0.panel->setHdf5Part(Hdf5Measurement::White);
    for (Stack *stack : { &i1, &i0 }) {
        connect(stack->panel, &SelectDataFiles::hdf5Selected, this,
            [this, stack](const QString &file, const QString &dataset, const QString &energies,
                bool newFile) { readHdf5(*stack, file, dataset, energies, newFile); });
    }
    connect(i0.panel, &SelectDataFiles::filesSelected, this, &Body::readI0Files);
    connect(i1.panel, &SelectDataFiles::clear, this, &Body::clearI1Files);
    connect(i0.panel, &SelectDataFiles::clear, this, &Body::clearI0Files);
    connect(i1.panel, &SelectDataFiles::currentIndexChanged, this, &Body::showData);
    connect(i1.panel, &SelectDataFiles::selectionChanged, this,
        [this](int idx) { followSelection(i1, idx); });
    connect(i0.panel, &SelectDataFiles::selectionChanged, this,
        [this](int idx) { followSelection(i0, idx); });

    connect(ui->ShowData, &QRadioButton::toggled, this, &Body::selectedDataI0);
    connect(ui->Prev, &QToolButton::clicked, this, &Body::prev);
    connect(ui->Next, &QToolButton::clicked, this, &Body::next);
    // Dragging, a click on the groove, the keys and the wheel are all actions; values that the
    // program sets (showData, the stack's length) are not, so no frame is shown twice.
    connect(ui->SeekBar, &QSlider::actionTriggered, this,
        [this](int) { sliderMoved(ui->SeekBar->sliderPosition()); });
    connect(ui->ImgNo, &QLineEdit::returnPressed, this, &Body::imageNumberEntered);
    // Left without Enter, the field does not keep a number that is not the frame shown.
    connect(ui->ImgNo, &QLineEdit::editingFinished, this, [this] {
        if (ui->ImgNo->isModified())
            ui->ImgNo->setText(QString::number(shownImageNumber()));
    });
    connect(ui->ZoomIn, &QPushButton::clicked, ui->dispA, &ImgDispA::setViewWAsSelectedArea);
    connect(ui->ResetScale, &QPushButton::clicked, ui->dispA, &ImgDispA::resetImageViewWindow);
    connect(ui->KeepAspect, &QCheckBox::toggled, ui->dispA, &ImgDispA::setKeepAspect);
    ui->dispA->setKeepAspect(ui->KeepAspect->isChecked());
    connect(ui->dispA, &ImgDispA::mouseMoved, this,
        QOverload<double, double>::of(&Body::showXafsSpectrum));
    connect(ui->dispA, &ImgDispA::drawImage2, this, &Body::draw);
    connect(ui->dispA, &ImgDispA::mouseMoved0, this, &Body::onMouseMovedInDispA);
    setUpCalibration();
    eShiftMap->describe(QStringLiteral("energy shift"), QStringLiteral("eV"));
    setUpAnalyzer();
    connect(ui->ShowShiftMap, &QRadioButton::toggled, this, &Body::showShiftMap);
    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked());
    connect(ui->ShowResAnalysis, &QRadioButton::toggled, this, &Body::showResAnalysis);
    connect(ui->CheckVals, &QPushButton::clicked, this, &Body::showAnalyzedVals);
    setUpSpectrumWindows();
    saveDataCfg = std::make_unique<SaveDataCfg>();
    connect(ui->SaveDataCfgB, &QPushButton::clicked, saveDataCfg.get(), &SaveDataCfg::show);
    connect(ui->SaveImage, &QPushButton::clicked, this, &Body::showSaveImageDialog);
    connect(ui->SaveData, &QPushButton::clicked, this, &Body::showSaveDataDialog);
    connect(ui->SaveEachSpectrum, &QPushButton::clicked, this, &Body::showSaveSpectraDialog);
    setUpImgProc();

    setUpDark();
    setUpWindowPlaces();
    fitToolBoxToPages(ui->ToolBox);

    // Last: the configuration's "batch" lines run as one script once the event loop runs.
    Q_EMIT batchCtrl->doDispatchCmds(globalParams().restsOf(QStringLiteral("batch")));
}

void Body::setUpWindowPlaces()
{
    keeper = new WindowKeeper(this, ui->dispA);
    // Keys of the remembered settings: they stay when a window's title is translated.
    const QVector<QPair<QWidget *, const char *>> tools = {
        { specPane.get(), "SpectrumAtPosition" },
        { bgSelect.get(), "BackgroundFile" },
        { bgPane.get(), "BackgroundSpectrum" },
        { calibCtrl.get(), "Calibration" },
        { analyzer.get(), "Analyzer" },
        { analyzer->view(), "AnalyzingSpectrum" },
        { analyzer2.get(), "Analyzer2" },
        { imgProc.get(), "ImageProcessor" },
        { batchCtrl.get(), "Batch" },
        { saveDataCfg.get(), "SaveDataConfiguration" },
        { i1.panel->eofSetup(), "I1EnergySetup" },
        { i1.panel->additionalSetup(), "I1AdditionalSetup" },
        { i0.panel->eofSetup(), "I0EnergySetup" },
        { i0.panel->additionalSetup(), "I0AdditionalSetup" },
    };
    for (const auto &t : tools)
        keeper->addTool(t.first, QString::fromLatin1(t.second));
    keeper->addCheckBox(ui->KeepAspect, QStringLiteral("KeepAspect"));
}

Body::~Body()
{
    // The calibration's tasks read the frames: they end before anything goes.
    calibRun.reset();
    imgProc.reset();
    // The loaders colour new frames through the program's scale: stop them before the bar goes.
    ui->dispA->clearFrame();
    ui->dispA->setOverlayMap(nullptr);
    // The analysis worker may be reading frames for a batch: it is stopped and joined first.
    analyzer.reset();
    stopStack(i1);
    stopStack(i0);
    deleteFrames(retiredFrames);
    setProgramColorScale(nullptr);
    batchThread.quit();
    batchThread.wait();
}

// The signal goes out before the event is accepted, so directly connected listeners act while the
// window is still open.
void Body::closeEvent(QCloseEvent *event)
{
    Q_EMIT finishing();
    event->accept();
}

// Every choice other than ShowData counts as I0, so this returns the I0 stack even while the shift
// map or an analysis result is selected.
Body::Stack &Body::shownStack()
{
    return ui->ShowData->isChecked() ? i1 : i0;
}

// This can differ from selectedFrame: the display keeps its frame when the selection moves to an
// index that has no frame, or moves while a stack is loading.
TiffData *Body::frameOnScreen() const
{
    return ui->dispA->shownFrame();
}

// The panel's index can be -1 or lie beyond the frames loaded so far; both give null, which
// callers must expect.
TiffData *Body::selectedFrame(const Stack &stack) const
{
    const int current = stack.panel->currentIndex();
    return current >= 0 && current < stack.frames.size() ? stack.frames.at(current) : nullptr;
}

void Body::showData(int no)
{
    ui->SeekBar->setValue(no);
    ui->ImgNo->setText(QString::number(no));
    const Stack &s = shownStack();
    if (no < 0 || no >= s.frames.size())
        return;
    TiffData *frame = s.frames.at(no);
    const TiffData *first = s.frames.first();
    ui->dispA->showFrame(frame, QSize(first->width, first->height));
    // The neighbours, which browsing shows next; not while a stack streams in, when the latest
    // frame is shown as it comes (the end of the load asks for them).
    if (s.requestsUnderWay == 0 && !s.loader->isBusy())
        ui->dispA->prefetchAround(s.frames, no);
    ui->dispA->update();
    ui->ImgNo->setToolTip(frame->fileName);
    giveProcData();
}

void Body::seekImage(int imgNo)
{
    showData(imgNo);
}

// The signal's argument is ignored, as shownStack reads the button itself; the display then
// changes to the other stack's own current index.
void Body::selectedDataI0(bool)
{
    showData(shownStack().panel->currentIndex());
}

// While a stack streams in without "Show Latest Image on Load", browsing moves the selection
// only, so that no frame is painted per arriving file; otherwise the display follows the
// selection (followSelection).
void Body::prev()
{
    shownStack().panel->prev();
}

void Body::next()
{
    shownStack().panel->next();
}

void Body::imageNumberEntered()
{
    const QString typed = ui->ImgNo->text().trimmed();
    bool isNumber = false;
    const int no = typed.toInt(&isNumber);
    const Stack &s = shownStack();
    const QString name = QLatin1String(s.name);
    QString why;
    if (!isNumber)
        why = QStringLiteral("Img. No.: \"%1\" is not a frame number").arg(typed);
    else if (s.frames.isEmpty())
        why = QStringLiteral("Img. No.: the %1 stack has no frames").arg(name);
    else if (no < 0 || no >= s.frames.size())
        why = QStringLiteral("Img. No.: %1 is not a frame of the %2 stack (0 to %3)")
                  .arg(no)
                  .arg(name)
                  .arg(s.frames.size() - 1);
    if (!why.isEmpty()) {
        ui->ImgNo->setText(QString::number(shownImageNumber()));
        refuse(why);
        return;
    }
    seekImage(no);
}

int Body::shownImageNumber() const
{
    const Stack &s = ui->ShowData->isChecked() ? i1 : i0;
    const int idx = s.frames.indexOf(frameOnScreen());
    return idx >= 0 ? idx : ui->SeekBar->value();
}

void Body::sliderMoved(int idx)
{
    Stack &s = shownStack();
    const bool panelMoves = s.panel->currentIndex() != idx;
    s.panel->select(idx);
    // A panel already at idx says nothing, while the display may show another frame (after
    // seek_image): it catches up as it would have.
    if (!panelMoves && frameOnScreen() != s.frames.value(idx))
        followSelection(s, idx);
    // Beyond the shown stack (I0 shown with fewer frames than I1, or nothing loaded) the
    // marker stays where it is.
    if (idx < 0 || idx >= s.frames.size())
        return;
    specPane->setMarker(s.frames.at(idx)->energy);
    specPane->update();
}

void Body::followSelection(Stack &stack, int idx)
{
    // Signals of the stack not on display are dropped, and so is a cleared selection; while the
    // loader is busy, the selection moves without repainting.
    if (&stack != &shownStack() || idx < 0 || stack.loader->isBusy())
        return;
    // With "Show Latest Image on Load" on, the I1 panel's own signal has shown it already.
    if (&stack == &i1 && stack.panel->showLatest() && frameOnScreen() == stack.frames.value(idx))
        return;
    showData(idx);
}

Body::ShownPicture Body::shownPicture()
{
    ShownPicture shown;
    const ImgDispA *d = ui->dispA;
    if (d->isOverlayerShown()) {
        Analyzed2DRes *map = d->overlayMap();
        if (!map)
            return shown;
        shown.scale = &map->colourScale();
        if (map->hasImg || map->holdsData()) {
            shown.map = map;
            shown.min = map->displayMin();
            shown.max = map->displayMax();
        }
        return shown;
    }
    TiffData *frame = frameOnScreen();
    if (!frame) {
        shown.scale = &shownStack().contrast;
        return shown;
    }
    shown.scale = frame->cBar ? frame->cBar : programColorScale();
    shown.frame = frame;
    shown.min = frame->minValue;
    shown.max = frame->maxValue;
    return shown;
}

void Body::followShownPicture()
{
    ColorScale *scale = shownPicture().scale;
    ui->CBar->showScale(scale ? scale : &shownStack().contrast);
    const int ramp = ui->CBarRamp->findData(ColorScale::rampName(ui->CBar->scale()->ramp()));
    if (ui->CBarRamp->currentIndex() != ramp) {
        const QSignalBlocker quiet(ui->CBarRamp);
        ui->CBarRamp->setCurrentIndex(ramp);
    }
}

void Body::cBarUpdating()
{
    // This runs while a handle is being moved, so only what is on screen is recoloured; the whole
    // stack would take too long per step.
    regenerateImages(false);
}

void Body::cBarUpdated()
{
    followShownPicture();
    const ColorScale *scale = ui->CBar->scale();
    qDebug() << "cBarUpdated" << scale->scaleMin() << scale->scaleMax();
    regenerateImages(true);
}

void Body::regenerateImages(bool all)
{
    followShownPicture();
    if (ui->dispA->isOverlayerShown()) {
        // The map on display, whichever button put it there.
        if (Analyzed2DRes *map = ui->dispA->overlayMap(); map && (map->holdsData() || map->hasImg))
            map->genImg();
    } else {
        const Stack &s = shownStack();
        const int current = s.panel->currentIndex();
        TiffData *onScreen = frameOnScreen();
        if (all && current >= 0) {
            // Each picture is made with the contrast of now when it is next shown.
            for (TiffData *frame : s.frames)
                frame->followScale();
            if (onScreen)
                onScreen->makeImage();
        } else if (onScreen) {
            onScreen->makeImage();
        }
    }
    ui->dispA->update();
}

bool Body::setContrastLevels(double lo, double hi, QString *why)
{
    followShownPicture();
    const ShownPicture shown = shownPicture();
    if (!shown.frame && !shown.map)
        return failWith(why, QStringLiteral("no image shown"));
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return failWith(why,
            QStringLiteral("the levels %1 and %2 are not both numbers")
                .arg(QString::number(lo), QString::number(hi)));
    if (!(lo < hi))
        return failWith(why,
            QStringLiteral("the low level %1 is not below the high level %2")
                .arg(QString::number(lo), QString::number(hi)));
    double lower = 0.0;
    double upper = 1.0;
    bool clamped = false;
    if (!ContrastLevels::handlesFor(shown.min, shown.max, lo, hi, lower, upper, &clamped))
        return failWith(why,
            QStringLiteral("levels %1 to %2 lie outside the image's range %3 to %4")
                .arg(QString::number(lo), QString::number(hi), QString::number(shown.min),
                    QString::number(shown.max)));
    if (clamped) {
        qDebug().noquote() << QStringLiteral("contrast levels %1 to %2 kept within the image's "
                                             "range %3 to %4")
                                  .arg(QString::number(lo), QString::number(hi),
                                      QString::number(shown.min), QString::number(shown.max));
    }
    shown.scale->setHandles(lower, upper);
    regenerateImages(false);
    return true;
}

bool Body::autoContrast(double p, QString *why)
{
    if (!(p >= 0.0 && p <= 50.0))
        return failWith(
            why, QStringLiteral("percentile %1 is not within 0 to 50").arg(QString::number(p)));
    followShownPicture();
    const ShownPicture shown = shownPicture();
    double lo = 0.0;
    double hi = 0.0;
    const bool found = shown.map
        ? ContrastLevels::percentiles(*shown.map, p, lo, hi)
        : shown.frame && ContrastLevels::percentiles(*shown.frame, p, lo, hi);
    if (!found)
        return failWith(why, QStringLiteral("no image shown"));
    double lower = 0.0;
    double upper = 1.0;
    // Percentiles lie within the range (a fixed map scale may cut them); equal ones (a flat
    // image) give equal handles.
    if (!ContrastLevels::handlesFor(shown.min, shown.max, lo, hi, lower, upper)) {
        if (!(shown.min < shown.max))
            return failWith(why, QStringLiteral("the image shown has a single value"));
        lower = upper = std::clamp((lo - shown.min) / (shown.max - shown.min), 0.0, 1.0);
    }
    qDebug().noquote() << QStringLiteral("contrast at the %1 and %2 percentiles: %3 to %4")
                              .arg(QString::number(p), QString::number(100.0 - p),
                                  QString::number(lo), QString::number(hi));
    shown.scale->setHandles(lower, upper);
    regenerateImages(false);
    return true;
}

void Body::cBarAuto()
{
    // This asks for the 0.5 and 99.5 percentiles. A button has no caller to report to, so a
    // refusal goes to the log.
    QString why;
    if (!autoContrast(0.5, &why))
        qDebug().noquote() << QStringLiteral("Auto contrast not set: %1").arg(why);
}

void Body::alignProfiles()
{
    const ImgDispA *d = ui->dispA;
    const QRectF v = d->viewWindow();
    const QRectF t = d->targetRect();
    if (v.width() == 0.0 || v.height() == 0.0 || t.isEmpty()) {
        ui->HCross->clearAbscissaWindow();
        ui->VCross->clearAbscissaWindow();
        return;
    }
    // Widget pixels of the display in each view's own: whatever the layout, an image column
    // stands above its point of the row profile, an image row beside its point of the column's.
    const QPoint origin = d->mapToGlobal(QPoint(0, 0));
    const double hx = ui->HCross->mapFromGlobal(origin).x();
    const double vy = ui->VCross->mapFromGlobal(origin).y();
    ui->HCross->setAbscissaWindow(v.x(), v.x() + v.width(), hx + t.left(), hx + t.right());
    // The column profile's abscissa is image height - row: the view's bottom edge is its
    // lower end.
    ui->VCross->setAbscissaWindow(
        imgHeight - (v.y() + v.height()), imgHeight - v.y(), vy + t.bottom(), vy + t.top());
}

bool Body::setColourRamp(const QString &name, QString *why)
{
    ColorScale::Ramp ramp = ColorScale::Ramp::Grey;
    if (!ColorScale::rampFromName(name, ramp))
        return failWith(why,
            QStringLiteral("no colour ramp \"%1\" (%2)")
                .arg(name, ColorScale::rampNames().join(QStringLiteral(", "))));
    followShownPicture();
    ColorScale *scale = ui->CBar->scale();
    scale->setRamp(ramp);
    if (!ui->dispA->isOverlayerShown()) {
        // The stack's other frames take the ramp when they are next shown.
        TiffData *onScreen = frameOnScreen();
        for (TiffData *frame : shownStack().frames) {
            if (frame != onScreen && frame->cBar == scale)
                frame->forgetContrast();
        }
    }
    regenerateImages(false);
    return true;
}

void Body::cBarRampChosen(int index)
{
    if (index >= 0 && index < ui->CBarRamp->count())
        setColourRamp(ui->CBarRamp->itemData(index).toString());
}

void Body::draw(QPainter *p)
{
    alignProfiles();
    const ChCoord &c = ui->dispA->coord();
    // The overlays belong to the image: nothing of them in the letterbox beside it.
    p->save();
    p->setClipRect(ui->dispA->targetRect(), Qt::IntersectClip);
    // Rectangles cover (x, y) to (x + w - 1, y + h - 1) on the screen.
    auto rect = [&](double x, double y, double w, double h) {
        p->drawRect(QRectF(c.realToScreenX(x), c.realToScreenY(y), c.realToScreenW(w) - 1,
            c.realToScreenH(h) - 1));
    };

    // In floating point: a half width typed as large as an int can be must not overflow.
    const double hx = std::abs(double(ui->HWidth->text().toInt()));
    const double hy = std::abs(double(ui->VWidth->text().toInt()));
    p->setPen(QPen(QColor(255, 0, 0), 2));
    rect(curX - hx, curY - hy, 2 * hx + 1, 2 * hy + 1);

    p->setPen(QColor(192, 192, 0));
    p->drawLine(QPointF(c.realToScreenX(curX), c.realToScreenY(0)),
        QPointF(c.realToScreenX(curX), c.realToScreenY(imgHeight)));
    p->drawLine(QPointF(c.realToScreenX(0), c.realToScreenY(curY)),
        QPointF(c.realToScreenX(imgWidth), c.realToScreenY(curY)));

    const ImgDispA *d = ui->dispA;
    if (d->isSelecting() || d->isSelected()) {
        const QRectF a = d->selectedArea();
        p->setPen(QColor(192, 192, 255));
        rect(a.x(), a.y(), a.width(), a.height());
        ui->BoxSize->setText(QString::asprintf("(% 4d, % 4d)-(% 4d, % 4d)", int(a.x()), int(a.y()),
            int(a.x() + a.width()), int(a.y() + a.height())));
    } else {
        ui->BoxSize->setText(QStringLiteral("(-,-)-(-,-)"));
    }
    drawDarkAreas(p);
    p->restore();
    followShownPicture();
    ui->CBar->update();
}

void Body::onMouseMovedInDispA()
{
    const ImgDispA *d = ui->dispA;
    const QPoint m = d->mouseState().currentPos();
    const int ix = int(d->coord().screenToRealX(m.x()));
    const int iy = int(d->coord().screenToRealY(m.y()));
    // Each profile sums a band as wide as the spectrum box across it and 3 pixels along it.
    const bool shownIsI1 = ui->ShowData->isChecked();
    ui->HCross->profile = rowProfile(iy, 1, ui->VWidth->text().toInt(), shownIsI1);
    ui->VCross->profile = columnProfile(ix, ui->HWidth->text().toInt(), 1, shownIsI1);
    ui->HCross->marker = ix;
    ui->VCross->marker = imgHeight - iy;
    ui->HCross->update();
    ui->VCross->update();
    // The value of the picture shown, in its unit.
    if (const Analyzed2DRes *map = ui->dispA->overlayMap(); d->isOverlayerShown() && map) {
        // Shifts are read to the hundredth of an eV or better; fractions and jumps to two digits.
        const bool shift = map == eShiftMap.get();
        const QString unit = map->shownUnit();
        const QString value = groupedDigits(map->shownValueAt(ix, iy), shift ? 4 : 2);
        ui->Value->setText(unit.isEmpty() ? value : value + QLatin1Char(' ') + unit);
    } else {
        if (const TiffData *frame = frameOnScreen())
            ui->Value->setText(groupedDigits(frame->value(ix, iy), 4));
        showDarkValue(ix, iy);
    }
}

// Logs one line per pixel, with the stored value beside the processed one, so a map of 1000 x 1000
// pixels makes a million lines.
void Body::showAnalyzedVals()
{
    const Analyzed2DRes *map = analyzer->selectedMap();
    if (!map)
        return;
    qDebug().noquote() << "vals of " + map->name;
    for (int y = 0; y < map->height(); ++y)
        for (int x = 0; x < map->width(); ++x)
            qDebug().noquote() << QString::asprintf(
                "%4d %4d %15.6f %15.6f", x, y, map->valueAt(x, y), map->procAt(x, y));
}

void Body::newEdgeSuggested(int)
{
    // The edge is read from the combo box there, so a change of edge and a change of element share
    // one calculation.
    newElmSuggested();
}

void Body::newElmSuggested()
{
    const int z = atomicNumberOf(ui->SuggestingElm->text());
    // Text that gives no atomic number leaves the energy field with its earlier content.
    if (z < 1)
        return;
    ui->SuggestingEeV->setText(sixDigits(edgeEnergy(z, ui->SuggestingEdge->currentIndex())));
}

void Body::showShiftMap(bool)
{
    // A map that holds no data is not shown; the display keeps the stack.
    if (!eShiftMap->holdsData())
        return;
    // Going from the shift map to the analysis result also calls this slot, so the other button
    // counts as well; otherwise the overlay would be switched off here.
    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked() || ui->ShowResAnalysis->isChecked());
    ui->dispA->setOverlayMap(eShiftMap.get());
    ui->dispA->update();
}

void Body::startCollectQInfo() { }
