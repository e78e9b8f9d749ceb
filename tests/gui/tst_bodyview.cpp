// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's display side on a synthetic measurement: browsing both stacks, the
// mouse read-out, the overlay, the element suggestion, colour-bar commands and picture saves.
#include "acquisition/SelectDataFiles.h"
#include "acquisition/Tiff16Writer.h"
#include "app/NumberFormat.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"

#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

QString groupedDigits4(double v)
{
    return groupedDigits(v, 4);
}

} // namespace

class TestBodyView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void startingEmpty();
    void browsingI1();
    void browsingI0();
    void readOutFollowsTheMouse();
    void selectionOverlay();
    void elementSuggestion_data();
    void elementSuggestion();
    void colourBarCommands();
    void picturesFromAScript();
    void draggingTheColourBarRecoloursTheCurrentImage();
    void framesOfDifferentSizes();
    void badSaves_data();
    void badSaves();

private:
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script)); }
    void loadBoth()
    {
        run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                    "load_I0_files_of_pattern new %1/I0/ *.tif\n")
                .arg(synth));
    }
    template<typename T>
    T *child(const char *name)
    {
        T *c = body->findChild<T *>(name);
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    QString text(const char *name)
    {
        return body->findChild<QWidget *>(name)->property("text").toString();
    }
    const TiffData *shown() { return child<ImgDispA>("dispA")->shownFrame(); }

    QTemporaryDir data;
    QString synth;
    std::unique_ptr<Body> body;
};

void TestBodyView::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 64, 48, 12));
}

void TestBodyView::init()
{
    body = std::make_unique<Body>();
    body->show();
    QVERIFY(QTest::qWaitForWindowExposed(body.get()));
}

void TestBodyView::cleanup()
{
    body.reset();
}

void TestBodyView::startingEmpty()
{
    auto *d = child<ImgDispA>("dispA");
    QCOMPARE(text("ImgNo"), QString("0"));
    QTest::mouseMove(d, QPoint(30, 30));
    QTest::mouseClick(child<QToolButton>("Next"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("Prev"), Qt::LeftButton);
    body->sliderMoved(4);
    body->showData(5);
    QCOMPARE(text("ImgNo"), QString("5"));
    QCOMPARE(text("Value"), QString("0.0"));
    QVERIFY(!shown());
    QCOMPARE(body->imageWidth(), -1);
    QVERIFY(!d->grab().isNull()); // paints the cross-hair from (0, 0) without an image
}

void TestBodyView::browsingI1()
{
    loadBoth();
    QVERIFY(!shown()); // "Show Latest Image on Load" is off
    QCOMPARE(child<QSlider>("SeekBar")->maximum(), 11);
    run("seek_image 3");
    QCOMPARE(shown(), body->i1Frames().at(3));
    QCOMPARE(text("ImgNo"), QString("3"));
    QCOMPARE(child<QLineEdit>("ImgNo")->toolTip(), body->i1Frames().at(3)->fileName);

    auto *panel = child<SelectDataFiles>("SelectI1Files");
    // With "Show Latest" on, the panel's selection drives the display.
    run("show_latest_i1 1");
    body->sliderMoved(6);
    QCOMPARE(shown(), body->i1Frames().at(6));
    QTest::mouseClick(child<QToolButton>("Next"), Qt::LeftButton);
    QCOMPARE(shown(), body->i1Frames().at(7));
    QCOMPARE(child<QSlider>("SeekBar")->value(), 7);
    // Off again: the selection moves, the image stays.
    run("show_latest_i1 0");
    QTest::mouseClick(child<QToolButton>("Prev"), Qt::LeftButton);
    QCOMPARE(panel->currentIndex(), 6);
    QCOMPARE(shown(), body->i1Frames().at(7));

    // Beyond the stack: only the slider and the number follow.
    run("seek_image 40");
    QCOMPARE(text("ImgNo"), QString("40"));
    QCOMPARE(shown(), body->i1Frames().at(7));
}

void TestBodyView::browsingI0()
{
    loadBoth();
    auto *i0Panel = child<SelectDataFiles>("SelectI0Files");
    run("select_disp_image 1");
    QVERIFY(child<QRadioButton>("ShowI0")->isChecked());
    QCOMPARE(shown(), body->i0Frames().at(i0Panel->currentIndex()));
    const int before = i0Panel->currentIndex();
    QTest::mouseClick(child<QToolButton>("Next"), Qt::LeftButton);
    QCOMPARE(i0Panel->currentIndex(), before + 1);
    QCOMPARE(shown(), body->i0Frames().at(before)); // the I0 panel does not drive the display
    run("select_disp_image 0\nselect_disp_image 1");
    QCOMPARE(shown(), body->i0Frames().at(before + 1));
    run("select_disp_image 9");
    QVERIFY(child<QRadioButton>("ShowI0")->isChecked());
}

void TestBodyView::readOutFollowsTheMouse()
{
    loadBoth();
    run("seek_image 2");
    auto *d = child<ImgDispA>("dispA");
    d->grab(); // brings the coordinate mapping up to date, as a paint does
    const QPoint at(d->width() / 3, d->height() / 2);
    QTest::mouseMove(d, at);
    const int ix = int(d->coord().screenToRealX(at.x()));
    const int iy = int(d->coord().screenToRealY(at.y()));
    // The value is read from the panel's current frame (the last one loaded), which the
    // display need not show.
    const TiffData *current
        = body->i1Frames().at(child<SelectDataFiles>("SelectI1Files")->currentIndex());
    QCOMPARE(text("Value"), groupedDigits4(current->value(ix, iy)));
    QCOMPARE(body->currentPosition(), QPoint(ix, iy));
    QCOMPARE(text("Position"), QString::asprintf("(% 4d, % 4d)", ix, iy));

    // Alt freezes the read-out; move_position places the mouse by image coordinates.
    QTest::mouseMove(d, QPoint(2, 2));
    run("move_position 40 30");
    QCOMPARE(body->currentPosition(), QPoint(40, 30));
}

void TestBodyView::selectionOverlay()
{
    loadBoth();
    run("seek_image 0\nselect_region 30 20 10 5");
    auto *d = child<ImgDispA>("dispA");
    QCOMPARE(d->selectedArea(), QRectF(30, 20, -20, -15)); // reversed corners stay unnormalised
    d->grab();
    QCOMPARE(text("BoxSize"), QString("(  30,   20)-(  10,    5)"));
    run("select_region 8 4 40 36\nzoom_in");
    QCOMPARE(d->viewWindow(), QRectF(8, 4, 32, 32));
    run("scale_reset");
    QCOMPARE(d->viewWindow(), QRectF(0, 0, 64, 48));
}

void TestBodyView::elementSuggestion_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("eV");
    QTest::newRow("copper K at start") << ""
                                       << "8984.36";
    QTest::newRow("iron K") << "Suggesting_Elm Fe"
                            << "7113.26";
    QTest::newRow("iron L3") << "Suggesting_Elm Fe\nSuggesting_Edge 3"
                             << "709";
    QTest::newRow("unknown symbol leaves the field") << "Suggesting_Elm Xx"
                                                     << "8984.36";
    QTest::newRow("symbols are case-sensitive") << "Suggesting_Elm cu"
                                                << "8984.36";
    QTest::newRow("unknown symbol, new edge: unchanged")
        << "Suggesting_Elm Fe\nSuggesting_Elm Qq\nSuggesting_Edge 1"
        << "7113.26";
    QTest::newRow("edge index out of range") << "Suggesting_Edge 7"
                                             << "8984.36";
    QTest::newRow("typed energy") << "Suggesting_Edge_eV 9000.5"
                                  << "9000.5";
}

void TestBodyView::elementSuggestion()
{
    QFETCH(QString, script);
    run(script);
    QTEST(text("SuggestingEeV"), "eV");
}

void TestBodyView::colourBarCommands()
{
    loadBoth();
    run("seek_image 1");
    ColorScale *scale = child<ColorBar>("CBar")->scale();
    MessageCapture capture;
    run("cbar_set_range 0 100");
    QCOMPARE(scale->scaleMin(), 0.0);
    QCOMPARE(scale->scaleMax(), 100.0);
    QVERIFY(capture.messages().contains("setting cbar 0 100"));
    child<ImgDispA>("dispA")->grab(); // the next repaint shows the frame's own range
    QCOMPARE(scale->scaleMax(), body->i1Frames().at(1)->maxValue);

    // "Set All" recolours every frame of the shown stack with the handles.
    scale->setHandles(0.25, 0.75);
    run("cbar_set_all");
    QVERIFY(capture.messages().contains("cbar set all"));
    for (const TiffData *f : { body->i1Frames().first(), body->i1Frames().last() }) {
        const double v = f->value(20, 20);
        uchar expected = 0;
        scale->colourBytes((v - f->minValue) / (f->maxValue - f->minValue), &expected);
        QCOMPARE(f->image->constScanLine(20)[20], expected);
    }
    scale->setHandles(0, 1);
}

void TestBodyView::picturesFromAScript()
{
    QTemporaryDir out;
    loadBoth();
    run(QString("seek_image 5\nselect_region 8 4 40 36\nzoom_in\nsave_image %1/i1.png\n"
                "select_disp_image 1\nsave_image_w_num %1/i0.png 7\n")
            .arg(out.path()));
    const auto sizeOf
        = [&](const QString &name) { return QImageReader(out.filePath(name)).size(); };
    QCOMPARE(sizeOf("i1.png"), QSize(32, 32));
    QCOMPARE(sizeOf("i1-cBar.png"), QSize(20, 600));
    QCOMPARE(sizeOf("i0-7.png"), QSize(32, 32));
    QCOMPARE(sizeOf("i0-7-cBar.png"), QSize(20, 600));
    // The saved picture is the shown frame's display image inside the view window.
    const QImage saved = QImage(out.filePath("i1.png")).convertToFormat(QImage::Format_Grayscale8);
    const QImage &display = *body->i1Frames().at(5)->image;
    QCOMPARE(saved.pixelColor(3, 2), display.pixelColor(8 + 3, 4 + 2));
}

void TestBodyView::badSaves_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing folder") << "no/such/folder/a.png";
    QTest::newRow("unknown suffix") << "a.xyz";
    QTest::newRow("no suffix") << "a";
}

void TestBodyView::badSaves()
{
    QFETCH(QString, name);
    QTemporaryDir out;
    loadBoth();
    MessageCapture capture;
    run(QString("seek_image 1\nsave_image %1/%2").arg(out.path(), name));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!capture.startingWith("No picture format").isEmpty()
        || !capture.startingWith("Can't write picture").isEmpty());
}

void TestBodyView::draggingTheColourBarRecoloursTheCurrentImage()
{
    loadBoth();
    run("show_latest_i1 1\nseek_image 4");
    body->sliderMoved(4);
    auto *bar = child<ColorBar>("CBar");
    const TiffData *current = body->i1Frames().at(4);
    const TiffData *other = body->i1Frames().at(8);
    const QImage before = current->image->copy();
    const QImage otherBefore = other->image->copy();
    // Press near the top (the upper handle) and drag it down to the middle.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, 2));
    QMouseEvent drag(QEvent::MouseMove, QPointF(bar->width() / 2, bar->height() / 2), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drag);
    QVERIFY(bar->scale()->upperHandle() < 0.6);
    QVERIFY(*current->image != before);
    QCOMPARE(*other->image, otherBefore); // only the current image follows the drag
    QTest::mouseRelease(
        bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() / 2));
    bar->scale()->setHandles(0, 1);
}

void TestBodyView::framesOfDifferentSizes()
{
    QTemporaryDir dir;
    const QVector<quint16> small(4 * 3, 7);
    const QVector<quint16> large(40 * 30, 9);
    QVERIFY(writeTiff16(dir.filePath("a_08000_0000.tif"), 4, 3, small.data()));
    QVERIFY(writeTiff16(dir.filePath("b_08001_0000.tif"), 40, 30, large.data()));
    run(QString("load_I1_files_of_pattern new %1/\nseek_image 0\nseek_image 1\nmove_position 35 25")
            .arg(dir.path()));
    QCOMPARE(body->i1Frames().size(), 2);
    QCOMPARE(body->imageWidth(), 4); // the first frame's size
    QCOMPARE(shown(), body->i1Frames().at(1));
    QCOMPARE(child<ImgDispA>("dispA")->viewWindow(), QRectF(0, 0, 4, 3)); // kept from the first
    QVERIFY(!child<ImgDispA>("dispA")->grab().isNull());
    QCOMPARE(text("Value"), QString("9"));
}

QTEST_MAIN(TestBodyView)
#include "tst_bodyview.moc"
