// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/ParamList.h"
#include "batch/CmdLine.h"

#include <QObject>
#include <QStringList>
#include <QVector>

// The batch script interpreter. Lives in its own thread and touches no widget: it reads one
// line at a time, keeps loops and variables, and hands each command to the main window with
// execCmdSig; it reads the next line only when finishBatchExec arrives. Lines that are not
// commands are read in a loop, never by recursion, and a long run of them is continued through
// the event queue so that a stop or a new script can get in. A line whose first word is neither
// a keyword nor a command, and a line whose quoting is broken, is reported in the log as an
// "Err: " line and passed over. The log goes out in one text per turn of reading.
class BatchDispatcher : public QObject
{
    Q_OBJECT

public:
    struct Loop
    {
        QString name;
        int forLine = 0;
        QString placeholder;
        QString start;
        QString end;
        QString current;
        QString step;
    };

    // Interpreter keywords; any other word is NONE.
    enum Keyword { FOR = 0, NEXT, ECHO, REM_START, REM_END, END, LET, NONE };

    // dataRoot defines the variable "$DataRoot$" from the start.
    explicit BatchDispatcher(const QString &dataRoot, QObject *parent = nullptr);

    static Keyword keywordOf(const QString &word);

    // Long runs of lines without commands go on only after the thread of this object (the
    // window that shows the log) has taken what was posted to it before. Set before the
    // interpreter's thread starts; the object must outlive the interpreter's running. Without
    // a pacer the interpreter goes on through its own event queue.
    void setPacer(QObject *guiObject);

    bool isRunning() const { return running; }
    const ParamList &variables() const { return vars; }

    // Lines read without a command before the rest is posted to the event queue.
    static constexpr int linesPerTurn = 4096;
    // A turn also ends when its log text has grown this long, in characters.
    static constexpr int maxLogChunkChars = 1 << 20;
    // Longest argument that substitution makes, in characters: a chain of variables that each
    // hold the next one twice would otherwise grow without bound.
    static constexpr int maxArgChars = 1 << 20;

    // A loop value as written for the placeholder: a placeholder longer than one character
    // that starts with "0" left-pads the digits with zeros, after the sign, to its length.
    static QString loopText(qint64 value, const QString &placeholder);
    // Replaces every occurrence of `key` in `text` with `value`, as QString::replace does,
    // but never makes a string longer than maxLen: the result is cut there and `cut` set.
    static QString replacedUpTo(
        const QString &text, const QString &key, const QString &value, int maxLen, bool &cut);

Q_SIGNALS:
    void execNextLineSig();
    void execCmdSig(CmdLine cmd, bool inRem);
    void Log(QString Log);
    // The interpreter went from running to idle (last line passed, ":end" or a stop).
    // dispatchNo counts the doDispatchCmds calls received so far, from 1; scripts dispatched
    // while another runs are merged into it, so one end can follow several dispatches.
    void scriptEnded(int dispatchNo);

private Q_SLOTS:
    void execNextLineSlot();

public Q_SLOTS:
    void doDispatchCmds(QStringList cmdList);
    void batchStopSlot();
    void finishBatchExec(int id);

private:
    // Reads lines until one is handed to the main window, the script ends, or the turn's
    // budget of lines is spent.
    void goOn();
    void stop();
    void postNextTurn();
    void log(const QString &text);
    void flushLog();
    // Moves the loop to its next value; false when the loop is over.
    bool advanceLoop(Loop &loop);
    void substitute(CmdLine &c) const;

    bool running = false;
    bool inComment = false;
    QStringList script;
    int lineIndex = 0;
    ParamList vars;
    QVector<Loop> loops;
    bool stepPosted = false; // a queued execNextLineSig is waiting in the event queue
    int dispatches = 0; // doDispatchCmds calls received
    QObject *pacer = nullptr;
    QString logChunk; // the log of the current turn, not sent yet
};
