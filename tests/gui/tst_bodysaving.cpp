// SPDX-License-Identifier: GPL-3.0-or-later
// Saving result maps, run by scripts as a user would: the file names, the TIFF and text
// contents on a small map of known values, saves that write nothing and saves that fail and
// keep the earlier file, and the configuration window.
#include "acquisition/Tiff16Writer.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "batch/BatchCtrl.h"
#include "calibration/EShiftMapDialog.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"
#include "gui/SaveDataCfg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImageWriter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// Every script starts from the same configuration and the map of row 0, kind 1 selected, so
// that the rows of a table do not depend on each other.
const char *const baseline = "analyzer_select_analysis_mode 0\n"
                             "analyzer_select_image 0\nanalyzer_select_image_type 0\n"
                             "saveDataCfg_save_as_tiff\nsaveDataCfg_tiff_fix_scale 1\n"
                             "saveDataCfg_tiff_scale_min 0\nsaveDataCfg_tiff_scale_max 10\n"
                             "saveDataCfg_tiff_as_analyzed 1\nsaveDataCfg_tiff_float 0\n"
                             "saveDataCfg_text_as_csv\nsaveDataCfg_text_as_xyz\n";

// A file that can't be opened gives the same empty array as an empty one. Callers therefore check
// for content first or compare with text that isn't empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A map file read back as libtiff (and so ImageJ and Python) reads it: size, samples as
// doubles row by row (16-bit levels or 32-bit floats), ImageDescription.
struct TiffRead
{
    bool ok = false;
    QSize size;
    int bits = 0;
    int format = 0;
    QVector<double> samples;
    QByteArray description;
};

TiffRead readTiff(const QString &path)
{
    TiffRead r;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return r;
    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t bits = 0;
    uint16_t format = SAMPLEFORMAT_UINT;
    char *text = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1)
        r.description = text;
    r.size = QSize(int(w), int(h));
    r.bits = bits;
    r.format = format;
    r.ok = (bits == 16 || bits == 32) && w < 10000;
    std::vector<char> row(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h && r.ok; ++y) {
        r.ok = TIFFReadScanline(tif, row.data(), y) == 1;
        for (uint32_t x = 0; x < w && r.ok; ++x) {
            if (bits == 16) {
                quint16 v = 0;
                std::memcpy(&v, row.data() + 2 * x, 2);
                r.samples << v;
            } else {
                float v = 0;
                std::memcpy(&v, row.data() + 4 * x, 4);
                r.samples << double(v);
            }
        }
    }
    TIFFClose(tif);
    return r;
}

// NaN-aware: as texts.
QStringList texts(const QVector<double> &values)
{
    QStringList t;
    for (double v : values)
        t << QString::number(v);
    return t;
}

} // namespace

class TestBodySaving : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void defaultScaleIsTheMapsRange();
    void configurationWindow();
    void floatFlagRefused_data();
    void floatFlagRefused();
    void fileNames_data();
    void fileNames();
    void tiffContents_data();
    void tiffContents();
    void textLayouts_data();
    void textLayouts();
    void nothingWritten_data();
    void nothingWritten();
    void saveImageButton();

private:
    // Runs the baseline and then script, with %1 standing for a fresh empty folder; returns
    // the folder.
    QString runInFreshFolder(const QString &script);
    // The tests compare this whole list after a script, so it must hold the errors of that script
    // and none from earlier rows.
    QStringList errors() const { return BodyScript::errors(*body); }

    // Members are destroyed in reverse order, so the Body goes before the temporary folder its
    // files lie in is removed.
    QTemporaryDir data;
    // Numbers the folders f0, f1 and so on. runInFreshFolder and nothingWritten both count it up,
    // so no row finds files left by another.
    int folders = 0;
    std::unique_ptr<Body> body;
};

void TestBodySaving::initTestCase()
{
    const QString synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 16, 12, 20));
    body = std::make_unique<Body>();
    body->show();
    // Rows 0 and 1 are used with a file; row 2 has maps but no file, row 3 nothing.
    QVERIFY(BodyScript::run(*body,
        QString("analyzer_set_LCF_std 0 1 0 %1/refs/A.dat 0\n"
                "analyzer_set_LCF_std 1 1 0 %1/refs/B.dat 0")
            .arg(synth)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));

    // A 6 x 2 image scanned with boxes 3 pixels wide: 2 x 2 grid points, at x 1 and 4.
    const AnalyzeCond grid(6, 2, 1, 0, QRectF(0, 0, 6, 2), -1, -1);
    QCOMPARE(grid.columns(), 2);
    QCOMPARE(grid.rows(), 2);
    // Row 2's fraction map holds fractions.
    const double values[] = { 0.0, 5.0, 10.0, 2.5 };
    const double fractions[] = { 0.0, 0.25, 1.0, 0.5 };
    for (int row = 0; row < 3; ++row) {
        for (int kind = 0; kind < LCFReference::mapCount; ++kind) {
            Analyzed2DRes *map = body->analyzerWindow()->ref(row)->map(kind);
            QVERIFY(map->prepare(grid));
            AnalyzeCond walk = grid;
            walk.reset();
            int n = 0;
            const double *v = row == 2 && kind == 1 ? fractions : values;
            do {
                map->setData(walk.cx, walk.cy, walk.hw, walk.hh, v[n++]);
            } while (walk.next());
            map->genImg();
            QVERIFY(map->hasImg);
        }
    }
    // Row 2's edge-jump-share map is made on one-pixel boxes two apart along the first row,
    // holding 7, 8 and 9 at x 0, 2 and 4: the pixels of no box have no value.
    Analyzed2DRes *gapped = body->analyzerWindow()->ref(2)->map(0);
    QVERIFY(gapped->prepare(AnalyzeCond(6, 2, 0, 0, QRectF(0, 0, 5, 1), 2, 1)));
    for (int k = 0; k < 3; ++k)
        gapped->setData(2 * k, 0, 0, 0, 7.0 + k);
    gapped->genImg();
}

// Returns an empty string if the folder can't be made or the script can't be run, because QVERIFY
// can't be used in a function that returns a value. A command that fails inside the script does
// not show here, so callers also check errors().
QString TestBodySaving::runInFreshFolder(const QString &script)
{
    const QString dir = data.filePath(QString("f%1").arg(folders++));
    if (!QDir().mkpath(dir))
        return QString();
    // The folder is put into the script before the baseline goes in front. The row's commands come
    // last and so override the baseline settings.
    if (!BodyScript::run(*body, baseline + script.arg(dir)))
        return QString();
    return dir;
}

// Without "Fixed Scale", which a fresh window leaves unchecked, a fraction map spans the whole
// 16-bit range, and the file says what its levels stand for.
void TestBodySaving::defaultScaleIsTheMapsRange()
{
    const QString dir = data.filePath("defaults");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(BodyScript::run(*body,
        QString("analyzer_select_image 2\nanalyzer_select_image_type 0\n"
                "save_data_as_tiff %1/m.tif")
            .arg(dir)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const TiffRead tiff = readTiff(dir + "/m-2.tif");
    QVERIFY(tiff.ok);
    QCOMPARE(texts(tiff.samples), texts({ 0, 16383, 65535, 32767 }));
    QVERIFY2(tiff.description.endsWith("scale=map\nmin=0\nmax=1\n"), tiff.description);
}

void TestBodySaving::configurationWindow()
{
    SaveDataCfg *cfg = body->saveDataCfgWindow();
    QVERIFY(cfg);
    QVERIFY(!cfg->parent());
    QCOMPARE(cfg->windowTitle(), QString("Save Data Configuration"));
    auto radio = [cfg](const char *name) { return cfg->findChild<QRadioButton *>(name); };
    auto check = [cfg](const char *name) { return cfg->findChild<QCheckBox *>(name); };
    auto field = [cfg](const char *name) { return cfg->findChild<QLineEdit *>(name)->text(); };
    auto enabled = [cfg](const char *name) { return cfg->findChild<QFrame *>(name)->isEnabled(); };
    QVERIFY(radio("SaveAsTiff")->isChecked());
    QVERIFY(radio("DataCommaSeparated")->isChecked());
    QVERIFY(radio("DataXYVal")->isChecked());
    QVERIFY(!check("TiffFixedScale")->isChecked());
    QVERIFY(check("TiffAsAnalyzed")->isChecked());
    QVERIFY(!check("TiffFloat")->isChecked());
    QCOMPARE(check("TiffFloat")->text(), QString("32-bit float"));
    QCOMPARE(field("TiffScaleMin"), QString("0"));
    QCOMPARE(field("TiffScaleMax"), QString("10"));
    QVERIFY(enabled("TiffCfg"));
    QVERIFY(!enabled("TextCfg"));
    // The fields count only for a fixed scale of 16-bit levels.
    auto fieldOn
        = [cfg](const char *name) { return cfg->findChild<QLineEdit *>(name)->isEnabled(); };
    QVERIFY(!fieldOn("TiffScaleMin"));
    QVERIFY(BodyScript::run(*body, "saveDataCfg_tiff_fix_scale 1"));
    QVERIFY(fieldOn("TiffScaleMin") && fieldOn("TiffScaleMax"));
    QVERIFY(BodyScript::run(*body, "saveDataCfg_tiff_float 1"));
    QVERIFY(check("TiffFloat")->isChecked());
    QVERIFY(!fieldOn("TiffScaleMax") && !check("TiffFixedScale")->isEnabled());
    QVERIFY(BodyScript::run(*body, "saveDataCfg_tiff_float 0"));
    QVERIFY(fieldOn("TiffScaleMax") && check("TiffFixedScale")->isEnabled());

    body->findChild<QPushButton *>("SaveDataCfgB")->click();
    QVERIFY(cfg->isVisible());
    QVERIFY(BodyScript::run(*body,
        "saveDataCfg_save_as_text\nsaveDataCfg_text_as_ssv\nsaveDataCfg_text_as_vals\n"
        "saveDataCfg_tiff_scale_min 0.1234567\nsaveDataCfg_tiff_scale_max 1e6"));
    QVERIFY(radio("SaveAsTextData")->isChecked());
    QVERIFY(!enabled("TiffCfg"));
    QVERIFY(enabled("TextCfg"));
    QVERIFY(radio("DataSpaceSeparated")->isChecked());
    QVERIFY(radio("DataValValVal")->isChecked());
    QCOMPARE(field("TiffScaleMin"), QString("0.123457"));
    QCOMPARE(field("TiffScaleMax"), QString("1e+06"));

    // "Save Data" opens the dialog with the filters of the configuration.
    body->findChild<QPushButton *>("SaveData")->click();
    QVERIFY(body->saveDataDialog()->isVisible());
    QCOMPARE(body->saveDataDialog()->nameFilters(),
        QStringList({ "Data File (*.dat)", "Any Files (* *.*)" }));
    body->saveDataDialog()->hide();
    QVERIFY(BodyScript::run(*body, "saveDataCfg_save_as_tiff"));
    body->findChild<QPushButton *>("SaveData")->click();
    QCOMPARE(body->saveDataDialog()->nameFilters(),
        QStringList({ "Tiff File (*.tif)", "Any Files (* *.*)" }));
    body->saveDataDialog()->hide();
    cfg->hide();
}

void TestBodySaving::floatFlagRefused_data()
{
    QTest::addColumn<QString>("argument");
    QTest::newRow("2") << "2";
    QTest::newRow("word") << "yes";
    QTest::newRow("none") << "";
}

// A flag that is none: a clear line, and the box as it was, checked or not.
void TestBodySaving::floatFlagRefused()
{
    QFETCH(QString, argument);
    QCheckBox *box = body->saveDataCfgWindow()->findChild<QCheckBox *>("TiffFloat");
    for (const bool before : { false, true }) {
        box->setChecked(before);
        const QString command = QString("saveDataCfg_tiff_float %1").arg(argument).trimmed();
        QVERIFY(BodyScript::run(*body, command));
        QCOMPARE(errors(),
            QStringList { QString("Err: %1 : the 32-bit float flag must be 0 or 1, not \"%2\"")
                              .arg(command, argument) });
        QCOMPARE(box->isChecked(), before);
    }
    box->setChecked(false);
}

// A saved name is the given one without its suffix, then "-" and the number of the selected image.
// "Save all" adds row and kind instead, so x.png gives x-0-1.png for row 0, kind 1.
void TestBodySaving::fileNames_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("files");
    // Qt writes a TIFF picture only with its image-formats plugin; without it the bar of a
    // ".tif" name is the one file not written.
    const bool tiffPictures = QImageWriter::supportedImageFormats().contains("tif");
    // The bar comes first in the expected list because the listing is sorted by name and '-' sorts
    // before '.'.
    QTest::newRow("tiff, k 0") << "save_data %1/m.tif"
                               << (tiffPictures ? QStringList { "m-0--cBar.tif", "m-0.tif" }
                                                : QStringList { "m-0.tif" });
    // The given suffix decides the format of the colour bar, while the data file is a .tif
    // whatever the suffix.
    QTest::newRow("tiff, bar as png")
        << "save_data %1/m.png" << QStringList { "m-0--cBar.png", "m-0.tif" };
    QTest::newRow("tiff, k 1") << "analyzer_select_image 1\nsave_data %1/m.png"
                               << QStringList { "m-1--cBar.png", "m-1.tif" };
    // This command writes no colour bar, and the .dat suffix gives way to .tif.
    QTest::newRow("tiff alone, ext 2")
        << "analyzer_select_image 2\nsave_data_as_tiff %1/m.dat" << QStringList { "m-2.tif" };
    QTest::newRow("text") << "saveDataCfg_save_as_text\nsave_data %1/m.dat"
                          << QStringList { "m-0.dat" };
    QTest::newRow("text, suffix ignored")
        << "saveDataCfg_save_as_text\nsave_data %1/m.txt" << QStringList { "m-0.dat" };
    // Row 2 has maps but no file: it is not saved.
    QTest::newRow("all images") << "save_all_images %1/x.png"
                                << QStringList { "x-0-0.png", "x-0-1.png", "x-1-0.png",
                                       "x-1-1.png" };
}

void TestBodySaving::fileNames()
{
    QFETCH(QString, script);
    QFETCH(QStringList, files);
    const QString dir = runInFreshFolder(script);
    QVERIFY(!dir.isEmpty());
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), files);
}

// The end of the grid lines of the 2 x 2 grid of the maps.
#define GRID_2X2 "columns=2\nrows=2\n"

void TestBodySaving::tiffContents_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QVector<double>>("samples");
    // The description's lines after the map and its grid.
    QTest::addColumn<QByteArray>("tail");
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Values 0, 5, 10, 2.5 at the grid points, over 0 ... 10 unless said otherwise.
    QTest::newRow("as analysed") << "" << QSize(2, 2) << 16
                                 << QVector<double> { 0, 32767, 65535, 16383 }
                                 << QByteArray(GRID_2X2 "layout=boxes\nsample=uint16\nscale=fixed\n"
                                                        "min=0\nmax=10\n");
    QTest::newRow("image size") << "saveDataCfg_tiff_as_analyzed 0\n"
                                << QSize(6, 2) << 16
                                << QVector<double> { 0, 0, 0, 32767, 32767, 32767, 65535, 65535,
                                       65535, 16383, 16383, 16383 }
                                << QByteArray(GRID_2X2 "layout=pixels\nsample=uint16\nscale=fixed\n"
                                                       "min=0\nmax=10\n");
    QTest::newRow("fixed 0 ... 20")
        << "saveDataCfg_tiff_scale_max 20\n"
        << QSize(2, 2) << 16 << QVector<double> { 0, 16383, 32767, 8191 }
        << QByteArray(GRID_2X2 "layout=boxes\nsample=uint16\nscale=fixed\n"
                               "min=0\nmax=20\n");
    QTest::newRow("own range, fixed fields ignored")
        << "saveDataCfg_tiff_fix_scale 0\nsaveDataCfg_tiff_scale_min -3\n"
           "saveDataCfg_tiff_scale_max 20\n"
        << QSize(2, 2) << 16 << QVector<double> { 0, 32767, 65535, 16383 }
        << QByteArray(GRID_2X2 "layout=boxes\nsample=uint16\nscale=map\nmin=0\nmax=10\n");
    QTest::newRow("float, as analysed") << "saveDataCfg_tiff_float 1\n"
                                        << QSize(2, 2) << 32 << QVector<double> { 0, 5, 10, 2.5 }
                                        << QByteArray(GRID_2X2 "layout=boxes\nsample=float32\n");
    // The map's first grid row lies over the image's first row, the second over its second.
    QTest::newRow("float, image size")
        << "saveDataCfg_tiff_float 1\nsaveDataCfg_tiff_as_analyzed 0\n"
        << QSize(6, 2) << 32 << QVector<double> { 0, 0, 0, 5, 5, 5, 10, 10, 10, 2.5, 2.5, 2.5 }
        << QByteArray(GRID_2X2 "layout=pixels\nsample=float32\n");
    QTest::newRow("float, pixels of no box")
        << "saveDataCfg_tiff_float 1\nsaveDataCfg_tiff_as_analyzed 0\n"
           "analyzer_select_image 2\nanalyzer_select_image_type 1\n"
        << QSize(6, 2) << 32
        << QVector<double> { 7, none, 8, none, 9, none, none, none, none, none, none, none }
        << QByteArray("columns=3\nrows=1\nlayout=pixels\nsample=float32\n");
    QTest::newRow("float, one pixel per box")
        << "saveDataCfg_tiff_float 1\nanalyzer_select_image 2\nanalyzer_select_image_type 1\n"
        << QSize(3, 1) << 32 << QVector<double> { 7, 8, 9 }
        << QByteArray("columns=3\nrows=1\nlayout=boxes\nsample=float32\n");
}

// The file as ImageJ and Python read it: levels or values, and a description that tells the
// map, its grid and the range the levels stand for.
void TestBodySaving::tiffContents()
{
    QFETCH(QString, config);
    QFETCH(QSize, size);
    QFETCH(int, bits);
    QFETCH(QVector<double>, samples);
    QFETCH(QByteArray, tail);
    const QString dir = runInFreshFolder(config + "save_data_as_tiff %1/m.tif");
    QVERIFY(!dir.isEmpty());
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const QStringList written = QDir(dir).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    const TiffRead tiff = readTiff(dir + '/' + written.first());
    QVERIFY(tiff.ok);
    QCOMPARE(tiff.size, size);
    QCOMPARE(tiff.bits, bits);
    QCOMPARE(tiff.format, bits == 32 ? int(SAMPLEFORMAT_IEEEFP) : int(SAMPLEFORMAT_UINT));
    QCOMPARE(texts(tiff.samples), texts(samples));
    const QByteArray head = "program=Pellucidor\nversion=";
    QVERIFY2(tiff.description.startsWith(head), tiff.description);
    QVERIFY2(tiff.description.contains("\nname=LCF Ref "), tiff.description);
    QVERIFY2(tiff.description.endsWith("\n" + tail), tiff.description);
}

void TestBodySaving::textLayouts_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QByteArray>("text");
    // After the header's grid lines.
    QTest::newRow("csv, x y value")
        << "" << QByteArray("# layout=points\n1,0,0\n4,0,5\n1,1,10\n4,1,2.5\n");
    QTest::newRow("ssv, x y value")
        << "saveDataCfg_text_as_ssv\n"
        << QByteArray("# layout=points\n1 0 0\n4 0 5\n1 1 10\n4 1 2.5\n");
    QTest::newRow("csv, rows") << "saveDataCfg_text_as_vals\n"
                               << QByteArray("# layout=table\n\n0,5\n10,2.5\n");
    QTest::newRow("ssv, rows") << "saveDataCfg_text_as_ssv\nsaveDataCfg_text_as_vals\n"
                               << QByteArray("# layout=table\n\n0 5\n10 2.5\n");
}

void TestBodySaving::textLayouts()
{
    QFETCH(QString, config);
    QFETCH(QByteArray, text);
    const QString dir = runInFreshFolder(config + "saveDataCfg_save_as_text\nsave_data %1/m.dat");
    QVERIFY(!dir.isEmpty());
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
    const QByteArray written = contents(dir + "/m-0.dat");
    QVERIFY2(written.startsWith("# program=Pellucidor\n# version="), written);
    QVERIFY2(written.contains("\n# name=LCF Ref 2\n# values=data\n# image_width=6\n"), written);
    QVERIFY2(written.endsWith("\n# columns=2\n# rows=2\n" + text), written);
}

void TestBodySaving::nothingWritten_data()
{
    QTest::addColumn<QString>("script");
    // A read-only file of this name is there before the save, holding "earlier".
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");

    // Residual-absorption mode without a run selects no map.
    QTest::newRow("no map, tiff: the bar alone")
        << "analyzer_select_analysis_mode 1\nsave_data %1/m.png"
        << "" << QStringList { "m-0--cBar.png" } << "save_data %1/m.png"
        << "Nothing saved as %1/m-0.tif: no map selected";
    QTest::newRow("no map, tiff alone")
        << "analyzer_select_analysis_mode 1\nsave_data_as_tiff %1/m.tif"
        << "" << QStringList {} << "save_data_as_tiff %1/m.tif"
        << "Nothing saved as %1/m-0.tif: no map selected";
    // Row 3's maps were never filled.
    QTest::newRow("map without values, text")
        << "analyzer_select_image 3\nsaveDataCfg_save_as_text\nsave_data %1/m.dat"
        << "" << QStringList {} << "save_data %1/m.dat"
        << "Nothing saved as %1/m-3.dat: map LCF Ref 2 holds no values";
    QTest::newRow("map without values, float tiff")
        << "analyzer_select_image 3\nsaveDataCfg_tiff_float 1\nsave_data_as_tiff %1/m.tif"
        << "" << QStringList {} << "save_data_as_tiff %1/m.tif"
        << "Nothing saved as %1/m-3.tif: map LCF Ref 2 holds no values";
    QTest::newRow("read-only float tiff")
        << "saveDataCfg_tiff_float 1\nsave_data_as_tiff %1/m.tif"
        << "m-0.tif" << QStringList { "m-0.tif" } << "save_data_as_tiff %1/m.tif"
        << "Nothing saved as %1/m-0.tif: %1/m-0.tif is read-only";
    QTest::newRow("read-only tiff")
        << "save_data_as_tiff %1/m.tif"
        << "m-0.tif" << QStringList { "m-0.tif" } << "save_data_as_tiff %1/m.tif"
        << "Nothing saved as %1/m-0.tif: %1/m-0.tif is read-only";
    QTest::newRow("read-only text")
        << "saveDataCfg_save_as_text\nsave_data %1/m.dat"
        << "m-0.dat" << QStringList { "m-0.dat" } << "save_data %1/m.dat"
        << "Nothing saved as %1/m-0.dat: %1/m-0.dat is read-only";
    QTest::newRow("missing folder, tiff")
        << "save_data_as_tiff %1/none/m.tif"
        << "" << QStringList {} << "save_data_as_tiff %1/none/m.tif"
        << "Nothing saved as %1/none/m-0.tif: folder %1/none does not exist";
    QTest::newRow("missing folder, all images")
        << "save_all_images %1/none/x.png"
        << "" << QStringList {} << "save_all_images %1/none/x.png"
        << "Nothing saved as %1/none/x-0-0.png: folder %1/none does not exist";
}

void TestBodySaving::nothingWritten()
{
    QFETCH(QString, script);
    QFETCH(QString, earlier);
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    QFETCH(QString, message);
    // The folder is made here and not by runInFreshFolder, because the earlier file has to be in
    // it before the script runs.
    const QString dir = data.filePath(QString("f%1").arg(folders++));
    QVERIFY(QDir().mkpath(dir));
    if (!earlier.isEmpty()) {
        QFile f(dir + '/' + earlier);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
        f.close();
        // Write permission is dropped only after the text is in the file and it is closed.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
    MessageCapture log;
    QVERIFY(BodyScript::run(*body, baseline + script.arg(dir)));
    // The list must match exactly, so one failed command gives one error line. The log below may
    // hold other messages, so it is only searched for the reason.
    QCOMPARE(errors(), QStringList { QString("Err: %1 : nothing saved").arg(error.arg(dir)) });
    QVERIFY2(log.messages().contains(message.arg(dir)), qPrintable(log.messages().join('\n')));
    QCOMPARE(QDir(dir).entryList(QDir::Files, QDir::Name), files);
    if (!earlier.isEmpty())
        QCOMPARE(contents(dir + '/' + earlier), QByteArray("earlier"));
}

// "Save Image" opens a dialog whose accepted name gets what "save_image" writes: the picture
// and the colour bar, byte for byte.
void TestBodySaving::saveImageButton()
{
    const QString dir = data.filePath("pictures");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(BodyScript::run(*body,
        QString("load_I1_files_of_pattern new %1/I1/ *.tif\nseek_image 5\n"
                "save_image %2/script.png")
            .arg(data.filePath("synth"), dir)));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));

    body->findChild<QPushButton *>("SaveImage")->click();
    EShiftMapDialog *dialog = body->saveImageDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Accepted as the dialog's "Save" button does (QFileDialog keeps accept() protected).
    QDialog *asDialog = dialog;
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QStringList filters = dialog->nameFilters();
    QCOMPARE(filters.first(), QString("Image File (*.png)"));
    QCOMPARE(filters.last(), QString("Any Files (* *.*)"));
    if (QImageWriter::supportedImageFormats().contains("bmp"))
        QVERIFY(filters.join(' ').contains("*.bmp"));
    dialog->selectFile(dir + "/button.png");
    asDialog->accept();
    QVERIFY(!dialog->isVisible());
    QVERIFY(!contents(dir + "/script.png").isEmpty());
    QCOMPARE(contents(dir + "/button.png"), contents(dir + "/script.png"));
    QVERIFY(!contents(dir + "/script-cBar.png").isEmpty());
    QCOMPARE(contents(dir + "/button-cBar.png"), contents(dir + "/script-cBar.png"));
    // The saved bar is the bar's drawing, 600 rows high, with at least five tick marks right
    // of the strip (a tick is a run of dark rows in the tick column).
    const QImage savedBar(dir + "/script-cBar.png");
    ColorBar *bar = body->findChild<ColorBar *>();
    QVERIFY(bar);
    QCOMPARE(savedBar.height(), 600);
    QCOMPARE(savedBar.convertToFormat(QImage::Format_RGB32),
        bar->barPixmap().toImage().convertToFormat(QImage::Format_RGB32));
    int ticks = 0;
    bool inTick = false;
    for (int y = 0; y < savedBar.height(); ++y) {
        const bool dark = QColor(savedBar.pixel(ColorBar::stripWidth + 1, y)).lightness() < 100;
        ticks += dark && !inTick ? 1 : 0;
        inTick = dark;
    }
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

    // A name without a suffix is saved as PNG.
    body->findChild<QPushButton *>("SaveImage")->click();
    dialog->selectFile(dir + "/plain");
    asDialog->accept();
    QCOMPARE(contents(dir + "/plain.png"), contents(dir + "/script.png"));
    QCOMPARE(contents(dir + "/plain-cBar.png"), contents(dir + "/script-cBar.png"));
}

// QTEST_MAIN supplies main() with the application object that the widgets need. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestBodySaving)
#include "tst_bodysaving.moc"
