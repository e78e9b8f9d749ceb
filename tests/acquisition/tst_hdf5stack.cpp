// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Hdf5Stack.h"
#include "common/Hdf5Write.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

#include <sys/stat.h>

using Hdf5Write::Layout;
using Hdf5Write::writeDataset;

namespace {

// Frame k, row y, column x of the stacks below: distinct in every place.
double sampleAt(size_t k, size_t y, size_t x)
{
    // The factors keep the digits apart as long as height and width stay at 10 or less: frame 2,
    // row 3, column 4 gives 234. That is the largest sample of a 3 x 4 x 5 stack, so the values
    // also fit the 8-bit case; a larger stack would overflow it.
    return double(k * 100 + y * 10 + x);
}
// The three extents differ from one another, so a reader that swaps two axes gets a wrong size or
// wrong samples.
constexpr size_t frames = 3;
constexpr size_t height = 4;
constexpr size_t width = 5;

template<class T>
T stackValue(size_t i)
{
    // Turns the running index of a row-major dataset back into its place: i = 27 is frame 27 / 20
    // = 1, row 27 / 5 % 4 = 1, column 27 % 5 = 2, so the sample is 112.
    return T(sampleAt(i / (height * width), i / width % height, i % width));
}

// Frames larger than the block of rows that contiguous samples are read in (96 KiB), by a
// block and a part of one.
constexpr size_t tallFrames = 2;
// A row of 200 16-bit samples takes 400 bytes, so 96 KiB hold 245 whole rows and the remaining 55
// of the 300 need a second, shorter read.
constexpr size_t tallHeight = 300;
constexpr size_t tallWidth = 200;

quint16 tallValue(size_t i)
{
    // The remainder stays below 65536, so the cast loses nothing. 7 and 65521 have no common
    // factor, so values repeat only after 65521 samples; within a frame of 60000 each value occurs
    // once, and a misplaced row cannot go unnoticed.
    return quint16(i * 7 % 65521);
}

// Gives 8.9, 8.901, 8.902 and so on: rising, and below the limit of 100 under which a list is
// taken as keV.
double keV(size_t i)
{
    return 8.9 + 0.001 * double(i);
}
// Whole numbers of this size are exact in a 32-bit float too, so a list stored as float32 can be
// compared without a tolerance.
double eV(size_t i)
{
    return 8900 + double(i);
}

} // namespace

// Each test writes its own HDF5 files with Hdf5Write and reads them back through Hdf5Stack,
// comparing samples, states and the exact error texts. The tests share nothing but the temporary
// folder and the static time limit that damagedFile() changes. Qt Test runs the slots in the order
// declared, and one with a _data() partner once per row.
class TestHdf5Stack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsSlices_data();
    void readsSlices();
    void readsTallSlices_data();
    void readsTallSlices();
    void refused_data();
    void refused();
    void energies();
    void energiesNoScan_data();
    void energiesNoScan();
    void listsDatasets();
    void damagedFile();
    void storedChunks();
    void cutAfterOpen();

private:
    // Lives as long as the test object, so files stay from one data row to the next. Writing to an
    // existing name adds a dataset to that file, hence the distinct file names in each test.
    QTemporaryDir dir;
};

void TestHdf5Stack::readsSlices_data()
{
    // Both enums travel as int and are cast back in readsSlices(). Each row needs its own pair of
    // kind and layout, because the pair makes up the file name.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("layout");
    QTest::newRow("uint8") << int(TiffData::UInt8) << int(Layout::Contiguous);
    QTest::newRow("uint16") << int(TiffData::UInt16) << int(Layout::Contiguous);
    QTest::newRow("uint16 chunked") << int(TiffData::UInt16) << int(Layout::Chunked);
    QTest::newRow("uint16 gzip") << int(TiffData::UInt16) << int(Layout::Gzip);
    QTest::newRow("uint32 gzip") << int(TiffData::UInt32) << int(Layout::Gzip);
    // Stored big-endian: the library turns the bytes around.
    QTest::newRow("uint32 contiguous") << int(TiffData::UInt32) << int(Layout::Contiguous);
    QTest::newRow("float32") << int(TiffData::Float32) << int(Layout::Contiguous);
}

// Every slice becomes a frame with the slice's samples, size, kind and range.
void TestHdf5Stack::readsSlices()
{
    QFETCH(int, kind);
    QFETCH(int, layout);
    const QString file = dir.filePath(QStringLiteral("%1-%2.h5").arg(kind).arg(layout));
    const std::vector<hsize_t> dims = { frames, height, width };
    const auto l = Layout(layout);
    bool written = false;
    // Picks the type stored in the file, the type in memory and the matching generator together;
    // the library converts between the first two while writing.
    switch (TiffData::SampleKind(kind)) {
    case TiffData::UInt8:
        written = writeDataset(
            file, "/exchange/data", H5T_STD_U8LE, H5T_NATIVE_UINT8, dims, l, stackValue<quint8>);
        break;
    case TiffData::UInt32:
        written = writeDataset(
            file, "/exchange/data", H5T_STD_U32BE, H5T_NATIVE_UINT32, dims, l, stackValue<quint32>);
        break;
    case TiffData::Float32:
        written = writeDataset(
            file, "/exchange/data", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, dims, l, stackValue<float>);
        break;
    // Takes the uint16 rows. A row with a kind that has no case here would be written as uint16
    // too and then fail where the stack's kind is compared.
    default:
        written = writeDataset(
            file, "/exchange/data", H5T_STD_U16LE, H5T_NATIVE_UINT16, dims, l, stackValue<quint16>);
        break;
    }
    QVERIFY(written);
    QVERIFY(Hdf5Stack::isHdf5(file));

    Hdf5Stack stack;
    QString error;
    QVERIFY2(stack.open(file, QStringLiteral("/exchange/data"), &error), qPrintable(error));
    QCOMPARE(stack.frames(), int(frames));
    QCOMPARE(stack.width(), int(width));
    QCOMPARE(stack.height(), int(height));
    QCOMPARE(int(stack.kind()), kind);
    for (int k = 0; k < int(frames); ++k) {
        TiffData frame;
        QVERIFY2(stack.readFrame(k, frame, &error), qPrintable(error));
        QCOMPARE(frame.width, int(width));
        QCOMPARE(frame.height, int(height));
        QCOMPARE(int(frame.dataType), kind);
        // A frame is named after file, dataset and its own index counted from 0, such as
        // "...h5:/exchange/data[2]" for the last one.
        QCOMPARE(frame.fileName, QStringLiteral("%1:/exchange/data[%2]").arg(file).arg(k));
        for (size_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < width; ++x)
                QCOMPARE(frame.value(int(x), int(y)), sampleAt(size_t(k), y, x));
        }
        // Samples grow with frame, row and column, so the range runs from the first sample to the
        // last: 100 to 134 for frame 1. A range taken over the whole stack would fail here.
        QCOMPARE(frame.minValue, sampleAt(size_t(k), 0, 0));
        QCOMPARE(frame.maxValue, sampleAt(size_t(k), height - 1, width - 1));
    }
    // The index just past the end is the edge case: frames 0 to 2 exist. The error text below
    // spells out 3 and has to change along with the constant.
    TiffData outside;
    QVERIFY(!stack.readFrame(int(frames), outside, &error));
    QCOMPARE(error, QStringLiteral("no frame 3 in 3 frames"));
    QCOMPARE(outside.dataType, TiffData::NoData);
}

void TestHdf5Stack::readsTallSlices_data()
{
    QTest::addColumn<int>("layout");
    // The contiguous row is the one read in blocks of rows; the gzip row holds the same samples in
    // the other layout to the same result.
    QTest::newRow("contiguous") << int(Layout::Contiguous);
    QTest::newRow("gzip") << int(Layout::Gzip);
}

void TestHdf5Stack::readsTallSlices()
{
    QFETCH(int, layout);
    const QString file = dir.filePath(QStringLiteral("tall-%1.h5").arg(layout));
    QVERIFY(writeDataset(file, "/data", H5T_STD_U16LE, H5T_NATIVE_UINT16,
        { tallFrames, tallHeight, tallWidth }, Layout(layout), tallValue));
    Hdf5Stack stack;
    QString error;
    QVERIFY2(stack.open(file, QStringLiteral("/data"), &error), qPrintable(error));
    for (int k = 0; k < int(tallFrames); ++k) {
        TiffData frame;
        QVERIFY2(stack.readFrame(k, frame, &error), qPrintable(error));
        QCOMPARE(frame.height, int(tallHeight));
        QCOMPARE(int(frame.rows.size()), int(tallHeight));
        // The starting values are the far ends of the 16-bit range, so the first sample replaces
        // them or equals them.
        double lo = 65535;
        double hi = 0;
        for (size_t y = 0; y < tallHeight; ++y) {
            for (size_t x = 0; x < tallWidth; ++x) {
                // The index runs on over the frames: frame 1, row 2, column 3 is (300 + 2) * 200 +
                // 3 = 60403, and its sample 60403 * 7 % 65521 = 29695.
                const double expected = tallValue((size_t(k) * tallHeight + y) * tallWidth + x);
                // Compared by hand instead of with QCOMPARE, which would show the two values but
                // not the place; the text is built only when a sample differs.
                if (frame.value(int(x), int(y)) != expected)
                    QFAIL(qPrintable(QStringLiteral("frame %1 (%2, %3): %4, not %5")
                                         .arg(k)
                                         .arg(x)
                                         .arg(y)
                                         .arg(frame.value(int(x), int(y)))
                                         .arg(expected)));
                lo = qMin(lo, expected);
                hi = qMax(hi, expected);
            }
        }
        // The range has to cover all blocks of the frame, not just the one read last.
        QCOMPARE(frame.minValue, lo);
        QCOMPARE(frame.maxValue, hi);
    }
}

void TestHdf5Stack::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("message"); // the start of the error, %1 standing for the file

    QTest::newRow("not HDF5") << "text.h5"
                              << "/data"
                              << "not an HDF5 file: %1";
    QTest::newRow("missing file") << "none.h5"
                                  << "/data"
                                  << "cannot open %1: No such file or directory";
    // An empty name stands for the temporary folder itself; refused() makes that substitution.
    QTest::newRow("folder") << ""
                            << "/data"
                            << "not a file: %1";
    // Opened without waiting and checked as opened: a pipe would wait for a writer.
    QTest::newRow("pipe") << "pipe.h5"
                          << "/data"
                          << "not a file: %1";
    QTest::newRow("missing dataset") << "plain.h5"
                                     << "/nothing"
                                     << "no dataset /nothing in %1";
    QTest::newRow("2-D") << "plain.h5"
                         << "/flat"
                         << "dataset /flat has 2 dimensions, not 3";
    QTest::newRow("4-D") << "plain.h5"
                         << "/deep"
                         << "dataset /deep has 4 dimensions, not 3";
    QTest::newRow("signed") << "plain.h5"
                            << "/signed"
                            << "dataset /signed is not of unsigned 8-, 16- or 32-bit or 32-bit "
                               "float samples";
    // The samples are floating point, but of 64 bits; only the 32-bit kind is accepted.
    QTest::newRow("double") << "plain.h5"
                            << "/double"
                            << "dataset /double is not of unsigned 8-, 16- or 32-bit or 32-bit "
                               "float samples";
    QTest::newRow("empty") << "plain.h5"
                           << "/empty"
                           << "dataset /empty has the shape 0 x 4 x 5";
    // An empty message leaves the wording open: refused() then asks only that there is some error
    // text.
    QTest::newRow("truncated") << "cut.h5"
                               << "/data"
                               << "";
    QTest::newRow("short chunk") << "plain.h5"
                                 << "/short"
                                 << "dataset /short claims more samples than %1 holds";
    // The dataset has 65537 samples in all, one more than the limit, so it passes the limit only
    // with every sample in a chunk of its own.
    QTest::newRow("too many chunks") << "plain.h5"
                                     << "/many"
                                     << "dataset /many is cut into more than 65536 chunks";
    // A link into another file is not followed: the file named is the only one read.
    QTest::newRow("external link") << "plain.h5"
                                   << "/outside"
                                   << "no dataset /outside in %1";
}

// Files and datasets that are no stack are refused with a message; nothing stays open.
void TestHdf5Stack::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, dataset);
    QFETCH(QString, message);
    const QString plain = dir.filePath(QStringLiteral("plain.h5"));
    // plain.h5 stands for the whole set of files: the first row to run writes them all and the
    // later rows reuse them. A file needed by a new row belongs inside this block, and no other
    // test may use the name plain.h5.
    if (!QFile::exists(plain)) {
        const auto u16 = stackValue<quint16>;
        QVERIFY(writeDataset(
            plain, "/flat", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 4, 5 }, Layout::Contiguous, u16));
        QVERIFY(writeDataset(plain, "/deep", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 2, 3, 4, 5 },
            Layout::Contiguous, u16));
        // The file type is what makes this dataset unfit; the samples come from the same unsigned
        // generator and are converted on writing. The same goes for /double.
        QVERIFY(writeDataset(plain, "/signed", H5T_STD_I16LE, H5T_NATIVE_UINT16, { 3, 4, 5 },
            Layout::Contiguous, u16));
        QVERIFY(writeDataset(plain, "/double", H5T_IEEE_F64LE, H5T_NATIVE_UINT16, { 3, 4, 5 },
            Layout::Contiguous, u16));
        QVERIFY(writeDataset(plain, "/empty", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 0, 4, 5 },
            Layout::Contiguous, u16));
        QVERIFY(Hdf5Write::writeShortChunk(plain, "/short"));
        QVERIFY(writeDataset(plain, "/many", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 65537, 1, 1 },
            Layout::Chunked, u16));
        const QString other = dir.filePath(QStringLiteral("other.h5"));
        // The link's target is a real 3 x 4 x 5 stack that would open by itself, so the refusal
        // comes from the link and not from a missing or unfit target.
        QVERIFY(writeDataset(other, "/data", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 3, 4, 5 },
            Layout::Contiguous, u16));
        QVERIFY(Hdf5Write::writeExternalLink(plain, "/outside", other, "/data"));
        // The list offered for picking leaves the linked dataset out as well, in agreement with
        // open().
        QVERIFY(!Hdf5Stack::datasets(plain, 3).contains(QStringLiteral("/outside")));
        QCOMPARE(
            ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.h5"))).constData(), 0600),
            0);
        QFile text(dir.filePath(QStringLiteral("text.h5")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("8979.0 1.0\n8980.0 1.1\n");
        text.close();
        // A stack of 200 frames whose file ends a third of the way through its samples.
        const QString cut = dir.filePath(QStringLiteral("cut.h5"));
        QVERIFY(writeDataset(cut, "/data", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 200, 4, 5 },
            Layout::Contiguous, u16));
        // Only the end of the file is lost; the dataset's description still claims all 200 frames,
        // 8000 bytes of samples.
        QFile cutFile(cut);
        QVERIFY(cutFile.resize(cutFile.size() / 3));
    }
    const QString file = name.isEmpty() ? dir.path() : dir.filePath(name);
    Hdf5Stack stack;
    QString error;
    // After a refusal the object must look as if nothing had been opened: not open, no frames, and
    // an error text set.
    QVERIFY(!stack.open(file, dataset, &error));
    QVERIFY(!stack.isOpen());
    QCOMPARE(stack.frames(), 0);
    QVERIFY(!error.isEmpty());
    // The text is compared whole, not just its start. Messages without %1 pass through arg()
    // unchanged, with no more than a warning from Qt.
    if (!message.isEmpty())
        QCOMPARE(error, message.arg(file));
    TiffData frame;
    QVERIFY(!stack.readFrame(0, frame, &error));
    // The failed read replaces the error that open() left in the same string.
    QCOMPARE(error, QStringLiteral("no HDF5 stack is open"));
}

// Energies in keV (every value below 100) come out in eV; other lists as they are.
void TestHdf5Stack::energies()
{
    const QString file = dir.filePath(QStringLiteral("energies.h5"));
    QVERIFY(writeDataset(file, "/exchange/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 3 },
        Layout::Contiguous, keV));
    // Written from doubles but stored as 32-bit floats, so the reader has to convert; 8900 to 8903
    // survive that exactly.
    QVERIFY(writeDataset(
        file, "/X_eng", H5T_IEEE_F32LE, H5T_NATIVE_DOUBLE, { 4 }, Layout::Contiguous, eV));
    QVERIFY(writeDataset(file, "/img_xanes", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 3, 4, 5 },
        Layout::Contiguous, stackValue<quint16>));
    QVector<double> values;
    QString error;
    QVERIFY(Hdf5Stack::readEnergies(file, QStringLiteral("/exchange/energy"), values, &error));
    QCOMPARE(values.size(), 3);
    // 8.901 keV must come out as 8901 eV. QCOMPARE on two doubles allows a tiny relative
    // difference, so the rounding of the product does no harm.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(values[i], keV(size_t(i)) * 1000);
    // The name has no leading slash here and still finds /X_eng.
    QVERIFY(Hdf5Stack::readEnergies(file, QStringLiteral("X_eng"), values, &error));
    // The four values replace the three of the call before; they are not appended.
    QCOMPARE(values, QVector<double>({ 8900, 8901, 8902, 8903 }));

    // A marker value: both refused calls below must leave it in place, so a caller keeps its old
    // energies when a new list cannot be used.
    values = { 1.0 };
    QVERIFY(!Hdf5Stack::readEnergies(file, QStringLiteral("/img_xanes"), values, &error));
    QCOMPARE(error, QStringLiteral("dataset /img_xanes is not a list of numbers"));
    QVERIFY(!Hdf5Stack::readEnergies(file, QStringLiteral("/none"), values, &error));
    QCOMPARE(error, QStringLiteral("no dataset /none in %1").arg(file));
    QCOMPARE(values, QVector<double>({ 1.0 }));
}

void TestHdf5Stack::energiesNoScan_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QString>("why");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Entries are counted from 0. Comparisons with NaN are false, so a test such as "next <=
    // previous" would let it pass; it needs a check of its own.
    QTest::newRow("not a number") << QVector<double> { 8950, nan, 9040 }
                                  << "hold no number at entry 1 of 3";
    QTest::newRow("infinity") << QVector<double> { 8950, 8990, inf }
                              << "hold an infinity at entry 2 of 3";
    // An infinity at either end still gives a rising list, so the order of the entries alone would
    // not reveal it.
    QTest::newRow("minus infinity")
        << QVector<double> { -inf, 8990, 9040 } << "hold an infinity at entry 0 of 3";
    QTest::newRow("falling") << QVector<double> { 8950, 9040, 8990 }
                             << "do not increase: entry 2 of 3 (8990) follows 9040";
    // Equal neighbours count as not increasing: the energies have to rise strictly.
    QTest::newRow("repeated") << QVector<double> { 8950, 8950.5, 8950.5 }
                              << "do not increase: entry 2 of 3 (8950.5) follows 8950.5";
}

// Energies that are no scan's are refused, never turned into frame numbers or a spectrum with
// a hole; what the caller had stays.
void TestHdf5Stack::energiesNoScan()
{
    QFETCH(QVector<double>, values);
    QFETCH(QString, why);
    // One file per row, since each row writes a dataset of the same name, /energy.
    const QString file = dir.filePath(QString("noscan-%1.h5").arg(QTest::currentDataTag()));
    // The generator is a plain function of the index and cannot carry the row's list with it. A
    // lambda without captures may use a static variable, and the + turns it into a function
    // pointer.
    static QVector<double> current;
    // Assigned in a statement of its own because a static's initializer runs only once; later rows
    // would otherwise write the first row's list again.
    current = values;
    QVERIFY(writeDataset(
        file, "/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { hsize_t(values.size()) },
        Layout::Contiguous, +[](size_t i) { return current.at(int(i)); }));
    QVector<double> eV { 1.0 };
    QString error;
    QVERIFY(!Hdf5Stack::readEnergies(file, QStringLiteral("/energy"), eV, &error));
    QCOMPARE(error, QStringLiteral("the energies in /energy ") + why);
    QCOMPARE(eV, QVector<double> { 1.0 });
    // energiesProblem() gives the bare reason for a list already in memory; readEnergies() puts
    // the dataset's name in front of the same words.
    QCOMPARE(Hdf5Stack::energiesProblem(values), why);
}

// The datasets of a rank, in groups too, for the user to pick from.
void TestHdf5Stack::listsDatasets()
{
    const QString file = dir.filePath(QStringLiteral("layout.h5"));
    const auto u16 = stackValue<quint16>;
    QVERIFY(writeDataset(
        file, "/exchange/data", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 3, 4, 5 }, Layout::Gzip, u16));
    QVERIFY(writeDataset(file, "/exchange/data_white", H5T_STD_U16LE, H5T_NATIVE_UINT16,
        { 1, 4, 5 }, Layout::Contiguous, u16));
    QVERIFY(writeDataset(file, "/exchange/energy", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, { 3 },
        Layout::Contiguous, keV));
    // A stack of a single frame still has three dimensions and is listed, while the
    // one-dimensional energies are not. Names come back as full paths.
    QCOMPARE(Hdf5Stack::datasets(file, 3),
        QStringList({ QStringLiteral("/exchange/data"), QStringLiteral("/exchange/data_white") }));
    QCOMPARE(Hdf5Stack::datasets(file, 1), QStringList({ QStringLiteral("/exchange/energy") }));
    // A file that does not exist gives an empty list; this call has no error text to fill.
    QVERIFY(Hdf5Stack::datasets(dir.filePath(QStringLiteral("none.h5")), 3).isEmpty());
}

// Files that make the HDF5 library crash or read for ever meet the checker program first, and
// every reader refuses them with a message.
void TestHdf5Stack::damagedFile()
{
    // HDF5_CORPUS has to be a string literal defined by the build, as it is joined to the file
    // name at compile time.
    const QString file = QStringLiteral(HDF5_CORPUS "/regress-damaged-local-heap");
    const QString message = QStringLiteral("the HDF5 library failed on %1: the file is damaged");
    // The damaged file still counts as HDF5, so this check alone does not tell whether a file can
    // be read.
    QVERIFY(Hdf5Stack::isHdf5(file));
    QVERIFY(Hdf5Stack::datasets(file, 3).isEmpty());
    Hdf5Stack stack;
    QString error;
    QVERIFY(!stack.open(file, QStringLiteral("/data"), &error));
    QCOMPARE(error, message.arg(file));
    QVERIFY(!stack.isOpen());
    QVector<double> values;
    QVERIFY(!Hdf5Stack::readEnergies(file, QStringLiteral("/data"), values, &error));
    QCOMPARE(error, message.arg(file));

    // A chunk index that makes the library read for ever: the checker is stopped.
    const QString endless = QStringLiteral(HDF5_CORPUS "/regress-chunk-index-that-never-ends");
    // The limit is static and applies to every later check, so it is raised to 30 s again before
    // the message is compared: a failing QCOMPARE leaves the function at once. One second keeps
    // the wait short and appears in the expected text.
    Hdf5Stack::setCheckSeconds(1);
    QVERIFY(!Hdf5Stack::readEnergies(endless, QStringLiteral("/data"), values, &error));
    Hdf5Stack::setCheckSeconds(30);
    QCOMPARE(error,
        QStringLiteral("the HDF5 library did not finish reading %1 within 1 s").arg(endless));
    QCOMPARE(values.size(), 0);
}

// Chunks of a deflated dataset as a writer stores them: one left undeflated (its filter mask
// says so) is read as it is; one whose deflated bytes are damaged is refused.
void TestHdf5Stack::storedChunks()
{
    const QString file = dir.filePath(QStringLiteral("stored.h5"));
    // 40 bytes are one frame of 4 x 5 samples of 2 bytes, numbered 500 to 519.
    QByteArray raw(40, '\0');
    for (int i = 0; i < 20; ++i)
        reinterpret_cast<quint16 *>(raw.data())[i] = quint16(500 + i);
    // A set bit in an HDF5 filter mask means that the filter at that position was skipped for the
    // chunk. Mask 1 skips the first one, here the deflating; mask 0 says that all were applied.
    QVERIFY(Hdf5Write::writeStoredChunks(file, "/raw", 1, raw));
    // The first two bytes are a valid zlib header and the rest is no deflate data, so the failure
    // comes while unpacking. The space after \x9c also ends the hex escape.
    QVERIFY(Hdf5Write::writeStoredChunks(file, "/damaged", 0, QByteArray("x\x9c not deflate")));

    Hdf5Stack stack;
    QString error;
    TiffData frame;
    QVERIFY(stack.open(file, QStringLiteral("/raw"), &error));
    QVERIFY2(stack.readFrame(1, frame, &error), qPrintable(error));
    QCOMPARE(frame.value(0, 0), 500.0);
    // Column 4 of row 3 is sample 3 * 5 + 4 = 19, the last of the frame: 500 + 19.
    QCOMPARE(frame.value(4, 3), 519.0);
    // Opens over the stack already open, without closing it first. Opening succeeds because the
    // damage lies in the samples, which are unpacked only by readFrame().
    QVERIFY(stack.open(file, QStringLiteral("/damaged"), &error));
    QVERIFY(!stack.readFrame(0, frame, &error));
    QCOMPARE(error, QStringLiteral("cannot read frame 0 of /damaged in %1").arg(file));
    // The frame still held the good samples of /raw; a failed read must clear them so that they
    // cannot pass for the frame asked for.
    QCOMPARE(frame.dataType, TiffData::NoData);
}

// A file cut while its stack is open: the frames beyond the cut are refused, the ones before
// it still read.
void TestHdf5Stack::cutAfterOpen()
{
    const QString file = dir.filePath(QStringLiteral("cutlater.h5"));
    QVERIFY(writeDataset(file, "/data", H5T_STD_U16LE, H5T_NATIVE_UINT16, { 200, 4, 5 },
        Layout::Contiguous, stackValue<quint16>));
    Hdf5Stack stack;
    QString error;
    // The stack has to be opened before the cut, as open() refuses a file that is already
    // truncated.
    QVERIFY(stack.open(file, QStringLiteral("/data"), &error));
    QFile cut(file);
    // Frame 1 takes bytes 40 to 79 of the samples and frame 199 the last 40 of the 8000, so
    // halving the file spares the one and removes the other.
    QVERIFY(cut.resize(cut.size() / 2));
    TiffData frame;
    QVERIFY(stack.readFrame(1, frame, &error));
    // value() takes column then row, sampleAt() frame, row, column: both mean row 3, column 2 of
    // frame 1, which is 132.
    QCOMPARE(frame.value(2, 3), sampleAt(1, 3, 2));
    QVERIFY(!stack.readFrame(199, frame, &error));
    QCOMPARE(error, QStringLiteral("cannot read frame 199 of /data in %1").arg(file));
    QCOMPARE(frame.dataType, TiffData::NoData);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHdf5Stack)
#include "tst_hdf5stack.moc"
