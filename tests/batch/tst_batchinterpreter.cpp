// SPDX-License-Identifier: GPL-3.0-or-later
// The batch interpreter: line parsing, loops, variables, comments, pacing by completions.
#include "batch/BatchDispatcher.h"
#include "batch/ExCmdId.h"
#include "common/MessageCapture.h"
#include "common/TimeScale.h"

#include <QtTest>

#include <limits>

namespace {

// Plays the main window: records each command and, unless told to hold, answers with a
// completion through the event queue, as the real window does from another thread.
struct FakeWindow
{
    // Both connections name no receiver object, so the lambdas run directly inside the
    // dispatcher's emit. They capture this object by pointer, so it has to stay in place while the
    // dispatcher can still emit.
    explicit FakeWindow(BatchDispatcher &d)
        : d(d)
    {
        // Arguments are joined with single spaces and without quotes, so an argument with a blank
        // in it, such as "D/a b.png", cannot be told from two arguments in the recorded text.
        // Commands from a comment block get the "[rem] " prefix.
        QObject::connect(&d, &BatchDispatcher::execCmdSig, [this](CmdLine c, bool inRem) {
            QString s = c.command + (c.args.isEmpty() ? "" : " " + c.args.join(' '));
            sent.append(inRem ? "[rem] " + s : s);
            // The answer is queued because a direct call would re-enter the dispatcher while it is
            // still emitting the command. It therefore arrives only once a test processes events,
            // which lets tests look at the state in between.
            if (!hold)
                QMetaObject::invokeMethod(
                    &this->d, "finishBatchExec", Qt::QueuedConnection, Q_ARG(int, 0));
        });
        // Log texts are appended without a separator; the newlines in the expected logs come from
        // the dispatcher.
        QObject::connect(&d, &BatchDispatcher::Log, [this](const QString &t) { log += t; });
    }
    // Gives the answer that was withheld while hold was set. It is queued too, so nothing moves on
    // until the caller runs the event loop.
    void finish()
    {
        QMetaObject::invokeMethod(&d, "finishBatchExec", Qt::QueuedConnection, Q_ARG(int, 0));
    }
    // Returns false when the script is still running after the time limit, so callers wrap it in
    // QVERIFY. The first command can already be recorded before the event loop runs.
    bool runToEnd(const QStringList &script)
    {
        d.doDispatchCmds(script);
        return waitIdle();
    }
    // Pumps the event queue until the dispatcher is idle, since queued completions are what move a
    // script forward. It returns at once when nothing is running.
    bool waitIdle()
    {
        QElapsedTimer t;
        t.start();
        // The time limit keeps a script that never ends from hanging the whole test run; the scale
        // stretches it for slow environments. Each round handles events for at most about 50 ms,
        // so the limit is checked regularly.
        while (d.isRunning() && t.elapsed() < 30000 * testTimeScale())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return !d.isRunning();
    }

    BatchDispatcher &d;
    QStringList sent;
    QString log;
    // Read at the moment a command arrives. Clearing it later does not release a command already
    // held; that takes a call to finish().
    bool hold = false;
};

} // namespace

// Tests that run scripts build their own dispatcher and FakeWindow, so variables, loops and logs
// do not leak from one test to the next. The dispatcher is declared first because the window keeps
// a reference to it and must be destroyed before it.
class TestBatchInterpreter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void quoting_data();
    void quoting();
    void brokenQuotingDoesNothing();
    void commandTable();
    void scripts_data();
    void scripts();
    void loopText_data();
    void loopText();
    void logTexts();
    void unknownWordsAreReported();
    void substitutionIsCapped();
    void letInLongLoopKeepsNoHistory();
    void scriptEndedCountsDispatches();
    void echoGoesToDebugLog();
    void dispatchWhileRunning();
    void newScriptAfterEnd();
    void stopWhileWaiting();
    void longRunsOfNonCommands();
    void stopEndlessLoop();
    void hugeLine();
};

void TestBatchInterpreter::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<bool>("isKeyword");

    // The comment is cut from the text but not from the arguments, so "#", "the" and "fifth" are
    // still in args. The blank before the "#" stays at the end of the text.
    QTest::newRow("comment words become arguments")
        << "seek_image 5 # the fifth"
        << "seek_image 5 "
        << "seek_image" << QStringList { "5", "#", "the", "fifth" } << true << false;
    // Runs of blanks shrink to one in the text, which keeps its quotes. In args the quotes are
    // gone and the empty argument "" is dropped, so x moves up to second place.
    QTest::newRow("quoted arguments")
        << "  save_image   \"C:/my data/a.png\"  \"\" x"
        << "save_image \"C:/my data/a.png\" \"\" x"
        << "save_image" << QStringList { "C:/my data/a.png", "x" } << true << false;
    QTest::newRow("keyword") << "\t:FOR i x 1 3"
                             << ":FOR i x 1 3"
                             << ":FOR" << QStringList { "i", "x", "1", "3" } << true << true;
    // A blank line is not parsed, and neither is a line with only a comment, so parsed being false
    // does not by itself mean a fault.
    QTest::newRow("blank") << "   "
                           << ""
                           << "" << QStringList {} << false << false;
    QTest::newRow("comment") << "  # seek_image 3"
                             << ""
                             << "" << QStringList {} << false << false;
}

// The line member must hold the input exactly as given, leading blanks and comment included, while
// text is the tidied form.
void TestBatchInterpreter::parse()
{
    QFETCH(QString, line);
    const CmdLine c = CmdLine::parse(line);
    QCOMPARE(c.line, line);
    QTEST(c.text, "text");
    QTEST(c.command, "command");
    QTEST(c.args, "args");
    QTEST(c.parsed, "parsed");
    QTEST(c.isKeyword, "isKeyword");
}

// Columns count from 1 at the first non-blank character. In the row with a leading tab and two
// blanks, save_image takes columns 1 to 10, the blank is 11 and the quote is 12.
void TestBatchInterpreter::quoting_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("fault"); // empty: well-formed

    const QString unclosed = "broken quoting: the quote at column %1 is never closed";
    const QString glued = "broken quoting: the quote closing at column %1 is followed by more text";
    const QString inWord = "broken quoting: a quote at column %1 is inside a word";
    QTest::newRow("no quotes") << "seek_image 5 # the fifth"
                               << "";
    QTest::newRow("quoted arguments") << "  save_image \"C:/my data/a.png\"\t\"\" x"
                                      << "";
    QTest::newRow("quoted command word") << "\"seek_image\" 1"
                                         << "";
    QTest::newRow("a # inside quotes") << "save_image \"a # b.png\""
                                       << "";
    QTest::newRow("single quotes are no quotes") << "save_image 'it''s.png'"
                                                 << "";
    // Reading for quotes stops where a comment starts, so an odd quote behind the "#" is no fault.
    QTest::newRow("quotes in the comment are not read") << "seek_image 1 # it's \"odd"
                                                        << "";
    // A "#" starts a comment only at the beginning of a word. Here it follows the a in column 12,
    // so the quote in column 14 is still read and faulted.
    QTest::newRow("# inside a word is no comment") << "save_image a#\"b" << inWord.arg(14);
    QTest::newRow("never closed") << "calib_save_map \"DIR/dq x.emp" << unclosed.arg(16);
    QTest::newRow("never closed, columns from the first non-blank")
        << "\t  save_image \"a" << unclosed.arg(12);
    // The first fault wins: the quote closing at column 23 has an x behind it, and the stray quote
    // at the end of the line is not mentioned.
    QTest::newRow("text glued to the closing quote")
        << "calib_save_map \"DIR/dq\"x/map.emp\"" << glued.arg(23);
    QTest::newRow("two quoted words glued") << "save_image \"a\"\"b\"" << glued.arg(14);
    // A "#" right behind a closing quote counts as glued text, not as the start of a comment.
    QTest::newRow("a comment glued to the closing quote") << "save_image \"a\"#x" << glued.arg(14);
    QTest::newRow("a quote opening inside a word")
        << "save_image DIR/dq\"x y.emp\"" << inWord.arg(18);
    QTest::newRow("a word ending in a quote") << "save_image ab\"" << inWord.arg(14);
    QTest::newRow("in the command word") << "seek\"_image\" 1" << inWord.arg(5);
    QTest::newRow("an empty command word glued") << "\"\"x seek_image 1" << glued.arg(2);
}

// The fault must be the same from the static check and from a full parse. The last check holds
// only for rows with a word on the line, because a blank line is unparsed without being broken.
void TestBatchInterpreter::quoting()
{
    QFETCH(QString, line);
    QFETCH(QString, fault);
    QCOMPARE(CmdLine::quotingFault(line), fault);
    const CmdLine c = CmdLine::parse(line);
    QCOMPARE(c.quoteError, fault);
    QCOMPARE(c.parsed, fault.isEmpty());
}

void TestBatchInterpreter::brokenQuotingDoesNothing()
{
    // A broken line is reported with its fault and nothing of it acts, keywords included; the
    // script goes on. Inside a comment block lines are not read.
    BatchDispatcher d("/root");
    FakeWindow w(d);
    // Each broken keyword would show if it acted: ":let" would give $v$ a value, ":end" would stop
    // the script, and ":for" would replace the x in the save_image line.
    QVERIFY(w.runToEnd({ "calib_save_map \"D/dq\"x/map.emp\"", ":let v \"a\"b", ":end \"x",
        ":for i x 1 2 \"", "save_image \"D/a b.png\" $v$ x", ":rem_start", "seek_image \"1",
        ":rem_end", "  seek_image 2\"   # typo", "\"\"seek_image 3" }));
    // The unclosed quote inside the comment block raises no fault, and that line is still sent,
    // marked as a comment.
    QCOMPARE(w.sent, (QStringList { "save_image D/a b.png $v$ x", "[rem] seek_image 1" }));
    // A quoting fault is reported with the line's leading blanks removed but its comment kept, so
    // that the columns fit the text shown. The command from the comment block leaves no log entry.
    QCOMPARE(w.log,
        QString("Err: calib_save_map \"D/dq\"x/map.emp\" : broken quoting: the quote closing at "
                "column 21 is followed by more text\n"
                "Err: :let v \"a\"b : broken quoting: the quote closing at column 10 is followed "
                "by more text\n"
                "Err: :end \"x : broken quoting: the quote at column 6 is never closed\n"
                "Err: :for i x 1 2 \" : broken quoting: the quote at column 14 is never closed\n"
                "save_image : D/a b.png $v$ x\n"
                "Err: seek_image 2\"   # typo : broken quoting: a quote at column 13 is inside a "
                "word\n"
                "Err: \"\"seek_image 3 : broken quoting: the quote closing at column 2 is "
                "followed by more text\n"));
}

// The numbers are written out so that a change in the enum's order or values fails here. Look-up
// ignores case, and an unknown word, a keyword or an empty string gives NOT_EX_CMD.
void TestBatchInterpreter::commandTable()
{
    QCOMPARE(ExCmdTable::idOf("clear_I1_files"), CLEAR_I1_FILES);
    QCOMPARE(int(ExCmdTable::idOf("LOAD_I1_FILES")), 4);
    QCOMPARE(int(ExCmdTable::idOf("analyzer_exec_LCF")), 62);
    QCOMPARE(int(ExCmdTable::idOf("quit")), 114);
    QCOMPARE(int(ExCmdTable::idOf("clear_i1_dark_area")), 125);
    QCOMPARE(ExCmdTable::idOf("not ex cmd"), NOT_EX_CMD);
    QCOMPARE(ExCmdTable::idOf(":for"), NOT_EX_CMD);
    QCOMPARE(ExCmdTable::idOf(""), NOT_EX_CMD);
    QCOMPARE(int(ExCmdTable::idOf("cbar_set_levels")), 130);
    QCOMPARE(int(ExCmdTable::idOf("CBAR_AUTO")), 131);
    QCOMPARE(int(ExCmdTable::idOf("calib_exec_wait")), 127);
    QCOMPARE(int(ExCmdTable::idOf("save_each_spectrum")), 128);
    QCOMPARE(int(ExCmdTable::idOf("select_save_each_kind")), 129);
    // Every identifier has one word, and the word leads back to it.
    for (int id = 0; id < NOT_EX_CMD; ++id) {
        const QString word = ExCmdTable::wordOf(EX_CMD_ID(id));
        QVERIFY2(!word.isEmpty(), qPrintable(QString::number(id)));
        QCOMPARE(int(ExCmdTable::idOf(word)), id);
    }
    // QMetaType::type gives 0 for a name not yet registered. Registration lasts for the whole
    // process, so this check has to come before the call below, and no earlier test may register
    // the type.
    QCOMPARE(QMetaType::type("EX_CMD_ID"), 0);
    ExCmdTable::registerMetaType();
    QVERIFY(QMetaType::type("EX_CMD_ID") != 0);
    QCOMPARE(QMetaType::sizeOf(QMetaType::type("EX_CMD_ID")), 4);
}

void TestBatchInterpreter::scripts_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("padded placeholder")
        << QStringList { ":for i 000 001 003", "save_image img_000.png", ":next i" }
        << QStringList { "save_image img_001.png", "save_image img_002.png",
               "save_image img_003.png" };
    // The first value is the start exactly as typed, here "1". Later values are computed and
    // padded to the placeholder's width, giving "002" and "003".
    QTest::newRow("first pass uses the start as written") << QStringList {
        ":for i 000 1 3", "save_image img_000.png", ":next i"
    } << QStringList { "save_image img_1.png", "save_image img_002.png", "save_image img_003.png" };
    QTest::newRow("number longer than the placeholder")
        << QStringList { ":for i 00 98 100", "seek_image 00", ":next i" }
        << QStringList { "seek_image 98", "seek_image 99", "seek_image 100" };
    // With no step given, the direction follows from start and end. The minus sign takes up one
    // place of the width, so -1 becomes "-01" in three characters.
    QTest::newRow("zeros after the sign when counting through 0")
        << QStringList { ":for i 000 2 -2", "seek_image 000", ":next i" }
        << QStringList { "seek_image 2", "seek_image 001", "seek_image 000", "seek_image -01",
               "seek_image -02" };
    QTest::newRow("placeholder that is not all zeros pads with zeros")
        << QStringList { ":for i 0_0 000 003", "save_image f0_0.png", ":next i" }
        << QStringList { "save_image f000.png", "save_image f001.png", "save_image f002.png",
               "save_image f003.png" };
    // Adding 5 to 9223372036854775806 does not fit in 64 bits. The loop must end there instead of
    // wrapping round to a negative value and running on.
    QTest::newRow("a step beyond the largest number ends the loop") << QStringList {
        ":for n x 9223372036854775806 9223372036854775807 5", "seek_image x", ":next n"
    } << QStringList { "seek_image 9223372036854775806" };
    // The sign of a step is ignored, but this one has no positive counterpart in 64 bits. Its size
    // alone carries the value past 3, so one pass is run.
    QTest::newRow("the most negative step") << QStringList { ":for n x 1 3 -9223372036854775808",
        "seek_image x", ":next n" } << QStringList { "seek_image 1" };
    QTest::newRow("counting down") << QStringList { ":for n x 5 1 2", "seek_image x",
        ":next n" } << QStringList { "seek_image 5", "seek_image 3", "seek_image 1" };
    QTest::newRow("start equals end runs once") << QStringList { ":for n x 4 4", "seek_image x",
        ":next n" } << QStringList { "seek_image 4" };
    QTest::newRow("step 0 means 1") << QStringList { ":for n x 1 3 0", "seek_image x",
        ":next n" } << QStringList { "seek_image 1", "seek_image 2", "seek_image 3" };
    QTest::newRow("no step means 1") << QStringList { ":for n x 1 3", "seek_image x",
        ":next n" } << QStringList { "seek_image 1", "seek_image 2", "seek_image 3" };
    // Start and end decide the direction and the step gives only the distance, so -1 from 1 to 3
    // counts upwards.
    QTest::newRow("negative step counts towards the end")
        << QStringList { ":for n x 1 3 -1", "seek_image x", ":next n" }
        << QStringList { "seek_image 1", "seek_image 2", "seek_image 3" };
    QTest::newRow("nested loops") << QStringList { ":for a A 1 2", ":for b B 1 2",
        "move_position A B", ":next b", ":next a" }
                                  << QStringList { "move_position 1 1", "move_position 1 2",
                                         "move_position 2 1", "move_position 2 2" };
    // The placeholder is "1" and the second value is 10. The 1 inside the inserted "10" must not
    // be replaced again, or the name would grow beyond "f10_10.png".
    QTest::newRow("placeholder inside its value is not expanded again")
        << QStringList { ":for i 1 1 10 9", "save_image f1_1.png", ":next i" }
        << QStringList { "save_image f1_1.png", "save_image f10_10.png" };
    // Variables are looked up when a line runs, so the second ":let" affects only the lines after
    // it. $DataRoot$ is the "/root" given to the dispatcher, hence the double slash.
    QTest::newRow("variables") << QStringList { ":let dir C:/data", "save_image $dir$/a.tif",
        ":let dir D:/other", "save_image $dir$/$DataRoot$.tif" }
                               << QStringList { "save_image C:/data/a.tif",
                                      "save_image D:/other//root.tif" };
    // The loop's placeholder is "$", so replacing it first turns "$v$" into "1v1" and leaves no
    // variable to look up.
    QTest::newRow("loops before variables") << QStringList { ":let v$ X", ":for i $ 1 1",
        "seek_image $v$", ":next i" } << QStringList { "seek_image 1v1" };
    // Commands in a comment block are still sent, flagged so that the receiver can tell them
    // apart, while keywords such as ":echo" do nothing there.
    QTest::newRow("comment block sends marked commands") << QStringList {
        ":rem_start", "clear_I1_files", ":echo hidden", ":rem_end", "seek_image 1"
    } << QStringList { "[rem] clear_I1_files", "seek_image 1" };
    // Blanks behind the backslash do not stop the continuation, and the lines are joined with
    // nothing in between, so "a" and "b" become one argument.
    QTest::newRow("continuation lines")
        << QStringList { "load_I1_files a\\  ", "b" } << QStringList { "load_I1_files ab" };
    QTest::newRow("backslash on the last line")
        << QStringList { "seek_image 3\\" } << QStringList { "seek_image 3" };
    QTest::newRow("end in the middle")
        << QStringList { "seek_image 1", ":END", "seek_image 2" } << QStringList { "seek_image 1" };
    // Words are matched without regard to case but passed on as written, so the receiver gets
    // "Seek_Image".
    QTest::newRow("unknown words, blanks and comments are skipped") << QStringList { "frobnicate 1",
        "", "   # note", "Seek_Image 2" } << QStringList { "Seek_Image 2" };
    QTest::newRow("next without a loop goes on")
        << QStringList { ":next nothing", "seek_image 1" } << QStringList { "seek_image 1" };
}

void TestBatchInterpreter::scripts()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, sent);
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd(script));
    QCOMPARE(w.sent, sent);
}

// Padding applies when the placeholder starts with 0 and is longer than the number, counting the
// sign. Of the placeholder only its length is used, so "0_0" gives "001".
void TestBatchInterpreter::loopText_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("text");

    QTest::newRow("padded") << qint64(1) << "000"
                            << "001";
    QTest::newRow("zeros after the minus sign") << qint64(-1) << "000"
                                                << "-01";
    QTest::newRow("placeholder's other characters are not copied") << qint64(1) << "0_0"
                                                                   << "001";
    QTest::newRow("as long as the placeholder") << qint64(-10) << "000"
                                                << "-10";
    QTest::newRow("longer than the placeholder") << qint64(1000) << "000"
                                                 << "1000";
    QTest::newRow("placeholder not starting with 0") << qint64(1) << "x00"
                                                     << "1";
    QTest::newRow("a single 0 does not pad") << qint64(7) << "0"
                                             << "7";
    // The magnitude of this value does not fit in a signed 64-bit integer, so padding must not
    // depend on negating it.
    QTest::newRow("most negative value") << std::numeric_limits<qint64>::min() << "000"
                                         << "-9223372036854775808";
}

void TestBatchInterpreter::loopText()
{
    QFETCH(qint64, value);
    QFETCH(QString, placeholder);
    QTEST(BatchDispatcher::loopText(value, placeholder), "text");
}

void TestBatchInterpreter::logTexts()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd({ ":for i x 1 2", ":echo e-x", "seek_image x  5", ":next i", ":next none",
        ":rem_start", "seek_image 9", ":rem_end" }));
    // The last ":next i" finds no further value and logs "x = 2" once more. ":next none" matches
    // no loop and logs empty names, and the comment block logs nothing.
    QCOMPARE(w.log,
        QString("for i : x = 1\n"
                "echo e-1\n"
                "seek_image : 1 5\n"
                "next i : x = 2\n"
                "echo e-2\n"
                "seek_image : 2 5\n"
                "next i : x = 2\n"
                "next  :  = \n"));
}

void TestBatchInterpreter::unknownWordsAreReported()
{
    // A mistyped command or keyword is reported and the script goes on; inside a comment
    // block nothing is reported.
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd({ "seek_imag 1   # typo", ":ech hello", ":rem_start", "frobnicate",
        ":rem_end", "seek_image 2" }));
    QCOMPARE(w.sent, QStringList { "seek_image 2" });
    // Unlike a quoting fault, an unknown word is reported with its comment cut off, which leaves
    // the blank behind "seek_imag 1".
    QCOMPARE(w.log, QString("Err: seek_imag 1 \nErr: :ech hello\nseek_image : 2\n"));
}

void TestBatchInterpreter::letInLongLoopKeepsNoHistory()
{
    // A ":let" at every pass of a long loop sets its variable again; the interpreter's list
    // does not grow with the passes.
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd({ ":for i x 1 20000", ":let v x", ":next i", ":echo $v$" }));
    // ":let" stores the bare x, not the loop's value. When $v$ is later replaced by that x, loops
    // have already been applied to the line, so it stays "x".
    QVERIFY(w.log.endsWith("echo x\n"));
    QCOMPARE(d.variables().entries().size(), 2); // $DataRoot$ and $v$
    QCOMPARE(d.variables().history().size(), 1); // $DataRoot$ only
}

void TestBatchInterpreter::substitutionIsCapped()
{
    // Each variable holds the next one twice: 24 steps would make 2^24 copies. Substitution
    // stops at the cap, the script goes on, and one debug line says so.
    QStringList script;
    // ":let" keeps its value unexpanded, so these lines stay short and the growth happens when
    // $v1$ is used: v24 has 10 characters, v23 then gives 20, v22 gives 40.
    for (int i = 1; i < 24; ++i)
        script.append(QString(":let v%1 $v%2$$v%2$").arg(i).arg(i + 1));
    script.append(":let v24 0123456789");
    script.append("save_image $v1$ short");
    script.append("seek_image 1");
    BatchDispatcher d("/root");
    FakeWindow w(d);
    MessageCapture capture;
    d.doDispatchCmds(script);
    QVERIFY(w.waitIdle());
    QCOMPARE(w.sent.size(), 2);
    QCOMPARE(w.sent.at(1), QString("seek_image 1"));
    const QString first = w.sent.at(0).mid(QString("save_image ").size());
    // The cap applies to each argument by itself, so the second one, " short" with its joining
    // blank, comes through whole behind the cut one.
    QCOMPARE(first.size(), BatchDispatcher::maxArgChars + int(QString(" short").size()));
    QVERIFY(first.startsWith("01234567890123456789"));
    // The cut must not leave part of a variable's name at the end of the argument.
    QVERIFY(!first.contains('$'));
    QCOMPARE(capture.messages(),
        QStringList { "Argument 1 of save_image reached 1048576 characters in substitution and "
                      "was cut there" });
}

// The signal carries the number of the latest dispatch, counted from 1 for each dispatcher. The
// four dispatches here are numbered 1 to 4, and number 2 is never reported because the third takes
// over its run.
void TestBatchInterpreter::scriptEndedCountsDispatches()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QSignalSpy ended(&d, &BatchDispatcher::scriptEnded);
    // An empty script ends at once; a stop while idle is no end.
    d.doDispatchCmds({});
    d.batchStopSlot();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    // A script dispatched while another waits is merged into it: one end, numbered by the
    // later dispatch.
    w.hold = true;
    d.doDispatchCmds({ "seek_image 1", "seek_image 2" });
    // One line has been read by now, so reading goes on at the second line of the new script. That
    // is ":end", which is why neither "seek_image 3" nor "seek_image 4" is sent.
    d.doDispatchCmds({ "seek_image 3", ":end", "seek_image 4" });
    QCOMPARE(ended.count(), 1);
    w.hold = false;
    w.finish();
    QVERIFY(w.waitIdle());
    QCOMPARE(w.sent, QStringList { "seek_image 1" });
    QCOMPARE(ended.count(), 2);
    QCOMPARE(ended.at(1).at(0).toInt(), 3);
    // A stop while a command runs ends the script too.
    w.hold = true;
    d.doDispatchCmds({ "seek_image 5", "seek_image 6" });
    // The end is signalled from within the stop itself; no events are processed before the count
    // is checked.
    d.batchStopSlot();
    QCOMPARE(ended.count(), 3);
    QCOMPARE(ended.at(2).at(0).toInt(), 4);
}

// ":echo" prints its first argument only, so "ignored" is dropped while the quoted part stays
// together. Without an argument it still prints "echo " with the trailing blank.
void TestBatchInterpreter::echoGoesToDebugLog()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    MessageCapture capture;
    QVERIFY(w.runToEnd({ ":let a 1", ":echo \"value $a$\" ignored", ":echo" }));
    QCOMPARE(capture.messages(), (QStringList { "echo value 1", "echo " }));
}

void TestBatchInterpreter::dispatchWhileRunning()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    w.hold = true;
    d.doDispatchCmds({ "seek_image 1", "seek_image 2", "seek_image 3" });
    QCOMPARE(w.sent, QStringList { "seek_image 1" });
    // The new lines replace the script; reading goes on at the current index.
    d.doDispatchCmds({ "seek_image 6", "seek_image 7", "seek_image 8" });
    // A dispatch during a wait sends nothing by itself; the next line is read when the outstanding
    // command completes. "seek_image 6" sits at an index already passed and is skipped.
    QCOMPARE(w.sent, QStringList { "seek_image 1" });
    w.hold = false;
    w.finish();
    QVERIFY(w.waitIdle());
    QCOMPARE(w.sent, (QStringList { "seek_image 1", "seek_image 7", "seek_image 8" }));
}

void TestBatchInterpreter::newScriptAfterEnd()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd({ ":let v kept", ":for i x 1 1", "seek_image x" }));
    // Variables persist across scripts; loops do not.
    QVERIFY(w.runToEnd({ "seek_image $v$ x" }));
    // The x in the second script stays as it is because the loop from the first one is gone,
    // although its placeholder would have matched.
    QCOMPARE(w.sent, (QStringList { "seek_image 1", "seek_image kept x" }));
}

void TestBatchInterpreter::stopWhileWaiting()
{
    BatchDispatcher d("/root");
    FakeWindow w(d);
    w.hold = true;
    d.doDispatchCmds({ "load_I1_files new a.tif", "seek_image 2" });
    d.batchStopSlot();
    // Stopping takes effect at once, without waiting for the command still under way.
    QVERIFY(!d.isRunning());
    w.finish(); // the command already sent still completes, and reads no further line
    QCoreApplication::processEvents();
    QCOMPARE(w.sent, QStringList { "load_I1_files new a.tif" });
}

void TestBatchInterpreter::longRunsOfNonCommands()
{
    // A loop of a hundred thousand passes without commands, then a long run of comments:
    // the interpreter must neither recurse nor lose its place.
    QStringList script { ":for i x 1 100000", "# nothing here", ":next i" };
    for (int i = 0; i < 200000; ++i)
        script.append("# comment");
    script.append("seek_image x");
    BatchDispatcher d("/root");
    FakeWindow w(d);
    QVERIFY(w.runToEnd(script));
    // The placeholder keeps its last value after the loop has finished, within the same script, so
    // x reads 100000 here.
    QCOMPARE(w.sent, QStringList { "seek_image 100000" });
}

void TestBatchInterpreter::stopEndlessLoop()
{
    // A loop without commands that would run for ever still yields to the event queue.
    BatchDispatcher d("/root");
    FakeWindow w(d);
    d.doDispatchCmds({ ":for i x 1 2000000000", ":next i", "seek_image 1" });
    // The dispatch has returned with the loop unfinished, which shows that it does not run the
    // script to its end in one call.
    QVERIFY(d.isRunning());
    QCoreApplication::processEvents();
    // The stop is posted to the queue, as it would come from a window, so it can work only if the
    // interpreter lets other events in between passes.
    QMetaObject::invokeMethod(&d, "batchStopSlot", Qt::QueuedConnection);
    QVERIFY(w.waitIdle());
    QVERIFY(w.sent.isEmpty());
    // The stopped interpreter takes a new script at once.
    QVERIFY(w.runToEnd({ "seek_image 2" }));
    QCOMPARE(w.sent, QStringList { "seek_image 2" });
}

// There is no timing check: time that grew with the square of the word count would show as a test
// that hardly ends. The reserve covers the 4,000,013 characters of the line, so building it needs
// no reallocation.
void TestBatchInterpreter::hugeLine()
{
    // Two million words on one line are parsed in linear time.
    QString line = "move_position";
    line.reserve(4'000'020);
    for (int i = 0; i < 2'000'000; ++i)
        line += " a";
    const CmdLine c = CmdLine::parse(line);
    QCOMPARE(c.args.size(), 2'000'000);
}

// Uses a QCoreApplication, which provides the event queue that the completions need but requires
// no display.
QTEST_GUILESS_MAIN(TestBatchInterpreter)
#include "tst_batchinterpreter.moc"
