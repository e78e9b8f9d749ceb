// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/DispA.h"

#include <QRectF>

class QImage;

// The image processor's drawing area: a part of its image (the view rectangle, in image
// pixels) stretched over the whole widget, zoomed by the wheel about the mouse, without limit.
// The image is not owned; the processor keeps it alive while it is set.
class ProcDispA : public DispA
{
    Q_OBJECT

public:
    explicit ProcDispA(QWidget *parent = nullptr);

    void setImage(QImage *image);
    void resetView();
    QRectF view() const { return viewRect; }

Q_SIGNALS:
    void mouseMoved(double x, double y);

public Q_SLOTS:
    void drawOnScreen(QPainter *p);
    void onMousePressed();
    void onMouseReleased();
    void onMouseMoved();
    void onWheelMoved();

private:
    QImage *img = nullptr;
    QRectF viewRect;
};
