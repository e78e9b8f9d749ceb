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
#include "app/NumberFormat.h"
#include "app/ParamList.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EShiftMapDialog.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "common/SynthTruth.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <utility>

#include <sys/stat.h>

namespace {

QList<QByteArray> linesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QList<QByteArray>();
}

// The area lines of an energy-shift map file's header.
QList<QByteArray> areaLines(const QString &path)
{
    QList<QByteArray> area;
    for (const QByteArray &line : linesOf(path)) {
        if (line.startsWith("Area "))
            area.append(line);
    }
    return area;
}

// Peak resident memory of this process, in KiB.
qint64 peakKiB()
{
    for (const QByteArray &line : linesOf(QStringLiteral("/proc/self/status"))) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

class TestBodyAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lcfFractionsAgainstTheTruth();
    void batchesRecordWhatOneBoxGives();
    void mapShownAndReadOut();
    void picturesKeepTheirOwnContrast();
    void rampsOfMapsAndFrames();
    void residualAbsorption();
    void mapsTellTheirUnits_data();
    void mapsTellTheirUnits();
    void sumUp();
    void sumUpCommands();
    void processMapsCommands_data();
    void processMapsCommands();
    void mapDialogsAreNoCommands();
    void refusedCommands_data();
    void refusedCommands();
    void runsThatCannotStart();
    void stoppedRunsAndModeChanges();
    void badReferencesAndRegions_data();
    void badReferencesAndRegions();
    void gridPastTheImage_data();
    void gridPastTheImage();
    void noBoxInTheImage_data();
    void noBoxInTheImage();
    void hugeAreaCostsNothing();
    void lcfRangeAndOld();
    void elementsOverTwoEdges();
    void closingDuringARun();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    QStringList errors() const { return BodyScript::errors(*body); }
    // Loads the measurement, calibrates it against its standard and sets the three
    // references; the band is the box half size.
    QString setUpScript(int half) const;
    bool waitForRunEnd(int timeoutMs = 60000);
    // Runs the script in a fresh empty folder as the working folder; returns the folder.
    QString runInFreshFolder(const QString &script);
    // What the analyzer's commands may change, as text, to compare before and after.
    QStringList analyzerState() const;
    // A map of 16 x 12 pixels, of another size than this measurement's.
    QString smallMap();
    int folders = 0;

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
            if (line.startsWith('#') || xyv.size() != 3)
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

namespace {

// The nearest-rank p-th and (100 - p)-th percentiles of a map's values at its grid points, as
// fractions of its display range.
std::pair<double, double> percentileHandles(const Analyzed2DRes &map, double p)
{
    std::vector<double> values;
    AnalyzeCond g = map.grid;
    g.reset();
    do {
        const double v = map.pointValue(g.cx, g.cy);
        if (std::isfinite(v))
            values.push_back(v);
    } while (g.next());
    std::sort(values.begin(), values.end());
    const double last = double(values.size() - 1);
    const double span = map.displayMax() - map.displayMin();
    return { (values.at(size_t(std::llround(p / 100 * last))) - map.displayMin()) / span,
        (values.at(size_t(std::llround((100 - p) / 100 * last))) - map.displayMin()) / span };
}

} // namespace

void TestBodyAnalysis::picturesKeepTheirOwnContrast()
{
    auto *bar = body->findChild<ColorBar *>("CBar");
    auto *display = body->findChild<ImgDispA *>("dispA");
    const auto handles = [&] {
        display->grab(); // the bar follows the picture drawn
        return std::make_pair(bar->lowerHandle(), bar->upperHandle());
    };
    using Handles = std::pair<double, double>;
    Analyzed2DRes *shift = &body->shiftMap();

    // A frame at levels of its own.
    run("select_disp_image 0\nseek_image 3");
    const TiffData *frame = body->i1Frames().at(3);
    const double span = frame->maxValue - frame->minValue;
    run(QString("cbar_set_levels %1 %2")
            .arg(frame->minValue + 0.25 * span, 0, 'g', 17)
            .arg(frame->minValue + 0.75 * span, 0, 'g', 17));
    QCOMPARE(handles(), Handles(0.25, 0.75));

    // The shift map, first over its whole range, then at its percentiles; the read-out is
    // the shift in eV.
    run("select_disp_image 2");
    QCOMPARE(display->overlayMap(), shift);
    QCOMPARE(handles(), Handles(0.0, 1.0));
    run("move_position 20 14");
    const QPoint mouse = display->mouseState().currentPos();
    const int mx = int(display->coord().screenToRealX(mouse.x()));
    const int my = int(display->coord().screenToRealY(mouse.y()));
    QCOMPARE(body->findChild<QLineEdit *>("Value")->text(),
        groupedDigits(shift->shownValueAt(mx, my), 4) + " eV");
    run("cbar_auto 5");
    const Handles shiftHandles = percentileHandles(*shift, 5);
    QCOMPARE(handles(), shiftHandles);
    QVERIFY(shiftHandles.first > 0.0 || shiftHandles.second < 1.0);

    // Two result maps, each its own.
    run("select_disp_image 3\nanalyzer_select_image 0\nanalyzer_select_image_type 1");
    const Analyzed2DRes *first = display->overlayMap();
    QVERIFY(first && first != shift);
    QCOMPARE(handles(), Handles(0.0, 1.0));
    const double lo = first->displayMin() + 0.5 * (first->displayMax() - first->displayMin());
    run(QString("cbar_set_levels %1 %2").arg(lo, 0, 'g', 17).arg(first->displayMax(), 0, 'g', 17));
    QCOMPARE(handles(), Handles(0.5, 1.0));
    run("analyzer_select_image 1");
    const Analyzed2DRes *second = display->overlayMap();
    QVERIFY(second && second != first && second != shift);
    QCOMPARE(handles(), Handles(0.0, 1.0));
    QTest::mouseClick(body->findChild<QPushButton *>("CBarAuto"), Qt::LeftButton);
    const Handles secondHandles = percentileHandles(*second, 0.5);
    QCOMPARE(handles(), secondHandles);

    // Nonsense levels on a map change nothing.
    const QStringList bad { "cbar_set_levels nan 1", "cbar_set_levels 0.5 0.5",
        "cbar_set_levels 0.9 0.1" };
    for (const QString &command : bad) {
        run(command);
        QCOMPARE(handles(), secondHandles);
        QCOMPARE(errors().size(), 1);
    }
    run(bad.first());
    QVERIFY2(errors().first().contains("are not both numbers"), qPrintable(errors().first()));

    // Back through every picture: each shows with the handles it was given.
    run("analyzer_select_image 0");
    QCOMPARE(handles(), Handles(0.5, 1.0));
    run("select_disp_image 2");
    QCOMPARE(handles(), shiftHandles);
    run("select_disp_image 0\nseek_image 3");
    QCOMPARE(handles(), Handles(0.25, 0.75));
    run("cbar_set_levels 0 1e300"); // the whole range again, for the tests after this one
    QCOMPARE(handles(), Handles(0.0, 1.0));
}

void TestBodyAnalysis::rampsOfMapsAndFrames()
{
    QTemporaryDir out;
    auto *ramp = body->findChild<QComboBox *>("CBarRamp");
    // Maps show in viridis, frames in grey.
    run("select_disp_image 3\nanalyzer_select_image 0\nanalyzer_select_image_type 1");
    const Analyzed2DRes *map = body->findChild<ImgDispA *>("dispA")->overlayMap();
    QVERIFY(map);
    run(QString("save_image %1/viridis.png\ncbar_set_ramp hot\nsave_image %1/hot.png\n"
                "select_disp_image 0\nsave_image %1/frame.png")
            .arg(out.path()));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const QImage viridis(out.filePath("viridis.png"));
    const QImage hot(out.filePath("hot.png"));
    QCOMPARE(viridis.size(), hot.size());
    QVERIFY(!viridis.allGray());
    QVERIFY(!hot.allGray());
    QVERIFY(viridis != hot);
    // The bright end of the map is the ramp's last colour in each picture.
    const QPoint top = map->maxAt;
    const QRectF view = body->findChild<ImgDispA *>("dispA")->viewWindow();
    const QPoint at = top - QPoint(int(view.x()), int(view.y()));
    QCOMPARE(viridis.pixelColor(at), QColor(253, 231, 37));
    QCOMPARE(hot.pixelColor(at), QColor(255, 255, 255));
    QVERIFY(QImage(out.filePath("frame.png")).allGray());
    QCOMPARE(ramp->currentText(), QString("Grey"));

    // The map keeps its ramp; the selector shows it.
    run("select_disp_image 3");
    body->findChild<ImgDispA *>("dispA")->grab();
    QCOMPARE(ramp->currentText(), QString("Hot"));
    run("cbar_set_ramp Viridis\ncbar_set_ramp rainbow");
    QCOMPARE(errors().size(), 1);
    QVERIFY2(errors().first().contains("ramp not changed: no colour ramp \"rainbow\" (Grey, Hot, "
                                       "Viridis)"),
        qPrintable(errors().first()));
    QCOMPARE(map->colourScale().ramp(), ColorScale::Ramp::Viridis);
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

void TestBodyAnalysis::mapsTellTheirUnits_data()
{
    QTest::addColumn<bool>("fluorescence");
    QTest::addColumn<QString>("absorption"); // the unit of the box spectra's values
    QTest::newRow("fluorescence") << true << "I1/I0";
    QTest::newRow("transmission, as before") << false << "ln(I0/I1)";
}

void TestBodyAnalysis::mapsTellTheirUnits()
{
    QFETCH(bool, fluorescence);
    QFETCH(QString, absorption);
    Analyzer *a = body->analyzerWindow();
    if (!fluorescence) {
        // The LCF run of the set-up: the share of the edge jump is an absorption, the fraction
        // and the residual are pure numbers.
        QCOMPARE(a->ref(0)->map(0)->unit, absorption);
        QCOMPARE(a->ref(0)->map(1)->unit, QStringLiteral("none"));
        QCOMPARE(a->zansaMap().unit, QStringLiteral("none"));
    }
    run(QString("set_fluo_type %1\nanalyzer_exec_ra\nselect_disp_image 3\n"
                "analyzer_select_analysis_mode 1\nanalyzer_select_image 5\nmove_position 40 14")
            .arg(int(fluorescence)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(a->raDMutMap().unit, absorption);
    QCOMPARE(a->raRestMap().unit, absorption);
    QCOMPARE(a->raRatioMap().unit, QStringLiteral("none"));
    // The rest map shown: its unit on the bar, in the read-out and in its exports' headers.
    QCOMPARE(a->selectedMap(), &a->raRestMap());
    auto *bar = body->findChild<ColorBar *>("CBar");
    body->findChild<ImgDispA *>("dispA")->grab(); // the bar follows the picture drawn
    QCOMPARE(bar->scale()->unit(), absorption);
    const QString value = body->findChild<QLineEdit *>("Value")->text();
    QVERIFY2(value.endsWith(' ' + absorption), qPrintable(value));
    QVERIFY(a->raRestMap().description(false).contains("unit=" + absorption));
    // A pure number has no unit to show.
    run("analyzer_select_image 6\nmove_position 40 15");
    QCOMPARE(a->selectedMap(), &a->raRatioMap());
    body->findChild<ImgDispA *>("dispA")->grab();
    QCOMPARE(bar->scale()->unit(), QString());
    QVERIFY(!body->findChild<QLineEdit *>("Value")->text().contains(' '));
    run("set_fluo_type 0\nanalyzer_select_analysis_mode 0\nselect_disp_image 0");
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

QString TestBodyAnalysis::runInFreshFolder(const QString &script)
{
    const QString dir = data.filePath(QString("cwd%1").arg(folders++));
    const QString cwd = QDir::currentPath();
    if (!QDir().mkpath(dir) || !QDir::setCurrent(dir))
        return QString();
    const bool ran = BodyScript::run(*body, script, 120000);
    QDir::setCurrent(cwd);
    return ran ? dir : QString();
}

QStringList TestBodyAnalysis::analyzerState() const
{
    const Analyzer *a = body->analyzerWindow();
    const auto field = [a](const char *name) { return a->findChild<QLineEdit *>(name)->text(); };
    const auto checked = [a](const char *name) {
        return QString::number(a->findChild<QAbstractButton *>(name)->isChecked());
    };
    QStringList state { field("LCFRange1"), field("LCFRange2"), checked("OldLCF"),
        field("Map1Name"), field("Map2Name"), checked("ProcTypeSub"), checked("ProcTypeDiv"),
        checked("ProcTypeMask") };
    for (const ImageSumUp::FrameRange &r : a->sumUpCtrl()->ranges())
        state << ImageSumUp::entryText(r);
    for (const Analyzed2DRes *m : { &a->map1(), &a->map2(), &a->processedMap(), &a->sumUpMap() })
        state
            << QString("%1 %2 %3").arg(m->name).arg(m->hasImg).arg(m->valueAt(10, 10), 0, 'g', 17);
    return state;
}

QString TestBodyAnalysis::smallMap()
{
    const QString small = data.filePath("small");
    if (!QFile::exists(small + "/truth/shift.emp")
        && !BodyScript::makeMeasurement(small, 16, 12, 10))
        return QString();
    return small + "/truth/shift.emp";
}

// "sumup_add", "sumup_clear" and "analyzer_exec_sumup" write the picture that the panel's
// "Add" and the analyzer's "Sum Up" write, byte for byte.
void TestBodyAnalysis::sumUpCommands()
{
    Analyzer *a = body->analyzerWindow();
    SumUpCtrl *ranges = a->sumUpCtrl();
    const QString scripted = runInFreshFolder("set_band_w 1\nset_band_h 1\n"
                                              "select_region 0 0 64 48\nsumup_clear\n"
                                              "sumup_add 0 3\nsumup_add 2 4\nanalyzer_exec_sumup");
    QVERIFY(!scripted.isEmpty());
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(ranges->ranges(), (QVector<ImageSumUp::FrameRange> { { 0, 3 }, { 2, 4 } }));
    const AnalyzeCond &g = a->sumUpMap().grid;
    double expected = 0.0;
    for (int i : { 0, 1, 2, 2, 3 })
        expected += body->i1Frames().at(i)->boxSum(g.x0 + g.hw, g.y0 + g.hh, g.hw, g.hh);
    QCOMPARE(a->sumUpMap().valueAt(g.x0 + g.hw, g.y0 + g.hh), expected);

    // By hand: the list emptied with "Del", the same two ranges with "Add", then "Sum Up".
    while (!ranges->ranges().isEmpty())
        ranges->findChild<QPushButton *>("DelSumUp")->click();
    for (const auto &[from, to] : { std::pair { "0", "3" }, std::pair { "2", "4" } }) {
        ranges->findChild<QLineEdit *>("SumUpFrom")->setText(from);
        ranges->findChild<QLineEdit *>("SumUpTo")->setText(to);
        ranges->findChild<QPushButton *>("AddSumUp")->click();
    }
    const QString clicked = runInFreshFolder(QString());
    QVERIFY(QDir::setCurrent(clicked));
    a->findChild<QPushButton *>("AskSumUp")->click();
    QVERIFY(QDir::setCurrent(data.path()));
    const auto picture = [](const QString &dir) {
        QFile f(dir + "/sumUpImg.png");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(!picture(scripted).isEmpty());
    QCOMPARE(picture(clicked), picture(scripted));
    run("sumup_clear");
    QVERIFY(ranges->ranges().isEmpty());
    QCOMPARE(ranges->findChild<QComboBox *>("SumUps")->count(), 0);
}

void TestBodyAnalysis::processMapsCommands_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("captured"); // Map 2 is the fraction map of compound A, else a file
    QTest::addColumn<QString>("button");
    QTest::newRow("sub of two files") << "sub" << false << "ProcTypeSub";
    QTest::newRow("div of two files") << "DIV" << false << "ProcTypeDiv";
    QTest::newRow("mask by a captured map") << "mask" << true << "ProcTypeMask";
}

// Map 1 is the true shift map, Map 2 the calibration's map or the LCF fraction of compound A;
// every box of the processed map holds the operation on the two maps' box sums.
void TestBodyAnalysis::processMapsCommands()
{
    QFETCH(QString, mode);
    QFETCH(bool, captured);
    QFETCH(QString, button);
    Analyzer *a = body->analyzerWindow();
    const QString map1File = synth + "/truth/shift.emp";
    const QString map2File = data.filePath("optics.emp");
    QString script = QString("procmaps_load 1 %1\n").arg(map1File);
    if (captured)
        script += "analyzer_select_analysis_mode 0\nanalyzer_select_image 0\n"
                  "analyzer_select_image_type 0\nprocmaps_capture 2\n";
    else
        script += QString("procmaps_load 2 %1\n").arg(map2File);
    run(script + "set_band_w 1\nset_band_h 2\nselect_region 3 2 60 40\nprocmaps_exec " + mode
        + "\nanalyzer_select_analysis_mode 4");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVERIFY(a->findChild<QRadioButton *>(qPrintable(button))->isChecked());
    QCOMPARE(a->findChild<QLineEdit *>("Map1Name")->text(), map1File);
    QCOMPARE(
        a->findChild<QLineEdit *>("Map2Name")->text(), captured ? QString("LCF Ref 2") : map2File);
    const Analyzed2DRes &m1 = a->map1();
    const Analyzed2DRes &m2 = a->map2();
    const Analyzed2DRes &out = a->processedMap();
    QCOMPARE(a->selectedMap(), &out);
    QVERIFY(out.hasImg);
    const auto boxSum = [](const Analyzed2DRes &m, int cx, int cy, int hw, int hh) {
        double sum = 0.0;
        for (int y = qMax(0, cy - hh); y <= qMin(m.height() - 1, cy + hh); ++y)
            for (int x = qMax(0, cx - hw); x <= qMin(m.width() - 1, cx + hw); ++x)
                sum += m.valueAt(x, y);
        return sum;
    };
    AnalyzeCond walk = out.grid;
    QCOMPARE(walk.hw, 1);
    QCOMPARE(walk.hh, 2);
    walk.reset();
    int boxes = 0;
    int masked = 0;
    do {
        const double s1 = boxSum(m1, walk.cx, walk.cy, walk.hw, walk.hh);
        const double s2 = boxSum(m2, walk.cx, walk.cy, walk.hw, walk.hh);
        const double v = out.valueAt(walk.cx, walk.cy);
        if (mode == "sub")
            QCOMPARE(v, s1 - s2);
        else if (mode == "DIV")
            QCOMPARE(v, s2 == 0.0 ? 1.0 : s1 / s2);
        else
            QCOMPARE(v, s2 > 0.0 ? s1 : 0.0);
        masked += s2 > 0.0 ? 0 : 1;
        ++boxes;
    } while (walk.next());
    QCOMPARE(boxes, 19 * 8);
    // Compound A fills the left third only: the mask keeps Map 1 there and drops it elsewhere.
    if (captured)
        QVERIFY(masked > 0 && masked < boxes);
    run("analyzer_select_analysis_mode 0");
}

// A map chosen in the analyzer's "Select Map" dialog or loaded by the calibration panel is no
// script command: it reports no completion, which would let a waiting script go on early. Map 1
// is not the energy-shift map: the calibration's map keeps its geometry.
void TestBodyAnalysis::mapDialogsAreNoCommands()
{
    Analyzer *a = body->analyzerWindow();
    const QString file = synth + "/truth/shift.emp";
    const AnalyzeCond shiftGrid = body->shiftMap().grid;
    QSignalSpy completions(body.get(), &Body::finishBatchExec);
    const QList<EShiftMapDialog *> dialogs = a->findChildren<EShiftMapDialog *>();
    QCOMPARE(dialogs.size(), 2);
    Q_EMIT dialogs.first()->fileSelected(file);
    QCOMPARE(a->findChild<QLineEdit *>("Map1Name")->text(), file);
    QVERIFY(a->map1().holdsData());
    QCOMPARE(body->shiftMap().grid.x0, shiftGrid.x0);
    QCOMPARE(body->shiftMap().grid.hw, shiftGrid.hw);
    Q_EMIT body->calibWindow()->loadEMap(data.filePath("optics.emp"));
    QTest::qWait(50);
    QCOMPARE(completions.count(), 0);
}

void TestBodyAnalysis::refusedCommands_data()
{
    // %1 is the measurement's folder, %2 the test's, %3 a map of another size.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why");
    const QString range = "frames %1 to %2 are no range of the 120 I1 frames (0 <= FROM < TO "
                          "<= 120)";
    QTest::newRow("sum-up FROM > TO") << ""
                                      << "sumup_add 3 2" << range.arg(3).arg(2);
    QTest::newRow("sum-up empty range") << ""
                                        << "sumup_add 2 2" << range.arg(2).arg(2);
    QTest::newRow("sum-up before the stack") << ""
                                             << "sumup_add -1 2" << range.arg(-1).arg(2);
    QTest::newRow("sum-up beyond the stack") << ""
                                             << "sumup_add 0 121" << range.arg(0).arg(121);
    const QString twoNumbers = "the range must be two frame numbers FROM TO";
    QTest::newRow("sum-up not numbers") << ""
                                        << "sumup_add first last" << twoNumbers;
    QTest::newRow("sum-up one number") << ""
                                       << "sumup_add 1" << twoNumbers;
    QTest::newRow("sum-up of no range") << "sumup_clear"
                                        << "analyzer_exec_sumup"
                                        << "no listed frame range holds an I1 frame";
    const QString lcfRange = "the fitting range must be two energies E0 < E1 (eV)";
    QTest::newRow("LCF range reversed") << ""
                                        << "analyzer_set_LCF_range 9000 8900" << lcfRange;
    QTest::newRow("LCF range empty") << ""
                                     << "analyzer_set_LCF_range 9000 9000" << lcfRange;
    QTest::newRow("LCF range equal as shown")
        << ""
        << "analyzer_set_LCF_range 8979.0001 8979.0002" << lcfRange;
    QTest::newRow("LCF range not numbers") << ""
                                           << "analyzer_set_LCF_range low 9000" << lcfRange;
    QTest::newRow("LCF range one number") << ""
                                          << "analyzer_set_LCF_range 8900" << lcfRange;
    QTest::newRow("LCF range NaN") << ""
                                   << "analyzer_set_LCF_range nan 9000" << lcfRange;
    QTest::newRow("LCF range infinite") << ""
                                        << "analyzer_set_LCF_range 0 inf" << lcfRange;
    const QString old = "\"LCF as Old\" must be 0 or 1";
    QTest::newRow("LCF old 2") << ""
                               << "analyzer_set_LCF_old 2" << old;
    QTest::newRow("LCF old yes") << ""
                                 << "analyzer_set_LCF_old yes" << old;
    QTest::newRow("LCF old missing") << ""
                                     << "analyzer_set_LCF_old" << old;
    const QString number = "the map number must be 1 or 2";
    QTest::newRow("map 3") << ""
                           << "procmaps_load 3 %1/truth/shift.emp" << number;
    QTest::newRow("map 0") << ""
                           << "procmaps_load 0 %1/truth/shift.emp" << number;
    QTest::newRow("map one") << ""
                             << "procmaps_load one %1/truth/shift.emp" << number;
    QTest::newRow("map without a file") << ""
                                        << "procmaps_load 1"
                                        << "Map 1 not loaded: no file name";
    QTest::newRow("map of no file") << ""
                                    << "procmaps_load 2 %2/none.emp"
                                    << "Map 2 not loaded: can not open the file";
    QTest::newRow("map that is a pipe") << ""
                                        << "procmaps_load 2 %2/fifo.emp"
                                        << "Map 2 not loaded: can not open the file";
    QTest::newRow("map that is a spectrum") << ""
                                            << "procmaps_load 1 %1/std.dat"
                                            << "Map 1 not loaded: not an energy-shift map file";
    QTest::newRow("map of another size") << ""
                                         << "procmaps_load 2 %3"
                                         << "Map 2 not loaded: the map's size is not the image's";
    QTest::newRow("capture 3") << ""
                               << "procmaps_capture 3"
                               << "nothing captured: " + number;
    QTest::newRow("capture of no map")
        << "analyzer_select_analysis_mode 2\nanalyzer_elems_select_disp_mode 0"
        << "procmaps_capture 1"
        << "nothing captured: no map shown to capture";
    const QString mode = "maps not processed: the mode must be sub, div or mask";
    QTest::newRow("unknown mode") << ""
                                  << "procmaps_exec xor" << mode;
    QTest::newRow("no mode") << ""
                             << "procmaps_exec" << mode;
}

// Each refused command writes its "Err:" line, lets the script go on and changes nothing: no
// field, range, map or picture.
void TestBodyAnalysis::refusedCommands()
{
    QFETCH(QString, setup);
    QFETCH(QString, line);
    QFETCH(QString, why);
    const QString small = smallMap();
    QVERIFY(!small.isEmpty());
    const QString fifo = data.filePath("fifo.emp");
    if (!QFileInfo::exists(fifo))
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (QString *t : { &setup, &line, &why })
        t->replace("%1", synth).replace("%2", data.path()).replace("%3", small);
    run(QString("analyzer_select_analysis_mode 0\nset_band_w 2\nset_band_h 2\n"
                "select_region 0 0 64 48\nprocmaps_load 1 %1/truth/shift.emp\n"
                "procmaps_load 2 %2\nprocmaps_exec sub\nsumup_clear\nsumup_add 5 7\n"
                "analyzer_set_LCF_range 8900 9200\n")
            .arg(synth, data.filePath("optics.emp"))
        + setup);
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const QStringList before = analyzerState();

    const QString dir = runInFreshFolder(line);
    QVERIFY(!dir.isEmpty());
    QCOMPARE(errors(), QStringList { QString("Err: %1 : %2").arg(line, why) });
    QCOMPARE(analyzerState(), before);
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
    run("analyzer_select_analysis_mode 0\nanalyzer_set_LCF_range 0 30000\nsumup_clear");
}

void TestBodyAnalysis::runsThatCannotStart()
{
    Body empty;
    // Each completes at once with an error line: the script reaches its end.
    QVERIFY(BodyScript::run(empty,
        "analyzer_exec_LCF\nanalyzer_exec_elems\nanalyzer_exec_ra\n"
        "analyzer_target_elements Xx Qq\nanalyzer_set_LCF_std 9 1 0 nothing.dat\n"
        "analyzer_exec_sumup\nsumup_add 0 3\nanalyzer_elems_set_std\n"
        "analyzer_target_elements Cu Zn\nanalyzer_elems_set_std\n"
        "procmaps_exec sub\nprocmaps_capture 1"));
    const QStringList errs = BodyScript::errors(empty);
    QCOMPARE(errs,
        QStringList({ "Err: analyzer_exec_LCF : no I1 frames to analyse",
            "Err: analyzer_exec_elems : no I1 frames to analyse",
            "Err: analyzer_exec_ra : no I1 frames to analyse",
            "Err: analyzer_target_elements Xx Qq : no element in \"Xx Qq\"",
            "Err: analyzer_set_LCF_std 9 1 0 nothing.dat : no reference row 9",
            "Err: analyzer_exec_sumup : no I1 frames loaded",
            "Err: sumup_add 0 3 : no I1 frames loaded",
            "Err: analyzer_elems_set_std : no element rows to set the standard ratios of",
            "Err: analyzer_elems_set_std : no element spectrum analysed yet: no ratios to take",
            "Err: procmaps_exec sub : maps not processed: Map 1 holds no map: load or capture "
            "one",
            "Err: procmaps_capture 1 : nothing captured: no map shown to capture" }));
    QVERIFY(!empty.isAnalysisRunning());

    // Without images two maps are processed pixel by pixel, when they have one size; they
    // set no image size.
    const QString small = smallMap();
    QVERIFY(!small.isEmpty());
    const QString shift = synth + "/truth/shift.emp";
    QVERIFY(BodyScript::run(empty,
        QString("procmaps_load 1 %1\nprocmaps_load 2 %2\nprocmaps_exec div").arg(shift, small)));
    QCOMPARE(BodyScript::errors(empty),
        QStringList { "Err: procmaps_exec div : maps not processed: Map 1 is 64 x 48, Map 2 is "
                      "16 x 12" });
    QVERIFY(!empty.analyzerWindow()->processedMap().holdsData());
    QVERIFY(BodyScript::run(empty, QString("procmaps_load 2 %1\nprocmaps_exec sub").arg(shift)));
    QVERIFY(BodyScript::errors(empty).isEmpty());
    const Analyzed2DRes &out = empty.analyzerWindow()->processedMap();
    QCOMPARE(out.width(), width);
    QCOMPARE(out.height(), height);
    QCOMPARE(out.grid.columns() * out.grid.rows(), width * height);
    QCOMPARE(out.valueAt(17, 9), 0.0);
    QCOMPARE(empty.imageWidth(), -1);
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
    // Only boxes that touch the image are walked, on the grid laid from the area's corner.
    const AnalyzeCond &grid = a->ref(0)->map(1)->grid;
    QVERIFY(grid.boxesInImage() <= 100);
    if (finite) {
        QCOMPARE(QPoint(grid.x0, grid.y0), QPoint(-5000, -5000));
        // Boxes centred at 1, 8, ... in both directions; the box centred at (64, 50) reaches
        // into the far corner from outside, and has no spectrum.
        QVERIFY(std::isfinite(a->ref(0)->map(1)->valueAt(1, 1)));
        QVERIFY(std::isnan(a->ref(0)->map(1)->valueAt(width - 1, height - 1)));
    }
}

void TestBodyAnalysis::gridPastTheImage_data()
{
    QTest::addColumn<QString>("region"); // select_region's corners
    QTest::addColumn<QPoint>("first"); // the grid's first box, as laid
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("walked"); // boxes with a pixel in the image
    QTest::addColumn<QList<QByteArray>>("area"); // the .emp header's area lines
    // Cut to the image first, this area gave 64 boxes from (2, 2); laid from its corner it has
    // 81, the first row and column wholly outside.
    QTest::newRow("corner before the image")
        << "-7 -7 40 40" << QPoint(-5, -5) << 9 << 9 << 64
        << QList<QByteArray>({ "Area X0                 : -7", "Area X1                 : 40",
               "Area Y0                 : -7", "Area Y1                 : 40" });
    // Boxes centred at 64 across reach into the image from outside, without a spectrum; those
    // after them, and after 45 down, lie wholly outside.
    QTest::newRow("past the far corner")
        << "52 38 70 60" << QPoint(54, 40) << 4 << 4 << 6
        << QList<QByteArray>({ "Area X0                 : 52", "Area X1                 : 70",
               "Area Y0                 : 38", "Area Y1                 : 60" });
}

// A selection reaching past the image keeps the grid laid from its corner, through every run
// and file: the calibration and its .emp header, the LCF maps, the text map and the spectra.
void TestBodyAnalysis::gridPastTheImage()
{
    QFETCH(QString, region);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, walked);
    QTemporaryDir out;
    run(setUpScript(2)
        + QString("select_region %1\ncalib_load_std %2/std.dat\ncalib_exec_wait\n"
                  "calib_save_map %3/shift.emp\nanalyzer_exec_LCF\n"
                  "select_disp_image 3\nanalyzer_select_image_type 0\nanalyzer_select_image 0\n"
                  "saveDataCfg_save_as_text\nsaveDataCfg_text_as_ssv\nsaveDataCfg_text_as_xyz\n"
                  "save_data %3/map.dat\nselect_save_each_kind 2\nsave_each_spectrum %3/s.dat")
              .arg(region, synth, out.path()));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));

    QTEST(areaLines(out.filePath("shift.emp")), "area");
    const QList<QByteArray> series = linesOf(out.filePath("s.dat"));
    QCOMPARE(series.size(), 7 + walked + 1);
    const QList<QByteArray> corners = region.toLatin1().split(' ');
    QCOMPARE(series.mid(1, 2),
        QList<QByteArray>({ "# X-Range (x0, x1), steps : " + corners[0] + ' ' + corners[2] + ' '
                + QByteArray::number(columns),
            "# Y-Range (y0, y1), steps : " + corners[1] + ' ' + corners[3] + ' '
                + QByteArray::number(rows) }));

    Analyzer *a = body->analyzerWindow();
    const Analyzed2DRes &map = *a->ref(0)->map(1);
    const AnalyzeCond &grid = map.grid;
    QTEST(QPoint(grid.centreX(0), grid.centreY(0)), "first");
    QTEST(grid.columns(), "columns");
    QTEST(grid.rows(), "rows");
    QCOMPARE(grid.boxesInImage(), qint64(walked));
    QCOMPARE(QSize(map.width(), map.height()), QSize(width, height));

    // Every box centred in the image has its fit, as one box alone gives it; the others are
    // NaN, "nan" in the text map.
    const QVector<LcfReferenceSnapshot> refs = a->refSnapshots();
    QStringList expected;
    int reachingIn = 0;
    for (int l = 0; l < grid.rows(); ++l) {
        for (int k = 0; k < grid.columns(); ++k) {
            const int x = grid.centreX(k);
            const int y = grid.centreY(l);
            const bool inImage = x >= 0 && x < width && y >= 0 && y < height;
            double v = std::numeric_limits<double>::quiet_NaN();
            if (inImage) {
                const XafsSpectrum sp(body->spectrumAt(x, y, 2, 2), "one box",
                    body->calibWindow()->targetLineType(), body->shiftMap().valueAt(x, y),
                    body->suggestion());
                const LcfResult r = lcfFit(a->lcfVariant(), sp, refs, a->fitStart(), a->fitEnd(),
                    body->suggestion(), true);
                QVERIFY(r.produced);
                v = r.ratios[0];
                QCOMPARE(map.pointValue(x, y), v);
                // The calibration gave every such box its shift.
                QVERIFY(body->shiftMap().valueAt(x, y) != 0.0);
            } else {
                QVERIFY(std::isnan(map.pointValue(x, y)));
                if (grid.reachesImage(x, y)) {
                    // Its pixels inside hold NaN, and no shift (0) in the energy-shift map.
                    const int px = qBound(0, x, width - 1);
                    const int py = qBound(0, y, height - 1);
                    QVERIFY(std::isnan(map.valueAt(px, py)));
                    QCOMPARE(body->shiftMap().valueAt(px, py), 0.0);
                    ++reachingIn;
                }
            }
            expected << QString("%1 %2 %3").arg(x).arg(y).arg(v, 0, 'g', 6);
        }
    }
    QList<QByteArray> text = linesOf(out.filePath("map-0.dat"));
    QCOMPARE(text.takeLast(), QByteArray());
    // After the header.
    while (!text.isEmpty() && text.first().startsWith('#'))
        text.removeFirst();
    QCOMPARE(QString(text.join('\n')).split('\n'), expected);
    QVERIFY(expected.join(' ').contains(" nan"));
    QCOMPARE(reachingIn, QTest::currentDataTag() == QByteArray("past the far corner") ? 2 : 0);

    // The shift map of the other tests again.
    run("calib_load_map " + data.filePath("optics.emp"));
}

void TestBodyAnalysis::noBoxInTheImage_data()
{
    QTest::addColumn<QString>("command");
    for (const char *command : { "calib_exec_wait", "analyzer_exec_LCF", "analyzer_exec_elems",
             "analyzer_exec_ra", "save_each_spectrum" })
        QTest::newRow(command) << command;
}

// An area none of whose boxes has its centre in the image would make maps of NaN alone: every
// run refuses it before it starts, with a line that says why, and completes at once.
void TestBodyAnalysis::noBoxInTheImage()
{
    QFETCH(QString, command);
    Analyzer *a = body->analyzerWindow();
    run(setUpScript(2)
        + "analyzer_target_elements Cu\nanalyzer_elems_roi Cu-K 8990 9010\nanalyzer_exec_LCF\n"
          "analyzer_exec_elems\nanalyzer_exec_ra");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const QVector<const Analyzed2DRes *> maps { &body->shiftMap(), a->ref(0)->map(1),
        &a->zansaMap(), a->elemRows()[0]->map(ElementAnalysis::DMut), &a->elemsCorMap(),
        &a->raDMutMap(), &a->raRestMap() };
    const auto contents = [&maps]() {
        QByteArray all;
        for (const Analyzed2DRes *m : maps) {
            all += QByteArray::number(m->grid.x0) + ' ' + QByteArray::number(m->min) + ' ';
            all += QByteArray(reinterpret_cast<const char *>(m->dataArray()),
                int(sizeof(double)) * m->width() * m->height());
        }
        return all;
    };
    const QByteArray before = contents();
    QTemporaryDir out;
    const QString line
        = command == "save_each_spectrum" ? command + ' ' + out.filePath("s.dat") : command;
    // Beside the image; the boxes centred at 64 reach into it from outside.
    run("select_region 62 0 90 20\n" + line);
    QStringList expected { QString("Err: %1 : no box of the area (62, 0) - (90, 20) lies in the "
                                   "64 x 48 image")
                               .arg(line) };
    if (command == "save_each_spectrum")
        expected << QString("Err: %1 : nothing saved").arg(line);
    QCOMPARE(errors(), expected);
    QCOMPARE(body->statusBar()->currentMessage(),
        QString("no box of the area (62, 0) - (90, 20) lies in the 64 x 48 image"));
    QVERIFY(!body->isAnalysisRunning());
    QVERIFY(!body->isCalibrating());
    QVERIFY(contents() == before);
    QVERIFY(QDir(out.path()).isEmpty());
}

// A selection of two million pixels square around the image: the runs walk its 130 boxes over
// the image, the maps keep the image's size, and nothing grows with the boxes outside.
void TestBodyAnalysis::hugeAreaCostsNothing()
{
    QTemporaryDir out;
    const qint64 peakBefore = peakKiB();
    run(setUpScript(2)
        + QString("select_region -1000000 -1000000 1000000 1000000\n"
                  "calib_load_std %1/std.dat\ncalib_exec_wait\ncalib_save_map %2/shift.emp\n"
                  "analyzer_exec_LCF\nselect_save_each_kind 1\nsave_each_spectrum %2/s.dat\n"
                  "select_disp_image 3\nanalyzer_select_image_type 0\nanalyzer_select_image 0\n"
                  "saveDataCfg_save_as_text\nsave_data %2/map.dat")
              .arg(synth, out.path()));
    // A text map has a value per laid box: 1.6 x 10^11 of them are not written.
    QCOMPARE(errors(),
        QStringList { QString("Err: save_data %1/map.dat : nothing saved").arg(out.path()) });
    const Analyzed2DRes &map = *body->analyzerWindow()->ref(0)->map(1);
    QCOMPARE(map.grid.points(), qint64(400000) * 400000);
    QCOMPARE(map.grid.boxesInImage(), qint64(13 * 10));
    QCOMPARE(QSize(map.width(), map.height()), QSize(width, height));
    QCOMPARE(QSize(body->shiftMap().width(), body->shiftMap().height()), QSize(width, height));
    int fitted = 0;
    AnalyzeCond walk = map.grid;
    do
        fitted += std::isfinite(map.pointValue(walk.cx, walk.cy)) ? 1 : 0;
    while (walk.next());
    QCOMPARE(fitted, 130);
    QCOMPARE(linesOf(out.filePath("s.dat")).size(), 7 + 130 + 1);
    QCOMPARE(areaLines(out.filePath("shift.emp")).value(0),
        QByteArray("Area X0                 : -1000000"));
    QVERIFY2(peakKiB() - peakBefore < 256 * 1024, qPrintable(QString::number(peakKiB())));
    run("calib_load_map " + data.filePath("optics.emp"));
}

// The fitting range and "LCF as Old" set by the commands are what the run fits with.
void TestBodyAnalysis::lcfRangeAndOld()
{
    Analyzer *a = body->analyzerWindow();
    run(setUpScript(2) + "calib_load_map " + data.filePath("optics.emp")
        + "\nselect_region 20 10 35 25");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const auto fractions = [a] {
        QVector<double> v;
        AnalyzeCond walk = a->ref(0)->map(1)->grid;
        walk.reset();
        do {
            for (int j = 0; j < 3; ++j)
                v.append(a->ref(j)->map(1)->valueAt(walk.cx, walk.cy));
        } while (walk.next());
        return v;
    };
    // Every box as the fit of its one spectrum with the given variant and range.
    const auto asOneBoxFits = [this, a](LcfVariant variant, double e0, double e1) {
        const QVector<LcfReferenceSnapshot> rows = a->refSnapshots();
        AnalyzeCond walk = a->ref(0)->map(1)->grid;
        walk.reset();
        do {
            const XafsSpectrum s(body->spectrumAt(walk.cx, walk.cy, walk.hw, walk.hh), "one box",
                body->calibWindow()->targetLineType(), body->shiftMap().valueAt(walk.cx, walk.cy),
                body->suggestion());
            const LcfResult r = lcfFit(variant, s, rows, e0, e1, body->suggestion(), true);
            for (int j = 0; j < 3; ++j)
                if (a->ref(j)->map(1)->valueAt(walk.cx, walk.cy) != r.ratios.value(j))
                    return false;
        } while (walk.next());
        return true;
    };
    run("analyzer_exec_LCF");
    const QVector<double> wide = fractions();
    QCOMPARE(wide.size(), 9 * 3);
    run("analyzer_set_LCF_range 8960 9000.5\nanalyzer_exec_LCF");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(a->findChild<QLineEdit *>("LCFRange1")->text(), QString("8960"));
    QCOMPARE(a->findChild<QLineEdit *>("LCFRange2")->text(), QString("9000.5"));
    QVERIFY(fractions() != wide);
    QVERIFY(asOneBoxFits(LcfVariant::Lcf, 8960, 9000.5));

    // Read as fluorescence, the spectra fall at the edge: the LCF takes them for spectra
    // without an edge and records 0, "LCF as Old" fits them all the same.
    run("set_fluo_type 1\nanalyzer_set_LCF_old 0\nanalyzer_exec_LCF");
    QVERIFY(fractions() == QVector<double>(9 * 3, 0.0));
    run("analyzer_set_LCF_old 1\nanalyzer_exec_LCF");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVERIFY(a->findChild<QCheckBox *>("OldLCF")->isChecked());
    QCOMPARE(a->lcfVariant(), LcfVariant::LcfOld);
    QVERIFY(fractions() != QVector<double>(9 * 3, 0.0));
    QVERIFY(asOneBoxFits(LcfVariant::LcfOld, 8960, 9000.5));
    run("set_fluo_type 0\nanalyzer_set_LCF_old 0\nanalyzer_set_LCF_range 0 30000");
    QVERIFY(!a->findChild<QCheckBox *>("OldLCF")->isChecked());
    QCOMPARE(a->fitEnd(), 30000.0);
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
    // Jumps, absorbances and the ROI are absorptions; the ratio to the target's jump and the
    // normalised ROI pure numbers; the edge position an energy.
    const QStringList units { "ln(I0/I1)", "none", "ln(I0/I1)", "ln(I0/I1)", "eV", "ln(I0/I1)",
        "none" };
    for (int k = 0; k < ElementAnalysis::kindCount; ++k)
        QCOMPARE(a->elemRows()[0]->map(k)->unit, units.at(k));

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

    // "analyzer_elems_set_std" takes the ratios of the run's last box, at the bottom right
    // where only Zn is: the correlation of the next run is 1 at every Zn-only box and 0 at a
    // Cu-only one (before: 1 / sqrt(2) against the standard ratios 1, 1).
    QCOMPARE(a->elemsCorMap().valueAt(width - 3, 22), std::sqrt(0.5));
    run("analyzer_elems_set_std\nanalyzer_exec_elems");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(a->elemRows()[0]->stdRatio(), 0.0);
    QVERIFY(a->elemRows()[1]->stdRatio() > 0.5);
    QCOMPARE(a->elemsCorMap().valueAt(width - 3, 22), 1.0);
    QCOMPARE(a->elemsCorMap().valueAt(2, 22), 0.0);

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
