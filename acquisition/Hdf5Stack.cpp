// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Hdf5Stack.h"

#include "acquisition/Hdf5Handle.h"

#include "acquisition/FrameFill.h"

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

using FileHandle = Hdf5Handle<H5Fclose>;
using DataHandle = Hdf5Handle<H5Dclose>;
using SpaceHandle = Hdf5Handle<H5Sclose>;
using TypeHandle = Hdf5Handle<H5Tclose>;
using PlistHandle = Hdf5Handle<H5Pclose>;

// A regular file only: a pipe or a device could block or never end.
bool isRegularFile(const QString &file)
{
    const QFileInfo info(file);
    return info.exists() && info.isFile();
}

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

// False, with why in error when there is one.
bool failWith(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// How long the checker may read one file's structure before it is taken for stuck.
std::atomic<int> childSeconds { 30 };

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
// Called with the library lock held, which also guards the record of files that went well.
bool survivesInChild(const QString &fileName, const QStringList &what, QString *error)
{
    // A file met before, unchanged since (same device, inode, size and time of change), on
    // which the same work went well, goes on at once: a measurement's stacks are opened both
    // to check them and to load them.
    static QSet<QByteArray> passed;
    struct stat st = {};
    const QByteArray path = QFile::encodeName(fileName);
    const bool known = ::stat(path.constData(), &st) == 0;
    const QByteArray key = QByteArray::number(quint64(st.st_dev)) + ' '
        + QByteArray::number(quint64(st.st_ino)) + ' ' + QByteArray::number(qint64(st.st_size))
        + ' ' + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_ctim.tv_nsec)) + ' '
        + what.join(QLatin1Char(' ')).toUtf8();
    if (known && passed.contains(key))
        return true;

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
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::chrono::microseconds pause(50);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return failWith(error, QStringLiteral("lost the process reading %1").arg(fileName));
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
    if (!isRegularFile(file))
        return false;
    QMutexLocker locker(&libraryLock());
    return H5Fis_hdf5(QFile::encodeName(file).constData()) > 0;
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
    const QByteArray path = QFile::encodeName(fileName_);
    if (H5Fis_hdf5(path.constData()) <= 0)
        return fail(QStringLiteral("not an HDF5 file: %1").arg(fileName_));
    FileHandle &f = opened.f;
    f.id = H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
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
    const double fileBytes = double(QFileInfo(fileName_).size());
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
    if (!isRegularFile(fileName_))
        return failWith(error, QStringLiteral("not a file: %1").arg(fileName_));
    QMutexLocker locker(&libraryLock());
    const bool survived
        = survivesInChild(fileName_, { QStringLiteral("stack"), datasetName_ }, error);
    OpenedStack opened;
    if (!survived || !openStack(fileName_, datasetName_, opened, error))
        return false;
    fileName = fileName_;
    datasetName = datasetName_;
    file = opened.f.id;
    dataset = opened.d.id;
    space = opened.s.id;
    opened.f.id = opened.d.id = opened.s.id = -1;
    contiguous = opened.contiguous;
    if (opened.rawOffset >= 0) {
        rawFile = ::open(QFile::encodeName(fileName_).constData(), O_RDONLY | O_CLOEXEC);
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
    const QByteArray path = QFile::encodeName(fileName);
    if (H5Fis_hdf5(path.constData()) <= 0)
        return failWith(reason, QStringLiteral("not an HDF5 file: %1").arg(fileName));
    FileHandle f(H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT));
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
        || double(n) * double(H5Tget_size(t.id)) > maxPacking * double(QFileInfo(fileName).size()))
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
    if (!isRegularFile(fileName))
        return failWith(error, QStringLiteral("not a file: %1").arg(fileName));
    QMutexLocker locker(&libraryLock());
    QVector<double> values;
    if (!survivesInChild(fileName, { QStringLiteral("energies"), datasetName }, error)
        || !readNumbers(fileName, datasetName, values, error))
        return false;
    locker.unlock();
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
QStringList listDatasets(const QString &fileName, int rank)
{
    Visit visit;
    visit.rank = rank;
    const QByteArray path = QFile::encodeName(fileName);
    if (H5Fis_hdf5(path.constData()) <= 0)
        return visit.found;
    FileHandle f(H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT));
    if (f.ok())
        H5Lvisit(f.id, H5_INDEX_NAME, H5_ITER_INC, visitLink, &visit);
    return visit.found;
}

} // namespace

QStringList Hdf5Stack::datasets(const QString &fileName, int rank)
{
    if (!isRegularFile(fileName))
        return {};
    QMutexLocker locker(&libraryLock());
    if (!survivesInChild(fileName, { QStringLiteral("list"), QString::number(rank) }, nullptr))
        return {};
    return listDatasets(fileName, rank);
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
        listDatasets(fileName, name.toInt());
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
    const QStringList stacks = Hdf5Stack::datasets(file, 3);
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
        layout.energy = Hdf5Stack::datasets(file, 1).contains(energy) ? energy : QString();
        return true;
    }
    return failWith(error,
        QStringLiteral("%1 has neither /exchange/data with /exchange/data_white nor /img_xanes "
                       "with /img_bkg")
            .arg(file));
}
