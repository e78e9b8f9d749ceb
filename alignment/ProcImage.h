// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QPoint>

#include <limits>
#include <vector>

// A double image of the alignment processor (edge, binary or reference image), row-major,
// with its value range. The range starts empty (min the largest double, max the smallest
// positive normal double) until updateRange has seen the data.
struct ProcImage
{
    std::vector<double> data;
    int width = 0;
    int height = 0;
    double min = std::numeric_limits<double>::max();
    double max = std::numeric_limits<double>::min();

    bool isEmpty() const { return data.empty(); }
    bool sameSize(const ProcImage &other) const
    {
        return width == other.width && height == other.height;
    }
    double at(int x, int y) const { return data[std::size_t(y) * width + x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    void updateRange();
};

namespace Alignment {

// The larger of the horizontal and vertical 3 × 3 gradient magnitudes at every pixel, 0 in the
// outermost rows and columns, so that a flat frame has no edge at all. The frame's stored samples
// are read without its alignment shift, so that a shift found against a reference is the frame's
// absolute shift, whatever it had.
ProcImage edgeImage(const TiffData &frame);
// 1 where threshold < edge value, else 0.
ProcImage binarize(const ProcImage &edge, double threshold);
// The threshold slider runs 0 ... 1000 over the edge image's min ... max.
double thresholdAt(int slider, double min, double max);
// The slider position of a threshold; 0 when min equals max.
int sliderAt(double threshold, double min, double max);
// A threshold as a level of the edge range: 0 at min, 1 at max (0 when min equals max), and
// back. Frames of one scan differ in brightness (the absorption edge darkens the later ones),
// so a threshold carried from frame to frame is carried as its level.
double levelOf(double threshold, double min, double max);
double thresholdAtLevel(double level, double min, double max);
// The binary image of frame's edges at the level of their own range.
ProcImage binaryAtLevel(const TiffData &frame, double level);
// All one value (all edges or none): nothing to align on.
bool isUniform(const ProcImage &image);
// A shift leaves at least one column and one row of a width x height frame in the picture;
// larger ones make no sense and are refused.
bool shiftWithin(QPoint shift, int width, int height);

// Normalised scalar product of bin at (x, y) with ref at (x + sx, y + sy) over the pixels
// where both exist; 0 when either side has no weight there.
double scalarProduct(const ProcImage &bin, const ProcImage &ref, int sx, int sy);

struct Climb
{
    QPoint shift;
    double score = 0.0;
    int steps = 0;
    bool stoppedAtLimit = false; // the step limit ended it, not a local maximum
};

// Hill climb from start over the eight neighbouring shifts (first strictly better one among
// equals wins) until no neighbour beats the score, or maxSteps moves have been made. The limit
// keeps a surface with a long ridge from walking without end; a caller without an opinion
// passes defaultStepLimit.
Climb hillClimb(const ProcImage &bin, const ProcImage &ref, QPoint start, int maxSteps);
int defaultStepLimit(const ProcImage &bin);

// A frame looked at through the shift (dx, dy) in pixels; its display image follows.
void setFrameShift(TiffData &frame, int dx, int dy);
// Every frame back to shift (0, 0).
void clearShifts(const FrameList &frames);

} // namespace Alignment
