// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the settings and their precedence, the configuration file's place, and the
// program itself run headless on scripts.
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

struct Run
{
    int exitCode = -1;
    bool finished = false;
    QStringList lines; // debug lines without their time stamps
};

// Runs the program headless; the debug log's time stamp (date and time) is cut off.
Run runProgram(const QStringList &args, const QString &cwd)
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(PELLUCIDOR_EXECUTABLE, args);
    Run r;
    r.finished = p.waitForFinished(60000);
    if (!r.finished)
        p.kill();
    r.exitCode = p.exitCode();
    const QStringList raw = QString::fromLocal8Bit(p.readAllStandardError()).split('\n');
    for (const QString &l : raw) {
        if (l.size() > 24)
            r.lines.append(l.mid(24));
    }
    return r;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsPrecedence_data();
    void settingsPrecedence();
    void configPath();
    void scriptRunsHeadless();
    void configBatchLinesRunFirst();
    void missingFilesAreNotFatal();

private:
    QTemporaryDir tmp;
};

void TestStartup::settingsPrecedence_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("dataRoot");
    QTest::addColumn<QString>("batchRoot");
    QTest::addColumn<bool>("showA2B");

    QTest::newRow("defaults") << QByteArray() << QStringList { "prog" } << "C:/Data"
                              << "C:/Data" << false;
    QTest::newRow("configuration keys")
        << QByteArray("DataRoot /d\nBatchRoot /b\nShowAnalyzer2Button 1\n")
        << QStringList { "prog" } << "/d"
        << "/b" << true;
    QTest::newRow("options win over keys")
        << QByteArray("DataRoot /d\nBatchRoot /b\n")
        << QStringList { "prog", "-d", "/od", "-br", "/ob" } << "/od"
        << "/ob" << false;
    QTest::newRow("-d last empties the folder")
        << QByteArray("DataRoot /d\n") << QStringList { "prog", "-d" } << ""
        << "C:/Data" << false;
    QTest::newRow("-d before another option empties the folder")
        << QByteArray("DataRoot /d\n") << QStringList { "prog", "-d", "-x" } << ""
        << "C:/Data" << false;
    QTest::newRow("-showA2B without value hides")
        << QByteArray("ShowAnalyzer2Button 1\n") << QStringList { "prog", "-showA2B" } << "C:/Data"
        << "C:/Data" << false;
    QTest::newRow("-showA2B 1 shows")
        << QByteArray() << QStringList { "prog", "-showA2B", "1" } << "C:/Data"
        << "C:/Data" << true;
    QTest::newRow("value 2 hides")
        << QByteArray("ShowAnalyzer2Button 2\n") << QStringList { "prog" } << "C:/Data"
        << "C:/Data" << false;
    QTest::newRow("a word hides") << QByteArray("ShowAnalyzer2Button yes\n")
                                  << QStringList { "prog" } << "C:/Data"
                                  << "C:/Data" << false;
    QTest::newRow("empty key value")
        << QByteArray("DataRoot\nShowAnalyzer2Button\n") << QStringList { "prog" } << ""
        << "C:/Data" << false;
    QTest::newRow("key spelled like an option replaces the option")
        << QByteArray("-d /from/file\n") << QStringList { "prog", "-d", "/from/cmdline" }
        << "/from/file"
        << "C:/Data" << false;
    QTest::newRow("exact case only")
        << QByteArray("dataroot /lower\n") << QStringList { "prog" } << "C:/Data"
        << "C:/Data" << false;
}

void TestStartup::settingsPrecedence()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, args);
    QFETCH(QString, dataRoot);
    QFETCH(QString, batchRoot);
    QFETCH(bool, showA2B);

    const QString path = tmp.filePath("settings.cfg");
    writeFile(path, config);
    ParamList params;
    params.addArguments(args);
    params.readFile(path);
    Settings s;
    s.derive(params);
    QCOMPARE(s.DataRoot, dataRoot);
    QCOMPARE(s.BatchRoot, batchRoot);
    QCOMPARE(s.ShowAnalyzer2Button, showA2B);
}

void TestStartup::configPath()
{
    const QString exeDir = tmp.filePath("bin");
    QDir().mkpath(exeDir);
    ParamList none;
    QCOMPARE(configFilePath(none, exeDir), QString());

    writeFile(exeDir + "/config.cfg", "");
    QCOMPARE(configFilePath(none, exeDir), QFileInfo(exeDir + "/config.cfg").canonicalFilePath());

    ParamList both;
    both.addArguments(QStringList { "prog", "-config", "b.cfg", "-c", "a.cfg" });
    QCOMPARE(configFilePath(both, exeDir), QString("b.cfg"));
    ParamList onlyC;
    onlyC.addArguments(QStringList { "prog", "-c", "a.cfg", "x", "y" });
    QCOMPARE(configFilePath(onlyC, exeDir), QString("a.cfg"));
}

void TestStartup::scriptRunsHeadless()
{
    const QString script = tmp.filePath("loop.bat");
    writeFile(script,
        ":let who world\n"
        ":for i 00 01 03\n"
        "  :echo hello-$who$-00   # a comment\n"
        ":next i\n"
        ":echo \"in $DataRoot$\"\n"
        "quit\n"
        ":echo after-quit\n");
    const Run r = runProgram(
        { "-b", script, "-x", "-d", "/data", "-c", tmp.filePath("none.cfg") }, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QStringList echoes;
    for (const QString &l : r.lines) {
        if (l.startsWith("echo "))
            echoes.append(l);
    }
    QCOMPARE(echoes,
        (QStringList { "echo hello-world-01", "echo hello-world-02", "echo hello-world-03",
            "echo in /data" }));
    QVERIFY(r.lines.contains("Can't open config file : " + tmp.filePath("none.cfg")));
}

void TestStartup::configBatchLinesRunFirst()
{
    // "batch" lines of the configuration (and of its includes) run at start-up, in file order.
    writeFile(tmp.filePath("inc.cfg"), "batch :echo two\n");
    writeFile(tmp.filePath("main.cfg"), "batch :echo one\nINCLUDE inc.cfg\nbatch quit\n");
    const Run r = runProgram({ "-config", "main.cfg", "-c", "ignored.cfg" }, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.lines.contains("cfg file main.cfg"));
    const int one = r.lines.indexOf("echo one");
    const int two = r.lines.indexOf("echo two");
    QVERIFY(one >= 0);
    QVERIFY(two > one);
}

void TestStartup::missingFilesAreNotFatal()
{
    // An unreadable script leaves the editor empty; the configuration still ends the run.
    writeFile(tmp.filePath("quit.cfg"), "batch quit\n");
    const Run r
        = runProgram({ "-c", "quit.cfg", "-b", "/nonexistent/s.bat", "-x", "-e" }, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
