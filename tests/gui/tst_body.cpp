// SPDX-License-Identifier: GPL-3.0-or-later
// The main window shell: its form, the translation, the batch wiring and the executor.
#include "app/Settings.h"
#include "app/Translation.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

class TestBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void translation();
    void executor_data();
    void executor();
    void quitFinishesNothing();
    void configurationScriptRunsAtStart();

private:
    static QString batchLog(Body &b)
    {
        return b.batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->toPlainText();
    }
};

void TestBody::form()
{
    Body b;
    QCOMPARE(b.windowTitle(), QString("Pellucidor Imaging"));
    QCOMPARE(b.size(), QSize(986, 1012));
    auto *show = b.findChild<QPushButton *>("BatchCtrlB");
    QVERIFY(show);
    QCOMPARE(show->text(), QString("Batch Ctrl."));
    QVERIFY(!b.batchWindow()->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(b.batchWindow()->isVisible());
    QVERIFY(b.batchWindow()->parent() == nullptr);
    QVERIFY(b.batchInterpreter()->thread() != b.thread());
}

void TestBody::translation()
{
    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    QVERIFY(QApplication::installTranslator(&translator));
    {
        Body b;
        QCOMPARE(b.windowTitle(),
            QString::fromUtf8(
                "Pellucidor "
                "\xE3\x82\xA4\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xB8\xE3\x83\xB3\xE3\x82\xB0"));
        QVERIFY(b.findChild<QPushButton *>("BatchCtrlB")->text() != "Batch Ctrl.");
        QVERIFY(b.batchWindow()->findChild<QPushButton *>("Exec")->text() != "Exec.");
    }
    QApplication::removeTranslator(&translator);
    Body english;
    QCOMPARE(english.windowTitle(), QString("Pellucidor Imaging"));
}

void TestBody::executor_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("inRem");
    QTest::addColumn<int>("completion");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("known command finishes at once with its id")
        << "seek_image 3" << false << 44 << "" << QStringList {};
    QTest::newRow("command words are case-free")
        << "LOAD_I1_FILES add" << false << 4 << "" << QStringList {};
    QTest::newRow("inside a comment block nothing runs")
        << "clear_I1_files" << true << 126 << "" << QStringList {};
    QTest::newRow("text and line disagree: keyword")
        << ":echo#x" << false << 126 << "" << QStringList {};
    QTest::newRow("text and line disagree: unknown word")
        << "seek_imagex#y" << false << 126 << "Err: seek_imagex\n"
        << QStringList { "cmd seek_imagex" };
}

void TestBody::executor()
{
    QFETCH(QString, line);
    QFETCH(bool, inRem);
    QFETCH(int, completion);
    QFETCH(QString, log);
    QFETCH(QStringList, messages);

    Body b;
    QSignalSpy finished(&b, &Body::finishBatchExec);
    QSignalSpy finishing(&b, &Body::finishing);
    MessageCapture capture;
    b.execCmdSlot(CmdLine::parse(line), inRem);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), completion);
    QCOMPARE(finishing.count(), 0);
    QCOMPARE(batchLog(b), log);
    QCOMPARE(capture.messages(), messages);
}

void TestBody::quitFinishesNothing()
{
    Body b;
    QSignalSpy finished(&b, &Body::finishBatchExec);
    QSignalSpy finishing(&b, &Body::finishing);
    b.execCmdSlot(CmdLine::parse("Quit"), false);
    QCOMPARE(finishing.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void TestBody::configurationScriptRunsAtStart()
{
    // The configuration's "batch" lines reach the interpreter as one script; commands come
    // back to the window through the queued connection and the log shows them.
    globalParams().addEntry("batch", ":echo", " :echo from-config", "");
    globalParams().addEntry("batch", "seek_image", " seek_image 2", "");
    MessageCapture capture;
    Body b;
    QTRY_COMPARE(batchLog(b), QString("echo from-configseek_image : 2\n"));
    QTRY_VERIFY(!b.batchInterpreter()->isRunning());
    QVERIFY(capture.messages().contains("echo from-config"));
}

QTEST_MAIN(TestBody)
#include "tst_body.moc"
