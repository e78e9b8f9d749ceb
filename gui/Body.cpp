// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Body.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "gui/ColorBar.h"
#include "gui/CrossSView.h"
#include "gui/ImgDispA.h"
#include "spectrum/FourierEngine.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QCloseEvent>
#include <QDebug>
#include <QPainter>

#include <cstdlib>

Body::Body(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Body)
{
    loadEdgeTable();
    qRegisterMetaType<CmdLine>("CmdLine");
    ExCmdTable::registerMetaType();
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
    qRegisterMetaType<XafsSpectrum>("XafsSpectrum");
    qRegisterMetaType<SuggestElm>("SuggestElm");
    qRegisterMetaType<XafsSpectrum *>("XafsSpectrum*");

    ui->setupUi(this);
    setProgramColorScale(ui->CBar->scale());
    ui->CBarAll->setText(tr("Set All"));
    connect(ui->CBar, &ColorBar::cBarUpdating, this, &Body::cBarUpdating);
    connect(ui->CBarAll, &QPushButton::clicked, this, &Body::cBarUpdated);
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
    connect(i1.loader, &LoadTiff::loaded, this, &Body::loadedI1);
    connect(i1.loader, &LoadTiff::finishLoadFiles, this, &Body::finishBatchExec);
    connect(i1.loader, &LoadTiff::finishLoadFiles, this, &Body::finishedLoadI1Files);
    connect(this, &Body::loadI0Files, i0.loader, &LoadTiff::loadTiffs);
    connect(i0.loader, &LoadTiff::loaded, this, &Body::loadedI0);
    connect(i0.loader, &LoadTiff::finishLoadFiles, this, &Body::finishBatchExec);
    connect(i0.loader, &LoadTiff::finishLoadFiles, this, &Body::finishedLoadI0Files);
    connect(i1.panel, &SelectDataFiles::filesSelected, this, &Body::readI1Files);
    connect(i0.panel, &SelectDataFiles::filesSelected, this, &Body::readI0Files);
    connect(i1.panel, &SelectDataFiles::clear, this, &Body::clearI1Files);
    connect(i0.panel, &SelectDataFiles::clear, this, &Body::clearI0Files);
    connect(i1.panel, &SelectDataFiles::currentIndexChanged, this, &Body::showData);

    connect(ui->ShowData, &QRadioButton::toggled, this, &Body::selectedDataI0);
    connect(ui->Prev, &QToolButton::clicked, this, &Body::prev);
    connect(ui->Next, &QToolButton::clicked, this, &Body::next);
    connect(ui->SeekBar, &QSlider::sliderMoved, this, &Body::sliderMoved);
    connect(ui->ZoomIn, &QPushButton::clicked, ui->dispA, &ImgDispA::setViewWAsSelectedArea);
    connect(ui->ResetScale, &QPushButton::clicked, ui->dispA, &ImgDispA::resetImageViewWindow);
    connect(ui->dispA, &ImgDispA::mouseMoved, this,
        QOverload<double, double>::of(&Body::showXafsSpectrum));
    connect(ui->dispA, &ImgDispA::drawImage2, this, &Body::draw);
    connect(ui->dispA, &ImgDispA::mouseMoved0, this, &Body::onMouseMovedInDispA);
    connect(ui->ShowShiftMap, &QRadioButton::toggled, this, &Body::showShiftMap);
    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked());
    connect(ui->ShowResAnalysis, &QRadioButton::toggled, this, &Body::showResAnalysis);
    connect(ui->CheckVals, &QPushButton::clicked, this, &Body::showAnalyzedVals);
    setUpSpectrumWindows();

    // Last: the configuration's "batch" lines run as one script once the event loop runs.
    Q_EMIT batchCtrl->doDispatchCmds(globalParams().restsOf(QStringLiteral("batch")));
}

Body::~Body()
{
    // The loaders colour new frames through the program's scale: stop them before the bar goes.
    ui->dispA->clearFrame();
    stopStack(i1);
    stopStack(i0);
    setProgramColorScale(nullptr);
    batchThread.quit();
    batchThread.wait();
}

void Body::closeEvent(QCloseEvent *event)
{
    Q_EMIT finishing();
    event->accept();
}

Body::Stack &Body::shownStack()
{
    return ui->ShowData->isChecked() ? i1 : i0;
}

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
    ui->dispA->showFrame(frame);
    ui->dispA->update();
    ui->ImgNo->setToolTip(frame->fileName);
}

void Body::seekImage(int imgNo)
{
    showData(imgNo);
}

void Body::selectedDataI0(bool)
{
    showData(shownStack().panel->currentIndex());
}

// The display follows the panel only through the I1 panel's currentIndexChanged, which it
// sends while "Show Latest Image on Load" is on.
void Body::prev()
{
    shownStack().panel->prev();
}

void Body::next()
{
    shownStack().panel->next();
}

void Body::sliderMoved(int idx)
{
    shownStack().panel->select(idx);
}

void Body::cBarUpdating()
{
    regenerateImages(false);
}

void Body::cBarUpdated()
{
    const ColorScale *scale = ui->CBar->scale();
    qDebug() << "cBarUpdated" << scale->scaleMin() << scale->scaleMax();
    regenerateImages(true);
}

void Body::regenerateImages(bool all)
{
    // The energy-shift map and the result maps are recoloured here once they exist.
    if (!ui->ShowShiftMap->isChecked() && !ui->ShowResAnalysis->isChecked()) {
        const Stack &s = shownStack();
        const int current = s.panel->currentIndex();
        if (all && current >= 0) {
            for (TiffData *frame : s.frames)
                frame->makeImage();
        } else if (TiffData *frame = all ? nullptr : selectedFrame(s)) {
            frame->makeImage();
        }
    }
    ui->dispA->update();
}

void Body::draw(QPainter *p)
{
    const ChCoord &c = ui->dispA->coord();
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
    }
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
    // The result maps' read-out joins here when they exist.
    if (!ui->ShowResAnalysis->isChecked()) {
        if (const TiffData *frame = selectedFrame(shownStack()))
            ui->Value->setText(groupedDigits(frame->value(ix, iy), 4));
    }
}

void Body::showAnalyzedVals()
{
    // Lists the analyzer's current result map; there is none before the analyses exist.
}

void Body::newEdgeSuggested(int)
{
    newElmSuggested();
}

void Body::newElmSuggested()
{
    const int z = atomicNumberOf(ui->SuggestingElm->text());
    if (z < 1)
        return;
    ui->SuggestingEeV->setText(sixDigits(edgeEnergy(z, ui->SuggestingEdge->currentIndex())));
}

void Body::showShiftMap(bool)
{
    // Only a shift map that holds data is shown; none exists before the calibration does.
}

void Body::showResAnalysis(bool)
{
    ui->dispA->setOverlayMap(nullptr);
    ui->dispA->setShowOverlayer(ui->ShowShiftMap->isChecked() || ui->ShowResAnalysis->isChecked());
    ui->dispA->update();
}

void Body::startCollectQInfo() { }
