// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/ProcDispA.h"

#include <QImage>
#include <QPainter>

// Paints a rectangle of a borrowed image over the whole widget and changes that rectangle with the
// wheel. The base class's signals drive the slots: one paints, the others react to the mouse and
// ask for a repaint. The view rectangle, in image pixels, is the shared state that painting, mouse
// positions and zoom all use. Setting an image neither changes the view nor repaints, so the
// caller does both.
ProcDispA::ProcDispA(QWidget *parent)
    : DispA(parent)
{
    connect(this, &DispA::drawImage1, this, &ProcDispA::drawOnScreen);
    connect(this, &DispA::mousePressed0, this, &ProcDispA::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ProcDispA::onMouseReleased);
    connect(this, &DispA::mouseMoved0, this, &ProcDispA::onMouseMoved);
    connect(this, &DispA::wheelMoved0, this, &ProcDispA::onWheelMoved);
}

void ProcDispA::setImage(QImage *image)
{
    img = image;
}

void ProcDispA::resetView()
{
    viewRect = img ? QRectF(0, 0, img->width(), img->height()) : QRectF();
}

void ProcDispA::drawOnScreen(QPainter *p)
{
    const int w = width();
    const int h = height();
    // The coordinate mapping is set even when there is no image to paint.
    coord().setScreen(0, 0, w, h);
    coord().setReal(viewRect.x(), viewRect.y(), viewRect.x() + viewRect.width(),
        viewRect.y() + viewRect.height());
    if (!img || img->isNull() || viewRect.isEmpty())
        return;
    p->drawImage(QRectF(0, 0, w, h), *img, viewRect);
}

void ProcDispA::onMousePressed()
{
    update();
}

void ProcDispA::onMouseReleased()
{
    update();
}

void ProcDispA::onMouseMoved()
{
    const QPoint m = mouseState().currentPos();
    const double w = qMax(1, width());
    const double h = qMax(1, height());
    // Emits image pixels with fractions: mouse x 50 in a widget 200 wide, over a view from 0 to
    // 100, gives 25.
    Q_EMIT mouseMoved(
        viewRect.x() + m.x() / w * viewRect.width(), viewRect.y() + m.y() / h * viewRect.height());
    update();
}

void ProcDispA::onWheelMoved()
{
    if (!zoomEnabled())
        return;
    const double f = mouseState().zoomFactor();
    const QPoint m = mouseState().currentPos();
    const double u = m.x() / double(qMax(1, width()));
    const double v = m.y() / double(qMax(1, height()));
    // Keeps the image point under the mouse in place. With u = 0.25, f = 0.5 and a view from 0 to
    // 100, the new view starts at 12.5 and is 50 wide; the mouse is on 12.5 + 0.25 * 50 = 25, as
    // before.
    viewRect = QRectF(viewRect.x() + u * viewRect.width() * (1.0 - f),
        viewRect.y() + v * viewRect.height() * (1.0 - f), viewRect.width() * f,
        viewRect.height() * f);
    update();
}
