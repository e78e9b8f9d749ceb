// SPDX-License-Identifier: GPL-3.0-or-later
// The image display: showing frames, the view window under wheel, pan and Ctrl-drag, the
// selected area, the image read-out of the mouse, drawing and the visible image.
#include "acquisition/TiffData.h"
#include "common/MessageCapture.h"
#include "gui/ColorScale.h"
#include "gui/ImgDispA.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

using Sample = std::function<quint16(int x, int y)>;

namespace {

// A 16-bit frame with the given samples and its display image built through scale (the
// program's colour scale when none is given).
std::unique_ptr<TiffData> makeFrame(int w, int h, const Sample &sample, ColorScale *scale = nullptr)
{
    auto frame = std::make_unique<TiffData>();
    // Tiff16 gives rows of 16-bit samples, which the cast to quint16 below relies on. When the
    // rows cannot be allocated the caller gets a null pointer instead of a frame.
    if (!frame->allocateRows(TiffData::Tiff16, w, h))
        return nullptr;
    for (int y = 0; y < h; ++y) {
        auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
        for (int x = 0; x < w; ++x)
            row[x] = sample(x, y);
    }
    // The order matters: the range is taken once all samples are in, and the scale is set before
    // makeImage() so that the image is built through it. The frame holds only a plain pointer to
    // the scale, so a scale passed in must outlive the frame.
    frame->updateRange();
    frame->cBar = scale;
    frame->makeImage();
    return frame;
}

// Neighbouring pixels differ, so any smoothing or misplaced sampling shows.
quint16 checkered(int x, int y)
{
    // The parity term adds 400 to every second pixel: (0, 0) gives 0, (1, 0) gives 401, (0, 1)
    // gives 403 and (1, 1) gives 4. Even in the largest frame used here, 512 x 512, the values
    // stay far below the 16-bit limit.
    return quint16(x + 3 * y + ((x + y) % 2) * 400);
}

void press(QWidget *w, const QPoint &pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(w, button, modifiers, pos);
}

// QTest::mouseMove carries no buttons in Qt 5.
void move(QWidget *w, const QPoint &pos, Qt::MouseButtons held = Qt::NoButton,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move changes no button, so the event's own button is NoButton and the held ones go into
    // the button state. sendEvent() delivers at once, so a test can check the display on the next
    // line.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, held, modifiers);
    QApplication::sendEvent(w, &e);
}

void release(QWidget *w, const QPoint &pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mouseRelease(w, button, modifiers, pos);
}

// There is a single move straight to the end point, and the modifiers stay the same from press to
// release. Tests that change them on the way call the three steps themselves.
void drag(QWidget *w, const QPoint &from, const QPoint &to, Qt::KeyboardModifiers modifiers)
{
    press(w, from, Qt::LeftButton, modifiers);
    move(w, to, Qt::LeftButton, modifiers);
    release(w, to, Qt::LeftButton, modifiers);
}

void turnWheel(QWidget *w, int angleDeltaY)
{
    // The event is placed at (1, 1) whatever the test wants to zoom around, because the display
    // takes the cursor from the last mouse move. Call move() first to choose the fixed point. An
    // angle of 120 is one notch of an ordinary wheel.
    QWheelEvent e(QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))), QPoint(),
        QPoint(0, angleDeltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QImage grabbed(QWidget *w)
{
    // grab() runs a paint of the widget even though it was never shown on screen. The fixed RGB32
    // format makes the pixels comparable with qRgb() values.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// Whether every widget pixel (x, y) shows image pixel (x / scale + dx, y / scale + dy).
bool showsImage(const QImage &screen, const QImage &image, int scale, int dx, int dy)
{
    // The integer division turns one image pixel into a block. With scale 2 and dx 30, widget
    // columns 0 and 1 both need image column 30, and column 199 needs 129. Callers must choose
    // values that keep each source pixel inside the image.
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != image.pixel(x / scale + dx, y / scale + dy))
                return false;
    return true;
}

} // namespace

// Each test makes its own display and frames. What they share is the colour scale below, installed
// as the program's scale for the whole run and put back to a known state before each test.
class TestImgDispA : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void newDisplay();
    void showFrameSetsViewWindowOnce();
    void anotherMeasurementFitsTheView();
    void showFrameBuildsMissingImage();
    void clearFrameDropsTheImage();

    void leftDrag_data();
    void leftDrag();
    void pressKeepsOldArea();
    void rightClickClears();
    void otherButtonsLeaveTheSelection();
    void withoutFrame();

    void wheel_data();
    void wheel();
    void shiftDragPans_data();
    void shiftDragPans();

    void setSelectedAreaStaysUnnormalised();
    void zoomInOnlyWhenSelected();
    void resetImageViewWindow();
    void mouseMovedInImageCoordinates();

    void drawsViewWindowWithoutSmoothing();
    void drawingSetsLabelsAndMapping();
    void drawingFollowsRebuiltImage();
    void mirroredViewWindow();
    void overlayDrawsNothingYet();

    void visibleImage_data();
    void visibleImage();
    void visibleImageWithoutImage();

private:
    // Installed by address as the program's colour scale, so it has to live as long as anything
    // may draw through it.
    ColorScale scale;
};

void TestImgDispA::initTestCase()
{
    setProgramColorScale(&scale);
}

void TestImgDispA::cleanupTestCase()
{
    // The scale is a member of this object, so the program's pointer to it is cleared before the
    // object goes.
    setProgramColorScale(nullptr);
}

void TestImgDispA::init()
{
    // Qt Test calls init() before each test function and each data row. Painting a frame
    // overwrites the scale's range and one test moves the handles, so without this reset results
    // would depend on the order of the tests.
    scale.setHandles(0.0, 1.0);
    scale.setScaleRange(0.0, 1.0);
}

void TestImgDispA::newDisplay()
{
    ImgDispA d;
    QCOMPARE(d.shownFrame(), nullptr);
    QCOMPARE(d.displayImage(), nullptr);
    QVERIFY(!d.isOverlayerShown());
    QCOMPARE(d.overlayMap(), nullptr);
    // With no frame yet the view window is empty. It gets its size from the first frame shown.
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 0, 0));
    QVERIFY(!d.isSelecting());
    QVERIFY(!d.isSelected());
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    QCOMPARE(d.oldSelectedArea(), QRectF(0, 0, 0, 0));
    QVERIFY(d.zoomEnabled());
    QVERIFY(d.panEnabled());
}

void TestImgDispA::showFrameSetsViewWindowOnce()
{
    auto first = makeFrame(200, 100, checkered);
    auto second = makeFrame(50, 60, checkered);
    ImgDispA d;
    d.resize(200, 100);

    d.showFrame(first.get());
    QCOMPARE(d.shownFrame(), first.get());
    QCOMPARE(d.displayImage(), first->image.get());
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 100));

    // The second frame is smaller than the view and comes without a measurement size, so the view
    // stays at 200 x 100 instead of shrinking to 50 x 60.
    d.showFrame(second.get());
    QCOMPARE(d.displayImage(), second->image.get());
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 100));

    // No frame: the image shown before stays on screen.
    d.showFrame(nullptr);
    // Passing null forgets the frame but not its image: displayImage() still reaches into the
    // second frame, which therefore has to stay alive. Only clearFrame() lets go of both.
    QCOMPARE(d.shownFrame(), nullptr);
    QCOMPARE(d.displayImage(), second->image.get());
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 100));
}

void TestImgDispA::anotherMeasurementFitsTheView()
{
    auto first = makeFrame(200, 100, checkered);
    auto odd = makeFrame(50, 60, checkered);
    auto other = makeFrame(30, 20, checkered);
    ImgDispA d;
    d.resize(200, 100);
    // The second argument is the size of the measurement, and the view is fitted again when that
    // size changes, not when the frame's own size does.
    d.showFrame(first.get(), QSize(200, 100));
    // The four numbers are two corners, not a corner and a size: (10, 10) to (50, 30) gives an
    // area 40 wide and 20 high.
    d.setSelectedArea(10, 10, 50, 30);
    d.setViewWAsSelectedArea();
    // A frame of another size within the same measurement keeps the zoom.
    d.showFrame(odd.get(), QSize(200, 100));
    QCOMPARE(d.viewWindow(), QRectF(10, 10, 40, 20));
    d.showFrame(first.get());
    QCOMPARE(d.viewWindow(), QRectF(10, 10, 40, 20));
    // Another measurement's size: the whole frame.
    d.showFrame(other.get(), QSize(30, 20));
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 30, 20));
    // The same measurement size given again is no change, so the zoom to (2, 2, 10, 10) must
    // survive the next showFrame().
    d.setSelectedArea(2, 2, 12, 12);
    d.setViewWAsSelectedArea();
    d.showFrame(other.get(), QSize(30, 20));
    QCOMPARE(d.viewWindow(), QRectF(2, 2, 10, 10));
}

void TestImgDispA::showFrameBuildsMissingImage()
{
    auto frame = makeFrame(20, 10, checkered);
    // Image and buffer are both dropped, so the frame is left with its samples but nothing to
    // draw.
    frame->image.reset();
    frame->imageBuffer.reset();
    ImgDispA d;
    d.showFrame(frame.get());
    // Made when it is drawn or asked for.
    const QImage *shown = d.displayImage();
    QVERIFY(frame->image);
    QCOMPARE(frame->image->size(), QSize(20, 10));
    // The same pointer means that the display hands out the frame's own image and keeps no copy of
    // it.
    QCOMPARE(shown, frame->image.get());
}

void TestImgDispA::clearFrameDropsTheImage()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.setSelectedArea(10, 10, 110, 60);
    d.setViewWAsSelectedArea();

    // clearFrame() has to come before the frame is destroyed, because the display holds plain
    // pointers into it and the grab below would otherwise read freed memory. Zoom and selection do
    // not belong to the frame and stay.
    d.clearFrame();
    frame.reset();
    QCOMPARE(d.shownFrame(), nullptr);
    QCOMPARE(d.displayImage(), nullptr);
    QVERIFY(allWhite(grabbed(&d)));
    QVERIFY(d.visibleImage().isNull());
    QCOMPARE(d.viewWindow(), QRectF(10, 10, 100, 50));
    QVERIFY(d.isSelected());
}

void TestImgDispA::leftDrag_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Qt::KeyboardModifiers>("releaseModifiers");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QRectF>("view");

    const QRectF whole(0, 0, 200, 200);
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // The drags between (50, 40) and (100, 100), or between the other two corners, all have to end
    // in this one area, whatever their direction.
    const QRectF area(50, 40, 50, 60);
    QTest::newRow("forward") << QPoint(50, 40) << QPoint(100, 100) << none << none << area << true
                             << whole;
    QTest::newRow("reversed") << QPoint(100, 100) << QPoint(50, 40) << none << none << area << true
                              << whole;
    QTest::newRow("reversed in x only")
        << QPoint(100, 40) << QPoint(50, 100) << none << none << area << true << whole;
    QTest::newRow("ctrl zooms") << QPoint(100, 100) << QPoint(50, 40) << ctrl << ctrl << area
                                << true << area;
    // What counts is the press.
    QTest::newRow("ctrl let go before the release")
        << QPoint(100, 100) << QPoint(50, 40) << ctrl << none << area << true << area;
    QTest::newRow("ctrl only at the release")
        << QPoint(100, 100) << QPoint(50, 40) << none << ctrl << area << true << whole;
    // An area without width or height is kept as drawn but does not count as a selection.
    QTest::newRow("zero width") << QPoint(30, 30) << QPoint(30, 80) << none << none
                                << QRectF(30, 30, 0, 50) << false << whole;
    QTest::newRow("zero height") << QPoint(30, 80) << QPoint(90, 80) << none << none
                                 << QRectF(30, 80, 60, 0) << false << whole;
    // A Ctrl click has an empty area, so it must not zoom; taking it as the view would leave a
    // window of zero size.
    QTest::newRow("ctrl click") << QPoint(30, 30) << QPoint(30, 30) << ctrl << ctrl
                                << QRectF(30, 30, 0, 0) << false << whole;
}

void TestImgDispA::leftDrag()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Qt::KeyboardModifiers, releaseModifiers);
    QFETCH(QRectF, area);
    QFETCH(bool, selected);
    QFETCH(QRectF, view);

    // Widget and image pixels coincide.
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    // Both spies must stay silent to the end: a left drag reports neither plain mouse moves nor
    // drags.
    QSignalSpy moved(&d, &ImgDispA::mouseMoved);
    QSignalSpy dragged(&d, &ImgDispA::mouseDragged);

    press(&d, from, Qt::LeftButton, modifiers);
    QVERIFY(d.isSelecting());
    // The press anchors an empty rectangle, and later moves change only its width and height. From
    // (100, 100) to (50, 40) these become -50 and -60 until the release normalises them.
    QCOMPARE(d.selectedArea(), QRectF(from.x(), from.y(), 0, 0));
    move(&d, to, Qt::LeftButton, modifiers);
    // Unnormalised while dragging, so the rectangle follows the mouse.
    QCOMPARE(d.selectedArea(), QRectF(from.x(), from.y(), to.x() - from.x(), to.y() - from.y()));
    QVERIFY(d.isSelecting());
    // Even with Ctrl held the view does not change during the drag; the zoom waits for the
    // release.
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 200));
    release(&d, to, Qt::LeftButton, releaseModifiers);

    QVERIFY(!d.isSelecting());
    QCOMPARE(d.selectedArea(), area);
    QCOMPARE(d.isSelected(), selected);
    QCOMPARE(d.viewWindow(), view);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(dragged.count(), 0);
}

// A press stores the current area as the old one before it starts a new rectangle, and
// recallOldSelectedArea() copies it back. The test follows both areas and the two flags through a
// click, a recall and a recall in the middle of a drag.
void TestImgDispA::pressKeepsOldArea()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.setSelectedArea(10, 20, 60, 70);

    // A click is not a selection: the area shrinks to the point, the flag stays.
    press(&d, QPoint(5, 6), Qt::LeftButton);
    release(&d, QPoint(5, 6), Qt::LeftButton);
    QCOMPARE(d.selectedArea(), QRectF(5, 6, 0, 0));
    QCOMPARE(d.oldSelectedArea(), QRectF(10, 20, 50, 50));
    // The flag was set by setSelectedArea(), and an empty drag does not take it away. In a display
    // where nothing was selected before, the same click leaves it false.
    QVERIFY(d.isSelected());

    d.recallOldSelectedArea();
    QCOMPARE(d.selectedArea(), QRectF(10, 20, 50, 50));
    QVERIFY(d.isSelected());
    QVERIFY(!d.isSelecting());

    // Recalling while a drag is under way leaves it under way.
    press(&d, QPoint(100, 100), Qt::LeftButton);
    d.recallOldSelectedArea();
    QCOMPARE(d.selectedArea(), QRectF(10, 20, 50, 50));
    QVERIFY(d.isSelecting());
}

void TestImgDispA::rightClickClears()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    drag(&d, QPoint(10, 10), QPoint(50, 60), Qt::NoModifier);
    QVERIFY(d.isSelected());

    press(&d, QPoint(120, 130), Qt::RightButton);
    // The selection is cleared by the press itself; the right button's move and release that
    // follow must neither bring it back nor start a new one.
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    QVERIFY(!d.isSelected());
    QVERIFY(!d.isSelecting());
    move(&d, QPoint(150, 150), Qt::RightButton);
    release(&d, QPoint(150, 150), Qt::RightButton);
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    QVERIFY(!d.isSelected());

    // A right press in the middle of a left drag ends the selection too.
    press(&d, QPoint(10, 10), Qt::LeftButton);
    press(&d, QPoint(20, 20), Qt::RightButton);
    QVERIFY(!d.isSelecting());
    // The left button is still to be let go after the right press ended the drag. This late
    // release must not turn the rest of the drag into a selection.
    release(&d, QPoint(20, 20), Qt::LeftButton);
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    QVERIFY(!d.isSelected());
}

void TestImgDispA::otherButtonsLeaveTheSelection()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.setSelectedArea(10, 20, 60, 70);
    const QRectF area(10, 20, 50, 50);

    // Modifiers have to match exactly: Ctrl together with Shift or Alt is neither a zoom nor a
    // pan. The middle button and Ctrl with the right button are ignored as well, so the area set
    // above must come through unchanged.
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
    drag(&d, QPoint(100, 100), QPoint(150, 150), shiftCtrl);
    drag(&d, QPoint(100, 100), QPoint(150, 150), Qt::ControlModifier | Qt::AltModifier);
    press(&d, QPoint(100, 100), Qt::MiddleButton);
    move(&d, QPoint(150, 150), Qt::MiddleButton);
    release(&d, QPoint(150, 150), Qt::MiddleButton);
    press(&d, QPoint(100, 100), Qt::RightButton, Qt::ControlModifier);
    release(&d, QPoint(100, 100), Qt::RightButton, Qt::ControlModifier);

    QCOMPARE(d.selectedArea(), area);
    QVERIFY(d.isSelected());
    QVERIFY(!d.isSelecting());
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 200));
}

void TestImgDispA::withoutFrame()
{
    ImgDispA d;
    d.resize(200, 200);
    QVERIFY(allWhite(grabbed(&d)));

    // The zero view window puts every press at the image origin; drags do nothing.
    press(&d, QPoint(50, 60), Qt::LeftButton);
    QVERIFY(d.isSelecting());
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    move(&d, QPoint(150, 160), Qt::LeftButton);
    release(&d, QPoint(150, 160), Qt::LeftButton);
    QVERIFY(!d.isSelecting());
    QVERIFY(!d.isSelected());

    // A pan moves the view by image pixels per widget pixel, which is zero for an empty view
    // window, so the window stays where it is.
    press(&d, QPoint(50, 60), Qt::LeftButton, Qt::ShiftModifier);
    move(&d, QPoint(150, 160), Qt::LeftButton, Qt::ShiftModifier);
    release(&d, QPoint(150, 160), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 0, 0));

    // An area can be set without a frame, and a right press clears it in the same way.
    d.setSelectedArea(1, 2, 3, 4);
    press(&d, QPoint(5, 5), Qt::RightButton);
    QVERIFY(!d.isSelected());
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    QVERIFY(allWhite(grabbed(&d)));
}

void TestImgDispA::wheel_data()
{
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<int>("angleDelta");
    QTest::addColumn<bool>("zoomEnabled");
    QTest::addColumn<double>("widthFactor");
    QTest::addColumn<double>("heightFactor");

    // Widget 200 x 100, so the tenths end at x 20 and 180 and at y 10 and 90.
    const double in = 1.0 / 1.1;
    QTest::newRow("centre, forward") << QPoint(100, 50) << 120 << true << in << in;
    QTest::newRow("centre, backward") << QPoint(100, 50) << -120 << true << 1.1 << 1.1;
    QTest::newRow("off centre") << QPoint(30, 80) << 120 << true << in << in;
    QTest::newRow("left tenth") << QPoint(10, 50) << 120 << true << 1.0 << in;
    QTest::newRow("right tenth") << QPoint(190, 30) << -120 << true << 1.0 << 1.1;
    QTest::newRow("top tenth") << QPoint(100, 5) << 120 << true << in << 1.0;
    QTest::newRow("bottom tenth") << QPoint(60, 95) << 120 << true << in << 1.0;
    // In a corner both tenths apply and the left or right one wins, so only the height changes.
    QTest::newRow("left and top tenth") << QPoint(5, 5) << 120 << true << 1.0 << in;
    // The edges themselves no longer belong to the tenths, so at x 20 and y 90 both directions
    // zoom.
    QTest::newRow("on the tenths' edges") << QPoint(20, 90) << 120 << true << in << in;
    QTest::newRow("zoom disabled") << QPoint(100, 50) << 120 << false << 1.0 << 1.0;
}

void TestImgDispA::wheel()
{
    QFETCH(QPoint, cursor);
    QFETCH(int, angleDelta);
    QFETCH(bool, zoomEnabled);
    QFETCH(double, widthFactor);
    QFETCH(double, heightFactor);

    auto frame = makeFrame(400, 300, checkered);
    ImgDispA d;
    d.resize(200, 100);
    d.showFrame(frame.get());
    d.setZoomEnabled(zoomEnabled);
    // The wheel event carries a fixed position, so this move is what places the cursor.
    move(&d, cursor);
    const QRectF before = d.viewWindow();
    // u and v are the cursor's position as fractions of the widget, and the image point under it
    // is x + u * width. For the cursor at (100, 50) and one notch forward the width goes from 400
    // to 363.64 and x from 0 to 18.18, so the point stays at column 200.
    const double u = cursor.x() / 200.0;
    const double v = cursor.y() / 100.0;

    turnWheel(&d, angleDelta);
    const QRectF after = d.viewWindow();
    QCOMPARE(after.width(), 400 * widthFactor);
    QCOMPARE(after.height(), 300 * heightFactor);
    // The image point under the cursor stays under it.
    QCOMPARE(after.x() + u * after.width(), before.x() + u * before.width());
    QCOMPARE(after.y() + v * after.height(), before.y() + v * before.height());
}

void TestImgDispA::shiftDragPans_data()
{
    QTest::addColumn<bool>("panEnabled");
    QTest::addColumn<QRectF>("view");

    // View of 100 x 50 image pixels over 200 x 100 widget pixels: half an image pixel per
    // widget pixel. The mouse travels (+30, -20) and then (+10, 0).
    QTest::newRow("pan") << true << QRectF(20 - 20, 40 + 10, 100, 50);
    QTest::newRow("pan disabled") << false << QRectF(20, 40, 100, 50);
}

void TestImgDispA::shiftDragPans()
{
    QFETCH(bool, panEnabled);
    QFETCH(QRectF, view);

    auto frame = makeFrame(300, 300, checkered);
    ImgDispA d;
    d.resize(200, 100);
    d.showFrame(frame.get());
    // The area also becomes the view, 100 x 50 image pixels. The pan must move only the view and
    // leave this area and its flag alone.
    d.setSelectedArea(20, 40, 120, 90);
    d.setViewWAsSelectedArea();
    d.setPanEnabled(panEnabled);
    QSignalSpy moved(&d, &ImgDispA::mouseMoved);

    press(&d, QPoint(100, 60), Qt::LeftButton, Qt::ShiftModifier);
    move(&d, QPoint(130, 40), Qt::LeftButton, Qt::ShiftModifier);
    if (panEnabled)
        QCOMPARE(d.viewWindow(), QRectF(20 - 15, 40 + 10, 100, 50));
    // Each move adds to the one before: 30 widget pixels shifted the view by 15 columns and these
    // 10 shift it by 5 more, from 20 to 0 in all. The rows stay at 50 because the mouse does not
    // move in y.
    move(&d, QPoint(140, 40), Qt::LeftButton, Qt::ShiftModifier);
    release(&d, QPoint(140, 40), Qt::LeftButton, Qt::ShiftModifier);

    QCOMPARE(d.viewWindow(), view);
    QCOMPARE(d.selectedArea(), QRectF(20, 40, 100, 50));
    QVERIFY(d.isSelected());
    QVERIFY(!d.isSelecting());
    QCOMPARE(moved.count(), 0);
}

void TestImgDispA::setSelectedAreaStaysUnnormalised()
{
    ImgDispA d;
    // The second corner lies left of and above the first, so the width is 5 - 10 = -5 and the
    // height 5 - 20 = -15. Only the release of a drag normalises an area.
    d.setSelectedArea(10, 20, 5, 5);
    QCOMPARE(d.selectedArea(), QRectF(10, 20, -5, -15));
    QCOMPARE(d.selectedArea().width(), -5.0);
    QCOMPARE(d.selectedArea().height(), -15.0);
    QVERIFY(d.isSelected());
    QVERIFY(!d.isSelecting());
    // Nothing is remembered for a recall: only presses do that.
    QCOMPARE(d.oldSelectedArea(), QRectF(0, 0, 0, 0));
}

void TestImgDispA::zoomInOnlyWhenSelected()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());

    // A rejected drag leaves an area, but nothing is selected.
    drag(&d, QPoint(30, 30), QPoint(30, 80), Qt::NoModifier);
    // The drag left an area of zero width. Zooming goes by the selected flag and not by the area,
    // so the view stays whole.
    d.setViewWAsSelectedArea();
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 200));

    drag(&d, QPoint(30, 30), QPoint(90, 80), Qt::NoModifier);
    d.setViewWAsSelectedArea();
    QCOMPARE(d.viewWindow(), QRectF(30, 30, 60, 50));

    d.resetSelectedArea();
    QVERIFY(!d.isSelected());
    QCOMPARE(d.selectedArea(), QRectF(0, 0, 0, 0));
    d.resetImageViewWindow();
    d.setViewWAsSelectedArea();
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 200, 200));
}

void TestImgDispA::resetImageViewWindow()
{
    ImgDispA d;
    d.resize(200, 200);
    // Without an image there is no size to fit, so the call leaves the window as it is, here
    // empty.
    d.resetImageViewWindow();
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 0, 0));

    auto large = makeFrame(200, 200, checkered);
    auto small = makeFrame(50, 60, checkered);
    d.showFrame(large.get());
    d.setSelectedArea(10, 10, 30, 40);
    d.setViewWAsSelectedArea();
    d.showFrame(small.get());
    QCOMPARE(d.viewWindow(), QRectF(10, 10, 20, 30));
    // The reset takes the size of the image now shown, 50 x 60, and not that of the frame the view
    // was first fitted to.
    d.resetImageViewWindow();
    QCOMPARE(d.viewWindow(), QRectF(0, 0, 50, 60));

    // The selection from before is still there, so this zooms in again. After clearFrame() the
    // reset finds no image and must keep this window.
    d.setViewWAsSelectedArea();
    d.clearFrame();
    d.resetImageViewWindow();
    QCOMPARE(d.viewWindow(), QRectF(10, 10, 20, 30));
}

void TestImgDispA::mouseMovedInImageCoordinates()
{
    auto frame = makeFrame(300, 300, checkered);
    ImgDispA d;
    // The view of 100 x 100 over a widget of 400 x 100 gives a quarter image pixel per widget
    // pixel in x and a whole one in y, so mixed-up axes would show. Widget point (200, 50) is
    // image point (70, 90).
    d.resize(400, 100);
    d.showFrame(frame.get());
    d.setSelectedArea(20, 40, 120, 140);
    d.setViewWAsSelectedArea();
    QSignalSpy moved(&d, &ImgDispA::mouseMoved);

    move(&d, QPoint(200, 50));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toDouble(), 20 + 200 / 400.0 * 100);
    QCOMPARE(moved.at(0).at(1).toDouble(), 40 + 50 / 100.0 * 100);

    // Not while a button is held, whatever it does.
    press(&d, QPoint(10, 10), Qt::RightButton);
    move(&d, QPoint(30, 30), Qt::RightButton);
    release(&d, QPoint(30, 30), Qt::RightButton);
    QCOMPARE(moved.count(), 1);

    // Placed by a batch command, as after a move.
    d.setScreenMousePos(100, 25);
    QCOMPARE(moved.count(), 2);
    QCOMPARE(moved.at(1).at(0).toDouble(), 45.0);
    QCOMPARE(moved.at(1).at(1).toDouble(), 65.0);

    // Moves with Alt held do not reach the display.
    move(&d, QPoint(300, 75), Qt::NoButton, Qt::AltModifier);
    QCOMPARE(moved.count(), 2);
}

void TestImgDispA::drawsViewWindowWithoutSmoothing()
{
    auto frame = makeFrame(200, 200, checkered);
    const QImage &image = *frame->image;
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    QVERIFY(showsImage(grabbed(&d), image, 1, 0, 0));

    // Every image pixel becomes a block of 2 x 2 widget pixels of its own grey.
    d.setSelectedArea(30, 50, 130, 150);
    d.setViewWAsSelectedArea();
    QVERIFY(showsImage(grabbed(&d), image, 2, 30, 50));
}

void TestImgDispA::drawingSetsLabelsAndMapping()
{
    // Declared before the frame that points to it, so it is destroyed after that frame.
    ColorScale own;
    auto frame = makeFrame(300, 200, [](int x, int y) { return quint16(5 + x + y); });
    auto withOwnScale = makeFrame(
        300, 200, [](int x, int) { return quint16(7 + x); }, &own);
    ImgDispA d;
    d.resize(400, 200);
    d.showFrame(frame.get());
    d.setSelectedArea(20, 40, 120, 90);
    d.setViewWAsSelectedArea();
    QSignalSpy rangeChanged(&scale, &ColorScale::rangeChanged);

    // The paint is what writes the frame's range into the scale and fills the coordinate mapping,
    // so both can be checked only after a grab. The samples run from 5 at the origin to 5 + 299 +
    // 199 = 503 at the far corner.
    d.grab();
    QVERIFY(rangeChanged.count() >= 1);
    QCOMPARE(scale.scaleMin(), 5.0);
    QCOMPARE(scale.scaleMax(), 5.0 + 299 + 199);
    const ChCoord &c = d.coord();
    QCOMPARE(c.screen().x1, 0.0);
    QCOMPARE(c.screen().x2, 400.0);
    QCOMPARE(c.screen().y1, 0.0);
    QCOMPARE(c.screen().y2, 200.0);
    QCOMPARE(c.real().x1, 20.0);
    QCOMPARE(c.real().x2, 120.0);
    QCOMPARE(c.real().y1, 40.0);
    QCOMPARE(c.real().y2, 90.0);
    // Image point (70, 65) is in the middle of the view; y grows downwards.
    QCOMPARE(c.realToScreenX(70), 200.0);
    QCOMPARE(c.realToScreenY(65), 100.0);
    QCOMPARE(c.realToScreenY(40), 0.0);

    // A frame with its own scale labels that one.
    d.showFrame(withOwnScale.get());
    d.grab();
    QCOMPARE(own.scaleMin(), 7.0);
    QCOMPARE(own.scaleMax(), 7.0 + 299);
    // The program's scale keeps the labels of the earlier frame, as the paint wrote only to the
    // frame's own scale.
    QCOMPARE(scale.scaleMax(), 5.0 + 299 + 199);
}

void TestImgDispA::drawingFollowsRebuiltImage()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.grab();

    // The colour bar changed: the frame builds a new image, the display shows it on its next
    // paint without being handed the frame again.
    scale.setHandles(0.25, 0.5);
    frame->makeImage();
    // The display has to ask the frame for its present image on each use. A pointer kept from
    // showFrame() would go stale when makeImage() replaces the image.
    QCOMPARE(d.displayImage(), frame->image.get());
    QVERIFY(showsImage(grabbed(&d), *frame->image, 1, 0, 0));
}

void TestImgDispA::mirroredViewWindow()
{
    // Brighter to the right.
    auto frame = makeFrame(200, 200, [](int x, int) { return quint16(x); });
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.setSelectedArea(150, 0, 50, 200);
    d.setViewWAsSelectedArea();
    // The corners run from 150 back to 50, and zooming takes the area unnormalised, so the
    // negative width mirrors the view.
    QCOMPARE(d.viewWindow(), QRectF(150, 0, -100, 200));

    // Image and mapping both run from column 150 on the left to 50 on the right.
    const QImage screen = grabbed(&d);
    QCOMPARE(d.coord().screenToRealX(0), 150.0);
    QCOMPARE(d.coord().screenToRealX(200), 50.0);
    // Each widget pixel covers half an image column. Pixel 1 starts at 149.5 and runs down to 149,
    // so it shows column 149; pixel 198 runs from 51 down to 50.5 and shows column 50.
    QCOMPARE(screen.pixel(1, 100), frame->image->pixel(149, 100));
    QCOMPARE(screen.pixel(198, 100), frame->image->pixel(50, 100));
}

void TestImgDispA::overlayDrawsNothingYet()
{
    auto frame = makeFrame(200, 200, checkered);
    ImgDispA d;
    d.resize(200, 200);
    d.showFrame(frame.get());
    d.setShowOverlayer(true);
    QVERIFY(d.isOverlayerShown());
    QCOMPARE(d.overlayMap(), nullptr);
    QVERIFY(allWhite(grabbed(&d)));
    // This is still the value set in init(): with the overlay shown, the paint does not write the
    // frame's range into the scale.
    QCOMPARE(scale.scaleMax(), 1.0);
    QVERIFY(d.visibleImage().isNull());

    d.setShowOverlayer(false);
    QVERIFY(showsImage(grabbed(&d), *frame->image, 1, 0, 0));
}

void TestImgDispA::visibleImage_data()
{
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QRectF>("selection"); // zoomed into; none for the whole image
    QTest::addColumn<int>("wheelDelta"); // one notch over the centre, or none
    // The region lies between the view's edges, each rounded down, with the right and bottom ones
    // left out. In the fractional row the right edge 190.91 becomes 190 and gives 190 - 9 = 181
    // columns; the bottom edge 95.45 becomes 95 and gives 95 - 4 = 91 rows.
    QTest::addColumn<QRect>("region");

    QTest::newRow("whole image") << QSize(512, 512) << QRectF() << 0 << QRect(0, 0, 512, 512);
    QTest::newRow("inside") << QSize(200, 100) << QRectF(30, 20, 50, 40) << 0
                            << QRect(30, 20, 50, 40);
    QTest::newRow("partly outside")
        << QSize(200, 100) << QRectF(-10, 80, 30, 40) << 0 << QRect(-10, 80, 30, 40);
    QTest::newRow("beyond the image")
        << QSize(20, 10) << QRectF(30, 20, 5, 5) << 0 << QRect(30, 20, 5, 5);
    // View (9.09, 4.55, 181.82, 90.91): columns 9 to 189, rows 4 to 94.
    QTest::newRow("fractional view") << QSize(200, 100) << QRectF() << 120 << QRect(9, 4, 181, 91);
    // View (-10, -5, 220, 110).
    QTest::newRow("zoomed out") << QSize(200, 100) << QRectF() << -120 << QRect(-10, -5, 220, 110);
}

void TestImgDispA::visibleImage()
{
    QFETCH(QSize, frameSize);
    QFETCH(QRectF, selection);
    QFETCH(int, wheelDelta);
    QFETCH(QRect, region);

    auto frame = makeFrame(frameSize.width(), frameSize.height(), checkered);
    const QImage &image = *frame->image;
    ImgDispA d;
    // The widget has the size of the frame, so the middle of the widget is also the middle of the
    // image and a notch there zooms evenly on all sides.
    d.resize(frameSize);
    d.showFrame(frame.get());
    // A default QRectF has neither width nor height and is null, which stands for no zoom. The
    // selections in the table are whole numbers, so the casts to int lose nothing.
    if (!selection.isNull()) {
        d.setSelectedArea(int(selection.left()), int(selection.top()),
            int(selection.left() + selection.width()), int(selection.top() + selection.height()));
        d.setViewWAsSelectedArea();
    }
    if (wheelDelta != 0) {
        move(&d, QPoint(frameSize.width() / 2, frameSize.height() / 2));
        turnWheel(&d, wheelDelta);
    }

    const QImage visible = d.visibleImage();
    QCOMPARE(visible.size(), region.size());
    QCOMPARE(visible.format(), image.format());
    int outside = 0;
    for (int y = 0; y < visible.height(); ++y) {
        // The lines are compared byte by byte, one byte for each pixel, as stored and not as
        // colours.
        const uchar *line = visible.constScanLine(y);
        for (int x = 0; x < visible.width(); ++x) {
            const QPoint at = region.topLeft() + QPoint(x, y);
            if (image.rect().contains(at)) {
                QCOMPARE(line[x], image.constScanLine(at.y())[at.x()]);
            } else {
                // Pixels of the region that lie outside the image are filled with zero bytes.
                QCOMPARE(line[x], uchar(0));
                ++outside;
            }
        }
    }
    // The expected count is the region's area less its overlap with the image. For the partly
    // outside row that is 30 * 40 - 20 * 20 = 800; beyond the image the overlap is empty and all
    // 25 pixels are outside.
    QCOMPARE(outside,
        region.width() * region.height()
            - (region & image.rect()).width() * (region & image.rect()).height());
}

void TestImgDispA::visibleImageWithoutImage()
{
    ImgDispA d;
    QVERIFY(d.visibleImage().isNull());

    auto frame = makeFrame(200, 200, checkered);
    d.showFrame(frame.get());
    // This makes a view of -5 x -15. A mirrored view can be drawn, but with both sides negative
    // there is no visible image to hand out.
    d.setSelectedArea(10, 20, 5, 5);
    d.setViewWAsSelectedArea();
    QVERIFY(d.visibleImage().isNull());

    // Zoomed out far beyond anything worth saving.
    d.resize(200, 200);
    // Goes back from the mirrored view to the whole 200 x 200 image, the starting size for the
    // zoom below.
    d.resetImageViewWindow();
    move(&d, QPoint(100, 100));
    for (int i = 0; i < 200; ++i)
        turnWheel(&d, -120);
    // Each notch multiplies the width by 1.1, so 200 of them give 200 * 1.1^200, about 3.798e10,
    // the size named in the message below.
    QVERIFY(d.viewWindow().width() > 1e10);
    // The capture starts just before the call, so the one message it holds comes from
    // visibleImage().
    MessageCapture log;
    QVERIFY(d.visibleImage().isNull());
    QCOMPARE(log.messages().size(), 1);
    QVERIFY(log.messages().at(0).startsWith("visible image of 3.79811e+10 x 3.79811e+10 pixels"));
    QVERIFY(log.messages().at(0).endsWith(" is too large"));
    // Drawing it shows the image as a speck in the middle.
    const QImage screen = grabbed(&d);
    QCOMPARE(screen.pixel(0, 0), qRgb(255, 255, 255));

    d.clearFrame();
    // With the image gone this reset does nothing and the view stays huge, but the missing image
    // alone is enough for a null result.
    d.resetImageViewWindow();
    QVERIFY(d.visibleImage().isNull());
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestImgDispA)
#include "tst_imgdispa.moc"
