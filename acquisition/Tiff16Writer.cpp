// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Tiff16Writer.h"

#include "acquisition/TiffIo.h"

#include <QDebug>
#include <QSaveFile>

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// stripSamples(firstRow, rowCount) gives the samples of those rows.
template<class StripSamples>
bool writeStrips(const QString &fileName, int width, int height, StripSamples stripSamples)
{
    // Checked before any output exists, so a refused size leaves a file of that name untouched.
    if (width <= 0 || height <= 0) {
        qDebug().noquote() << QStringLiteral("No TIFF written for an image of %1 x %2 pixels:")
                                  .arg(width)
                                  .arg(height)
                           << fileName;
        return false;
    }
    // Declared before the TIFF handle, so on an early return the handle is closed first, while the
    // buffer it writes to still exists.
    TiffMemoryOutput out;
    std::unique_ptr<TIFF, void (*)(TIFF *)> tif(createTiffInMemory(fileName, &out), TIFFClose);
    if (!tif)
        return false;
    // TIFFSetField takes variable arguments, so the casts fix the type that the library reads for
    // each tag. The chain stops at the first tag refused.
    const bool tagsTaken = TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(width))
        && TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(height))
        && TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE))
        && TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK))
        && TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(width))
        && TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(1))
        && TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(16))
        && TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
        && TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    if (!tagsTaken)
        return false;

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        return false;
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    std::vector<quint16> swapped;
    for (tstrip_t s = 0; s < strips; ++s) {
        const qint64 first = qint64(s) * rowsPerStrip;
        // The last strip may be shorter. An image 100 wide and 250 high has strips of 100 rows:
        // strip 2 starts at row 200 and gets min(100, 50) = 50 rows.
        const int rowCount = int(std::min<qint64>(rowsPerStrip, height - first));
        const quint16 *samples = stripSamples(int(first), rowCount);
        const tmsize_t bytes = TIFFVStripSize(tif.get(), uint32_t(rowCount));
        void *data = const_cast<quint16 *>(samples);
        if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
            // The library swaps the bytes of a little-endian file in place; keep the
            // caller's samples as they are.
            swapped.assign(samples, samples + qint64(rowCount) * width);
            data = swapped.data();
        }
        if (TIFFWriteEncodedStrip(tif.get(), s, data, bytes) < 0)
            return false;
    }
    // Flushed explicitly because TIFFClose returns nothing, so a failure there would go unnoticed.
    if (!TIFFFlush(tif.get()))
        return false;
    // Closes the TIFF before its bytes are taken from the buffer.
    tif.reset();

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Can not open" << fileName;
        return false;
    }
    const qint64 size = qint64(out.bytes.size());
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
    // leaves an existing file as it was.
    if (file.write(out.bytes.data(), size) != size || !file.commit()) {
        qDebug().noquote() << "Error on writing" << fileName;
        return false;
    }
    return true;
}

} // namespace

// The samples must be width × height values, row after row without padding. The offset is computed
// in 64 bits: row 50000 of an image 50000 wide starts at 2,500,000,000, beyond the int range.
bool writeTiff16(const QString &fileName, int width, int height, const quint16 *samples)
{
    if (!samples)
        return false;
    return writeStrips(fileName, width, height,
        [&](int firstRow, int) { return samples + qint64(firstRow) * width; });
}

bool writeConstantTiff16(const QString &fileName, int width, int height, quint16 value)
{
    // One strip's worth of samples serves every strip.
    std::vector<quint16> strip;
    return writeStrips(fileName, width, height, [&](int, int rowCount) {
        const size_t count = size_t(qint64(rowCount) * width);
        // Refilled only when the strip size changes, so at most for the first strip and a shorter
        // last one. For 100 x 250 pixels, strips 0 and 1 share 10000 samples and strip 2 gets
        // 5000. The pointer returned holds until the next call, which is enough as each strip is
        // written before the next is asked for.
        if (strip.size() != count)
            strip.assign(count, value);
        return strip.data();
    });
}
