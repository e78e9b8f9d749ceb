// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/FrameFill.h"

#include "acquisition/MemoryBudget.h"

#include <QDebug>
#include <QtEndian>

#include <tiffio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Cleared once the system has refused to make memory resident on request.
std::atomic<bool> canMakeResident { true };

} // namespace

bool roomForSamples(
    const TiffData &frame, const char *format, qint64 width, qint64 height, qint64 bytes)
{
    const QString why = MemoryBudget::refusal(bytes, frame.loadHeldBytes);
    if (why.isEmpty())
        return true;
    qDebug().noquote() << QStringLiteral("%1 not read (%2 x %3 pixels: %4): %5")
                              .arg(QLatin1String(format))
                              .arg(width)
                              .arg(height)
                              .arg(why, frame.fileName);
    return false;
}

// Picks the sample type from frame.dataType and lets rowRange widen the frame's range in place, so
// dataType, width and the row must be set before the call.
void updateRangeOfRow(TiffData &frame, int row)
{
    withSampleType(frame.dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        rowRange(static_cast<const T *>(frame.rows[size_t(row)].get()), frame.width, frame.minValue,
            frame.maxValue);
        return 0;
    });
}

// On failure no row is added, so the frame keeps the rows it had.
bool appendRow(TiffData &frame, qint64 bytes)
{
    void *row = _TIFFmalloc(tmsize_t(bytes));
    if (!row)
        return false;
    frame.rows.emplace_back(row);
    return true;
}

bool appendRowCopy(TiffData &frame, const char *src, qint64 lineBytes, int swapBytes)
{
    if (!appendRow(frame, lineBytes))
        return false;
    void *row = frame.rows.back().get();
    std::memcpy(row, src, size_t(lineBytes));
    // Swapped in place and before the range is taken, since the range reads the samples in the
    // machine's byte order. Any other swapBytes, such as 1, leaves the copy as it is.
    if (swapBytes == 2)
        qbswap<2>(row, frame.width, row);
    else if (swapBytes == 4)
        qbswap<4>(row, frame.width, row);
    updateRangeOfRow(frame, int(frame.rows.size()) - 1);
    return true;
}

bool makeResident(void *p, qint64 n)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    if (!canMakeResident.load(std::memory_order_relaxed))
        return false;
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, as madvise needs a page-aligned start and pages
    // shared with neighbours are left alone. With 4096-byte pages, p = 5000 and n = 10000 give
    // 8192 to 12288, one page. A range without a whole page asks for nothing and counts as done.
    const quintptr begin = (quintptr(p) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(p) + quintptr(n)) & ~(page - 1);
    if (end > begin
        && madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE) != 0
        && errno == EINVAL) {
        // A kernel older than 5.14.
        canMakeResident.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
#else
    Q_UNUSED(p);
    Q_UNUSED(n);
    return false;
#endif
}

RowMemory::RowMemory(qint64 count, qint64 rowBytes)
{
    // Allocator bookkeeping per row, generously. Beyond the cap, rows come as they come.
    const qint64 total = qMin(count * ((rowBytes + 31) / 16 * 16), maxBytes);
    // Rows as large as a block may be mapped one by one; small frames gain nothing.
    if (rowBytes >= blockBytes || total < minBytes
        || !canMakeResident.load(std::memory_order_relaxed))
        return;
    // 2048 rows of 4096 bytes count 4112 bytes each, 8421376 in total, which takes 129 blocks.
    std::vector<void *> blocks;
    blocks.reserve(size_t((total + blockBytes - 1) / blockBytes));
    // All blocks are held at once, so that each is different memory. When one cannot be had, the
    // work goes on with those already taken.
    for (qint64 taken = 0; taken < total; taken += blockBytes) {
        void *block = _TIFFmalloc(tmsize_t(blockBytes));
        if (!block)
            break;
        blocks.push_back(block);
    }
    // Taken after the blocks and before they are freed, so that it can lie above them in the heap.
    guard = _TIFFmalloc(tmsize_t(blockBytes));
    for (void *block : blocks) {
        if (!guard || !makeResident(block, blockBytes))
            break;
    }
    for (void *block : blocks)
        _TIFFfree(block);
}

RowMemory::~RowMemory()
{
    // Still null when the constructor returned early.
    _TIFFfree(guard);
}
