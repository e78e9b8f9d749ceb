// SPDX-License-Identifier: GPL-3.0-or-later
// How an unattended script run ends: its exit status, when it is over, and what it says.
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "batch/UnattendedRun.h"
#include "batch/UnattendedRunWiring.h"
#include "common/MessageCapture.h"
#include "common/TimeScale.h"
#include "gui/Body.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

class TestUnattendedRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void runs_data();
    void runs();
    void quitQueuedBehindTheWindow();
    void timeLimitTimer();
    void completedRunsEndCompleted();
    void timeLimitValues_data();
    void timeLimitValues();
};

void TestUnattendedRun::initTestCase()
{
    // quitQueuedBehindTheWindow() queues a call with a CmdLine argument. Qt has to copy that
    // argument into the event, which it can do only for a type known to its meta-object system.
    qRegisterMetaType<CmdLine>();
}

void TestUnattendedRun::runs_data()
{
    // Events, in order: "await N", "sent LINE", "done", "err LINE", "end N", "close",
    // "limit SECONDS" (the limit is set and reached at once).
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");

    const QString load = "load_I1_files_of_pattern new /x/ *.tif";
    QTest::newRow("the awaited script ends") << QStringList { "await 2", "sent seek_image 1",
        "done", "end 2" } << true << 0 << QStringList {};
    // Script 1 is below the awaited 2, so the run goes on. The status is checked here too: until
    // the run ends it is 1.
    QTest::newRow("an earlier script's end is not the run's") << QStringList { "await 2",
        "sent seek_image 1", "done", "end 1" } << false << 1 << QStringList {};
    QTest::newRow("merged scripts end under a later number")
        << QStringList { "await 2", "end 3" } << true << 0 << QStringList {};
    QTest::newRow("an end that came before the number was known")
        << QStringList { "end 2", "await 2" } << true << 0 << QStringList {};
    QTest::newRow("an error line") << QStringList { "await 2", "sent seek_image 1",
        "err Err: seek_image 1 : nothing", "done", "end 2" }
                                   << true << 1 << QStringList {};
    // The error counts although no script was awaited yet, and the end of script 1 does not clear
    // it: status 1, not 0.
    QTest::newRow("an error before the run's script") << QStringList { "err Err: frob", "end 1",
        "await 2", "end 2" } << true << 1 << QStringList {};
    QTest::newRow("errors after the end change nothing")
        << QStringList { "await 2", "end 2", "err Err: late" } << true << 0 << QStringList {};
    // The close finds quit without a "done" and still gives status 0, while a load left unfinished
    // in "closed by hand" gives 1 and a message.
    QTest::newRow("quit") << QStringList { "await 2", "sent seek_image 1", "done", "sent quit",
        "close" } << true << 0
                          << QStringList {};
    QTest::newRow("quit after an error") << QStringList { "await 2", "err Err: frob", "sent Quit",
        "close" } << true << 1 << QStringList {};
    QTest::newRow("closed by hand while a load runs") << QStringList { "await 2", "sent " + load,
        "close" } << true << 1 << QStringList { "Program closed while waiting for: " + load };
    // The "done" makes the difference to the row before: no command is pending, so the close gives
    // status 0 and no message.
    QTest::newRow("closed while the interpreter reads lines") << QStringList { "await 2",
        "sent seek_image 1", "done", "close" } << true << 0 << QStringList {};
    QTest::newRow("closed while the interpreter reads lines, after an error")
        << QStringList { "await 2", "err Err: frob", "close" } << true << 1 << QStringList {};
    QTest::newRow("closed after the end")
        << QStringList { "await 2", "end 2", "close" } << true << 0 << QStringList {};
    QTest::newRow("time limit while a command runs")
        << QStringList { "await 2", "sent seek_image 0", "done", "sent " + load, "limit 5" } << true
        << 3 << QStringList { "Time limit of 5 s reached while waiting for: " + load };
    // With no command pending, the message names the last one that finished. The limit keeps its
    // fraction in the text.
    QTest::newRow("time limit while the interpreter reads lines")
        << QStringList { "await 2", "sent seek_image 0", "done", "limit 1.5" } << true << 3
        << QStringList { "Time limit of 1.5 s reached while waiting for: the interpreter, "
                         "reading the lines after: seek_image 0" };
    QTest::newRow("time limit before any command")
        << QStringList { "await 2", "limit 100" } << true << 3
        << QStringList {
               "Time limit of 100 s reached while waiting for: the interpreter, reading script "
               "lines"
           };
    QTest::newRow("time limit after the end changes nothing") << QStringList { "await 2",
        "err Err: x", "end 2", "limit 5" } << true << 1 << QStringList {};
}

void TestUnattendedRun::runs()
{
    QFETCH(QStringList, events);
    UnattendedRun run;
    // The spy and the capture must exist before the first event, or an early ending or message
    // would escape them.
    QSignalSpy endings(&run, &UnattendedRun::ended);
    MessageCapture capture;
    for (const QString &event : events) {
        // Cuts at the first blank: "sent seek_image 1" gives "sent" and "seek_image 1", so a
        // command keeps its own blanks.
        const QString word = event.section(' ', 0, 0);
        const QString rest = event.section(' ', 1);
        if (word == "await") {
            run.awaitScript(rest.toInt());
        } else if (word == "sent") {
            run.commandSent(CmdLine::parse(rest), false);
        } else if (word == "done") {
            run.commandFinished(0);
        } else if (word == "err") {
            run.errorLogged(rest);
        } else if (word == "end") {
            run.scriptEnded(rest.toInt());
        } else if (word == "close") {
            run.programClosing();
        } else if (word == "limit") {
            run.setTimeLimit(rest.toDouble());
            run.timeLimitReached();
        } else {
            // QFAIL leaves the test function, so a misspelt event fails its row instead of being
            // skipped.
            QFAIL(qPrintable("unknown event " + event));
        }
    }
    QFETCH(bool, ended);
    QTEST(run.hasEnded(), "ended");
    // Events after the end must not emit the signal a second time, hence a count and not just a
    // check that it came.
    QCOMPARE(endings.count(), ended ? 1 : 0);
    if (ended)
        QTEST(endings.at(0).at(0).toInt(), "status");
    QTEST(run.status(), "status");
    QTEST(capture.messages(), "messages");
}

void TestUnattendedRun::quitQueuedBehindTheWindow()
{
    // A notice of "quit" that still waits in the queue when the window closes the program is
    // taken first (start-up sends it directly from the window; this object may be wired
    // otherwise).
    UnattendedRun run;
    run.awaitScript(2);
    // The call is only posted: no event loop runs before programClosing(), so at that moment the
    // run has not yet been told of the quit.
    QVERIFY(QMetaObject::invokeMethod(&run, "commandSent", Qt::QueuedConnection,
        Q_ARG(CmdLine, CmdLine::parse("quit")), Q_ARG(bool, false)));
    MessageCapture capture;
    run.programClosing();
    QVERIFY(run.hasEnded());
    QCOMPARE(run.status(), int(UnattendedRun::Completed));
    QCOMPARE(capture.messages(), QStringList {});
}

void TestUnattendedRun::timeLimitTimer()
{
    UnattendedRun run;
    QSignalSpy ended(&run, &UnattendedRun::ended);
    run.awaitScript(2);
    run.setTimeLimit(0.001);
    // The 1 ms timer can fire only once wait() runs the event loop, so the signal cannot come too
    // early. The 30 s are an upper bound for a slow machine; wait() returns at the signal.
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.at(0).at(0).toInt(), int(UnattendedRun::TimedOut));
}

void TestUnattendedRun::completedRunsEndCompleted()
{
    // The real window and interpreter, wired as start-up wires them, run a command and "quit"
    // again and again. The command completes while the interpreter's thread may still be
    // handing it over, and "quit" closes the program at once: the run must always know that
    // the command completed.
    Body body;
    auto *editor = body.batchWindow()->findChild<QPlainTextEdit *>("BatchCmds");
    editor->setPlainText("Use_I0 0\nquit");
    BatchDispatcher *interpreter = body.batchInterpreter();
    MessageCapture capture;
    // The interpreter's thread is held up a little after handing each command to the window,
    // as a busy machine does now and then: whatever learns of the command from a later event
    // than the window's own then learns of it too late, nearly every time.
#ifndef __SANITIZE_THREAD__
    // (Not under ThreadSanitizer: it sees the emission's release, not that of Qt's event queue
    // after the argument copies, and takes the window's read of the held-up copy for a race.)
    QObject::connect(
        interpreter, &BatchDispatcher::execCmdSig, interpreter,
        [](CmdLine, bool) { QThread::usleep(300); }, Qt::DirectConnection);
#endif
    const int runs = 300;
    int stops = 0;
    QEventLoop waitForStop;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, &waitForStop, &QEventLoop::quit);
    connect(interpreter, &BatchDispatcher::scriptEnded, &waitForStop, [&] {
        ++stops;
        waitForStop.quit();
    });
    int wrong = 0;
    for (int i = 0; i < runs; ++i) {
        UnattendedRun run;
        connectUnattendedRun(body, run);
        QSignalSpy ended(&run, &UnattendedRun::ended);
        body.batchWindow()->execBatchSlot();
        run.awaitScript(body.batchWindow()->dispatchedScripts());
        QVERIFY(ended.wait(10000 * testTimeScale()));
        wrong += run.status() == UnattendedRun::Completed ? 0 : 1;
        // "quit" never completes: the interpreter is stopped, and its end seen, before this run
        // goes away and the next one starts.
        QMetaObject::invokeMethod(interpreter, "batchStopSlot", Qt::QueuedConnection);
        giveUp.start(10000 * testTimeScale());
        if (stops < i + 1)
            waitForStop.exec();
        QCOMPARE(stops, i + 1);
    }
    QCOMPARE(capture.startingWith("Program closed while waiting for").size(), 0);
    QCOMPARE(wrong, 0);
}

void TestUnattendedRun::timeLimitValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("seconds");

    QTest::newRow("whole") << "5" << true << 5.0;
    QTest::newRow("fraction") << "0.25" << true << 0.25;
    QTest::newRow("blanks around") << " 7 " << true << 7.0;
    // The bound itself is accepted; 2000001 below is refused.
    QTest::newRow("largest") << "2000000" << true << 2e6;
    QTest::newRow("not a number") << "x" << false << 0.0;
    QTest::newRow("number with a unit") << "5s" << false << 0.0;
    QTest::newRow("nothing") << "" << false << 0.0;
    QTest::newRow("zero") << "0" << false << 0.0;
    QTest::newRow("negative") << "-1" << false << 0.0;
    QTest::newRow("too large") << "2000001" << false << 0.0;
    QTest::newRow("infinite") << "inf" << false << 0.0;
    QTest::newRow("not a number, spelled") << "nan" << false << 0.0;
}

void TestUnattendedRun::timeLimitValues()
{
    QFETCH(QString, text);
    // Refused texts expect 0 here, so a failed parse must not leave a partly read number behind,
    // such as 5 for "5s".
    double seconds = 0;
    QTEST(UnattendedRun::parseTimeLimit(text, seconds), "ok");
    QTEST(seconds, "seconds");
}

QTEST_MAIN(TestUnattendedRun)
#include "tst_unattendedrun.moc"
