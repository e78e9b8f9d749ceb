// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Hdf5Stack.h"

#include "acquisition/Hdf5Handle.h"

#include "acquisition/FrameFill.h"
#include "acquisition/MemoryBudget.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <hdf5.h>
#include <libdeflate.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

extern char **environ;

namespace {

// The one lock of the process around the HDF5 library, which keeps global state of its own.
// The library's own printing of errors is turned off once: every failure here is reported
// with a message of the program's.
QMutex &libraryLock()
{
    static QMutex lock;
    static const bool quiet = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)quiet;
    return lock;
}

herr_t refuseExternalLink(
    const char *, const char *, const char *, const char *, unsigned *, hid_t, void *)
{
    return -1;
}

// Dataset (and link) access within the file only: a path through an external link would open
// another file, named by the file's content rather than by the user. Made once, under the
// library lock.
hid_t inFileOnly()
{
    static const hid_t lapl = [] {
        const hid_t id = H5Pcreate(H5P_DATASET_ACCESS);
        H5Pset_elink_cb(id, refuseExternalLink, nullptr);
        return id;
    }();
    return lapl;
}

// False, with why in error when there is one.
bool failWith(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

using FileHandle = Hdf5Handle<H5Fclose>;
using DataHandle = Hdf5Handle<H5Dclose>;
using SpaceHandle = Hdf5Handle<H5Sclose>;
using TypeHandle = Hdf5Handle<H5Tclose>;
using PlistHandle = Hdf5Handle<H5Pclose>;

// A file opened without waiting and checked as opened, then handed to the library by the
// name of the open descriptor: a name checked first and opened after can be swapped for a pipe
// in between, whose opening waits for a writer for ever, and the library opens by name.
struct OpenedFile
{
    int fd = -1;
    qint64 size = 0;
    QByteArray path; // for the library: the open descriptor where the system has such names

    OpenedFile() = default;
    ~OpenedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    // False, with the reason in error, for a file that cannot be opened or is not regular.
    bool open(const QString &name, QString *error)
    {
        fd = ::open(
            QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return failWith(error,
                QStringLiteral("cannot open %1: %2")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            return failWith(error, QStringLiteral("not a file: %1").arg(name));
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size = qint64(st.st_size);
        const QByteArray byFd = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
        path = ::access(byFd.constData(), R_OK) == 0 ? byFd : QFile::encodeName(name);
        return true;
    }

    // Whether the file begins as an HDF5 file does: its signature at 0, 512, 1024, 2048, ...
    bool hasHdf5Signature() const
    {
        static const char signature[8] = { '\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n' };
        for (qint64 at = 0; at + 8 <= size; at = at == 0 ? 512 : at * 2) {
            char head[8];
            if (::pread(fd, head, sizeof head, off_t(at)) != qint64(sizeof head))
                return false;
            if (std::memcmp(head, signature, sizeof head) == 0)
                return true;
        }
        return false;
    }
};

// The kind of samples of a dataset's type, NoData for a type the frames do not hold.
TiffData::SampleKind kindOf(hid_t type)
{
    const H5T_class_t cls = H5Tget_class(type);
    const size_t size = H5Tget_size(type);
    if (cls == H5T_INTEGER && H5Tget_sign(type) == H5T_SGN_NONE) {
        if (size == 1)
            return TiffData::UInt8;
        if (size == 2)
            return TiffData::UInt16;
        if (size == 4)
            return TiffData::UInt32;
    }
    if (cls == H5T_FLOAT && size == 4)
        return TiffData::Float32;
    return TiffData::NoData;
}

hid_t memoryTypeOf(TiffData::SampleKind kind)
{
    switch (kind) {
    case TiffData::UInt8:
        return H5T_NATIVE_UINT8;
    case TiffData::Float32:
        return H5T_NATIVE_FLOAT;
    case TiffData::UInt32:
        return H5T_NATIVE_UINT32;
    default:
        return H5T_NATIVE_UINT16;
    }
}

// Deflate, the strongest filter of the library, packs at most about 1 032 bytes into one:
// chunked data that claims more than this many times the bytes the file stores for it cannot
// be there.
constexpr double maxPacking = 1100.0;

// Chunks a stack may be cut into: every chunk is looked up once when the stack is opened, at
// some 70 µs each, and the library spends time on each when it reads. A thousand frames in 64
// chunks each (1 024 x 1 024 frames in chunks of 128 x 128) stay within.
constexpr double maxStackChunks = 65536.0;
// Chunks an energy list may be cut into; lists hold a few thousand values.
constexpr double maxListChunks = 4096.0;

// The number of chunks that cover a shape; 0 when the chunk shape is not there.
double chunkCount(hid_t plist, const hsize_t *dims, int rank)
{
    hsize_t chunk[3] = {};
    if (rank < 1 || rank > 3 || H5Pget_chunk(plist, rank, chunk) != rank)
        return 0;
    double count = 1;
    for (int i = 0; i < rank; ++i)
        count *= chunk[i] > 0 ? std::ceil(double(dims[i]) / double(chunk[i])) : 0.0;
    return count;
}

// Whether every stored chunk of a chunked stack lies within the file, and, without filters,
// holds exactly one chunk of samples: the library copies a chunk's samples by the chunk's
// shape, whatever size the file gives it. Each chunk of the grid is looked up by its place
// (looking them up by their number walks the index from its start every time).
bool chunksFit(hid_t dataset, hid_t plist, const hsize_t dims[3], int sampleBytes, double fileBytes)
{
    hsize_t chunk[3] = {};
    if (H5Pget_chunk(plist, 3, chunk) != 3 || chunk[0] == 0 || chunk[1] == 0 || chunk[2] == 0)
        return false;
    const double chunkBytes = double(chunk[0]) * double(chunk[1]) * double(chunk[2]) * sampleBytes;
    const int filters = H5Pget_nfilters(plist);
    // A set bit of a chunk's mask: that filter was not applied to the chunk.
    const unsigned allSkipped = filters > 0 && filters < 32 ? (1u << filters) - 1 : 0;
    hsize_t offset[3] = {};
    for (offset[0] = 0; offset[0] < dims[0]; offset[0] += chunk[0]) {
        for (offset[1] = 0; offset[1] < dims[1]; offset[1] += chunk[1]) {
            for (offset[2] = 0; offset[2] < dims[2]; offset[2] += chunk[2]) {
                unsigned mask = 0;
                haddr_t address = HADDR_UNDEF;
                hsize_t size = 0;
                if (H5Dget_chunk_info_by_coord(dataset, offset, &mask, &address, &size) < 0)
                    return false;
                if (address == HADDR_UNDEF)
                    continue; // not stored: read as the fill value
                if (double(address) + double(size) > fileBytes)
                    return false;
                const bool raw
                    = filters <= 0 || (allSkipped != 0 && (mask & allSkipped) == allSkipped);
                if (raw && double(size) != chunkBytes)
                    return false;
            }
        }
    }
    return true;
}

// Whether every chunk is one whole frame, deflated and nothing else, of samples stored as the
// memory holds them: such chunks can be read as they are stored and unpacked outside the
// library (and its lock), by a faster inflater than the library's.
bool deflatedFrames(hid_t plist, hid_t type, TiffData::SampleKind kind, const hsize_t dims[3])
{
    hsize_t chunk[3] = {};
    unsigned flags = 0;
    size_t values = 0;
    unsigned config = 0;
    return H5Pget_chunk(plist, 3, chunk) == 3 && chunk[0] == 1 && chunk[1] == dims[1]
        && chunk[2] == dims[2] && H5Pget_nfilters(plist) == 1
        && H5Pget_filter2(plist, 0, &flags, &values, nullptr, 0, nullptr, &config)
        == H5Z_FILTER_DEFLATE
        && H5Tequal(type, memoryTypeOf(kind)) > 0;
}

// How long the checker may read one file's structure before it is taken for stuck.
std::atomic<int> childSeconds { 30 };

// Set by the thread's loader when the program closes: a checker it waits for is stopped.
thread_local const std::atomic<bool> *abandonFlag = nullptr;

// The checker program: beside the running program, else where the build put it.
QByteArray checkerPath()
{
    const QString name = QStringLiteral("pellucidor-h5check");
    if (QCoreApplication::instance()) {
        const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
        if (beside.isExecutable())
            return QFile::encodeName(beside.filePath());
    }
    return QByteArrayLiteral(PELLUCIDOR_H5CHECK_BUILT);
}

// Lets the checker program (pellucidor-h5check, Hdf5Stack::checkInThisProcess) do the work
// named by what on the file before the caller does the same work itself. The library trusts
// the structures it walks: a damaged group heap or index can make it crash or loop, and no
// check before the call rules that out. The checker meets such a file first and dies, or is
// stopped, in the program's place; only a checker that ends normally lets the caller go on.
//
// A process of its own rather than a fork: a fork would leave every page of the program's
// frames to be copied or faulted in again at its next write, seconds for a loaded stack.
//
// Called without the library lock, so that the other stack's loader (and the window) can use
// the library while a checker works; the record of files that went well has a lock of its own.
bool survivesInChild(const QString &fileName, const QStringList &what, QString *error)
{
    // A file met before, unchanged since (same device, inode, size and time of change), on
    // which the same work went well, goes on at once: a measurement's stacks are opened both
    // to check them and to load them.
    static QSet<QByteArray> passed;
    static QMutex passedLock;
    OpenedFile opened;
    if (!opened.open(fileName, error))
        return false;
    struct stat st = {};
    const bool known = ::fstat(opened.fd, &st) == 0;
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray key = QByteArray::number(quint64(st.st_dev)) + ' '
        + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size))
        + ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + ' '
        + what.join(QLatin1Char(' ')).toUtf8();
    {
        QMutexLocker record(&passedLock);
        if (known && passed.contains(key))
            return true;
    }

    const QByteArray checker = checkerPath();
    const QByteArray op = what.value(0).toUtf8();
    const QByteArray arg = what.value(1).toUtf8();
    char *const argv[]
        = { const_cast<char *>(checker.constData()), const_cast<char *>(op.constData()),
              const_cast<char *>(path.constData()), const_cast<char *>(arg.constData()), nullptr };
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, checker.constData(), &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0)
        return failWith(error,
            QStringLiteral("cannot start %1 to read %2").arg(QFile::decodeName(checker), fileName));

    using Clock = std::chrono::steady_clock;
    const int seconds = childSeconds.load();
    const Clock::time_point begun = Clock::now();
    const Clock::time_point deadline = begun + std::chrono::seconds(seconds);
    std::chrono::microseconds pause(50);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return failWith(error, QStringLiteral("lost the process reading %1").arg(fileName));
        if (abandonFlag && abandonFlag->load()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            const double spent = std::chrono::duration<double>(Clock::now() - begun).count();
            return failWith(error,
                QStringLiteral("the HDF5 library had not finished reading %1 after %2 s when "
                               "the program closed")
                    .arg(fileName)
                    .arg(QString::number(spent, 'f', 1)));
        }
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return failWith(error,
                QStringLiteral("the HDF5 library did not finish reading %1 within %2 s")
                    .arg(fileName)
                    .arg(seconds));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        QMutexLocker record(&passedLock);
        if (known) {
            if (passed.size() >= 1024)
                passed.clear();
            passed.insert(key);
        }
        return true;
    }
    return failWith(
        error, QStringLiteral("the HDF5 library failed on %1: the file is damaged").arg(fileName));
}

} // namespace

Hdf5Stack::~Hdf5Stack()
{
    close();
}

bool Hdf5Stack::isHdf5(const QString &file)
{
    OpenedFile opened;
    return opened.open(file, nullptr) && opened.hasHdf5Signature();
}

void Hdf5Stack::close()
{
    QMutexLocker locker(&libraryLock());
    if (space >= 0)
        H5Sclose(space);
    if (dataset >= 0)
        H5Dclose(dataset);
    if (file >= 0)
        H5Fclose(file);
    space = dataset = file = -1;
    buffer.reset();
    if (rawFile >= 0)
        ::close(rawFile);
    rawFile = -1;
    rawOffset = 0;
    packed = std::vector<char>();
    if (inflater)
        libdeflate_free_decompressor(inflater);
    inflater = nullptr;
    contiguous = false;
    count = rows = columns = 0;
    sampleKind = TiffData::NoData;
}

namespace {

// The stack's dataset opened and checked: the file, dataset and space identifiers kept in the
// handles, its shape and sample kind. Takes no lock: the caller holds it.
struct OpenedStack
{
    OpenedFile file; // closed after the library's handles, declared before them
    FileHandle f { -1 };
    DataHandle d { -1 };
    SpaceHandle s { -1 };
    hsize_t dims[3] = {};
    TiffData::SampleKind kind = TiffData::NoData;
    bool contiguous = false;
    bool deflatedFrames = false;
    qint64 rawOffset = -1; // of samples in one piece, as the memory holds them
};

bool openStack(
    const QString &fileName_, const QString &datasetName_, OpenedStack &opened, QString *error)
{
    const auto fail = [error](const QString &why) { return failWith(error, why); };
    OpenedFile &file = opened.file;
    if (!file.open(fileName_, error))
        return false;
    if (!file.hasHdf5Signature())
        return fail(QStringLiteral("not an HDF5 file: %1").arg(fileName_));
    FileHandle &f = opened.f;
    f.id = H5Fopen(file.path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (!f.ok())
        return fail(QStringLiteral("cannot open the HDF5 file %1").arg(fileName_));
    DataHandle &d = opened.d;
    d.id = H5Dopen2(f.id, datasetName_.toUtf8().constData(), inFileOnly());
    if (!d.ok())
        return fail(QStringLiteral("no dataset %1 in %2").arg(datasetName_, fileName_));
    SpaceHandle &s = opened.s;
    s.id = H5Dget_space(d.id);
    if (!s.ok() || H5Sget_simple_extent_type(s.id) != H5S_SIMPLE)
        return fail(QStringLiteral("dataset %1 has no shape").arg(datasetName_));
    const int rank = H5Sget_simple_extent_ndims(s.id);
    if (rank != 3)
        return fail(
            QStringLiteral("dataset %1 has %2 dimensions, not 3").arg(datasetName_).arg(rank));
    hsize_t *dims = opened.dims;
    H5Sget_simple_extent_dims(s.id, dims, nullptr);
    if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1
        || dims[0] > hsize_t(std::numeric_limits<int>::max()) || dims[1] > hsize_t(maxSide)
        || dims[2] > hsize_t(maxSide))
        return fail(QStringLiteral("dataset %1 has the shape %2 x %3 x %4")
                        .arg(datasetName_)
                        .arg(dims[0])
                        .arg(dims[1])
                        .arg(dims[2]));
    TypeHandle t(H5Dget_type(d.id));
    const TiffData::SampleKind kind = t.ok() ? kindOf(t.id) : TiffData::NoData;
    if (kind == TiffData::NoData)
        return fail(QStringLiteral("dataset %1 is not of unsigned 8-, 16- or 32-bit or 32-bit "
                                   "float samples")
                        .arg(datasetName_));

    // The claimed samples must be in the file: contiguous data in full within it, chunked
    // data within what its stored chunks can unpack to.
    const double claimed = double(dims[0]) * double(dims[1]) * double(dims[2])
        * double(TiffData::bytesPerSample(kind));
    const double fileBytes = double(file.size);
    PlistHandle plist(H5Dget_create_plist(d.id));
    const H5D_layout_t layout = plist.ok() ? H5Pget_layout(plist.id) : H5D_LAYOUT_ERROR;
    if (layout == H5D_CONTIGUOUS) {
        const haddr_t offset = H5Dget_offset(d.id);
        if (offset == HADDR_UNDEF || double(offset) + claimed > fileBytes)
            return fail(QStringLiteral("dataset %1 claims more samples than %2 holds")
                            .arg(datasetName_, fileName_));
    } else if (layout == H5D_COMPACT) {
        // Kept whole in the object header, unfiltered: its size is the samples' exactly. A
        // header that says otherwise would make the library copy past its buffer.
        if (double(H5Dget_storage_size(d.id)) != claimed)
            return fail(QStringLiteral("dataset %1 claims more samples than %2 holds")
                            .arg(datasetName_, fileName_));
    } else if (layout == H5D_CHUNKED) {
        const double stored = double(H5Dget_storage_size(d.id));
        if (chunkCount(plist.id, dims, 3) > maxStackChunks)
            return fail(QStringLiteral("dataset %1 is cut into more than %2 chunks")
                            .arg(datasetName_)
                            .arg(qint64(maxStackChunks)));
        if (stored <= 0 || stored > fileBytes || claimed > maxPacking * stored
            || !chunksFit(d.id, plist.id, dims, TiffData::bytesPerSample(kind), fileBytes))
            return fail(QStringLiteral("dataset %1 claims more samples than %2 holds")
                            .arg(datasetName_, fileName_));
    } else {
        return fail(QStringLiteral("dataset %1 is not stored in the file").arg(datasetName_));
    }

    opened.kind = kind;
    opened.contiguous = layout == H5D_CONTIGUOUS;
    if (opened.contiguous && H5Tequal(t.id, memoryTypeOf(kind)) > 0)
        opened.rawOffset = qint64(H5Dget_offset(d.id));
    opened.deflatedFrames
        = layout == H5D_CHUNKED && deflatedFrames(plist.id, t.id, kind, opened.dims);
    return true;
}

} // namespace

bool Hdf5Stack::open(const QString &fileName_, const QString &datasetName_, QString *error)
{
    close();
    if (!survivesInChild(fileName_, { QStringLiteral("stack"), datasetName_ }, error))
        return false;
    QMutexLocker locker(&libraryLock());
    OpenedStack opened;
    if (!openStack(fileName_, datasetName_, opened, error))
        return false;
    fileName = fileName_;
    datasetName = datasetName_;
    file = opened.f.id;
    dataset = opened.d.id;
    space = opened.s.id;
    opened.f.id = opened.d.id = opened.s.id = -1;
    contiguous = opened.contiguous;
    if (opened.rawOffset >= 0) {
        // The descriptor the library was given, checked as a regular file when it was opened.
        rawFile = opened.file.fd;
        opened.file.fd = -1;
        rawOffset = opened.rawOffset;
    }
    if (opened.deflatedFrames)
        inflater = libdeflate_alloc_decompressor();
    count = int(opened.dims[0]);
    rows = int(opened.dims[1]);
    columns = int(opened.dims[2]);
    sampleKind = opened.kind;
    return true;
}

bool Hdf5Stack::readFrame(int k, TiffData &frame, QString *error)
{
    frame.clearData();
    const auto fail = [error](const QString &why) { return failWith(error, why); };
    if (!isOpen())
        return fail(QStringLiteral("no HDF5 stack is open"));
    if (k < 0 || k >= count)
        return fail(QStringLiteral("no frame %1 in %2 frames").arg(k).arg(count));
    const size_t rowBytes = size_t(columns) * size_t(TiffData::bytesPerSample(sampleKind));
    // Contiguous samples are read a block of rows at a time, into a buffer small enough to stay
    // in the cache while its rows are copied, as the TIFF reader does; chunked ones a slice at
    // a time, since a part of a chunk would be unpacked afresh for every block. One buffer
    // serves every frame of the stack: a fresh one per frame would cost its pages each time.
    const int blockRows
        = contiguous ? int(qBound<size_t>(1, contiguousBlockBytes / rowBytes, size_t(rows))) : rows;
    if (!buffer)
        buffer.reset(new (std::nothrow) char[size_t(blockRows) * rowBytes]);
    if (!buffer)
        return fail(QStringLiteral("no memory for a frame of %1 x %2").arg(columns).arg(rows));
    const size_t frameBytes = rowBytes * size_t(rows);
    // A chunk may unpack to a thousand times what it stores: the frame must fit in memory
    // before it is unpacked.
    if (const QString why = MemoryBudget::refusal(qint64(frameBytes), frame.loadHeldBytes);
        !why.isEmpty())
        return fail(QStringLiteral("frame %1 of %2 x %3 pixels not read: %4")
                        .arg(k)
                        .arg(columns)
                        .arg(rows)
                        .arg(why));
    switch (inflatedChunk(k, frameBytes)) {
    case ChunkRead::Failed:
        return fail(
            QStringLiteral("cannot read frame %1 of %2 in %3").arg(k).arg(datasetName, fileName));
    case ChunkRead::Done:
        return framed(k, frame, rowBytes, error);
    case ChunkRead::NotThisWay:
        break;
    }
    startFrame(frame);
    // The file holds every sample it claims (checked by open), so the rows' memory can be made
    // resident before the samples are read.
    const RowMemory memory(rows, qint64(rowBytes));
    for (int first = 0; first < rows; first += blockRows) {
        const int n = qMin(blockRows, rows - first);
        if (!readBlock(k, first, n, rowBytes)) {
            frame.clearData();
            return fail(QStringLiteral("cannot read frame %1 of %2 in %3")
                            .arg(k)
                            .arg(datasetName, fileName));
        }
        // Each row copied and its range taken while it is in the cache.
        for (int r = 0; r < n; ++r) {
            if (!appendRowCopy(frame, buffer.get() + size_t(r) * rowBytes, qint64(rowBytes), 1)) {
                frame.clearData();
                return fail(
                    QStringLiteral("no memory for a frame of %1 x %2").arg(columns).arg(rows));
            }
        }
    }
    frame.fileName = QStringLiteral("%1:%2[%3]").arg(fileName, datasetName).arg(k);
    return true;
}

bool Hdf5Stack::readBlock(int k, int first, int n, size_t rowBytes)
{
    // Samples stored in one piece as the memory holds them are plain bytes of the file: read
    // without the library, and so without its lock, while the other stack reads too.
    if (rawFile >= 0) {
        const size_t bytes = size_t(n) * rowBytes;
        qint64 at = rawOffset + (qint64(k) * rows + first) * qint64(rowBytes);
        for (size_t done = 0; done < bytes;) {
            const ssize_t got = pread(rawFile, buffer.get() + done, bytes - done, off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // the file has been cut since it was opened
            done += size_t(got);
            at += got;
        }
        return true;
    }
    QMutexLocker locker(&libraryLock());
    const hsize_t start[3] = { hsize_t(k), hsize_t(first), 0 };
    const hsize_t extent[3] = { 1, hsize_t(n), hsize_t(columns) };
    const hsize_t planeExtent[2] = { hsize_t(n), hsize_t(columns) };
    SpaceHandle plane(H5Screate_simple(2, planeExtent, nullptr));
    return plane.ok()
        && H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, extent, nullptr) >= 0
        && H5Dread(dataset, memoryTypeOf(sampleKind), plane.id, space, H5P_DEFAULT, buffer.get())
        >= 0;
}

Hdf5Stack::ChunkRead Hdf5Stack::inflatedChunk(int k, size_t frameBytes)
{
    if (!inflater)
        return ChunkRead::NotThisWay;
    const hsize_t offset[3] = { hsize_t(k), 0, 0 };
    uint32_t skipped = 0;
    {
        QMutexLocker locker(&libraryLock());
        hsize_t stored = 0;
        // A chunk not stored (the fill value) or larger than deflate makes of any frame is
        // left to the library.
        if (H5Dget_chunk_storage_size(dataset, offset, &stored) < 0 || stored == 0
            || stored > frameBytes + frameBytes / 8 + 1024)
            return ChunkRead::NotThisWay;
        try {
            packed.resize(size_t(stored));
        } catch (const std::bad_alloc &) {
            return ChunkRead::Failed;
        }
        if (H5Dread_chunk(dataset, H5P_DEFAULT, offset, &skipped, packed.data()) < 0)
            return ChunkRead::Failed;
    }
    // Bit 0 set: the writer stored this chunk without deflating it.
    if (skipped & 1u) {
        if (packed.size() != frameBytes)
            return ChunkRead::Failed;
        std::memcpy(buffer.get(), packed.data(), frameBytes);
        return ChunkRead::Done;
    }
    size_t unpacked = 0;
    return libdeflate_zlib_decompress(
               inflater, packed.data(), packed.size(), buffer.get(), frameBytes, &unpacked)
                == LIBDEFLATE_SUCCESS
            && unpacked == frameBytes
        ? ChunkRead::Done
        : ChunkRead::Failed;
}

void Hdf5Stack::startFrame(TiffData &frame) const
{
    frame.width = columns;
    frame.height = rows;
    frame.dataType = sampleKind;
    frame.updateRange(); // no rows yet: the empty range
    frame.rows.reserve(size_t(rows));
}

bool Hdf5Stack::framed(int k, TiffData &frame, size_t rowBytes, QString *error)
{
    startFrame(frame);
    const RowMemory memory(rows, qint64(rowBytes));
    for (int r = 0; r < rows; ++r) {
        if (!appendRowCopy(frame, buffer.get() + size_t(r) * rowBytes, qint64(rowBytes), 1)) {
            frame.clearData();
            return failWith(
                error, QStringLiteral("no memory for a frame of %1 x %2").arg(columns).arg(rows));
        }
    }
    frame.fileName = QStringLiteral("%1:%2[%3]").arg(fileName, datasetName).arg(k);
    return true;
}

bool Hdf5Stack::meanFrame(TiffData &mean, QString *error)
{
    mean.clearData();
    std::vector<double> sums;
    TiffData slice;
    for (int k = 0; k < count; ++k) {
        if (!readFrame(k, slice, error))
            return false;
        if (sums.empty())
            sums.assign(size_t(columns) * size_t(rows), 0.0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                sums[size_t(y) * size_t(columns) + size_t(x)] += slice.value(x, y);
    }
    if (sums.empty() || !mean.allocateRows(TiffData::Float32, columns, rows))
        return failWith(
            error, QStringLiteral("no dark frame from %1 in %2").arg(datasetName, fileName));
    for (int y = 0; y < rows; ++y) {
        auto *row = reinterpret_cast<float *>(mean.rows[size_t(y)].get());
        for (int x = 0; x < columns; ++x)
            row[x] = float(sums[size_t(y) * size_t(columns) + size_t(x)] / count);
    }
    mean.updateRange();
    mean.fileName = QStringLiteral("%1:%2").arg(fileName, datasetName);
    return true;
}

namespace {

// The values of a 1-D numeric dataset as they are. Takes no lock: the caller holds it.
bool readNumbers(
    const QString &fileName, const QString &datasetName, QVector<double> &values, QString *reason)
{
    OpenedFile file;
    if (!file.open(fileName, reason))
        return false;
    if (!file.hasHdf5Signature())
        return failWith(reason, QStringLiteral("not an HDF5 file: %1").arg(fileName));
    FileHandle f(H5Fopen(file.path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT));
    DataHandle d(f.ok() ? H5Dopen2(f.id, datasetName.toUtf8().constData(), inFileOnly()) : -1);
    if (!d.ok())
        return failWith(reason, QStringLiteral("no dataset %1 in %2").arg(datasetName, fileName));
    SpaceHandle s(H5Dget_space(d.id));
    TypeHandle t(H5Dget_type(d.id));
    const H5T_class_t cls = t.ok() ? H5Tget_class(t.id) : H5T_NO_CLASS;
    if (!s.ok() || H5Sget_simple_extent_ndims(s.id) != 1
        || (cls != H5T_INTEGER && cls != H5T_FLOAT))
        return failWith(
            reason, QStringLiteral("dataset %1 is not a list of numbers").arg(datasetName));
    hsize_t n = 0;
    H5Sget_simple_extent_dims(s.id, &n, nullptr);
    if (n > hsize_t(Hdf5Stack::maxEnergies)
        || double(n) * double(H5Tget_size(t.id)) > maxPacking * double(file.size))
        return failWith(reason, QStringLiteral("dataset %1 is too long").arg(datasetName));
    PlistHandle plist(H5Dget_create_plist(d.id));
    if (plist.ok() && H5Pget_layout(plist.id) == H5D_CHUNKED
        && chunkCount(plist.id, &n, 1) > maxListChunks)
        return failWith(reason,
            QStringLiteral("dataset %1 is cut into more than %2 chunks")
                .arg(datasetName)
                .arg(qint64(maxListChunks)));
    values.resize(int(n));
    if (n > 0 && H5Dread(d.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        return failWith(reason, QStringLiteral("cannot read dataset %1").arg(datasetName));
    return true;
}

} // namespace

bool Hdf5Stack::readEnergies(
    const QString &fileName, const QString &datasetName, QVector<double> &eV, QString *error)
{
    if (!survivesInChild(fileName, { QStringLiteral("energies"), datasetName }, error))
        return false;
    QMutexLocker locker(&libraryLock());
    QVector<double> values;
    if (!readNumbers(fileName, datasetName, values, error))
        return false;
    locker.unlock();
    if (const QString why = energiesProblem(values); !why.isEmpty())
        return failWith(error, QStringLiteral("the energies in %1 %2").arg(datasetName, why));
    bool keV = !values.isEmpty();
    for (double v : values)
        keV = keV && v < 100;
    if (keV) {
        for (double &v : values)
            v *= 1000;
    }
    eV = values;
    return true;
}

namespace {

struct Visit
{
    int rank = 0;
    QStringList found;
};

herr_t visitLink(hid_t group, const char *name, const H5L_info_t *info, void *data)
{
    auto *visit = static_cast<Visit *>(data);
    if ((info->type != H5L_TYPE_HARD && info->type != H5L_TYPE_SOFT)
        || H5Oexists_by_name(group, name, inFileOnly()) <= 0)
        return 0;
    DataHandle d(H5Dopen2(group, name, inFileOnly()));
    if (!d.ok())
        return 0;
    SpaceHandle s(H5Dget_space(d.id));
    TypeHandle t(H5Dget_type(d.id));
    const H5T_class_t cls = t.ok() ? H5Tget_class(t.id) : H5T_NO_CLASS;
    if (s.ok() && H5Sget_simple_extent_ndims(s.id) == visit->rank
        && (cls == H5T_INTEGER || cls == H5T_FLOAT))
        visit->found.append(QLatin1Char('/') + QString::fromUtf8(name));
    return 0;
}

} // namespace

namespace {

// The paths of the numeric datasets of the given rank. Takes no lock: the caller holds it.
QStringList listDatasets(const QString &fileName, int rank, QString *error)
{
    Visit visit;
    visit.rank = rank;
    OpenedFile file;
    if (!file.open(fileName, error))
        return visit.found;
    if (!file.hasHdf5Signature()) {
        failWith(error, QStringLiteral("not an HDF5 file: %1").arg(fileName));
        return visit.found;
    }
    FileHandle f(H5Fopen(file.path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (f.ok())
        H5Lvisit(f.id, H5_INDEX_NAME, H5_ITER_INC, visitLink, &visit);
    return visit.found;
}

} // namespace

QStringList Hdf5Stack::datasets(const QString &fileName, int rank, QString *error)
{
    if (!survivesInChild(fileName, { QStringLiteral("list"), QString::number(rank) }, error))
        return {};
    QMutexLocker locker(&libraryLock());
    return listDatasets(fileName, rank, error);
}

QString Hdf5Stack::energiesProblem(const QVector<double> &eV)
{
    for (int i = 0; i < eV.size(); ++i) {
        const double e = eV.at(i);
        if (std::isnan(e))
            return QStringLiteral("hold no number at entry %1 of %2").arg(i).arg(eV.size());
        if (std::isinf(e))
            return QStringLiteral("hold an infinity at entry %1 of %2").arg(i).arg(eV.size());
        if (i > 0 && !(e > eV.at(i - 1)))
            return QStringLiteral("do not increase: entry %1 of %2 (%3) follows %4")
                .arg(i)
                .arg(eV.size())
                .arg(e, 0, 'g', 10)
                .arg(eV.at(i - 1), 0, 'g', 10);
    }
    return QString();
}

void Hdf5Stack::setAbandonFlag(const std::atomic<bool> *flag)
{
    abandonFlag = flag;
}

void Hdf5Stack::setCheckSeconds(int seconds)
{
    childSeconds.store(qMax(1, seconds));
}

int Hdf5Stack::checkInThisProcess(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    const QString &what = arguments.at(0);
    const QString &fileName = arguments.at(1);
    const QString &name = arguments.at(2);
    QMutexLocker locker(&libraryLock());
    if (what == QLatin1String("stack")) {
        OpenedStack opened;
        openStack(fileName, name, opened, nullptr);
    } else if (what == QLatin1String("energies")) {
        QVector<double> values;
        readNumbers(fileName, name, values, nullptr);
    } else if (what == QLatin1String("list")) {
        listDatasets(fileName, name.toInt(), nullptr);
    } else {
        return 2;
    }
    return 0;
}

namespace {

// The dataset names of the two layouts, by part (Hdf5Measurement::Part).
const char *const layoutNames[2][4] = {
    { "/exchange/data", "/exchange/data_white", "/exchange/data_dark", "/exchange/energy" },
    { "/img_xanes", "/img_bkg", "/img_dark", "/X_eng" },
};

} // namespace

QString Hdf5Measurement::pick(const QStringList &datasets, Part part)
{
    for (const auto &names : layoutNames) {
        const QString name = QLatin1String(names[part]);
        if (datasets.contains(name))
            return name;
    }
    return {};
}

bool Hdf5Measurement::find(const QString &file, Hdf5Measurement &layout, QString *error)
{
    QString why;
    const QStringList stacks = Hdf5Stack::datasets(file, 3, &why);
    if (!why.isEmpty())
        return failWith(error, why);
    for (const auto &names : layoutNames) {
        const QString data = QLatin1String(names[Data]);
        const QString white = QLatin1String(names[White]);
        if (!stacks.contains(data) || !stacks.contains(white))
            continue;
        const QString dark = QLatin1String(names[Dark]);
        const QString energy = QLatin1String(names[Energy]);
        layout.data = data;
        layout.white = white;
        layout.dark = stacks.contains(dark) ? dark : QString();
        const QStringList lists = Hdf5Stack::datasets(file, 1, &why);
        if (!why.isEmpty())
            return failWith(error, why);
        layout.energy = lists.contains(energy) ? energy : QString();
        return true;
    }
    return failWith(error,
        QStringLiteral("%1 has neither /exchange/data with /exchange/data_white nor /img_xanes "
                       "with /img_bkg")
            .arg(file));
}

Hdf5MeasurementCheck Hdf5MeasurementCheck::of(const QString &file)
{
    Hdf5MeasurementCheck c;
    c.file = file;
    Hdf5Stack data;
    Hdf5Stack white;
    QString &error = c.error;
    if (!Hdf5Measurement::find(file, c.layout, &error) || !data.open(file, c.layout.data, &error)
        || !white.open(file, c.layout.white, &error)
        || (!c.layout.energy.isEmpty()
            && !Hdf5Stack::readEnergies(file, c.layout.energy, c.energies, &error)))
        return c;
    c.frames = data.frames();
    c.whiteFrames = white.frames();
    const auto sameSize = [&data](const Hdf5Stack &other) {
        return other.width() == data.width() && other.height() == data.height();
    };
    const auto otherSize
        = [&data](const QString &which, const QString &name, const Hdf5Stack &other) {
              return QStringLiteral("%1 %2 x %3, the data %4 x %5")
                  .arg(which.arg(name))
                  .arg(other.width())
                  .arg(other.height())
                  .arg(data.width())
                  .arg(data.height());
          };
    if (!c.energies.isEmpty() && c.energies.size() != c.frames)
        error = QStringLiteral("%1 energies in %2 for %3 frames")
                    .arg(c.energies.size())
                    .arg(c.layout.energy)
                    .arg(c.frames);
    else if (c.whiteFrames != c.frames && c.whiteFrames != 1)
        error = QStringLiteral("%1 white frames in %2 for %3 frames")
                    .arg(c.whiteFrames)
                    .arg(c.layout.white)
                    .arg(c.frames);
    else if (!sameSize(white))
        error = otherSize(QStringLiteral("the white field %1 is"), c.layout.white, white);
    if (error.isEmpty() && !c.layout.dark.isEmpty()) {
        Hdf5Stack darks;
        auto mean = std::make_unique<TiffData>();
        if (darks.open(file, c.layout.dark, &error) && !sameSize(darks))
            error = otherSize(QStringLiteral("the dark frames %1 are"), c.layout.dark, darks);
        else if (darks.isOpen() && darks.meanFrame(*mean, &error))
            c.dark = std::shared_ptr<TiffData>(std::move(mean));
    }
    if (!error.isEmpty())
        c.dark.reset();
    return c;
}
