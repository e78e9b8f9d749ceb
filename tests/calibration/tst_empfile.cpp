// SPDX-License-Identifier: GPL-3.0-or-later
// The energy-shift map file: what the writer makes, how the header and the data part are read
// back, and what a map made at one edge means at another.
#include "analysis/Analyzed2DRes.h"
#include "calibration/EMPFile.h"
#include "common/MessageCapture.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cmath>

using Values = QVector<double>;
using Ints = QVector<int>;

namespace {

// Checks the energy-shift map file by writing maps, comparing the text and reading it back. A map
// holds shifts in eV at the edge it was made at; the file stores them as differences of Bragg
// angles in degrees, and the reader turns these into shifts at the edge it is asked for. Reading
// takes two steps on one stream: readHeader() stops right after the separator line, and readData()
// goes on from there. The helpers below build the expected header, small maps and a header in
// memory, so that the data part can also be tested without a file. Other tests feed in damaged,
// oversized or short input and check the values, the return value and the messages.
const double hc = 12398.424360387684; // eV·Å
// Together with hc this sets the lowest energy the crystal reflects, hc / (2 * 3.1355316), about
// 1977.09 eV. The rows of write_data() rely on energies below it.
const double si111 = 3.1355316; // Å
const double copperEdge = 8979.0;

// The header the writer makes for a 2 x 2 map on a 3 x 2 image at the given edge energy.
QString writtenHeader(const QString &edge)
{
    // The padding is part of the format: each label with its colon and blank takes 26 characters,
    // which write() uses to cut out the date. After "Map Height" comes one "Map Width" line per
    // map row, with the row's index and its width.
    return QStringLiteral("###Pellucidor::PLDR\n"
                          "Record Date             : 24/03/05 14:07:09.042\n"
                          "Std Edge Energy [eV]    : %1\n"
                          "Spacing [nm]            : 3.13553\n"
                          "Width [pix]             : 3\n"
                          "Height [pix]            : 2\n"
                          "Bin Half Width [pix]    : 1\n"
                          "Bin Half Height [pix]   : 2\n"
                          "Area X0                 : 0\n"
                          "Area X1                 : 3\n"
                          "Area Y0                 : 1\n"
                          "Area Y1                 : 2\n"
                          "Std File Name           : Cu foil.tif\n"
                          "Map Height              : 2\n"
                          "Map Width               : 0 2\n"
                          "Map Width               : 1 2\n"
                          "##-----------------\n")
        .arg(edge);
}

EMPFile::WriteInfo writeInfo(double edge)
{
    EMPFile::WriteInfo info;
    // The rectangle is x, y, width, height, while the header lists borders: (0, 1, 3, 1) becomes
    // X0 0, X1 3, Y0 1, Y1 2. The values differ where they can, so that swapped fields show up in
    // the text.
    info.geometry = AnalyzeCond(3, 2, 1, 2, QRectF(0, 1, 3, 1), -1, -1);
    info.stdEdgeEnergy = edge;
    info.spacing = si111;
    info.stdFileName = QStringLiteral("Cu foil.tif");
    info.when = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
    return info;
}

void fill(Analyzed2DRes &map, int w, int h, const Values &values)
{
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(map.prepare(AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), 1, 1)));
    // Values go in row by row. With a width of 2, value 2 lands at x 0, y 1. The two zeros keep
    // each value to its own pixel.
    for (int i = 0; i < values.size(); ++i)
        map.setData(i % w, i / w, 0, 0, values.at(i));
}

QString readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a null string, which splits into a single line, so the line count
    // check in write() catches it.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

EMPHeader dataHeader(int w, int h)
{
    // Stands in for the result of readHeader(). The map counts as made at the copper edge, so
    // reading at that edge gives back the shifts it was made with.
    EMPHeader header;
    header.ok = true;
    header.width = w;
    header.height = h;
    header.stdEdgeEnergy = copperEdge;
    header.spacing = si111;
    return header;
}

// Bragg's law in radians throughout: the shift that the angle difference made by `shift` at
// `made` means at `edge`.
double shiftAt(double shift, double made, double edge)
{
    // k is the energy at which the sine of the Bragg angle reaches 1. Both made - shift and edge
    // must stay above it, or asin() gives NaN.
    const double k = hc / (2 * si111);
    // A positive shift lowers the energy and so raises the angle. At the same edge the formula
    // gives the shift back unchanged; 2.5 eV made at 8979 eV become about 2.90 eV at 9659 eV and
    // 1.54 eV at 7112 eV.
    const double delta = std::asin(k / (made - shift)) - std::asin(k / made);
    return edge - k / std::sin(std::asin(k / edge) + delta);
}

// A line of about 10 MB that repeats a header line every 64 characters after a first block
// that is no label: a reader that took the tail of a cut line for lines of its own would meet
// the label at the start of one of them.
QString longLine()
{
    // The padding to 64 characters puts a label at each multiple of 64 after the first block, so a
    // cut at any larger power of two also falls on one. The 99 is a height found nowhere else in
    // these headers, which makes a wrongly read label visible.
    const QString unit = QStringLiteral("Height [pix]            : 99").leftJustified(64);
    QString line = QString(64, QLatin1Char('x'));
    line.reserve(10 * 1024 * 1024 + 64);
    while (line.size() < 10 * 1024 * 1024)
        line += unit;
    return line;
}

} // namespace

// QtTest runs a slot once for each row of the table built by the slot of the same name with _data
// added, so the two must be renamed together.
class TestEMPFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileNameFor_data();
    void fileNameFor();
    void write_data();
    void write();
    void writeToMissingFolder();
    void writeRefusesWhatCannotBeRead();

    void readHeader_data();
    void readHeader();
    void readBack_data();
    void readBack();
    void runOut_data();
    void runOut();
    void sizeLoadable_data();
    void sizeLoadable();
    void words_data();
    void words();
};

void TestEMPFile::fileNameFor_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("used");
    QTest::newRow("no suffix") << "shift"
                               << "shift.emp";
    QTest::newRow("emp kept") << "shift.emp"
                              << "shift.emp";
    QTest::newRow("other suffix kept") << "shift.txt"
                                       << "shift.txt";
    // Only the last part of the path is searched for a suffix; otherwise ".3/shift" would pass for
    // one and no ".emp" would be added.
    QTest::newRow("dot in a folder name") << "/data/run.3/shift"
                                          << "/data/run.3/shift.emp";
    QTest::newRow("trailing dot is no suffix") << "shift."
                                               << "shift..emp";
}

void TestEMPFile::fileNameFor()
{
    QFETCH(QString, given);
    QTEST(EMPFile::fileNameFor(given), "used");
}

void TestEMPFile::write_data()
{
    QTest::addColumn<double>("edge");
    QTest::addColumn<Values>("shifts"); // of the 2 x 2 map, eV
    QTest::addColumn<QString>("text");

    // The image is one column wider than the map: that column is a shift of 0. A shift of
    // 8000 eV takes the energy below what Si(111) reflects, an angle of -1.
    QTest::newRow("copper edge") << copperEdge << Values { 2.5, -1.25, 8000, 10 }
                                 << writtenHeader(QStringLiteral("8979"))
            + QStringLiteral("0.00360203 -0.00180025 0 \n"
                             "-13.7202 0.0144205 0 \n");
    // At 1500 eV the standard's own angle is -1; energies still below give a difference of 0.
    QTest::newRow("edge below the crystal's range") << 1500.0 << Values { 2.5, -1000, -0.5, 0 }
                                                    << writtenHeader(QStringLiteral("1500"))
            + QStringLiteral("0 53.2635 0 \n"
                             "0 0 0 \n");
}

void TestEMPFile::write()
{
    QFETCH(double, edge);
    QFETCH(Values, shifts);
    QFETCH(QString, text);

    QTemporaryDir dir;
    Analyzed2DRes map;
    fill(map, 2, 2, shifts);
    // The writer is given the name without a suffix; the messages and the file must carry the one
    // with ".emp".
    const QString path = dir.filePath(QStringLiteral("shift.emp"));
    MessageCapture log;
    QVERIFY(EMPFile::write(dir.filePath(QStringLiteral("shift")), map, writeInfo(edge)));
    QCOMPARE(log.messages(),
        QStringList({ QStringLiteral("EMap Write Start : ") + path,
            QStringLiteral("EMap Write End   : ") + path }));

    // The record date is whenever the caller says; only its form is the file's.
    QStringList lines = readAll(path).split(QLatin1Char('\n'));
    // The lines are indexed below, so a file that is empty or too short has to stop the test here.
    QVERIFY(lines.size() > 2);
    QCOMPARE(lines[1].mid(26), QStringLiteral("24/03/05 14:07:09.042"));
    lines[1] = lines[1].left(26) + QStringLiteral("<date>");
    QStringList expected = text.split(QLatin1Char('\n'));
    // The date is masked on both sides, after its own check above. The rest is compared line by
    // line, including the empty piece after the last line feed, so a missing final line feed also
    // fails.
    expected[1] = expected[1].left(26) + QStringLiteral("<date>");
    QCOMPARE(lines, expected);
}

void TestEMPFile::writeToMissingFolder()
{
    QTemporaryDir dir;
    Analyzed2DRes map;
    fill(map, 2, 2, { 1, 2, 3, 4 });
    const QString path = dir.filePath(QStringLiteral("missing/shift.emp"));
    MessageCapture log;
    QVERIFY(!EMPFile::write(path, map, writeInfo(copperEdge)));
    QCOMPARE(log.messages(),
        QStringList({ QString("Nothing saved as %1: folder %2 does not exist")
                          .arg(path, dir.filePath(QStringLiteral("missing"))),
            QStringLiteral("Can not open ") + path }));
    QVERIFY(!QFile::exists(path));
}

void TestEMPFile::writeRefusesWhatCannotBeRead()
{
    QTemporaryDir dir;
    Analyzed2DRes map;
    fill(map, 2, 2, { 1, 2, 3, 4 });
    EMPFile::WriteInfo info = writeInfo(copperEdge);
    // 8193 x 8192 is 67117056 pixels, more than the 16777216 that sizeLoadable() accepts. The
    // refusal must come before the file is created, since no file may exist afterwards.
    info.geometry = AnalyzeCond(8193, 8192, 0, 0, QRectF(0, 0, 1, 1), -1, -1);
    const QString path = dir.filePath(QStringLiteral("shift.emp"));
    MessageCapture log;
    QVERIFY(!EMPFile::write(path, map, info));
    QCOMPARE(log.messages().size(), 1);
    QVERIFY(!QFile::exists(path));
}

// The values are expected for refused headers too: what was read before or around the fault stays
// in the result, and only ok tells whether it may be used.
void TestEMPFile::readHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("notEmp");
    QTest::addColumn<Ints>("geometry"); // width, height, half width and height, x0, x1, y0, y1
    QTest::addColumn<double>("edge");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<QString>("next"); // the line after the header

    const QString full = writtenHeader(QStringLiteral("8979"));
    const Ints written { 3, 2, 1, 2, 0, 3, 1, 2 };
    const Ints none { 0, 0, 0, 0, 0, 0, 0, 0 };
    // Runs from the last line to the first so that a removal does not move the lines still to be
    // visited. The label must start the line, so "Width" would not remove the "Map Width" lines.
    const auto without = [&full](const char *label) {
        QStringList lines = full.split(QLatin1Char('\n'));
        for (int i = lines.size() - 1; i >= 0; --i)
            if (lines[i].startsWith(QLatin1String(label)))
                lines.removeAt(i);
        return lines.join(QLatin1Char('\n'));
    };
    // Replaces each occurrence, so the text has to be unique. "Width [pix]" with its 13 blanks
    // before the colon is: "Bin Half Width [pix]" has fewer.
    const auto replaced = [&full](const char *from, const char *to) {
        QString t = full;
        return t.replace(QLatin1String(from), QLatin1String(to));
    };

    QTest::newRow("full header") << full + "0.1 0.2 \n"
                                 << true << false << written << 8979.0 << 3.13553 << "0.1 0.2 ";
    QTest::newRow("short magic") << replaced("###Pellucidor::PLDR\n", "###PLDR\n") << true << false
                                 << written << 8979.0 << 3.13553 << "";
    // Only the first line is used up when the magic does not match, so the next one read is the
    // record date.
    QTest::newRow("other first line") << replaced("###Pellucidor::PLDR\n", "##Pellucidor::PLDR\n")
                                      << false << true << none << 0.0 << 0.0 << "Record Date";
    QTest::newRow("empty stream") << "" << false << true << none << 0.0 << 0.0 << "";
    // A missing entry makes the header unusable but does not bring the "Not a emp file." message,
    // which belongs to the first line.
    QTest::newRow("no spacing") << without("Spacing") << false << false << written << 8979.0 << 0.0
                                << "";
    QTest::newRow("no separator") << without("##-") << false << false << written << 8979.0
                                  << 3.13553 << "";
    // The label was found, so the header is ok with a width of 0; sizeLoadable() is what refuses
    // such a size. In the row after this the label itself is not recognised, and the width is 0
    // with ok false.
    QTest::newRow("value that is no number")
        << replaced("Width [pix]             : 3", "Width [pix]             : wide") << true
        << false << Ints { 0, 2, 1, 2, 0, 3, 1, 2 } << 8979.0 << 3.13553 << "";
    QTest::newRow("label blanks are part of the label")
        << replaced("Width [pix]             : 3", "Width [pix]: 3") << false << false
        << Ints { 0, 2, 1, 2, 0, 3, 1, 2 } << 8979.0 << 3.13553 << "";
    QTest::newRow("quoted value") << replaced("[eV]    : 8979", "[eV]    : \"8979.5\" eV") << true
                                  << false << written << 8979.5 << 3.13553 << "";
    // Width, height, edge energy, spacing and the separator suffice. Entries that are absent stay
    // 0.
    QTest::newRow("only what is needed")
        << QStringLiteral("###PLDR\n"
                          "Width [pix]             : 4\n"
                          "Height [pix]            : 5\n"
                          "Std Edge Energy [eV]    : 7112\n"
                          "Spacing [nm]            : 1.92\n"
                          "##-\n")
        << true << false << Ints { 4, 5, 0, 0, 0, 0, 0, 0 } << 7112.0 << 1.92 << "";

    const QString line = longLine();
    QTest::newRow("10 MB line without a line feed")
        << QStringLiteral("###PLDR\n") + line << false << false << none << 0.0 << 0.0 << "";
    // The line is inserted after the real height. The height must remain 2 and not turn into 99,
    // and the entries after the long line must still be found.
    QTest::newRow("10 MB line inside the header")
        << QString(full).insert(full.indexOf(QLatin1String("Std File Name")), line + '\n') << true
        << false << written << 8979.0 << 3.13553 << "";
}

void TestEMPFile::readHeader()
{
    QFETCH(QString, text);
    QFETCH(bool, notEmp);
    QFETCH(Ints, geometry);

    QTextStream in(&text, QIODevice::ReadOnly);
    MessageCapture log;
    const EMPHeader h = EMPFile::readHeader(in);
    QTEST(h.ok, "ok");
    // Looks for this one message and lets others pass, because a header can be refused for
    // different reasons.
    QCOMPARE(log.messages().contains(QStringLiteral("Not a emp file.")), notEmp);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // the macro's arguments.
    QCOMPARE((Ints { h.width, h.height, h.binHalfWidth, h.binHalfHeight, h.areaX0, h.areaX1,
                 h.areaY0, h.areaY1 }),
        geometry);
    QTEST(h.stdEdgeEnergy, "edge");
    QTEST(h.spacing, "spacing");
    // Shows where the stream was left, which is where readData() would begin. Eleven characters
    // are just enough for "Record Date".
    QTEST(in.readLine().left(11), "next");
}

void TestEMPFile::readBack_data()
{
    QTest::addColumn<double>("edge");
    QTest::newRow("same edge") << copperEdge;
    QTest::newRow("zinc edge") << 9659.0;
    QTest::newRow("iron edge") << 7112.0;
}

// The angles are written with 6 significant digits, so each is off by at most 5e-6 of itself,
// and the shift, nearly proportional to its angle for shifts of some eV, by the same fraction.
// The spacing, also written with 6 digits (3.13553 for 3.1355316), moves a shift by some 5e-7
// of itself more. Hence a tolerance of 6e-6 of the expected shift (and 1e-9 eV for no shift).
void TestEMPFile::readBack()
{
    QFETCH(double, edge);
    const Values shifts { 2.5, -1.25, 10, -30, 25, 0 };

    QTemporaryDir dir;
    Analyzed2DRes made;
    fill(made, 3, 2, shifts);
    EMPFile::WriteInfo info = writeInfo(copperEdge);
    info.geometry = AnalyzeCond(3, 2, 0, 0, QRectF(0, 0, 3, 2), -1, -1);
    const QString path = dir.filePath(QStringLiteral("shift.emp"));
    QVERIFY(EMPFile::write(path, made, info));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTextStream in(&file);
    const EMPHeader header = EMPFile::readHeader(in);
    QVERIFY(header.ok);
    QCOMPARE(header.width, 3);
    QCOMPARE(header.height, 2);
    Analyzed2DRes read;
    QVERIFY(read.prepare(AnalyzeCond(3, 2, 0, 0, QRectF(0, 0, 3, 2), -1, -1)));
    QCOMPARE(EMPFile::readData(in, header, edge, read), qint64(0));
    for (int i = 0; i < shifts.size(); ++i) {
        const double expected = shiftAt(shifts[i], copperEdge, edge);
        const double got = read.valueAt(i % 3, i / 3);
        QVERIFY2(std::fabs(got - expected) <= 6e-6 * std::fabs(expected) + 1e-9,
            qPrintable(QStringLiteral("pixel %1: %2 for %3")
                           .arg(i)
                           .arg(got, 0, 'g', 12)
                           .arg(expected, 0, 'g', 12)));
    }
    QVERIFY(read.holdsData());

    // Written again at the energy it was read at, with the spacing it was read with, the map
    // gives back its angles to the last digit, however far that energy is from the one it was
    // made at; reading that file again gives the very same shifts.
    EMPFile::WriteInfo again = info;
    again.stdEdgeEnergy = edge;
    again.spacing = header.spacing;
    const QString againPath = dir.filePath(QStringLiteral("again.emp"));
    QVERIFY(EMPFile::write(againPath, read, again));
    const auto dataPart = [](const QString &text) {
        return text.mid(text.indexOf(QLatin1String("##-----------------\n")));
    };
    QCOMPARE(dataPart(readAll(againPath)), dataPart(readAll(path)));
    QFile againFile(againPath);
    QVERIFY(againFile.open(QIODevice::ReadOnly));
    QTextStream againIn(&againFile);
    const EMPHeader againHeader = EMPFile::readHeader(againIn);
    Analyzed2DRes reread;
    QVERIFY(reread.prepare(AnalyzeCond(3, 2, 0, 0, QRectF(0, 0, 3, 2), -1, -1)));
    EMPFile::readData(againIn, againHeader, edge, reread);
    for (int i = 0; i < shifts.size(); ++i)
        QCOMPARE(reread.valueAt(i % 3, i / 3), read.valueAt(i % 3, i / 3));
    // No angle difference is no shift at all.
    QCOMPARE(read.valueAt(2, 1), 0.0);
}

void TestEMPFile::runOut_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("data");
    QTest::addColumn<qint64>("missing");
    QTest::addColumn<int>("runOutLines");

    // Six numbers are due and three are there. Each missing one is reported by its own line as
    // long as the limit on such lines is not passed.
    QTest::newRow("short by 3") << 3 << 2 << "0.001 0.002\n0.003" << qint64(3) << 3;
    QTest::newRow("nothing for 200") << 200 << 1 << "" << qint64(200) << 100;
    // The header's size is the caller's to check; the reader costs no more for it.
    QTest::newRow("header far beyond the map")
        << 1000000 << 1000000 << "0.001" << qint64(999999999999) << 100;
}

void TestEMPFile::runOut()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, data);
    QFETCH(qint64, missing);
    QFETCH(int, runOutLines);

    // The map stays at 4 x 4 or less even for a header of 10^12 pixels. Numbers for places outside
    // it have nowhere to go, and the reader must cope with that.
    const int w = qMin(width, 4);
    const int h = qMin(height, 4);
    Analyzed2DRes map;
    QVERIFY(map.prepare(AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), 1, 1)));
    // Missing numbers write a shift of (nearly) 0, which a fresh map already holds.
    map.setData(0, 0, 4, 4, 99);
    QTextStream in(&data, QIODevice::ReadOnly);
    MessageCapture log;
    QCOMPARE(EMPFile::readData(in, dataHeader(width, height), copperEdge, map), missing);

    const QStringList lines = log.messages();
    QCOMPARE(lines.count(QStringLiteral("run out!")), runOutLines);
    // Past the limit, one closing line gives the total: 200 missing numbers make 100 lines and one
    // more, while 3 make just 3.
    QCOMPARE(lines.size(), missing > EMPFile::maxRunOutLines ? runOutLines + 1 : runOutLines);
    if (missing > EMPFile::maxRunOutLines)
        QVERIFY(lines.last().contains(QString::number(missing)));

    // One factor is widened before the multiplication, as 1000000 x 1000000 does not fit in an
    // int.
    const qint64 read = qint64(width) * height - missing;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The place in the file follows the header's width, not the map's, which may be
            // narrower.
            const qint64 k = x + qint64(width) * y;
            // From the first missing number on, the 99 set before must be gone. In the 3 x 2 case
            // k is 0 to 2 for the upper row, which was read, and 3 to 5 for the lower one. An
            // angle of 0.001 is about 0.69 eV, well within the bounds for read values.
            if (k >= read)
                QVERIFY2(std::fabs(map.valueAt(x, y)) < 1e-9, qPrintable(QString::number(k)));
            else
                QVERIFY(std::fabs(map.valueAt(x, y)) > 0.1 && map.valueAt(x, y) < 99);
        }
    }
}

// However short the data part: its missing numbers read 0 (runOut).
void TestEMPFile::sizeLoadable_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("loadable");
    QTest::addColumn<QString>("message");

    const QString tooLarge = QStringLiteral("(at most 16777216 pixels)");
    QTest::newRow("3 x 2") << 3 << 2 << true << QString();
    QTest::newRow("one pixel") << 1 << 1 << true << QString();
    QTest::newRow("4096 x 4096") << 4096 << 4096 << true << QString();
    QTest::newRow("16777216 x 1") << 16777216 << 1 << true << QString();
    QTest::newRow("60000 x 60000") << 60000 << 60000 << false << tooLarge;
    QTest::newRow("above the largest map") << 4097 << 4096 << false << tooLarge;
    QTest::newRow("no width") << 0 << 5 << false << tooLarge;
    QTest::newRow("negative height") << 5 << -1 << false << tooLarge;
    QTest::newRow("int limits") << 2147483647 << 2147483647 << false << tooLarge;
}

void TestEMPFile::sizeLoadable()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, loadable);
    QFETCH(QString, message);

    EMPHeader header = dataHeader(width, height);
    MessageCapture log;
    QCOMPARE(EMPFile::sizeLoadable(header), loadable);
    const QStringList lines = log.messages();
    if (loadable) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.first().startsWith(
                QStringLiteral("Energy Map size %1 x %2 is not loaded").arg(width).arg(height)),
            qPrintable(lines.first()));
        QVERIFY2(lines.first().endsWith(message), qPrintable(lines.first()));
    }
}

void TestEMPFile::words_data()
{
    QTest::addColumn<int>("blanks");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("same"); // a word that reads the same

    QTest::newRow("letters") << 0 << "abc"
                             << "0";
    // A word counts as a whole: the valid start 1e-3 is not used, and the result is that of 0.
    QTest::newRow("number with letters after it") << 0 << "1e-3x"
                                                  << "0";
    QTest::newRow("not a number") << 0 << "nan"
                                  << "0";
    QTest::newRow("infinity") << 0 << "inf"
                              << "0";
    // No number of the file is that long, even one that starts as a number.
    QTest::newRow("0.001 and 2000 zeros")
        << 0 << QStringLiteral("0.001") + QString(2000, QLatin1Char('0')) << "0";
    QTest::newRow("10 MB of digits") << 0 << QString(10 * 1024 * 1024, QLatin1Char('1')) << "0";
    QTest::newRow("sign and trailing zero") << 0 << "+0.0010"
                                            << "0.001";
    // After 65530 blanks the word takes up characters 65530 to 65536, so its last digit lies
    // beyond the first 65536. Losing it would give 0.0012.
    QTest::newRow("word across a read") << 65530 << "0.00123"
                                        << "0.00123";
    QTest::newRow("CR LF line ends") << 0 << "0.00123\r\n"
                                     << "0.00123";
}

// Each word is the first of two; the second, 0.002, must still read as itself.
void TestEMPFile::words()
{
    QFETCH(int, blanks);
    QFETCH(QString, word);
    QFETCH(QString, same);

    const auto readTwo = [](const QString &text, Analyzed2DRes &map) {
        QVERIFY(map.prepare(AnalyzeCond(2, 1, 0, 0, QRectF(0, 0, 2, 1), 1, 1)));
        // QTextStream needs a string it may modify, and the parameter is const.
        QString copy = text;
        QTextStream in(&copy, QIODevice::ReadOnly);
        // No number may be missing: a bad or overlong word still uses up one place, and only one,
        // or the second number would be displaced.
        QCOMPARE(EMPFile::readData(in, dataHeader(2, 1), copperEdge, map), qint64(0));
    };
    Analyzed2DRes got;
    readTwo(QString(blanks, QLatin1Char(' ')) + word + QStringLiteral(" 0.002"), got);
    Analyzed2DRes expected;
    // The word expected to read the same goes through the same reader, so no angle has to be
    // converted by hand here.
    readTwo(same + QStringLiteral(" 0.002"), expected);
    QCOMPARE(got.valueAt(0, 0), expected.valueAt(0, 0));
    QCOMPARE(got.valueAt(1, 0), expected.valueAt(1, 0));
    // 0.002 degrees is about 1.39 eV at the copper edge. Without this check two maps full of zeros
    // would compare as equal and pass.
    QVERIFY(std::fabs(got.valueAt(1, 0)) > 1);
}

QTEST_GUILESS_MAIN(TestEMPFile)
#include "tst_empfile.moc"
