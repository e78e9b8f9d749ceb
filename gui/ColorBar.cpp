// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ColorBar.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor handlePen(0, 192, 255);
// Darker than the line, to read on the white beside the strip.
const QColor handleText(0, 90, 170);

} // namespace

ColorBar::ColorBar(QWidget *parent)
    : DispA(parent)
    , colours(QImage::Format_Grayscale8)
    , bar(stripWidth, pixmapHeight)
{
    setMinimumWidth(pictureWidth());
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

QVector<double> ColorBar::tickValues(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return {};
    if (lo > hi)
        std::swap(lo, hi);
    if (!(lo < hi))
        return { lo };
    // The largest step of 1, 2 or 5 times a power of ten that fits five times in the range.
    const double most = (hi - lo) / 5.0;
    const double decade = std::pow(10.0, std::floor(std::log10(most)));
    double step = decade;
    for (const double m : { 5.0, 2.0, 1.0 }) {
        if (m * decade <= most * (1.0 + 1e-12)) {
            step = m * decade;
            break;
        }
    }
    QVector<double> ticks;
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9 && ticks.size() < 64; k += 1.0) {
        const double v = k * step;
        // No "-0" and no 1e-17 where the range crosses zero.
        ticks.append(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

QString ColorBar::unitSuffix() const
{
    const QString unit = shown->unit();
    return unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
}

int ColorBar::pictureWidth() const
{
    const QFontMetrics m(font());
    // The widest handle label: five significant digits, sign and exponent, with the unit.
    const int label = m.horizontalAdvance(QStringLiteral("-8.8888e+88") + unitSuffix());
    return labelX + label + 4;
}

void ColorBar::render(QPainter &p, int w, int h) const
{
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    // The strip as an image written row by row: a line per row with a pen of its own costs
    // the raster engine far more, and the bar is drawn again with every repaint of the window.
    if (h > 0) {
        QImage strip(stripWidth, h, QImage::Format_RGB32);
        for (int n = h - 1; n >= 0; --n) {
            const QRgb c = shown->colourOf(double(h - 1 - n) / h).rgb();
            auto *line = reinterpret_cast<QRgb *>(strip.scanLine(n));
            std::fill(line, line + stripWidth, c);
        }
        p.drawImage(0, 0, strip);
    }

    const QFontMetrics m(p.font());
    const int textH = m.height();
    const double lo = shown->scaleMin();
    const double hi = shown->scaleMax();
    const double span = hi - lo;
    // A label is centred on its row and kept within the drawing.
    const auto labelBox = [&](double row) {
        const int top = qBound(0, int(std::lround(row - textH / 2.0)), qMax(0, h - textH));
        return QRect(labelX, top, qMax(1, w - labelX), textH);
    };

    // The handles first: their values are what the user set, and no tick label may hide them.
    QVector<QRect> taken;
    const double handles[2] = { shown->lowerHandle(), shown->upperHandle() };
    for (const double handle : handles) {
        const double row = rowOf(handle, h);
        if (!(row >= -1.0 && row <= h + 1.0))
            continue; // dragged far off the bar
        const int r = qBound(0, int(row), h - 1);
        p.setPen(handlePen);
        p.drawLine(0, r, stripWidth + tickLength, r);
        if (!std::isfinite(span))
            continue;
        const QRect box = labelBox(row);
        p.setPen(handleText);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(lo + span * handle, 'g', 5) + unitSuffix());
        taken.append(box);
    }

    const QVector<double> ticks = tickValues(lo, hi);
    for (int i = 0; i < ticks.size(); ++i) {
        const double f = span != 0.0 ? (ticks.at(i) - lo) / span : 0.0;
        const int r = qBound(0, int(std::lround(rowOf(f, h))), h - 1);
        p.setPen(Qt::black);
        p.drawLine(stripWidth, r, stripWidth + tickLength - 1, r);
        const QRect box = labelBox(rowOf(f, h));
        bool free = true;
        for (const QRect &t : taken)
            free = free && !t.intersects(box.adjusted(0, -1, 0, 1));
        if (!free)
            continue;
        // The unit goes with the highest value.
        const bool top = i == ticks.size() - 1;
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(ticks.at(i), 'g', 6) + (top ? unitSuffix() : QString()));
        taken.append(box);
    }
}

void ColorBar::paintCBar()
{
    const int w = pictureWidth();
    if (bar.width() != w)
        bar = QPixmap(w, pixmapHeight);
    QPainter p(&bar);
    p.setFont(font());
    render(p, w, pixmapHeight);
    p.end();
    if (minimumWidth() < w)
        setMinimumWidth(w);
    update();
}

void ColorBar::draw1(QPainter *p)
{
    render(*p, width(), height());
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
    // Emitted while dragging is still set, so a directly connected slot can still ask which handle
    // was moved.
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
