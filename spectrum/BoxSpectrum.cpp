// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/BoxSpectrum.h"

#include "spectrum/XafsSpectrum.h"

#include <QPoint>
#include <QtConcurrent>
#include <QtGlobal>

#include <cmath>
#include <vector>

namespace BoxSpectrum {

namespace {

// Turns stacks of frames into curves by summing the pixels of a box around a position in each
// frame and, for absorption, relating that sum to an incoming intensity. spectrumAt stays at one
// position and walks the frames; rowProfile and columnProfile stay in one frame and walk its
// positions through the shared profile template. Both routes end in absorption() and read the I0
// stack through i0At, but only spectrumAt applies dark levels. Nothing is kept between calls.
double absorption(double i1, double i0, bool fluo)
{
    if (fluo)
        return i1 / i0;
    // The product is positive only when both intensities have the same sign, so the logarithm
    // never sees a zero or negative ratio; other pairs give 1.0. I0 = 200 and I1 = 100 give ln 2,
    // about 0.693.
    return i0 * i1 > 0 ? std::log(i0 / i1) : 1.0;
}

double levelAt(const QVector<double> *levels, int i)
{
    return levels && i < levels->size() ? levels->at(i) : 0.0;
}

bool inside(int x, int y, int width, int height)
{
    return x >= 0 && x < width && y >= 0 && y < height;
}

} // namespace

QString absorptionUnit(bool fluo)
{
    return fluo ? QStringLiteral("I1/I0") : QStringLiteral("ln(I0/I1)");
}

double i0At(const FrameList &i0, double eV, int x, int y, int hw, int vw)
{
    return interpolatedBoxSum(i0, eV, x, y, hw, vw);
}

void spectrumAt(Spectrum &out, const FrameList &i1, const FrameList &i0, int width, int height,
    int x, int y, const BoxSpectrumSettings &s, Spectrum *raw)
{
    // Emptied before the position test, so a position outside the image leaves no points of an
    // earlier call.
    out.clear();
    if (raw)
        raw->clear();
    if (!inside(x, y, width, height))
        return;
    double dark1 = 0;
    double dark0 = 0;
    if (s.dark) {
        // One sum serves all frames: d = 1000 with darkExpTime 50 and i1ExpTime 100 gives dark1 =
        // 2000.
        const double d = s.dark->boxSum(x, y, s.hw, s.vw);
        // A dark frame without an exposure time cannot be scaled; it is taken as it is rather
        // than turning every value into an infinity.
        dark1 = s.darkExpTime != 0 ? d / s.darkExpTime * s.i1ExpTime : d;
        dark0 = s.darkExpTime != 0 ? d / s.darkExpTime * s.i0ExpTime : d;
    }
    // The box counts in full even where it reaches past the image edge, as the dark levels
    // are per pixel. Negative half widths span the same box as positive ones.
    const double n = double(2 * qAbs(qint64(s.vw)) + 1) * double(2 * qAbs(qint64(s.hw)) + 1);
    const bool totalI0 = s.totalI0 && !s.totalI0->isEmpty();
    // The absorption of frame i, and its raw I1 box sum in sum1.
    auto valueAt = [&](int i, double &sum1) {
        const TiffData *frame = i1.at(i);
        // The levels are means per pixel, hence the factor n: hw = 1 and vw = 2 give n = 15, so a
        // level of 4 takes off 60.
        const double off1 = dark1 + n * levelAt(s.i1DarkLevels, i);
        const double off0 = dark0 + n * levelAt(s.i0DarkLevels, i);
        double intensity0 = n;
        if (s.useI0)
            intensity0 = i0At(i0, frame->energy, x, y, s.hw, s.vw) - off0;
        // Tested last, so this curve overrides the I0 stack; its values are used without
        // subtracting off0.
        if (totalI0) {
            const Spectrum &curve = s.totalI0->i0;
            intensity0 = i < curve.size() ? curve.yAt(i) : 0.0;
        }
        // Stored before off1 is subtracted, which keeps the raw curve free of dark treatment.
        sum1 = frame->boxSum(x, y, s.hw, s.vw);
        return absorption(sum1 - off1, intensity0, s.fluo);
    };
    const int count = i1.size();
    out.reserve(count);
    if (raw)
        raw->reserve(count);
    // Below this many frames a second thread costs more than it saves.
    constexpr int splitFrom = 64;
    if (!s.helper || count < splitFrom) {
        for (int i = 0; i < count; ++i) {
            double sum1 = 0;
            const double v = valueAt(i, sum1);
            if (raw)
                raw->append(i1.at(i)->energy, sum1);
            out.append(i1.at(i)->energy, v);
        }
        return;
    }
    // Appending depends on order and updates shared extremes, so the threads write to separate
    // slots instead.
    std::vector<double> values(static_cast<size_t>(count));
    std::vector<double> sums(static_cast<size_t>(count));
    auto fill = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            values[size_t(i)] = valueAt(i, sums[size_t(i)]);
    };
    const int half = count / 2;
    QFuture<void> second = QtConcurrent::run(s.helper, fill, half, count);
    fill(0, half);
    // The helper's task refers to locals of this call, so it must end before they are read or go
    // out of scope.
    second.waitForFinished();
    for (int i = 0; i < count; ++i) {
        if (raw)
            raw->append(i1.at(i)->energy, sums[size_t(i)]);
        out.append(i1.at(i)->energy, values[size_t(i)]);
    }
}

Spectrum spectrumAt(const FrameList &i1, const FrameList &i0, int width, int height, int x, int y,
    const BoxSpectrumSettings &s)
{
    Spectrum out;
    spectrumAt(out, i1, i0, width, height, x, y, s);
    return out;
}

Spectrum rawSpectrumAt(const FrameList &i1, int width, int height, int x, int y, int hw, int vw)
{
    Spectrum out;
    if (!inside(x, y, width, height))
        return out;
    out.reserve(i1.size());
    for (const TiffData *frame : i1)
        out.append(frame->energy, frame->boxSum(x, y, hw, vw));
    return out;
}

namespace {

// point(i) is the image position of the i-th value, abscissa(i) where it stands.
template<class Point, class Abscissa>
Spectrum profile(const TiffData *frame, bool isI1, const FrameList &i0, int count, int hw, int vw,
    bool fluo, Point point, Abscissa abscissa)
{
    Spectrum out;
    if (!frame)
        return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QPoint p = point(i);
        double v = frame->boxSum(p.x(), p.y(), hw, vw);
        if (isI1)
            v = absorption(v, i0At(i0, frame->energy, p.x(), p.y(), hw, vw), fluo);
        out.append(abscissa(i), v);
    }
    return out;
}

} // namespace

Spectrum rowProfile(const TiffData *frame, bool isI1, const FrameList &i0, int width, int height,
    int y, int hw, int vw, bool fluo)
{
    // Only the fixed coordinate needs a test; the running one stays within 0 to width - 1.
    if (y < 0 || y >= height)
        return Spectrum();
    return profile(
        frame, isI1, i0, width, hw, vw, fluo, [y](int i) { return QPoint(i, y); },
        [](int i) { return double(i); });
}

Spectrum columnProfile(const TiffData *frame, bool isI1, const FrameList &i0, int width, int height,
    int x, int hw, int vw, bool fluo)
{
    if (x < 0 || x >= width)
        return Spectrum();
    // With height 100, row 0 lands at 100 and row 99 at 1, so this curve's x descends and does not
    // suit lookups that need ascending x.
    return profile(
        frame, isI1, i0, height, hw, vw, fluo, [x](int i) { return QPoint(x, i); },
        [height](int i) { return double(height - i); });
}

} // namespace BoxSpectrum
