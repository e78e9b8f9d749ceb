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
    void saveFlatDark();
    void darkCheckOfTheI1Stack();
    void withoutErrPointsEntry();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script, 120000)); }
    QStringList errors() const { return BodyScript::errors(*body); }
    void loadSynth()
    {
        run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                    "load_I0_files_of_pattern new %1/I0/ *.tif\nuse_I0 1\nSuggest_Elm 1")
                .arg(synth));
    }
    // The edge jumps of the box spectra over the pure-A region against the truth.
    struct JumpError
    {
        double rms = 1e300; // relative, against the truth's spectrum normalised alike
        double bias = 0;
        double toJump = 1e300; // mean relative difference from truth/jump.txt itself
        int boxes = 0;
    };
    JumpError jumpError(int half);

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
    QCOMPARE(a2->findChild<QLabel *>("ErrPMaskFileName")->text(),
        QFileInfo(synth + "/errpoints.dat").canonicalFilePath());

    ErrPoints listed;
    QVERIFY(listed.read(synth + "/errpoints.dat"));
    auto hottest = [this] {
        double hi = 0;
        for (const TiffData *f : body->i1Frames())
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x)
                    hi = qMax(hi, f->value(x, y));
        return hi;
    };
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
    use->setChecked(true);
    QVERIFY(mainErrPoints().enabled());
    loadSynth();
    QVERIFY(hottest() < 65535);
}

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
    if (!standard.readDataFile(synth + "/std.dat"))
        return { 1e300, 1e300, 1e300, 0 };
    JumpError e;
    double squares = 0;
    double toJump = 0;
    int boxes = 0;
    for (int y = half; y + half < height; y += 2 * half + 1) {
        for (int x = half; x + half < width; x += 2 * half + 1) {
            if (SynthTruth::boxMean(pureA, x, y, half, half) < 1.0)
                continue;
            const SuggestElm suggest = body->suggestion();
            const XafsSpectrum box(body->spectrumAt(x, y, half, half), "box", 1, 0.0, suggest);
            const double j = SynthTruth::boxMean(jump, x, y, half, half);
            const double s = SynthTruth::boxMean(shift, x, y, half, half);
            Spectrum truth;
            for (const TiffData *f : body->i1Frames())
                truth.append(f->energy, j * standard.valueAt(f->energy - s));
            const double expected = XafsSpectrum(truth, "truth", 1, 0.0, suggest).dMut;
            const double d = (box.dMut - expected) / expected;
            squares += d * d;
            e.bias += d;
            toJump += (box.dMut - j) / j;
            ++boxes;
        }
    }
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
    const JumpError without = jumpError(2);
    body->selectedDark(synth + "/dark.tif");
    QVERIFY(body->darkFrame());
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QStringLiteral("dark.tif"));
    QCOMPARE(body->findChild<QLineEdit *>("DarkExpTime")->text(), QStringLiteral("100"));
    const JumpError with = jumpError(2);
    qInfo("Edge jump of %d pure-A boxes (5 x 5) against the truth normalised alike: rms %.2f %%, "
          "bias %+.2f %% with the dark image subtracted; rms %.2f %%, bias %+.2f %% without. "
          "Against truth/jump.txt itself: %+.2f %% with, %+.2f %% without",
        with.boxes, 100 * with.rms, 100 * with.bias, 100 * without.rms, 100 * without.bias,
        100 * with.toJump, 100 * without.toJump);
    QVERIFY(with.boxes >= 10);
    QVERIFY2(with.rms <= 0.02, qPrintable(QString::number(with.rms)));
    QVERIFY(std::abs(with.bias) < std::abs(without.bias));

    body->clearDark();
    QVERIFY(!body->darkFrame());
    QCOMPARE(body->findChild<QLabel *>("DarkFileName")->text(), QString());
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
    Q_EMIT expTime->editingFinished();
    QCOMPARE(capture.messages(),
        QStringList { "Dark exposure time 0: the dark image is subtracted without scaling" });
    const Spectrum unscaled = body->spectrumAt(10, 10, 2, 2);
    QCOMPARE(unscaled.size(), scaled.size());
    for (int i = 0; i < scaled.size(); ++i) {
        QVERIFY(std::isfinite(unscaled.yAt(i)));
        QCOMPARE(unscaled.yAt(i), scaled.yAt(i));
    }
    body->clearDark();
}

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
    const DarkArea &area = isI1 ? body->i1DarkArea() : body->i0DarkArea();
    const DarkArea &other = isI1 ? body->i0DarkArea() : body->i1DarkArea();
    QVERIFY(area.isSet());
    QVERIFY(!other.isSet());
    QCOMPARE(area.area(), QRectF(2, 3, 4, 5));
    auto *panel = body->findChild<SelectDataFiles *>(isI1 ? "SelectI1Files" : "SelectI0Files");
    QCOMPARE(panel->additionalSetup()->findChild<QLabel *>("DarkArea")->text(),
        QStringLiteral("(2,3)-(6,8)"));
    const FrameList &frames = isI1 ? body->i1Frames() : body->i0Frames();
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
    const QVector<double> levels = body->i1DarkArea().levels();
    QCOMPARE(levels.size(), body->i1Frames().size());
    const double d = withDark ? body->darkFrame()->value(7, 9) : 0.0;
    for (int i = 0; i < levels.size(); ++i)
        QCOMPARE(levels[i], body->i1Frames()[i]->value(7, 9) - d);

    // The spectrum takes N times the level off every I1 box sum (one pixel: N = 1).
    const Spectrum s = body->spectrumAt(20, 20, 0, 0);
    const TiffData *f = body->i1Frames().first();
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
    QVERIFY(body->isAnalysisRunning());
    MessageCapture capture;
    body->clearDark();
    // The run's boxes read the dark image: the run ends, and the frame outlives the batches
    // still in flight (their replies are ignored when they come).
    QVERIFY(!body->isAnalysisRunning());
    QVERIFY(!body->darkFrame());
    QTest::qWait(500);
    QVERIFY(!body->isAnalysisRunning());
}

void TestBodyDark::totalI0OfI1()
{
    const Spectrum before = body->spectrumAt(12, 12, 1, 1);
    const QString file = synth + "/refs/A_9809.dat";
    XafsSpectrum total;
    QVERIFY(total.readDataFile(file));
    QVERIFY(!total.i0.isEmpty());
    body->newTotalI0ofI1File(file);
    // Its i0 column gives the I0 of every I1 frame by index; frames beyond it get 0, which
    // gives the value 1.
    const Spectrum s = body->spectrumAt(12, 12, 1, 1);
    QCOMPARE(s.size(), body->i1Frames().size());
    for (int i = 0; i < s.size(); ++i) {
        const double i1 = body->i1Frames()[i]->boxSum(12, 12, 1, 1);
        const double i0 = i < total.i0.size() ? total.i0.yAt(i) : 0.0;
        QCOMPARE(s.yAt(i), i0 * i1 > 0 ? std::log(i0 / i1) : 1.0);
    }
    // Cleared in its chooser, it replaces nothing any more; an unreadable file neither.
    body->findChild<XafsFileSelect *>("TotalI0ofI1XAFS")->clear();
    QCOMPARE(body->spectrumAt(12, 12, 1, 1).yAt(5), before.yAt(5));
    body->newTotalI0ofI1File(data.filePath("none.dat"));
    QCOMPARE(body->spectrumAt(12, 12, 1, 1).yAt(5), before.yAt(5));
}

void TestBodyDark::withoutErrPointsEntry()
{
    // Last: a second main window takes the program's colour scale with it when it goes.
    mainErrPoints().setEnabled(false);
    Body plain;
    Analyzer2 *a2 = plain.analyzer2Window();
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
    QDir::setCurrent(dir.path());
    body->findChild<QPushButton *>("SaveFlatDark")->click();
    QDir::setCurrent(before);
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
        QVector<quint16> samples(10 * 10, 100);
        samples[7 * 10 + 5] = quint16(third[i]);
        samples[3 * 10 + 2] = quint16(i == 2 ? 19000 : 40000);
        files << dir.filePath(QString("dark%1.tif").arg(i));
        QVERIFY(writeTiff16(files.last(), 10, 10, samples.constData()));
    }
    // The synthetic measurement's bad-pixel list would correct these pixels.
    body->analyzer2Window()->setUseErrPMaskChecked(false);
    run("load_I1_files new " + files.join(' '));
    QCOMPARE(body->i1Frames().size(), 3);
    Analyzer2 *a2 = body->analyzer2Window();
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
    QCOMPARE(points.readAll(), QByteArray("# Size 10\t10\n5\t7\t75001\n"));
    QFile nums(dir.filePath("dark-allDarkPointNums.dat"));
    QVERIFY(nums.open(QIODevice::ReadOnly));
    QCOMPARE(nums.readAll(), QByteArray("0\t2\n1\t2\n2\t1\n"));
}

QTEST_MAIN(TestBodyDark)
#include "tst_bodydark.moc"
