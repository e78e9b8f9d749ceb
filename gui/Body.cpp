// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Body.h"

#include "app/ReferenceTables.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"

#include "ui_Body.h"

#include <QCloseEvent>

Body::Body(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Body)
{
    loadEdgeTable();
    qRegisterMetaType<CmdLine>("CmdLine");
    ExCmdTable::registerMetaType();

    ui->setupUi(this);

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

    // Last: the configuration's "batch" lines run as one script once the event loop runs.
    Q_EMIT batchCtrl->doDispatchCmds(globalParams().restsOf(QStringLiteral("batch")));
}

Body::~Body()
{
    batchThread.quit();
    batchThread.wait();
}

void Body::closeEvent(QCloseEvent *event)
{
    Q_EMIT finishing();
    event->accept();
}
