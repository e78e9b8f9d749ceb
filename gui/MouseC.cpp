// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MouseC.h"

#include <cmath>
#include <limits>

namespace {

// Stores the latest mouse events in plain fields and condenses button and modifiers into one
// number. Moves, presses and releases pass through moveTo(), so previous and current are
// successive recorded positions, and a drag's first step counts from the press. The press fields
// outlast the release, so a finished drag can still be judged by how it began.
int roundedCoordinate(double v)
{
    // Far outside any screen; keeps the conversion defined for absurd positions.
    constexpr double limit = std::numeric_limits<int>::max() / 2;
    // NaN fails both comparisons and becomes 0.
    if (!(v > -limit))
        return v < 0.0 ? int(-limit) : 0;
    if (v > limit)
        return int(limit);
    return int(std::lround(v));
}

} // namespace

MouseC::MouseC(QObject *parent)
    : QObject(parent)
{ }

int MouseC::actionCode(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    int base;
    if (button == Qt::LeftButton)
        base = 0;
    else if (button == Qt::RightButton)
        base = 8;
    else
        return 16;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    static const int codes[8] = {
        0, // none
        1, // Shift
        2, // Ctrl
        4, // Shift + Ctrl
        3, // Alt
        5, // Shift + Alt
        6, // Ctrl + Alt
        7, // Shift + Ctrl + Alt
    };
    // The index is a bit mask, the code is not: Alt alone has index 4 but code 3, Shift + Ctrl
    // index 3 but code 4. Right with Ctrl gives 8 + 2 = 10.
    return base + codes[(shift ? 1 : 0) | (ctrl ? 2 : 0) | (alt ? 4 : 0)];
}

QPoint MouseC::roundedPosition(const QPointF &pos)
{
    return QPoint(roundedCoordinate(pos.x()), roundedCoordinate(pos.y()));
}

void MouseC::moveTo(const QPoint &pos)
{
    previous = current;
    current = pos;
}

void MouseC::recordMove(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    moveTo(pos);
    lastBtn = button;
    lastMods = modifiers;
}

void MouseC::recordPress(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    moveTo(pos);
    press = pos;
    pressed = true;
    lastBtn = button;
    pressBtn = button;
    lastMods = modifiers;
    pressMods = modifiers;
}

void MouseC::recordRelease(
    const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    moveTo(pos);
    release = pos;
    pressed = false;
    lastBtn = button;
    releaseBtn = button;
    lastMods = modifiers;
    releaseMods = modifiers;
}

void MouseC::recordDoubleClick(
    const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    doubleClick = pos;
    lastBtn = button;
    doubleClickBtn = button;
    lastMods = modifiers;
    doubleClickMods = modifiers;
}

void MouseC::recordWheel(double notches)
{
    steps = notches;
    // Only the sign counts: -1 and -3 notches both give 1.1, and 0 gives 1 / 1.1.
    zoom = notches < 0.0 ? 1.1 : 1.0 / 1.1;
}
