// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/ProcImage.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>

// Computes edge and binary images and finds the shift that lays one binary image best on another.
// Data runs from edgeImage through binarize into hillClimb, which scores each trial shift with
// scalarProduct. The images made here get their range from updateRange once their data is filled,
// and thresholdAt and sliderAt depend on that range. A shift is what is added to a position in bin
// to reach ref: a spot at (12, 20) in bin and (15, 18) in ref means (3, -2).
void ProcImage::updateRange()
{
    min = std::numeric_limits<double>::max();
    max = std::numeric_limits<double>::min();
    for (double v : data) {
        min = std::min(min, v);
        max = std::max(max, v);
    }
}

namespace Alignment {

ProcImage edgeImage(const TiffData &frame)
{
    ProcImage e;
    e.width = frame.width;
    // A frame may hold fewer rows than its height says; only the rows present are used.
    e.height = int(frame.rows.size()) < frame.height ? int(frame.rows.size()) : frame.height;
    e.data.assign(std::size_t(e.width) * std::size_t(std::max(e.height, 0)), 0.0);
    const int w = e.width;
    const int h = e.height;
    // Stored positions: value() adds the shift back on the way in.
    const auto p = [&](int x, int y) { return frame.value(x + frame.shiftX, y + frame.shiftY); };
    // The outermost rows and columns stay 0: there the zeros around the frame would make the
    // frame's own outline the strongest edge of every image, the same in every frame, and the
    // search would stick at shift 0.
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            const double gx = p(x + 1, y - 1) + p(x + 1, y) + p(x + 1, y + 1) - p(x - 1, y - 1)
                - p(x - 1, y) - p(x - 1, y + 1);
            const double gy = p(x - 1, y + 1) + p(x, y + 1) + p(x + 1, y + 1) - p(x - 1, y - 1)
                - p(x, y - 1) - p(x + 1, y - 1);
            // A vertical step from 10 to 14 between the left and right columns gives gx = 3 * 14 -
            // 3 * 10 = 12 and gy = 0, so 12 is stored.
            e.data[std::size_t(y) * w + x] = std::max(std::abs(gx), std::abs(gy));
        }
    }
    e.updateRange();
    return e;
}

ProcImage binarize(const ProcImage &edge, double threshold)
{
    ProcImage b;
    b.width = edge.width;
    b.height = edge.height;
    b.data.resize(edge.data.size());
    // The comparison is strict: a pixel equal to the threshold becomes 0, so a threshold at the
    // maximum leaves no pixel set.
    std::transform(edge.data.begin(), edge.data.end(), b.data.begin(),
        [threshold](double v) { return threshold < v ? 1.0 : 0.0; });
    b.updateRange();
    return b;
}

double thresholdAt(int slider, double min, double max)
{
    return thresholdAtLevel(slider / 1000.0, min, max);
}

double levelOf(double threshold, double min, double max)
{
    if (!(max > min))
        return 0.0;
    return (threshold - min) / (max - min);
}

double thresholdAtLevel(double level, double min, double max)
{
    return level * (max - min) + min;
}

ProcImage binaryAtLevel(const TiffData &frame, double level)
{
    const ProcImage edge = edgeImage(frame);
    return binarize(edge, thresholdAtLevel(level, edge.min, edge.max));
}

bool isUniform(const ProcImage &image)
{
    // Not from min and max: max starts at the smallest positive double, which an image of
    // zeros keeps.
    return std::adjacent_find(image.data.begin(), image.data.end(), std::not_equal_to<>())
        == image.data.end();
}

bool shiftWithin(QPoint shift, int width, int height)
{
    return std::abs(qint64(shift.x())) < width && std::abs(qint64(shift.y())) < height;
}

int sliderAt(double threshold, double min, double max)
{
    if (!(max > min))
        return 0;
    // Truncates and does not clamp: in the range 2 to 10, threshold 5 gives 375, and 11 gives
    // 1125.
    return int((threshold - min) / (max - min) * 1000.0);
}

double scalarProduct(const ProcImage &bin, const ProcImage &ref, int sx, int sy)
{
    // Only the rows and columns whose partner lies inside ref take part.
    const int x0 = std::max(0, -sx);
    // For two images 10 wide, sx = 3 pairs columns 0 to 6 of bin with 3 to 9 of ref, and sx = -3
    // pairs 3 to 9 with 0 to 6.
    const int x1 = std::min(bin.width, ref.width - sx);
    const int y0 = std::max(0, -sy);
    const int y1 = std::min(bin.height, ref.height - sy);
    double br = 0.0;
    double bb = 0.0;
    double rr = 0.0;
    for (int y = y0; y < y1; ++y) {
        const double *b = &bin.data[std::size_t(y) * bin.width];
        const double *r = &ref.data[std::size_t(y + sy) * ref.width + sx];
        for (int x = x0; x < x1; ++x) {
            br += b[x] * r[x];
            bb += b[x] * b[x];
            rr += r[x] * r[x];
        }
    }
    const double norm = bb * rr;
    return norm > 0.0 ? br / std::sqrt(norm) : 0.0;
}

Climb hillClimb(const ProcImage &bin, const ProcImage &ref, QPoint start, int maxSteps)
{
    static const QPoint neighbours[8]
        = { { 1, 1 }, { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 } };
    Climb c;
    c.shift = start;
    c.score = scalarProduct(bin, ref, start.x(), start.y());
    while (true) {
        QPoint best = c.shift;
        double bestScore = c.score;
        for (const QPoint &d : neighbours) {
            const QPoint trial = c.shift + d;
            const double s = scalarProduct(bin, ref, trial.x(), trial.y());
            // Each move must raise the score, so the climb cannot circle. On a plateau, such as a
            // start where no edges meet and all scores are 0, it ends at once.
            if (s > bestScore) {
                bestScore = s;
                best = trial;
            }
        }
        if (best == c.shift)
            return c;
        // Tested only after a better neighbour was found, so a maximum reached with exactly
        // maxSteps moves is not reported as stopped.
        if (c.steps >= maxSteps) {
            c.stoppedAtLimit = true;
            return c;
        }
        c.shift = best;
        c.score = bestScore;
        ++c.steps;
    }
}

int defaultStepLimit(const ProcImage &bin)
{
    return bin.width + bin.height;
}

void setFrameShift(TiffData &frame, int dx, int dy)
{
    if (frame.shiftX == dx && frame.shiftY == dy)
        return;
    frame.shiftX = dx;
    frame.shiftY = dy;
    // With the scale's contrast of now, as a picture made now would have; made when shown.
    frame.followScale();
}

void clearShifts(const FrameList &frames)
{
    for (TiffData *frame : frames)
        setFrameShift(*frame, 0, 0);
}

} // namespace Alignment
