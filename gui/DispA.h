// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ChCoord.h"
#include "gui/MouseC.h"

#include <QFrame>

class QPainter;

// The framed painting widget that every drawing view derives from. It turns Qt's paint,
// mouse and wheel events into its own signals, keeping the mouse state and a coordinate
// mapping for the slots that paint and react. Painting happens in slots connected to
// drawImage1 and drawImage2, called directly inside the paint event on a white widget.
// Moves with Alt held are ignored, so the user can leave a view without losing the read-out.
class DispA : public QFrame
{
    Q_OBJECT

public:
    explicit DispA(QWidget *parent = nullptr);

    ChCoord &coord() { return mapping; }
    const ChCoord &coord() const { return mapping; }
    MouseC &mouseState() { return mouse; }
    const MouseC &mouseState() const { return mouse; }

    bool zoomEnabled() const { return zoomOn; }
    void setZoomEnabled(bool on) { zoomOn = on; }
    bool panEnabled() const { return panOn; }
    void setPanEnabled(bool on) { panOn = on; }

Q_SIGNALS:
    void drawImage1(QPainter *p);
    void drawImage2(QPainter *p);
    void mouseMoved0();
    void mousePressed0();
    void mouseReleased0();
    void mouseDoubleClicked0();
    void wheelMoved0();

public Q_SLOTS:
    // Places the mouse as a move would, without an event (batch commands use these).
    void setScreenMousePos(int x, int y);
    // Real coordinates through the mapping, each truncated toward zero to a pixel; a
    // position that maps to no finite pixel is ignored.
    void setRealMousePos(double x, double y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool zoomOn = true;
    bool panOn = true;
    ChCoord mapping;
    MouseC mouse;
};
