// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's display side on a synthetic measurement: browsing both stacks, the
// mouse read-out, the overlay, the element suggestion, colour-bar commands and picture saves.
#include "acquisition/DisplayImageCache.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/Tiff16Writer.h"
#include "app/NumberFormat.h"
#include "common/BodyScript.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"
#include "gui/CrossSView.h"
#include "gui/ImgDispA.h"
#include "spectrum/SpectrumPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Fixes the second argument at 4, so the read-out test builds the expected Value text with the
// application's own formatter instead of spelling out digits and separators.
QString groupedDigits4(double v)
{
    return groupedDigits(v, 4);
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot with a _data partner runs once for
// each of its rows. init() and cleanup() surround every row, so each starts with a new main
// window, and neither zoom, handles nor loaded stacks carry over. What the tests share is the
// measurement folder that initTestCase() fills once. Most tests drive the window through script
// commands, then compare its controls, frames and grabbed pictures.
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
    void sliderShowsTheFrames_data();
    void sliderShowsTheFrames();
    void typedFrameNumber_data();
    void typedFrameNumber();
    void newStackOfAnotherSize();
    void profilesFollowTheView_data();
    void profilesFollowTheView();
    void readOutFollowsTheMouse();
    void keepAspect();
    void selectionOverlay();
    void clearedSelection();
    void elementSuggestion_data();
    void elementSuggestion();
    void colourBarCommands();
    void savedBarHoldsTicks();
    void picturesFromAScript();
    void draggingTheColourBarRecoloursTheCurrentImage();
    void framesOfDifferentSizes();
    void badSaves_data();
    void badSaves();
    void contrastByValues();
    void badContrast_data();
    void badContrast();
    void barLabelsFollowTheImage();
    void picturesMadeWhenShown_data();
    void picturesMadeWhenShown();

private:
    // Runs one command or several, separated by line breaks. A failed QVERIFY returns from this
    // helper and not from the calling test, which goes on with its next line. Commands that refuse
    // their arguments still count as a successful run: badSaves() and badContrast() pass through
    // here and find the refusal in the log.
    void run(const QString &script) { QVERIFY(BodyScript::run(*body, script)); }
    // Loads I1 first and I0 second from the shared folder. Afterwards the display is on the I1
    // stack with its last frame, index 11, which most tests take as their starting point.
    void loadBoth()
    {
        run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\n"
                    "load_I0_files_of_pattern new %1/I0/ *.tif\n")
                .arg(synth));
    }
    // Finds a control by both its type and its object name. A missing one ends the whole run
    // through qFatal, so callers may use the result without a null check.
    template<typename T>
    T *child(const char *name)
    {
        T *c = body->findChild<T *>(name);
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    // Reads the text property through the QWidget base, so one helper serves labels and line edits
    // alike. The name must belong to an existing widget, because the result of the search is used
    // directly.
    QString text(const char *name)
    {
        return body->findChild<QWidget *>(name)->property("text").toString();
    }
    // The frame held by the display, null while nothing has been loaded. It is compared by address
    // with the entries of the body's stacks, so equal content in another frame does not pass.
    const TiffData *shown() { return child<ImgDispA>("dispA")->shownFrame(); }
    // The frames of both stacks that hold a display image.
    int framesWithPictures()
    {
        // Counts over both stacks together, since the limit it is compared with applies to their
        // sum: pictures left on I1 frames still count while I0 is shown.
        int n = 0;
        for (const FrameList &stack : { body->i1Frames(), body->i0Frames() })
            for (const TiffData *f : stack)
                n += f->image ? 1 : 0;
        return n;
    }
    // The grey picture of the frame through the scale, pixel by pixel from its values.
    static QImage greyPicture(const TiffData &f, const ColorScale &scale)
    {
        // The reference that the display's pictures are checked against, made without the cache.
        // Each value becomes a fraction of the frame's own range: with a minimum of 100 and a
        // maximum of 500, the value 300 gives 0.5. Grayscale8 has one byte per pixel, so
        // scanLine(y) + x is the address of pixel x. The frame needs a maximum above its minimum,
        // or the division has no meaning.
        QImage image(f.width, f.height, QImage::Format_Grayscale8);
        image.fill(0);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                scale.colourBytes((f.value(x, y) - f.minValue) / (f.maxValue - f.minValue),
                    image.scanLine(y) + x);
        return image;
    }
    // A copy of the picture the display shows (made when asked for, as when it is drawn).
    QImage picture()
    {
        // Returns a deep copy because recolouring changes a frame's picture and the cache keeps
        // only a few of them; a snapshot taken before a command must stay as it was. Without a
        // displayed image the result is a null QImage.
        const QImage *p = child<ImgDispA>("dispA")->displayImage();
        return p ? p->copy() : QImage();
    }

    // Removes its folder when destroyed. Members are destroyed in reverse order, so declaring it
    // first keeps the folder until the body is gone.
    QTemporaryDir data;
    QString synth;
    // Owned here, made in init() and released in cleanup(). Pointers to controls, frames or the
    // colour scale must not outlive the test row that fetched them.
    std::unique_ptr<Body> body;
};

// Writes the measurement once for all tests: 64 x 48 pixels and 12 frames in a stack. These
// numbers return as literals below, such as the last index 11 and the whole view QRectF(0, 0, 64,
// 48), so changing them here means changing them there. Tests that save pictures or need other
// frames use temporary folders of their own.
void TestBodyView::initTestCase()
{
    synth = data.filePath("synth");
    QVERIFY(BodyScript::makeMeasurement(synth, 64, 48, 12));
}

void TestBodyView::init()
{
    body = std::make_unique<Body>();
    body->show();
    // Mouse positions, widget sizes and grabs need a window that is laid out and on the screen, so
    // no test starts before it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(body.get()));
}

void TestBodyView::cleanup()
{
    body.reset();
}

// Every way of browsing must be harmless with no stack loaded. The frame number follows the last
// request, 5, while the value stays at 0.0, no frame is shown and the image width reports -1.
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
    // "Show Latest Image on Load" is off: nothing was painted while the stack came in, and
    // the finished load shows the selected (last) frame.
    auto *panel = child<SelectDataFiles>("SelectI1Files");
    QCOMPARE(panel->currentIndex(), 11);
    QCOMPARE(shown(), body->i1Frames().at(11));
    QCOMPARE(text("ImgNo"), QString("11"));
    // The slider runs over frame indexes, so its maximum is the count less one: 11 for 12 frames.
    QCOMPARE(child<QSlider>("SeekBar")->maximum(), 11);
    // The selector shows the end of the path; the whole path is its tool tip.
    auto *selector = panel->findChild<QComboBox *>("Selected");
    QCOMPARE(selector->toolTip(), body->i1Frames().at(11)->fileName);
    run("seek_image 3");
    QCOMPARE(shown(), body->i1Frames().at(3));
    QCOMPARE(text("ImgNo"), QString("3"));
    QCOMPARE(child<QLineEdit>("ImgNo")->toolTip(), body->i1Frames().at(3)->fileName);

    // With no load running the display follows Prev, Next, the slider and the selector,
    // whatever "Show Latest" says.
    for (const char *showLatest : { "0", "1" }) {
        // Both passes go through 6, 7, 6 and 2. The first begins at frame 3 and the second at
        // frame 2, which makes no difference because sliderMoved(6) sets the starting frame each
        // time.
        run(QString("show_latest_i1 %1").arg(showLatest));
        body->sliderMoved(6);
        QCOMPARE(shown(), body->i1Frames().at(6));
        // The marker in the spectrum window stands at the energy of the frame shown, so it has to
        // move with the slider as the picture does.
        QCOMPARE(body->spectrumWindow()->marker(), body->i1Frames().at(6)->energy);
        QTest::mouseClick(child<QToolButton>("Next"), Qt::LeftButton);
        QCOMPARE(shown(), body->i1Frames().at(7));
        QCOMPARE(text("ImgNo"), QString("7"));
        QCOMPARE(child<QSlider>("SeekBar")->value(), 7);
        QTest::mouseClick(child<QToolButton>("Prev"), Qt::LeftButton);
        QCOMPARE(panel->currentIndex(), 6);
        QCOMPARE(shown(), body->i1Frames().at(6));
        panel->findChild<QComboBox *>("Selected")->setCurrentIndex(2);
        QCOMPARE(shown(), body->i1Frames().at(2));
        QCOMPARE(text("ImgNo"), QString("2"));
    }

    // Beyond the stack: only the slider and the number follow; the marker stays.
    const double marker = body->spectrumWindow()->marker();
    // Valid indexes end at 11. A request for 40 changes the number in the field, but frame 2,
    // shown by the last pass of the loop, remains on the display.
    run("seek_image 40");
    QCOMPARE(text("ImgNo"), QString("40"));
    QCOMPARE(shown(), body->i1Frames().at(2));
    body->sliderMoved(40);
    QCOMPARE(body->spectrumWindow()->marker(), marker);
}

void TestBodyView::browsingI0()
{
    loadBoth();
    auto *i0Panel = child<SelectDataFiles>("SelectI0Files");
    run("select_disp_image 1");
    QVERIFY(child<QRadioButton>("ShowI0")->isChecked());
    QCOMPARE(shown(), body->i0Frames().at(i0Panel->currentIndex()));
    // Stepping back first leaves room for Next: the index before + 1 must still be a frame of the
    // stack.
    QTest::mouseClick(child<QToolButton>("Prev"), Qt::LeftButton);
    const int before = i0Panel->currentIndex();
    QTest::mouseClick(child<QToolButton>("Next"), Qt::LeftButton);
    QCOMPARE(i0Panel->currentIndex(), before + 1);
    QCOMPARE(shown(), body->i0Frames().at(before + 1));
    // The I1 selector does not move the I0 image shown.
    child<SelectDataFiles>("SelectI1Files")->select(0);
    QCOMPARE(shown(), body->i0Frames().at(before + 1));
    // Changing to I1 and back must return to the I0 frame that was shown, not to the first or last
    // one.
    run("select_disp_image 0\nselect_disp_image 1");
    QCOMPARE(shown(), body->i0Frames().at(before + 1));
    // 9 names neither stack, so the choice stays with I0.
    run("select_disp_image 9");
    QVERIFY(child<QRadioButton>("ShowI0")->isChecked());
}

// The way a row operates the slider. Each kind reads its own column, key, where or wheel, and rows
// fill the unused ones with zero.
enum class SliderMove { Key, GrooveClick, Wheel };
// Lets the enum travel through QVariant, which is how Qt Test passes a table column from the _data
// function to QFETCH.
Q_DECLARE_METATYPE(SliderMove)

void TestBodyView::sliderShowsTheFrames_data()
{
    QTest::addColumn<SliderMove>("how");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("where"); // of the groove's length, for a click
    QTest::addColumn<int>("wheel"); // angle delta
    QTest::addColumn<int>("expected");
    // From frame 5 of 12, shown with seek_image while the panel selects the last one.
    QTest::newRow("right") << SliderMove::Key << int(Qt::Key_Right) << 0.0 << 0 << 6;
    QTest::newRow("left") << SliderMove::Key << int(Qt::Key_Left) << 0.0 << 0 << 4;
    // Paging from 5 has to stop at the ends of the range: up ends at 11 and down at 0, never
    // outside the stack.
    QTest::newRow("page up") << SliderMove::Key << int(Qt::Key_PageUp) << 0.0 << 0 << 11;
    QTest::newRow("page down") << SliderMove::Key << int(Qt::Key_PageDown) << 0.0 << 0 << 0;
    QTest::newRow("home") << SliderMove::Key << int(Qt::Key_Home) << 0.0 << 0 << 0;
    // The panel already selects 11 after the load, so its index does not change here. The frame
    // must appear all the same, which would fail if the display reacted to nothing but a change of
    // the panel's index.
    QTest::newRow("end, the panel's own frame")
        << SliderMove::Key << int(Qt::Key_End) << 0.0 << 0 << 11;
    // The fractions stop short of the edges to keep the click inside the widget. At a width of
    // 200, 0.98 gives x = 196, whereas 1.0 would give 200, one past the last pixel.
    QTest::newRow("groove right") << SliderMove::GrooveClick << 0 << 0.98 << 0 << 11;
    QTest::newRow("groove left") << SliderMove::GrooveClick << 0 << 0.02 << 0 << 0;
    // An angle delta of 120 is one notch of an ordinary wheel and moves three frames, 5 + 3 = 8,
    // in line with Qt's default of three scroll lines per notch. The opposite notch gives 5 - 3 =
    // 2.
    QTest::newRow("wheel away") << SliderMove::Wheel << 0 << 0.0 << 120 << 8;
    QTest::newRow("wheel towards") << SliderMove::Wheel << 0 << 0.0 << -120 << 2;
}

void TestBodyView::sliderShowsTheFrames()
{
    QFETCH(SliderMove, how);
    QFETCH(int, key);
    QFETCH(double, where);
    QFETCH(int, wheel);
    QFETCH(int, expected);
    loadBoth();
    // Puts the display and slider at 5 while the panel stays at 11. The slider must therefore
    // count from the frame on screen, and its move must bring the panel along, which seek_image
    // does not do.
    run("seek_image 5");
    auto *slider = child<QSlider>("SeekBar");
    QCOMPARE(slider->value(), 5);
    const QPoint middle(slider->width() / 2, slider->height() / 2);
    switch (how) {
    case SliderMove::Key:
        QTest::keyClick(slider, Qt::Key(key));
        break;
    case SliderMove::GrooveClick:
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
            QPoint(int(slider->width() * where), middle.y()));
        break;
    case SliderMove::Wheel: {
        // The event carries the local and the global position, no pixel delta and the vertical
        // angle delta. sendEvent() handles it before returning, so it can live on the stack.
        QWheelEvent e(middle, slider->mapToGlobal(middle), QPoint(), QPoint(0, wheel), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &e);
        break;
    }
    }
    QCOMPARE(slider->value(), expected);
    QCOMPARE(body->frameOnScreen(), body->i1Frames().at(expected));
    QCOMPARE(text("ImgNo"), QString::number(expected));
    QCOMPARE(child<SelectDataFiles>("SelectI1Files")->currentIndex(), expected);
    QCOMPARE(body->spectrumWindow()->marker(), body->i1Frames().at(expected)->energy);
}

// Every row starts from frame 5. An accepted entry gives its own index and an empty message; a
// refused one leaves 5 on screen and puts the exact text of the third column in the status bar.
// Blanks around a number are allowed, but the rest of the text must be a whole number, so "7b" is
// refused and not read as 7.
void TestBodyView::typedFrameNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a frame") << "7" << 7 << "";
    QTest::newRow("blanks around") << " 3 " << 3 << "";
    QTest::newRow("the last") << "11" << 11 << "";
    // 12 is the count of frames and so the first index past the end.
    QTest::newRow("beyond") << "12" << 5 << "Img. No.: 12 is not a frame of the I1 stack (0 to 11)";
    QTest::newRow("negative") << "-1" << 5
                              << "Img. No.: -1 is not a frame of the I1 stack (0 to 11)";
    QTest::newRow("not a number") << "7b" << 5 << "Img. No.: \"7b\" is not a frame number";
    QTest::newRow("a fraction") << "2.5" << 5 << "Img. No.: \"2.5\" is not a frame number";
    QTest::newRow("nothing") << "" << 5 << "Img. No.: \"\" is not a frame number";
}

void TestBodyView::typedFrameNumber()
{
    QFETCH(QString, typed);
    // This local hides the member function shown(), so the frame below has to be read through
    // body->frameOnScreen().
    QFETCH(int, shown);
    QFETCH(QString, refusal);
    loadBoth();
    run("seek_image 5");
    // Loading and seeking may leave a message behind. Clearing it makes the later comparison speak
    // for the typed entry alone, above all where no message is expected.
    body->statusBar()->clearMessage();
    auto *field = child<QLineEdit>("ImgNo");
    QVERIFY(!field->isReadOnly());
    field->clear();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(body->frameOnScreen(), body->i1Frames().at(shown));
    // After a refusal the field goes back to the frame on screen: a typed 12 is replaced by 5.
    QCOMPARE(field->text(), QString::number(shown));
    QCOMPARE(child<QSlider>("SeekBar")->value(), shown);
    QCOMPARE(body->statusBar()->currentMessage(), refusal);
    // As seek_image: the panel's selection stays.
    QCOMPARE(child<SelectDataFiles>("SelectI1Files")->currentIndex(), 11);
}

void TestBodyView::newStackOfAnotherSize()
{
    loadBoth(); // 64 x 48
    auto *d = child<ImgDispA>("dispA");
    // The command takes two corners, not a corner and a size. From (8, 4) to (40, 36) the view
    // becomes 40 - 8 = 32 wide and 36 - 4 = 32 high.
    run("select_region 8 4 40 36\nzoom_in");
    QCOMPARE(d->viewWindow(), QRectF(8, 4, 32, 32));
    // The same measurement again keeps the zoom.
    run(QString("load_I1_files_of_pattern new %1/I1/ *.tif").arg(synth));
    QCOMPARE(shown(), body->i1Frames().last());
    QCOMPARE(d->viewWindow(), QRectF(8, 4, 32, 32));

    QTemporaryDir dir;
    // One buffer of 200 equal pixels serves both files, since only the frame size matters here.
    // Two files give indexes 0 and 1.
    const QVector<quint16> pixels(20 * 10, 5);
    QVERIFY(writeTiff16(dir.filePath("a_08000_0000.tif"), 20, 10, pixels.data()));
    QVERIFY(writeTiff16(dir.filePath("b_08001_0000.tif"), 20, 10, pixels.data()));
    run(QString("load_I1_files_of_pattern new %1/").arg(dir.path()));
    QCOMPARE(shown(), body->i1Frames().at(1));
    // A stack of another size must drop the old zoom: a window 32 x 32 from (8, 4) would reach far
    // beyond an image of 20 x 10.
    QCOMPARE(d->viewWindow(), QRectF(0, 0, 20, 10));
    // The I0 stack, shown, is still the other measurement: it gets its whole view back.
    run("select_disp_image 1");
    QCOMPARE(shown(), body->i0Frames().at(child<SelectDataFiles>("SelectI0Files")->currentIndex()));
    QCOMPARE(d->viewWindow(), QRectF(0, 0, 64, 48));
}

void TestBodyView::profilesFollowTheView_data()
{
    QTest::addColumn<bool>("keepAspect");
    QTest::addColumn<QString>("zoom");
    QTest::newRow("whole image") << false << "";
    QTest::newRow("zoomed") << false << "select_region 8 4 40 20\nzoom_in";
    QTest::newRow("letterbox") << true << "";
    QTest::newRow("letterbox, zoomed") << true << "select_region 8 4 40 20\nzoom_in";
    // This region is 8 wide and 44 high, while the one in the row before is 32 wide and 16 high.
    // With square pixels the two shapes put the margins on different sides of a display whose
    // proportions lie between them.
    QTest::newRow("letterbox, zoomed tall") << true << "select_region 30 2 38 46\nzoom_in";
}

void TestBodyView::profilesFollowTheView()
{
    QFETCH(bool, keepAspect);
    QFETCH(QString, zoom);
    loadBoth(); // 64 x 48
    child<QCheckBox>("KeepAspect")->setChecked(keepAspect);
    if (!zoom.isEmpty())
        run(zoom);
    auto *d = child<ImgDispA>("dispA");
    auto *h = child<CrossSView>("HCross");
    auto *v = child<CrossSView>("VCross");
    // Painting brings the target rectangle and the coordinate mapping up to date with the zoom and
    // the aspect setting. The mouse positions below are computed from them.
    d->grab();
    const QRectF t = d->targetRect();
    // Qt drops a move to where the pointer already is, as it may be from the previous row
    // (another window, the same place on the screen).
    QTest::mouseMove(d, t.topLeft().toPoint());
    QTest::mouseMove(d, t.center().toPoint());
    const QPoint at = body->currentPosition();
    // The pictures are taken after the move, so that the cross-hair and both profiles belong to
    // the position just read.
    const QImage image = d->grab().toImage();
    const QImage row = h->grab().toImage();
    const QImage column = v->grab().toImage();
    QVERIFY(!h->profile.isEmpty());
    QVERIFY(!v->profile.isEmpty());

    // The view's ends stand where the image's do, in each profile's own pixels.
    const QRectF view = d->viewWindow();
    // The three widgets need not begin at the same pixel. Carrying the display's origin over
    // through global coordinates gives the offsets hx and vy, which turn a display pixel into a
    // pixel of each profile.
    const QPoint origin = d->mapToGlobal(QPoint(0, 0));
    const double hx = h->mapFromGlobal(origin).x();
    const double vy = v->mapFromGlobal(origin).y();
    QCOMPARE(h->cc.realToScreenX(view.left()), hx + t.left());
    QCOMPARE(h->cc.realToScreenX(view.right()), hx + t.right());
    // The vertical profile counts upwards while image rows count downwards, so a row is turned
    // into 48 minus the row. With rows 4 to 20 in view, the bottom edge is at 28 and the top edge
    // at 44.
    QCOMPARE(v->cc.realToScreenY(48 - view.bottom()), vy + t.bottom());
    QCOMPARE(v->cc.realToScreenY(48 - view.top()), vy + t.top());

    // The markers stand at the cross-hair.
    const ChCoord &c = d->coord();
    // Must equal the colour in which the display and both profiles draw the cross-hair, because
    // single pixels are compared exactly. The samples are taken close to the edge, away from the
    // crossing of the two lines.
    const QColor crossHair(192, 192, 0);
    const int crossX = int(c.realToScreenX(at.x()));
    const int crossY = int(c.realToScreenY(at.y()));
    QCOMPARE(image.pixelColor(crossX, int(t.top()) + 1), crossHair);
    QCOMPARE(row.pixelColor(int(hx) + crossX, 2), crossHair);
    QCOMPARE(image.pixelColor(int(t.left()) + 1, crossY), crossHair);
    QCOMPARE(column.pixelColor(2, int(vy) + crossY), crossHair);

    // Beside the image rectangle (letterbox) neither the cross-hair nor a profile is drawn.
    auto whiteColumn = [](const QImage &img, int x) {
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) != QColor(Qt::white))
                return false;
        return true;
    };
    auto whiteRow = [](const QImage &img, int y) {
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white))
                return false;
        return true;
    };
    // A margin of at least 4 pixels makes sure that column 2 lies inside it, even when the
    // rectangle's edge falls on a fraction of a pixel.
    if (t.left() >= 4) {
        QVERIFY(whiteColumn(image, 2));
        QVERIFY(whiteColumn(row, int(hx) + 2));
    }
    if (t.top() >= 4) {
        QVERIFY(whiteRow(image, 2));
        QVERIFY(whiteRow(column, int(vy) + 2));
    }
    // Without this the zoomed letterbox rows could pass with no margin at all, as both blocks
    // above would be skipped.
    if (keepAspect && !zoom.isEmpty())
        QVERIFY(t.left() >= 4 || t.top() >= 4);
}

void TestBodyView::readOutFollowsTheMouse()
{
    loadBoth();
    run("seek_image 2");
    auto *d = child<ImgDispA>("dispA");
    d->grab(); // brings the coordinate mapping up to date, as a paint does
    const QPoint at(d->width() / 3, d->height() / 2);
    QTest::mouseMove(d, at);
    // The fractional image coordinate is cut to the pixel that contains it: 21.7 belongs to column
    // 21. This keeps the expectation tied to the display's own mapping instead of a fixed window
    // size.
    const int ix = int(d->coord().screenToRealX(at.x()));
    const int iy = int(d->coord().screenToRealY(at.y()));
    // After "seek_image" the panel still selects the last frame; value and marker belong to
    // the frame on screen.
    QCOMPARE(child<SelectDataFiles>("SelectI1Files")->currentIndex(), 11);
    const TiffData *onScreen = body->i1Frames().at(2);
    QCOMPARE(text("Value"), groupedDigits4(onScreen->value(ix, iy)));
    QCOMPARE(body->spectrumWindow()->marker(), onScreen->energy);
    QCOMPARE(body->currentPosition(), QPoint(ix, iy));
    // The format pads each number to four places, so column 21 and row 24 read "(  21,   24)".
    QCOMPARE(text("Position"), QString::asprintf("(% 4d, % 4d)", ix, iy));

    // Alt freezes the read-out; move_position places the mouse by image coordinates.
    QTest::mouseMove(d, QPoint(2, 2));
    run("move_position 40 30");
    QCOMPARE(body->currentPosition(), QPoint(40, 30));
}

void TestBodyView::keepAspect()
{
    loadBoth(); // 64 x 48 images
    auto *d = child<ImgDispA>("dispA");
    const QRectF whole(0, 0, d->width(), d->height());
    QVERIFY(!child<QCheckBox>("KeepAspect")->isChecked());
    // With the box off the image is stretched over the whole widget, whatever the proportions.
    QCOMPARE(d->targetRect(), whole);
    child<QCheckBox>("KeepAspect")->setChecked(true);
    // Square pixels: the image's proportions, as large as fits, centred.
    const QRectF t = d->targetRect();
    QVERIFY(qAbs(t.width() / t.height() - 64.0 / 48.0) < 1e-9);
    QVERIFY(qFuzzyCompare(t.width(), whole.width()) || qFuzzyCompare(t.height(), whole.height()));
    QCOMPARE(t.center(), whole.center());
    d->grab();
    // The read-out maps through the same rectangle.
    QTest::mouseMove(d, t.center().toPoint());
    // The middle of the rectangle is the middle of the image: 64 / 2 = 32 and 48 / 2 = 24.
    QCOMPARE(body->currentPosition(), QPoint(32, 24));
    // A quarter of the width is column 64 / 4 = 16. The extra pixel keeps clear of the border:
    // with the rectangle starting at 0.5 and 400 wide, x = 100 would fall in column 15, whereas
    // 101 falls in column 16.
    QTest::mouseMove(d, QPoint(int(t.x() + t.width() / 4 + 1), int(t.y() + 1)));
    QCOMPARE(body->currentPosition(), QPoint(16, 0));
    // Outside the rectangle the widget stays white.
    const QImage painted = d->grab().toImage();
    // Which side has a margin depends on the widget's shape. The sample is taken at the left if
    // there is one there, otherwise at the top.
    const QPoint margin
        = t.x() > 2 ? QPoint(1, int(whole.center().y())) : QPoint(int(whole.center().x()), 1);
    QCOMPARE(painted.pixelColor(margin), QColor(Qt::white));
    QVERIFY(painted.pixelColor(t.center().toPoint()) != QColor(Qt::white));
}

void TestBodyView::selectionOverlay()
{
    loadBoth();
    run("seek_image 0\nselect_region 30 20 10 5");
    auto *d = child<ImgDispA>("dispA");
    // The size is second corner minus first, 10 - 30 = -20 and 5 - 20 = -15, so the order in which
    // the corners were given is not lost.
    QCOMPARE(d->selectedArea(), QRectF(30, 20, -20, -15)); // reversed corners stay unnormalised
    d->grab();
    QCOMPARE(text("BoxSize"), QString("(  30,   20)-(  10,    5)"));
    run("select_region 8 4 40 36\nzoom_in");
    QCOMPARE(d->viewWindow(), QRectF(8, 4, 32, 32));
    run("scale_reset");
    QCOMPARE(d->viewWindow(), QRectF(0, 0, 64, 48));
}

void TestBodyView::clearedSelection()
{
    loadBoth();
    auto *d = child<ImgDispA>("dispA");
    d->grab();
    // Dashes stand for no selection. Here and below the text is read after a grab, so that a paint
    // has taken place since the selection changed.
    QCOMPARE(text("BoxSize"), QString("(-,-)-(-,-)"));
    run("select_region 8 4 40 36");
    d->grab();
    QCOMPARE(text("BoxSize"), QString("(   8,    4)-(  40,   36)"));
    // A right click clears the selection wherever it lands; this one is near the corner of the
    // widget.
    QTest::mouseClick(d, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    d->grab();
    QCOMPARE(text("BoxSize"), QString("(-,-)-(-,-)"));
    // Taking the area as the I1 dark area clears the selection as well.
    run("select_region 8 4 40 36");
    body->setI1DarkArea();
    d->grab();
    QCOMPARE(text("BoxSize"), QString("(-,-)-(-,-)"));
}

// Energies are compared as text, so the field's format counts as well: 7112 has no decimals and
// 8978.9 has one. Each row starts from the copper value of a new window, which is why commands
// that are refused still show 8978.9.
void TestBodyView::elementSuggestion_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("eV");
    QTest::newRow("copper K at start") << ""
                                       << "8978.9";
    QTest::newRow("iron K") << "Suggesting_Elm Fe"
                            << "7112";
    QTest::newRow("iron L3") << "Suggesting_Elm Fe\nSuggesting_Edge 3"
                             << "708.1";
    QTest::newRow("unknown symbol leaves the field") << "Suggesting_Elm Xx"
                                                     << "8978.9";
    QTest::newRow("symbols are case-sensitive") << "Suggesting_Elm cu"
                                                << "8978.9";
    // After the unknown symbol Qq a change of edge must not alter the field either, so it keeps
    // the 7112 that Fe had set.
    QTest::newRow("unknown symbol, new edge: unchanged")
        << "Suggesting_Elm Fe\nSuggesting_Elm Qq\nSuggesting_Edge 1"
        << "7112";
    QTest::newRow("edge index out of range") << "Suggesting_Edge 7"
                                             << "8978.9";
    QTest::newRow("typed energy") << "Suggesting_Edge_eV 9000.5"
                                  << "9000.5";
}

void TestBodyView::elementSuggestion()
{
    QFETCH(QString, script);
    // The first row runs an empty script, which must succeed too, and so reads the value the
    // window starts with.
    run(script);
    QTEST(text("SuggestingEeV"), "eV");
}

void TestBodyView::colourBarCommands()
{
    loadBoth();
    run("seek_image 1");
    ColorScale *scale = child<ColorBar>("CBar")->scale();
    // Installed after the load, so the messages searched below come from the colour-bar commands.
    MessageCapture capture;
    run("cbar_set_range 0 100");
    QCOMPARE(scale->scaleMin(), 0.0);
    QCOMPARE(scale->scaleMax(), 100.0);
    QVERIFY(capture.messages().contains("setting cbar 0 100"));
    // The range set by cbar_set_range lasts until the display is painted again; the paint puts the
    // maximum of the shown frame back.
    child<ImgDispA>("dispA")->grab(); // the next repaint shows the frame's own range
    QCOMPARE(scale->scaleMax(), body->i1Frames().at(1)->maxValue);

    // "Set All" recolours every frame of the shown stack with the handles.
    scale->setHandles(0.25, 0.75);
    run("cbar_set_all");
    QVERIFY(capture.messages().contains("cbar set all"));
    // Checks both ends of the stack, neither of them the frame shown when the command ran. The
    // cast gives both entries of the list the same type, which the braces require.
    for (const int k : { 0, int(body->i1Frames().size()) - 1 }) {
        run(QString("seek_image %1").arg(k));
        const TiffData *f = body->i1Frames().at(k);
        const double v = f->value(20, 20);
        uchar expected = 0;
        scale->colourBytes((v - f->minValue) / (f->maxValue - f->minValue), &expected);
        QCOMPARE(picture().constScanLine(20)[20], expected);
    }
    scale->setHandles(0, 1);
}

void TestBodyView::picturesFromAScript()
{
    QTemporaryDir out;
    loadBoth();
    // The order matters: the zoom is set before either save and holds when I0 is selected, since
    // both stacks have the same frame size. Both pictures are therefore 32 x 32. The number 7 goes
    // into the second file's name, giving i0-7.png.
    run(QString("seek_image 5\nselect_region 8 4 40 36\nzoom_in\nsave_image %1/i1.png\n"
                "select_disp_image 1\nsave_image_w_num %1/i0.png 7\n")
            .arg(out.path()));
    const auto sizeOf
        = [&](const QString &name) { return QImageReader(out.filePath(name)).size(); };
    QCOMPARE(sizeOf("i1.png"), QSize(32, 32));
    QCOMPARE(sizeOf("i1-cBar.png"), QSize(ColorBar().pictureWidth(), 600));
    QCOMPARE(sizeOf("i0-7.png"), QSize(32, 32));
    QCOMPARE(sizeOf("i0-7-cBar.png"), QSize(ColorBar().pictureWidth(), 600));
    // The saved picture is the shown frame's display image inside the view window.
    const QImage saved = QImage(out.filePath("i1.png")).convertToFormat(QImage::Format_Grayscale8);
    // Frame 5 must still hold its picture here, although I0 has been shown since: the pointer is
    // followed without a check.
    const QImage &display = *body->i1Frames().at(5)->image;
    // Pixel (3, 2) of the saved picture is (11, 6) in the frame, because the view window begins at
    // (8, 4).
    QCOMPARE(saved.pixelColor(3, 2), display.pixelColor(8 + 3, 4 + 2));
}

// The reasons are regular expressions, matched against the end of the message. The .* takes in the
// temporary folder, whose path differs from run to run.
void TestBodyView::badSaves_data()
{
    QTest::addColumn<bool>("load");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << true << "no/such/folder/a.png"
                                    << "folder .*/no/such/folder does not exist";
    QTest::newRow("unknown suffix") << true << "a.xyz"
                                    << "no picture format for the suffix of .*/a.xyz";
    QTest::newRow("no suffix") << true << "a"
                               << "no picture format for the suffix of .*/a";
    QTest::newRow("no image shown") << false << "a.png"
                                    << "no image shown";
    QTest::newRow("no file name") << true << ""
                                  << "no file name";
}

void TestBodyView::badSaves()
{
    QFETCH(bool, load);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir out;
    if (load)
        loadBoth();
    MessageCapture capture;
    // An empty name has to stay an empty path. filePath() of an empty name would give the folder
    // itself and test a different refusal. The quotes in the script keep the empty argument in
    // place.
    const QString path = name.isEmpty() ? QString() : out.filePath(name);
    run(QString("seek_image 1\nsave_image \"%1\"").arg(path));
    // Neither the picture nor its colour bar.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    const QStringList lines = capture.startingWith("Nothing saved as");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QRegularExpression(reason + "$").match(lines.first()).hasMatch(),
        qPrintable(lines.first()));
    // The refusal must also reach the batch log, where someone running a script would look for it.
    const QString log
        = body->batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->toPlainText();
    QVERIFY2(log.contains(": nothing saved\n"), qPrintable(log));
}

void TestBodyView::draggingTheColourBarRecoloursTheCurrentImage()
{
    loadBoth();
    run("show_latest_i1 1\nseek_image 8");
    // A snapshot of frame 8 with the handles at their starting positions, compared again at the
    // end.
    const QImage otherBefore = picture();
    run("seek_image 4");
    // seek_image leaves the panel's selection alone; the slider call also selects frame 4 there,
    // so the frame on screen and the current one agree before the drag.
    body->sliderMoved(4);
    auto *bar = child<ColorBar>("CBar");
    const TiffData *current = body->i1Frames().at(4);
    const QImage before = picture();
    // Press near the top (the upper handle) and drag it down to the middle.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, 2));
    // A move during a drag has no button of its own but reports the left one as held, which is
    // what marks it as a drag. It is sent directly to the bar and handled before the next line.
    QMouseEvent drag(QEvent::MouseMove, QPointF(bar->width() / 2, bar->height() / 2), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &drag);
    // Half the height corresponds to a handle near 0.5; the limit of 0.6 leaves room for the bar's
    // borders.
    QVERIFY(bar->scale()->upperHandle() < 0.6);
    QVERIFY(*current->image != before);
    QCOMPARE(picture(), *current->image);
    QTest::mouseRelease(
        bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() / 2));
    // Only the current image follows the drag: another frame shows as it did.
    run("seek_image 8");
    // The handles are still in their dragged positions at this point, so frame 8 must have kept,
    // or been given again, the picture it had before the drag.
    QCOMPARE(picture(), otherBefore);
    bar->scale()->setHandles(0, 1);
}

void TestBodyView::framesOfDifferentSizes()
{
    QTemporaryDir dir;
    const QVector<quint16> small(4 * 3, 7);
    const QVector<quint16> large(40 * 30, 9);
    QVERIFY(writeTiff16(dir.filePath("a_08000_0000.tif"), 4, 3, small.data()));
    QVERIFY(writeTiff16(dir.filePath("b_08001_0000.tif"), 40, 30, large.data()));
    run(QString("load_I1_files_of_pattern new %1/\nmove_position 35 25").arg(dir.path()));
    QCOMPARE(body->i1Frames().size(), 2);
    // The body reports the width of the first frame, 4, even though the 40 pixel wide second frame
    // is on the display.
    QCOMPARE(body->imageWidth(), 4); // the first frame's size
    // The finished load showed the last frame, whose size set the view window.
    QCOMPARE(shown(), body->i1Frames().at(1));
    QCOMPARE(text("Value"), QString("9"));
    run("seek_image 0\nmove_position 35 25");
    QCOMPARE(shown(), body->i1Frames().at(0));
    QCOMPARE(child<ImgDispA>("dispA")->viewWindow(), QRectF(0, 0, 40, 30)); // kept
    QVERIFY(!child<ImgDispA>("dispA")->grab().isNull());
    // Position (35, 25) lies inside the 40 x 30 frame but beyond the 4 x 3 one. The read-out must
    // give 0 there and not touch memory past the small frame's pixels.
    QCOMPARE(text("Value"), QString("0")); // outside the small frame
}

void TestBodyView::savedBarHoldsTicks()
{
    QTemporaryDir out;
    loadBoth();
    // The range is set immediately before the save, as a repaint of the display would replace 0 to
    // 100 by the frame's own range and move the ticks.
    run(QString("seek_image 1\ncbar_set_range 0 100\nsave_image %1/t.png").arg(out.path()));
    const QImage bar(out.filePath("t-cBar.png"));
    QCOMPARE(bar.size(), QSize(ColorBar().pictureWidth(), 600));
    // The tick of 20 at row (1 - 0.2) * 600, right of the strip; none half-way to the next.
    const int x = ColorBar::stripWidth + 1;
    // Row 480 is 0.8 * 600, the place of the value 20 on a bar with 100 at the top. Row 420 is 0.7
    // * 600, the value 30, midway between the ticks of 20 and 40, and has to be pure white.
    QVERIFY(QColor(bar.pixel(x, 480)).lightness() < 128);
    QCOMPARE(bar.pixel(x, 420), qRgb(255, 255, 255));
    // Its label beside it.
    int ink = 0;
    // Counts darkish pixels within 10 rows of the tick. The exact shapes depend on the font, so
    // the test asks for more than 10 such pixels instead of comparing a picture.
    for (int y = 470; y <= 490; ++y)
        for (int xx = ColorBar::labelX; xx < bar.width(); ++xx)
            ink += QColor(bar.pixel(xx, y)).lightness() < 160 ? 1 : 0;
    QVERIFY(ink > 10);
}

void TestBodyView::contrastByValues()
{
    QTemporaryDir out;
    loadBoth();
    auto *bar = child<ColorBar>("CBar");
    run(QString("seek_image 5\nsave_image %1/before.png").arg(out.path()));
    const TiffData *f = body->i1Frames().at(5);
    const double span = f->maxValue - f->minValue;
    const double lo = f->minValue + 0.25 * span;
    const double hi = f->minValue + 0.5 * span;
    // Seventeen significant digits carry a double through text and back unchanged, so the handles
    // come out at 0.25 and 0.5 and not merely close to them.
    run(QString("cbar_set_levels %1 %2\nsave_image %3/levels.png")
            .arg(lo, 0, 'g', 17)
            .arg(hi, 0, 'g', 17)
            .arg(out.path()));
    QCOMPARE(bar->lowerHandle(), 0.25);
    QCOMPARE(bar->upperHandle(), 0.5);
    // The shown frame was recoloured, and its picture and bar were saved together.
    const QImage levels
        = QImage(out.filePath("levels.png")).convertToFormat(QImage::Format_Grayscale8);
    // Nothing is zoomed here, so the saved picture covers the whole frame and can be compared as a
    // whole, and its pixel coordinates are those of the frame.
    QCOMPARE(levels, f->image->convertToFormat(QImage::Format_Grayscale8));
    QVERIFY(
        levels != QImage(out.filePath("before.png")).convertToFormat(QImage::Format_Grayscale8));
    QVERIFY(QImage(out.filePath("levels-cBar.png")) != QImage(out.filePath("before-cBar.png")));
    // A value at the low level is black, one at the high level white.
    int x = -1;
    int y = -1;
    // Looks for the first pixel at or above the high level. The inner break leaves one row; the
    // test of x in the outer loop ends the search.
    for (int yy = 0; yy < f->height && x < 0; ++yy) {
        for (int xx = 0; xx < f->width; ++xx) {
            if (f->value(xx, yy) >= hi) {
                x = xx;
                y = yy;
                break;
            }
        }
    }
    QVERIFY(x >= 0);
    QCOMPARE(levels.pixelColor(x, y), QColor(255, 255, 255));

    // "Auto": the handles sit at the 0.5 and 99.5 percentiles of the frame's values.
    run(QString("cbar_auto\nsave_image %1/auto.png").arg(out.path()));
    QVector<double> values;
    for (int yy = 0; yy < f->height; ++yy) {
        for (int xx = 0; xx < f->width; ++xx)
            values.append(f->value(xx, yy));
    }
    std::sort(values.begin(), values.end());
    // The percentile is a position in the sorted values. With 64 * 48 = 3072 of them the last
    // index is 3071, so 0.005 * 3071 = 15.4 picks index 15 and 0.995 * 3071 = 3055.6 picks index
    // 3056.
    const double last = values.size() - 1;
    QCOMPARE(bar->lowerHandle(), (values.at(qRound(0.005 * last)) - f->minValue) / span);
    QCOMPARE(bar->upperHandle(), (values.at(qRound(0.995 * last)) - f->minValue) / span);
    QVERIFY(QImage(out.filePath("auto.png")) != QImage(out.filePath("levels.png")));
    QVERIFY(QImage(out.filePath("auto-cBar.png")) != QImage(out.filePath("levels-cBar.png")));
    // The "Auto" button does the same with its default.
    bar->scale()->setHandles(0, 1);
    // The handles were put back to 0 and 1 just before, so a matching lower handle can only come
    // from the click.
    QTest::mouseClick(child<QPushButton>("CBarAuto"), Qt::LeftButton);
    QCOMPARE(bar->lowerHandle(), (values.at(qRound(0.005 * last)) - f->minValue) / span);
    bar->scale()->setHandles(0, 1);
}

// The reasons are used as regular expressions, which is why the plus signs of 1e+09 are escaped.
// The commands are escaped by the test itself and are written here as typed.
void TestBodyView::badContrast_data()
{
    QTest::addColumn<bool>("load");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
    QTest::newRow("equal levels") << true << "cbar_set_levels 500 500"
                                  << "the low level 500 is not below the high level 500";
    QTest::newRow("reversed levels") << true << "cbar_set_levels 900 100"
                                     << "the low level 900 is not below the high level 100";
    QTest::newRow("not numbers") << true << "cbar_set_levels low 100"
                                 << "the levels must be two numbers";
    QTest::newRow("missing level") << true << "cbar_set_levels 100"
                                   << "the levels must be two numbers";
    QTest::newRow("above the range") << true << "cbar_set_levels 1e9 2e9"
                                     << "levels 1e\\+09 to 2e\\+09 lie outside the image's range";
    QTest::newRow("no image") << false << "cbar_set_levels 0 100"
                              << "no image shown";
    QTest::newRow("percentile above 50") << true << "cbar_auto 60"
                                         << "percentile 60 is not within 0 to 50";
    QTest::newRow("negative percentile") << true << "cbar_auto -1"
                                         << "percentile -1 is not within 0 to 50";
    QTest::newRow("percentile not a number") << true << "cbar_auto half"
                                             << "the percentile must be a number";
    QTest::newRow("auto without image") << false << "cbar_auto"
                                        << "no image shown";
}

void TestBodyView::badContrast()
{
    QFETCH(bool, load);
    QFETCH(QString, command);
    QFETCH(QString, reason);
    if (load)
        run(QString("load_I1_files_of_pattern new %1/I1/ *.tif\nseek_image 2").arg(synth));
    auto *bar = child<ColorBar>("CBar");
    const QImage before = load ? picture() : QImage();
    run(command);
    // A refused command must leave the handles at the ends, where a new window has them, and the
    // picture as it was; a half-applied pair of levels would show here.
    QCOMPARE(bar->lowerHandle(), 0.0);
    QCOMPARE(bar->upperHandle(), 1.0);
    if (load)
        QCOMPARE(picture(), before);
    // Keeps the log lines that begin with "Err: ". There must be exactly one, so a refusal that is
    // reported twice fails as well as one that is not reported.
    const QStringList errors = body->batchWindow()
                                   ->findChild<QPlainTextEdit *>("BatchLogs")
                                   ->toPlainText()
                                   .split('\n')
                                   .filter(QRegularExpression("^Err: "));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(QRegularExpression("^Err: " + QRegularExpression::escape(command)
                 + " : contrast not changed: " + reason)
                 .match(errors.first())
                 .hasMatch(),
        qPrintable(errors.first()));
}

void TestBodyView::barLabelsFollowTheImage()
{
    QTemporaryDir out;
    loadBoth();
    const auto bar = [&](const QString &name) { return QImage(out.filePath(name + "-cBar.png")); };
    // One script makes four saves of frame 1: as shown, with a set range, after scale_reset, and
    // after going to frame 2 and back. The last two follow a new cbar_set_range or its effect, so
    // each has a foreign range to get rid of.
    run(QString("seek_image 1\nsave_image %1/plain.png\n"
                "cbar_set_range 0 100\nsave_image %1/relabelled.png\n"
                "scale_reset\nsave_image %1/reset.png\n"
                "cbar_set_range 0 100\nseek_image 2\nseek_image 1\nsave_image %1/browsed.png")
            .arg(out.path()));
    // Shows that the set range really alters the saved bar. If it did not, the two comparisons
    // below would hold without proving anything.
    QVERIFY(bar("relabelled") != bar("plain"));
    // Once the image has been drawn again, the bar carries the image's own range.
    QCOMPARE(bar("reset"), bar("plain"));
    QCOMPARE(bar("browsed"), bar("plain"));
}

void TestBodyView::picturesMadeWhenShown_data()
{
    QTest::addColumn<bool>("showLatest");
    QTest::newRow("browsing after the load") << false;
    QTest::newRow("the latest frame shown while loading") << true;
}

// No frame gets a picture when it is loaded; the display makes those it shows, and the
// neighbours of the shown frame ahead, each as the frame's picture was when it was loaded, and
// keeps only a few.
void TestBodyView::picturesMadeWhenShown()
{
    QFETCH(bool, showLatest);
    // Has to come before the load, because it decides whether frames are shown while they arrive.
    run(QString("show_latest_i1 %1").arg(showLatest ? 1 : 0));
    loadBoth();
    auto *d = child<ImgDispA>("dispA");
    const FrameList &frames = body->i1Frames();
    QCOMPARE(shown(), frames.last());
    ColorScale *scale = child<ColorBar>("CBar")->scale();
    QCOMPARE(picture(), greyPicture(*frames.last(), *scale));
    // Pictures of the neighbours are made by a worker while the test goes on. Waiting for it gives
    // a settled count; without the wait a late picture could be missed.
    d->imageCache().waitForWorker();
    QVERIFY(framesWithPictures() <= DisplayImageCache::defaultFrames);

    const int madeBefore = d->imageCache().madeAhead();
    run("seek_image 5");
    d->imageCache().waitForWorker();
    // The two frames on either side of 5 must be ready although none of them has been shown since
    // the seek.
    for (const int k : { 3, 4, 6, 7 })
        QVERIFY(frames.at(k)->image);
    run("seek_image 6");
    QCOMPARE(picture(), greyPicture(*frames.at(6), *scale));
    // The counter covers pictures made ahead of being shown, so a rise since the load proves that
    // the worker made some of them and not the display on demand.
    QVERIFY(d->imageCache().madeAhead() > madeBefore);

    // Across both stacks, frame by frame: every picture is right, and few are kept.
    for (const char *stack : { "0", "1" }) {
        run(QString("select_disp_image %1").arg(stack));
        const FrameList &shownStack = QLatin1String(stack) == "0" ? frames : body->i0Frames();
        // Visiting every frame forces pictures to be dropped and made again, so each comparison
        // also covers frames whose earlier picture is gone. The limit is checked after every step
        // and across both stacks, not just at the end.
        for (int k = 0; k < shownStack.size(); ++k) {
            run(QString("seek_image %1").arg(k));
            QCOMPARE(picture(), greyPicture(*shownStack.at(k), *scale));
            d->imageCache().waitForWorker();
            QVERIFY(framesWithPictures() <= DisplayImageCache::defaultFrames);
        }
    }
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBodyView)
#include "tst_bodyview.moc"
