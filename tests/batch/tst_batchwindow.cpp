// SPDX-License-Identifier: GPL-3.0-or-later
// The batch window: its form, loading and saving scripts, handing them on, and the log.
#include "batch/BatchCtrl.h"
#include "common/MessageCapture.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestBatchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void form();
    void loadThenExec();
    void unreadableFilesKeepTheEditor_data();
    void unreadableFilesKeepTheEditor();
    void saveIsByteForByte();
    void logAndClear();
    void commandError();

private:
    QPlainTextEdit *editor() { return window->findChild<QPlainTextEdit *>("BatchCmds"); }
    QPlainTextEdit *log() { return window->findChild<QPlainTextEdit *>("BatchLogs"); }
    void click(const char *name)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    }

    QTemporaryDir tmp;
    std::unique_ptr<BatchCtrl> window;
};

void TestBatchWindow::init()
{
    window = std::make_unique<BatchCtrl>();
}

void TestBatchWindow::form()
{
    QCOMPARE(window->windowTitle(), QString("BatchCtrl"));
    QCOMPARE(window->size(), QSize(800, 658));
    const auto *tabs = window->findChild<QTabWidget *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QString("Batch Cmds"));
    QCOMPARE(tabs->tabText(1), QString("Progress Log"));
    QVERIFY(editor());
    QVERIFY(log());
    const QStringList names { "Load", "Save", "ClearLog", "Clear", "Exec", "Stop" };
    const QStringList texts { "Load", "Save", "Clear Log", "Clear", "Exec.", "Stop" };
    for (int i = 0; i < names.size(); ++i) {
        const auto *b = window->findChild<QPushButton *>(names.at(i));
        QVERIFY2(b, qPrintable(names.at(i)));
        QCOMPARE(b->text(), texts.at(i));
    }
}

void TestBatchWindow::loadThenExec()
{
    const QString path = tmp.filePath("s.bat");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("seek_image 1\n\nquit");
    f.close();
    editor()->setPlainText("old text");

    window->setBatchFile(path);
    QCOMPARE(editor()->toPlainText(), QString("seek_image 1\n\nquit\n"));

    // The final line feed gives one empty line more than the file has.
    QSignalSpy spy(window.get(), &BatchCtrl::doDispatchCmds);
    click("Exec");
    QCOMPARE(spy.count(), 1);
    const QStringList expected { "seek_image 1", "", "quit", "" };
    QCOMPARE(spy.at(0).at(0).toStringList(), expected);
    QCOMPARE(window->lastScript(), expected);
    window->execBatchSlot();
    QCOMPARE(spy.count(), 2);
}

void TestBatchWindow::unreadableFilesKeepTheEditor_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << "/nonexistent/s.bat";
    QTest::newRow("a folder") << "/tmp";
    QTest::newRow("a device") << "/dev/zero";
    QTest::newRow("one endless line") << "long line";
}

void TestBatchWindow::unreadableFilesKeepTheEditor()
{
    QFETCH(QString, path);
    if (path == "long line") {
        path = tmp.filePath("long.bat");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("seek_image 1\n" + QByteArray(BatchCtrl::maxLineChars + 1, 'a') + "\nquit\n");
    }
    editor()->setPlainText("kept");
    window->setBatchFile(path);
    QCOMPARE(editor()->toPlainText(), QString("kept"));
}

void TestBatchWindow::saveIsByteForByte()
{
    const QString text
        = QString::fromUtf8(":let d /data\n  seek_image 3 # \xE7\xAC\xAC\xE4\xB8\x89\n\nquit");
    editor()->setPlainText(text);
    const QString path = tmp.filePath("saved.bat");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "save", Q_ARG(QString, path)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text.toLocal8Bit());

    // A folder that does not exist: nothing written, nothing else happens.
    QVERIFY(QMetaObject::invokeMethod(
        window.get(), "save", Q_ARG(QString, tmp.filePath("no/such/dir.bat"))));
    QVERIFY(!QFile::exists(tmp.filePath("no/such/dir.bat")));
}

void TestBatchWindow::logAndClear()
{
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Log", Q_ARG(QString, "for i : x = 1\n")));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Log", Q_ARG(QString, "echo a")));
    QVERIFY(QMetaObject::invokeMethod(window.get(), "Log", Q_ARG(QString, "seek_image : 1\n")));
    QCOMPARE(log()->toPlainText(), QString("for i : x = 1\necho aseek_image : 1\n"));

    editor()->setPlainText("script");
    click("ClearLog");
    QCOMPARE(log()->toPlainText(), QString());
    QCOMPARE(editor()->toPlainText(), QString("script"));
    click("Clear");
    QCOMPARE(editor()->toPlainText(), QString());
}

void TestBatchWindow::commandError()
{
    CmdLine c = CmdLine::parse("frob 1 2 # x");
    MessageCapture capture;
    window->showCmdErr(c);
    QCOMPARE(capture.messages(), QStringList { "cmd frob 1 2 " });
    QCOMPARE(log()->toPlainText(), QString("Err: frob 1 2 \n"));
}

QTEST_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
