// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ColorScale.h"

#include "acquisition/TiffData.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

using Bytes = QVector<int>;

namespace {

// Turns what colourBytes() writes into a list that QCOMPARE can check. The buffer starts as four
// 7s; the bytes up to the returned end go into the list, and a byte after it that is no longer 7
// adds -1. No colour byte can be -1, so an overrun makes the comparison fail, unless the stray
// byte happens to be 7 itself.
Bytes bytesOf(const ColorScale &scale, double x)
{
    uchar out[4] = { 7, 7, 7, 7 };
    // For a format without colour bytes the returned end equals out, so the list stays empty.
    const uchar *end = scale.colourBytes(x, out);
    Bytes b;
    for (const uchar *q = out; q < end; ++q)
        b << *q;
    // Nothing past the colour is touched.
    for (const uchar *q = end; q < out + 4; ++q)
        if (*q != 7)
            b << -1;
    return b;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once per row
// of the _data slot of the same name. The tables fix exact bytes, so a change of rounding or
// clamping in ColorScale shows up as a failed row. The later slots cover the signals, the
// program-wide pointer and a small frame drawn through TiffData.
class TestColorScale : public QObject
{
    Q_OBJECT

private slots:
    void greyRamp();
    void hotRamp_data();
    void hotRamp();

    void colourBytes_data();
    void colourBytes();
    void colourOf_data();
    void colourOf();
    void lineColour_data();
    void lineColour();

    void rowStride_data();
    void rowStride();
    void newImageBuffer();
    void wrapImageUsesBufferInPlace();
    void wrapImageRejectsOtherFormats();

    void labelsAndHandlesSignal();
    void programScale();

    void ramps_data();
    void ramps();
    void rampNames();
    void nanSamplesOfAFrame();
};

void TestColorScale::greyRamp()
{
    const auto &ramp = ColorScale::greyRamp();
    for (int i = 0; i < 256; ++i)
        QCOMPARE(int(ramp[i]), i);
}

// The ramp has 767 entries, 0 to 766: red climbs up to 255, green over 256 to 510, blue over 511
// to 765. Entry 383 thus has green 383 - 255 = 128, and entry 511 has blue 511 - 510 = 1. The last
// entry repeats white.
void TestColorScale::hotRamp_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Bytes>("rgb");
    QTest::newRow("black") << 0 << Bytes { 0, 0, 0 };
    QTest::newRow("red rising") << 100 << Bytes { 100, 0, 0 };
    QTest::newRow("red") << 255 << Bytes { 255, 0, 0 };
    QTest::newRow("green starts") << 256 << Bytes { 255, 1, 0 };
    QTest::newRow("middle") << 383 << Bytes { 255, 128, 0 };
    QTest::newRow("yellow") << 510 << Bytes { 255, 255, 0 };
    QTest::newRow("blue starts") << 511 << Bytes { 255, 255, 1 };
    QTest::newRow("white") << 765 << Bytes { 255, 255, 255 };
    QTest::newRow("last") << 766 << Bytes { 255, 255, 255 };
}

void TestColorScale::hotRamp()
{
    QFETCH(int, index);
    QFETCH(Bytes, rgb);
    const auto &entry = ColorScale::hotRamp()[index];
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE((Bytes { entry[0], entry[1], entry[2] }), rgb);
}

// A fraction x is placed between the handles as t = (x - lower) / (upper - lower) and held to the
// ends of the ramp. For 0.5 between 0.25 and 0.75, t is 0.5, which gives grey 128 and hot entry
// 383.
void TestColorScale::colourBytes_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("x");
    QTest::addColumn<Bytes>("bytes");

    // The formats travel through the table as int, a built-in metatype, and are cast back to
    // QImage::Format in the test.
    const int grey = QImage::Format_Grayscale8;
    const int hot = QImage::Format_RGB888;
    QTest::newRow("grey half way between 0.25 and 0.75")
        << grey << 0.25 << 0.75 << 0.5 << Bytes { 128 };
    QTest::newRow("hot half way between 0.25 and 0.75")
        << hot << 0.25 << 0.75 << 0.5 << Bytes { 255, 128, 0 };
    QTest::newRow("grey at lower handle") << grey << 0.25 << 0.75 << 0.25 << Bytes { 0 };
    QTest::newRow("grey below lower handle") << grey << 0.25 << 0.75 << 0.1 << Bytes { 0 };
    QTest::newRow("grey at upper handle") << grey << 0.25 << 0.75 << 0.75 << Bytes { 255 };
    QTest::newRow("grey above upper handle") << grey << 0.25 << 0.75 << 0.9 << Bytes { 255 };
    QTest::newRow("hot above upper handle")
        << hot << 0.25 << 0.75 << 0.9 << Bytes { 255, 255, 255 };

    QTest::newRow("grey minimum") << grey << 0.0 << 1.0 << 0.0 << Bytes { 0 };
    QTest::newRow("grey maximum") << grey << 0.0 << 1.0 << 1.0 << Bytes { 255 };
    // 0.999 * 256 is 255.7, which already lies in the top step; the row below pins the other end,
    // where 1/256 is just enough to leave black.
    QTest::newRow("grey just below maximum") << grey << 0.0 << 1.0 << 0.999 << Bytes { 255 };
    QTest::newRow("grey first step") << grey << 0.0 << 1.0 << 1.0 / 256 << Bytes { 1 };
    QTest::newRow("hot minimum") << hot << 0.0 << 1.0 << 0.0 << Bytes { 0, 0, 0 };
    QTest::newRow("hot maximum") << hot << 0.0 << 1.0 << 1.0 << Bytes { 255, 255, 255 };
    // One third is the last stop before green sets in: 767 / 3 is 255.67, so entry 255, pure red,
    // is expected and not entry 256.
    QTest::newRow("hot one third") << hot << 0.0 << 1.0 << 1.0 / 3 << Bytes { 255, 0, 0 };

    // A frame whose minimum equals its maximum hands over non-finite fractions.
    QTest::newRow("grey not a number") << grey << 0.0 << 1.0 << nan << Bytes { 0 };
    // Here NaN yields the bottom of the ramp, not nanColour(). Drawing NaN samples in their own
    // colour is tested on a whole frame in nanSamplesOfAFrame().
    QTest::newRow("hot not a number") << hot << 0.0 << 1.0 << nan << Bytes { 0, 0, 0 };
    QTest::newRow("grey plus infinity") << grey << 0.0 << 1.0 << inf << Bytes { 255 };
    QTest::newRow("grey minus infinity") << grey << 0.0 << 1.0 << -inf << Bytes { 0 };

    // With equal handles the quotient has a zero divisor, so the scale has to act as a step: black
    // up to and including the handle, full colour above it.
    QTest::newRow("equal handles, at them") << grey << 0.5 << 0.5 << 0.5 << Bytes { 0 };
    QTest::newRow("equal handles, below") << grey << 0.5 << 0.5 << 0.4 << Bytes { 0 };
    QTest::newRow("equal handles, above") << grey << 0.5 << 0.5 << 0.6 << Bytes { 255 };
    QTest::newRow("hot equal handles, above")
        << hot << 0.5 << 0.5 << 0.6 << Bytes { 255, 255, 255 };

    // Crossed handles invert the ramp between them.
    QTest::newRow("crossed, at lower") << grey << 0.75 << 0.25 << 0.75 << Bytes { 0 };
    QTest::newRow("crossed, at upper") << grey << 0.75 << 0.25 << 0.25 << Bytes { 255 };
    // t = (0 - 0.75) / (0.25 - 0.75) = 1.5, held to the top, so with crossed handles the low end
    // of the scale is the bright one.
    QTest::newRow("crossed, below both") << grey << 0.75 << 0.25 << 0.0 << Bytes { 255 };
    // An upper handle dragged above the top darkens the maximum.
    QTest::newRow("upper above top") << grey << 0.0 << 1.25 << 1.0 << Bytes { 204 };

    QTest::newRow("other format writes nothing")
        << int(QImage::Format_ARGB32) << 0.0 << 1.0 << 0.5 << Bytes {};
}

void TestColorScale::colourBytes()
{
    QFETCH(int, format);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, x);
    QFETCH(Bytes, bytes);
    ColorScale scale { QImage::Format(format) };
    scale.setHandles(lower, upper);
    QCOMPARE(bytesOf(scale, x), bytes);
}

void TestColorScale::colourOf_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("x");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("grey") << int(QImage::Format_Grayscale8) << 0.5 << QColor(128, 128, 128);
    QTest::newRow("hot") << int(QImage::Format_RGB888) << 0.5 << QColor(255, 128, 0);
    // A format without colour bytes still gives a valid, opaque colour: black.
    QTest::newRow("other format") << int(QImage::Format_Mono) << 0.5 << QColor(0, 0, 0);
}

void TestColorScale::colourOf()
{
    QFETCH(int, format);
    QFETCH(double, x);
    QFETCH(QColor, colour);
    ColorScale scale { QImage::Format(format) };
    scale.setHandles(0.25, 0.75);
    const QColor c = scale.colourOf(x);
    QCOMPARE(c, colour);
    QCOMPARE(c.alpha(), 255);
}

void TestColorScale::lineColour_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<QColor>("colour");
    const QColor table[9] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 200, 0 },
        { 255, 0, 200 }, { 200, 255, 0 }, { 200, 0, 255 }, { 0, 255, 200 }, { 0, 200, 255 } };
    for (int k = 0; k < 9; ++k)
        QTest::addRow("%d", k) << k << table[k];
    // Nine colours repeat, so 10 takes colour 1 and 18 takes colour 0.
    QTest::newRow("10 wraps") << 10 << QColor(0, 255, 0);
    QTest::newRow("18 wraps twice") << 18 << QColor(255, 0, 0);
    // In C++ -1 % 9 is -1, so a plain remainder would index before the table; the expected colour
    // is number 8, the last one.
    QTest::newRow("negative") << -1 << QColor(0, 200, 255);
}

void TestColorScale::lineColour()
{
    QFETCH(int, k);
    QFETCH(QColor, colour);
    QCOMPARE(ColorScale::lineColour(k), colour);
}

// Rows are padded to a multiple of four bytes, the alignment QImage assumes for its scan lines.
// Five RGB888 pixels take 15 bytes and get 16; four take 12 and need no padding.
void TestColorScale::rowStride_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bytesPerPixel");
    QTest::addColumn<int>("stride");
    const int grey = QImage::Format_Grayscale8;
    const int hot = QImage::Format_RGB888;
    QTest::newRow("RGB888 5") << hot << 5 << 3 << 16;
    QTest::newRow("Grayscale8 5") << grey << 5 << 1 << 8;
    QTest::newRow("Grayscale8 4") << grey << 4 << 1 << 4;
    QTest::newRow("Grayscale8 1") << grey << 1 << 1 << 4;
    QTest::newRow("RGB888 4") << hot << 4 << 3 << 12;
    QTest::newRow("RGB888 0") << hot << 0 << 3 << 0;
    QTest::newRow("other format counts one byte") << int(QImage::Format_ARGB32) << 5 << 1 << 8;
}

void TestColorScale::rowStride()
{
    QFETCH(int, format);
    QFETCH(int, width);
    QFETCH(int, bytesPerPixel);
    QFETCH(int, stride);
    QCOMPARE(ColorScale::bytesPerPixel(QImage::Format(format)), bytesPerPixel);
    QCOMPARE(ColorScale::rowStride(QImage::Format(format), width), stride);
}

// A width or height of zero or less gives a null buffer. Otherwise the buffer holds stride times
// height bytes, all zero, padding included: 16 * 3 = 48 for 5 x 3 in RGB888.
void TestColorScale::newImageBuffer()
{
    QVERIFY(!ColorScale::newImageBuffer(QImage::Format_Grayscale8, 0, 100));
    QVERIFY(!ColorScale::newImageBuffer(QImage::Format_Grayscale8, 100, 0));
    QVERIFY(!ColorScale::newImageBuffer(QImage::Format_RGB888, -5, 3));
    QVERIFY(!ColorScale::newImageBuffer(QImage::Format_RGB888, 5, -3));

    const auto buffer = ColorScale::newImageBuffer(QImage::Format_RGB888, 5, 3);
    QVERIFY(buffer);
    for (int i = 0; i < 16 * 3; ++i)
        QCOMPARE(int(buffer[i]), 0);
}

void TestColorScale::wrapImageUsesBufferInPlace()
{
    const auto buffer = ColorScale::newImageBuffer(QImage::Format_Grayscale8, 5, 2);
    // QImage does not own memory handed to it, so the buffer has to outlive the image. Being
    // declared first, it is destroyed last.
    const auto image = ColorScale::wrapImage(QImage::Format_Grayscale8, buffer.get(), 5, 2);
    QVERIFY(image);
    QCOMPARE(image->format(), QImage::Format_Grayscale8);
    QCOMPARE(image->size(), QSize(5, 2));
    QCOMPARE(image->bytesPerLine(), 8);
    // constBits() is used because bits() may detach and copy the pixels, which would defeat the
    // comparison.
    QCOMPARE(image->constBits(), buffer.get());
    // A pixel written into the buffer is the image's pixel: nothing was copied.
    buffer[8 + 4] = 200;
    // Byte 12 is row 1 at stride 8, column 4.
    QCOMPARE(image->pixel(4, 1), qRgb(200, 200, 200));

    const auto rgbBuffer = ColorScale::newImageBuffer(QImage::Format_RGB888, 5, 2);
    ColorScale hot(QImage::Format_RGB888);
    // Row 1 starts at byte 16 and pixel 1 lies three bytes further on, hence pixel (1, 1) below.
    hot.colourBytes(0.5, rgbBuffer.get() + 16 + 3);
    const auto rgb = ColorScale::wrapImage(QImage::Format_RGB888, rgbBuffer.get(), 5, 2);
    QVERIFY(rgb);
    QCOMPARE(QColor(rgb->pixel(1, 1)), hot.colourOf(0.5));
}

void TestColorScale::wrapImageRejectsOtherFormats()
{
    // Room for 4 x 4 pixels of four bytes, so the format is the only ground for refusal.
    uchar buffer[64] = {};
    QVERIFY(!ColorScale::wrapImage(QImage::Format_ARGB32, buffer, 4, 4));
    QVERIFY(!ColorScale::wrapImage(QImage::Format_Invalid, buffer, 4, 4));
}

void TestColorScale::labelsAndHandlesSignal()
{
    ColorScale scale;
    QCOMPARE(scale.format(), QImage::Format_Grayscale8);
    QCOMPARE(scale.lowerHandle(), 0.0);
    QCOMPARE(scale.upperHandle(), 1.0);
    QCOMPARE(scale.scaleMin(), 0.0);
    QCOMPARE(scale.scaleMax(), 1.0);

    // Each setter must emit its own signal once and leave the other silent, so both spies watch
    // both calls.
    QSignalSpy range(&scale, &ColorScale::rangeChanged);
    QSignalSpy handles(&scale, &ColorScale::handlesChanged);
    scale.setScaleRange(8000, 9000);
    QCOMPARE(range.count(), 1);
    QCOMPARE(handles.count(), 0);
    QCOMPARE(scale.scaleMin(), 8000.0);
    QCOMPARE(scale.scaleMax(), 9000.0);
    // Labels only: the colours stay where the handles put them.
    QCOMPARE(scale.colourOf(0.5), QColor(128, 128, 128));

    scale.setHandles(0.25, 0.5);
    QCOMPARE(handles.count(), 1);
    QCOMPARE(range.count(), 1);
    QCOMPARE(scale.lowerHandle(), 0.25);
    QCOMPARE(scale.upperHandle(), 0.5);
}

void TestColorScale::programScale()
{
    QCOMPARE(programColorScale(), nullptr);
    ColorScale scale;
    setProgramColorScale(&scale);
    QCOMPARE(programColorScale(), &scale);
    // Cleared while the local scale still exists, so that no pointer to it is left for later
    // slots.
    setProgramColorScale(nullptr);
    QCOMPARE(programColorScale(), nullptr);
}

// addColumn() and QFETCH need Ramp as a metatype. The macro has to stand at global scope and
// before the first use of the type.
Q_DECLARE_METATYPE(ColorScale::Ramp)

void TestColorScale::ramps_data()
{
    QTest::addColumn<ColorScale::Ramp>("ramp");
    QTest::addColumn<double>("x");
    QTest::addColumn<Bytes>("bytes");
    using R = ColorScale::Ramp;
    QTest::newRow("grey mid") << R::Grey << 0.5 << Bytes { 128 };
    QTest::newRow("hot mid") << R::Hot << 0.5 << Bytes { 255, 128, 0 };
    // matplotlib's viridis: entries 0, 128 and 255.
    QTest::newRow("viridis bottom") << R::Viridis << 0.0 << Bytes { 68, 1, 84 };
    QTest::newRow("viridis mid") << R::Viridis << 0.5 << Bytes { 33, 145, 140 };
    QTest::newRow("viridis top") << R::Viridis << 1.0 << Bytes { 253, 231, 37 };
    QTest::newRow("viridis beyond the top") << R::Viridis << 3.0 << Bytes { 253, 231, 37 };
}

void TestColorScale::ramps()
{
    QFETCH(ColorScale::Ramp, ramp);
    QFETCH(double, x);
    ColorScale scale;
    QSignalSpy recoloured(&scale, &ColorScale::handlesChanged);
    scale.setRamp(ramp);
    // handlesChanged also announces a new ramp. One signal is expected even in the grey row,
    // although a default scale already has the grey format.
    QCOMPARE(recoloured.count(), 1);
    QCOMPARE(scale.ramp(), ramp);
    QCOMPARE(scale.format(),
        ramp == ColorScale::Ramp::Grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // QTEST fetches the expected value from the named column itself, so it needs no QFETCH.
    QTEST(bytesOf(scale, x), "bytes");
    // The NaN colour is none of the ramp's.
    if (scale.format() == QImage::Format_RGB888) {
        // Samples 101 positions in steps of 0.01, not every entry of the ramp.
        for (int i = 0; i <= 100; ++i)
            QVERIFY(scale.colourOf(i / 100.0) != ColorScale::nanColour());
    }
}

// Names match regardless of case. An unknown or empty name returns false and leaves the output
// argument alone, so r is still Hot after both failures.
void TestColorScale::rampNames()
{
    ColorScale::Ramp r = ColorScale::Ramp::Grey;
    QVERIFY(ColorScale::rampFromName("viridis", r));
    QCOMPARE(r, ColorScale::Ramp::Viridis);
    QVERIFY(ColorScale::rampFromName("HOT", r));
    QCOMPARE(r, ColorScale::Ramp::Hot);
    QVERIFY(!ColorScale::rampFromName("jet", r));
    QVERIFY(!ColorScale::rampFromName("", r));
    QCOMPARE(r, ColorScale::Ramp::Hot);
    QCOMPARE(ColorScale::rampNames(), QStringList({ "Grey", "Hot", "Viridis" }));
}

void TestColorScale::nanSamplesOfAFrame()
{
    // A float frame 0, NaN, 4: the NaN sample is drawn in the NaN colour, not as a ramp value.
    ColorScale scale;
    scale.setRamp(ColorScale::Ramp::Viridis);
    TiffData frame;
    // The frame keeps a plain pointer to the scale, which is declared before it and so outlives
    // it.
    frame.cBar = &scale;
    QVERIFY(frame.allocateRows(TiffData::Float32, 3, 1));
    float *row = static_cast<float *>(frame.rows[0].get());
    row[0] = 0.0f;
    row[1] = std::numeric_limits<float>::quiet_NaN();
    row[2] = 4.0f;
    // The NaN must not enter the range. Only with 0 to 4 do the outer samples land on the first
    // and last viridis entries, as checked below.
    frame.updateRange();
    frame.makeImage();
    QVERIFY(frame.image);
    QCOMPARE(frame.image->pixelColor(1, 0), ColorScale::nanColour());
    QCOMPARE(frame.image->pixelColor(0, 0), QColor(68, 1, 84));
    QCOMPARE(frame.image->pixelColor(2, 0), QColor(253, 231, 37));
}

// A QCoreApplication is enough, since QImage and QColor need no display; a test using widgets or
// QPixmap would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestColorScale)
#include "tst_colorscale.moc"
