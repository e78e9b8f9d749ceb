// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ColorScale.h"
#include "gui/DispA.h"
#include "gui/DrawText.h"

#include <QPixmap>

// The vertical colour bar: it shows a colour scale's ramp between the two handles as a strip
// 20 pixels wide over the whole height, at least five ticked values of the scale's range
// (upright, beside the strip, the unit with the top one) and the values at the two handles,
// and lets the user drag the handles. Every colour it shows or gives comes from the scale,
// which frames and maps use without the widget. The widget draws at its own size; the picture
// saved beside an image is the same drawing 600 pixels high (barPixmap).
class ColorBar : public DispA
{
    Q_OBJECT

public:
    enum class Handle { Lower, Upper };
    static constexpr int stripWidth = 20;
    static constexpr int pixmapHeight = 600;
    // Where the tick marks and their labels start, right of the strip.
    static constexpr int tickLength = 5;
    static constexpr int labelX = stripWidth + tickLength + 2;

    explicit ColorBar(QWidget *parent = nullptr);

    // The scale shown: the bar's own, or the one of the picture on display (showScale).
    ColorScale *scale() { return shown; }
    const ColorScale *scale() const { return shown; }
    ColorScale *ownScale() { return &colours; }
    // Shows another scale (its handles, ramp and labels); dragging then moves its handles.
    // None gives the bar its own scale back. The scale must outlive the bar or be replaced
    // before it goes.
    void showScale(ColorScale *scale);
    const QPixmap &barPixmap() const { return bar; }

    QImage::Format format() const { return shown->format(); }
    void setFormat(QImage::Format format);

    double lowerHandle() const { return shown->lowerHandle(); }
    double upperHandle() const { return shown->upperHandle(); }
    void setHandles(double lowerFraction, double upperFraction);
    double scaleMin() const { return shown->scaleMin(); }
    double scaleMax() const { return shown->scaleMax(); }
    void setScaleRange(double min, double max);

    uchar *colourBytes(double x, uchar *out) const { return shown->colourBytes(x, out); }
    QColor colourOf(double x) const { return shown->colourOf(x); }
    static QColor lineColour(int k) { return ColorScale::lineColour(k); }

    // Values from lo to hi (either order) at steps of 1, 2 or 5 times a power of ten, at least
    // five of them for a range that is finite and not empty; the one value for lo == hi;
    // none for a range that is not finite.
    static QVector<double> tickValues(double lo, double hi);
    // Row of the value fraction f on a drawing h pixels high: (1 - f) * h, as the handles.
    static double rowOf(double f, int h) { return (1.0 - f) * h; }
    // The width that holds the strip and labels of the widest number of the scale's format.
    int pictureWidth() const;

    bool isDragging() const { return dragging; }
    Handle draggedHandle() const { return dragged; }

Q_SIGNALS:
    // After a press on the bar, when the button is released.
    void cBarUpdated();
    // On every move with a button pressed over the bar, whether or not a handle moved.
    void cBarUpdating();

public Q_SLOTS:
    void paintCBar();
    void draw1(QPainter *p);
    void onMouseMoved();
    void onMousePressed();
    void onMouseReleased();
    // The colour of the value fraction h / widget height, kept within [0, 1]; opaque black
    // for a format without a ramp.
    QColor colorOfH(int h) const;

private:
    // Fraction of the range at the mouse: 0 at the bottom edge, 1 at the top, beyond
    // either when the mouse has left the widget while dragging.
    double mouseFraction() const;
    // The bar as the widget and the saved picture show it, on a w x h drawing.
    void render(QPainter &p, int w, int h) const;
    QString unitSuffix() const;

    ColorScale colours;
    ColorScale *shown = &colours;
    QPixmap bar;
    bool dragging = false;
    Handle dragged = Handle::Lower;
};
