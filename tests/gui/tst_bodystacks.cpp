// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the two stacks of a synthetic measurement through batch scripts, as a user's
// script would: which frames arrive, with which energies, and that a script waits for each
// load to finish before it goes on.
#include "acquisition/ErrPoints.h"
#include "acquisition/Hdf5Picker.h"
#include "acquisition/Hdf5Stack.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/SelectImgDialog.h"
#include "app/Settings.h"
#include "batch/BatchCtrl.h"
#include "common/BodyScript.h"
#include "common/Hdf5Write.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Energy that the default file-name pattern finds in a synthetic file name.
double energyOfName(const QString &name)
{
    // The first group takes a fifth digit when there is one, and the underscore stands for the
    // decimal point: sample_08829_0000.tif gives "08829.0000", which is 8829. A name without the
    // pattern gives -1, which no frame of these tests has as its energy.
    const auto m = QRegularExpression("(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d").match(name);
    return m.hasMatch() ? m.captured().replace('_', '.').toDouble() : -1;
}

void writeImg(const QString &path, const QByteArray &exposure, int side = 2)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray comment = "BytesPerPixel=2,ExposureTime=" + exposure;
    QByteArray header(64, '\0');
    header[0] = 'I';
    header[1] = 'M';
    header[2] = char(comment.size());
    header[4] = char(side);
    header[6] = char(side);
    f.write(header + comment + QByteArray(2 * side * side, '\1'));
}

// Runs the program headless on a script; its exit status and what it wrote to stderr.
int runHeadless(const QString &script, const QStringList &more, QString &log)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("run.bat"));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(script.toUtf8());
    file.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(PELLUCIDOR_EXECUTABLE,
        QStringList { "-b", file.fileName(), "-x", "--quit-at-end", "-e" } + more);
    if (!p.waitForFinished(60000))
        return -1;
    log = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestBodyStacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void loadBothStacksByPattern();
    void cutSkipAndCalculatedEnergies();
    void loadModesAndClear();
    void exposureTimes();
    void badInput();
    void headlessScriptLoadsAndQuits();
    void errPointsOfTheConfiguration();
    void summaryBeforeTheNextCommand();
    void hdf5Stacks();
    void hdf5Measurement();
    void hdf5Picker();
    void hdf5SynthMeasurement();
    void nestedGroups_data();
    void nestedGroups();
    void lostFrames_data();
    void lostFrames();
    void energiesFromFileNumbers_data();
    void energiesFromFileNumbers();
    void i0Mismatch_data();
    void i0Mismatch();
    void folderWithOrWithoutSlash_data();
    void folderWithOrWithoutSlash();

private:
    // The QVERIFY ends only this helper, not the test that called it. A command that fails inside
    // a script is looked for in the batch log, as badInput does, and not in the result of this
    // call.
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script)); }
    // Finds a panel by its object name, SelectI1Files or SelectI0Files. An unknown name gives a
    // null pointer, which callers use without a check.
    SelectDataFiles *panel(const char *name) { return body->findChild<SelectDataFiles *>(name); }

    // Removed with everything in it when the test object goes. The tests share the folder, so
    // files written here need names that no other test uses.
    QTemporaryDir data;
    QString synth;
    // Sorted by name; entry i is the file expected as frame i of a full load.
    QStringList i1Names;
    std::unique_ptr<Body> body;
};

void TestBodyStacks::initTestCase()
{
    // hdf5SynthMeasurement runs the generator again with the same size, frame count and seed and
    // compares the results byte for byte, so these arguments must be changed in both places.
    synth = data.filePath("synth");
    QProcess p;
    p.start(PELLUCIDOR_SYNTH,
        { "--out", synth, "--width", "16", "--height", "12", "--frames", "20", "--seed", "3" });
    // False when the program cannot be started as well as when it takes longer than a minute; the
    // exit code means something only after this has passed.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The energies in the names have a fixed number of digits, so the order by name is also the
    // order by energy.
    i1Names = QDir(synth + "/I1").entryList({ "*.tif" }, QDir::Files, QDir::Name);
    QCOMPARE(i1Names.size(), 20);
}

void TestBodyStacks::init()
{
    // Qt Test calls this before each test function, so every test starts with empty stacks and the
    // default panel settings.
    body = std::make_unique<Body>();
}

void TestBodyStacks::cleanup()
{
    body.reset();
}

void TestBodyStacks::loadBothStacksByPattern()
{
    // Record how many I1 frames had arrived whenever the log grew: the I0 load must be
    // logged only after every I1 frame is in.
    auto *log = body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs");
    // -1 means that the command has not been seen in the log yet. The slot stores a count only
    // while the value is negative, so later log lines cannot overwrite the count taken when the
    // command first appeared.
    int i1AtI0Command = -1;
    connect(log, &QPlainTextEdit::textChanged, this, [&] {
        if (i1AtI0Command < 0 && log->toPlainText().contains("load_I0_files_of_pattern"))
            i1AtI0Command = body->i1Frames().size();
    });
    // The mixed case of the command, and of NEW in the second line, checks that neither depends on
    // case. The second pattern of the I0 load must not change the number of frames found.
    run(QString("LOAD_I1_FILES_OF_PATTERN new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern NEW %1/I0/ *.tif *.img\n")
            .arg(synth));
    // A script that went on while the I1 load was still running would give a smaller number here.
    QCOMPARE(i1AtI0Command, 20);
    QCOMPARE(body->i1Frames().size(), 20);
    QCOMPARE(body->i0Frames().size(), 20);
    for (int i = 0; i < 20; ++i) {
        const TiffData *f = body->i1Frames().at(i);
        QCOMPARE(QFileInfo(f->fileName).fileName(), i1Names.at(i));
        QCOMPARE(f->energy, energyOfName(i1Names.at(i)));
        QCOMPARE(f->width, 16);
        QCOMPARE(f->height, 12);
        // Frame i of both stacks must have the same energy, or a sample image would be paired with
        // the wrong incident intensity.
        QCOMPARE(body->i0Frames().at(i)->energy, f->energy);
    }
    QCOMPARE(body->imageWidth(), 16);
    QCOMPARE(body->imageHeight(), 12);
    QCOMPARE(panel("SelectI1Files")->count(), 20);
    // After a load the last file of the list is the current one, index 19 of 20.
    QCOMPARE(panel("SelectI1Files")->currentIndex(), 19);
    QCOMPARE(panel("SelectI0Files")->count(), 20);
    QCOMPARE(panel("SelectI1Files")->energyAt(3), energyOfName(i1Names.at(3)));
}

void TestBodyStacks::cutSkipAndCalculatedEnergies()
{
    // The settings have to come before the load, which applies them as it builds the list. Cutting
    // two files in front and one at the end leaves 2 to 18, and every third of these gives six
    // files.
    run(QString("cut_f_i1 2\ncut_l_i1 1\nskip_i1 3\n"
                "eng_by_calc_i1 1\neng_calc_disp_unit_i1 0\neng_calc_even_in_eng_i1 1\n"
                "eng_calc_base_i1 8000\neng_calc_delta_i1 0.5\n"
                "load_I1_files_of_pattern new %1/I1/ *.tif\n")
            .arg(synth));
    // Files 2, 5, … 17 of 20 (the last one is cut); energies from the file numbers.
    QCOMPARE(body->i1Frames().size(), 6);
    for (int k = 0; k < 6; ++k) {
        // The calculated energy uses the file's number in the whole folder, not its place among
        // the chosen files: for k = 1 the file number is 5 and the energy 8000 + 0.5 * 5 = 8002.5.
        const int fNo = 2 + 3 * k;
        QCOMPARE(QFileInfo(body->i1Frames().at(k)->fileName).fileName(), i1Names.at(fNo));
        QCOMPARE(body->i1Frames().at(k)->energy, 8000 + 0.5 * fNo);
    }
    // The I0 panel kept its own settings.
    QCOMPARE(panel("SelectI0Files")->cutFirst(), 0);
    // A skip of 1 takes every file, so the 3 set for I1 has not reached this panel.
    QCOMPARE(panel("SelectI0Files")->skip(), 1);
}

void TestBodyStacks::loadModesAndClear()
{
    const QString a = synth + "/I1/" + i1Names.at(0);
    const QString b = synth + "/I1/" + i1Names.at(1);
    // The second command adds b and then a once more, and a file that is already in the stack is
    // not dropped: 1 + 2 = 3 frames. The last command names no file and must leave the stack
    // unchanged.
    run(QString("load_I1_files New %1\nload_I1_files add %2 %1\nload_I1_files add\n").arg(a, b));
    QCOMPARE(body->i1Frames().size(), 3);
    QCOMPARE(body->i1Frames().at(1)->fileName, b);
    QCOMPARE(panel("SelectI1Files")->count(), 3);
    // With new, the three earlier frames are replaced and not added to.
    run(QString("load_I1_files new %1\n").arg(b));
    QCOMPARE(body->i1Frames().size(), 1);
    run("clear_I1_files\n");
    QVERIFY(body->i1Frames().isEmpty());
    QCOMPARE(panel("SelectI1Files")->count(), 0);
}

void TestBodyStacks::exposureTimes()
{
    QTemporaryDir dir;
    // The first two files state the same time in two ways, 50 ms and 0.05 s; the third differs.
    // This separates a comparison of times from a comparison of texts.
    writeImg(dir.filePath("a_08000_0000.img"), "50 ms");
    writeImg(dir.filePath("b_08001_0000.img"), "0.05");
    writeImg(dir.filePath("c_08002_0000.img"), "100 ms");
    auto *exp = panel("SelectI0Files")->findChild<QLineEdit *>("ExpTime");
    // The patterns leave out the third file, so all the times read agree and the field stays
    // white.
    run(QString("load_I0_files_of_pattern new %1/ a* b*\n").arg(dir.path()));
    QCOMPARE(exp->text(), QString("50"));
    QCOMPARE(exp->styleSheet(), QString("background-color: rgb(255, 255, 255);"));
    // Without a pattern all three files are taken. The time of 100 ms does not replace the 50
    // shown; only the field's colour tells that the files disagree.
    run(QString("load_I0_files_of_pattern new %1/\n").arg(dir.path()));
    QCOMPARE(body->i0Frames().size(), 3);
    QCOMPARE(exp->text(), QString("50"));
    QCOMPARE(exp->styleSheet(), QString("background-color: rgb(255, 192, 192);"));
}

void TestBodyStacks::badInput()
{
    // A garbage file among the images, a pattern that is no regular expression, a folder that
    // does not exist and a cut beyond the list: each load still completes.
    QTemporaryDir dir;
    QFile::copy(synth + "/I1/" + i1Names.at(0), dir.filePath(i1Names.at(0)));
    QFile garbage(dir.filePath(i1Names.at(1)));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("MM\0*garbage");
    garbage.close();
    QFile::copy(synth + "/I1/" + i1Names.at(2), dir.filePath(i1Names.at(2)));
    run(QString("set_i1_energy_pattern ([\n"
                "load_I1_files_of_pattern new %1/\n"
                "load_I0_files_of_pattern new /nonexistent/\n"
                "cut_f_i0 50\n"
                "load_I0_files_of_pattern new %2/I0/\n")
            .arg(dir.path(), synth));
    QCOMPARE(body->i1Frames().size(), 2);
    QCOMPARE(body->i1Frames().at(0)->energy, 0.0); // the file number
    QCOMPARE(body->i1Frames().at(1)->energy, 2.0);
    QVERIFY(body->i0Frames().isEmpty());
    // The script is told which loads brought nothing, which lost a frame, and which energies
    // are file numbers.
    const QStringList errors = body->batchWindow()
                                   ->findChild<QPlainTextEdit *>("BatchLogs")
                                   ->toPlainText()
                                   .split('\n')
                                   .filter(QRegularExpression("^Err: "));
    const QString i1Load = QString("Err: load_I1_files_of_pattern new %1/ : ").arg(dir.path());
    QCOMPARE(errors,
        QStringList({ i1Load + "1 of 3 frames missing: their files could not be read",
            i1Load
                + "2 of 2 frames have their file numbers as energies: no match of the pattern "
                  "\"([\" in their names",
            "Err: load_I0_files_of_pattern new /nonexistent/ : no frame loaded",
            QString("Err: load_I0_files_of_pattern new %1/I0/ : no frame loaded").arg(synth) }));
}

void TestBodyStacks::headlessScriptLoadsAndQuits()
{
    QTemporaryDir dir;
    QFile script(dir.filePath("load.bat"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QString(":let d %1\n"
                         "load_I1_files_of_pattern new $d$/I1/ *.tif\n"
                         "load_I0_files_of_pattern new $d$/I0/ *.tif\n"
                         ":echo loaded\n"
                         "seek_image 5\n"
                         "select_region 2 2 10 8\n"
                         "zoom_in\n"
                         "save_image %2/a.png\n"
                         "select_disp_image 1\n"
                         "save_image_w_num %2/b.png 3\n"
                         "quit\n"
                         ":echo never\n")
                     .arg(synth, dir.path())
                     .toUtf8());
    script.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(PELLUCIDOR_EXECUTABLE, { "-b", script.fileName(), "-x", "-e" });
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(
        log.contains("I1 stack: 20 frames of 16 x 12 loaded, 8829 to 9279 eV"), qPrintable(log));
    QVERIFY(log.contains("I0 stack: 20 frames of 16 x 12 loaded, 8829 to 9279 eV"));
    QVERIFY(log.indexOf("I1 stack: 20 frames") < log.indexOf("echo loaded"));
    QVERIFY(!log.contains("echo never"));
    QCOMPARE(QImage(dir.filePath("a.png")).size(), QSize(8, 6));
    QCOMPARE(QImage(dir.filePath("a-cBar.png")).size(), QSize(ColorBar().pictureWidth(), 600));
    QCOMPARE(QImage(dir.filePath("b-3.png")).size(), QSize(8, 6));
    QCOMPARE(QImage(dir.filePath("b-3-cBar.png")).size(), QSize(ColorBar().pictureWidth(), 600));
    QVERIFY(QImage(dir.filePath("a.png")) != QImage(dir.filePath("b-3.png")));
}

void TestBodyStacks::errPointsOfTheConfiguration()
{
    // The generator's list names hot (65535) and dead (0) pixels of the I1 images.
    ErrPoints listed;
    QVERIFY(listed.read(synth + "/errpoints.dat"));
    QVERIFY(!listed.points().isEmpty());
    // The parameters are global to the process, so they are copied before the change and put back
    // afterwards.
    const ParamList saved = globalParams();
    globalParams().addEntry("errpoints", synth + "/errpoints.dat", QString(), QString());
    // The list is read from the parameters when a Body is built, so the one made by init, before
    // the entry was added, has to be replaced.
    body = std::make_unique<Body>();
    // Put back before the first check that follows, because a failing QVERIFY returns at once and
    // would leave the entry to the Bodies of later tests.
    globalParams() = saved;
    QVERIFY(mainErrPoints().enabled());
    // The stacks' own lists stay off until the user turns them on.
    QVERIFY(!panel("SelectI1Files")->errPoints().enabled());
    QCOMPARE(panel("SelectI1Files")->errPoints().points(), listed.points());

    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth));
    // This list is also shared by the whole process and is turned off again before the checks. The
    // script has waited for the load by now, and the frames keep their corrected samples without
    // the list.
    mainErrPoints().setEnabled(false);
    QCOMPARE(body->i1Frames().size(), 20);
    for (const TiffData *f : body->i1Frames()) {
        // Starting values that any sample replaces: the loops find the range from the samples
        // themselves, independently of the stored minValue and maxValue.
        double hi = 0;
        double lo = 1e300;
        for (int y = 0; y < f->height; ++y) {
            for (int x = 0; x < f->width; ++x) {
                hi = qMax(hi, f->value(x, y));
                lo = qMin(lo, f->value(x, y));
            }
        }
        // The listed pixels hold their neighbours' mean, and the range is that of the
        // corrected samples.
        for (const QPoint &p : listed.points()) {
            const double v = f->value(p.x(), p.y());
            QVERIFY2(v > 0 && v < 65535,
                qPrintable(QString("(%1, %2) %3").arg(p.x()).arg(p.y()).arg(v)));
        }
        QCOMPARE(f->maxValue, hi);
        QCOMPARE(f->minValue, lo);
        QVERIFY(f->maxValue < 65535);
    }
}

void TestBodyStacks::summaryBeforeTheNextCommand()
{
    MessageCapture capture;
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n:echo next").arg(synth));
    const QStringList lines = capture.messages();
    // With a regular expression, indexOf needs the whole entry to match, hence the trailing ".*".
    // It gives -1 when nothing matches; a missing "echo next" would also give -1 and fail the
    // comparison below, since summary is at least 0.
    const int summary = lines.indexOf(QRegularExpression("^I1 stack: 20 frames.*"));
    QVERIFY(summary >= 0);
    QVERIFY(summary < lines.indexOf("echo next"));
}

namespace {

// The argument counts through the whole dataset, frame by frame and row by row, so pixel (x, y) of
// frame k is 1000 + 192 k + 16 y + x. Every sample of four frames differs, up to 1767, and a
// swapped axis or a wrong slice shows up.
quint16 hdf5Sample(size_t i)
{
    return quint16(1000 + i);
}
// The files hold keV while the frames hold eV, so the tests multiply by 1000: entry 3 is 8.98 here
// and 8980 in the frame.
double hdf5Energy(size_t i)
{
    return 8.95 + 0.01 * double(i); // keV
}

} // namespace

// A stack from an HDF5 file: one frame per slice, in order, with the energies of the file's
// list; a file, dataset or energy list that does not fit is an error of the script and
// leaves the stack as it was.
void TestBodyStacks::hdf5Stacks()
{
    using Hdf5Write::Layout;
    const QString file = data.filePath("stack.h5");
    QVERIFY(Hdf5Write::writeDataset(file, "/exchange/data", H5T_STD_U16LE, H5T_NATIVE_UINT16,
        { 4, 12, 16 }, Layout::Gzip, hdf5Sample));
    QVERIFY(Hdf5Write::writeDataset(file, "/exchange/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE,
        { 4 }, Layout::Contiguous, hdf5Energy));
    QVERIFY(Hdf5Write::writeDataset(
        file, "/short", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 3 }, Layout::Contiguous, hdf5Energy));
    QVERIFY(Hdf5Write::writeDataset(
        file, "/nan", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 4 }, Layout::Contiguous,
        +[](size_t i) { return i == 1 ? std::nan("") : hdf5Energy(i); }));
    QVERIFY(Hdf5Write::writeDataset(file, "/flat", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 12, 16 },
        Layout::Contiguous, hdf5Sample));

    MessageCapture capture;
    run(QString("load_I1_hdf5 new %1 /exchange/data /exchange/energy\n"
                "load_I0_hdf5 new %1 /exchange/data\n"
                "load_I1_hdf5 new %1 /exchange/data /short\n"
                "load_I1_hdf5 new %1 /exchange/data /nan\n"
                "load_I1_hdf5 new %1 /flat\n"
                "load_I1_hdf5 add %1/none /exchange/data\n")
            .arg(file));
    QCOMPARE(body->i1Frames().size(), 4);
    QCOMPARE(body->i0Frames().size(), 4);
    for (int k = 0; k < 4; ++k) {
        const TiffData *f = body->i1Frames().at(k);
        QCOMPARE(f->fileName, QString("%1:/exchange/data[%2]").arg(file).arg(k));
        QCOMPARE(f->energy, hdf5Energy(size_t(k)) * 1000);
        QCOMPARE(f->value(0, 0), double(1000 + k * 12 * 16));
        QCOMPARE(f->value(15, 11), double(1000 + k * 12 * 16 + 191));
    }
    QCOMPARE(body->imageWidth(), 16);
    QCOMPARE(body->imageHeight(), 12);
    // The panels list the frames, with the file's energies.
    QCOMPARE(panel("SelectI1Files")->count(), 4);
    QCOMPARE(panel("SelectI1Files")->energyAt(3), hdf5Energy(3) * 1000);
    QCOMPARE(panel("SelectI0Files")->count(), 4);
    // The I0 stack without energies took its file numbers; the refusals name their reasons.
    QCOMPARE(BodyScript::errors(*body),
        QStringList({ QString("Err: load_I0_hdf5 new %1 /exchange/data : 4 of 4 frames have "
                              "their file numbers as energies: no match of the pattern "
                              "\"(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d\" in their names")
                          .arg(file),
            QString("Err: load_I1_hdf5 new %1 /exchange/data /short : HDF5 stack not loaded: 3 "
                    "energies in /short for 4 frames")
                .arg(file),
            QString("Err: load_I1_hdf5 new %1 /exchange/data /nan : HDF5 stack not loaded: the "
                    "energies in /nan hold no number at entry 1 of 4")
                .arg(file),
            QString("Err: load_I1_hdf5 new %1 /flat : HDF5 stack not loaded: dataset /flat has 2 "
                    "dimensions, not 3")
                .arg(file),
            QString("Err: load_I1_hdf5 add %1/none /exchange/data : HDF5 stack not loaded: cannot "
                    "open %1/none: Not a directory")
                .arg(file) }));
    QVERIFY(capture.messages().contains(
        QString("HDF5 stack not read: 3 energies in /short for 4 frames")));
    QVERIFY(capture.messages().contains(
        QString("HDF5 stack not read: dataset /flat has 2 dimensions, not 3")));
    QVERIFY(capture.messages().contains(
        QString("I1 stack: 4 frames of 16 x 12 loaded, 8950 to 8980 eV")));
}

// A whole measurement in either layout: the data as I1, the white field as I0 (a single white
// frame at every energy), the mean of the dark frames as the dark image, and the script goes on
// only when both stacks are in. What is no measurement leaves everything as it was.
void TestBodyStacks::hdf5Measurement()
{
    using Hdf5Write::Layout;
    using Hdf5Write::writeDataset;
    const auto u16 = H5T_STD_U16LE;
    const auto mem16 = H5T_NATIVE_UINT16;
    const auto white = [](size_t i) { return quint16(30000 + i); };
    // Dark frame k: 100 + 2k in every pixel; the mean of three is 102.
    const auto darkSample = [](size_t i) { return quint16(100 + 2 * (i / (12 * 16))); };
    const QString exchange = data.filePath("exchange.h5");
    QVERIFY(writeDataset(
        exchange, "/exchange/data", u16, mem16, { 4, 12, 16 }, Layout::Gzip, hdf5Sample));
    QVERIFY(writeDataset(
        exchange, "/exchange/data_white", u16, mem16, { 4, 12, 16 }, Layout::Contiguous, +white));
    QVERIFY(writeDataset(exchange, "/exchange/data_dark", u16, mem16, { 3, 12, 16 },
        Layout::Contiguous, +darkSample));
    QVERIFY(writeDataset(exchange, "/exchange/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 4 },
        Layout::Contiguous, hdf5Energy));
    const QString flat = data.filePath("flat.h5");
    QVERIFY(
        writeDataset(flat, "/img_xanes", u16, mem16, { 4, 12, 16 }, Layout::Chunked, hdf5Sample));
    QVERIFY(writeDataset(flat, "/img_bkg", u16, mem16, { 1, 12, 16 }, Layout::Contiguous, +white));
    const QString twoWhites = data.filePath("twowhites.h5");
    QVERIFY(writeDataset(
        twoWhites, "/img_xanes", u16, mem16, { 4, 12, 16 }, Layout::Contiguous, hdf5Sample));
    QVERIFY(
        writeDataset(twoWhites, "/img_bkg", u16, mem16, { 2, 12, 16 }, Layout::Contiguous, +white));
    const QString plain = data.filePath("plain.h5");
    QVERIFY(
        writeDataset(plain, "/data", u16, mem16, { 4, 12, 16 }, Layout::Contiguous, hdf5Sample));
    const auto darkName = [this] { return body->findChild<QLabel *>("DarkFileName")->text(); };

    MessageCapture capture;
    run(QString("load_hdf5_measurement %1\n").arg(exchange));
    QCOMPARE(body->i1Frames().size(), 4);
    QCOMPARE(body->i0Frames().size(), 4);
    for (int k = 0; k < 4; ++k) {
        const TiffData *i0 = body->i0Frames().at(k);
        QCOMPARE(i0->fileName, QString("%1:/exchange/data_white[%2]").arg(exchange).arg(k));
        QCOMPARE(i0->energy, hdf5Energy(size_t(k)) * 1000);
        QCOMPARE(body->i1Frames().at(k)->energy, i0->energy);
        QCOMPARE(i0->value(0, 0), double(30000 + k * 12 * 16));
    }
    QVERIFY(body->darkFrame());
    QCOMPARE(body->darkFrame()->value(0, 0), 102.0);
    QCOMPARE(body->darkFrame()->value(15, 11), 102.0);
    QCOMPARE(darkName(), QString("exchange.h5:/exchange/data_dark"));
    QVERIFY(BodyScript::errors(*body).isEmpty());

    // The flat layout with one white frame, no dark frames and no energies: the panels' rules
    // give the energies, the same to both stacks, and the earlier dark image goes.
    run(QString("load_hdf5_measurement %1\n").arg(flat));
    QCOMPARE(body->i1Frames().size(), 4);
    QCOMPARE(body->i0Frames().size(), 4);
    for (int k = 0; k < 4; ++k) {
        const TiffData *i0 = body->i0Frames().at(k);
        QCOMPARE(i0->fileName, QString("%1:/img_bkg[0]").arg(flat));
        QCOMPARE(i0->value(3, 2), double(30000 + 2 * 16 + 3));
        QCOMPARE(i0->energy, body->i1Frames().at(k)->energy);
    }
    QVERIFY(!body->darkFrame());
    QVERIFY(darkName().isEmpty());

    run(QString("load_hdf5_measurement %1\n"
                "load_hdf5_measurement %2\n"
                "load_hdf5_measurement %3\n"
                "load_hdf5_measurement\n")
            .arg(exchange + "-none", plain, twoWhites));
    QCOMPARE(body->i1Frames().size(), 4);
    QCOMPARE(body->i0Frames().size(), 4);
    QCOMPARE(body->i0Frames().at(0)->fileName, QString("%1:/img_bkg[0]").arg(flat));
    const QString error("Err: load_hdf5_measurement %1 : HDF5 measurement not loaded: %2");
    QCOMPARE(BodyScript::errors(*body),
        QStringList(
            { error.arg(exchange + "-none",
                  QString("cannot open %1: No such file or directory").arg(exchange + "-none")),
                error.arg(plain,
                    plain
                        + " has neither /exchange/data with /exchange/data_white nor /img_xanes "
                          "with /img_bkg"),
                error.arg(twoWhites, "2 white frames in /img_bkg for 4 frames"),
                QString("Err: load_hdf5_measurement : HDF5 measurement not loaded: needs FILE") }));
    QVERIFY(capture.messages().contains(
        QString("HDF5 measurement not read: 2 white frames in /img_bkg for 4 frames")));
    QVERIFY(capture.messages().contains(
        QString("HDF5 measurement not read: %1 has neither /exchange/data with "
                "/exchange/data_white nor /img_xanes with /img_bkg")
            .arg(plain)));
}

// A panel's dialog given one HDF5 file asks for its datasets, with the panel's part of a
// measurement and the layout's energies chosen in advance; accepting loads the stack.
void TestBodyStacks::hdf5Picker()
{
    using Hdf5Write::Layout;
    const QString file = data.filePath("picked.nxs");
    const auto white = [](size_t i) { return quint16(30000 + i); };
    QVERIFY(Hdf5Write::writeDataset(file, "/img_xanes", H5T_STD_U16LE, H5T_NATIVE_UINT16,
        { 4, 12, 16 }, Layout::Contiguous, hdf5Sample));
    QVERIFY(Hdf5Write::writeDataset(file, "/img_bkg", H5T_STD_U16LE, H5T_NATIVE_UINT16,
        { 4, 12, 16 }, Layout::Contiguous, +white));
    QVERIFY(Hdf5Write::writeDataset(
        file, "/X_eng", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 4 }, Layout::Contiguous, hdf5Energy));
    QVERIFY(Hdf5Write::writeDataset(
        file, "/other", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 4 }, Layout::Contiguous, hdf5Energy));

    SelectDataFiles *i0Panel = panel("SelectI0Files");
    Q_EMIT i0Panel->fileDialog()->filesSelected({ file });
    // Listed away from the window's thread, the datasets come a moment later.
    QTRY_VERIFY(i0Panel->hdf5Picker());
    Hdf5Picker *picker = i0Panel->hdf5Picker();
    const auto box = [&picker](const char *name) { return picker->findChild<QComboBox *>(name); };
    QCOMPARE(box("Hdf5Dataset")->count(), 2);
    QCOMPARE(picker->dataset(), QString("/img_bkg"));
    QCOMPARE(box("Hdf5Energies")->count(), 3);
    QCOMPARE(picker->energyDataset(), QString("/X_eng"));
    picker->accept();
    QTRY_COMPARE(body->i0Frames().size(), 4);
    QCOMPARE(body->i0Frames().at(3)->fileName, QString("%1:/img_bkg[3]").arg(file));
    QCOMPARE(body->i0Frames().at(3)->energy, hdf5Energy(3) * 1000);

    // The I1 panel offers the sample's frames; without energies the panel's rules apply.
    SelectDataFiles *i1Panel = panel("SelectI1Files");
    Q_EMIT i1Panel->fileDialog()->filesSelected({ file });
    QTRY_VERIFY(i1Panel->hdf5Picker());
    picker = i1Panel->hdf5Picker();
    QCOMPARE(picker->dataset(), QString("/img_xanes"));
    box("Hdf5Energies")->setCurrentIndex(0);
    QVERIFY(picker->energyDataset().isEmpty());
    picker->accept();
    QTRY_COMPARE(body->i1Frames().size(), 4);
    QCOMPARE(body->i1Frames().at(0)->fileName, QString("%1:/img_xanes[0]").arg(file));
    QVERIFY(!body->i1Frames().at(0)->energyFromFile);
}

// The generator's HDF5 files of the measurement made as TIFF files in initTestCase: either
// layout gives the spectrum of the TIFF stacks with their dark image, byte for byte.
void TestBodyStacks::hdf5SynthMeasurement()
{
    const QString h5 = data.filePath("synth-h5");
    QProcess p;
    // Same size, frame count and seed as in initTestCase, so only the file format differs.
    p.start(PELLUCIDOR_SYNTH,
        { "--out", h5, "--width", "16", "--height", "12", "--frames", "20", "--seed", "3",
            "--format", "hdf5" });
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // A file that cannot be opened gives an empty array, which the loop below rejects before it
    // compares.
    const auto spectrum = [this](const QString &name) {
        QFile file(data.filePath(name + "-T.dat"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    body->clearDark();
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\n")
            .arg(synth));
    // The TIFF loads bring no dark image, so it is chosen separately before the spectrum is saved.
    // A measurement file sets or removes the dark image itself, so this one does not carry over
    // into the loop.
    body->selectedDark(synth + "/dark.tif");
    QVERIFY(body->darkFrame());
    // The position is part of the text, so each spectrum is taken at the same pixel, and after its
    // load has finished.
    const QString save("move_position 7 5\nsave_spectra %1\n");
    run(save.arg(data.filePath("tiff")));
    for (const char *name : { "exchange", "flat" }) {
        run(QString("load_hdf5_measurement %1/%2.h5\n").arg(h5, name)
            + save.arg(data.filePath(name)));
        QVERIFY(BodyScript::errors(*body).isEmpty());
        QCOMPARE(body->i1Frames().size(), 20);
        QCOMPARE(body->i0Frames().size(), 20);
        QVERIFY(!spectrum(name).isEmpty());
        QCOMPARE(spectrum(name), spectrum("tiff"));
    }
}

void TestBodyStacks::nestedGroups_data()
{
    QTest::addColumn<bool>("headless"); // else in this process, the checker given 1 s
    QTest::addRow("a time limit closes the program") << true;
    QTest::addRow("the checker's own limit") << false;
}

// A file of 2 000 nested groups keeps the HDF5 library busy far beyond any limit. The window
// never waits for it: a run's time limit closes the program in time, and the reason named is
// the library's, not the layout's.
void TestBodyStacks::nestedGroups()
{
    QFETCH(bool, headless);
    const QString file = data.filePath("nested.h5");
    if (!QFile::exists(file))
        QVERIFY(Hdf5Write::writeNestedGroups(file, 2000));
    const QString script = QString("load_hdf5_measurement %1\n").arg(file);
    if (headless) {
        QString log;
        QCOMPARE(runHeadless(script, { "--time-limit", "2" }, log), 3);
        QVERIFY2(log.contains(QString("HDF5 measurement not read: the HDF5 library had not "
                                      "finished reading %1 after")
                                  .arg(file)),
            qPrintable(log));
        // Closed by the run itself, not by the watchdog behind it.
        QVERIFY(!log.contains("has not closed; ending it"));
        return;
    }
    Hdf5Stack::setCheckSeconds(1);
    run(script);
    Hdf5Stack::setCheckSeconds(30);
    QCOMPARE(BodyScript::errors(*body),
        QStringList { QString("Err: load_hdf5_measurement %1 : HDF5 measurement not loaded: the "
                              "HDF5 library did not finish reading %1 within 1 s")
                          .arg(file) });
    QVERIFY(body->i1Frames().isEmpty());
}

void TestBodyStacks::lostFrames_data()
{
    QTest::addColumn<QString>("lost"); // per file of six: '.' kept, 'd' deleted, 't' truncated
    QTest::addColumn<QString>("error"); // after "Err: <command> : "

    QTest::newRow("two deleted") << ".d..d."
                                 << "2 of 6 frames missing: their files could not be read";
    QTest::newRow("one truncated, one deleted")
        << "t..d.."
        << "2 of 6 frames missing: their files could not be read";
    QTest::newRow("all deleted") << "dddddd"
                                 << "no frame loaded";
}

// A stack whose files went missing or were cut: the frames that could be read stay, and the
// script is told how many are missing, which fails a headless run.
void TestBodyStacks::lostFrames()
{
    QFETCH(QString, lost);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < lost.size(); ++i) {
        const QString name = dir.filePath(i1Names.at(i));
        files.append(name);
        if (lost.at(i) == 'd')
            continue;
        QVERIFY(QFile::copy(synth + "/I1/" + i1Names.at(i), name));
        if (lost.at(i) == 't') {
            QFile f(name);
            QVERIFY(f.resize(f.size() / 2));
        }
    }
    const QString command = "load_I1_files new " + files.join(' ');
    QString log;
    QCOMPARE(runHeadless(command + "\n", {}, log), 1);
    QVERIFY2(log.contains(QString("Err: %1 : %2").arg(command, error)), qPrintable(log));
    const int kept = lost.count('.');
    if (kept > 0)
        QVERIFY(log.contains(QString("I1 stack: %1 frames of 16 x 12 loaded").arg(kept)));
}

void TestBodyStacks::energiesFromFileNumbers_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("calculated"); // energies calculated from the file numbers
    QTest::addColumn<QString>("error"); // empty: none

    const QString noMatch = "%1 of 3 frames have their file numbers as energies: no match of the "
                            "pattern \"(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d\" in their names";
    QTest::newRow("no name matches")
        << QStringList { "a.img", "b.img", "c.img" } << false << noMatch.arg(3);
    QTest::newRow("one name does not match") << QStringList { "a_08000_0000.img", "b.img",
        "c_08002_0000.img" } << false << noMatch.arg(1);
    QTest::newRow("every name matches") << QStringList { "a_08000_0000.img", "b_08001_0000.img",
        "c_08002_0000.img" } << false << "";
    QTest::newRow("calculated on purpose")
        << QStringList { "a.img", "b.img", "c.img" } << true << "";
}

// Energies that fell back to file numbers because a name did not match the pattern are told:
// one line for the stack, the summary line, and the script's error; the frames stay.
void TestBodyStacks::energiesFromFileNumbers()
{
    QFETCH(QStringList, names);
    QFETCH(bool, calculated);
    QFETCH(QString, error);
    QTemporaryDir dir;
    for (const QString &name : names)
        writeImg(dir.filePath(name), "50 ms");
    MessageCapture capture;
    // Later lines take the status bar over: every message it showed is kept.
    QSignalSpy shown(body->statusBar(), &QStatusBar::messageChanged);
    run(QString("eng_by_calc_i1 %1\nload_I1_files_of_pattern new %2/\n")
            .arg(calculated ? 1 : 0)
            .arg(dir.path()));
    QCOMPARE(body->i1Frames().size(), 3);
    const QString command = QString("load_I1_files_of_pattern new %1/").arg(dir.path());
    QCOMPARE(BodyScript::errors(*body),
        error.isEmpty() ? QStringList()
                        : QStringList { QString("Err: %1 : %2").arg(command, error) });
    const QStringList lines = capture.startingWith("I1 stack: ");
    QCOMPARE(lines.size(), error.isEmpty() ? 1 : 2);
    if (!error.isEmpty()) {
        QCOMPARE(lines.first(), "I1 stack: " + error);
        QVERIFY(shown.contains(QVariantList { "I1 stack: " + error }));
        QVERIFY2(lines.last().endsWith(
                     QString("(%1 energies are file numbers)").arg(error.section(' ', 0, 0))),
            qPrintable(lines.last()));
    }
}

void TestBodyStacks::i0Mismatch_data()
{
    QTest::addColumn<QStringList>("i0Names"); // "<name> <side>"; the I1 stack: three of side 2
    QTest::addColumn<QString>("why"); // empty: the stacks fit

    const QStringList same { "a_08000_0000.img 2", "b_08001_0000.img 2", "c_08002_0000.img 2" };
    QTest::newRow("fitting") << same << "";
    QTest::newRow("image size") << QStringList { "a_08000_0000.img 2", "b_08001_0000.img 3",
        "c_08002_0000.img 2" } << "I0 frame 1 is 3 x 3 pixels, the I1 frames 2 x 2";
    QTest::newRow("frame count") << QStringList(same.mid(0, 2)) << "2 I0 frames for 3 I1 frames";
    QTest::newRow("energies") << QStringList { "a_08000_0000.img 2", "b_08001_5000.img 2",
        "c_08002_0000.img 2" } << "I0 frame 1 is at 8001.5 eV, I1 frame 1 at 8001 eV";
}

// An I0 stack that cannot be used frame by frame with the I1 stack is named when the second
// of the two has loaded, and every run that divides by it refuses it while "Use I0" is on.
void TestBodyStacks::i0Mismatch()
{
    QFETCH(QStringList, i0Names);
    QFETCH(QString, why);
    QTemporaryDir i1Dir;
    QTemporaryDir i0Dir;
    for (const char *name : { "a_08000_0000.img", "b_08001_0000.img", "c_08002_0000.img" })
        writeImg(i1Dir.filePath(name), "50 ms");
    for (const QString &entry : i0Names)
        writeImg(i0Dir.filePath(entry.section(' ', 0, 0)), "50 ms", entry.section(' ', 1).toInt());
    MessageCapture capture;
    run(QString("load_I1_files_of_pattern new %1/\nload_I0_files_of_pattern new %2/\n")
            .arg(i1Dir.path(), i0Dir.path()));
    const QStringList lines = capture.startingWith("The I0 stack does not fit");
    QCOMPARE(lines,
        why.isEmpty() ? QStringList()
                      : QStringList { "The I0 stack does not fit the I1 stack: " + why });

    const QString refusal
        = "Err: analyzer_exec_ra : the I0 stack does not fit the I1 stack: " + why;
    run("Use_I0 1\nselect_region 0 0 1 1\nanalyzer_exec_ra\n");
    QVERIFY2(BodyScript::errors(*body).contains(refusal) == !why.isEmpty(),
        qPrintable(BodyScript::errors(*body).join('\n')));
    // Without I0 the runs do not read it.
    run("Use_I0 0\nanalyzer_exec_ra\n");
    QVERIFY(BodyScript::errors(*body).filter("does not fit").isEmpty());
}

void TestBodyStacks::folderWithOrWithoutSlash_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("with /") << "/";
    QTest::newRow("without /") << "";
}

// The folder of "load_I1_files_of_pattern" is taken with or without its final separator.
void TestBodyStacks::folderWithOrWithoutSlash()
{
    QFETCH(QString, suffix);
    run(QString("load_I1_files_of_pattern new %1/I1%2 *.tif\n").arg(synth, suffix));
    QVERIFY(BodyScript::errors(*body).isEmpty());
    QCOMPARE(body->i1Frames().size(), 20);
    QCOMPARE(body->i1Frames().at(4)->fileName, synth + "/I1/" + i1Names.at(4));
}

// Creates the QApplication that the widgets need and runs the test slots in the order of their
// declaration.
QTEST_MAIN(TestBodyStacks)
#include "tst_bodystacks.moc"
