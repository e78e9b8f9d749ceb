// SPDX-License-Identifier: GPL-3.0-or-later
// The energy calibration on a synthetic measurement: the energy-shift map of both methods
// against the generator's truth, the map file saved and loaded again, the generator's own map
// file, the map shown over the image, and the runs that cannot start or are stopped.
#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EnergyCalibration.h"
#include "common/BodyScript.h"
#include "common/FileBytes.h"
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
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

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
    void truncatedMapFiles_data();
    void truncatedMapFiles();
    void mapSavedAgainAtAnotherEdge();
    void refusedCommands_data();
    void refusedCommands();
    void mapValuesThatAreNoNumber();
    void mapOfAnotherSize();
    void runInBatchesAgainstTheWalk_data();
    void runInBatchesAgainstTheWalk();

private:
    // A QVERIFY that fails in here returns from run() only: the calling slot is marked as failed
    // but carries on with its next line.
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    QStringList errors() const { return BodyScript::errors(*body); }
    // Root-mean-square distance of the map from the truth over the boxes that are pure
    // compound A (the standard's compound), each box against its mean true shift.
    double rmsOnPureA(const Analyzed2DRes &map, double *worst);

    QTemporaryDir data;
    QString synth;
    // Both truth maps are indexed [y][x], row first, and size() is the number of rows.
    SynthTruth::Map shiftTruth;
    SynthTruth::Map fractionA;
    std::unique_ptr<Body> body;
    static constexpr int width = 96;
    static constexpr int height = 64;
    // A box spans 2 * half + 1 = 5 pixels each way. The script in initTestCase sets the band width
    // and height from the same constant; with different values rmsOnPureA would average the truth
    // over other pixels than the map's boxes.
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
    // arg() fills every place that carries its number, so %2 serves both band commands, and the
    // region becomes 0 0 96 64, the whole image.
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

// Walks the map's own grid and keeps a box only if all its 25 pixels lie inside the image and have
// an A fraction of at least 0.999.
double TestBodyCalibration::rmsOnPureA(const Analyzed2DRes &map, double *worst)
{
    double squares = 0;
    int boxes = 0;
    *worst = 0;
    // A copy, so that stepping through the boxes does not move the position held in the map's
    // grid.
    AnalyzeCond walk = map.grid;
    walk.reset();
    do {
        bool pure = true;
        double truth = 0;
        int n = 0;
        for (int y = walk.cy - half; y <= walk.cy + half; ++y) {
            for (int x = walk.cx - half; x <= walk.cx + half; ++x) {
                // The range tests stand first because they guard the fractionA lookup; a box at
                // the edge can reach outside the image.
                if (x < 0 || y < 0 || x >= width || y >= height || fractionA[y][x] < 0.999) {
                    pure = false;
                    continue;
                }
                truth += shiftTruth[y][x];
                ++n;
            }
        }
        // In a do-while loop, continue jumps to the walk.next() test, so a skipped box still moves
        // the walk on. A box that passes has n = 25, so the division below cannot meet zero.
        if (!pure)
            continue;
        const double d = map.valueAt(walk.cx, walk.cy) - truth / n;
        squares += d * d;
        *worst = qMax(*worst, std::fabs(d));
        ++boxes;
    } while (walk.next());
    // With 20 boxes or fewer the result is NaN, which fails a check such as rms < 0.5 instead of
    // passing on too little data.
    return boxes > 20 ? std::sqrt(squares / boxes) : qQNaN();
}

void TestBodyCalibration::shiftMapAgainstTheTruth()
{
    // A reference to the window's live map, so the same variable shows the result of each run
    // below.
    Analyzed2DRes &map = body->shiftMap();
    double worst = 0;
    run("calib_type 0\ncalib_exec_wait");
    QVERIFY(!body->isCalibrating());
    // Boxes of 5 pixels have centres 2, 7, ... 92 across, which makes 19, and 2, 7, ... 62 down,
    // which makes 13. The last row of boxes covers y = 60 to 64, one past the image's last row 63,
    // so rmsOnPureA leaves it out.
    QCOMPARE(map.grid.columns(), 19);
    QCOMPARE(map.grid.rows(), 13);
    const double rmsDMidx = rmsOnPureA(map, &worst);
    qInfo("dMidx on pure-A boxes: rms %.3f eV, worst %.3f eV", rmsDMidx, worst);
    QVERIFY(rmsDMidx < 0.5);

    {
        MessageCapture capture;
        run("calib_type 1\ncalib_exec_wait");
        QVERIFY(capture.messages().contains("Start Calibration"));
        // contains() on the list compares whole messages, so the trailing blanks count.
        QVERIFY(capture.messages().contains("End Calibration   "));
    }
    const double rmsInnerP = rmsOnPureA(map, &worst);
    qInfo("inner P. on pure-A boxes: rms %.3f eV, worst %.3f eV", rmsInnerP, worst);
    // This method is held to its worst box, not to the mean: each pure box must be within 0.2 eV.
    QVERIFY(worst < 0.2);
    // Every pixel of a box carries the box's shift.
    QCOMPARE(map.valueAt(0, 0), map.valueAt(4, 4));
    // The statistics of the run.
    auto field = [this](const char *name) {
        return body->calibWindow()->findChild<QLineEdit *>(name)->text().toDouble();
    };
    QVERIFY(field("DEMin") <= field("DEAvr") && field("DEAvr") <= field("DEMax"));
    // Fields left at 0 would satisfy the ordering above, as 0 <= 0 <= 0; a sigma above 0 shows
    // that the run filled them in.
    QVERIFY(field("DESigma") > 0);
    QCOMPARE(body->calibWindow()->findChild<QLabel *>("Progress")->text(), QString("100.0"));

    // The map shows over the image, and the spectrum at a position carries its shift.
    run("select_disp_image 2\nmove_position 10 10");
    auto *d = body->findChild<ImgDispA *>("dispA");
    QVERIFY(d->isOverlayerShown());
    // Compares addresses: the view must draw the window's own map, not a copy that the next run
    // would leave behind.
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
    // Kept row by row, so (50, 30) is element 50 + 96 * 30 = 2930. The values are copied because
    // the clear below empties the map itself.
    QVector<double> saved;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            saved.append(map.valueAt(x, y));
    }
    QTemporaryDir out;
    // The name is given without a suffix and the file appears as shift.emp. Without the clear, the
    // comparison after loading could pass on values that never left memory.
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
    // All pixels are compared here, not just the pure-A boxes: no fit is involved, so mixed
    // compounds cannot disturb the result.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            worst = qMax(worst, std::fabs(map.valueAt(x, y) - shiftTruth[y][x]));
    }
    QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst)));
}

// Qt Test runs badMapFiles once for each row. The message column is looked for among the captured
// program messages, the error column in the script's error line.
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
    // The size matches the image, so the refusal cannot come from the size comparison; the header
    // has no Spacing line.
    QTest::newRow("no spacing") << QByteArray(
        "###PLDR\nStd Edge Energy [eV]    : 8979\nWidth [pix]             : 96\n"
        "Height [pix]            : 64\n##---\n")
                                << "Invalid Energy Map Data File : "
                                << "not an energy-shift map file";
    // Each side fits a 32-bit int, whose limit is 2147483647, but the product 4e18 does not, so a
    // pixel count taken in int would overflow.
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
    // QFile buffers its writes; loading before the close could read an empty file and test the
    // wrong case.
    f.close();
    // A good map goes in first, so that there are values a refused file could wrongly overwrite.
    run(QString("calib_load_map %1/truth/shift.emp").arg(synth));
    const Analyzed2DRes &map = body->shiftMap();
    const double before = map.valueAt(20, 20);
    // Emptied between the good load and the bad one, so that the exact list compared at the end
    // concerns the bad file alone.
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
    // Pressed at the run's first sign of progress: the run on every core may be over before
    // a look from outside would find it running.
    bool pressed = false;
    const auto press = connect(body.get(), &Body::calibProgress, this, [&]() {
        if (pressed || !body->isCalibrating())
            return;
        pressed = true;
        body->calibWindow()->findChild<QPushButton *>("ExecCalib")->click();
    });
    body->batchWindow()->execBatchSlot();
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().endsWith("echo after-the-run\n"), 20000);
    disconnect(press);
    QVERIFY(pressed);
    QVERIFY(!body->isCalibrating());
    QCOMPARE(errors(), QStringList { "Err: calib_exec_wait : run stopped" });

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

namespace {

// The file from its separator line on: what the record date leaves the same.
QByteArray dataPart(const QByteArray &file)
{
    return file.mid(file.indexOf("##-----------------\n"));
}

QVector<double> valuesOf(const Analyzed2DRes &map)
{
    QVector<double> v;
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x)
            v.append(map.valueAt(x, y));
    }
    return v;
}

} // namespace

void TestBodyCalibration::truncatedMapFiles_data()
{
    QTest::addColumn<int>("kept"); // numbers of the data part left in the file, -1 for all
    const int all = width * height;
    QTest::newRow("header only") << 0;
    QTest::newRow("half the data") << all / 2;
    QTest::newRow("one number short") << all - 1;
    QTest::newRow("the whole file") << -1;
}

// A short data part loads: the numbers that are there are read, the missing ones are no
// shift, and the log counts them.
void TestBodyCalibration::truncatedMapFiles()
{
    QFETCH(int, kept);
    const QString truth = synth + "/truth/shift.emp";
    run("calib_set_edge_eV 0\ncalib_load_map " + truth);
    const QVector<double> whole = valuesOf(body->shiftMap());
    QCOMPARE(whole.size(), width * height);

    const QByteArray full = fileBytes(truth);
    int cut = full.size();
    if (kept >= 0) {
        cut = full.indexOf("##-----------------\n") + 20;
        const QRegularExpression number("\\S+");
        auto it = number.globalMatch(QString::fromLatin1(full), cut);
        for (int i = 0; i < kept; ++i)
            cut = it.next().capturedEnd();
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("short.emp");
    QVERIFY(writeBytes(path, full.left(cut)));
    run("calib_clear_map");
    MessageCapture capture;
    run("calib_load_map " + path);
    QCOMPARE(errors(), QStringList());
    const int missing = kept < 0 ? 0 : width * height - kept;
    QCOMPARE(capture.messages().count("run out!"), qMin(missing, 100));
    const QStringList summary = capture.startingWith("EMap data ran out: ");
    QCOMPARE(summary,
        missing > 100
            ? QStringList { QString("EMap data ran out: %1 numbers missing in all").arg(missing) }
            : QStringList());
    const Analyzed2DRes &map = body->shiftMap();
    QVERIFY(map.holdsData());
    const int read = kept < 0 ? width * height : kept;
    for (int i = 0; i < width * height; ++i)
        QCOMPARE(map.valueAt(i % width, i / width), i < read ? whole[i] : 0.0);
}

// Read at another edge and saved again, a map is written against the energy its shifts are
// at: each further save and load gives the same angles and the same shifts, to the last digit.
void TestBodyCalibration::mapSavedAgainAtAnotherEdge()
{
    QTemporaryDir dir;
    Body fresh; // no standard, no stack: the map sets the image size
    QVERIFY(BodyScript::run(fresh,
        QString("calib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp\ncalib_save_map %2/made")
            .arg(synth, dir.path())));
    const QVector<double> atCopper = valuesOf(fresh.shiftMap());
    const QByteArray made = fileBytes(dir.filePath("made.emp"));
    QVERIFY(made.contains("Std Edge Energy [eV]    : 8979\n"));

    QVERIFY(BodyScript::run(fresh, "calib_set_edge_eV 9659"));
    QString previous = dir.filePath("made.emp");
    QVector<double> first;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        const QString next = dir.filePath(QString("cycle%1.emp").arg(cycle));
        QVERIFY(BodyScript::run(
            fresh, QString("calib_load_map %1\ncalib_save_map %2").arg(previous, next)));
        QCOMPARE(BodyScript::errors(fresh), QStringList());
        const QVector<double> now = valuesOf(fresh.shiftMap());
        if (cycle == 1)
            first = now;
        else
            QCOMPARE(now, first);
        const QByteArray written = fileBytes(next);
        QVERIFY(written.contains("Std Edge Energy [eV]    : 9659\n"));
        QVERIFY(dataPart(written) == dataPart(made));
        previous = next;
    }
    // The same angles mean other shifts at the zinc edge.
    double largest = 0;
    for (int i = 0; i < first.size(); ++i)
        largest = qMax(largest, std::fabs(first[i] - atCopper[i]));
    QVERIFY2(largest > 0.01, qPrintable(QString::number(largest)));
}

void TestBodyCalibration::refusedCommands_data()
{
    QTest::addColumn<QByteArray>("file"); // written as %1/bad.emp when not empty
    QTest::addColumn<QString>("search"); // the inner P. search's E-step and Min. E-step
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("errors"); // after "Err: "
    QTest::addColumn<bool>("onStatusBar"); // the last error's reason is shown there

    const auto map = [](const char *edge, const char *spacing) {
        QByteArray f = QByteArray("###Pellucidor::PLDR\nStd Edge Energy [eV]    : ") + edge
            + "\nSpacing [nm]            : " + spacing
            + "\nWidth [pix]             : 96\nHeight [pix]            : 64\n##---\n";
        for (int i = 0; i < width * height; ++i)
            f += "0.001 ";
        return f;
    };
    const QString load = "calib_load_map %1/bad.emp";
    // A standard that cannot be read leaves the earlier one (a fresh program without any is
    // refused: tst_completions).
    QTest::newRow("unreadable standard")
        << QByteArray() << "1 0.1"
        << "calib_load_std %1/missing.dat"
        << QStringList { "calib_load_std %1/missing.dat : Standard not taken from "
                         "%1/missing.dat: no such file; the earlier standard is kept" }
        << true;
    QTest::newRow("inner P. beyond the trial guard")
        << QByteArray() << "0.0001 0.0001"
        << "calib_type 1\ncalib_exec_wait"
        << QStringList { "calib_exec_wait : the inner P. search of +-20 eV in steps of 0.0001 eV "
                         "has more than 50000 trial shifts either side" }
        << true;
    QTest::newRow("inner P. making no pass")
        << QByteArray() << "0.01 0.1"
        << "calib_type 1\ncalib_exec"
        << QStringList { "calib_exec : the inner P. search makes no pass: its E-step 0.01 eV is "
                         "below its Min. E-step 0.1 eV" }
        << true;
    QTest::newRow("map whose edge energy is NaN")
        << map("nan", "3.1355316") << "1 0.1" << load
        << QStringList { "calib_load_map %1/bad.emp : a map whose edge energy is not a positive "
                         "number" }
        << false;
    QTest::newRow("map whose edge energy is 0")
        << map("0", "3.1355316") << "1 0.1" << load
        << QStringList { "calib_load_map %1/bad.emp : a map whose edge energy is not a positive "
                         "number" }
        << false;
    QTest::newRow("map whose edge energy is negative")
        << map("-8979", "3.1355316") << "1 0.1" << load
        << QStringList { "calib_load_map %1/bad.emp : a map whose edge energy is not a positive "
                         "number" }
        << false;
    QTest::newRow("map whose crystal spacing is 0")
        << map("8979", "0") << "1 0.1" << load
        << QStringList { "calib_load_map %1/bad.emp : a map whose crystal spacing is not a "
                         "positive number" }
        << false;
    QTest::newRow("map whose edge its crystal does not reflect")
        << map("1500", "3.1355316") << "1 0.1" << load
        << QStringList { "calib_load_map %1/bad.emp : a map whose edge energy 1500 eV its crystal "
                         "does not reflect" }
        << false;
    for (const char *word : { "abc", "-5", "nan", "inf" })
        QTest::newRow(qPrintable(QString("edge energy %1").arg(word)))
            << QByteArray() << "1 0.1" << QString("calib_set_edge_eV ") + word
            << QStringList { QString("calib_set_edge_eV %2 : edge energy \"%2\" is not a number "
                                     "of eV (0 for the map's own); the field is left as it was")
                                 .replace("%2", word) }
            << true;
    QTest::newRow("no edge energy")
        << QByteArray() << "1 0.1"
        << "calib_set_edge_eV"
        << QStringList { "calib_set_edge_eV : edge energy \"\" is not a number of eV (0 for the "
                         "map's own); the field is left as it was" }
        << true;
    QTest::newRow("calibration type that is no number")
        << QByteArray() << "1 0.1"
        << "calib_type innerP"
        << QStringList { "calib_type innerP : calibration type \"innerP\" is not a whole number "
                         "(1 for inner P., any other for dMidx); the method is left as it was" }
        << true;
    QTest::newRow("map saved without a name")
        << QByteArray() << "1 0.1"
        << "calib_save_map" << QStringList { "calib_save_map : nothing saved: no file name given" }
        << false;
    QTest::newRow("edge field below the crystal's reach")
        << map("8979", "3.1355316") << "1 0.1"
        << "calib_set_edge_eV 1500\n" + load
        << QStringList { "calib_load_map %1/bad.emp : the edge energy 1500 eV is below what the "
                         "map's crystal reflects" }
        << false;
}

// Nonsense given to the calibration commands is refused with its reason, and the map, the
// panel's fields and the method stay as they were.
void TestBodyCalibration::refusedCommands()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, search);
    QFETCH(QString, script);
    QFETCH(QStringList, errors);
    QFETCH(bool, onStatusBar);
    QTemporaryDir dir;
    if (!file.isEmpty())
        QVERIFY(writeBytes(dir.filePath("bad.emp"), file));
    auto *panel = body->calibWindow();
    auto *edgeField = panel->findChild<QLineEdit *>("EdgeEeV");
    auto *stepField = panel->findChild<QLineEdit *>("DEs");
    auto *minStepField = panel->findChild<QLineEdit *>("MinDEs");
    run(QString("calib_type 0\ncalib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp").arg(synth));
    const QVector<double> before = valuesOf(body->shiftMap());
    const QString edgeBefore = edgeField->text();
    stepField->setText(search.section(' ', 0, 0));
    minStepField->setText(search.section(' ', 1, 1));

    run(QString(script).replace("%1", dir.path()));
    QStringList expected;
    for (const QString &e : errors)
        expected.append("Err: " + QString(e).replace("%1", dir.path()));
    QCOMPARE(this->errors(), expected);
    if (onStatusBar)
        QCOMPARE(body->statusBar()->currentMessage(), expected.last().section(" : ", 1));
    QVERIFY(!body->isCalibrating());
    QCOMPARE(valuesOf(body->shiftMap()), before);
    if (!script.startsWith("calib_set_edge_eV 1500"))
        QCOMPARE(edgeField->text(), edgeBefore);
    if (!script.startsWith("calib_type 1"))
        QCOMPARE(panel->method(), EnergyCalibration::Method::DMidx);

    stepField->setText("1");
    minStepField->setText("0.1");
    run(QString("calib_type 0\ncalib_load_std %1/std.dat").arg(synth));
    QVERIFY(!panel->standard()->isEmpty());
}

// A shift that is no number is no correction: the spectrum keeps its own energies, and the
// log says so once for the map.
void TestBodyCalibration::mapValuesThatAreNoNumber()
{
    run(QString("calib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp").arg(synth));
    Analyzed2DRes &map = body->shiftMap();
    map.setData(10, 10, 0, 0, qQNaN());
    map.setData(30, 20, 0, 0, qQNaN());
    const QString line = "The energy-shift map holds values that are no number; they count as no "
                         "shift";
    MessageCapture capture;
    run("move_position 10 10\nmove_position 30 20\nmove_position 11 10\nmove_position 10 10");
    QCOMPARE(capture.messages().count(line), 1);
    QCOMPARE(body->findChild<QLabel *>("EShiftOnTbl")->text(), QString(" 0.000"));
    const XafsSpectrum &shown = body->spectrumWindow()->target();
    QCOMPARE(shown.eCorrection, 0.0);
    QVERIFY(std::isfinite(shown.midx));
    for (const QPointF &p : shown.normalized.points)
        QVERIFY(std::isfinite(p.x()));
    // The next map is reported on its own.
    run(QString("calib_load_map %1/truth/shift.emp").arg(synth));
    map.setData(10, 10, 0, 0, qQNaN());
    run("move_position 10 10\nmove_position 10 10");
    QCOMPARE(capture.messages().count(line), 2);
    QVERIFY(errors().isEmpty());
    run(QString("calib_load_map %1/truth/shift.emp").arg(synth));
}

// A map made for images of one size is not applied to images of another: a line says so when
// they arrive, and every run that reads shifts refuses until the map is cleared or replaced.
void TestBodyCalibration::mapOfAnotherSize()
{
    const QString small = data.filePath("small");
    QVERIFY(BodyScript::makeMeasurement(small, 16, 12, 20));
    Body fresh;
    QVERIFY(BodyScript::run(
        fresh, QString("calib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp").arg(synth)));
    QCOMPARE(fresh.imageWidth(), width);
    MessageCapture capture;
    QVERIFY(BodyScript::run(fresh,
        QString("load_I1_files_of_pattern new %1/I1/ *.tif\nselect_region 0 0 16 12\n"
                "move_position 5 5\nanalyzer_exec_ra\nsave_each_spectrum %1/series.dat")
            .arg(small)));
    const QString misfit = "The energy-shift map of 96 x 64 pixels does not fit the images of 16 x "
                           "12 pixels: it is not applied until it is cleared or another is loaded";
    QCOMPARE(capture.messages().count(misfit), 1);
    QCOMPARE(fresh.statusBar()->currentMessage().isEmpty(), false);
    QCOMPARE(fresh.findChild<QLabel *>("EShiftOnTbl")->text(), QString(" 0.000"));
    const QString why = "the energy-shift map of 96 x 64 pixels does not fit the images of 16 x 12 "
                        "pixels: clear it or load another";
    QCOMPARE(BodyScript::errors(fresh),
        QStringList({ "Err: analyzer_exec_ra : " + why,
            QString("Err: save_each_spectrum %1/series.dat : %2").arg(small, why),
            QString("Err: save_each_spectrum %1/series.dat : nothing saved").arg(small) }));
    QCOMPARE(capture.startingWith("Nothing saved as").filter(why).size(), 1);
    QVERIFY(!QFile::exists(small + "/series.dat"));
    // Cleared, the map is no obstacle.
    QVERIFY(BodyScript::run(
        fresh, QString("calib_clear_map\nsave_each_spectrum %1/series.dat").arg(small)));
    QCOMPARE(BodyScript::errors(fresh), QStringList());
    QVERIFY(QFile::exists(small + "/series.dat"));
}

void TestBodyCalibration::runInBatchesAgainstTheWalk_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stopAtRow"); // 0: not stopped
    QTest::newRow("dMidx") << 0 << 0;
    QTest::newRow("inner P.") << 1 << 0;
    QTest::newRow("dMidx, stopped") << 0 << 4;
    QTest::newRow("inner P., stopped") << 1 << 6;
}

// The run in batches on every core records what a walk one box per turn records: the map bit
// for bit (the area's last boxes reach past the image), the statistics, the debug-log lines;
// stopped, the boxes of the grid up to some box and none after.
void TestBodyCalibration::runInBatchesAgainstTheWalk()
{
    QFETCH(int, type);
    QFETCH(int, stopAtRow);
    run(QString("calib_set_edge_eV 0\ncalib_type %1\nset_band_w %2\nset_band_h %2\n"
                "select_region 0 0 %3 %4")
            .arg(type)
            .arg(half)
            .arg(width)
            .arg(height));
    const AnalyzeCond grid = body->areaWalker();
    QCOMPARE(grid.rows(), 13);

    // The walk as the window made it, box by box from the window's own functions.
    const CalibCtrl *panel = body->calibWindow();
    const XafsSpectrum standard = *panel->standard();
    Analyzed2DRes walked(QStringLiteral("walk"));
    walked.prepare(grid);
    EnergyCalibration::Statistics stats;
    QVector<QPoint> order;
    AnalyzeCond w = grid;
    w.reset();
    do {
        order.append(QPoint(w.cx, w.cy));
        const XafsSpectrum s(body->spectrumAt(w.cx, w.cy, w.hw, w.hh), "Body-Calib",
            panel->targetLineType(), 0.0, body->suggestion());
        if (s.isEmpty())
            continue;
        const double dE
            = EnergyCalibration::boxShift(s, standard, panel->method(), panel->innerPSearch());
        walked.setData(w.cx, w.cy, w.hw, w.hh, dE);
        stats.add(dE);
    } while (w.next());

    QVector<double> progress;
    const auto seen = connect(body.get(), &Body::calibProgress, this, [&](double p) {
        progress.append(p);
        // Stopped as a second press of "Exec Calib." stops it, between two batches.
        if (stopAtRow > 0 && progress.size() == stopAtRow)
            body->execCalibration();
    });
    MessageCapture capture;
    body->execCalibration();
    QTRY_VERIFY_WITH_TIMEOUT(!body->isCalibrating(), 60000);
    QTest::qWait(20);
    disconnect(seen);
    const QStringList log = capture.messages();
    const Analyzed2DRes &map = body->shiftMap();
    const auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    if (stopAtRow == 0) {
        QCOMPARE(log, QStringList({ "Start Calibration", "End Calibration   " }));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                QVERIFY2(sameBits(map.valueAt(x, y), walked.valueAt(x, y)),
                    qPrintable(QString("(%1, %2)").arg(x).arg(y)));
        }
        auto field
            = [panel](const char *name) { return panel->findChild<QLineEdit *>(name)->text(); };
        QCOMPARE(field("DEMin"), sixDigits(stats.min));
        QCOMPARE(field("DEMax"), sixDigits(stats.max));
        QCOMPARE(field("DEAvr"), sixDigits(stats.mean()));
        QCOMPARE(progress.size(), grid.rows() + 1);
        QCOMPARE(progress.last(), 100.0);
        return;
    }
    QCOMPARE(log, QStringList({ "Start Calibration", "Calibration stopped: run stopped" }));
    QCOMPARE(progress.size(), stopAtRow);
    // The boxes of the first rows the walk's, the stopped row's first box not yet recorded and
    // nothing after it.
    const int recorded = (stopAtRow - 1) * grid.columns();
    for (int i = 0; i < order.size(); ++i) {
        const QPoint c = order[i];
        if (c.x() >= width || c.y() >= height)
            continue;
        if (i < recorded)
            QVERIFY(sameBits(map.valueAt(c.x(), c.y()), walked.valueAt(c.x(), c.y())));
        else
            QCOMPARE(map.valueAt(c.x(), c.y()), 0.0);
    }
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included below, or its
// meta-object would be undefined at link time.
QTEST_MAIN(TestBodyCalibration)
#include "tst_bodycalibration.moc"
