// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QVector>

// A curve of (x, y) points: x is the photon energy in eV, y whatever the curve holds.
// Copies share their arrays until one side writes (QVector), so handing a copy to another
// thread is cheap and safe. Lookups assume ascending x but nothing sorts or checks; on
// unsorted or NaN abscissae they still end and return some interpolated value.
// While `shifted` is true every x read by lookups, the normalisation and saving is
// x - `shift`; the stored x never changes and the extremes are those of the stored x.
class Spectrum
{
public:
    Spectrum() = default;

    // Removes all points and resets the extremes; `smoothed` keeps its content until the next
    // smooth(). The capacity is kept when the array is not shared, so refilling a spectrum
    // does not allocate again.
    void clear();
    // Resets the four extremes, not the indices.
    void resetRange();
    inline void append(double x, double y);
    // Room for n points without reallocation.
    void reserve(int n) { points.reserve(n); }

    int size() const { return points.size(); }
    bool isEmpty() const { return points.isEmpty(); }
    // What every reader of x subtracts: `shift` while `shifted`, else 0.
    double xOffset() const { return shifted ? shift : 0.0; }
    // Corrected abscissa of point i (stored x - `shift` while `shifted`).
    double xAt(int i) const { return points.at(i).x() - xOffset(); }
    double yAt(int i) const { return points.at(i).y(); }

    // y at x: linear interpolation, extrapolation along the first or last segment, the mean
    // of two points with equal x; 0 on an empty curve, the single y on a one-point curve.
    double valueAt(double x) const;
    // valueAt for a caller that looks up many x in a row: the search starts at the segment
    // *cursor and leaves the found one there, so ascending queries cost O(1) each. Only for
    // curves whose x never decreases (then the bracketing segment is unique and the result
    // is valueAt's); see isAscending().
    double valueAtNear(double x, int &cursor) const;
    // Whether no x is NaN or smaller than the one before.
    bool isAscending() const;
    // The same lookup over (point x, `smoothed` value); only the points that have a smoothed
    // value take part (smooth() gives every point one).
    double smoothedAt(double x) const;
    // `smoothed` := centred running mean of y over [i - halfWidth, i + halfWidth], cut at the
    // ends. It is a running sum, so one NaN or infinite y spoils the means after it.
    void smooth(int halfWidth);

    // Replaces the points by those of a text file of (x, y) lines; lines with fewer than two
    // items or starting with "#" are skipped, further items ignored, non-numbers read as 0.
    // True when the file opened and gave at least one point. A file that does not fit in
    // memory leaves the curve empty, with a debug line.
    bool readTwoColumnFile(const QString &path);

    // Whether a plot draws this curve among its further spectra.
    bool shown = true;
    QVector<QPointF> points;
    double minX = 1e300;
    double minY = 1e300;
    double maxX = -1e300;
    double maxY = -1e300;
    // Index of the point that last lowered minY (raised maxY); the first of equal values.
    int iMinY = 0;
    int iMaxY = 0;
    QVector<double> smoothed;
    bool shifted = false;
    double shift = 0; // eV

protected:
    // Opens a spectrum text file for reading. Anything but a regular file (a folder, a pipe,
    // a device that never ends) is refused with a debug line, so that a reader cannot hang.
    static bool openText(QFile &file);
    // The lines of an open file from its current position, read in chunks through one
    // buffer. Each line is at most maxLineBytes long: the rest of a longer line is skipped, so
    // a file without line feeds cannot make one huge allocation.
    class LineReader
    {
    public:
        explicit LineReader(QFile &file)
            : file(file)
        { }
        // The next line without its line feed (a carriage return before it stays); false at
        // the end of the file or on a read error.
        bool next(QByteArray &line);

    private:
        bool fill();
        // Well below the size from which the allocator maps a block of its own: a buffer of
        // the line cap's size cost a mapping per line.
        static constexpr int chunkBytes = 64 * 1024;
        QFile &file;
        QByteArray chunk;
        int pos = 0;
        int end = 0;
    };
    // False, with a debug line, once a reader has stored maxFilePoints points: a spectrum has
    // thousands of points, and a QVector cannot hold more than about 134 million.
    bool roomForPoint(const QFile &file) const;
    static constexpr qint64 maxLineBytes = 1 << 20;
    static constexpr int maxFilePoints = 10000000;
    // The items of a line after runs of white space became one blank and the ends were
    // trimmed; none for a blank line.
    static QList<QByteArray> itemsOf(const QByteArray &line);
    // The two-column reading of an open file from its current position. notNumbers, when
    // given, gets the first data line whose energy or value is no number (see
    // describeNotNumbers), and stays empty when every one is.
    bool readTwoColumns(QFile &file, QString *notNumbers = nullptr);
    // "line N: TEXT" for a data line whose items were read as 0 for want of numbers, the
    // text cut to a length a message can show; only the first such line is kept.
    static void describeNotNumbers(QString *into, int lineNo, const QByteArray &line);
};

inline void Spectrum::append(double x, double y)
{
    points.append(QPointF(x, y));
    if (x < minX)
        minX = x;
    if (y < minY) {
        minY = y;
        iMinY = points.size() - 1;
    }
    if (x > maxX)
        maxX = x;
    if (y > maxY) {
        maxY = y;
        iMaxY = points.size() - 1;
    }
}

// Empties a vector without giving its memory back, unless the memory is shared with a copy
// (writing to it would first copy every element).
template<typename T>
void emptyKeepingCapacity(QVector<T> &v)
{
    if (v.isDetached())
        v.clear();
    else
        v = QVector<T>();
}

Q_DECLARE_METATYPE(Spectrum)
