// SPDX-License-Identifier: GPL-3.0-or-later
// Every save of the main window into a full file system and into a missing folder, on a small
// synthetic measurement: the earlier files of the names stay byte for byte, no temporary file
// is left, the debug log names the reason, and a script gets its error line.
#include "acquisition/Analyzer2.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "common/BodyScript.h"
#include "common/FullDisk.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How a row saves: by a script, or by the buttons of the writers that have no command and
// write fixed names into the working folder.
enum Way { Script, SumUp, DarkCheck, FlatDark };

// Each save starts from the same configuration: row 0's first map selected, TIFF with a fixed
// scale, normalised spectra for the series.
const char *const baseline = "analyzer_select_analysis_mode 0\n"
                             "analyzer_select_image 0\nanalyzer_select_image_type 0\n"
                             "saveDataCfg_save_as_tiff\nsaveDataCfg_tiff_fix_scale 1\n"
                             "saveDataCfg_tiff_as_analyzed 1\nsaveDataCfg_tiff_float 0\n"
                             "saveDataCfg_text_as_csv\nsaveDataCfg_text_as_xyz\n"
                             "select_save_each_kind 0\n";

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray earlier(const QString &name)
{
    return "earlier " + name.toUtf8() + '\n';
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fullDisk_data();
    void fullDisk();
    void missingFolder_data();
    void missingFolder();

private:
    static void writers(bool withFixedNames);
    // Saves the row's way into folder, which is the working folder for the fixed names; false
    // when the save could not be tried or reported success.
    bool saveFails(Way way, const QString &script, const QString &folder);
    QStringList errors() const { return BodyScript::errors(*body); }

    QTemporaryDir data;
    std::unique_ptr<Body> body;
};

void TestFullDisk::initTestCase()
{
    const QString synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 16, 12, 20));
    body = std::make_unique<Body>();
    body->show();
    QVERIFY(BodyScript::run(*body,
        QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                "load_I0_files_of_pattern new %1/I0/ *.tif\nUse_I0 1\n"
                "calib_load_map %1/truth/shift.emp\n"
                "analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
                "analyzer_set_LCF_std 1 1 0 %1/refs/B.dat 0\n"
                "set_band_w 2\nset_band_h 2\nselect_region 2 1 12 11\nmove_position 8 6\n"
                "sumup_add 0 20")
            .arg(synth)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(body->i1Frames().size(), 20);

    // Maps of known values stand for an LCF run.
    const AnalyzeCond grid(16, 12, 2, 2, QRectF(2, 1, 10, 10), -1, -1);
    for (int row = 0; row < 2; ++row) {
        for (int kind = 0; kind < LCFReference::mapCount; ++kind) {
            Analyzed2DRes *map = body->analyzerWindow()->ref(row)->map(kind);
            QVERIFY(map->prepare(grid));
            AnalyzeCond walk = grid;
            walk.reset();
            double v = 0;
            do {
                map->setData(walk.cx, walk.cy, walk.hw, walk.hh, v += 2.5);
            } while (walk.next());
            map->genImg();
        }
    }
}

void TestFullDisk::writers(bool withFixedNames)
{
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("script"); // %1 is the folder written into
    QTest::addColumn<QStringList>("files"); // what the save would replace
    QTest::addColumn<QString>("error"); // the script's error line, or the refusal

    const QString nothing = QStringLiteral("Err: %1 : nothing saved");
    const auto command = [&](const char *row, const QString &script, const QStringList &files) {
        QTest::newRow(row) << int(Script) << script << files
                           << nothing.arg(script.section('\n', -1));
    };
    command("picture and colour bar", "save_image %1/p.png", { "p-cBar.png", "p.png" });
    command("picture with a number", "save_image_w_num %1/p.png 3", { "p-3-cBar.png", "p-3.png" });
    command("maps of the used rows", "save_all_images %1/x.png",
        { "x-0-0.png", "x-0-1.png", "x-1-0.png", "x-1-1.png" });
    command("map as TIFF with its bar", "save_data %1/m.png", { "m-0--cBar.png", "m-0.tif" });
    command("map as TIFF", "save_data_as_tiff %1/m.tif", { "m-0.tif" });
    command("map as 32-bit float TIFF", "saveDataCfg_tiff_float 1\nsave_data_as_tiff %1/m.tif",
        { "m-0.tif" });
    command("map as text", "saveDataCfg_save_as_text\nsave_data %1/m.dat", { "m-0.dat" });
    command("spectra of the plot", "save_spectra %1/s.dat", { "s-T.dat", "s.png" });
    command("spectrum of every box", "save_each_spectrum %1/e.dat", { "e.dat" });
    command("energy-shift map", "calib_save_map %1/shift.emp", { "shift.emp" });
    if (!withFixedNames)
        return;
    QTest::newRow("sum-up picture") << int(SumUp) << QString() << QStringList { "sumUpImg.png" }
                                    << "nothing saved as sumUpImg.png: No space left on device";
    QTest::newRow("dark-check tables")
        << int(DarkCheck) << QString()
        << QStringList { "dark-allDarkPointNums.dat", "dark-allDarkPoints-onlyInErrPs.dat",
               "dark-allDarkPoints-onlyInPs1.dat", "dark-allDarkPoints.dat", "dark-hg-all.dat" }
        << "nothing saved as the dark-check tables: No space left on device";
    QTest::newRow("flat and dark")
        << int(FlatDark) << QString() << QStringList { "dark.dat", "flat.dat" }
        << "nothing saved as flat.dat and dark.dat: No space left on "
           "device";
}

bool TestFullDisk::saveFails(Way way, const QString &script, const QString &folder)
{
    if (way == Script)
        return BodyScript::run(*body, baseline + script.arg(folder)) && !errors().isEmpty();
    const QString before = QDir::currentPath();
    if (!QDir::setCurrent(folder))
        return false;
    bool saved = true;
    if (way == SumUp)
        saved = body->doSumUp();
    else if (way == DarkCheck)
        saved = body->darkCheck();
    else
        saved = body->saveFlatDark();
    QDir::setCurrent(before);
    return !saved;
}

void TestFullDisk::fullDisk_data()
{
    writers(true);
}

void TestFullDisk::fullDisk()
{
    QFETCH(int, way);
    QFETCH(QString, script);
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    FullDisk disk;
    QString why;
    if (!disk.mount(&why))
        QSKIP(qPrintable(why));
    for (const QString &name : files)
        QVERIFY(disk.put(name, earlier(name)));
    QVERIFY(disk.fill());

    MessageCapture log;
    QVERIFY(saveFails(Way(way), script, disk.path()));
    if (way == Script)
        QCOMPARE(errors(), QStringList { error.arg(disk.path()) });
    else
        QCOMPARE(body->statusBar()->currentMessage(), error);
    // The first file that could not be written names the reason.
    const QStringList reasons = log.startingWith("Nothing saved as " + disk.path() + '/');
    QVERIFY2(!reasons.isEmpty() && reasons.first().endsWith(": No space left on device"),
        qPrintable(log.messages().join('\n')));
    QCOMPARE(disk.files(), files);
    for (const QString &name : files)
        QCOMPARE(contents(disk.filePath(name)), earlier(name));
}

void TestFullDisk::missingFolder_data()
{
    writers(false);
}

void TestFullDisk::missingFolder()
{
    QFETCH(int, way);
    QFETCH(QString, script);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString missing = dir.filePath("none");
    MessageCapture log;
    QVERIFY(saveFails(Way(way), script, missing));
    QCOMPARE(errors(), QStringList { error.arg(missing) });
    const QString reason = ": folder " + missing + " does not exist";
    const QStringList reasons = log.startingWith("Nothing saved as " + missing + '/');
    QVERIFY2(!reasons.isEmpty() && reasons.first().endsWith(reason),
        qPrintable(log.messages().join('\n')));
    QVERIFY(!QFileInfo::exists(missing));
}

QTEST_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
