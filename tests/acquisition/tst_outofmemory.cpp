// SPDX-License-Identifier: GPL-3.0-or-later
// A frame whose header passes every size check but whose rows do not fit in memory: the read
// fails like any other instead of ending the program. Memory runs out on request only: this
// executable's operator new refuses large blocks while a test asks it to, which is why the
// test has an executable of its own.
#include "acquisition/Tiff16Writer.h"
#include "acquisition/TiffData.h"
#include "common/MessageCapture.h"
#include "gui/ColorScale.h"

#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Blocks of this many bytes or more are refused; 0: none.
std::atomic<std::size_t> refuseFrom { 0 };

// Refuses large blocks for its lifetime.
struct LargeBlocksRefused
{
    explicit LargeBlocksRefused(std::size_t bytes) { refuseFrom = bytes; }
    ~LargeBlocksRefused() { refuseFrom = 0; }
    LargeBlocksRefused(const LargeBlocksRefused &) = delete;
    LargeBlocksRefused &operator=(const LargeBlocksRefused &) = delete;
};

// A deflate-compressed 8-bit TIFF of 1 x 2^24 pixels in one strip of 4096 bytes. Compressed
// strips may expand 4096-fold, so the reader accepts the size and takes room for 2^24 rows.
bool tallCompressedTiff(const QString &path)
{
    TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "wl");
    if (!tif)
        return false;
    const uint32_t rows = 1u << 24;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(1));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    QByteArray strip(4096, '\0');
    const bool ok = TIFFWriteRawStrip(tif, 0, strip.data(), strip.size()) == strip.size();
    TIFFClose(tif);
    return ok;
}

} // namespace

void *operator new(std::size_t size)
{
    const std::size_t limit = refuseFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

class TestOutOfMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frameRowsDoNotFit();
};

void TestOutOfMemory::frameRowsDoNotFit()
{
    QTemporaryDir tmp;
    const QString small = tmp.filePath(QStringLiteral("small.tif"));
    const quint16 samples[] = { 1, 2, 3, 4 };
    QVERIFY(writeTiff16(small, 2, 2, samples));
    const QString tall = tmp.filePath(QStringLiteral("tall.tif"));
    QVERIFY(tallCompressedTiff(tall));

    ColorScale scale;
    TiffData frame;
    frame.cBar = &scale;
    QVERIFY(frame.readFile(small));
    {
        // The table of 2^24 row pointers alone is 128 MiB.
        const LargeBlocksRefused refused(64 << 20);
        MessageCapture capture;
        QVERIFY(!frame.readFile(tall));
        QCOMPARE(capture.messages(), QStringList { "Out of memory reading " + tall });
    }
    QVERIFY(frame.rows.empty());
    QCOMPARE(int(frame.dataType), int(TiffData::NoData));
    QCOMPARE(frame.width, 0);
    QVERIFY(!frame.image);
    // Nothing is left behind that spoils the next read.
    QVERIFY(frame.readFile(small));
    QCOMPARE(frame.value(1, 1), 4.0);
}

QTEST_GUILESS_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
