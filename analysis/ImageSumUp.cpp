// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/ImageSumUp.h"

#include "analysis/Analyzed2DRes.h"

#include <QDebug>

#include <algorithm>

namespace ImageSumUp {

// Adds up box sums of chosen frames into a map, one grid box at a time. run prepares the map,
// walks a copy of the grid and asks boxTotal for each box, where the ranges are first clipped to
// the stack. The other functions turn field texts into ranges and serve the list of ranges.
FrameRange rangeFromTexts(const QString &from, const QString &to)
{
    return { from.toInt(nullptr, 10), to.toInt(nullptr, 10) };
}

QString entryText(const FrameRange &range)
{
    return QStringLiteral("%1-%2").arg(range.from).arg(range.to);
}

int currentAfterRemoval(int removed, int remaining)
{
    if (remaining <= 0)
        return -1;
    // With 3 entries left, removing 0 gives 0 and removing 2 gives 1.
    return std::clamp(removed - 1, 0, remaining - 1);
}

double boxTotal(
    const FrameList &i1, const QVector<FrameRange> &ranges, int x, int y, int hw, int hh)
{
    double sum = 0.0;
    for (const FrameRange &r : ranges) {
        // Only the part of a range inside the stack is walked, so a range of a huge number of
        // frames costs no more than the stack.
        const int first = std::max(r.from, 0);
        const int end = std::min(r.to, int(i1.size()));
        for (int j = first; j < end; ++j)
            sum += i1.at(j)->boxSum(x, y, hw, hh);
    }
    return sum;
}

qint64 framesSummed(const QVector<FrameRange> &ranges, int stackSize)
{
    qint64 n = 0;
    // A reversed range comes out negative and counts 0; -3 to 4 counts 4 in a stack of 10.
    for (const FrameRange &r : ranges)
        n += std::max(0, std::min(r.to, stackSize) - std::max(r.from, 0));
    return n;
}

bool run(const FrameList &i1, const QVector<FrameRange> &ranges, const AnalyzeCond &grid,
    Analyzed2DRes &map)
{
    if (i1.isEmpty())
        return false;
    if (!map.prepare(grid))
        return false;
    map.describe(QStringLiteral("sum-up"), QString());
    AnalyzeCond walk = grid;
    walk.reset();
    do {
        // Logged before the row's first box is written, so the range covers earlier rows only.
        if (walk.newRow)
            qDebug() << walk.cy << map.min << map.max;
        map.setData(walk.cx, walk.cy, walk.hw, walk.hh,
            boxTotal(i1, ranges, walk.cx, walk.cy, walk.hw, walk.hh));
    } while (walk.next());
    return true;
}

} // namespace ImageSumUp
