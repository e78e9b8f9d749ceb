// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/TiffData.h"

#include "acquisition/DisplayImageCache.h"
#include "acquisition/ErrPoints.h"
#include "acquisition/FrameFill.h"
#include "acquisition/ImgReader.h"
#include "acquisition/TextImageReader.h"
#include "acquisition/TiffReader.h"
#include "gui/ColorScale.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Clamps instead of wrapping: for quint8, 300.7 becomes 255, -4 becomes 0 and 12.9 becomes 12. For
// float samples there is no clamping, only the conversion from double.
template<class T>
void storeTruncated(void *row, int column, double v)
{
    T *p = static_cast<T *>(row) + column;
    if constexpr (std::is_floating_point_v<T>) {
        *p = T(v);
    } else {
        const double lo = 0.0;
        // The limits are compared as doubles before the conversion, because converting a double
        // outside the range of an integer type is undefined in C++.
        const double hi = double(std::numeric_limits<T>::max());
        *p = v <= lo ? T(0) : v >= hi ? std::numeric_limits<T>::max() : T(v);
    }
}

} // namespace

// Pairs with the TIFF library's allocator, so a row must never come from new or malloc. The
// unique_ptr calls this only for a pointer that is not null.
void TiffData::RowFree::operator()(void *row) const
{
    _TIFFfree(row);
}

TiffData::TiffData()
    : errPoints(&mainErrPoints())
{ }

TiffData::~TiffData()
{
    // A worker may be colouring this frame's samples.
    if (imageCache)
        imageCache->forget(this);
}

// Gives 0 for NoData, so a size computed for a frame without samples comes out as 0 bytes.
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
    if (imageCache)
        imageCache->forget(this);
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

void TiffData::updateRange()
{
    resetRange();
    for (int r = 0; r < int(rows.size()); ++r)
        updateRangeOfRow(*this, r);
}

// The size and kind are set only after every row exists, so a failure part way leaves an empty
// frame and never one whose height exceeds its rows. scanlineSize stays 0, as these rows do not
// come from a TIFF scanline.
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
        if (!appendRow(*this, bytes)) {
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

// Takes stored columns and rows, not image positions, and checks no bounds: callers must have
// tested both against the frame. value() does so after taking off the shift, correctErrPoints
// through the limits in neighbourMeanWith.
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

// The counterpart of storedValue, with the same unchecked stored position. It does not touch
// minValue and maxValue, so whoever changes samples has to call updateRange afterwards.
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
    // Subtracted in 64 bits, so a position near the limits of int cannot overflow. With shiftX =
    // 3, image column 5 reads stored column 2, and image column 1 gives -1 and so reads 0.
    const qint64 c = qint64(x) - shiftX;
    const qint64 r = qint64(y) - shiftY;
    if (c < 0 || c >= width || r < 0 || r >= qint64(rows.size()))
        return 0.0;
    return storedValue(int(c), int(r));
}

// Turns the image box into stored columns and rows and cuts it to the frame, so outside positions
// add nothing. With width 10 and shiftX 3, columns 0 ... 4 become -3 ... 1 and are cut to 0 ... 1.
// An empty frame gives r1 = -1 and returns 0 before any row is touched.
double TiffData::sumOver(qint64 x0, qint64 x1, qint64 y0, qint64 y1) const
{
    const qint64 c0 = qMax<qint64>(x0 - shiftX, 0);
    const qint64 c1 = qMin<qint64>(x1 - shiftX, width - 1);
    const qint64 r0 = qMax<qint64>(y0 - shiftY, 0);
    const qint64 r1 = qMin<qint64>(y1 - shiftY, qint64(rows.size()) - 1);
    if (c0 > c1 || r0 > r1)
        return 0.0;
    // Every row lies in its own allocation, so a box over many frames is bound by cache
    // misses: the rows' first and last lines are asked for before summing, so that their
    // misses overlap instead of coming one after the other.
    const qint64 sampleBytes = bytesPerSample(dataType);
    for (qint64 r = r0; r <= r1; ++r) {
        const auto *p = static_cast<const char *>(rows[size_t(r)].get());
        __builtin_prefetch(p + c0 * sampleBytes);
        __builtin_prefetch(p + c1 * sampleBytes);
    }
    return withSampleType(dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        // Integer samples add up exactly in 64 bits (and the loop vectorises); the sum is the
        // same number the double sum gives while that one is exact.
        using Acc = std::conditional_t<std::is_integral_v<T>, quint64, double>;
        Acc sum = 0;
        for (qint64 r = r0; r <= r1; ++r) {
            const T *p = static_cast<const T *>(rows[size_t(r)].get());
            for (qint64 c = c0; c <= c1; ++c)
                sum += Acc(p[c]);
        }
        return double(sum);
    });
}

// The half widths count by their size only, so -2 and 2 both cover five columns, and 0 covers one.
// Widening to 64 bits comes before qAbs because the smallest int has no positive counterpart in 32
// bits.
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
    // Both ends are included, so w = 2 and h = 1 cover 3 × 2 = 6 positions. The divisor is the
    // full box even where it hangs over the edge, which pulls the mean toward 0 there.
    return sumOver(ix, ix + iw, iy, iy + ih) / (double(iw + 1) * double(ih + 1));
}

// Shared by the display query, which reads through the shift, and the correction, which reads
// stored samples; valueAt decides which. Only neighbours that count enter the divisor: a corner
// pixel has three, and with one of them listed the sum is divided by 2. With leaveOutListed set,
// errPoints must not be null.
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

// The null test comes first, so a frame without a list simply averages all neighbours inside the
// image.
double TiffData::neighbourMean(int x, int y) const
{
    const bool leaveOut = errPoints && errPoints->enabled();
    return neighbourMeanWith(x, y, leaveOut, [this](int nx, int ny) { return value(nx, ny); });
}

void TiffData::correctErrPoints()
{
    // The neighbour limits are tested against height, while storedValue indexes rows directly; a
    // frame with fewer rows than its height would be read past its end.
    if (!errPoints || rows.size() != size_t(height))
        return;
    bool changed = false;
    for (const QPoint &p : errPoints->points()) {
        if (p.x() < 0 || p.x() >= width || p.y() < 0 || p.y() >= height)
            continue;
        const double mean = neighbourMeanWith(
            p.x(), p.y(), true, [this](int c, int r) { return storedValue(c, r); });
        // Writing in place is fine while the loop goes on: a replaced pixel is itself listed, so
        // no later mean reads it. A pixel whose neighbours are all listed becomes 0.
        storeValue(p.x(), p.y(), mean);
        changed = true;
    }
    // The range taken while reading still holds the replaced samples; a hot pixel among them
    // would squeeze every other value of the display into the darkest levels.
    if (changed)
        updateRange();
}

// Puts back the defaults that a reader may overwrite, so that nothing of an earlier file shows
// through when the new one lacks a field, such as the exposure time. Energy, shift and cBar are
// left alone.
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

bool TiffData::readFile(const QString &name, ErrPoints *list, qint64 heldBytes)
{
    if (list)
        errPoints = list;
    startRead(name);
    loadHeldBytes = heldBytes;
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

namespace {

// The file opened without waiting and checked as opened, not by its name: a name checked
// first and opened after can be swapped for a pipe in between, whose opening waits for a
// writer for ever. Gives the descriptor, or -1 with the reason in why.
int openRegularFile(const QString &fileName, QString &why, qint64 &size)
{
    const int fd = ::open(
        QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = QStringLiteral("not a regular file");
        return -1;
    }
    // Regular files never block; reads go on as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = qint64(st.st_size);
    return fd;
}

QString firstBytesText(const char *head, int n)
{
    QStringList bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(QStringLiteral("%1").arg(uint(uchar(head[i])), 2, 16, QLatin1Char('0')));
    return bytes.join(QLatin1Char(' '));
}

} // namespace

bool TiffData::readDetected()
{
    QString why;
    qint64 size = 0;
    const int fd = openRegularFile(fileName, why, size);
    if (fd < 0) {
        if (why == QLatin1String("not a regular file"))
            qDebug().noquote()
                << QStringLiteral("Image file not read (not a regular file): %1").arg(fileName);
        else
            qDebug().noquote() << "Can not open (1)" << fileName;
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qDebug().noquote() << "Can not open (1)" << fileName;
        return false;
    }
    char head[15];
    const qint64 got = file.read(head, sizeof head);
    if (got != qint64(sizeof head)) {
        qDebug().noquote() << "Error on reading file (1)" << fileName;
        return false;
    }
    // A file that says it is empty and still gives bytes is made by the system as it is read
    // (/proc, /sys): no image, and its size cannot bound what is read.
    if (size == 0) {
        qDebug().noquote() << QStringLiteral(
            "Image file not read (a system file of no size on disk): %1")
                                  .arg(fileName);
        return false;
    }
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return readTiffFile(*this, file);
    if (head[0] == 'I' && head[1] == 'M')
        return readImgFile(*this, file);
    if (std::memcmp(head, "#KMBX-CTImg", 11) == 0)
        return readTextImageFile(*this, file);
    qDebug().noquote() << QStringLiteral("Image file not read (no TIFF, .img or text image: it "
                                         "begins %1): %2")
                              .arg(firstBytesText(head, 4), fileName);
    return false;
}

std::optional<ScaleContrast> TiffData::contrastToShow() const
{
    if (imageContrast)
        return imageContrast;
    if (const ColorScale *scale = cBar ? cBar : programColorScale())
        return scale->contrast();
    return std::nullopt;
}

void TiffData::makeImage()
{
    dropImage();
    imageContrast.reset();
    if (const ColorScale *scale = cBar ? cBar : programColorScale())
        makeImage(scale->contrast());
}

void TiffData::makeImage(const ScaleContrast &contrast)
{
    setImage(colouredImage(contrast, shiftX, shiftY), contrast);
}

void TiffData::setImage(DisplayImage made, const ScaleContrast &contrast)
{
    dropImage();
    imageContrast = contrast;
    if (!made.image)
        return;
    format = made.image->format();
    image = std::move(made.image);
    imageBuffer = std::move(made.buffer);
}

void TiffData::dropImage()
{
    image.reset();
    imageBuffer.reset();
}

void TiffData::followScale()
{
    dropImage();
    imageContrast.reset();
    if (const ColorScale *scale = cBar ? cBar : programColorScale())
        imageContrast = scale->contrast();
}

void TiffData::forgetContrast()
{
    dropImage();
    imageContrast.reset();
}

TiffData::DisplayImage TiffData::colouredImage(
    const ScaleContrast &scale, int atShiftX, int atShiftY) const
{
    DisplayImage made;
    if (rows.size() != size_t(height))
        return made;
    const QImage::Format fmt = scale.format;
    if (fmt != QImage::Format_Grayscale8 && fmt != QImage::Format_RGB888)
        return made;
    if (width <= 0 || height <= 0)
        return made;
    const int stride = ColorScale::rowStride(fmt, width);
    const int bpp = ColorScale::bytesPerPixel(fmt);
    // Not zero-filled: every byte is written below, the padding too, and zero-filling would
    // be a pass of its own over memory that is fresh for a new image.
    const qint64 bufferBytes = qint64(stride) * height;
    std::unique_ptr<uchar[]> buffer(new (std::nothrow) uchar[size_t(bufferBytes)]);
    if (!buffer)
        return made;
    makeResident(buffer.get(), bufferBytes);
    const double lo = minValue;
    const double span = maxValue - minValue;
    uchar zeroColour[3] = { 0, 0, 0 };
    scale.colourBytes((0.0 - lo) / span, zeroColour);
    // Columns of the display that show stored samples; the others show a 0.
    const int x0 = int(qBound<qint64>(0, atShiftX, width));
    const int x1 = int(qBound<qint64>(0, qint64(atShiftX) + width, width));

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
                    scale.colourBytes((double(v) - lo) / span, table.data() + v * bpp);
            }
        }
        for (int y = 0; y < height; ++y) {
            uchar *out = buffer.get() + qint64(y) * stride;
            const qint64 r = qint64(y) - atShiftY;
            const T *p
                = r >= 0 && r < height ? static_cast<const T *>(rows[size_t(r)].get()) : nullptr;
            const int from = p ? x0 : width;
            const int to = p ? x1 : width;
            for (int x = 0; x < from; ++x, out += bpp)
                std::memcpy(out, zeroColour, size_t(bpp));
            if (p && !table.empty()) {
                const T *in = p + (from - atShiftX);
                if (bpp == 1) {
                    for (int x = from; x < to; ++x)
                        *out++ = table[size_t(*in++)];
                } else {
                    for (int x = from; x < to; ++x, out += bpp)
                        std::memcpy(out, table.data() + size_t(*in++) * bpp, size_t(bpp));
                }
            } else if (p) {
                for (int x = from; x < to; ++x) {
                    const double v = double(p[x - atShiftX]);
                    // Masked or missing samples of a float frame are not a ramp value.
                    if constexpr (std::is_floating_point_v<T>) {
                        if (std::isnan(v)) {
                            out = scale.nanBytes(out);
                            continue;
                        }
                    }
                    out = scale.colourBytes((v - lo) / span, out);
                }
            }
            for (int x = to; x < width; ++x, out += bpp)
                std::memcpy(out, zeroColour, size_t(bpp));
            std::memset(out, 0, size_t(stride - width * bpp));
        }
        return 0;
    });

    made.image = ColorScale::wrapImage(fmt, buffer.get(), width, height);
    made.buffer = std::move(buffer);
    return made;
}

void TiffData::showRangeOnColorBar()
{
    if (ColorScale *scale = cBar ? cBar : programColorScale())
        scale->setScaleRange(minValue, maxValue);
}

double lineThrough(double e1, double s1, double e2, double s2, double e)
{
    if (e1 == e2)
        return (s1 + s2) / 2.0;
    return s1 + (s2 - s1) / (e2 - e1) * (e - e1);
}

FramePick framesAround(const FrameList &frames, double energy)
{
    FramePick p;
    const int n = frames.size();
    if (n == 0)
        return p;
    if (n == 1) {
        p.a = 0;
        return p;
    }
    const auto e = [&](int k) { return frames.at(k)->energy; };
    const int last = n - 1;
    if (energy < e(0)) {
        p.a = 0;
        p.b = 1;
        return p;
    }
    if (energy >= e(last)) {
        p.a = last - 1;
        p.b = last;
        return p;
    }
    int lo = 1;
    int hi = last;
    while (lo < hi) {
        const int mid = (lo + hi - 1) / 2;
        if (energy >= e(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    p.a = hi - 1;
    // At a frame's own energy the line gives that frame's sum exactly, which spares the
    // second frame: the usual case of I1 and I0 stacks taken at the same energies.
    if (energy != e(hi - 1))
        p.b = hi;
    return p;
}

double interpolatedBoxSum(const FrameList &frames, double energy, int x, int y, int hx, int hy)
{
    const FramePick p = framesAround(frames, energy);
    if (p.a < 0)
        return 1.0;
    const TiffData *a = frames.at(p.a);
    if (p.b < 0)
        return a->boxSum(x, y, hx, hy);
    const TiffData *b = frames.at(p.b);
    return lineThrough(
        a->energy, a->boxSum(x, y, hx, hy), b->energy, b->boxSum(x, y, hx, hy), energy);
}

void deleteFrames(FrameList &frames)
{
    qDeleteAll(frames);
    // The pointers left in the list are dangling after the deletion, so it must not keep them.
    frames.clear();
}
