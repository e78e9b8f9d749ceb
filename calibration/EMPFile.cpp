// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/EMPFile.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "app/ParamList.h"
#include "app/ReferenceTables.h"
#include "app/SafeFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

namespace {

// Writes and reads an energy map as text: a labelled header, a separator line, then one number per
// pixel, row by row. The numbers are angles relative to that of the standard's edge, and reading
// turns them back into energy shifts for an edge energy given by the caller. readHeader must run
// first, as it leaves the stream at the first number; sizeLoadable can then judge the sizes before
// readData fills the map. Limits on lines, words and pixels bound what a malformed file can cost.
const QString magic = QStringLiteral("###Pellucidor::PLDR");
// The reader accepts either opening; write uses the longer one.
const QString shortMagic = QStringLiteral("###PLDR");
const QString separator = QStringLiteral("##-----------------");
// Only this start is compared, so the number of dashes in a file's separator does not matter.
const QString separatorStart = QStringLiteral("##-");

// Header lines are longer than anything the writer makes, and a file without line feeds must
// not make the reader hold it whole: a longer line is cut and its rest skipped.
constexpr int maxLineChars = 64 * 1024;
// No number is this long; a longer word reads as not a number, the rest of it skipped.
constexpr int maxWordChars = 1024;
constexpr int chunkChars = 64 * 1024;

// Pads the name to 24 characters before the colon, so "Width [pix]" gets 13 spaces. The reader
// compares the padded text from the line's start, so a change here makes existing files
// unreadable.
QString label(const char *name)
{
    return QString::fromLatin1(name).leftJustified(24, QLatin1Char(' ')) + QStringLiteral(": ");
}

QString readCappedLine(QTextStream &in)
{
    const QString line = in.readLine(maxLineChars);
    // A piece of exactly the cap has left its line feed (if any) in the stream.
    if (line.size() == maxLineChars) {
        // A shorter piece ends the skipping. For a line of exactly the cap the first read here
        // takes just its line feed, so the next header line is not lost.
        QString rest;
        do {
            rest = in.readLine(maxLineChars);
        } while (rest.size() == maxLineChars);
    }
    return line;
}

// White-space separated words of a stream, read in chunks so that a word costs no more than
// maxWordChars however long it is in the file.
class WordReader
{
public:
    // The reader takes whole chunks, so the stream stands beyond the words handed out; one reader
    // has to serve the whole data part.
    explicit WordReader(QTextStream &stream)
        : in(stream)
    { }

    // False at the end of the stream; overlong when the word was cut.
    bool next(QString &word, bool &overlong)
    {
        word.clear();
        overlong = false;
        // Skips white space, over several chunks if need be, until a word begins.
        for (;;) {
            if (!fill())
                return false;
            while (pos < chunk.size() && chunk.at(pos).isSpace())
                ++pos;
            if (pos < chunk.size())
                break;
        }
        // A word may continue in the next chunk. Once it is full, room is 0 and the rest is passed
        // over: of 1500 characters 1024 are kept and overlong is set.
        for (;;) {
            const int start = pos;
            while (pos < chunk.size() && !chunk.at(pos).isSpace())
                ++pos;
            const int room = maxWordChars - word.size();
            if (pos - start > room)
                overlong = true;
            word += chunk.midRef(start, qMin(pos - start, room));
            // A word that ends with the stream still counts; the next call returns false.
            if (pos < chunk.size() || !fill())
                return true;
        }
    }

private:
    // Takes a new chunk only when the current one is used up, since pos starts again at 0. An
    // empty read means the end.
    bool fill()
    {
        if (pos < chunk.size())
            return true;
        chunk = in.read(chunkChars);
        pos = 0;
        return !chunk.isEmpty();
    }

    QTextStream &in;
    QString chunk;
    int pos = 0;
};

double numberOf(const QString &word)
{
    bool ok = false;
    const double v = word.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

} // namespace

namespace EMPFile {

QString fileNameFor(const QString &fname)
{
    // "map" becomes "map.emp", while "map.txt" stays as it is.
    if (QFileInfo(fname).suffix().isEmpty())
        return fname + QStringLiteral(".emp");
    return fname;
}

bool write(const QString &fname, const Analyzed2DRes &map, const WriteInfo &info)
{
    const QString path = fileNameFor(fname);
    const AnalyzeCond &g = info.geometry;
    // The reader refuses such a file, so it is not written at all.
    if (g.imgW < 0 || g.imgH < 0 || qint64(g.imgW) * g.imgH > maxPixels) {
        qDebug().noquote() << QStringLiteral("EMap of %1 x %2 pixels is too large, not written : ")
                                  .arg(g.imgW)
                                  .arg(g.imgH)
                + path;
        return false;
    }
    SafeFile file(path);
    if (!file.open()) {
        qDebug().noquote() << QStringLiteral("Can not open") << path;
        return false;
    }
    QTextStream out(file.device());
    out.setCodec("UTF-8");
    const double e0 = info.stdEdgeEnergy;
    const double d = info.spacing;
    out << magic << '\n'
        << label("Record Date") << info.when.toString(QStringLiteral("yy/MM/dd hh:mm:ss.zzz"))
        << '\n'
        << label("Std Edge Energy [eV]") << sixDigits(e0) << '\n'
        << label("Spacing [nm]") << sixDigits(d) << '\n'
        << label("Width [pix]") << g.imgW << '\n'
        << label("Height [pix]") << g.imgH << '\n'
        << label("Bin Half Width [pix]") << g.hw << '\n'
        << label("Bin Half Height [pix]") << g.hh << '\n'
        << label("Area X0") << g.x0 << '\n'
        << label("Area X1") << g.x1 << '\n'
        << label("Area Y0") << g.y0 << '\n'
        << label("Area Y1") << g.y1 << '\n'
        << label("Std File Name") << info.stdFileName << '\n'
        << label("Map Height") << map.height() << '\n';
    const QString mapWidth = label("Map Width");
    for (int i = 0; i < map.height(); ++i)
        out << mapWidth << i << ' ' << map.width() << '\n';
    out << separator << '\n';

    qDebug().noquote() << QStringLiteral("EMap Write Start : ") + path;
    const double theta0 = angleOfEnergy(e0, d);
    for (int y = 0; y < g.imgH; ++y) {
        for (int x = 0; x < g.imgW; ++x)
            out << sixDigits(angleOfEnergy(e0 - map.valueAt(x, y), d) - theta0) << ' ';
        out << '\n';
    }
    qDebug().noquote() << QStringLiteral("EMap Write End   : ") + path;

    return file.commit(out);
}

EMPHeader readHeader(QTextStream &in)
{
    EMPHeader header;
    const QString first = readCappedLine(in);
    if (!first.startsWith(shortMagic) && !first.startsWith(magic)) {
        qDebug().noquote() << QStringLiteral("Not a emp file.");
        return header;
    }

    struct IntField
    {
        QString label;
        // A pointer to member lets one loop fill the fields, so a new header entry needs only a
        // new row in the table.
        int EMPHeader::*field;
    };
    struct DoubleField
    {
        QString label;
        double EMPHeader::*field;
    };
    const IntField intFields[] = { { label("Width [pix]"), &EMPHeader::width },
        { label("Height [pix]"), &EMPHeader::height },
        { label("Bin Half Width [pix]"), &EMPHeader::binHalfWidth },
        { label("Bin Half Height [pix]"), &EMPHeader::binHalfHeight },
        { label("Area X0"), &EMPHeader::areaX0 }, { label("Area X1"), &EMPHeader::areaX1 },
        { label("Area Y0"), &EMPHeader::areaY0 }, { label("Area Y1"), &EMPHeader::areaY1 } };
    const DoubleField doubleFields[]
        = { { label("Std Edge Energy [eV]"), &EMPHeader::stdEdgeEnergy },
              { label("Spacing [nm]"), &EMPHeader::spacing } };

    // These four entries are required for ok; the bin and area entries may be absent.
    bool sawWidth = false;
    bool sawHeight = false;
    bool sawEdge = false;
    bool sawSpacing = false;
    // ok is set only at a separator, so a stream that ends without one does not get it, whatever
    // was read.
    while (!in.atEnd()) {
        const QString line = readCappedLine(in);
        if (line.startsWith(separatorStart)) {
            header.ok = sawWidth && sawHeight && sawEdge && sawSpacing;
            return header;
        }
        QString item;
        for (const IntField &f : intFields) {
            if (line.startsWith(f.label)) {
                ParamList::takeFirstItem(line, f.label.size(), item);
                // Text that is no integer gives 0 but still counts as seen; sizeLoadable then
                // refuses a zero width or height.
                header.*f.field = item.toInt();
                sawWidth = sawWidth || f.field == &EMPHeader::width;
                sawHeight = sawHeight || f.field == &EMPHeader::height;
            }
        }
        for (const DoubleField &f : doubleFields) {
            if (line.startsWith(f.label)) {
                ParamList::takeFirstItem(line, f.label.size(), item);
                header.*f.field = numberOf(item);
                sawEdge = sawEdge || f.field == &EMPHeader::stdEdgeEnergy;
                sawSpacing = sawSpacing || f.field == &EMPHeader::spacing;
            }
        }
    }
    return header;
}

bool sizeLoadable(const EMPHeader &header)
{
    const qint64 pixels = qint64(header.width) * header.height;
    if (header.width <= 0 || header.height <= 0 || pixels > maxPixels) {
        qDebug().noquote() << QStringLiteral("Energy Map size %1 x %2 is not loaded (at most %3 "
                                             "pixels)")
                                  .arg(header.width)
                                  .arg(header.height)
                                  .arg(maxPixels);
        return false;
    }
    return true;
}

qint64 readData(QTextStream &in, const EMPHeader &header, double edgeEV, Analyzed2DRes &map)
{
    const double d = header.spacing;
    const double g = angleOfEnergy(edgeEV, d);
    // E1 as the angle g gives it back: E1 itself differs from it by some rounding, which would
    // make no angle difference a shift of some 1e-12 eV and keep a map written and read again
    // from coming back to its own angles.
    const double e1 = g == -1 ? edgeEV : energyOfAngle(g, d);
    const auto shiftOf = [e1, g, d](double a) { return e1 - energyOfAngle(a + g, d); };
    const qint64 w = qMax(0, header.width);
    const qint64 h = qMax(0, header.height);
    const qint64 total = w * h;

    WordReader words(in);
    QString word;
    bool overlong = false;
    qint64 k = 0;
    for (; k < total && words.next(word, overlong); ++k)
        map.setData(int(k % w), int(k / w), 0, 0, shiftOf(overlong ? 0.0 : numberOf(word)));

    const qint64 missing = total - k;
    if (missing == 0)
        return 0;
    for (qint64 i = 0; i < qMin<qint64>(missing, maxRunOutLines); ++i)
        qDebug().noquote() << QStringLiteral("run out!");
    if (missing > maxRunOutLines)
        qDebug().noquote()
            << QStringLiteral("EMap data ran out: %1 numbers missing in all").arg(missing);
    // Every missing number gives the same shift, so only the first can move the map's range
    // markers; after it only pixels that lie in the map are worth a call, which keeps a header
    // that promises far more than the stream holds from costing a walk over all it promises.
    const double f0 = shiftOf(0.0);
    const int firstX = int(k % w);
    const int firstY = int(k / w);
    map.setData(firstX, firstY, 0, 0, f0);
    const qint64 inW = qMin<qint64>(w, map.width());
    const qint64 inH = qMin<qint64>(h, map.height());
    for (qint64 y = firstY; y < inH; ++y) {
        for (qint64 x = y == firstY ? firstX + 1 : 0; x < inW; ++x)
            map.setData(int(x), int(y), 0, 0, f0);
    }
    return missing;
}

} // namespace EMPFile
