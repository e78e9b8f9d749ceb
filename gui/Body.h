// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/CmdLine.h"
#include "batch/ExCmdId.h"

#include <QMainWindow>
#include <QThread>

#include <array>
#include <memory>

namespace Ui {
class Body;
}
class BatchCtrl;
class BatchDispatcher;

// The program's main window. It owns the stacks, every tool window and the worker threads,
// and executes every batch command through the same slots that the user's clicks reach, so
// that a script does what a user would do. Its implementation is split by concern:
// Body.cpp (construction, closing) and BodyBatch.cpp (the batch command executor).
class Body : public QMainWindow
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    BatchCtrl *batchWindow() const { return batchCtrl.get(); }
    BatchDispatcher *batchInterpreter() const { return dispatcher.get(); }

Q_SIGNALS:
    void finishing();
    void finishBatchExec(int id);

public Q_SLOTS:
    void execCmdSlot(CmdLine cmd, bool inRem);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A batch command's handler: true when the command has finished on return, false when
    // the work it started reports completion later (or never, as "quit").
    using CmdHandler = bool (Body::*)(const QStringList &args);
    static const std::array<CmdHandler, NOT_EX_CMD> &cmdHandlers();

    bool cmdQuit(const QStringList &args);

    std::unique_ptr<Ui::Body> ui;
    QThread batchThread;
    std::unique_ptr<BatchDispatcher> dispatcher; // lives in batchThread
    std::unique_ptr<BatchCtrl> batchCtrl; // a top-level window without parent
};
