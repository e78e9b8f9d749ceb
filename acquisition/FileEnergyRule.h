// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// How the files of a stack get their photon energies (eV): from a number in the file name,
// calculated from the file's number in the selected list, or looked up in the energies read
// from a reference scan file. The energy-of-files window gathers its fields into one of these
// at every call, so the rule is computed, and tested, without a window.
//
// The file number is the index of the file in the list the user selected, counted before cut
// and skip. The lattice spacing D only enters calculated energies; reference energies were
// converted with the spacing in force when their file was read.
struct FileEnergyRule
{
    enum class Source { FileName, FileNumber, RefFile };
    // Unit of start, delta and end of the calculated energies.
    enum class Unit { eV, keV, deg };

    Source source = Source::FileName;
    // Regular expression whose first match in a file name holds its energy, matched
    // case-sensitively.
    QString pattern = builtInPatterns().constFirst();
    // Multiplies numbers taken from file names, when positive.
    double factor = 1;
    double start = 8000;
    double delta = 1;
    double end = 9000;
    // Steps between start and end.
    int numOfPoints = 1000;
    Unit unit = Unit::eV;
    // Equal steps in energy; otherwise equal steps in monochromator angle between start and
    // end. A "deg" unit always steps in angle, by delta.
    bool evenInEnergy = false;
    double D = 3.13553; // monochromator lattice spacing in Å, Si(111)
    // One energy per file number.
    QVector<double> refEnergies;

    // The energy of the file from the chosen source. byNumber, when given, tells whether the
    // file name was to give it and did not, so that the file number stands in.
    double energyOf(const QString &fileName, int fileNo, bool *byNumber = nullptr) const;

    // The number the pattern finds in the file name ("_" read as a decimal point, "eV" and
    // "keV" in any case ignored), or the file number when there is none (byNumber then true);
    // times the factor when that is positive. A pattern that is no valid regular expression
    // is logged and finds nothing.
    double energyFromFileName(const QString &fileName, int fileNo, bool *byNumber = nullptr) const;
    // With no steps (numOfPoints 0) the angle interpolation cannot advance: every file then
    // gets the start energy.
    double calculatedEnergy(int fileNo) const;
    // 8000 + fileNo while no reference list is loaded; numbers outside the list get its
    // first or last entry.
    double referenceEnergy(int fileNo) const;

    // The ten patterns offered for file names, in the order shown to the user.
    static const QStringList &builtInPatterns();
    // 1000 for a pattern naming keV, 1 otherwise (letters in any case).
    static double factorOfPattern(const QString &pattern);
    // The end that start, delta and the number of steps imply; nothing when it would not be
    // a finite number.
    static std::optional<double> endOf(double start, double delta, int numOfPoints);
    // The step from start to end in numOfPoints steps; nothing for zero steps or when it
    // would not be a finite number.
    static std::optional<double> deltaOf(double start, double end, int numOfPoints);
    // A field's text as a number: 0 when it is none, and for "inf" and "nan", which would
    // otherwise run through every calculation into the fields and the stack.
    static double numberOf(const QString &text);

    // Reads the monochromator angles of a reference scan, either a "9809" scan file (angles in
    // the second column after the "Offset" line) or a plain list of angles after one header
    // line, and converts them to energies with spacing D. An angle that is no number counts
    // as 0, whose energy is infinite, and stays in the list. On failure (unreadable, not a
    // regular file, larger than maxRefFileBytes, out of memory) the reason goes to the debug
    // log, false is returned and energies is left as it was.
    static bool readRefFile(const QString &path, double D, QVector<double> &energies);
    // Reference scans are a few thousand lines; far larger files are not scans.
    static constexpr qint64 maxRefFileBytes = 16 * 1024 * 1024;
};
