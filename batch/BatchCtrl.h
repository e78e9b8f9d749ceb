// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/CmdLine.h"
#include "batch/ScriptFile.h"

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
// Every "Err: " line of the log, whoever wrote it, also goes to the debug output and out as
// errorLogged, so that a run without a window shows and counts its errors. The log keeps its
// last maxLogLines lines; a first line counts the lines dropped before them. Very long lines
// are shown cut.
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
    // Emissions of doDispatchCmds so far, including those that others make (the main window
    // hands the configuration's lines over through it): the interpreter numbers its dispatches
    // the same way.
    int dispatchedScripts() const { return dispatched; }

    // Script files larger than this, or with a longer line, are refused.
    static constexpr qint64 maxScriptBytes = ScriptFile::maxBytes;
    static constexpr int maxLineChars = ScriptFile::maxLineChars;
    // What the progress log keeps: its last lines, and at most this many characters of them
    // (the line being written stays). A longer line is shown cut, with a note of what is cut:
    // laying out one line of millions of characters takes the window seconds. The "Err: "
    // lines go to the debug output whole.
    static constexpr int maxLogLines = 10'000;
    static constexpr qint64 maxLogChars = 4 * 1024 * 1024;
    static constexpr int maxLogLineChars = 4096;
    // The log's first line once lines have been dropped.
    static QString droppedLinesNote(qint64 count);
    // A log text with each line longer than maxLogLineChars cut there and followed by
    // " [N more characters]".
    static QString withLongLinesCut(const QString &text);

Q_SIGNALS:
    void doDispatchCmds(QStringList cmdLines);
    void batchStop();
    // An "Err: " line reached the log; the line without its line feed.
    void errorLogged(QString line);

private Q_SLOTS:
    void execCmdsSlot();
    void clear();
    void clearLog();
    void save(QString fname);
    // True when the editor took the file; a refused file leaves the editor as it was.
    bool load(QString fname);

public Q_SLOTS:
    bool setBatchFile(QString fname);
    // Appends to the progress log. Called queued from the interpreter and directly by the
    // main window, which reports a failed command with an "Err: " line.
    void Log(QString LogMsg);
    void execBatchSlot();
    void showCmdErr(CmdLine cmd);

private:
    void dropOldLines();

    std::unique_ptr<Ui::BatchCtrl> ui;
    QStringList cmdLines;
    QFileDialog *saveDialog;
    QFileDialog *loadDialog;
    int dispatched = 0;
    qint64 droppedLines = 0; // since the log was last cleared
};
