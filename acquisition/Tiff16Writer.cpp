// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Tiff16Writer.h"

#include "acquisition/TiffIo.h"
#include "app/SafeFile.h"

#include <QByteArray>
#include <QDebug>

#include <tiffio.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

// stripSamples(firstRow, rowCount) gives the samples of those rows. Empty when no image can be
// made; fileName names it in the messages.
template<class StripSamples>
QByteArray encodeStrips(const QString &fileName, int width, int height, StripSamples stripSamples)
{
    if (width <= 0 || height <= 0) {
        qDebug().noquote() << QStringLiteral("No TIFF written for an image of %1 x %2 pixels:")
                                  .arg(width)
                                  .arg(height)
                           << fileName;
        return QByteArray();
    }
    TiffMemoryOutput out;
    std::unique_ptr<TIFF, void (*)(TIFF *)> tif(createTiffInMemory(fileName, &out), TIFFClose);
    if (!tif)
        return QByteArray();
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
        return QByteArray();

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        return QByteArray();
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    std::vector<quint16> swapped;
    for (tstrip_t s = 0; s < strips; ++s) {
        const qint64 first = qint64(s) * rowsPerStrip;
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
            return QByteArray();
    }
    if (!TIFFFlush(tif.get()))
        return QByteArray();
    tif.reset();
    if (out.bytes.size() > size_t(std::numeric_limits<int>::max())) {
        qDebug().noquote() << QStringLiteral("No TIFF written for an image of %1 x %2 pixels, "
                                             "too large:")
                                  .arg(width)
                                  .arg(height)
                           << fileName;
        return QByteArray();
    }
    return QByteArray(out.bytes.data(), int(out.bytes.size()));
}

} // namespace

QByteArray tiff16Bytes(const QString &fileName, int width, int height, const quint16 *samples)
{
    if (!samples)
        return QByteArray();
    return encodeStrips(fileName, width, height,
        [&](int firstRow, int) { return samples + qint64(firstRow) * width; });
}

QByteArray constantTiff16Bytes(const QString &fileName, int width, int height, quint16 value)
{
    // One strip's worth of samples serves every strip.
    std::vector<quint16> strip;
    return encodeStrips(fileName, width, height, [&](int, int rowCount) {
        const size_t count = size_t(qint64(rowCount) * width);
        if (strip.size() != count)
            strip.assign(count, value);
        return strip.data();
    });
}

bool writeTiff16(const QString &fileName, int width, int height, const quint16 *samples)
{
    const QByteArray bytes = tiff16Bytes(fileName, width, height, samples);
    return !bytes.isEmpty() && SafeFile::writeWhole(fileName, bytes);
}

bool writeConstantTiff16(const QString &fileName, int width, int height, quint16 value)
{
    const QByteArray bytes = constantTiff16Bytes(fileName, width, height, value);
    return !bytes.isEmpty() && SafeFile::writeWhole(fileName, bytes);
}
