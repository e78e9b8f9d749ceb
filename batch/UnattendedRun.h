// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/CmdLine.h"

#include <QObject>
#include <QString>
#include <QTimer>

// How a script run started with "-x" ends. Watches the commands the main window executes and
// their completions, the "Err: " lines of the batch log and the interpreter's ends; decides
// the program's exit status and signals once when the run is over, so that start-up can close
// the program. Lives in the GUI thread: the interpreter's end reaches it queued, the main
// window's and the batch window's signals directly. What a command is and whether it is
// pending must come from the main window, in the event that executes the command: a queued
// signal of its own could arrive after the command had completed (connectUnattendedRun).
class UnattendedRun : public QObject
{
    Q_OBJECT

public:
    // The program's exit statuses.
    enum Status {
        Completed = 0, // every command completed and no line was reported as an error
        ErrorReported = 1, // an "Err: " line, or the program closed while a command ran
        ScriptUnreadable = 2, // also a wrong option value
        TimedOut = 3,
    };

    explicit UnattendedRun(QObject *parent = nullptr);

    // The number of the dispatch that carries the run's script, counted as the batch window
    // counts them: that end, or a later one (scripts merge), is the end of the run.
    void awaitScript(int dispatchNo);
    // Ends the run as TimedOut when it has not ended after this many seconds.
    void setTimeLimit(double seconds);

    bool hasEnded() const { return done; }
    // The status decided at the end; ErrorReported while the run has not ended.
    int status() const { return done ? decided : ErrorReported; }
    // The command handed to the main window that has not completed, with its arguments; or
    // what the interpreter is doing instead.
    QString waitingFor() const;

    // The value of "--time-limit": a number of seconds above 0 and at most
    // maxTimeLimitSeconds.
    static bool parseTimeLimit(const QString &text, double &seconds);
    static constexpr double maxTimeLimitSeconds = 2'000'000;

Q_SIGNALS:
    // Once, when the run is over.
    void ended(int status);

public Q_SLOTS:
    // The main window starts executing a command.
    void commandSent(CmdLine cmd, bool inRem);
    void commandFinished(int id);
    void errorLogged(QString line);
    void scriptEnded(int dispatchNo);
    // The main window is closing before the run ended: because of "quit", or by hand.
    void programClosing();
    void timeLimitReached();

private:
    void end(Status status);
    // Delivers the interpreter's signals to this object that already wait in the event queue.
    void catchUp();

    bool done = false;
    Status decided = Completed;
    int errors = 0;
    int awaited = 0; // 0 until awaitScript
    int lastEnded = 0;
    QString lastCommand; // the last command handed over, with its arguments
    bool pending = false; // lastCommand has not completed
    bool pendingQuit = false;
    double limitSeconds = 0;
    QTimer limit;
};
