// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DispA.h"

#include <QDebug>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

// Hands each event it handles to the mouse state first and then emits the matching signal, so
// slots find the new state in mouseState(). Painting clears the widget to white and lets
// drawImage2 draw over drawImage1. Moves, by hand or by code, also schedule a repaint; the other
// events leave that to the slots.
DispA::DispA(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    // Read-outs follow the mouse without a pressed button.
    setMouseTracking(true);
}

void DispA::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // Both signals share this local painter: slots must not keep the pointer, and a pen or
    // transform left set by the first carries into the second.
    Q_EMIT drawImage1(&p);
    Q_EMIT drawImage2(&p);
}

void DispA::mouseMoveEvent(QMouseEvent *event)
{
    if (event->modifiers() & Qt::AltModifier)
        return;
    mouse.recordMove(
        MouseC::roundedPosition(event->localPos()), event->button(), event->modifiers());
    Q_EMIT mouseMoved0();
    update();
}

void DispA::mousePressEvent(QMouseEvent *event)
{
    mouse.recordPress(
        MouseC::roundedPosition(event->localPos()), event->button(), event->modifiers());
    Q_EMIT mousePressed0();
}

void DispA::mouseReleaseEvent(QMouseEvent *event)
{
    mouse.recordRelease(
        MouseC::roundedPosition(event->localPos()), event->button(), event->modifiers());
    Q_EMIT mouseReleased0();
}

void DispA::mouseDoubleClickEvent(QMouseEvent *event)
{
    mouse.recordDoubleClick(
        MouseC::roundedPosition(event->localPos()), event->button(), event->modifiers());
    Q_EMIT mouseDoubleClicked0();
}

// A usual notch reports 120, and 120 / 8 / 15 = 1; finer wheels give fractions.
void DispA::wheelEvent(QWheelEvent *event)
{
    // angleDelta is in eighths of a degree; a notch is 15 degrees.
    mouse.recordWheel(event->angleDelta().y() / 8.0 / 15.0);
    Q_EMIT wheelMoved0();
}

void DispA::setScreenMousePos(int x, int y)
{
    mouse.moveTo(QPoint(x, y));
    Q_EMIT mouseMoved0();
    update();
}

void DispA::setRealMousePos(double x, double y)
{
    const double sx = std::trunc(mapping.realToScreenX(x));
    const double sy = std::trunc(mapping.realToScreenY(y));
    constexpr double limit = 1e9;
    // The negated comparisons also catch not-a-number, and the limit lies within the range of int,
    // so the casts below cannot overflow.
    if (!(std::fabs(sx) < limit) || !(std::fabs(sy) < limit)) {
        qDebug().noquote() << QStringLiteral("mouse position %1 %2 maps to no pixel")
                                  .arg(QString::number(x), QString::number(y));
        return;
    }
    setScreenMousePos(int(sx), int(sy));
}
