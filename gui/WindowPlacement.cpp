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
    const QVector<QRect> &others, QSize minimum)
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

    minimum = minimum.isEmpty() ? size : minimum.boundedTo(size);
    QVector<QRect> places;
    for (const QRect &c : candidates) {
        const QRect r = within(c, available);
        places.append(r);
        // The same place cut short of the image and of each window it covers, on the side
        // where that one begins, when what is left is not below the minimum.
        QVector<QRect> obstacles = others;
        obstacles.prepend(image);
        for (const QRect &o : obstacles) {
            if (!r.intersects(o))
                continue;
            if (o.top() > r.top() && o.top() - gap - r.top() >= minimum.height())
                places.append(QRect(r.left(), r.top(), r.width(), o.top() - gap - r.top()));
            if (o.bottom() < r.bottom() && r.bottom() - o.bottom() - gap >= minimum.height())
                places.append(QRect(
                    r.left(), o.bottom() + 1 + gap, r.width(), r.bottom() - o.bottom() - gap));
            if (o.left() > r.left() && o.left() - gap - r.left() >= minimum.width())
                places.append(QRect(r.left(), r.top(), o.left() - gap - r.left(), r.height()));
            if (o.right() < r.right() && r.right() - o.right() - gap >= minimum.width())
                places.append(
                    QRect(o.right() + 1 + gap, r.top(), r.right() - o.right() - gap, r.height()));
        }
    }

    QRect best;
    std::tuple<qint64, qint64, qint64, qint64> bestCost;
    const qint64 whole = qint64(size.width()) * size.height();
    for (const QRect &r : places) {
        qint64 onOthers = 0;
        for (const QRect &o : others)
            onOthers += overlap(r, o);
        const qint64 lost = whole - qint64(r.width()) * r.height();
        const auto cost = std::make_tuple(overlap(r, image), overlap(r, main), onOthers, lost);
        // The first of equal candidates wins: the order above is the order of preference.
        if (best.isNull() || cost < bestCost) {
            best = r;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace WindowPlacement
