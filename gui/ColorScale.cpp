// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ColorScale.h"

namespace {

// Turns value fractions into pixel bytes and prepares the image buffers that hold them. A fraction
// is first placed between the two handles by rampPosition, and that position picks an entry of the
// grey, hot or viridis table. ColorScale keeps the live settings in atomics and colours through
// contrast(), a plain ScaleContrast copy, so both classes give the same bytes for the same
// settings. setHandles, setRamp and copyContrast announce themselves with handlesChanged, the
// label setters with rangeChanged. The pointer below is the program-wide scale; it is held without
// ownership and may be null.
std::atomic<ColorScale *> theProgramScale { nullptr };

// Position in [0, 1] of x between the handles; not-a-number gives 0.
double rampPosition(double x, double lower, double upper)
{
    // With handles 0.2 and 0.6, x = 0.3 gives 0.25. Handles in reverse order turn the ramp round:
    // with 0.6 and 0.2 the same x gives 0.75. Equal handles make a step, since the division gives
    // plus infinity for an x above them.
    const double t = (x - lower) / (upper - lower);
    // The test is negated because comparisons with not-a-number are false: t <= 0.0 would let it
    // through to the callers, which convert the position to an int table index.
    if (!(t > 0.0))
        return 0.0;
    return t > 1.0 ? 1.0 : t;
}

} // namespace

ColorScale::ColorScale(QImage::Format format, QObject *parent)
    : QObject(parent)
    , fmt(int(format))
{
    // rampId starts as grey, so a colour format needs a colour ramp here to keep the two in step.
    if (format == QImage::Format_RGB888)
        rampId = int(Ramp::Hot);
}

void ColorScale::setFormat(QImage::Format format)
{
    fmt = int(format);
    // The ramp changes only when it does not suit the new format: setting RGB888 on a viridis
    // scale leaves viridis, on a grey one it selects hot. Formats other than these two leave the
    // ramp as it was. Unlike setRamp, this emits no signal.
    if (format == QImage::Format_Grayscale8)
        rampId = int(Ramp::Grey);
    else if (format == QImage::Format_RGB888 && ramp() == Ramp::Grey)
        rampId = int(Ramp::Hot);
}

void ColorScale::setRamp(Ramp r)
{
    rampId = int(r);
    fmt = int(r == Ramp::Grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Emitted after both stores, so a slot that reads the scale finds the new ramp together with
    // its format.
    Q_EMIT handlesChanged();
}

QString ColorScale::rampName(Ramp r)
{
    // A new ramp needs a case here and an entry in rampNames and in the list of rampFromName;
    // colourBytes must also be told its table, or it is drawn as hot.
    switch (r) {
    case Ramp::Grey:
        return QStringLiteral("Grey");
    case Ramp::Hot:
        return QStringLiteral("Hot");
    case Ramp::Viridis:
        return QStringLiteral("Viridis");
    }
    return QString();
}

QStringList ColorScale::rampNames()
{
    return { rampName(Ramp::Grey), rampName(Ramp::Hot), rampName(Ramp::Viridis) };
}

bool ColorScale::rampFromName(const QString &name, Ramp &r)
{
    // Compares with the names rampName gives, so a name written out by it is read back as the same
    // ramp. Without a match r keeps its old value.
    for (const Ramp candidate : { Ramp::Grey, Ramp::Hot, Ramp::Viridis }) {
        if (name.compare(rampName(candidate), Qt::CaseInsensitive) == 0) {
            r = candidate;
            return true;
        }
    }
    return false;
}

void ColorScale::copyContrast(const ColorScale &other)
{
    lower.store(other.lowerHandle(), std::memory_order_relaxed);
    upper.store(other.upperHandle(), std::memory_order_relaxed);
    // Format and ramp are copied as a pair, without going through setFormat, which would turn a
    // copied RGB888 into hot when this scale was grey.
    fmt = int(other.format());
    rampId = int(other.ramp());
    Q_EMIT handlesChanged();
}

uchar *ColorScale::nanBytes(uchar *out) const
{
    // Works on a copy of the settings, so the format is read once and the byte count fits it.
    return contrast().nanBytes(out);
}

uchar *ScaleContrast::nanBytes(uchar *out) const
{
    const QImage::Format f = format;
    if (f == QImage::Format_Grayscale8) {
        *out++ = ColorScale::greyRamp()[0];
    } else if (f == QImage::Format_RGB888) {
        // Three bytes in R, G, B order, the layout of RGB888. Out moves on by as many bytes as
        // were written, so callers can chain pixels along a row.
        const QColor c = ColorScale::nanColour();
        *out++ = uchar(c.red());
        *out++ = uchar(c.green());
        *out++ = uchar(c.blue());
    }
    return out;
}

void ColorScale::setHandles(double lowerFraction, double upperFraction)
{
    lower.store(lowerFraction, std::memory_order_relaxed);
    upper.store(upperFraction, std::memory_order_relaxed);
    // Both handles are stored before the signal, so a slot never reads the new lower one with the
    // old upper one. The fractions are stored as given, neither sorted nor limited to 0 ... 1.
    Q_EMIT handlesChanged();
}

void ColorScale::setScaleRange(double min, double max)
{
    minLabel = min;
    maxLabel = max;
    Q_EMIT rangeChanged();
}

void ColorScale::setUnit(const QString &unit)
{
    // An unchanged unit causes no repaint; setScaleRange has no such test and emits on each call.
    if (unit == unitLabel)
        return;
    unitLabel = unit;
    Q_EMIT rangeChanged();
}

uchar *ColorScale::colourBytes(double x, uchar *out) const
{
    return contrast().colourBytes(x, out);
}

uchar *ScaleContrast::colourBytes(double x, uchar *out) const
{
    const double t = rampPosition(x, lower, upper);
    const QImage::Format f = format;
    if (f == QImage::Format_Grayscale8) {
        // Each entry covers 1/256 of the ramp: t = 0.5 gives 128. Only t = 1 gives 256, one past
        // the table, and is brought back to 255.
        const int i = int(t * 256);
        *out++ = ColorScale::greyRamp()[i > 255 ? 255 : i];
    } else if (f == QImage::Format_RGB888) {
        const int i = int(t * 256);
        // Any ramp other than viridis is drawn as hot in RGB888. The hot table has 767 entries, so
        // its index needs no limit: t = 1 gives exactly 766, and t = 0.5 gives 383, the orange {
        // 255, 128, 0 }.
        const auto &rgb = ColorScale::Ramp(ramp) == ColorScale::Ramp::Viridis
            ? ColorScale::viridisRamp()[i > 255 ? 255 : i]
            : ColorScale::hotRamp()[int(t * 766)];
        *out++ = rgb[0];
        *out++ = rgb[1];
        *out++ = rgb[2];
    }
    return out;
}

QColor ColorScale::colourOf(double x) const
{
    // Zeros stay in place when the format writes nothing, which makes the result opaque black. In
    // Grayscale8 only the first byte is written, so it is used for all three channels.
    uchar bytes[3] = { 0, 0, 0 };
    colourBytes(x, bytes);
    if (format() == QImage::Format_Grayscale8)
        return QColor(bytes[0], bytes[0], bytes[0]);
    return QColor(bytes[0], bytes[1], bytes[2]);
}

QColor ColorScale::lineColour(int k)
{
    static const QColor colours[9] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 200, 0 },
        { 255, 0, 200 }, { 200, 255, 0 }, { 200, 0, 255 }, { 0, 255, 200 }, { 0, 200, 255 } };
    // The remainder of a negative k is negative in C++, hence the added 9: k = -1 gives 8, the
    // last colour, and k = 10 gives 1, the green one.
    return colours[((k % 9) + 9) % 9];
}

int ColorScale::bytesPerPixel(QImage::Format format)
{
    return format == QImage::Format_RGB888 ? 3 : 1;
}

int ColorScale::rowStride(QImage::Format format, int width)
{
    // Integer division rounds up to whole groups of 4 bytes: an RGB888 row of 5 pixels has 15
    // bytes and takes 16, a grey one has 5 and takes 8.
    return (width * bytesPerPixel(format) + 3) / 4 * 4;
}

std::unique_ptr<uchar[]> ColorScale::newImageBuffer(QImage::Format format, int width, int height)
{
    // Widened before the multiplication by the height, so that a tall image does not overflow an
    // int. The padding of each row is included.
    const qint64 bytes = qint64(rowStride(format, width)) * height;
    if (width <= 0 || height <= 0 || bytes <= 0)
        return nullptr;
    // The trailing parentheses zero the array; without them the padding and unwritten pixels would
    // hold arbitrary bytes.
    return std::unique_ptr<uchar[]>(new uchar[size_t(bytes)]());
}

std::unique_ptr<QImage> ColorScale::wrapImage(
    QImage::Format format, uchar *buffer, int width, int height)
{
    if (format != QImage::Format_Grayscale8 && format != QImage::Format_RGB888)
        return nullptr;
    // The stride is passed explicitly and must match the one the buffer was filled with. The
    // buffer needs rowStride * height bytes, as newImageBuffer allocates; the QImage does not free
    // it.
    return std::make_unique<QImage>(buffer, width, height, rowStride(format, width), format);
}

const std::array<uchar, 256> &ColorScale::greyRamp()
{
    // Built on the first call; C++ guarantees that this happens once even when several threads
    // call together, so workers can share the table.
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
        // Red rises from 0 to 255, then green from 1 at entry 256 to 255 at entry 510, then blue
        // from 1 at 511 to 255 at 765. Each part starts one step on, so no colour repeats where
        // they meet.
        for (int i = 0; i < 256; ++i)
            r[i] = { uchar(i), 0, 0 };
        for (int i = 256; i < 511; ++i)
            r[i] = { 255, uchar(i - 255), 0 };
        for (int i = 511; i < 766; ++i)
            r[i] = { 255, 255, uchar(i - 510) };
        // White again, as in entry 765; this is the entry that t = 1 reaches.
        r[766] = { 255, 255, 255 };
        return r;
    }();
    return ramp;
}

// The array would accept fewer than 256 rows and fill the rest with zeros, so a lost row shifts
// the later colours and leaves black at the top end without a compile error.
const std::array<std::array<uchar, 3>, 256> &ColorScale::viridisRamp()
{
    // matplotlib's viridis (van der Walt and Smith), its 256 entries rounded to bytes.
    static const std::array<std::array<uchar, 3>, 256> ramp { {
        { 68, 1, 84 },
        { 68, 2, 86 },
        { 69, 4, 87 },
        { 69, 5, 89 },
        { 70, 7, 90 },
        { 70, 8, 92 },
        { 70, 10, 93 },
        { 70, 11, 94 },
        { 71, 13, 96 },
        { 71, 14, 97 },
        { 71, 16, 99 },
        { 71, 17, 100 },
        { 71, 19, 101 },
        { 72, 20, 103 },
        { 72, 22, 104 },
        { 72, 23, 105 },
        { 72, 24, 106 },
        { 72, 26, 108 },
        { 72, 27, 109 },
        { 72, 28, 110 },
        { 72, 29, 111 },
        { 72, 31, 112 },
        { 72, 32, 113 },
        { 72, 33, 115 },
        { 72, 35, 116 },
        { 72, 36, 117 },
        { 72, 37, 118 },
        { 72, 38, 119 },
        { 72, 40, 120 },
        { 72, 41, 121 },
        { 71, 42, 122 },
        { 71, 44, 122 },
        { 71, 45, 123 },
        { 71, 46, 124 },
        { 71, 47, 125 },
        { 70, 48, 126 },
        { 70, 50, 126 },
        { 70, 51, 127 },
        { 70, 52, 128 },
        { 69, 53, 129 },
        { 69, 55, 129 },
        { 69, 56, 130 },
        { 68, 57, 131 },
        { 68, 58, 131 },
        { 68, 59, 132 },
        { 67, 61, 132 },
        { 67, 62, 133 },
        { 66, 63, 133 },
        { 66, 64, 134 },
        { 66, 65, 134 },
        { 65, 66, 135 },
        { 65, 68, 135 },
        { 64, 69, 136 },
        { 64, 70, 136 },
        { 63, 71, 136 },
        { 63, 72, 137 },
        { 62, 73, 137 },
        { 62, 74, 137 },
        { 62, 76, 138 },
        { 61, 77, 138 },
        { 61, 78, 138 },
        { 60, 79, 138 },
        { 60, 80, 139 },
        { 59, 81, 139 },
        { 59, 82, 139 },
        { 58, 83, 139 },
        { 58, 84, 140 },
        { 57, 85, 140 },
        { 57, 86, 140 },
        { 56, 88, 140 },
        { 56, 89, 140 },
        { 55, 90, 140 },
        { 55, 91, 141 },
        { 54, 92, 141 },
        { 54, 93, 141 },
        { 53, 94, 141 },
        { 53, 95, 141 },
        { 52, 96, 141 },
        { 52, 97, 141 },
        { 51, 98, 141 },
        { 51, 99, 141 },
        { 50, 100, 142 },
        { 50, 101, 142 },
        { 49, 102, 142 },
        { 49, 103, 142 },
        { 49, 104, 142 },
        { 48, 105, 142 },
        { 48, 106, 142 },
        { 47, 107, 142 },
        { 47, 108, 142 },
        { 46, 109, 142 },
        { 46, 110, 142 },
        { 46, 111, 142 },
        { 45, 112, 142 },
        { 45, 113, 142 },
        { 44, 113, 142 },
        { 44, 114, 142 },
        { 44, 115, 142 },
        { 43, 116, 142 },
        { 43, 117, 142 },
        { 42, 118, 142 },
        { 42, 119, 142 },
        { 42, 120, 142 },
        { 41, 121, 142 },
        { 41, 122, 142 },
        { 41, 123, 142 },
        { 40, 124, 142 },
        { 40, 125, 142 },
        { 39, 126, 142 },
        { 39, 127, 142 },
        { 39, 128, 142 },
        { 38, 129, 142 },
        { 38, 130, 142 },
        { 38, 130, 142 },
        { 37, 131, 142 },
        { 37, 132, 142 },
        { 37, 133, 142 },
        { 36, 134, 142 },
        { 36, 135, 142 },
        { 35, 136, 142 },
        { 35, 137, 142 },
        { 35, 138, 141 },
        { 34, 139, 141 },
        { 34, 140, 141 },
        { 34, 141, 141 },
        { 33, 142, 141 },
        { 33, 143, 141 },
        { 33, 144, 141 },
        { 33, 145, 140 },
        { 32, 146, 140 },
        { 32, 146, 140 },
        { 32, 147, 140 },
        { 31, 148, 140 },
        { 31, 149, 139 },
        { 31, 150, 139 },
        { 31, 151, 139 },
        { 31, 152, 139 },
        { 31, 153, 138 },
        { 31, 154, 138 },
        { 30, 155, 138 },
        { 30, 156, 137 },
        { 30, 157, 137 },
        { 31, 158, 137 },
        { 31, 159, 136 },
        { 31, 160, 136 },
        { 31, 161, 136 },
        { 31, 161, 135 },
        { 31, 162, 135 },
        { 32, 163, 134 },
        { 32, 164, 134 },
        { 33, 165, 133 },
        { 33, 166, 133 },
        { 34, 167, 133 },
        { 34, 168, 132 },
        { 35, 169, 131 },
        { 36, 170, 131 },
        { 37, 171, 130 },
        { 37, 172, 130 },
        { 38, 173, 129 },
        { 39, 173, 129 },
        { 40, 174, 128 },
        { 41, 175, 127 },
        { 42, 176, 127 },
        { 44, 177, 126 },
        { 45, 178, 125 },
        { 46, 179, 124 },
        { 47, 180, 124 },
        { 49, 181, 123 },
        { 50, 182, 122 },
        { 52, 182, 121 },
        { 53, 183, 121 },
        { 55, 184, 120 },
        { 56, 185, 119 },
        { 58, 186, 118 },
        { 59, 187, 117 },
        { 61, 188, 116 },
        { 63, 188, 115 },
        { 64, 189, 114 },
        { 66, 190, 113 },
        { 68, 191, 112 },
        { 70, 192, 111 },
        { 72, 193, 110 },
        { 74, 193, 109 },
        { 76, 194, 108 },
        { 78, 195, 107 },
        { 80, 196, 106 },
        { 82, 197, 105 },
        { 84, 197, 104 },
        { 86, 198, 103 },
        { 88, 199, 101 },
        { 90, 200, 100 },
        { 92, 200, 99 },
        { 94, 201, 98 },
        { 96, 202, 96 },
        { 99, 203, 95 },
        { 101, 203, 94 },
        { 103, 204, 92 },
        { 105, 205, 91 },
        { 108, 205, 90 },
        { 110, 206, 88 },
        { 112, 207, 87 },
        { 115, 208, 86 },
        { 117, 208, 84 },
        { 119, 209, 83 },
        { 122, 209, 81 },
        { 124, 210, 80 },
        { 127, 211, 78 },
        { 129, 211, 77 },
        { 132, 212, 75 },
        { 134, 213, 73 },
        { 137, 213, 72 },
        { 139, 214, 70 },
        { 142, 214, 69 },
        { 144, 215, 67 },
        { 147, 215, 65 },
        { 149, 216, 64 },
        { 152, 216, 62 },
        { 155, 217, 60 },
        { 157, 217, 59 },
        { 160, 218, 57 },
        { 162, 218, 55 },
        { 165, 219, 54 },
        { 168, 219, 52 },
        { 170, 220, 50 },
        { 173, 220, 48 },
        { 176, 221, 47 },
        { 178, 221, 45 },
        { 181, 222, 43 },
        { 184, 222, 41 },
        { 186, 222, 40 },
        { 189, 223, 38 },
        { 192, 223, 37 },
        { 194, 223, 35 },
        { 197, 224, 33 },
        { 200, 224, 32 },
        { 202, 225, 31 },
        { 205, 225, 29 },
        { 208, 225, 28 },
        { 210, 226, 27 },
        { 213, 226, 26 },
        { 216, 226, 25 },
        { 218, 227, 25 },
        { 221, 227, 24 },
        { 223, 227, 24 },
        { 226, 228, 24 },
        { 229, 228, 25 },
        { 231, 228, 25 },
        { 234, 229, 26 },
        { 236, 229, 27 },
        { 239, 229, 28 },
        { 241, 229, 29 },
        { 244, 230, 30 },
        { 246, 230, 32 },
        { 248, 230, 33 },
        { 251, 231, 35 },
        { 253, 231, 37 },
    } };
    return ramp;
}

ColorScale *programColorScale()
{
    return theProgramScale.load();
}

void setProgramColorScale(ColorScale *scale)
{
    // Replaces the pointer only; the previous scale is not deleted. Whoever destroys the
    // registered scale has to store another one or null first.
    theProgramScale.store(scale);
}
