// SPDX-License-Identifier: GPL-3.0-or-later
// What the loaded data must allow before a per-pixel run starts: runs and spectra on a stack
// of fewer frames than a normalisation needs, and element ROIs or residual-absorption energies
// outside the energies of the data, each refused by a script with the reason, maps unchanged.
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ElemCtrl.h"
#include "analysis/LCFReference.h"
#include "batch/BatchCtrl.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "spectrum/SpectrumPane.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The batch log's lines that start with prefix ("Err: ", "Warn: ").
QStringList logLines(const Body &body, const QString &prefix)
{
    // Keeps the log's order and the full text of each line, prefix included, so a caller can
    // compare whole lines and see a missing, extra or misplaced one.
    QStringList out;
    const QStringList lines
        = body.batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->toPlainText().split('\n');
    for (const QString &l : lines) {
        if (l.startsWith(prefix))
            out.append(l);
    }
    return out;
}

} // namespace

// The measurement is written to disk once and the tests only read it. Each data row builds its own
// Body, so frames, regions and log lines don't carry over from one row to the next. The spectrum
// test is the exception: it keeps one Body through three loads, because what it checks depends on
// the stack before.
class TestRunChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tooFewFrames_data();
    void tooFewFrames();
    void headlessRunOnTooFewFramesFails();
    void spectrumOnTooFewFrames();
    void energiesOutsideTheData_data();
    void energiesOutsideTheData();

private:
    // A script that loads the first n frames of the measurement into both stacks.
    QString loadFirst(int n) const;

    // Owns the folder on disk, which is removed with the test object. The paths in synth and both
    // file lists point into it.
    QTemporaryDir data;
    QString synth;
    QStringList i1Files;
    QStringList i0Files;
};

void TestRunChecks::initTestCase()
{
    // The last argument is the number of frames, confirmed by the two size checks at the end. If
    // this function fails, QtTest runs none of the tests.
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 24, 16, 10));
    // entryList returns bare file names, so the folder is put in front again. Sorting by name
    // fixes the order that loadFirst relies on when it takes the first n.
    for (const QString &name : QDir(synth + "/I1").entryList({ "*.tif" }, QDir::Files, QDir::Name))
        i1Files.append(synth + "/I1/" + name);
    for (const QString &name : QDir(synth + "/I0").entryList({ "*.tif" }, QDir::Files, QDir::Name))
        i0Files.append(synth + "/I0/" + name);
    // Checked here because mid() in loadFirst shortens its result without complaint: with fewer
    // files on disk, a test asking for ten frames would run on a smaller stack.
    QCOMPARE(i1Files.size(), 10);
    QCOMPARE(i0Files.size(), 10);
}

// The text ends in a line break, so callers append their commands directly. Both lists go into a
// single arg() call, which fills the two places in one pass: a percent sign within a path is not
// taken for a place marker.
QString TestRunChecks::loadFirst(int n) const
{
    return QString("load_I1_files new %1\nload_I0_files new %2\nuse_I0 1\n")
        .arg(i1Files.mid(0, n).join(' '), i0Files.mid(0, n).join(' '));
}

// Tells tooFewFrames which output must have stayed empty after the refusal. The metatype
// declaration lets the enum be a column of the data table and be fetched from it.
enum class Result { ShiftMap, LcfMap, ElementMap, RaMap, SpectraFile };
Q_DECLARE_METATYPE(Result)

void TestRunChecks::tooFewFrames_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("script"); // %1 the measurement, %2 the output folder
    QTest::addColumn<QString>("error"); // after "Err: "
    QTest::addColumn<Result>("result");

    // Two references for the LCF row, so that the frame count is the only reason left to refuse
    // the run. The %1 stays in the text until the test function fills it in.
    const QString lcfRefs = "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
                            "analyzer_set_LCF_std 1 1 0 %1/refs/B.dat 0\n";
    QTest::newRow("calibration")
        << 3 << "calib_load_std %1/std.dat\ncalib_exec_wait"
        << "calib_exec_wait : a calibration needs at least 5 I1 frames (one spectrum point "
           "each), the stack has 3"
        << Result::ShiftMap;
    // Four is the largest count still refused with a minimum of 5. This row also uses calib_exec
    // where the one above uses calib_exec_wait, so both commands are held to the same check and
    // each must name itself in the error.
    QTest::newRow("calibration, four frames")
        << 4 << "calib_load_std %1/std.dat\ncalib_exec"
        << "calib_exec : a calibration needs at least 5 I1 frames (one spectrum point each), the "
           "stack has 4"
        << Result::ShiftMap;
    QTest::newRow("LCF") << 3 << lcfRefs + "analyzer_exec_LCF"
                         << "analyzer_exec_LCF : an LCF run needs at least 5 I1 frames (one "
                            "spectrum point each), the stack has 3"
                         << Result::LcfMap;
    // The energy has to be set: the default of 8200 eV lies below the data and would be a reason
    // of its own to refuse the run.
    QTest::newRow("residual absorption")
        << 2 << "analyzer_set_ra_energy 8850\nanalyzer_exec_ra"
        << "analyzer_exec_ra : a residual-absorption run needs at least 5 I1 frames (one "
           "spectrum point each), the stack has 2"
        << Result::RaMap;
    QTest::newRow("spectra series")
        << 3 << "save_each_spectrum %2/spectra.dat"
        << "save_each_spectrum %2/spectra.dat : a spectra series needs at least 5 I1 frames "
           "(one spectrum point each), the stack has 3"
        << Result::SpectraFile;
    // The element run reads its jumps from the raw curve: two frames are enough.
    QTest::newRow("elements, one frame")
        << 1
        << "analyzer_target_elements Cu\nanalyzer_elems_roi Cu-K 8829 8829\nanalyzer_exec_elems"
        << "analyzer_exec_elems : an element run needs at least 2 I1 frames (one spectrum point "
           "each), the stack has 1"
        << Result::ElementMap;
}

void TestRunChecks::tooFewFrames()
{
    QFETCH(int, frames);
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(Result, result);
    QTemporaryDir out;
    Body body;
    // Loaded in a script of its own, so the frame count is confirmed before the command under test
    // runs.
    QVERIFY(BodyScript::run(body, loadFirst(frames)));
    QCOMPARE(body.i1Frames().size(), frames);
    // Created after the load, so it holds only messages from the command under test.
    MessageCapture log;
    // Not arg(): a text may hold %2 without %1.
    const auto fill = [&](QString t) { return t.replace("%1", synth).replace("%2", out.path()); };
    // run() returns true although the command is refused: its result does not report failed
    // commands. That is why the error lines are compared separately, as a complete list, which
    // also shows that loading added none.
    QVERIFY(BodyScript::run(body, fill(script)));
    QStringList expected { "Err: " + fill(error) };
    // A series that is not written says so after its reason.
    if (result == Result::SpectraFile)
        expected << fill("Err: save_each_spectrum %2/spectra.dat : nothing saved");
    QCOMPARE(BodyScript::errors(body), expected);
    QVERIFY(!body.isCalibrating());
    QVERIFY(!body.isAnalysisRunning());
    Analyzer *a = body.analyzerWindow();
    switch (result) {
    case Result::ShiftMap:
        QVERIFY(!body.shiftMap().hasImg);
        QCOMPARE(body.shiftMap().valueAt(3, 3), 0.0);
        break;
    case Result::LcfMap:
        QVERIFY(!a->ref(0)->map(1)->hasImg);
        break;
    case Result::ElementMap:
        // The row for Cu-K must still exist after the refusal; only its map has no image. The size
        // check also guards the index on the next line.
        QCOMPARE(a->elemRows().size(), 1);
        QVERIFY(!a->elemRows()[0]->map(0)->hasImg);
        break;
    case Result::RaMap:
        QVERIFY(!a->raDMutMap().hasImg);
        QVERIFY(!a->raRestMap().hasImg);
        break;
    case Result::SpectraFile:
        QVERIFY(!QFile::exists(out.filePath("spectra.dat")));
        QVERIFY2(log.messages().contains(
                     QString("Nothing saved as %1: a spectra series needs at least 5 I1 frames "
                             "(one spectrum point each), the stack has 3")
                         .arg(out.filePath("spectra.dat"))),
            qPrintable(log.messages().join('\n')));
        break;
    }
    // The reason is on the status bar too.
    const QString why = error.mid(error.indexOf(" : ") + 3);
    QCOMPARE(body.statusBar()->currentMessage(), why);
}

// Runs the real program in a process of its own, because the exit code and the printed error can't
// be seen from a Body inside the test.
void TestRunChecks::headlessRunOnTooFewFramesFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("few.bat");
    {
        // The inner block closes the file, and so flushes it, before the program is started to
        // read it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write((loadFirst(3) + QString("calib_load_std %1/std.dat\ncalib_exec_wait\n").arg(synth)
            + ":echo script-end\n")
                    .toUtf8());
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the program run on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    // Error lines and echoed script lines may come on different channels; merged, one readAll()
    // gets both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir.path());
    p.start(
        PELLUCIDOR_EXECUTABLE, { "-e", "-b", path, "-x", "--quit-at-end", "--time-limit", "60" });
    // Also false when the program could not be started, so a wrong path fails here and not at the
    // output checks.
    QVERIFY(p.waitForFinished(90000));
    const QString output = QString::fromUtf8(p.readAll());
    QVERIFY2(output.contains("Err: calib_exec_wait : a calibration needs at least 5 I1 frames "
                             "(one spectrum point each), the stack has 3"),
        qPrintable(output.right(2000)));
    // The refused command does not end the script: the line after it is still reached, and the
    // exit code is 1 all the same.
    QVERIFY2(output.contains("echo script-end"), qPrintable(output.right(2000)));
    QCOMPARE(p.exitCode(), 1);
}

// One Body and one capture serve all three loads, so the messages add up: one after the first
// load, still one after the ten frames, two at the end.
void TestRunChecks::spectrumOnTooFewFrames()
{
    const QString said = "The spectrum at the position is not normalised: 3 I1 frames, a "
                         "normalisation needs at least 5";
    Body body;
    MessageCapture log;
    QVERIFY(BodyScript::run(body,
        loadFirst(3)
            + "move_position 5 5\nmove_position 6 5\nmove_position 7 6\nmove_position 8 8"));
    // Said once, when the stack had come in, not at every frame or every move.
    QCOMPARE(log.startingWith("The spectrum at the position"), QStringList { said });
    QCOMPARE(body.statusBar()->currentMessage(), said);
    const XafsSpectrum &t = body.spectrumWindow()->target();
    // The raw curve is still there with its three points; only what a normalisation would produce
    // is empty or zero. The loop then makes sure no NaN or infinity got into the values that are
    // shown.
    QCOMPARE(t.size(), 3);
    QVERIFY(t.normalized.isEmpty());
    QVERIFY(t.doubleNormalizedPreBase.isEmpty());
    QCOMPARE(t.dMut, 0.0);
    for (int i = 0; i < t.size(); ++i)
        QVERIFY(std::isfinite(t.yAt(i)));
    // A stack that normalises ends it; the next small one is told of again.
    QVERIFY(BodyScript::run(body, loadFirst(10) + "move_position 5 5"));
    QCOMPARE(body.spectrumWindow()->target().normalized.size(), 10);
    QVERIFY(BodyScript::run(body, loadFirst(3) + "move_position 5 5\nmove_position 6 6"));
    // Two in total, not two new ones. A third would mean that the stack of ten frames or the
    // second move had triggered it again.
    QCOMPARE(log.startingWith("The spectrum at the position"), QStringList({ said, said }));
    // The notice is a message and not an error: a script that only moves the position over a small
    // stack does not fail.
    QVERIFY(BodyScript::errors(body).isEmpty());
}

void TestRunChecks::energiesOutsideTheData_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error"); // after "Err: "; empty for none
    QTest::addColumn<QString>("warning"); // after "Warn: "; empty for none

    // The lowest and highest energy of the ten frames. A row with an error expects a refused run,
    // a row with only a warning expects the run to go ahead.
    const QString range = "8829 to 9279 eV";
    const QString elems = "analyzer_target_elements Cu\n";
    QTest::newRow("ROI of the defaults, below the data")
        << elems + "analyzer_exec_elems"
        << "analyzer_exec_elems : the ROI of element row Cu-K, 7000 to 7005 eV, lies outside "
           "the data's energies, "
            + range
        << QString();
    QTest::newRow("ROI above the data")
        << elems + "analyzer_elems_roi Cu-K 9300 9400\nanalyzer_exec_elems"
        << "analyzer_exec_elems : the ROI of element row Cu-K, 9300 to 9400 eV, lies outside "
           "the data's energies, "
            + range
        << QString();
    // 9000 to 9279 eV of this ROI is covered by data, so the run goes on with a warning. The row
    // before has no overlap at all and is refused.
    QTest::newRow("ROI reaching past the data")
        << elems + "analyzer_elems_roi Cu-K 9000 9400\nanalyzer_exec_elems" << QString()
        << "analyzer_exec_elems : the ROI of element row Cu-K, 9000 to 9400 eV, reaches past "
           "the data's energies, "
            + range;
    QTest::newRow("ROI inside the data")
        << elems + "analyzer_elems_roi Cu-K 9000 9100\nanalyzer_exec_elems" << QString()
        << QString();
    // The window is 500 eV to either side of 8978.9 eV, which gives 8478.9 to 9478.9 and passes
    // both ends of the data. The ROI itself lies inside, so the window is the only thing to warn
    // of.
    QTest::newRow("edge window reaching past the data")
        << "analyzer_target_elements Cu\nanalyzer_elems_roi Cu-K 9000 9100\n"
           "analyzer_elems_set_deVs 500\nanalyzer_exec_elems"
        << QString()
        << "analyzer_exec_elems : the edge window of element row Cu-K, 8478.9 to 9478.9 eV, "
           "reaches past the data's energies, "
            + range + ": its jump is extrapolated";
    QTest::newRow("RA energy of the default, below the data")
        << "analyzer_exec_ra"
        << "analyzer_exec_ra : the residual-absorption energy 8200 eV lies outside the data's "
           "energies, "
            + range
        << QString();
    QTest::newRow("RA energy above the data")
        << "analyzer_set_ra_energy 9279.5\nanalyzer_exec_ra"
        << "analyzer_exec_ra : the residual-absorption energy 9279.5 eV lies outside the data's "
           "energies, "
            + range
        << QString();
    // The ends of the range belong to it: 9279 eV is accepted without a warning, while 9279.5 eV
    // in the row above is refused.
    QTest::newRow("RA energy at the last frame")
        << "analyzer_set_ra_energy 9279\nanalyzer_exec_ra" << QString() << QString();
}

void TestRunChecks::energiesOutsideTheData()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(QString, warning);
    Body body;
    QVERIFY(BodyScript::run(body, loadFirst(10) + "set_band_w 3\nset_band_h 3"));
    QVERIFY(BodyScript::run(body, script));
    // Both lists are compared whole, so a refused run must not warn as well, and a run with a
    // warning must not log an error.
    QCOMPARE(BodyScript::errors(body),
        error.isEmpty() ? QStringList() : QStringList { "Err: " + error });
    QCOMPARE(logLines(body, "Warn: "),
        warning.isEmpty() ? QStringList() : QStringList { "Warn: " + warning });
    Analyzer *a = body.analyzerWindow();
    // A warning does not count as a refusal: the maps must have an image whenever no error is
    // expected.
    const bool ran = error.isEmpty();
    if (script.contains("exec_ra")) {
        QCOMPARE(a->raDMutMap().hasImg, ran);
        QCOMPARE(a->raRestMap().hasImg, ran);
    } else {
        QCOMPARE(a->elemRows().size(), 1);
        QCOMPARE(a->elemRows()[0]->map(0)->hasImg, ran);
    }
    // Checked for refusals only; the status bar text after a run that went ahead is left open.
    if (!error.isEmpty())
        QCOMPARE(body.statusBar()->currentMessage(), error.mid(error.indexOf(" : ") + 3));
}

QTEST_MAIN(TestRunChecks)
#include "tst_runchecks.moc"
