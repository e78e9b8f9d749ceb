// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QVector>

// Where a window opens on the screen, as plain rectangles: frame rectangles (with the window
// manager's decorations) in global screen pixels. The program's windows call these when they
// are shown the first time; tests call them with made-up screens.
namespace WindowPlacement {

// Gap between neighbouring windows, pixels.
constexpr int gap = 8;

// The frame rectangle of a tool window of frame size `size` that opens beside the main window
// `main` whose image area is `image`, on a screen whose free area is `available`, with the
// other tool windows already open at `others`. Right of the main window when there is room,
// else below it, else at the screen's right edge (or left of the main window); among these the
// place that covers least of the image, then of the main window, then of the others. A window
// may be made smaller, down to `minimum`, to stop short of the image or of another window it
// would cover (among equal places the one that keeps most of the size wins); an empty `minimum`
// keeps the size. The result always lies inside `available`: a window larger than the screen is
// shrunk to it.
QRect besideMain(const QRect &main, const QRect &image, QSize size, const QRect &available,
    const QVector<QRect> &others = {}, QSize minimum = QSize());

// `frame` moved (and, when larger, shrunk) so that it lies wholly inside `available`.
QRect within(const QRect &frame, const QRect &available);

} // namespace WindowPlacement
