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

// Drives a real BatchCtrl through its buttons, slots and signals and compares the editor, the log,
// the emitted signals and the captured messages with exact expected text. init() puts a fresh
// window in place before every test function and data row, so no text or counter carries over,
// while the temporary folder is shared by the whole run. The _data functions supply rows to the
// test functions they are named after. The last two tests flood the log to check its bounds on
// lines and characters.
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
    void errorLinesGoOut_data();
    void errorLinesGoOut();
    void dispatchesAreCounted();
    void logKeepsItsLastLines();
    void logKeepsItsLastCharacters();

private:
    // Looked up by object name on each call, so the pointer belongs to the window init() made
    // last; findChild gives null if the name is gone, which form() checks.
    QPlainTextEdit *editor() { return window->findChild<QPlainTextEdit *>("BatchCmds"); }
    QPlainTextEdit *log() { return window->findChild<QPlainTextEdit *>("BatchLogs"); }
    void click(const char *name)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    }

    // Shared by the tests, so the script files written here have different names.
    QTemporaryDir tmp;
    std::unique_ptr<BatchCtrl> window;
};

void TestBatchWindow::init()
{
    // The assignment destroys the previous window with its widgets, so pointers from editor() or
    // log() must not be kept from one test to the next.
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
        // Checked before b is used, and the message names the missing button, which the loop would
        // otherwise hide.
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

    QVERIFY(window->setBatchFile(path));
    // The old text is replaced as a whole, and a final line feed is added because the file ends in
    // "quit" without one.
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

    // Line ends of other systems are read as one.
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This file already ends in a line end, so no further one is added.
    f.write("seek_image 2\r\nquit\r\n");
    f.close();
    QVERIFY(window->setBatchFile(path));
    QCOMPARE(editor()->toPlainText(), QString("seek_image 2\nquit\n"));
}

void TestBatchWindow::unreadableFilesKeepTheEditor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to path in the test's folder
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << "/nonexistent/s.bat" << QByteArray()
                             << "Can't open batch file : /nonexistent/s.bat";
    QTest::newRow("no name") << "" << QByteArray() << "Can't open batch file : ";
    QTest::newRow("a folder") << "/tmp" << QByteArray()
                              << "Batch file is a folder, not loaded : /tmp";
    // Reading this device to its end would never finish, so it has to be refused by its kind.
    // 67108864 is 64 * 1024 * 1024.
    QTest::newRow("a device") << "/dev/zero" << QByteArray()
                              << "Batch file is not a regular file or is larger than 67108864 "
                                 "bytes, not loaded : /dev/zero";
    // The long line is one character over maxLineChars and stands between two good commands: the
    // whole file is refused, not just that line.
    QTest::newRow("one endless line")
        << "long.bat"
        << "seek_image 1\n" + QByteArray(BatchCtrl::maxLineChars + 1, 'a') + "\nquit\n"
        << "Batch file has a line longer than 65536 characters, not loaded : long.bat";
    QTest::newRow("empty") << "empty.bat" << QByteArray()
                           << "Batch file is empty, not loaded : empty.bat";
    // The length is given because a plain C string would end at the first NUL; this way the
    // readable command behind the NULs is in the file too.
    QTest::newRow("binary") << "image.bat" << QByteArray("II*\0\x08\0\0\0seek_image 1\n", 20)
                            << "Batch file holds NUL bytes (a binary file), not loaded : "
                               "image.bat";
}

void TestBatchWindow::unreadableFilesKeepTheEditor()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Bare names such as "long.bat" become files in the temporary folder, and the expected message
    // then needs the full path. "/nonexistent/s.bat" and the empty name are passed on untouched.
    if (path.endsWith(".bat") && !path.startsWith('/')) {
        const QString name = path;
        path = tmp.filePath(name);
        message.replace(name, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // f goes out of scope at the end of this block, which flushes and closes the file before
        // setBatchFile reads it.
        f.write(content);
    }
    editor()->setPlainText("kept");
    MessageCapture capture;
    QVERIFY(!window->setBatchFile(path));
    QCOMPARE(editor()->toPlainText(), QString("kept"));
    QCOMPARE(capture.messages(), QStringList { message });
}

void TestBatchWindow::saveIsByteForByte()
{
    // Leading blanks, non-ASCII characters, an empty line and a missing final line feed would each
    // reveal a save that tidies the text. Unlike loading, saving adds no line feed.
    const QString text
        = QString::fromUtf8(":let d /data\n  seek_image 3 # \xE7\xAC\xAC\xE4\xB8\x89\n\nquit");
    editor()->setPlainText(text);
    const QString path = tmp.filePath("saved.bat");
    // Called by name in the same thread, the slot has run when this returns. The result only says
    // that the call was made, not that the file was written, hence the comparison of the bytes
    // below.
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
    // Log adds no line feed of its own: "echo a" came without one, so the next text continues on
    // its line.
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
    // The text from "#" on is left out of the report but the blank before it stays, so the
    // expected line ends in "2 ".
    CmdLine c = CmdLine::parse("frob 1 2 # x");
    MessageCapture capture;
    QSignalSpy errors(window.get(), &BatchCtrl::errorLogged);
    window->showCmdErr(c);
    QCOMPARE(capture.messages(), QStringList { "Err: frob 1 2 " });
    // Only the log's copy ends in a line feed; the message and the signal carry the bare line.
    QCOMPARE(log()->toPlainText(), QString("Err: frob 1 2 \n"));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QString("Err: frob 1 2 "));
}

void TestBatchWindow::errorLinesGoOut_data()
{
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("from the interpreter and the main window")
        << QStringList { "seek_image : 1\n", "Err: frobnicate 2\n",
               "Err: load_I1_files_of_pattern new /x/ *.tif : no frame loaded\n" }
        << QStringList { "Err: frobnicate 2",
               "Err: load_I1_files_of_pattern new /x/ *.tif : no frame loaded" };
    QTest::newRow("several lines in one message")
        << QStringList { "for i : x = 1\nErr: a\nErr: b \n" }
        << QStringList { "Err: a", "Err: b " };
    QTest::newRow("without a line feed")
        << QStringList { "Err: last" } << QStringList { "Err: last" };
    // The first text has no line feed, so the second joins its line in the log. "Error: x" shares
    // three letters with the prefix but not the colon after them.
    QTest::newRow("Err only at the start of a line counts")
        << QStringList { "echo Err: not an error", "echo Err:x\n", "Error: x\n" } << QStringList {};
}

void TestBatchWindow::errorLinesGoOut()
{
    QFETCH(QStringList, logged);
    QFETCH(QStringList, errors);
    QSignalSpy spy(window.get(), &BatchCtrl::errorLogged);
    MessageCapture capture;
    for (const QString &text : logged)
        window->Log(text);
    // The messages and the signals must give the same lines in the same order, while the log keeps
    // the logged texts unchanged, errors included.
    QCOMPARE(capture.messages(), errors);
    QStringList signalled;
    for (const QList<QVariant> &args : spy)
        signalled.append(args.at(0).toString());
    QCOMPARE(signalled, errors);
    QCOMPARE(log()->toPlainText(), logged.join(QString()));
}

void TestBatchWindow::dispatchesAreCounted()
{
    // The main window hands its configuration's lines over by emitting the signal itself;
    // they count as much as the window's own Exec.
    QCOMPARE(window->dispatchedScripts(), 0);
    Q_EMIT window->doDispatchCmds({ "seek_image 1" });
    QCOMPARE(window->dispatchedScripts(), 1);
    click("Exec");
    window->execBatchSlot();
    QCOMPARE(window->dispatchedScripts(), 3);
}

void TestBatchWindow::logKeepsItsLastLines()
{
    // A flood, in one long text and then line by line: the log keeps its last lines and its
    // first line counts those dropped; an error among them went out all the same.
    QSignalSpy errors(window.get(), &BatchCtrl::errorLogged);
    QString chunk = "Err: early\n";
    for (int i = 1; i < 12000; ++i)
        chunk += QString("line %1\n").arg(i);
    window->Log(chunk);
    for (int i = 12000; i < 15000; ++i)
        window->Log(QString("line %1\n").arg(i));
    window->Log("partial");
    QStringList lines = log()->toPlainText().split('\n');
    QCOMPARE(lines.size(), 1 + BatchCtrl::maxLogLines + 1);
    QCOMPARE(lines.at(0), QString("[5000 earlier lines dropped]"));
    QCOMPARE(lines.at(1), QString("line 5000"));
    QCOMPARE(lines.at(lines.size() - 2), QString("line 14999"));
    QCOMPARE(lines.last(), QString("partial"));
    QCOMPARE(errors.count(), 1);

    window->Log(" ends\nnext\n");
    lines = log()->toPlainText().split('\n');
    // The new text completes "partial" and adds "next", so there are 15002 complete lines and two
    // more had to go. The final line feed leaves an empty last item in the split.
    QCOMPARE(lines.at(0), QString("[5002 earlier lines dropped]"));
    QCOMPARE(lines.at(lines.size() - 3), QString("partial ends"));
    QCOMPARE(lines.at(lines.size() - 2), QString("next"));
    QCOMPARE(lines.last(), QString());

    click("ClearLog");
    // Clearing must also reset the count of dropped lines, or a note would stand above "a".
    window->Log("a\n");
    QCOMPARE(log()->toPlainText(), QString("a\n"));
}

void TestBatchWindow::logKeepsItsLastCharacters()
{
    // Very long lines (an echo of a long variable in a loop) are shown cut, and the log's
    // characters are bounded as its lines are. Errors go out whole.
    MessageCapture capture;
    // The prefix "Err: " comes on top of maxLogLineChars, so the line is exactly 5 characters too
    // long, the number the cut marker must show.
    const QString longLine = "Err: " + QString(BatchCtrl::maxLogLineChars, QChar('x'));
    window->Log(longLine + "\nshort\n" + longLine);
    QCOMPARE(log()->toPlainText(),
        longLine.left(BatchCtrl::maxLogLineChars) + " [5 more characters]\nshort\n"
            + longLine.left(BatchCtrl::maxLogLineChars) + " [5 more characters]");
    QCOMPARE(capture.messages(), (QStringList { longLine, longLine }));

    click("ClearLog");
    // Exactly at the limit, so the line is shown whole and without a marker.
    const QString line(BatchCtrl::maxLogLineChars, QChar('y'));
    // The quotient alone about fills maxLogChars; the line feeds and 100 further lines make sure
    // that old lines must go.
    const int lines = int(BatchCtrl::maxLogChars / line.size()) + 100;
    for (int i = 0; i < lines; ++i)
        window->Log(line + "\n");
    const QStringList shown = log()->toPlainText().split('\n');
    QVERIFY(log()->document()->characterCount() <= BatchCtrl::maxLogChars);
    QVERIFY(shown.size() < lines);
    // shown holds the note, the kept lines and an empty item after the last line feed. With 12
    // items, for example, 10 lines were kept and lines - 10 were dropped.
    QCOMPARE(shown.at(0), BatchCtrl::droppedLinesNote(lines - (shown.size() - 2)));
    // Old text goes by whole lines, so the first one kept is not cut in its middle.
    QCOMPARE(shown.at(1), line);
}

QTEST_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
