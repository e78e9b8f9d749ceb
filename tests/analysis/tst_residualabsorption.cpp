// SPDX-License-Identifier: GPL-3.0-or-later
// Residual absorption: the jump and rest maps of a run over a small stack whose pixels have
// known parallel background lines, and the ratio map with its whole-map minimum.
#include "analysis/Analyzed2DRes.h"
#include "analysis/ResidualAbsorption.h"
#include "common/MessageCapture.h"

#include <QtTest>

#include <cmath>
#include <functional>

namespace {

const int imageW = 4;
const int imageH = 3;

// The pixel's pre-edge level at 8100 eV and its edge jump.
double baseAt(int x, int y)
{
    return 1 + x + 10 * y;
}

double jumpAt(int x, int)
{
    return 0.5 + 0.1 * x;
}

// Both lines rise by 0.001 per eV; the jump is a step at 8200 eV.
double preAt(int x, int y, double eV)
{
    return baseAt(x, y) + 0.001 * (eV - 8100);
}

// Frames every 2 eV from 8100 to 8300 eV; read as fluorescence of one-pixel boxes, a pixel's
// spectrum is its frame values.
FrameList stepStack()
{
    FrameList frames;
    for (int i = 0; i <= 100; ++i) {
        const double eV = 8100 + 2 * i;
        auto *f = new TiffData;
        f->allocateRows(TiffData::Float32, imageW, imageH);
        for (int r = 0; r < imageH; ++r) {
            for (int c = 0; c < imageW; ++c) {
                const double v = preAt(c, r, eV) + (eV >= 8200 ? jumpAt(c, r) : 0.0);
                static_cast<float *>(f->rows[size_t(r)].get())[c] = float(v);
            }
        }
        f->updateRange();
        f->energy = eV;
        frames.append(f);
    }
    return frames;
}

struct Stack
{
    FrameList frames = stepStack();
    ~Stack() { deleteFrames(frames); }
};

BoxSpectrumSettings fluorescence()
{
    BoxSpectrumSettings box;
    box.fluo = true;
    return box;
}

} // namespace

class TestResidualAbsorption : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void run_data();
    void run();
    void ratioWithNaNRest();
    void emptyStack();
    void boxReachingInFromOutside();
};

void TestResidualAbsorption::run_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("atEV");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<double>("shift");
    QTest::addColumn<QStringList>("rowLines");

    const QRectF whole(0, 0, imageW, imageH);
    QTest::newRow("factor 0: the rest is the pre-edge line")
        << 0.0 << 8250.0 << whole << 0.0 << QStringList { "0", "1", "2" };
    QTest::newRow("E below the edge: the lines' difference, not 0")
        << 1.0 << 8150.0 << whole << 0.0 << QStringList { "0", "1", "2" };
    // An energy shift is carried by the box spectra but does not move E.
    QTest::newRow("shift map") << 1.0 << 8150.0 << whole << 5.0 << QStringList { "0", "1", "2" };
    // Outside the area both maps keep 0; with positive rests the minimum is that 0, and the
    // ratio there is 0 / 0.
    QTest::newRow("smaller area, positive rests")
        << 2.0 << 8250.0 << QRectF(1, 1, 2, 1) << 0.0 << QStringList { "1" };
    // With negative rests the minimum lies inside, and outside the ratio is -m / -m.
    QTest::newRow("smaller area, negative rests")
        << 40.0 << 8250.0 << QRectF(1, 1, 2, 2) << 0.0 << QStringList { "1", "2" };
}

void TestResidualAbsorption::run()
{
    QFETCH(double, factor);
    QFETCH(double, atEV);
    QFETCH(QRectF, area);
    QFETCH(double, shift);
    QFETCH(QStringList, rowLines);

    Stack stack;
    const AnalyzeCond grid(imageW, imageH, 0, 0, area, -1, -1);
    Analyzed2DRes shiftMap;
    QVERIFY(shiftMap.prepare(grid));
    for (int y = 0; y < imageH; ++y) {
        for (int x = 0; x < imageW; ++x)
            shiftMap.setData(x, y, 0, 0, shift);
    }
    Analyzed2DRes dMut(QStringLiteral("a2d DMut"));
    Analyzed2DRes rest(QStringLiteral("a2d Rest"));
    Analyzed2DRes ratio(QStringLiteral("a2d Rati"));
    ResidualAbsorption::Settings settings;
    settings.atEV = atEV;
    settings.factor = factor;

    MessageCapture capture;
    ResidualAbsorption::run(stack.frames, FrameList(), fluorescence(), grid, &shiftMap, settings,
        { &dMut, &rest, &ratio });
    QCOMPARE(capture.messages(), rowLines);

    const QRect inside = QRect(int(area.x()), int(area.y()), int(area.width()), int(area.height()));
    // The smallest rest over the whole map, the zeros outside the area included.
    double m = inside.contains(QRect(0, 0, imageW, imageH)) ? 1e300 : 0.0;
    for (int y = 0; y < imageH; ++y) {
        for (int x = 0; x < imageW; ++x) {
            if (inside.contains(x, y))
                m = std::min(m, preAt(x, y, atEV) - factor * jumpAt(x, y));
        }
    }

    for (int y = 0; y < imageH; ++y) {
        for (int x = 0; x < imageW; ++x) {
            const QString at = QStringLiteral("(%1, %2)").arg(x).arg(y);
            const bool in = inside.contains(x, y);
            const double c = in ? jumpAt(x, y) : 0.0;
            const double d = in ? preAt(x, y, atEV) - factor * c : 0.0;
            QVERIFY2(std::fabs(dMut.valueAt(x, y) - c) < 1e-4, qPrintable(at));
            QVERIFY2(std::fabs(rest.valueAt(x, y) - d) < 1e-4, qPrintable(at));
            const double r = ratio.valueAt(x, y);
            if (d - m == 0.0 && c == 0.0) {
                QVERIFY2(std::isnan(r), qPrintable(at));
            } else {
                QVERIFY2(std::fabs(r - (d - m) / (c + (d - m))) < 1e-4, qPrintable(at));
            }
        }
    }
    for (const Analyzed2DRes *map : { &dMut, &rest, &ratio }) {
        QCOMPARE(map->no(), -1);
        QVERIFY(!map->hasImg);
        QVERIFY(std::isfinite(map->min) && std::isfinite(map->max));
    }
}

// A NaN rest (an undefined normalisation) spoils its own pixel, not the minimum of the others.
void TestResidualAbsorption::ratioWithNaNRest()
{
    const AnalyzeCond grid(3, 1, 0, 0, QRectF(0, 0, 3, 1), -1, -1);
    Analyzed2DRes dMut;
    Analyzed2DRes rest;
    Analyzed2DRes ratio;
    for (Analyzed2DRes *m : { &dMut, &rest, &ratio })
        QVERIFY(m->prepare(grid));
    const double restValues[] = { std::nan(""), 2.0, 5.0 };
    for (int x = 0; x < 3; ++x) {
        rest.setData(x, 0, 0, 0, restValues[x]);
        dMut.setData(x, 0, 0, 0, 1.0);
    }
    ResidualAbsorption::computeRatioMap(rest, dMut, ratio);
    QVERIFY(std::isnan(ratio.valueAt(0, 0)));
    QCOMPARE(ratio.valueAt(1, 0), 0.0);
    QCOMPARE(ratio.valueAt(2, 0), 0.75);
}

void TestResidualAbsorption::emptyStack()
{
    Analyzed2DRes dMut;
    Analyzed2DRes rest;
    Analyzed2DRes ratio;
    dMut.setNo(3);
    ResidualAbsorption::run(FrameList(), FrameList(), fluorescence(),
        AnalyzeCond(4, 3, 0, 0, QRectF(0, 0, 4, 3), -1, -1), nullptr, {}, { &dMut, &rest, &ratio });
    QCOMPARE(dMut.no(), 3);
    QCOMPARE(dMut.width(), 0);
}

// On a grid laid from before the image, the boxes centred at -1 reach column 0 from outside:
// they have no spectrum, and no result, rather than the values of an empty one.
void TestResidualAbsorption::boxReachingInFromOutside()
{
    Stack stack;
    const AnalyzeCond grid(imageW, imageH, 1, 0, QRectF(-2, 0, imageW + 2, imageH), -1, -1);
    Analyzed2DRes dMut;
    Analyzed2DRes rest;
    Analyzed2DRes ratio;
    ResidualAbsorption::Settings settings;
    settings.atEV = 8250;
    ResidualAbsorption::run(stack.frames, FrameList(), fluorescence(), grid, nullptr, settings,
        { &dMut, &rest, &ratio });
    for (int y = 0; y < imageH; ++y) {
        QVERIFY(std::isnan(dMut.valueAt(0, y)));
        QVERIFY(std::isnan(rest.valueAt(0, y)));
        QVERIFY(std::isnan(ratio.valueAt(0, y)));
        // The box centred at 2 holds the mean of its three pixels.
        const double mean = (jumpAt(1, y) + jumpAt(2, y) + jumpAt(3, y)) / 3;
        QVERIFY(std::fabs(dMut.valueAt(1, y) - mean) < 1e-4);
    }
    QVERIFY(std::isfinite(dMut.min) && std::isfinite(dMut.max));
}

QTEST_GUILESS_MAIN(TestResidualAbsorption)
#include "tst_residualabsorption.moc"
