// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"

#include <QDateTime>
#include <QString>

class Analyzed2DRes;
class QTextStream;

// Header of an energy-shift map file (".emp"): the image size, the calibration's box half
// sizes and area, the standard's edge energy (eV) and the crystal lattice spacing d (Å, which
// the file labels "[nm]"). ok when the header held at least the size, the edge energy and the
// spacing before its separator line.
struct EMPHeader
{
    bool ok = false;
    int width = 0;
    int height = 0;
    int binHalfWidth = 0;
    int binHalfHeight = 0;
    int areaX0 = 0;
    int areaX1 = 0;
    int areaY0 = 0;
    int areaY1 = 0;
    double stdEdgeEnergy = 0.0;
    double spacing = 0.0;
};

// The energy-shift map file. It stores, per pixel, the monochromator angle difference (degrees)
// that the pixel's energy shift makes at the standard's edge energy, so that a map made at one
// edge can be applied at another: reading turns the angles back into shifts at the edge energy
// it is given.
namespace EMPFile {

// The largest map a file may declare, in pixels (checked before anything is allocated): a
// 4096 x 4096 detector, whose map and processed copy take 256 MiB.
constexpr qint64 maxPixels = qint64(1) << 24;
// "run out!" is logged for at most this many missing numbers of one file; a last line then
// says how many were missing in all.
constexpr int maxRunOutLines = 100;

// fname, with ".emp" appended when it has no suffix.
QString fileNameFor(const QString &fname);

// What the writer needs besides the map: the calibration walker's geometry (image size, half
// widths, area), the standard's edge energy E0 (eV), the crystal spacing d (Å), the standard's
// file name as shown, and the record date.
struct WriteInfo
{
    AnalyzeCond geometry;
    double stdEdgeEnergy = 0.0;
    double spacing = 0.0;
    QString stdFileName;
    QDateTime when;
};

// Writes the map to fileNameFor(fname), all or nothing (an earlier file of that name stays when
// writing fails). Logs "Can not open" and the name when the file cannot be written, and
// "EMap Write Start : " / "EMap Write End   : " around the data part. A geometry of more than
// maxPixels is refused, as the reader would refuse the file.
bool write(const QString &fname, const Analyzed2DRes &map, const WriteInfo &info);

// Reads the header from the stream's current position up to and including the separator line.
// Logs "Not a emp file." when the first line is not a known magic. Lines longer than 64 Ki
// characters are cut, their rest skipped.
EMPHeader readHeader(QTextStream &in);

// Whether a map of the header's size may be made: at least one pixel and at most maxPixels.
// Checked before anything is allocated; the reason for a refusal goes to the debug log. A data
// part shorter than the size is no reason: its missing numbers read 0 (see readData).
bool sizeLoadable(const EMPHeader &header);

// Reads the data part after a valid header into map, which the caller has prepared to the
// header's geometry: width x height white-space separated angle differences (degrees), row by
// row; each becomes the shift F = E1 - hc / (2 sin(a + theta(E1)) d) at its single pixel
// (with E1 taken as hc / (2 sin(theta(E1)) d), so that an angle difference of 0 is exactly no
// shift and a map written again at E1 gives back its angles to the last digit). A
// number that is not one (infinities and NaN included, and any word over 1 Ki characters)
// reads 0; numbers missing at the end of the stream read 0 and are logged as "run out!" (see
// maxRunOutLines). Returns the count of missing numbers. Only pixels of the map cost work
// once the stream has ended, however large the header's size.
qint64 readData(QTextStream &in, const EMPHeader &header, double edgeEV, Analyzed2DRes &map);

} // namespace EMPFile
