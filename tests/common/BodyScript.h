// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "batch/BatchCtrl.h"
#include "gui/Body.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Helpers of the main-window tests: a synthetic measurement made by the project's generator,
// and batch scripts run through the real batch window and interpreter.
namespace BodyScript {

// Writes a synthetic measurement into dir; true when the generator succeeded.
inline bool makeMeasurement(const QString &dir, int width, int height, int frames, int seed = 3,
    const QStringList &more = {})
{
    QProcess p;
    p.start(PELLUCIDOR_SYNTH,
        QStringList { "--out", dir, "--width", QString::number(width), "--height",
            QString::number(height), "--frames", QString::number(frames), "--seed",
            QString::number(seed) }
            + more);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a script and waits until its last line has been read, which the interpreter does only
// after every command before it has finished. Returns false on a time-out.
inline bool run(Body &body, const QString &script, int timeoutMs = 30000)
{
    auto *log = body.batchWindow()->findChild<QPlainTextEdit *>("BatchLogs");
    log->clear();
    body.batchWindow()
        ->findChild<QPlainTextEdit *>("BatchCmds")
        ->setPlainText(script + "\n:echo script-end");
    body.batchWindow()->execBatchSlot();
    QElapsedTimer t;
    t.start();
    while (!log->toPlainText().endsWith("echo script-end\n")) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// The error lines ("Err: ...") of the batch window's log.
inline QStringList errors(const Body &body)
{
    return body.batchWindow()
        ->findChild<QPlainTextEdit *>("BatchLogs")
        ->toPlainText()
        .split('\n')
        .filter(QRegularExpression("^Err: "));
}

} // namespace BodyScript
