// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/ImgReader.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/FrameFill.h"
#include "acquisition/TiffData.h"

#include <QDebug>
#include <QFile>
#include <QStringList>
#include <QtEndian>

namespace {

// Text after the key up to the next comma or the end of the comment.
QString commentValue(const QString &comment, const QString &key, const QString &def)
{
    // The first match of the key anywhere in the comment counts, case included, so callers pass
    // the key with its equals sign.
    const int at = comment.indexOf(key);
    if (at < 0)
        return def;
    const int start = at + key.size();
    const int comma = comment.indexOf(QLatin1Char(','), start);
    return comment.mid(start, comma < 0 ? -1 : comma - start);
}

// Traced values: "500 us" gives 0.5, "2 s" gives 2000, and a bare "0.1" gives 100.
double imgExposureMs(const QString &comment)
{
    const QStringList words
        = commentValue(comment, QStringLiteral("ExposureTime="), QStringLiteral("0.1"))
              .simplified()
              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A key with nothing after it leaves no words; value(0) is then an empty string, so the
    // exposure becomes 0 and not the 0.1 s default.
    const double x = words.value(0).toDouble();
    if (words.size() < 2)
        return 1000.0 * x;
    const QString &unit = words.at(1);
    if (unit == QLatin1String("us"))
        return x * 0.001;
    if (unit == QLatin1String("s"))
        return x * 1000.0;
    return x;
}

} // namespace

bool readImgFile(TiffData &frame, QFile &file)
{
    // Zeroed because a read of 10 to 39 bytes is accepted: header fields past the end of the data
    // then read as 0. A failed seek counts as -1 bytes and is refused with the short headers.
    uchar head[40] = {};
    const qint64 got = file.seek(0) ? file.read(reinterpret_cast<char *>(head), sizeof head) : -1;
    if (got < 10) {
        qDebug().noquote() << "Error on reading (4)" << frame.fileName;
        return false;
    }
    const int commentBytes = qFromLittleEndian<quint16>(head + 2);
    const int w = qFromLittleEndian<quint16>(head + 4);
    const int h = qFromLittleEndian<quint16>(head + 6);
    frame.originX = qFromLittleEndian<quint16>(head + 8);
    frame.originY = qFromLittleEndian<quint16>(head + 10);

    const QString comment
        = file.seek(64) ? QString::fromLatin1(file.read(commentBytes)) : QString();
    frame.bytesPerPixel
        = commentValue(comment, QStringLiteral("BytesPerPixel="), QStringLiteral("2"))
              .trimmed()
              .toInt();
    frame.exposureTime = imgExposureMs(comment);

    // Only the exact value 4 selects wide samples. The frame keeps the number as parsed, so it can
    // differ from sampleSize, for instance 0 when the text is not a number.
    const bool wide = frame.bytesPerPixel == 4;
    const int sampleSize = wide ? 4 : 2;
    if (w == 0 || h == 0) {
        qDebug().noquote() << "Image without pixels (h,w) =" << h << w << frame.fileName;
        return false;
    }
    // Computed in 64 bits: the largest header, 65535 by 65535 with 4-byte samples, needs about 17
    // GB, which overflows an int.
    const qint64 rowBytes = qint64(w) * sampleSize;
    // The samples follow the comment directly, so a comment of 1000 bytes puts them at offset
    // 1064.
    const qint64 dataStart = 64 + commentBytes;
    auto shortFile = [&]() {
        qDebug().noquote() << "invalid file size. expected (h,w) = " << h << w;
        qDebug().noquote() << (wide ? "Error on reading (2)" : "Error on reading (3)")
                           << frame.fileName;
        return false;
    };
    // A short file is refused before anything is allocated for it.
    if (file.size() < dataStart + rowBytes * h || !file.seek(dataStart))
        return shortFile();

    // Must stay ahead of the reserve below, so that a refused image costs no row list.
    if (!roomForSamples(frame, ".img", w, h, rowBytes * h))
        return false;

    frame.dataType = wide ? TiffData::UInt32 : TiffData::UInt16;
    frame.width = w;
    frame.height = h;
    frame.rows.reserve(size_t(h));
    // Samples are little-endian in the file.
    const int swapBytes = Q_BYTE_ORDER == Q_BIG_ENDIAN ? sampleSize : 1;
    RowReader reader(file, rowBytes);
    const RowMemory memory(h, rowBytes);
    const int rowsRead = reader.read(dataStart, h,
        [&](const char *src) { return appendRowCopy(frame, src, rowBytes, swapBytes); });
    if (rowsRead != h) {
        // The size was right when it was checked: the file was cut meanwhile, a read failed,
        // or the rows found no memory.
        qDebug().noquote() << QStringLiteral(".img not read (%1 at row %2 of %3):")
                                  .arg(reader.failure == RowReader::Failure::NoMemory
                                          ? QStringLiteral("no memory")
                                          : QStringLiteral("the file could not be read"))
                                  .arg(rowsRead)
                                  .arg(h)
                           << frame.fileName;
        qDebug().noquote() << (wide ? "Error on reading (2)" : "Error on reading (3)")
                           << frame.fileName;
        return false;
    }
    // Reached only with all h rows read; the returns of false above leave closing to the caller.
    file.close();

    // The correction needs the complete image, so it comes last; a frame without a list, or with a
    // disabled one, keeps its samples as read.
    if (frame.errPoints && frame.errPoints->enabled())
        frame.correctErrPoints();
    return true;
}
