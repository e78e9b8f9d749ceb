// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the synthetic measurement generator and reads its files back by the rules of the
// program's readers. The physics is checked by the end-to-end tests, not here, except for the
// edge jumps of the two-element measurement, which the images must show as the README states.
// The HDF5 files are read with the program's own readers, beside the TIFF files of the same
// arguments.
#include "acquisition/FileEnergyRule.h"
#include "acquisition/Hdf5Stack.h"
#include "acquisition/TiffData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <hdf5.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Width and height differ, so that swapped axes show up in the layout checks. The image is kept
// small because most data sets are generated at this size.
constexpr int width = 24;
constexpr int height = 16;
constexpr int frames = 30;
// In eV times angstrom, so energies come out in eV when the lattice spacing is in angstrom.
constexpr double hc = 12398.424360387684;
// Must match the value that the angles in the files were made with. Pi in full differs by 3e-11 of
// its value, which moves an energy of 9000 eV by about 2.6e-7 eV, more than the 1e-8 eV allowed in
// the angle checks.
constexpr double degreePi = 3.1415926535;
// The two-element set: the fewest frames it takes, and enough pixels that a region's mean
// jump is known to a few thousandths despite the counting noise.
constexpr int twoEdgeWidth = 48;
constexpr int twoEdgeHeight = 24;
constexpr int twoEdgeFrames = 150;
// Mean level of the dark image, which tiffLayout confirms. It has to come off both intensities
// before their logarithm is taken.
constexpr double darkCounts = 100.0;

// The defaults describe a failed run, so a program that did not start cannot pass for a successful
// one.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the generator to its end and collects both output streams. PELLUCIDOR_SYNTH is the
// program's path, supplied by the build as a string literal.
Run runSynth(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(PELLUCIDOR_SYNTH), args);
    Run run;
    // False for a program that did not start, took longer than two minutes or crashed. The exit
    // code has a meaning only when this is true, so the callers check it first.
    run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Arguments shared by the sets that are compared with each other. Callers append further options
// to the returned list.
QStringList sizeArgs(const QString &out, const QString &format, const QString &seed = "1")
{
    return { "--out", out, "--width", QString::number(width), "--height", QString::number(height),
        "--frames", QString::number(frames), "--format", format, "--seed", seed };
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Empty lines are dropped, so indexes into the result count the lines with content and a final
// newline adds no entry.
QStringList lines(const QString &path)
{
    return QString::fromLatin1(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// simplified() turns tabs and runs of blanks into single blanks, so the position of a word does
// not depend on how the columns are padded.
QStringList items(const QString &line)
{
    return line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The energy that the program's first built-in file-name pattern finds in a file name.
double energyFromName(const QString &name, bool *found)
{
    // Four or five digits, an underscore and four digits: "sample_08979_5000.tif" gives
    // "08979_5000" and so 8979.5 eV. Without a match the text is empty, the energy is 0 and *found
    // tells the difference.
    static const QRegularExpression pattern(QStringLiteral("(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d"));
    const QRegularExpressionMatch match = pattern.match(name);
    *found = match.hasMatch();
    QString text = match.captured(0).toUpper();
    text.replace(QLatin1Char('_'), QLatin1Char('.'));
    text.remove(QStringLiteral("KEV"));
    text.remove(QStringLiteral("EV"));
    return text.toDouble();
}

// Sorted by name, which is also the order of the energies. The tests use the index in this list as
// the frame number.
QStringList imageFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// ok is true only for 16-bit images with one sample per pixel of which every row could be read.
// The samples lie row by row, pixel (x, y) at y * width + x.
struct Tiff
{
    bool ok = false;
    quint32 width = 0;
    quint32 height = 0;
    quint16 bits = 0;
    quint16 samplesPerPixel = 0;
    quint16 compression = 0;
    quint16 photometric = 0;
    std::vector<quint16> samples;
};

Tiff readTiff(const QString &path)
{
    Tiff t;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // The fields are still at their defaults here, so the caller sees ok == false and no samples.
    if (!tif)
        return t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    // The defaulted call returns the value that the TIFF standard gives to an absent tag; the
    // plain one would leave the field at 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    // Decided before the buffer is made, because the buffer and the row reads assume two bytes per
    // pixel.
    t.ok = t.bits == 16 && t.samplesPerPixel == 1;
    if (t.ok) {
        t.samples.resize(std::size_t(t.width) * t.height);
        // Each row goes straight to its place in the buffer. The first row that cannot be read
        // clears ok, and that also ends the loop.
        for (quint32 row = 0; t.ok && row < t.height; ++row)
            t.ok = TIFFReadScanline(tif, t.samples.data() + std::size_t(row) * t.width, row) == 1;
    }
    TIFFClose(tif);
    return t;
}

// Samples of a ".img" file, read by its header; empty when the header and the size disagree.
std::vector<quint16> readImgSamples(const QByteArray &data)
{
    // The fixed header has 64 bytes, and nothing in it may be read from shorter data.
    if (data.size() < 64)
        return {};
    const int commentLength = qFromLittleEndian<quint16>(data.constData() + 2);
    const int w = qFromLittleEndian<quint16>(data.constData() + 4);
    const int h = qFromLittleEndian<quint16>(data.constData() + 6);
    // The comment stands between header and samples, and its length is part of the sum. At 24 x 16
    // the samples take 768 bytes, so the file has 832 bytes plus the comment.
    if (data.size() != 64 + commentLength + 2 * w * h)
        return {};
    std::vector<quint16> samples(std::size_t(w) * h);
    qFromLittleEndian<quint16>(data.constData() + 64 + commentLength, w * h, samples.data());
    return samples;
}

using Map = std::vector<std::vector<double>>;

// Gives map[y][x], one line per row. The split is at single blanks, so a doubled or trailing blank
// yields an empty item. An item that is no number empties the whole result, and the size checks of
// the callers then fail.
Map readMap(const QString &path)
{
    Map map;
    for (const QString &line : lines(path)) {
        std::vector<double> row;
        for (const QString &item : line.split(QLatin1Char(' '))) {
            bool ok = false;
            row.push_back(item.toDouble(&ok));
            if (!ok)
                return {};
        }
        map.push_back(row);
    }
    return map;
}

// Points of a two-column spectrum file, read as the program reads them.
std::vector<std::pair<double, double>> readTwoColumn(const QString &path)
{
    // Comment lines and lines with fewer than two words are skipped, so a header needs no
    // treatment of its own.
    std::vector<std::pair<double, double>> points;
    for (const QString &line : lines(path)) {
        const QStringList it = items(line);
        if (it.size() >= 2 && !it[0].startsWith(QLatin1Char('#')))
            points.emplace_back(it[0].toDouble(), it[1].toDouble());
    }
    return points;
}

// Energy and ln(I0/I1) per data row of a "9809" file, read as the program reads them.
std::vector<std::pair<double, double>> read9809(const QString &path)
{
    std::vector<std::pair<double, double>> points;
    const QStringList all = lines(path);
    // Only a file that starts with "9809" is taken for this format; anything else gives no points.
    if (all.isEmpty() || !all.first().simplified().startsWith(QLatin1String("9809")))
        return points;
    // The lattice spacing to use when the header has no "D=" entry.
    double d = 3.13553;
    bool data = false;
    for (const QString &line : all) {
        const QStringList it = items(line);
        if (!data) {
            // Stops one word early, because the value is the word after "D=".
            for (int i = 0; i + 1 < it.size(); ++i) {
                if (it[i] == QLatin1String("D="))
                    d = it[i + 1].toDouble();
            }
            // The "Offset" line is the last of the header. The continue below also skips the line
            // itself, so the data start with the next one.
            data = !it.isEmpty() && it[0] == QLatin1String("Offset");
            continue;
        }
        if (it.size() < 5)
            continue;
        const double theta = it[1].toDouble();
        const double i0 = it[3].toDouble();
        const double i1 = it[4].toDouble();
        // Bragg's law, E = hc / (2 d sin theta): with d = 3.13553 an angle of 12.72 degrees is
        // about 8979 eV. Intensities whose product is not positive have no usable logarithm and
        // give 1.
        points.emplace_back(hc / (2.0 * d * std::sin(theta * degreePi / 180.0)),
            i0 * i1 > 0 ? std::log(i0 / i1) : 1.0);
    }
    return points;
}

std::vector<QPoint> readErrPoints(const QString &path, int *sizeW, int *sizeH)
{
    std::vector<QPoint> points;
    for (const QString &line : lines(path)) {
        // A size line discards the points read before it, so the result belongs to the last size
        // in the file. Without such a line the two sizes keep what the caller put in.
        if (line.startsWith(QLatin1String("# Size"))) {
            const QStringList it = items(line.mid(6));
            *sizeW = it.value(0).toInt();
            *sizeH = it.value(1).toInt();
            points.clear();
            continue;
        }
        // Cuts a comment off the end of the line. Without one, indexOf gives -1 and left(-1)
        // returns the whole line.
        const QStringList it = items(line.left(line.indexOf(QLatin1Char('#'))));
        if (it.size() >= 2)
            points.emplace_back(it[0].toInt(), it[1].toInt());
    }
    return points;
}

// Region A is a strip on the left with a single limit; B and C are discs at indexes 1 and 2, so
// index 0 of both arrays stays unused.
struct Regions
{
    bool ok = false;
    double pureALimit = 0;
    double radius[3] = {};
    QPointF centre[3];
};

// The pure regions as the README states them.
Regions readRegions(const QString &readme)
{
    // ok is set only when all three regions were found. The patterns follow the README word by
    // word, so a change of its wording has to be made here too.
    Regions r;
    const QString text = QString::fromUtf8(readAll(readme));
    const QString number = QStringLiteral("([-+0-9.e]+)");
    const QRegularExpressionMatch a = QRegularExpression(
        QStringLiteral("pure A: every pixel whose centre x \\+ 0\\.5 lies left of ") + number)
                                          .match(text);
    if (!a.hasMatch())
        return r;
    r.pureALimit = a.captured(1).toDouble();
    for (int c = 1; c < 3; ++c) {
        // The letter is 'A' + c, so B for 1 and C for 2. Radius, x and y of the centre are the
        // three captured numbers.
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral("pure %1: every pixel whose centre lies within ")
                                     .arg(QLatin1Char('A' + c))
                + number + QStringLiteral(" pixels of \\(") + number + QStringLiteral(", ") + number
                + QStringLiteral("\\)"))
                  .match(text);
        if (!m.hasMatch())
            return r;
        r.radius[c] = m.captured(1).toDouble();
        r.centre[c] = QPointF(m.captured(2).toDouble(), m.captured(3).toDouble());
    }
    r.ok = true;
    return r;
}

// Which pure region the pixel lies in by the README's description, or -1. Pixels within a
// hair of a border count as outside, so that rounding cannot decide.
int pureRegionOf(const Regions &r, int x, int y)
{
    // A pixel counts by its centre. With a limit of 8 for A, column 7 has its centre at 7.5 and is
    // inside, while column 8 at 8.5 is not.
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    if (cx < r.pureALimit - 1e-9)
        return 0;
    for (int c = 1; c < 3; ++c) {
        const double dx = cx - r.centre[c].x();
        const double dy = cy - r.centre[c].y();
        if (std::sqrt(dx * dx + dy * dy) < r.radius[c] - 1e-9)
            return c;
    }
    return -1;
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order, and the lists are compared with each other and hashed in
    // sequence. Paths are relative, so sets in different folders can be compared.
    files.sort();
    return files;
}

// The name part of an image file at a whole number of eV: 8999 -> "08999_0000".
QString wholeEnergyTag(int energy)
{
    return QStringLiteral("%1_0000").arg(energy, 5, 10, QLatin1Char('0'));
}

// SHA-256 over every file below root: its relative path, a newline, its bytes, in name order.
QByteArray treeDigest(const QString &root, const QStringList &files)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &file : files) {
        // With the path in the hash, a renamed file changes the digest just as a changed byte
        // does.
        hash.addData(file.toUtf8() + '\n');
        hash.addData(readAll(root + '/' + file));
    }
    return hash.result().toHex();
}

// The noise-free jump of one edge as the README states it at dE = 20 eV:
// dmut = self J_edge + other J_otherEdge + constant.
struct JumpLaw
{
    bool ok = false;
    double self = 0;
    double other = 0;
    double constant = 0;
    double perUnit = 0; // the rounded value of the "expected dmut per unit J" line
};

// The README writes each sign apart from its number, so sign and size are captured separately and
// joined below. "- 0.001 J_Zn" gives other = -0.001.
JumpLaw readJumpLaw(const QString &readme, const QString &element, const QString &otherElement)
{
    JumpLaw law;
    const QString text = QString::fromUtf8(readAll(readme));
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("dmut_%1\\(20 eV\\) = (\\S+) J_%1 ([-+]) (\\S+) J_%2 "
                                            "([-+]) (\\S+)\\n")
                                 .arg(element, otherElement))
              .match(text);
    const QRegularExpressionMatch unit = QRegularExpression(
        QStringLiteral("Expected dmut per unit J_%1 at dE = 20 eV: (\\S+) ").arg(element))
                                             .match(text);
    // Both lines of the README must be there. Otherwise ok stays false, and the zeros are not to
    // be used.
    if (!m.hasMatch() || !unit.hasMatch())
        return law;
    law.self = m.captured(1).toDouble();
    law.other = m.captured(3).toDouble() * (m.captured(2) == QLatin1String("-") ? -1 : 1);
    law.constant = m.captured(5).toDouble() * (m.captured(4) == QLatin1String("-") ? -1 : 1);
    law.perUnit = unit.captured(1).toDouble();
    law.ok = true;
    return law;
}

} // namespace

// initTestCase generates one data set per format, the two-element set and the standard, all below
// one temporary folder. The other slots read these sets and must not alter them, since several
// compare them byte by byte. Slots that need other arguments write to a folder of their own beside
// them.
class TestSynth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void fileSet_data();
    void fileSet();
    void sameArgumentsSameBytes_data();
    void sameArgumentsSameBytes();
    void otherSeedOtherNoiseOnly();

    void truthMaps();
    void pureRegionsArePure_data();
    void pureRegionsArePure();

    void tiffLayout();
    void badPixelsAreTheListedOnes();
    void imgLayout();
    void textLayout();
    void formatsHoldTheSameCounts();
    void hdf5FileSet();
    void hdf5Stacks_data();
    void hdf5Stacks();
    void hdf5Layouts_data();
    void hdf5Layouts();
    void hdf5Energies_data();
    void hdf5Energies();

    void referenceSpectraReadBack();
    void scanFileGivesFrameEnergies();
    void energyShiftMapReadsBackAsTruth();
    void defaultBytesArePinned();
    void driftIsListed();

    void standardSharesTheOptics();
    void standardImagesArePureA();

    void twoEdgeFileSet();
    void twoEdgeEnergies_data();
    void twoEdgeEnergies();
    void twoEdgeJumps_data();
    void twoEdgeJumps();

    void help();
    void badArguments_data();
    void badArguments();

private:
    // The folder of a data set. The argument is also used for names that are no formats, such as
    // "cu-zn" and "standard".
    QString set(const QString &format) const { return dir.filePath(format); }

    QTemporaryDir dir;
    // Since the HDF5 set was written: a second run must come a clock second later, so that a
    // time stamp in the files would show.
    QElapsedTimer sinceHdf5;
};

void TestSynth::initTestCase()
{
    QVERIFY(dir.isValid());
    // A failure here makes Qt Test skip all other slots, which could not work without the sets.
    // HDF5 has to stay last in the list, because the clock started below measures the time since
    // that set was written.
    for (const QString format : { "tiff", "img", "text", "hdf5" }) {
        const Run run = runSynth(sizeArgs(set(format), format));
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    }
    sinceHdf5.start();
    // Seed and format are left at their defaults; the tests of this set read TIFF files from it.
    const Run run = runSynth({ "--out", set("cu-zn"), "--edges", "cu-zn", "--width",
        QString::number(twoEdgeWidth), "--height", QString::number(twoEdgeHeight), "--frames",
        QString::number(twoEdgeFrames) });
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    // The same size, frames and seed as the TIFF set, so that the two differ by the sample alone.
    const Run standard = runSynth(sizeArgs(set("standard"), "tiff") << "--sample"
                                                                    << "standard");
    QVERIFY2(standard.finished && standard.exitCode == 0, standard.err.constData());
}

void TestSynth::fileSet_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("tiff") << "tiff"
                          << ".tif";
    QTest::newRow("img") << "img"
                         << ".img";
    QTest::newRow("text") << "text"
                          << ".dat";
}

void TestSynth::fileSet()
{
    QFETCH(QString, format);
    QFETCH(QString, suffix);
    const QString root = set(format);
    // The size of a missing file is 0, so this covers absent and empty files alike.
    for (const char *name : { "README", "dark.tif", "errpoints.dat", "std.dat", "scan9809.dat",
             "refs/A.dat", "refs/B.dat", "refs/C.dat", "refs/A_9809.dat", "truth/fraction_A.txt",
             "truth/fraction_B.txt", "truth/fraction_C.txt", "truth/shift.txt", "truth/jump.txt",
             "truth/shift.emp" })
        QVERIFY2(QFileInfo(root + '/' + name).size() > 0, name);

    const QStringList i1 = imageFiles(root + "/I1");
    const QStringList i0 = imageFiles(root + "/I0");
    QCOMPARE(i1.size(), frames);
    QCOMPARE(i0.size(), frames);
    std::vector<double> energies;
    // I1 and I0 are paired by their place in the sorted lists, and the energies in the two names
    // have to agree.
    for (int i = 0; i < frames; ++i) {
        QVERIFY2(i1[i].startsWith("sample_") && i1[i].endsWith(suffix), qPrintable(i1[i]));
        QVERIFY2(i0[i].startsWith("i0_") && i0[i].endsWith(suffix), qPrintable(i0[i]));
        bool found1 = false;
        bool found0 = false;
        const double e1 = energyFromName(i1[i], &found1);
        const double e0 = energyFromName(i0[i], &found0);
        QVERIFY(found1 && found0);
        QCOMPARE(e0, e1);
        // Sorting by name is sorting by energy.
        if (!energies.empty())
            QVERIFY2(e1 > energies.back(), qPrintable(i1[i]));
        energies.push_back(e1);
    }
    // The Cu K edge at 8979 eV less 150 and plus 300.
    QCOMPARE(energies.front(), 8829.0);
    QCOMPARE(energies.back(), 9279.0);
    // The steps are finest across the edge.
    double finest = 1e9;
    double finestAt = 0;
    for (int i = 1; i < frames; ++i) {
        // Strictly smaller, so the first of several equally fine steps is the one remembered.
        if (energies[i] - energies[i - 1] < finest) {
            finest = energies[i] - energies[i - 1];
            finestAt = energies[i];
        }
    }
    QVERIFY(finestAt > 8950 && finestAt < 9010);
    // A uniform grid would also have its finest step somewhere, so the step must be smaller than
    // those at both ends.
    QVERIFY(finest < energies[1] - energies[0]);
    QVERIFY(finest < energies[frames - 1] - energies[frames - 2]);
}

void TestSynth::sameArgumentsSameBytes_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("tiff") << "tiff";
    QTest::newRow("hdf5") << "hdf5";
}

void TestSynth::sameArgumentsSameBytes()
{
    QFETCH(QString, format);
    // Waits until 1.1 seconds have passed since the first HDF5 set, a little more than one tick of
    // a clock that counts seconds. TIFF rows need no wait.
    if (format == QLatin1String("hdf5") && sinceHdf5.elapsed() < 1100)
        QTest::qSleep(int(1100 - sinceHdf5.elapsed()));
    const QString again = dir.filePath(format + "-again");
    const Run run = runSynth(sizeArgs(again, format));
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QStringList files = filesBelow(set(format));
    // The loop goes through the files of the first set only, so an extra file in the second one
    // would escape it without this comparison.
    QCOMPARE(filesBelow(again), files);
    for (const QString &file : files)
        QVERIFY2(
            readAll(set(format) + '/' + file) == readAll(again + '/' + file), qPrintable(file));
}

void TestSynth::otherSeedOtherNoiseOnly()
{
    const QString other = dir.filePath("tiff-seed2");
    const Run run = runSynth(sizeArgs(other, "tiff", "2"));
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QStringList files = filesBelow(set("tiff"));
    QCOMPARE(filesBelow(other), files);
    for (const QString &file : files) {
        const bool same = readAll(set("tiff") + '/' + file) == readAll(other + '/' + file);
        // The images and the dark frame carry the noise, and the README repeats the seed.
        // Everything else has to be independent of it.
        const bool noisy = file.startsWith("I1/") || file.startsWith("I0/") || file == "dark.tif"
            || file == "README";
        // Works in both directions: a noisy file that stayed the same fails, and so does any other
        // file that changed.
        QVERIFY2(same != noisy, qPrintable(file));
    }
}

void TestSynth::truthMaps()
{
    const QString root = set("tiff");
    const Map fractions[3] = { readMap(root + "/truth/fraction_A.txt"),
        readMap(root + "/truth/fraction_B.txt"), readMap(root + "/truth/fraction_C.txt") };
    const Map shift = readMap(root + "/truth/shift.txt");
    const Map jump = readMap(root + "/truth/jump.txt");
    // The sizes are settled first, because the loops below index the maps without further checks.
    for (const Map *map : { &fractions[0], &fractions[1], &fractions[2], &shift, &jump }) {
        QCOMPARE(int(map->size()), height);
        for (const auto &row : *map)
            QCOMPARE(int(row.size()), width);
    }
    int mixed = 0;
    double shiftMin = 1e9;
    double shiftMax = -1e9;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            double largest = 0;
            for (const Map &f : fractions) {
                QVERIFY(f[y][x] >= 0.0 && f[y][x] <= 1.0);
                sum += f[y][x];
                largest = std::max(largest, f[y][x]);
            }
            // The fractions are parts of a whole, so they add up to 1 but for the rounding of the
            // written text.
            QVERIFY2(
                std::fabs(sum - 1.0) < 1e-12, qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
            // Counts pixels where no compound reaches 90 per cent. There have to be some, or the
            // maps would hold pure regions only.
            mixed += largest < 0.9;
            QVERIFY(std::fabs(shift[y][x]) <= 3.0);
            QVERIFY(jump[y][x] >= 0.5 && jump[y][x] <= 1.5);
            shiftMin = std::min(shiftMin, shift[y][x]);
            shiftMax = std::max(shiftMax, shift[y][x]);
        }
    }
    QVERIFY(mixed > 0);
    // The limit of 3 eV above would also accept a map of zeros; this asks for a real spread.
    QVERIFY(shiftMax - shiftMin > 1.0);
}

// The regions scale with the image, so sizes at the limit, odd ones and very long ones are tried.
// 8 x 8 is the smallest the program accepts, as badArguments shows with 7.
void TestSynth::pureRegionsArePure_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::newRow("test size") << width << height;
    QTest::newRow("smallest") << 8 << 8;
    QTest::newRow("odd, tall") << 9 << 31;
    QTest::newRow("wide") << 61 << 10;
}

void TestSynth::pureRegionsArePure()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QString root = set("tiff");
    // The first row uses the set that is already there; the others generate their own with 10
    // frames, the fewest allowed.
    if (w != width || h != height) {
        root = dir.filePath(QStringLiteral("size-%1x%2").arg(w).arg(h));
        const Run run = runSynth({ "--out", root, "--width", QString::number(w), "--height",
            QString::number(h), "--frames", "10" });
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    }
    const Regions regions = readRegions(root + "/README");
    QVERIFY(regions.ok);
    const Map fractions[3] = { readMap(root + "/truth/fraction_A.txt"),
        readMap(root + "/truth/fraction_B.txt"), readMap(root + "/truth/fraction_C.txt") };
    int count[3] = {};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels outside the three regions are mixtures, about which this test says nothing.
            const int c = pureRegionOf(regions, x, y);
            if (c < 0)
                continue;
            ++count[c];
            // Exactly: a fuzzy comparison would let a trace of another compound pass.
            for (int k = 0; k < 3; ++k)
                QVERIFY2(fractions[k].at(y).at(x) == (k == c ? 1.0 : 0.0),
                    qPrintable(QStringLiteral("%1 %2").arg(x).arg(y)));
        }
    }
    // Without pixels in a region the loop above would have checked nothing for it.
    QVERIFY(count[0] > 0 && count[1] > 0 && count[2] > 0);

    // Six distinct bad pixels inside the image at every size.
    int sw = 0;
    int sh = 0;
    const std::vector<QPoint> bad = readErrPoints(root + "/errpoints.dat", &sw, &sh);
    // The list states the size of the image it belongs to, and it has to follow the arguments.
    QCOMPARE(sw, w);
    QCOMPARE(sh, h);
    std::set<std::pair<int, int>> distinct;
    for (const QPoint &p : bad) {
        QVERIFY(p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h);
        distinct.insert({ p.x(), p.y() });
    }
    // Counted in a set, so a pixel listed twice would leave fewer than six.
    QCOMPARE(int(distinct.size()), 6);
}

void TestSynth::tiffLayout()
{
    const QString root = set("tiff");
    QStringList files = { root + "/dark.tif" };
    // One image of each kind, from opposite ends of the energy range, stands for the stacks.
    files << root + "/I1/" + imageFiles(root + "/I1").first()
          << root + "/I0/" + imageFiles(root + "/I0").last();
    for (const QString &file : files) {
        const Tiff t = readTiff(file);
        QVERIFY2(t.ok, qPrintable(file));
        QCOMPARE(int(t.width), width);
        QCOMPARE(int(t.height), height);
        QCOMPARE(int(t.compression), COMPRESSION_NONE);
        QCOMPARE(int(t.photometric), PHOTOMETRIC_MINISBLACK);
        // "II" marks a little-endian TIFF file.
        QCOMPARE(readAll(file).left(2), QByteArray("II"));
    }
    // The dark image is the dark current with a little noise.
    const Tiff dark = readTiff(root + "/dark.tif");
    double sum = 0;
    for (quint16 v : dark.samples)
        sum += v;
    // The mean over 384 pixels; the noise of a single pixel largely averages out, so 5 counts are
    // a wide margin.
    QVERIFY(std::fabs(sum / dark.samples.size() - 100.0) < 5.0);
}

// In the I1 images the bad pixels stand at one end of the 16-bit range or the other. The test
// collects all such pixels and compares them with the list, so an extra one fails as well as a
// missing one.
void TestSynth::badPixelsAreTheListedOnes()
{
    const QString root = set("tiff");
    int sw = 0;
    int sh = 0;
    std::set<std::pair<int, int>> listed;
    for (const QPoint &p : readErrPoints(root + "/errpoints.dat", &sw, &sh))
        listed.insert({ p.x(), p.y() });
    QCOMPARE(int(listed.size()), 6);
    for (const QString stack : { "I1", "I0" }) {
        for (const QString &name : imageFiles(root + '/' + stack)) {
            const Tiff t = readTiff(root + '/' + stack + '/' + name);
            QVERIFY(t.ok);
            std::set<std::pair<int, int>> extreme;
            // Both start at the wrong end, so the first ordinary pixel sets them.
            quint16 low = 65535;
            quint16 high = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const quint16 v = t.samples[std::size_t(y) * width + x];
                    if (v == 0 || v == 65535)
                        extreme.insert({ x, y });
                    else {
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
            }
            if (stack == QLatin1String("I1")) {
                QVERIFY2(extreme == listed, qPrintable(name));
            } else {
                // Bad pixels show in the sample images only; the incident beam has none.
                QVERIFY2(extreme.empty(), qPrintable(name));
                // The incident beam keeps well inside the 16-bit range.
                QVERIFY2(low > 15000 && high < 40000, qPrintable(name));
            }
        }
    }
}

// Checks the header byte by byte: "IM", then as 16-bit little-endian numbers the comment length at
// 2, width at 4 and height at 6. The rest of the 64 bytes has to be zero.
void TestSynth::imgLayout()
{
    const QString root = set("img");
    for (const QString &name : imageFiles(root + "/I1")) {
        const QByteArray data = readAll(root + "/I1/" + name);
        QVERIFY(data.size() > 64);
        QCOMPARE(data.left(2), QByteArray("IM"));
        const int commentLength = qFromLittleEndian<quint16>(data.constData() + 2);
        QCOMPARE(int(qFromLittleEndian<quint16>(data.constData() + 4)), width);
        QCOMPARE(int(qFromLittleEndian<quint16>(data.constData() + 6)), height);
        QCOMPARE(int(qFromLittleEndian<quint16>(data.constData() + 8)), 0);
        QCOMPARE(int(qFromLittleEndian<quint16>(data.constData() + 10)), 0);
        QCOMPARE(data.mid(12, 52), QByteArray(52, '\0'));
        // Nothing may follow the samples; readImgSamples relies on the same sum.
        QCOMPARE(data.size(), 64 + commentLength + 2 * width * height);
        const QString comment = QString::fromLatin1(data.mid(64, commentLength));
        // The comment is a list of key=value pairs parted by commas. Whole pairs are looked up, so
        // a longer key that ends in the same text does not match.
        const QStringList pairs = comment.split(QLatin1Char(','));
        QVERIFY2(pairs.contains("BytesPerPixel=2"), qPrintable(comment));
        QVERIFY2(pairs.contains("ExposureTime=100 ms"), qPrintable(comment));
        bool found = false;
        const double energy = energyFromName(name, &found);
        // Built from the energy in the file name, so name and header cannot disagree.
        QVERIFY2(pairs.contains(QStringLiteral("Energy=%1 eV").arg(energy)), qPrintable(comment));
    }
}

void TestSynth::textLayout()
{
    const QString root = set("text");
    for (const QString &name : imageFiles(root + "/I0")) {
        const QStringList all = lines(root + "/I0/" + name);
        QVERIFY(all.first().startsWith("#KMBX-CTImg"));
        int header = 0;
        int range[4] = {};
        bool seen[4] = {};
        const QStringList keys = { "RANGE_X0", "RANGE_X1", "RANGE_Y0", "RANGE_Y1" };
        // The header consists of the lines that start with '#'. A line such as "# RANGE_X0 = 0"
        // has its key as word 1 and its value as word 3.
        while (header < all.size() && items(all[header]).value(0).startsWith('#')) {
            const QStringList it = items(all[header]);
            const int k = keys.indexOf(it.value(1).toUpper());
            if (k >= 0) {
                range[k] = int(it.value(3).toDouble());
                seen[k] = true;
            }
            ++header;
        }
        QVERIFY(seen[0] && seen[1] && seen[2] && seen[3]);
        // The upper limits are exclusive, so the difference is the width itself and not one less.
        QCOMPARE(range[1] - range[0], width);
        QCOMPARE(range[3] - range[2], height);
        QCOMPARE(all.size() - header, width * height);
        for (int i = 0; i < width * height; ++i) {
            const QStringList it = items(all[header + i]);
            QCOMPARE(it.size(), 3);
            QCOMPARE(it[0].toInt(), i % width);
            QCOMPARE(it[1].toInt(), i / width);
            // The file holds counts divided by 500. Multiplied back they have to be whole numbers
            // of the 16-bit range, up to the rounding of the text.
            const double counts = it[2].toDouble() * 500.0;
            QVERIFY(counts > 0 && counts < 65536 && std::fabs(counts - std::round(counts)) < 1e-6);
        }
        bool found = false;
        const double energy = energyFromName(name, &found);
        QVERIFY(all.contains(QStringLiteral("# ENERGY = %1").arg(energy)));
    }
}

void TestSynth::formatsHoldTheSameCounts()
{
    const QStringList names = imageFiles(set("tiff") + "/I1");
    // The first, the middle and the last frame stand for the rest: 0, 15 and 29.
    for (int frame : { 0, frames / 2, frames - 1 }) {
        // Takes off ".tif", so the same base name can be used with the suffix of each format.
        const QString base = names[frame].chopped(4);
        const Tiff tiff = readTiff(set("tiff") + "/I1/" + base + ".tif");
        QVERIFY(tiff.ok);
        // readImgSamples returns nothing for a faulty header, which also fails here, since the
        // TIFF samples are not empty.
        QVERIFY(readImgSamples(readAll(set("img") + "/I1/" + base + ".img")) == tiff.samples);
        const QStringList text = lines(set("text") + "/I1/" + base + ".dat");
        // The samples are the last width * height lines, so the length of the header follows from
        // the total.
        const int header = text.size() - width * height;
        for (int i = 0; i < width * height; ++i) {
            const double counts = items(text[header + i]).value(2).toDouble() * 500.0;
            QCOMPARE(std::round(counts), double(tiff.samples[std::size_t(i)]));
        }
    }
}

void TestSynth::hdf5FileSet()
{
    // The stacks are in the two HDF5 files; every other file is the TIFF set's, byte for byte,
    // but the README, which describes the HDF5 files.
    const QString root = set("hdf5");
    QStringList expected;
    for (const QString &file : filesBelow(set("tiff"))) {
        // Everything but the two image folders is expected again under the same path.
        if (!file.startsWith(QLatin1String("I1/")) && !file.startsWith(QLatin1String("I0/")))
            expected << file;
    }
    expected << "exchange.h5"
             << "flat.h5";
    // filesBelow sorts its result, and the two names were added at the end.
    expected.sort();
    QCOMPARE(filesBelow(root), expected);
    QVERIFY(!QFileInfo::exists(root + "/I1") && !QFileInfo::exists(root + "/I0"));
    for (const QString &file : expected) {
        if (file.endsWith(QLatin1String(".h5")) || file == QLatin1String("README"))
            continue;
        QVERIFY2(readAll(root + '/' + file) == readAll(set("tiff") + '/' + file), qPrintable(file));
    }
    const QByteArray readme = readAll(root + "/README");
    // The README repeats the arguments of the run; those of the other sets differ in the format.
    QVERIFY(readme.contains("--format hdf5 --seed 1\n"));
    for (const char *name : { "exchange.h5", "flat.h5", "/exchange/data_white", "/img_bkg",
             "/exchange/energy", "/X_eng" })
        QVERIFY2(readme.contains(name), name);
    // The text about image files must be gone too, since this set has no such folders.
    QVERIFY(!readme.contains("I1/sample_"));
}

void TestSynth::hdf5Stacks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("folder"); // of the TIFF files with the same samples
    QTest::newRow("exchange I1") << "exchange.h5"
                                 << "/exchange/data"
                                 << "I1";
    QTest::newRow("exchange I0") << "exchange.h5"
                                 << "/exchange/data_white"
                                 << "I0";
    QTest::newRow("exchange dark") << "exchange.h5"
                                   << "/exchange/data_dark"
                                   << "";
    QTest::newRow("flat I1") << "flat.h5"
                             << "/img_xanes"
                             << "I1";
    QTest::newRow("flat I0") << "flat.h5"
                             << "/img_bkg"
                             << "I0";
    QTest::newRow("flat dark") << "flat.h5"
                               << "/img_dark"
                               << "";
}

// Compares every sample of every frame with the TIFF image at the same place in the name order, so
// the stack has to be ordered by rising energy as well.
void TestSynth::hdf5Stacks()
{
    QFETCH(QString, file);
    QFETCH(QString, dataset);
    QFETCH(QString, folder);
    // Without a folder: the dark stack, one frame, dark.tif.
    QStringList tiffs = { set("tiff") + "/dark.tif" };
    if (!folder.isEmpty()) {
        tiffs.clear();
        for (const QString &name : imageFiles(set("tiff") + '/' + folder))
            tiffs << set("tiff") + '/' + folder + '/' + name;
    }
    Hdf5Stack stack;
    QString error;
    QVERIFY2(stack.open(set("hdf5") + '/' + file, dataset, &error), qPrintable(error));
    QCOMPARE(stack.frames(), int(tiffs.size()));
    QCOMPARE(stack.width(), width);
    QCOMPARE(stack.height(), height);
    // The stored type must come through as 16-bit integers; a conversion to floating point would
    // give equal values and pass the comparison below.
    QCOMPARE(stack.kind(), TiffData::UInt16);
    for (int k = 0; k < stack.frames(); ++k) {
        TiffData slice;
        TiffData tiff;
        QVERIFY2(stack.readFrame(k, slice, &error), qPrintable(error));
        QVERIFY(tiff.readFile(tiffs[k]));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A plain comparison first, so the message is put together only for a pixel that
                // differs.
                if (slice.value(x, y) != tiff.value(x, y))
                    QFAIL(qPrintable(QStringLiteral("frame %1 (%2), pixel (%3, %4): %5, not %6")
                                         .arg(k)
                                         .arg(tiffs[k])
                                         .arg(x)
                                         .arg(y)
                                         .arg(slice.value(x, y))
                                         .arg(tiff.value(x, y))));
            }
        }
    }
}

void TestSynth::hdf5Layouts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("datasets");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("exchange") << "exchange.h5"
                              << QStringList { "/exchange/data", "/exchange/data_dark",
                                     "/exchange/data_white" }
                              << false;
    QTest::newRow("flat") << "flat.h5" << QStringList { "/img_bkg", "/img_dark", "/img_xanes" }
                          << true;
}

void TestSynth::hdf5Layouts()
{
    QFETCH(QString, file);
    QFETCH(QStringList, datasets);
    QFETCH(bool, compressed);
    const QString path = set("hdf5") + '/' + file;
    // Asks for the data sets with three dimensions. The list has to be exactly the stacks, so the
    // energies must not appear in it.
    QStringList stacks = Hdf5Stack::datasets(path, 3);
    stacks.sort();
    QCOMPARE(stacks, datasets);
    // As the file stores them: contiguous and raw, or one frame per chunk and deflated.
    const hid_t h = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(h >= 0);
    for (const QString &name : datasets) {
        // All properties are copied into local variables and the handles closed before the checks,
        // because a failing QVERIFY leaves the function at once.
        const hid_t d = H5Dopen2(h, name.toUtf8().constData(), H5P_DEFAULT);
        const hid_t type = H5Dget_type(d);
        const hid_t plist = H5Dget_create_plist(d);
        // H5Tequal returns a positive number for equal types, 0 for different ones and a negative
        // one for an error, hence the comparison with 0.
        const bool littleEndianU16 = H5Tequal(type, H5T_STD_U16LE) > 0;
        const H5D_layout_t layout = H5Pget_layout(plist);
        hsize_t chunk[3] = {};
        // A chunk size exists only for the chunked layout; for any other the rank stays 0.
        const int chunkRank = layout == H5D_CHUNKED ? H5Pget_chunk(plist, 3, chunk) : 0;
        unsigned flags = 0;
        size_t values = 0;
        const int filters = H5Pget_nfilters(plist);
        // Filter 0 may be asked for only when there is one. The flags and the count of values are
        // required by the call and not used here.
        const H5Z_filter_t filter = filters > 0
            ? H5Pget_filter2(plist, 0, &flags, &values, nullptr, 0, nullptr, nullptr)
            : H5Z_FILTER_NONE;
        H5Pclose(plist);
        H5Tclose(type);
        H5Dclose(d);
        QVERIFY2(littleEndianU16, qPrintable(name));
        if (compressed) {
            QCOMPARE(int(layout), int(H5D_CHUNKED));
            QCOMPARE(chunkRank, 3);
            // One frame per chunk, so reading a frame means inflating one chunk and no part of its
            // neighbours.
            QCOMPARE(chunk[0], hsize_t(1));
            QCOMPARE(chunk[1], hsize_t(height));
            QCOMPARE(chunk[2], hsize_t(width));
            QCOMPARE(filters, 1);
            QCOMPARE(filter, H5Z_FILTER_DEFLATE);
        } else {
            QCOMPARE(int(layout), int(H5D_CONTIGUOUS));
            QCOMPARE(filters, 0);
        }
    }
    H5Fclose(h);
}

void TestSynth::hdf5Energies_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QByteArray>("units");
    // Relative difference allowed from the energy of the file name: X_eng holds it exactly;
    // /exchange/energy the double nearest to it in keV, which times 1000 may land one step of
    // a double away (2^-52 of the value).
    QTest::addColumn<double>("tolerance");
    // 0x1p-52 is 2 to the power of -52, so at 8979 eV the allowance is about 2e-12 eV.
    QTest::newRow("exchange, keV") << "exchange.h5"
                                   << "/exchange/energy" << QByteArray("keV") << 0x1p-52;
    // A tolerance of 0 works because the comparison is "less than or equal": only the identical
    // number passes.
    QTest::newRow("flat, eV") << "flat.h5"
                              << "/X_eng" << QByteArray("eV") << 0.0;
}

void TestSynth::hdf5Energies()
{
    QFETCH(QString, file);
    QFETCH(QString, dataset);
    QFETCH(QByteArray, units);
    QFETCH(double, tolerance);
    const QString path = set("hdf5") + '/' + file;
    QVector<double> eV;
    QString error;
    QVERIFY2(Hdf5Stack::readEnergies(path, dataset, eV, &error), qPrintable(error));
    const QStringList names = imageFiles(set("tiff") + "/I1");
    // One energy per I1 frame, in the order of the file names.
    QCOMPARE(eV.size(), names.size());
    // The program's rule for energies from file names, as it is set when it starts.
    const FileEnergyRule rule;
    for (int i = 0; i < names.size(); ++i) {
        const double fromName = rule.energyOf(names[i], i);
        QVERIFY2(std::fabs(eV[i] - fromName) <= tolerance * fromName,
            qPrintable(QStringLiteral("%1: %2 eV, not %3 eV")
                           .arg(names[i])
                           .arg(eV[i], 0, 'g', 17)
                           .arg(fromName, 0, 'g', 17)));
    }

    // The unit is read with the HDF5 library itself, since readEnergies returns eV either way and
    // would not show what the file states.
    const hid_t h = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t attribute
        = H5Aopen_by_name(h, dataset.toUtf8().constData(), "units", H5P_DEFAULT, H5P_DEFAULT);
    const hid_t type = attribute >= 0 ? H5Aget_type(attribute) : -1;
    // The buffer has the length of the stored string, or none when the attribute could not be
    // opened.
    QByteArray text(type >= 0 ? int(H5Tget_size(type)) : 0, '\0');
    // The result is kept and checked after the handles are closed, so a missing attribute leaves
    // none of them open.
    const bool read = type >= 0 && H5Aread(attribute, type, text.data()) >= 0;
    if (type >= 0)
        H5Tclose(type);
    if (attribute >= 0)
        H5Aclose(attribute);
    H5Fclose(h);
    QVERIFY(read);
    // Building the array from a char pointer stops at the first zero byte, which drops any padding
    // of the stored string.
    QCOMPARE(QByteArray(text.constData()), units);
}

void TestSynth::referenceSpectraReadBack()
{
    const QString root = set("tiff");
    const auto a = readTwoColumn(root + "/refs/A.dat");
    // From 8829 to 9279 eV in steps of 0.1 eV: 4500 steps and so 4501 points.
    QCOMPARE(int(a.size()), 4501);
    QCOMPARE(a.front().first, 8829.0);
    QCOMPARE(a.back().first, 9279.0);
    for (const char *name : { "/refs/B.dat", "/refs/C.dat", "/std.dat" }) {
        const auto other = readTwoColumn(root + name);
        QCOMPARE(other.size(), a.size());
        // The same energies in each file, point by point. standardImagesArePureA adds and
        // subtracts these spectra by index and depends on it.
        for (std::size_t i = 0; i < a.size(); ++i)
            QCOMPARE(other[i].first, a[i].first);
    }
    // Normalised: near 0 well below the edge, near 1 well above it.
    for (const char *name : { "/refs/A.dat", "/refs/B.dat", "/refs/C.dat" }) {
        const auto spectrum = readTwoColumn(root + name);
        QVERIFY2(std::fabs(spectrum.front().second) < 0.05, name);
        QVERIFY2(std::fabs(spectrum.back().second - 1.0) < 0.1, name);
    }

    // The same spectrum once more, written as angles and two intensities. Read back through
    // Bragg's law and the logarithm it must give the energies and values of A.dat.
    const auto scan = read9809(root + "/refs/A_9809.dat");
    QCOMPARE(scan.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        QVERIFY(std::fabs(scan[i].first - a[i].first) < 1e-8);
        QVERIFY(std::fabs(scan[i].second - a[i].second) < 1e-9);
    }
}

void TestSynth::scanFileGivesFrameEnergies()
{
    const QString root = set("tiff");
    const QStringList names = imageFiles(root + "/I1");
    // The reference-file rule for image energies: the second word of every line after the
    // Offset line is the angle.
    std::vector<double> energies;
    bool data = false;
    for (const QString &line : lines(root + "/scan9809.dat")) {
        const QStringList it = items(line);
        // The flag is looked at before it is set below, so the "Offset" line itself is not taken
        // for data.
        if (data && !line.startsWith('#') && it.size() >= 2)
            energies.push_back(
                hc / (2.0 * std::sin(it[1].toDouble() * degreePi / 180.0) * 3.13553));
        data = data || line.simplified().startsWith("Offset");
    }
    // One angle per frame, which is what lets the file supply the energies of the stack by
    // position.
    QCOMPARE(int(energies.size()), frames);
    for (int i = 0; i < frames; ++i) {
        bool found = false;
        QVERIFY(std::fabs(energies[std::size_t(i)] - energyFromName(names[i], &found)) < 1e-8);
    }
}

// The file holds angles, not energies: each value is the offset in degrees from the Bragg angle of
// the edge energy in its header. The test turns it back into eV and compares it with the text map.
void TestSynth::energyShiftMapReadsBackAsTruth()
{
    const QString root = set("tiff");
    const Map truth = readMap(root + "/truth/shift.txt");
    QFile file(root + "/truth/shift.emp");
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    QCOMPARE(in.readLine(), QStringLiteral("###Pellucidor::PLDR"));
    QMap<QString, double> header;
    QString line;
    // Header lines have a label padded to 24 characters, ": " and the value with its unit. The
    // dashed line ends the header; the check after the loop tells it from the end of the file.
    while (!in.atEnd() && (line = in.readLine()) != QLatin1String("##-----------------")) {
        QCOMPARE(line.mid(24, 2), QStringLiteral(": "));
        header.insert(line.left(24).trimmed(), items(line.mid(26)).value(0).toDouble());
    }
    QCOMPARE(line, QStringLiteral("##-----------------"));
    QCOMPARE(header.value("Width [pix]"), double(width));
    QCOMPARE(header.value("Height [pix]"), double(height));
    const double e1 = header.value("Std Edge Energy [eV]");
    const double d = header.value("Spacing [nm]");
    // A missing entry reads as 0, which would ruin the divisions below; this stops the test first.
    QVERIFY(e1 > 8900 && d > 3);
    // The Bragg angle of the edge energy in degrees.
    const double g = std::asin(hc / e1 / (2 * d)) * 180 / degreePi;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double a = 0;
            in >> a;
            // Checked for each value, so a file that ends early or holds a stray word fails at the
            // pixel concerned.
            QCOMPARE(in.status(), QTextStream::Ok);
            // An offset of 0 gives the edge energy and so no shift. A positive one means a larger
            // angle, a lower energy and a positive shift.
            const double shift = e1 - hc / (2 * std::sin((a + g) * degreePi / 180) * d);
            QVERIFY(std::fabs(shift - truth[y][x]) < 1e-3);
        }
    }
}

void TestSynth::help()
{
    // Asked for, the help goes to standard output with exit code 0. After a wrong argument the
    // same text goes to standard error with code 2.
    const Run run = runSynth({ "--help" });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("Usage: pellucidor-synth --out DIR"));
}

// Each row has one thing wrong. Numbers are tried just outside their limits where these are known,
// so a limit that moves by one is noticed.
void TestSynth::badArguments_data()
{
    // @NEW stands for a folder that does not exist yet, @FULL for one that holds a data set.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList {};
    QTest::newRow("no --out") << QStringList { "--width", "24" };
    QTest::newRow("--out without value") << QStringList { "--out" };
    QTest::newRow("unknown option") << QStringList { "--out", "@NEW", "--colour", "red" };
    QTest::newRow("stray word") << QStringList { "--out", "@NEW", "24" };
    QTest::newRow("width 0") << QStringList { "--out", "@NEW", "--width", "0" };
    QTest::newRow("width 7") << QStringList { "--out", "@NEW", "--width", "7" };
    QTest::newRow("width text") << QStringList { "--out", "@NEW", "--width", "wide" };
    QTest::newRow("width huge") << QStringList { "--out", "@NEW", "--width", "100000" };
    QTest::newRow("height negative") << QStringList { "--out", "@NEW", "--height", "-16" };
    QTest::newRow("frames 9") << QStringList { "--out", "@NEW", "--frames", "9" };
    QTest::newRow("frames 1001") << QStringList { "--out", "@NEW", "--frames", "1001" };
    QTest::newRow("format png") << QStringList { "--out", "@NEW", "--format", "png" };
    // Names of formats are matched exactly, capitals included; the same holds for the edges below.
    QTest::newRow("format upper case") << QStringList { "--out", "@NEW", "--format", "TIFF" };
    QTest::newRow("format h5") << QStringList { "--out", "@NEW", "--format", "h5" };
    QTest::newRow("seed negative") << QStringList { "--out", "@NEW", "--seed", "-1" };
    // 2 to the power of 64, one more than the largest unsigned 64-bit number. A conversion that
    // wraps round would take it for 0.
    QTest::newRow("seed too large")
        << QStringList { "--out", "@NEW", "--seed", "18446744073709551616" };
    // The limit here is on the product: 4096 x 4096 x 300 is about 5 thousand million samples.
    QTest::newRow("too many samples") << QStringList { "--out", "@NEW", "--width", "4096",
        "--height", "4096", "--frames", "300" };
    QTest::newRow("folder not empty") << QStringList { "--out", "@FULL" };
    QTest::newRow("edges unknown") << QStringList { "--out", "@NEW", "--edges", "ni" };
    QTest::newRow("edges upper case") << QStringList { "--out", "@NEW", "--edges", "CU-ZN" };
    // One frame below the 150 that this measurement needs, while 149 is a fine number for the
    // other one.
    QTest::newRow("edges cu-zn, 149 frames")
        << QStringList { "--out", "@NEW", "--edges", "cu-zn", "--frames", "149" };
    QTest::newRow("sample unknown") << QStringList { "--out", "@NEW", "--sample", "pure" };
    // The combination is tried in both orders, so the check must not depend on which option is
    // read first.
    QTest::newRow("sample standard, cu-zn")
        << QStringList { "--out", "@NEW", "--sample", "standard", "--edges", "cu-zn" };
    QTest::newRow("cu-zn, sample standard")
        << QStringList { "--out", "@NEW", "--edges", "cu-zn", "--sample", "standard" };
}

void TestSynth::badArguments()
{
    QFETCH(QStringList, args);
    const QString fresh = dir.filePath("never-written");
    const QStringList before = filesBelow(set("tiff"));
    // Both marks are replaced here and not in the table, because the table function has no need to
    // know the folders.
    args.replaceInStrings("@NEW", fresh);
    args.replaceInStrings("@FULL", set("tiff"));
    const Run run = runSynth(args);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("pellucidor-synth: "), run.err.constData());
    QVERIFY(run.err.contains("Usage: pellucidor-synth --out DIR"));
    // The same path serves all rows, which works because a refused run creates nothing there.
    QVERIFY(!QFileInfo::exists(fresh));
    // Above all for the row with a folder that is not empty: the data set in it must survive with
    // the same files.
    QCOMPARE(filesBelow(set("tiff")), before);
}

void TestSynth::defaultBytesArePinned()
{
    // Other tests and the benchmarks compare against data sets made before the two-element
    // measurement existed; any change to the Cu measurement's bytes must be a deliberate one.
    const QString root = set("tiff");
    // The README is hashed as well, so even a new wording there changes the digest. The temporary
    // folder does not matter, since the paths are relative and the README does not depend on the
    // folder.
    QCOMPARE(treeDigest(root, filesBelow(root)),
        QByteArray("cfbc74ca578908d623206cb8cf072323d530ee4eafeca9b6b9687c153c18f129"));
}

void TestSynth::driftIsListed()
{
    // Without the option there must be no list of drifts, not even one of zeros.
    QVERIFY(!QFileInfo::exists(set("tiff") + "/truth/drift.txt"));
    const QString root = set("drift");
    const Run run = runSynth(sizeArgs(root, "tiff") << "--drift");
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    const QStringList rows = lines(root + "/truth/drift.txt");
    // One header line and then one row per frame: its number and the offsets in x and y.
    QCOMPARE(rows.size(), frames + 1);
    QVERIFY(rows.first().startsWith('#'));
    QPoint previous;
    int widestX = 0;
    int widestY = 0;
    for (int f = 0; f < frames; ++f) {
        const QStringList v = items(rows.at(f + 1));
        QCOMPARE(v.size(), 3);
        QCOMPARE(v.at(0).toInt(), f);
        // Whole pixels. For frame 0 `previous` is (0, 0), and so is the offset itself, as checked
        // next.
        const QPoint d(v.at(1).toInt(), v.at(2).toInt());
        if (f == 0)
            QCOMPARE(d, QPoint());
        // A slow wander: a pixel at most from one frame to the next.
        QVERIFY(std::abs(d.x() - previous.x()) <= 1 && std::abs(d.y() - previous.y()) <= 1);
        widestX = std::max(widestX, std::abs(d.x()));
        widestY = std::max(widestY, std::abs(d.y()));
        previous = d;
    }
    // The wander has to reach 4 pixels in each direction, so a drift that stays near zero does not
    // pass.
    QCOMPARE(widestX, 4);
    QCOMPARE(widestY, 4);
    QVERIFY(readAll(root + "/README").contains("truth/drift.txt"));
    // Frame 0 stays in place and the noise belongs to the detector: its I0 image is that of
    // the measurement without drift.
    const QString firstI0 = QDir(root + "/I0").entryList(QDir::Files, QDir::Name).first();
    QCOMPARE(readAll(root + "/I0/" + firstI0), readAll(set("tiff") + "/I0/" + firstI0));
}

void TestSynth::standardSharesTheOptics()
{
    const QString mixture = set("tiff");
    const QString standard = set("standard");
    const QStringList files = filesBelow(mixture);
    // Same frame energies, so the same file names.
    QCOMPARE(filesBelow(standard), files);

    // Everything that the optics, the beam or the grid decide is the mixture's, to the byte.
    for (const QString &file : files) {
        // The files that may differ: the sample images, the README and the maps of the fractions.
        // What remains includes the I0 images, the dark image, the bad pixels and the references.
        const bool own
            = file.startsWith("I1/") || file == "README" || file.startsWith("truth/fraction_");
        if (!own)
            QVERIFY2(
                readAll(mixture + '/' + file) == readAll(standard + '/' + file), qPrintable(file));
    }
    // The loop above compares whatever files exist, so the presence of the maps that matter most
    // is checked by name.
    for (const char *name : { "truth/shift.txt", "truth/shift.emp", "truth/jump.txt" })
        QVERIFY2(files.contains(name), name);

    for (const QString label : { "A", "B", "C" }) {
        const Map f = readMap(standard + "/truth/fraction_" + label + ".txt");
        QCOMPARE(int(f.size()), height);
        for (const auto &row : f) {
            QCOMPARE(int(row.size()), width);
            // Compound A has fraction 1 in each pixel and the other two have 0. With 0 on one side
            // QCOMPARE allows no deviation at all.
            for (double value : row)
                QCOMPARE(value, label == "A" ? 1.0 : 0.0);
        }
    }

    // simplified() undoes the line breaks of the README, so the sentence is found however it is
    // wrapped.
    const QString readme = QString::fromUtf8(readAll(standard + "/README")).simplified();
    QVERIFY(readme.contains("--sample standard"));
    QVERIFY(readme.contains("The calibration standard, compound A in every pixel, through the "
                            "same optics as the mixture measurement of the same arguments"));
    QVERIFY(!QString::fromUtf8(readAll(mixture + "/README")).contains("calibration standard"));

    // Naming the default changes nothing.
    const QString named = dir.filePath("mixture-named");
    const Run run = runSynth(sizeArgs(named, "tiff") << "--sample"
                                                     << "mixture");
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    // The digest covers the README too, so the option must not leave a trace there when it names
    // the default.
    QCOMPARE(treeDigest(named, filesBelow(named)), treeDigest(mixture, files));
}

// Tells the standard from the mixture by the images alone. In the disc that is pure B in the
// mixture, the measured absorbance is compared with a model of A and one of B; the standard has to
// fit A and the mixture B.
void TestSynth::standardImagesArePureA()
{
    const QString mixture = set("tiff");
    const QString standard = set("standard");
    const Regions regions = readRegions(standard + "/README");
    QVERIFY(regions.ok);
    const Map shift = readMap(standard + "/truth/shift.txt");
    const Map jump = readMap(standard + "/truth/jump.txt");
    // std.dat = b + n_A; b + n_B from it and the references on the same energies.
    const auto pureA = readTwoColumn(standard + "/std.dat");
    const auto refA = readTwoColumn(standard + "/refs/A.dat");
    const auto refB = readTwoColumn(standard + "/refs/B.dat");
    QVERIFY(!pureA.empty() && pureA.size() == refA.size() && pureA.size() == refB.size());
    std::vector<std::pair<double, double>> pureB(pureA.size());
    for (std::size_t i = 0; i < pureA.size(); ++i)
        pureB[i] = { pureA[i].first, pureA[i].second - refA[i].second + refB[i].second };
    // Linear interpolation between the two neighbouring points. It needs an energy above the first
    // and not above the last one, or one neighbour would be missing; the range check in the pixel
    // loop sees to that.
    const auto at = [](const std::vector<std::pair<double, double>> &spectrum, double e) {
        const auto hi = std::lower_bound(spectrum.begin(), spectrum.end(), e,
            [](const std::pair<double, double> &p, double v) { return p.first < v; });
        const auto lo = hi - 1;
        return lo->second + (e - lo->first) / (hi->first - lo->first) * (hi->second - lo->second);
    };
    int sw = 0;
    int sh = 0;
    std::set<std::pair<int, int>> bad;
    for (const QPoint &p : readErrPoints(standard + "/errpoints.dat", &sw, &sh))
        bad.insert({ p.x(), p.y() });

    // Squared deviations of ln((I0 - D) / (I1 - D)) in the pure-B disc from J times the shifted
    // A and B models: [set][model].
    double deviation[2][2] = {};
    int points = 0;
    int sameA = 0;
    int differentB = 0;
    for (const QString &name : imageFiles(standard + "/I1")) {
        bool found = false;
        const double energy = energyFromName(name, &found);
        QVERIFY(found);
        // "sample_08979_0000.tif" becomes "I0/i0_08979_0000.tif".
        const QString i0Name = "I0/i0_" + name.mid(QStringLiteral("sample_").size());
        // One I0 image serves both sets, whose I0 files are identical, as standardSharesTheOptics
        // checks.
        const Tiff i0 = readTiff(standard + '/' + i0Name);
        const Tiff i1[2]
            = { readTiff(mixture + "/I1/" + name), readTiff(standard + "/I1/" + name) };
        QVERIFY(i0.ok && i1[0].ok && i1[1].ok);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t k = std::size_t(y) * width + x;
                const int region = pureRegionOf(regions, x, y);
                if (region == 0) {
                    // The same absorbance and the same noise stream give the same counts.
                    QVERIFY2(i1[0].samples[k] == i1[1].samples[k],
                        qPrintable(QStringLiteral("%1 %2 %3").arg(name).arg(x).arg(y)));
                    ++sameA;
                }
                // A pixel with a shift of +2 eV sees at 8981 eV what the model has at 8979.
                const double e = energy - shift[y][x];
                // Region 1 is the B disc. Bad pixels carry no signal, and shifted energies beyond
                // the ends of the model cannot be interpolated.
                if (region != 1 || bad.count({ x, y }) || e <= pureA.front().first
                    || e > pureA.back().first)
                    continue;
                // Counts the samples that differ between the two sets; most of them have to, which
                // the check after the loop asks for.
                differentB += i1[0].samples[k] != i1[1].samples[k];
                const double models[2] = { jump[y][x] * at(pureA, e), jump[y][x] * at(pureB, e) };
                for (int set = 0; set < 2; ++set) {
                    // Taking off the dark counts leaves the two beams, and the logarithm of their
                    // ratio is the absorbance.
                    const double mu = std::log(
                        (i0.samples[k] - darkCounts) / (i1[set].samples[k] - darkCounts));
                    for (int m = 0; m < 2; ++m)
                        deviation[set][m] += (mu - models[m]) * (mu - models[m]);
                }
                ++points;
            }
        }
    }
    QVERIFY(sameA > 0);
    // The pixels times the frames that entered the sums; too few would make the rms values a
    // matter of chance.
    QVERIFY(points > 100);
    QVERIFY(differentB > points / 2);
    // Counting noise alone is a few hundredths; the 3 eV between the edges of A and B is
    // tenths near the edge.
    const double rms[2][2]
        = { { std::sqrt(deviation[0][0] / points), std::sqrt(deviation[0][1] / points) },
              { std::sqrt(deviation[1][0] / points), std::sqrt(deviation[1][1] / points) } };
    qInfo("rms in the B disc: mixture vs A %g, vs B %g; standard vs A %g, vs B %g", rms[0][0],
        rms[0][1], rms[1][0], rms[1][1]);
    // A good fit has only the noise left, below 0.05, and the other model must do more than four
    // times worse. Both conditions are needed, since two poor fits could also differ by that
    // factor.
    QVERIFY(rms[1][0] < 0.05);
    QVERIFY(rms[1][1] > 4.0 * rms[1][0]);
    // The same comparison tells the mixture's disc for B, so it can tell at all.
    QVERIFY(rms[0][1] < 0.05);
    QVERIFY(rms[0][0] > 4.0 * rms[0][1]);
}

void TestSynth::twoEdgeFileSet()
{
    const QString root = set("cu-zn");
    const QStringList files = filesBelow(root);
    for (const char *name : { "README", "dark.tif", "errpoints.dat", "scan9809.dat",
             "truth/jump_Cu.txt", "truth/jump_Zn.txt", "truth/shift.txt" })
        QVERIFY2(files.contains(QLatin1String(name)), name);
    // Compounds, their references and a single jump map belong to the Cu measurement; here each
    // element has a jump map of its own.
    for (const char *name : { "std.dat", "refs/A.dat", "truth/fraction_A.txt", "truth/jump.txt" })
        QVERIFY2(!files.contains(QLatin1String(name)), name);
    QCOMPARE(imageFiles(root + "/I1").size(), twoEdgeFrames);
    QCOMPARE(imageFiles(root + "/I0").size(), twoEdgeFrames);

    const Map cu = readMap(root + "/truth/jump_Cu.txt");
    const Map zn = readMap(root + "/truth/jump_Zn.txt");
    const Map shift = readMap(root + "/truth/shift.txt");
    for (const Map *map : { &cu, &zn, &shift }) {
        QCOMPARE(int(map->size()), twoEdgeHeight);
        for (const auto &row : *map)
            QCOMPARE(int(row.size()), twoEdgeWidth);
    }
    int cuOnly = 0;
    int znOnly = 0;
    int both = 0;
    for (int y = 0; y < twoEdgeHeight; ++y) {
        for (int x = 0; x < twoEdgeWidth; ++x) {
            const QByteArray where = QByteArray::number(x) + ' ' + QByteArray::number(y);
            QVERIFY2(cu[y][x] >= 0.0 && cu[y][x] <= 1.5, where);
            QVERIFY2(zn[y][x] >= 0.0 && zn[y][x] <= 1.5, where);
            // The elements may be absent one at a time, but not both, so each pixel has an edge to
            // find.
            QVERIFY2(cu[y][x] + zn[y][x] > 0.5, where);
            // No pixel shifts in this measurement, and a comparison with 0 accepts exactly 0 only.
            QCOMPARE(shift[y][x], 0.0);
            // Cu falls and Zn rises from left to right.
            if (x > 0) {
                QVERIFY2(cu[y][x] <= cu[y][x - 1], where);
                QVERIFY2(zn[y][x] >= zn[y][x - 1], where);
            }
            // Absence is an exact 0 in the map, not a small number; twoEdgeJumps picks its pixels
            // by the same test.
            cuOnly += zn[y][x] == 0.0;
            znOnly += cu[y][x] == 0.0;
            both += cu[y][x] > 0.0 && zn[y][x] > 0.0;
        }
    }
    // Whole columns of each absent element, so that the analysis's threshold shows.
    QVERIFY(cuOnly >= 4 * twoEdgeHeight);
    QVERIFY(znOnly >= 4 * twoEdgeHeight);
    // The same minimum for the pixels that hold both: at least four columns' worth, 96 pixels.
    QVERIFY(both >= 4 * twoEdgeHeight);
    QVERIFY(cu[0][0] > 1.0 && zn[0][twoEdgeWidth - 1] > 1.0);
}

void TestSynth::twoEdgeEnergies_data()
{
    QTest::addColumn<int>("edge");
    QTest::newRow("Cu K") << 8979;
    QTest::newRow("Zn K") << 9659;
}

void TestSynth::twoEdgeEnergies()
{
    QFETCH(int, edge);
    std::vector<double> energies;
    for (const QString &name : imageFiles(set("cu-zn") + "/I1")) {
        bool found = false;
        energies.push_back(energyFromName(name, &found));
        QVERIFY(found);
    }
    QCOMPARE(int(energies.size()), twoEdgeFrames);
    // The range goes from 150 eV below the Cu edge to 200 eV above the Zn edge.
    QCOMPARE(energies.front(), 8829.0);
    QCOMPARE(energies.back(), 9859.0);
    int inRegion = 0;
    for (std::size_t i = 1; i < energies.size(); ++i) {
        const double step = energies[i] - energies[i - 1];
        QVERIFY(step > 0.0);
        // A step counts when both of its ends lie within 30 eV of the edge, so the wider steps
        // leading into the region are left out.
        if (energies[i - 1] >= edge - 30 && energies[i] <= edge + 30) {
            ++inRegion;
            QVERIFY2(step <= 1.0 + 1e-9, qPrintable(QString::number(energies[i])));
        }
    }
    // Every 1 eV over the 60 eV of the region.
    QVERIFY(inRegion >= 60);
    // The analysis reads the edge and edge ± 10, 20 and 30 eV; no interpolation should blur
    // them.
    for (int offset : { -30, -20, -10, 0, 10, 20, 30 })
        QVERIFY2(
            std::find(energies.begin(), energies.end(), double(edge + offset)) != energies.end(),
            qPrintable(QString::number(edge + offset)));
}

void TestSynth::twoEdgeJumps_data()
{
    // The pixels are chosen by the truth maps: where only one element is, where both are.
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("edge");
    QTest::addColumn<QString>("region");
    // Two edges times three regions make six rows, each with a name of its own.
    for (const auto &[element, edge] : { std::pair<QString, int> { "Cu", 8979 }, { "Zn", 9659 } }) {
        for (const QString region : { "Cu only", "both", "Zn only" })
            QTest::newRow(qPrintable(element + " edge, " + region)) << element << edge << region;
    }
}

void TestSynth::twoEdgeJumps()
{
    QFETCH(QString, element);
    QFETCH(int, edge);
    QFETCH(QString, region);
    const QString root = set("cu-zn");
    // The names of both elements are needed, because the law has a small term for the one whose
    // edge is not being measured.
    const QString other
        = element == QLatin1String("Cu") ? QStringLiteral("Zn") : QStringLiteral("Cu");
    const JumpLaw law = readJumpLaw(root + "/README", element, other);
    QVERIFY(law.ok);
    // A pure element's jump across edge ± 20 eV is its J within a few per cent, and the other
    // element and the background barely touch it.
    QVERIFY(std::fabs(law.self - 1.0) < 0.03);
    QVERIFY(std::fabs(law.perUnit - law.self) < 1e-6);
    QVERIFY(std::fabs(law.other) < 0.002);
    QVERIFY(std::fabs(law.constant) < 0.01);

    const Map own = readMap(root + "/truth/jump_" + element + ".txt");
    const Map foreign = readMap(root + "/truth/jump_" + other + ".txt");
    const Map &cu = element == QLatin1String("Cu") ? own : foreign;
    const Map &zn = element == QLatin1String("Cu") ? foreign : own;
    // Decides by the truth maps and not by the images. "both" takes any amount above 0 of each
    // element.
    const auto inRegion = [&](int x, int y) {
        if (region == QLatin1String("Cu only"))
            return zn[y][x] == 0.0;
        if (region == QLatin1String("Zn only"))
            return cu[y][x] == 0.0;
        return cu[y][x] > 0.0 && zn[y][x] > 0.0;
    };
    int sw = 0;
    int sh = 0;
    std::set<std::pair<int, int>> bad;
    for (const QPoint &p : readErrPoints(root + "/errpoints.dat", &sw, &sh))
        bad.insert({ p.x(), p.y() });

    struct Frame
    {
        Tiff i1;
        Tiff i0;
    };
    // Reads the two images at a whole energy. The frames at edge - 20 and edge + 20 exist by name,
    // which twoEdgeEnergies checks for this set.
    const auto frameAt = [&](int energy) {
        const QString tag = wholeEnergyTag(energy);
        return Frame { readTiff(root + "/I1/sample_" + tag + ".tif"),
            readTiff(root + "/I0/i0_" + tag + ".tif") };
    };
    const Frame above = frameAt(edge + 20);
    const Frame below = frameAt(edge - 20);
    QVERIFY(above.i1.ok && above.i0.ok && below.i1.ok && below.i0.ok);

    // With the dark current taken off, ln(I0 / I1) is the model's mu up to counting noise, so
    // the images must show the README's law pixel by pixel (within the noise) and on average
    // over the region (within a few thousandths).
    int pixels = 0;
    double sum = 0;
    double expectedSum = 0;
    double varianceSum = 0;
    for (int y = 0; y < twoEdgeHeight; ++y) {
        for (int x = 0; x < twoEdgeWidth; ++x) {
            if (!inRegion(x, y) || bad.count({ x, y }))
                continue;
            const std::size_t k = std::size_t(y) * twoEdgeWidth + x;
            double variance = 0;
            // Returns the absorbance and, as a side effect, adds its variance to the sum outside.
            // Counts scatter by their square root, so ln(N - D) has the variance N / (N - D)^2:
            // for N = 20100 and D = 100 that is 5e-5.
            const auto mu = [&](const Frame &f) {
                const double i0 = f.i0.samples[k];
                const double i1 = f.i1.samples[k];
                variance += i0 / ((i0 - darkCounts) * (i0 - darkCounts))
                    + i1 / ((i1 - darkCounts) * (i1 - darkCounts));
                return std::log((i0 - darkCounts) / (i1 - darkCounts));
            };
            // Both calls have to be made before `variance` is read below, as each adds its own
            // share.
            const double measured = mu(above) - mu(below);
            const double expected = law.self * own[y][x] + law.other * foreign[y][x] + law.constant;
            // Five standard deviations, so that counting noise alone hardly ever fails a pixel,
            // and 0.002 for what the law leaves out, such as the rounding to whole counts.
            QVERIFY2(std::fabs(measured - expected) < 5.0 * std::sqrt(variance) + 0.002,
                qPrintable(QStringLiteral("pixel %1 %2: %3, expected %4")
                               .arg(x)
                               .arg(y)
                               .arg(measured)
                               .arg(expected)));
            ++pixels;
            sum += measured;
            expectedSum += expected;
            varianceSum += variance;
        }
    }
    // Four columns of 24 pixels less the six bad ones, 90 in the worst case.
    QVERIFY(pixels >= 4 * twoEdgeHeight - 6);
    const double meanError = (sum - expectedSum) / pixels;
    // The noise of a mean of n independent pixels: the root of the summed variances divided by n.
    // It shrinks with the number of pixels, which makes this check much sharper than the one per
    // pixel.
    const double meanSigma = std::sqrt(varianceSum) / pixels;
    QVERIFY2(std::fabs(meanError) < 5.0 * meanSigma + 0.001,
        qPrintable(QStringLiteral("mean deviation %1, noise %2").arg(meanError).arg(meanSigma)));
}

// No widgets are used here, so the application object without a GUI is enough and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestSynth)
#include "tst_synth.moc"
