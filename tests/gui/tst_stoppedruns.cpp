// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a script waits for, stopped while they go on (by their button, or by the user clearing
// a stack they read): each completes with an error line that says why, the script reaches its
// end, and nothing is left running.
#include "analysis/Analyzer.h"
#include "calibration/CalibCtrl.h"
#include "common/BodyScript.h"

#include <QPushButton>

using BodyScript::errors;

class TestStoppedRuns : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stoppedRunsComplete_data();
    void stoppedRunsComplete();

private:
    QTemporaryDir data;
    QString synth;
};

void TestStoppedRuns::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 48, 36, 80));
}

enum class Stop { Button, ClearI1, ClearI0, ClearDark };
Q_DECLARE_METATYPE(Stop)

void TestStoppedRuns::stoppedRunsComplete_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<QString>("why");

    const QString cleared = QStringLiteral("run stopped: the %1 stack was cleared");
    const struct
    {
        const char *name;
        const char *command;
    } runs[] = { { "calibration", "calib_exec_wait" }, { "LCF", "analyzer_exec_LCF" },
        { "elements", "analyzer_exec_elems" } };
    for (const auto &r : runs) {
        QTest::addRow("%s, its button", r.name) << r.command << Stop::Button << "run stopped";
        QTest::addRow("%s, I1 cleared", r.name) << r.command << Stop::ClearI1 << cleared.arg("I1");
        QTest::addRow("%s, I0 cleared", r.name) << r.command << Stop::ClearI0 << cleared.arg("I0");
        // The run's batches read the dark frame: it stays until they have answered.
        QTest::addRow("%s, dark image cleared", r.name)
            << r.command << Stop::ClearDark << "run stopped: the dark image was cleared";
    }
}

void TestStoppedRuns::stoppedRunsComplete()
{
    QFETCH(QString, command);
    QFETCH(Stop, stop);
    QFETCH(QString, why);

    Body body;
    // One-pixel boxes: enough of them that every run is still going on at its first sign of
    // progress.
    QVERIFY(BodyScript::run(body,
        QString(
            "load_I1_files_of_pattern new %1/I1/ *.tif\n"
            "load_I0_files_of_pattern new %1/I0/ *.tif\n"
            "load_dark %1/dark.tif\nuse_I0 1\nset_band_w 0\nset_band_h 0\nselect_region 0 0 48 36\n"
            "calib_load_std %1/std.dat\ncalib_type 1\n"
            "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
            "analyzer_set_LCF_std 1 1 0 %1/refs/C.dat 0\n"
            "analyzer_target_elements Cu\nanalyzer_elems_roi Cu-K 9000 9050")
            .arg(synth),
        120000));
    QVERIFY2(errors(body).isEmpty(), qPrintable(errors(body).join('\n')));

    const bool calibration = command.startsWith("calib");
    auto running = [&body, calibration]() {
        return calibration ? body.isCalibrating() : body.isAnalysisRunning();
    };
    bool stopped = false;
    auto stopNow = [&]() {
        if (stopped || !running())
            return;
        stopped = true;
        if (stop == Stop::ClearI1)
            body.clearI1Files();
        else if (stop == Stop::ClearI0)
            body.clearI0Files();
        else if (stop == Stop::ClearDark)
            body.clearDark();
        else if (calibration)
            body.calibWindow()->findChild<QPushButton *>("ExecCalib")->click();
        else
            body.analyzerWindow()
                ->findChild<QPushButton *>(
                    command.endsWith("LCF") ? "AskAnalyze" : "AskAnalyzeElems")
                ->click();
    };
    // Stopped at the run's first sign of progress after its start, from inside the run's own
    // processing, as a click or a clear arrives between two steps.
    Analyzer *a = body.analyzerWindow();
    const QMetaObject::Connection c[3] = {
        connect(&body, &Body::calibProgress, this,
            [&](double p) {
                if (p > 0)
                    stopNow();
            }),
        connect(a, &Analyzer::lcfBatchFinished, this, stopNow),
        connect(a, &Analyzer::elemsBatchFinished, this, stopNow),
    };
    QVERIFY(BodyScript::run(body, command, 120000));
    for (const auto &connection : c)
        disconnect(connection);
    QVERIFY(stopped);
    QCOMPARE(errors(body), QStringList { QString("Err: %1 : %2").arg(command, why) });
    QVERIFY(!running());
    // Replies still on their way find the run over.
    QTest::qWait(100);
    QVERIFY(!running());
}

QTEST_MAIN(TestStoppedRuns)
#include "tst_stoppedruns.moc"
