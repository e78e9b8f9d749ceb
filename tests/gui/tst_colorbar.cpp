// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/MessageCapture.h"
#include "gui/ColorBar.h"
#include "gui/DispA.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <limits>

namespace {

// Sends a move straight to the widget. sendEvent() returns only after the handler has run, so
// callers can check the result on the next line. The position stays a QPointF because the rounding
// test needs fractional pixels.
void sendMove(QWidget *w, const QPointF &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, pos, QPointF(w->mapToGlobal(pos.toPoint())), Qt::NoButton,
        Qt::NoButton, modifiers);
    QApplication::sendEvent(w, &e);
}

void sendButton(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Qt's buttons() describes the state after the event: a press includes the button that caused
    // it, a release no longer does. The event has to follow that, or a handler would see the
    // button still down after its release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent e(type, pos, QPointF(w->mapToGlobal(pos.toPoint())), button, held, modifiers);
    QApplication::sendEvent(w, &e);
}

void sendWheel(QWidget *w, int angleDeltaY)
{
    // Qt reports 120 angle units for one notch of an ordinary wheel. The pixel delta stays null,
    // so the angle is the only scroll amount the handler can use.
    QWheelEvent e(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(),
        QPoint(0, angleDeltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Pixels of the bar pixmap in a colour that neither the ramp nor the handle lines use.
} // namespace

// Qt Test runs every private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name. shownBar() sits in a plain private section so that it is not run
// as a test. Each test builds its own widget, so no state carries over between them.
class TestColorBar : public QObject
{
    Q_OBJECT

private slots:
    void dispAFrame();
    void dispAPaintsWhiteThenSignalsInOrder();
    void altFreezesMoves();
    void positionsRoundHalfAwayFromZero();
    void pressAndRelease();
    void doubleClickKeepsCurrentPosition();
    void wheel_data();
    void wheel();
    void setMousePositions();
    void realMousePosOffScreenIsIgnored();

    void newBar();
    void barShowsRampAndHandles();
    void barFollowsScale();
    void tickValues_data();
    void tickValues();
    void ticksAndLabelsUpright();
    void colorOfH_data();
    void colorOfH();
    void coloursComeFromScale();

    void dragUpperHandle();
    void dragLowerHandlePastUpper();
    void pressHalfWaySelectsNeither();
    void dragAboveTopEdge();
    void movesWithoutButtonDoNothing();
    void widgetDrawsAtItsSize();

private:
    // A bar of 20 x 200 on screen, so a handle fraction f sits at y = 200 (1 - f).
    std::unique_ptr<ColorBar> shownBar();
};

void TestColorBar::dispAFrame()
{
    DispA d;
    QCOMPARE(d.frameShape(), QFrame::StyledPanel);
    QVERIFY(d.hasMouseTracking());
    QVERIFY(d.zoomEnabled());
    QVERIFY(d.panEnabled());
    QCOMPARE(d.mouseState().currentPos(), QPoint(0, 0));
    QCOMPARE(d.coord().real().x2, 1.0);
}

void TestColorBar::dispAPaintsWhiteThenSignalsInOrder()
{
    DispA d;
    d.resize(40, 30);
    QStringList order;
    connect(&d, &DispA::drawImage1, &d, [&](QPainter *p) {
        order << "1";
        p->fillRect(0, 0, 10, 10, Qt::red);
    });
    connect(&d, &DispA::drawImage2, &d, [&](QPainter *p) {
        order << "2";
        p->fillRect(5, 5, 10, 10, Qt::blue);
    });
    // grab() renders the widget without showing it, so the paint handler runs here and fills the
    // list. The slots must be connected before this line.
    const QImage image = d.grab().toImage();
    QCOMPARE(order, (QStringList { "1", "2" }));
    QCOMPARE(image.pixel(2, 2), qRgb(255, 0, 0));
    // Pixel (7, 7) lies in both rectangles, so blue there proves that the second signal paints
    // over the first. Pixel (30, 20) lies outside both and shows the white laid down beforehand.
    QCOMPARE(image.pixel(7, 7), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(30, 20), qRgb(255, 255, 255));
}

void TestColorBar::altFreezesMoves()
{
    DispA d;
    d.resize(200, 100);
    QSignalSpy moved(&d, &DispA::mouseMoved0);

    sendMove(&d, QPointF(10, 20));
    QCOMPARE(moved.count(), 1);
    QCOMPARE(d.mouseState().currentPos(), QPoint(10, 20));

    sendMove(&d, QPointF(50, 60), Qt::AltModifier);
    // Alt together with Shift must freeze too, so Alt has to be tested as one flag among the
    // modifiers rather than as the whole value.
    sendMove(&d, QPointF(70, 80), Qt::AltModifier | Qt::ShiftModifier);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(d.mouseState().currentPos(), QPoint(10, 20));

    // Released Alt: moves count again, from where the mouse was frozen.
    sendMove(&d, QPointF(30, 40), Qt::ShiftModifier);
    QCOMPARE(moved.count(), 2);
    QCOMPARE(d.mouseState().currentPos(), QPoint(30, 40));
    // The previous position is the last one accepted, (10, 20), not (70, 80): a frozen move must
    // leave the history alone as well as the current position.
    QCOMPARE(d.mouseState().previousPos(), QPoint(10, 20));
    QCOMPARE(d.mouseState().lastModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
}

void TestColorBar::positionsRoundHalfAwayFromZero()
{
    DispA d;
    d.resize(200, 100);
    // The negative halves tell the rules apart: rounding half up would turn -0.5 into 0 and -1.5
    // into -1, while away from zero gives -1 and -2. Press and release positions follow the same
    // rule as moves.
    sendMove(&d, QPointF(2.5, -0.5));
    QCOMPARE(d.mouseState().currentPos(), QPoint(3, -1));
    sendButton(&d, QEvent::MouseButtonPress, QPointF(-1.5, 4.49), Qt::LeftButton);
    QCOMPARE(d.mouseState().pressPos(), QPoint(-2, 4));
    sendButton(&d, QEvent::MouseButtonRelease, QPointF(6.5, 7.5), Qt::LeftButton);
    QCOMPARE(d.mouseState().releasePos(), QPoint(7, 8));
}

void TestColorBar::pressAndRelease()
{
    DispA d;
    d.resize(200, 100);
    QSignalSpy pressed(&d, &DispA::mousePressed0);
    QSignalSpy released(&d, &DispA::mouseReleased0);
    QSignalSpy moved(&d, &DispA::mouseMoved0);

    sendMove(&d, QPointF(1, 2));
    QTest::mousePress(&d, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(10, 20));
    QCOMPARE(pressed.count(), 1);
    // A reference into the widget, not a snapshot: the checks after the release below read the new
    // state through it.
    const MouseC &m = d.mouseState();
    QVERIFY(m.isPressed());
    // A press also counts as a new position: the last move, (1, 2), becomes the previous one and
    // the press point the current one. The release further down shifts them again in the same way.
    QCOMPARE(m.previousPos(), QPoint(1, 2));
    QCOMPARE(m.currentPos(), QPoint(10, 20));
    QCOMPARE(m.pressPos(), QPoint(10, 20));
    QCOMPARE(m.pressButton(), Qt::RightButton);
    QCOMPARE(m.lastButton(), Qt::RightButton);
    QCOMPARE(MouseC::actionCode(m.pressButton(), m.pressModifiers()), 12);

    QTest::mouseRelease(&d, Qt::RightButton, Qt::NoModifier, QPoint(30, 40));
    QCOMPARE(released.count(), 1);
    QVERIFY(!m.isPressed());
    QCOMPARE(m.previousPos(), QPoint(10, 20));
    QCOMPARE(m.releasePos(), QPoint(30, 40));
    QCOMPARE(m.releaseButton(), Qt::RightButton);
    QCOMPARE(m.releaseModifiers(), Qt::KeyboardModifiers());
    // The release came without modifiers, yet those of the press must survive it, so that the
    // whole action can still be identified once the button is up.
    QCOMPARE(m.pressModifiers(), Qt::ShiftModifier | Qt::ControlModifier);
    // Presses and releases are not moves.
    QCOMPARE(moved.count(), 1);
}

void TestColorBar::doubleClickKeepsCurrentPosition()
{
    DispA d;
    d.resize(200, 100);
    QSignalSpy doubleClicked(&d, &DispA::mouseDoubleClicked0);
    sendMove(&d, QPointF(10, 20));
    // Unlike a press or release, a double click is stored in fields of its own and leaves the
    // current position at (10, 20). Alt is held here too: it freezes moves but does not suppress
    // the double click.
    QTest::mouseDClick(&d, Qt::LeftButton, Qt::AltModifier, QPoint(50, 60));
    QCOMPARE(doubleClicked.count(), 1);
    const MouseC &m = d.mouseState();
    QCOMPARE(m.doubleClickPos(), QPoint(50, 60));
    QCOMPARE(m.currentPos(), QPoint(10, 20));
    QCOMPARE(m.doubleClickButton(), Qt::LeftButton);
    QCOMPARE(m.doubleClickModifiers(), Qt::KeyboardModifiers(Qt::AltModifier));
}

void TestColorBar::wheel_data()
{
    QTest::addColumn<int>("angleDelta");
    QTest::addColumn<double>("steps");
    QTest::addColumn<double>("zoom");
    // The step count is the angle over 120, so -60 gives -0.5. The zoom factor depends on the
    // direction alone: 1.1 towards the user and 1 / 1.1 away, the same for two notches as for one.
    QTest::newRow("one notch towards the user") << -120 << -1.0 << 1.1;
    QTest::newRow("one notch away") << 120 << 1.0 << 1.0 / 1.1;
    QTest::newRow("two notches away") << 240 << 2.0 << 1.0 / 1.1;
    QTest::newRow("half a notch towards") << -60 << -0.5 << 1.1;
}

void TestColorBar::wheel()
{
    QFETCH(int, angleDelta);
    QFETCH(double, steps);
    QFETCH(double, zoom);
    DispA d;
    d.resize(100, 100);
    QSignalSpy wheeled(&d, &DispA::wheelMoved0);
    sendWheel(&d, angleDelta);
    QCOMPARE(wheeled.count(), 1);
    QCOMPARE(d.mouseState().wheelSteps(), steps);
    QCOMPARE(d.mouseState().zoomFactor(), zoom);
}

void TestColorBar::setMousePositions()
{
    DispA d;
    d.resize(200, 100);
    QSignalSpy moved(&d, &DispA::mouseMoved0);
    // Setting the position from code behaves like a real move: it emits mouseMoved0 and shifts the
    // current position to the previous one.
    d.setScreenMousePos(12, 34);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(d.mouseState().currentPos(), QPoint(12, 34));

    // The screen rectangle runs from y = 100 down to 0, so real y = 0 lies at the bottom and real
    // y = 10 at the top.
    d.coord().setScreen(0, 100, 200, 0);
    d.coord().setReal(0, 0, 10, 10);
    // 20 pixels per unit across, 10 per unit up from the bottom; truncated toward zero.
    d.setRealMousePos(2.99, 5.55);
    QCOMPARE(moved.count(), 2);
    // x is 2.99 * 20 = 59.8, cut to 59, and y is 100 - 5.55 * 10 = 44.5, cut to 44. Rounding as
    // for mouse events would give 60 and 45.
    QCOMPARE(d.mouseState().currentPos(), QPoint(59, 44));
    QCOMPARE(d.mouseState().previousPos(), QPoint(12, 34));
    // x is -0.07 * 20 = -1.4, which becomes -1 where rounding down would give -2; y is 100 - 105 =
    // -5. Points outside the widget are accepted as long as they map to a finite pixel.
    d.setRealMousePos(-0.07, 10.5);
    QCOMPARE(d.mouseState().currentPos(), QPoint(-1, -5));
}

void TestColorBar::realMousePosOffScreenIsIgnored()
{
    DispA d;
    d.coord().setReal(0, 0, 0, 1); // no width: every x maps to no pixel
    d.setScreenMousePos(3, 4);
    QSignalSpy moved(&d, &DispA::mouseMoved0);
    MessageCapture log;
    // Dividing by the zero width gives an infinite x, and the NaN below stays NaN. Converting
    // either to int is undefined in C++, so both have to be rejected before the conversion, with a
    // message and no signal.
    d.setRealMousePos(5, 0.5);
    d.setRealMousePos(std::numeric_limits<double>::quiet_NaN(), 0.5);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(d.mouseState().currentPos(), QPoint(3, 4));
    QCOMPARE(log.messages(),
        (QStringList {
            "mouse position 5 0.5 maps to no pixel", "mouse position nan 0.5 maps to no pixel" }));
}

void TestColorBar::newBar()
{
    ColorBar bar;
    // The picture is 600 rows high whatever the size of the widget; the row numbers in the tests
    // below rely on that.
    QCOMPARE(bar.barPixmap().size(), QSize(bar.pictureWidth(), 600));
    // The label column must hold the longest number expected there. Its width depends on the font,
    // so it is measured rather than fixed.
    QVERIFY(
        bar.pictureWidth() > ColorBar::labelX + bar.fontMetrics().horizontalAdvance("-1.2345e+05"));
    QCOMPARE(bar.format(), QImage::Format_Grayscale8);
    QCOMPARE(bar.lowerHandle(), 0.0);
    QCOMPARE(bar.upperHandle(), 1.0);
    QCOMPARE(bar.scaleMin(), 0.0);
    QCOMPARE(bar.scaleMax(), 1.0);
    QVERIFY(!bar.isDragging());
    // Lower is also what draggedHandle() returns when nothing is dragged, so its value means
    // something only while isDragging() is true.
    QCOMPARE(bar.draggedHandle(), ColorBar::Handle::Lower);
    QCOMPARE(bar.minimumWidth(), bar.pictureWidth());
    QCOMPARE(bar.frameShape(), QFrame::StyledPanel);
    QVERIFY(bar.hasMouseTracking());
}

void TestColorBar::barShowsRampAndHandles()
{
    ColorBar bar;
    bar.setHandles(0.25, 0.75);
    const QImage image = bar.barPixmap().toImage();
    // Handle lines at rows (1 - handle) * 600.
    for (const int x : { 0, 19 }) {
        QCOMPARE(image.pixel(x, 150), qRgb(0, 192, 255));
        QCOMPARE(image.pixel(x, 450), qRgb(0, 192, 255));
    }
    // Row n shows the fraction (599 - n) / 600 through the handles; rows 100 to 500 hold no
    // label while nothing is dragged.
    for (const int n : { 101, 149, 151, 300, 449, 451, 499 }) {
        const QColor expected = bar.colourOf((599.0 - n) / 600.0);
        QCOMPARE(QColor(image.pixel(0, n)), expected);
        QCOMPARE(QColor(image.pixel(10, n)), expected);
    }
    // Row 300 stands for 299 / 600 = 0.4983. Through the handles that is (0.4983 - 0.25) / 0.5 =
    // 0.4967, times 255 = 126.65, so 127. The exact middle would give 128.
    QCOMPARE(QColor(image.pixel(0, 300)), QColor(127, 127, 127));
}

void TestColorBar::barFollowsScale()
{
    ColorBar bar;
    const QImage before = bar.barPixmap().toImage();
    // The change goes to the scale object and not through the bar, so the bar has to notice it by
    // itself and redraw its picture.
    bar.scale()->setScaleRange(8000, 9000);
    const QImage labelled = bar.barPixmap().toImage();
    QVERIFY(labelled != before);
    // The ramp does not depend on the labels.
    QCOMPARE(labelled.pixel(0, 300), before.pixel(0, 300));

    bar.scale()->setHandles(0.5, 1.0);
    // Row 400 stands for 199 / 600 = 0.33, below the lower handle at 0.5, so it is black.
    QCOMPARE(QColor(bar.barPixmap().toImage().pixel(0, 400)), QColor(0, 0, 0));

    bar.setFormat(QImage::Format_RGB888);
    QCOMPARE(bar.scale()->format(), QImage::Format_RGB888);
    QCOMPARE(QColor(bar.barPixmap().toImage().pixel(0, 150)), bar.colourOf(449.0 / 600.0));
    // The handles are still 0.5 and 1.0, so 0.75 is half way along the ramp: (0.75 - 0.5) / 0.5 =
    // 0.5.
    QCOMPARE(bar.colourOf(0.75), QColor(255, 128, 0));
}

void TestColorBar::tickValues_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QVector<double>>("ticks");
    QTest::newRow("0 to 100") << 0.0 << 100.0 << QVector<double> { 0, 20, 40, 60, 80, 100 };
    // A step of 2 would leave only 0, 2, 4 and 6 inside this range, fewer than the five ticks
    // tickValues() asks for, so the step is 1. The ends need not be ticks themselves.
    QTest::newRow("a shift map") << -1.98 << 7.73 << QVector<double> { -1, 0, 1, 2, 3, 4, 5, 6, 7 };
    QTest::newRow("counts") << 8000.0 << 9000.0
                            << QVector<double> { 8000, 8200, 8400, 8600, 8800, 9000 };
    QTest::newRow("narrow") << 0.25 << 0.3 << QVector<double> { 0.25, 0.26, 0.27, 0.28, 0.29, 0.3 };
    // A reversed range yields the same ticks in the same ascending order as 0 to 1.
    QTest::newRow("reversed") << 1.0 << 0.0 << QVector<double> { 0, 0.2, 0.4, 0.6, 0.8, 1 };
    QTest::newRow("across zero") << -0.5 << 0.5 << QVector<double> { -0.4, -0.2, 0, 0.2, 0.4 };
    QTest::newRow("one value") << 5.0 << 5.0 << QVector<double> { 5 };
    QTest::newRow("not a number") << qQNaN() << 1.0 << QVector<double> {};
}

void TestColorBar::tickValues()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(QVector<double>, ticks);
    const QVector<double> got = ColorBar::tickValues(lo, hi);
    // This must come before the loop: a mismatch ends the test here, so ticks.at(i) is not read
    // past its end.
    QCOMPARE(got.size(), ticks.size());
    // The tolerance is relative above 1 and absolute below it. A purely relative one would fail
    // where the expected tick is 0 and the computed one is off by a rounding error.
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(
            std::fabs(got.at(i) - ticks.at(i)) <= 1e-12 * std::max(1.0, std::fabs(ticks.at(i))),
            qPrintable(QString::number(got.at(i), 'g', 17)));
    if (!ticks.isEmpty() && lo != hi)
        QVERIFY(got.size() >= 5);
}

void TestColorBar::ticksAndLabelsUpright()
{
    ColorBar bar;
    bar.setScaleRange(0, 100);
    const QImage image = bar.barPixmap().toImage();
    // Tick marks right of the strip at the rows of 0, 20, ... 100; nothing between them.
    const int x = ColorBar::stripWidth + 1;
    // A value v sits at row (1 - v / 100) * 600, so 20 is at 480. The value 0 would land on row
    // 600, one past the picture, and is drawn on the last row, 599.
    for (const int row : { 0, 120, 240, 360, 480, 599 })
        QCOMPARE(QColor(image.pixel(x, row)).lightness() < 128, true);
    for (const int row : { 60, 180, 300, 420, 540 })
        QCOMPARE(image.pixel(x, row), qRgb(255, 255, 255));
    // Labels are upright: each lies in a band no taller than a line of text around its tick.
    const int textH = bar.fontMetrics().height();
    // Counts the rows between from and to that hold at least one dark pixel in the label column.
    // The break makes a row count once however much ink it has, and the limits keep pixel() inside
    // the 600 rows.
    const auto inkRows = [&](int from, int to) {
        int rows = 0;
        for (int y = std::max(0, from); y <= std::min(599, to); ++y) {
            for (int xx = ColorBar::labelX; xx < image.width(); ++xx) {
                if (QColor(image.pixel(xx, y)).lightness() < 160) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    };
    for (const int row : { 120, 240, 360, 480 }) {
        QVERIFY(inkRows(row - textH / 2, row + textH / 2) > 3);
        QVERIFY(inkRows(row - textH / 2, row + textH / 2) <= textH);
    }
    // Row 300 lies midway between the ticks at 240 and 360. With a text height of 16 this scans
    // rows 289 to 311. Finding no ink there now means that ink found later comes from the handle's
    // label.
    QCOMPARE(inkRows(300 - 20 + textH / 2 + 1, 300 + 20 - textH / 2 - 1), 0);
    // A handle at the middle: its line across the strip and its value, with the unit, beside
    // it where no tick stood.
    bar.scale()->setUnit("eV");
    bar.setHandles(0.5, 1.0);
    const QImage withHandle = bar.barPixmap().toImage();
    QCOMPARE(withHandle.pixel(0, 300), qRgb(0, 192, 255));
    // Counts dark pixels this time, not rows, so that a stray mark or a thin line does not pass
    // for text.
    int ink = 0;
    for (int y = 300 - textH / 2; y <= 300 + textH / 2; ++y)
        for (int xx = ColorBar::labelX; xx < withHandle.width(); ++xx)
            ink += QColor(withHandle.pixel(xx, y)).lightness() < 160 ? 1 : 0;
    QVERIFY(ink > 20);
    // The unit widens the picture to hold it.
    QVERIFY(withHandle.width() > image.width());
}

void TestColorBar::colorOfH_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<double>("fraction");
    QTest::newRow("top") << 0 << 0.0;
    QTest::newRow("half") << 100 << 0.5;
    QTest::newRow("bottom") << 200 << 1.0;
    // Heights outside the widget are clamped to its ends: -30 gives the colour at 0 and 500 the
    // colour at 200.
    QTest::newRow("above") << -30 << 0.0;
    QTest::newRow("below") << 500 << 1.0;
}

void TestColorBar::colorOfH()
{
    QFETCH(int, h);
    QFETCH(double, fraction);
    ColorBar bar;
    bar.resize(20, 200);
    bar.setHandles(0.25, 0.75);
    for (const QImage::Format f : { QImage::Format_Grayscale8, QImage::Format_RGB888 }) {
        bar.setFormat(f);
        // With a height of 200, h = 100 gives the fraction 0.5. The fraction grows downwards here,
        // while handle positions grow upwards.
        QCOMPARE(bar.colorOfH(h), bar.colourOf(fraction));
    }
    // In a format other than the two above, the answer is black for every height.
    bar.setFormat(QImage::Format_ARGB32);
    QCOMPARE(bar.colorOfH(h), QColor(Qt::black));
}

void TestColorBar::coloursComeFromScale()
{
    ColorBar bar;
    bar.setHandles(0.25, 0.75);
    QCOMPARE(bar.scale()->lowerHandle(), 0.25);
    uchar byte = 0;
    // colourBytes() returns the address just past what it wrote, which for Grayscale8 is one byte.
    // The value is (0.5 - 0.25) / 0.5 * 255 = 127.5, rounded to 128.
    QCOMPARE(bar.colourBytes(0.5, &byte), &byte + 1);
    QCOMPARE(int(byte), 128);
    QCOMPARE(ColorBar::lineColour(10), QColor(0, 255, 0));
}

// The drag tests need a real window: windowHandle() is null before one exists, and mouse events
// sent to the window carry the held button from the press through the moves. Returns null if the
// window does not appear, so callers must check before use.
std::unique_ptr<ColorBar> TestColorBar::shownBar()
{
    auto bar = std::make_unique<ColorBar>();
    // A new bar sets its minimum width to that of the picture. setFixedSize() replaces this
    // minimum, so the width of 20 takes effect.
    bar->setFixedSize(20, 200);
    bar->show();
    if (!QTest::qWaitForWindowExposed(bar.get()))
        return nullptr;
    return bar;
}

void TestColorBar::dragUpperHandle()
{
    const auto bar = shownBar();
    QVERIFY(bar);
    QWindow *w = bar->windowHandle();
    QSignalSpy updating(bar.get(), &ColorBar::cBarUpdating);
    QSignalSpy updated(bar.get(), &ColorBar::cBarUpdated);

    // y = 10 is the fraction 0.95, which is 0.05 from the upper handle and 0.95 from the lower, so
    // the upper one is taken. The press only selects; the handle stays at 1.0 until a move.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(bar->isDragging());
    QCOMPARE(bar->draggedHandle(), ColorBar::Handle::Upper);
    QCOMPARE(bar->upperHandle(), 1.0);
    QCOMPARE(updating.count(), 0);

    // The handle goes to the pointer itself, 1 - 50 / 200 = 0.75, without keeping the distance it
    // had at the press.
    QTest::mouseMove(w, QPoint(10, 50));
    QCOMPARE(bar->upperHandle(), 0.75);
    QCOMPARE(updating.count(), 1);
    QTest::mouseMove(w, QPoint(10, 100));
    QCOMPARE(bar->upperHandle(), 0.5);
    QCOMPARE(bar->lowerHandle(), 0.0);
    QCOMPARE(updating.count(), 2);
    QCOMPARE(updated.count(), 0);
    // The bar shows the moved handle and, half way down, the value at it.
    QCOMPARE(bar->barPixmap().toImage().pixel(0, 300), qRgb(0, 192, 255));
    QCOMPARE(bar->colourOf(0.5), QColor(255, 255, 255));

    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
    // cBarUpdating comes once for each move during the drag and cBarUpdated once at its end. The
    // release adds no further cBarUpdating.
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updating.count(), 2);
    QVERIFY(!bar->isDragging());
    QCOMPARE(bar->upperHandle(), 0.5);
}

void TestColorBar::dragLowerHandlePastUpper()
{
    const auto bar = shownBar();
    QVERIFY(bar);
    QWindow *w = bar->windowHandle();
    bar->setHandles(0.25, 0.5);
    // y = 160 is the fraction 0.2: 0.05 from the lower handle and 0.3 from the upper, so the lower
    // one is taken.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 160));
    QVERIFY(bar->isDragging());
    QCOMPARE(bar->draggedHandle(), ColorBar::Handle::Lower);
    QTest::mouseMove(w, QPoint(10, 50));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 50));
    // Crossed handles stay crossed and invert the ramp.
    QCOMPARE(bar->lowerHandle(), 0.75);
    QCOMPARE(bar->upperHandle(), 0.5);
    // The ramp is (f - 0.75) / (0.5 - 0.75), which gives 1 at 0.5 and 0 at 0.75.
    QCOMPARE(bar->colourOf(0.5), QColor(255, 255, 255));
    QCOMPARE(bar->colourOf(0.75), QColor(0, 0, 0));
}

void TestColorBar::pressHalfWaySelectsNeither()
{
    const auto bar = shownBar();
    QVERIFY(bar);
    QWindow *w = bar->windowHandle();
    QSignalSpy updating(bar.get(), &ColorBar::cBarUpdating);
    QSignalSpy updated(bar.get(), &ColorBar::cBarUpdated);

    // y = 100 is the fraction 0.5, equally far from handles at 0 and 1, and a tie selects neither.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
    QVERIFY(!bar->isDragging());
    QTest::mouseMove(w, QPoint(10, 20));
    QTest::mouseMove(w, QPoint(10, 180));
    // The choice is made at the press alone, so passing close to either handle afterwards does not
    // pick it up. The signals still follow the button: one for each move and one at the release,
    // though no handle changed.
    QCOMPARE(updating.count(), 2);
    QCOMPARE(bar->lowerHandle(), 0.0);
    QCOMPARE(bar->upperHandle(), 1.0);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 180));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(bar->lowerHandle(), 0.0);
    QCOMPARE(bar->upperHandle(), 1.0);
}

void TestColorBar::dragAboveTopEdge()
{
    const auto bar = shownBar();
    QVERIFY(bar);
    QWindow *w = bar->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 2));
    QTest::mouseMove(w, QPoint(10, -20));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, -20));
    // 1 - (-20) / 200 = 1.1: handles are not clamped to the range 0 to 1.
    QCOMPARE(bar->upperHandle(), 1.1);
    // The maximum of every image is no longer white.
    uchar byte = 0;
    bar->colourBytes(1.0, &byte);
    // The fraction 1.0 is now 1 / 1.1 = 0.909 of the ramp, times 255 = 231.8, so 232.
    QCOMPARE(int(byte), 232);
}

void TestColorBar::movesWithoutButtonDoNothing()
{
    const auto bar = shownBar();
    QVERIFY(bar);
    QWindow *w = bar->windowHandle();
    QSignalSpy updating(bar.get(), &ColorBar::cBarUpdating);
    QTest::mouseMove(w, QPoint(10, 5));
    QTest::mouseMove(w, QPoint(10, 60));
    QCOMPARE(updating.count(), 0);
    QCOMPARE(bar->mouseState().currentPos(), QPoint(10, 60));
    QCOMPARE(bar->upperHandle(), 1.0);

    // A press alone moves no handle, and after the release moving on changes nothing.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    // Were the drag still active, this move would put the upper handle at 0.5.
    QTest::mouseMove(w, QPoint(10, 100));
    QCOMPARE(updating.count(), 0);
    QCOMPARE(bar->upperHandle(), 1.0);
}

void TestColorBar::widgetDrawsAtItsSize()
{
    ColorBar bar;
    // The height is half that of the picture, so the strip has to be fitted to the widget instead
    // of drawn at 600 rows.
    bar.resize(bar.pictureWidth() + 20, 300);
    // Equal handles leave the ramp no width, so it becomes a step. The step lies at row (1 - 0.5)
    // * 300 = 150, and the rows 120 and 160 checked below are on either side of it.
    bar.setHandles(0.5, 0.5);
    const QImage image = bar.grab().toImage();
    QCOMPARE(image.size(), QSize(bar.pictureWidth() + 20, 300));
    // The strip spans the whole height: white above the handles, black below.
    QCOMPARE(image.pixel(1, 120), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(ColorBar::stripWidth - 2, 120), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(1, 160), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(ColorBar::stripWidth - 2, 298), qRgb(0, 0, 0));
    // Beside it the labels' white ground.
    QCOMPARE(image.pixel(image.width() - 3, 60), qRgb(255, 255, 255));
}

// Expands to a main() that creates the QApplication, without which no widget can be built, and
// then runs the test slots. The include after it is needed because the Q_OBJECT class is defined
// in a source file, not in a header.
QTEST_MAIN(TestColorBar)
#include "tst_colorbar.moc"
