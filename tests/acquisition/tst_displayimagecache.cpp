// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/DisplayImageCache.h"
#include "acquisition/Tiff16Writer.h"
#include "acquisition/TiffData.h"
#include "gui/ColorScale.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The display bytes a frame shows through the scale, computed pixel by pixel from the values:
// what the loader made for every frame when it read it.
QByteArray referenceBytes(const TiffData &f, const ColorScale &scale)
{
    const QImage::Format fmt = scale.format();
    const int bpp = ColorScale::bytesPerPixel(fmt);
    const int stride = ColorScale::rowStride(fmt, f.width);
    QByteArray bytes(stride * f.height, '\0');
    const double span = f.maxValue - f.minValue;
    for (int y = 0; y < f.height; ++y) {
        auto *out = reinterpret_cast<uchar *>(bytes.data()) + y * stride;
        for (int x = 0; x < f.width; ++x, out += bpp) {
            const double v = f.value(x, y);
            if (std::isnan(v))
                scale.nanBytes(out);
            else
                scale.colourBytes((v - f.minValue) / span, out);
        }
    }
    return bytes;
}

QByteArray bytesOf(const QImage *image)
{
    if (!image)
        return QByteArray();
    return QByteArray(
        reinterpret_cast<const char *>(image->constBits()), int(image->sizeInBytes()));
}

// Samples with a structure that any misplaced pixel or colour shows.
double pattern(int c, int r)
{
    return double((c * 37 + r * 101) % 4093 + ((c + r) % 2) * 20000);
}

// A frame read from a file written by the program's own writer, as the loader reads it.
std::unique_ptr<TiffData> readFrame(const QString &path, const QString &kind, int w, int h)
{
    bool written = false;
    if (kind == QLatin1String("float")) {
        std::vector<float> samples(size_t(w) * size_t(h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                samples[size_t(r) * size_t(w) + size_t(c)] = float(pattern(c, r) / 7.0 - 300.0);
        samples[size_t(w) + 3] = std::numeric_limits<float>::quiet_NaN();
        written = writeTiffFloat(path, w, h, samples.data());
    } else {
        std::vector<quint16> samples(size_t(w) * size_t(h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                samples[size_t(r) * size_t(w) + size_t(c)] = quint16(pattern(c, r));
        written = writeTiff16(path, w, h, samples.data());
    }
    auto frame = std::make_unique<TiffData>();
    if (!written || !frame->readFile(path))
        return nullptr;
    return frame;
}

// A small 16-bit frame of constant samples v, with the range set by two corner pixels.
std::unique_ptr<TiffData> smallFrame(int w, int h, quint16 v)
{
    auto frame = std::make_unique<TiffData>();
    if (!frame->allocateRows(TiffData::UInt16, w, h))
        return nullptr;
    for (int r = 0; r < h; ++r) {
        auto *row = static_cast<quint16 *>(frame->rows[size_t(r)].get());
        for (int c = 0; c < w; ++c)
            row[c] = quint16(v + (c + r) % 3);
    }
    static_cast<quint16 *>(frame->rows[0].get())[0] = 0;
    static_cast<quint16 *>(frame->rows[size_t(h - 1)].get())[w - 1] = 1000;
    frame->updateRange();
    return frame;
}

} // namespace

class TestDisplayImageCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readingMakesNoImage();
    void onDemandImage_data();
    void onDemandImage();
    void keepsWithinBudget_data();
    void keepsWithinBudget();
    void shownFrameKeepsItsImage();
    void followsScaleChanges();
    void framesGoWhileMadeAhead();
    void cacheGoesFirst();

private:
    QTemporaryDir dir;
};

void TestDisplayImageCache::readingMakesNoImage()
{
    ColorScale scale;
    setProgramColorScale(&scale);
    auto frame = readFrame(dir.filePath("plain.tif"), "16-bit", 40, 30);
    setProgramColorScale(nullptr);
    QVERIFY(frame);
    QVERIFY(!frame->image);
    QVERIFY(!frame->imageBuffer);
    QVERIFY(!frame->imageContrast);
}

void TestDisplayImageCache::onDemandImage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("ramp");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<QPoint>("shift");
    QTest::addColumn<bool>("ahead"); // made by the worker, not on demand

    const QSize large(401, 353); // more pixels than twice the 16-bit colour table
    const QSize small(45, 31);
    const int grey = int(ColorScale::Ramp::Grey);
    const int hot = int(ColorScale::Ramp::Hot);
    const int viridis = int(ColorScale::Ramp::Viridis);
    for (const bool ahead : { false, true }) {
        const char *how = ahead ? "ahead" : "now";
        QTest::addRow("16-bit grey, full range, %s", how)
            << "16-bit" << large << grey << 0.0 << 1.0 << QPoint() << ahead;
        QTest::addRow("16-bit grey, handles, shifted, %s", how)
            << "16-bit" << large << grey << 0.15 << 0.7 << QPoint(-7, 12) << ahead;
        QTest::addRow("16-bit hot, crossed handles, %s", how)
            << "16-bit" << large << hot << 0.8 << 0.1 << QPoint(3, -2) << ahead;
        QTest::addRow("16-bit viridis, small, %s", how)
            << "16-bit" << small << viridis << -0.2 << 0.6 << QPoint(2, 1) << ahead;
        QTest::addRow("float grey with a NaN, %s", how)
            << "float" << small << grey << 0.1 << 0.9 << QPoint() << ahead;
        QTest::addRow("float hot with a NaN, shifted, %s", how)
            << "float" << small << hot << 0.0 << 0.5 << QPoint(-1, 0) << ahead;
    }
}

void TestDisplayImageCache::onDemandImage()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(int, ramp);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(QPoint, shift);
    QFETCH(bool, ahead);
    auto frame = readFrame(
        dir.filePath(QString("f-%1.tif").arg(QTest::currentDataTag()).replace(' ', '_')), kind,
        size.width(), size.height());
    QVERIFY(frame);
    ColorScale scale;
    scale.setRamp(ColorScale::Ramp(ramp));
    scale.setHandles(lower, upper);
    frame->cBar = &scale;
    frame->shiftX = shift.x();
    frame->shiftY = shift.y();

    DisplayImageCache cache;
    if (ahead) {
        cache.prefetch({ frame.get() });
        cache.waitForWorker();
    }
    const QImage *image = cache.image(frame.get());
    QVERIFY(image);
    QCOMPARE(cache.madeAhead(), ahead ? 1 : 0);
    QCOMPARE(image->format(), scale.format());
    QCOMPARE(image->size(), size);
    QCOMPARE(image, frame->image.get());
    QCOMPARE(bytesOf(image), referenceBytes(*frame, scale));
    // The same as the frame makes of itself now.
    const QByteArray onDemand = bytesOf(image);
    frame->makeImage();
    QCOMPARE(bytesOf(frame->image.get()), onDemand);
}

void TestDisplayImageCache::keepsWithinBudget_data()
{
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<int>("maxImages"); // the byte budget, in images
    QTest::addColumn<int>("kept");

    QTest::newRow("by frames") << 4 << 100 << 4;
    QTest::newRow("by bytes") << 100 << 3 << 3;
    QTest::newRow("less than one image") << 8 << 0 << 1;
}

void TestDisplayImageCache::keepsWithinBudget()
{
    QFETCH(int, maxFrames);
    QFETCH(int, maxImages);
    QFETCH(int, kept);
    const int w = 64;
    const int h = 48;
    const qint64 imageBytes = qint64(ColorScale::rowStride(QImage::Format_Grayscale8, w)) * h;
    DisplayImageCache cache(maxFrames, maxImages * imageBytes);
    ColorScale scale;
    std::vector<std::unique_ptr<TiffData>> frames;
    for (int k = 0; k < 12; ++k) {
        frames.push_back(smallFrame(w, h, quint16(100 + 50 * k)));
        QVERIFY(frames.back());
        frames.back()->cBar = &scale;
        frames.back()->followScale();
    }
    QByteArray first;
    for (int k = 0; k < 12; ++k) {
        QVERIFY(cache.image(frames[size_t(k)].get()));
        if (k == 0)
            first = bytesOf(frames[0]->image.get());
        QVERIFY(cache.heldFrames() <= kept);
        QVERIFY(cache.heldBytes() <= qMax<qint64>(maxImages, 1) * imageBytes);
        int withImage = 0;
        for (const auto &f : frames)
            withImage += f->image ? 1 : 0;
        QCOMPARE(withImage, qMin(k + 1, kept));
        // The most recent ones keep theirs.
        for (int j = qMax(0, k - kept + 1); j <= k; ++j)
            QVERIFY(frames[size_t(j)]->image);
    }
    QVERIFY(!frames[0]->image);
    // A picture let go comes back as it was, though the scale has moved on since.
    scale.setHandles(0.3, 0.4);
    QCOMPARE(bytesOf(cache.image(frames[0].get())), first);
}

void TestDisplayImageCache::shownFrameKeepsItsImage()
{
    DisplayImageCache cache(2);
    ColorScale scale;
    std::vector<std::unique_ptr<TiffData>> frames;
    for (int k = 0; k < 6; ++k) {
        frames.push_back(smallFrame(20, 10, quint16(10 * k)));
        frames.back()->cBar = &scale;
    }
    QVERIFY(cache.image(frames[0].get()));
    cache.setShown(frames[0].get());
    const QImage *shown = frames[0]->image.get();
    for (int k = 1; k < 6; ++k)
        QVERIFY(cache.image(frames[size_t(k)].get()));
    QCOMPARE(frames[0]->image.get(), shown);
    QVERIFY(frames[5]->image);
    QVERIFY(!frames[3]->image);
    // Made ahead: never at the cost of the shown one.
    cache.prefetch({ frames[1].get(), frames[2].get() });
    cache.waitForWorker();
    QVERIFY(cache.image(frames[1].get()));
    QCOMPARE(frames[0]->image.get(), shown);
    QCOMPARE(cache.madeAhead(), 1);
}

void TestDisplayImageCache::followsScaleChanges()
{
    ColorScale scale;
    auto shown = smallFrame(30, 20, 400);
    auto next = smallFrame(30, 20, 600);
    for (TiffData *f : { shown.get(), next.get() }) {
        f->cBar = &scale;
        f->followScale();
    }
    DisplayImageCache cache;
    QCOMPARE(bytesOf(cache.image(shown.get())), referenceBytes(*shown, scale));
    cache.prefetch({ next.get() });

    // The contrast changes for both (as "Set All" does) while the one asked for ahead is being
    // made: it is thrown away and made again, with the new handles.
    scale.setHandles(0.35, 0.65);
    shown->followScale();
    next->followScale();
    cache.waitForWorker();
    QVERIFY(!next->image);
    QCOMPARE(bytesOf(cache.image(shown.get())), referenceBytes(*shown, scale));
    QCOMPARE(bytesOf(cache.image(next.get())), referenceBytes(*next, scale));
    QCOMPARE(cache.madeAhead(), 0);

    // A frame that forgets its contrast takes the scale's of the moment it is shown.
    scale.setRamp(ColorScale::Ramp::Viridis);
    next->forgetContrast();
    QVERIFY(!next->image);
    scale.setHandles(0.1, 0.9);
    const QImage *image = cache.image(next.get());
    QVERIFY(image);
    QCOMPARE(image->format(), QImage::Format_RGB888);
    QCOMPARE(bytesOf(image), referenceBytes(*next, scale));
    QVERIFY(next->imageContrast == scale.contrast());
    // One that keeps its contrast is not recoloured by a later change.
    const QByteArray before = bytesOf(cache.image(shown.get()));
    scale.setHandles(0.0, 0.2);
    shown->dropImage();
    QCOMPARE(bytesOf(cache.image(shown.get())), before);
}

void TestDisplayImageCache::framesGoWhileMadeAhead()
{
    ColorScale scale;
    DisplayImageCache cache(8, qint64(1) << 30);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<TiffData>> frames;
        QVector<TiffData *> ahead;
        for (int k = 0; k < 8; ++k) {
            frames.push_back(smallFrame(300, 300, quint16(k)));
            frames.back()->cBar = &scale;
            ahead.append(frames.back().get());
        }
        QVERIFY(cache.image(frames[0].get()));
        cache.prefetch(ahead);
        // Some are being made, some wait, some are done: every frame goes at once.
        if (round % 2)
            frames.erase(frames.begin() + 1, frames.end());
        else
            frames[size_t(round % 8)]->clearData();
        frames.clear();
        QCOMPARE(cache.heldFrames(), 0);
    }
    cache.waitForWorker();
    QCOMPARE(cache.heldBytes(), qint64(0));
}

void TestDisplayImageCache::cacheGoesFirst()
{
    ColorScale scale;
    auto frame = smallFrame(30, 20, 5);
    auto ahead = smallFrame(30, 20, 9);
    frame->cBar = &scale;
    ahead->cBar = &scale;
    {
        DisplayImageCache cache;
        QVERIFY(cache.image(frame.get()));
        cache.prefetch({ ahead.get() });
        QCOMPARE(frame->imageCache, &cache);
    }
    // The frames keep what they have and no longer point at the cache.
    QVERIFY(frame->image);
    QCOMPARE(frame->imageCache, nullptr);
    QCOMPARE(ahead->imageCache, nullptr);

    // Nor does a frame asked for ahead whose picture cannot be made after all, nor one
    // without samples.
    auto uncoloured = smallFrame(30, 20, 7);
    uncoloured->cBar = &scale;
    TiffData empty;
    empty.cBar = &scale;
    {
        DisplayImageCache cache;
        cache.prefetch({ uncoloured.get() });
        QCOMPARE(uncoloured->imageCache, &cache);
        uncoloured->cBar = nullptr;
        uncoloured->forgetContrast();
        QVERIFY(!cache.image(uncoloured.get()));
        QVERIFY(!cache.image(&empty));
        QCOMPARE(uncoloured->imageCache, nullptr);
        QCOMPARE(empty.imageCache, nullptr);
    }
}

QTEST_GUILESS_MAIN(TestDisplayImageCache)
#include "tst_displayimagecache.moc"
