// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "analysis/AnalyzeCond.h"

#include <QMetaType>
#include <QString>
#include <QVector>

class Analyzed2DRes;

// The image sum-up: for every box of a scan grid, the raw box sums of chosen I1 frames added
// up into a result map, e.g. the pre-edge frames of a scan for an image with less noise than
// any one of them. It lives beside the other per-pixel runs because it is one (a walk over the
// grid into a map), and so that the frame code does not depend on the map type.
namespace ImageSumUp {

// The frames from ... to - 1 of the I1 stack. Nothing is checked: from >= to is an empty range,
// and indices outside the stack are skipped when summing.
struct FrameRange
{
    int from = 0;
    int to = 0;

    bool operator==(const FrameRange &o) const { return from == o.from && to == o.to; }
};

// The range of the "From" and "To" fields: decimal integers, text that is no number giving 0.
FrameRange rangeFromTexts(const QString &from, const QString &to);
// The list entry of a range, "%1-%2".
QString entryText(const FrameRange &range);
// The index that becomes current after the entry at removed is deleted from a list that has
// remaining entries left: the one before it, or the first; -1 when the list is empty.
int currentAfterRemoval(int removed, int remaining);

// The total of the frames' box sums (raw values, no dark or I0 treatment; positions outside a
// frame add 0) over all ranges in order: a frame in two ranges counts twice.
double boxTotal(
    const FrameList &i1, const QVector<FrameRange> &ranges, int x, int y, int hw, int hh);

// How many frames of a stack of stackSize frames the ranges add (a frame in two ranges twice).
qint64 framesSummed(const QVector<FrameRange> &ranges, int stackSize);

// The sum-up over grid (walked from its first box) into map, which is prepared for the grid
// first; each box's total fills the box. At the first box of each grid row the row's centre y
// and the map's range so far go to the debug log. The map is not rendered. False, and the map
// untouched, when the stack is empty; false too when the map refuses the grid.
bool run(const FrameList &i1, const QVector<FrameRange> &ranges, const AnalyzeCond &grid,
    Analyzed2DRes &map);

} // namespace ImageSumUp

Q_DECLARE_METATYPE(ImageSumUp::FrameRange)
