// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowPlacement.h"

#include <algorithm>
#include <tuple>

namespace WindowPlacement {

namespace {

qint64 overlap(const QRect &a, const QRect &b)
{
    const QRect c = a.intersected(b);
    return c.isEmpty() ? 0 : qint64(c.width()) * c.height();
}

} // namespace

QRect within(const QRect &frame, const QRect &available)
{
    const QSize size = frame.size().boundedTo(available.size());
    const int x = std::clamp(frame.left(), available.left(), available.right() - size.width() + 1);
    const int y = std::clamp(frame.top(), available.top(), available.bottom() - size.height() + 1);
    return QRect(QPoint(x, y), size);
}

QRect besideMain(const QRect &main, const QRect &image, QSize size, const QRect &available,
    const QVector<QRect> &others)
{
    size = size.boundedTo(available.size());
    // Each side is tried at the main window's edge, at the screen's edge and just past every
    // window already open, so that tool windows stack beside each other before over each other.
    QVector<int> tops = { main.top(), available.top() };
    QVector<int> lefts = { main.left(), available.left() };
    for (const QRect &o : others) {
        tops.append(o.bottom() + 1 + gap);
        lefts.append(o.right() + 1 + gap);
    }
    QVector<QRect> candidates;
    for (int y : tops) // right of the main window
        candidates.append(QRect(QPoint(main.right() + 1 + gap, y), size));
    for (int x : lefts) // below it
        candidates.append(QRect(QPoint(x, main.bottom() + 1 + gap), size));
    for (int y : tops) // at the screen's right edge
        candidates.append(QRect(QPoint(available.right() + 1 - size.width(), y), size));
    for (int y : tops) // left of the main window
        candidates.append(QRect(QPoint(main.left() - gap - size.width(), y), size));

    QRect best;
    std::tuple<qint64, qint64, qint64> bestCost;
    for (const QRect &c : candidates) {
        const QRect r = within(c, available);
        qint64 onOthers = 0;
        for (const QRect &o : others)
            onOthers += overlap(r, o);
        const auto cost = std::make_tuple(overlap(r, image), overlap(r, main), onOthers);
        // The first of equal candidates wins: the order above is the order of preference.
        if (best.isNull() || cost < bestCost) {
            best = r;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace WindowPlacement
