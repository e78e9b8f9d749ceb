// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ChCoord.h"
#include "gui/DrawText.h"
#include "gui/MouseC.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Bounding box of the pixels that differ from the background colour.
QRect paintedArea(const QImage &image, QRgb background)
{
    // A null rectangle united with another gives the other, so the box starts at the first
    // differing pixel. If none differs it stays empty, which the callers check before they look at
    // its size. The background must be opaque, as qRgb() makes it, to equal the pixels of an RGB32
    // image.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

// The tests need no common fixture: the mapping, the mouse record and the text drawing are each
// exercised on fresh objects or through static functions, with painting going to an image in
// memory.
class TestPaintingBase : public QObject
{
    Q_OBJECT

private slots:
    void ticks_data();
    void ticks();
    void emptyTicks_data();
    void emptyTicks();

    void newMappingIsUnitSquare();
    void margins_data();
    void margins();
    void realToScreenAndBack();
    void clampedConversionsStayInRealRange();
    void setRealPairs();

    void actionCode_data();
    void actionCode();
    void roundedPosition_data();
    void roundedPosition();
    void mouseRecords();
    void wheel_data();
    void wheel();

    void fittedPointSize();
    void drawFittedStaysInRect();
    void drawFittedWithoutFitKeepsFont();
    void drawFittedRotatedStandsUpright();
};

void TestPaintingBase::ticks_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    // The steps are 1, 2 or 5 times a power of ten: a span of 1000 gets 200, 350 gets 50, 5 gets 1
    // and 9.9 gets 2.
    QTest::newRow("0 1") << 0.0 << 1.0 << 0.2 << 0.0 << 1.0;
    QTest::newRow("8000 9000") << 8000.0 << 9000.0 << 200.0 << 8000.0 << 9000.0;
    QTest::newRow("7000 7350") << 7000.0 << 7350.0 << 50.0 << 7000.0 << 7350.0;
    QTest::newRow("0 5") << 0.0 << 5.0 << 1.0 << 0.0 << 5.0;
    QTest::newRow("0 9.9") << 0.0 << 9.9 << 2.0 << 0.0 << 8.0;
    QTest::newRow("0 30") << 0.0 << 30.0 << 5.0 << 0.0 << 30.0;
    QTest::newRow("power of ten span") << 100.0 << 1100.0 << 200.0 << 200.0 << 1000.0;
    QTest::newRow("negative start") << -3.0 << 7.0 << 2.0 << -2.0 << 6.0;
    // First and last are the outermost multiples of the step inside the span, not its ends: 8012
    // is rounded up to 41 * 200 = 8200 and 8987 down to 44 * 200 = 8800. With a negative start the
    // rounding is still inwards, so -3 gives -2.
    QTest::newRow("ends between ticks") << 8012.0 << 8987.0 << 200.0 << 8200.0 << 8800.0;
    QTest::newRow("below zero") << -9.0 << -1.0 << 2.0 << -8.0 << -2.0;
}

void TestPaintingBase::ticks()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, step);
    QFETCH(double, first);
    QFETCH(double, last);
    const ChCoord::Ticks t = ChCoord::ticks(a, b);
    // Doubles are compared with a relative tolerance, which absorbs the rounding of steps such as
    // 0.2. Against an expected 0 no tolerance remains, so a tick at zero has to be exactly zero.
    QCOMPARE(t.step, step);
    QCOMPARE(t.first, first);
    QCOMPARE(t.last, last);
}

void TestPaintingBase::emptyTicks_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::newRow("equal ends") << 1.0 << 1.0;
    QTest::newRow("reversed") << 2.0 << 1.0;
    QTest::newRow("infinite") << 0.0 << inf;
    QTest::newRow("not a number") << nan << 1.0;
    // Doubles near 1e20 are 16384 apart. The ends do differ, but a step fit for a span of 1e5
    // would hardly exceed that gap, so ticks could not be evenly placed. In the next row the span
    // is the smallest positive double, and a fifth of it rounds to zero.
    QTest::newRow("span below the last digit") << 1e20 << 1e20 + 1e5;
    QTest::newRow("denormal span") << 0.0 << 4.9e-324;
}

// A loop from first to last in steps must end: no tick at all for spans without a usable step.
void TestPaintingBase::emptyTicks()
{
    QFETCH(double, a);
    QFETCH(double, b);
    const ChCoord::Ticks t = ChCoord::ticks(a, b);
    QCOMPARE(t.step, 0.0);
    // Both conditions matter to a caller's loop: with a step of 0 it would never advance, so first
    // has to lie beyond last to keep it from being entered.
    QVERIFY(t.first > t.last);
}

void TestPaintingBase::newMappingIsUnitSquare()
{
    const ChCoord c;
    // Screen, plot and real start out the same, so a new mapping converts every value to itself
    // and has no span of zero to divide by.
    for (const ChCoord::Rect &r : { c.screen(), c.plot(), c.real() }) {
        QCOMPARE(r.x1, 0.0);
        QCOMPARE(r.x2, 1.0);
        QCOMPARE(r.y1, 0.0);
        QCOMPARE(r.y2, 1.0);
    }
    QCOMPARE(c.screenEdge(), 0.1);
    QCOMPARE(c.plotEdge(), 0.1);
    QCOMPARE(c.leftMargin(), 0.1);
    QCOMPARE(c.rightMargin(), 0.05);
    QCOMPARE(c.topMargin(), 0.05);
    QCOMPARE(c.bottomMargin(), 0.1);
    QCOMPARE(c.labelRows(), 20);
    QCOMPARE(c.labelColumns(), 25);
    QCOMPARE(c.labelFill(), 0.85);
    QVERIFY(c.labelGrid());
}

void TestPaintingBase::margins_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    // The default fractions are 0.1 at the left and bottom and 0.05 at the right and top: 60 and
    // 30 pixels of 600, 40 and 20 of 400.
    QTest::newRow("600 x 400") << 600 << 400 << 60.0 << 570.0 << 360.0 << 20.0;
    // Margins are truncated to whole pixels, toward zero also for the flipped y axis.
    QTest::newRow("517 x 333") << 517 << 333 << 51.0 << 492.0 << 300.0 << 16.0;
    QTest::newRow("9 x 9") << 9 << 9 << 0.0 << 9.0 << 9.0 << 0.0;
}

void TestPaintingBase::margins()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, bottom);
    QFETCH(double, top);
    ChCoord c;
    // The arguments are x1, y1, x2, y2. Passing the height as y1 puts the lower end of the real
    // axis at the bottom of the screen. The call also resets the plot to the whole screen, so
    // setMargins() has to follow it, not precede it.
    c.setScreen(0, height, width, 0);
    QCOMPARE(c.plot().x2, double(width));
    QCOMPARE(c.plot().y1, double(height));
    c.setMargins();
    // For 517 x 333 the margins are 51.7, 25.85, 33.3 and 16.65 pixels, cut to 51, 25, 33 and 16.
    // It is the margin that is cut, not the edge, so the right edge is 517 - 25 = 492 and the
    // bottom 333 - 33 = 300.
    QCOMPARE(c.plot().x1, left);
    QCOMPARE(c.plot().x2, right);
    QCOMPARE(c.plot().y1, bottom);
    QCOMPARE(c.plot().y2, top);
    QCOMPARE(c.screen().x1, 0.0);
    QCOMPARE(c.screen().x2, double(width));
    QCOMPARE(c.screen().y1, double(height));
    QCOMPARE(c.screen().y2, 0.0);

    // Margins follow the fractions in force.
    c.setMarginFractions(0.0, 0.0, 0.0, 0.0);
    // The plot returns to the full screen, which shows that margins are always measured from the
    // screen. Measured from the plot, repeated calls would shrink it step by step.
    c.setMargins();
    QCOMPARE(c.plot().x1, 0.0);
    QCOMPARE(c.plot().y2, 0.0);
}

void TestPaintingBase::realToScreenAndBack()
{
    ChCoord c;
    c.setScreen(0, 400, 600, 0);
    c.setMargins();
    c.setReal(8000, -0.5, 9000, 2.5);

    // The real range maps to the plot, not to the whole screen: 1000 units cover the 510 pixels
    // from 60 to 570, so 8500 lands on 60 + 0.5 * 510 = 315. Vertically 3 units cover 340 pixels
    // upwards from 360 to 20.
    QCOMPARE(c.realToScreenX(8000), 60.0);
    QCOMPARE(c.realToScreenX(9000), 570.0);
    QCOMPARE(c.realToScreenX(8500), 315.0);
    QCOMPARE(c.realToScreenY(-0.5), 360.0);
    QCOMPARE(c.realToScreenY(2.5), 20.0);
    QCOMPARE(c.realToScreenW(1000), 510.0);
    // Screen y grows downwards, real y upwards.
    QCOMPARE(c.realToScreenH(3), -340.0);

    QCOMPARE(c.screenToRealX(315), 8500.0);
    QCOMPARE(c.screenToRealY(190), 1.0);
    // Widths and heights use the scale without the offset, so 51 pixels are 100 units wherever
    // they lie. Heights keep the sign of the flipped axis.
    QCOMPARE(c.screenToRealW(51), 100.0);
    QCOMPARE(c.screenToRealH(-340), 3.0);

    // 7000 and 9876.5 show that conversion also works outside the plot: 7000 lies at -450 on the
    // screen and must come back unchanged.
    for (const double x : { 7000.0, 8123.25, 9876.5 })
        QCOMPARE(c.screenToRealX(c.realToScreenX(x)), x);
    for (const double y : { -3.0, 0.75, 2.0 })
        QCOMPARE(c.screenToRealY(c.realToScreenY(y)), y);
    for (const double w : { -4.0, 0.5, 1000.0 })
        QCOMPARE(c.screenToRealW(c.realToScreenW(w)), w);
    for (const double h : { -4.0, 0.5, 1000.0 })
        QCOMPARE(c.screenToRealH(c.realToScreenH(h)), h);
}

void TestPaintingBase::clampedConversionsStayInRealRange()
{
    ChCoord c;
    c.setScreen(0, 400, 600, 0);
    c.setMargins();
    c.setReal(8000, -0.5, 9000, 2.5);
    // Screen x 0 lies in the margin, 60 pixels left of the plot, and would give about 7882;
    // clamping returns the nearer end of the real range instead.
    QCOMPARE(c.screenToRealXClamped(0), 8000.0);
    QCOMPARE(c.screenToRealXClamped(600), 9000.0);
    QCOMPARE(c.screenToRealXClamped(315), 8500.0);
    QCOMPARE(c.screenToRealYClamped(400), -0.5);
    QCOMPARE(c.screenToRealYClamped(0), 2.5);
    QCOMPARE(c.screenToRealYClamped(190), 1.0);

    // A reversed axis keeps the same range.
    c.setRealX(9000, 8000);
    // Now the margin lies beyond the larger end: the plain conversion gives about 9117.6. Clamping
    // has to sort the two ends first, as limits of 9000 to 8000 in that order would contain
    // nothing.
    QCOMPARE(c.screenToRealX(0), 9000.0 + 60.0 * 1000.0 / 510.0);
    QCOMPARE(c.screenToRealXClamped(0), 9000.0);
    QCOMPARE(c.screenToRealXClamped(600), 8000.0);
}

void TestPaintingBase::setRealPairs()
{
    ChCoord c;
    // The arguments are ordered by corner, x1, y1, x2, y2, while setRealX() and setRealY() each
    // take the two ends of one axis and must leave the other axis alone.
    c.setReal(1, 2, 3, 4);
    QCOMPARE(c.real().x1, 1.0);
    QCOMPARE(c.real().y1, 2.0);
    QCOMPARE(c.real().x2, 3.0);
    QCOMPARE(c.real().y2, 4.0);
    c.setRealX(5, 6);
    QCOMPARE(c.real().x1, 5.0);
    QCOMPARE(c.real().x2, 6.0);
    QCOMPARE(c.real().y1, 2.0);
    c.setRealY(7, 8);
    QCOMPARE(c.real().y1, 7.0);
    QCOMPARE(c.real().y2, 8.0);
    QCOMPARE(c.real().x1, 5.0);
}

void TestPaintingBase::actionCode_data()
{
    // Qt 5 does not register the mouse button enum with the meta-type system.
    QTest::addColumn<int>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("code");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    // The codes count the combinations and are not a sum of bits: Alt is 3, and Shift with Ctrl is
    // 4 instead of 1 + 2. Code that tests single bits for a modifier would go wrong.
    const struct
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        int left;
    } rows[] = {
        { "none", none, 0 },
        { "Shift", shift, 1 },
        { "Ctrl", ctrl, 2 },
        { "Alt", alt, 3 },
        { "Shift Ctrl", shift | ctrl, 4 },
        { "Shift Alt", shift | alt, 5 },
        { "Ctrl Alt", ctrl | alt, 6 },
        { "Shift Ctrl Alt", shift | ctrl | alt, 7 },
    };
    for (const auto &r : rows) {
        QTest::addRow("left %s", r.name) << int(Qt::LeftButton) << r.modifiers << r.left;
        // The right button uses the same order shifted by 8, so left covers 0 to 7 and right 8 to
        // 15. Everything else shares the code 16, whatever the modifiers.
        QTest::addRow("right %s", r.name) << int(Qt::RightButton) << r.modifiers << r.left + 8;
    }
    QTest::newRow("left Meta ignored")
        << int(Qt::LeftButton) << Qt::KeyboardModifiers(Qt::MetaModifier) << 0;
    QTest::newRow("right keypad Shift")
        << int(Qt::RightButton) << (Qt::KeypadModifier | Qt::ShiftModifier) << 9;
    QTest::newRow("middle") << int(Qt::MiddleButton) << none << 16;
    QTest::newRow("middle Shift") << int(Qt::MiddleButton) << shift << 16;
    QTest::newRow("back") << int(Qt::BackButton) << ctrl << 16;
    QTest::newRow("no button") << int(Qt::NoButton) << none << 16;
}

void TestPaintingBase::actionCode()
{
    QFETCH(int, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, code);
    QCOMPARE(MouseC::actionCode(Qt::MouseButton(button), modifiers), code);
}

void TestPaintingBase::roundedPosition_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QPoint>("rounded");
    // Adding one half and rounding down would turn -2.5 into -2; halves have to move away from
    // zero on both sides. A coordinate that is not a number becomes 0, which spares the conversion
    // to int a value it cannot represent.
    QTest::newRow("halves away from zero") << QPointF(2.5, -2.5) << QPoint(3, -3);
    QTest::newRow("odd halves") << QPointF(-0.5, 1.5) << QPoint(-1, 2);
    QTest::newRow("just below half") << QPointF(0.49, -0.49) << QPoint(0, 0);
    QTest::newRow("whole") << QPointF(7, -12) << QPoint(7, -12);
    QTest::newRow("not a number") << QPointF(std::numeric_limits<double>::quiet_NaN(), 4.6)
                                  << QPoint(0, 5);
}

void TestPaintingBase::roundedPosition()
{
    QFETCH(QPointF, pos);
    QFETCH(QPoint, rounded);
    QCOMPARE(MouseC::roundedPosition(pos), rounded);
}

void TestPaintingBase::mouseRecords()
{
    MouseC m;
    QCOMPARE(m.currentPos(), QPoint(0, 0));
    QVERIFY(!m.isPressed());
    QCOMPARE(m.lastButton(), Qt::NoButton);
    QCOMPARE(m.wheelSteps(), 0.0);
    // No wheel has turned yet, and 0 marks that. It is not a factor to multiply a view by.
    QCOMPARE(m.zoomFactor(), 0.0);

    m.recordMove(QPoint(3, 4), Qt::NoButton, Qt::ShiftModifier);
    QCOMPARE(m.previousPos(), QPoint(0, 0));
    QCOMPARE(m.currentPos(), QPoint(3, 4));
    QCOMPARE(m.lastModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));

    // Each move, press and release passes the current position on to the previous one, so the
    // difference of the two is the latest step of the mouse. The press also keeps a copy of its
    // own, which later events leave alone.
    m.recordPress(QPoint(5, 6), Qt::RightButton, Qt::ControlModifier);
    QVERIFY(m.isPressed());
    QCOMPARE(m.previousPos(), QPoint(3, 4));
    QCOMPARE(m.currentPos(), QPoint(5, 6));
    QCOMPARE(m.pressPos(), QPoint(5, 6));
    QCOMPARE(m.pressButton(), Qt::RightButton);
    QCOMPARE(m.lastButton(), Qt::RightButton);
    QCOMPARE(m.pressModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier));
    QCOMPARE(m.lastModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier));

    // A double click is recorded beside the running state: it updates the last button, but neither
    // the positions nor the pressed flag, so a drag under way keeps its step.
    m.recordDoubleClick(QPoint(9, 9), Qt::LeftButton, Qt::AltModifier);
    QCOMPARE(m.currentPos(), QPoint(5, 6));
    QCOMPARE(m.previousPos(), QPoint(3, 4));
    QCOMPARE(m.doubleClickPos(), QPoint(9, 9));
    QCOMPARE(m.doubleClickButton(), Qt::LeftButton);
    QCOMPARE(m.lastButton(), Qt::LeftButton);
    QCOMPARE(m.doubleClickModifiers(), Qt::KeyboardModifiers(Qt::AltModifier));
    QVERIFY(m.isPressed());

    m.recordRelease(QPoint(7, 8), Qt::RightButton, Qt::NoModifier);
    QVERIFY(!m.isPressed());
    QCOMPARE(m.previousPos(), QPoint(5, 6));
    QCOMPARE(m.releasePos(), QPoint(7, 8));
    QCOMPARE(m.releaseButton(), Qt::RightButton);
    // The release has its own modifiers and does not overwrite those of the press, so a drag can
    // be judged by the keys held when it began.
    QCOMPARE(m.releaseModifiers(), Qt::KeyboardModifiers());
    QCOMPARE(m.pressPos(), QPoint(5, 6));
    QCOMPARE(m.pressModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier));
}

void TestPaintingBase::wheel_data()
{
    QTest::addColumn<double>("notches");
    QTest::addColumn<double>("zoom");
    QTest::newRow("towards the user") << -1.0 << 1.1;
    QTest::newRow("away from the user") << 1.0 << 1.0 / 1.1;
    // Only the direction sets the factor: half a notch and two notches towards the user both give
    // 1.1. Zero has no direction and falls on the 1 / 1.1 side. The number of notches is still
    // kept unrounded in wheelSteps().
    QTest::newRow("two towards") << -2.0 << 1.1;
    QTest::newRow("half a notch towards") << -0.5 << 1.1;
    QTest::newRow("none") << 0.0 << 1.0 / 1.1;
}

void TestPaintingBase::wheel()
{
    QFETCH(double, notches);
    QFETCH(double, zoom);
    MouseC m;
    m.recordWheel(notches);
    QCOMPARE(m.wheelSteps(), notches);
    QCOMPARE(m.zoomFactor(), zoom);
}

void TestPaintingBase::fittedPointSize()
{
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter p(&image);
    const QFont font;
    const QRectF wide(0, 0, 2000, 20);
    const QRectF roomy(0, 0, 2000, 2000);

    // Height limits a short text in a flat box; a larger box gives a proportionally larger size.
    const double flat = DrawText::fittedPointSize(&p, wide, font, Qt::AlignLeft, "8000", 0);
    const double tall
        = DrawText::fittedPointSize(&p, QRectF(0, 0, 4000, 40), font, Qt::AlignLeft, "8000", 0);
    QVERIFY(flat > 0);
    // Exactly twice the size for twice the box: the fit scales in proportion and does not snap to
    // whole point sizes.
    QCOMPARE(tall, 2 * flat);
    // The limit of 10 wins here because the box would allow far more; in the next check the limit
    // of 1000 is above what the flat box allows and has no effect.
    QCOMPARE(DrawText::fittedPointSize(&p, roomy, font, Qt::AlignLeft, "8000", 10), 10.0);
    QCOMPARE(DrawText::fittedPointSize(&p, wide, font, Qt::AlignLeft, "8000", 1000), flat);
    // A negative rectangle is turned around first.
    QCOMPARE(
        DrawText::fittedPointSize(&p, QRectF(2000, 20, -2000, -20), font, Qt::AlignLeft, "8000", 0),
        flat);
    QCOMPARE(DrawText::fittedPointSize(&p, wide, font, Qt::AlignLeft, "", 0), 10.0);
    // Measuring must leave no trace on the painter, since the caller goes on drawing with it.
    QCOMPARE(p.font(), font);
}

void TestPaintingBase::drawFittedStaysInRect()
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont before;
    // An unusual size, so that a painter left with the fitted font or the default one would be
    // noticed afterwards.
    before.setPointSize(33);
    p.setFont(before);
    // The box keeps its distance from the image edges, so text that spills over leaves visible
    // pixels instead of being clipped away.
    const QRectF rect(40, 30, 200, 25);
    DrawText text;
    text.drawFitted(&p, rect, QFont(), Qt::AlignCenter, true, "8984.36", 0);
    QCOMPARE(p.font(), before);
    p.end();

    const QRect area = paintedArea(image, qRgb(255, 255, 255));
    QVERIFY(!area.isEmpty());
    // One pixel of tolerance on each side allows for smoothed glyph edges. The numbers in the
    // message are those of the painted box.
    QVERIFY2(rect.adjusted(-1, -1, 1, 1).contains(area),
        qPrintable(QStringLiteral("text at %1,%2 %3x%4")
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())));
    // Fitted to the height: the text fills most of it.
    QVERIFY(area.height() > 12);
}

void TestPaintingBase::drawFittedWithoutFitKeepsFont()
{
    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    QFont small;
    small.setPointSize(4);
    DrawText text;
    // Without fitting, the font's own 4 points count. The box is 100 pixels high and the limit is
    // 50, so text enlarged to either would be far taller than the 10 pixels allowed below.
    text.drawFitted(
        &p, QRectF(0, 0, 400, 100), small, Qt::AlignLeft | Qt::AlignTop, false, "Fe K", 50);
    p.end();
    const QRect area = paintedArea(image, qRgb(255, 255, 255));
    QVERIFY(!area.isEmpty());
    QVERIFY(area.height() < 10);
}

void TestPaintingBase::drawFittedRotatedStandsUpright()
{
    // The colour bar's label: a box 95 long and 20 across, centred at (10, 50), turned by 90
    // degrees on a 20 pixel wide strip.
    QImage image(20, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    const QTransform before = p.transform();
    QRectF box(0, 0, 95, 20);
    // Turned about its centre, the box covers x 0 to 20 and y 2.5 to 97.5, the full width of the
    // strip. The pixels in rows 3 and 97 must therefore have the background colour, and those in
    // rows 1 and 99 must still be black.
    box.moveCenter(QPointF(10, 50));
    DrawText text;
    text.drawFittedRotated(&p, 90, box, QFont(), Qt::AlignLeft | Qt::AlignVCenter, true, "1234.56",
        10, true, QColor(0, 0, 255));
    // The rotation must be undone, or everything the caller draws next would be turned as well.
    QCOMPARE(p.transform(), before);
    p.end();

    // The background fills exactly the upright box.
    QCOMPARE(image.pixel(0, 3), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(19, 97), qRgb(0, 0, 255));
    QCOMPARE(image.pixel(10, 1), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(10, 99), qRgb(0, 0, 0));

    // The image now has two backgrounds, black outside the box and blue inside, so paintedArea()
    // does not help. Neither has any red, while the white text and its smoothed edges do.
    QRect textArea;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 0)
                textArea |= QRect(x, y, 1, 1);
    QVERIFY(!textArea.isEmpty());
    // A line of seven characters is wider than it is high, so the opposite here proves the turn.
    // Positive angles turn clockwise in Qt, which brings the left end of the box to the top.
    QVERIFY(textArea.height() > textArea.width());
    // Aligned left in the turned box: the text starts at its top end.
    QVERIFY(textArea.top() <= 5);
    QVERIFY(textArea.bottom() <= 97);
}

// The macro also creates the application object, which has to exist before fonts can be used.
QTEST_MAIN(TestPaintingBase)
#include "tst_paintingbase.moc"
