// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ColorScale.h"
#include "gui/DispA.h"
#include "gui/DrawText.h"

#include <QPixmap>

// The vertical colour bar: it owns a colour scale, shows its ramp between the two handles
// with the scale's end values, and lets the user drag the handles. Every colour it shows or
// gives comes from the scale, which frames and maps use without the widget. The bar is
// painted into a fixed 20 x 600 pixmap (also what is saved as the colour bar picture) and
// stretched over the widget.
class ColorBar : public DispA
{
    Q_OBJECT

public:
    enum class Handle { Lower, Upper };
    static constexpr int pixmapWidth = 20;
    static constexpr int pixmapHeight = 600;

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
    void drawLabel(QPainter *p, double value, double centreY, int alignment) const;

    DrawText text;
    ColorScale colours;
    ColorScale *shown = &colours;
    QPixmap bar;
    bool dragging = false;
    Handle dragged = Handle::Lower;
};
