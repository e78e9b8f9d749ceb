// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/CmdLine.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

namespace Ui {
class BatchCtrl;
}
class BatchDispatcher;
class QFileDialog;

// The window in which scripts are written, loaded, saved and started, and the interpreter's
// log is shown. It holds the script only as editor text; the running state is the
// interpreter's, which lives in another thread and is reached through queued signals.
class BatchCtrl : public QMainWindow
{
    Q_OBJECT

public:
    explicit BatchCtrl(QWidget *parent = nullptr);
    ~BatchCtrl() override;

    // Stop, script dispatch and the log go to and come from the interpreter, which lives in
    // another thread: these connections are queued.
    void attachInterpreter(BatchDispatcher *interpreter);

    // The lines last handed to the interpreter.
    QStringList lastScript() const { return cmdLines; }

    // Script files larger than this, or with a longer line, are refused: the editor would
    // hang on them, and no real script comes near either.
    static constexpr qint64 maxScriptBytes = 64 * 1024 * 1024;
    static constexpr int maxLineChars = 64 * 1024;

Q_SIGNALS:
    void doDispatchCmds(QStringList cmdLines);
    void batchStop();

private Q_SLOTS:
    void execCmdsSlot();
    void clear();
    void clearLog();
    void save(QString fname);
    void load(QString fname);
    void Log(QString LogMsg);

public Q_SLOTS:
    void setBatchFile(QString fname);
    void execBatchSlot();
    void showCmdErr(CmdLine cmd);

private:
    std::unique_ptr<Ui::BatchCtrl> ui;
    QStringList cmdLines;
    QFileDialog *saveDialog;
    QFileDialog *loadDialog;
};
