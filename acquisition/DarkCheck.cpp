// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/DarkCheck.h"

#include "acquisition/ErrPoints.h"
#include "app/SafeFile.h"

#include <QDebug>
#include <QDir>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <memory>
#include <vector>

namespace DarkCheck {

namespace {

// The division needs histogramPossible to have held for s. With the defaults (60000, 100 bins) a
// value of 1500 gives place 2.5 and counter 2, while 60000 gives place 100 and lands in the extra
// last counter.
int counterOf(double v, const Settings &s)
{
    const double place = v / s.histogramMax * s.bins;
    // Negative values (float frames) and NaN go to the first counter rather than out of range.
    if (!(place >= 0.0))
        return 0;
    // Compared as a double before the cast below, because converting a place too large for an int
    // is undefined.
    if (place >= s.bins)
        return s.bins;
    return int(place);
}

// Packs a point into one number for the set in writeFiles: (3, 5) becomes 3 * 2^32 + 5. The
// quint32 casts keep a negative y from spreading its sign bits over the half that holds x.
quint64 key(const QPoint &p)
{
    return (quint64(quint32(p.x())) << 32) | quint32(p.y());
}

} // namespace

// An infinite maximum is refused too, since every finite value would then fall into counter 0.
bool histogramPossible(const Settings &s)
{
    return s.bins > 0 && s.histogramMax > 0.0 && std::isfinite(s.histogramMax);
}

// The first frame yields the candidates and each later frame only strikes some out, so memory
// grows with the bright points and not with the pixels of the stack.
Result run(const FrameList &frames, const Settings &s)
{
    Result r;
    if (frames.isEmpty())
        return r;
    const TiffData *first = frames.first();
    r.width = first->width;
    r.height = first->height;

    if (histogramPossible(s)) {
        r.histogram.fill(0, s.bins + 1);
        for (const TiffData *f : frames)
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x)
                    ++r.histogram[counterOf(f->value(x, y), s)];
    }

    for (int y = 0; y < first->height; ++y) {
        for (int x = 0; x < first->width; ++x) {
            const double v = first->value(x, y);
            // A NaN fails this comparison, so such a pixel is never a candidate.
            if (v > s.threshold) {
                r.points.append(QPoint(x, y));
                r.sums.append(v);
            }
        }
    }
    r.pointsLeft.append(r.points.size());
    // Compacts points and sums in place. kept never passes j, so no unread entry is overwritten,
    // and row order survives: if B of A, B, C fails, C moves to slot 1 and kept ends at 2.
    for (int i = 1; i < frames.size(); ++i) {
        const TiffData *f = frames.at(i);
        int kept = 0;
        for (int j = 0; j < r.points.size(); ++j) {
            const double v = f->value(r.points[j].x(), r.points[j].y());
            if (v > s.threshold) {
                r.points[kept] = r.points[j];
                r.sums[kept] = r.sums[j] + v;
                ++kept;
            }
        }
        r.points.resize(kept);
        r.sums.resize(kept);
        r.pointsLeft.append(kept);
    }
    return r;
}

bool writeFiles(
    const QString &dir, const Result &r, const Settings &s, const ErrPoints &mainList, QString *why)
{
    // The tables describe one check: they are replaced together or not at all.
    std::vector<std::unique_ptr<SafeFile>> files;
    // After the first failure the remaining save calls do nothing.
    bool ok = true;
    const auto save = [&dir, &files, &ok](const QString &name, const QString &content) {
        if (!ok)
            return;
        files.push_back(std::make_unique<SafeFile>(QDir(dir).filePath(name)));
        SafeFile &f = *files.back();
        ok = f.open() && f.write(content.toUtf8());
    };
    // A histogram that was not made is only logged; ok stays true and the other tables are still
    // written.
    if (r.histogram.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Dark check: no histogram with Histg. Max. %1 and "
                                             "Bins %2; dark-hg-all.dat not written")
                                  .arg(QString::number(s.histogramMax, 'g', 6))
                                  .arg(s.bins);
    } else {
        QString text;
        QTextStream out(&text);
        out << QStringLiteral("# min, max = (%1, %2)  bins = %3\n")
                   .arg(QString::number(0.0, 'g', 6), QString::number(s.histogramMax, 'g', 6))
                   .arg(s.bins);
        // Runs to bins inclusive for the extra counter. The second column is the counter's lower
        // edge: with the defaults, counter 25 starts at 15000.
        for (int j = 0; j <= s.bins; ++j)
            out << j << '\t' << j * s.histogramMax / s.bins << '\t' << r.histogram[j] << '\n';
        out.flush();
        save(QStringLiteral("dark-hg-all.dat"), text);
    }

    QString points;
    QTextStream pts(&points);
    // ErrPoints reads this line as a header, not as a point, and takes just the first two columns
    // of the rows below, so the sums do not disturb it.
    pts << "# Size " << r.width << '\t' << r.height << '\n';
    for (int j = 0; j < r.points.size(); ++j)
        pts << r.points[j].x() << '\t' << r.points[j].y() << '\t' << r.sums[j] << '\n';
    pts.flush();
    save(QStringLiteral("dark-allDarkPoints.dat"), points);

    QString nums;
    QTextStream n(&nums);
    for (int i = 0; i < r.pointsLeft.size(); ++i)
        n << i << '\t' << r.pointsLeft[i] << '\n';
    n.flush();
    save(QStringLiteral("dark-allDarkPointNums.dat"), nums);

    QString onlyHere;
    QTextStream here(&onlyHere);
    // Filled completely by the next loop before the main list is compared against it further down.
    QSet<quint64> found;
    for (const QPoint &p : r.points) {
        found.insert(key(p));
        if (!mainList.contains(p.x(), p.y()))
            here << p.x() << '\t' << p.y() << '\n';
    }
    here.flush();
    save(QStringLiteral("dark-allDarkPoints-onlyInPs1.dat"), onlyHere);

    QString onlyListed;
    QTextStream listed(&onlyListed);
    for (const QPoint &p : mainList.points())
        if (!found.contains(key(p)))
            listed << p.x() << '\t' << p.y() << '\n';
    listed.flush();
    save(QStringLiteral("dark-allDarkPoints-onlyInErrPs.dat"), onlyListed);

    std::vector<SafeFile *> set;
    for (const auto &f : files)
        set.push_back(f.get());
    // commitAll stands first so that it runs, and can fill why, even after a failed save, whose
    // file is already in the set; ok then still makes the result false.
    return SafeFile::commitAll(set, why) && ok;
}

} // namespace DarkCheck
