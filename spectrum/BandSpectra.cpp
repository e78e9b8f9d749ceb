// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/BandSpectra.h"

#include "acquisition/FrameFill.h"
#include "spectrum/XafsSpectrum.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// The same expressions as the one-box path (BoxSpectrum, interpolatedBoxSum), so that every
// value comes out of the same operations on the same numbers.
double absorption(double i1, double i0, bool fluo)
{
    if (fluo)
        return i1 / i0;
    return i0 * i1 > 0 ? std::log(i0 / i1) : 1.0;
}

double levelAt(const QVector<double> *levels, int i)
{
    return levels && i < levels->size() ? levels->at(i) : 0.0;
}

// The band's values of one box take frames doubles; the band keeps within this.
constexpr qint64 valueBudget = qint64(1) << 20;

// Columns of the running sums at most: 512 KiB of sums; wider bands sum box by box.
constexpr qint64 maxRunningSpan = qint64(1) << 16;

// single: every box one column wide (c0[k] == c1[k]).
template<class T>
void sumsOfType(const TiffData &f, qint64 r0, qint64 r1, const qint64 *c0, const qint64 *c1,
    int first, int last, bool single, double *out, std::vector<std::uint64_t> &sums)
{
    const auto row = [&](qint64 r) { return static_cast<const T *>(f.rows[size_t(r)].get()); };
    if constexpr (!std::is_integral_v<T>) {
        // Each box's chain of additions in the one-box order: rows top to bottom, each row
        // left to right, starting from 0.
        for (int k = first; k < last; ++k)
            out[k] = 0.0;
        for (qint64 r = r0; r <= r1; ++r) {
            const T *p = row(r);
            for (int k = first; k < last; ++k) {
                double a = out[k];
                for (qint64 c = c0[k]; c <= c1[k]; ++c)
                    a += double(p[c]);
                out[k] = a;
            }
        }
    } else if (single) {
        // One column per box: the sum of one sample per row.
        if (r0 == r1) {
            const T *p = row(r0);
            for (int k = first; k < last; ++k)
                out[k] = double(std::uint64_t(p[c0[k]]));
            return;
        }
        sums.assign(size_t(last), 0);
        std::uint64_t *acc = sums.data();
        for (qint64 r = r0; r <= r1; ++r) {
            const T *p = row(r);
            for (int k = first; k < last; ++k)
                acc[k] += std::uint64_t(p[c0[k]]);
        }
        for (int k = first; k < last; ++k)
            out[k] = double(acc[k]);
    } else {
        const int n = last - first;
        const qint64 width = c1[first] - c0[first] + 1;
        const qint64 begin = c0[first];
        const qint64 span = c1[last - 1] + 1 - begin;
        // Boxes that overlap along the row share their columns: a running sum over the
        // columns' sums gives every box sum as the difference of two of its values. Integer
        // sums are exact (modulo 2^64, like the one-box sum), so the order does not matter.
        if (2 * span < qint64(n) * width && span <= maxRunningSpan) {
            sums.assign(size_t(span) + 1, 0);
            std::uint64_t *run = sums.data();
            for (qint64 r = r0; r <= r1; ++r) {
                const T *p = row(r) + begin;
                for (qint64 j = 0; j < span; ++j)
                    run[j + 1] += std::uint64_t(p[j]);
            }
            for (qint64 j = 0; j < span; ++j)
                run[j + 1] += run[j];
            for (int k = first; k < last; ++k)
                out[k] = double(run[c1[k] + 1 - begin] - run[c0[k] - begin]);
            return;
        }
        sums.assign(size_t(last), 0);
        std::uint64_t *acc = sums.data();
        for (qint64 r = r0; r <= r1; ++r) {
            const T *p = row(r);
            for (int k = first; k < last; ++k) {
                std::uint64_t s = 0;
                for (qint64 c = c0[k]; c <= c1[k]; ++c)
                    s += std::uint64_t(p[c]);
                acc[k] += s;
            }
        }
        for (int k = first; k < last; ++k)
            out[k] = double(acc[k]);
    }
}

// Asks for the cache lines of frame f under the band of boxes at (xs[k], y), k < count, so
// that they arrive while the frame before is summed: every frame's rows lie elsewhere in
// memory, and the band's few lines of each would otherwise be waited for one frame at a time.
void prefetchBand(const TiffData &f, int y, const qint32 *xs, int count, int hw, int vw)
{
    if (count <= 0)
        return;
    const qint64 ax = qAbs(qint64(hw));
    const qint64 ay = qAbs(qint64(vw));
    const qint64 r0 = qMax<qint64>(y - ay - f.shiftY, 0);
    const qint64 r1 = qMin<qint64>(y + ay - f.shiftY, qint64(f.rows.size()) - 1);
    const qint64 c0 = qMax<qint64>(xs[0] - ax - f.shiftX, 0);
    const qint64 c1 = qMin<qint64>(xs[count - 1] + ax - f.shiftX, qint64(f.width) - 1);
    if (r0 > r1 || c0 > c1)
        return;
    const qint64 bytes = TiffData::bytesPerSample(f.dataType);
    // At most this much of each row: more would only push out what is being summed.
    const qint64 end = std::min((c1 + 1) * bytes, c0 * bytes + 4096);
    for (qint64 r = r0; r <= r1; ++r) {
        const char *p = static_cast<const char *>(f.rows[size_t(r)].get());
        for (qint64 b = c0 * bytes; b < end; b += 64)
            __builtin_prefetch(p + b);
        __builtin_prefetch(p + end - 1);
    }
}

} // namespace

int BandSpectra::maxBoxes(int frames)
{
    const qint64 perBox = qint64(std::max(frames, 1)) * qint64(sizeof(double));
    return int(std::clamp<qint64>(valueBudget / perBox, 16, 4096));
}

void BandSpectra::Columns::update(const TiffData &f, const qint32 *xs, int count, int hw)
{
    if (valid && width == f.width && shiftX == f.shiftX && c0.size() == size_t(count))
        return;
    const qint64 ax = qAbs(qint64(hw));
    width = f.width;
    shiftX = f.shiftX;
    valid = true;
    c0.resize(size_t(count));
    c1.resize(size_t(count));
    first = count;
    last = 0;
    for (int k = 0; k < count; ++k) {
        c0[size_t(k)] = qMax<qint64>(xs[k] - ax - f.shiftX, 0);
        c1[size_t(k)] = qMin<qint64>(xs[k] + ax - f.shiftX, qint64(f.width) - 1);
        if (c0[size_t(k)] <= c1[size_t(k)]) {
            first = std::min(first, k);
            last = k + 1;
        }
    }
}

void BandSpectra::boxSums(const TiffData &f, int y, const qint32 *xs, int count, int hw, int vw,
    double *out, Columns &columns, std::vector<std::uint64_t> &sums)
{
    const qint64 ay = qAbs(qint64(vw));
    const qint64 r0 = qMax<qint64>(y - ay - f.shiftY, 0);
    const qint64 r1 = qMin<qint64>(y + ay - f.shiftY, qint64(f.rows.size()) - 1);
    columns.update(f, xs, count, hw);
    const int first = columns.first;
    const int last = columns.last;
    if (first >= last || r0 > r1) {
        std::fill(out, out + count, 0.0);
        return;
    }
    std::fill(out, out + first, 0.0);
    std::fill(out + last, out + count, 0.0);
    withSampleType(f.dataType, [&](auto typed) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
        sumsOfType<T>(
            f, r0, r1, columns.c0.data(), columns.c1.data(), first, last, hw == 0, out, sums);
        return 0;
    });
}

const double *BandSpectra::i0Sums(int k)
{
    ++i0Clock;
    int slot = 0;
    for (int j = 0; j < i0Slots; ++j) {
        if (i0Index[j] == k) {
            i0Used[j] = i0Clock;
            return i0Cache[j].data();
        }
        if (i0Used[j] < i0Used[slot])
            slot = j;
    }
    // The least recently used slot gives way, never the one asked for just before.
    i0Index[slot] = k;
    i0Used[slot] = i0Clock;
    i0Cache[slot].resize(size_t(boxes));
    boxSums(*i0Frames->at(k), bandY, bandXs, boxes, hw, vw, i0Cache[slot].data(), columns, scratch);
    return i0Cache[slot].data();
}

void BandSpectra::compute(const FrameList &i1, const FrameList &i0, int width, int height,
    const BoxSpectrumSettings &s, int y, const qint32 *xs, int count)
{
    frames = i1.size();
    boxes = count;
    hw = s.hw;
    vw = s.vw;
    bandY = y;
    bandXs = xs;
    i0Frames = &i0;
    columns.valid = false;
    for (int j = 0; j < i0Slots; ++j) {
        i0Index[j] = -1;
        i0Used[j] = 0;
    }
    i0Clock = 0;
    inImage.assign(size_t(count), 0);
    bool any = false;
    for (int k = 0; k < count; ++k) {
        inImage[size_t(k)] = xs[k] >= 0 && xs[k] < width && y >= 0 && y < height;
        any = any || inImage[size_t(k)];
    }
    if (!any)
        return;
    values.resize(size_t(count) * size_t(frames));
    energies.resize(size_t(frames));
    sum1.resize(size_t(count));
    dark1.assign(size_t(count), 0.0);
    dark0.assign(size_t(count), 0.0);
    if (s.dark) {
        for (int k = 0; k < count; ++k) {
            if (!inImage[size_t(k)])
                continue;
            const double d = s.dark->boxSum(xs[k], y, s.hw, s.vw);
            dark1[size_t(k)] = s.darkExpTime != 0 ? d / s.darkExpTime * s.i1ExpTime : d;
            dark0[size_t(k)] = s.darkExpTime != 0 ? d / s.darkExpTime * s.i0ExpTime : d;
        }
    }
    const double n = double(2 * qAbs(qint64(s.vw)) + 1) * double(2 * qAbs(qint64(s.hw)) + 1);
    const bool totalI0 = s.totalI0 && !s.totalI0->isEmpty();
    // The I0 box sums only count where no total-I0 curve replaces them.
    const bool useI0 = s.useI0 && !totalI0;
    for (int i = 0; i < frames; ++i) {
        const TiffData *frame = i1.at(i);
        if (i + 1 < frames) {
            prefetchBand(*i1.at(i + 1), y, xs, count, s.hw, s.vw);
            if (useI0) {
                const FramePick next = framesAround(i0, i1.at(i + 1)->energy);
                for (int k : { next.a, next.b }) {
                    if (k >= 0)
                        prefetchBand(*i0.at(k), y, xs, count, s.hw, s.vw);
                }
            }
        }
        energies[size_t(i)] = frame->energy;
        boxSums(*frame, y, xs, count, s.hw, s.vw, sum1.data(), columns, scratch);
        const double level1 = levelAt(s.i1DarkLevels, i);
        const double level0 = levelAt(s.i0DarkLevels, i);
        double curveI0 = n;
        if (totalI0) {
            const Spectrum &curve = s.totalI0->i0;
            curveI0 = i < curve.size() ? curve.yAt(i) : 0.0;
        }
        FramePick pick;
        const double *sa = nullptr;
        const double *sb = nullptr;
        double ea = 0;
        double eb = 0;
        if (useI0) {
            pick = framesAround(i0, frame->energy);
            if (pick.a >= 0) {
                sa = i0Sums(pick.a);
                ea = i0.at(pick.a)->energy;
            }
            if (pick.b >= 0) {
                sb = i0Sums(pick.b);
                eb = i0.at(pick.b)->energy;
            }
        }
        double *column = values.data() + i;
        for (int k = 0; k < count; ++k) {
            if (!inImage[size_t(k)])
                continue;
            const double off1 = dark1[size_t(k)] + n * level1;
            double intensity0 = curveI0;
            if (useI0) {
                const double off0 = dark0[size_t(k)] + n * level0;
                const double at = !sa ? 1.0
                    : !sb             ? sa[k]
                                      : lineThrough(ea, sa[k], eb, sb[k], frame->energy);
                intensity0 = at - off0;
            }
            column[size_t(k) * size_t(frames)]
                = absorption(sum1[size_t(k)] - off1, intensity0, s.fluo);
        }
    }
}

void BandSpectra::spectrumOf(int k, Spectrum &out) const
{
    out.clear();
    if (k < 0 || k >= boxes || !inImage[size_t(k)])
        return;
    // What appending the points one by one gives (Spectrum::append), without its checks per
    // point: the points, the extremes and the indices of the first extreme values.
    out.points.resize(frames);
    QPointF *p = out.points.data();
    const double *v = values.data() + size_t(k) * size_t(frames);
    double minX = out.minX;
    double maxX = out.maxX;
    double minY = out.minY;
    double maxY = out.maxY;
    for (int i = 0; i < frames; ++i) {
        const double x = energies[size_t(i)];
        const double y = v[i];
        p[i] = QPointF(x, y);
        if (x < minX)
            minX = x;
        if (y < minY) {
            minY = y;
            out.iMinY = i;
        }
        if (x > maxX)
            maxX = x;
        if (y > maxY) {
            maxY = y;
            out.iMaxY = i;
        }
    }
    out.minX = minX;
    out.maxX = maxX;
    out.minY = minY;
    out.maxY = maxY;
}
