// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

class SynthModel;

// The files of a synthetic data set, in the layouts that the program's readers take.
// Writers return false when the file cannot be written; text builders return the whole
// content, which writeFile then stores in one go.
namespace SynthFiles {

// Monochromator constants of the program's energy-angle conversions.
constexpr double hc = 12398.424360387684; // eV·Å
constexpr double degreePi = 3.1415926535; // the program's π for degree conversions
constexpr double siliconSpacing = 3.13553; // Å

// The shortest decimal text that reads back as the same double.
QByteArray number(double value);
// The energy as the image file names carry it: five digits, "_", four digits (08979_5000).
QString energyTag(double energy);
// Bragg angle in degrees for the energy in eV and the lattice spacing in Å.
double braggAngle(double energy, double spacing);

// 16-bit greyscale, single sample, uncompressed, little-endian, strips of about 8 KiB.
bool writeTiff16(const QString &path, int width, int height, const quint16 *samples);
// ".img": 64-byte header, a comment of key=value pairs, 16-bit little-endian samples.
bool writeImg(const QString &path, int width, int height, const quint16 *samples, double energy);
// "#KMBX-CTImg" text: header lines, then one line "x y value/500" per pixel in row order.
bool writeKmbxText(
    const QString &path, int width, int height, const quint16 *samples, double energy);
bool writeFile(const QString &path, const QByteArray &content);

// Comment lines (each given line gets "# " in front), then "energy value" per point.
QByteArray twoColumn(const QList<QByteArray> &comments, const std::vector<double> &energies,
    const std::vector<double> &values);
// "9809" scan: header, "D=" spacing, "Offset" line, then rows of calculated angle, angle,
// counting time, I0 and I1 (angles in degrees for the Si(111) spacing above).
QByteArray scan9809(const QByteArray &title, const std::vector<double> &energies,
    const std::vector<double> &i0, const std::vector<double> &i1);
// One image row per line, values separated by one blank.
QByteArray mapText(int width, int height, const std::function<double(int, int)> &value);
// Error-point definition: a size line, then "x<TAB>y" per bad pixel.
QByteArray errPoints(
    int width, int height, const std::vector<QPoint> &hot, const std::vector<QPoint> &dead);
// The model's energy shifts as an energy-shift map (".emp") made at edgeEnergy.
QByteArray energyShiftMap(const SynthModel &model, double edgeEnergy);

} // namespace SynthFiles
