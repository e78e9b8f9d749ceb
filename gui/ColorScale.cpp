// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ColorScale.h"

namespace {

// Turns a value fraction into display bytes in two steps: rampPosition places it between the
// handles, then the result indexes the grey or the hot table. The buffer helpers share rowStride,
// so a buffer from newImageBuffer has the layout wrapImage expects for the same format and size.
// The program-wide pointer is only stored and handed out here, never deleted.
std::atomic<ColorScale *> theProgramScale { nullptr };

// Position in [0, 1] of x between the handles; not-a-number gives 0.
double rampPosition(double x, double lower, double upper)
{
    // Inverted handles reverse the ramp: with lower 0.8 and upper 0.2, x = 0.65 gives -0.15 / -0.6
    // = 0.25. Equal handles make a step, since the division gives an infinity of either sign, or
    // not-a-number at the handle itself.
    const double t = (x - lower) / (upper - lower);
    if (!(t > 0.0))
        return 0.0;
    return t > 1.0 ? 1.0 : t;
}

} // namespace

ColorScale::ColorScale(QImage::Format format, QObject *parent)
    : QObject(parent)
    , fmt(format)
{ }

void ColorScale::setHandles(double lowerFraction, double upperFraction)
{
    lower.store(lowerFraction, std::memory_order_relaxed);
    upper.store(upperFraction, std::memory_order_relaxed);
    // Emitted after both stores, so that slots read the new pair.
    Q_EMIT handlesChanged();
}

void ColorScale::setScaleRange(double min, double max)
{
    minLabel = min;
    maxLabel = max;
    Q_EMIT rangeChanged();
}

uchar *ColorScale::colourBytes(double x, uchar *out) const
{
    const double t = rampPosition(x, lowerHandle(), upperHandle());
    if (fmt == QImage::Format_Grayscale8) {
        // A position of 1 gives 256, one past the table, hence the cut to 255 below; 0.5 gives
        // 128.
        const int i = int(t * 256);
        *out++ = greyRamp()[i > 255 ? 255 : i];
    } else if (fmt == QImage::Format_RGB888) {
        // The table has 767 entries, so position 1 lands on the last one without a cut. Position
        // 0.5 gives entry 383, which is (255, 128, 0).
        const auto &rgb = hotRamp()[int(t * 766)];
        *out++ = rgb[0];
        *out++ = rgb[1];
        *out++ = rgb[2];
    }
    return out;
}

QColor ColorScale::colourOf(double x) const
{
    uchar bytes[3] = { 0, 0, 0 };
    colourBytes(x, bytes);
    if (fmt == QImage::Format_Grayscale8)
        return QColor(bytes[0], bytes[0], bytes[0]);
    return QColor(bytes[0], bytes[1], bytes[2]);
}

QColor ColorScale::lineColour(int k)
{
    static const QColor colours[9] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 200, 0 },
        { 255, 0, 200 }, { 200, 255, 0 }, { 200, 0, 255 }, { 0, 255, 200 }, { 0, 200, 255 } };
    // The remainder of a negative k is negative in C++, so 9 is added and the remainder taken
    // again: -1 gives colour 8.
    return colours[((k % 9) + 9) % 9];
}

int ColorScale::bytesPerPixel(QImage::Format format)
{
    return format == QImage::Format_RGB888 ? 3 : 1;
}

int ColorScale::rowStride(QImage::Format format, int width)
{
    // Integer division rounds up to the next multiple of 4: 5 RGB pixels take 15 bytes and a
    // stride of 16.
    return (width * bytesPerPixel(format) + 3) / 4 * 4;
}

std::unique_ptr<uchar[]> ColorScale::newImageBuffer(QImage::Format format, int width, int height)
{
    const qint64 bytes = qint64(rowStride(format, width)) * height;
    if (width <= 0 || height <= 0 || bytes <= 0)
        return nullptr;
    return std::unique_ptr<uchar[]>(new uchar[size_t(bytes)]());
}

std::unique_ptr<QImage> ColorScale::wrapImage(
    QImage::Format format, uchar *buffer, int width, int height)
{
    if (format != QImage::Format_Grayscale8 && format != QImage::Format_RGB888)
        return nullptr;
    return std::make_unique<QImage>(buffer, width, height, rowStride(format, width), format);
}

const std::array<uchar, 256> &ColorScale::greyRamp()
{
    // Initialisation of a local static is thread-safe, so a loader thread may be the first to ask
    // for the table.
    static const std::array<uchar, 256> ramp = [] {
        std::array<uchar, 256> r {};
        for (int i = 0; i < 256; ++i)
            r[i] = uchar(i);
        return r;
    }();
    return ramp;
}

const std::array<std::array<uchar, 3>, 767> &ColorScale::hotRamp()
{
    // Black, red, yellow, white.
    static const std::array<std::array<uchar, 3>, 767> ramp = [] {
        std::array<std::array<uchar, 3>, 767> r {};
        for (int i = 0; i < 256; ++i)
            r[i] = { uchar(i), 0, 0 };
        // Starts at green 1 because entry 255 is already (255, 0, 0); blue likewise starts at 1
        // after yellow at entry 510, so no colour repeats at the joins.
        for (int i = 256; i < 511; ++i)
            r[i] = { 255, uchar(i - 255), 0 };
        for (int i = 511; i < 766; ++i)
            r[i] = { 255, 255, uchar(i - 510) };
        r[766] = { 255, 255, 255 };
        return r;
    }();
    return ramp;
}

ColorScale *programColorScale()
{
    return theProgramScale.load();
}

void setProgramColorScale(ColorScale *scale)
{
    theProgramScale.store(scale);
}
