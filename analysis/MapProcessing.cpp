// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/MapProcessing.h"

#include "analysis/Analyzed2DRes.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>

namespace MapProcessing {

// Only the case is folded, so a word with surrounding blanks matches nothing and gives nullopt.
std::optional<Op> opNamed(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("sub"))
        return Op::Sub;
    if (n == QLatin1String("div"))
        return Op::Div;
    if (n == QLatin1String("mask"))
        return Op::Mask;
    return std::nullopt;
}

AnalyzeCond wholeMapGrid(const Analyzed2DRes &map)
{
    return AnalyzeCond(
        map.width(), map.height(), 0, 0, QRectF(0, 0, map.width(), map.height()), -1, -1);
}

// The first failing check gives the text. The maps are compared with each other before the grid,
// so the last check needs to look at map1 alone.
QString obstacle(const Analyzed2DRes &map1, const Analyzed2DRes &map2, const AnalyzeCond &grid)
{
    if (!map1.hasImg || !map1.holdsData())
        return QStringLiteral("Map 1 holds no map: load or capture one");
    if (!map2.hasImg || !map2.holdsData())
        return QStringLiteral("Map 2 holds no map: load or capture one");
    if (map1.width() != map2.width() || map1.height() != map2.height())
        return QStringLiteral("Map 1 is %1 x %2, Map 2 is %3 x %4")
            .arg(map1.width())
            .arg(map1.height())
            .arg(map2.width())
            .arg(map2.height());
    if (map1.width() != grid.imgW || map1.height() != grid.imgH)
        return QStringLiteral("the maps are %1 x %2, the images are %3 x %4")
            .arg(map1.width())
            .arg(map1.height())
            .arg(grid.imgW)
            .arg(grid.imgH);
    return QString();
}

// A negative half size counts as its magnitude. A single NaN pixel in the box makes the whole sum
// NaN.
double boxSum(const Analyzed2DRes &map, int cx, int cy, int hw, int hh)
{
    // Only the part of the box inside the map is visited: a box as wide as an int allows must
    // not walk over billions of outside pixels.
    const qint64 ahw = std::abs(qint64(hw));
    // Widening to 64 bits comes before abs, since the magnitude of the smallest int does not fit
    // an int.
    const qint64 ahh = std::abs(qint64(hh));
    // On a map 10 wide, cx 8 with hw 3 gives columns 5 to 9. A box wholly outside, such as cx 20,
    // gives 17 to 9, so the loop does not run and the sum is 0.
    const qint64 xs = std::max<qint64>(0, cx - ahw);
    const qint64 xe = std::min<qint64>(map.width() - 1, cx + ahw);
    const qint64 ys = std::max<qint64>(0, cy - ahh);
    const qint64 ye = std::min<qint64>(map.height() - 1, cy + ahh);
    double sum = 0.0;
    for (qint64 y = ys; y <= ye; ++y)
        for (qint64 x = xs; x <= xe; ++x)
            sum += map.valueAt(int(x), int(y));
    return sum;
}

double combine(Op op, double a, double b)
{
    // In Mask a NaN b fails the comparison and gives 0, while in Sub and Div it passes through to
    // the result.
    switch (op) {
    case Op::Div:
        return b == 0.0 ? 1.0 : a / b;
    case Op::Mask:
        return b > 0.0 ? a : 0.0;
    case Op::Sub:
        break;
    }
    return a - b;
}

void process(const Analyzed2DRes &map1, const Analyzed2DRes &map2, Op op, const AnalyzeCond &grid,
    Analyzed2DRes &out)
{
    // With no box over the image there is nothing to combine; the earlier result is kept.
    if (grid.boxesInImage() == 0) {
        qDebug().noquote() << QStringLiteral(
            "Maps not processed: no box of the area lies in the image");
        return;
    }
    if (!out.prepare(grid))
        return;
    // Indexed by the value of op, so the order must follow the enumerators of Op.
    static const char *const names[] = { "sub", "div", "mask" };
    // Mask keeps values of map1 and so its unit. For the others, differing units leave the unit
    // empty; with equal ones a quotient has none and a difference keeps theirs.
    out.describe(QStringLiteral("processed (%1 of %2 and %3)")
                     .arg(QLatin1String(names[int(op)]), map1.name, map2.name),
        op == Op::Mask               ? map1.unit
            : map1.unit != map2.unit ? QString()
            : op == Op::Div          ? QStringLiteral("none")
                                     : map1.unit);
    // The walk moves through the grid by changing its own position, so it works on a copy of the
    // const grid.
    AnalyzeCond walk = grid;
    walk.reset();
    do {
        // The operation is applied to the two sums, not pixel by pixel: Div gives a ratio of sums,
        // and Mask keeps or drops the whole box.
        const double v = combine(op, boxSum(map1, walk.cx, walk.cy, walk.hw, walk.hh),
            boxSum(map2, walk.cx, walk.cy, walk.hw, walk.hh));
        out.setData(walk.cx, walk.cy, walk.hw, walk.hh, v);
        qDebug() << walk.cx << walk.cy << v << out.valueAt(walk.cx, walk.cy) << walk.hw << walk.hh
                 << walk.imgW << walk.imgH;
    } while (walk.next());
}

} // namespace MapProcessing
