// SPDX-License-Identifier: GPL-3.0-or-later
// bench_loader: how fast the stack loader brings a stack of 16-bit TIFF files into memory,
// measured in one run beside plain fread and plain libtiff reading of the same files, and
// beside the loader reading the same samples from the two HDF5 files of the synthetic
// measurement, with the resident memory that each way of reading keeps per frame. See
// bench/README.md.
//
// Every line is measured in a process of its own (this program started again with --child):
// a stack is loaded into a process whose heap has not held a stack before, as the program's
// first load does, and no line inherits memory that an earlier line freed. The files are
// read once beforehand, so every line reads from the page cache.
#include "acquisition/ErrPoints.h"
#include "acquisition/Hdf5Stack.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/TiffData.h"
#include "batch/ExCmdId.h"
#include "gui/ColorScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <tiffio.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char usageText[]
    = "Usage: bench_loader [--data DIR] [--width W] [--height H] [--frames N] [--rounds R]\n"
      "                    [--lines KEY,KEY,...]\n"
      "Loads a stack of 16-bit TIFF files with the program's loader and with plain fread and\n"
      "libtiff, and the same samples from HDF5 files with the loader, each in a fresh\n"
      "process, and prints MB/s and resident memory per frame.\n"
      "  --data DIR    the stack: DIR/I1/*.tif, or DIR/*.tif; when DIR is missing or empty,\n"
      "                a synthetic measurement is generated there first (kept afterwards);\n"
      "                the HDF5 lines read DIR/hdf5/exchange.h5 and flat.h5, generated\n"
      "                there when missing with the size of the TIFF stack\n"
      "                default: generated into a temporary folder and removed at the end\n"
      "  --width W, --height H, --frames N\n"
      "                size of a generated stack (default 1024 x 1024, 200 frames)\n"
      "  --rounds R    every line is measured R times, interleaved (default 5)\n"
      "  --lines K,... only these lines, keys as printed per round (fread-kept,loader,...);\n"
      "                loader-both and fread-kept-both read DIR/I1 and DIR/I0\n";

struct Line
{
    const char *key;
    const char *label;
    bool freshMemory; // whether all the data read stays in memory that was not used before
    // For the HDF5 lines: the file in the HDF5 folder, the dataset of the I1 stack and that of
    // its energies.
    const char *hdf5File = nullptr;
    const char *hdf5Dataset = nullptr;
    const char *hdf5Energies = nullptr;
};

const Line lines[] = {
    { "fread-kept", "(a) fread, fresh buffer per file, kept", true },
    { "fread-reused", "(b) fread into one reused buffer", false },
    { "libtiff", "(c) libtiff TIFFOpen + ReadScanline, kept", true },
    { "loader", "(d) LoadTiff, frames kept, as the program", true },
    { "loader-nodisplay", "(e) LoadTiff, frames kept, no colour scale", true },
    { "loader-freed", "(f) LoadTiff, frames freed on arrival", false },
    { "loader-reload", "(g) LoadTiff, as (d), after a stack deleted", false },
    { "fread-kept-resident", "(h) as (a), buffer made resident first", true },
    { "fread-kept-range", "(i) as (a), then min and max of the words", true },
    { "loader-both", "(l) two LoadTiffs, I1 and I0 at once, as (d)", true },
    { "fread-kept-both", "(m) as (a), the files of I1, then of I0", true },
    { "loader-hdf5", "(j) as (d), HDF5 contiguous (exchange.h5)", true, "exchange.h5",
        "/exchange/data", "/exchange/energy" },
    { "loader-hdf5-deflate", "(k) as (d), HDF5 deflated chunks (flat.h5)", true, "flat.h5",
        "/img_xanes", "/X_eng" },
};

// The lines that read both stacks of the measurement, I1 and I0.
bool readsBothStacks(const Line &l)
{
    return QByteArray(l.key).endsWith("-both");
}

QStringList stackFiles(const QString &dir);

// I1's files, then I0's, of the measurement's folder.
QStringList bothStacksFiles(const QString &dir)
{
    return stackFiles(QDir(dir).filePath(QStringLiteral("I1")))
        + stackFiles(QDir(dir).filePath(QStringLiteral("I0")));
}

const Line *lineOf(const QString &key)
{
    for (const Line &l : lines) {
        if (key == QLatin1String(l.key))
            return &l;
    }
    return nullptr;
}

struct Measurement
{
    double seconds = 0.0;
    int frames = 0;
    qint64 residentGrowth = 0; // bytes
    qint64 minorFaults = 0;
    qint64 displayBytes = 0; // of the display images kept
    qint64 peakGrowth = 0; // bytes: the highest resident memory during the line, less before
};

qint64 residentBytes()
{
    long size = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// VmHWM of /proc/self/status: the highest resident memory of the process so far.
qint64 peakResidentBytes()
{
    qint64 kB = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long long v = 0;
            if (std::sscanf(line, "VmHWM: %lld kB", &v) == 1)
                kB = v;
        }
        std::fclose(f);
    }
    return kB * 1024;
}

qint64 minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double secondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

std::vector<QByteArray> localNames(const QStringList &files)
{
    std::vector<QByteArray> names;
    for (const QString &f : files)
        names.push_back(QFile::encodeName(f));
    return names;
}

// Reads a whole file into buf (of capacity bytes); gives the bytes read, -1 on failure.
long freadFile(const QByteArray &name, char *buf, long capacity)
{
    FILE *f = std::fopen(name.constData(), "rb");
    if (!f)
        return -1;
    const long got = long(std::fread(buf, 1, size_t(capacity), f));
    std::fclose(f);
    return got;
}

long fileSize(const QByteArray &name)
{
    FILE *f = std::fopen(name.constData(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Keeps the compiler from dropping a range nobody reads.
volatile quint16 rangeSink = 0;

// (a) As a loaded stack keeps its data: every file into a buffer of its own, freshly taken
// from the allocator and kept until all files are read. (h) The same with each buffer made
// resident in one call before the read, as the loader does with its rows. (i) The same as
// (a), with one look at the data afterwards: the smallest and largest 16-bit word of the
// file, as the loader takes the value range.
Measurement freadKept(const QStringList &files, bool resident, bool range)
{
    const auto names = localNames(files);
    std::vector<char *> kept;
    kept.reserve(names.size());
    Measurement m;
    const qint64 rss0 = residentBytes();
    const qint64 faults0 = minorFaults();
    const auto start = Clock::now();
    for (const QByteArray &name : names) {
        const long n = fileSize(name);
        char *buf = n > 0 ? static_cast<char *>(std::malloc(size_t(n))) : nullptr;
        if (!buf)
            std::exit(3);
        if (resident) {
            const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
            const quintptr begin = (quintptr(buf) + page - 1) & ~(page - 1);
            const quintptr end = (quintptr(buf) + quintptr(n)) & ~(page - 1);
            if (end > begin)
                madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
        }
        if (freadFile(name, buf, n) != n)
            std::exit(3);
        if (range) {
            const auto *w = reinterpret_cast<const quint16 *>(buf);
            quint16 lo = 0xffff;
            quint16 hi = 0;
            for (long k = 0; k < n / 2; ++k) {
                lo = w[k] < lo ? w[k] : lo;
                hi = w[k] > hi ? w[k] : hi;
            }
            rangeSink = quint16(lo ^ hi);
        }
        kept.push_back(buf);
    }
    m.seconds = secondsSince(start, Clock::now());
    m.frames = int(names.size());
    m.residentGrowth = residentBytes() - rss0;
    m.peakGrowth = peakResidentBytes() - rss0;
    m.minorFaults = minorFaults() - faults0;
    for (char *buf : kept)
        std::free(buf);
    return m;
}

// (b) The bare cost of bringing the bytes over from the page cache: one buffer, touched
// before the clock starts, reused for every file.
Measurement freadReused(const QStringList &files)
{
    const auto names = localNames(files);
    long capacity = 0;
    for (const QByteArray &name : names)
        capacity = std::max(capacity, fileSize(name));
    std::vector<char> buf(size_t(capacity), '\0');
    Measurement m;
    const qint64 rss0 = residentBytes();
    const qint64 faults0 = minorFaults();
    const auto start = Clock::now();
    for (const QByteArray &name : names) {
        if (freadFile(name, buf.data(), capacity) <= 0)
            std::exit(3);
    }
    m.seconds = secondsSince(start, Clock::now());
    m.frames = int(names.size());
    m.residentGrowth = residentBytes() - rss0;
    m.minorFaults = minorFaults() - faults0;
    return m;
}

// (c) The library's own way: TIFFOpen (which maps the file) and one TIFFReadScanline per row
// into a buffer from the library's allocator, rows kept.
Measurement libtiffScanlines(const QStringList &files)
{
    TIFFSetWarningHandler(nullptr);
    const auto names = localNames(files);
    std::vector<void *> kept;
    Measurement m;
    const qint64 rss0 = residentBytes();
    const qint64 faults0 = minorFaults();
    const auto start = Clock::now();
    for (const QByteArray &name : names) {
        TIFF *tif = TIFFOpen(name.constData(), "r");
        if (!tif)
            std::exit(3);
        uint32_t h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        const tmsize_t lineBytes = TIFFScanlineSize(tif);
        for (uint32_t r = 0; r < h; ++r) {
            void *row = _TIFFmalloc(lineBytes);
            if (!row || TIFFReadScanline(tif, row, r, 0) < 0)
                std::exit(3);
            kept.push_back(row);
        }
        TIFFClose(tif);
    }
    m.seconds = secondsSince(start, Clock::now());
    m.frames = int(names.size());
    m.residentGrowth = residentBytes() - rss0;
    m.minorFaults = minorFaults() - faults0;
    for (void *row : kept)
        _TIFFfree(row);
    return m;
}

// An HDF5 request of the loader: the file, the dataset and its energies (eV).
struct Hdf5Request
{
    QString file;
    QString dataset;
    QVector<double> energies;
};

// (d to g, j to l) The program's loader in a thread of its own, its frames arriving on this
// thread's event loop as they arrive at the main window. With a colour scale set as the
// program's, the frames take its contrast as in the program (their pictures are made when
// shown; a loader that made them at load did so through this scale). With reload, the stack is
// loaded once and deleted before the measured load, as when the user loads another measurement.
// With an HDF5 request, the loader reads its slices instead of the files; the energies were read
// beforehand, as the main window reads them before it sends the request. With more than one
// stack, each has a loader and a thread of its own, as I1 and I0 have in the program, and the
// line ends when the last one has finished.
Measurement loaderRun(const QList<QStringList> &stacks, bool keep, bool display, bool reload,
    const Hdf5Request &hdf5 = {})
{
    ExCmdTable::registerMetaType();
    qRegisterMetaType<ErrPoints *>("ErrPoints*");
    qRegisterMetaType<TiffData *>("TiffData*");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    ColorScale scale;
    setProgramColorScale(display ? &scale : nullptr);

    const int loaders = hdf5.file.isEmpty() ? int(stacks.size()) : 1;
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<LoadTiff *> loader;
    for (int k = 0; k < loaders; ++k) {
        threads.push_back(std::make_unique<QThread>());
        loader.push_back(new LoadTiff);
        loader.back()->moveToThread(threads.back().get());
        QObject::connect(
            threads.back().get(), &QThread::finished, loader.back(), &QObject::deleteLater);
        threads.back()->start();
        // The thread's event loop is running once this returns, so its start is not timed.
        QMetaObject::invokeMethod(
            loader.back(), [] {}, Qt::BlockingQueuedConnection);
    }

    Measurement m;
    FrameList frames;
    Clock::time_point end;
    int finished = 0;
    QObject receiver;
    for (LoadTiff *l : loader) {
        QObject::connect(l, &LoadTiff::loaded, &receiver, [&](TiffData *data, int) {
            ++m.frames;
            // As the main window takes a frame: its picture gets the scale's contrast, and is
            // made only when it is shown. A display image made at load is counted as kept.
            data->cBar = display ? &scale : nullptr;
            data->followScale();
            if (data->image)
                m.displayBytes += data->image->sizeInBytes();
            if (keep)
                frames.append(data);
            else
                delete data;
        });
        QObject::connect(l, &LoadTiff::finishLoadFiles, &receiver, [&](EX_CMD_ID) {
            if (++finished < loaders)
                return;
            end = Clock::now();
            QCoreApplication::quit();
        });
    }
    auto load = [&] {
        finished = 0;
        if (!hdf5.file.isEmpty()) {
            QMetaObject::invokeMethod(loader.front(), "loadHdf5", Q_ARG(QString, hdf5.file),
                Q_ARG(QString, hdf5.dataset), Q_ARG(QVector<double>, hdf5.energies), Q_ARG(int, 1),
                Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(ErrPoints *, mainErrPoints().copy().release()),
                Q_ARG(EX_CMD_ID, LOAD_I1_HDF5));
            QCoreApplication::exec();
            return;
        }
        for (int k = 0; k < loaders; ++k)
            QMetaObject::invokeMethod(loader[size_t(k)], "loadTiffs",
                Q_ARG(QStringList, stacks.at(k)), Q_ARG(bool, false), Q_ARG(int, 1), Q_ARG(int, 0),
                Q_ARG(int, 0), Q_ARG(ErrPoints *, mainErrPoints().copy().release()),
                Q_ARG(EX_CMD_ID, LOAD_I1_FILES));
        QCoreApplication::exec();
    };

    if (reload) {
        load();
        deleteFrames(frames);
        m = Measurement();
    }
    const qint64 rss0 = residentBytes();
    const qint64 faults0 = minorFaults();
    const auto start = Clock::now();
    load();
    m.seconds = secondsSince(start, end);
    m.residentGrowth = residentBytes() - rss0;
    m.peakGrowth = peakResidentBytes() - rss0;
    m.minorFaults = minorFaults() - faults0;
    if (!keep)
        m.displayBytes = 0;

    for (auto &t : threads) {
        t->quit();
        t->wait();
    }
    deleteFrames(frames);
    setProgramColorScale(nullptr);
    return m;
}

QStringList stackFiles(const QString &dir)
{
    QDir d(dir);
    if (d.exists(QStringLiteral("I1")))
        d.cd(QStringLiteral("I1"));
    QStringList files;
    for (const QString &name :
        d.entryList({ QStringLiteral("*.tif"), QStringLiteral("*.tiff") }, QDir::Files, QDir::Name))
        files.append(d.filePath(name));
    return files;
}

// The HDF5 files of the same samples as the TIFF stack of DIR: DIR/hdf5.
QString hdf5Folder(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("hdf5"));
}

void printResult(const Measurement &m)
{
    std::printf("RESULT %.9f %d %lld %lld %lld %lld\n", m.seconds, m.frames,
        static_cast<long long>(m.residentGrowth), static_cast<long long>(m.minorFaults),
        static_cast<long long>(m.displayBytes), static_cast<long long>(m.peakGrowth));
}

int runChild(const QString &key, const QString &dir)
{
    const Line *line = lineOf(key);
    Measurement m;
    if (line && line->hdf5File) {
        // dir is the HDF5 folder.
        Hdf5Request request;
        request.file = QDir(dir).filePath(QLatin1String(line->hdf5File));
        request.dataset = QLatin1String(line->hdf5Dataset);
        QString error;
        if (!Hdf5Stack::readEnergies(
                request.file, QLatin1String(line->hdf5Energies), request.energies, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 3;
        }
        m = loaderRun({}, true, true, false, request);
        printResult(m);
        return 0;
    }
    if (key == QLatin1String("fread-kept-both")) {
        m = freadKept(bothStacksFiles(dir), false, false);
        printResult(m);
        return 0;
    }
    if (key == QLatin1String("loader-both")) {
        // dir is the measurement's folder.
        m = loaderRun({ stackFiles(QDir(dir).filePath(QStringLiteral("I1"))),
                          stackFiles(QDir(dir).filePath(QStringLiteral("I0"))) },
            true, true, false);
        printResult(m);
        return 0;
    }
    const QStringList files = stackFiles(dir);
    if (key == QLatin1String("fread-kept"))
        m = freadKept(files, false, false);
    else if (key == QLatin1String("fread-kept-resident"))
        m = freadKept(files, true, false);
    else if (key == QLatin1String("fread-kept-range"))
        m = freadKept(files, false, true);
    else if (key == QLatin1String("fread-reused"))
        m = freadReused(files);
    else if (key == QLatin1String("libtiff"))
        m = libtiffScanlines(files);
    else if (key == QLatin1String("loader"))
        m = loaderRun({ files }, true, true, false);
    else if (key == QLatin1String("loader-nodisplay"))
        m = loaderRun({ files }, true, false, false);
    else if (key == QLatin1String("loader-freed"))
        m = loaderRun({ files }, false, true, false);
    else if (key == QLatin1String("loader-reload"))
        m = loaderRun({ files }, true, true, true);
    else
        return 2;
    printResult(m);
    return 0;
}

struct Options
{
    QString data;
    int width = 1024;
    int height = 1024;
    int frames = 200;
    int rounds = 5;
    QStringList lines;
    QString child;
    QString childDir;
};

bool parseOptions(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        if (i + 1 >= args.size())
            return false;
        const QString v = args.at(++i);
        bool ok = true;
        if (a == QLatin1String("--data"))
            o->data = v;
        else if (a == QLatin1String("--width"))
            o->width = v.toInt(&ok);
        else if (a == QLatin1String("--height"))
            o->height = v.toInt(&ok);
        else if (a == QLatin1String("--frames"))
            o->frames = v.toInt(&ok);
        else if (a == QLatin1String("--rounds"))
            o->rounds = v.toInt(&ok);
        else if (a == QLatin1String("--lines"))
            o->lines = v.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == QLatin1String("--child"))
            o->child = v;
        else if (a == QLatin1String("--dir"))
            o->childDir = v;
        else
            return false;
        if (!ok)
            return false;
    }
    return o->rounds > 0;
}

bool generate(const QString &dir, const Options &o, const QString &format = QStringLiteral("tiff"))
{
    std::printf("Generating %d frames of %d x %d (%s) into %s ...\n", o.frames, o.width, o.height,
        qPrintable(format), qPrintable(dir));
    std::fflush(stdout);
    QProcess synth;
    synth.setProcessChannelMode(QProcess::ForwardedChannels);
    synth.start(QStringLiteral(PELLUCIDOR_SYNTH),
        { QStringLiteral("--out"), dir, QStringLiteral("--width"), QString::number(o.width),
            QStringLiteral("--height"), QString::number(o.height), QStringLiteral("--frames"),
            QString::number(o.frames), QStringLiteral("--format"), format });
    return synth.waitForFinished(-1) && synth.exitStatus() == QProcess::NormalExit
        && synth.exitCode() == 0;
}

bool measureInChild(const QString &key, const QString &dir, Measurement *m)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--child"), key, QStringLiteral("--dir"), dir });
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_loader: line %s failed\n%s", qPrintable(key),
            child.readAllStandardError().constData());
        return false;
    }
    const QStringList out = QString::fromLatin1(child.readAllStandardOutput())
                                .split(QLatin1Char('\n'))
                                .filter(QStringLiteral("RESULT "));
    const QStringList f = out.value(0).split(QLatin1Char(' '));
    if (f.size() != 7)
        return false;
    m->seconds = f[1].toDouble();
    m->frames = f[2].toInt();
    m->residentGrowth = f[3].toLongLong();
    m->minorFaults = f[4].toLongLong();
    m->displayBytes = f[5].toLongLong();
    m->peakGrowth = f[6].toLongLong();
    return m->frames > 0 && m->seconds > 0.0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

int runParent(const Options &o)
{
    std::unique_ptr<QTemporaryDir> tmp;
    QString dataDir = o.data;
    if (dataDir.isEmpty()) {
        tmp = std::make_unique<QTemporaryDir>(QDir::temp().filePath("bench_loader-XXXXXX"));
        if (!tmp->isValid())
            return 1;
        dataDir = tmp->filePath(QStringLiteral("data"));
    }
    const QDir d(dataDir);
    if (!d.exists() || d.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (!generate(dataDir, o)) {
            std::fprintf(stderr, "bench_loader: could not generate the stack\n");
            return 1;
        }
    }
    const QStringList files = stackFiles(dataDir);
    TiffData first;
    if (files.isEmpty() || !first.readFile(files.first())) {
        std::fprintf(stderr, "bench_loader: no readable TIFF files in %s\n", qPrintable(dataDir));
        return 1;
    }
    const int width = first.width;
    const int height = first.height;
    const int sampleBytes = TiffData::bytesPerSample(first.dataType);
    const qint64 frameSampleBytes = qint64(width) * height * sampleBytes;
    first.clearData();
    const QString filesDir = QFileInfo(files.first()).absolutePath();

    // The lines of both stacks need the measurement's I0 folder beside I1.
    const bool bothStacks = QFileInfo(filesDir).fileName() == QLatin1String("I1")
        && int(stackFiles(QDir(dataDir).filePath(QStringLiteral("I0"))).size()) == files.size();
    std::vector<const Line *> chosen;
    bool hdf5Chosen = false;
    bool bothChosen = false;
    for (const Line &l : lines) {
        if (readsBothStacks(l) && !bothStacks)
            continue;
        if (o.lines.isEmpty() || o.lines.contains(QLatin1String(l.key))) {
            chosen.push_back(&l);
            hdf5Chosen = hdf5Chosen || l.hdf5File;
            bothChosen = bothChosen || readsBothStacks(l);
        }
    }
    if (chosen.empty())
        return 2;

    // The HDF5 files: generated beside the TIFF stack with its size when missing, and checked
    // to hold its samples in the first and the last frame.
    const QString hdf5Dir = hdf5Folder(dataDir);
    QStringList hdf5Files;
    if (hdf5Chosen) {
        if (!QDir(hdf5Dir).exists(QStringLiteral("exchange.h5"))) {
            Options sized = o;
            sized.width = width;
            sized.height = height;
            sized.frames = int(files.size());
            if (!generate(hdf5Dir, sized, QStringLiteral("hdf5"))) {
                std::fprintf(stderr, "bench_loader: could not generate the HDF5 files\n");
                return 1;
            }
        }
        for (const Line *l : chosen) {
            if (!l->hdf5File)
                continue;
            const QString path = QDir(hdf5Dir).filePath(QLatin1String(l->hdf5File));
            hdf5Files << path;
            Hdf5Stack stack;
            QString error;
            bool same = stack.open(path, QLatin1String(l->hdf5Dataset), &error)
                && stack.frames() == int(files.size());
            for (int k : { 0, int(files.size()) - 1 }) {
                TiffData slice;
                TiffData tiff;
                same = same && stack.readFrame(k, slice, &error) && tiff.readFile(files.at(k))
                    && slice.width == tiff.width && slice.height == tiff.height;
                for (int r = 0; same && r < tiff.height; ++r)
                    same = std::memcmp(slice.rows[size_t(r)].get(), tiff.rows[size_t(r)].get(),
                               size_t(tiff.width) * 2)
                        == 0;
            }
            std::printf("%s:%s holds the samples of the TIFF stack: %s\n", qPrintable(path),
                l->hdf5Dataset, same ? "yes" : "NO");
        }
    }

    // Warm the page cache, twice, so that every line reads from memory.
    qint64 fileBytes = 0;
    {
        for (const QString &h5 : hdf5Files) {
            QFile f(h5);
            for (int pass = 0; pass < 2 && f.open(QIODevice::ReadOnly); ++pass) {
                while (!f.read(1 << 20).isEmpty()) { }
                f.close();
            }
        }
        const auto names = localNames(bothChosen ? bothStacksFiles(dataDir) : files);
        long capacity = 0;
        for (const QByteArray &name : names)
            capacity = std::max(capacity, fileSize(name));
        std::vector<char> buf(static_cast<size_t>(capacity));
        for (int pass = 0; pass < 2; ++pass) {
            fileBytes = 0;
            for (const QByteArray &name : names)
                fileBytes += std::max(0L, freadFile(name, buf.data(), capacity));
        }
        fileBytes = fileBytes * qint64(files.size()) / qint64(names.size());
    }

    std::printf("Stack: %d files in %s\n", int(files.size()), qPrintable(filesDir));
    std::printf("       %d x %d samples of %d bytes: %.3f MiB of samples per frame, "
                "%.3f MiB per file\n",
        width, height, sampleBytes, frameSampleBytes / 1048576.0,
        fileBytes / double(files.size()) / 1048576.0);
    for (const QString &h5 : hdf5Files)
        std::printf("       %s: %.3f MiB per energy (an I1 and an I0 frame)\n", qPrintable(h5),
            QFileInfo(h5).size() / double(files.size()) / 1048576.0);
    std::printf("MB/s: sample bytes (width x height x bytes per sample) per second, "
                "1 MB = 10^6 bytes. Warm page cache.\n");
    std::printf("Each line in a fresh process; %d round(s), lines interleaved; medians shown.\n\n",
        o.rounds);
    std::fflush(stdout);

    const size_t n = chosen.size();
    // results[line][round]
    std::vector<std::vector<Measurement>> results(n, std::vector<Measurement>(size_t(o.rounds)));
    for (int round = 0; round < o.rounds; ++round) {
        std::printf("round %d:", round + 1);
        // Each round starts one line later, so that no line always follows the same one.
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (k + size_t(round)) % n;
            Measurement &m = results[i][size_t(round)];
            const QString dir = chosen[i]->hdf5File ? hdf5Dir
                : readsBothStacks(*chosen[i])       ? dataDir
                                                    : filesDir;
            if (!measureInChild(QLatin1String(chosen[i]->key), dir, &m))
                return 1;
            std::printf("  %s %.0f", chosen[i]->key, m.frames * frameSampleBytes / m.seconds / 1e6);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    auto rate = [&](const Measurement &m) { return m.frames * frameSampleBytes / m.seconds / 1e6; };
    auto lineIndex = [&](const char *key) -> int {
        for (size_t i = 0; i < n; ++i) {
            if (qstrcmp(chosen[i]->key, key) == 0)
                return int(i);
        }
        return -1;
    };
    const int kept = lineIndex("fread-kept");
    const int reused = lineIndex("fread-reused");
    // A ratio is taken within each round, between lines measured a few seconds apart, and
    // the median of those is shown.
    auto ratio = [&](size_t i, int base) {
        if (base < 0)
            return 0.0;
        std::vector<double> r;
        for (int round = 0; round < o.rounds; ++round)
            r.push_back(
                rate(results[i][size_t(round)]) / rate(results[size_t(base)][size_t(round)]));
        return median(r);
    };

    std::printf("\n%-46s %8s %9s %9s %9s %10s %10s %8s %9s\n", "", "MB/s", "ms/frame", "/fread(a)",
        "/fread(b)", "RSS/frame", "extra/smp", "peak/smp", "faults/fr");
    std::vector<double> extraOf(n, 0.0);
    std::vector<double> peakOf(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        std::vector<double> rates;
        std::vector<double> ms;
        std::vector<double> rss;
        std::vector<double> extra;
        std::vector<double> faults;
        std::vector<double> peak;
        for (const Measurement &m : results[i]) {
            peak.push_back(m.peakGrowth / double(m.frames) / double(frameSampleBytes));
            rates.push_back(rate(m));
            ms.push_back(1000.0 * m.seconds / m.frames);
            rss.push_back(m.residentGrowth / double(m.frames) / 1048576.0);
            // Resident growth beyond the samples and the display image, as a share of the
            // samples.
            extra.push_back(
                (m.residentGrowth - m.displayBytes) / double(m.frames) / double(frameSampleBytes)
                - 1.0);
            faults.push_back(m.minorFaults / double(m.frames));
        }
        auto percent = [](double r) {
            return r > 0.0 ? QString::asprintf("%.0f %%", 100.0 * r) : QStringLiteral("-");
        };
        extraOf[i] = median(extra);
        peakOf[i] = median(peak);
        const QString extraText = chosen[i]->freshMemory
            ? QString::asprintf("%.1f %%", 100.0 * median(extra))
            : QStringLiteral("-");
        const QString peakText
            = chosen[i]->freshMemory ? QString::asprintf("%.2f", peakOf[i]) : QStringLiteral("-");
        std::printf("%-46s %8.0f %9.2f %9s %9s %6.2f MiB %10s %8s %9.0f\n", chosen[i]->label,
            median(rates), median(ms), qPrintable(percent(ratio(i, kept))),
            qPrintable(percent(ratio(i, reused))), median(rss), qPrintable(extraText),
            qPrintable(peakText), median(faults));
    }
    std::printf("\n/fread(a), /fread(b): MB/s against that line, median of the per-round ratios.\n"
                "RSS/frame: resident memory growth per frame (/proc/self/statm).\n"
                "extra/smp: that growth less the display image, beyond the %.2f MiB of samples, "
                "as a share of them.\n"
                "peak/smp: the highest resident memory during the line (VmHWM), less that before "
                "it, over the samples.\n",
        frameSampleBytes / 1048576.0);
    const int loader = lineIndex("loader");
    if (loader >= 0 && kept >= 0) {
        std::printf("\nLoader (d) at %.0f %% of fread (a) (wanted: 85 %% or more), peak resident "
                    "memory %.2f times the samples (wanted: within 1.10).\n",
            100.0 * ratio(size_t(loader), kept), peakOf[size_t(loader)]);
    }
    const int both = lineIndex("loader-both");
    const int keptBoth = lineIndex("fread-kept-both");
    if (both >= 0 && keptBoth >= 0) {
        std::printf("Both stacks (l) at %.0f %% of fread of both (m) (wanted: 85 %% or more), peak "
                    "resident memory %.2f times the samples (wanted: within 1.10).\n",
            100.0 * ratio(size_t(both), keptBoth), peakOf[size_t(both)]);
    }
    for (const char *key : { "loader-hdf5", "loader-hdf5-deflate" }) {
        const int i = lineIndex(key);
        if (i >= 0 && loader >= 0)
            std::printf("%s at %.0f %% of the TIFF loader (d) (wanted: 100 %% or more), %.1f %% "
                        "of extra resident memory per frame.\n",
                chosen[size_t(i)]->label, 100.0 * ratio(size_t(i), loader),
                100.0 * extraOf[size_t(i)]);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parseOptions(QCoreApplication::arguments(), &o)) {
        std::fputs(usageText, stderr);
        return 2;
    }
    if (!o.child.isEmpty())
        return runChild(o.child, o.childDir);
    return runParent(o);
}
