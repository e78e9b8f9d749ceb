// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ImgDispA.h"

#include "acquisition/DisplayImageCache.h"
#include "acquisition/TiffData.h"
#include "analysis/Analyzed2DRes.h"
#include "gui/ColorScale.h"

#include <QDebug>
#include <QPainter>

#include <cmath>

namespace {

// Turns the mouse state recorded by the base class into changes of two rectangles in image pixels,
// the view window and the selected area, and paints the frame or the overlay map from them. The
// mouse slots change the rectangles and call update(); drawImage paints later and hands the
// resulting mapping to coord(). Painting, dragging and zooming all take the screen side of that
// mapping from targetRect(), which itself depends on the view window, so a change there shifts all
// of them together.
bool isSelectionCode(int code)
{
    // Left button alone, or with Ctrl to zoom into the area as well.
    return code == 0 || code == 2;
}

constexpr int panCode = 1; // Shift + left
constexpr int clearCode = 8; // right

} // namespace

ImgDispA::ImgDispA(QWidget *parent)
    : DispA(parent)
    , images(std::make_unique<DisplayImageCache>())
{
    connect(this, &DispA::drawImage1, this, &ImgDispA::drawImage);
    connect(this, &DispA::mouseMoved0, this, &ImgDispA::onMouseMoved);
    connect(this, &DispA::mousePressed0, this, &ImgDispA::onMousePressed);
    connect(this, &DispA::mouseReleased0, this, &ImgDispA::onMouseReleased);
    connect(this, &DispA::wheelMoved0, this, &ImgDispA::onWheelMoved);
}

ImgDispA::~ImgDispA() = default;

void ImgDispA::showFrame(TiffData *shown, QSize measurement)
{
    frame = shown;
    if (!frame)
        return;
    images->setShown(frame);
    // The zoom of one measurement means nothing on another of another size: it would show a
    // corner of the new one.
    const bool otherMeasurement
        = measurement.isValid() && measurementSize.isValid() && measurement != measurementSize;
    if (view.width() == 0.0 || otherMeasurement)
        view = QRectF(0.0, 0.0, frame->width, frame->height);
    if (measurement.isValid())
        measurementSize = measurement;
    update();
}

void ImgDispA::clearFrame()
{
    frame = nullptr;
    displayImg = nullptr;
    images->setShown(nullptr);
    update();
}

const QImage *ImgDispA::displayImage() const
{
    // A frame replaces its image when the colour bar changes, and the cache may have let it
    // go: the one it holds now, made if need be, is the one to show.
    if (frame)
        displayImg = images->image(frame);
    return displayImg;
}

void ImgDispA::prefetchImages(const QVector<TiffData *> &frames)
{
    images->prefetch(frames);
}

void ImgDispA::prefetchAround(const QList<TiffData *> &frames, int index)
{
    if (index < 0 || index >= frames.size())
        return;
    prefetchImages({ frames.value(index + 1), frames.value(index - 1), frames.value(index + 2),
        frames.value(index - 2) });
}

void ImgDispA::resetSelectedArea()
{
    area = QRectF(0.0, 0.0, 0.0, 0.0);
    selecting = false;
    selected = false;
    update();
}

const QImage *ImgDispA::shownImage() const
{
    if (overlay)
        return map && map->hasImg ? map->image() : nullptr;
    return displayImage();
}

QImage ImgDispA::visibleImage() const
{
    const QImage *image = shownImage();
    if (!image || image->isNull())
        return QImage();
    // The edges are truncated, not the extent: x 10.6 with width 5.6 gives columns 10 to 15, six
    // of them, where truncating the width would give five.
    const double x0 = std::trunc(view.x());
    const double y0 = std::trunc(view.y());
    const double x1 = std::trunc(view.x() + view.width());
    const double y1 = std::trunc(view.y() + view.height());
    const double w = x1 - x0;
    const double h = y1 - y0;
    // Written as negations so that NaN ends here too. A mirrored view window has a negative extent
    // and also gives a null image.
    if (!(w > 0.0) || !(h > 0.0))
        return QImage();
    constexpr double coordinateLimit = 1 << 30;
    // Checked in double before the int casts. Both extents are at least 1 here, so neither exceeds
    // 2^28, and with a corner below 2^30 the far edge still fits an int.
    if (w * h > double(maxVisiblePixels) || !(std::fabs(x0) < coordinateLimit)
        || !(std::fabs(y0) < coordinateLimit)) {
        qDebug().noquote() << QStringLiteral("visible image of %1 x %2 pixels at (%3, %4) is "
                                             "too large")
                                  .arg(QString::number(w), QString::number(h), QString::number(x0),
                                      QString::number(y0));
        return QImage();
    }
    // copy fills the part outside the image with zero bytes.
    return image->copy(QRect(int(x0), int(y0), int(w), int(h)));
}

void ImgDispA::drawImage(QPainter *p)
{
    const QImage *image = nullptr;
    if (overlay) {
        // A map without a rendered image shows nothing.
        if (!map || !map->hasImg || !map->image() || map->image()->isNull())
            return;
        image = map->image();
        map->colourScale().setScaleRange(map->displayMin(), map->displayMax());
        // A map shown before any frame sets the view window, as the first frame would.
        if (view.width() == 0.0)
            view = QRectF(0.0, 0.0, map->width(), map->height());
    } else {
        displayImg = displayImage();
        if (!displayImg || displayImg->isNull())
            return;
        if (frame)
            frame->showRangeOnColorBar();
        image = displayImg;
    }

    const QRectF target = targetRect();
    const double w = target.width();
    const double h = target.height();
    const QRectF source = view.normalized();
    if (source.width() > 0.0 && source.height() > 0.0) {
        // An unnormalised view window runs backwards along that axis, as the coordinate
        // mapping below does, so the image is mirrored to stay under the overlays.
        const bool flipX = view.width() < 0.0;
        const bool flipY = view.height() < 0.0;
        p->save();
        p->translate(target.x() + (flipX ? w : 0.0), target.y() + (flipY ? h : 0.0));
        p->scale(flipX ? -1.0 : 1.0, flipY ? -1.0 : 1.0);
        // Grayscale8 is drawn as it is: a conversion here would copy the frame on every
        // repaint, and the display repaints on every mouse move.
        p->drawImage(QRectF(0.0, 0.0, w, h), *image, source);
        p->restore();
    }

    coord().setScreen(target.x(), target.y(), target.x() + w, target.y() + h);
    coord().setReal(view.x(), view.y(), view.x() + view.width(), view.y() + view.height());
}

QRectF ImgDispA::targetRect() const
{
    const QRectF whole(0.0, 0.0, width(), height());
    const double aw = std::fabs(view.width());
    const double ah = std::fabs(view.height());
    if (!keepAspect || !(aw > 0.0) || !(ah > 0.0) || whole.isEmpty())
        return whole;
    // The largest centred rectangle in which an image pixel is as wide as it is high.
    if (whole.width() * ah > whole.height() * aw) {
        // The widget is too wide, so the height limits: 800 x 400 with a 100 x 100 view gives w =
        // 400 * 100 / 100 = 400, starting at x = 200.
        const double w = whole.height() * aw / ah;
        return QRectF((whole.width() - w) / 2.0, 0.0, w, whole.height());
    }
    const double h = whole.width() * ah / aw;
    return QRectF(0.0, (whole.height() - h) / 2.0, whole.width(), h);
}

void ImgDispA::setKeepAspect(bool keep)
{
    keepAspect = keep;
    update();
}

// Positions are not clamped: with a target 400 wide at x = 200 and a view from 0 to 100, widget x
// 300 gives 25 and widget x 100 gives -25. An empty target gives the view's corner.
QPointF ImgDispA::imagePoint(const QPoint &widgetPos) const
{
    const QRectF t = targetRect();
    const double u = t.width() > 0.0 ? (widgetPos.x() - t.x()) / t.width() : 0.0;
    const double v = t.height() > 0.0 ? (widgetPos.y() - t.y()) / t.height() : 0.0;
    return QPointF(u * view.width() + view.x(), v * view.height() + view.y());
}

// Taken from the press, so letting go of Ctrl or Shift during a drag does not change what the drag
// does.
int ImgDispA::pressActionCode() const
{
    return MouseC::actionCode(mouseState().pressButton(), mouseState().pressModifiers());
}

bool ImgDispA::acceptDraggedArea()
{
    // A click without a drag ends here, which keeps a Ctrl click from collapsing the view window
    // to nothing.
    if (area.width() == 0.0 || area.height() == 0.0)
        return false;
    area = area.normalized();
    selected = true;
    return true;
}

void ImgDispA::onMousePressed()
{
    const int code = pressActionCode();
    if (isSelectionCode(code)) {
        selecting = true;
        // Has to come before area is overwritten; recallOldSelectedArea() restores from it.
        oldArea = area;
        const QPointF at = imagePoint(mouseState().currentPos());
        area = QRectF(at.x(), at.y(), 0.0, 0.0);
    } else if (code == clearCode) {
        area = QRectF(0.0, 0.0, 0.0, 0.0);
        selecting = false;
        selected = false;
    }
    update();
}

void ImgDispA::onMouseMoved()
{
    const MouseC &m = mouseState();
    if (m.isPressed()) {
        if (!displayImage())
            return;
        const int code = pressActionCode();
        if (isSelectionCode(code)) {
            const QPointF at = imagePoint(m.currentPos());
            // setWidth keeps the left edge, so the pressed point stays the anchor. Dragging from
            // 50 back to 30 gives width -20, which acceptDraggedArea() turns into x 30, width 20.
            area.setWidth(at.x() - area.x());
            area.setHeight(at.y() - area.y());
        } else if (code == panCode && panEnabled() && !targetRect().isEmpty()) {
            // The image follows the mouse.
            const QRectF t = targetRect();
            // Previous minus current, as the window moves against the mouse: 8 pixels to the right
            // on a target 400 wide with a view of 100 shifts view.x by -2.
            const QPoint travel = m.previousPos() - m.currentPos();
            view.moveTo(view.x() + double(travel.x()) / t.width() * view.width(),
                view.y() + double(travel.y()) / t.height() * view.height());
        }
    } else {
        const QPointF at = imagePoint(m.currentPos());
        Q_EMIT mouseMoved(at.x(), at.y());
    }
    update();
}

void ImgDispA::onMouseReleased()
{
    const int code = pressActionCode();
    if (isSelectionCode(code) && selecting) {
        selecting = false;
        // The call must stay first in the condition: it also makes a plain left drag the
        // selection, while the code only decides about zooming.
        if (acceptDraggedArea() && code == 2)
            view = area;
    }
    update();
}

void ImgDispA::onWheelMoved()
{
    if (!zoomEnabled() || width() <= 0 || height() <= 0)
        return;
    const double f = mouseState().zoomFactor();
    const double w = width();
    const double h = height();
    const double cx = mouseState().currentPos().x();
    const double cy = mouseState().currentPos().y();
    double newWidth = view.width();
    double newHeight = view.height();
    // In the outer tenth at the left and right only the height changes, in that at the top and
    // bottom only the width, elsewhere both. Corners count as left or right. A factor above 1
    // enlarges the view window, so more of the image is shown.
    if (cx < 0.1 * w || cx > 0.9 * w) {
        newHeight *= f;
    } else {
        newWidth *= f;
        if (!(cy < 0.1 * h || cy > 0.9 * h))
            newHeight *= f;
    }
    // The image point under the cursor stays where it is.
    const QRectF t = targetRect();
    // With the cursor a quarter across a view from 0 to 100 and factor 1.1, x becomes 0.25 * (100
    // - 110) = -2.5, and -2.5 + 0.25 * 110 is still 25.
    view = QRectF(view.x() + (cx - t.x()) / t.width() * (view.width() - newWidth),
        view.y() + (cy - t.y()) / t.height() * (view.height() - newHeight), newWidth, newHeight);
    update();
}

void ImgDispA::resetImageViewWindow()
{
    if (!frame)
        return;
    view = QRectF(0.0, 0.0, frame->width, frame->height);
    update();
}

void ImgDispA::setShowOverlayer(bool f)
{
    overlay = f;
}

void ImgDispA::setSelectedArea(int x1, int y1, int x2, int y2)
{
    // Subtracting in double keeps far apart int corners from overflowing.
    area = QRectF(x1, y1, double(x2) - x1, double(y2) - y1);
    selected = true;
    update();
}

void ImgDispA::setViewWAsSelectedArea()
{
    if (!selected)
        return;
    // Taken with its signs: an area from x 50 to x 10 has width -40 and shows the image mirrored.
    view = area;
    update();
}

void ImgDispA::recallOldSelectedArea()
{
    area = oldArea;
}
