// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ColorBar.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor handlePen(0, 192, 255);
const QColor labelPen(0, 255, 192);

} // namespace

ColorBar::ColorBar(QWidget *parent)
    : DispA(parent)
    , colours(QImage::Format_Grayscale8)
    , bar(pixmapWidth, pixmapHeight)
{
    setMinimumWidth(pixmapWidth);
    connect(this, &DispA::drawImage1, this, &ColorBar::draw1);
    connect(this, &DispA::mouseMoved0, this, &ColorBar::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ColorBar::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ColorBar::onMouseReleased);
    // Whoever sets the labels (the image display before each repaint, a batch command) or
    // the handles sees the bar follow.
    shown = nullptr;
    showScale(&colours);
}

void ColorBar::showScale(ColorScale *scale)
{
    if (!scale)
        scale = &colours;
    if (scale == shown)
        return;
    if (shown)
        disconnect(shown, nullptr, this, nullptr);
    shown = scale;
    connect(shown, &ColorScale::rangeChanged, this, &ColorBar::paintCBar);
    connect(shown, &ColorScale::handlesChanged, this, &ColorBar::paintCBar);
    // A scale that goes away leaves the bar with its own.
    connect(shown, &QObject::destroyed, this, [this](QObject *gone) {
        if (gone == shown)
            showScale(nullptr);
    });
    paintCBar();
}

void ColorBar::setFormat(QImage::Format format)
{
    shown->setFormat(format);
    paintCBar();
}

void ColorBar::setHandles(double lowerFraction, double upperFraction)
{
    shown->setHandles(lowerFraction, upperFraction);
}

void ColorBar::setScaleRange(double min, double max)
{
    shown->setScaleRange(min, max);
}

void ColorBar::paintCBar()
{
    QPainter p(&bar);
    for (int n = pixmapHeight - 1; n >= 0; --n) {
        p.setPen(shown->colourOf(double(pixmapHeight - 1 - n) / pixmapHeight));
        p.drawLine(0, n, pixmapWidth, n);
    }

    p.setPen(handlePen);
    for (const double handle : { shown->upperHandle(), shown->lowerHandle() }) {
        // A handle dragged far off the bar has no line to show.
        const double row = (1.0 - handle) * pixmapHeight;
        if (row >= -1.0 && row <= pixmapHeight + 1.0) {
            const int r = int(row);
            p.drawLine(0, r, pixmapWidth, r);
        }
    }

    p.setPen(labelPen);
    const double lo = shown->scaleMin();
    const double hi = shown->scaleMax();
    drawLabel(&p, hi, 50, Qt::AlignLeft | Qt::AlignVCenter);
    drawLabel(&p, lo, pixmapHeight - 50, Qt::AlignRight | Qt::AlignVCenter);
    if (dragging) {
        const double handle
            = dragged == Handle::Lower ? shown->lowerHandle() : shown->upperHandle();
        drawLabel(&p, lo + (hi - lo) * handle, pixmapHeight / 2, Qt::AlignRight | Qt::AlignVCenter);
    }
    p.end();
    update();
}

void ColorBar::drawLabel(QPainter *p, double value, double centreY, int alignment) const
{
    // 95 pixels along the bar and 20 across, turned to read downwards.
    QRectF box(0, 0, 95, 20);
    box.moveCenter(QPointF(pixmapWidth / 2.0, centreY));
    text.drawFittedRotated(p, 90.0, box, QFont(), alignment, true, QString::number(value, 'g', 6),
        10.0, false, QColor());
}

void ColorBar::draw1(QPainter *p)
{
    p->drawPixmap(QRect(0, 0, width(), height()), bar, QRect(0, 0, pixmapWidth, pixmapHeight));
}

double ColorBar::mouseFraction() const
{
    const double h = height();
    return (h - mouseState().currentPos().y()) / h;
}

void ColorBar::onMousePressed()
{
    const double f = mouseFraction();
    const double toLower = std::fabs(shown->lowerHandle() - f);
    const double toUpper = std::fabs(shown->upperHandle() - f);
    if (toLower < toUpper) {
        dragged = Handle::Lower;
        dragging = true;
    } else if (toUpper < toLower) {
        dragged = Handle::Upper;
        dragging = true;
    }
    paintCBar();
}

void ColorBar::onMouseMoved()
{
    if (!mouseState().isPressed())
        return;
    if (dragging) {
        // Not clamped: dragging past an end or past the other handle is how the user
        // stretches or inverts the ramp. The scale's signal repaints the bar.
        const double f = mouseFraction();
        if (dragged == Handle::Lower)
            shown->setHandles(f, shown->upperHandle());
        else
            shown->setHandles(shown->lowerHandle(), f);
    }
    update();
    Q_EMIT cBarUpdating();
}

void ColorBar::onMouseReleased()
{
    Q_EMIT cBarUpdated();
    dragging = false;
}

QColor ColorBar::colorOfH(int h) const
{
    double x = double(h) / height();
    if (!(x > 0.0))
        x = 0.0;
    else if (x > 1.0)
        x = 1.0;
    return shown->colourOf(x);
}
