// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/CrossSView.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// A profile whose values or abscissae span nothing has no finite mapping; it is drawn as a
// straight line through the middle, which is what a flat profile looks like.
void widenIfEmpty(double &lo, double &hi)
{
    if (!(hi - lo > 0) || !std::isfinite(hi - lo)) {
        const double mid = std::isfinite(lo) ? lo : 0.0;
        lo = mid - 1;
        hi = mid + 1;
    }
}

// Screen coordinates are truncated toward zero; what is not finite (or far off) is clamped
// so that it cannot overflow an int.
int toPixel(double v)
{
    if (!(v > -1e6))
        return -1000000;
    return v < 1e6 ? int(v) : 1000000;
}

} // namespace

CrossSView::CrossSView(QWidget *parent)
    : DispA(parent)
{
    setZoomEnabled(false);
    setPanEnabled(false);
    connect(this, &DispA::drawImage1, this, &CrossSView::draw);
}

bool CrossSView::setAbscissaWindow(double lo, double hi, double pxLo, double pxHi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(pxLo) || !std::isfinite(pxHi)
        || lo == hi || pxLo == pxHi)
        return false;
    if (windowed && windowLo == lo && windowHi == hi && pixelLo == pxLo && pixelHi == pxHi)
        return true;
    windowed = true;
    windowLo = lo;
    windowHi = hi;
    pixelLo = pxLo;
    pixelHi = pxHi;
    update();
    return true;
}

void CrossSView::clearAbscissaWindow()
{
    if (!windowed)
        return;
    windowed = false;
    update();
}

void CrossSView::draw(QPainter *p)
{
    const int w = width();
    const int h = height();
    cc.setScreen(0, h, w, 0);
    if (profile.isEmpty())
        return;

    const double s = profile.xOffset();
    const bool horizontal = orientation == 0;
    double xLo = profile.minX - s;
    double xHi = profile.maxX - s;
    double yLo = profile.minY;
    double yHi = profile.maxY;
    if (windowed) {
        xLo = windowLo;
        xHi = windowHi;
        // The values of the part beside the image fill the plot, as the image's contrast
        // does not: zoomed in, the detail is what is looked for.
        const double a = std::min(windowLo, windowHi);
        const double b = std::max(windowLo, windowHi);
        double lo = 0.0;
        double hi = 0.0;
        bool any = false;
        for (int i = 0; i < profile.size(); ++i) {
            const double x = profile.xAt(i);
            const double y = profile.yAt(i);
            if (!(x >= a && x <= b) || !std::isfinite(y))
                continue;
            lo = any ? std::min(lo, y) : y;
            hi = any ? std::max(hi, y) : y;
            any = true;
        }
        if (any) {
            yLo = lo;
            yHi = hi;
        }
        // The clip ends with this paint, before whatever else draws on the widget.
        p->save();
        if (horizontal) {
            cc.setScreen(pixelLo, h, pixelHi, 0);
            p->setClipRect(
                QRectF(std::min(pixelLo, pixelHi), 0.0, std::fabs(pixelHi - pixelLo), h));
        } else {
            cc.setScreen(0, pixelLo, w, pixelHi);
            p->setClipRect(
                QRectF(0.0, std::min(pixelLo, pixelHi), w, std::fabs(pixelHi - pixelLo)));
        }
    } else {
        widenIfEmpty(xLo, xHi);
    }
    widenIfEmpty(yLo, yHi);
    if (horizontal)
        cc.setReal(xLo, yLo, xHi, yHi);
    else
        cc.setReal(yLo, xLo, yHi, xHi);

    QPolygon line;
    line.reserve(profile.size());
    for (int i = 0; i < profile.size(); ++i) {
        const double x = profile.xAt(i);
        const double y = profile.yAt(i);
        line.append(horizontal
                ? QPoint(toPixel(cc.realToScreenX(x)), toPixel(cc.realToScreenY(y)))
                : QPoint(toPixel(cc.realToScreenX(y)), toPixel(cc.realToScreenY(x))));
    }
    p->drawPolyline(line);

    p->setPen(QColor(192, 192, 0));
    if (horizontal) {
        const int mx = toPixel(cc.realToScreenX(marker));
        p->drawLine(mx, 0, mx, h);
    } else {
        const int my = toPixel(cc.realToScreenY(marker));
        p->drawLine(0, my, w, my);
    }
    if (windowed)
        p->restore();
}
