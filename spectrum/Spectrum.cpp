// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/Spectrum.h"

#include "spectrum/SegmentSearch.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

double interpolate(double xa, double ya, double xb, double yb, double x)
{
    if (xa == xb)
        return (ya + yb) / 2;
    return ya + (yb - ya) / (xb - xa) * (x - xa);
}

// The lookup of valueAt over n points whose x is p[i].x() - offset and whose y is y(i).
// The bisection keeps lo < mid < hi while hi - lo >= 2, so it ends after about log2(n) steps
// whatever the abscissae are (unsorted, NaN).
template<typename YOf>
double lookup(const QPointF *p, int n, double offset, double x, YOf y)
{
    if (n <= 0)
        return 0;
    if (n == 1)
        return y(0);
    if (x <= p[0].x() - offset)
        return interpolate(p[0].x() - offset, y(0), p[1].x() - offset, y(1), x);
    if (x >= p[n - 1].x() - offset)
        return interpolate(p[n - 2].x() - offset, y(n - 2), p[n - 1].x() - offset, y(n - 1), x);
    int lo = 0;
    int hi = n - 1;
    int mid = hi / 2;
    do {
        if (x < p[mid].x() - offset)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    } while (lo < hi - 1);
    return interpolate(p[lo].x() - offset, y(lo), p[hi].x() - offset, y(hi), x);
}

} // namespace

void Spectrum::clear()
{
    emptyKeepingCapacity(points);
    resetRange();
}

void Spectrum::resetRange()
{
    minX = 1e300;
    minY = 1e300;
    maxX = -1e300;
    maxY = -1e300;
}

double Spectrum::valueAt(double x) const
{
    const QPointF *p = points.constData();
    return lookup(p, points.size(), xOffset(), x, [p](int i) { return p[i].y(); });
}

double Spectrum::valueAtNear(double x, int &cursor) const
{
    const int n = points.size();
    const QPointF *p = points.constData();
    const double offset = xOffset();
    if (n <= 1 || std::isnan(x) || x <= p[0].x() - offset || x >= p[n - 1].x() - offset)
        return valueAt(x);
    // Here x'_0 < x < x'_(n-1).
    const int lo = segmentFrom([p, offset](int i) { return p[i].x() - offset; }, n, x, cursor);
    cursor = lo;
    return interpolate(p[lo].x() - offset, p[lo].y(), p[lo + 1].x() - offset, p[lo + 1].y(), x);
}

bool Spectrum::isAscending() const
{
    const int n = points.size();
    const QPointF *p = points.constData();
    for (int i = 0; i < n; ++i) {
        if (std::isnan(p[i].x()) || (i > 0 && p[i].x() < p[i - 1].x()))
            return false;
    }
    return true;
}

double Spectrum::smoothedAt(double x) const
{
    const double *s = smoothed.constData();
    return lookup(points.constData(), std::min(points.size(), smoothed.size()), xOffset(), x,
        [s](int i) { return s[i]; });
}

void Spectrum::smooth(int halfWidth)
{
    const int n = points.size();
    smoothed.resize(n);
    double *out = smoothed.data();
    if (halfWidth < 0) {
        // Every window is empty.
        std::fill(out, out + n, 0.0);
        return;
    }
    const QPointF *p = points.constData();
    // A half width beyond the curve covers the same points as one of n; clamping it keeps
    // i + h from overflowing.
    const int h = std::min(halfWidth, n);
    double sum = 0;
    int count = 0;
    for (int i = 0; i < h; ++i) {
        sum += p[i].y();
        ++count;
    }
    // Point i adds y[i + h] while i + h < n, then drops y[i - h - 1] once i > h. The loops
    // below split the points where these two tests change, so that the middle one (every
    // point of a long curve, window 2h + 1) tests nothing; the additions and subtractions are
    // those of one loop with both tests, in the same order.
    const int addEnd = n - h;
    const int dropStart = h + 1;
    int i = 0;
    for (; i < std::min(addEnd, dropStart); ++i) {
        sum += p[i + h].y();
        ++count;
        out[i] = sum / count;
    }
    if (addEnd > dropStart) {
        // count is 2h + 1 here. Where the processor has packed divisions, two means take one
        // instruction (the same correctly rounded quotients as two divisions).
#ifdef __SSE2__
        const __m128d counts = _mm_set1_pd(count);
        for (; i + 1 < addEnd; i += 2) {
            sum += p[i + h].y();
            sum -= p[i - h - 1].y();
            const double first = sum;
            sum += p[i + 1 + h].y();
            sum -= p[i - h].y();
            _mm_storeu_pd(out + i, _mm_div_pd(_mm_set_pd(sum, first), counts));
        }
#endif
        for (; i < addEnd; ++i) {
            sum += p[i + h].y();
            sum -= p[i - h - 1].y();
            out[i] = sum / count;
        }
    } else {
        for (; i < std::min(dropStart, n); ++i)
            out[i] = count > 0 ? sum / count : 0.0;
    }
    for (; i < n; ++i) {
        sum -= p[i - h - 1].y();
        --count;
        out[i] = count > 0 ? sum / count : 0.0;
    }
}

bool Spectrum::openText(QFile &file)
{
    const QFileInfo info(file.fileName());
    if (info.exists() && !info.isFile()) {
        qDebug().noquote() << QStringLiteral("Spectrum file not read (not a regular file): %1")
                                  .arg(file.fileName());
        return false;
    }
    return file.open(QIODevice::ReadOnly);
}

bool Spectrum::LineReader::fill()
{
    if (chunk.isEmpty())
        chunk.resize(chunkBytes);
    const qint64 got = file.read(chunk.data(), chunk.size());
    pos = 0;
    end = got > 0 ? int(got) : 0;
    return end > 0;
}

bool Spectrum::LineReader::next(QByteArray &line)
{
    line.clear();
    bool any = false;
    for (;;) {
        if (pos == end && !fill())
            return any;
        any = true;
        const char *begin = chunk.constData() + pos;
        const char *stop = chunk.constData() + end;
        const auto *feed
            = static_cast<const char *>(std::memchr(begin, '\n', size_t(stop - begin)));
        const char *lineEnd = feed ? feed : stop;
        const qint64 room = maxLineBytes - line.size();
        if (room > 0)
            line.append(begin, int(qMin<qint64>(room, lineEnd - begin)));
        pos = int((feed ? feed + 1 : stop) - chunk.constData());
        if (feed)
            return true;
    }
}

bool Spectrum::roomForPoint(const QFile &file) const
{
    if (points.size() < maxFilePoints)
        return true;
    qDebug().noquote() << QStringLiteral("Spectrum file read up to its first %1 points only: %2")
                              .arg(maxFilePoints)
                              .arg(file.fileName());
    return false;
}

QList<QByteArray> Spectrum::itemsOf(const QByteArray &line)
{
    const QByteArray simple = line.simplified();
    if (simple.isEmpty())
        return {};
    return simple.split(' ');
}

bool Spectrum::readTwoColumnFile(const QString &path)
{
    clear();
    try {
        QFile file(path);
        return openText(file) && readTwoColumns(file);
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << path;
        clear();
        return false;
    }
}

void Spectrum::describeNotNumbers(QString *into, int lineNo, const QByteArray &line)
{
    if (!into || !into->isEmpty())
        return;
    constexpr int shownBytes = 60;
    QByteArray shown = line.simplified();
    if (shown.size() > shownBytes)
        shown = shown.left(shownBytes) + "...";
    *into = QStringLiteral("line %1: \"%2\"").arg(lineNo).arg(QString::fromUtf8(shown));
}

bool Spectrum::readTwoColumns(QFile &file, QString *notNumbers)
{
    LineReader lines(file);
    QByteArray line;
    int lineNo = 0;
    while (lines.next(line)) {
        ++lineNo;
        const QList<QByteArray> items = itemsOf(line);
        if (items.size() < 2 || items.at(0).startsWith('#'))
            continue;
        if (!roomForPoint(file))
            break;
        bool xOk = false;
        bool yOk = false;
        append(items.at(0).toDouble(&xOk), items.at(1).toDouble(&yOk));
        if (!(xOk && yOk))
            describeNotNumbers(notNumbers, lineNo, line);
    }
    return !points.isEmpty();
}
