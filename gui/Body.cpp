// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Body.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "app/ReferenceTables.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "gui/ColorBar.h"

#include "ui_Body.h"

#include <QCloseEvent>

Body::Body(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Body)
{
    loadEdgeTable();
    qRegisterMetaType<CmdLine>("CmdLine");
    ExCmdTable::registerMetaType();
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<ErrPoints *>("ErrPoints*");

    ui->setupUi(this);
    setProgramColorScale(ui->CBar->scale());
    i1.panel = ui->SelectI1Files;
    i0.panel = ui->SelectI0Files;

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

    // Last: the configuration's "batch" lines run as one script once the event loop runs.
    Q_EMIT batchCtrl->doDispatchCmds(globalParams().restsOf(QStringLiteral("batch")));
}

Body::~Body()
{
    // The loaders colour new frames through the program's scale: stop them before the bar goes.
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
