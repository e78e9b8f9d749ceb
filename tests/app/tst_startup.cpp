// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: the settings and their precedence, the configuration file's place, and the
// program itself run headless on scripts.
#include "app/CpuBudget.h"
#include "app/RememberedSettings.h"
#include "app/Settings.h"
#include "app/Translation.h"
#include "common/MessageCapture.h"
#include "common/TimeScale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

namespace {

// Replaces the file's content; the folder must exist already. The file is closed on return, so a
// program started next reads all of it. A QVERIFY that fails here marks the test as failed but
// returns from this helper alone, and the caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// What one run of the program left behind. exitCode means something only when finished is true, so
// check finished first.
struct Run
{
    int exitCode = -1;
    bool finished = false;
    QStringList lines; // debug lines without their time stamps
    QString out; // standard output
};

// Runs the program headless, started by the launcher (a command and its arguments) when one
// is given; a null value in the environment removes the variable. The debug log's time stamp
// (date and time) is cut off.
Run runProgram(const QStringList &args, const QString &cwd,
    const QMap<QString, QString> &environment = {}, const QStringList &launcher = {})
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    // The child inherits the tester's environment, so a test that depends on a variable has to set
    // or remove it explicitly.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set before the caller's entries are applied, so that an entry of the same name would win.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Null and empty differ here: QString() removes the variable, while "" sets it to an empty
    // value, as languageOption() does with LANGUAGE.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    p.setProcessEnvironment(env);
    // With the launcher { taskset, "-c", "0" } the command becomes: taskset -c 0 program args.
    if (launcher.isEmpty())
        p.start(PELLUCIDOR_EXECUTABLE, args);
    else
        p.start(launcher.first(), launcher.mid(1) + QStringList { PELLUCIDOR_EXECUTABLE } + args);
    Run r;
    // Allows 60 seconds, stretched by the time scale of slower builds. A program that could not be
    // started also ends up with finished false.
    r.finished = p.waitForFinished(60000 * testTimeScale());
    if (!r.finished)
        p.kill();
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QStringList raw = QString::fromLocal8Bit(p.readAllStandardError()).split('\n');
    for (const QString &l : raw) {
        // The stamp takes 24 characters. Lines no longer than that are dropped, which includes the
        // empty piece after the last newline, so an empty list means that nothing was logged.
        if (l.size() > 24)
            r.lines.append(l.mid(24));
    }
    return r;
}

// "taskset -c CPU" for the first CPU of this process's mask; empty without taskset.
QStringList onOneCpu()
{
    const QString taskset = QStandardPaths::findExecutable("taskset");
    cpu_set_t set;
    CPU_ZERO(&set);
    if (taskset.isEmpty() || sched_getaffinity(0, sizeof(set), &set) != 0)
        return {};
    // Takes the lowest CPU this process may use rather than CPU 0, which may lie outside the mask:
    // with a mask of 4 and 5 the result is "taskset -c 4".
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set))
            return { taskset, "-c", QString::number(i) };
    }
    return {};
}

} // namespace

// Tests start-up at two levels. Settings, configuration path, language choice and remembered
// settings are checked by calling the code directly; the rest starts the built program through
// runProgram() and judges it by exit code, standard output and debug lines. Runs that touch the
// user's settings get a HOME and XDG_CONFIG_HOME inside a temporary folder.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsPrecedence_data();
    void settingsPrecedence();
    void configPath();
    void languageChoice_data();
    void languageChoice();
    void languageOption_data();
    void languageOption();
    void scriptRunsHeadless();
    void configBatchLinesRunFirst();
    void missingFilesAreNotFatal();
    void unattendedRuns_data();
    void unattendedRuns();
    void helpAndVersion_data();
    void helpAndVersion();
    void threadsOption_data();
    void threadsOption();
    void cpusOption();
    void brokenQuoting_data();
    void brokenQuoting();
    void timeLimitWhileFlooding_data();
    void timeLimitWhileFlooding();
    void includeMeshReachesTheWindow();
    void headlessRunsLeaveQtSettingsAlone_data();
    void headlessRunsLeaveQtSettingsAlone();
    void qtSettingsFilesAreNotRead();
    void rememberedSettings_data();
    void rememberedSettings();
    void unwritableSettings();
    void watchdog_data();
    void watchdog();

private:
    // Lives as long as the test object and is shared, so a file written by one test is still there
    // for later ones. none.cfg must not be created in it: scriptRunsHeadless() expects that name
    // to be missing.
    QTemporaryDir tmp;
};

void TestStartup::settingsPrecedence_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("dataRoot");
    QTest::addColumn<QString>("batchRoot");
    QTest::addColumn<bool>("showA2B");

    // The arguments begin with the program's name, as argv does. Both folders have the same
    // default, but they are separate settings: the rows that change only DataRoot still expect
    // C:/Data for BatchRoot.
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
    // An option without a value counts as given and empty. It therefore still beats the DataRoot
    // key, and the default does not come back.
    QTest::newRow("-d last empties the folder")
        << QByteArray("DataRoot /d\n") << QStringList { "prog", "-d" } << ""
        << "C:/Data" << false;
    // A word that starts with a dash is not taken as the value of the option before it.
    QTest::newRow("-d before another option empties the folder")
        << QByteArray("DataRoot /d\n") << QStringList { "prog", "-d", "-x" } << ""
        << "C:/Data" << false;
    // The bare option overrides the key's 1 with an empty value, and an empty value hides the
    // button.
    QTest::newRow("-showA2B without value hides")
        << QByteArray("ShowAnalyzer2Button 1\n") << QStringList { "prog", "-showA2B" } << "C:/Data"
        << "C:/Data" << false;
    QTest::newRow("-showA2B 1 shows")
        << QByteArray() << QStringList { "prog", "-showA2B", "1" } << "C:/Data"
        << "C:/Data" << true;
    // Of the values tried here, 1 alone shows the button; it is not a test for nonzero.
    QTest::newRow("value 2 hides")
        << QByteArray("ShowAnalyzer2Button 2\n") << QStringList { "prog" } << "C:/Data"
        << "C:/Data" << false;
    QTest::newRow("a word hides") << QByteArray("ShowAnalyzer2Button yes\n")
                                  << QStringList { "prog" } << "C:/Data"
                                  << "C:/Data" << false;
    // A key without a value acts like an option without one: DataRoot becomes empty instead of
    // keeping its default.
    QTest::newRow("empty key value")
        << QByteArray("DataRoot\nShowAnalyzer2Button\n") << QStringList { "prog" } << ""
        << "C:/Data" << false;
    // Options and keys land in the same list under their own spelling. A "-d" line in the file
    // replaces the "-d" of the command line, whereas a DataRoot line is a different name and loses
    // to "-d".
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
    // The order matters: the file is read after the arguments, so an entry of the same name in the
    // file replaces the one from the command line.
    params.addArguments(args);
    params.readFile(path);
    Settings s;
    s.derive(params);
    QCOMPARE(s.DataRoot, dataRoot);
    QCOMPARE(s.BatchRoot, batchRoot);
    QCOMPARE(s.ShowAnalyzer2Button, showA2B);
}

void TestStartup::languageChoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("toRemember");
    QTest::addColumn<QString>("complaint");

    // The rows establish an order of precedence: -e, then a valid --lang, then the remembered
    // language, then the locale, with English for any locale that is not Japanese.
    const QStringList none { "prog" };
    QTest::newRow("Japanese locale") << none << "ja_JP"
                                     << ""
                                     << "ja"
                                     << ""
                                     << "";
    // Both separators have to work, because the running program names its locale with a dash (see
    // languageOption_data()).
    QTest::newRow("locale with a dash") << none << "ja-JP"
                                        << ""
                                        << "ja"
                                        << ""
                                        << "";
    QTest::newRow("bare ja") << none << "ja"
                             << ""
                             << "ja"
                             << ""
                             << "";
    QTest::newRow("English locale") << none << "en_US"
                                    << ""
                                    << "en"
                                    << ""
                                    << "";
    QTest::newRow("German locale") << none << "de_DE"
                                   << ""
                                   << "en"
                                   << ""
                                   << "";
    QTest::newRow("C locale") << none << "C"
                              << ""
                              << "en"
                              << ""
                              << "";
    // Comparing the first two letters alone would take jam_JM for Japanese; the language part has
    // to end after "ja".
    QTest::newRow("jam is not ja") << none << "jam_JM"
                                   << ""
                                   << "en"
                                   << ""
                                   << "";
    QTest::newRow("remembered beats the locale") << none << "ja_JP"
                                                 << "en"
                                                 << "en"
                                                 << ""
                                                 << "";
    QTest::newRow("remembered Japanese") << none << "en_GB"
                                         << "ja"
                                         << "ja"
                                         << ""
                                         << "";
    // A remembered value other than en or ja is passed over without a complaint.
    QTest::newRow("odd remembered value") << none << "en_GB"
                                          << "fr"
                                          << "en"
                                          << ""
                                          << "";
    // A valid --lang is the one case that fills toRemember; a language taken from the locale or
    // from memory is not stored again.
    QTest::newRow("--lang ja") << QStringList { "prog", "--lang", "ja" } << "en_US"
                               << "en"
                               << "ja"
                               << "ja"
                               << "";
    QTest::newRow("--lang en") << QStringList { "prog", "--lang", "en" } << "ja_JP"
                               << "ja"
                               << "en"
                               << "en"
                               << "";
    // The value is matched without regard to case and comes back in lower case.
    QTest::newRow("--lang JA") << QStringList { "prog", "--lang", "JA" } << "C"
                               << ""
                               << "ja"
                               << "ja"
                               << "";
    // -e holds for this run and leaves toRemember empty, so it does not change what later sessions
    // use.
    QTest::newRow("-e forces English") << QStringList { "prog", "-e" } << "ja_JP"
                                       << "ja"
                                       << "en"
                                       << ""
                                       << "";
    // Using and remembering are separate results: -e decides this run, yet the valid --lang ja is
    // still handed on to be remembered.
    QTest::newRow("-e beats --lang ja") << QStringList { "prog", "--lang", "ja", "-e" } << "ja_JP"
                                        << ""
                                        << "en"
                                        << "ja"
                                        << "";
    // The remembered value is en and the locale Japanese, so the result ja shows which of the two
    // a bad value falls back to.
    QTest::newRow("unknown value: the locale, not the remembered choice")
        << QStringList { "prog", "--lang", "fr" } << "ja_JP"
        << "en"
        << "ja"
        << ""
        << "Option --lang takes en or ja, not \"fr\"; the interface follows the system locale "
           "(ja_JP)";
    // "-x" is not taken as the value, so the complaint quotes an empty one.
    QTest::newRow("no value") << QStringList { "prog", "--lang", "-x" } << "en_US"
                              << ""
                              << "en"
                              << ""
                              << "Option --lang takes en or ja, not \"\"; the interface follows "
                                 "the system locale (en_US)";
}

void TestStartup::languageChoice()
{
    QFETCH(QStringList, args);
    QFETCH(QString, locale);
    QFETCH(QString, remembered);
    ParamList params;
    params.addArguments(args);
    // Locale and remembered language are passed in, so the result does not depend on the machine
    // running the test.
    const LanguageChoice choice = chooseLanguage(params, locale, remembered);
    // QTEST compares with the data column of the given name, so the three expected values need no
    // QFETCH.
    QTEST(choice.language, "language");
    QTEST(choice.toRemember, "toRemember");
    QTEST(choice.complaint, "complaint");
}

void TestStartup::languageOption_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("locale"); // LC_ALL and LANG of the run
    QTest::addColumn<QStringList>("lines"); // expected in the debug log, in this order
    QTest::addColumn<QString>("remembered"); // the file's language afterwards; empty: none

    QTest::newRow("--lang ja is remembered")
        << QStringList { "--lang", "ja" } << "C" << QStringList { "Interface language: ja" }
        << "Language=ja";
    // The run is given ja_JP.UTF-8 but reports ja-JP: the encoding is gone and the separator is a
    // dash.
    QTest::newRow("a bad value: the locale's language")
        << QStringList { "--lang", "jp" } << "ja_JP.UTF-8"
        << QStringList { "Option --lang takes en or ja, not \"jp\"; the interface follows the "
                         "system locale (ja-JP)",
               "Interface language: ja" }
        << QString();
    QTest::newRow("the locale decides")
        << QStringList {} << "en_US.UTF-8" << QStringList { "Interface language: en" } << QString();
}

void TestStartup::languageOption()
{
    QFETCH(QStringList, options);
    QFETCH(QString, locale);
    QFETCH(QStringList, lines);
    QFETCH(QString, remembered);
    QTemporaryDir dir;
    // Home and configuration folders inside dir keep the run away from the tester's own settings
    // and make sure it starts without a remembered language. LANGUAGE is emptied as well, so that
    // LC_ALL and LANG alone decide.
    const QString config = dir.filePath("home/.config");
    const QString file = config + "/Pellucidor/Pellucidor.ini";
    writeFile(dir.filePath("s.bat"), "quit\n");
    // Interactive ("-x" without "--quit-at-end"), so that the choice is remembered.
    const Run r
        = runProgram(QStringList { "-c", "none.cfg", "-b", "s.bat", "-x" } + options, dir.path(),
            { { "HOME", dir.filePath("home") }, { "XDG_CONFIG_HOME", config }, { "LC_ALL", locale },
                { "LANG", locale }, { "LANGUAGE", "" } });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    int from = 0;
    for (const QString &line : lines) {
        // Searching onward from the last match enforces the order of the lines. A miss gives -1,
        // which indexOf() would read as counting from the end, so the check below returns before
        // it is used again.
        from = r.lines.indexOf(line, from);
        QVERIFY2(from >= 0, qPrintable(line + "\n--- not in ---\n" + r.lines.join('\n')));
    }
    QFile f(file);
    // The file has to exist in the rows that remember no language too: an interactive session
    // saves its other settings there.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    if (remembered.isEmpty())
        QVERIFY2(!content.contains("Language="), content.constData());
    else
        QVERIFY2(content.contains(remembered.toUtf8()), content.constData());
}

void TestStartup::configPath()
{
    const QString exeDir = tmp.filePath("bin");
    QDir().mkpath(exeDir);
    ParamList none;
    // Without an option and without a config.cfg beside the program there is no path, and the
    // result is a null or empty string.
    QCOMPARE(configFilePath(none, exeDir), QString());

    writeFile(exeDir + "/config.cfg", "");
    // The file beside the program is returned in canonical form, so the expected path has to be
    // resolved too, in case the temporary folder is reached through a symbolic link.
    QCOMPARE(configFilePath(none, exeDir), QFileInfo(exeDir + "/config.cfg").canonicalFilePath());

    ParamList both;
    // -config wins although -c comes later on the command line. A path given by option is returned
    // as written, without a check that it exists.
    both.addArguments(QStringList { "prog", "-config", "b.cfg", "-c", "a.cfg" });
    QCOMPARE(configFilePath(both, exeDir), QString("b.cfg"));
    ParamList onlyC;
    // The stray words after the value must not be joined to it.
    onlyC.addArguments(QStringList { "prog", "-c", "a.cfg", "x", "y" });
    QCOMPARE(configFilePath(onlyC, exeDir), QString("a.cfg"));
}

void TestStartup::scriptRunsHeadless()
{
    const QString script = tmp.filePath("loop.bat");
    // The loop replaces the text 00 in its body by 01, 02 and 03, keeping the two digits, so
    // "hello-$who$-00" first becomes "hello-world-01". The # comment is cut, the quotes around the
    // last text are removed, and $DataRoot$ takes the value of -d.
    writeFile(script,
        ":let who world\n"
        ":for i 00 01 03\n"
        "  :echo hello-$who$-00   # a comment\n"
        ":next i\n"
        ":echo \"in $DataRoot$\"\n"
        "quit\n"
        ":echo after-quit\n");
    // There is no --quit-at-end here, so the script's own quit has to end the run.
    const Run r = runProgram(
        { "-b", script, "-x", "-d", "/data", "-c", tmp.filePath("none.cfg") }, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QStringList echoes;
    for (const QString &l : r.lines) {
        if (l.startsWith("echo "))
            echoes.append(l);
    }
    // Comparing the whole list also proves that nothing after quit was run.
    QCOMPARE(echoes,
        (QStringList { "echo hello-world-01", "echo hello-world-02", "echo hello-world-03",
            "echo in /data" }));
    QVERIFY(r.lines.contains("Can't open config file : " + tmp.filePath("none.cfg")));
}

void TestStartup::configBatchLinesRunFirst()
{
    // "batch" lines of the configuration (and of its includes) run at start-up, in file order.
    writeFile(tmp.filePath("inc.cfg"), "batch :echo two\n");
    // The include stands between two batch lines and quit comes last, so "echo two" appears only
    // if the included line is run in its place, before the quit.
    writeFile(tmp.filePath("main.cfg"), "batch :echo one\nINCLUDE inc.cfg\nbatch quit\n");
    // Names are relative to the working folder. ignored.cfg is not created; -config takes
    // precedence over -c, as in configPath().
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
    // Without --quit-at-end a missing script does not stop the start-up, so the configuration's
    // quit is reached. With that option the same mistake ends the run with 2, as the first row of
    // unattendedRuns_data() shows.
    const Run r
        = runProgram({ "-c", "quit.cfg", "-b", "/nonexistent/s.bat", "-x", "-e" }, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
}

void TestStartup::unattendedRuns_data()
{
    // How the script is given: "-b" names a file written with the content, or "missing", or
    // "folder"; "PATH" in the expected line stands for the path given.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("options");
    // 0: the script ran without an error; 1: a command of it failed; 2: the script or an option
    // was unusable and nothing was run; 3: the time limit was reached.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lineStart"); // a debug line that starts so
    QTest::addColumn<QString>("lineHas"); // and contains this
    QTest::addColumn<bool>("configRan"); // the configuration's batch lines ran

    const QStringList none;
    QTest::newRow("missing script")
        << "missing" << QByteArray() << none << 2 << "Can't open batch file : PATH"
        << "" << false;
    // Nothing in the script ends the program, so the exit code 0 depends on --quit-at-end.
    QTest::newRow("a script without quit")
        << "file" << QByteArray("seek_image 1\n:echo last-line\n") << none << 0 << "echo last-line"
        << "" << true;
    // frobnicate is not a command. Had the lines after :end been run, there would be an "Err: "
    // line and the exit code 1.
    QTest::newRow("a script ending in :end with lines after it")
        << "file" << QByteArray("seek_image 1\n:end\nfrobnicate\n:echo after the end\n") << none
        << 0 << ""
        << "" << true;
    QTest::newRow("a script ending in quit")
        << "file" << QByteArray("seek_image 1\nquit\nfrobnicate\n") << none << 0 << ""
        << "" << true;
    // The error line repeats the command without its # comment.
    QTest::newRow("an unknown command")
        << "file" << QByteArray("seek_image 1\nfrobnicate 1 2 # typo\nseek_image 2\n") << none << 1
        << "Err: frobnicate 1 2"
        << "" << true;
    // The earlier error outlives quit: the exit code stays 1 although the script ends itself in
    // the regular way.
    QTest::newRow("an unknown command, then quit")
        << "file" << QByteArray(":nxet i\nquit\n") << none << 1 << "Err: :nxet i"
        << "" << true;
    // The limit counts from start-up: long enough for a slow start to reach the loop.
    QTest::newRow("a run that cannot end in time")
        << "file" << QByteArray(":for i x 1 100000000\nseek_image 0\n:next i\n")
        << QStringList { "--time-limit", QString::number(3 * testTimeScale()) } << 3
        << QString("Time limit of %1 s reached while waiting for: ").arg(3 * testTimeScale())
        << "seek_image 0" << true;
    QTest::newRow("a folder") << "folder" << QByteArray() << none << 2
                              << "Batch file is a folder, not loaded : PATH"
                              << "" << false;
    QTest::newRow("an empty file")
        << "file" << QByteArray() << none << 2 << "Batch file is empty, not loaded : PATH"
        << "" << false;
    // The length is passed because the data holds NUL bytes; without it the array would stop at
    // the first one. 8 + 4 + 4 bytes make 16.
    QTest::newRow("a binary file")
        << "file" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << none << 2
        << "Batch file holds NUL bytes (a binary file), not loaded : PATH"
        << "" << false;
    // A word, zero and a negative number are refused before anything runs, although the script
    // itself would quit at once.
    for (const char *value : { "x", "0", "-1" }) {
        QTest::addRow("--time-limit %s", value)
            << "file" << QByteArray("quit\n") << QStringList { "--time-limit", value } << 2
            << QString("Option --time-limit needs a number of seconds above 0 and at most "
                       "2000000, not \"%1\"")
                   .arg(value)
            << "" << false;
    }
    // The reason is matched apart from the start of the line, so the wording between the two stays
    // free.
    QTest::newRow("a load of a missing folder")
        << "file" << QByteArray("load_I1_files_of_pattern new /no/such/dir/ *.tif\n") << none << 1
        << "Err: "
        << "no frame loaded" << true;
}

void TestStartup::unattendedRuns()
{
    QFETCH(QString, given);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, options);
    QFETCH(QString, lineStart);
    QFETCH(QString, lineHas);

    // A new folder for each row, so that no script of an earlier row is left where the next one
    // looks.
    QTemporaryDir dir;
    QString path = dir.filePath("script.bat");
    if (given == "missing")
        path = dir.filePath("no/such/script.bat");
    else if (given == "folder")
        path = dir.path();
    else
        writeFile(path, content);
    // The rows are made before the folder exists, so the path is filled in here.
    lineStart.replace("PATH", path);
    // The echo tells whether start-up got as far as the configuration's batch lines. Rows that end
    // with 2 must not show it.
    writeFile(dir.filePath("run.cfg"), "batch :echo config-ran\n");

    const Run r = runProgram(
        QStringList { "-c", "run.cfg", "-e", "-b", path, "-x", "--quit-at-end" } + options,
        dir.path());
    QVERIFY(r.finished);
    const QString all = r.lines.join('\n');
    QFETCH(bool, configRan);
    QVERIFY2(r.lines.contains("echo config-ran") == configRan, qPrintable(all));
    // Starts as true when the row expects no particular line; otherwise one single line has to
    // satisfy both the start and the contained text.
    bool found = lineStart.isEmpty() && lineHas.isEmpty();
    for (const QString &l : r.lines)
        found = found || (l.startsWith(lineStart) && l.contains(lineHas));
    QVERIFY2(found, qPrintable(all));
    QFETCH(int, exitCode);
    // A run that reports success must not have logged an error either, so the two ways of telling
    // a failure cannot drift apart.
    if (exitCode == 0) {
        for (const QString &l : r.lines)
            QVERIFY2(!l.startsWith("Err: "), qPrintable(l));
    }
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + "\n" + all));
}

void TestStartup::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("help");

    QTest::newRow("-h") << QStringList { "-h" } << true;
    QTest::newRow("--help") << QStringList { "--help" } << true;
    // --help comes last, after a script that does not exist, and must still end the run with 0
    // before the script is looked for.
    QTest::newRow("help wins over a run")
        << QStringList { "-b", "missing.bat", "-x", "--help" } << true;
    QTest::newRow("--version") << QStringList { "--version" } << false;
}

void TestStartup::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(bool, help);
    const Run r = runProgram(args, tmp.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    // Nothing was started: no debug line at all, not even the program's folder.
    QCOMPARE(r.lines, QStringList {});
    if (!help) {
        // The macro is a string literal, joined to its neighbours when compiled, so the output
        // must match to the byte, newline included.
        QCOMPARE(r.out, QString("Pellucidor " PELLUCIDOR_VERSION "\n"));
        return;
    }
    QVERIFY(r.out.startsWith("Usage: pellucidor [options]\n"));
    const QStringList lines = r.out.split('\n');
    // A new option has to be added to this list by hand; the test does not notice options in the
    // help text that are missing here.
    for (const char *option : { "-c", "-config", "-d", "-br", "-showA2B", "-e", "--lang", "-b",
             "-x", "--quit-at-end", "--time-limit", "--reset-settings", "--threads", "--cpus",
             "-h, --help", "--version" }) {
        // The blank after the name keeps "-c" from matching the "-config" line and "-b" from
        // matching "-br".
        const QString start = QString("  %1 ").arg(option);
        int count = 0;
        for (const QString &l : lines)
            count += l.startsWith(start) ? 1 : 0;
        // The count has to be exactly 1, which catches an option listed twice as well as one left
        // out.
        QVERIFY2(count == 1, option);
    }
}

void TestStartup::threadsOption_data()
{
    // Each run on one CPU. The expected lines, in this order, are exact but for LIMITS, which
    // stands for the rest of the list of limits (the machine's CPUs, a cgroup quota).
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("slurm"); // SLURM_CPUS_PER_TASK; null: not set
    QTest::addColumn<QStringList>("lines");

    // Shared by the rows where a bad value is reported and then ignored: they must end with the
    // same count as a run without options.
    const QString mask = "Threads: 1 from the affinity mask; the process may use 1 CPU "
                         "(affinity mask 1 of LIMITS)";
    QTest::newRow("one CPU") << QStringList {} << QString() << QStringList { mask };
    QTest::newRow("--threads 1")
        << QStringList { "--threads", "1" } << QString()
        << QStringList { "Threads: 1 from --threads; the process may use 1 CPU (affinity mask 1 "
                         "of LIMITS)" };
    // Asking for more threads than CPUs is allowed. The warning comes first, and the count of 3 is
    // kept, not lowered to 1.
    QTest::newRow("more threads than CPUs")
        << QStringList { "--threads", "3" } << QString()
        << QStringList { "Option --threads 3 asks for more threads than the 1 CPU the process may "
                         "use; they share them",
               "Threads: 3 from --threads; the process may use 1 CPU (affinity mask 1 of "
               "LIMITS)" };
    // 1025 lies just above the upper limit. 1e3 would be in range as a number but is not written
    // as a whole one.
    for (const char *bad : { "0", "-1", "x", "1e3", "1025" }) {
        QTest::addRow("--threads %s", bad)
            << QStringList { "--threads", bad } << QString()
            << QStringList { QString("Option --threads takes a whole number from 1 to 1024, not "
                                     "\"%1\"; using one thread per CPU the process may use (1)")
                                 .arg(bad),
                   mask };
    }
    QTest::newRow("--threads without a value")
        << QStringList { "--threads" } << QString()
        << QStringList { "Option --threads takes a whole number from 1 to 1024, not \"\"; using "
                         "one thread per CPU the process may use (1)",
               mask };
    // LIMITS is followed directly by the Slurm entry because it also takes in whatever separates
    // the two. The task's 4 CPUs do not raise the count above the mask's 1.
    QTest::newRow("a Slurm task of 4 CPUs")
        << QStringList {} << "4"
        << QStringList { "Threads: 1 from the affinity mask; the process may use 1 CPU (affinity "
                         "mask 1 of LIMITSSLURM_CPUS_PER_TASK 4)" };
    // A value that cannot be read is reported and then ignored, so the usual line follows.
    QTest::newRow("a garbled SLURM_CPUS_PER_TASK")
        << QStringList {} << "lots"
        << QStringList {
               "SLURM_CPUS_PER_TASK is \"lots\", not a whole number of at least 1; not used", mask
           };
}

void TestStartup::threadsOption()
{
    // Whatever the value, the program starts, runs its script and says how many threads it
    // uses, once.
    QFETCH(QStringList, options);
    QFETCH(QString, slurm);
    QFETCH(QStringList, lines);
    const QStringList launcher = onOneCpu();
    // The expected lines assume a single CPU, so without a way to pin the program there is nothing
    // to compare.
    if (launcher.isEmpty())
        QSKIP("no taskset");
    QTemporaryDir dir;
    writeFile(dir.filePath("s.bat"), ":echo ran\nquit\n");
    // A null slurm removes the variable, so a test run inside a Slurm job does not pass the job's
    // own value on.
    const Run r = runProgram(
        QStringList { "-c", "none.cfg", "-e", "-b", "s.bat", "-x", "--quit-at-end" } + options,
        dir.path(), { { "SLURM_CPUS_PER_TASK", slurm } }, launcher);
    QVERIFY(r.finished);
    const QString all = r.lines.join('\n');
    QVERIFY2(r.exitCode == 0, qPrintable(all));
    QVERIFY2(r.lines.contains("echo ran"), qPrintable(all));
    // The rows look for lines in order and would miss a repeated one, so the single report is
    // checked here.
    QCOMPARE(r.lines.filter(QRegularExpression("^Threads: ")).size(), 1);
    int from = 0;
    // The line is escaped first, which makes its parentheses literal; LIMITS has no special
    // characters and survives, then becomes [^)]*, any text up to the closing parenthesis. The
    // pattern is anchored, so the whole debug line has to match.
    for (const QString &line : lines) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(line).replace("LIMITS", "[^)]*")));
        from = r.lines.indexOf(pattern, from);
        QVERIFY2(from >= 0, qPrintable(line + "\n--- not in ---\n" + all));
        // Moves past the match, so that one debug line cannot serve for two expected ones.
        ++from;
    }
}

void TestStartup::cpusOption()
{
    // What run-many divides among its runs: the CPUs, as a number alone, and nothing started.
    QTemporaryDir dir;
    const Run here = runProgram({ "--cpus" }, dir.path(), { { "SLURM_CPUS_PER_TASK", QString() } });
    QVERIFY(here.finished);
    QCOMPARE(here.exitCode, 0);
    QCOMPARE(here.lines, QStringList {});
    // The expected number is worked out in this process, which has to see the same environment as
    // the child above. The variable stays unset afterwards, and the pinned run below, which passes
    // no environment, relies on that.
    qunsetenv("SLURM_CPUS_PER_TASK");
    QCOMPARE(here.out, QString("%1\n").arg(CpuBudget::choose(CpuBudget::systemInputs()).cpus));
    const QStringList launcher = onOneCpu();
    // Skipping here also leaves out the Slurm check at the end; the comparison with CpuBudget has
    // been made by then.
    if (launcher.isEmpty())
        QSKIP("no taskset");
    const Run one = runProgram({ "--cpus" }, dir.path(), {}, launcher);
    QCOMPARE(one.out, QString("1\n"));
    // The smallest limit decides: a Slurm task of 1 CPU gives 1 on a machine of any size.
    const Run slurm = runProgram({ "--cpus" }, dir.path(), { { "SLURM_CPUS_PER_TASK", "1" } });
    QCOMPARE(slurm.out, QString("1\n"));
}

void TestStartup::brokenQuoting_data()
{
    // DIR stands for a folder holding the file that the line, cut at its broken quote, would
    // name; that file must keep its content.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("cutPath"); // empty: the line is well-formed
    QTest::addColumn<QString>("fault");

    // Columns count from 1. The command and its blank take 15, so the quote opens at 16, DIR/dq
    // fills 17 to 22 and the closing quote is at 23.
    QTest::newRow("text glued to the closing quote")
        << "calib_save_map \"DIR/dq\"x/map.emp\""
        << "DIR/dq.emp"
        << "the quote closing at column 23 is followed by more text";
    QTest::newRow("two quoted words glued") << "calib_save_map \"DIR/dq\"\"x.emp\""
                                            << "DIR/dq.emp"
                                            << "the quote closing at column 23 is followed by "
                                               "more text";
    QTest::newRow("never closed") << "calib_save_map \"DIR/dq x.emp"
                                  << "DIR/dq x.emp"
                                  << "the quote at column 16 is never closed";
    // Without an opening quote DIR/dq fills columns 16 to 21, which puts the stray quote at 22.
    QTest::newRow("a quote opening inside a word") << "calib_save_map DIR/dq\"x.emp y\""
                                                   << "DIR/dq\"x.emp"
                                                   << "a quote at column 22 is inside a word";
    // The lone quote stands in the # comment and must not count as one left open.
    QTest::newRow("well-formed quotes") << "calib_save_map \"DIR/with blank.emp\"   # a \"note"
                                        << ""
                                        << "";
}

void TestStartup::brokenQuoting()
{
    QFETCH(QString, line);
    QFETCH(QString, cutPath);
    QFETCH(QString, fault);
    QTemporaryDir dir;
    // Column numbers in the rows count DIR as three characters.
    QVERIFY(QDir().mkpath(dir.filePath("DIR")));
    // Puts content in the place a cut line would overwrite, so that a wrong save shows as lost
    // text.
    if (!cutPath.isEmpty())
        writeFile(dir.filePath(cutPath), "precious");
    // A small map to save: a map without values is not written.
    writeFile(dir.filePath("seed.emp"),
        "###Pellucidor::PLDR\n"
        "Record Date             : 24/03/05 14:07:09.042\n"
        "Std Edge Energy [eV]    : 8979\n"
        "Spacing [nm]            : 3.13553\n"
        "Width [pix]             : 2\n"
        "Height [pix]            : 1\n"
        "Bin Half Width [pix]    : 0\n"
        "Bin Half Height [pix]   : 0\n"
        "Area X0                 : 0\n"
        "Area X1                 : 2\n"
        "Area Y0                 : 0\n"
        "Area Y1                 : 1\n"
        "Std File Name           : std.dat\n"
        "Map Height              : 1\n"
        "Map Width               : 0 2\n"
        "##-----------------\n"
        "0.001 -0.002 \n");
    // The line under test stands between a load, which supplies a map to save, and a save under
    // another name, which shows that the script went on. There is no quit; --quit-at-end ends the
    // run.
    writeFile(dir.filePath("s.bat"),
        ("calib_load_map seed.emp\n" + line + "\ncalib_save_map DIR/after.emp\n").toUtf8());
    const Run r
        = runProgram({ "-c", "none.cfg", "-e", "-b", "s.bat", "-x", "--quit-at-end" }, dir.path());
    QVERIFY(r.finished);
    const QString all = r.lines.join('\n');
    // The script went on after the line.
    QVERIFY2(QFile::exists(dir.filePath("DIR/after.emp")), qPrintable(all));
    if (cutPath.isEmpty()) {
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(dir.filePath("DIR/with blank.emp")));
        return;
    }
    // The error quotes the line unchanged, then names the fault and its column.
    QVERIFY2(r.lines.contains("Err: " + line + " : broken quoting: " + fault), qPrintable(all));
    QCOMPARE(r.exitCode, 1);
    QFile cut(dir.filePath(cutPath));
    QVERIFY(cut.open(QIODevice::ReadOnly));
    QCOMPARE(cut.readAll(), QByteArray("precious"));
    // The two are the file written beforehand and after.emp; a third would mean that the broken
    // line saved something under another name.
    QCOMPARE(QDir(dir.filePath("DIR")).entryList(QDir::Files).size(), 2);
}

void TestStartup::timeLimitWhileFlooding_data()
{
    QTest::addColumn<QByteArray>("script");

    // The body is empty and the count is the largest 32-bit int, so the interpreter stays in its
    // own loop for the whole time and the limit has to break in there.
    QTest::newRow("a loop without commands")
        << QByteArray(":for a @A@ 1 2147483647\n:next a\nquit\n");
    QByteArray echoes;
    // Spares most of the copying while the lines below add up to about 17.9 million bytes.
    echoes.reserve(16'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        echoes += ":echo line " + QByteArray::number(i) + "\n";
    QTest::newRow("a million :echo lines") << echoes;
}

void TestStartup::timeLimitWhileFlooding()
{
    // The interpreter floods the window with log lines; the time limit must still close the
    // program itself, not leave it to the watchdog ten seconds later.
    QFETCH(QByteArray, script);
    QTemporaryDir dir;
    writeFile(dir.filePath("flood.bat"), script);
    // One second at normal speed, far less than either script needs.
    const QString limit = QString::number(testTimeScale());
    const Run r = runProgram(
        { "-c", "none.cfg", "-e", "-b", "flood.bat", "-x", "--quit-at-end", "--time-limit", limit },
        dir.path());
    QVERIFY(r.finished);
    bool closed = false;
    for (const QString &l : r.lines) {
        closed = closed || l.startsWith(QString("Time limit of %1 s reached").arg(limit));
        // The watchdog's ten seconds are not stretched: a sanitized program, several times
        // slower, may take longer than that to tear down a window holding a million lines.
        if (testTimeScale() == 1)
            QVERIFY2(!l.contains("has not closed"), qPrintable(l));
    }
    QVERIFY(closed);
    // 3 is the exit code of the time limit; the watchdog would end the process with a status of
    // its own.
    QCOMPARE(r.exitCode, 3);
}

void TestStartup::includeMeshReachesTheWindow()
{
    // Twelve files, each including all twelve: each is read once, its batch line runs once,
    // and the script given with -b runs after them.
    QTemporaryDir dir;
    const int files = 12;
    // The block of includes goes both before and after the batch line, so each file names itself
    // and all the others twice. Following every include would never end.
    QByteArray includes;
    for (int i = 0; i < files; ++i)
        includes += "INCLUDE " + dir.filePath(QString("m%1.cfg").arg(i)).toUtf8() + "\n";
    for (int i = 0; i < files; ++i) {
        writeFile(dir.filePath(QString("m%1.cfg").arg(i)),
            includes + "batch :echo from-" + QByteArray::number(i) + "\n" + includes);
    }
    writeFile(dir.filePath("s.bat"), ":echo reached\n");
    // A generous limit, so that a start-up that never ends fails here instead of hanging.
    const Run r = runProgram({ "-c", "m0.cfg", "-e", "-b", "s.bat", "-x", "--quit-at-end",
                                 "--time-limit", QString::number(60 * testTimeScale()) },
        dir.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QStringList echoes;
    for (const QString &l : r.lines) {
        if (l.startsWith("echo "))
            echoes.append(l);
    }
    // One echo from each of the 12 files plus the script's own makes 13. Together with the search
    // for each name below, this proves that no file was run twice.
    QCOMPARE(echoes.size(), files + 1);
    for (int i = 0; i < files; ++i)
        QVERIFY(echoes.contains(QString("echo from-%1").arg(i)));
    // Only the script's place at the end is fixed; the order among the included files is left
    // open.
    QCOMPARE(echoes.last(), QString("echo reached"));
}

void TestStartup::headlessRunsLeaveQtSettingsAlone_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("before"); // the settings file's content; empty: no file
    QTest::addColumn<bool>("written");

    const QByteArray earlier("[FileDialog]\nlastVisited=file:///another/run\n");
    // The two options together make a run unattended; -x alone still counts as the user's own run,
    // as the last row shows.
    const QStringList unattended { "-x", "--quit-at-end" };
    QTest::newRow("no settings file") << unattended << QByteArray() << false;
    QTest::newRow("a settings file") << unattended << earlier << false;
    // The user's own runs keep the dialogs' history, as the program's other windows do.
    QTest::newRow("a run that stays open keeps its history")
        << QStringList { "-x" } << QByteArray() << true;
}

void TestStartup::headlessRunsLeaveQtSettingsAlone()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    const QString config = dir.filePath("home/.config");
    // The file in which Qt itself keeps the history of its file dialogs, as opposed to the
    // program's own Pellucidor.ini.
    const QString file = config + "/QtProject.conf";
    QVERIFY(QDir().mkpath(config));
    if (!before.isEmpty())
        writeFile(file, before);
    writeFile(dir.filePath("s.bat"), "seek_image 1\nquit\n");
    const Run r = runProgram(QStringList { "-c", "none.cfg", "-e", "-b", "s.bat" } + options,
        dir.path(), { { "HOME", dir.filePath("home") }, { "XDG_CONFIG_HOME", config } });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QFETCH(bool, written);
    if (written) {
        QVERIFY(QFile::exists(file));
        return;
    }
    // Hidden entries are listed too, so a lock file or a settings folder of the program would also
    // fail the test.
    QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        before.isEmpty() ? QStringList {} : QStringList { "QtProject.conf" });
    if (!before.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The content must be the same to the byte; a file rewritten with equal settings in
        // another layout would not pass.
        QCOMPARE(f.readAll(), before);
    }
}

void TestStartup::qtSettingsFilesAreNotRead()
{
    // A settings file that Qt would read (here at a path given to Qt, so that the user's own
    // stays out of the test) is no longer seen, and nothing can be written in its place.
    QTemporaryDir dir;
    writeFile(dir.filePath("QtProject.conf"), "[FileDialog]\nlastVisited=file:///another/run\n");
    // The path is set for the whole process and is not put back afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    // Proves that Qt does find the file here. Without this check the empty list further down could
    // come from a wrong path.
    QCOMPARE(
        QSettings(QSettings::UserScope, "QtProject").childGroups(), QStringList { "FileDialog" });

    keepAwayFromQtSettingsFiles();
    QSettings settings(QSettings::UserScope, "QtProject");
    QCOMPARE(settings.childGroups(), QStringList {});
    settings.setValue("FileDialog/lastVisited", "file:///this/run");
    // A changed value makes sync() try to write, and that attempt is what sets the status checked
    // next.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::AccessError);
    // The earlier file is still the only one, so neither a new file nor a temporary one was made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "QtProject.conf" });
}

void TestStartup::rememberedSettings_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("before"); // the remembered settings; empty: no file
    QTest::addColumn<QString>("line"); // %1: the file's path; empty: none expected
    QTest::addColumn<QString>("after"); // expected in the file afterwards; empty: no file

    const QByteArray earlier("[Windows]\nBatch=@Rect(11 22 333 244)\n\n[Options]\n"
                             "KeepAspect=true\n");
    const QStringList interactive { "-x" };
    // Only the start of the entry is compared, since the numbers depend on the window that was
    // opened.
    QTest::newRow("first session") << interactive << QByteArray() << QString() << "Main=@Rect(";
    // The run does not move this window, so its rectangle has to come out of the file and go back
    // in unchanged.
    QTest::newRow("kept for the next session")
        << interactive << earlier << QString() << "Batch=@Rect(11 22 333 244)";
    // The earlier file has KeepAspect=true, so false shows that the default was written in its
    // place.
    QTest::newRow("--reset-settings") << QStringList { "-x", "--reset-settings" } << earlier
                                      << "Remembered settings forgotten (%1)"
                                      << "KeepAspect=false";
    // The length keeps the NUL in the data: 10 bytes for the section line, 5 for "Main=", 3
    // control bytes and the first 2 letters of the last word make 20.
    QTest::newRow("damaged file")
        << interactive << QByteArray("[Windows]\nMain=\0\x01\x02garbage", 20)
        << "Settings file %1 is damaged; starting with the default window places and options"
        << "Main=@Rect(";
    // One entry that is not a rectangle is enough to report the file as damaged, and the message
    // names the window concerned.
    QTest::newRow("damaged entry")
        << interactive << QByteArray("[Windows]\nBatch=@Rect(1 2 3 4)\nMain=wide\n")
        << "Settings file %1 is damaged (window Main); starting with "
           "the default window places and options"
        << "Main=@Rect(";
    // --reset-settings is given on purpose: an unattended run must report it and still leave the
    // file as it was.
    QTest::newRow("headless runs leave them alone")
        << QStringList { "-x", "--quit-at-end", "--reset-settings" } << earlier
        << "Option --reset-settings acts only in interactive runs" << QString(earlier);
}

void TestStartup::rememberedSettings()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, before);
    QFETCH(QString, line);
    QFETCH(QString, after);
    QTemporaryDir dir;
    const QString config = dir.filePath("home/.config");
    const QString file = config + "/Pellucidor/Pellucidor.ini";
    // Makes the program's folder as well, because writeFile() does not create folders.
    QVERIFY(QDir().mkpath(config + "/Pellucidor"));
    if (!before.isEmpty())
        writeFile(file, before);
    writeFile(dir.filePath("s.bat"), "quit\n");
    const Run r = runProgram(QStringList { "-c", "none.cfg", "-e", "-b", "s.bat" } + options,
        dir.path(), { { "HOME", dir.filePath("home") }, { "XDG_CONFIG_HOME", config } });
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    // %1 in the row becomes the path of the settings file, which differs from run to run.
    if (!line.isEmpty())
        QVERIFY2(r.lines.contains(line.arg(file)), qPrintable(r.lines.join('\n')));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    QVERIFY2(content.contains(after.toUtf8()), content.constData());
    // Finding KeepAspect=false does not prove that the old window entry is gone, so this row looks
    // for it separately.
    if (QTest::currentDataTag() == QLatin1String("--reset-settings")) // written afresh
        QVERIFY(!content.contains("Batch=@Rect(11 22 333 244)"));
    // Matters for the damaged file: its NUL must not be carried over into the one written at the
    // end.
    QVERIFY(!content.contains('\0'));
}

void TestStartup::unwritableSettings()
{
    // A folder that cannot be made: the session keeps its settings for itself and goes on.
    const QString path = "/dev/null/Pellucidor/Pellucidor.ini";
    MessageCapture capture;
    RememberedSettings s(path);
    s.setFlag("KeepAspect", true);
    s.setWindowGeometry("Main", QRect(4, 28, 900, 700));
    // Setting the values raised no error; the failure shows first in the result of save() and in a
    // single log message.
    QVERIFY(!s.save());
    QCOMPARE(capture.messages(),
        QStringList { QString("Settings file %1 cannot be written; window places and options "
                              "are not remembered")
                          .arg(path) });
    // The default passed is false, so true can only be the value set above, still held after the
    // failed save.
    QVERIFY(s.flag("KeepAspect", false));
    QVERIFY(RememberedSettings::forget(path)); // nothing there to forget
}

void TestStartup::watchdog_data()
{
    QTest::addColumn<QString>("mode"); // of the child process
    QTest::addColumn<int>("status");

    // 7 is the status the watchdog gives the process it ends, distinct from the program's own
    // codes 0 to 3.
    QTest::newRow("ends the process") << "ends" << 7;
    QTest::newRow("ends it when standard error blocks") << "blocked" << 7;
    // The child has to reach its normal end with 0, which shows that a disarmed watchdog does not
    // fire.
    QTest::newRow("disarmed") << "disarmed" << 0;
}

void TestStartup::watchdog()
{
    QFETCH(QString, mode);
    QProcess child;
    // Runs as a process of its own because the watchdog ends the whole process it is in, which
    // would otherwise be this test.
    child.start(PELLUCIDOR_WATCHDOG_CHILD, { mode });
    const bool ended = child.waitForFinished(30'000 * testTimeScale());
    if (!ended)
        child.kill();
    QVERIFY2(ended, "the watchdog did not end the process");
    // Tells an exit with a status from a crash or a kill by signal, for which the exit code would
    // mean nothing.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QTEST(child.exitCode(), "status");
}

// The test needs no display of its own; the program's windows exist in the child processes, on
// Qt's offscreen platform.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
