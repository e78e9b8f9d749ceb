// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The alignment shifts of a stack as a text table: the header line
// "# frame energy_eV dx dy score", then one line per frame, in frame order, with the frame
// number, its energy (eV), its shift in pixels and the score (normalised scalar product) of the
// search that found it, fields separated by one blank. Energies and scores have 6 significant
// digits; a shift not found by a search has the score -1.
namespace ShiftTable {

struct Row
{
    int frame = 0;
    double energy = 0.0;
    int dx = 0;
    int dy = 0;
    double score = -1.0;
};

// What a table must fit: one entry per frame of the stack.
struct Frame
{
    double energy = 0.0;
    int width = 0;
    int height = 0;
};

extern const char *const header;
// The score of a shift that no search found.
constexpr double noScore = -1.0;

QByteArray format(const QVector<Row> &rows);
// Written whole or not at all: an earlier file of the name stays when anything fails (a
// missing folder, a full disk); false, with the reason in why.
bool write(const QString &path, const QVector<Row> &rows, QString *why);
// The table in path for a stack of these frames: every frame once, in order, its energy
// matching to the 6 digits written, whole-pixel shifts that leave some of the frame in the
// picture (Alignment::shiftWithin), scores -1 or 0 ... 1. Anything else (NaN, text, another
// frame count or energies, a file far larger than such a table) gives false with the line
// and the reason in why, and rows untouched.
bool read(const QString &path, const QVector<Frame> &frames, QVector<Row> &rows, QString *why);

} // namespace ShiftTable
