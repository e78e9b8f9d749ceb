// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/ShiftTable.h"

#include "alignment/ProcImage.h"
#include "app/NumberFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace ShiftTable {

// Turns shift rows into text and back, and moves that text to and from disk. On the way out, write
// passes the text from format to saveWhole; on the way in, read checks the kind and size of the
// file before parse checks its content against the stack. The two directions share the header and
// the order of the five fields, so a change to format needs the matching change in parse. Inner
// helpers report a bare reason, to which write and read add the path.
const char *const header = "# frame energy_eV dx dy score";

namespace {

// The whole file through a temporary one, renamed only when every byte is written.
bool saveWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    // A short write counts as a failure, and so does the -1 that QSaveFile returns on error.
    if (file.write(bytes) != bytes.size()) {
        *why = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The rename to the final name happens here; a QSaveFile destroyed without a commit discards
    // what was written.
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

// A line of a legitimate table is some 60 characters; a file much larger than the table of the
// stack is refused before it is read.
constexpr qint64 maxLineBytes = 256;

// Returns false in every case, so that a check in parse can set the reason and leave in one
// statement.
bool lineError(QString *why, int line, const QString &what)
{
    *why = QStringLiteral("line %1: %2").arg(line).arg(what);
    return false;
}

// The whole text must be a decimal int: "1.5" or a number beyond the int range fails. value is
// overwritten with 0 even then.
bool wholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

bool finiteNumber(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

bool parse(const QByteArray &bytes, const QVector<Frame> &frames, QVector<Row> &rows, QString *why)
{
    // A final newline leaves an empty last item, which the loop skips like other blank lines.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || QString::fromLatin1(lines.first()).trimmed() != QLatin1String(header))
        return lineError(why, 1,
            QStringLiteral("not a shifts table (the first line is not \"%1\")")
                .arg(QLatin1String(header)));
    QVector<Row> read;
    read.reserve(frames.size());
    for (int i = 1; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString line = QString::fromLatin1(lines.at(i)).trimmed();
        if (line.isEmpty())
            continue;
        // Checked before the row is parsed, so that frames.at(expected) below stays in range.
        if (read.size() == frames.size())
            return lineError(why, lineNo,
                QStringLiteral("more lines than the stack has frames (%1)").arg(frames.size()));
        const QStringList items = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (items.size() != 5)
            return lineError(why, lineNo,
                QStringLiteral("%1 fields where frame, energy, dx, dy and score are expected")
                    .arg(items.size()));
        Row r;
        // Counts accepted rows, not lines, so blank lines do not disturb the numbering.
        const int expected = read.size();
        if (!wholeNumber(items.at(0), r.frame) || r.frame != expected)
            return lineError(why, lineNo,
                QStringLiteral("frame \"%1\" where frame %2 is expected")
                    .arg(items.at(0))
                    .arg(expected));
        const Frame &f = frames.at(expected);
        // For a frame at 7112.346 eV the tolerance below is about 0.0356 eV, so 7112.35 in the
        // table passes.
        if (!finiteNumber(items.at(1), r.energy))
            return lineError(
                why, lineNo, QStringLiteral("energy \"%1\" is not a number").arg(items.at(1)));
        // Written with 6 significant digits: half a unit of the sixth digit at most.
        if (std::abs(r.energy - f.energy) > 5e-6 * std::abs(f.energy) + 1e-9)
            return lineError(why, lineNo,
                QStringLiteral("energy %1 eV, but frame %2 of the stack has %3 eV: a table of "
                               "another stack")
                    .arg(items.at(1))
                    .arg(expected)
                    .arg(sixDigits(f.energy)));
        if (!wholeNumber(items.at(2), r.dx) || !wholeNumber(items.at(3), r.dy))
            return lineError(why, lineNo,
                QStringLiteral("shift \"%1 %2\" is not two whole numbers of pixels")
                    .arg(items.at(2), items.at(3)));
        // The bounds are strict: a frame 100 pixels wide accepts dx from -99 to 99.
        if (!Alignment::shiftWithin(QPoint(r.dx, r.dy), f.width, f.height))
            return lineError(why, lineNo,
                QStringLiteral("shift (%1, %2) moves the %3 x %4 frame out of the picture")
                    .arg(r.dx)
                    .arg(r.dy)
                    .arg(f.width)
                    .arg(f.height));
        // Comparing with noScore exactly is sound, because "-1" parses to exactly -1.0.
        if (!finiteNumber(items.at(4), r.score)
            || (r.score != noScore && !(r.score >= 0.0 && r.score <= 1.0)))
            return lineError(why, lineNo,
                QStringLiteral("score \"%1\" is neither -1 nor within 0 to 1").arg(items.at(4)));
        read.append(r);
    }
    // Surplus rows were refused in the loop, so only a table with too few gets here.
    if (read.size() != frames.size()) {
        *why = QStringLiteral("%1 frames in the table, %2 in the stack")
                   .arg(read.size())
                   .arg(frames.size());
        return false;
    }
    // The caller's rows change only here, after every check has passed.
    rows = read;
    return true;
}

} // namespace

QByteArray format(const QVector<Row> &rows)
{
    QByteArray out = QByteArray(header) + '\n';
    for (const Row &r : rows) {
        out += QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(r.frame)
                   .arg(sixDigits(r.energy))
                   .arg(r.dx)
                   .arg(r.dy)
                   .arg(r.score == noScore ? QStringLiteral("-1") : sixDigits(r.score))
                   .toLatin1();
    }
    return out;
}

// why is written only on failure and must then point to a string.
bool write(const QString &path, const QVector<Row> &rows, QString *why)
{
    QString reason;
    if (saveWhole(path, format(rows), &reason))
        return true;
    *why = QStringLiteral("shifts not saved as %1: %2").arg(path, reason);
    return false;
}

bool read(const QString &path, const QVector<Frame> &frames, QVector<Row> &rows, QString *why)
{
    const auto fail = [&](const QString &reason) {
        *why = QStringLiteral("shifts not loaded from %1: %2").arg(path, reason);
        return false;
    };
    // A folder, a device or a pipe is no table, and a pipe would block the window in open().
    if (!QFileInfo(path).isFile())
        return fail(QFileInfo::exists(path) ? QStringLiteral("not a file")
                                            : QStringLiteral("no such file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // 100 frames allow 101 * 256 = 25856 bytes, the extra share being for the header. Widening
    // before the addition keeps the arithmetic in 64 bits.
    const qint64 limit = (qint64(frames.size()) + 1) * maxLineBytes;
    if (file.size() > limit)
        return fail(QStringLiteral("%1 bytes, far more than a table of %2 frames")
                        .arg(file.size())
                        .arg(frames.size()));
    // Read up to one byte beyond the limit: a file that grows, or a device without a size,
    // is caught as well.
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return fail(QStringLiteral("more than %1 bytes, far more than a table of %2 frames")
                        .arg(limit)
                        .arg(frames.size()));
    // A failed read can return empty or partial bytes; tested before parse, it is reported as a
    // file error instead of a malformed table.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    QString reason;
    if (!parse(bytes, frames, rows, &reason))
        return fail(reason);
    return true;
}

} // namespace ShiftTable
