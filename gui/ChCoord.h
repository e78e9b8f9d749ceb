// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// Linear mapping between screen pixels and real (data) coordinates, used by every painting
// widget. The plot rectangle is the screen rectangle less its margins; conversions go
// between the plot rectangle and the real rectangle. Painting widgets set the screen to
// (0, height, width, 0), so y grows upwards and the "bottom" of a rectangle is y1.
class ChCoord : public QObject
{
    Q_OBJECT

public:
    struct Rect
    {
        double x1;
        double x2;
        double y1;
        double y2;
    };

    // Axis ticks at multiples of step from first to last. Empty (step 0, first > last) when
    // the span is not a positive finite number or is too small for the magnitude of its ends
    // to step through, so that a loop over the ticks always ends.
    struct Ticks
    {
        double step;
        double first;
        double last;
    };

    explicit ChCoord(QObject *parent = nullptr);

    // Sets the screen rectangle and makes the plot rectangle the same; setMargins shrinks it.
    void setScreen(double x1, double y1, double x2, double y2);
    void setMargins();
    void setReal(double x1, double y1, double x2, double y2);
    void setRealX(double x1, double x2);
    void setRealY(double y1, double y2);

    const Rect &screen() const { return scr; }
    const Rect &plot() const { return plt; }
    const Rect &real() const { return rl; }

    double screenEdge() const { return scrEdge; }
    double plotEdge() const { return pltEdge; }
    void setEdges(double screenFraction, double plotFraction);

    // Margins as fractions of the screen size, taken by setMargins.
    double leftMargin() const { return left; }
    double rightMargin() const { return right; }
    double topMargin() const { return top; }
    double bottomMargin() const { return bottom; }
    void setMarginFractions(
        double leftFraction, double rightFraction, double topFraction, double bottomFraction);

    int labelRows() const { return rows; }
    int labelColumns() const { return columns; }
    double labelFill() const { return fill; }
    bool labelGrid() const { return grid; }
    void setLabelGrid(int labelRows, int labelColumns, double labelFill, bool on);

    double realToScreenX(double x) const;
    double realToScreenY(double y) const;
    double realToScreenW(double w) const;
    double realToScreenH(double h) const;

    double screenToRealX(double x) const;
    double screenToRealY(double y) const;
    // The same, kept inside the real rectangle whichever way round its ends are.
    double screenToRealXClamped(double x) const;
    double screenToRealYClamped(double y) const;
    double screenToRealW(double w) const;
    double screenToRealH(double h) const;

    // Steps of 1, 2 or 5 times a power of ten, about five to ten of them across [a, b].
    static Ticks ticks(double a, double b);

private:
    Rect scr { 0.0, 1.0, 0.0, 1.0 };
    Rect plt { 0.0, 1.0, 0.0, 1.0 };
    Rect rl { 0.0, 1.0, 0.0, 1.0 };
    double scrEdge = 0.1;
    double pltEdge = 0.1;
    double left = 0.1;
    double right = 0.05;
    double top = 0.05;
    double bottom = 0.1;
    int rows = 20;
    int columns = 25;
    double fill = 0.85;
    bool grid = true;
};
