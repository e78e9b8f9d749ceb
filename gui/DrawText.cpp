// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DrawText.h"

#include <QPainter>

#include <cmath>

// Fits a text by measuring it once at 10 points and scaling that size by the tighter of the width
// and height ratios. The rotated form turns the painter, places the box so that its centre stays
// put on screen, and leaves the drawing to drawFitted. Font and transform are saved before each
// change and put back afterwards.
DrawText::DrawText(QObject *parent)
    : QObject(parent)
{ }

double DrawText::fittedPointSize(QPainter *painter, const QRectF &rect, const QFont &font,
    int alignment, const QString &text, double maxPoint)
{
    const QRectF box = rect.normalized();
    const QFont before = painter->font();
    QFont measuring(font);
    // With fit, the size carried by the caller's font has no effect; only its other properties
    // count.
    measuring.setPointSizeF(10.0);
    painter->setFont(measuring);
    // Measured in a roomy rectangle, so that the size of the target box does not influence the
    // result.
    const QRectF bounds = painter->boundingRect(QRectF(0, 0, 5000, 5000), alignment, text);
    painter->setFont(before);

    double size = 10.0;
    // A text measuring 60 x 16 in a 95 x 20 box gives ratios of 1.58 and 1.25, so 12.5 points. The
    // other branches avoid dividing by a zero extent.
    if (bounds.width() > 0.0 && bounds.height() > 0.0)
        size = 10.0 * std::fmin(box.width() / bounds.width(), box.height() / bounds.height());
    else if (bounds.width() > 0.0)
        size = 10.0 * box.width() / bounds.width();
    else if (bounds.height() > 0.0)
        size = 10.0 * box.height() / bounds.height();
    if (maxPoint > 0.0 && maxPoint < size)
        size = maxPoint;
    return size;
}

void DrawText::drawFitted(QPainter *painter, const QRectF &rect, const QFont &font, int alignment,
    bool fit, const QString &text, double maxPoint) const
{
    const QRectF box = rect.normalized();
    QFont drawing(font);
    if (fit) {
        const double size = fittedPointSize(painter, box, font, alignment, text, maxPoint);
        // An empty or unusable rectangle has no size that fits; QFont refuses those anyway.
        if (!(size > 0.0) || !std::isfinite(size))
            return;
        drawing.setPointSizeF(size);
    }
    const QFont before = painter->font();
    painter->setFont(drawing);
    painter->drawText(box, alignment, text);
    painter->setFont(before);
}

void DrawText::drawFittedRotated(QPainter *painter, double angleDeg, const QRectF &rect,
    const QFont &font, int alignment, bool fit, const QString &text, double maxPoint,
    bool fillBackground, const QColor &colour) const
{
    const QRectF box = rect.normalized();
    // The centre in the rotated frame is the old centre turned back by the angle.
    const double a = angleDeg * 3.141592653 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const QPointF centre = box.center();
    // For 90 degrees a centre of (10, 50) becomes (50, -10), which the painter's rotation carries
    // back to (10, 50).
    const QPointF turned(c * centre.x() + s * centre.y(), -s * centre.x() + c * centre.y());
    QRectF rotated(QPointF(), box.size());
    rotated.moveCenter(turned);

    const QTransform before = painter->transform();
    painter->rotate(angleDeg);
    if (fillBackground)
        painter->fillRect(rotated, colour);
    drawFitted(painter, rotated, font, alignment, fit, text, maxPoint);
    // Restores the saved transform rather than rotating back, so no rounding error builds up over
    // many labels.
    painter->setTransform(before);
}
