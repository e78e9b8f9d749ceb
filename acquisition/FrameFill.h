// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "acquisition/TiffIo.h"

#include <QFile>
#include <QtGlobal>

#include <limits>
#include <memory>
#include <new>
#include <type_traits>

// What the frame and the readers of its file formats share to fill it: the size limit, the
// row allocation and copy with the value range, and the memory and file helpers that make a
// read fast. Kept in one place so that every reader checks and fills a frame the same way.

// No detector comes near this many pixels on a side; a header that claims more is corrupt.
constexpr qint64 maxSide = 1 << 24;

// Calls f with a typed null pointer for the kind of the frame's samples.
template<class F>
auto withSampleType(TiffData::SampleKind kind, F &&f)
{
    switch (kind) {
    case TiffData::UInt8:
        return f(static_cast<const quint8 *>(nullptr));
    case TiffData::Tiff16:
    case TiffData::UInt16:
        return f(static_cast<const quint16 *>(nullptr));
    case TiffData::UInt32:
        return f(static_cast<const quint32 *>(nullptr));
    case TiffData::Float32:
        return f(static_cast<const float *>(nullptr));
    case TiffData::NoData:
        break;
    }
    return f(static_cast<const quint16 *>(nullptr));
}

// Truncated toward zero and clamped to the int range, NaN giving 0: numbers read from a file
// or given by a caller may be anything.
inline int truncatedInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// Widens minValue and maxValue to the samples of a row; not-a-number samples are passed over.
// The extremes are kept per lane in the sample type, which the compiler turns into vector
// instructions, and only compared as doubles at the end of the row.
template<class T>
inline void rowRange(const T *p, int n, double &minValue, double &maxValue)
{
    T none;
    T lowest;
    if constexpr (std::is_floating_point_v<T>) {
        none = std::numeric_limits<T>::infinity();
        lowest = -std::numeric_limits<T>::infinity();
    } else {
        none = std::numeric_limits<T>::max();
        lowest = std::numeric_limits<T>::lowest();
    }
    constexpr int lanes = 64 / int(sizeof(T));
    T los[lanes];
    T his[lanes];
    for (int k = 0; k < lanes; ++k) {
        los[k] = none;
        his[k] = lowest;
    }
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (int k = 0; k < lanes; ++k) {
            const T v = p[i + k];
            los[k] = v < los[k] ? v : los[k];
            his[k] = v > his[k] ? v : his[k];
        }
    }
    T lo = none;
    T hi = lowest;
    for (int k = 0; k < lanes; ++k) {
        lo = los[k] < lo ? los[k] : lo;
        hi = his[k] > hi ? his[k] : hi;
    }
    for (; i < n; ++i) {
        const T v = p[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (!(lo <= hi))
        return; // no sample, or none that is a number
    if (double(lo) < minValue)
        minValue = double(lo);
    if (double(hi) > maxValue)
        maxValue = double(hi);
}

// Whether bytes of samples more fit in memory beside what the frame's load holds
// (TiffData::loadHeldBytes, acquisition/MemoryBudget.h); false, with the debug line
// "<format> not read (<width> x <height> pixels: <why>): <file>", when they do not.
bool roomForSamples(
    const TiffData &frame, const char *format, qint64 width, qint64 height, qint64 bytes);

// Widens the frame's minValue and maxValue to the samples of one of its rows.
void updateRangeOfRow(TiffData &frame, int row);
// Appends an uninitialised row of the given size to the frame; false when out of memory.
bool appendRow(TiffData &frame, qint64 bytes);
// Appends a copy of a row read from a file, its samples byte-swapped when swapBytes is 2 or 4,
// and takes its range.
bool appendRowCopy(TiffData &frame, const char *src, qint64 lineBytes, int swapBytes);

// Makes the whole pages inside [p, p + n) resident in one system call, as if they had been
// written, without changing what they hold. A fresh page otherwise costs a page fault when it
// is first written, and for the megabytes of a frame those faults, one per page, can take
// longer than reading the file; asked for in one go they cost about half on the machine of
// bench/README.md. Gives false where the system cannot do it.
bool makeResident(void *p, qint64 n);

// Rows of a file read through one small buffer, reused for the whole file, and copied from
// there into freshly allocated rows. Letting the system fill the fresh rows directly is
// markedly slower (their pages are then first touched inside the kernel), a whole-file buffer
// costs as much fresh memory again as the samples, and row-sized reads cost a system call
// per row. The buffer stays below the size at which the allocator maps memory of its own.
class RowReader
{
public:
    RowReader(QFile &file, qint64 lineBytes)
        : file(file)
        , lineBytes(lineBytes)
        , rowsPerChunk(int(qMax<qint64>(1, chunkBytes / lineBytes)))
        , chunk(new (std::nothrow) char[size_t(rowsPerChunk * lineBytes)])
    { }

    // Why a read ended early: the file gave fewer bytes than asked for, or take (or the
    // buffer) found no memory.
    enum class Failure { None, ShortRead, NoMemory };

    // Reads count consecutive rows at the offset and hands each to take (const char *);
    // returns how many rows were read, and sets failure when that is fewer than count.
    template<class Take>
    int read(qint64 offset, int count, Take take)
    {
        failure = Failure::None;
        if (!chunk) {
            failure = Failure::NoMemory;
            return 0;
        }
        int done = 0;
        while (done < count) {
            const int n = qMin(rowsPerChunk, count - done);
            const qint64 got
                = readFileAt(file, offset + done * lineBytes, chunk.get(), n * lineBytes);
            // The whole rows that came are kept before the read is found short.
            const int whole = int(got / lineBytes);
            for (int r = 0; r < whole; ++r, ++done) {
                if (!take(chunk.get() + r * lineBytes)) {
                    failure = Failure::NoMemory;
                    return done;
                }
            }
            if (whole < n) {
                failure = Failure::ShortRead;
                return done;
            }
        }
        return done;
    }
    Failure failure = Failure::None;

private:
    static constexpr qint64 chunkBytes = 96 * 1024;
    QFile &file;
    const qint64 lineBytes;
    const int rowsPerChunk;
    std::unique_ptr<char[]> chunk;
};

// Makes the memory that the rows of a frame are about to be allocated from resident in one
// go, while the object lives.
//
// Rows are small allocations, so they come from the heap of the reading thread, which the
// allocator (glibc's, for threads other than the main one) extends a page at a time, with a
// system call and a page fault for each page as the rows are taken. Instead, the memory is
// first taken in a few blocks, made resident with one call per block and given back, and the
// rows are then carved from it. One more block stays taken until the rows are there, so that
// the freed blocks do not fall back to the top of the heap, which the allocator would return
// to the system at once.
//
// Only the speed depends on how the allocator places things: with another one the rows come
// from elsewhere, and the blocks, at most one frame's worth, are reused for the next frame.
class RowMemory
{
public:
    RowMemory(qint64 count, qint64 rowBytes);
    ~RowMemory();
    RowMemory(const RowMemory &) = delete;
    RowMemory &operator=(const RowMemory &) = delete;

private:
    // Well below the size from which the allocator maps memory of its own.
    static constexpr qint64 blockBytes = 64 * 1024;
    static constexpr qint64 minBytes = 256 * 1024;
    static constexpr qint64 maxBytes = qint64(256) << 20;
    void *guard = nullptr;
};
