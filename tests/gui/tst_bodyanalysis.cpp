// SPDX-License-Identifier: GPL-3.0-or-later
// The per-pixel analyses on a synthetic measurement, run by scripts as a user would run them:
// the LCF fractions against the generator's truth, the batched run against the one-box
// computation, the residual-absorption maps, the sum-up, the map shown and read out, and runs
// that cannot start, are stopped or meet bad references.
#include "acquisition/ErrPoints.h"
#include "acquisition/SumUpCtrl.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ElemCtrl.h"
#include "analysis/LCFReference.h"
#include "app/ParamList.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "common/SynthTruth.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

class TestBodyAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lcfFractionsAgainstTheTruth();
    void batchesRecordWhatOneBoxGives();
    void mapShownAndReadOut();
    void residualAbsorption();
    void sumUp();
    void runsThatCannotStart();
    void stoppedRunsAndModeChanges();
    void badReferencesAndRegions_data();
    void badReferencesAndRegions();
    void elementsOverTwoEdges();
    void closingDuringARun();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    QStringList errors() const { return BodyScript::errors(*body); }
    // Loads the measurement, calibrates it against its standard and sets the three
    // references; the band is the box half size.
    QString setUpScript(int half) const;
    bool waitForRunEnd(int timeoutMs = 60000);

    QTemporaryDir data;
    QString synth;
    std::unique_ptr<Body> body;
    static constexpr int width = 64;
    static constexpr int height = 48;
};

void TestBodyAnalysis::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, width, height, 120));
    // The generator's hot and dead pixels are corrected as a user's configuration has them.
    const ParamList saved = globalParams();
    globalParams().addEntry("ErrPoints", synth + "/errpoints.dat", QString(), QString());
    body = std::make_unique<Body>();
    globalParams() = saved;
    body->show();
    // The per-pixel energy shift is measured on the calibration standard through the same
    // optics, saved, and loaded for the sample, as at a beamline.
    const QString standard = data.filePath("standard");
    QVERIFY(
        BodyScript::makeMeasurement(standard, width, height, 120, 3, { "--sample", "standard" }));
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                "use_I0 1\nSuggest_Elm 1\nset_band_w 2\nset_band_h 2\nselect_region 0 0 %2 %3\n"
                "calib_load_std %1/std.dat\ncalib_type 1\ncalib_exec_wait\n"
                "calib_save_map %4")
            .arg(standard)
            .arg(width)
            .arg(height)
            .arg(data.filePath("optics.emp")));
    run(setUpScript(2) + "calib_load_map " + data.filePath("optics.emp"));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
}

void TestBodyAnalysis::cleanupTestCase()
{
    mainErrPoints().setEnabled(false);
}

QString TestBodyAnalysis::setUpScript(int half) const
{
    return QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                   "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                   "use_I0 1\nSuggest_Elm 1\nset_band_w %2\nset_band_h %2\n"
                   "select_region 0 0 %3 %4\n"
                   "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
                   "analyzer_set_LCF_std 1 1 0 %1/refs/B.dat 0\n"
                   "analyzer_set_LCF_std 2 1 0 %1/refs/C.dat 0\n")
        .arg(synth)
        .arg(half)
        .arg(width)
        .arg(height);
}

bool TestBodyAnalysis::waitForRunEnd(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (body->isAnalysisRunning()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void TestBodyAnalysis::lcfFractionsAgainstTheTruth()
{
    // The run, and the fraction maps saved as text ("x y value" per box) and as 16-bit TIFF
    // (one pixel per box, 0 ... 1 over the full range), as a user's script saves them.
    const int half = 2;
    const QString out = data.filePath("fraction");
    run(QString("set_band_w %1\nset_band_h %1\nselect_region 0 0 %2 %3\nanalyzer_exec_LCF\n"
                "select_disp_image 3\nanalyzer_select_image_type 0\n"
                "saveDataCfg_text_as_ssv\nsaveDataCfg_text_as_xyz\nsaveDataCfg_tiff_fix_scale 1\n"
                "saveDataCfg_tiff_scale_min 0\nsaveDataCfg_tiff_scale_max 1\n"
                ":for r @R@ 0 2 1\nanalyzer_select_image @R@\nsaveDataCfg_save_as_text\n"
                "save_data %4.dat\nsaveDataCfg_save_as_tiff\nsave_data %4.tif\n:next r\n"
                "select_disp_image 0")
            .arg(half)
            .arg(width)
            .arg(height)
            .arg(out));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    Analyzer *a = body->analyzerWindow();
    QVERIFY(!body->isAnalysisRunning());
    QCOMPARE(a->findChild<QLabel *>("Progress")->text(), QStringLiteral("100.00"));
    const AnalyzeCond &grid = a->ref(0)->map(1)->grid;

    // Every box's fraction of each compound, read back from the saved text, against the
    // truth's mean over the box.
    const char *compounds[] = { "A", "B", "C" };
    double squares = 0.0;
    int values = 0;
    for (int j = 0; j < 3; ++j) {
        const SynthTruth::Map truth
            = SynthTruth::read(QString("%1/truth/fraction_%2.txt").arg(synth, compounds[j]));
        QCOMPARE(truth.size(), height);
        QFile saved(QString("%1-%2.dat").arg(out).arg(j));
        QVERIFY2(saved.open(QIODevice::ReadOnly), qPrintable(saved.fileName()));
        int lines = 0;
        for (const QByteArray &line : saved.readAll().split('\n')) {
            const QList<QByteArray> xyv = line.simplified().split(' ');
            if (xyv.size() != 3)
                continue;
            const int x = xyv[0].toInt();
            const int y = xyv[1].toInt();
            const double d = xyv[2].toDouble() - SynthTruth::boxMean(truth, x, y, half, half);
            squares += d * d;
            ++values;
            ++lines;
        }
        QCOMPARE(lines, grid.columns() * grid.rows());
        const QImage tiff(QString("%1-%2.tif").arg(out).arg(j));
        QCOMPARE(tiff.size(), QSize(grid.columns(), grid.rows()));
    }
    const double rms = std::sqrt(squares / values);
    qInfo("LCF fractions against the truth: rms %.4f over %d box values", rms, values);
    QVERIFY2(rms <= 0.02, qPrintable(QString::number(rms)));
    // The fourth row is not used: its maps were prepared and hold zeros.
    QCOMPARE(a->ref(3)->map(1)->valueAt(10, 10), 0.0);
}

void TestBodyAnalysis::batchesRecordWhatOneBoxGives()
{
    // The run above, recorded in batches, against the one-box computation on the same grid.
    Analyzer *a = body->analyzerWindow();
    const QVector<LcfReferenceSnapshot> rows = a->refSnapshots();
    AnalyzeCond walk = a->ref(0)->map(1)->grid;
    walk.reset();
    int boxes = 0;
    do {
        const XafsSpectrum s(body->spectrumAt(walk.cx, walk.cy, walk.hw, walk.hh), "one box",
            body->calibWindow()->targetLineType(), body->shiftMap().valueAt(walk.cx, walk.cy),
            body->suggestion());
        const LcfResult r = lcfFit(
            a->lcfVariant(), s, rows, a->fitStart(), a->fitEnd(), body->suggestion(), true);
        QVERIFY(r.produced);
        for (int j = 0; j < 3; ++j) {
            QCOMPARE(a->ref(j)->map(1)->valueAt(walk.cx, walk.cy), r.ratios[j]);
            QCOMPARE(a->ref(j)->map(0)->valueAt(walk.cx, walk.cy), r.dMuts[j]);
        }
        QCOMPARE(a->zansaMap().valueAt(walk.cx, walk.cy), r.z);
        ++boxes;
    } while (walk.next());
    QCOMPARE(boxes, walk.columns() * walk.rows());
}

void TestBodyAnalysis::mapShownAndReadOut()
{
    Analyzer *a = body->analyzerWindow();
    run("select_disp_image 3\nanalyzer_select_image 1\nanalyzer_select_image_type 0\n"
        "move_position 40 14");
    const ImgDispA *d = body->findChild<ImgDispA *>("dispA");
    QCOMPARE(d->overlayMap(), a->ref(1)->map(1));
    QVERIFY(d->isOverlayerShown());
    // The value read-out shows the map with two significant digits: pure B there.
    QCOMPARE(body->findChild<QLineEdit *>("Value")->text(),
        QString::number(a->ref(1)->map(1)->valueAt(40, 14), 'g', 2));

    // "Chk Vals" lists the map shown, one line per pixel.
    MessageCapture log;
    body->findChild<QPushButton *>("CheckVals")->click();
    QVERIFY(log.messages().contains("vals of LCF Ref 2"));
    QCOMPARE(log.messages().filter(QRegularExpression("^ *\\d+ +\\d+ +-?\\d+\\.\\d{6} ")).size(),
        width * height);

    // "de Glitch" fills the processed values and shows them; the check box switches back.
    body->findChild<QPushButton *>("DeGlitch")->click();
    const Analyzed2DRes &shown = *a->ref(1)->map(1);
    QVERIFY(shown.useProc);
    QVERIFY(shown.procArray());
    body->findChild<QCheckBox *>("ShowProcImg")->setChecked(true);
    body->findChild<QCheckBox *>("ShowProcImg")->setChecked(false);
    QVERIFY(!shown.useProc);
    run("select_disp_image 0");
}

void TestBodyAnalysis::residualAbsorption()
{
    // Factor 0: the rest is the pre-edge line at E; at the nominal edge the pre-edge model is
    // 0.3 edge jumps, so rest / jump is about 0.3 in every box whatever the compound.
    run("set_band_w 2\nset_band_h 2\nselect_region 0 0 64 48\n"
        "analyzer_set_ra_energy 8979\nanalyzer_set_ra_factor 0\nanalyzer_exec_ra\n"
        "analyzer_select_analysis_mode 1\nanalyzer_select_image 5");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    Analyzer *a = body->analyzerWindow();
    QCOMPARE(a->raRestMap().no(), -1);
    QCOMPARE(a->selectedMap(), &a->raRestMap());
    const SynthTruth::Map jump = SynthTruth::read(synth + "/truth/jump.txt");
    const SynthTruth::Map fractionA = SynthTruth::read(synth + "/truth/fraction_A.txt");
    const SynthTruth::Map fractionC = SynthTruth::read(synth + "/truth/fraction_C.txt");
    AnalyzeCond walk = a->raRestMap().grid;
    walk.reset();
    double restPerJumpA = 0.0;
    double restPerJumpC = 0.0;
    int nA = 0;
    int nC = 0;
    do {
        const double j = a->raDMutMap().valueAt(walk.cx, walk.cy);
        const double rest = a->raRestMap().valueAt(walk.cx, walk.cy);
        QVERIFY(std::isfinite(j) && std::isfinite(rest));
        QVERIFY(std::isfinite(a->raRatioMap().valueAt(walk.cx, walk.cy)));
        // The measured jump follows the true one.
        const double trueJump = SynthTruth::boxMean(jump, walk.cx, walk.cy, 2, 2);
        QVERIFY2(std::fabs(j / trueJump - 1) < 0.1,
            qPrintable(QString("%1 %2 at %3 %4").arg(j).arg(trueJump).arg(walk.cx).arg(walk.cy)));
        if (SynthTruth::boxMean(fractionA, walk.cx, walk.cy, 2, 2) > 0.999) {
            restPerJumpA += rest / j;
            ++nA;
        } else if (SynthTruth::boxMean(fractionC, walk.cx, walk.cy, 2, 2) > 0.999) {
            restPerJumpC += rest / j;
            ++nC;
        }
    } while (walk.next());
    QVERIFY(nA > 10 && nC > 0);
    restPerJumpA /= nA;
    restPerJumpC /= nC;
    qInfo("residual absorption at 8979 eV, rest per jump: pure A %.3f, pure C %.3f", restPerJumpA,
        restPerJumpC);
    // The model's pre-edge absorption is 0.3 jumps at the edge for every compound: the rest
    // shows no contrast between the pure compounds.
    QVERIFY(std::fabs(restPerJumpA - 0.3) < 0.05);
    QVERIFY(std::fabs(restPerJumpC - restPerJumpA) < 0.03);
    run("analyzer_select_analysis_mode 0");
}

void TestBodyAnalysis::sumUp()
{
    Analyzer *a = body->analyzerWindow();
    SumUpCtrl *ranges = a->sumUpCtrl();
    ranges->findChild<QLineEdit *>("SumUpFrom")->setText("0");
    ranges->findChild<QLineEdit *>("SumUpTo")->setText("3");
    ranges->add();
    ranges->findChild<QLineEdit *>("SumUpFrom")->setText("2");
    ranges->findChild<QLineEdit *>("SumUpTo")->setText("4");
    ranges->add();
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(data.path()));
    a->findChild<QPushButton *>("AskSumUp")->click();
    QDir::setCurrent(cwd);
    // Frames 0, 1, 2, 2, 3 over the box of the first grid point.
    const AnalyzeCond &g = a->sumUpMap().grid;
    double expected = 0.0;
    for (int i : { 0, 1, 2, 2, 3 })
        expected += body->i1Frames().at(i)->boxSum(g.x0 + g.hw, g.y0 + g.hh, g.hw, g.hh);
    QCOMPARE(a->sumUpMap().valueAt(g.x0 + g.hw, g.y0 + g.hh), expected);
    QVERIFY(QImage(data.filePath("sumUpImg.png")).size() == QSize(width, height));
}

void TestBodyAnalysis::runsThatCannotStart()
{
    Body empty;
    // Each completes at once with an error line: the script reaches its end.
    QVERIFY(BodyScript::run(empty,
        "analyzer_exec_LCF\nanalyzer_exec_elems\nanalyzer_exec_ra\n"
        "analyzer_target_elements Xx Qq\nanalyzer_set_LCF_std 9 1 0 nothing.dat"));
    const QStringList errs = BodyScript::errors(empty);
    QCOMPARE(errs,
        QStringList({ "Err: analyzer_exec_LCF : no I1 frames to analyse",
            "Err: analyzer_exec_elems : no I1 frames to analyse",
            "Err: analyzer_exec_ra : no I1 frames to analyse",
            "Err: analyzer_target_elements Xx Qq : no element in \"Xx Qq\"",
            "Err: analyzer_set_LCF_std 9 1 0 nothing.dat : no reference row 9" }));
    QVERIFY(!empty.isAnalysisRunning());
}

void TestBodyAnalysis::stoppedRunsAndModeChanges()
{
    Analyzer *a = body->analyzerWindow();
    run("set_band_w 0\nset_band_h 0\nselect_region 0 0 64 48");
    QPushButton *analyze = a->findChild<QPushButton *>("AskAnalyze");
    QSignalSpy completions(body.get(), &Body::finishBatchExec);

    // Started by the user and stopped by the same button: the reply in flight is ignored.
    analyze->click();
    QVERIFY(body->isAnalysisRunning());
    analyze->click();
    QVERIFY(!body->isAnalysisRunning());
    QVERIFY(!a->contAccess());
    QTest::qWait(200);
    QVERIFY(!body->isAnalysisRunning());

    // A new run after the stopped one, with the mode changed while it goes on: the run's boxes
    // are LCF requests whatever the mode, and it ends.
    analyze->click();
    a->selectAnalysisMode(Analyzer::ElementMode);
    QVERIFY(waitForRunEnd());
    QCOMPARE(a->findChild<QLabel *>("Progress")->text(), QStringLiteral("100.00"));
    // Nobody waited for these runs: no completion went to the interpreter.
    QCOMPARE(completions.count(), 0);
    a->selectAnalysisMode(Analyzer::LcfMode);

    // A script's run stopped by the user completes with an error line. The user stops it when
    // its first batch has been recorded, while the others are still on their way: a small run
    // can end before a test that polls for it would see it running.
    bool stopped = false;
    const QMetaObject::Connection stopper
        = connect(a, &Analyzer::lcfBatchFinished, this, [&stopped, analyze, this]() {
              if (!stopped && body->isAnalysisRunning()) {
                  stopped = true;
                  analyze->click();
              }
          });
    body->batchWindow()
        ->findChild<QPlainTextEdit *>("BatchCmds")
        ->setPlainText("analyzer_exec_LCF\n:echo after");
    body->batchWindow()->execBatchSlot();
    QTRY_VERIFY(stopped);
    disconnect(stopper);
    QTRY_VERIFY(body->batchWindow()
                    ->findChild<QPlainTextEdit *>("BatchLogs")
                    ->toPlainText()
                    .contains("echo after"));
    QCOMPARE(errors(), QStringList { "Err: analyzer_exec_LCF : run stopped" });
}

void TestBodyAnalysis::badReferencesAndRegions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("finite");
    QTest::newRow("no reference files")
        << "analyzer_set_LCF_std 0 1 0 missing.dat\nanalyzer_set_LCF_std 1 1 0 missing.dat\n"
           "analyzer_set_LCF_std 2 0 0 missing.dat"
        << false;
    QTest::newRow("identical references")
        << "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat\nanalyzer_set_LCF_std 1 1 0 %1/refs/A.dat\n"
           "analyzer_set_LCF_std 2 0 0 %1/refs/A.dat"
        << false;
    QTest::newRow("region outside the image")
        << "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat\nanalyzer_set_LCF_std 1 1 0 %1/refs/B.dat\n"
           "select_region 500 500 600 600"
        << false;
    QTest::newRow("references of another element")
        << "analyzer_set_LCF_std 0 1 0 %2\nanalyzer_set_LCF_std 1 1 0 %2\n"
           "analyzer_set_LCF_std 2 0 0 %2"
        << false;
    QTest::newRow("region far beyond the image")
        << "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat\nanalyzer_set_LCF_std 1 1 0 %1/refs/B.dat\n"
           "select_region -5000 -5000 100000 100000"
        << true;
}

void TestBodyAnalysis::badReferencesAndRegions()
{
    QFETCH(QString, script);
    QFETCH(bool, finite);
    // An iron K edge (7112 eV), far below this measurement's energies.
    const QString iron = data.filePath("iron.dat");
    {
        QFile f(iron);
        QVERIFY(f.open(QIODevice::WriteOnly));
        for (int e = 7000; e <= 7400; e += 2)
            f.write(QString("%1 %2\n").arg(e).arg(e < 7112 ? 0.1 : 1.1).toLatin1());
    }
    run("set_band_w 3\nset_band_h 3\nselect_region 0 0 64 48\n" + script.arg(synth, iron)
        + "\nanalyzer_exec_LCF");
    QVERIFY(!body->isAnalysisRunning());
    // The run went through every box and ended; whatever it recorded is a number or NaN.
    Analyzer *a = body->analyzerWindow();
    QCOMPARE(a->findChild<QLabel *>("Progress")->text(), QStringLiteral("100.00"));
    QVERIFY(a->ref(0)->map(1)->hasImg);
    // Only boxes that touch the image are walked.
    const AnalyzeCond &grid = a->ref(0)->map(1)->grid;
    QVERIFY(grid.columns() * grid.rows() <= 100);
    if (finite)
        QVERIFY(std::isfinite(a->ref(0)->map(1)->valueAt(width - 1, height - 1)));
}

void TestBodyAnalysis::elementsOverTwoEdges()
{
    // A measurement with Cu and Zn K edges and known jump maps; no energy shift.
    const QString twoEdges = data.filePath("cuzn");
    QVERIFY(BodyScript::makeMeasurement(twoEdges, width, height, 200, 3, { "--edges", "cu-zn" }));
    const int half = 2;
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\ncalib_clear_map\n"
                "set_band_w %2\nset_band_h %2\nselect_region 0 0 %3 %4\n"
                "analyzer_target_elements Cu Zn\nanalyzer_elems_select_target Cu-K\n"
                "analyzer_elems_roi Cu-K 9000 9050\nanalyzer_elems_roi Zn-K 9680 9730\n"
                "analyzer_exec_elems\nanalyzer_select_analysis_mode 2\n"
                "analyzer_elems_select_show Zn-K\nanalyzer_elems_select_disp_mode 0")
            .arg(twoEdges)
            .arg(half)
            .arg(width)
            .arg(height));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    Analyzer *a = body->analyzerWindow();
    QCOMPARE(a->elemRows().size(), 2);
    QCOMPARE(a->findChild<QLabel *>("ElemsProgress")->text(), QStringLiteral("100.00"));
    QCOMPARE(a->selectedMap(), a->elemRows()[1]->map(ElementAnalysis::DMut));

    // The generator's expected jump per unit J at dE 20 eV: 0.989 (Cu), 0.987 (Zn). The raw
    // absorbance carries the dark current, which lowers large jumps by a few per cent.
    const SynthTruth::Map truth[2] = { SynthTruth::read(twoEdges + "/truth/jump_Cu.txt"),
        SynthTruth::read(twoEdges + "/truth/jump_Zn.txt") };
    const double perUnit[2] = { 0.989, 0.987 };
    double squares[2] = { 0, 0 };
    int counted[2] = { 0, 0 };
    AnalyzeCond walk = a->elemRows()[0]->map(0)->grid;
    walk.reset();
    do {
        for (int e = 0; e < 2; ++e) {
            const double j = SynthTruth::boxMean(truth[e], walk.cx, walk.cy, half, half);
            const double dMut
                = a->elemRows()[e]->map(ElementAnalysis::DMut)->valueAt(walk.cx, walk.cy);
            if (j == 0.0) {
                // Below the threshold: the background dmut (0) is recorded.
                QCOMPARE(dMut, 0.0);
                continue;
            }
            if (j < 0.2)
                continue; // near the threshold either value is right
            const double d = dMut / (perUnit[e] * j) - 1;
            squares[e] += d * d;
            ++counted[e];
            QVERIFY2(std::fabs(d) < 0.08,
                qPrintable(QString("%1 at %2 %3: %4 against %5")
                               .arg(e)
                               .arg(walk.cx)
                               .arg(walk.cy)
                               .arg(dMut)
                               .arg(perUnit[e] * j)));
            // No energy shift: the edge lies where the model puts it (8979 and 9659 eV), relative
            // to the table's edge energy that the row expects, to within the 1 eV frame steps.
            const double modelEdge[2] = { 8979, 9659 };
            const double edgeDE
                = a->elemRows()[e]->map(ElementAnalysis::EdgeDE)->valueAt(walk.cx, walk.cy);
            QVERIFY2(std::fabs(edgeDE - (modelEdge[e] - a->elemRows()[e]->settings().e0)) <= 1.0,
                qPrintable(QString::number(edgeDE)));
        }
        // The ratio map of the target row is 1 wherever it has an edge.
        if (SynthTruth::boxMean(truth[0], walk.cx, walk.cy, half, half) >= 0.2)
            QCOMPARE(a->elemRows()[0]->map(ElementAnalysis::Ratio)->valueAt(walk.cx, walk.cy), 1.0);
        const double cor = a->elemsCorMap().valueAt(walk.cx, walk.cy);
        QVERIFY(cor >= -1.0 - 1e-12 && cor <= 1.0 + 1e-12);
    } while (walk.next());
    QVERIFY(counted[0] > 20 && counted[1] > 20);
    qInfo("element jumps against the truth: rms relative error Cu %.4f over %d boxes, Zn %.4f over "
          "%d boxes",
        std::sqrt(squares[0] / counted[0]), counted[0], std::sqrt(squares[1] / counted[1]),
        counted[1]);

    // "Set STD" at a Cu-only box: the correlation map is 1 where only Cu is, and drops where Zn
    // joins.
    run("move_position 2 22");
    QTRY_VERIFY(a->elemRows()[1]->dMut() == 0.0);
    a->findChild<QPushButton *>("SetSTD")->click();
    QCOMPARE(a->elemsCorMap().valueAt(2, 22), 1.0);
    QVERIFY(a->elemsCorMap().valueAt(width - 3, 22) < 0.5);

    // New names during a run rebuild the rows and their maps: the run stops, and nothing is
    // recorded into maps that are gone.
    run("set_band_w 0\nset_band_h 0");
    a->findChild<QPushButton *>("AskAnalyzeElems")->click();
    QVERIFY(body->isAnalysisRunning());
    a->setTargetElements("Zn");
    QVERIFY(!body->isAnalysisRunning());
    QTest::qWait(200);
    QCOMPARE(a->elemRows().size(), 1);
    run("analyzer_select_analysis_mode 0");
}

void TestBodyAnalysis::closingDuringARun()
{
    // The window goes while batches are in flight: the worker is stopped and joined before the
    // frames it reads are deleted.
    auto closing = std::make_unique<Body>();
    QVERIFY(BodyScript::run(*closing,
        QString("load_I1_files_of_pattern new %1/I1/ *.tif\nset_band_w 0\nset_band_h 0\n"
                "select_region 0 0 %2 %3")
            .arg(synth)
            .arg(width)
            .arg(height)));
    QPushButton *analyze = closing->analyzerWindow()->findChild<QPushButton *>("AskAnalyze");
    // Clearing the stack a run reads stops the run; the frames outlive the batches in flight.
    analyze->click();
    QVERIFY(closing->isAnalysisRunning());
    closing->clearI1Files();
    QVERIFY(!closing->isAnalysisRunning());
    QVERIFY(closing->i1Frames().isEmpty());
    QTest::qWait(100);
    QVERIFY(
        BodyScript::run(*closing, QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth)));
    analyze->click();
    QVERIFY(closing->isAnalysisRunning());
    QVERIFY(closing->close());
    closing.reset();
}

QTEST_MAIN(TestBodyAnalysis)
#include "tst_bodyanalysis.moc"
