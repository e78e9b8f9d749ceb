// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/DispA.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <memory>

class Analyzed2DRes;
class DisplayImageCache;
class TiffData;

// The main window's image display: the view window of the shown frame (or of a result map)
// stretched over the whole widget (or, with "Keep aspect", over the largest centred rectangle
// in which pixels are square), with wheel zoom, Shift-drag pan and a "selected area" dragged
// out with the left button (with Ctrl also zoomed into). View window and selected area are in
// image pixels. A widget pixel (px, py) is the image point ((px - tx) / W * view width + view
// x, (py - ty) / H * view height + view y), W x H the size and (tx, ty) the corner of the
// target rectangle: the whole widget unless the aspect is kept.
//
// The frame and the overlay map are not owned. Whoever deletes the shown frame calls
// clearFrame first, so that no paint reaches a freed image. The display images of the frames
// are made when they are drawn or asked for, through a cache of a few frames' images
// (acquisition/DisplayImageCache.h), whose worker makes those asked for ahead (prefetchImages). The
// view window is set when the first frame is shown and afterwards only by the user and the slots;
// the selected area stays across frames. The selected area may be left unnormalised
// (setSelectedArea), and so may the view window taken from it: then the view is mirrored along that
// axis.
class ImgDispA : public DispA
{
    Q_OBJECT

public:
    explicit ImgDispA(QWidget *parent = nullptr);
    ~ImgDispA() override;

    // Shows the frame; its display image is made through its colour scale when it is next
    // drawn or asked for, if it has none by then. The first frame ever shown sets the view
    // window to the whole image. A null frame leaves the display image as it was. measurement, when
    // valid, is the image size of the stack the frame belongs to: a stack of another size than the
    // one shown before fits the view window to the whole frame again, while frames of other sizes
    // within one stack keep it.
    void showFrame(TiffData *frame, QSize measurement = QSize());
    // Drops the frame and its display image and repaints white; the view window stays.
    void clearFrame();
    TiffData *shownFrame() const { return frame; }
    // The shown frame's current display image, made now if it has none (frames rebuild it
    // when the colour bar changes), or the one kept after showFrame(nullptr); null when there
    // is none.
    const QImage *displayImage() const;
    // Has the display images of these frames made ahead, in this order (the neighbours of the
    // shown frame, which the user is likely to browse to); null entries are passed over.
    void prefetchImages(const QVector<TiffData *> &frames);
    // The same for the two frames on either side of frames[index], nearest first; nothing for
    // an index outside the list.
    void prefetchAround(const QList<TiffData *> &frames, int index);
    DisplayImageCache &imageCache() const { return *images; }

    bool isOverlayerShown() const { return overlay; }
    Analyzed2DRes *overlayMap() const { return map; }
    // No repaint: the caller repaints once it has set flag and map.
    void setOverlayMap(Analyzed2DRes *overlayMap) { map = overlayMap; }

    QRectF viewWindow() const { return view; }
    bool isSelecting() const { return selecting; }
    bool isSelected() const { return selected; }
    QRectF selectedArea() const { return area; }
    QRectF oldSelectedArea() const { return oldArea; }
    // As a right click: no area, nothing selected or being selected; repaints.
    void resetSelectedArea();

    // The view window's part of the image shown, at the image's own resolution: columns
    // int(view x) to int(view x + view width) - 1, rows likewise; zero bytes where it lies
    // outside the image. Null without an image, for an empty region and for a region of
    // more than maxVisiblePixels pixels.
    QImage visibleImage() const;
    // What the display draws: the overlay map's image while the overlay is on (null for a
    // map not rendered), else the frame's display image.
    const QImage *shownImage() const;

    bool keepsAspect() const { return keepAspect; }
    // The part of the widget that the view window fills, in widget pixels.
    QRectF targetRect() const;
    static constexpr qint64 maxVisiblePixels = qint64(1) << 28;

Q_SIGNALS:
    // Image coordinates of the mouse, on moves without a pressed button.
    void mouseMoved(double x, double y);
    // Never emitted; kept for connections that expect it.
    void mouseDragged(double x, double y);

private Q_SLOTS:
    void drawImage(QPainter *p);
    void onMousePressed();
    void onMouseReleased();
    void onMouseMoved();
    void onWheelMoved();

public Q_SLOTS:
    // The whole shown frame; nothing without a frame.
    void resetImageViewWindow();
    // Only sets the flag; the caller repaints.
    void setShowOverlayer(bool f);
    // (x1, y1, x2 - x1, y2 - y1) as given, negative extents included; marks it selected.
    void setSelectedArea(int x1, int y1, int x2, int y2);
    // Zooms into the selected area, if there is one.
    void setViewWAsSelectedArea();
    // Back to the area before the last press started a selection; flags and display stay.
    void recallOldSelectedArea();
    // Square pixels inside the widget, letterboxed; off by default. Repaints.
    void setKeepAspect(bool keep);

private:
    QPointF imagePoint(const QPoint &widgetPos) const;
    int pressActionCode() const;
    // Ends a left drag: a non-empty area is normalised and becomes the selection.
    bool acceptDraggedArea();

    TiffData *frame = nullptr;
    // The image last drawn or asked for: what stays on screen after showFrame(nullptr).
    mutable const QImage *displayImg = nullptr;
    std::unique_ptr<DisplayImageCache> images;
    bool overlay = false;
    bool keepAspect = false;
    Analyzed2DRes *map = nullptr;
    QRectF view { 0.0, 0.0, 0.0, 0.0 };
    QSize measurementSize;
    bool selecting = false;
    bool selected = false;
    QRectF area { 0.0, 0.0, 0.0, 0.0 };
    QRectF oldArea { 0.0, 0.0, 0.0, 0.0 };
};
