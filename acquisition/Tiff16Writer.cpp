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

// What varies between the files written: the sample type and the strip layout.
struct SampleLayout
{
    uint16_t bits;
    uint16_t format; // SAMPLEFORMAT_UINT or SAMPLEFORMAT_IEEEFP
    uint32_t rowsPerStrip;
};

// The strips of a float image: 64 KiB or a row, whichever is larger, as readers expect of a
// file not written in one strip.
uint32_t floatRowsPerStrip(int width)
{
    const qint64 rowBytes = qint64(width) * 4;
    return uint32_t(qMax<qint64>(1, (qint64(64) << 10) / qMax<qint64>(1, rowBytes)));
}

// stripSamples(firstRow, rowCount) gives the samples of those rows, of layout.bits bits each.
// Empty when no image can be made; fileName names it in the messages. A description, when
// given, is the ImageDescription tag.
template<class Sample, class StripSamples>
QByteArray encodeStrips(const QString &fileName, int width, int height, const SampleLayout &layout,
    const QByteArray &description, StripSamples stripSamples)
{
    static_assert(sizeof(Sample) == 2 || sizeof(Sample) == 4, "16- or 32-bit samples");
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
    bool tagsTaken = TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(width))
        && TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(height))
        && TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE))
        && TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK))
        && TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip)
        && TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(1))
        && TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, layout.bits)
        && TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG))
        && TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    // The 16-bit files keep the tags they always had: unsigned is the default.
    if (tagsTaken && layout.format != SAMPLEFORMAT_UINT)
        tagsTaken = TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, layout.format);
    if (tagsTaken && !description.isEmpty())
        tagsTaken = TIFFSetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, description.constData());
    if (!tagsTaken)
        return QByteArray();

    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0)
        return QByteArray();
    const tstrip_t strips = TIFFNumberOfStrips(tif.get());
    std::vector<Sample> swapped;
    for (tstrip_t s = 0; s < strips; ++s) {
        const qint64 first = qint64(s) * rowsPerStrip;
        const int rowCount = int(std::min<qint64>(rowsPerStrip, height - first));
        const Sample *samples = stripSamples(int(first), rowCount);
        const tmsize_t bytes = TIFFVStripSize(tif.get(), uint32_t(rowCount));
        void *data = const_cast<Sample *>(samples);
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

// Rows per strip is the width, as the 16-bit files have always been written.
SampleLayout levels16(int width)
{
    return { 16, SAMPLEFORMAT_UINT, uint32_t(qMax(width, 1)) };
}

bool saveWhole(const QString &fileName, const QByteArray &bytes, QString *why)
{
    if (bytes.isEmpty()) {
        if (why)
            *why = QStringLiteral("no TIFF image could be made");
        return false;
    }
    return SafeFile::writeWhole(fileName, bytes, why);
}

} // namespace

QByteArray tiff16Bytes(const QString &fileName, int width, int height, const quint16 *samples,
    const QByteArray &description)
{
    if (!samples)
        return QByteArray();
    return encodeStrips<quint16>(fileName, width, height, levels16(width), description,
        [&](int firstRow, int) { return samples + qint64(firstRow) * width; });
}

QByteArray constantTiff16Bytes(const QString &fileName, int width, int height, quint16 value)
{
    // One strip's worth of samples serves every strip.
    std::vector<quint16> strip;
    return encodeStrips<quint16>(
        fileName, width, height, levels16(width), QByteArray(), [&](int, int rowCount) {
            const size_t count = size_t(qint64(rowCount) * width);
            if (strip.size() != count)
                strip.assign(count, value);
            return strip.data();
        });
}

QByteArray tiffFloatBytes(const QString &fileName, int width, int height, const float *samples,
    const QByteArray &description)
{
    static_assert(sizeof(float) == 4, "IEEE single precision");
    if (!samples)
        return QByteArray();
    const SampleLayout layout { 32, SAMPLEFORMAT_IEEEFP, floatRowsPerStrip(width) };
    return encodeStrips<float>(fileName, width, height, layout, description,
        [&](int firstRow, int) { return samples + qint64(firstRow) * width; });
}

bool writeTiff16(const QString &fileName, int width, int height, const quint16 *samples,
    const QByteArray &description, QString *why)
{
    return saveWhole(fileName, tiff16Bytes(fileName, width, height, samples, description), why);
}

bool writeConstantTiff16(const QString &fileName, int width, int height, quint16 value)
{
    return saveWhole(fileName, constantTiff16Bytes(fileName, width, height, value), nullptr);
}

bool writeTiffFloat(const QString &fileName, int width, int height, const float *samples,
    const QByteArray &description, QString *why)
{
    return saveWhole(fileName, tiffFloatBytes(fileName, width, height, samples, description), why);
}
