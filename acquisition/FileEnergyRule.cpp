// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/FileEnergyRule.h"

#include "app/ReferenceTables.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <new>

double FileEnergyRule::energyOf(const QString &fileName, int fileNo, bool *byNumber) const
{
    if (byNumber)
        *byNumber = false;
    switch (source) {
    case Source::FileName:
        return energyFromFileName(fileName, fileNo, byNumber);
    case Source::RefFile:
        return referenceEnergy(fileNo);
    case Source::FileNumber:
        break;
    }
    return calculatedEnergy(fileNo);
}

double FileEnergyRule::energyFromFileName(const QString &fileName, int fileNo, bool *byNumber) const
{
    double number = fileNo;
    bool matched = false;
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        qDebug().noquote() << QStringLiteral(
            "Invalid file-name pattern, file number used : %1 (%2)")
                                  .arg(pattern, re.errorString());
    } else {
        const QRegularExpressionMatch match = re.match(fileName);
        if (match.hasMatch()) {
            matched = true;
            QString text = match.captured(0).toUpper();
            text.replace(QLatin1Char('_'), QLatin1Char('.'));
            text.remove(QLatin1String("KEV"));
            text.remove(QLatin1String("EV"));
            number = numberOf(text);
        }
    }
    if (byNumber)
        *byNumber = !matched;
    if (factor > 0)
        number *= factor;
    return number;
}

double FileEnergyRule::calculatedEnergy(int fileNo) const
{
    // In degrees the steps are even in angle whatever evenInEnergy says, and end and numOfPoints
    // play no part.
    if (unit == Unit::deg)
        return energyOfAngle(start + delta * fileNo, D);
    const double toEV = unit == Unit::keV ? 1000 : 1;
    // In keV, start 8 and step 0.01 give file 5 the energy 8.05 * 1000 = 8050 eV.
    if (evenInEnergy)
        return (start + delta * fileNo) * toEV;
    if (numOfPoints == 0)
        return start * toEV;
    const double startAngle = angleOfEnergy(start * toEV, D);
    const double endAngle = angleOfEnergy(end * toEV, D);
    // With 100 points, file 0 gets the start, file 100 the end and file 50 the middle angle, which
    // is not the middle energy. The product is already a double, so the division keeps its
    // fraction. File numbers outside the range extrapolate.
    const double angle = startAngle + (endAngle - startAngle) * fileNo / numOfPoints;
    return energyOfAngle(angle, D);
}

double FileEnergyRule::referenceEnergy(int fileNo) const
{
    if (refEnergies.isEmpty())
        return 8000 + fileNo;
    // Numbers outside the list are held to its ends: with 3 energies, file 7 gets the third.
    if (fileNo < 0)
        return refEnergies.constFirst();
    if (fileNo >= refEnergies.size())
        return refEnergies.constLast();
    return refEnergies.at(fileNo);
}

const QStringList &FileEnergyRule::builtInPatterns()
{
    // The first entry is also the form's initial pattern, so the list must not be empty and its
    // order matters.
    static const QStringList patterns = {
        QStringLiteral("(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d"),
        QStringLiteral("\\d\\d\\d\\d_\\d\\d\\d\\d"),
        QStringLiteral("\\d\\d\\d\\d_\\d\\d"),
        QStringLiteral("\\d\\d\\d\\d_\\d\\deV"),
        QStringLiteral("\\d\\d\\d\\d\\.\\d\\d\\d\\d"),
        QStringLiteral("\\d\\d\\d\\d\\.\\d\\d"),
        QStringLiteral("\\d\\d\\d\\d\\.\\d\\deV"),
        QStringLiteral("\\d\\d\\d\\d\\.\\d"),
        QStringLiteral("\\d\\d_\\d\\d\\d\\d\\d\\dKeV"),
        QStringLiteral("\\d_\\d\\d\\d\\d\\d\\dKeV"),
    };
    return patterns;
}

double FileEnergyRule::factorOfPattern(const QString &pattern)
{
    return pattern.contains(QLatin1String("KEV"), Qt::CaseInsensitive) ? 1000 : 1;
}

std::optional<double> FileEnergyRule::endOf(double start, double delta, int numOfPoints)
{
    // numOfPoints counts steps, so file numOfPoints lies at the end: 8000 with 100 steps of 0.5
    // ends at 8050. deltaOf() is the inverse.
    const double end = start + numOfPoints * delta;
    if (!std::isfinite(end))
        return std::nullopt;
    return end;
}

std::optional<double> FileEnergyRule::deltaOf(double start, double end, int numOfPoints)
{
    if (numOfPoints == 0)
        return std::nullopt;
    const double delta = (end - start) / numOfPoints;
    if (!std::isfinite(delta))
        return std::nullopt;
    return delta;
}

double FileEnergyRule::numberOf(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

namespace {

// Words of a line with runs of white space taken as one blank; a blank line is one empty
// word, as the file formats count it.
QStringList wordsOf(const QString &line)
{
    return line.simplified().split(QLatin1Char(' '));
}

bool readRefEnergies(const QString &path, double D, QVector<double> &energies)
{
    const QFileInfo info(path);
    // Tested before opening, since opening a pipe can block. A path that does not exist passes
    // through and is reported by the failed open.
    if (info.exists() && (!info.isFile() || info.size() > FileEnergyRule::maxRefFileBytes)) {
        qDebug().noquote() << QStringLiteral(
            "Ref file is not a regular file or is larger than %1 bytes, not read : %2")
                                  .arg(FileEnergyRule::maxRefFileBytes)
                                  .arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << "Can't open ref file" << path;
        return false;
    }

    QTextStream in(&file);
    QString line;
    // This line only tells the formats apart and yields no energy, even if it holds numbers. An
    // empty file is fine here, as wordsOf() returns at least one word.
    in.readLineInto(&line);
    const bool is9809 = wordsOf(line).constFirst() == QLatin1String("9809");
    // Both formats have always been announced with the same words in the log.
    qDebug().noquote() << "reading simple";

    QVector<double> read;
    if (is9809) {
        // Skips everything up to and including the "Offset" line. If there is none, the whole file
        // is consumed and the read succeeds with an empty list.
        while (in.readLineInto(&line)) {
            if (line.simplified().startsWith(QLatin1String("Offset")))
                break;
        }
    }
    const int angleWord = is9809 ? 1 : 0;
    while (in.readLineInto(&line)) {
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = wordsOf(line);
        // A blank line has one empty word: it is skipped in the 9809 format, but in the other it
        // counts as a point with angle 0.
        if (words.size() <= angleWord)
            continue;
        // An angle that is no number reads as 0; its infinite energy marks the point.
        read.append(energyOfAngle(FileEnergyRule::numberOf(words.at(angleWord)), D));
    }
    // Assigned only at the end, so running out of memory on the way leaves the caller's list
    // unchanged.
    energies = read;
    return true;
}

} // namespace

bool FileEnergyRule::readRefFile(const QString &path, double D, QVector<double> &energies)
{
    try {
        return readRefEnergies(path, D, energies);
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << path;
        return false;
    }
}
