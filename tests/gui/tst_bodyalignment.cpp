// SPDX-License-Identifier: GPL-3.0-or-later
// The image processor in the main window, used as a user would and through the alignment
// commands: a drifted synthetic measurement aligned onto one of its frames, by hand, by script
// and by "Align All", the shifts saved, loaded and cleared, runs stopped, and the searches and
// commands that cannot act.
#include "acquisition/ErrPoints.h"
#include "acquisition/SelectDataFiles.h"
#include "alignment/ImgProc.h"
#include "alignment/ShiftTable.h"
#include "app/NumberFormat.h"
#include "app/ParamList.h"
#include "app/Settings.h"
#include "batch/CmdLine.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Drives the main window of the program through scripts, button clicks and direct calls, and
// checks the shift stored in each frame against the drift written out with the synthetic
// measurement. One measurement and one Body serve all the tests, so stored shifts, the reference
// image and the panel's settings carry over from one to the next. Qt Test runs the slots in the
// order declared here, and that order matters: the refusals need a window that has no reference
// yet, clearAllShifts needs the shifts that alignsTheDriftedStack leaves, and
// everyRedrawSearchesAndApplies needs that test's reference and check boxes. The script tests
// after them clear the shifts and set the reference themselves.
class TestBodyAlignment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void searchesThatCannotRun();
    void commandsRefuseBadInput_data();
    void commandsRefuseBadInput();
    void referenceFromTheFrameShown_data();
    void referenceFromTheFrameShown();
    void alignsTheDriftedStack();
    void clearAllShifts();
    void everyRedrawSearchesAndApplies();
    void scriptRecoversTheDrift_data();
    void scriptRecoversTheDrift();
    void shiftsTableThroughScript();
    void alignAllDoesWhatTheCommandDoes();
    void shiftsStayDuringARun();
    void stoppedAlignment_data();
    void stoppedAlignment();

private:
    // Widgets are found by object name and type together. findChild returns null when either does
    // not match, so renaming a widget in the window means renaming it here.
    template<class T>
    T *control(const char *name) const
    {
        return body->imgProcWindow()->findChild<T *>(QLatin1String(name));
    }
    void click(const char *name) const { control<QPushButton>(name)->click(); }
    // A copy in stack order: the index is the frame number, and a list taken before an action can
    // be compared with one taken after it.
    QVector<QPoint> shifts() const
    {
        QVector<QPoint> out;
        for (const TiffData *f : body->i1Frames())
            out << QPoint(f->shiftX, f->shiftY);
        return out;
    }
    // A table line of frame k of the loaded stack.
    QByteArray tableLine(int k, QPoint shift, const QString &score) const
    {
        // The energy goes through the same six-digit formatting that the saved table is compared
        // with byte for byte. The score is passed as text so that a caller can repeat a score read
        // from a file, or give "-1" for a shift without one.
        return QStringLiteral("%1 %2 %3 %4 %5\n")
            .arg(k)
            .arg(sixDigits(body->i1Frames().at(k)->energy))
            .arg(shift.x())
            .arg(shift.y())
            .arg(score)
            .toLatin1();
    }
    // A short write counts as a failure, so no test goes on with a truncated input file.
    bool writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(data.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // An unreadable file gives a text of its own, so it cannot pass for an empty one in a
    // comparison.
    QByteArray contentOf(const QString &name) const
    {
        QFile f(data.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The frame count is checked as well, because a script runs to its end even when one of its
    // commands was refused.
    bool loadStack() const
    {
        return BodyScript::run(
                   *body, QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth))
            && body->i1Frames().size() == frames;
    }

    QTemporaryDir data;
    QString synth;
    // Drift of each frame, indexed by frame number. Frame 0 must have none: the tests expect the
    // plain negative, -drift.at(f), for a frame aligned onto frame 0.
    QVector<QPoint> drift;
    std::unique_ptr<Body> body;
    // The data rows and expected messages spell this number out, as in "frames 0 to 23", "8 23" or
    // "after 3 of 24 frames", and have to change with it.
    static constexpr int frames = 24;
};

void TestBodyAlignment::initTestCase()
{
    synth = data.filePath("synth");
    // The 64 x 64 size is repeated in the expected texts of the refused shifts.
    QVERIFY(BodyScript::makeMeasurement(synth, 64, 64, frames, 3, { "--drift" }));
    QFile truth(synth + "/truth/drift.txt");
    QVERIFY(truth.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!truth.atEnd()) {
        const QStringList v = QString::fromLatin1(truth.readLine()).simplified().split(' ');
        // A data line is a frame number, DX and DY. The number itself is not used, so the file has
        // to list the frames in order; comment lines are skipped.
        if (v.size() == 3 && !v.first().startsWith('#'))
            drift << QPoint(v.at(1).toInt(), v.at(2).toInt());
    }
    QCOMPARE(drift.size(), frames);
    // Bad pixels stay on the detector: corrected, as a user's configuration has them, they do
    // not hold every frame at shift 0.
    const ParamList saved = globalParams();
    // The entry exists only while the Body is constructed. The copy taken above is put back right
    // after, so the test's path does not stay in the global parameters.
    globalParams().addEntry("ErrPoints", synth + "/errpoints.dat", QString(), QString());
    body = std::make_unique<Body>();
    globalParams() = saved;
    body->show();
    QVERIFY(loadStack());
    // The calibrations started below need a standard, or they are refused before they start.
    QVERIFY(BodyScript::run(*body, QString("calib_load_std %1/std.dat").arg(synth)));
}

void TestBodyAlignment::cleanupTestCase()
{
    body.reset();
    // The error points are global and outlive the Body, so they are switched off separately.
    mainErrPoints().setEnabled(false);
}

void TestBodyAlignment::searchesThatCannotRun()
{
    // A window of its own, outside the Body, so that it has neither a frame nor a reference. The
    // first search fails for want of a binary image; with a frame and edge detection there is one,
    // and the second fails for want of a reference.
    ImgProc lone;
    MessageCapture log;
    QVERIFY(!lone.autoShiftBinImg0());
    lone.findChild<QCheckBox *>("EdgeDetect")->setChecked(true);
    lone.setImage(body->i1Frames().first());
    QVERIFY(!lone.binaryImage().isEmpty());
    QVERIFY(!lone.autoShiftBinImg0());
    QCOMPARE(log.messages(), QStringList({ "no bin image", "no ref bin image" }));
    // A search that fails leaves the shift fields at 0.
    QCOMPARE(lone.findChild<QLineEdit *>("ShiftX")->text(), QString("0"));
    QCOMPARE(lone.findChild<QLineEdit *>("ShiftY")->text(), QString("0"));
    // The frame belongs to the Body's stack, so this window lets go of it before it is destroyed.
    lone.setImage(nullptr);
}

// The stack must be loaded before these rows are built: the table files are written here with the
// real energies of its frames.
void TestBodyAlignment::commandsRefuseBadInput_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");
    const QString table = ShiftTable::header + QStringLiteral("\n");
    const QByteArray first = tableLine(0, QPoint(3, 1), "1");
    // A good first line: loaded all or nothing, frame 0 keeps its shift.
    const QByteArray nan = table.toLatin1() + first
        + QStringLiteral("1 %1 nan 0 1\n")
              .arg(sixDigits(body->i1Frames().at(1)->energy))
              .toLatin1();
    QVERIFY(writeFile("nan.txt", nan));
    // Frames 0 to 22, each line well formed and with the right energy, so that the number of lines
    // is the only thing wrong with the table.
    QByteArray short23 = table.toLatin1() + first;
    for (int k = 1; k < frames - 1; ++k)
        short23 += tableLine(k, QPoint(1, 1), "-1");
    QVERIFY(writeFile("short.txt", short23));
    // Each line is valid by itself; the expected refusal is about the size of the file in bytes,
    // not about a line.
    const QByteArray million = table.toLatin1() + tableLine(0, QPoint(), "1").repeated(1000000);
    QVERIFY(writeFile("million.txt", million));
    QVERIFY(writeFile("text.txt", "Dear user,\nthese are no shifts.\n"));

    // The reason is compared as the start of the message. Rows can therefore stop before a part
    // that depends on the data or the system, such as the largest edge value or the text of a file
    // error.
    const auto row = [](const char *name, const QString &line, const QString &reason) {
        QTest::newRow(name) << line << reason;
    };
    row("reference: no frame", "align_set_reference", "the reference frame's number is missing");
    row("reference: text", "align_set_reference zero", "\"zero\" is not a frame number");
    row("reference: beyond the stack", "align_set_reference 24",
        "frame 24 is not in the I1 stack (frames 0 to 23)");
    row("reference: negative", "align_set_reference -1",
        "frame -1 is not in the I1 stack (frames 0 to 23)");
    row("reference: threshold text", "align_set_reference 0 abc",
        "threshold \"abc\" is not a number");
    row("reference: threshold NaN", "align_set_reference 0 nan",
        "threshold \"nan\" is not a number");
    // The edge values start at 0, so 1e30 lies above all of them and -1, in the next row, below
    // all of them. Neither threshold divides the frame into two kinds of pixels.
    row("reference: threshold above every edge", "align_set_reference 0 1e30",
        "frame 0 cannot be the reference: at threshold 1e+30 its edges (0 to ");
    row("reference: threshold below every edge", "align_set_reference 0 -1",
        "frame 0 cannot be the reference: at threshold -1 its edges (0 to ");
    row("reference: too many", "align_set_reference 0 1 2", "N [TH] expected (got 3)");
    row("frames: no reference", "align_frames",
        "no reference image (\"Set Ref.\" or align_set_reference)");
    row("frames: FROM only", "align_frames 3", "FROM and TO expected, or neither (got 1)");
    row("frames: beyond the stack", "align_frames 0 24",
        "frame 24 is not in the I1 stack (frames 0 to 23)");
    row("frames: text", "align_frames a 5", "\"a\" is not a frame number");
    row("shift: 10^9", "align_set_shift 1 1000000000 0",
        "shift (1000000000, 0) moves the 64 x 64 frame out of the picture");
    // The boundary case: moved by its full 64 pixels, the frame has no row left in the picture.
    row("shift: the image width", "align_set_shift 1 0 -64",
        "shift (0, -64) moves the 64 x 64 frame out of the picture");
    row("shift: half a pixel", "align_set_shift 1 1.5 0",
        "\"1.5\" is not a whole number of pixels");
    row("shift: NaN", "align_set_shift 1 0 nan", "\"nan\" is not a whole number of pixels");
    row("shift: DY missing", "align_set_shift 1 2", "N DX DY expected (got 2)");
    row("shift: beyond the stack", "align_set_shift 24 0 0",
        "frame 24 is not in the I1 stack (frames 0 to 23)");
    row("clear: an argument", "align_clear_shifts now", "no arguments expected (got 1)");
    row("save: no file", "align_save_shifts", "one FILE expected (got 0)");
    const QString nowhere = data.filePath("no/such/folder/shifts.txt");
    row("save: missing folder", "align_save_shifts " + nowhere,
        QStringLiteral("shifts not saved as %1: ").arg(nowhere));
    row("load: no file", "align_load_shifts", "one FILE expected (got 0)");
    const QString none = data.filePath("none.txt");
    row("load: missing file", "align_load_shifts " + none,
        QStringLiteral("shifts not loaded from %1: ").arg(none));
    const auto loading = [this](const char *file, const QString &reason) {
        return QStringLiteral("shifts not loaded from %1: %2").arg(data.filePath(file), reason);
    };
    row("load: NaN", "align_load_shifts " + data.filePath("nan.txt"),
        loading("nan.txt", "line 3: shift \"nan 0\" is not two whole numbers of pixels"));
    row("load: text", "align_load_shifts " + data.filePath("text.txt"),
        loading("text.txt", "line 1: not a shifts table"));
    row("load: a million lines", "align_load_shifts " + data.filePath("million.txt"),
        loading("million.txt", QString::number(million.size()) + " bytes, far more than"));
    row("load: another stack", "align_load_shifts " + data.filePath("short.txt"),
        loading("short.txt", "23 frames in the table, 24 in the stack"));
}

// Each refusal is one error line, the script goes on, and no shift and no reference changes.
void TestBodyAlignment::commandsRefuseBadInput()
{
    QFETCH(QString, line);
    QFETCH(QString, reason);
    // Checked before each row, since a reference left by an earlier test or row would let
    // "align_frames" start instead of being refused.
    QVERIFY(body->imgProcWindow()->referenceImage().isEmpty());
    const QVector<QPoint> before = shifts();
    QVERIFY(BodyScript::run(*body, line));
    const QStringList errors = BodyScript::errors(*body);
    QCOMPARE(errors.size(), 1);
    const QString prefix = QStringLiteral("Err: %1 : ").arg(line);
    QVERIFY2(errors.first().startsWith(prefix + reason), qPrintable(errors.first()));
    QCOMPARE(shifts(), before);
    QVERIFY(body->imgProcWindow()->referenceImage().isEmpty());
    QVERIFY(!body->isAligning());
}

void TestBodyAlignment::referenceFromTheFrameShown_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("shown");
    QTest::newRow("seek back to the first") << 5 << "seek_image 0" << 0;
    QTest::newRow("seek past the selection") << 3 << "seek_image 17" << 17;
    // Browsing moves the panel's selection and the display follows it.
    QTest::newRow("browse after seeking") << 5 << "seek_image 0\n:echo browse" << 4;
}

// "Set Ref." takes the frame on screen, whatever the I1 panel has selected.
void TestBodyAlignment::referenceFromTheFrameShown()
{
    QFETCH(int, selected);
    QFETCH(QString, script);
    QFETCH(int, shown);
    auto *panel = body->findChild<SelectDataFiles *>("SelectI1Files");
    // The slider counts thousandths of the range of edge values, so 200 is the level 0.2 used
    // further down.
    control<QSlider>("BinThVSlider")->setValue(200);
    control<QCheckBox>("EdgeDetect")->setChecked(true);
    control<QCheckBox>("BinaryImage")->setChecked(true);
    panel->select(selected);
    QVERIFY(BodyScript::run(*body, script));
    // With 5 selected and frame 0 on screen after the seek, "Prev" must show frame 4: it steps
    // from the panel's selection, not from the frame displayed.
    if (script.contains("browse"))
        body->findChild<QToolButton *>("Prev")->click();
    const TiffData *frame = body->i1Frames().at(shown);
    QCOMPARE(body->frameOnScreen(), frame);
    QCOMPARE(body->imgProcWindow()->frame(), frame);
    click("SetRef");
    const ProcImage expected = Alignment::binarize(
        Alignment::edgeImage(*frame), control<QLineEdit>("BinThV")->text().toDouble());
    QCOMPARE(body->imgProcWindow()->referenceImage().data, expected.data);
    // Guards the comparison above: if the selected frame gave the same binary image, a reference
    // taken from the wrong frame would go unnoticed.
    QVERIFY(body->imgProcWindow()->referenceImage().data
        != Alignment::binaryAtLevel(*body->i1Frames().at(selected), 0.2).data);
    // The boxes are cleared again so that the next row starts from the plain picture.
    control<QCheckBox>("BinaryImage")->setChecked(false);
    control<QCheckBox>("EdgeDetect")->setChecked(false);
}

void TestBodyAlignment::alignsTheDriftedStack()
{
    auto *panel = body->findChild<SelectDataFiles *>("SelectI1Files");
    QVERIFY(panel);
    body->findChild<QPushButton *>("ShowImgProc")->click();
    QVERIFY(body->imgProcWindow()->isVisible());
    panel->select(0);
    control<QSlider>("BinThVSlider")->setValue(200);
    control<QCheckBox>("EdgeDetect")->setChecked(true);
    control<QCheckBox>("BinaryImage")->setChecked(true);
    QVERIFY(!body->imgProcWindow()->binaryImage().isEmpty());
    click("SetRef");
    control<QCheckBox>("Compare")->setChecked(true);
    // The frame shown is the reference itself, and an image compared with itself scores exactly 1.
    QCOMPARE(body->imgProcWindow()->lastScalarProduct(), 1.0);
    for (int f = 1; f < frames; ++f) {
        panel->select(f);
        // Each search starts from the shift found for the frame before, as a user goes.
        click("ShiftAuto");
        // The search only finds a shift; this click stores it in the frame, where the next line
        // reads it.
        click("SetShift");
        const TiffData *frame = body->i1Frames().at(f);
        QCOMPARE(QPoint(frame->shiftX, frame->shiftY), -drift.at(f));
        // A climb cut off at its limit could still have reached the right shift by luck, so this
        // is checked apart from the shift.
        QVERIFY(!body->imgProcWindow()->lastClimb().stoppedAtLimit);
    }
    // Six significant digits, cut to six characters.
    QCOMPARE(control<QLineEdit>("NormScolarP")->text(),
        QString::number(body->imgProcWindow()->lastScalarProduct(), 'g', 6).left(6));
}

void TestBodyAlignment::clearAllShifts()
{
    const TiffData *last = body->i1Frames().last();
    // Without a shift left by the test before, clearing would change nothing and the checks below
    // would prove nothing.
    QVERIFY(last->shiftX != 0 || last->shiftY != 0);
    // value() reads through the shift. With a drift of (3, -2) the shift is (-3, 2), and the
    // sample seen at (20, 20) is stored at (23, 18), where it must be found once the shift is
    // gone.
    const double shifted = last->value(20, 20);
    click("ClearAllShifts");
    for (const TiffData *f : body->i1Frames())
        QCOMPARE(QPoint(f->shiftX, f->shiftY), QPoint());
    // The sample that showed at (20, 20) through the shift -drift is back where it is stored.
    QCOMPARE(last->value(20 + drift.last().x(), 20 + drift.last().y()), shifted);
}

void TestBodyAlignment::everyRedrawSearchesAndApplies()
{
    auto *panel = body->findChild<SelectDataFiles *>("SelectI1Files");
    // Together the two boxes replace the "ShiftAuto" and "SetShift" clicks made by hand in
    // alignsTheDriftedStack. The shifts were cleared by the test before, so those found here are
    // new.
    control<QCheckBox>("ASetShift")->setChecked(true);
    control<QCheckBox>("AAutoShift")->setChecked(true);
    // Selecting a frame is all it takes.
    for (int f = 1; f < frames; ++f) {
        panel->select(f);
        const TiffData *frame = body->i1Frames().at(f);
        QCOMPARE(QPoint(frame->shiftX, frame->shiftY), -drift.at(f));
    }
    // Left on, the boxes would go on moving frames whenever a later test selects one.
    control<QCheckBox>("AAutoShift")->setChecked(false);
    control<QCheckBox>("ASetShift")->setChecked(false);
}

void TestBodyAlignment::scriptRecoversTheDrift_data()
{
    QTest::addColumn<int>("reference");
    QTest::addColumn<bool>("threshold");
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("every frame") << 0 << false << "" << 0 << frames - 1;
    QTest::newRow("a range") << 0 << false << "0 11" << 0 << 11;
    // Frames 0 to 7 stay at shift 0, so frame 8 has to be found without the shifts of the frames
    // before it.
    QTest::newRow("from the middle") << 0 << false << "8 23" << 8 << frames - 1;
    QTest::newRow("down onto the last frame") << frames - 1 << false << "23 0" << frames - 1 << 0;
    QTest::newRow("a threshold given") << 0 << true << "" << 0 << frames - 1;
}

// Each frame of the range gets the shift that undoes its drift against the reference frame's,
// one debug line per frame in the order walked; the frames outside the range stay.
void TestBodyAlignment::scriptRecoversTheDrift()
{
    QFETCH(int, reference);
    QFETCH(bool, threshold);
    QFETCH(QString, range);
    QFETCH(int, from);
    QFETCH(int, to);
    // When the command carries a threshold the slider is put at 0, so that a level of 0.25 can
    // only come from the command's argument.
    control<QSlider>("BinThVSlider")->setValue(threshold ? 0 : 250);
    QString th;
    if (threshold) {
        const ProcImage e = Alignment::edgeImage(*body->i1Frames().at(reference));
        // Seventeen significant digits bring a double back exactly, so passing the threshold as
        // text does not alter the level.
        th = QString::number(Alignment::thresholdAt(250, e.min, e.max), 'g', 17);
    }
    MessageCapture log;
    QVERIFY(BodyScript::run(*body,
        QStringLiteral("align_clear_shifts\nalign_set_reference %1 %2\nalign_frames %3")
            .arg(reference)
            .arg(th, range)));
    QCOMPARE(BodyScript::errors(*body), QStringList());
    QCOMPARE(body->imgProcWindow()->referenceLevel(), 0.25);
    const int step = to >= from ? 1 : -1;
    // The word "frame" keeps the closing line, "Aligned 24 frames", out of this list.
    const QStringList lines = log.startingWith("Aligned frame ");
    QCOMPARE(lines.size(), std::abs(to - from) + 1);
    for (int f = 0; f < frames; ++f) {
        // The sign of step makes one test serve both directions. Walking 23 to 0, frame 5 gives 18
        // and 5, so it was walked and its line is number 18; walking 8 to 23, frame 3 gives -5 and
        // was not.
        const bool walked = (f - from) * step >= 0 && (to - f) * step >= 0;
        const QPoint expected = walked ? drift.at(reference) - drift.at(f) : QPoint();
        QCOMPARE(shifts().at(f), expected);
        if (walked) {
            const QString line = lines.at((f - from) * step);
            QVERIFY2(line.startsWith(QStringLiteral("Aligned frame %1: shift (%2, %3) score ")
                                         .arg(f)
                                         .arg(expected.x())
                                         .arg(expected.y())),
                qPrintable(line));
            // The last two words of the line are "score" and its value, compared with the score
            // computed anew for the frame as it now lies.
            QCOMPARE(
                QStringLiteral("score %1").arg(sixDigits(body->shiftScore(body->i1Frames().at(f)))),
                line.section(' ', -2));
        }
    }
    QCOMPARE(
        log.startingWith("Aligned ").last(), QStringLiteral("Aligned %1 frames").arg(lines.size()));
}

// Saved, cleared, loaded and saved again: the same shifts and the same bytes. A shift set by
// hand has no score.
void TestBodyAlignment::shiftsTableThroughScript()
{
    const QString a = data.filePath("a.txt");
    const QString b = data.filePath("b.txt");
    const QString c = data.filePath("c.txt");
    control<QSlider>("BinThVSlider")->setValue(250);
    // The comment behind the second file name must not become part of the name: the load would
    // then fail and show up among the errors.
    QVERIFY(BodyScript::run(*body,
        QStringLiteral("align_clear_shifts\nalign_set_reference 0\nalign_frames\n"
                       "align_save_shifts %1\nalign_clear_shifts\nalign_load_shifts %1 # again\n"
                       "align_save_shifts %2\nalign_set_shift 1 2 -3\nalign_save_shifts %3")
            .arg(a, b, c)));
    QCOMPARE(BodyScript::errors(*body), QStringList());
    const QByteArray saved = contentOf("a.txt");
    QCOMPARE(contentOf("b.txt"), saved);
    const QList<QByteArray> lines = saved.split('\n');
    // The header, one line per frame, and the empty piece that split() leaves after the last
    // newline: 26 in all.
    QCOMPARE(lines.size(), frames + 2);
    QCOMPARE(lines.first(), QByteArray(ShiftTable::header));
    QCOMPARE(lines.last(), QByteArray());
    for (int f = 0; f < frames; ++f) {
        const QByteArray score = lines.at(f + 1).split(' ').last();
        QVERIFY(score.toDouble() > 0.5 && score.toDouble() <= 1.0);
        // The score is taken from the line itself, so this checks the number, energy, shift and
        // layout; the score has its own range check above.
        QCOMPARE(lines.at(f + 1) + '\n', tableLine(f, -drift.at(f), score));
    }
    QByteArray expected = saved;
    // Index 2 is frame 1, after the header and frame 0. The pieces from split() have no newline,
    // so the one tableLine() adds is cut off. All other bytes must stay as saved.
    expected.replace(lines.at(2), tableLine(1, QPoint(2, -3), "-1").chopped(1));
    QCOMPARE(contentOf("c.txt"), expected);
    QCOMPARE(shifts().at(1), QPoint(2, -3));
    QCOMPARE(shifts().at(2), -drift.at(2));
}

// The button walks the stack as "align_frames" does: the same shifts and scores, and the same
// table saved; while it runs it reads "Stop".
void TestBodyAlignment::alignAllDoesWhatTheCommandDoes()
{
    control<QSlider>("BinThVSlider")->setValue(250);
    // The command's result is saved first and the shifts cleared, so the button's walk starts from
    // the same state.
    QVERIFY(BodyScript::run(*body,
        QStringLiteral("align_clear_shifts\nalign_set_reference 0\nalign_frames\n"
                       "align_save_shifts %1\nalign_clear_shifts")
            .arg(data.filePath("command.txt"))));
    QCOMPARE(shifts(), QVector<QPoint>(frames));
    auto *button = control<QPushButton>("AlignAll");
    auto *progress = control<QProgressBar>("AlignProgress");
    // The click returns while the walk is still going on; it proceeds as events are handled, which
    // leaves room for the checks up to the waiting line below.
    button->click();
    QVERIFY(body->isAligning());
    QCOMPARE(button->text(), QString("Stop"));
    // Meanwhile the reference and the shifts are the walk's.
    QVERIFY(!control<QPushButton>("SetRef")->isEnabled());
    // The commands below do not go through BodyScript::run, so the log is emptied by hand to leave
    // only their errors in it.
    body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->clear();
    for (const char *line : { "align_set_reference 0", "align_set_shift 1 0 0" })
        body->execCmdSlot(CmdLine::parse(line), false);
    QCOMPARE(BodyScript::errors(*body),
        QStringList({ "Err: align_set_reference 0 : not while the frames are being aligned onto "
                      "the reference",
            "Err: align_set_shift 1 0 0 : not while the frames are being aligned" }));
    QTRY_VERIFY(!body->isAligning());
    QCOMPARE(button->text(), QString("Align All"));
    QVERIFY(control<QPushButton>("SetRef")->isEnabled());
    QVERIFY(!progress->isHidden());
    QCOMPARE(progress->value(), frames);
    QCOMPARE(progress->maximum(), frames);
    QVERIFY(BodyScript::run(
        *body, QStringLiteral("align_save_shifts %1").arg(data.filePath("button.txt"))));
    QCOMPARE(contentOf("button.txt"), contentOf("command.txt"));
    for (int f = 0; f < frames; ++f)
        QCOMPARE(shifts().at(f), -drift.at(f));
}

// While the calibration reads the frames, no command and no button moves them.
void TestBodyAlignment::shiftsStayDuringARun()
{
    // A reference is set so that "align_frames" has no other reason to be refused, and frame 2
    // gets a shift other than zero so that a clear that went through would show.
    QVERIFY(BodyScript::run(*body,
        QStringLiteral("align_set_reference 0\nalign_clear_shifts\nalign_set_shift 2 1 -1\n"
                       "align_save_shifts %1")
            .arg(data.filePath("during.txt"))));
    const QVector<QPoint> before = shifts();
    const QStringList lines = { "align_set_shift 1 1 1", "align_clear_shifts",
        "align_load_shifts " + data.filePath("during.txt"), "align_frames" };
    bool tried = false;
    // Working from the progress signal makes sure that the attempts fall inside the running
    // calibration, however short it is.
    QMetaObject::Connection hook = connect(body.get(), &Body::calibProgress, this, [&] {
        if (tried || !body->isCalibrating())
            return;
        // Set before anything else, so that progress reported while the attempts are made does not
        // start them again.
        tried = true;
        for (const QString &line : lines)
            body->execCmdSlot(CmdLine::parse(line), false);
        click("SetShift");
        click("ClearAllShifts");
        click("AlignAll");
        // A second start stops the calibration.
        body->execCalibration();
    });
    body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->clear();
    MessageCapture log;
    body->execCalibration();
    QTRY_VERIFY(tried && !body->isCalibrating());
    // The handler refers to local variables of this test and must not outlive it.
    disconnect(hook);
    QStringList expected;
    for (const QString &line : lines)
        expected
            << QStringLiteral("Err: %1 : not while a per-pixel run reads the frames").arg(line);
    QCOMPARE(BodyScript::errors(*body), expected);
    // Refused buttons report as messages under their captions, not as "Err:" lines in the script's
    // log, which holds exactly the four commands.
    for (const char *button : { "Set Shift", "Clear All Shifts", "Align All" })
        QVERIFY2(log.messages().contains(
                     QStringLiteral("%1: not while a per-pixel run reads the frames").arg(button)),
            button);
    QCOMPARE(shifts(), before);
    QVERIFY(!body->isAligning());
    // Drops whatever the stopped calibration had already recorded in the map.
    QVERIFY(BodyScript::run(*body, "calib_clear_map"));
}

void TestBodyAlignment::stoppedAlignment_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("error");
    QTest::newRow("Stop pressed") << "stop"
                                  << "Err: align_frames : run stopped";
    // No error is expected here: the calibration is turned away and the walk goes on to the last
    // frame.
    QTest::newRow("calibration refused") << "calibrate"
                                         << "";
    QTest::newRow("stack cleared") << "clear"
                                   << "Err: align_frames : run stopped: the I1 stack was cleared";
}

// Whatever ends the walk, the script hears of it and goes on; a per-pixel run cannot start
// while frames move.
void TestBodyAlignment::stoppedAlignment()
{
    QFETCH(QString, event);
    QFETCH(QString, error);
    control<QSlider>("BinThVSlider")->setValue(250);
    QVERIFY(BodyScript::run(*body, "align_clear_shifts\nalign_set_reference 0"));
    // When three frames are done, from inside the walk.
    auto *progress = control<QProgressBar>("AlignProgress");
    QMetaObject::Connection hook
        = connect(progress, &QProgressBar::valueChanged, this, [&](int done) {
              // The progress value is the number of frames done, so at 3 the frames 0, 1 and 2
              // have their shifts.
              if (done != 3 || !body->isAligning())
                  return;
              if (event == "stop")
                  click("AlignAll");
              else if (event == "calibrate")
                  body->execCalibration();
              else
                  body->clearI1Files();
          });
    MessageCapture log;
    // The result is kept and checked only after the disconnect, because a failing QVERIFY returns
    // at once and would leave the handler connected to variables that are gone.
    const bool ran = BodyScript::run(*body, "align_frames");
    disconnect(hook);
    QVERIFY(ran);
    QVERIFY(!body->isAligning());
    QCOMPARE(BodyScript::errors(*body), error.isEmpty() ? QStringList() : QStringList { error });
    if (event == "calibrate") {
        QVERIFY(!body->isCalibrating());
        QVERIFY(log.messages().contains("the I1 frames are being aligned"));
        for (int f = 0; f < frames; ++f)
            QCOMPARE(shifts().at(f), -drift.at(f));
        QCOMPARE(log.startingWith("Aligned ").last(), QStringLiteral("Aligned 24 frames"));
        return;
    }
    QCOMPARE(log.startingWith("Aligned frame ").size(), 3);
    QCOMPARE(log.startingWith("Alignment stopped ").size(), 1);
    QVERIFY(log.startingWith("Alignment stopped ")
                .first()
                .startsWith("Alignment stopped after 3 of 24 frames: run stopped"));
    if (event == "clear") {
        QVERIFY(body->i1Frames().isEmpty());
        // The tests share one stack, so it is loaded again. The new frames carry no shifts, which
        // is why the check at the end is skipped.
        QVERIFY(loadStack());
        return;
    }
    // A stopped walk keeps what it has done: frames 0 to 2 hold their shifts and the others stay
    // at zero.
    for (int f = 0; f < frames; ++f)
        QCOMPARE(shifts().at(f), f < 3 ? -drift.at(f) : QPoint());
}

QTEST_MAIN(TestBodyAlignment)
#include "tst_bodyalignment.moc"
