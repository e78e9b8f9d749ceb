// SPDX-License-Identifier: GPL-3.0-or-later
// Per-pixel runs in batches: every box computed in parallel equals the one-box path bit for
// bit, the pacer hands out the grid in order with at most two batches in flight and tells the
// replies of a stopped run apart, and the worker answers a batch with one reply of its run.
#include "analysis/AnalyzeProc.h"
#include "analysis/BoxBatch.h"
#include "analysis/LcfSamples.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

using namespace LcfSamples;

namespace {

const int imageW = 7;
const int imageH = 5;

// The pixel's share of the first reference; the rest is the second's.
double weightAt(int x, int y)
{
    return 0.1 + 0.8 * (x + imageW * y) / double(imageW * imageH);
}

// Frames every 2 eV from 8880 to 9120 eV whose pixels transmit exp(-mu) of 1000 counts, mu a
// mixture of two references that changes from pixel to pixel, plus a little noise-like ripple
// so that neighbouring boxes differ.
FrameList mixtureStack(const XafsSpectrum &a, const XafsSpectrum &b, double scale)
{
    FrameList frames;
    for (int i = 0; i <= 120; ++i) {
        const double eV = 8880 + 2 * i;
        auto *f = new TiffData;
        f->allocateRows(TiffData::Float32, imageW, imageH);
        for (int y = 0; y < imageH; ++y) {
            for (int x = 0; x < imageW; ++x) {
                const double w = weightAt(x, y);
                const double mu = w * a.valueAt(eV) + (1 - w) * b.valueAt(eV)
                    + 0.002 * std::sin(0.7 * i + x - 2 * y);
                static_cast<float *>(f->rows[size_t(y)].get())[x] = float(scale * std::exp(-mu));
            }
        }
        f->updateRange();
        f->energy = eV;
        frames.append(f);
    }
    return frames;
}

struct Stacks
{
    XafsSpectrum refA = reference(8960);
    XafsSpectrum refB = reference(9010);
    FrameList i1 = mixtureStack(refA, refB, 1000);
    FrameList i0 = mixtureStack(refA, refA, 3000);
    std::unique_ptr<TiffData> dark;
    QVector<double> i1Levels;
    QVector<double> i0Levels;
    XafsSpectrum totalI0;

    Stacks()
    {
        dark = std::make_unique<TiffData>();
        dark->allocateRows(TiffData::Float32, imageW, imageH);
        for (int y = 0; y < imageH; ++y) {
            for (int x = 0; x < imageW; ++x)
                static_cast<float *>(dark->rows[size_t(y)].get())[x] = float(2 + x + y);
        }
        for (int i = 0; i < i1.size(); ++i) {
            i1Levels.append(0.5 + 0.01 * i);
            i0Levels.append(1.0 + 0.02 * i);
        }
        for (int i = 0; i < i1.size(); ++i)
            totalI0.i0.append(i1.at(i)->energy, 2500 + 3 * i);
    }
    ~Stacks()
    {
        deleteFrames(i1);
        deleteFrames(i0);
    }
};

// What the main window would hand the box spectrum for a setting of the test table.
BoxSpectrumSettings settingsFor(Stacks &stacks, int half, const QString &treatment)
{
    BoxSpectrumSettings s;
    s.hw = half;
    s.vw = half;
    if (treatment.contains(QLatin1String("I0")))
        s.useI0 = true;
    if (treatment.contains(QLatin1String("dark"))) {
        s.dark = stacks.dark.get();
        s.i1ExpTime = 40;
        s.i0ExpTime = 20;
        s.i1DarkLevels = &stacks.i1Levels;
        s.i0DarkLevels = &stacks.i0Levels;
    }
    if (treatment.contains(QLatin1String("total")))
        s.totalI0 = &stacks.totalI0;
    if (treatment.contains(QLatin1String("fluo")))
        s.fluo = true;
    return s;
}

double shiftAt(int x, int y)
{
    return 0.25 * x - 0.5 * y;
}

// Bit for bit, NaN included.
bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

bool same(const ElementAnalysis::RowResult &a, const ElementAnalysis::RowResult &b)
{
    return same(a.dMut, b.dMut) && same(a.ratio, b.ratio) && same(a.mutPlus, b.mutPlus)
        && same(a.mutMinus, b.mutMinus) && same(a.edgeDE, b.edgeDE) && same(a.roi, b.roi)
        && same(a.nroi, b.nroi) && same(a.rawDMut, b.rawDMut);
}

bool samePoints(const QVector<QPointF> &a, const QVector<QPointF> &b)
{
    return a.size() == b.size()
        && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QPointF)) == 0;
}

bool sameFit(const LcfResult &a, const LcfResult &b)
{
    return a.produced == b.produced && a.noEdge == b.noEdge && same(a.ratios, b.ratios)
        && same(a.dMuts, b.dMuts) && same(a.z, b.z) && samePoints(a.fitted.points, b.fitted.points)
        && samePoints(
            a.fitted.doubleNormalizedPreBase.points, b.fitted.doubleNormalizedPreBase.points);
}

// The fit in a thread that has fitted nothing before.
LcfResult freshFit(LcfVariant variant, const XafsSpectrum &s,
    const QVector<LcfReferenceSnapshot> &rows, double sE0, double eE0)
{
    LcfResult r;
    std::thread t([&] { r = lcfFit(variant, s, rows, sE0, eE0, SuggestElm(), true); });
    t.join();
    return r;
}

// The residual as the fit defines it, through the fitted curve's own lookups: the sample's
// double-normalised points within the range, the first and last excepted, against the fitted
// curve, relative; a zero value counts 1.
// The fitted curve of r at x as the residual reads it: on the segment a lookup finds, the used
// rows' curves at point a (the curve's points are those of the fit) where x is its energy,
// else their values va + (vb - va) w between points a and b, with w the part of the segment up
// to x, combined with the ratios.
double fittedAt(const LcfResult &r, const QVector<LcfReferenceSnapshot> &rows, double x)
{
    const Spectrum &f = r.fitted;
    const int n = f.size();
    int a = 0;
    if (x >= f.xAt(n - 1)) {
        a = n - 2;
    } else if (x > f.xAt(0)) {
        while (!(f.xAt(a) <= x && x < f.xAt(a + 1)))
            ++a;
    }
    const double xa = f.xAt(a);
    const double xb = f.xAt(a + 1);
    const bool atA = x == xa && std::fabs(xb - xa) > 1e-100;
    const double w = atA ? 0.0 : xa == xb ? 0.5 : (x - xa) / (xb - xa);
    double v = 0;
    int k = 0;
    for (const LcfReferenceSnapshot &row : rows) {
        if (!row.used)
            continue;
        const double ya = row.doubleNormalizedPreBase.valueAt(xa + row.dE);
        const double yb = row.doubleNormalizedPreBase.valueAt(xb + row.dE);
        v += r.ratios.at(k++) * (w == 0 ? ya : ya + (yb - ya) * w);
    }
    return v;
}

double residualOf(const LcfResult &r, const QVector<LcfReferenceSnapshot> &rows,
    const XafsSpectrum &s, double lo, double hi)
{
    const Spectrum &target = s.doubleNormalizedPreBase;
    QVector<double> terms;
    for (int j = 1; j <= target.size() - 2; ++j) {
        const double x = target.xAt(j);
        if (!(lo <= x && x <= hi))
            continue;
        const double y = target.yAt(j);
        const double d = (fittedAt(r, rows, x) - y) / y;
        terms.append(y != 0 ? d * d : 1.0);
    }
    // The fit adds its terms in four partial sums: those of the whole blocks of four points in
    // turn, then one each of the points after them.
    const int count = terms.size();
    const int whole = count - count % 4;
    double lanes[4] = {};
    double tail[4] = {};
    for (int k = 0; k < count; ++k)
        (k < whole ? lanes[k % 4] : tail[k % 4]) += terms[k];
    const double sum = ((lanes[0] + tail[0]) + (lanes[1] + tail[1]))
        + ((lanes[2] + tail[2]) + (lanes[3] + tail[3]));
    return (count > 0 ? sum / count : 0.0) / s.size();
}

// Every box of the grid in walking order, with the shift map's correction.
QVector<RunBox> walk(AnalyzeCond grid)
{
    QVector<RunBox> boxes;
    grid.reset();
    bool first = true;
    do {
        boxes.append({ grid.cx, grid.cy, shiftAt(grid.cx, grid.cy), !first && grid.newRow });
        first = false;
    } while (grid.next());
    return boxes;
}

QVector<ElementAnalysis::RowSettings> elementRows()
{
    ElementAnalysis::RowSettings a;
    a.name = QStringLiteral("A-K");
    a.e0 = 8960;
    a.dE = 10;
    a.thDMut = 0.01;
    a.roiStart = 8970;
    a.roiEnd = 8990;
    ElementAnalysis::RowSettings b = a;
    b.name = QStringLiteral("B-K");
    b.e0 = 9010;
    b.roiStart = 9020;
    b.roiEnd = 9040;
    b.noNeg = false;
    return { a, b };
}

// Plays the main window: batches go out as its signals, replies are kept in arrival order.
class Runner : public QObject
{
    Q_OBJECT

public:
    explicit Runner(AnalyzeProc *worker)
    {
        connect(this, &Runner::analyzeLcfBatch, worker, &AnalyzeProc::analyzeLcfBatch);
        connect(worker, &AnalyzeProc::finishedLcfBatch, this,
            [this](quint64 run, const QVector<LcfBoxResult> &results, double elapsedMs) {
                runs.append(run);
                replies.append(results);
                QVERIFY(elapsedMs >= 0);
            });
    }

    QVector<quint64> runs;
    QVector<QVector<LcfBoxResult>> replies;

Q_SIGNALS:
    void analyzeLcfBatch(LcfBatch batch);
};

} // namespace

class TestBoxBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lcfEqualsOneBoxPath_data();
    void lcfEqualsOneBoxPath();
    void elementsEqualOneBoxPath_data();
    void elementsEqualOneBoxPath();
    void snapshotKeepsItsCopies();
    void boxOutsideImage_data();
    void boxOutsideImage();
    void fitDoesNotDependOnEarlierFits_data();
    void fitDoesNotDependOnEarlierFits();
    void pacerWalksGridInOrder_data();
    void pacerWalksGridInOrder();
    void pacerSizesBatchesByTime_data();
    void pacerSizesBatchesByTime();
    void pacerStopIgnoresOldReplies();
    void workerAnswersBatchWithItsRun();
    void workerAnswersManyBatchesInOrder();
};

void TestBoxBatch::lcfEqualsOneBoxPath_data()
{
    QTest::addColumn<int>("half");
    QTest::addColumn<QString>("treatment");
    QTest::addColumn<int>("variantNo");
    QTest::addColumn<int>("lineType");
    QTest::addColumn<int>("perBatch"); // boxes per batch; 0: the whole walk in one

    QTest::newRow("pixels, LCF") << 0 << "" << int(LcfVariant::Lcf) << 1 << 0;
    QTest::newRow("3 x 3 boxes with I0 and dark, LCF")
        << 1 << "I0 dark" << int(LcfVariant::Lcf) << 1 << 0;
    QTest::newRow("total I0, Victoreen, MLCF") << 1 << "total" << int(LcfVariant::Mlcf) << 0 << 0;
    QTest::newRow("fluorescence, LCF old") << 2 << "fluo" << int(LcfVariant::LcfOld) << 1 << 0;
    // Batches that begin and end within rows: the bands are cut there.
    QTest::newRow("pixels with I0, batches of 4") << 0 << "I0" << int(LcfVariant::Lcf) << 1 << 4;
    QTest::newRow("5 x 5 boxes clipped at the borders, dark, batches of 3")
        << 2 << "I0 dark" << int(LcfVariant::Lcf) << 1 << 3;
    QTest::newRow("boxes wider than the image") << 9 << "I0" << int(LcfVariant::Lcf) << 1 << 5;
    QTest::newRow("I0 used without I0 frames") << 1 << "I0 none" << int(LcfVariant::Lcf) << 1 << 0;
}

void TestBoxBatch::lcfEqualsOneBoxPath()
{
    QFETCH(int, half);
    QFETCH(QString, treatment);
    QFETCH(int, variantNo);
    QFETCH(int, lineType);
    QFETCH(int, perBatch);
    const auto variant = LcfVariant(variantNo);

    Stacks stacks;
    if (treatment.contains(QLatin1String("none")))
        deleteFrames(stacks.i0);
    const BoxSpectrumSettings settings = settingsFor(stacks, half, treatment);
    // The area reaches past the image: the boxes centred at -1 and imageW reach into it and
    // have no spectrum; those centred further out are not walked.
    const AnalyzeCond grid(imageW, imageH, 1, 0, QRectF(-4, 0, imageW + 8, imageH), 1, 1);
    QCOMPARE(grid.columns(), imageW + 7);

    LcfBatch batch;
    batch.run = 3;
    batch.boxes = walk(grid);
    batch.stacks = StackSnapshot::make(stacks.i1, stacks.i0, imageW, imageH, settings);
    batch.norm.lineType = lineType;
    batch.rows = { LcfReferenceSnapshot::of(stacks.refA, true),
        LcfReferenceSnapshot::of(stacks.refB, true) };
    batch.variant = variant;
    batch.sE0 = 8900;
    batch.eE0 = 9080;

    QVector<LcfBoxResult> parallel;
    if (perBatch == 0) {
        parallel = BoxBatch::computeLcf(batch);
    } else {
        for (int from = 0; from < batch.boxes.size(); from += perBatch) {
            LcfBatch part = batch;
            part.boxes = batch.boxes.mid(from, perBatch);
            parallel += BoxBatch::computeLcf(part, from % 2 == 0);
        }
    }
    QCOMPARE(parallel.size(), batch.boxes.size());
    int produced = 0;
    int fitted = 0;
    for (int i = 0; i < batch.boxes.size(); ++i) {
        const RunBox &box = batch.boxes.at(i);
        const XafsSpectrum s(
            BoxSpectrum::spectrumAt(stacks.i1, stacks.i0, imageW, imageH, box.cx, box.cy, settings),
            QStringLiteral("Body-AaP"), lineType, box.dE, SuggestElm());
        const LcfResult expected
            = lcfFit(variant, s, batch.rows, batch.sE0, batch.eE0, SuggestElm(), true);
        const LcfBoxResult &r = parallel.at(i);
        const QByteArray where = QByteArray::number(box.cx) + ", " + QByteArray::number(box.cy);
        QVERIFY2(r.produced == expected.produced, where);
        QVERIFY2(same(r.ratios, expected.ratios), where);
        QVERIFY2(same(r.dMuts, expected.dMuts), where);
        QVERIFY2(same(r.z, expected.z), where);
        produced += r.produced ? 1 : 0;
        fitted += r.produced && r.z > 0 ? 1 : 0;
    }
    // Two columns lie outside the image; the others are real fits, not the no-edge shortcut.
    QCOMPARE(batch.boxes.size(), (imageW + 2) * imageH);
    QCOMPARE(produced, imageW * imageH);
    QCOMPARE(fitted, produced);
}

void TestBoxBatch::elementsEqualOneBoxPath_data()
{
    QTest::addColumn<int>("half");
    QTest::addColumn<QString>("treatment");
    QTest::addColumn<int>("target");

    QTest::newRow("pixels, target A") << 0 << "" << 0;
    QTest::newRow("3 x 3 boxes with I0 and dark, target B") << 1 << "I0 dark" << 1;
    QTest::newRow("total I0, no target row") << 1 << "total" << 5;
}

void TestBoxBatch::elementsEqualOneBoxPath()
{
    QFETCH(int, half);
    QFETCH(QString, treatment);
    QFETCH(int, target);

    Stacks stacks;
    const BoxSpectrumSettings settings = settingsFor(stacks, half, treatment);
    const AnalyzeCond grid(imageW, imageH, 0, 0, QRectF(0, -1, imageW, imageH + 2), 1, 1);

    ElemsBatch batch;
    batch.boxes = walk(grid);
    batch.stacks = StackSnapshot::make(stacks.i1, stacks.i0, imageW, imageH, settings);
    batch.rows = elementRows();
    batch.target = target;
    batch.bg.dMut = 0.05;

    const QVector<ElemsBoxResults> parallel = BoxBatch::computeElems(batch);
    QCOMPARE(parallel.size(), batch.boxes.size());
    int filled = 0;
    for (int i = 0; i < batch.boxes.size(); ++i) {
        const RunBox &box = batch.boxes.at(i);
        const XafsSpectrum s(
            BoxSpectrum::spectrumAt(stacks.i1, stacks.i0, imageW, imageH, box.cx, box.cy, settings),
            QStringLiteral("Body-AaP"), 1, box.dE, SuggestElm());
        const ElemsBoxResults expected = s.isEmpty()
            ? ElemsBoxResults()
            : ElementAnalysis::analyzeSpectrum(s, batch.rows, target, batch.bg);
        const ElemsBoxResults &r = parallel.at(i);
        QCOMPARE(r.size(), expected.size());
        for (int j = 0; j < r.size(); ++j)
            QVERIFY2(same(r.at(j), expected.at(j)),
                qPrintable(QString("box %1, %2, row %3").arg(box.cx).arg(box.cy).arg(j)));
        filled += r.isEmpty() ? 0 : 1;
    }
    QCOMPARE(filled, imageW * imageH);
}

void TestBoxBatch::snapshotKeepsItsCopies()
{
    Stacks stacks;
    QVector<double> i1Levels = stacks.i1Levels;
    QVector<double> i0Levels = stacks.i0Levels;
    auto totalI0 = std::make_unique<XafsSpectrum>(stacks.totalI0);
    BoxSpectrumSettings settings = settingsFor(stacks, 1, "I0 dark total");
    settings.i1DarkLevels = &i1Levels;
    settings.i0DarkLevels = &i0Levels;
    settings.totalI0 = totalI0.get();
    const Spectrum expected
        = BoxSpectrum::spectrumAt(stacks.i1, stacks.i0, imageW, imageH, 3, 2, settings);

    const auto snapshot = StackSnapshot::make(stacks.i1, stacks.i0, imageW, imageH, settings);
    // The main window changes its fields and areas after the run has started.
    i1Levels.fill(100.0);
    i0Levels.clear();
    totalI0.reset();

    Spectrum out;
    out.append(1, 2);
    snapshot->spectrumAt(out, 3, 2);
    QCOMPARE(out.points, expected.points);
}

void TestBoxBatch::boxOutsideImage_data()
{
    QTest::addColumn<int>("cx");
    QTest::addColumn<int>("cy");
    QTest::newRow("left") << -1 << 2;
    QTest::newRow("right") << imageW << 0;
    QTest::newRow("below") << 3 << imageH;
    QTest::newRow("far above") << 2 << -1000;
}

void TestBoxBatch::boxOutsideImage()
{
    QFETCH(int, cx);
    QFETCH(int, cy);
    Stacks stacks;
    const auto snapshot = StackSnapshot::make(
        stacks.i1, stacks.i0, imageW, imageH, settingsFor(stacks, 2, QStringLiteral("I0")));
    const RunBox box { cx, cy, 0.0, false };

    LcfBatch lcf;
    lcf.boxes = { box };
    lcf.stacks = snapshot;
    lcf.rows = { LcfReferenceSnapshot::of(stacks.refA, true),
        LcfReferenceSnapshot::of(stacks.refB, true) };
    const LcfBoxResult r = BoxBatch::lcfBox(lcf, box);
    QVERIFY(!r.produced);
    QVERIFY(r.ratios.isEmpty());
    QCOMPARE(BoxBatch::computeLcf(lcf).size(), 1);
    QVERIFY(!BoxBatch::computeLcf(lcf).at(0).produced);

    ElemsBatch elems;
    elems.boxes = { box };
    elems.stacks = snapshot;
    elems.rows = elementRows();
    QVERIFY(BoxBatch::elemsBox(elems, box).isEmpty());
    const QVector<ElemsBoxResults> all = BoxBatch::computeElems(elems);
    QCOMPARE(all.size(), 1);
    QVERIFY(all.at(0).isEmpty());
}

void TestBoxBatch::fitDoesNotDependOnEarlierFits_data()
{
    QTest::addColumn<int>("variantNo");
    QTest::addColumn<double>("eCorrection"); // of the second sample
    QTest::addColumn<double>("range");

    QTest::newRow("LCF, same energies") << int(LcfVariant::Lcf) << 0.0 << 0.0;
    QTest::newRow("LCF, corrected energies") << int(LcfVariant::Lcf) << 0.7 << 0.0;
    QTest::newRow("MLCF, same energies") << int(LcfVariant::Mlcf) << 0.0 << 0.0;
    QTest::newRow("MLCF, other range") << int(LcfVariant::Mlcf) << 0.0 << 12.0;
    QTest::newRow("LCF old, corrected energies") << int(LcfVariant::LcfOld) << -1.25 << 5.0;
}

// Fits one after another in a thread, as a run's boxes are, give what each gives alone.
void TestBoxBatch::fitDoesNotDependOnEarlierFits()
{
    QFETCH(int, variantNo);
    QFETCH(double, eCorrection);
    QFETCH(double, range);
    const auto variant = LcfVariant(variantNo);

    auto rows = std::make_unique<QVector<LcfReferenceSnapshot>>(
        rowsOf({ 8960, 9000, 9010 }, { 1, 0, 1 }, { 0, 0, 1.5 }));
    const XafsSpectrum first = mixture(variant, *rows, { 0.3, 0, 0.7 });
    XafsSpectrum second = mixture(variant, *rows, { 0.6, 0, 0.5 }, eCorrection, 0.1, 1e-5);
    for (QPointF &p : second.doubleNormalizedPreBase.points)
        p.ry() *= 1 + 0.01 * std::sin(p.x());
    second.doubleNormalizedPreBase.points[7].setY(0);
    // Energies of its own, on the double-normalised curve's points as before.
    for (int i = 0; i < second.size(); i += 10)
        second.points[i].rx() += 0.2;
    const double sE0 = 8900 + range;
    const double eE0 = 9080 - range;

    const LcfResult warm = lcfFit(variant, first, *rows, sE0, eE0, SuggestElm(), true);
    QVERIFY(sameFit(warm, freshFit(variant, first, *rows, sE0, eE0)));
    const LcfResult next = lcfFit(variant, second, *rows, sE0, eE0, SuggestElm(), true);
    QVERIFY(sameFit(next, freshFit(variant, second, *rows, sE0, eE0)));
    // Every used reference covers the range, so the range is the fit's.
    QVERIFY(same(next.z, residualOf(next, *rows, second, sE0, eE0)));
    QVERIFY(next.z > 0);
    const LcfResult values = lcfFitValues(variant, second, *rows, sE0, eE0);
    QVERIFY(values.produced);
    QVERIFY(values.fitted.isEmpty());
    QVERIFY(same(values.ratios, next.ratios));
    QVERIFY(same(values.dMuts, next.dMuts));
    QVERIFY(same(values.z, next.z));

    // Rows of other curves, made where the old ones were freed, are fitted as themselves.
    rows.reset();
    QVector<LcfReferenceSnapshot> other = rowsOf({ 8970, 9000, 9005 }, { 1, 0, 1 }, { 0, 0, 1.5 });
    const LcfResult again = lcfFit(variant, second, other, sE0, eE0, SuggestElm(), true);
    QVERIFY(sameFit(again, freshFit(variant, second, other, sE0, eE0)));
    QVERIFY(!same(again.z, next.z));
    // So are rows whose curve was changed in place.
    other[0].doubleNormalizedPreBase.points[40].ry() += 0.05;
    other[0].doubleNormalizedPostBase.points[40].ry() += 0.05;
    const LcfResult changed = lcfFit(variant, second, other, sE0, eE0, SuggestElm(), true);
    QVERIFY(sameFit(changed, freshFit(variant, second, other, sE0, eE0)));
    QVERIFY(!same(changed.z, again.z));
}

void TestBoxBatch::pacerWalksGridInOrder_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("half");
    QTest::addColumn<double>("msPerBox");
    QTest::addColumn<int>("maxInFlight"); // 0: the pacer's own limit, 2

    QTest::newRow("one box") << QRectF(0, 0, 1, 1) << 0 << 1.0 << 0;
    QTest::newRow("one box outside the area") << QRectF(0, 0, 2, 2) << 3 << 1.0 << 0;
    // Cheap boxes: batches grow to the clamp, and the grid ends inside a batch.
    QTest::newRow("large grid, growing batches") << QRectF(0, 0, 300, 70) << 0 << 1e-4 << 0;
    // Expensive boxes: batches shrink to a single box.
    QTest::newRow("slow boxes, single-box batches") << QRectF(2, 1, 9, 6) << 1 << 50.0 << 0;
    QTest::newRow("batches of about 20") << QRectF(0, 0, 40, 30) << 0 << 1.0 << 0;
    QTest::newRow("area reaching past the image") << QRectF(-20, 990, 60, 30) << 2 << 1.0 << 0;
    // 4 x 10^12 boxes laid, 4 of them over the image's corner.
    QTest::newRow("two million pixels square over a corner")
        << QRectF(-2e6 + 2, -2e6 + 2, 2e6, 2e6) << 0 << 1e-4 << 0;
    // A run on a pool keeps twice its threads' batches in flight.
    QTest::newRow("30 in flight, growing batches") << QRectF(0, 0, 300, 70) << 0 << 1e-4 << 30;
    QTest::newRow("7 in flight, slow boxes") << QRectF(2, 1, 9, 6) << 1 << 50.0 << 7;
    QTest::newRow("one in flight") << QRectF(0, 0, 40, 30) << 0 << 1.0 << 1;
}

void TestBoxBatch::pacerWalksGridInOrder()
{
    QFETCH(QRectF, area);
    QFETCH(int, half);
    QFETCH(double, msPerBox);
    QFETCH(int, maxInFlight);

    const AnalyzeCond grid(1000, 1000, half, half, area, -1, -1);
    const QVector<RunBox> expected = walk(grid);

    BoxRunPacer pacer;
    QCOMPARE(pacer.maxInFlight(), 2);
    if (maxInFlight > 0)
        pacer.setMaxInFlight(maxInFlight);
    const int limit = maxInFlight > 0 ? maxInFlight : 2;
    pacer.start(grid);
    QVERIFY(pacer.running());
    QVERIFY(!pacer.done());
    std::deque<int> sent; // box counts of the batches in flight, oldest first
    QVector<RunBox> got;
    int batches = 0;
    while (!pacer.done()) {
        for (;;) {
            const QVector<RunBox> batch = pacer.nextBatch(shiftAt);
            if (batch.isEmpty())
                break;
            // Near the end each thread (half the batches in flight) still gets a share.
            const int threads = std::max(limit / 2, 1);
            const int remaining = expected.size() - got.size();
            QVERIFY(batch.size() <= (remaining + threads - 1) / threads);
            got += batch;
            sent.push_back(batch.size());
            ++batches;
            QVERIFY(pacer.inFlight() <= limit);
            QCOMPARE(pacer.inFlight(), int(sent.size()));
        }
        // The pacer stops handing out batches only at its limit or at the end of the grid.
        QVERIFY(pacer.inFlight() == limit || got.size() == expected.size());
        QVERIFY(!sent.empty());
        const int count = sent.front();
        sent.pop_front();
        QVERIFY(pacer.replied(pacer.run(), count, count * msPerBox));
    }
    QCOMPARE(pacer.inFlight(), 0);
    QVERIFY(pacer.nextBatch(shiftAt).isEmpty());
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(qint64(got.size()), grid.boxesInImage());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got.at(i).cx, expected.at(i).cx);
        QCOMPARE(got.at(i).cy, expected.at(i).cy);
        QCOMPARE(got.at(i).dE, expected.at(i).dE);
        QCOMPARE(got.at(i).newRow, expected.at(i).newRow);
    }
    if (expected.size() > 16)
        QVERIFY(batches > 2);
}

void TestBoxBatch::pacerSizesBatchesByTime_data()
{
    QTest::addColumn<QVector<double>>("msPerBox"); // of the replies, in turn
    QTest::addColumn<QVector<int>>("sizes"); // of the batches sent, in turn
    QTest::addColumn<int>("maxInFlight"); // 0: the pacer's own limit, 2

    // Two batches of 8 go out before the first reply; each reply sizes the next batch at
    // 20 ms, growing by at most a factor 4.
    QTest::newRow("1 ms per box") << QVector<double> { 1, 1, 1 }
                                  << QVector<int> { 8, 8, 20, 20, 20 } << 0;
    QTest::newRow("cheap: growth limited, then clamped")
        << QVector<double> { 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6 }
        << QVector<int> { 8, 8, 32, 128, 512, 2048, 4096, 4096, 4096 } << 0;
    QTest::newRow("0 ms measured")
        << QVector<double> { 0, 0 } << QVector<int> { 8, 8, 32, 128 } << 0;
    QTest::newRow("slow: one box per batch")
        << QVector<double> { 100, 0.5 } << QVector<int> { 8, 8, 1, 4 } << 0;
    QTest::newRow("2.5 ms per box")
        << QVector<double> { 2.5, 2.5 } << QVector<int> { 8, 8, 8, 8 } << 0;
    // With more in flight, as many first batches go out, then each reply sizes one more.
    QTest::newRow("8 in flight, 1 ms per box")
        << QVector<double> { 1, 1, 1 } << QVector<int> { 8, 8, 8, 8, 8, 8, 8, 8, 20, 20, 20 } << 8;
}

void TestBoxBatch::pacerSizesBatchesByTime()
{
    QFETCH(QVector<double>, msPerBox);
    QFETCH(QVector<int>, sizes);
    QFETCH(int, maxInFlight);

    BoxRunPacer pacer;
    if (maxInFlight > 0)
        pacer.setMaxInFlight(maxInFlight);
    pacer.start(AnalyzeCond(100000, 1000, 0, 0, QRectF(0, 0, 100000, 1000), 1, 1));
    std::deque<int> sent;
    QVector<int> got;
    const auto send = [&] {
        for (QVector<RunBox> b; !(b = pacer.nextBatch({})).isEmpty();) {
            sent.push_back(b.size());
            got.append(b.size());
        }
    };
    send();
    for (double ms : msPerBox) {
        const int count = sent.front();
        sent.pop_front();
        QVERIFY(pacer.replied(pacer.run(), count, count * ms));
        send();
    }
    QCOMPARE(got, sizes);
}

void TestBoxBatch::pacerStopIgnoresOldReplies()
{
    const AnalyzeCond grid(10, 10, 0, 0, QRectF(0, 0, 4, 3), 1, 1);
    BoxRunPacer pacer;
    pacer.start(grid);
    const quint64 first = pacer.run();
    QCOMPARE(pacer.nextBatch({}).size(), 8);
    QCOMPARE(pacer.nextBatch({}).size(), 4);
    QVERIFY(pacer.nextBatch({}).isEmpty());
    pacer.stop();
    QVERIFY(!pacer.running());
    QVERIFY(!pacer.done());
    QVERIFY(pacer.nextBatch({}).isEmpty());
    QCOMPARE(pacer.inFlight(), 2);

    pacer.start(grid);
    QVERIFY(pacer.run() != first);
    // The old run's batches still count: nothing more goes out until one is answered.
    QCOMPARE(pacer.inFlight(), 2);
    QVERIFY(pacer.nextBatch({}).isEmpty());
    QVERIFY(!pacer.replied(first, 8, 1000.0));
    QCOMPARE(pacer.inFlight(), 1);
    const QVector<RunBox> fresh = pacer.nextBatch({});
    QCOMPARE(fresh.size(), 8);
    QCOMPARE(fresh.at(0).cx, 0);
    QCOMPARE(fresh.at(0).cy, 0);
    QVERIFY(!fresh.at(0).newRow);
    QVERIFY(fresh.at(4).newRow);
    QVERIFY(pacer.nextBatch({}).isEmpty());
    QVERIFY(!pacer.replied(first, 4, 1000.0));
    // The old reply that took 250 ms per box has not shrunk the new run's batches.
    const QVector<RunBox> rest = pacer.nextBatch({});
    QCOMPARE(rest.size(), 4);
    QVERIFY(!pacer.done());
    QVERIFY(pacer.replied(pacer.run(), 8, 1.0));
    QVERIFY(!pacer.done());
    QVERIFY(pacer.replied(pacer.run(), 4, 1.0));
    QVERIFY(pacer.done());
    QCOMPARE(pacer.inFlight(), 0);

    // A reply of the stopped run arriving after it ended counts off and is ignored.
    pacer.start(grid);
    QCOMPARE(pacer.nextBatch({}).size(), 8);
    const quint64 third = pacer.run();
    pacer.stop();
    QVERIFY(!pacer.replied(third, 8, 1.0));
    QCOMPARE(pacer.inFlight(), 0);
}

void TestBoxBatch::workerAnswersBatchWithItsRun()
{
    Stacks stacks;
    AnalyzeProcThread owner;
    Runner gui(owner.worker());

    LcfBatch batch;
    batch.run = 41;
    batch.boxes = walk(AnalyzeCond(imageW, imageH, 1, 1, QRectF(0, 0, imageW, imageH), 1, 1));
    batch.stacks = StackSnapshot::make(
        stacks.i1, stacks.i0, imageW, imageH, settingsFor(stacks, 1, QString()));
    batch.rows = { LcfReferenceSnapshot::of(stacks.refA, true),
        LcfReferenceSnapshot::of(stacks.refB, true) };
    LcfBatch empty = batch;
    empty.run = 42;
    empty.boxes.clear();

    LcfBatch last = empty;
    last.run = 43;
    Q_EMIT gui.analyzeLcfBatch(batch);
    Q_EMIT gui.analyzeLcfBatch(empty);
    Q_EMIT gui.analyzeLcfBatch(last);
    // Replies come in the order sent, so a second reply to one of the first two batches would
    // arrive before the last one's.
    QTRY_COMPARE(gui.runs.size(), 3);
    QCOMPARE(gui.runs, QVector<quint64>({ 41, 42, 43 }));
    QVERIFY(gui.replies.at(1).isEmpty());

    const QVector<LcfBoxResult> serial = BoxBatch::computeLcf(batch, false);
    const QVector<LcfBoxResult> &got = gui.replies.at(0);
    QCOMPARE(got.size(), serial.size());
    for (int i = 0; i < got.size(); ++i) {
        QVERIFY(got.at(i).produced);
        QVERIFY(same(got.at(i).ratios, serial.at(i).ratios));
        QVERIFY(same(got.at(i).z, serial.at(i).z));
    }
}

// Batches sent at once are computed side by side; long ones finish after the short ones sent
// behind them, and the replies still come in the order sent, each that of its own batch.
void TestBoxBatch::workerAnswersManyBatchesInOrder()
{
    Stacks stacks;
    AnalyzeProcThread owner;
    Runner gui(owner.worker());

    LcfBatch whole;
    whole.boxes = walk(AnalyzeCond(imageW, imageH, 1, 1, QRectF(-1, 0, imageW + 2, imageH), 1, 1));
    whole.stacks = StackSnapshot::make(
        stacks.i1, stacks.i0, imageW, imageH, settingsFor(stacks, 1, QStringLiteral("I0")));
    whole.rows = { LcfReferenceSnapshot::of(stacks.refA, true),
        LcfReferenceSnapshot::of(stacks.refB, true) };
    QVector<LcfBatch> batches;
    for (int k = 0; k < 40; ++k) {
        LcfBatch b = whole;
        b.run = 100 + quint64(k);
        // Every fifth the whole grid, three times over; the others a few boxes or none.
        if (k % 5 == 0) {
            b.boxes += whole.boxes;
            b.boxes += whole.boxes;
        } else {
            b.boxes = whole.boxes.mid((7 * k) % whole.boxes.size(), k % 4);
        }
        batches.append(b);
    }
    for (const LcfBatch &b : batches)
        Q_EMIT gui.analyzeLcfBatch(b);
    QTRY_COMPARE_WITH_TIMEOUT(gui.runs.size(), batches.size(), 20000);
    for (int k = 0; k < batches.size(); ++k) {
        QCOMPARE(gui.runs.at(k), batches.at(k).run);
        const QVector<LcfBoxResult> serial = BoxBatch::computeLcf(batches.at(k), false);
        const QVector<LcfBoxResult> &got = gui.replies.at(k);
        QCOMPARE(got.size(), serial.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).produced, serial.at(i).produced);
            QVERIFY(same(got.at(i).ratios, serial.at(i).ratios));
            QVERIFY(same(got.at(i).dMuts, serial.at(i).dMuts));
            QVERIFY(same(got.at(i).z, serial.at(i).z));
        }
    }
    // Nothing more comes.
    QTest::qWait(50);
    QCOMPARE(gui.runs.size(), batches.size());
}

QTEST_GUILESS_MAIN(TestBoxBatch)
#include "tst_boxbatch.moc"
