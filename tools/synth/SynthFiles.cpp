// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synth/SynthFiles.h"

#include "tools/synth/DetMath.h"
#include "tools/synth/SynthModel.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace SynthFiles {

namespace {

void appendInt(QByteArray &out, long long value)
{
    // The longest long long, -9223372036854775808, takes 20 characters, so to_chars cannot run out
    // of room and its error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

QByteArray headerLine(const char *label, const QByteArray &value)
{
    // leftJustified pads but does not cut: "Std Edge Energy [eV]" has 20 characters and gets 4
    // blanks, while a label longer than 24 would push its colon to the right.
    return QByteArray(label).leftJustified(24, ' ') + ": " + value + '\n';
}

} // namespace

QByteArray number(double value)
{
    // The shortest text that restores a double has at most 24 characters, so 40 are enough.
    // Without a format argument to_chars picks the shorter of fixed and exponent notation: 8979.5
    // stays as it is, but 100000 becomes 1e+05.
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

QString energyTag(double energy)
{
    // Rounding comes before the split so that a carry reaches the whole part: 8979.999 gives
    // 898000 hundredths and the tag 08980_0000.
    const long hundredths = std::lround(energy * 100.0);
    return QStringLiteral("%1_%2")
        .arg(hundredths / 100, 5, 10, QLatin1Char('0'))
        .arg((hundredths % 100) * 100, 4, 10, QLatin1Char('0'));
}

double braggAngle(double energy, double spacing)
{
    // First-order Bragg's law, sin θ = hc / (2 d E). For Si(111) at 8979 eV this is about 0.2202,
    // an angle of about 12.72 degrees.
    const double s = hc / (2.0 * spacing * energy);
    // No reflection exists below hc / (2 d), about 1977.1 eV for siliconSpacing; -1 marks that
    // case, as no real angle for a positive energy is negative.
    if (std::fabs(s) > 1.0)
        return -1.0;
    return detmath::asin(s) * 180.0 / degreePi;
}

bool writeTiff16(const QString &path, int width, int height, const quint16 *samples)
{
    // Little-endian whatever the host, so that the bytes are the same everywhere.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "wl");
    if (!tif)
        return false;
    // At 2 bytes a sample, a width of 1024 gives 4 rows per strip. Rows wider than 4096 samples
    // make the quotient 0, which the lower bound lifts to 1; the upper bound keeps a small image
    // in one strip.
    const int rowsPerStrip = std::clamp(8192 / (2 * width), 1, height);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width))
        && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height))
        && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16)
        && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1)
        && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
        && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK)
        && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rowsPerStrip));
    // libtiff may swap a strip's bytes in place, so it gets a copy rather than the caller's data.
    std::vector<quint16> strip(std::size_t(rowsPerStrip) * width);
    for (int row = 0, index = 0; ok && row < height; row += rowsPerStrip, ++index) {
        // The last strip holds what is left: 10 rows at 4 per strip go out as 4, 4 and 2.
        const int rows = std::min(rowsPerStrip, height - row);
        const std::size_t count = std::size_t(rows) * width;
        std::copy_n(samples + std::size_t(row) * width, count, strip.data());
        ok = TIFFWriteEncodedStrip(
                 tif, std::uint32_t(index), strip.data(), tmsize_t(count * sizeof(quint16)))
            >= 0;
    }
    TIFFClose(tif);
    return ok;
}

bool writeImg(const QString &path, int width, int height, const quint16 *samples, double energy)
{
    const QByteArray comment = "BytesPerPixel=2,ExposureTime="
        + QByteArray::number(SynthModel::exposureMs) + " ms,Energy=" + number(energy) + " eV";
    const std::size_t count = std::size_t(width) * height;
    QByteArray data(int(64 + comment.size() + count * 2), '\0');
    char *out = data.data();
    out[0] = 'I';
    out[1] = 'M';
    qToLittleEndian<quint16>(quint16(comment.size()), out + 2);
    qToLittleEndian<quint16>(quint16(width), out + 4);
    qToLittleEndian<quint16>(quint16(height), out + 6);
    // Offsets on the detector (bytes 8 to 11) and the rest of the header stay zero.
    std::copy_n(comment.constData(), comment.size(), out + 64);
    // The comment's length varies, so the samples may start at an odd address; this call takes an
    // untyped destination, where storing through a quint16 pointer would be misaligned.
    qToLittleEndian<quint16>(samples, qsizetype(count), out + 64 + comment.size());
    return writeFile(path, data);
}

bool writeKmbxText(
    const QString &path, int width, int height, const quint16 *samples, double energy)
{
    QByteArray text;
    // With four-digit coordinates the longest line, ending in 131.070, takes 18 bytes, so 20 per
    // pixel leave some room. The cap keeps the size within int; it limits only the reservation,
    // not the text.
    text.reserve(int(std::min<std::size_t>(std::size_t(width) * height * 20 + 200, 0x7fff0000)));
    text += "#KMBX-CTImg\n";
    text += "# RANGE_X0 = 0\n# RANGE_X1 = " + QByteArray::number(width) + '\n';
    text += "# RANGE_Y0 = 0\n# RANGE_Y1 = " + QByteArray::number(height) + '\n';
    text += "# ENERGY = " + number(energy) + '\n';
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The reader multiplies by 500: count / 500 = 2 count / 1000 has three exact decimals.
            const int twice = 2 * samples[std::size_t(y) * width + x];
            appendInt(text, x);
            text += ' ';
            appendInt(text, y);
            text += ' ';
            // Integer arithmetic keeps rounding out: count 12345 doubles to 24690 and is written
            // as 24.690, which times 500 is 12345 again.
            appendInt(text, twice / 1000);
            text += '.';
            const int fraction = twice % 1000;
            // Digit by digit, so that leading zeros survive: count 3 gives fraction 6, written as
            // 006.
            text += char('0' + fraction / 100);
            text += char('0' + fraction / 10 % 10);
            text += char('0' + fraction % 10);
            text += '\n';
        }
    }
    return writeFile(path, text);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // QSaveFile writes to a temporary file and puts it in place of path only on commit, so a
    // failed write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray twoColumn(const QList<QByteArray> &comments, const std::vector<double> &energies,
    const std::vector<double> &values)
{
    QByteArray text;
    for (const QByteArray &line : comments)
        text += "# " + line + '\n';
    // The energies set the number of rows, so values needs at least as many entries.
    for (std::size_t i = 0; i < energies.size(); ++i)
        text += number(energies[i]) + ' ' + number(values[i]) + '\n';
    return text;
}

QByteArray scan9809(const QByteArray &title, const std::vector<double> &energies,
    const std::vector<double> &i0, const std::vector<double> &i1)
{
    QByteArray text = "  9809     pellucidor-synth\n";
    text += title + '\n';
    text += "Mono :  Si(111)   D=  " + number(siliconSpacing) + "  A\n";
    text += "Points  " + QByteArray::number(qulonglong(energies.size())) + '\n';
    text += "Offset  0  0  0  0\n";
    // Nothing may follow the Offset line but data rows: every later line of five items is one.
    for (std::size_t i = 0; i < energies.size(); ++i) {
        // The same text fills both angle columns, so they agree exactly. Both i0 and i1 need an
        // entry for each energy.
        const QByteArray angle = number(braggAngle(energies[i], siliconSpacing));
        text += angle + ' ' + angle + " 1 " + number(i0[i]) + ' ' + number(i1[i]) + '\n';
    }
    return text;
}

QByteArray mapText(int width, int height, const std::function<double(int, int)> &value)
{
    QByteArray text;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x > 0)
                text += ' ';
            text += number(value(x, y));
        }
        text += '\n';
    }
    return text;
}

QByteArray errPoints(
    int width, int height, const std::vector<QPoint> &hot, const std::vector<QPoint> &dead)
{
    QByteArray text
        = "# Size " + QByteArray::number(width) + '\t' + QByteArray::number(height) + '\n';
    text += "# hot pixels: 65535 in every I1 image\n";
    for (const QPoint &p : hot)
        text += QByteArray::number(p.x()) + '\t' + QByteArray::number(p.y()) + '\n';
    text += "# dead pixels: 0 in every I1 image\n";
    for (const QPoint &p : dead)
        text += QByteArray::number(p.x()) + '\t' + QByteArray::number(p.y()) + '\n';
    return text;
}

QByteArray energyShiftMap(const SynthModel &model, double edgeEnergy)
{
    const int w = model.width();
    const int h = model.height();
    const QByteArray width = QByteArray::number(w);
    const QByteArray height = QByteArray::number(h);
    QByteArray text = "###Pellucidor::PLDR\n";
    // The readers skip the date; a fixed one keeps the file the same from run to run.
    text += headerLine("Record Date", "00/01/01 00:00:00.000");
    text += headerLine("Std Edge Energy [eV]", QByteArray::number(edgeEnergy, 'g', 6));
    text += headerLine("Spacing [nm]", QByteArray::number(siliconSpacing, 'g', 6));
    text += headerLine("Width [pix]", width);
    text += headerLine("Height [pix]", height);
    text += headerLine("Bin Half Width [pix]", "0");
    text += headerLine("Bin Half Height [pix]", "0");
    text += headerLine("Area X0", "0");
    text += headerLine("Area X1", width);
    text += headerLine("Area Y0", "0");
    text += headerLine("Area Y1", height);
    text += headerLine("Std File Name", "std.dat");
    text += headerLine("Map Height", height);
    // One line per image row, with the row's index and the width: a map 4 wide and 3 high gets "0
    // 4", "1 4" and "2 4".
    for (int i = 0; i < h; ++i)
        text += headerLine("Map Width", QByteArray::number(i) + ' ' + width);
    text += "##-----------------\n";
    const double edgeAngle = braggAngle(edgeEnergy, siliconSpacing);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double shift = model.pixel(x, y).shift;
            // For a single-edge model, renderFrame evaluates a pixel at the frame energy minus its
            // shift, so the map stores the angle at edgeEnergy - shift relative to the edge's. A
            // positive shift gives a positive difference, as a lower energy means a larger angle:
            // 1 eV at 8979 eV gives about 0.00144 degrees.
            const double a = braggAngle(edgeEnergy - shift, siliconSpacing) - edgeAngle;
            text += QByteArray::number(a, 'g', 6) + ' ';
        }
        text += '\n';
    }
    return text;
}

} // namespace SynthFiles
