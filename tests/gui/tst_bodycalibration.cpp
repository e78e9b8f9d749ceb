// SPDX-License-Identifier: GPL-3.0-or-later
// The energy calibration on a synthetic measurement: the energy-shift map of both methods
// against the generator's truth, the map file saved and loaded again, the generator's own map
// file, the map shown over the image, and the runs that cannot start or are stopped.
#include "analysis/Analyzed2DRes.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "common/SynthTruth.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"
#include "spectrum/SpectrumPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

class TestBodyCalibration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void shiftMapAgainstTheTruth();
    void mapFileSavedAndLoaded();
    void generatorsMapFile();
    void badMapFiles_data();
    void badMapFiles();
    void runsThatCannotStartOrAreStopped();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    QStringList errors() const { return BodyScript::errors(*body); }
    // Root-mean-square distance of the map from the truth over the boxes that are pure
    // compound A (the standard's compound), each box against its mean true shift.
    double rmsOnPureA(const Analyzed2DRes &map, double *worst);

    QTemporaryDir data;
    QString synth;
    SynthTruth::Map shiftTruth;
    SynthTruth::Map fractionA;
    std::unique_ptr<Body> body;
    static constexpr int width = 96;
    static constexpr int height = 64;
    static constexpr int half = 2;
};

void TestBodyCalibration::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, width, height, 150));
    shiftTruth = SynthTruth::read(synth + "/truth/shift.txt");
    fractionA = SynthTruth::read(synth + "/truth/fraction_A.txt");
    QCOMPARE(shiftTruth.size(), height);
    body = std::make_unique<Body>();
    body->show();
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                "use_I0 1\nSuggest_Elm 1\nset_band_w %2\nset_band_h %2\n"
                "select_region 0 0 %3 %4\n"
                "calib_show_window\ncalib_load_std %1/std.dat\n")
            .arg(synth)
            .arg(half)
            .arg(width)
            .arg(height));
    QCOMPARE(body->i1Frames().size(), 150);
    QVERIFY(body->calibWindow()->isVisible());
    QVERIFY(!body->calibWindow()->standard()->isEmpty());
    // The standard went to the spectrum window too.
    QCOMPARE(body->spectrumWindow()->standard().size(), body->calibWindow()->standard()->size());
}

void TestBodyCalibration::cleanupTestCase()
{
    body.reset();
}

double TestBodyCalibration::rmsOnPureA(const Analyzed2DRes &map, double *worst)
{
    double squares = 0;
    int boxes = 0;
    *worst = 0;
    AnalyzeCond walk = map.grid;
    walk.reset();
    do {
        bool pure = true;
        double truth = 0;
        int n = 0;
        for (int y = walk.cy - half; y <= walk.cy + half; ++y) {
            for (int x = walk.cx - half; x <= walk.cx + half; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height || fractionA[y][x] < 0.999) {
                    pure = false;
                    continue;
                }
                truth += shiftTruth[y][x];
                ++n;
            }
        }
        if (!pure)
            continue;
        const double d = map.valueAt(walk.cx, walk.cy) - truth / n;
        squares += d * d;
        *worst = qMax(*worst, std::fabs(d));
        ++boxes;
    } while (walk.next());
    return boxes > 20 ? std::sqrt(squares / boxes) : qQNaN();
}

void TestBodyCalibration::shiftMapAgainstTheTruth()
{
    Analyzed2DRes &map = body->shiftMap();
    double worst = 0;
    run("calib_type 0\ncalib_exec_wait");
    QVERIFY(!body->isCalibrating());
    QCOMPARE(map.grid.columns(), 19);
    QCOMPARE(map.grid.rows(), 13);
    const double rmsDMidx = rmsOnPureA(map, &worst);
    qInfo("dMidx on pure-A boxes: rms %.3f eV, worst %.3f eV", rmsDMidx, worst);
    QVERIFY(rmsDMidx < 0.5);

    {
        MessageCapture capture;
        run("calib_type 1\ncalib_exec_wait");
        QVERIFY(capture.messages().contains("Start Calibration"));
        QVERIFY(capture.messages().contains("End Calibration   "));
    }
    const double rmsInnerP = rmsOnPureA(map, &worst);
    qInfo("inner P. on pure-A boxes: rms %.3f eV, worst %.3f eV", rmsInnerP, worst);
    QVERIFY(worst < 0.2);
    // Every pixel of a box carries the box's shift.
    QCOMPARE(map.valueAt(0, 0), map.valueAt(4, 4));
    // The statistics of the run.
    auto field = [this](const char *name) {
        return body->calibWindow()->findChild<QLineEdit *>(name)->text().toDouble();
    };
    QVERIFY(field("DEMin") <= field("DEAvr") && field("DEAvr") <= field("DEMax"));
    QVERIFY(field("DESigma") > 0);
    QCOMPARE(body->calibWindow()->findChild<QLabel *>("Progress")->text(), QString("100.0"));

    // The map shows over the image, and the spectrum at a position carries its shift.
    run("select_disp_image 2\nmove_position 10 10");
    auto *d = body->findChild<ImgDispA *>("dispA");
    QVERIFY(d->isOverlayerShown());
    QCOMPARE(d->overlayMap(), &map);
    QCOMPARE(d->visibleImage().size(), QSize(width, height));
    QCOMPARE(body->findChild<QLabel *>("EShiftOnTbl")->text(),
        QString::asprintf("%6.3f", map.valueAt(10, 10)));
    run("select_disp_image 0");
    QVERIFY(!d->isOverlayerShown());

    // "NES": shifts all within 40 eV of their mean are left as they are.
    const double before = map.valueAt(50, 30);
    body->findChild<QPushButton *>("NormalizeEShift")->click();
    QCOMPARE(map.valueAt(50, 30), before);
}

void TestBodyCalibration::mapFileSavedAndLoaded()
{
    Analyzed2DRes &map = body->shiftMap();
    QVERIFY(map.holdsData());
    QVector<double> saved;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            saved.append(map.valueAt(x, y));
    }
    QTemporaryDir out;
    run(QString("calib_save_map %1/shift\ncalib_clear_map").arg(out.path()));
    QVERIFY(QFile::exists(out.filePath("shift.emp")));
    QVERIFY(!map.holdsData());
    QCOMPARE(map.valueAt(50, 30), 0.0);
    run(QString("calib_load_map %1/shift.emp").arg(out.path()));
    QVERIFY(map.holdsData());
    // The same edge energy: the shifts come back up to the 6-digit rounding of the angles.
    double worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            worst = qMax(worst, std::fabs(map.valueAt(x, y) - saved[x + width * y]));
    }
    qInfo("largest change of a shift through the file: %.2g eV", worst);
    QVERIFY(worst < 1e-3);
    QVERIFY(errors().isEmpty());
}

void TestBodyCalibration::generatorsMapFile()
{
    // The generator's map of the true shifts, read at its own edge energy.
    run(QString("calib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp").arg(synth));
    const Analyzed2DRes &map = body->shiftMap();
    double worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            worst = qMax(worst, std::fabs(map.valueAt(x, y) - shiftTruth[y][x]));
    }
    QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
}

void TestBodyCalibration::badMapFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    const QByteArray header = "###Pellucidor::PLDR\n"
                              "Std Edge Energy [eV]    : 8979\n"
                              "Spacing [nm]            : 3.1355316\n";
    QTest::newRow("another size")
        << header + "Width [pix]             : 4\nHeight [pix]            : 2\n##---\n0 0 0 0\n"
        << "Loading Energy Map size : 4 x 2 : is not matched to the current image size : 96 x 64"
        << "the map's size is not the image's";
    QTest::newRow("not a map") << QByteArray("hello\n") << "Not a emp file."
                               << "not an energy-shift map file";
    QTest::newRow("empty") << QByteArray() << "Not a emp file."
                           << "not an energy-shift map file";
    QTest::newRow("no spacing") << QByteArray(
        "###PLDR\nStd Edge Energy [eV]    : 8979\nWidth [pix]             : 96\n"
        "Height [pix]            : 64\n##---\n")
                                << "Invalid Energy Map Data File : "
                                << "not an energy-shift map file";
    QTest::newRow("huge")
        << header
            + "Width [pix]             : 2000000000\nHeight [pix]            : 2000000000\n##-\n"
        << "Loading Energy Map size : 2000000000 x 2000000000 : is not matched to the current "
           "image size : 96 x 64"
        << "the map's size is not the image's";
}

void TestBodyCalibration::badMapFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.emp"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    run(QString("calib_load_map %1/truth/shift.emp").arg(synth));
    const Analyzed2DRes &map = body->shiftMap();
    const double before = map.valueAt(20, 20);
    body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->clear();
    MessageCapture capture;
    run("calib_load_map " + f.fileName());
    QVERIFY2(
        capture.messages().join('\n').contains(message), qPrintable(capture.messages().join('\n')));
    QCOMPARE(map.valueAt(20, 20), before);
    QCOMPARE(
        errors(), QStringList { QString("Err: calib_load_map %1 : %2").arg(f.fileName(), error) });
}

void TestBodyCalibration::runsThatCannotStartOrAreStopped()
{
    // Stopped: pressing "Exec Calib." during the run ends it, and the waiting script goes on.
    auto *log = body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs");
    log->clear();
    body->batchWindow()
        ->findChild<QPlainTextEdit *>("BatchCmds")
        ->setPlainText("calib_type 1\ncalib_exec_wait\n:echo after-the-run");
    body->batchWindow()->execBatchSlot();
    QTRY_VERIFY_WITH_TIMEOUT(body->isCalibrating(), 20000);
    body->calibWindow()->findChild<QPushButton *>("ExecCalib")->click();
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().endsWith("echo after-the-run\n"), 20000);
    QVERIFY(!body->isCalibrating());

    // No frames: nothing starts, the script is told so and goes on.
    Body empty;
    QVERIFY(BodyScript::run(empty, "calib_exec_wait\ncalib_exec"));
    const QStringList lines = empty.batchWindow()
                                  ->findChild<QPlainTextEdit *>("BatchLogs")
                                  ->toPlainText()
                                  .split('\n')
                                  .filter(QRegularExpression("^Err: "));
    QCOMPARE(lines,
        QStringList({ "Err: calib_exec_wait : no I1 frames to calibrate",
            "Err: calib_exec : no I1 frames to calibrate" }));
    QVERIFY(!empty.isCalibrating());

    // Before any stack, a map sets the image size; one beyond 4096 x 4096 is refused before
    // anything is allocated for it.
    QTemporaryDir dir;
    QFile huge(dir.filePath("huge.emp"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    huge.write("###Pellucidor::PLDR\nStd Edge Energy [eV]    : 8979\n"
               "Spacing [nm]            : 3.1355316\nWidth [pix]             : 5000\n"
               "Height [pix]            : 5000\n##---\n0 0\n");
    huge.close();
    MessageCapture capture;
    QVERIFY(BodyScript::run(empty, "calib_load_map " + huge.fileName()));
    QVERIFY(!capture.startingWith("Energy Map size 5000 x 5000 is not loaded").isEmpty());
    QCOMPARE(empty.imageWidth(), -1);
    QVERIFY(!empty.shiftMap().holdsData());
}

QTEST_MAIN(TestBodyCalibration)
#include "tst_bodycalibration.moc"
