// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum plot window: file names and the edge read-out, the energy range under new
// targets, the wheel and dragging, saving with its picture, the axis titles, the legend and
// the reference colours, and painting of awkward curves.
#include "common/MessageCapture.h"
#include "gui/DispA.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsSpectrum.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// An arctan edge of unit height at `edge` eV on a gently rising background, 1 eV apart.
XafsSpectrum edgeSpectrum(double from, double to, double edge, const QString &name = "t")
{
    // The value at `edge` is 0.7 plus the background rise so far, and far above it the arctan part
    // nears 1. Both ends are included when they lie whole eV apart: 8900 to 9100 gives 201 points,
    // which the index checks in readOut() count on.
    Spectrum c;
    for (double e = from; e <= to; e += 1.0)
        c.append(e, 0.2 + 1e-4 * (e - from) + 0.5 + std::atan((e - edge) / 1.5) / M_PI);
    return XafsSpectrum(c, name);
}

// Takes the points as they come, unsorted and with NaN or infinite values left in, so that a test
// can hand the pane data no measurement loop would build.
XafsSpectrum fromValues(const QVector<QPointF> &points)
{
    Spectrum c;
    for (const QPointF &p : points)
        c.append(p.x(), p.y());
    return XafsSpectrum(c, "t");
}

// The frame index is the x value, and n = 0 gives an empty spectrum. The sine on top of the slope
// gives the Fourier view something other than a straight line to work on.
Spectrum rawOf(int n)
{
    Spectrum raw;
    for (int i = 0; i < n; ++i)
        raw.append(i, 1000.0 + 200.0 * std::sin(i * 0.7) + 3.0 * i);
    return raw;
}

// Lays the window out without showing it, so that the drawing area has its size.
void layOut(SpectrumPane &pane)
{
    // A window that is never shown does not get its layout run by itself. Without activate() the
    // drawing area would keep its default size and the pixel positions used by the tests would not
    // fit it.
    pane.resize(640, 480);
    pane.layout()->activate();
}

// The plot rectangle of the drawing area in widget pixels, as the mapping's margins give it.
struct PlotBox
{
    // Pixel rows grow downwards, so top is the smaller number and belongs to the highest y value.
    int left;
    int right;
    int top;
    int bottom;
};

PlotBox plotBox(const QWidget *area)
{
    // These margins must agree with those of the drawing area, since the tests turn energies into
    // pixels with them. For 600 x 400 pixels and the smallest bottom margin of 0.1 the box runs
    // from 60 to 570 across and from 20 to 360 down. int() cuts each margin down to whole pixels.
    const int w = area->width();
    const int h = area->height();
    // The bottom margin holds at least two and a half lines of text.
    const double bottom
        = std::fmin(0.4, std::fmax(0.1, 2.5 * QFontMetricsF(area->font()).height() / h));
    return { int(0.1 * w), w - int(0.05 * w), int(0.05 * h), h - int(bottom * h) };
}

// The energy under a widget column of the drawing area.
double energyAt(const SpectrumPane &pane, int column)
{
    // Linear between the left edge (viewMin) and the right edge (viewMax). Columns in the margins
    // are not clamped and give energies outside the range. The cast keeps the division from being
    // done in whole numbers.
    const PlotBox b = plotBox(pane.plotArea());
    return pane.viewMin()
        + double(column - b.left) / (b.right - b.left) * (pane.viewMax() - pane.viewMin());
}

void moveMouse(QWidget *w, const QPoint &pos, Qt::MouseButtons held = Qt::NoButton,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move event has no button of its own, so the fourth argument is NoButton and the buttons
    // kept down go into `held`. sendEvent() delivers before it returns, so the event can live on
    // the stack and the pane's state can be checked right after the call.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, held, modifiers);
    QApplication::sendEvent(w, &e);
}

void turnWheel(QWidget *w, int angleDeltaY)
{
    // The event sits at (1, 1) whatever the test is about. The cursor position a zoom keeps fixed
    // therefore has to come from an earlier moveMouse(). An angle delta of 120 is one ordinary
    // wheel notch, in eighths of a degree.
    QWheelEvent e(QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))), QPoint(),
        QPoint(0, angleDeltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

QImage grabbedPlot(SpectrumPane &pane)
{
    // grab() paints the area even while the window is hidden. The fixed format without alpha lets
    // pixels be compared with a plain colour for exact equality.
    return pane.plotArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int pixelsOf(const QImage &img, const QColor &colour, const QRect &region)
{
    // QRect's right() and bottom() are the last pixels inside it, hence the <=. Only exact matches
    // count, so pixels blended by smoothing are left out. The region has to lie within the image.
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            n += img.pixelColor(x, y) == colour;
    return n;
}

QRect insidePlot(const QWidget *area)
{
    // Three pixels are taken off each side, so the frame and whatever touches it are not counted
    // as part of a curve.
    const PlotBox b = plotBox(area);
    return QRect(QPoint(b.left + 3, b.top + 3), QPoint(b.right - 3, b.bottom - 3));
}

QByteArray contentOf(const QString &path)
{
    // Opened without text mode, so the comparison is byte for byte, line ends included. A file
    // that cannot be opened reads as empty.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString child(const SpectrumPane &pane, const char *name)
{
    // The read-outs are partly line edits and partly labels, so both kinds are tried under the
    // object name. A name that fits neither gives a null string, which differs from the "0" an
    // idle read-out holds.
    if (auto *edit = pane.findChild<QLineEdit *>(name))
        return edit->text();
    if (auto *label = pane.findChild<QLabel *>(name))
        return label->text();
    return QString();
}

} // namespace

// Qt Test calls the private slots in the order declared, and a slot ending in _data fills the
// table for the one of the same name, which then runs once per row. Every test builds its own
// pane, so none depends on what another left behind.
class TestSpectrumPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void taggedFileName_data();
    void taggedFileName();
    void extMsgText_data();
    void extMsgText();
    void splitAtGaps_data();
    void splitAtGaps();
    void newTargetSetsRange();
    void settersRepaintAndSignal();
    void wheelZoomsAroundCursor_data();
    void wheelZoomsAroundCursor();
    void leftDragPans();
    void readOut();
    void emptyTargetReadsNothing();
    void saveWritesOneFilePerSpectrum();
    void saveNames_data();
    void saveNames();
    void failedSaveIsLogged();
    void energyCorrectionMovesTheCurve();
    void painting_data();
    void painting();
    void axisTitles_data();
    void axisTitles();
    void legendNamesTheCurvesDrawn_data();
    void legendNamesTheCurvesDrawn();
    void referencesGetDistinctColours();
    void residualOfTheFit();
    void legendKeepsClearOfTheCurves();
    void saveWritesThePicture();
    void pictureThatFailsKeepsTheSpectra();
};

void TestSpectrumPane::form()
{
    SpectrumPane pane;
    QCOMPARE(pane.windowTitle(), QString("XAFS"));
    QVERIFY(pane.isNormalized());
    QVERIFY(pane.isEnergyCorrected());
    QVERIFY(!pane.findChild<QCheckBox *>("ShowRaw")->isChecked());
    QVERIFY(!pane.findChild<QCheckBox *>("ShowFFT")->isChecked());
    auto *xval = pane.findChild<QLineEdit *>("XVal");
    QVERIFY(xval->isReadOnly());
    QCOMPARE(xval->styleSheet(), QString("background-color: rgb(255, 255, 232);"));
    QVERIFY(xval->alignment() & Qt::AlignRight);
    auto *reset = pane.findChild<QPushButton *>("ResetXScale");
    QCOMPARE(reset->text(), QString("S.R."));
    QCOMPARE(reset->toolTip(), QString("Reset X Axis Scale"));
    // Until a target with points arrives the range is 0 to 1, never of zero width.
    // emptyTargetReadsNothing() relies on the same pair.
    QCOMPARE(pane.viewMin(), 0.0);
    QCOMPARE(pane.viewMax(), 1.0);
    QCOMPARE(pane.saveDialog()->nameFilters(),
        QStringList({ "Data File (*.dat)", "Any Files (* *.*)" }));
    QCOMPARE(pane.saveDialog()->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(pane.saveDialog()->fileMode(), QFileDialog::AnyFile);
}

void TestSpectrumPane::taggedFileName_data()
{
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    QTest::newRow("suffix kept") << "/data/run/cu.txt"
                                 << "T"
                                 << "/data/run/cu-T.txt";
    QTest::newRow("no suffix gives dat") << "/data/run/cu"
                                         << "std"
                                         << "/data/run/cu-std.dat";
    // Only what follows the last dot is the suffix; the tag goes in front of it and the earlier
    // dots stay in the base name.
    QTest::newRow("dotted base name") << "/d/a.b.txt"
                                      << "other2"
                                      << "/d/a.b-other2.txt";
    // A trailing dot means an empty suffix, which is treated like none: the dot goes and "dat" is
    // put in.
    QTest::newRow("dotted, no suffix") << "/d/a.b."
                                       << "T"
                                       << "/d/a.b-T.dat";
    // A name without a folder comes back with "./" in front, which still means the current folder.
    QTest::newRow("bare name") << "cu.dat"
                               << "T"
                               << "./cu-T.dat";
}

void TestSpectrumPane::taggedFileName()
{
    QFETCH(QString, fname);
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    QCOMPARE(SpectrumPane::taggedFileName(fname, tag), expected);
}

void TestSpectrumPane::extMsgText_data()
{
    QTest::addColumn<double>("dMut");
    QTest::addColumn<double>("midx");
    QTest::addColumn<QString>("expected");
    // The jump has three decimals in exponent form, with a blank where a minus sign would stand,
    // so the text keeps its width when the sign changes. The edge has six significant digits and a
    // comma between thousands.
    QTest::newRow("positive jump, copper edge")
        << 0.0123 << 8979.12 << "dMut =  1.230e-02, Edge 8,979.12 [eV],";
    QTest::newRow("negative jump, edge below 1000")
        << -0.5 << 998.5 << "dMut = -5.000e-01, Edge 998.5 [eV],";
    // Six significant digits leave one decimal here: 12345.678 becomes 12,345.7, while 8979.12
    // above keeps two.
    QTest::newRow("five digits before the point")
        << 1234.4 << 12345.678 << "dMut =  1.234e+03, Edge 12,345.7 [eV],";
    QTest::newRow("nothing yet") << 0.0 << 0.0 << "dMut =  0.000e+00, Edge 0 [eV],";
}

void TestSpectrumPane::extMsgText()
{
    QFETCH(double, dMut);
    QFETCH(double, midx);
    QFETCH(QString, expected);
    QCOMPARE(SpectrumPane::extMsgText(dMut, midx), expected);
}

void TestSpectrumPane::splitAtGaps_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<QVector<int>>("pieceSizes");
    // The step from 7020 to 7080 is 60 eV and parts the scans; the steps of 10 eV do not.
    QTest::newRow("two scans") << QVector<QPointF> { { 7000, 1 }, { 7010, 2 }, { 7020, 3 },
        { 7080, 4 }, { 7090, 5 } }
                               << QVector<int> { 3, 2 };
    // The limit itself still joins: 7000 to 7050 is 50 eV and stays whole, 7050 to 7100.5 is 50.5
    // eV and splits.
    QTest::newRow("50 eV exactly is no gap")
        << QVector<QPointF> { { 7000, 1 }, { 7050, 2 }, { 7100.5, 3 } } << QVector<int> { 2, 1 };
    // The size of the step counts, not its sign: 7190 down to 7100 is 90 eV and splits.
    QTest::newRow("descending energies")
        << QVector<QPointF> { { 7200, 1 }, { 7190, 2 }, { 7100, 3 } } << QVector<int> { 2, 1 };
    // A point that is left out also ends the piece. 7000 and 7002 are only 2 eV apart, yet no line
    // may bridge the NaN between them.
    QTest::newRow("NaN value left out") << QVector<QPointF> { { 7000, 1 }, { 7001, nan },
        { 7002, 3 }, { 7003, 4 } } << QVector<int> { 1, 2 };
    // The NaN energy at the start leaves no empty piece behind; the infinite value then parts 7001
    // from 7003, giving two pieces of one point.
    QTest::newRow("NaN energy and infinite value") << QVector<QPointF> { { nan, 1 }, { 7001, 2 },
        { 7002, inf }, { 7003, 4 } } << QVector<int> { 1, 1 };
    QTest::newRow("nothing finite") << QVector<QPointF> { { nan, nan } } << QVector<int> {};
    QTest::newRow("empty") << QVector<QPointF> {} << QVector<int> {};
}

void TestSpectrumPane::splitAtGaps()
{
    QFETCH(QVector<QPointF>, points);
    QFETCH(QVector<int>, pieceSizes);
    const QVector<QPolygonF> pieces = SpectrumPane::splitAtGaps(points);
    QVector<int> sizes;
    // The sizes alone would not notice points that were swapped or changed, so the pieces are also
    // strung together and compared with the input.
    QPolygonF joined;
    for (const QPolygonF &piece : pieces) {
        sizes.append(piece.size());
        joined += piece;
    }
    QCOMPARE(sizes, pieceSizes);
    // The points are the finite ones, in order.
    QPolygonF finite;
    for (const QPointF &p : points)
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            finite.append(p);
    QCOMPARE(joined, finite);
}

void TestSpectrumPane::newTargetSetsRange()
{
    SpectrumPane pane;
    // The standard has to be there before setTarget(), whose return value is the distance between
    // the two edges.
    XafsSpectrum standard = edgeSpectrum(8900, 9100, 8979);
    pane.setStandard(standard);
    XafsSpectrum t = edgeSpectrum(8900, 9100, 8990);
    // The shift is set before normalize(), so that midx, which is compared below, is worked out
    // with it. Shown energies are the stored ones less the shift, so 8900 to 9100 becomes 8896 to
    // 9096.
    t.shifted = true;
    t.shift = 4;
    t.normalize(1);
    const double dE = pane.setTarget(t);
    QCOMPARE(dE, t.midx - standard.midx);
    QVERIFY(std::fabs(dE - 7) < 0.5); // 11 eV apart less the 4 eV shift
    QCOMPARE(pane.viewMin(), 8896.0);
    QCOMPARE(pane.viewMax(), 9096.0);
    QCOMPARE(child(pane, "ExtMsg"), SpectrumPane::extMsgText(t.dMut, t.midx));

    // The user's zoom lasts until the next target; S.R. brings the target's range back.
    layOut(pane);
    // The move puts the cursor inside the plot first, because the wheel event carries no useful
    // position. One notch then narrows 200 eV to about 182, well below the 199 tested.
    moveMouse(pane.plotArea(), QPoint(300, 200));
    turnWheel(pane.plotArea(), 120);
    QVERIFY(pane.viewMax() - pane.viewMin() < 199);
    pane.resetXScale();
    QCOMPARE(pane.viewMin(), 8896.0);
    QCOMPARE(pane.viewMax(), 9096.0);

    // With resetXOnNew off a new target leaves the range alone, even though 7000 to 7100 lies
    // wholly outside the 8896 to 9096 shown.
    pane.resetXOnNew = false;
    pane.setTarget(edgeSpectrum(7000, 7100, 7050));
    QCOMPARE(pane.viewMin(), 8896.0);
    pane.resetXOnNew = true;
    // An empty target has no range to take.
    pane.setTarget(XafsSpectrum());
    QCOMPARE(pane.viewMin(), 8896.0);
    QCOMPARE(pane.viewMax(), 9096.0);
    pane.setTarget(edgeSpectrum(7000, 7100, 7050));
    QCOMPARE(pane.viewMin(), 7000.0);
    QCOMPARE(pane.viewMax(), 7100.0);
}

void TestSpectrumPane::settersRepaintAndSignal()
{
    SpectrumPane pane;
    QSignalSpy spy(&pane, &SpectrumPane::updated);
    // addOther() is given a pointer, not a copy, so the spectrum must stay alive for as long as
    // the pane may draw it. Here clearOthers() drops both entries again before the later setters
    // run.
    XafsSpectrum other = edgeSpectrum(8900, 9000, 8950);
    // The order matters for the last entries: normalising and energy correction start switched on,
    // as form() checks, so setting them to false is a real change and must signal.
    const std::function<void()> setters[] = {
        [&]() { pane.setTarget(other); },
        [&]() { pane.setStandard(other); },
        [&]() { pane.setRaw(rawOf(3)); },
        [&]() { pane.setMarker(8950); },
        [&]() { pane.addOther(&other); },
        [&]() { pane.addOther(&other, QPen(Qt::blue)); },
        [&]() { pane.clearOthers(); },
        [&]() { pane.setEdgeMarks({}); },
        [&]() { pane.resetXScale(); },
        [&]() { pane.setNormalize(false); },
        [&]() { pane.setEnergyCorrection(false); },
        [&]() { pane.findChild<QCheckBox *>("ShowRaw")->click(); },
        [&]() { pane.findChild<QCheckBox *>("ShowFFT")->click(); },
    };
    int expected = 0;
    for (const auto &set : setters) {
        set();
        // The count is checked after each single call, so a setter that signals twice cannot make
        // up for one that stays silent.
        QCOMPARE(spy.count(), ++expected);
    }
    QVERIFY(!pane.isNormalized());
    QVERIFY(!pane.isEnergyCorrected());
    // The setters must carry the check boxes along, otherwise the boxes would show something other
    // than what is drawn. Both were false just before, so the ticks come from these calls.
    pane.setNormalize(true);
    pane.setEnergyCorrection(true);
    QVERIFY(pane.findChild<QCheckBox *>("Normalized")->isChecked());
    QVERIFY(pane.findChild<QCheckBox *>("ECorrect")->isChecked());
}

void TestSpectrumPane::wheelZoomsAroundCursor_data()
{
    QTest::addColumn<int>("angleDelta");
    QTest::addColumn<double>("factor");
    // The factors are inverse to each other, so one notch forward and one back restore the range:
    // 200 eV goes to 181.8 or to 220.
    QTest::newRow("forward narrows") << 120 << 1 / 1.1;
    QTest::newRow("back widens") << -120 << 1.1;
}

void TestSpectrumPane::wheelZoomsAroundCursor()
{
    QFETCH(int, angleDelta);
    QFETCH(double, factor);
    SpectrumPane pane;
    layOut(pane);
    pane.setTarget(edgeSpectrum(8900, 9100, 8979));
    DispA *area = pane.plotArea();
    const QPoint middle(area->width() / 2, area->height() / 2);
    // Sets the point that the zoom keeps fixed. The wheel event that follows sits at (1, 1), so a
    // zoom around the event's own position would fail the checks below.
    moveMouse(area, middle);
    const double a = energyAt(pane, middle.x());
    // Made only now, so that the signals of setTarget() and of the mouse move are not counted.
    QSignalSpy spy(&pane, &SpectrumPane::updated);
    turnWheel(area, angleDelta);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(pane.viewMax() - pane.viewMin(), 200 * factor);
    // Both ends scale around the energy a under the cursor. The middle column lies about 0.4 /
    // 0.85 of the way across the plot, so a is near 8994, and a notch forward moves the lower end
    // to (8900 - 8994) / 1.1 + 8994, about 8908.5.
    QCOMPARE(pane.viewMin(), (8900 - a) * factor + a);
    // The energy under the cursor stays there.
    QCOMPARE(energyAt(pane, middle.x()), a);
    // After a wheel step the energy is compared with six significant digits, whereas readOut()
    // compares it with one decimal after a mouse move.
    QCOMPARE(child(pane, "XVal"), QString::number(a, 'g', 6));
}

void TestSpectrumPane::leftDragPans()
{
    SpectrumPane pane;
    layOut(pane);
    pane.setTarget(edgeSpectrum(8900, 9100, 8979));
    DispA *area = pane.plotArea();
    const PlotBox b = plotBox(area);
    // Energy per column while 200 eV are shown. Panning keeps the width of the range, so the
    // figure holds throughout the test.
    const double perPixel = 200.0 / (b.right - b.left);

    // The drag covers 30 columns to the right and 20 rows down; the rows must have no effect on
    // the energy range.
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
    moveMouse(area, QPoint(230, 120), Qt::LeftButton);
    // The curve follows the mouse to the right: the range moves to lower energies.
    QCOMPARE(pane.viewMin(), 8900 - 30 * perPixel);
    QCOMPARE(pane.viewMax(), 9100 - 30 * perPixel);
    // Once the button is up, another 30 columns of movement must leave the range where the drag
    // put it.
    QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(230, 120));
    moveMouse(area, QPoint(260, 120));
    QCOMPARE(pane.viewMin(), 8900 - 30 * perPixel);

    // Other buttons or modifiers do not pan.
    pane.resetXScale();
    QTest::mousePress(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 100));
    moveMouse(area, QPoint(240, 100), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(area, Qt::LeftButton, Qt::ShiftModifier, QPoint(240, 100));
    QTest::mousePress(area, Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    moveMouse(area, QPoint(240, 100), Qt::RightButton);
    QCOMPARE(pane.viewMin(), 8900.0);
    QCOMPARE(pane.viewMax(), 9100.0);
}

void TestSpectrumPane::readOut()
{
    SpectrumPane pane;
    layOut(pane);
    XafsSpectrum t = edgeSpectrum(8900, 9100, 8979);
    t.shifted = true;
    t.shift = 10; // stored 8900 ... 9100 shown as 8890 ... 9090
    t.normalize(1);
    pane.setTarget(t);
    DispA *area = pane.plotArea();
    const PlotBox b = plotBox(area);
    // The reverse of energyAt() for the shown range 8890 to 9090, rounded to the nearest column.
    // Energies outside the range give columns outside the plot.
    const auto columnOf = [&](double eV) {
        return b.left + int(std::lround((eV - 8890) / 200 * (b.right - b.left)));
    };
    const struct
    {
        // The index counts stored points 1 eV apart: shown 8950 is stored 8960, the point with
        // index 60. 8870 and 9150 lie outside the data and fall to the nearest end, 0 or 200. The
        // column for 9150 is even beyond the widget, but the event is sent to it directly and
        // arrives all the same.
        double eV;
        int index;
    } cases[] = { { 8950, 60 }, { 8890, 0 }, { 9090, 200 }, { 8870, 0 }, { 9150, 200 } };
    for (const auto &c : cases) {
        const int column = columnOf(c.eV);
        moveMouse(area, QPoint(column, b.bottom));
        QCOMPARE(child(pane, "Position"), QString::number(c.index));
        // Compared with the energy of the column, not with c.eV: columnOf() rounds, and a column
        // is more than a third of an eV wide, so the first decimal could differ.
        QCOMPARE(child(pane, "XVal"), QString::number(energyAt(pane, column), 'f', 1));
    }
    // y at the bottom of the plot is the lowest value of the normalised curve.
    QCOMPARE(child(pane, "YVal"), QString::number(t.doubleNormalizedPreBase.minY, 'f', 3));
}

void TestSpectrumPane::emptyTargetReadsNothing()
{
    SpectrumPane pane;
    layOut(pane);
    pane.setTarget(XafsSpectrum());
    DispA *area = pane.plotArea();
    // Move, wheel and drag all reach a pane without any points. There is no nearest point to read
    // and no range to change, so the texts stay "0" and the range stays 0 to 1.
    moveMouse(area, QPoint(100, 100));
    turnWheel(area, 120);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    moveMouse(area, QPoint(150, 100), Qt::LeftButton);
    QCOMPARE(child(pane, "XVal"), QString("0"));
    QCOMPARE(child(pane, "YVal"), QString("0"));
    QCOMPARE(child(pane, "Position"), QString("0"));
    QCOMPARE(pane.viewMin(), 0.0);
    QCOMPARE(pane.viewMax(), 1.0);
}

void TestSpectrumPane::saveWritesOneFilePerSpectrum()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SpectrumPane pane;
    // Few points and a correction of 2.5 eV, which is easy to recognise in the written energies.
    XafsSpectrum t = fromValues({ { 8000, 1.0 }, { 8001, 2.0 }, { 8002, 4.0 }, { 8003, 4.5 } });
    t.eCorrection = 2.5;
    pane.setTarget(t);
    const XafsSpectrum standard = edgeSpectrum(7990, 8010, 8000, "std");
    pane.setStandard(standard);
    XafsSpectrum others[3] = { edgeSpectrum(7990, 8000, 7995), edgeSpectrum(7995, 8005, 8000),
        edgeSpectrum(8000, 8010, 8005) };
    for (XafsSpectrum &o : others)
        pane.addOther(&o);
    others[1].shown = false; // hidden ones are saved all the same

    pane.saveData(dir.filePath("cu.txt"));
    QStringList written = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // The list is sorted by character code: '-' comes before '.', and the capital T before the
    // small letters, so the target's file is first and the picture last.
    QCOMPARE(written,
        QStringList({ "cu-T.txt", "cu-other0.txt", "cu-other1.txt", "cu-other2.txt", "cu-std.txt",
            "cu.png" }));

    // Each file is the spectrum's own text; only the target's energies lose the correction.
    const QString check = dir.filePath("check.dat");
    // The second argument chooses whether eCorrection is taken off the energies. The check file is
    // written only after the folder was listed, so it is not in the list above, and it is
    // overwritten for each comparison.
    QVERIFY(t.save(check, true));
    QCOMPARE(contentOf(dir.filePath("cu-T.txt")), contentOf(check));
    QVERIFY(standard.save(check, false));
    QCOMPARE(contentOf(dir.filePath("cu-std.txt")), contentOf(check));
    QVERIFY(others[2].save(check, false));
    QCOMPARE(contentOf(dir.filePath("cu-other2.txt")), contentOf(check));
    const QList<QByteArray> lines = contentOf(dir.filePath("cu-T.txt")).split('\n');
    QVERIFY(lines.size() > 8);
    // Seven lines stand before the data, so index 7 is the first point, 8000 - 2.5 = 7997.5, and
    // index 10 the fourth, 8003 - 2.5 = 8000.5.
    QVERIFY(lines.at(7).startsWith("7997.5\t"));
    QVERIFY(lines.at(10).startsWith("8000.5\t"));
}

void TestSpectrumPane::saveNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("withStandard");
    QTest::addColumn<QStringList>("written");
    // Without a suffix the spectrum gets "dat" and the picture "png". A standard that was never
    // set leaves no -std file.
    QTest::newRow("no suffix, no standard")
        << "run" << false << QStringList { "run-T.dat", "run.png" };
    // The picture replaces the last suffix only, so "a.b" stays whole in each of the three names.
    QTest::newRow("dotted name with standard")
        << "a.b.txt" << true << QStringList { "a.b-T.txt", "a.b-std.txt", "a.b.png" };
}

void TestSpectrumPane::saveNames()
{
    QFETCH(QString, chosen);
    QFETCH(bool, withStandard);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    SpectrumPane pane;
    pane.setTarget(edgeSpectrum(8000, 8020, 8010));
    if (withStandard)
        pane.setStandard(edgeSpectrum(8000, 8020, 8010));
    pane.saveData(dir.filePath(chosen));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), written);
}

void TestSpectrumPane::failedSaveIsLogged()
{
    QTemporaryDir dir;
    SpectrumPane pane;
    pane.setTarget(edgeSpectrum(8000, 8020, 8010));
    // Created after the target is set, so that only the messages of saveData() are compared.
    MessageCapture log;
    pane.saveData(dir.filePath("missing/run.dat"));
    // Exactly two messages, in this order: first the reason with the folder, then the spectrum it
    // concerns. An added message, such as one about the picture, would fail the comparison.
    QCOMPARE(log.messages(),
        QStringList({ QString("Nothing saved as %1: folder %2 does not exist")
                          .arg(dir.filePath("missing/run-T.dat"), dir.filePath("missing")),
            "Spectrum not saved : " + dir.filePath("missing/run-T.dat") }));
    // Saving must not create the folder on its own or leave anything beside it.
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestSpectrumPane::energyCorrectionMovesTheCurve()
{
    // A steep edge at 9000 eV with a correction of 20 eV: at 8990 eV the corrected curve is
    // already up, the uncorrected one still down.
    SpectrumPane pane;
    layOut(pane);
    XafsSpectrum t = edgeSpectrum(8900, 9100, 9000);
    t.eCorrection = 20;
    pane.setTarget(t);
    const PlotBox b = plotBox(pane.plotArea());
    // The column of 8990 eV. The correction puts the edge at 8980, 10 eV below this column, where
    // the arctan step has reached 0.95; uncorrected the edge is 10 eV above and the step is at
    // 0.05. The curve is therefore clearly in the top or the bottom quarter.
    const int column = b.left + int(std::lround(90.0 / 200 * (b.right - b.left)));
    const int upper = b.top + (b.bottom - b.top) / 4;
    // Five columns wide, which allows for rounding of the column and the thickness of the line.
    const QRect high(QPoint(column - 2, b.top), QPoint(column + 2, upper));
    const QRect low(
        QPoint(column - 2, b.bottom - (b.bottom - b.top) / 4), QPoint(column + 2, b.bottom));
    // The two modes draw from different point lists, the normalised curve and the absorption
    // itself, so the correction has to be seen in both. The second round must switch it on again,
    // as the first leaves it off.
    for (bool normalized : { true, false }) {
        pane.setNormalize(normalized);
        pane.setEnergyCorrection(true);
        QImage img = grabbedPlot(pane);
        QVERIFY(pixelsOf(img, Qt::black, high) > 0);
        QCOMPARE(pixelsOf(img, Qt::black, low), 0);
        pane.setEnergyCorrection(false);
        img = grabbedPlot(pane);
        QCOMPARE(pixelsOf(img, Qt::black, high), 0);
        QVERIFY(pixelsOf(img, Qt::black, low) > 0);
    }
}

void TestSpectrumPane::painting_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<XafsSpectrum>("target");
    QTest::addColumn<int>("rawPoints");
    QTest::addColumn<bool>("normalized");
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<bool>("showFFT");
    QTest::addColumn<bool>("black");
    QTest::addColumn<QColor>("rawColour");

    const XafsSpectrum edge = edgeSpectrum(8900, 9100, 8979);
    // An invalid colour equals neither of the two raw colours, so a row with it expects no raw
    // curve and no Fourier curve.
    const QColor none;
    QTest::newRow("normalised edge") << edge << 0 << true << false << false << true << none;
    QTest::newRow("raw absorption") << edge << 0 << false << false << false << true << none;
    QTest::newRow("two scans") << fromValues({ { 7000, 1 }, { 7010, 2 }, { 7100, 3 }, { 7110, 1 } })
                               << 0 << false << false << false << true << none;
    XafsSpectrum withNaN = edge;
    // Both point lists are damaged, since one row draws the normalised curve and the next the
    // absorption. The infinite maxY also spoils the stored upper limit of the y scale; black
    // pixels are still expected.
    withNaN.points[50].ry() = nan;
    withNaN.points[51].rx() = nan;
    withNaN.doubleNormalizedPreBase.points[50].ry() = nan;
    withNaN.doubleNormalizedPreBase.points[60].ry() = inf;
    withNaN.doubleNormalizedPreBase.maxY = inf;
    QTest::newRow("NaN and infinity") << withNaN << 0 << true << false << false << true << none;
    QTest::newRow("NaN, raw mode") << withNaN << 0 << false << false << false << true << none;
    QTest::newRow("all NaN") << fromValues({ { nan, nan }, { nan, nan } }) << 0 << true << false
                             << false << false << none;
    QTest::newRow("empty target") << XafsSpectrum() << 0 << true << false << false << false << none;
    // A single point has no line to draw and no width in energy, yet it must leave a visible mark.
    QTest::newRow("one point") << fromValues({ { 8979, 1.5 } }) << 0 << false << false << false
                               << true << none;
    // All values are equal, so the y range has no height. Scaling by it must not lose the curve.
    QTest::newRow("flat") << fromValues({ { 8900, 2 }, { 8950, 2 }, { 9000, 2 } }) << 0 << false
                          << false << false << true << none;
    // In the raw view the target's absorption is not drawn, hence no black is expected even though
    // the target is a sound edge.
    QTest::newRow("raw, 5 points")
        << edge << 5 << true << true << false << false << QColor(192, 0, 0);
    QTest::newRow("raw, 40 points")
        << edge << 40 << true << true << false << false << QColor(192, 0, 0);
    // The Fourier view draws nothing for 5 or 25 frames and a curve for 40, so the least number it
    // accepts lies between 26 and 40. The raw curve must not appear in its place.
    QTest::newRow("FFT, 5 points") << edge << 5 << true << true << true << false << none;
    QTest::newRow("FFT, 25 points") << edge << 25 << true << true << true << false << none;
    QTest::newRow("FFT, 40 points")
        << edge << 40 << true << true << true << false << QColor(0, 192, 0);
    QTest::newRow("raw, no points") << edge << 0 << true << true << false << false << none;
}

void TestSpectrumPane::painting()
{
    QFETCH(XafsSpectrum, target);
    QFETCH(int, rawPoints);
    QFETCH(bool, normalized);
    QFETCH(bool, showRaw);
    QFETCH(bool, showFFT);
    QFETCH(bool, black);
    QFETCH(QColor, rawColour);

    SpectrumPane pane;
    layOut(pane);
    pane.setStandard(edgeSpectrum(8900, 9100, 8975));
    XafsSpectrum other = edgeSpectrum(8950, 9050, 8985);
    pane.addOther(&other);
    pane.setMarker(8990);
    // The marks are handed over as a function that returns them. 8979 lies inside the usual range
    // of 8900 to 9100 and 9659 outside it, so both cases come up while painting.
    pane.setEdgeMarks([]() {
        return QVector<SpectrumPane::EdgeMark> { { 8979, "Cu K" }, { 9659, "Zn K" } };
    });
    pane.setTarget(target);
    pane.setRaw(rawOf(rawPoints));
    pane.setNormalize(normalized);
    pane.findChild<QCheckBox *>("ShowRaw")->setChecked(showRaw);
    pane.findChild<QCheckBox *>("ShowFFT")->setChecked(showFFT);

    const QImage img = grabbedPlot(pane);
    QVERIFY(!img.isNull());
    const QRect inside = insidePlot(pane.plotArea());
    // The standard, the other spectrum, the marker and the edge marks are present in every row, so
    // black inside the plot has to come from the target alone.
    QCOMPARE(pixelsOf(img, Qt::black, inside) > 0, black);
    const bool rawDrawn = pixelsOf(img, QColor(192, 0, 0), inside) > 0;
    const bool fourierDrawn = pixelsOf(img, QColor(0, 192, 0), inside) > 0;
    QCOMPARE(rawDrawn, rawColour == QColor(192, 0, 0));
    QCOMPARE(fourierDrawn, rawColour == QColor(0, 192, 0));
    // The frame is there whatever is drawn.
    const PlotBox b = plotBox(pane.plotArea());
    // The middle of the top edge is looked at because insidePlot() leaves the frame out.
    QCOMPARE(img.pixelColor((b.left + b.right) / 2, b.top), QColor(192, 192, 192));
}

void TestSpectrumPane::axisTitles_data()
{
    QTest::addColumn<bool>("normalized");
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<bool>("showFFT");
    QTest::addColumn<bool>("fluorescence");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    const QString energy("Energy [eV]");
    QTest::newRow("normalised") << true << false << false << false << energy
                                << "Normalised absorption";
    // Normalising outranks the kind of measurement: the y title is the same for fluorescence and
    // transmission. Only without normalising do the two differ.
    QTest::newRow("normalised fluorescence")
        << true << false << false << true << energy << "Normalised absorption";
    QTest::newRow("transmission") << false << false << false << false << energy
                                  << "Absorption ln(I0/I1)";
    QTest::newRow("fluorescence") << false << false << false << true << energy << "I1/I0";
    // The raw view outranks normalising, which is left on here.
    QTest::newRow("raw") << true << true << false << false << "Frame index"
                         << "I1 box sum";
    QTest::newRow("FFT") << false << true << true << false << "Frequency index k"
                         << "Fourier magnitude |F(k)|";
}

void TestSpectrumPane::axisTitles()
{
    QFETCH(bool, normalized);
    QFETCH(bool, showRaw);
    QFETCH(bool, showFFT);
    QFETCH(bool, fluorescence);
    QFETCH(QString, x);
    QFETCH(QString, y);
    // No target is set: the titles follow from the switches alone.
    SpectrumPane pane;
    pane.setNormalize(normalized);
    pane.setFluorescence(fluorescence);
    pane.findChild<QCheckBox *>("ShowRaw")->setChecked(showRaw);
    pane.findChild<QCheckBox *>("ShowFFT")->setChecked(showFFT);
    QCOMPARE(pane.xAxisTitle(), x);
    QCOMPARE(pane.yAxisTitle(), y);
}

void TestSpectrumPane::legendNamesTheCurvesDrawn_data()
{
    QTest::addColumn<bool>("normalized");
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<QStringList>("labels");
    // "Spectrum 4" is the unnamed reference, counted by its place among the added spectra: the fit
    // is 1 and the hidden one still takes 3. Neither the hidden nor the empty spectrum is listed.
    QTest::newRow("normalised") << true << false
                                << QStringList { "Standard", "Fit", "cu-foil.dat", "Spectrum 4",
                                       "Sample" };
    // Without normalising the other curves each have their own y scale, and the label says so. The
    // pre-edge and post-edge lines of the sample are then drawn and named as well.
    QTest::newRow("raw absorption")
        << false << false
        << QStringList { "Standard (own scale)", "Standard background lines", "Fit (own scale)",
               "cu-foil.dat (own scale)", "Spectrum 4 (own scale)", "Pre-edge line",
               "Post-edge line", "Sample" };
    QTest::newRow("raw intensities: one curve, named by the axis") << true << true << QStringList();
}

void TestSpectrumPane::legendNamesTheCurvesDrawn()
{
    QFETCH(bool, normalized);
    QFETCH(bool, showRaw);
    QFETCH(QStringList, labels);
    SpectrumPane pane;
    pane.setTarget(edgeSpectrum(8900, 9100, 8980));
    pane.setStandard(edgeSpectrum(8900, 9100, 8975));
    XafsSpectrum fit = edgeSpectrum(8900, 9100, 8981);
    XafsSpectrum refs[3] = { edgeSpectrum(8900, 9100, 8979), edgeSpectrum(8900, 9100, 8983),
        edgeSpectrum(8900, 9100, 8985) };
    XafsSpectrum empty;
    pane.addOther(&fit, QPen(QColor(255, 128, 192), 2), "Fit");
    pane.addOther(&refs[0], "cu-foil.dat");
    pane.addOther(&refs[1], "hidden.dat");
    pane.addOther(&refs[2]);
    pane.addOther(&empty, "empty.dat");
    // Hidden only after it was added: the pane keeps the pointer and looks at the flag when the
    // legend is asked for.
    refs[1].shown = false;
    pane.setNormalize(normalized);
    pane.findChild<QCheckBox *>("ShowRaw")->setChecked(showRaw);

    const QVector<SpectrumPane::LegendEntry> entries = pane.legendEntries();
    QStringList got;
    for (const SpectrumPane::LegendEntry &e : entries)
        got << e.label;
    QCOMPARE(got, labels);
    // Each name beside the pen its curve is drawn with.
    for (const SpectrumPane::LegendEntry &e : entries) {
        if (e.label.startsWith("Fit"))
            QCOMPARE(e.pen.color(), QColor(255, 128, 192));
        // Position 1 is refs[0], because the fit was added first and holds position 0.
        if (e.label.startsWith("cu-foil.dat"))
            QCOMPARE(e.pen, pane.otherPen(1));
        if (e.label == "Sample")
            QCOMPARE(e.pen, QPen(Qt::black, 2));
        // The blank after "Standard" covers both longer labels of the raw absorption. The
        // background lines have their own yellow, the curve itself is red.
        if (e.label.startsWith("Standard ") || e.label == "Standard")
            QCOMPARE(
                e.pen.color(), e.label.contains("lines") ? QColor(220, 192, 0) : QColor(Qt::red));
    }
    // A target without a finite point draws nothing and is not named.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // This spectrum does have points, so a test for emptiness alone would still name it.
    pane.setTarget(fromValues({ { nan, nan }, { nan, nan } }));
    for (const SpectrumPane::LegendEntry &e : pane.legendEntries())
        QVERIFY(e.label != "Sample");
}

void TestSpectrumPane::referencesGetDistinctColours()
{
    // The fit comes first with its own pen; the references after it take the colours from the
    // first one on, each its own, none that of the standard, the target, the frame-energy
    // marker or the fit.
    SpectrumPane pane;
    XafsSpectrum fit;
    // One more than there are colours, so that the last one has to start over. Empty spectra will
    // do, as a pen depends on the position and not on the data.
    XafsSpectrum refs[SpectrumPane::referenceColours + 1];
    pane.addOther(&fit, QPen(QColor(255, 128, 192), 2), "Fit");
    for (XafsSpectrum &r : refs)
        pane.addOther(&r);
    // Colours already taken by other parts of the plot. Each reference colour is added as the loop
    // goes on, so it is compared with the earlier references too.
    QList<QColor> seen { Qt::red, Qt::black, QColor(0, 224, 0), QColor(255, 128, 192),
        QColor(220, 192, 0) };
    for (int i = 1; i <= SpectrumPane::referenceColours; ++i) {
        const QPen pen = pane.otherPen(i);
        // The colour index is one behind the position, since the fit at position 0 has a pen of
        // its own and uses up no reference colour.
        QCOMPARE(pen.color(), SpectrumPane::referenceColour(i - 1));
        QVERIFY2(!seen.contains(pen.color()), qPrintable(pen.color().name()));
        seen << pen.color();
        QCOMPARE(pen.style(), Qt::SolidLine);
    }
    // Once the colours are used up the next one is told apart by its dashes.
    const QPen seventh = pane.otherPen(SpectrumPane::referenceColours + 1);
    QCOMPARE(seventh.color(), SpectrumPane::referenceColour(0));
    QVERIFY(seventh.style() != Qt::SolidLine);
}

void TestSpectrumPane::residualOfTheFit()
{
    // A fit 0.1 above the sample over part of its range, on every second energy: the
    // residual is -0.1 at each sample energy inside that part, drawn at the corrected
    // energies like the sample, and named last in the legend.
    SpectrumPane pane;
    XafsSpectrum t = edgeSpectrum(8900, 9100, 9000);
    t.eCorrection = 2;
    pane.setTarget(t);
    XafsSpectrum fit;
    // The fit gets the even energies from 8950 to 9050, 51 points, while the sample has 101 points
    // in that part. The residual must follow the sample's points, not those of the fit.
    for (const QPointF &pt : t.doubleNormalizedPreBase.points) {
        if (pt.x() >= 8950 && pt.x() <= 9050 && int(pt.x()) % 2 == 0)
            fit.doubleNormalizedPreBase.append(pt.x(), pt.y() + 0.1);
    }
    QVERIFY(pane.residual().isEmpty());
    pane.setResidualOf(&fit);
    const QVector<QPointF> r = pane.residual();
    QCOMPARE(r.size(), 101);
    // Stored 8950 less the correction of 2 eV. The fit is matched at stored energies and only the
    // result is moved.
    QCOMPARE(r.first().x(), 8948.0);
    QCOMPARE(r.last().x(), 9048.0);
    QCOMPARE(r.at(0).y(), -0.1);
    // Between two fit points the fit is interpolated: the sample's curvature shows.
    for (const QPointF &pt : r)
        QVERIFY2(std::fabs(pt.y() + 0.1) < 0.05, qPrintable(QString::number(pt.x())));
    QCOMPARE(pane.legendEntries().last().label, QString("Residual (sample - fit)"));
    pane.setEnergyCorrection(false);
    QCOMPARE(pane.residual().first().x(), 8950.0);
    pane.setNormalize(false); // raw absorption has no residual
    QVERIFY(pane.residual().isEmpty());
    QVERIFY(pane.legendEntries().last().label != QString("Residual (sample - fit)"));
}

void TestSpectrumPane::legendKeepsClearOfTheCurves()
{
    // A curve rising from the bottom left to the top right leaves the top left free, a
    // falling one the top right; the legend goes to the free corner, inside the plot.
    for (const bool falling : { false, true }) {
        SpectrumPane pane;
        XafsSpectrum t = edgeSpectrum(8900, 9100, 9000);
        // A reference, so the straight line is written into the target's own normalised curve.
        Spectrum &n = t.doubleNormalizedPreBase;
        for (QPointF &pt : n.points)
            pt.ry() = falling ? (9100 - pt.x()) / 200 : (pt.x() - 8900) / 200;
        // Writing to the points directly does not touch the stored limits, and the y scale is
        // taken from them, so they are set by hand to match the line.
        n.minY = 0;
        n.maxY = 1;
        pane.setTarget(t);
        const QImage img = pane.plotImage(QSize(600, 400));
        QCOMPARE(img.size(), QSize(600, 400));
        // Read after plotImage(), so that the box belongs to the 600 x 400 picture and can be
        // compared in its pixels.
        const QRectF box = pane.legendBox();
        QVERIFY(!box.isEmpty());
        // The plot rectangle of that picture from its margins: 10 % left, 5 % right and top, at
        // least 10 % at the bottom.
        QVERIFY(QRectF(QPointF(60, 20), QPointF(570, 360)).contains(box));
        // 190 is the middle between 20 and 360, and 315 below the middle between 60 and 570. The
        // box must stay in the upper half, and only for the falling curve may it reach into the
        // right half.
        QVERIFY(box.bottom() < 190);
        QCOMPARE(box.right() > 315, falling);
    }
}

void TestSpectrumPane::saveWritesThePicture()
{
    QTemporaryDir dir;
    SpectrumPane pane;
    pane.resize(300, 200); // the picture's size is its own
    pane.setTarget(edgeSpectrum(8900, 9100, 8980));
    pane.setStandard(edgeSpectrum(8900, 9100, 8975));
    // The return value counts the spectra written, target and standard; the picture is not
    // included.
    QCOMPARE(pane.saveData(dir.filePath("cu.dat")), 2);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
        QStringList({ "cu-T.dat", "cu-std.dat", "cu.png" }));
    const QImage picture(dir.filePath("cu.png"), "png");
    QCOMPARE(picture.size(), QSize(SpectrumPane::pictureWidth, SpectrumPane::pictureHeight));
    // Pins the two constants themselves, which the line above would accept with any value.
    QCOMPARE(picture.size(), QSize(1200, 800));
    // The picture is the plot: the black target and the red standard are on it.
    const QRect inside(QPoint(130, 50), QPoint(1130, 710));
    int reddish = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Bounds instead of one exact colour, so that slightly blended pixels at the rim of
            // the red line count too.
            reddish += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    QVERIFY(reddish > 100);
    QCOMPARE(SpectrumPane::pictureFileName("/d/a.b.txt"), QString("/d/a.b.png"));
    QCOMPARE(SpectrumPane::pictureFileName("/d/run"), QString("/d/run.png"));
}

void TestSpectrumPane::pictureThatFailsKeepsTheSpectra()
{
    // A folder where the picture goes: nothing of the set is replaced, the earlier spectrum
    // file stays as it was.
    QTemporaryDir dir;
    // A folder already holding the picture's name makes writing the picture fail while the
    // spectrum file could still be written.
    QVERIFY(QDir(dir.path()).mkdir("cu.png"));
    QFile earlier(dir.filePath("cu-T.dat"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();
    SpectrumPane pane;
    pane.setTarget(edgeSpectrum(8900, 9100, 8980));
    MessageCapture log;
    // The spectrum could have been written, but 0 is expected: the set is replaced as a whole or
    // not at all.
    QCOMPARE(pane.saveData(dir.filePath("cu.dat")), 0);
    QCOMPARE(contentOf(dir.filePath("cu-T.dat")), QByteArray("earlier\n"));
    // The full list also shows that no temporary file is left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name),
        QStringList({ "cu-T.dat", "cu.png" }));
    QVERIFY(log.messages().contains("Spectrum not saved : " + dir.filePath("cu.png")));
}

// The test class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included
// after it, or its meta-object would be undefined when linking.
QTEST_MAIN(TestSpectrumPane)
#include "tst_spectrumpane.moc"
