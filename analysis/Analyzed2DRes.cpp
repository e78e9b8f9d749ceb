// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/Analyzed2DRes.h"

#include "app/NumberFormat.h"
#include "app/SafeFile.h"
#include "gui/ColorScale.h"

#include <QDebug>
#include <QLocale>
#include <QTextStream>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Keeps one value per image pixel for an analysed map, cleans up outlying values, renders the map
// in colours and exports it as float, 16-bit or text data. prepare must succeed before setData has
// anywhere to store values; genImg then turns the chosen array into an image. The measured values
// stay in data, while the deglitch passes read them and write their outcome to proc, and useProc
// decides which of the two is shown and exported as TIFF data. Pixel lookups and box fills share
// one guard: the size in grid must agree with cells, the length of the arrays.
Analyzed2DRes::Analyzed2DRes(const QString &mapName, QObject *parent)
    : QObject(parent)
    , name(mapName)
    , contrast(QImage::Format_RGB888)
{
    contrast.setRamp(ColorScale::Ramp::Viridis);
}

Analyzed2DRes::~Analyzed2DRes() = default;

// Makes the map ready for a new run. The old contents are dropped first, so a refusal or a failed
// allocation leaves an empty map and not the previous run's values.
bool Analyzed2DRes::prepare(const AnalyzeCond &runGrid)
{
    // Widened before multiplying, since the product of two ints can overflow: 70000 x 70000 is
    // 4.9e9, beyond 32 bits. Negative sizes are checked separately below because two of them would
    // give a positive product.
    const qint64 pixels = qint64(runGrid.imgW) * runGrid.imgH;
    clear();
    if (runGrid.imgW < 0 || runGrid.imgH < 0 || pixels > maxPixels) {
        qDebug().noquote() << QStringLiteral("Map %1 of %2 x %3 pixels is not made")
                                  .arg(name)
                                  .arg(runGrid.imgW)
                                  .arg(runGrid.imgH);
        return false;
    }
    try {
        // The trailing parentheses zero the array, so pixels that no box reaches read as 0 rather
        // than as whatever the memory held.
        data.reset(new double[size_t(pixels)]());
        proc.reset(new double[size_t(pixels)]());
    } catch (const std::bad_alloc &) {
        clear();
        qDebug().noquote() << QStringLiteral("Out of memory making map %1 of %2 x %3 pixels")
                                  .arg(name)
                                  .arg(runGrid.imgW)
                                  .arg(runGrid.imgH);
        return false;
    }
    // Set only once both arrays exist: arraysFit compares these two, and every index into the
    // arrays relies on that comparison.
    grid = runGrid;
    cells = pixels;
    // A new run's map is first shown over its whole range; the ramp chosen for it stays.
    contrast.setHandles(0.0, 1.0);
    return true;
}

// Returns the map to its state without a run. The choices made for display (fixed scale, processed
// or measured values, deglitch conditions) are kept and apply to the next run too.
void Analyzed2DRes::clear()
{
    grid = AnalyzeCond();
    procMin = 0.0;
    procMax = 1.0;
    // The range starts inside out, so that the first ordinary value becomes both minimum and
    // maximum: a first 5 is below 1e300 and above -1e300.
    min = 1e300;
    max = -1e300;
    discardImage();
    data.reset();
    proc.reset();
    cells = 0;
    hasImg = false;
    filled = false;
}

void Analyzed2DRes::discardImage()
{
    // The image goes before its buffer, because a QImage made over outside memory does not own it
    // and must not outlive it.
    picture.reset();
    imgBits.reset();
    bitsBytes = 0;
}

// Tells whether the grid's image size is the one the arrays were allocated for. It is false after
// a capture without pixel data, where the grid is copied but cells is 0.
bool Analyzed2DRes::arraysFit() const
{
    return grid.imgW >= 0 && grid.imgH >= 0 && qint64(grid.imgW) * grid.imgH == cells;
}

// Row-major index of a pixel, or -1 when it lies off the image or the arrays do not match the
// grid. In an image 100 wide, x = 3, y = 2 gives 203.
qint64 Analyzed2DRes::indexOf(qint64 x, qint64 y) const
{
    if (x < 0 || y < 0 || x >= grid.imgW || y >= grid.imgH || !arraysFit())
        return -1;
    return x + qint64(grid.imgW) * y;
}

// Reads 0 where there is no pixel or no array. Callers that must tell "no value" from a true 0
// have to ask indexOf first or use pointAt.
double Analyzed2DRes::at(const double *values, qint64 x, qint64 y) const
{
    const qint64 i = indexOf(x, y);
    return values && i >= 0 ? values[i] : 0.0;
}

double Analyzed2DRes::pointAt(const double *values, qint64 cx, qint64 cy) const
{
    // A centre off the map has no spectrum and so no value; nor has a box wholly outside.
    if (cx < 0 || cy < 0 || cx >= grid.imgW || cy >= grid.imgH)
        return std::numeric_limits<double>::quiet_NaN();
    return at(values, cx, cy);
}

// Collects one converted value per grid point, row by row, from the pixel at each box's centre.
// Points centred off the image are kept and reach convert as NaN, so the result always has the
// full columns by rows shape. Returns null when the grid is too large or memory runs out.
template<typename T, typename Convert>
std::unique_ptr<T[]> Analyzed2DRes::gridPointValues(const double *values, Convert convert) const
{
    const qint64 points = grid.points();
    if (points > maxPixels) {
        qDebug().noquote() << QStringLiteral("Map %1: more than %2 grid points, not saved")
                                  .arg(name)
                                  .arg(maxPixels);
        return nullptr;
    }
    std::unique_ptr<T[]> out(new (std::nothrow) T[size_t(points)]);
    if (!out)
        return nullptr;
    qint64 n = 0;
    for (qint64 l = 0; l < grid.rows(); ++l) {
        for (qint64 k = 0; k < grid.columns(); ++k)
            out[n++] = convert(pointAt(values, grid.centreX(k), grid.centreY(l)));
    }
    return out;
}

double Analyzed2DRes::pointValue(int cx, int cy) const
{
    return pointAt(data.get(), cx, cy);
}

// Writes v to every pixel within xw and yw of the centre, both ends included, so a half width of 1
// covers 3 pixels. The box is clipped to the image: cx = 0 with xw = 2 fills columns 0 to 2. For a
// box wholly outside, the first bound passes the last and nothing is written.
void Analyzed2DRes::fillBox(double *values, qint64 cx, qint64 cy, qint64 xw, qint64 yw, double v)
{
    if (!values || !arraysFit())
        return;
    xw = qAbs(xw);
    yw = qAbs(yw);
    const qint64 x0 = qMax<qint64>(0, cx - xw);
    const qint64 x1 = qMin<qint64>(grid.imgW - 1, cx + xw);
    const qint64 y0 = qMax<qint64>(0, cy - yw);
    const qint64 y1 = qMin<qint64>(grid.imgH - 1, cy + yw);
    for (qint64 y = y0; y <= y1; ++y) {
        double *row = values + qint64(grid.imgW) * y;
        for (qint64 x = x0; x <= x1; ++x)
            row[x] = v;
    }
}

double Analyzed2DRes::valueAt(int x, int y) const
{
    return at(data.get(), x, y);
}

double Analyzed2DRes::procAt(int x, int y) const
{
    return at(proc.get(), x, y);
}

double Analyzed2DRes::shownValueAt(int x, int y) const
{
    return useProc ? procAt(x, y) : valueAt(x, y);
}

// A fixed scale takes precedence over the map's own range; without one, the range belongs to
// whichever array is shown. displayMax follows the same order, so the two ends always match.
double Analyzed2DRes::displayMin() const
{
    return fixedScale ? scaleMin : useProc ? procMin : min;
}

double Analyzed2DRes::displayMax() const
{
    return fixedScale ? scaleMax : useProc ? procMax : max;
}

void Analyzed2DRes::setNo(int no)
{
    number = no;
}

int Analyzed2DRes::no() const
{
    return number;
}

// Stores the value of one box and widens the measured range, remembering the centres of the
// extremes. A NaN fails both comparisons, so it is written to the box without touching the range.
// The image is not redrawn here; that takes a genImg.
void Analyzed2DRes::setData(int ix, int iy, int xw, int yw, double t)
{
    if (t > max) {
        max = t;
        maxAt = QPoint(ix, iy);
    }
    if (t < min) {
        min = t;
        minAt = QPoint(ix, iy);
    }
    fillBox(data.get(), ix, iy, xw, yw, t);
    filled = true;
}

// Renders the shown array from scratch with the current scale and ramp. If the buffer cannot be
// allocated, hasImg goes back to false and no image is left.
void Analyzed2DRes::genImg()
{
    discardImage();
    hasImg = true;
    format = QImage::Format_RGB888;
    const QImage::Format fmt = QImage::Format_RGB888;
    const int w = grid.imgW;
    const int h = grid.imgH;
    const qint64 pixels = qint64(w) * h;
    // A map of no pixels (or of a grid it was not made for) shows as an empty image, so that
    // hasImg always comes with an image to ask.
    if (w <= 0 || h <= 0 || pixels > maxPixels) {
        picture = std::make_unique<QImage>();
        return;
    }
    try {
        imgBits = ColorScale::newImageBuffer(fmt, w, h);
    } catch (const std::bad_alloc &) {
        hasImg = false;
        qDebug().noquote() << QStringLiteral("Out of memory rendering map %1 of %2 x %3 pixels")
                                  .arg(name)
                                  .arg(w)
                                  .arg(h);
        return;
    }
    const int stride = ColorScale::rowStride(fmt, w);
    bitsBytes = qint64(stride) * h;

    // Without matching arrays there is no source, and each pixel is drawn as the value 0.
    const double *source = arraysFit() ? (useProc ? proc.get() : data.get()) : nullptr;
    const double lo = displayMin();
    const double span = displayMax() - lo;
    contrast.setUnit(shownUnit());
    contrast.setScaleRange(lo, displayMax());
    // The grey ramp is written as grey triplets, so that NaN keeps its own colour.
    const bool grey = contrast.format() == QImage::Format_Grayscale8;
    const QColor nanColour = ColorScale::nanColour();
    const uchar nan[3]
        = { uchar(nanColour.red()), uchar(nanColour.green()), uchar(nanColour.blue()) };
    for (qint64 y = 0; y < h; ++y) {
        // Each row is located by the stride and not by continuing from the last pixel, because a
        // row may be padded beyond its 3 * w bytes.
        uchar *out = imgBits.get() + y * stride;
        const double *row = source ? source + y * w : nullptr;
        for (qint64 x = 0; x < w; ++x) {
            const double v = row ? row[x] : 0.0;
            if (std::isnan(v)) {
                std::memcpy(out, nan, 3);
                out += 3;
            } else if (grey) {
                // In the grey ramp only the first byte is taken from the ramp and copied to the
                // other two, so the pointer is advanced by hand over the whole RGB pixel.
                contrast.colourBytes((v - lo) / span, out);
                out[1] = out[2] = out[0];
                out += 3;
            } else {
                out = contrast.colourBytes((v - lo) / span, out);
            }
        }
    }
    picture = ColorScale::wrapImage(fmt, imgBits.get(), w, h);
    if (!picture)
        picture = std::make_unique<QImage>();
}

QImage *Analyzed2DRes::img()
{
    return picture.get();
}

// The range that 16-bit levels are spread over. Unlike displayMin and displayMax it takes the
// fixed limits from the caller, so an export can use a scale other than the one on screen. The
// pixel data and its description both call it and so agree when given the same arguments.
void Analyzed2DRes::levelRange(
    bool fixed, double fixedMin, double fixedMax, double &lo, double &hi) const
{
    lo = fixed ? fixedMin : useProc ? procMin : min;
    hi = fixed ? fixedMax : useProc ? procMax : max;
}

// Returns the shown array as floats: one per grid point when asAnalyzed, otherwise one per pixel
// with NaN where no box lies. count holds the number of values and is zeroed first, so it stays 0
// whenever null is returned.
std::unique_ptr<float[]> Analyzed2DRes::floatDataForSave(bool asAnalyzed)
{
    count = 0;
    const double *source = useProc ? proc.get() : data.get();
    if (!source || !arraysFit())
        return nullptr;
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (asAnalyzed) {
        std::unique_ptr<float[]> out
            = gridPointValues<float>(source, [](double v) { return float(v); });
        if (out)
            count = int(grid.points());
        return out;
    }

    // A pixel between boxes (steps wider than a box) or outside the area holds the 0 it was
    // prepared with, which is no value.
    const auto covered
        = [](qint64 size, qint64 half, const AnalyzeCond::Span &span, const auto &centre) {
              // Marks the positions along one axis that some box covers. With size 10, half 1 and
              // centres 2 and 6, positions 1 to 3 and 5 to 7 are marked. The boxes form a regular
              // grid, so a pixel is covered exactly when both its column and its row are marked,
              // and two short vectors replace a mask of the whole image.
              std::vector<char> in(size_t(size), 0);
              for (qint64 k = span.first; k <= span.last; ++k) {
                  const qint64 c = centre(k);
                  for (qint64 p = qMax<qint64>(c - half, 0); p <= qMin(c + half, size - 1); ++p)
                      in[size_t(p)] = 1;
              }
              return in;
          };
    const std::vector<char> inX = covered(grid.imgW, qAbs(grid.hw), grid.columnsInImage(),
        [this](qint64 k) { return grid.centreX(k); });
    const std::vector<char> inY = covered(
        grid.imgH, qAbs(grid.hh), grid.rowsInImage(), [this](qint64 l) { return grid.centreY(l); });
    std::unique_ptr<float[]> out(new (std::nothrow) float[size_t(cells)]);
    if (!out)
        return nullptr;
    for (qint64 y = 0; y < grid.imgH; ++y) {
        for (qint64 x = 0; x < grid.imgW; ++x) {
            const qint64 i = x + grid.imgW * y;
            out[i] = inX[size_t(x)] && inY[size_t(y)] ? float(source[i]) : none;
        }
    }
    count = int(cells);
    return out;
}

void Analyzed2DRes::describe(const QString &mapKind, const QString &mapUnit)
{
    kind = mapKind;
    unit = mapUnit;
    contrast.setUnit(shownUnit());
}

// Builds the key=value lines that text and TIFF exports share. The processed flag only labels the
// values, so the caller must pass the one that matches the array it writes.
QStringList Analyzed2DRes::description(bool processed) const
{
    const auto entry = [](const char *key, const QString &value) {
        return QStringLiteral("%1=%2").arg(QLatin1String(key), value);
    };
    const auto number
        = [&entry](const char *key, qint64 value) { return entry(key, QString::number(value)); };
    QStringList lines { entry("program", QStringLiteral("Pellucidor")),
        entry("version", QStringLiteral(PELLUCIDOR_VERSION)), entry("name", name) };
    if (!kind.isEmpty())
        lines << entry("kind", kind);
    if (!unit.isEmpty())
        lines << entry("unit", unit);
    lines << entry("values", processed ? QStringLiteral("processed") : QStringLiteral("data"))
          << number("image_width", grid.imgW) << number("image_height", grid.imgH)
          << number("box_half_width", grid.hw) << number("box_half_height", grid.hh)
          << number("area_x0", grid.x0) << number("area_y0", grid.y0) << number("area_x1", grid.x1)
          << number("area_y1", grid.y1) << number("step_x", grid.dx) << number("step_y", grid.dy)
          << number("columns", grid.columns()) << number("rows", grid.rows());
    return lines;
}

// Adds the layout and sample type to the shared lines. The scale is given for 16-bit samples only,
// as floats hold the values themselves. A reader recovers a value as min + level / 65535 * (max -
// min): with min 0 and max 2, level 32767 gives just under 1.
QByteArray Analyzed2DRes::tiffDescription(
    bool asAnalyzed, bool floats, bool fixed, double fixedMin, double fixedMax) const
{
    QStringList lines = description(useProc);
    lines << QStringLiteral("layout=%1").arg(asAnalyzed ? "boxes" : "pixels")
          << QStringLiteral("sample=%1").arg(floats ? "float32" : "uint16");
    if (!floats) {
        double lo = 0.0;
        double hi = 0.0;
        levelRange(fixed, fixedMin, fixedMax, lo, hi);
        // The shortest text that reads back as the same double: a script turns levels back into
        // values with these.
        lines << QStringLiteral("scale=%1").arg(fixed ? "fixed" : "map")
              << QStringLiteral("min=%1").arg(
                     QString::number(lo, 'g', QLocale::FloatingPointShortest))
              << QStringLiteral("max=%1").arg(
                     QString::number(hi, 'g', QLocale::FloatingPointShortest));
    }
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Returns the shown array as 16-bit levels, per grid point or per pixel. The caller owns the array
// and must free it with delete[]; count is its length, or 0 when null is returned.
quint16 *Analyzed2DRes::tiffDataForSave(
    bool fixed, double fixedMin, double fixedMax, bool asAnalyzed)
{
    count = 0;
    const double *source = useProc ? proc.get() : data.get();
    if (!source || !arraysFit())
        return nullptr;
    double lo = 0.0;
    double hi = 0.0;
    levelRange(fixed, fixedMin, fixedMax, lo, hi);
    const auto level = [lo, hi](double v) -> quint16 {
        // Not qBound: a NaN must stay NaN to be written as 0.
        if (v < lo)
            v = lo;
        if (v > hi)
            v = hi;
        // Maps lo to 0 and hi to 65535, dropping the fraction: with 0 and 2, a value of 1 gives
        // 32767.5 and is stored as 32767. When lo equals hi the division is 0 / 0, which the next
        // check turns into level 0.
        const double r = (v - lo) / (hi - lo) * 65535;
        if (!std::isfinite(r))
            return 0;
        return quint16(qBound(0.0, r, 65535.0));
    };

    if (!asAnalyzed) {
        quint16 *out = new (std::nothrow) quint16[size_t(cells)];
        if (!out)
            return nullptr;
        for (qint64 i = 0; i < cells; ++i)
            out[i] = level(source[i]);
        count = int(cells);
        return out;
    }

    // Every grid point as laid, those off the image too (NaN, written as 0).
    std::unique_ptr<quint16[]> out = gridPointValues<quint16>(source, level);
    if (out)
        count = int(grid.points());
    return out.release();
}

// Replaces isolated spikes by the mean of their neighbours, in two passes over the grid. The first
// measures how sharply each box departs from the boxes beside it; the second changes boxes that
// are both sharper than average and near an end of the map's range. Source values are read from
// data in both passes, so a replaced value never feeds into its neighbours' replacements.
void Analyzed2DRes::deglitch()
{
    if (!data || !proc || !arraysFit())
        return;
    const double *values = data.get();
    const qint64 dx = grid.dx;
    const qint64 dy = grid.dy;
    const auto inX = [this](qint64 x) { return x >= 0 && x < grid.imgW; };
    const auto inY = [this](qint64 y) { return y >= 0 && y < grid.imgH; };

    double sum = 0.0;
    qint64 n = 0;
    // The walk uses the cursor held in grid itself, so it has to be rewound before each pass.
    grid.reset();
    do {
        const qint64 cx = grid.cx;
        const qint64 cy = grid.cy;
        if (grid.newRow)
            qDebug().noquote() << QStringLiteral("deglitch") << cy;
        const double v = pointAt(values, cx, cy);
        const bool across = inX(cx - dx) && inX(cx + dx);
        const bool along = inY(cy - dy) && inY(cy + dy);
        // The size of the second difference, which is 0 on an even slope: 10 between 2 and 4 gives
        // |20 - 6| = 14, while 3 between 2 and 4 gives 0. It needs a neighbour on both sides, so
        // at an edge the other direction alone decides.
        const double h
            = across ? std::fabs(2 * v - at(values, cx - dx, cy) - at(values, cx + dx, cy)) : 0.0;
        const double w
            = along ? std::fabs(2 * v - at(values, cx, cy - dy) - at(values, cx, cy + dy)) : 0.0;
        const double e = across && along ? (h + w) / 2 : across ? h : w;
        // proc serves as scratch space here: it holds the sharpness until the second pass reads it
        // and writes the final values over it.
        fillBox(proc.get(), cx, cy, grid.hw, grid.hh, e);
        // Boxes without a value (NaN) take no part, so that a map reaching past the image
        // edge is still deglitched.
        if (std::isfinite(e)) {
            sum += e;
            ++n;
        }
    } while (grid.next());
    const double mean = n > 0 ? sum / n : 0.0;

    procMin = 1e300;
    procMax = -1e300;
    const double span = max - min;
    grid.reset();
    do {
        const qint64 cx = grid.cx;
        const qint64 cy = grid.cy;
        if (grid.newRow)
            qDebug().noquote() << QStringLiteral("deglitch 2") << cy;
        double u = pointAt(values, cx, cy);
        // With a range of 0 to 100 and a deglitchRatio of 0.1, values below 10 or above 90
        // qualify, provided their sharpness exceeds deglitchFactor times the mean. On a flat map
        // sharpness and mean are both 0, so nothing is replaced. A NaN value fails the range test
        // and passes through unchanged.
        if (pointAt(proc.get(), cx, cy) > mean * deglitchFactor
            && (u < min + span * deglitchRatio || u > max - span * deglitchRatio)) {
            double s = 0.0;
            int k = 0;
            const qint64 neighbours[4][2]
                = { { cx - dx, cy }, { cx + dx, cy }, { cx, cy - dy }, { cx, cy + dy } };
            for (const auto &p : neighbours) {
                // at would give 0 for a neighbour off the image and pull the mean towards it; NaN
                // keeps that neighbour out of the sum.
                const double q = indexOf(p[0], p[1]) >= 0
                    ? at(values, p[0], p[1])
                    : std::numeric_limits<double>::quiet_NaN();
                if (std::isfinite(q)) {
                    s += q;
                    ++k;
                }
            }
            // With no usable neighbour the box keeps its own value.
            if (k > 0)
                u = s / k;
        }
        setProcBox(cx, cy, u);
    } while (grid.next());
    if (useProc)
        genImg();
}

void Analyzed2DRes::setDeglitchConds(double f, double r)
{
    deglitchFactor = f;
    deglitchRatio = r;
}

// Switches display and TIFF export between processed and measured values, and redraws at once
// because the image still shows the other array.
void Analyzed2DRes::selectProcImg(bool f)
{
    useProc = f;
    genImg();
}

// Replaces values lying further than limit from a typical level. That level is the mean of the
// values whose size is below limit, so outliers do not shift it: with limit 10, the values 1, 2, 3
// and 50 give a mean of 2, and 50 is replaced because it is 48 away.
void Analyzed2DRes::deglitch2(double limit)
{
    if (!data || !proc || !arraysFit())
        return;
    const double *values = data.get();
    const qint64 dx = grid.dx;
    const qint64 dy = grid.dy;

    double sum = 0.0;
    qint64 n = 0;
    grid.reset();
    do {
        if (grid.newRow)
            qDebug().noquote() << QStringLiteral("deglitch2") << grid.cy;
        const double v = pointAt(values, grid.cx, grid.cy);
        if (std::fabs(v) < limit) {
            sum += v;
            ++n;
        }
    } while (grid.next());
    const double mean = n > 0 ? sum / n : 0.0;

    procMin = 1e300;
    procMax = -1e300;
    grid.reset();
    do {
        const qint64 cx = grid.cx;
        const qint64 cy = grid.cy;
        if (grid.newRow)
            qDebug().noquote() << QStringLiteral("deglitch 2") << cy;
        double c = pointAt(values, cx, cy);
        if (std::fabs(c - mean) > limit) {
            double s = 0.0;
            int k = 0;
            for (const qint64 oy : { -dy, qint64(0), dy }) {
                for (const qint64 ox : { -dx, qint64(0), dx }) {
                    if ((ox == 0 && oy == 0) || indexOf(cx + ox, cy + oy) < 0)
                        continue;
                    const double q = at(values, cx + ox, cy + oy);
                    // Of the up to eight surrounding boxes, those within limit of the mean
                    // contribute, so one outlier is not repaired with another. A NaN fails the
                    // comparison and is left out as well.
                    if (std::fabs(q - mean) < limit) {
                        s += q;
                        ++k;
                    }
                }
            }
            // Where no neighbour qualifies the box becomes 0, whereas deglitch would keep the old
            // value.
            c = k > 0 ? s / k : 0.0;
        }
        setProcBox(cx, cy, c);
    } while (grid.next());
    if (useProc)
        genImg();
}

// Stores a final processed value and widens the processed range. The range must have been set
// inside out before the pass; NaN fills the box but leaves the range alone.
void Analyzed2DRes::setProcBox(qint64 cx, qint64 cy, double v)
{
    if (v < procMin)
        procMin = v;
    if (v > procMax)
        procMax = v;
    fillBox(proc.get(), cx, cy, grid.hw, grid.hh, v);
}

// Makes the processed values the measured ones, so that a further deglitch pass builds on them.
// The range moves along with the values, but the positions of the extremes and the image are not
// updated here.
void Analyzed2DRes::copyProc2Data()
{
    if (!data || !proc)
        return;
    std::memcpy(data.get(), proc.get(), size_t(cells) * sizeof(double));
    min = procMin;
    max = procMax;
}

void Analyzed2DRes::setFixedScale(bool f)
{
    fixedScale = f;
    genImg();
    // genImg returns before setting the contrast range when the map is empty or memory runs out,
    // so the range is set here as well.
    contrast.setScaleRange(displayMin(), displayMax());
}

void Analyzed2DRes::setScale(double lo, double hi)
{
    scaleMin = lo;
    scaleMax = hi;
    // Passing the current flag leaves the mode as it is and redraws with the new limits.
    setFixedScale(fixedScale);
}

// Makes this map an independent copy of src, with its own arrays and image buffer. If src has no
// image, only the settings and ranges are taken and the arrays stay empty. Capturing null or
// itself does nothing.
void Analyzed2DRes::captureFrom(const Analyzed2DRes *src)
{
    if (!src || src == this)
        return;
    number = src->number;
    name = src->name;
    kind = src->kind;
    unit = src->unit;
    grid = src->grid;
    hasImg = src->hasImg;
    format = src->format;
    contrast.copyContrast(src->contrast);
    contrast.setScaleRange(src->contrast.scaleMin(), src->contrast.scaleMax());
    count = src->count;
    min = src->min;
    max = src->max;
    minAt = src->minAt;
    maxAt = src->maxAt;
    scaleMin = src->scaleMin;
    scaleMax = src->scaleMax;
    fixedScale = src->fixedScale;
    procMin = src->procMin;
    procMax = src->procMax;
    useProc = src->useProc;
    deglitchFactor = src->deglitchFactor;
    deglitchRatio = src->deglitchRatio;
    filled = src->filled;
    discardImage();
    data.reset();
    proc.reset();
    cells = 0;
    if (!hasImg)
        return;
    try {
        if (src->data) {
            data.reset(new double[size_t(src->cells)]);
            std::memcpy(data.get(), src->data.get(), size_t(src->cells) * sizeof(double));
        }
        if (src->proc) {
            proc.reset(new double[size_t(src->cells)]);
            std::memcpy(proc.get(), src->proc.get(), size_t(src->cells) * sizeof(double));
        }
        cells = src->cells;
        if (src->imgBits && src->picture) {
            imgBits.reset(new uchar[size_t(src->bitsBytes)]);
            std::memcpy(imgBits.get(), src->imgBits.get(), size_t(src->bitsBytes));
            bitsBytes = src->bitsBytes;
            const QImage &from = *src->picture;
            // The new image is laid over the copied buffer, not over the source's, so it remains
            // valid when src redraws or is destroyed. It takes the source's bytes per line because
            // the bytes were copied with that row layout.
            picture = std::make_unique<QImage>(
                imgBits.get(), from.width(), from.height(), from.bytesPerLine(), from.format());
        } else if (src->picture) {
            picture = std::make_unique<QImage>();
        }
    } catch (const std::bad_alloc &) {
        discardImage();
        data.reset();
        proc.reset();
        cells = 0;
        hasImg = false;
        qDebug().noquote() << QStringLiteral("Out of memory capturing map %1").arg(name);
    }
}

// Writes the measured values, never the processed ones, whatever is on display; the description is
// labelled to match. With xyv each grid point gets a line of centre x, centre y and value,
// otherwise each grid row becomes one line of values.
bool Analyzed2DRes::saveAsText(const QString &path, bool csv, bool xyv) const
{
    // Every grid point as laid is written, so a grid far larger than the image would make a
    // file without end.
    if (grid.points() > maxPixels) {
        qDebug().noquote() << QStringLiteral("Map %1: more than %2 grid points, not saved as %3")
                                  .arg(name)
                                  .arg(maxPixels)
                                  .arg(path);
        return false;
    }
    SafeFile file(path);
    if (!file.open()) {
        qDebug().noquote() << QStringLiteral("Can't open") << path;
        return false;
    }
    QTextStream out(file.device());
    // Comment lines that numpy.loadtxt, pandas and gnuplot skip; the data lines follow as they
    // always were.
    for (const QString &line : description(false))
        out << "# " << line << '\n';
    out << "# layout=" << (xyv ? "points" : "table") << '\n';
    const QString separator = csv ? QStringLiteral(",") : QStringLiteral(" ");
    const qint64 columns = grid.columns();
    const qint64 rows = grid.rows();
    for (qint64 l = 0; l < rows; ++l) {
        const qint32 cy = grid.centreY(l);
        // In a table the line break comes before each row and one more follows the last, so a
        // blank line separates the header from the values.
        if (!xyv)
            out << '\n';
        for (qint64 k = 0; k < columns; ++k) {
            const qint32 cx = grid.centreX(k);
            // A box centred off the image has no value: "nan".
            const double v = pointAt(data.get(), cx, cy);
            if (xyv)
                out << cx << separator << cy << separator << sixDigits(v) << '\n';
            else
                out << (k > 0 ? separator : QString()) << sixDigits(v);
        }
    }
    if (!xyv)
        out << '\n';
    // Success is reported from the commit, not from the individual writes above.
    return file.commit(out);
}
