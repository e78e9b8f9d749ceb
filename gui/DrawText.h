// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QRectF>
#include <QString>

class QPainter;

// Draws a text scaled to fit a rectangle, optionally rotated, for labels whose room is fixed
// by the layout rather than by the text (axis labels, the colour bar's rotated values).
// The painter's font and transform are as before when a call returns.
class DrawText : public QObject
{
    Q_OBJECT

public:
    explicit DrawText(QObject *parent = nullptr);

    // With fit, the point size is the largest that fits the text into rect, at most maxPoint
    // when maxPoint > 0; without fit, font is used as it is. A negative width or height of
    // rect is turned around first.
    void drawFitted(QPainter *painter, const QRectF &rect, const QFont &font, int alignment,
        bool fit, const QString &text, double maxPoint) const;
    // The same in the painter's frame rotated by angleDeg degrees (clockwise on screen).
    // rect gives the size in the rotated frame and the centre in the unrotated one, so a
    // box 95 wide and 20 high turned by 90 degrees stands upright around rect's centre.
    void drawFittedRotated(QPainter *painter, double angleDeg, const QRectF &rect,
        const QFont &font, int alignment, bool fit, const QString &text, double maxPoint,
        bool fillBackground, const QColor &colour) const;

    // The point size drawFitted chooses with fit; 0 or less means nothing can be drawn.
    static double fittedPointSize(QPainter *painter, const QRectF &rect, const QFont &font,
        int alignment, const QString &text, double maxPoint);
};
