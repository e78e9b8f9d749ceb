// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/UnattendedRun.h"

#include "batch/ExCmdId.h"

#include <QCoreApplication>
#include <QDebug>
#include <QtMath>

#include <cmath>

// Turns the signals of a script run into one final status. commandSent and commandFinished track
// the pending command, errorLogged counts errors, and the run finishes through scriptEnded,
// programClosing or timeLimitReached, or in awaitScript if the awaited end came first. They all
// check done before calling end, so ended is emitted once.
UnattendedRun::UnattendedRun(QObject *parent)
    : QObject(parent)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, &UnattendedRun::timeLimitReached);
}

void UnattendedRun::awaitScript(int dispatchNo)
{
    awaited = dispatchNo;
    // The end may have come before the wait: with lastEnded already 2, awaitScript(2) finishes the
    // run here.
    if (!done && lastEnded >= awaited)
        end(errors > 0 ? ErrorReported : Completed);
}

void UnattendedRun::setTimeLimit(double seconds)
{
    limitSeconds = seconds;
    // Rounding up gives even 0.0001 s a full millisecond; the largest limit, 2,000,000,000 ms,
    // still fits an int.
    if (!done)
        limit.start(qCeil(seconds * 1000));
}

bool UnattendedRun::parseTimeLimit(const QString &text, double &seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > maxTimeLimitSeconds)
        return false;
    seconds = value;
    return true;
}

QString UnattendedRun::waitingFor() const
{
    if (pending)
        return lastCommand;
    if (lastCommand.isEmpty())
        return QStringLiteral("the interpreter, reading script lines");
    return QStringLiteral("the interpreter, reading the lines after: ") + lastCommand;
}

void UnattendedRun::commandSent(CmdLine cmd, bool)
{
    lastCommand = cmd.command;
    if (!cmd.args.isEmpty())
        lastCommand += QLatin1Char(' ') + cmd.args.join(QLatin1Char(' '));
    pending = true;
    pendingQuit = ExCmdTable::idOf(cmd.command) == QUIT;
}

void UnattendedRun::commandFinished(int)
{
    pending = false;
    pendingQuit = false;
}

void UnattendedRun::errorLogged(QString)
{
    ++errors;
}

void UnattendedRun::scriptEnded(int dispatchNo)
{
    lastEnded = qMax(lastEnded, dispatchNo);
    // awaited is 0 until awaitScript is called, and without the test for it any script's end would
    // finish the run.
    if (!done && awaited > 0 && lastEnded >= awaited)
        end(errors > 0 ? ErrorReported : Completed);
}

void UnattendedRun::programClosing()
{
    if (done)
        return;
    // The interpreter's end may wait in the queue behind the main window's closing.
    catchUp();
    if (done)
        return;
    // Only a command seen to be cut short makes this an error.
    if (pending && !pendingQuit) {
        qDebug().noquote() << QStringLiteral("Program closed while waiting for: ") + lastCommand;
        end(ErrorReported);
        return;
    }
    end(errors > 0 ? ErrorReported : Completed);
}

void UnattendedRun::timeLimitReached()
{
    if (done)
        return;
    catchUp();
    // catchUp may have delivered a scriptEnded that finished the run; that status stands.
    if (done)
        return;
    qDebug().noquote() << QStringLiteral("Time limit of %1 s reached while waiting for: %2")
                              .arg(QString::number(limitSeconds, 'g', 10), waitingFor());
    end(TimedOut);
}

void UnattendedRun::end(Status status)
{
    // Set before the signal, so that a slot which leads back to programClosing finds the run over.
    done = true;
    decided = status;
    limit.stop();
    Q_EMIT ended(status);
}

void UnattendedRun::catchUp()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
