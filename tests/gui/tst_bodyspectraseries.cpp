// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum of every box saved in one text file, run by scripts as a user would: the header
// and the point lines of each kind on a small synthetic measurement, areas reaching past the
// image or beside it, saves that write nothing and keep the earlier file, the kind buttons and the
// dialog.
#include "analysis/Analyzed2DRes.h"
#include "batch/BatchCtrl.h"
#include "batch/ExCmdId.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EShiftMapDialog.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "spectrum/XafsSpectrum.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A 16 x 12 image, the area (2, 1) ... (12, 11) and boxes of 5 x 5 pixels: 2 x 2 grid points.
const char *const smallGrid = "set_band_w 2\nset_band_h 2\nselect_region 2 1 12 11\n";

// A file that is missing or can't be opened gives an empty array, the same as an empty file, so a
// comparison with non-empty text fails in either case.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The expected lines are compared as text, so numbers need the file's own form: six significant
// digits without trailing zeros, e.g. 8978.904 becomes "8978.9".
QString g6(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

// One Body serves nearly all the tests, which Qt Test runs in the order of their declaration.
// Area, half widths, kind and shift map last from one script to the next, so a test that depends
// on one of them sets it itself.
class TestBodySpectraSeries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void commandWords();
    void header();
    void kinds_data();
    void kinds();
    void outsideTheImage_data();
    void outsideTheImage();
    void noBoxInTheImage();
    void nothingWritten_data();
    void nothingWritten();
    void noFrames();
    void kindButtons();
    void dialog();

private:
    // Each call takes the next number (f0, f1, ...), so every data row starts in an empty folder
    // and can compare the complete list of files afterwards.
    QString freshFolder() { return mkFolder(data.filePath(QString("f%1").arg(folders++))); }
    // An empty string stands for failure. Callers check for it before they append "/s.dat", which
    // would otherwise name a file in the root folder.
    static QString mkFolder(const QString &dir) { return QDir().mkpath(dir) ? dir : QString(); }
    QStringList errors() const { return BodyScript::errors(*body); }
    // The point line the file must hold for the box at (x, y) of kind 0, 1 or 2.
    QString expectedLine(int kind, int x, int y) const;

    // Declared before body and therefore destroyed after it: the folder with the measurement is
    // removed only once the window is gone.
    QTemporaryDir data;
    QString synth;
    int folders = 0;
    std::unique_ptr<Body> body;
};

// Prepares the state the other tests build on. If a check fails here, Qt Test runs none of them,
// so their literal 16, 12 and 20 can be relied on.
void TestBodySpectraSeries::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 16, 12, 20));
    body = std::make_unique<Body>();
    body->show();
    // Use_I0 and Suggest_Elm stay in force for the later tests; expectedLine() passes the
    // resulting suggestion on when it normalises a spectrum.
    QVERIFY(BodyScript::run(*body,
        QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\nUse_I0 1\nSuggest_Elm 1")
            .arg(synth)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(body->i1Frames().size(), 20);
    QCOMPARE(body->imageWidth(), 16);
    QCOMPARE(body->imageHeight(), 12);
}

// Pins the numbers of the two commands as well as their words. The last check ties the end of the
// table to CBAR_SET_RAMP, so a command added after that one has to be entered here too.
void TestBodySpectraSeries::commandWords()
{
    QCOMPARE(int(ExCmdTable::idOf("save_each_spectrum")), 128);
    // The look-up ignores case, while wordOf() below returns the word in lower case.
    QCOMPARE(int(ExCmdTable::idOf("SELECT_SAVE_EACH_KIND")), 129);
    QCOMPARE(ExCmdTable::wordOf(SAVE_EACH_SPECTRUM), QString("save_each_spectrum"));
    QCOMPARE(ExCmdTable::wordOf(SELECT_SAVE_EACH_KIND), QString("select_save_each_kind"));
    QCOMPARE(exCmdIdEnd, CBAR_SET_RAMP + 1);
}

// Builds the line from Body's methods for a single position, as a reference for what the save
// writes. Kind 2 has x, y and the pairs; kinds 0 and 1 put the energy shift between y and the
// pairs.
QString TestBodySpectraSeries::expectedLine(int kind, int x, int y) const
{
    QString line = QString("%1 %2").arg(x).arg(y);
    if (kind == 2) {
        // The half widths 2, 2 here and below must match set_band_w and set_band_h in smallGrid,
        // or the sums cover other pixels than the saved ones.
        const Spectrum s = body->rawSpectrumAt(x, y, 2, 2);
        for (int i = 0; i < s.size(); ++i)
            line += QString(" %1 %2").arg(g6(s.xAt(i)), g6(s.yAt(i)));
        return line;
    }
    // The shift is read at the centre pixel of the box, not averaged over its 25 pixels.
    const double dE = body->shiftMap().valueAt(x, y);
    line += ' ' + g6(dE);
    const Spectrum s = body->spectrumAt(x, y, 2, 2);
    if (kind == 1) {
        for (int i = 0; i < s.size(); ++i)
            line += QString(" %1 %2").arg(g6(s.xAt(i)), g6(s.yAt(i)));
        return line;
    }
    const XafsSpectrum t(
        s, "expected", body->calibWindow()->targetLineType(), dE, body->suggestion());
    const Spectrum &norm = t.doubleNormalizedPostBase;
    // Where the normalised curve is shorter than the spectrum, or empty because no normalisation
    // came about, the missing values count as 0. The line thus keeps one pair per energy.
    for (int i = 0; i < t.size(); ++i)
        line += QString(" %1 %2").arg(g6(t.xAt(i)), g6(i < norm.size() ? norm.yAt(i) : 0.0));
    return line;
}

void TestBodySpectraSeries::header()
{
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    // Has to exist before the save to catch its progress. With rows centred at y 3 and 8 in the
    // range 1 to 11 the values are (3 - 1) / 10 = 20 % and (8 - 1) / 10 = 70 %; 100 is not
    // reached.
    MessageCapture log;
    QVERIFY(BodyScript::run(*body,
        QString(smallGrid) + QString("select_save_each_kind 2\nsave_each_spectrum %1/s").arg(dir)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    // A name without a suffix gets ".dat".
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { "s.dat" });
    const QList<QByteArray> lines = contents(dir + "/s.dat").split('\n');
    // Seven header lines, four boxes and the empty piece that split() returns after the final line
    // feed.
    QCOMPARE(lines.size(), 7 + 4 + 1);
    // A half width of 2 makes a box and a step of 2 * 2 + 1 = 5 pixels, so the range 2 to 12 holds
    // (12 - 2) / 5 = 2 steps.
    QCOMPARE(lines.mid(0, 7),
        QList<QByteArray>({ "# Pellucidor Save Raw Spectra 1.0",
            "# X-Range (x0, x1), steps : 2 12 2", "# Y-Range (y0, y1), steps : 1 11 2",
            "# Full Width, Height      : 16 12", "# Bin Half Width, Height  : 2 2",
            "# Step dX, dY             : 5 5", "# End of Header" }));
    QCOMPARE(lines.last(), QByteArray());
    // Box centres row by row: x 4 and 9, y 3 and 8; 20 (energy, I1 sum) pairs each.
    const QStringList leading { "4 3", "9 3", "4 8", "9 8" };
    for (int i = 0; i < 4; ++i) {
        // split() keeps empty pieces, so a doubled or trailing blank would raise the count of
        // words checked next.
        const QList<QByteArray> words = lines.at(7 + i).split(' ');
        QCOMPARE(words.size(), 2 + 2 * 20);
        QCOMPARE(QString(words.at(0) + ' ' + words.at(1)), leading.at(i));
    }
    // One progress line per row: (cy - y0) / (y1 - y0) * 100.
    QCOMPARE(log.startingWith("Save Xafs Spectra : Progress"),
        QStringList({ "Save Xafs Spectra : Progress 20", "Save Xafs Spectra : Progress 70" }));
}

void TestBodySpectraSeries::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("shifted");
    QTest::addColumn<QByteArray>("title");
    // Indexed by kind, as are the names below: the order must stay that of the numbers
    // select_save_each_kind takes.
    const QByteArray titles[] = { "# Pellucidor Save Normalized Xafs Spectra 1.0",
        "# Pellucidor Save Raw Xafs Spectra 1.0", "# Pellucidor Save Raw Spectra 1.0" };
    const char *const names[] = { "normalized XAFS", "raw XAFS", "raw" };
    for (int kind = 0; kind < 3; ++kind) {
        QTest::addRow("%s", names[kind]) << kind << false << titles[kind];
        QTest::addRow("%s, shift map", names[kind]) << kind << true << titles[kind];
    }
}

// Compares the whole file byte for byte with a text put together from the title, the fixed header
// and expectedLine(), for each kind with and without a shift map.
void TestBodySpectraSeries::kinds()
{
    QFETCH(int, kind);
    QFETCH(bool, shifted);
    QFETCH(QByteArray, title);
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    // An earlier file of the name is replaced.
    QFile earlier(dir + "/s.dat");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    // Both cases set the map explicitly, because the shared Body would otherwise keep the one of
    // the row before.
    const QString map = shifted
        ? QString("calib_set_edge_eV 0\ncalib_load_map %1/truth/shift.emp\n").arg(synth)
        : QString("calib_clear_map\n");
    QVERIFY(BodyScript::run(*body,
        map + smallGrid
            + QString("select_save_each_kind %1\nsave_each_spectrum %2/s.dat").arg(kind).arg(dir)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    // Makes sure that the map took effect at one of the box centres. With a zero shift there, the
    // "shift map" rows could pass without testing a shift.
    QCOMPARE(body->shiftMap().valueAt(9, 8) != 0.0, shifted);
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { "s.dat" });
    QByteArray expected = title + '\n';
    for (const char *line :
        { "# X-Range (x0, x1), steps : 2 12 2", "# Y-Range (y0, y1), steps : 1 11 2",
            "# Full Width, Height      : 16 12", "# Bin Half Width, Height  : 2 2",
            "# Step dX, dY             : 5 5", "# End of Header" })
        expected += QByteArray(line) + '\n';
    // The order matters, since the file is compared as a whole: x runs fastest, then y.
    for (const QPoint &p : { QPoint(4, 3), QPoint(9, 3), QPoint(4, 8), QPoint(9, 8) }) {
        const QString line = expectedLine(kind, p.x(), p.y());
        // Every box lies in the image: one pair per frame after the two or three leading
        // numbers.
        QCOMPARE(line.split(' ').size(), (kind == 2 ? 2 : 3) + 2 * 20);
        expected += line.toLatin1() + '\n';
    }
    QCOMPARE(contents(dir + "/s.dat"), expected);
    // Leaves no shift to the tests that follow. A failed check above returns early and skips this.
    QVERIFY(BodyScript::run(*body, "calib_clear_map"));
}

void TestBodySpectraSeries::outsideTheImage_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QList<QByteArray>>("ranges"); // the header's X and Y lines
    QTest::addColumn<QStringList>("leading"); // the point lines' box centres
    // Centres 2, 7, 12, 17 across and 2, 7, 12 down reach into the 16 x 12 image: those at 17
    // across or 12 down from outside, without a spectrum. The boxes centred further out lie
    // wholly outside and have no line.
    QStringList reaching;
    // y is the outer loop, so that the centres come in the row-by-row order of the file.
    for (int y : { 2, 7, 12 })
        for (int x : { 2, 7, 12, 17 })
            reaching << QString("%1 %2").arg(x).arg(y);
    // 25 pixels across give 5 steps; 19 down give 3.8, rounded up to 4. The first centre on either
    // axis is -5 + 2 = -3, whose box covers -5 to -1 and misses the image.
    QTest::newRow("laid from before the image")
        << "-5 -5 20 14"
        << QList<QByteArray>(
               { "# X-Range (x0, x1), steps : -5 20 5", "# Y-Range (y0, y1), steps : -5 14 4" })
        << reaching;
    // 2000000 / 5 = 400000 steps on each axis make 1.6e11 boxes, far too many to visit one by one.
    // The first centre is -999998, and 200000 steps of 5 further lies 2, so the same twelve boxes
    // reach the image as in the row above.
    QTest::newRow("a million pixels either side")
        << "-1000000 -1000000 1000000 1000000"
        << QList<QByteArray>({ "# X-Range (x0, x1), steps : -1000000 1000000 400000",
               "# Y-Range (y0, y1), steps : -1000000 1000000 400000" })
        << reaching;
}

// The header describes the grid as laid from the area's corner; the point lines are those of
// the boxes that reach into the image, in grid order.
void TestBodySpectraSeries::outsideTheImage()
{
    QFETCH(QString, region);
    QFETCH(QList<QByteArray>, ranges);
    QFETCH(QStringList, leading);
    for (int kind = 0; kind < 3; ++kind) {
        const QString dir = freshFolder();
        QVERIFY(!dir.isEmpty());
        QVERIFY(BodyScript::run(*body,
            QString("set_band_w 2\nset_band_h 2\nselect_region %1\n"
                    "select_save_each_kind %2\nsave_each_spectrum %3/s.dat")
                .arg(region)
                .arg(kind)
                .arg(dir)));
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        const QList<QByteArray> lines = contents(dir + "/s.dat").split('\n');
        // Twelve boxes reach into the image, which makes 7 + 12 + 1 = 20 pieces.
        QCOMPARE(lines.size(), 7 + leading.size() + 1);
        QCOMPARE(lines.mid(1, 2), ranges);
        for (int i = 0; i < leading.size(); ++i) {
            const QList<QByteArray> words = lines.at(7 + i).split(' ');
            const QStringList centre = leading.at(i).split(' ');
            QCOMPARE(
                words.mid(0, 2), QList<QByteArray>({ centre[0].toLatin1(), centre[1].toLatin1() }));
            // Testing the upper bounds is enough, as none of the listed centres is negative.
            const bool inImage = centre[0].toInt() < 16 && centre[1].toInt() < 12;
            // A box centred outside keeps its leading numbers, two for kind 2 and three for the
            // others, and only lacks the pairs.
            QCOMPARE(words.size(), (kind == 2 ? 2 : 3) + (inImage ? 2 * 20 : 0));
        }
    }
}

// The nearest box is centred at (32, 32), beyond both image edges. The script gets the reason
// first and then the general "nothing saved", and no empty file may be left behind.
void TestBodySpectraSeries::noBoxInTheImage()
{
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    QVERIFY(BodyScript::run(*body,
        QString("set_band_w 2\nset_band_h 2\nselect_region 30 30 40 40\n"
                "save_each_spectrum %1/s.dat")
            .arg(dir)));
    QCOMPARE(errors(),
        QStringList({ QString("Err: save_each_spectrum %1/s.dat : no box of the area (30, 30) - "
                              "(40, 40) lies in the 16 x 12 image")
                          .arg(dir),
            QString("Err: save_each_spectrum %1/s.dat : nothing saved").arg(dir) }));
    QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());
}

void TestBodySpectraSeries::nothingWritten_data()
{
    QTest::addColumn<QString>("name");
    // A read-only file of this name is there before the save, holding "earlier".
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("message");
    for (int kind = 0; kind < 3; ++kind) {
        // The tag must end in the digit of the kind, because nothingWritten() reads the kind from
        // there. The %1 in the messages is filled with the folder only when the test runs.
        QTest::addRow("missing folder, kind %d", kind)
            << "none/s.dat"
            << ""
            << "Nothing saved as %1/none/s.dat: folder %1/none does not exist";
        QTest::addRow("read-only file, kind %d", kind)
            << "s.dat"
            << "s.dat"
            << "Nothing saved as %1/s.dat: %1/s.dat is read-only";
    }
}

void TestBodySpectraSeries::nothingWritten()
{
    QFETCH(QString, name);
    QFETCH(QString, earlier);
    QFETCH(QString, message);
    const int kind = QString(QTest::currentDataTag()).right(1).toInt();
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    if (!earlier.isEmpty()) {
        QFile f(dir + '/' + earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    MessageCapture log;
    // The grid is one that saves properly in header(), so the refusal can only come from the
    // destination.
    QVERIFY(BodyScript::run(*body,
        QString(smallGrid)
            + QString("select_save_each_kind %1\nsave_each_spectrum %2/%3")
                  .arg(kind)
                  .arg(dir, name)));
    // The script's error says only that nothing was saved; the reason is looked for among the
    // captured messages.
    QCOMPARE(errors(),
        QStringList { QString("Err: save_each_spectrum %1/%2 : nothing saved").arg(dir, name) });
    QVERIFY2(log.messages().contains(message.arg(dir)), qPrintable(log.messages().join('\n')));
    // The list must match exactly, so a partly written or temporary file left in the folder would
    // fail the test.
    QCOMPARE(QDir(dir).entryList(QDir::Files),
        earlier.isEmpty() ? QStringList() : QStringList { earlier });
    if (!earlier.isEmpty())
        QCOMPARE(contents(dir + '/' + earlier), QByteArray("earlier"));
}

// Uses a Body of its own, as the shared one has frames loaded, and calls the save directly to
// check that it returns false.
void TestBodySpectraSeries::noFrames()
{
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    Body empty;
    MessageCapture log;
    QVERIFY(!empty.saveEachSpectrum(dir + "/s.dat"));
    QVERIFY(log.messages().contains(
        QString("Nothing saved as %1/s.dat: no I1 frames loaded").arg(dir)));
    QVERIFY(QDir(dir).entryList(QDir::Files).isEmpty());
}

void TestBodySpectraSeries::kindButtons()
{
    // Collects every checked button instead of the first, so each comparison also shows that the
    // other two are off.
    auto checked = [this] {
        QStringList names;
        for (const char *name : { "SaveAsNormalizedXAFS", "SaveAsRawXAFS", "SaveAsRaw" }) {
            if (body->findChild<QRadioButton *>(name)->isChecked())
                names.append(name);
        }
        return names;
    };
    QVERIFY(BodyScript::run(*body, "select_save_each_kind 1"));
    QCOMPARE(checked(), QStringList { "SaveAsRawXAFS" });
    // Only 0 to 2 are kinds. The values on either side of that range must leave the earlier choice
    // as it is.
    QVERIFY(BodyScript::run(*body, "select_save_each_kind 3\nselect_save_each_kind -1"));
    QCOMPARE(checked(), QStringList { "SaveAsRawXAFS" });
    QVERIFY(BodyScript::run(*body, "select_save_each_kind 2"));
    QCOMPARE(checked(), QStringList { "SaveAsRaw" });
    QVERIFY(BodyScript::run(*body, "select_save_each_kind 0"));
    QCOMPARE(checked(), QStringList { "SaveAsNormalizedXAFS" });
    QVERIFY(errors().isEmpty());
}

void TestBodySpectraSeries::dialog()
{
    // The dialog is made by the first click on the button. Saves by script do not create it, so
    // this holds as long as no earlier test clicks.
    QVERIFY(!body->saveSpectraDialog());
    body->findChild<QPushButton *>("SaveEachSpectrum")->click();
    EShiftMapDialog *dlg = body->saveSpectraDialog();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    QCOMPARE(dlg->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dlg->nameFilters(), QStringList({ "XAFS Spectra (*.dat)", "Any Files (* *.*)" }));
    dlg->hide();
    // A second click must show the same dialog again, not make another one.
    body->findChild<QPushButton *>("SaveEachSpectrum")->click();
    QCOMPARE(body->saveSpectraDialog(), dlg);
    // The chosen file is saved in the kind of the buttons.
    const QString dir = freshFolder();
    QVERIFY(!dir.isEmpty());
    // Kind 1 differs from the 0 that kindButtons() ends with, so the title checked below shows
    // that the current choice is used.
    QVERIFY(BodyScript::run(*body, QString(smallGrid) + "select_save_each_kind 1"));
    // Emitting the signal stands in for a user's choice of a file. The file is read straight
    // afterwards, so the save must be finished when the emit returns.
    Q_EMIT dlg->fileSelected(dir + "/chosen.dat");
    dlg->hide();
    QVERIFY(contents(dir + "/chosen.dat").startsWith("# Pellucidor Save Raw Xafs Spectra 1.0\n"));
}

// The class has Q_OBJECT in a .cpp file, so the moc file has to be included after it; without that
// its meta-object code would be missing at link time.
QTEST_MAIN(TestBodySpectraSeries)
#include "tst_bodyspectraseries.moc"
