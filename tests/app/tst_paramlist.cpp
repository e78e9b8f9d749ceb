// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter list: its views, configuration-file reading and command-line storing.
#include "app/ParamList.h"
#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Opening with WriteOnly truncates, so a path can be rewritten for every data row. The file is
// closed when f leaves scope, before the caller reads it back. A failing QVERIFY returns from this
// helper only: the test is marked failed, yet its caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestParamList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void configLine_data();
    void configLine();
    void views();
    void includeOrderAndCwd();
    void includeLoopAndDepth();
    void includeMeshReadsEachFileOnce();
    void unreadableFiles_data();
    void unreadableFiles();
    void byteOrderMark();
    void arguments_data();
    void arguments();

private:
    // One folder serves the whole run of the class, so files left by one test are still there for
    // the next; the tests keep apart by using different file names.
    QTemporaryDir tmp;
    // The working folder belongs to the whole process, and two tests move it into tmp; without
    // putting it back, later tests would resolve relative paths there.
    QString savedCwd;
};

void TestParamList::init()
{
    QVERIFY(tmp.isValid());
    savedCwd = QDir::currentPath();
}

void TestParamList::cleanup()
{
    // Qt Test calls this after a failed test too, so a failed check can't leave the process in the
    // temporary folder.
    QDir::setCurrent(savedCwd);
}

// "value" is the first item after the key, without its enclosing quotes; "rest" is the raw text
// after the key up to the comment, with quotes and blanks kept.
void TestParamList::configLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("quoted value with blank and hash")
        << QByteArray("DataRoot \"D:/My #1 Data\" # where the data are\n") << "DataRoot"
        << "D:/My #1 Data"
        << " \"D:/My #1 Data\" " << none;
    QTest::newRow("batch line keeps blanks before the comment")
        << QByteArray("batch seek_image 5   # fifth\n") << "batch"
        << "seek_image"
        << " seek_image 5   " << none;
    // The unpaired apostrophe counts as an open quote when the comment is searched for, so the
    // hash is plain text and stays in the rest, while the value still ends at the blank.
    QTest::newRow("apostrophe hides the comment")
        << QByteArray("Owner O'Hara # not a comment\n") << "Owner"
        << "O'Hara"
        << " O'Hara # not a comment" << none;
    QTest::newRow("key alone gives an empty value")
        << QByteArray("ShowAnalyzer2Button\n") << "ShowAnalyzer2Button"
        << ""
        << "" << none;
    QTest::newRow("quoted key with blanks") << QByteArray("\"My Key\" v\n") << "My Key"
                                            << "v"
                                            << " v" << none;
    QTest::newRow("tab separates items") << QByteArray("DataRoot\t/data\n") << "DataRoot"
                                         << "/data"
                                         << "\t/data" << none;
    // With no closing quote the key runs to the end of the line, blank included, which leaves
    // nothing for value and rest. The line is still stored, and the message is the only sign of
    // the trouble.
    QTest::newRow("opening quote without a closing one")
        << QByteArray("\"DataRoot /data\n") << "DataRoot /data"
        << ""
        << ""
        << QStringList { "In a line [\"DataRoot /data] item is started from quote but not "
                         "ended by quote" };
    // A quote that only ends an item is kept as part of the value. The message quotes the text
    // left after the key was taken, hence the leading blank inside the brackets.
    QTest::newRow("value ending in a quote")
        << QByteArray("DataRoot /data\"\n") << "DataRoot"
        << "/data\""
        << " /data\""
        << QStringList { "In a line [ /data\"] item is started from not quote but ended by "
                         "quote" };
}

void TestParamList::configLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, rest);
    QFETCH(QStringList, messages);

    const QString path = tmp.filePath("line.cfg");
    // The comment line, the empty line and the line of blanks must add nothing, which the entry
    // count of 1 below confirms.
    writeFile(path, "# heading comment\n\n   \n" + line);
    ParamList p;
    MessageCapture capture;
    p.readFile(path);
    QCOMPARE(capture.messages(), messages);
    QCOMPARE(p.entries().size(), 1);
    QCOMPARE(p.entries().first().key, key);
    // The default differs from every expected value, so a key stored with an empty value can't be
    // mistaken for a key that was never stored.
    QCOMPARE(p.value(key, "absent"), value);
    QCOMPARE(p.entries().first().rest, rest);
    QCOMPARE(p.entries().first().extra, QString());
}

// Keys that differ only in case are separate entries in the exact view but share one slot in the
// view that ignores case, where the latest one wins: after A under "DataRoot" and B under
// "dataroot", valueNoCase() gives B for either spelling.
void TestParamList::views()
{
    ParamList p;
    p.addEntry("DataRoot", "A", "rA", "x");
    p.addEntry("Other", "O", "", "");
    p.addEntry("dataroot", "B", "rB", "");
    QCOMPARE(p.value("DataRoot"), QString("A"));
    QCOMPARE(p.valueNoCase("DataRoot"), QString("B"));
    QCOMPARE(p.valueNoCase("DATAROOT"), QString("B"));
    QVERIFY(!p.contains("DATAROOT"));
    QVERIFY(p.containsNoCase("DATAROOT"));
    QCOMPARE(p.value("missing", "def"), QString("def"));
    QCOMPARE(p.valueNoCase("missing", "def"), QString("def"));

    // A repeated key keeps its place and its extra; the history keeps everything.
    p.addEntry("DataRoot", "C", "rC", "y");
    QCOMPARE(p.entries().first().key, QString("DataRoot"));
    QCOMPARE(p.entries().first().value, QString("C"));
    QCOMPARE(p.entries().first().extra, QString("x"));
    // restsOf() ignores case and reads the history, so it still returns "rA", although the entry
    // that held it now has the value C.
    QCOMPARE(p.restsOf("DATAROOT"), (QStringList { "rA", "rB", "rC" }));
    QCOMPARE(p.history().size(), 4);

    // Set entries take the same places in both views but leave the history as it was.
    for (int i = 0; i < 1000; ++i)
        p.setEntry("dataroot", QString::number(i), "r", "");
    p.setEntry("New", "N", "", "");
    // The 1000 calls replaced one value over and over, ending with 999. The exact entry "DataRoot"
    // keeps C because its spelling differs.
    QCOMPARE(p.valueNoCase("DATAROOT"), QString("999"));
    QCOMPARE(p.value("DataRoot"), QString("C"));
    QCOMPARE(p.value("dataroot"), QString("999"));
    QCOMPARE(p.value("New"), QString("N"));
    QCOMPARE(p.entries().size(), 4); // DataRoot, Other, dataroot, New
    QCOMPARE(p.history().size(), 4);
}

void TestParamList::includeOrderAndCwd()
{
    // A relative INCLUDE is found from the working folder, not from the including file.
    QDir(tmp.path()).mkdir("sub");
    // The directive is matched in any case and its trailing comment is dropped from the path. The
    // included lines land at the place of the directive, so "DataRoot main", read after them,
    // replaces "included".
    writeFile(tmp.filePath("sub/main.cfg"),
        "batch first\nInclude inc.cfg # comment\nbatch third\nDataRoot main\n");
    writeFile(tmp.filePath("inc.cfg"), "BATCH second\nDataRoot included\n");
    // Must come before readFile(): both "sub/main.cfg" and "inc.cfg" are looked up from here, and
    // there is no sub/inc.cfg to fall back on.
    QVERIFY(QDir::setCurrent(tmp.path()));
    ParamList p;
    p.readFile("sub/main.cfg");
    QCOMPARE(p.restsOf("batch"), (QStringList { " first", " second", " third" }));
    QCOMPARE(p.value("DataRoot"), QString("main"));
    QVERIFY(!p.containsNoCase("INCLUDE"));
}

void TestParamList::includeLoopAndDepth()
{
    writeFile(
        tmp.filePath("a.cfg"), "k a1\nINCLUDE " + tmp.filePath("b.cfg").toUtf8() + "\nk a2\n");
    writeFile(
        tmp.filePath("b.cfg"), "k b1\nINCLUDE " + tmp.filePath("a.cfg").toUtf8() + "\nk b2\n");
    ParamList loop;
    MessageCapture capture;
    loop.readFile(tmp.filePath("a.cfg"));
    // a.cfg includes b.cfg, which includes a.cfg again. Only that second opening is skipped; the
    // remainder of b.cfg and then of a.cfg is still read, giving a1, b1, b2, a2.
    QCOMPARE(loop.restsOf("k"), (QStringList { " a1", " b1", " b2", " a2" }));
    QCOMPARE(capture.messages(),
        QStringList {
            "Config file is already being read, INCLUDE skipped : " + tmp.filePath("a.cfg") });

    // A chain of distinct files is cut at the nesting bound; what was read stays.
    const int chain = ParamList::maxIncludeDepth + 4;
    // The last file names one that is never written. That does no harm, as the bound stops the
    // reading four files earlier.
    for (int i = 0; i < chain; ++i) {
        writeFile(tmp.filePath(QString("c%1.cfg").arg(i)),
            QString("k %1\nINCLUDE %2\n")
                .arg(i)
                .arg(tmp.filePath(QString("c%1.cfg").arg(i + 1)))
                .toUtf8());
    }
    ParamList deep;
    deep.readFile(tmp.filePath("c0.cfg"));
    // The starting file counts as the first level, so exactly maxIncludeDepth files add a "k" line
    // each.
    QCOMPARE(deep.restsOf("k").size(), ParamList::maxIncludeDepth);
    // The capture still holds the message of the loop above, so the new one is counted by its
    // beginning.
    QCOMPARE(capture.startingWith("INCLUDE nested deeper than").size(), 1);
}

void TestParamList::includeMeshReadsEachFileOnce()
{
    // Each of twelve files includes all twelve, a second time through a link and a relative
    // name: every file is read once, in the order the first INCLUDE of it is met.
    const int files = 12;
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QByteArray includes;
    for (int i = 0; i < files; ++i)
        includes += QString("INCLUDE %1\n").arg(dir.filePath(QString("m%1.cfg").arg(i))).toUtf8();
    for (int i = 0; i < files; ++i) {
        QVERIFY(QFile::link(
            dir.filePath(QString("m%1.cfg").arg(i)), dir.filePath(QString("link%1.cfg").arg(i))));
        writeFile(dir.filePath(QString("m%1.cfg").arg(i)),
            "k " + QByteArray::number(i) + "\n" + includes + "include link" + QByteArray::number(i)
                + ".cfg\n");
    }
    ParamList p;
    MessageCapture capture;
    p.readFile(dir.filePath("m3.cfg"));
    QStringList order { " 3" };
    for (int i = 0; i < files; ++i) {
        if (i != 3)
            order.append(QString(" %1").arg(i));
    }
    QCOMPARE(p.restsOf("k"), order);
    QCOMPARE(p.history().size(), files);
    // Read again into the same list: nothing is added.
    p.readFile(dir.filePath("m0.cfg"));
    QCOMPARE(p.history().size(), files);
    QCOMPARE(capture.messages().last(),
        "Config file was read already, not read again : " + dir.filePath("m0.cfg"));
    QVERIFY(QDir::setCurrent(cwd));
}

void TestParamList::unreadableFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "/nonexistent/config.cfg"
                             << "Can't open config file : /nonexistent/config.cfg";
    QTest::newRow("empty path") << ""
                                << "Can't open config file : ";
    QTest::newRow("a folder") << "/tmp"
                              << "Config file is not a regular file or is larger than 16777216 "
                                 "bytes, not read : /tmp";
    // Reading this device never reaches an end, so it has to be refused by its kind before any
    // attempt to read it whole.
    QTest::newRow("an endless device")
        << "/dev/zero"
        << "Config file is not a regular file or is larger than 16777216 bytes, not read : "
           "/dev/zero";
    // Opening a pipe for reading normally blocks until a writer appears; a reader that tried it
    // here would hang the test.
    QTest::newRow("a pipe") << "fifo"
                            << "Config file is not a regular file or is larger than 16777216 "
                               "bytes, not read : fifo";
}

void TestParamList::unreadableFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QVERIFY(QDir::setCurrent(tmp.path()));
    if (path == "fifo")
        QCOMPARE(mkfifo("fifo", 0600), 0);

    ParamList p;
    // An entry stored beforehand shows that a failed read leaves the list as it was, with nothing
    // added or lost.
    p.addEntry("-d", "/from/cmdline", "", "");
    MessageCapture capture;
    p.readFile(path);
    QCOMPARE(capture.messages(), QStringList { message });
    QCOMPARE(p.history().size(), 1);
    QCOMPARE(p.value("-d"), QString("/from/cmdline"));
}

void TestParamList::byteOrderMark()
{
    // The literal is split because a hex escape takes in all hex digits that follow: joined up,
    // the "Da" of "DataRoot" would become part of the last escape. If the mark were not dropped on
    // reading, it would stick to the key and the lookup of "DataRoot" would find nothing.
    writeFile(tmp.filePath("bom.cfg"),
        "\xEF\xBB\xBF"
        "DataRoot \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\n");
    ParamList p;
    p.readFile(tmp.filePath("bom.cfg"));
    QCOMPARE(p.value("DataRoot"), QString::fromUtf8("\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"));
}

void TestParamList::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected"); // key|value|rest per entry, in order

    QTest::newRow("option last") << QStringList { "prog", "-d" } << QStringList { "-d||" };
    // A word with a leading dash starts a new option and is not taken as the value of the one
    // before it.
    QTest::newRow("option followed by option")
        << QStringList { "prog", "-d", "-x" } << QStringList { "-d||", "-x||" };
    // The value is the first word after the option; the rest joins all words up to the next option
    // with single blanks, the value included.
    QTest::newRow("value and rest") << QStringList { "prog", "-c", "my.cfg", "two", "three", "-e" }
                                    << QStringList { "-c|my.cfg|my.cfg two three", "-e||" };
    QTest::newRow("words before the first option are skipped")
        << QStringList { "prog", "stray", "-b", "s.bat" } << QStringList { "-b|s.bat|s.bat" };
    QTest::newRow("repeated option keeps the last value")
        << QStringList { "prog", "-d", "A", "-d", "B" } << QStringList { "-d|B|B" };
    QTest::newRow("no options") << QStringList { "prog" } << QStringList {};
}

void TestParamList::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    ParamList p;
    p.addArguments(args);
    QStringList got;
    for (const ParamList::Entry &e : p.entries())
        got.append(e.key + '|' + e.value + '|' + e.rest);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestParamList)
#include "tst_paramlist.moc"
