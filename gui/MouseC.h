// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>

// The mouse state of a painting widget: where the mouse is and was, and the button and
// modifiers of the last move, press, release, double click and wheel turn. Positions are
// widget pixels. DispA records into it; the widgets built on DispA read it in their slots.
class MouseC : public QObject
{
    Q_OBJECT

public:
    explicit MouseC(QObject *parent = nullptr);

    // 0 to 7 for the left button and 8 to 15 for the right one, counting Shift as 1, Ctrl
    // as 2, Alt as 3 and their combinations as 4 to 7; other modifiers do not count. Any
    // other button gives 16.
    static int actionCode(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Each coordinate to the nearest integer, halves away from zero.
    static QPoint roundedPosition(const QPointF &pos);

    QPoint previousPos() const { return previous; }
    QPoint currentPos() const { return current; }
    QPoint pressPos() const { return press; }
    QPoint releasePos() const { return release; }
    QPoint doubleClickPos() const { return doubleClick; }
    bool isPressed() const { return pressed; }

    Qt::MouseButton lastButton() const { return lastBtn; }
    Qt::MouseButton pressButton() const { return pressBtn; }
    Qt::MouseButton releaseButton() const { return releaseBtn; }
    Qt::MouseButton doubleClickButton() const { return doubleClickBtn; }
    Qt::KeyboardModifiers lastModifiers() const { return lastMods; }
    Qt::KeyboardModifiers pressModifiers() const { return pressMods; }
    Qt::KeyboardModifiers releaseModifiers() const { return releaseMods; }
    Qt::KeyboardModifiers doubleClickModifiers() const { return doubleClickMods; }

    // Notches turned, towards the user negative; the zoom factor that goes with them.
    double wheelSteps() const { return steps; }
    double zoomFactor() const { return zoom; }

    // The current position becomes the previous one.
    void moveTo(const QPoint &pos);
    void recordMove(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void recordPress(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void recordRelease(const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Leaves the current position alone: a double click is also a press and a release.
    void recordDoubleClick(
        const QPoint &pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Zooming in (factor 1.1) when turned towards the user, out (1 / 1.1) otherwise.
    void recordWheel(double notches);

private:
    QPoint previous;
    QPoint current;
    QPoint press;
    QPoint release;
    QPoint doubleClick;
    bool pressed = false;
    Qt::MouseButton lastBtn = Qt::NoButton;
    Qt::MouseButton pressBtn = Qt::NoButton;
    Qt::MouseButton releaseBtn = Qt::NoButton;
    Qt::MouseButton doubleClickBtn = Qt::NoButton;
    Qt::KeyboardModifiers lastMods;
    Qt::KeyboardModifiers pressMods;
    Qt::KeyboardModifiers releaseMods;
    Qt::KeyboardModifiers doubleClickMods;
    double steps = 0.0;
    double zoom = 0.0;
};
