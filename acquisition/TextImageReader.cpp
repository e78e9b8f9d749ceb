// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/TextImageReader.h"

#include "acquisition/FrameFill.h"
#include "acquisition/TiffData.h"
#include "app/ParamList.h"

#include <QDebug>
#include <QFile>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The third blank-separated item of a line of plain ASCII without quotes, as [begin, end).
void thirdItem(const char *p, const char *end, const char *&itemBegin, const char *&itemEnd)
{
    itemBegin = itemEnd = end;
    for (int k = 0; k < 3; ++k) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return;
        const char *start = p;
        while (p < end && !isBlank(*p))
            ++p;
        if (k == 2) {
            itemBegin = start;
            itemEnd = p;
        }
    }
}

// A whole item read as a finite number; anything else is 0.
double numberOf(const char *begin, const char *end)
{
    if (begin < end && *begin == '+')
        ++begin;
    double v = 0.0;
    const auto result = std::from_chars(begin, end, v);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
        return 0.0;
    return v;
}

// The third item of a data line of the text format. Lines with quotes or non-ASCII bytes take
// the configuration file's item rules in full; all others are split in place without
// allocating.
double textSample(const char *begin, const char *end)
{
    bool plain = true;
    for (const char *p = begin; p < end && plain; ++p)
        plain = *p != '"' && uchar(*p) < 0x80;
    if (plain) {
        const char *itemBegin;
        const char *itemEnd;
        thirdItem(begin, end, itemBegin, itemEnd);
        return numberOf(itemBegin, itemEnd);
    }
    const QString line = QString::fromLocal8Bit(begin, int(end - begin));
    QString item;
    int next = 0;
    for (int k = 0; k < 3; ++k)
        next = ParamList::takeFirstItem(line, next, item);
    const QByteArray bytes = item.toLatin1();
    return numberOf(bytes.constData(), bytes.constData() + bytes.size());
}

// Lines of an open file without their terminators ("\n" or "\r\n"), read through one
// buffer of a few MiB, so that a file of any size costs no more memory than that. A line is
// cut at maxLine bytes, the rest of it skipped: no line of the format comes near.
class LineReader
{
public:
    explicit LineReader(QFile &file)
        : file(file)
    { }

    // The next line, valid until the next call; false at the end of the file.
    bool next(const char *&lineBegin, const char *&lineEnd)
    {
        for (;;) {
            if (skipRest) {
                // The rest of a cut line, up to its end.
                const int nl = buffer.indexOf('\n', pos);
                pos = nl < 0 ? buffer.size() : nl + 1;
                skipRest = nl < 0 && !atEnd;
                if (skipRest) {
                    refill();
                    continue;
                }
            }
            const char *data = buffer.constData();
            const void *nl = std::memchr(data + pos, '\n', size_t(buffer.size() - pos));
            if (nl || atEnd || buffer.size() - pos >= maxLine) {
                if (!nl && pos >= buffer.size())
                    return false;
                lineBegin = data + pos;
                lineEnd = nl ? static_cast<const char *>(nl)
                             : data + qMin<qint64>(buffer.size(), pos + maxLine);
                pos = int(lineEnd - data) + (nl ? 1 : 0);
                if (!nl && !atEnd)
                    skipRest = true;
                if (lineEnd > lineBegin && lineEnd[-1] == '\r')
                    --lineEnd;
                return true;
            }
            refill();
        }
    }

private:
    void refill()
    {
        buffer.remove(0, pos);
        pos = 0;
        const int before = buffer.size();
        buffer.resize(before + chunkBytes);
        const qint64 got = file.read(buffer.data() + before, chunkBytes);
        buffer.resize(before + int(qMax<qint64>(0, got)));
        if (got <= 0)
            atEnd = true;
    }

    static constexpr int chunkBytes = 1 << 20;
    static constexpr int maxLine = 1 << 20;
    QFile &file;
    QByteArray buffer;
    int pos = 0;
    bool atEnd = false;
    bool skipRest = false;
};

} // namespace

bool readTextImageFile(TiffData &frame, QFile &file)
{
    if (!file.seek(0))
        return false;
    const qint64 fileBytes = file.size();
    LineReader lines(file);

    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
    const char *lineBegin = nullptr;
    const char *lineEnd = nullptr;
    bool haveDataLine = false;
    while (lines.next(lineBegin, lineEnd)) {
        const QString line = QString::fromLocal8Bit(lineBegin, int(lineEnd - lineBegin));
        QString items[4];
        int next = 0;
        for (QString &item : items)
            next = ParamList::takeFirstItem(line, next, item);
        if (!items[0].startsWith(QLatin1Char('#'))) {
            haveDataLine = true;
            break;
        }
        qDebug().noquote() << "ksv" << items[1] << items[2] << items[3];
        const QString key = items[1].toUpper();
        const int v = truncatedInt(items[3].toDouble());
        if (key == QLatin1String("RANGE_X0"))
            x0 = v;
        else if (key == QLatin1String("RANGE_X1"))
            x1 = v;
        else if (key == QLatin1String("RANGE_Y0"))
            y0 = v;
        else if (key == QLatin1String("RANGE_Y1"))
            y1 = v;
    }
    const qint64 w = qint64(x1) - x0;
    const qint64 h = qint64(y1) - y0;
    qDebug().noquote() << "rrr" << x0 << x1 << y0 << y1 << w << h;
    if (w < 1 || h < 1) {
        qDebug().noquote() << QStringLiteral("Text image not read (no pixels in the range X %1 to "
                                             "%2, Y %3 to %4):")
                                  .arg(x0)
                                  .arg(x1)
                                  .arg(y0)
                                  .arg(y1)
                           << frame.fileName;
        return false;
    }
    // Every pixel takes a line of three items, so a real file is larger than its 32-bit
    // samples; a range that claims more pixels is not allocated. The sides are checked first,
    // as the product of two sides near the int limit does not fit in 64 bits.
    if (w > maxSide || h > maxSide || w * h * 4 > fileBytes) {
        qDebug().noquote() << QStringLiteral("Text image not read (%1 x %2 pixels in a file of "
                                             "%3 bytes):")
                                  .arg(w)
                                  .arg(h)
                                  .arg(fileBytes)
                           << frame.fileName;
        return false;
    }
    if (!roomForSamples(frame, "Text image", w, h, w * h * 4))
        return false;

    frame.dataType = TiffData::Float32;
    frame.width = int(w);
    frame.height = int(h);
    frame.rows.reserve(size_t(h));
    const RowMemory memory(h, w * 4);
    for (int r = 0; r < frame.height; ++r) {
        if (!appendRow(frame, w * 4))
            return false;
        float *row = static_cast<float *>(frame.rows.back().get());
        for (int c = 0; c < frame.width; ++c) {
            // The line that ended the header is the first pixel; an exhausted file gives 0.
            double v = 0.0;
            if (haveDataLine) {
                v = textSample(lineBegin, lineEnd);
                haveDataLine = lines.next(lineBegin, lineEnd);
            }
            const double scaled = v * 500.0;
            row[c] = scaled < 0.0 ? 0.0f : float(scaled);
        }
        updateRangeOfRow(frame, r);
    }
    return true;
}
