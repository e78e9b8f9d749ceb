// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/TiffData.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/TiffIo.h"
#include "app/ParamList.h"
#include "gui/ColorScale.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <tiffio.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// No detector comes near this many pixels on a side; a header that claims more is corrupt.
constexpr qint64 maxSide = 1 << 24;
// How many times its file size a compressed TIFF may decode to. Deflate stays below 1032:1;
// LZW on a constant image can go further, hence the margin.
constexpr qint64 maxCompressionRatio = 4096;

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

int truncatedInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// The double nearest to the shortest decimal that gives back the float: 1/50 s read as a float
// becomes exactly 0.02 again rather than 0.0199999995.
double asDecimalDouble(float f)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, f);
    double d = double(f);
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, d);
    return d;
}

// Text after the key up to the next comma or the end of the comment.
QString commentValue(const QString &comment, const QString &key, const QString &def)
{
    const int at = comment.indexOf(key);
    if (at < 0)
        return def;
    const int start = at + key.size();
    const int comma = comment.indexOf(QLatin1Char(','), start);
    return comment.mid(start, comma < 0 ? -1 : comma - start);
}

double imgExposureMs(const QString &comment)
{
    const QStringList words
        = commentValue(comment, QStringLiteral("ExposureTime="), QStringLiteral("0.1"))
              .simplified()
              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const double x = words.value(0).toDouble();
    if (words.size() < 2)
        return 1000.0 * x;
    const QString &unit = words.at(1);
    if (unit == QLatin1String("us"))
        return x * 0.001;
    if (unit == QLatin1String("s"))
        return x * 1000.0;
    return x;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The third blank-separated item of a line of plain ASCII without quotes, as [begin, end).
void thirdItem(const char *p, const char *end, const char *&itemBegin, const char *&itemEnd)
{
    itemBegin = itemEnd = end;
    for (int k = 0; k < 3; ++k) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return;
        const char *start = p;
        while (p < end && !isBlank(*p))
            ++p;
        if (k == 2) {
            itemBegin = start;
            itemEnd = p;
        }
    }
}

// A whole item read as a finite number; anything else is 0.
double numberOf(const char *begin, const char *end)
{
    if (begin < end && *begin == '+')
        ++begin;
    double v = 0.0;
    const auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
        return 0.0;
    return v;
}

// The third item of a data line of the text format. Lines with quotes or non-ASCII bytes take
// the configuration file's item rules in full; all others are split in place without
// allocating.
double textSample(const char *begin, const char *end)
{
    bool plain = true;
    for (const char *p = begin; p < end && plain; ++p)
        plain = *p != '"' && uchar(*p) < 0x80;
    if (plain) {
        const char *itemBegin;
        const char *itemEnd;
        thirdItem(begin, end, itemBegin, itemEnd);
        return numberOf(itemBegin, itemEnd);
    }
    const QString line = QString::fromLocal8Bit(begin, int(end - begin));
    QString item;
    int next = 0;
    for (int k = 0; k < 3; ++k)
        next = ParamList::takeFirstItem(line, next, item);
    const QByteArray bytes = item.toLatin1();
    return numberOf(bytes.constData(), bytes.constData() + bytes.size());
}

// Lines of a text buffer without their terminators ("\n" or "\r\n").
struct LineReader
{
    const char *p;
    const char *end;

    bool next(const char *&lineBegin, const char *&lineEnd)
    {
        if (p >= end)
            return false;
        lineBegin = p;
        const void *nl = std::memchr(p, '\n', size_t(end - p));
        lineEnd = nl ? static_cast<const char *>(nl) : end;
        p = nl ? lineEnd + 1 : end;
        if (lineEnd > lineBegin && lineEnd[-1] == '\r')
            --lineEnd;
        return true;
    }
};

// Widens minValue and maxValue to the samples of a row; not-a-number samples are passed over.
// The extremes are kept per lane in the sample type, which the compiler turns into vector
// instructions, and only compared as doubles at the end of the row.
template<class T>
void rowRange(const T *p, int n, double &minValue, double &maxValue)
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

    // Reads count consecutive rows at the offset and hands each to take (const char *);
    // returns how many rows were read.
    template<class Take>
    int read(qint64 offset, int count, Take take)
    {
        if (!chunk)
            return 0;
        int done = 0;
        while (done < count) {
            const int n = qMin(rowsPerChunk, count - done);
            if (readFileAt(file, offset + done * lineBytes, chunk.get(), n * lineBytes)
                != n * lineBytes)
                return done;
            for (int r = 0; r < n; ++r, ++done) {
                if (!take(chunk.get() + r * lineBytes))
                    return done;
            }
        }
        return done;
    }

private:
    static constexpr qint64 chunkBytes = 96 * 1024;
    QFile &file;
    const qint64 lineBytes;
    const int rowsPerChunk;
    std::unique_ptr<char[]> chunk;
};

// Cleared once the system has refused to make memory resident on request.
std::atomic<bool> canMakeResident { true };

// Makes the whole pages inside [p, p + n) resident in one system call, as if they had been
// written, without changing what they hold. A fresh page otherwise costs a page fault when it
// is first written, and for the megabytes of a frame those faults, one per page, can take
// longer than reading the file; asked for in one go they cost about half on the machine of
// bench/README.md. Gives false where the system cannot do it.
bool makeResident(void *p, qint64 n)
{
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    if (!canMakeResident.load(std::memory_order_relaxed))
        return false;
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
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
    RowMemory(qint64 count, qint64 rowBytes)
    {
        // Allocator bookkeeping per row, generously. Beyond the cap, rows come as they come.
        const qint64 total = qMin(count * ((rowBytes + 31) / 16 * 16), maxBytes);
        // Rows as large as a block may be mapped one by one; small frames gain nothing.
        if (rowBytes >= blockBytes || total < minBytes
            || !canMakeResident.load(std::memory_order_relaxed))
            return;
        std::vector<void *> blocks;
        blocks.reserve(size_t((total + blockBytes - 1) / blockBytes));
        for (qint64 taken = 0; taken < total; taken += blockBytes) {
            void *block = _TIFFmalloc(tmsize_t(blockBytes));
            if (!block)
                break;
            blocks.push_back(block);
        }
        guard = _TIFFmalloc(tmsize_t(blockBytes));
        for (void *block : blocks) {
            if (!guard || !makeResident(block, blockBytes))
                break;
        }
        for (void *block : blocks)
            _TIFFfree(block);
    }
    ~RowMemory() { _TIFFfree(guard); }
    RowMemory(const RowMemory &) = delete;
    RowMemory &operator=(const RowMemory &) = delete;

private:
    // Well below the size from which the allocator maps memory of its own.
    static constexpr qint64 blockBytes = 64 * 1024;
    static constexpr qint64 minBytes = 256 * 1024;
    static constexpr qint64 maxBytes = qint64(256) << 20;
    void *guard = nullptr;
};

template<class T>
void storeTruncated(void *row, int column, double v)
{
    T *p = static_cast<T *>(row) + column;
    if constexpr (std::is_floating_point_v<T>) {
        *p = T(v);
    } else {
        const double lo = 0.0;
        const double hi = double(std::numeric_limits<T>::max());
        *p = v <= lo ? T(0) : v >= hi ? std::numeric_limits<T>::max() : T(v);
    }
}

} // namespace

void TiffData::RowFree::operator()(void *row) const
{
    _TIFFfree(row);
}

TiffData::TiffData()
    : errPoints(&mainErrPoints())
{ }

TiffData::~TiffData() = default;

int TiffData::bytesPerSample(SampleKind kind)
{
    switch (kind) {
    case UInt8:
        return 1;
    case Tiff16:
    case UInt16:
        return 2;
    case UInt32:
    case Float32:
        return 4;
    case NoData:
        break;
    }
    return 0;
}

void TiffData::clearData()
{
    image.reset();
    imageBuffer.reset();
    rows.clear();
    rows.shrink_to_fit();
    width = 0;
    height = 0;
    scanlineSize = 0;
    dataType = NoData;
}

void TiffData::resetRange()
{
    minValue = std::numeric_limits<double>::max();
    maxValue = std::numeric_limits<double>::min();
}

void TiffData::updateRangeOfRow(int row)
{
    withSampleType(dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        rowRange(static_cast<const T *>(rows[size_t(row)].get()), width, minValue, maxValue);
        return 0;
    });
}

void TiffData::updateRange()
{
    resetRange();
    for (int r = 0; r < int(rows.size()); ++r)
        updateRangeOfRow(r);
}

bool TiffData::appendRow(qint64 bytes)
{
    void *row = _TIFFmalloc(tmsize_t(bytes));
    if (!row)
        return false;
    rows.emplace_back(row);
    return true;
}

bool TiffData::allocateRows(SampleKind kind, int w, int h)
{
    clearData();
    resetRange();
    if (kind == NoData || w <= 0 || h <= 0 || w > maxSide || h > maxSide)
        return false;
    const qint64 bytes = qint64(w) * bytesPerSample(kind);
    rows.reserve(size_t(h));
    const RowMemory memory(h, bytes);
    for (int r = 0; r < h; ++r) {
        if (!appendRow(bytes)) {
            clearData();
            return false;
        }
        std::memset(rows.back().get(), 0, size_t(bytes));
    }
    width = w;
    height = h;
    dataType = kind;
    return true;
}

double TiffData::storedValue(int column, int row) const
{
    const void *p = rows[size_t(row)].get();
    switch (dataType) {
    case UInt8:
        return static_cast<const quint8 *>(p)[column];
    case Tiff16:
    case UInt16:
        return static_cast<const quint16 *>(p)[column];
    case UInt32:
        return static_cast<const quint32 *>(p)[column];
    case Float32:
        return double(static_cast<const float *>(p)[column]);
    case NoData:
        break;
    }
    return 0.0;
}

void TiffData::storeValue(int column, int row, double v)
{
    void *p = rows[size_t(row)].get();
    switch (dataType) {
    case UInt8:
        return storeTruncated<quint8>(p, column, v);
    case Tiff16:
    case UInt16:
        return storeTruncated<quint16>(p, column, v);
    case UInt32:
        return storeTruncated<quint32>(p, column, v);
    case Float32:
        return storeTruncated<float>(p, column, v);
    case NoData:
        break;
    }
}

double TiffData::value(int x, int y) const
{
    const qint64 c = qint64(x) - shiftX;
    const qint64 r = qint64(y) - shiftY;
    if (c < 0 || c >= width || r < 0 || r >= qint64(rows.size()))
        return 0.0;
    return storedValue(int(c), int(r));
}

double TiffData::sumOver(qint64 x0, qint64 x1, qint64 y0, qint64 y1) const
{
    const qint64 c0 = qMax<qint64>(x0 - shiftX, 0);
    const qint64 c1 = qMin<qint64>(x1 - shiftX, width - 1);
    const qint64 r0 = qMax<qint64>(y0 - shiftY, 0);
    const qint64 r1 = qMin<qint64>(y1 - shiftY, qint64(rows.size()) - 1);
    if (c0 > c1 || r0 > r1)
        return 0.0;
    return withSampleType(dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        double sum = 0.0;
        for (qint64 r = r0; r <= r1; ++r) {
            const T *p = static_cast<const T *>(rows[size_t(r)].get());
            for (qint64 c = c0; c <= c1; ++c)
                sum += double(p[c]);
        }
        return sum;
    });
}

double TiffData::boxSum(int x, int y, int hx, int hy) const
{
    const qint64 ax = qAbs(qint64(hx));
    const qint64 ay = qAbs(qint64(hy));
    return sumOver(x - ax, x + ax, y - ay, y + ay);
}

double TiffData::rectMean(double x, double y, double w, double h) const
{
    const qint64 ix = truncatedInt(x);
    const qint64 iy = truncatedInt(y);
    const qint64 iw = truncatedInt(w);
    const qint64 ih = truncatedInt(h);
    if (iw < 0 || ih < 0)
        return 0.0;
    return sumOver(ix, ix + iw, iy, iy + ih) / (double(iw + 1) * double(ih + 1));
}

template<class ValueAt>
double TiffData::neighbourMeanWith(int x, int y, bool leaveOutListed, ValueAt valueAt) const
{
    static const int offsets[8][2]
        = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, -1 }, { 0, 1 }, { 1, -1 }, { 1, 0 }, { 1, 1 } };
    double sum = 0.0;
    int count = 0;
    for (const auto &d : offsets) {
        const qint64 nx = qint64(x) + d[0];
        const qint64 ny = qint64(y) + d[1];
        if (nx < 0 || nx >= width || ny < 0 || ny >= height)
            continue;
        if (leaveOutListed && errPoints->contains(int(nx), int(ny)))
            continue;
        sum += valueAt(int(nx), int(ny));
        ++count;
    }
    return count ? sum / count : 0.0;
}

double TiffData::neighbourMean(int x, int y) const
{
    const bool leaveOut = errPoints && errPoints->enabled();
    return neighbourMeanWith(x, y, leaveOut, [this](int nx, int ny) { return value(nx, ny); });
}

void TiffData::correctErrPoints()
{
    if (!errPoints || rows.size() != size_t(height))
        return;
    bool changed = false;
    for (const QPoint &p : errPoints->points()) {
        if (p.x() < 0 || p.x() >= width || p.y() < 0 || p.y() >= height)
            continue;
        const double mean = neighbourMeanWith(
            p.x(), p.y(), true, [this](int c, int r) { return storedValue(c, r); });
        storeValue(p.x(), p.y(), mean);
        changed = true;
    }
    // The range taken while reading still holds the replaced samples; a hot pixel among them
    // would squeeze every other value of the display into the darkest levels.
    if (changed)
        updateRange();
}

void TiffData::startRead(const QString &name)
{
    clearData();
    fileName = name;
    bytesPerPixel = 2;
    originX = 0;
    originY = 0;
    exposureTime = 100.0;
    resetRange();
}

bool TiffData::readFile(const QString &name, ErrPoints *list)
{
    if (list)
        errPoints = list;
    startRead(name);
    bool ok = false;
    // One place for all three formats: a header may pass every check and its rows still not
    // fit in memory.
    try {
        ok = readDetected();
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << name;
    }
    if (!ok)
        clearData();
    return ok;
}

bool TiffData::readDetected()
{
    // Checked before opening: opening a pipe waits for a writer, and a device may never end.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        qDebug().noquote()
            << QStringLiteral("Image file not read (not a regular file): %1").arg(fileName);
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Can not open (1)" << fileName;
        return false;
    }
    char head[15];
    if (file.read(head, sizeof head) != qint64(sizeof head)) {
        qDebug().noquote() << "Error on reading file (1)" << fileName;
        return false;
    }
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return readTiff(file);
    if (head[0] == 'I' && head[1] == 'M')
        return readImg(file);
    if (std::memcmp(head, "#KMBX-CTImg", 11) == 0)
        return readText(file);
    return false;
}

bool TiffData::readTiff(QFile &file)
{
    const qint64 fileBytes = file.size();
    TiffFileInput input { &file, fileBytes, 0 };
    TIFF *tif = openTiffOnFile(fileName, &input);
    if (!tif) {
        // The library does not always say why.
        qDebug().noquote() << "TIFF not read (no readable image directory):" << fileName;
        return false;
    }
    std::unique_ptr<TIFF, void (*)(TIFF *)> closer(tif, TIFFClose);

    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);

    auto refuse = [this](const QString &why) {
        qDebug().noquote() << QStringLiteral("TIFF not read (%1):").arg(why) << fileName;
        return false;
    };
    if (TIFFIsTiled(tif))
        return refuse(QStringLiteral("tiled image"));
    if (samplesPerPixel != 1)
        return refuse(QStringLiteral("%1 samples per pixel").arg(samplesPerPixel));
    SampleKind kind = NoData;
    if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 8)
        kind = UInt8;
    else if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 16)
        kind = Tiff16;
    else if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 32)
        kind = UInt32;
    else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 32)
        kind = Float32;
    if (kind == NoData) {
        static const char *const formats[]
            = { "", "unsigned", "signed", "float", "untyped", "complex signed", "complex float" };
        const char *formatName = sampleFormat < 7 ? formats[sampleFormat] : "unknown";
        return refuse(QStringLiteral("%1-bit %2 samples").arg(bitsPerSample).arg(formatName));
    }

    // The sides first: the product of two 32-bit sides may not fit in 64 bits.
    const bool sidesOk = w > 0 && h > 0 && w <= maxSide && h <= maxSide;
    const qint64 allowed
        = compression == COMPRESSION_NONE ? fileBytes : fileBytes * maxCompressionRatio;
    if (!sidesOk || qint64(w) * h * bytesPerSample(kind) > allowed) {
        qDebug().noquote() << QStringLiteral("TIFF not read (%1 x %2 pixels in a file of %3 "
                                             "bytes):")
                                  .arg(w)
                                  .arg(h)
                                  .arg(fileBytes)
                           << fileName;
        return false;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes < tmsize_t(qint64(w) * bytesPerSample(kind)) || lineBytes > (1 << 30))
        return refuse(QStringLiteral("scanline of %1 bytes").arg(qint64(lineBytes)));

    dataType = kind;
    width = int(w);
    height = int(h);
    scanlineSize = int(lineBytes);
    rows.reserve(h);
    const bool plain = compression == COMPRESSION_NONE && fillOrder == FILLORDER_MSB2LSB;
    const int failedRow
        = plain ? readPlainStrips(tif, file, fileBytes, rowsPerStrip) : readScanlines(tif);
    if (failedRow >= 0) {
        qDebug().noquote() << QStringLiteral("TIFF not read (row %1 of %2):").arg(failedRow).arg(h)
                           << fileName;
        return false;
    }

    toff_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && TIFFReadEXIFDirectory(tif, exifOffset)) {
        // Depending on the library's version, rationals come back as float or as double.
        const TIFFField *field = TIFFFieldWithTag(tif, EXIFTAG_EXPOSURETIME);
        if (field && TIFFFieldSetGetSize(field) == int(sizeof(float))) {
            float seconds = 0.0f;
            if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &seconds))
                exposureTime = 1000.0 * asDecimalDouble(seconds);
        } else if (field && TIFFFieldSetGetSize(field) == int(sizeof(double))) {
            double seconds = 0.0;
            if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &seconds))
                exposureTime = 1000.0 * seconds;
        }
    }
    closer.reset();

    if (mainErrPoints().enabled())
        correctErrPoints();
    makeImage();
    return true;
}

int TiffData::readScanlines(TIFF *tif)
{
    // No RowMemory here: a compressed file may claim far more samples than it holds, and
    // rows are only taken as they decode.
    const tmsize_t lineBytes = scanlineSize;
    for (int r = 0; r < height; ++r) {
        if (!appendRow(lineBytes) || TIFFReadScanline(tif, rows.back().get(), uint32_t(r), 0) < 0)
            return r;
        updateRangeOfRow(r);
    }
    return -1;
}

int TiffData::readPlainStrips(TIFF *tif, QFile &file, qint64 fileBytes, uint32_t rowsPerStrip)
{
    const qint64 lineBytes = scanlineSize;
    const uint32_t perStrip = qBound<uint32_t>(1, rowsPerStrip, uint32_t(height));
    const int swapBytes = TIFFIsByteSwapped(tif) ? bytesPerSample(dataType) : 1;
    RowReader reader(file, lineBytes);
    const RowMemory memory(height, lineBytes);
    // Neighbouring strips usually follow each other in the file; they are read as one run.
    int runFirst = 0;
    int runRows = 0;
    qint64 runOffset = 0;
    auto readRun = [&]() {
        const int got = reader.read(runOffset, runRows,
            [&](const char *src) { return appendRowCopy(src, lineBytes, swapBytes); });
        return got == runRows ? -1 : runFirst + got;
    };
    for (int first = 0; first < height; first += int(perStrip)) {
        const uint32_t strip = uint32_t(first) / perStrip;
        const int stripRows = int(qMin<qint64>(perStrip, height - first));
        const qint64 offset = qint64(TIFFGetStrileOffset(tif, strip));
        if (strip >= TIFFNumberOfStrips(tif) || offset <= 0
            || offset > fileBytes - stripRows * lineBytes) {
            const int failed = readRun();
            return failed >= 0 ? failed : first;
        }
        if (runRows > 0 && offset == runOffset + runRows * lineBytes) {
            runRows += stripRows;
            continue;
        }
        if (runRows > 0) {
            const int failed = readRun();
            if (failed >= 0)
                return failed;
        }
        runFirst = first;
        runRows = stripRows;
        runOffset = offset;
    }
    return runRows > 0 ? readRun() : -1;
}

bool TiffData::appendRowCopy(const char *src, qint64 lineBytes, int swapBytes)
{
    if (!appendRow(lineBytes))
        return false;
    void *row = rows.back().get();
    std::memcpy(row, src, size_t(lineBytes));
    if (swapBytes == 2)
        qbswap<2>(row, width, row);
    else if (swapBytes == 4)
        qbswap<4>(row, width, row);
    updateRangeOfRow(int(rows.size()) - 1);
    return true;
}

bool TiffData::readImg(QFile &file)
{
    uchar head[40] = {};
    const qint64 got = file.seek(0) ? file.read(reinterpret_cast<char *>(head), sizeof head) : -1;
    if (got < 10) {
        qDebug().noquote() << "Error on reading (4)" << fileName;
        return false;
    }
    const int commentBytes = qFromLittleEndian<quint16>(head + 2);
    const int w = qFromLittleEndian<quint16>(head + 4);
    const int h = qFromLittleEndian<quint16>(head + 6);
    originX = qFromLittleEndian<quint16>(head + 8);
    originY = qFromLittleEndian<quint16>(head + 10);

    const QString comment
        = file.seek(64) ? QString::fromLatin1(file.read(commentBytes)) : QString();
    bytesPerPixel = commentValue(comment, QStringLiteral("BytesPerPixel="), QStringLiteral("2"))
                        .trimmed()
                        .toInt();
    exposureTime = imgExposureMs(comment);

    const bool wide = bytesPerPixel == 4;
    const int sampleSize = wide ? 4 : 2;
    if (w == 0 || h == 0) {
        qDebug().noquote() << "Image without pixels (h,w) =" << h << w << fileName;
        return false;
    }
    const qint64 rowBytes = qint64(w) * sampleSize;
    const qint64 dataStart = 64 + commentBytes;
    auto shortFile = [&]() {
        qDebug().noquote() << "invalid file size. expected (h,w) = " << h << w;
        qDebug().noquote() << (wide ? "Error on reading (2)" : "Error on reading (3)") << fileName;
        return false;
    };
    // A short file is refused before anything is allocated for it.
    if (file.size() < dataStart + rowBytes * h || !file.seek(dataStart))
        return shortFile();

    dataType = wide ? UInt32 : UInt16;
    width = w;
    height = h;
    rows.reserve(size_t(h));
    // Samples are little-endian in the file.
    const int swapBytes = Q_BYTE_ORDER == Q_BIG_ENDIAN ? sampleSize : 1;
    RowReader reader(file, rowBytes);
    const RowMemory memory(h, rowBytes);
    if (reader.read(
            dataStart, h, [&](const char *src) { return appendRowCopy(src, rowBytes, swapBytes); })
        != h)
        return shortFile();
    file.close();

    if (errPoints && errPoints->enabled())
        correctErrPoints();
    makeImage();
    return true;
}

bool TiffData::readText(QFile &file)
{
    if (!file.seek(0))
        return false;
    const QByteArray text = file.readAll();
    LineReader lines { text.constData(), text.constData() + text.size() };

    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    const char *lineBegin = nullptr;
    const char *lineEnd = nullptr;
    bool haveDataLine = false;
    while (lines.next(lineBegin, lineEnd)) {
        const QString line = QString::fromLocal8Bit(lineBegin, int(lineEnd - lineBegin));
        QString items[4];
        int next = 0;
        for (QString &item : items)
            next = ParamList::takeFirstItem(line, next, item);
        if (!items[0].startsWith(QLatin1Char('#'))) {
            haveDataLine = true;
            break;
        }
        qDebug().noquote() << "ksv" << items[1] << items[2] << items[3];
        const QString key = items[1].toUpper();
        const int v = truncatedInt(items[3].toDouble());
        if (key == QLatin1String("RANGE_X0"))
            x0 = v;
        else if (key == QLatin1String("RANGE_X1"))
            x1 = v;
        else if (key == QLatin1String("RANGE_Y0"))
            y0 = v;
        else if (key == QLatin1String("RANGE_Y1"))
            y1 = v;
    }
    const qint64 w = qint64(x1) - x0;
    const qint64 h = qint64(y1) - y0;
    qDebug().noquote() << "rrr" << x0 << x1 << y0 << y1 << w << h;
    if (w < 1 || h < 1)
        return false;
    // Every pixel takes a line of three items, so a real file is larger than its 32-bit
    // samples; a range that claims more pixels is not allocated. The sides are checked first,
    // as the product of two sides near the int limit does not fit in 64 bits.
    if (w > maxSide || h > maxSide || w * h * 4 > text.size()) {
        qDebug().noquote() << QStringLiteral("Text image not read (%1 x %2 pixels in a file of "
                                             "%3 bytes):")
                                  .arg(w)
                                  .arg(h)
                                  .arg(text.size())
                           << fileName;
        return false;
    }

    dataType = Float32;
    width = int(w);
    height = int(h);
    rows.reserve(size_t(h));
    const RowMemory memory(h, w * 4);
    for (int r = 0; r < height; ++r) {
        if (!appendRow(w * 4))
            return false;
        float *row = static_cast<float *>(rows.back().get());
        for (int c = 0; c < width; ++c) {
            // The line that ended the header is the first pixel; an exhausted file gives 0.
            double v = 0.0;
            if (haveDataLine) {
                v = textSample(lineBegin, lineEnd);
                haveDataLine = lines.next(lineBegin, lineEnd);
            }
            const double scaled = v * 500.0;
            row[c] = scaled < 0.0 ? 0.0f : float(scaled);
        }
        updateRangeOfRow(r);
    }
    makeImage();
    return true;
}

void TiffData::makeImage()
{
    image.reset();
    imageBuffer.reset();
    ColorScale *scale = cBar ? cBar : programColorScale();
    if (!scale || rows.size() != size_t(height))
        return;
    const QImage::Format fmt = scale->format();
    if (fmt != QImage::Format_Grayscale8 && fmt != QImage::Format_RGB888)
        return;
    if (width <= 0 || height <= 0)
        return;
    const int stride = ColorScale::rowStride(fmt, width);
    const int bpp = ColorScale::bytesPerPixel(fmt);
    // Not zero-filled: every byte is written below, the padding too, and zero-filling would
    // be a pass of its own over memory that is fresh for a new frame.
    const qint64 bufferBytes = qint64(stride) * height;
    std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size_t(bufferBytes)]);
    if (!buffer)
        return;
    makeResident(buffer.get(), bufferBytes);
    const double lo = minValue;
    const double span = maxValue - minValue;
    uchar zeroColour[3] = { 0, 0, 0 };
    scale->colourBytes((0.0 - lo) / span, zeroColour);
    // Columns of the display that show stored samples; the others show a 0.
    const int x0 = int(qBound<qint64>(0, shiftX, width));
    const int x1 = int(qBound<qint64>(0, qint64(shiftX) + width, width));

    withSampleType(dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        // 8- and 16-bit samples take their colours from a table over every possible sample
        // once the image has more pixels than the table has entries.
        std::vector<uchar> table;
        if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
            const qint64 entries = qint64(1) << (8 * sizeof(T));
            if (qint64(width) * height >= 2 * entries) {
                table.resize(size_t(entries * bpp));
                for (qint64 v = 0; v < entries; ++v)
                    scale->colourBytes((double(v) - lo) / span, table.data() + v * bpp);
            }
        }
        for (int y = 0; y < height; ++y) {
            uchar *out = buffer.get() + qint64(y) * stride;
            const qint64 r = qint64(y) - shiftY;
            const T *p
                = r >= 0 && r < height ? static_cast<const T *>(rows[size_t(r)].get()) : nullptr;
            const int from = p ? x0 : width;
            const int to = p ? x1 : width;
            for (int x = 0; x < from; ++x, out += bpp)
                std::memcpy(out, zeroColour, size_t(bpp));
            if (p && !table.empty()) {
                const T *in = p + (from - shiftX);
                if (bpp == 1) {
                    for (int x = from; x < to; ++x)
                        *out++ = table[size_t(*in++)];
                } else {
                    for (int x = from; x < to; ++x, out += bpp)
                        std::memcpy(out, table.data() + size_t(*in++) * bpp, size_t(bpp));
                }
            } else if (p) {
                for (int x = from; x < to; ++x)
                    out = scale->colourBytes((double(p[x - shiftX]) - lo) / span, out);
            }
            for (int x = to; x < width; ++x, out += bpp)
                std::memcpy(out, zeroColour, size_t(bpp));
            std::memset(out, 0, size_t(stride - width * bpp));
        }
        return 0;
    });

    format = fmt;
    image = ColorScale::wrapImage(fmt, buffer.get(), width, height);
    imageBuffer = std::move(buffer);
}

void TiffData::showRangeOnColorBar()
{
    if (ColorScale *scale = cBar ? cBar : programColorScale())
        scale->setScaleRange(minValue, maxValue);
}

namespace {

double lineAt(double e1, double s1, double e2, double s2, double e)
{
    if (e1 == e2)
        return (s1 + s2) / 2.0;
    return s1 + (s2 - s1) / (e2 - e1) * (e - e1);
}

} // namespace

double interpolatedBoxSum(const FrameList &frames, double energy, int x, int y, int hx, int hy)
{
    const int n = frames.size();
    if (n == 0)
        return 1.0;
    auto sum = [&](int k) { return frames.at(k)->boxSum(x, y, hx, hy); };
    auto e = [&](int k) { return frames.at(k)->energy; };
    if (n == 1)
        return sum(0);
    const int last = n - 1;
    if (energy < e(0))
        return lineAt(e(0), sum(0), e(1), sum(1), energy);
    if (energy >= e(last))
        return lineAt(e(last - 1), sum(last - 1), e(last), sum(last), energy);
    int lo = 1;
    int hi = last;
    while (lo < hi) {
        const int mid = (lo + hi - 1) / 2;
        if (energy >= e(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lineAt(e(hi - 1), sum(hi - 1), e(hi), sum(hi), energy);
}

void deleteFrames(FrameList &frames)
{
    qDeleteAll(frames);
    frames.clear();
}
