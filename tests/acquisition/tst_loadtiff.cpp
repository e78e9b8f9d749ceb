// SPDX-License-Identifier: GPL-3.0-or-later
// The background loader: which files of a request are read, in which order frames and
// completions arrive, and how requests queue up. The loader runs in its own thread.
#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/MemoryBudget.h"
#include "acquisition/Tiff16Writer.h"
#include "acquisition/TiffData.h"
#include "common/MessageCapture.h"
#include "gui/ColorScale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// VmRSS of /proc/self/status in bytes; -1 when it cannot be read.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Collects what the loader sends, on the test's thread, as the main window would.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // One log for both signals, so a single comparison checks the order of frames and completions
    // against each other.
    QStringList events; // "loaded <fNo> <first sample>" and "finished <id>"
    FrameList frames;
    // Frames arrive as bare pointers and belong to the receiver from then on; they are freed with
    // it.
    ~Receiver() override { deleteFrames(frames); }

public Q_SLOTS:
    void loaded(TiffData *data, int fNo)
    {
        events.append(QString("loaded %1 %2").arg(fNo).arg(data->value(0, 0)));
        frames.append(data);
    }
    void finished(EX_CMD_ID id) { events.append(QString("finished %1").arg(int(id))); }
    void ended(int expected, int loaded, const QString &refusal)
    {
        reports.append(QString("%1 %2 %3").arg(expected).arg(loaded).arg(refusal).trimmed());
    }

public:
    QStringList reports; // "<expected> <loaded> <refusal>" of every requestEnded
};

} // namespace

class TestLoadTiff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    // First, while the process has not yet held and freed frames that a load could reuse.
    void residentMemoryOfAStack();
    void selection_data();
    void selection();
    void queuedRequests();
    void badPixelListIsTheRequestsOwn();
    void notRegularFiles_data();
    void notRegularFiles();
    void memoryBound_data();
    void memoryBound();

private:
    // Files f0 … f<n-1>, each a 2 × 2 image whose samples equal its index; names listed in
    // `live` get "Live" in their name, and "bad" files are garbage.
    QStringList makeFiles(int n, const QString &kinds = QString());
    // "loaded" entries do not contain the word "finished", so the filter counts completions alone.
    int finishedCount() const { return receiver->events.filter("finished").size(); }

    // Lets a loader stuck on opening a pipe go on, should the reader ever wait for a writer.
    void releasePipes();

    QTemporaryDir tmp;
    QStringList pipes;
    QThread thread;
    // A bare pointer, because the loader has to be deleted in its own thread and not by this
    // class.
    LoadTiff *loader = nullptr;
    std::unique_ptr<Receiver> receiver;
};

void TestLoadTiff::initTestCase()
{
    // Queued calls and signals store their arguments until delivery, which needs registered types.
    // The pointer types are looked up by name, so the strings must match what the slots and
    // signals use.
    ExCmdTable::registerMetaType();
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
    qRegisterMetaType<TiffData *>("TiffData*");
}

void TestLoadTiff::init()
{
    loader = new LoadTiff;
    loader->moveToThread(&thread);
    connect(&thread, &QThread::finished, loader, &QObject::deleteLater);
    receiver = std::make_unique<Receiver>();
    connect(loader, &LoadTiff::loaded, receiver.get(), &Receiver::loaded);
    connect(loader, &LoadTiff::finishLoadFiles, receiver.get(), &Receiver::finished);
    connect(loader, &LoadTiff::requestEnded, receiver.get(), &Receiver::ended);
    thread.start();
}

void TestLoadTiff::releasePipes()
{
    for (const QString &pipe : qAsConst(pipes)) {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
}

void TestLoadTiff::cleanup()
{
    releasePipes();
    MemoryBudget::setLimit(-1);
    thread.quit();
    thread.wait();
    receiver.reset();
}

// A loaded stack holds its samples and little else: no display image per frame (the display
// makes the few it shows). Measured on the loader's own thread and heap, as in the program.
void TestLoadTiff::residentMemoryOfAStack()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("a sanitizer's shadow memory grows with every allocation");
#endif
    const int frames = 40;
    const int side = 512;
    QStringList files;
    std::vector<quint16> samples(size_t(side) * side);
    for (int k = 0; k < frames; ++k) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = quint16((i * 7 + size_t(k) * 131) % 60000);
        files.append(tmp.filePath(QString("stack%1.tif").arg(k, 2, 10, QChar('0'))));
        QVERIFY(writeTiff16(files.last(), side, side, samples.data()));
    }
    samples = {};
    ColorScale scale;
    setProgramColorScale(&scale);
    // What a first load pays once (the thread's heap, the TIFF library) is not the stack's.
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, makeFiles(1)),
        Q_ARG(bool, false), Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0),
        Q_ARG(ErrPoints *, nullptr), Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    QTRY_COMPARE(finishedCount(), 1);
    deleteFrames(receiver->frames);

    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, files), Q_ARG(bool, false),
        Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(ErrPoints *, nullptr),
        Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 2, 30000);
    const qint64 growth = residentBytes() - before;
    setProgramColorScale(nullptr);
    QCOMPARE(receiver->frames.size(), frames);
    for (const TiffData *f : qAsConst(receiver->frames))
        QVERIFY(!f->image);
    const qint64 sampleBytes = qint64(frames) * side * side * 2;
    QVERIFY2(growth <= sampleBytes * 11 / 10,
        qPrintable(QString("resident memory grew by %1 bytes for %2 bytes of samples (%3 times)")
                       .arg(growth)
                       .arg(sampleBytes)
                       .arg(double(growth) / double(sampleBytes), 0, 'f', 3)));
}

QStringList TestLoadTiff::makeFiles(int n, const QString &kinds)
{
    QStringList names;
    for (int i = 0; i < n; ++i) {
        // Files past the end of `kinds` are plain, so an empty string makes n readable files. With
        // ".L." the names are f0.tif, Livef1.tif and f2.tif.
        const QChar kind = i < kinds.size() ? kinds.at(i) : QChar('.');
        const QString name = tmp.filePath(QString("%1f%2%3.tif")
                                              .arg(kind == 'L'      ? "Live"
                                                      : kind == 'l' ? "live"
                                                                    : "")
                                              .arg(i)
                                              .arg(kind == 'b' ? "bad" : ""));
        if (kind == 'b') {
            QFile f(name);
            f.open(QIODevice::WriteOnly);
            // Begins like a little-endian TIFF but goes on as text, so the file exists and yet
            // gives no image.
            f.write("II* garbage that is no image at all");
        } else {
            // The value equals the file's index, so the first sample in the event log tells which
            // file was really read.
            const quint16 samples[4] = { quint16(i), quint16(i), quint16(i), quint16(i) };
            writeTiff16(name, 2, 2, samples);
        }
        names.append(name);
    }
    return names;
}

void TestLoadTiff::selection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("kinds"); // per file: '.' plain, 'L' Live, 'l' live, 'b' unreadable
    QTest::addColumn<bool>("ignoreLive");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("cutFirst");
    QTest::addColumn<int>("cutLast");
    QTest::addColumn<QStringList>("loaded"); // file numbers, in order

    QTest::newRow("all") << 3 << "" << false << 1 << 0 << 0 << QStringList { "0", "1", "2" };
    // Of files 0 to 5 the cuts leave 1 to 4; every second one from there is 1 and 3.
    QTest::newRow("cut both ends, skip 2")
        << 6 << "" << false << 2 << 1 << 1 << QStringList { "1", "3" };
    // 8 + 5 exceeds the 10 files, so nothing is left, yet the request must still report that it
    // finished.
    QTest::newRow("cuts overlap: nothing") << 10 << "" << false << 1 << 8 << 5 << QStringList {};
    QTest::newRow("cutFirst beyond the list") << 3 << "" << false << 1 << 7 << 0 << QStringList {};
    QTest::newRow("no files") << 0 << "" << false << 1 << 0 << 0 << QStringList {};
    QTest::newRow("skip 0 and negative cuts read as 1 and 0")
        << 3 << "" << false << 0 << -2 << -1 << QStringList { "0", "1", "2" };
    // Adding INT_MAX to the first index 1 would overflow an int; the row expects the loader to
    // stop after file 1.
    QTest::newRow("huge skip") << 3 << "" << false << INT_MAX << 1 << 0 << QStringList { "1" };
    // Numbers are positions in the request's list: the file after the ignored one stays 2 and does
    // not move up to 1.
    QTest::newRow("Live files ignored")
        << 3 << ".L." << true << 1 << 0 << 0 << QStringList { "0", "2" };
    QTest::newRow("lower-case live is loaded")
        << 3 << ".l." << true << 1 << 0 << 0 << QStringList { "0", "1", "2" };
    QTest::newRow("Live loaded when not ignored")
        << 3 << ".L." << false << 1 << 0 << 0 << QStringList { "0", "1", "2" };
    // An unreadable file sends no event and does not end the request.
    QTest::newRow("unreadable file in the middle")
        << 3 << ".b." << false << 1 << 0 << 0 << QStringList { "0", "2" };
}

void TestLoadTiff::selection()
{
    QFETCH(int, count);
    QFETCH(QString, kinds);
    QFETCH(bool, ignoreLive);
    QFETCH(int, skip);
    QFETCH(int, cutFirst);
    QFETCH(int, cutLast);
    QFETCH(QStringList, loaded);

    const QStringList files = makeFiles(count, kinds);
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, files),
        Q_ARG(bool, ignoreLive), Q_ARG(int, skip), Q_ARG(int, cutFirst), Q_ARG(int, cutLast),
        Q_ARG(ErrPoints *, new ErrPoints), Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    QTRY_COMPARE(finishedCount(), 1);
    QStringList expected;
    for (const QString &n : loaded)
        expected.append(QString("loaded %1 %1").arg(n));
    expected.append("finished 4");
    QCOMPARE(receiver->events, expected);
    // The files that should have come (an unreadable one among them) and those that did.
    const int unreadable = kinds.count('b');
    QCOMPARE(receiver->reports,
        QStringList { QString("%1 %2").arg(loaded.size() + unreadable).arg(loaded.size()) });
    QVERIFY(!loader->isBusy());
    for (TiffData *f : receiver->frames)
        QVERIFY(f->errPoints == &mainErrPoints());
}

void TestLoadTiff::queuedRequests()
{
    // Two requests in quick succession: both complete, in order, each after its frames.
    const QStringList files = makeFiles(4);
    // The second request is posted without waiting for the first. Their steps of 1 and 3 give 0,
    // 1, 2, 3 and then 0, 3, so mixed frames or settings would show in the log. Passing no bad
    // pixel list is allowed.
    for (EX_CMD_ID id : { LOAD_I1_FILES, LOAD_I0_FILES }) {
        QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, files),
            Q_ARG(bool, false), Q_ARG(int, id == LOAD_I1_FILES ? 1 : 3), Q_ARG(int, 0),
            Q_ARG(int, 0), Q_ARG(ErrPoints *, nullptr), Q_ARG(EX_CMD_ID, id));
    }
    QTRY_COMPARE(finishedCount(), 2);
    QCOMPARE(receiver->events,
        (QStringList { "loaded 0 0", "loaded 1 1", "loaded 2 2", "loaded 3 3", "finished 4",
            "loaded 0 0", "loaded 3 3", "finished 5" }));
}

void TestLoadTiff::badPixelListIsTheRequestsOwn()
{
    // The request reads with the list as it was when the load was asked for, even if the
    // stack's list changes while the loader works.
    QFile f(tmp.filePath("one.img"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The header is 64 bytes with little-endian fields; the zero fill supplies the upper bytes.
    // The comment's length, 15, fits in the one byte set. The comment follows the header, then
    // come 9 * 2 = 18 bytes of samples.
    QByteArray header(64, '\0');
    const QByteArray comment = "BytesPerPixel=2";
    header[0] = 'I';
    header[1] = 'M';
    header[2] = char(comment.size());
    header[4] = 3; // width
    header[6] = 3; // height
    f.write(header + comment);
    // The 900 at index 4 is the centre pixel (1, 1), the point put into the list below; its
    // neighbours are all 1.
    const quint16 samples[9] = { 1, 1, 1, 1, 900, 1, 1, 1, 1 };
    f.write(reinterpret_cast<const char *>(samples), sizeof samples);
    f.close();

    ErrPoints stackList;
    stackList.setPoints({ QPoint(1, 1) });
    stackList.setEnabled(true);
    // copy() runs on this thread before the call is queued, which fixes the list's state, and
    // release() passes the copy on to the request.
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, { f.fileName() }),
        Q_ARG(bool, false), Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0),
        Q_ARG(ErrPoints *, stackList.copy().release()), Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    // The loader may or may not have begun by now; the result must be the same either way.
    stackList.setEnabled(false);
    stackList.setPoints({});
    QTRY_COMPARE(finishedCount(), 1);
    QCOMPARE(receiver->frames.size(), 1);
    // Repaired from its neighbours the pixel is 1; with the emptied, disabled list it would have
    // stayed 900.
    QCOMPARE(receiver->frames.first()->value(1, 1), 1.0);
}

void TestLoadTiff::notRegularFiles_data()
{
    QTest::addColumn<QString>("odd"); // "pipe": a named pipe made here; else that path
    QTest::addColumn<QString>("message");

    // A pipe opened the usual way would wait for a writer, and the loader with it, for ever.
    QTest::newRow("pipe") << "pipe"
                          << "Image file not read (not a regular file): %1";
    if (QFileInfo::exists(QStringLiteral("/dev/zero")))
        QTest::newRow("device") << "/dev/zero"
                                << "Image file not read (not a regular file): %1";
    QTest::newRow("folder") << "folder"
                            << "Image file not read (not a regular file): %1";
    QTest::newRow("gone") << "gone"
                          << "Can not open (1) %1";
}

// Something other than an image file in the middle of a list: the load goes on past it, with
// its line, and ends, one frame short.
void TestLoadTiff::notRegularFiles()
{
    QFETCH(QString, odd);
    QFETCH(QString, message);
    QStringList files = makeFiles(3);
    QString p = odd;
    if (odd == QLatin1String("pipe")) {
        p = tmp.filePath(QStringLiteral("pipe.tif"));
        if (!QFileInfo::exists(p))
            QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        pipes.append(p);
    } else if (odd == QLatin1String("folder")) {
        p = tmp.filePath(QStringLiteral("folder.tif"));
        QVERIFY(QDir().mkpath(p));
    } else if (odd == QLatin1String("gone")) {
        p = tmp.filePath(QStringLiteral("gone.tif"));
    }
    files[1] = p;
    MessageCapture capture;
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, files), Q_ARG(bool, false),
        Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(ErrPoints *, nullptr),
        Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    QTRY_COMPARE_WITH_TIMEOUT(finishedCount(), 1, 10000);
    QCOMPARE(receiver->events, (QStringList { "loaded 0 0", "loaded 2 2", "finished 4" }));
    QCOMPARE(receiver->reports, QStringList { "3 2" });
    QCOMPARE(capture.messages(), QStringList { message.arg(p) });
}

namespace {

// A deflated 16-bit TIFF of 256 x 256 samples of 7: 128 KiB decoded from a file of a few.
bool deflatedTiff(const QString &path)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "wl");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(256));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(256));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(256));
    QVector<quint16> row(256, 7);
    bool ok = true;
    for (uint32_t r = 0; r < 256 && ok; ++r)
        ok = TIFFWriteScanline(tif, row.data(), r, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

} // namespace

void TestLoadTiff::memoryBound_data()
{
    QTest::addColumn<qint64>("limit"); // bytes for the whole load; -1: the machine's
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QString>("left"); // the room named for the frames refused

    QTest::newRow("the machine's memory") << qint64(-1) << 4 << "";
    QTest::newRow("room for two frames") << qint64(300 << 10) << 2 << "44 KiB";
    QTest::newRow("room for none") << qint64(100 << 10) << 0 << "100 KiB";
}

// Frames that unpack to more than the memory left, counting those the request holds already,
// are refused before they are decoded, each with a line that says how much it would take.
void TestLoadTiff::memoryBound()
{
    QFETCH(qint64, limit);
    QFETCH(int, loaded);
    QFETCH(QString, left);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files.append(tmp.filePath(QString("deflated%1.tif").arg(i)));
        QVERIFY(deflatedTiff(files.last()));
    }
    MemoryBudget::setLimit(limit);
    MessageCapture capture;
    QMetaObject::invokeMethod(loader, "loadTiffs", Q_ARG(QStringList, files), Q_ARG(bool, false),
        Q_ARG(int, 1), Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(ErrPoints *, nullptr),
        Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
    QTRY_COMPARE(finishedCount(), 1);
    QCOMPARE(receiver->frames.size(), loaded);
    QCOMPARE(receiver->reports, QStringList { QString("4 %1").arg(loaded) });
    QStringList refused;
    for (int i = loaded; i < 4; ++i)
        refused.append(QString("TIFF not read (256 x 256 pixels: it would take 128 KiB, and only "
                               "%1 of memory are left): %2")
                           .arg(left, files.at(i)));
    QCOMPARE(capture.messages(), refused);
}

// A QCoreApplication is enough here, and the queued signals need one for their event loop.
QTEST_GUILESS_MAIN(TestLoadTiff)
#include "tst_loadtiff.moc"
