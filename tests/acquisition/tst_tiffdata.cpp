// SPDX-License-Identifier: GPL-3.0-or-later
// Image frames: format detection, the three readers, pixel operations, bad-pixel correction,
// interpolation over a stack, display images and the 16-bit TIFF writer.
#include "acquisition/ErrPoints.h"
#include "acquisition/MemoryBudget.h"
#include "acquisition/Tiff16Writer.h"
#include "acquisition/TiffData.h"
#include "common/MessageCapture.h"
#include "gui/ColorScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <tiffio.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using Doubles = QVector<double>;
using Samples = QVector<quint16>;
using Points = QVector<QPoint>;

namespace {

// Field types as the TIFF format numbers them. A Short takes 2 bytes, a Long 4, and a Rational 8,
// as two 32-bit halves.
enum TagType : quint16 { Short = 3, Long = 4, Rational = 5 };

// One directory entry before it is laid out. No count is stored: buildTiff derives it from the
// values and the type, so a Rational needs an even number of values.
struct Entry
{
    quint16 tag;
    quint16 type;
    QVector<quint32> values; // rationals as numerator, denominator pairs
};
using Entries = QVector<Entry>;

// Appends the low 16 bits, low byte first whatever the host's byte order. Larger numbers are cut
// without notice, so 65537 is written as 1.
void put16(QByteArray &b, quint32 v)
{
    const quint16 le = qToLittleEndian(quint16(v));
    b.append(reinterpret_cast<const char *>(&le), 2);
}

void put32(QByteArray &b, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    b.append(reinterpret_cast<const char *>(&le), 4);
}

// A classic little-endian TIFF laid out as header, main IFD, EXIF IFD, out-of-line values and
// pixels. StripOffsets (273) and ExifIFD (34665) get their offsets filled in.
QByteArray buildTiff(Entries main, const QByteArray &pixels, Entries exif = {})
{
    // TIFF wants the entries of a directory in ascending tag order. Sorting here lets callers
    // append in any order, as greyTiff does with the EXIF pointer.
    auto byTag = [](const Entry &a, const Entry &b) { return a.tag < b.tag; };
    std::sort(main.begin(), main.end(), byTag);
    std::sort(exif.begin(), exif.end(), byTag);
    // The header takes 8 bytes: four of signature and four holding this offset.
    const int mainAt = 8;
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte link to the next one. With 11
    // main entries the EXIF directory starts at 8 + 2 + 132 + 4 = 146.
    const int exifAt = mainAt + 2 + 12 * main.size() + 4;
    // An empty EXIF list takes no room at all, not even its count and link. With one EXIF entry
    // after 11 main ones the values start at 146 + 18 = 164.
    const int extraAt = exifAt + (exif.isEmpty() ? 0 : 2 + 12 * exif.size() + 4);

    auto valueBytes = [](const Entry &e) {
        QByteArray b;
        for (quint32 v : e.values)
            e.type == Short ? put16(b, v) : put32(b, v);
        return b;
    };
    // Values that do not fit into their entry, gathered from both directories. Its size while a
    // directory is being built gives the offset of the next such value, so both passes must build
    // main before exif.
    QByteArray extra;
    auto ifd = [&](const Entries &entries, int pixelsAt) {
        QByteArray b;
        put16(b, quint32(entries.size()));
        // The copy lets offsets be patched in without touching the caller's list, which is gone
        // through twice.
        for (Entry e : entries) {
            if (e.tag == 273) {
                // Strip offsets are given relative to the pixels.
                for (quint32 &v : e.values)
                    v += quint32(pixelsAt);
            }
            // The value the caller gave is only a placeholder, as the position depends on the
            // number of main entries.
            if (e.tag == 34665)
                e.values = { quint32(exifAt) };
            QByteArray v = valueBytes(e);
            put16(b, e.tag);
            put16(b, e.type);
            // The count is in values, not bytes: the Rational { 1, 50 } counts as 1 although it
            // takes 8 bytes.
            put32(b, quint32(e.type == Rational ? e.values.size() / 2 : e.values.size()));
            // Up to four bytes sit in the entry itself, at its left end, so a Short 16 becomes 10
            // 00 00 00. Three Shorts make 6 bytes and go out of line.
            if (v.size() <= 4) {
                b.append(v.leftJustified(4, '\0'));
            } else {
                // The offset has to be taken before the append, while the size of extra still
                // marks where this value will begin.
                put32(b, quint32(extraAt + extra.size()));
                extra.append(v);
            }
        }
        // A zero link ends the chain of directories.
        put32(b, 0);
        return b;
    };
    // The out-of-line values do not depend on the pixel offset, so a first pass sizes them.
    ifd(main, 0);
    ifd(exif, 0);
    const int pixelsAt = extraAt + extra.size();
    // Without this the second pass would append behind the values of the first, and the offsets it
    // writes would be too large by their total size.
    extra.clear();
    // The length is given because the signature holds a zero byte, at which a plain C string would
    // end.
    QByteArray file("II*\0", 4);
    put32(file, mainAt);
    // Building the directories is what refills extra, so both have to be appended before extra
    // itself.
    file.append(ifd(main, pixelsAt));
    // An empty directory would still write 6 bytes, for which extraAt left no room, and would push
    // the values and pixels off their offsets.
    if (!exif.isEmpty())
        file.append(ifd(exif, pixelsAt));
    file.append(extra);
    file.append(pixels);
    return file;
}

// The entries of an image in a single strip. The number of items in bits is the number of samples
// per pixel, and three make it RGB. Nothing checks pixelBytes or the sides against the pixels that
// follow, which lets the refusal tests claim sizes the file does not have.
Entries greyEntries(quint32 w, quint32 h, const QVector<quint32> &bits, quint32 sampleFormat,
    quint32 pixelBytes, quint32 compression = 1)
{
    const quint32 spp = quint32(bits.size());
    return { { 256, Long, { w } }, { 257, Long, { h } }, { 258, Short, bits },
        { 259, Short, { compression } }, { 262, Short, { spp == 3 ? 2u : 1u } },
        { 273, Long, { 0 } }, { 277, Short, { spp } }, { 278, Long, { h } },
        { 279, Long, { pixelBytes } }, { 339, Short, QVector<quint32>(int(spp), sampleFormat) } };
}

// Lays the samples out in little-endian order, matching the II signature of buildTiff and the
// fields of imgFile on a host of either byte order.
template<class T>
QByteArray bytesOf(const QVector<T> &values)
{
    QByteArray b;
    for (T v : values) {
        const T le = qToLittleEndian(v);
        b.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    return b;
}

QByteArray greyTiff(quint32 w, quint32 h, const QVector<quint16> &samples, Entries exif = {})
{
    const QByteArray pixels = bytesOf(samples);
    Entries main = greyEntries(w, h, { 16 }, 1, quint32(pixels.size()));
    // The pointer entry is added only when there is a directory to point at; buildTiff replaces
    // the 0 with its offset.
    if (!exif.isEmpty())
        main.append({ 34665, Long, { 0 } });
    return buildTiff(main, pixels, exif);
}

// Builds an .img file: the letters IM, then five 16-bit fields for comment length, width, height
// and origin, zeros up to byte 64, the comment and the samples. The sample data is appended as
// given, so a test can make it too short for the sides.
QByteArray imgFile(
    int w, int h, int ox, int oy, const QByteArray &comment, const QByteArray &samples)
{
    QByteArray b("IM");
    put16(b, quint32(comment.size()));
    put16(b, quint32(w));
    put16(b, quint32(h));
    put16(b, quint32(ox));
    put16(b, quint32(oy));
    // The signature and the five fields take 12 bytes, and 52 more complete the 64-byte header.
    b.append(QByteArray(52, '\0'));
    return b + comment + samples;
}

// A 16-bit image written by the TIFF library itself, with the layout the test chooses.
bool libtiffFile(const QString &path, const char *mode, int w, int h, const Samples &samples,
    uint16_t compression, bool tiled)
{
    // In the mode, "wl" asks the library for a little-endian file and "wb" for a big-endian one.
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), mode);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(16));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(16));
        // The format wants tile sides in multiples of 16. One tile covers the 5 × 7 image of the
        // tiled test, whose samples are not used because the reader is expected to refuse the
        // layout.
        Samples tile(16 * 16, 7);
        ok = TIFFWriteTile(tif, tile.data(), 0, 0, 0, 0) >= 0;
    } else {
        // Two rows to a strip spread the image over several strips: 7 rows give 4, the last
        // holding a single row.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
        for (int r = 0; r < h && ok; ++r) {
            // The library swaps bytes inside the buffer it is given when the file's byte order
            // differs from the host's. A copy of the row keeps the caller's samples intact for the
            // later comparison.
            Samples row = samples.mid(r * w, w);
            ok = TIFFWriteScanline(tif, row.data(), uint32_t(r), 0) >= 0;
        }
    }
    // Closing also writes the directory, so the file is not complete before this call.
    TIFFClose(tif);
    return ok;
}

// Writes one sample straight into the row storage, in the type the frame's kind calls for. The
// position is that of the stored pixel, with no shift applied and no bounds checked, and v must
// fit the sample type. A fraction is dropped for the integer kinds.
void setStored(TiffData &f, int c, int r, double v)
{
    void *row = f.rows[size_t(r)].get();
    switch (f.dataType) {
    case TiffData::UInt8:
        static_cast<quint8 *>(row)[c] = quint8(v);
        break;
    // Both kinds hold quint16 samples; they differ only in which reader they stand for.
    case TiffData::Tiff16:
    case TiffData::UInt16:
        static_cast<quint16 *>(row)[c] = quint16(v);
        break;
    case TiffData::UInt32:
        static_cast<quint32 *>(row)[c] = quint32(v);
        break;
    case TiffData::Float32:
        static_cast<float *>(row)[c] = float(v);
        break;
    case TiffData::NoData:
        break;
    }
}

// Builds a frame in memory without a file, asking valueAt for each column and row. Returns null if
// the rows can not be allocated.
std::unique_ptr<TiffData> frameOf(
    TiffData::SampleKind kind, int w, int h, const std::function<double(int, int)> &valueAt)
{
    auto f = std::make_unique<TiffData>();
    if (!f->allocateRows(kind, w, h))
        return nullptr;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c)
            setStored(*f, c, r, valueAt(c, r));
    }
    // setStored leaves minValue and maxValue as they were, and the display and correction tests
    // rely on them.
    f->updateRange();
    return f;
}

// Lists the samples row by row as they are stored. value() takes shifted positions, so the shift
// is added first: with a shift of (1, 2) the stored pixel (0, 0) is read at (1, 2). An emptied
// frame gives an empty list.
Doubles storedValues(const TiffData &f)
{
    Doubles out;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x)
            out.append(f.value(x + f.shiftX, y + f.shiftY));
    }
    return out;
}

// Fills in %1 (the path) and %2 (the file size) without complaining about texts that lack them.
QStringList filledIn(QStringList messages, const QString &path, qint64 size = 0)
{
    for (QString &m : messages)
        m = m.replace(QLatin1String("%1"), path)
                .replace(QLatin1String("%2"), QString::number(size));
    return messages;
}

// The display buffer including the padding at the end of each row. A grey row of 5 pixels takes 8
// bytes, so expected values must list three zero bytes after it. Without a buffer the result is a
// null array.
QByteArray displayBytes(const TiffData &f)
{
    if (!f.imageBuffer)
        return QByteArray();
    const int stride = ColorScale::rowStride(f.format, f.width);
    return QByteArray(reinterpret_cast<const char *>(f.imageBuffer.get()), stride * f.height);
}

} // namespace

// Lets QVector<Entry> serve as a test data column in exifExposure_data. The macro specialises a
// global template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

class TestTiffData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before and cleanup() after each data row, not just once per test
    // function.
    void init();
    void cleanup();

    void detection_data();
    void detection();
    void notARegularFile_data();
    void notARegularFile();
    void tiffKinds_data();
    void tiffKinds();
    void refusedTiffs_data();
    void refusedTiffs();
    void stripLayouts_data();
    void stripLayouts();
    void libraryWrittenTiffs_data();
    void libraryWrittenTiffs();
    void exifExposure_data();
    void exifExposure();
    void img_data();
    void img();
    void imgShort_data();
    void imgShort();
    void text_data();
    void text();
    void failedReadLeavesFrameEmpty();
    void refusalReasons_data();
    void refusalReasons();
    void largeTextImage();

    void sums_data();
    void sums();
    void neighbourMean_data();
    void neighbourMean();
    void correction_data();
    void correction();
    void correctionOnRead_data();
    void correctionOnRead();
    void rangeAfterCorrection_data();
    void rangeAfterCorrection();
    void interpolated_data();
    void interpolated();
    void deleteFrames();

    void writerBytes();
    void writerStrips_data();
    void writerStrips();
    void writerFailure();
    void floatWriter_data();
    void floatWriter();
    void zeroFrame();
    void display_data();
    void display();
    void largeDisplay_data();
    void largeDisplay();
    void rangeOnColorBar();

private:
    QString writeFile(const QString &name, const QByteArray &content);
    QString path(const QString &name) const { return tmp.filePath(name); }

    // One folder serves the whole run, and files stay in it from row to row. Tests reuse names,
    // relying on writeFile to truncate what an earlier row left.
    QTemporaryDir tmp;
};

// Puts the program-wide state that frames consult back to neutral: no bad pixels, correction off
// and no shared colour scale. Tests switch on just what they need.
void TestTiffData::init()
{
    // A failure here makes Qt Test skip the test function, so nothing runs without its folder.
    QVERIFY(tmp.isValid());
    mainErrPoints().setPoints({});
    mainErrPoints().setEnabled(false);
    setProgramColorScale(nullptr);
}

// zeroFrame registers a colour scale that lives on its own stack, so the shared settings must be
// cleared once a test is over, not only before the next.
void TestTiffData::cleanup()
{
    init();
    // refusalReasons goes down to a limit of 63 bytes; if that stayed, reads in later tests would
    // be refused. -1 stands for the machine's own limit.
    MemoryBudget::setLimit(-1);
}

// Returns the full path, or an empty string if the file can not be opened. The file is closed when
// f leaves scope, so the content is on disk for the reader when the caller gets the path.
QString TestTiffData::writeFile(const QString &name, const QByteArray &content)
{
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return p;
}

// File names and contents are deliberately at odds, so a row passes only if the format is found
// from the first bytes. Tiff16 and UInt16 tell the TIFF reader from the .img reader although both
// hold 16-bit samples.
void TestTiffData::detection_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("messages"); // %1: the path

    const QByteArray text("#KMBX-CTImg\n# RANGE_X1 = 1\n# RANGE_Y1 = 1\n0 0 0.002\n");
    QTest::newRow("TIFF named .dat")
        << "a.dat" << greyTiff(2, 1, { 5, 6 }) << int(TiffData::Tiff16) << QStringList();
    QTest::newRow("IM named .tif") << "a.tif" << imgFile(2, 1, 0, 0, "", bytesOf<quint16>({ 5, 6 }))
                                   << int(TiffData::UInt16) << QStringList();
    QTest::newRow("text named .img")
        << "a.img" << text << int(TiffData::Float32)
        << QStringList { "ksv   ", "ksv RANGE_X1 = 1", "ksv RANGE_Y1 = 1", "rrr 0 1 0 1 1 1" };
    // These bytes begin like a TIFF with its directory at offset 8, yet they give the same message
    // as an empty file. The 15 bytes two rows on are enough to have their signature examined.
    QTest::newRow("12 bytes starting II")
        << "b.tif" << QByteArray("II*\0\10\0\0\0\0\0\0\0", 12) << int(TiffData::NoData)
        << QStringList { "Error on reading file (1) %1" };
    // An array made from "" is empty but not null, so the file gets written. The null array of the
    // last row means that no file is made.
    QTest::newRow("empty file") << "c.tif" << QByteArray("") << int(TiffData::NoData)
                                << QStringList { "Error on reading file (1) %1" };
    // The text differs from the signature of a text image only in its eleventh byte, a blank in
    // place of the g. The message shows the first four bytes in hex: 23 4b 4d 42 is #KMB.
    QTest::newRow("15 bytes matching nothing")
        << "d.tif" << QByteArray("#KMBX-CTIm 0123") << int(TiffData::NoData)
        << QStringList { "Image file not read (no TIFF, .img or text image: it begins 23 4b 4d "
                         "42): %1" };
    QTest::newRow("no file") << "e.tif" << QByteArray() << int(TiffData::NoData)
                             << QStringList { "Can not open (1) %1" };
}

void TestTiffData::detection()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QStringList, messages);
    const QString p = content.isNull() ? path(name) : writeFile(name, content);
    messages = filledIn(messages, p);

    TiffData frame;
    // Messages are collected from here on, so the capture must exist before the read. The whole
    // list is compared, and one unexpected line fails the row.
    MessageCapture capture;
    QCOMPARE(frame.readFile(p), kind != TiffData::NoData);
    QCOMPARE(capture.messages(), messages);
    QCOMPARE(int(frame.dataType), kind);
    // The name is kept after a failed read too.
    QCOMPARE(frame.fileName, p);
}

void TestTiffData::notARegularFile_data()
{
    QTest::addColumn<QString>("file"); // "fifo": a named pipe made here

    // Opening a pipe would wait for a writer and block the loader thread.
    QTest::newRow("pipe") << QStringLiteral("fifo");
    // The device is tried only where the system has it.
    if (QFileInfo::exists(QStringLiteral("/dev/zero")))
        QTest::newRow("device") << QStringLiteral("/dev/zero");
    QTest::newRow("folder") << QStringLiteral("folder.tif");
}

void TestTiffData::notARegularFile()
{
    QFETCH(QString, file);
    QString p = file;
    if (file == QLatin1String("fifo")) {
        p = path(QStringLiteral("fifo.tif"));
        // mkfifo fails on a path that exists, so a pipe already in the folder is used as it is.
        if (!QFileInfo::exists(p))
            QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
    } else if (!file.startsWith(QLatin1Char('/'))) {
        p = path(file);
        // The folder carries the ending of an image, so its name alone does not give it away.
        QVERIFY(QDir().mkpath(p));
    }

    TiffData frame;
    MessageCapture capture;
    // Nobody writes to the pipe, so a reader that opened it would hang here instead of failing the
    // check.
    QVERIFY(!frame.readFile(p));
    QCOMPARE(capture.messages(),
        QStringList { QStringLiteral("Image file not read (not a regular file): ") + p });
    QVERIFY(frame.rows.empty());
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
    QCOMPARE(frame.fileName, p);
}

void TestTiffData::tiffKinds_data()
{
    QTest::addColumn<QVector<quint32>>("bits");
    QTest::addColumn<quint32>("sampleFormat");
    QTest::addColumn<QByteArray>("pixels"); // 3 × 1
    QTest::addColumn<int>("kind");
    QTest::addColumn<Doubles>("values");

    // The escapes are octal, giving the bytes 0, 7 and 255. The length is passed because the first
    // byte is zero.
    QTest::newRow("8-bit") << QVector<quint32> { 8 } << 1u << QByteArray("\0\7\377", 3)
                           << int(TiffData::UInt8) << Doubles { 0, 7, 255 };
    // 513 is 0x0201; with its bytes swapped it would read 258, so the row also checks the byte
    // order.
    QTest::newRow("16-bit") << QVector<quint32> { 16 } << 1u << bytesOf<quint16>({ 0, 513, 65535 })
                            << int(TiffData::Tiff16) << Doubles { 0, 513, 65535 };
    // 4000000000 is above the largest signed 32-bit number, 2147483647, and would turn negative if
    // the samples were taken as signed.
    QTest::newRow("32-bit unsigned")
        << QVector<quint32> { 32 } << 1u << bytesOf<quint32>({ 70000, 0, 4000000000u })
        << int(TiffData::UInt32) << Doubles { 70000, 0, 4000000000.0 };
    // Only sample format 3 tells this from the unsigned row, as both have 32 bits. The three
    // values are exact in a float, so they compare equal as doubles.
    QTest::newRow("32-bit float") << QVector<quint32> { 32 } << 3u
                                  << bytesOf<float>({ -1.5f, 0.25f, 3e5f })
                                  << int(TiffData::Float32) << Doubles { -1.5, 0.25, 3e5 };
}

void TestTiffData::tiffKinds()
{
    QFETCH(QVector<quint32>, bits);
    QFETCH(quint32, sampleFormat);
    QFETCH(QByteArray, pixels);
    QFETCH(int, kind);
    QFETCH(Doubles, values);
    const QString p = writeFile(QStringLiteral("k.tif"),
        buildTiff(greyEntries(3, 1, bits, sampleFormat, quint32(pixels.size())), pixels));

    TiffData frame;
    QVERIFY(frame.readFile(p));
    QCOMPARE(int(frame.dataType), kind);
    QCOMPARE(frame.width, 3);
    QCOMPARE(frame.height, 1);
    // The image is one row high, so the size of a row is that of all the pixels.
    QCOMPARE(frame.scanlineSize, pixels.size());
    // Milliseconds: the value a frame gets when its file names no exposure time.
    QCOMPARE(frame.exposureTime, 100.0);
    QCOMPARE(storedValues(frame), values);
    QCOMPARE(frame.minValue, *std::min_element(values.begin(), values.end()));
    QCOMPARE(frame.maxValue, *std::max_element(values.begin(), values.end()));
}

// Each row is a file that must be refused, with the reason checked where the text is known. In the
// truncated strip 400 of 512 bytes are there, enough for 50 of the 64 rows, yet nothing is kept
// and the message names row 0.
void TestTiffData::refusedTiffs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message"); // %1: the path, %2: the file size; empty: any

    const QByteArray rgb(6, '\1');
    QTest::newRow("RGB") << buildTiff(greyEntries(2, 1, { 8, 8, 8 }, 1, 6), rgb)
                         << "TIFF not read (3 samples per pixel): %1";
    // Two samples of 12 bits pack into 3 bytes, so the file is complete and it is the sample size
    // that is refused.
    QTest::newRow("12-bit") << buildTiff(greyEntries(2, 1, { 12 }, 1, 3), QByteArray(3, '\1'))
                            << "TIFF not read (12-bit unsigned samples): %1";
    QTest::newRow("64-bit float") << buildTiff(greyEntries(1, 1, { 64 }, 3, 8), QByteArray(8, '\0'))
                                  << "TIFF not read (64-bit float samples): %1";
    QTest::newRow("signed 16-bit") << buildTiff(greyEntries(1, 1, { 16 }, 2, 2),
        QByteArray(2, '\0')) << "TIFF not read (16-bit signed samples): %1";
    // 100000 × 100000 samples of 2 bytes would take 20 GB, against 4 bytes of pixels in the file.
    QTest::newRow("huge uncompressed") << buildTiff(greyEntries(100000, 100000, { 16 }, 1, 4),
        QByteArray(4, '\0')) << "TIFF not read (100000 x 100000 pixels in a file of %2 bytes): %1";
    // Compression 8 is deflate. Such a file may rightly be smaller than its pixels, but 7.2 GB out
    // of 4 bytes is refused all the same.
    QTest::newRow("huge compressed") << buildTiff(greyEntries(60000, 60000, { 16 }, 1, 4, 8),
        QByteArray(4, '\0')) << "TIFF not read (60000 x 60000 pixels in a file of %2 bytes): %1";
    // Width times height is beyond 64 bits: the sides are checked first. The compressed one
    // in 14 strips of 2^28 rows gets past the library, which gives up on the uncompressed one
    // itself.
    Entries widest = greyEntries(0xFFFFFFFF, 0xE0000000, { 32 }, 1, 4, 8);
    // 14 strips of 2^28 rows make exactly the height, 3758096384. The offsets, rows per strip and
    // byte counts must agree on that division; the 14 strips all name the same 4 bytes.
    for (Entry &e : widest) {
        if (e.tag == 273)
            e.values = QVector<quint32>(14, 0);
        if (e.tag == 278)
            e.values = { 1u << 28 };
        if (e.tag == 279)
            e.values = QVector<quint32>(14, 4);
    }
    // This is about 1.6e19 pixels, above the signed 64-bit limit of about 9.2e18, and each takes 4
    // bytes. The message has to show both sides undamaged.
    QTest::newRow("width 2^32 - 1, compressed")
        << buildTiff(widest, QByteArray(4, '\0'))
        << "TIFF not read (4294967295 x 3758096384 pixels in a file of %2 bytes): %1";
    QTest::newRow("width and height 2^32 - 1, uncompressed")
        << buildTiff(greyEntries(0xFFFFFFFF, 0xFFFFFFFF, { 32 }, 1, 4), QByteArray(4, '\0'))
        << "TIFF not read (no readable image directory): %1";
    QTest::newRow("zero width") << buildTiff(greyEntries(0, 5, { 16 }, 1, 4), QByteArray(4, '\0'))
                                << QString();
    // 8 × 64 bytes claimed, the file large enough, the strip cut short.
    QTest::newRow("truncated strip") << buildTiff(greyEntries(8, 64, { 8 }, 1, 512),
        QByteArray(400, '\3')) << "TIFF not read (row 0 of 64): %1";
    // The directory offset 8 is valid, but the two bytes found there claim 65535 entries.
    QTest::newRow("garbage after II")
        << QByteArray("II*\0\10\0\0\0\377\377garbage!", 18) << QString();
    // Read as big-endian, the directory offset is 0x7f000000, over two thousand million, in a file
    // of 15 bytes.
    QTest::newRow("IFD beyond the end") << QByteArray("MM\0*\177\0\0\0 0123456", 15) << QString();
}

void TestTiffData::refusedTiffs()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString p = writeFile(QStringLiteral("r.tif"), content);

    TiffData frame;
    MessageCapture capture;
    QVERIFY(!frame.readFile(p));
    // It is enough that the expected line is among those captured, unlike in detection(), where
    // the whole list has to match.
    if (!message.isEmpty())
        QVERIFY2(capture.messages().contains(filledIn({ message }, p, content.size()).first()),
            qPrintable(capture.messages().join('\n')));
    QVERIFY(frame.rows.empty());
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
    QVERIFY(!frame.image);
}

void TestTiffData::stripLayouts_data()
{
    QTest::addColumn<QVector<quint32>>("offsets"); // of the strips, one row each
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<bool>("ok");

    // Rows (1, 2), (3, 4), (5, 6) of 16-bit samples; strips in and out of file order.
    const QByteArray r0 = bytesOf<quint16>({ 1, 2 });
    const QByteArray r1 = bytesOf<quint16>({ 3, 4 });
    const QByteArray r2 = bytesOf<quint16>({ 5, 6 });
    QTest::newRow("in order") << QVector<quint32> { 0, 4, 8 } << r0 + r1 + r2 << true;
    // Strip 0 lies last in the file. Pixels read straight through from the first offset would come
    // out as 5 6 3 4 1 2.
    QTest::newRow("reversed") << QVector<quint32> { 8, 4, 0 } << r2 + r1 + r0 << true;
    // Two stray bytes follow the first row, so the next strips start at 6 and 10, not 4 and 8.
    QTest::newRow("gap between strips")
        << QVector<quint32> { 0, 6, 10 } << r0 + "xx" + r1 + r2 << true;
    // The third offset is far past the 12 bytes of pixels. The first two rows could be read, but
    // the whole image must be refused.
    QTest::newRow("last strip beyond the end")
        << QVector<quint32> { 0, 4, 4000 } << r0 + r1 + r2 << false;
}

void TestTiffData::stripLayouts()
{
    QFETCH(QVector<quint32>, offsets);
    QFETCH(QByteArray, pixels);
    QFETCH(bool, ok);
    // The byte count 0 is a placeholder; the loop below replaces it with one count per strip.
    Entries main = greyEntries(2, 3, { 16 }, 1, 0);
    // Turns the single strip into three of one row each, with 2 samples × 2 bytes = 4 bytes per
    // strip. buildTiff adds the start of the pixels to each offset, so the rows can count from 0.
    for (Entry &e : main) {
        if (e.tag == 273)
            e.values = offsets;
        if (e.tag == 278)
            e.values = { 1 };
        if (e.tag == 279)
            e.values = { 4, 4, 4 };
    }
    const QString p = writeFile(QStringLiteral("strips.tif"), buildTiff(main, pixels));
    TiffData frame;
    MessageCapture capture;
    QCOMPARE(frame.readFile(p), ok);
    if (ok) {
        QCOMPARE(storedValues(frame), Doubles({ 1, 2, 3, 4, 5, 6 }));
        QCOMPARE(frame.minValue, 1.0);
        QCOMPARE(frame.maxValue, 6.0);
    } else {
        // Rows are numbered from 0, so row 2 of 3 is the last.
        QVERIFY(capture.messages().contains("TIFF not read (row 2 of 3): " + p));
        QVERIFY(frame.rows.empty());
    }
}

// Files from the library itself cover what buildTiff can not make: big-endian order, real
// compressed data and tiles.
void TestTiffData::libraryWrittenTiffs_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<bool>("ok");

    QTest::newRow("big-endian") << QByteArray("wb") << int(COMPRESSION_NONE) << false << true;
    QTest::newRow("LZW") << QByteArray("wl") << int(COMPRESSION_LZW) << false << true;
    QTest::newRow("deflate") << QByteArray("wb") << int(COMPRESSION_ADOBE_DEFLATE) << false << true;
    QTest::newRow("tiled") << QByteArray("wl") << int(COMPRESSION_NONE) << true << false;
}

void TestTiffData::libraryWrittenTiffs()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, compression);
    QFETCH(bool, tiled);
    QFETCH(bool, ok);
    // The largest of the 35 samples is 34 × 1871 = 63614, so none wraps at 65536, they all differ,
    // and a lost or swapped row shows up.
    Samples samples;
    for (int i = 0; i < 5 * 7; ++i)
        samples.append(quint16(i * 1871));
    const QString p = path(QStringLiteral("lib.tif"));
    QVERIFY(libtiffFile(p, mode.constData(), 5, 7, samples, uint16_t(compression), tiled));

    TiffData frame;
    MessageCapture capture;
    QCOMPARE(frame.readFile(p), ok);
    if (!ok) {
        QCOMPARE(capture.messages(), QStringList { "TIFF not read (tiled image): " + p });
        return;
    }
    Doubles expected;
    for (quint16 s : samples)
        expected.append(s);
    QCOMPARE(storedValues(frame), expected);
}

// Tag 33434 is the exposure time in seconds as a fraction: 1/50 s is 20 ms. Tag 33437 is the
// f-number, so that row has an EXIF directory but no exposure, and the default of 100 ms must
// hold.
void TestTiffData::exifExposure_data()
{
    QTest::addColumn<Entries>("exif");
    QTest::addColumn<double>("ms");

    QTest::newRow("no EXIF") << Entries {} << 100.0;
    QTest::newRow("1/50 s") << Entries { { 33434, Rational, { 1, 50 } } } << 20.0;
    QTest::newRow("3/2 s") << Entries { { 33434, Rational, { 3, 2 } } } << 1500.0;
    QTest::newRow("EXIF without exposure") << Entries { { 33437, Rational, { 28, 10 } } } << 100.0;
}

void TestTiffData::exifExposure()
{
    QFETCH(Entries, exif);
    QFETCH(double, ms);
    TiffData frame;
    QVERIFY(
        frame.readFile(writeFile(QStringLiteral("e.tif"), greyTiff(2, 2, { 1, 2, 3, 4 }, exif))));
    QCOMPARE(frame.exposureTime, ms);
    // The EXIF directory and its value push the pixels further back in the file, so they are
    // checked as well.
    QCOMPARE(storedValues(frame), Doubles({ 1, 2, 3, 4 }));
}

// The exposure comes from a key in the comment and is kept in milliseconds. Without a unit the
// number is in seconds, so 0.5 becomes 500, while 200 us becomes 0.2.
void TestTiffData::img_data()
{
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<double>("ms");
    QTest::addColumn<int>("bytesPerPixel");

    QTest::newRow("20 ms") << QByteArray("ExposureTime=20 ms") << 20.0 << 2;
    QTest::newRow("0.5 alone is seconds") << QByteArray("ExposureTime=0.5") << 500.0 << 2;
    QTest::newRow("200 us") << QByteArray("ExposureTime=200 us") << 0.2 << 2;
    QTest::newRow("no key") << QByteArray("Gain=3") << 100.0 << 2;
    // Blanks before the number and around the unit are ignored, and the comma ends the item: 2 s
    // is 2000 ms.
    QTest::newRow("blanks and neighbours")
        << QByteArray("Gain=3,ExposureTime=  2   s ,Mode=x") << 2000.0 << 2;
    // MS is not taken for a missing unit, which would give 7000: the number stays as it is, in
    // milliseconds.
    QTest::newRow("units are case-sensitive") << QByteArray("ExposureTime=7 MS") << 7.0 << 2;
    QTest::newRow("32-bit samples") << QByteArray("BytesPerPixel=4,ExposureTime=1") << 1000.0 << 4;
    // The frame keeps the 3 from the comment in bytesPerPixel, but the samples are read as 16-bit.
    QTest::newRow("other sample sizes are 16-bit") << QByteArray("BytesPerPixel=3") << 100.0 << 3;
}

void TestTiffData::img()
{
    QFETCH(QByteArray, comment);
    QFETCH(double, ms);
    QFETCH(int, bytesPerPixel);
    const bool wide = bytesPerPixel == 4;
    // 70000 does not fit 16 bits and would come out as 4464; 60000 is too large for a signed
    // 16-bit sample. Either mistake changes the third value.
    const QByteArray samples = wide ? bytesOf<quint32>({ 1, 2, 70000, 4, 5, 6 })
                                    : bytesOf<quint16>({ 1, 2, 60000, 4, 5, 6 });
    TiffData frame;
    QVERIFY(
        frame.readFile(writeFile(QStringLiteral("a.img"), imgFile(3, 2, 17, 9, comment, samples))));
    QCOMPARE(frame.exposureTime, ms);
    QCOMPARE(int(frame.dataType), int(wide ? TiffData::UInt32 : TiffData::UInt16));
    QCOMPARE(frame.bytesPerPixel, bytesPerPixel);
    QCOMPARE(frame.originX, 17);
    QCOMPARE(frame.originY, 9);
    QCOMPARE(storedValues(frame), Doubles({ 1, 2, wide ? 70000.0 : 60000.0, 4, 5, 6 }));
    QCOMPARE(frame.minValue, 1.0);
}

void TestTiffData::imgShort_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("messages");

    // 3 × 2 samples of 2 bytes need 12 bytes, and 11 are there. The 32-bit row below needs 24 and
    // has 23. The number in brackets tells the two cases apart: (3) for 16-bit samples, (2) for
    // 32-bit ones.
    QTest::newRow("16-bit, one byte short")
        << imgFile(3, 2, 0, 0, "x=1", QByteArray(11, '\1'))
        << QStringList { "invalid file size. expected (h,w) =  2 3", "Error on reading (3) %1" };
    QTest::newRow("32-bit, one byte short")
        << imgFile(3, 2, 0, 0, "BytesPerPixel=4", QByteArray(23, '\1'))
        << QStringList { "invalid file size. expected (h,w) =  2 3", "Error on reading (2) %1" };
    // Fifteen bytes end inside the 64-byte header but after the fields for width and height, so
    // the message can still name the expected size.
    QTest::newRow("comment cut")
        << imgFile(3, 2, 0, 0, "", QByteArray()).append(QByteArray("\1\0", 2)).mid(0, 15)
        << QStringList { "invalid file size. expected (h,w) =  2 3", "Error on reading (3) %1" };
    // The header claims 65535 × 65535 × 2 bytes, about 8.6 GB, a product that does not fit 32
    // bits.
    QTest::newRow("huge header") << imgFile(65535, 65535, 0, 0, "", QByteArray(16, '\1'))
                                 << QStringList {
                                        "invalid file size. expected (h,w) =  65535 65535",
                                        "Error on reading (3) %1"
                                    };
    // A zero side has its own message, although the file holds more data than an image without
    // pixels needs.
    QTest::newRow("no pixels") << imgFile(0, 2, 0, 0, "", QByteArray(16, '\1'))
                               << QStringList { "Image without pixels (h,w) = 2 0 %1" };
}

void TestTiffData::imgShort()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, messages);
    const QString p = writeFile(QStringLiteral("s.img"), content);
    messages = filledIn(messages, p);
    TiffData frame;
    MessageCapture capture;
    QVERIFY(!frame.readFile(p));
    QCOMPARE(capture.messages(), messages);
    QVERIFY(frame.rows.empty());
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
}

// Values are scaled by 500, so 0.002 becomes 1. In the messages, a ksv line echoes a header line,
// and the rrr line gives both ranges followed by the width and height taken from them.
void TestTiffData::text_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Doubles>("values"); // empty: the read fails
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("messages"); // %1: the path, %2: the file size

    const QByteArray head("#KMBX-CTImg v1\n# RANGE_X0 = 0\n# RANGE_X1 = 3\n");
    const QStringList headMessages { "ksv v1  ", "ksv RANGE_X0 = 0", "ksv RANGE_X1 = 3" };
    QTest::newRow("values scaled, negatives and non-numbers 0")
        << head + "# RANGE_Y0 = 0\n# RANGE_Y1 = 2\n0 0 0.002\n1 0 -3\n2 0 x\n0 1 1e-3\n1 1\n"
        << Doubles { 1, 0, 0, 0.5, 0, 0 } << 3
        << headMessages + QStringList { "ksv RANGE_Y0 = 0", "ksv RANGE_Y1 = 2", "rrr 0 3 0 2 3 2" };
    // The quoted text counts as one item although it holds a blank, so 0.004 is still the third
    // and becomes 2. The range end 2.9 is cut to 2, and the pixel with no line of its own is 0.
    QTest::newRow("quoted item, missing lines, key in lower case")
        << QByteArray("#KMBX-CTImg\n# range_x1 : 2.9\n# RANGE_Y1 = 1\n0 \"a b\" 0.004\n")
        << Doubles { 2, 0 } << 2
        << QStringList { "ksv   ", "ksv range_x1 : 2.9", "ksv RANGE_Y1 = 1", "rrr 0 2 0 1 2 1" };
    // Lines fill the pixels in the order they come, not by the coordinates they carry: the empty
    // line takes the first pixel, and the line for 0 0 lands in the second.
    QTest::newRow("empty line ends the header and is the first pixel")
        << QByteArray("#KMBX-CTImg\n# RANGE_X1 = 2\n# RANGE_Y1 = 1\n\n0 0 0.004\n")
        << Doubles { 0, 2 } << 2
        << QStringList { "ksv   ", "ksv RANGE_X1 = 2", "ksv RANGE_Y1 = 1", "rrr 0 2 0 1 2 1" };
    // With no pixel lines at all the image still has its full size, filled with zeros.
    QTest::newRow("width 10") << QByteArray("#KMBX-CTImg\n# RANGE_X1 = 10\n# RANGE_Y1 = 1\n")
                              << Doubles(10, 0.0) << 10
                              << QStringList { "ksv   ", "ksv RANGE_X1 = 10", "ksv RANGE_Y1 = 1",
                                     "rrr 0 10 0 1 10 1" };
    // The end of a range is not part of it, so 4 to 4 is a width of 0.
    QTest::newRow("X1 equal to X0")
        << QByteArray("#KMBX-CTImg\n# RANGE_X0 = 4\n# RANGE_X1 = 4\n# RANGE_Y1 = 1\n0 0 1\n")
        << Doubles {} << 0
        << QStringList { "ksv   ", "ksv RANGE_X0 = 4", "ksv RANGE_X1 = 4", "ksv RANGE_Y1 = 1",
               "rrr 4 4 0 1 0 1",
               "Text image not read (no pixels in the range X 4 to 4, Y 0 to 1): %1" };
    QTest::newRow("huge range")
        << QByteArray("#KMBX-CTImg\n# RANGE_X1 = 100000\n# RANGE_Y1 = 100000\n0 0 1\n")
        << Doubles {} << 0
        << QStringList { "ksv   ", "ksv RANGE_X1 = 100000", "ksv RANGE_Y1 = 100000",
               "rrr 0 100000 0 100000 100000 100000",
               "Text image not read (100000 x 100000 pixels in a file of %2 bytes): %1" };
    // 96 bytes whose range times 4 bytes per sample is beyond 64 bits.
    QTest::newRow("range at the int limit")
        << QByteArray("#KMBX-CTImg\n# RANGE_X0 = 0\n# RANGE_X1 = 2147483647\n# RANGE_Y0 = 0\n"
                      "# RANGE_Y1 = 2147483647\n0 0 1\n")
        << Doubles {} << 0
        << QStringList { "ksv   ", "ksv RANGE_X0 = 0", "ksv RANGE_X1 = 2147483647",
               "ksv RANGE_Y0 = 0", "ksv RANGE_Y1 = 2147483647",
               "rrr 0 2147483647 0 2147483647 2147483647 2147483647",
               "Text image not read (2147483647 x 2147483647 pixels in a file of %2 bytes): %1" };
}

void TestTiffData::text()
{
    QFETCH(QByteArray, content);
    QFETCH(Doubles, values);
    QFETCH(int, width);
    QFETCH(QStringList, messages);
    const QString p = writeFile(QStringLiteral("t.txt"), content);
    messages = filledIn(messages, p, content.size());

    TiffData frame;
    // If the list were applied, the first pixel of the first row would change from 1 to the mean
    // of its neighbours 0, 0.5 and 0, about 0.17.
    mainErrPoints().setPoints({ { 0, 0 } });
    mainErrPoints().setEnabled(true); // the text format is never corrected
    MessageCapture capture;
    // An empty list of values marks a file that must be refused.
    QCOMPARE(frame.readFile(p), !values.isEmpty());
    QCOMPARE(capture.messages(), messages);
    QCOMPARE(frame.width, width);
    QCOMPARE(storedValues(frame), values);
    QCOMPARE(frame.exposureTime, 100.0);
    if (!values.isEmpty())
        QCOMPARE(int(frame.dataType), int(TiffData::Float32));
}

// Reads a bad file into a frame that already holds a good one. Nothing of the first image may
// survive, neither its rows nor its display buffer, and reading pixels or sums from the emptied
// frame must give 0.
void TestTiffData::failedReadLeavesFrameEmpty()
{
    ColorScale scale;
    TiffData frame;
    frame.cBar = &scale;
    QVERIFY(frame.readFile(writeFile(QStringLiteral("ok.tif"), greyTiff(2, 1, { 1, 2 }))));
    QVERIFY(!frame.image); // made when it is needed
    frame.makeImage();
    QVERIFY(frame.image);
    // One byte of samples where 3 × 2 of 16 bits need 12.
    QVERIFY(!frame.readFile(writeFile(QStringLiteral("bad.img"), imgFile(3, 2, 0, 0, "", "\1"))));
    QVERIFY(frame.rows.empty());
    QVERIFY(!frame.image);
    QVERIFY(!frame.imageBuffer);
    QCOMPARE(frame.width, 0);
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
    QCOMPARE(frame.value(0, 0), 0.0);
    QCOMPARE(frame.boxSum(0, 0, 3, 3), 0.0);
}

void TestTiffData::refusalReasons_data()
{
    QTest::addColumn<QString>("name"); // absolute: that file; else made here from content
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("memoryLimit"); // bytes; -1: the machine's
    QTest::addColumn<QString>("message"); // the last line; %1: the path

    // The system reports a size of 0 for such a file although reading it would yield text, so the
    // size can not be relied on.
    QTest::newRow("a file of the system")
        << "/proc/self/status" << QByteArray() << qint64(-1)
        << "Image file not read (a system file of no size on disk): %1";
    QTest::newRow("random bytes")
        << "r.tif" << QByteArray("\x9a\x01\xff\x7fzzzzzzzzzzzzzzzzzzzz", 24) << qint64(-1)
        << "Image file not read (no TIFF, .img or text image: it begins 9a 01 ff 7f): %1";
    QTest::newRow("text image of reversed range")
        << "t.dat"
        << QByteArray("#KMBX-CTImg\n# RANGE_X0 = 10\n# RANGE_X1 = 5\n# RANGE_Y1 = 2\n0 0 1\n")
        << qint64(-1) << "Text image not read (no pixels in the range X 10 to 5, Y 0 to 2): %1";
    // The bound on what a frame may take, before anything is decoded or allocated: a
    // compressed image that unpacks to more than the memory left is refused with both sizes.
    QTest::newRow("deflated TIFF beyond the memory left")
        << "deflate" << QByteArray() << qint64(1 << 20)
        << "TIFF not read (1024 x 1024 pixels: it would take 2.0 MiB, and only 1.0 MiB of memory "
           "are left): %1";
    // 64 × 32 × 2 is 4096 bytes, just above the limit of 4000, which is shown rounded as 3.9 KiB.
    QTest::newRow(".img beyond the memory left")
        << "i.img" << imgFile(64, 32, 0, 0, "", QByteArray(64 * 32 * 2, '\1')) << qint64(4000)
        << ".img not read (64 x 32 pixels: it would take 4.0 KiB, and only 3.9 KiB of memory are "
           "left): %1";
    // 4 × 4 samples of 4 bytes need 64 bytes, one more than the limit. The 100 empty lines cover
    // all 16 pixels, so the refusal comes from the memory bound and not from a file too short for
    // its range.
    QTest::newRow("text image beyond the memory left")
        << "m.dat"
        << QByteArray("#KMBX-CTImg\n# RANGE_X1 = 4\n# RANGE_Y1 = 4\n") + QByteArray(100, '\n')
        << qint64(63)
        << "Text image not read (4 x 4 pixels: it would take 64 bytes, and only 63 "
           "bytes of memory are left): %1";
}

// Every refused file says why in its last line, and leaves the frame empty.
void TestTiffData::refusalReasons()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, memoryLimit);
    QFETCH(QString, message);
    QString p = name;
    // The name is a marker here: the file is too elaborate for a data column, so the library
    // writes it now.
    if (name == QLatin1String("deflate")) {
        p = path(QStringLiteral("deflate.tif"));
        QVERIFY(libtiffFile(
            p, "wl", 1024, 1024, Samples(1024 * 1024, 7), COMPRESSION_ADOBE_DEFLATE, false));
        // Equal samples pack into under 64 KiB, while the pixels take 1024 × 1024 × 2 bytes = 2
        // MiB. The file's own size therefore tells little about the memory it needs.
        QVERIFY(QFileInfo(p).size() < 64 * 1024);
    } else if (!name.startsWith(QLatin1Char('/'))) {
        p = writeFile(name, content);
    }
    MemoryBudget::setLimit(memoryLimit);
    TiffData frame;
    MessageCapture capture;
    QVERIFY(!frame.readFile(p));
    QVERIFY(!capture.messages().isEmpty());
    QCOMPARE(capture.messages().constLast(), message.arg(p));
    QVERIFY(frame.rows.empty());
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
    // What the load already holds counts against the bound: with the limit raised by as much,
    // the deflated image fits.
    if (name == QLatin1String("deflate")) {
        // The third argument of readFile is what the load holds already. Of 4 MiB, 3 held leave 1,
        // too little for the 2 MiB image; 1 held leaves 3, and it fits.
        MemoryBudget::setLimit(4 << 20);
        QVERIFY(!frame.readFile(p, nullptr, 3 << 20));
        QVERIFY(frame.readFile(p, nullptr, 1 << 20));
        QCOMPARE(frame.value(1023, 1023), 7.0);
    }
}

// A text image of 1 GiB (its pixels, then a sparse run of zero bytes) reads through a small
// buffer: it never has to fit in memory whole.
void TestTiffData::largeTextImage()
{
    const QString p = writeFile(QStringLiteral("large.dat"),
        "#KMBX-CTImg\n# RANGE_X1 = 2\n# RANGE_Y1 = 2\n0 0 0.002\n1 0 0.004\n0 1 0.006\n");
    QFile f(p);
    // Growing the file adds zero bytes, which a file system may keep without using disk space. The
    // fourth pixel has no line of its own and must come out as 0 from that run.
    QVERIFY(f.resize(qint64(1) << 30));
    TiffData frame;
    MessageCapture capture;
    QVERIFY(frame.readFile(p));
    QCOMPARE(storedValues(frame), Doubles({ 1, 2, 3, 0 }));
    QVERIFY(capture.startingWith(QStringLiteral("Out of memory")).isEmpty());
}

void TestTiffData::sums_data()
{
    QTest::addColumn<bool>("box"); // boxSum (x, y, hx, hy) or rectMean (x, y, w, h)
    QTest::addColumn<Doubles>("args");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<double>("expected");

    // Frame of 6 × 4 with the value 10 r + c + 1 at column c, row r.
    QTest::newRow("box -2, 1 covers 5 x 3")
        << true << Doubles { 2, 1, -2, 1 } << QPoint() << 15.0 + 65 + 115;
    // Half sizes of 1 reach one pixel to either side; at the corner four pixels are left: 1 + 2 +
    // 11 + 12 = 26.
    QTest::newRow("box at a corner") << true << Doubles { 0, 0, 1, 1 } << QPoint() << 26.0;
    QTest::newRow("box outside") << true << Doubles { 10, 10, 1, 1 } << QPoint() << 0.0;
    // The shift (1, 2) makes (2, 3) the stored pixel (1, 1), and the 3 × 3 box around it sums to 6
    // + 36 + 66 = 108.
    QTest::newRow("box, shifted") << true << Doubles { 2, 3, 1, 1 } << QPoint(1, 2) << 108.0;
    QTest::newRow("box, shifted away") << true << Doubles { 0, 0, 0, 0 } << QPoint(1, 2) << 0.0;
    // The sign of a half size does not matter, and sizes at the int limit must simply cover the
    // whole frame: 21 + 81 + 141 + 201 = 444.
    QTest::newRow("box, extreme half sizes")
        << true << Doubles { 0, 0, -2147483647, 2147483647 } << QPoint() << 444.0;
    // The size counts the steps beyond the first pixel, so 0 × 0 is one pixel and 1 × 1 is four.
    QTest::newRow("rect 0 x 0 is the value") << false << Doubles { 3, 2, 0, 0 } << QPoint() << 24.0;
    // The arguments are cut to 1, 1, 1 and 0, which takes in columns 1 and 2 of row 1: (12 + 13) /
    // 2 = 12.5.
    QTest::newRow("rect truncates") << false << Doubles { 1.7, 1.2, 1.9, 0.5 } << QPoint() << 12.5;
    // Only one of the four pixels lies inside, with the value 36. The others count as 0 but stay
    // in the divisor: 36 / 4 = 9.
    QTest::newRow("rect, outside counts 0") << false << Doubles { 5, 3, 1, 1 } << QPoint() << 9.0;
    QTest::newRow("rect, negative width") << false << Doubles { 0, 0, -1, 0 } << QPoint() << 0.0;
    QTest::newRow("rect, shifted") << false << Doubles { 1, 2, 0, 0 } << QPoint(1, 2) << 1.0;
}

void TestTiffData::sums()
{
    QFETCH(bool, box);
    QFETCH(Doubles, args);
    QFETCH(QPoint, shift);
    QFETCH(double, expected);
    // The sums must not depend on how samples are stored. The largest value, 36, fits each of the
    // three kinds.
    for (TiffData::SampleKind kind : { TiffData::UInt16, TiffData::Float32, TiffData::UInt8 }) {
        auto f = frameOf(kind, 6, 4, [](int c, int r) { return 10 * r + c + 1; });
        QVERIFY(f);
        f->shiftX = shift.x();
        f->shiftY = shift.y();
        const double got = box ? f->boxSum(int(args[0]), int(args[1]), int(args[2]), int(args[3]))
                               : f->rectMean(args[0], args[1], args[2], args[3]);
        QCOMPARE(got, expected);
    }
}

void TestTiffData::neighbourMean_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<Points>("listed");
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("expected");

    // Frame of 3 × 3 with the values 1 … 9 row by row.
    QTest::newRow("corner: three neighbours") << QPoint(0, 0) << Points {} << true << 11.0 / 3;
    // The pixel itself is left out: (45 - 5) / 8 = 5.
    QTest::newRow("centre: eight") << QPoint(1, 1) << Points {} << true << 5.0;
    // The listed pixel leaves both the sum and the divisor: (40 - 1) / 7.
    QTest::newRow("listed neighbour left out")
        << QPoint(1, 1) << Points { { 0, 0 } } << true << 39.0 / 7;
    QTest::newRow("list off: nothing left out")
        << QPoint(1, 1) << Points { { 0, 0 } } << false << 5.0;
    // With no neighbour left to average the result is 0, not a division by zero.
    QTest::newRow("all neighbours listed")
        << QPoint(0, 0) << Points { { 1, 0 }, { 0, 1 }, { 1, 1 } } << true << 0.0;
    // The position may lie outside as long as neighbours lie inside: 3, 6 and 9 average to 6.
    QTest::newRow("beside the image") << QPoint(3, 1) << Points {} << true << 6.0;
    QTest::newRow("far outside") << QPoint(5, 5) << Points {} << true << 0.0;
}

void TestTiffData::neighbourMean()
{
    QFETCH(QPoint, at);
    QFETCH(Points, listed);
    QFETCH(bool, on);
    QFETCH(double, expected);
    auto f = frameOf(TiffData::UInt16, 3, 3, [](int c, int r) { return 3 * r + c + 1; });
    ErrPoints list;
    list.setPoints(listed);
    list.setEnabled(on);
    f->errPoints = &list;
    QCOMPARE(f->neighbourMean(at.x(), at.y()), expected);
}

void TestTiffData::correction_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("second");

    // (1, 1) and (2, 1) are hot neighbours; each gets the mean of its seven unlisted ones.
    QTest::newRow("16-bit truncates") << int(TiffData::UInt16) << 5.0 << 7.0;
    // The unlisted neighbours of the first pixel sum to 41 and those of the second to 50. 41 / 7
    // and 50 / 7 are about 5.86 and 7.14, so integer frames keep 5 and 7.
    QTest::newRow("32-bit truncates") << int(TiffData::UInt32) << 5.0 << 7.0;
    QTest::newRow("float keeps the fraction")
        << int(TiffData::Float32) << double(float(41.0 / 7)) << double(float(50.0 / 7));
}

void TestTiffData::correction()
{
    QFETCH(int, kind);
    QFETCH(double, first);
    QFETCH(double, second);
    // Each hot pixel must be left out of the other's mean, whichever comes first in the list; a
    // single 60000 would lift a mean into the thousands. The positions (9, 9) and (-1, 0) are
    // outside the frame and must be passed over.
    const Points orders[] = { { { 1, 1 }, { 2, 1 }, { 9, 9 }, { -1, 0 } },
        { { -1, 0 }, { 2, 1 }, { 9, 9 }, { 1, 1 } } };
    for (const Points &order : orders) {
        auto f = frameOf(TiffData::SampleKind(kind), 4, 3,
            [](int c, int r) { return r == 1 && (c == 1 || c == 2) ? 60000 : 4 * r + c + 1; });
        ErrPoints list;
        list.setPoints(order);
        f->errPoints = &list; // corrected whether the list is on or not
        f->correctErrPoints();
        QCOMPARE(storedValues(*f), Doubles({ 1, 2, 3, 4, 5, first, second, 8, 9, 10, 11, 12 }));
        QCOMPARE(f->minValue, 1.0);
        QCOMPARE(f->maxValue, 12.0); // the hot pixels no longer count
    }
}

void TestTiffData::correctionOnRead_data()
{
    QTest::addColumn<bool>("img"); // an ".img" file with origin (100, 50), else a TIFF
    QTest::addColumn<bool>("mainOn");
    QTest::addColumn<bool>("listOn");
    QTest::addColumn<bool>("corrected");

    // TIFF files follow the main list's switch, ".img" files their own list's; both take the
    // positions from their own list.
    QTest::newRow("TIFF, main on, own off") << false << true << false << true;
    QTest::newRow("TIFF, main off, own on") << false << false << true << false;
    QTest::newRow("img, main off, own on") << true << false << true << true;
    QTest::newRow("img, main on, own off") << true << true << false << false;
}

void TestTiffData::correctionOnRead()
{
    QFETCH(bool, img);
    QFETCH(bool, mainOn);
    QFETCH(bool, listOn);
    QFETCH(bool, corrected);
    const Samples samples { 9, 9, 9, 9, 900, 9, 9, 9, 9 };
    const QString p = img
        ? writeFile(QStringLiteral("c.img"), imgFile(3, 3, 100, 50, "", bytesOf(samples)))
        : writeFile(QStringLiteral("c.tif"), greyTiff(3, 3, samples));
    // The main list names a different pixel on purpose. Correcting (0, 0) would give (9 + 9 + 900)
    // / 3 = 306, so the last check shows whether the wrong list supplied the positions.
    mainErrPoints().setPoints({ { 0, 0 } });
    mainErrPoints().setEnabled(mainOn);
    // The frame keeps the address of this list, so the list is declared first and outlives it.
    ErrPoints own; // image positions: the origin plays no part
    own.setPoints({ { 1, 1 } });
    own.setEnabled(listOn);

    TiffData frame;
    QVERIFY(frame.readFile(p, &own));
    QCOMPARE(frame.errPoints, &own);
    QCOMPARE(frame.value(1, 1), corrected ? 9.0 : 900.0);
    QCOMPARE(frame.value(0, 0), 9.0);
}

void TestTiffData::rangeAfterCorrection_data()
{
    QTest::addColumn<bool>("img"); // an ".img" file with its own list, else a TIFF file
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("max");

    // 100 … 1200 row by row, a hot 60000 at (2, 1) whose unlisted neighbours average 700.
    QTest::newRow("TIFF, main list on") << false << true << 1200.0;
    QTest::newRow("TIFF, main list off") << false << false << 60000.0;
    QTest::newRow("img, own list on") << true << true << 1200.0;
    QTest::newRow("img, own list off") << true << false << 60000.0;
}

void TestTiffData::rangeAfterCorrection()
{
    QFETCH(bool, img);
    QFETCH(bool, on);
    QFETCH(double, max);
    Samples samples;
    for (int i = 1; i <= 12; ++i)
        samples.append(quint16(100 * i));
    // Index 6 is column 2 of row 1 in a width of 4, where 700 stood. Its eight neighbours sum to
    // 5600, so the correction brings 700 back.
    samples[6] = 60000;
    QString p = path(QStringLiteral("hot.tif"));
    if (img)
        p = writeFile(QStringLiteral("hot.img"), imgFile(4, 3, 0, 0, "", bytesOf(samples)));
    else
        QVERIFY(writeTiff16(p, 4, 3, samples.data()));
    ErrPoints own;
    // For a TIFF no list is passed to readFile below, and the frame then falls back to the main
    // one.
    ErrPoints &list = img ? own : mainErrPoints();
    list.setPoints({ { 2, 1 } });
    list.setEnabled(on);

    ColorScale scale;
    scale.setHandles(0.0, 1.0);
    TiffData frame;
    frame.cBar = &scale;
    QVERIFY(frame.readFile(p, img ? &own : nullptr));
    frame.makeImage();
    QCOMPARE(frame.value(2, 1), on ? 700.0 : 60000.0);
    QCOMPARE(frame.minValue, 100.0);
    QCOMPARE(frame.maxValue, max);
    // The brightest ordinary pixel, 1200 at (3, 2): white once the hot pixel is gone, nearly
    // black while it sets the range.
    QVERIFY(frame.image);
    // With 60000 as the maximum, 1200 sits at 1100 / 59900 of the range, about 0.018, or roughly
    // level 5 of 255.
    const int grey = qGray(frame.image->pixel(3, 2));
    if (on)
        QCOMPARE(grey, 255);
    else
        QVERIFY2(grey < 8, qPrintable(QString::number(grey)));
}

void TestTiffData::interpolated_data()
{
    QTest::addColumn<Doubles>("energies");
    QTest::addColumn<Doubles>("sums");
    QTest::addColumn<double>("e");
    QTest::addColumn<double>("expected");

    // Without frames the result is 1, not 0.
    QTest::newRow("no frame") << Doubles {} << Doubles {} << 8000.0 << 1.0;
    QTest::newRow("one frame") << Doubles { 8000 } << Doubles { 7 } << 9000.0 << 7.0;
    // The two energies leave no slope to compute, so the result is the mean, whatever energy is
    // asked for.
    QTest::newRow("equal energies")
        << Doubles { 8000, 8000 } << Doubles { 10, 20 } << 123.0 << 15.0;
    // Outside the stack the line through the nearest two frames is carried on: 10 per 10 energy
    // units gives 30 at 8020 and 0 at 7990.
    QTest::newRow("above the last")
        << Doubles { 8000, 8010 } << Doubles { 10, 20 } << 8020.0 << 30.0;
    QTest::newRow("below the first")
        << Doubles { 8000, 8010 } << Doubles { 10, 20 } << 7990.0 << 0.0;
    QTest::newRow("between") << Doubles { 8000, 8010 } << Doubles { 10, 20 } << 8005.0 << 15.0;
    // The sums do not lie on one line, so each answer shows which pair was used: 8015 lies halfway
    // between 20 and 40.
    QTest::newRow("second pair") << Doubles { 8000, 8010, 8020, 8030 } << Doubles { 10, 20, 40, 0 }
                                 << 8015.0 << 30.0;
    QTest::newRow("at an inner energy")
        << Doubles { 8000, 8010, 8020, 8030 } << Doubles { 10, 20, 40, 0 } << 8010.0 << 20.0;
    QTest::newRow("last pair") << Doubles { 8000, 8010, 8020, 8030 } << Doubles { 10, 20, 40, 0 }
                               << 8025.0 << 20.0;
}

void TestTiffData::interpolated()
{
    QFETCH(Doubles, energies);
    QFETCH(Doubles, sums);
    QFETCH(double, e);
    QFETCH(double, expected);
    FrameList frames;
    for (int k = 0; k < energies.size(); ++k) {
        // 2 × 1 frames: the box (1, 0) ± (1, 0) holds both pixels.
        auto f = frameOf(TiffData::Float32, 2, 1, [&](int c, int) { return c ? sums[k] - 1 : 1; });
        f->energy = energies[k];
        // The list holds plain pointers and takes over the frame; deleteFrames below frees it.
        frames.append(f.release());
    }
    QCOMPARE(interpolatedBoxSum(frames, e, 1, 0, 1, 0), expected);
    ::deleteFrames(frames);
}

// The slot hides the function it tests, which is why the calls inside this class need the leading
// colons.
void TestTiffData::deleteFrames()
{
    // One frame has rows and the other never got any; both must be deleted, and the list left
    // empty.
    FrameList frames { new TiffData, new TiffData };
    QVERIFY(frames.last()->allocateRows(TiffData::UInt32, 3, 3));
    ::deleteFrames(frames);
    QVERIFY(frames.isEmpty());
}

void TestTiffData::writerBytes()
{
    const QString p = path(QStringLiteral("w.tif"));
    const Samples samples { 1, 2, 3, 0x0102, 0xffff, 0 };
    QVERIFY(writeTiff16(p, 3, 2, samples.data()));
    QFile f(p);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The 6 samples follow the 8-byte header, so the directory starts at 8 + 12 = 20, or 14 hex.
    // It has 11 entries (0b00) in ascending tag order. Tag 0116, the rows per strip, holds the
    // width 3, and 0117 the 12 bytes of the only strip. Blanks are skipped by fromHex.
    const QByteArray expected = QByteArray::fromHex("49492a00 14000000"
                                                    "0100 0200 0300 0201 ffff 0000"
                                                    "0b00"
                                                    "0001 0300 01000000 03000000"
                                                    "0101 0300 01000000 02000000"
                                                    "0201 0300 01000000 10000000"
                                                    "0301 0300 01000000 01000000"
                                                    "0601 0300 01000000 01000000"
                                                    "1101 0400 01000000 08000000"
                                                    "1201 0300 01000000 01000000"
                                                    "1501 0300 01000000 01000000"
                                                    "1601 0300 01000000 03000000"
                                                    "1701 0400 01000000 0c000000"
                                                    "1c01 0300 01000000 01000000"
                                                    "00000000");
    // Compared as hex text, so that a failure shows the differing bytes.
    QCOMPARE(f.readAll().toHex(' '), expected.toHex(' '));
}

// A strip has as many rows as the image is wide, and the count is rounded up: 7 rows in strips of
// 3 make 3 strips, and 9 rows in strips of 4 also make 3.
void TestTiffData::writerStrips_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("strips");
    QTest::addColumn<int>("constant"); // -1: varied samples

    QTest::newRow("taller than wide") << 3 << 7 << 3 << -1;
    QTest::newRow("wider than tall") << 7 << 3 << 1 << -1;
    QTest::newRow("flat") << 4 << 9 << 3 << 1;
    QTest::newRow("dark") << 5 << 5 << 1 << 0;
}

void TestTiffData::writerStrips()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, strips);
    QFETCH(int, constant);
    Samples samples;
    for (int i = 0; i < width * height; ++i)
        samples.append(constant < 0 ? quint16(i * 997 + 3) : quint16(constant));
    const QString p = path(QStringLiteral("s.tif"));
    // A negative constant selects the writer that takes samples. Otherwise the constant writer has
    // to produce the same pixels from one number.
    QVERIFY(constant < 0 ? writeTiff16(p, width, height, samples.data())
                         : writeConstantTiff16(p, width, height, quint16(constant)));

    TIFF *tif = TIFFOpen(p.toLocal8Bit().constData(), "r");
    QVERIFY(tif);
    const int count = int(TIFFNumberOfStrips(tif));
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // Closed before the comparisons, since a failed one returns from the test at once and would
    // leave the file open.
    TIFFClose(tif);
    QCOMPARE(count, strips);
    QCOMPARE(int(rowsPerStrip), width);

    TiffData frame;
    QVERIFY(frame.readFile(p));
    QCOMPARE(frame.width, width);
    QCOMPARE(frame.height, height);
    Doubles expected;
    for (quint16 s : samples)
        expected.append(s);
    QCOMPARE(storedValues(frame), expected);
}

void TestTiffData::writerFailure()
{
    const Samples samples(4, 1);
    const QString inMissingFolder = path(QStringLiteral("no/such/folder/x.tif"));
    MessageCapture capture;
    QVERIFY(!writeTiff16(inMissingFolder, 2, 2, samples.data()));
    QVERIFY(!QFile::exists(inMissingFolder));
    QCOMPARE(capture.messages(),
        QStringList { QString("Nothing saved as %1: folder %2 does not exist")
                          .arg(inMissingFolder, path(QStringLiteral("no/such/folder"))) });

    // Refused arguments must be noticed before the target is opened, or the old content would be
    // lost. The last check looks for it.
    const QString p = writeFile(QStringLiteral("keep.tif"), "old");
    QVERIFY(!writeTiff16(p, 0, 2, samples.data()));
    QVERIFY(!writeConstantTiff16(p, 2, -1, 0));
    QVERIFY(!writeTiff16(p, 2, 2, nullptr));
    const float floats[4] = {};
    QString why;
    // The optional last argument receives the reason; the later call without it must fail in the
    // same way.
    QVERIFY(!writeTiffFloat(p, 2, 0, floats, QByteArray(), &why));
    QCOMPARE(why, QString("no TIFF image could be made"));
    QVERIFY(!writeTiffFloat(p, 2, 2, nullptr));
    QFile f(p);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
}

void TestTiffData::floatWriter_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("strips");
    QTest::newRow("one strip") << 3 << 2 << 1;
    // 32 KiB rows, two to a strip.
    QTest::newRow("strips of two rows") << 8192 << 3 << 2;
}

// As ImageJ and Python read a float file: little-endian, one 32-bit IEEE sample per pixel,
// the description as given, the values (NaN too) bit for bit.
void TestTiffData::floatWriter()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, strips);
    std::vector<float> samples(size_t(width) * height);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) * -0.37f + 1e-3f;
    // A NaN and a value close to the largest float are the samples most easily altered by a
    // conversion on the way.
    samples[1] = std::numeric_limits<float>::quiet_NaN();
    samples.back() = 3.4e38f;
    const QString p = path(QStringLiteral("f.tif"));
    QVERIFY(writeTiffFloat(p, width, height, samples.data(), "name=m\nsample=float32\n"));
    QFile f(p);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(4), QByteArray::fromHex("49492a00"));
    f.close();

    TIFF *tif = TIFFOpen(p.toLocal8Bit().constData(), "r");
    QVERIFY(tif);
    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t bits = 0;
    uint16_t format = 0;
    uint16_t perPixel = 0;
    char *description = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    const bool described = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1;
    // The text belongs to the open file handle, so it is copied before TIFFClose.
    const QByteArray text = described ? QByteArray(description) : QByteArray();
    const int count = int(TIFFNumberOfStrips(tif));
    std::vector<float> read(samples.size());
    bool rowsRead = true;
    // Bounded by the expected height as well, because read has room for that many rows whatever
    // the file claims.
    for (uint32_t y = 0; y < h && y < uint32_t(height); ++y)
        rowsRead = TIFFReadScanline(tif, read.data() + size_t(y) * width, y) == 1 && rowsRead;
    TIFFClose(tif);
    QCOMPARE(QSize(int(w), int(h)), QSize(width, height));
    QCOMPARE(int(bits), 32);
    QCOMPARE(int(format), int(SAMPLEFORMAT_IEEEFP));
    QCOMPARE(int(perPixel), 1);
    QCOMPARE(text, QByteArray("name=m\nsample=float32\n"));
    QCOMPARE(count, strips);
    QVERIFY(rowsRead);
    // Compared as bytes: a NaN is not equal to itself, so comparing the values would fail even on
    // a perfect copy.
    QVERIFY(std::memcmp(read.data(), samples.data(), samples.size() * sizeof(float)) == 0);
}

void TestTiffData::zeroFrame()
{
    ColorScale scale;
    scale.setHandles(-0.5, 1.0);
    setProgramColorScale(&scale); // a frame without its own bar colours through this one
    TiffData frame;
    QVERIFY(writeConstantTiff16(path(QStringLiteral("zero.tif")), 5, 3, 0));
    QVERIFY(frame.readFile(path(QStringLiteral("zero.tif"))));
    QVERIFY(!frame.image);
    frame.makeImage();
    QCOMPARE(frame.minValue, 0.0);
    // The smallest normal double instead of 0, which keeps the width of the range above zero, so
    // relative values can still be computed by division.
    QCOMPARE(frame.maxValue, 2.2250738585072014e-308);
    // The level of the relative value 0 between the handles: 0.5 / 1.5 of the ramp.
    const QByteArray row = QByteArray(5, char(85)) + QByteArray(3, '\0');
    QCOMPARE(displayBytes(frame), row + row + row);
    QVERIFY(frame.image);
    QCOMPARE(frame.image->format(), QImage::Format_Grayscale8);
    QCOMPARE(frame.image->size(), QSize(5, 3));
    // The image shares the frame's buffer instead of holding a copy, so the buffer has to live as
    // long as the image does.
    QCOMPARE(frame.image->constBits(), frame.imageBuffer.get());
}

void TestTiffData::display_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("shiftX");
    QTest::addColumn<QByteArray>("bytes");

    // Rows 0 25 50 75 100 and 100 75 50 25 0.
    QTest::newRow("handles at 0 and 1")
        << int(QImage::Format_Grayscale8) << 0.0 << 1.0 << 0
        << QByteArray::fromHex("0040 80c0 ff00 0000  ffc0 8040 0000 0000");
    // The handles cut the ramp: 25 and below are black, 75 and above white, and 50 halfway between
    // them is 80 hex. Each grey row of 5 bytes is padded to 8.
    QTest::newRow("handles at 0.25 and 0.75")
        << int(QImage::Format_Grayscale8) << 0.25 << 0.75 << 0
        << QByteArray::fromHex("0000 80ff ff00 0000  ffff 8000 0000 0000");
    // The first row now shows 0 0 25 50 75. The pixel moved in counts as 0, and the one pushed out
    // on the right is lost.
    QTest::newRow("shifted right, zeros move in")
        << int(QImage::Format_Grayscale8) << 0.25 << 0.75 << 1
        << QByteArray::fromHex("0000 0080 ff00 0000  00ff ff80 0000 0000");
    // Three bytes per pixel make 15 per row and one byte of padding. The middle of this ramp is
    // ff8000.
    QTest::newRow("hot ramp") << int(QImage::Format_RGB888) << 0.25 << 0.75 << 0
                              << QByteArray::fromHex("000000 000000 ff8000 ffffff ffffff 00"
                                                     "ffffff ffffff ff8000 000000 000000 00");
}

void TestTiffData::display()
{
    QFETCH(int, format);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, shiftX);
    QFETCH(QByteArray, bytes);
    // The second row runs backwards, so mixed-up rows or columns would show.
    auto f = frameOf(TiffData::UInt16, 5, 2, [](int c, int r) { return 25 * (r ? 4 - c : c); });
    f->makeImage();
    QVERIFY(!f->image); // no colour scale anywhere yet
    QVERIFY(!f->imageBuffer);

    ColorScale scale { QImage::Format(format) };
    scale.setHandles(lower, upper);
    f->cBar = &scale;
    // The shift is worked into the pixels when the image is made, so it has to be set before
    // makeImage().
    f->shiftX = shiftX;
    f->makeImage();
    QCOMPARE(displayBytes(*f).toHex(' '), bytes.toHex(' '));
    QCOMPARE(int(f->image->format()), format);
}

void TestTiffData::largeDisplay_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("shift");

    // Large 8- and 16-bit frames take their colours from a table; the pixels must not change.
    QTest::newRow("8-bit grey") << int(TiffData::UInt8) << int(QImage::Format_Grayscale8)
                                << QSize(37, 29) << QPoint(-3, 2);
    QTest::newRow("16-bit grey") << int(TiffData::UInt16) << int(QImage::Format_Grayscale8)
                                 << QSize(513, 257) << QPoint(5, -1);
    // 513 × 257 is 131841 pixels, more than the 65536 values a 16-bit sample can take.
    QTest::newRow("16-bit hot") << int(TiffData::Tiff16) << int(QImage::Format_RGB888)
                                << QSize(513, 257) << QPoint(0, 0);
    // A shift of 600 moves all 17 columns out of view, so each pixel shown is a moved-in 0.
    QTest::newRow("32-bit") << int(TiffData::UInt32) << int(QImage::Format_Grayscale8)
                            << QSize(17, 3) << QPoint(600, 0);
}

void TestTiffData::largeDisplay()
{
    QFETCH(int, kind);
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QPoint, shift);
    // Values run from 3 to 253 and so fit 8 bits. The minimum stays above 0, which puts the zeros
    // moved in by a shift below the range: a relative value of -3 / 250 if the frame reaches both
    // ends.
    auto f = frameOf(TiffData::SampleKind(kind), size.width(), size.height(),
        [](int c, int r) { return (c * 7 + r * 131) % 251 + 3; });
    ColorScale scale { QImage::Format(format) };
    scale.setHandles(0.1, 0.8);
    f->cBar = &scale;
    f->shiftX = shift.x();
    f->shiftY = shift.y();
    f->makeImage();
    QVERIFY(f->image);
    // Works out each colour directly from the value and the range, as the reference for whatever
    // shortcut makeImage() took. The first wrong pixel ends the test with its position.
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            const QColor expected
                = scale.colourOf((f->value(x, y) - f->minValue) / (f->maxValue - f->minValue));
            if (f->image->pixelColor(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestTiffData::rangeOnColorBar()
{
    ColorScale scale;
    auto f = frameOf(TiffData::Float32, 2, 1, [](int c, int) { return c ? 7.5 : -2; });
    f->cBar = &scale;
    QSignalSpy changed(&scale, &ColorScale::rangeChanged);
    f->showRangeOnColorBar();
    // One signal for both ends: the bar must not announce a half-updated range in between.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(scale.scaleMin(), -2.0);
    QCOMPARE(scale.scaleMax(), 7.5);
}

// Runs without a GUI application, which is enough because QImage does not need one. The .moc file
// is included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTiffData)
#include "tst_tiffdata.moc"
