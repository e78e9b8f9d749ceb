// SPDX-License-Identifier: GPL-3.0-or-later
// The dark image, the dark areas, the main error-point list and the dark check of the main
// window, on a synthetic measurement with dark current and bad pixels and on small stacks
// written by the test.
#include "acquisition/Analyzer2.h"
#include "acquisition/ErrPoints.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/SelectDataFilesAdditionalSetup.h"
#include "acquisition/Tiff16Writer.h"
#include "analysis/Analyzer.h"
#include "app/ParamList.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "common/SynthTruth.h"
#include "gui/Body.h"
#include "spectrum/XafsFileSelect.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include <sys/stat.h>

// Builds one main window on a generated measurement and drives it through its slots, widgets and
// script commands, then checks spectra, messages, labels and written files against values worked
// out by hand or read from the truth files. Qt Test runs the slots in the order of declaration,
// and they share the window and the program-wide bad-pixel list. A test that changes the dark
// image, the list's switch or the stacks therefore has to put them back for the next one. The dark
// check replaces the I1 stack for good, so only tests with a window of their own come after it.
class TestBodyDark : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void errPointsSwitch();
    void darkImageGivesTheTrueJump();
    void darkExposureZero();
    void darkImageOfAnotherSize();
    void darkAreaCommands_data();
    void darkAreaCommands();
    void darkAreaLevelsOnTheStack_data();
    void darkAreaLevelsOnTheStack();
    void clearingTheDarkImageDuringARun();
    void totalI0OfI1();
    void darkCommands();
    void darkCommandGivesTheHdf5Dark();
    void refusedCommands_data();
    void refusedCommands();
    void saveFlatDark();
    void darkCheckOfTheI1Stack();
    void withoutErrPointsEntry();
    void errPointsCommands();

private:
    // QVERIFY returns from this helper only, so after a failed script the calling test still goes
    // on. A refused command does not make the run fail; it only adds an "Err:" line, which is why
    // callers look at errors() as well.
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    // Holds the lines of the latest run only: a clean script after a refused one gives an empty
    // list again.
    QStringList errors() const { return BodyScript::errors(*body); }
    // Loads both stacks afresh. Since bad pixels are corrected while frames are loaded, this is
    // also what makes a change of the list's switch show in the window's data.
    void loadSynth()
    {
        run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                    "load_I0_files_of_pattern new %1/I0/ *.tif\nuse_I0 1\nSuggest_Elm 1")
                .arg(synth));
    }
    // The edge jumps of the box spectra over the pure-A region against the truth.
    struct JumpError
    {
        // The huge defaults make a comparison that could not be done fail any upper bound, instead
        // of passing as a perfect 0.
        double rms = 1e300; // relative, against the truth's spectrum normalised alike
        double bias = 0;
        double toJump = 1e300; // mean relative difference from truth/jump.txt itself
        int boxes = 0;
    };
    // Each box reaches half pixels to every side of its centre, so half = 2 means 5 x 5 pixels.
    JumpError jumpError(int half);
    // The largest value of any pixel of any I1 frame of the window.
    static double hottest(const Body &b)
    {
        double hi = 0;
        for (const TiffData *f : b.i1Frames())
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x)
                    hi = qMax(hi, f->value(x, y));
        return hi;
    }
    // Compares exactly, without the tolerance QCOMPARE allows for doubles. It suits spectra that
    // must come from the same arithmetic on the same data; a NaN on either side counts as a
    // difference. The sizes are compared first so that the index stays valid in both.
    static bool sameValues(const Spectrum &a, const Spectrum &b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a.xAt(i) != b.xAt(i) || a.yAt(i) != b.yAt(i))
                return false;
        return true;
    }

    // Holds the generated measurement and the small files the tests write. The folder is deleted
    // with this object, after the window has been released in cleanupTestCase.
    QTemporaryDir data;
    QString synth;
    std::unique_ptr<Body> body;
    static constexpr int width = 48;
    static constexpr int height = 36;
};

void TestBodyDark::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, width, height, 120));
    // The entry has to be present while the window is constructed, because that is when the list
    // is taken up. The saved copy goes back straight afterwards, so windows built by later tests
    // find no "ErrPoints" entry.
    const ParamList saved = globalParams();
    globalParams().addEntry("ErrPoints", synth + "/errpoints.dat", QString(), QString());
    body = std::make_unique<Body>();
    globalParams() = saved;
    body->show();
    loadSynth();
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
}

void TestBodyDark::cleanupTestCase()
{
    // The list belongs to the program and not to the window, so it has to be switched off
    // separately.
    body.reset();
    mainErrPoints().setEnabled(false);
}

void TestBodyDark::errPointsSwitch()
{
    Analyzer2 *a2 = body->analyzer2Window();
    auto *use = a2->findChild<QCheckBox *>("UseErrPMask");
    QVERIFY(use->isChecked());
    QVERIFY(use->isEnabled());
    QVERIFY(a2->useErrPMask());
    QVERIFY(mainErrPoints().enabled());
    body->findChild<QPushButton *>("ShowAnalyzer2")->click();
    QVERIFY(a2->isVisible());
    // The label shows the resolved path, so the expected path is resolved too; otherwise a
    // temporary folder reached through a symbolic link would not match.
    QCOMPARE(a2->findChild<QLabel *>("ErrPMaskFileName")->text(),
        QFileInfo(synth + "/errpoints.dat").canonicalFilePath());

    // A separate reading of the same file, so that the expected points do not come from the list
    // under test.
    ErrPoints listed;
    QVERIFY(listed.read(synth + "/errpoints.dat"));
    // The lambda hides the static function of the same name, so the call inside needs the class
    // name; unqualified, it would refer to the lambda itself.
    auto hottest = [this] { return TestBodyDark::hottest(*body); };
    // Corrected on load: no listed pixel keeps its hot or dead value in any frame.
    QVERIFY(hottest() < 65535);
    for (const TiffData *f : body->i1Frames())
        for (const QPoint &p : listed.points())
            QVERIFY(f->value(p.x(), p.y()) > 0 && f->value(p.x(), p.y()) < 65535);

    // Switched off, the same files bring their hot pixels in.
    use->setChecked(false);
    QVERIFY(!mainErrPoints().enabled());
    loadSynth();
    QCOMPARE(hottest(), 65535.0);
    // Later tests expect the list switched on and the frames corrected, so the switch goes back
    // before the stacks are loaded again.
    use->setChecked(true);
    QVERIFY(mainErrPoints().enabled());
    loadSynth();
    QVERIFY(hottest() < 65535);
}

// Tiles the image with boxes that do not overlap and compares the fitted jump of each with two
// expectations: the truth's spectrum put through the same fit, and the bare jump from the truth
// file. The result depends on the window's current dark image and stacks, so calls before and
// after a change can be compared.
TestBodyDark::JumpError TestBodyDark::jumpError(int half)
{
    const SynthTruth::Map jump = SynthTruth::read(synth + "/truth/jump.txt");
    const SynthTruth::Map shift = SynthTruth::read(synth + "/truth/shift.txt");
    const SynthTruth::Map pureA = SynthTruth::read(synth + "/truth/fraction_A.txt");
    // std.dat is the pure-A absorption of jump 1. The straight background lines do not give
    // exactly 1 for it at the frames' energies, so a box is compared with the truth's spectrum
    // (jump times std.dat, moved by the shift) normalised the same way, besides the truth's
    // jump itself.
    XafsSpectrum standard;
    // Without the standard there is nothing to compare with; the huge errors and the box count of
    // 0 make the caller's checks fail.
    if (!standard.readDataFile(synth + "/std.dat"))
        return { 1e300, 1e300, 1e300, 0 };
    JumpError e;
    double squares = 0;
    double toJump = 0;
    int boxes = 0;
    // With half = 2 the centres lie at 2, 7, ... 42 across and 2, 7, ... 32 down, which gives 9 x
    // 7 = 63 boxes. The last 3 columns and the last row do not fill a box and are left out.
    for (int y = half; y + half < height; y += 2 * half + 1) {
        for (int x = half; x + half < width; x += 2 * half + 1) {
            // With fractions of at most 1, a single mixed pixel pulls the mean below 1 and rules
            // the whole box out.
            if (SynthTruth::boxMean(pureA, x, y, half, half) < 1.0)
                continue;
            // The same settings go into both fits below, so an error of the background lines hits
            // both sides alike and drops out of the comparison.
            const SuggestElm suggest = body->suggestion();
            const XafsSpectrum box(body->spectrumAt(x, y, half, half), "box", 1, 0.0, suggest);
            const double j = SynthTruth::boxMean(jump, x, y, half, half);
            const double s = SynthTruth::boxMean(shift, x, y, half, half);
            Spectrum truth;
            // The standard is read at the energy less the shift, which moves the curve up by s:
            // with s = 0.5 the frame at 9800 takes the standard's value at 9799.5.
            for (const TiffData *f : body->i1Frames())
                truth.append(f->energy, j * standard.valueAt(f->energy - s));
            const double expected = XafsSpectrum(truth, "truth", 1, 0.0, suggest).dMut;
            // The sign is kept for the bias and lost in the squares. Two boxes off by +0.02 and
            // -0.02 give a bias of 0 but an rms of 0.02.
            const double d = (box.dMut - expected) / expected;
            squares += d * d;
            e.bias += d;
            toJump += (box.dMut - j) / j;
            ++boxes;
        }
    }
    // Avoids dividing by zero when no box lies wholly in the pure region.
    if (boxes == 0)
        return { 1e300, 1e300, 1e300, 0 };
    e.rms = std::sqrt(squares / boxes);
    e.bias /= boxes;
    e.toJump = toJump / boxes;
    e.boxes = boxes;
    return e;
}

void TestBodyDark::darkImageGivesTheTrueJump()
{
    // Measured before the dark image is chosen, as the reference both for the improvement and for
    // the state after clearing.
    const JumpError without = jumpError(2);
    body->selectedDark(synth + "/dark.tif");
    QVERIFY(body->darkFrame());
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QStringLiteral("dark.tif"));
    // Choosing the file also fills in the exposure field; nothing in this test types it.
    QCOMPARE(body->findChild<QLineEdit *>("DarkExpTime")->text(), QStringLiteral("100"));
    const JumpError with = jumpError(2);
    qInfo("Edge jump of %d pure-A boxes (5 x 5) against the truth normalised alike: rms %.2f %%, "
          "bias %+.2f %% with the dark image subtracted; rms %.2f %%, bias %+.2f %% without. "
          "Against truth/jump.txt itself: %+.2f %% with, %+.2f %% without",
        with.boxes, 100 * with.rms, 100 * with.bias, 100 * without.rms, 100 * without.bias,
        100 * with.toJump, 100 * without.toJump);
    // Guards against a good rms that rests on a handful of boxes.
    QVERIFY(with.boxes >= 10);
    QVERIFY2(with.rms <= 0.02, qPrintable(QString::number(with.rms)));
    // The two biases may differ in sign, so their sizes are compared.
    QVERIFY(std::abs(with.bias) < std::abs(without.bias));

    body->clearDark();
    QVERIFY(!body->darkFrame());
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QString());
    // Clearing must undo the subtraction completely, not just empty the label.
    QCOMPARE(jumpError(2).bias, without.bias);
}

void TestBodyDark::darkExposureZero()
{
    auto *expTime = body->findChild<QLineEdit *>("DarkExpTime");
    body->selectedDark(synth + "/dark.tif");
    // Dark and stack have the same exposure, so scaling changes nothing: exposure 0 must give
    // the dark image subtracted as it is, not infinities.
    const Spectrum scaled = body->spectrumAt(10, 10, 2, 2);
    MessageCapture capture;
    expTime->setText("0");
    // Setting the text from code does not emit editingFinished, so the signal that ends a user's
    // typing is sent by hand.
    Q_EMIT expTime->editingFinished();
    QCOMPARE(capture.messages(),
        QStringList { "Dark exposure time 0: the dark image is subtracted without scaling" });
    const Spectrum unscaled = body->spectrumAt(10, 10, 2, 2);
    QCOMPARE(unscaled.size(), scaled.size());
    for (int i = 0; i < scaled.size(); ++i) {
        // Checked on its own, because equality alone could let two values through that are both
        // not finite.
        QVERIFY(std::isfinite(unscaled.yAt(i)));
        QCOMPARE(unscaled.yAt(i), scaled.yAt(i));
    }
    body->clearDark();
}

// A file chosen through the slot drops the earlier dark image even when the new one is refused.
// The load_dark command differs: refusedCommands checks that a refusal there keeps the earlier
// image.
void TestBodyDark::darkImageOfAnotherSize()
{
    const QString small = data.filePath("small-dark.tif");
    QVERIFY(writeConstantTiff16(small, 5, 4, 100));
    body->selectedDark(synth + "/dark.tif");
    QVERIFY(body->darkFrame());
    MessageCapture capture;
    body->selectedDark(small);
    QCOMPARE(capture.startingWith("Dark image"),
        QStringList {
            QString("Dark image %1 not used: it is 5 x 4, the I1 images are 48 x 36").arg(small) });
    // The earlier dark image was given up for the new choice: none is used.
    QVERIFY(!body->darkFrame());
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QString());
}

void TestBodyDark::darkAreaCommands_data()
{
    QTest::addColumn<bool>("isI1");
    QTest::newRow("I0") << false;
    QTest::newRow("I1") << true;
}

void TestBodyDark::darkAreaCommands()
{
    QFETCH(bool, isI1);
    const char *stack = isI1 ? "i1" : "i0";
    run(QString("select_region 2 3 6 8\nset_%1_dark_area").arg(stack));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    // Both names refer to the window's own objects, so the checks after the clear command below
    // see the new state without fetching them again.
    const DarkArea &area = isI1 ? body->i1DarkArea() : body->i0DarkArea();
    const DarkArea &other = isI1 ? body->i0DarkArea() : body->i1DarkArea();
    QVERIFY(area.isSet());
    QVERIFY(!other.isSet());
    // The command takes two corners while the rectangle holds a size: from (2, 3) to (6, 8) is 4
    // wide and 5 high. The label shows the corners again.
    QCOMPARE(area.area(), QRectF(2, 3, 4, 5));
    auto *panel = body->findChild<SelectDataFiles *>(isI1 ? "SelectI1Files" : "SelectI0Files");
    QCOMPARE(panel->additionalSetup()->findChild<QLabel *>("DarkArea")->text(),
        QStringLiteral("(2,3)-(6,8)"));
    const FrameList &frames = isI1 ? body->i1Frames() : body->i0Frames();
    // There is one level for each frame, the mean of the area in that frame.
    QCOMPARE(area.levels().size(), frames.size());
    QCOMPARE(area.levels().last(), frames.last()->rectMean(2, 3, 4, 5));

    run(QString("clear_%1_dark_area").arg(stack));
    QVERIFY(!area.isSet());
    QVERIFY(area.levels().isEmpty());
}

void TestBodyDark::darkAreaLevelsOnTheStack_data()
{
    QTest::addColumn<bool>("withDark");
    QTest::newRow("no dark image: the values themselves") << false;
    QTest::newRow("less the dark image's value") << true;
}

void TestBodyDark::darkAreaLevelsOnTheStack()
{
    QFETCH(bool, withDark);
    if (withDark)
        body->selectedDark(synth + "/dark.tif");
    // Width and height 0: the single pixel (7, 9).
    run("select_region 7 9 7 9\nset_i1_dark_area");
    // A copy, so the levels can still be used whatever happens to the area later.
    const QVector<double> levels = body->i1DarkArea().levels();
    QCOMPARE(levels.size(), body->i1Frames().size());
    // The dark image is taken off at the area's own pixel: a frame value of 500 over a dark value
    // of 100 gives a level of 400. No scaling comes in, as the exposures are equal.
    const double d = withDark ? body->darkFrame()->value(7, 9) : 0.0;
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(levels[i], body->i1Frames()[i]->value(7, 9) - d);

    // The spectrum takes N times the level off every I1 box sum (one pixel: N = 1).
    const Spectrum s = body->spectrumAt(20, 20, 0, 0);
    const TiffData *f = body->i1Frames().first();
    // The spectrum's pixel has its own dark value, which is taken off both I0 and I1. The level
    // comes off I1 alone, because only the I1 area is set. With I0 = 1000, I1 = 600, dark 100 and
    // level 50 the result is ln(900 / 450) = 0.693.
    const double here = withDark ? body->darkFrame()->value(20, 20) : 0.0;
    const double i0 = body->i0At(f->energy, 20, 20, 0, 0) - here;
    QCOMPARE(s.yAt(0), std::log(i0 / (f->value(20, 20) - here - levels[0])));

    run("clear_i1_dark_area");
    body->clearDark();
}

void TestBodyDark::clearingTheDarkImageDuringARun()
{
    body->selectedDark(synth + "/dark.tif");
    run(QString("set_band_w 1\nset_band_h 1\nselect_region 0 0 %1 %2\n"
                "analyzer_set_LCF_std 0 1 0 %3/refs/A.dat 0\n"
                "analyzer_set_LCF_std 1 1 0 %3/refs/B.dat 0\n")
            .arg(width)
            .arg(height)
            .arg(synth));
    body->startLCF2DAnalysis();
    // Makes sure that clearing meets a live run; otherwise the checks below would also pass for a
    // run that never started.
    QVERIFY(body->isAnalysisRunning());
    MessageCapture capture;
    body->clearDark();
    // The run's boxes read the dark image: the run ends, and the frame outlives the batches
    // still in flight (their replies are ignored when they come).
    QVERIFY(!body->isAnalysisRunning());
    QVERIFY(!body->darkFrame());
    // Lets the event loop turn, so that late replies arrive while the test can still notice a run
    // coming back to life.
    QTest::qWait(500);
    QVERIFY(!body->isAnalysisRunning());
}

void TestBodyDark::totalI0OfI1()
{
    const Spectrum before = body->spectrumAt(12, 12, 1, 1);
    const QString file = synth + "/refs/A_9809.dat";
    XafsSpectrum total;
    QVERIFY(total.readDataFile(file));
    // An empty column would give 1 for every frame, and the loop below would then show nothing
    // about the I0 values.
    QVERIFY(!total.i0.isEmpty());
    body->newTotalI0ofI1File(file);
    // Its i0 column gives the I0 of every I1 frame by index; frames beyond it get 0, which
    // gives the value 1.
    const Spectrum s = body->spectrumAt(12, 12, 1, 1);
    QCOMPARE(s.size(), body->i1Frames().size());
    for (int i = 0; i < s.size(); ++i) {
        const double i1 = body->i1Frames()[i]->boxSum(12, 12, 1, 1);
        // The column is matched by frame index, not by energy. For example i0 = 2000 over a box
        // sum of 1000 gives ln 2 = 0.693, while a frame past the end of the column has i0 = 0 and
        // takes the fallback 1.
        const double i0 = i < total.i0.size() ? total.i0.yAt(i) : 0.0;
        QCOMPARE(s.yAt(i), i0 * i1 > 0 ? std::log(i0 / i1) : 1.0);
    }
    // Cleared in its chooser, it replaces nothing any more; an unreadable file neither.
    body->findChild<XafsFileSelect *>("TotalI0ofI1XAFS")->clear();
    QCOMPARE(body->spectrumAt(12, 12, 1, 1).yAt(5), before.yAt(5));
    body->newTotalI0ofI1File(data.filePath("none.dat"));
    QCOMPARE(body->spectrumAt(12, 12, 1, 1).yAt(5), before.yAt(5));
}

void TestBodyDark::darkCommands()
{
    auto *expTime = body->findChild<QLineEdit *>("DarkExpTime");
    auto *name = body->findChild<QLabel *>("DarkFileName");
    // Makes the reference spectrum independent of what earlier tests left behind.
    body->clearDark();
    const Spectrum without = body->spectrumAt(10, 10, 2, 2);
    run(QString("load_dark %1/dark.tif").arg(synth));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVERIFY(body->darkFrame());
    QCOMPARE(name->text(), QString("dark.tif"));
    QCOMPARE(expTime->text(), QString("100"));
    const Spectrum scripted = body->spectrumAt(10, 10, 2, 2);
    QVERIFY(!sameValues(scripted, without));
    // The frame "Dark Data" reads.
    body->selectedDark(synth + "/dark.tif");
    QVERIFY(sameValues(body->spectrumAt(10, 10, 2, 2), scripted));

    // "Exp." scales the dark image: at half its exposure twice the dark is taken off.
    run("set_dark_exposure 50");
    QCOMPARE(expTime->text(), QString("50"));
    QVERIFY(!sameValues(body->spectrumAt(10, 10, 2, 2), scripted));
    // Getting exactly the first spectrum back shows that the scale is worked out afresh from the
    // unscaled image and does not build up from one setting to the next. The field shows the
    // number, not the text typed.
    run("set_dark_exposure 100.0");
    QCOMPARE(expTime->text(), QString("100"));
    QVERIFY(sameValues(body->spectrumAt(10, 10, 2, 2), scripted));

    run("clear_dark");
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVERIFY(!body->darkFrame());
    QCOMPARE(name->text(), QString());
    QVERIFY(sameValues(body->spectrumAt(10, 10, 2, 2), without));
}

// The generator's HDF5 form of the same measurement carries dark.tif as its dark frame: the
// TIFF stacks with "load_dark" give the spectrum of "load_hdf5_measurement", byte for byte.
void TestBodyDark::darkCommandGivesTheHdf5Dark()
{
    const QString h5 = data.filePath("synth-h5");
    QVERIFY(BodyScript::makeMeasurement(h5, width, height, 120, 3, { "--format", "hdf5" }));
    // An unreadable file gives an empty array, not a failure, so the caller has to check for that
    // itself.
    const auto spectrum = [this](const QString &name) {
        QFile file(data.filePath(name + "-T.dat"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The HDF5 frames and the TIFF files are compared as they are, without bad-pixel repair.
    body->clearDark();
    // The list must be off before the first load, since correction happens on loading. The
    // position is set again after the HDF5 load so that both saved spectra belong to the same
    // place.
    run(QString("use_errpoints 0\n"
                "load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\n"
                "load_dark %1/dark.tif\nmove_position 7 5\nsave_spectra %2\n"
                "load_hdf5_measurement %3/exchange.h5\nmove_position 7 5\nsave_spectra %4\n"
                "use_errpoints 1")
            .arg(synth, data.filePath("tiff-dark"), h5, data.filePath("h5-dark")));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QVERIFY(body->darkFrame());
    // Two missing files would compare as equal, so one of them is first shown to have content.
    QVERIFY(!spectrum("tiff-dark").isEmpty());
    QCOMPARE(spectrum("h5-dark"), spectrum("tiff-dark"));
    QVERIFY(mainErrPoints().enabled());
    // Switching the list on again does not by itself bring back the TIFF stacks; the reload does,
    // with bad pixels corrected for the tests that follow.
    loadSynth();
    body->clearDark();
}

void TestBodyDark::refusedCommands_data()
{
    // %1 is the measurement's folder, %2 the test's.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("why");
    const QString dark = "dark image not loaded: ";
    QTest::newRow("dark without a file") << "load_dark" << dark + "no file name";
    QTest::newRow("dark of no file")
        << "load_dark %2/none.tif" << dark + "no image read from %2/none.tif";
    QTest::newRow("dark of another size")
        << "load_dark %2/small-dark.tif"
        << dark + "%2/small-dark.tif is 5 x 4, the I1 images are 48 x 36";
    // Opening a pipe for reading normally blocks until something writes to it. The command has to
    // refuse it without waiting, or the script would hang here.
    QTest::newRow("dark that is a pipe")
        << "load_dark %2/fifo.tif" << dark + "no image read from %2/fifo.tif";
    // A file that exists and can be read but is no image.
    QTest::newRow("dark that is a list")
        << "load_dark %1/errpoints.dat" << dark + "no image read from %1/errpoints.dat";
    const QString exposure = "the dark exposure time must be a number of ms, 0 or more";
    QTest::newRow("exposure missing") << "set_dark_exposure" << exposure;
    QTest::newRow("exposure not a number") << "set_dark_exposure fast" << exposure;
    QTest::newRow("exposure negative") << "set_dark_exposure -5" << exposure;
    // Qt's number conversion accepts "inf", so a successful conversion is not enough to accept a
    // value.
    QTest::newRow("exposure infinite") << "set_dark_exposure inf" << exposure;
    const QString list = "bad-pixel list not loaded: ";
    QTest::newRow("list without a file") << "load_errpoints" << list + "no file name";
    QTest::newRow("list of no file")
        << "load_errpoints %2/none.dat" << list + "no bad-pixel list read from %2/none.dat";
    QTest::newRow("list that is a pipe")
        << "load_errpoints %2/fifo.dat" << list + "no bad-pixel list read from %2/fifo.dat";
    QTest::newRow("list that is a folder")
        << "load_errpoints %2" << list + "no bad-pixel list read from %2";
    const QString use = "bad-pixel list not switched: the switch must be 0 or 1";
    QTest::newRow("switch 2") << "use_errpoints 2" << use;
    QTest::newRow("switch on") << "use_errpoints on" << use;
    QTest::newRow("switch missing") << "use_errpoints" << use;
}

// Each refused command writes its "Err:" line, lets the script go on and leaves the dark image,
// its exposure and the bad-pixel list as they were.
void TestBodyDark::refusedCommands()
{
    QFETCH(QString, line);
    QFETCH(QString, why);
    // The expected message contains the same paths as the command, so both texts are filled in.
    for (QString *t : { &line, &why })
        t->replace("%1", synth).replace("%2", data.path());
    QVERIFY(writeConstantTiff16(data.filePath("small-dark.tif"), 5, 4, 100));
    for (const char *pipe : { "fifo.tif", "fifo.dat" }) {
        const QByteArray path = QFile::encodeName(data.filePath(pipe));
        // The test runs once for each row in the same folder, and mkfifo fails if the name is
        // already taken.
        if (!QFileInfo::exists(data.filePath(pipe)))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    }
    run(QString("load_dark %1/dark.tif").arg(synth));
    // Kept as a pointer: the check after the command asks for the very same frame, so a reload of
    // an equal image would fail too.
    const TiffData *dark = body->darkFrame();
    QVERIFY(dark);
    const QString listFile = mainErrPoints().fileName();
    const int listed = mainErrPoints().points().size();
    QVERIFY(mainErrPoints().enabled());

    run(line);
    // Comparing the whole list also rules out a second error line. For "set_dark_exposure -5" the
    // line is "Err: set_dark_exposure -5 : " followed by the reason.
    QCOMPARE(errors(), QStringList { QString("Err: %1 : %2").arg(line, why) });
    QCOMPARE(body->darkFrame(), dark);
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QString("dark.tif"));
    QCOMPARE(body->findChild<QLineEdit *>("DarkExpTime")->text(), QString("100"));
    QVERIFY(mainErrPoints().enabled());
    QCOMPARE(mainErrPoints().fileName(), listFile);
    QCOMPARE(mainErrPoints().points().size(), listed);
    QVERIFY(body->analyzer2Window()->useErrPMask());
    body->clearDark();
}

void TestBodyDark::withoutErrPointsEntry()
{
    // Last: a second main window takes the program's colour scale with it when it goes.
    mainErrPoints().setEnabled(false);
    Body plain;
    Analyzer2 *a2 = plain.analyzer2Window();
    // The box stays checked but is greyed, and useErrPMask() answers false: the check mark alone
    // does not put a list to use.
    auto *use = a2->findChild<QCheckBox *>("UseErrPMask");
    QVERIFY(use->isChecked());
    QVERIFY(!use->isEnabled());
    QVERIFY(!a2->useErrPMask());
    QVERIFY(!mainErrPoints().enabled());
    QCOMPARE(a2->findChild<QLabel *>("ErrPMaskFileName")->text(), QString());
}

void TestBodyDark::saveFlatDark()
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The button writes into the current folder. The old one is restored right after the click,
    // before any check can leave the function and strand later tests in a deleted folder.
    QDir::setCurrent(dir.path());
    body->findChild<QPushButton *>("SaveFlatDark")->click();
    QDir::setCurrent(before);
    // Expected content of each file. With the smallest and largest value both equal to the number
    // given, every pixel holds it: 1 in the flat image and 0 in the dark one.
    const QVector<QPair<QString, int>> files { { "flat.dat", 1 }, { "dark.dat", 0 } };
    for (const auto &[name, value] : files) {
        TiffData f;
        QVERIFY2(f.readFile(dir.filePath(name)), qPrintable(name));
        QCOMPARE(f.width, width);
        QCOMPARE(f.height, height);
        QCOMPARE(f.minValue, double(value));
        QCOMPARE(f.maxValue, double(value));
    }
}

void TestBodyDark::darkCheckOfTheI1Stack()
{
    // Three dark frames in which (5, 7) reads 25000, 30000 and 20001, and (2, 3) falls to 19000
    // in the last one.
    QTemporaryDir dir;
    QStringList files;
    const int third[] = { 25000, 30000, 20001 };
    for (int i = 0; i < 3; ++i) {
        // Samples run row by row, so pixel (x, y) is at y * 10 + x and (5, 7) is number 75. All
        // others stay at 100, far below the limit of 20000.
        QVector<quint16> samples(10 * 10, 100);
        samples[7 * 10 + 5] = quint16(third[i]);
        // Above the limit in two frames out of three, so this pixel counts for those frames but
        // not as a point found in all of them. The 20001 of the other pixel passes the limit by
        // just one.
        samples[3 * 10 + 2] = quint16(i == 2 ? 19000 : 40000);
        files << dir.filePath(QString("dark%1.tif").arg(i));
        QVERIFY(writeTiff16(files.last(), 10, 10, samples.constData()));
    }
    // The synthetic measurement's bad-pixel list would correct these pixels.
    body->analyzer2Window()->setUseErrPMaskChecked(false);
    run("load_I1_files new " + files.join(' '));
    QCOMPARE(body->i1Frames().size(), 3);
    Analyzer2 *a2 = body->analyzer2Window();
    // A maximum of 0 leaves no range to divide into bins, so the histogram is to be reported as
    // not written.
    a2->findChild<QLineEdit *>("HistgMax")->setText("0");
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    MessageCapture capture;
    a2->findChild<QPushButton *>("DarkCheck")->click();
    QDir::setCurrent(before);
    QCOMPARE(capture.startingWith("Dark check"),
        (QStringList { "Dark check: 1 points above 20000 in all 3 frames",
            "Dark check: no histogram with Histg. Max. 0 and Bins 100; dark-hg-all.dat not "
            "written" }));
    QVERIFY(!QFile::exists(dir.filePath("dark-hg-all.dat")));
    QFile points(dir.filePath("dark-allDarkPoints.dat"));
    QVERIFY(points.open(QIODevice::ReadOnly));
    // The image size, then x, y and the sum over the frames: 25000 + 30000 + 20001 = 75001.
    QCOMPARE(points.readAll(), QByteArray("# Size 10\t10\n5\t7\t75001\n"));
    QFile nums(dir.filePath("dark-allDarkPointNums.dat"));
    QVERIFY(nums.open(QIODevice::ReadOnly));
    // Points above the limit by frame index: both pixels in frames 0 and 1, only (5, 7) in frame
    // 2.
    QCOMPARE(nums.readAll(), QByteArray("0\t2\n1\t2\n2\t1\n"));
}

void TestBodyDark::errPointsCommands()
{
    // Last as well: a main window without an "ErrPoints" entry, whose switch is greyed.
    mainErrPoints().setEnabled(false);
    Body plain;
    // The class's own run() is tied to the shared window, so this one needs its own runner.
    const auto runPlain
        = [&plain](const QString &script) { QVERIFY(BodyScript::run(plain, script, 120000)); };
    Analyzer2 *a2 = plain.analyzer2Window();
    auto *use = a2->findChild<QCheckBox *>("UseErrPMask");
    runPlain("use_errpoints 1");
    QCOMPARE(BodyScript::errors(plain),
        QStringList { "Err: use_errpoints 1 : bad-pixel list not switched: no bad-pixel list "
                      "has been read" });
    QVERIFY(!use->isEnabled());
    QVERIFY(!mainErrPoints().enabled());

    // The list read by the command corrects the frames of the loads that follow.
    const QString file = synth + "/errpoints.dat";
    // The order matters: the list has to be read before the frames it is to correct.
    runPlain(
        QString("load_errpoints %1\nload_I1_files_of_pattern new %2/I1/ *.tif").arg(file, synth));
    QVERIFY2(BodyScript::errors(plain).isEmpty(), qPrintable(BodyScript::errors(plain).join('\n')));
    // Reading a list frees the greyed switch, and it takes effect at once without use_errpoints 1.
    QVERIFY(use->isEnabled());
    QVERIFY(use->isChecked());
    QVERIFY(mainErrPoints().enabled());
    QCOMPARE(mainErrPoints().fileName(), QFileInfo(file).canonicalFilePath());
    QCOMPARE(a2->findChild<QLabel *>("ErrPMaskFileName")->text(), mainErrPoints().fileName());
    auto *panel = plain.findChild<SelectDataFiles *>("SelectI1Files");
    QCOMPARE(panel->additionalSetup()->findChild<QLabel *>("ErrPsFile")->text(), file);
    ErrPoints listed;
    QVERIFY(listed.read(file));
    QCOMPARE(mainErrPoints().points(), listed.points());
    QCOMPARE(plain.i1Frames().size(), 120);
    QVERIFY(hottest(plain) < 65535);
    // Each listed pixel must have left both extremes, 0 for a dead one and 65535 for a hot one.
    for (const TiffData *f : plain.i1Frames())
        for (const QPoint &p : listed.points())
            QVERIFY(f->value(p.x(), p.y()) > 0 && f->value(p.x(), p.y()) < 65535);

    // Switched off, the next load keeps the hot pixels.
    runPlain(QString("use_errpoints 0\nload_I1_files_of_pattern new %1/I1/ *.tif").arg(synth));
    QVERIFY(BodyScript::errors(plain).isEmpty());
    QVERIFY(!use->isChecked());
    QVERIFY(!mainErrPoints().enabled());
    QCOMPARE(hottest(plain), 65535.0);
}

// The macro supplies a main() with the application object that widgets need. The moc output is
// included by hand because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestBodyDark)
#include "tst_bodydark.moc"
