// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that complete later, run unattended in their failing situations: each reports its
// completion with an error line, the script reaches its end and the program exits with the
// status of a script that had errors, well inside its time limit.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the real program as a child process, once for each data row, on a short script whose
// command has nothing to work on or a bad path. initTestCase() first generates small frames and a
// broken file, which the rows address through the placeholder %1. The test function fills in the
// folder, appends a marker line, and then judges the run by its merged output and its exit code.
class TestCompletions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void failingCommandsComplete_data();
    void failingCommandsComplete();

private:
    QTemporaryDir dir;
    QString synth;
};

void TestCompletions::initTestCase()
{
    synth = dir.filePath("synth");
    QProcess p;
    // The generator has to finish before the rows run, since those that begin with load need its
    // frames under I1.
    p.start(
        PELLUCIDOR_SYNTH, { "--out", synth, "--width", "16", "--height", "12", "--frames", "20" });
    QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    // Placed beside the I1 folder, not in it, so the pattern load of the good frames does not pick
    // it up.
    QFile broken(synth + "/broken.tif");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("II*\0 not a frame");
}

void TestCompletions::failingCommandsComplete_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error"); // the error line, after "Err: "; empty for none
    QTest::addColumn<int>("status");

    // %1 stays in the text until the test function puts the synth folder in its place. Rows that
    // begin with this line get past the check for frames and reach the next missing thing.
    const QString load = "load_I1_files_of_pattern new %1/I1/ *.tif\n";
    QTest::newRow("load of a missing file") << "load_I1_files new /nonexistent/a.tif"
                                            << "load_I1_files new /nonexistent/a.tif : no frame "
                                               "loaded"
                                            << 1;
    // A file that is no image, in the place of a frame: nothing is loaded from it.
    QTest::newRow("load of a broken file")
        << "load_I1_files new %1/broken.tif"
        << "load_I1_files new %1/broken.tif : no frame loaded" << 1;
    QTest::newRow("load of a missing folder")
        << "load_I0_files_of_pattern new /nonexistent/ *.tif"
        << "load_I0_files_of_pattern new /nonexistent/ *.tif : no frame loaded" << 1;
    QTest::newRow("measurement in a file that is no HDF5")
        << "load_hdf5_measurement %1/broken.tif"
        << "load_hdf5_measurement %1/broken.tif : HDF5 measurement not loaded" << 1;
    QTest::newRow("calibration without frames")
        << "calib_exec_wait"
        << "calib_exec_wait : no I1 frames to calibrate" << 1;
    QTest::newRow("calibration without a standard")
        << load + "calib_exec_wait"
        << "calib_exec_wait : no standard spectrum loaded to calibrate against" << 1;
    QTest::newRow("missing map file")
        << "calib_load_map /nonexistent.emp"
        << "calib_load_map /nonexistent.emp : can not open the file" << 1;
    QTest::newRow("LCF without frames") << "analyzer_exec_LCF"
                                        << "analyzer_exec_LCF : no I1 frames to analyse" << 1;
    // With frames but no references the command is no error: it must still complete, without an
    // "Err: " line and with status 0.
    QTest::newRow("LCF without references") << load + "analyzer_exec_LCF" << QString() << 0;
    QTest::newRow("elements without frames")
        << "analyzer_exec_elems"
        << "analyzer_exec_elems : no I1 frames to analyse" << 1;
    QTest::newRow("elements without element rows")
        << load + "analyzer_exec_elems" << QString() << 0;
    QTest::newRow("residual absorption without frames")
        << "analyzer_exec_ra"
        << "analyzer_exec_ra : no I1 frames to analyse" << 1;
    QTest::newRow("map save without a map") << "save_data /nonexistent/m.dat"
                                            << "save_data /nonexistent/m.dat : nothing saved" << 1;
    // The frames are there, so it is the missing target folder that makes the save fail.
    QTest::newRow("spectra series into a missing folder")
        << load + "save_each_spectrum /nonexistent/x.dat"
        << "save_each_spectrum /nonexistent/x.dat : nothing saved" << 1;
}

void TestCompletions::failingCommandsComplete()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(int, status);
    const QString path = dir.filePath("script.bat");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A script without %1 comes back from arg() unchanged. The marker comes last, so its echo
        // in the output shows that the script went on after the command under test. The inner
        // block closes the file before the program opens it.
        f.write((script.arg(synth) + "\n:echo script-end\n").toUtf8());
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program's window run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // Error lines and other output are searched as one text, whichever channel they came through.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The program's own limit of 60 s lies below the 90 s waited for here, so a command that never
    // completes ends with a time limit message, which is checked for below, and not with a killed
    // process.
    p.start(
        PELLUCIDOR_EXECUTABLE, { "-e", "-b", path, "-x", "--quit-at-end", "--time-limit", "60" });
    QVERIFY(p.waitForFinished(90000));
    const QString out = QString::fromUtf8(p.readAll());
    QVERIFY2(out.contains("echo script-end"), qPrintable(out.right(2000)));
    QVERIFY(!out.contains("Time limit"));
    // An expected error may stand among other output, but a row without one allows no error line
    // at all.
    if (!error.isEmpty())
        QVERIFY2(out.contains("Err: " + QString(error).replace("%1", synth)),
            qPrintable(out.right(2000)));
    else
        QVERIFY2(!out.contains("Err: "), qPrintable(out.right(2000)));
    QCOMPARE(p.exitCode(), status);
}

// The test itself needs no GUI application; the windows belong to the child process.
QTEST_GUILESS_MAIN(TestCompletions)
#include "tst_completions.moc"
