// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/TiffReader.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/FrameFill.h"
#include "acquisition/TiffData.h"
#include "acquisition/TiffIo.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>

#include <charconv>
#include <memory>

namespace {

// How many times its file size a compressed TIFF may decode to. Deflate stays below 1032:1;
// LZW on a constant image can go further, hence the margin.
constexpr qint64 maxCompressionRatio = 4096;

// The double nearest to the shortest decimal that gives back the float: 1/50 s read as a float
// becomes exactly 0.02 again rather than 0.0199999995.
double asDecimalDouble(float f)
{
    // The shortest decimal of a float needs far fewer than 32 characters; should the conversion
    // fail all the same, d stays the plain widening of f.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, f);
    double d = double(f);
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, d);
    return d;
}

// Lets the library decode row after row straight into the frame's own buffers; it also puts the
// samples into the machine's byte order. Gives the row that failed, or -1 when all are in.
int readScanlines(TiffData &frame, TIFF *tif)
{
    // No RowMemory here: a compressed file may claim far more samples than it holds, and
    // rows are only taken as they decode.
    const tmsize_t lineBytes = frame.scanlineSize;
    for (int r = 0; r < frame.height; ++r) {
        if (!appendRow(frame, lineBytes)
            || TIFFReadScanline(tif, frame.rows.back().get(), uint32_t(r), 0) < 0)
            return r;
        updateRangeOfRow(frame, r);
    }
    return -1;
}

// Reads uncompressed samples from the file itself; the library only supplies the strip offsets.
// Strips that touch are gathered into a run and read together. Gives the row where reading failed,
// or -1. With 100 rows and 8 per strip there are 13 strips, the last of 4 rows.
int readPlainStrips(
    TiffData &frame, TIFF *tif, QFile &file, qint64 fileBytes, uint32_t rowsPerStrip)
{
    const qint64 lineBytes = frame.scanlineSize;
    // The bound keeps the loop moving for a strip height of 0, and turns the tag's default, the
    // largest 32-bit number, into one strip of the whole image.
    const uint32_t perStrip = qBound<uint32_t>(1, rowsPerStrip, uint32_t(frame.height));
    // These bytes bypass the library's decoder, so samples of the other byte order have to be
    // swapped here.
    const int swapBytes = TIFFIsByteSwapped(tif) ? TiffData::bytesPerSample(frame.dataType) : 1;
    RowReader reader(file, lineBytes);
    const RowMemory memory(frame.height, lineBytes);
    // Neighbouring strips usually follow each other in the file; they are read as one run.
    int runFirst = 0;
    int runRows = 0;
    qint64 runOffset = 0;
    auto readRun = [&]() {
        // A short read names its row: a run that starts at row 16 and gives 5 rows failed at row
        // 21.
        const int got = reader.read(runOffset, runRows,
            [&](const char *src) { return appendRowCopy(frame, src, lineBytes, swapBytes); });
        return got == runRows ? -1 : runFirst + got;
    };
    for (int first = 0; first < frame.height; first += int(perStrip)) {
        const uint32_t strip = uint32_t(first) / perStrip;
        const int stripRows = int(qMin<qint64>(perStrip, frame.height - first));
        const qint64 offset = qint64(TIFFGetStrileOffset(tif, strip));
        // The file header lies at offset 0, so no strip can start there. The strip's size is taken
        // from the file size rather than added to the offset, where a huge offset could overflow.
        if (strip >= TIFFNumberOfStrips(tif) || offset <= 0
            || offset > fileBytes - stripRows * lineBytes) {
            // Rows waiting in the run come before this strip, so a failure among them is the one
            // to report.
            const int failed = readRun();
            return failed >= 0 ? failed : first;
        }
        // With 1000 bytes a line, a run of 8 rows at offset 8 ends at 8008, and a strip at 8008
        // joins it.
        if (runRows > 0 && offset == runOffset + runRows * lineBytes) {
            runRows += stripRows;
            continue;
        }
        if (runRows > 0) {
            const int failed = readRun();
            if (failed >= 0)
                return failed;
        }
        runFirst = first;
        runRows = stripRows;
        runOffset = offset;
    }
    // The loop reads a run only when a gap follows it, so the last one is still waiting here.
    return runRows > 0 ? readRun() : -1;
}

} // namespace

// The header's claims are checked before the frame is touched; then come the samples, and the EXIF
// directory last, since reading it replaces the current image directory of the handle.
bool readTiffFile(TiffData &frame, QFile &file)
{
    const qint64 fileBytes = file.size();
    TiffFileInput input { &file, fileBytes, 0 };
    TIFF *tif = openTiffOnFile(frame.fileName, &input);
    if (!tif) {
        // The library does not always say why.
        qDebug().noquote() << "TIFF not read (no readable image directory):" << frame.fileName;
        return false;
    }
    // Declared after input, so that every return closes the handle while input still exists.
    std::unique_ptr<TIFF, void (*)(TIFF *)> closer(tif, TIFFClose);

    uint32_t w = 0;
    uint32_t h = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);

    auto refuse = [&frame](const QString &why) {
        qDebug().noquote() << QStringLiteral("TIFF not read (%1):").arg(why) << frame.fileName;
        return false;
    };
    if (TIFFIsTiled(tif))
        return refuse(QStringLiteral("tiled image"));
    if (samplesPerPixel != 1)
        return refuse(QStringLiteral("%1 samples per pixel").arg(samplesPerPixel));
    TiffData::SampleKind kind = TiffData::NoData;
    if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 8)
        kind = TiffData::UInt8;
    else if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 16)
        kind = TiffData::Tiff16;
    else if (sampleFormat == SAMPLEFORMAT_UINT && bitsPerSample == 32)
        kind = TiffData::UInt32;
    else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 32)
        kind = TiffData::Float32;
    if (kind == TiffData::NoData) {
        static const char *const formats[]
            = { "", "unsigned", "signed", "float", "untyped", "complex signed", "complex float" };
        const char *formatName = sampleFormat < 7 ? formats[sampleFormat] : "unknown";
        return refuse(QStringLiteral("%1-bit %2 samples").arg(bitsPerSample).arg(formatName));
    }

    // The sides first: the product of two 32-bit sides may not fit in 64 bits.
    const bool sidesOk = w > 0 && h > 0 && w <= maxSide && h <= maxSide;
    // A 2048 x 2048 image of 16-bit samples takes 8388608 bytes: uncompressed, the file must be at
    // least that long; compressed, 2048 bytes are enough to pass.
    const qint64 allowed
        = compression == COMPRESSION_NONE ? fileBytes : fileBytes * maxCompressionRatio;
    if (!sidesOk || qint64(w) * h * TiffData::bytesPerSample(kind) > allowed) {
        qDebug().noquote() << QStringLiteral("TIFF not read (%1 x %2 pixels in a file of %3 "
                                             "bytes):")
                                  .arg(w)
                                  .arg(h)
                                  .arg(fileBytes)
                           << frame.fileName;
        return false;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    // A line shorter than the width could not hold its samples; the upper limit lets the size fit
    // the int scanlineSize.
    if (lineBytes < tmsize_t(qint64(w) * TiffData::bytesPerSample(kind)) || lineBytes > (1 << 30))
        return refuse(QStringLiteral("scanline of %1 bytes").arg(qint64(lineBytes)));
    // A compressed strip may unpack to thousands of times its size: the decoded frame must
    // fit in memory before it is decoded.
    if (!roomForSamples(frame, "TIFF", w, h, qint64(lineBytes) * h))
        return false;

    // Both row readers take the height and line size from the frame, so these are set before the
    // first row is read.
    frame.dataType = kind;
    frame.width = int(w);
    frame.height = int(h);
    frame.scanlineSize = int(lineBytes);
    frame.rows.reserve(h);
    // Samples stored with reversed bit order go through the library even when uncompressed,
    // because it turns the bits round.
    const bool plain = compression == COMPRESSION_NONE && fillOrder == FILLORDER_MSB2LSB;
    const int failedRow = plain ? readPlainStrips(frame, tif, file, fileBytes, rowsPerStrip)
                                : readScanlines(frame, tif);
    if (failedRow >= 0) {
        qDebug().noquote() << QStringLiteral("TIFF not read (row %1 of %2):").arg(failedRow).arg(h)
                           << frame.fileName;
        return false;
    }

    double exposureMs = 0.0;
    if (readExifExposureMs(tif, exposureMs))
        frame.exposureTime = exposureMs;
    closer.reset();

    // Waits for the last row, because a bad pixel also takes the mean of neighbours in the row
    // below.
    if (mainErrPoints().enabled())
        frame.correctErrPoints();
    return true;
}

bool readExifExposureMs(TIFF *tif, double &ms)
{
    toff_t exifOffset = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset) && TIFFReadEXIFDirectory(tif, exifOffset)) {
        // Depending on the library's version, rationals come back as float or as double.
        const TIFFField *field = TIFFFieldWithTag(tif, EXIFTAG_EXPOSURETIME);
        // The library writes the value in the size it keeps for this tag, so the variable must
        // match: a double written into a float would overrun it.
        if (field && TIFFFieldSetGetSize(field) == int(sizeof(float))) {
            float seconds = 0.0f;
            if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &seconds)) {
                ms = 1000.0 * asDecimalDouble(seconds);
                return true;
            }
        } else if (field && TIFFFieldSetGetSize(field) == int(sizeof(double))) {
            double seconds = 0.0;
            if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &seconds)) {
                ms = 1000.0 * seconds;
                return true;
            }
        }
    }
    return false;
}
