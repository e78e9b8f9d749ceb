// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synth/SynthReadme.h"

#include "tools/synth/SynthFiles.h"
#include "tools/synth/SynthModel.h"

#include <array>
#include <vector>

namespace {

// Composes the plain-text description of a synthetic measurement and returns it as UTF-8 bytes; it
// writes nothing to disk. synthReadme() picks one of two builders by the model's edge set, and
// each appends its sections in reading order: arguments, files, energies, model, regions, noise,
// layouts. Helpers supply the passages that both share. Frame energies, sizes, bad pixels and
// region limits are read from the finished SynthModel, whereas many formulas are literal text, so
// a change to the model's formulas has to be repeated here by hand. No state is kept between
// calls.
QString fixed(double value, int decimals)
{
    // Format 'f' keeps a fixed number of decimals and avoids exponents, so 8979.0 with 0 decimals
    // gives "8979" and 8979.5 with 2 gives "8979.50". QString::number() ignores the user's locale,
    // so the text has a decimal point on every machine.
    return QString::number(value, 'f', decimals);
}

// Every digit, so that a reader of this file finds the same pixels inside a region.
QString exact(double value)
{
    return QString::fromLatin1(SynthFiles::number(value));
}

// Shared by both builders. The bad-pixel coordinates come from the model's own lists, so they
// follow whatever the model chose for this image size; the description of the noise generator is
// literal text and has to be kept in step with the rendering code.
QString noiseAndBadPixels(const SynthModel &model)
{
    QString t;
    // Example of the formula: an expected count m = 100 with z = 1.5 gives round(100 + 10 * 1.5) =
    // 115. The limits 0 and 65535 are the range of the 16-bit samples.
    t += QStringLiteral(
        "Noise and bad pixels\n"
        "  Every sample is round(m + sqrt(m) z) limited to 0...65535, m the expected count (dark\n"
        "  current included), z approximately standard normal: the standardised sum of eight\n"
        "  uniform 16-bit numbers from xoshiro256** seeded through splitmix64 with the seed,\n"
        "  one stream per image. The seed changes the noise only: the model, the truth maps and\n"
        "  the spectra are the same for every seed.\n");
    t += QStringLiteral("  dark.tif: %1 counts with the same counting noise.\n")
             .arg(fixed(SynthModel::darkCounts, 0));
    t += QStringLiteral("  Hot pixels (65535 in every I1 image):");
    // Each point adds its own leading blank, so an empty list leaves just the heading before the
    // next line break.
    for (const QPoint &p : model.hotPixels())
        t += QStringLiteral(" (%1, %2)").arg(p.x()).arg(p.y());
    t += QStringLiteral("\n  Dead pixels (0 in every I1 image):");
    for (const QPoint &p : model.deadPixels())
        t += QStringLiteral(" (%1, %2)").arg(p.x()).arg(p.y());
    t += QStringLiteral("\n  The I0 images and the dark image have no bad pixels.\n\n");
    return t;
}

// The suffix, leading dot included, is what selects the HDF5 wording throughout: the stack rows,
// the columns of the frame table and the extra layout section. The comparison is exact and
// case-sensitive; anything but ".h5" is described as one image file per energy.
bool isHdf5(const QString &suffix)
{
    return suffix == QLatin1String(".h5");
}

// The HDF5 files of "--format hdf5", which hold the stacks instead of one file per image.
QString hdf5Layouts(int w, int h, int frames)
{
    // The placeholders are numbered width, height, frames but appear in the order %3 x %2 x %1,
    // because the dataset's slowest index is the frame. For 200 x 100 pixels and 150 frames the
    // text reads 150 x 100 x 200. A repeated marker is filled at every place by the same arg()
    // call.
    return QStringLiteral(
        "HDF5 files (--format hdf5; no I1/ and I0/ folders): the same samples as the image\n"
        "files of the other formats with the same arguments, frame k (from 0, in the order of\n"
        "the table of energies) in slice [k, :, :] of a %3 x %2 x %1 (frames x height x width)\n"
        "dataset of little-endian unsigned 16-bit integers, rows top to bottom. The dark\n"
        "datasets hold one frame (1 x %2 x %1), sample for sample dark.tif. No time stamps:\n"
        "the same arguments give the same bytes with the same HDF5 library.\n"
        "  exchange.h5 (Data Exchange layout; contiguous, uncompressed):\n"
        "        /exchange/data        I1\n"
        "        /exchange/data_white  I0\n"
        "        /exchange/data_dark   dark\n"
        "        /exchange/energy      %3 energies in keV, float64, attribute units = \"keV\"\n"
        "  flat.h5 (flat layout; chunks of one frame, 1 x %2 x %1, deflate level 4):\n"
        "        /img_xanes            I1\n"
        "        /img_bkg              I0\n"
        "        /img_dark             dark\n"
        "        /X_eng                %3 energies in eV, float64 (contiguous), attribute\n"
        "                              units = \"eV\"\n"
        "  The energies are those of the table below: X_eng holds each exactly as the number\n"
        "  that a file name of the other formats carries, /exchange/energy the double nearest\n"
        "  to the same number of keV (times 1000 it is the eV value within one rounding).\n")
        .arg(w)
        .arg(h)
        .arg(frames);
}

// The rows of the files table that hold the stacks.
std::vector<std::array<QString, 2>> stackRows(const QString &suffix)
{
    if (isHdf5(suffix))
        return {
            { QStringLiteral("exchange.h5"),
                QStringLiteral("I1, I0, dark and energies (keV), Data Exchange layout") },
            { QStringLiteral("flat.h5"),
                QStringLiteral("I1, I0, dark and energies (eV), flat layout, compressed") },
        };
    // EEEEE and DDDD stand for the five and four digits of the energy tag, which frameTable()
    // later writes out for every frame. With a four-character suffix these names take at most 24
    // characters, which fits the 26-character column of fileRows().
    return {
        { QStringLiteral("I1/sample_EEEEE_DDDD") + suffix,
            QStringLiteral("transmitted intensity, one image per energy") },
        { QStringLiteral("I0/i0_EEEEE_DDDD") + suffix,
            QStringLiteral("incident intensity, one image per energy") },
    };
}

// Describes all the image formats whichever one was chosen, because dark.tif is there even beside
// HDF5 stacks. The returned text is later passed as an argument to another arg() chain, so it must
// not contain a percent sign followed by a digit once its own two markers are filled.
QString imageLayouts(int w, int h)
{
    // Three decimals lose nothing in the .dat format: one count is 1 / 500 = 0.002, so a count of
    // 12345 is written as 24.690 and 24.690 * 500 gives 12345 back. The 100 ms are literal text in
    // two places here and have to agree with SynthModel::exposureMs.
    return QStringLiteral(
        "Images are %1 x %2 pixels, rows top to bottom, exposure time 100 ms.\n"
        "  .tif: 16-bit unsigned greyscale, one sample, uncompressed, little-endian, strips of\n"
        "        about 8 KiB.\n"
        "  .img: 64-byte header (\"IM\", comment length, width, height, x and y offset 0, as\n"
        "        little-endian 16-bit numbers, zeros after), the comment\n"
        "        \"BytesPerPixel=2,ExposureTime=100 ms,Energy=<E> eV\", then 16-bit\n"
        "        little-endian samples.\n"
        "  .dat (text): the line \"#KMBX-CTImg\", the lines \"# RANGE_X0 = 0\",\n"
        "        \"# RANGE_X1 = <width>\", \"# RANGE_Y0 = 0\", \"# RANGE_Y1 = <height>\",\n"
        "        \"# ENERGY = <E>\", then one line \"x y value\" per pixel in row order, where\n"
        "        value = count / 500 with three decimals (the reader multiplies by 500).\n")
        .arg(w)
        .arg(h);
}

// One row per frame, numbered from 0 in the order of the energy grid. With HDF5 stacks there are
// no per-frame file names to list, so the energy in keV takes their place.
QString frameTable(const std::vector<double> &energies, const QString &suffix)
{
    if (isHdf5(suffix)) {
        QString t = QStringLiteral("frame  energy/eV  energy/keV\n");
        // The grid is rounded to 0.01 eV, which is 0.00001 keV, so two decimals in eV and five in
        // keV show the full energy: 8979.5 eV becomes "8979.50" and "8.97950". The field widths
        // right-align the columns.
        for (std::size_t i = 0; i < energies.size(); ++i)
            t += QStringLiteral("%1  %2  %3\n")
                     .arg(i, 5)
                     .arg(fixed(energies[i], 2), 9)
                     .arg(fixed(energies[i] / 1000.0, 5), 10);
        return t;
    }
    QString t = QStringLiteral("frame  energy/eV  I1 file  I0 file\n");
    for (std::size_t i = 0; i < energies.size(); ++i) {
        // The tag has to come from the same function that the file names are built with, or the
        // table would list names that do not exist. For 8979.5 eV it is 08979_5000.
        const QString tag = SynthFiles::energyTag(energies[i]);
        t += QStringLiteral("%1  %2  sample_%3%4  i0_%3%4\n")
                 .arg(i, 5)
                 .arg(fixed(energies[i], 2), 9)
                 .arg(tag, suffix);
    }
    return t;
}

// Pads each name to 26 characters so that the descriptions line up. leftJustified() does not cut a
// longer name, so such a name would run straight into its description without a blank.
QString fileRows(const std::vector<std::array<QString, 2>> &rows)
{
    QString t = QStringLiteral("Files\n-----\n");
    for (const auto &row : rows)
        t += row[0].leftJustified(26) + row[1] + QLatin1Char('\n');
    return t + QLatin1Char('\n');
}

// A signed term of a sum: " + 0.5" or " - 0.5", with every digit.
QString plusTerm(double value)
{
    // The sign is taken out of the number and written with blanks around it, so a caller can
    // append the result directly to the preceding term: -0.004 gives " - 0.004" and not " +
    // -0.004". Zero takes the plus branch.
    return value < 0.0 ? QStringLiteral(" - ") + exact(-value)
                       : QStringLiteral(" + ") + exact(value);
}

// Expects a model built with Edges::CuZn. Index 0 is used as Cu and index 1 as Zn, both in
// synthElementEdges() and in Pixel::elementJump, so the two orders must stay the same. The edge
// positions, coefficients and column limits are computed here from the model's own functions; the
// jump formulas are literal text.
QByteArray twoEdgeReadme(const SynthModel &model, const QString &formatName, const QString &suffix)
{
    const auto &energies = model.energies();
    const auto &edges = synthElementEdges();
    const int w = model.width();
    const int h = model.height();
    const double first = model.firstScanEnergy();
    const double last = model.lastScanEnergy();
    const double halfWidth = SynthModel::twoEdgeHalfWidth;
    const double cu = edges[0].shape.edge;
    const double zn = edges[1].shape.edge;
    QString t;
    t += QStringLiteral("Synthetic imaging XAFS measurement written by pellucidor-synth\n");
    t += QStringLiteral("==============================================================\n\n");
    t += QStringLiteral("Arguments: --width %1 --height %2 --frames %3 --format %4 --seed %5 "
                        "--edges cu-zn\n")
             .arg(w)
             .arg(h)
             .arg(energies.size())
             .arg(formatName)
             .arg(model.seed());
    t += QStringLiteral("The same arguments give the same bytes in every file.\n\n");

    // The rows that depend on the format come first; those appended next are the same for every
    // format.
    std::vector<std::array<QString, 2>> files = stackRows(suffix);
    files.insert(files.end(),
        {
            { QStringLiteral("dark.tif"), QStringLiteral("dark image (16-bit TIFF)") },
            { QStringLiteral("errpoints.dat"),
                QStringLiteral("hot and dead pixels of the I1 images (error-point list)") },
            { QStringLiteral("scan9809.dat"),
                QStringLiteral("the frame energies as monochromator angles, \"9809\" format") },
            { QStringLiteral("truth/jump_Cu.txt"),
                QStringLiteral("Cu edge jump J_Cu per pixel, absorption lengths") },
            { QStringLiteral("truth/jump_Zn.txt"),
                QStringLiteral("Zn edge jump J_Zn per pixel, absorption lengths") },
            { QStringLiteral("truth/shift.txt"),
                QStringLiteral("energy shift per pixel, eV: 0 everywhere") },
        });
    t += fileRows(files);
    t += QStringLiteral(
        "This measurement has no standard (std.dat), no reference spectra (refs/), no composition\n"
        "maps and no energy-shift map file: there are no compounds and no shift.\n\n");

    // Called with the frame count of the grid, so that the printed step is the one the grid rule
    // gives for that number of frames.
    const double step = SynthModel::denseStep(int(energies.size()));
    // Counts the frames between two energies, both ends included, from the real grid instead of
    // repeating the arithmetic that distributed them.
    const auto count = [&](double from, double to) {
        int n = 0;
        for (double e : energies)
            n += e >= from && e <= to;
        return n;
    };
    // This sentence ends in the middle, at "and from ... to", and the next literal goes on with
    // it; its markers start again at %1. The order of the arg() calls matters, as each one fills
    // the lowest numbers still open.
    t += QStringLiteral(
        "Energies\n--------\n"
        "Cu K edge %1 eV and Zn K edge %2 eV; %3 energies from %4 to %5 eV, each rounded to\n"
        "0.01 eV: every %6 eV from %7 to %8 eV and from %9 to ")
             .arg(fixed(cu, 0), fixed(zn, 0))
             .arg(energies.size())
             .arg(fixed(first, 0), fixed(last, 0))
             .arg(step)
             .arg(fixed(cu - halfWidth, 0), fixed(cu + halfWidth, 0), fixed(zn - halfWidth, 0));
    // The dense windows include their border frames, so the ranges beside them stop 0.001 eV
    // short. That is less than the 0.01 eV rounding of the grid, so a frame on a border is counted
    // once and none is missed. With a 1 eV step a window of +-30 eV holds 61 frames. Just the Cu
    // window is counted and the number is printed for both, which requires equal widths and steps
    // at the two edges.
    t += QStringLiteral(
        "%1 eV (%2 frames each; the\n"
        "edge energies and edge +- 10, 20 and 30 eV are frame energies), %3 frames evenly from %4\n"
        "eV below the Cu region, %5 evenly spaced between the two regions and %6 evenly spaced\n"
        "above the Zn region up to %7 eV. The file names carry the energy as five digits, \"_\"\n"
        "and four digits (08979_5000 is 8979.5 eV), which the program's first file-name pattern\n"
        "finds; keep such digits out of the folder path.\n\n")
             .arg(fixed(zn + halfWidth, 0))
             .arg(count(cu - halfWidth, cu + halfWidth))
             .arg(count(first, cu - halfWidth - 0.001))
             .arg(fixed(first, 0))
             .arg(count(cu + halfWidth + 0.001, zn - halfWidth - 0.001))
             .arg(count(zn + halfWidth + 0.001, last))
             .arg(fixed(last, 0));
    t += frameTable(energies, suffix);

    // The stated limits follow from S reaching exactly 0 and 1. J_Cu ends where (u - 0.15) / 0.55
    // = 1, at u = 0.7; J_Zn starts at u = 0.3 and is fully up at 0.3 + 0.55 = 0.85. The variable t
    // of i(E) runs from 0 to 1 over the scan, so the factor 1 - 0.12 t falls from 1 to 0.88.
    t += QStringLiteral(
        "\nModel\n-----\n"
        "Pixel (x, y), x to the right and y down from the top-left pixel (0, 0); u = (x + 0.5) / "
        "%1,\nv = (y + 0.5) / %2. With the edge jumps J_Cu and J_Zn of the pixel:\n"
        "  mu(E) = b(E) + J_Cu s_Cu(E) + J_Zn s_Zn(E)         no energy shift in any pixel\n"
        "  I0(E) = i(E) p + D,   I1(E) = i(E) p exp(-mu(E)) + D\n"
        "before noise, where\n"
        "  b(E) = 0.3 (8979 / E)^3        pre-edge absorption, the same in every pixel (not "
        "scaled by J)\n"
        "  i(E) = 30000 (1 - 0.12 t) (1 + 0.02 sin(2 pi (E - %3) / 97)), t = (E - %3) / %4\n"
        "  p    = 0.85 + 0.15 exp(-((u - 0.45) / 0.35)^2 / 2 - ((v - 0.55) / 0.30)^2 / 2)   beam "
        "profile\n"
        "  D    = %5 counts of dark current, in both stacks\n"
        "  S(t) = 0 for t <= 0, 1 for t >= 1, t^2 (3 - 2 t) between\n"
        "  J_Cu = (1.2 + 0.3 v) (1 - S((u - 0.15) / 0.55))   0 to 1.5, exactly 0 for u >= 0.7\n"
        "  J_Zn = (1.4 - 0.4 v) S((u - 0.3) / 0.55)          0 to 1.4, exactly 0 for u <= 0.3\n"
        "Every pixel's mu is computed exactly at the frame energy (no table).\n\n")
             .arg(w)
             .arg(h)
             .arg(fixed(first, 0), fixed(last - first, 0), fixed(SynthModel::darkCounts, 0));

    // The wave-number factor is printed with eight significant digits because arg() defaults to
    // six for a double, which is too coarse for someone who recomputes k from this text.
    t += QStringLiteral(
        "Normalised edge steps, E in eV, k from E - E0 (0 far below the edge, 1 far above):\n"
        "  s(E) = step(E) (1 + chi(k)) + G exp(-((E - Eg) / wg)^2 / 2)\n"
        "  step(E) = 1/2 + atan((E - E0) / w0) / pi\n"
        "  chi(k) = k^2 / (k^3 + %1^3) sum over two shells a sin(2 k R + phi) exp(-2 sigma2 "
        "k^2),\n"
        "           k^2 = %2 (E - E0), 0 at and below E0\n")
             .arg(SynthCompound::exafsOnset)
             .arg(SynthCompound::waveNumberFactor, 0, 'g', 8);
    // The shape parameters use that default of six significant digits. A constant with more digits
    // would appear rounded, 8979.128 as 8979.13 for instance, and the printed model would then
    // differ slightly from the computed one.
    for (const SynthElementEdge &e : edges) {
        const SynthCompound &c = e.shape;
        t += QStringLiteral("%1: E0 %2, w0 %3; G %4 at Eg %5, wg %6\n")
                 .arg(QLatin1String(e.symbol))
                 .arg(c.edge)
                 .arg(c.edgeWidth)
                 .arg(c.gaussian.height)
                 .arg(c.gaussian.position)
                 .arg(c.gaussian.width);
        for (const SynthShell &s : c.shells)
            t += QStringLiteral("   shell a %1, R %2 A, sigma2 %3 A^2, phi %4\n")
                     .arg(s.amplitude)
                     .arg(s.distance)
                     .arg(s.sigma2)
                     .arg(s.phase);
    }

    // The columns where one element is absent, from the maps themselves, so that a reader
    // does not have to repeat the rounding of u.
    int lastNoZn = -1;
    // The start values -1 and w stand for "no such column". With them the range of columns holding
    // both elements, lastNoZn + 1 to firstNoCu - 1, becomes 0 to w - 1, the whole image.
    int firstNoCu = w;
    // One loop scans from both sides: x runs rightwards for the last column without Zn, w - 1 - x
    // leftwards for the first without Cu. Row 0 is enough because the factors that depend on v are
    // positive, so u alone decides where a jump is zero. For w = 10 the centres are u = 0.05, 0.15
    // and so on; Zn is absent up to x = 2 (u = 0.25) and Cu from x = 7 (u = 0.75), which leaves
    // columns 3 to 6 with both.
    for (int x = 0; x < w; ++x) {
        // The comparison with exactly 0.0 works because the jump is a product with a step that is
        // cut off at 0, not one that merely becomes small.
        if (model.pixel(x, 0).elementJump[1] == 0.0)
            lastNoZn = x;
        if (model.pixel(w - 1 - x, 0).elementJump[0] == 0.0)
            firstNoCu = w - 1 - x;
    }
    t += QStringLiteral(
        "\nJump maps\n"
        "  Cu only (J_Zn = 0, J_Zn / J_Cu = 0): columns x = 0 to %1 (u <= 0.3); J_Cu = 1.2 + 0.3 "
        "v\n"
        "    for u <= 0.15.\n"
        "  Both: columns %2 to %3; J_Zn / J_Cu rises with u, from 0 at u = 0.3 without bound\n"
        "    towards u = 0.7, and at equal u it is larger at the top (small v) than at the "
        "bottom.\n"
        "  Zn only (J_Cu = 0, ratio undefined): columns x = %4 to %5 (u >= 0.7); J_Zn = 1.4 - 0.4 "
        "v\n"
        "    for u >= 0.85.\n"
        "  At v = 0.5:   u     J_Cu      J_Zn      J_Zn / J_Cu\n")
             .arg(lastNoZn)
             .arg(lastNoZn + 1)
             .arg(firstNoCu - 1)
             .arg(firstNoCu)
             .arg(w - 1);
    // A check by the printed formulas: at u = 0.5 the arguments of S are 7/11 for Cu and 4/11 for
    // Zn. As S(1 - t) = 1 - S(t), both jumps carry the same factor 0.300526, and the ratio is 1.2
    // / 1.35 = 0.888889. Where J_Cu is 0 the ratio is undefined, and a dash is printed instead of
    // dividing.
    for (double u : { 0.1, 0.3, 0.4, 0.5, 0.6, 0.7, 0.9 }) {
        const double jCu = SynthModel::jumpCu(u, 0.5);
        const double jZn = SynthModel::jumpZn(u, 0.5);
        t += QStringLiteral("              %1  %2  %3  %4\n")
                 .arg(fixed(u, 2), 5)
                 .arg(fixed(jCu, 6), 8)
                 .arg(fixed(jZn, 6), 8)
                 .arg(jCu > 0.0 ? fixed(jZn / jCu, 6) : QStringLiteral("-"), 11);
    }

    t += QStringLiteral(
        "\nEdge jumps for the element analysis\n"
        "  dmut_X(dE) = mu(E0_X + dE) - mu(E0_X - dE), E0_Cu = %1 eV, E0_Zn = %2 eV. From the\n"
        "  model, noise free, with all digits (b contributes the constant, the other element's\n"
        "  tail the small second coefficient):\n")
             .arg(fixed(cu, 0), fixed(zn, 0));
    // The difference across an edge, taken symmetrically about it. As mu is linear in the two
    // jumps, applying this to each spectrum separately gives the coefficients of J_X, of the other
    // jump and of the constant, valid for every pixel.
    const auto difference
        = [](const auto &f, double centre, double dE) { return f(centre + dE) - f(centre - dE); };
    for (double dE : { 10.0, 20.0, 30.0 }) {
        for (int x = 0; x < 2; ++x) {
            const double centre = edges[x].shape.edge;
            const double self
                = difference([&](double e) { return edges[x].shape.normalized(e); }, centre, dE);
            // With two elements, 1 - x is the index of the other one: 1 for Cu, 0 for Zn.
            const double other = difference(
                [&](double e) { return edges[1 - x].shape.normalized(e); }, centre, dE);
            // The background falls with energy, so this term is negative. Around 8979 eV with dE =
            // 20 it is 0.298004 - 0.302014, about -0.0040. No jump multiplies it, because the
            // background is absolute in the two-element model.
            const double background
                = difference([](double e) { return SynthModel::background(e); }, centre, dE);
            // There is no blank before %4 and %6 because plusTerm() brings its own blanks and
            // sign.
            t += QStringLiteral("  dmut_%1(%2 eV) = %3 J_%1%4 J_%5%6\n")
                     .arg(QLatin1String(edges[x].symbol))
                     .arg(dE)
                     .arg(exact(self))
                     .arg(plusTerm(other))
                     .arg(QLatin1String(edges[1 - x].symbol))
                     .arg(plusTerm(background));
        }
    }
    for (int x = 0; x < 2; ++x) {
        const double centre = edges[x].shape.edge;
        const double self
            = edges[x].shape.normalized(centre + 20.0) - edges[x].shape.normalized(centre - 20.0);
        // The percentage is how far the difference over +-20 eV falls short of the full unit step:
        // 0.965 would be shown as 3.50 % below 1. The percent sign in the text stays as it is,
        // since arg() replaces it only where a marker number follows.
        t += QStringLiteral("  Expected dmut per unit J_%1 at dE = 20 eV: %2 (%3 % below 1)\n")
                 .arg(QLatin1String(edges[x].symbol))
                 .arg(fixed(self, 6))
                 .arg(fixed(100.0 * (1.0 - self), 2));
    }
    // The values -0.004 and -0.003 are literal text, unlike the coefficients above, so a new
    // background or edge energy means editing them. Example of the dark-current effect: with i p =
    // 25000, D = 100 and mu = 3 the raw value is ln(25100 / 1344.7), about 2.927 instead of 3.
    t += QStringLiteral(
        "  Where an element is absent its dmut is the constant alone (about -0.004 for Cu and\n"
        "  -0.003 for Zn at dE = 20 eV), plus the other element's term.\n"
        "  The raw absorbance ln(I0 / I1) without dark subtraction is, before noise,\n"
        "  ln((i p + D) / (i p exp(-mu) + D)), slightly below mu: where mu is large the dark\n"
        "  current lowers a raw dmut by up to a few per cent.\n\n");

    t += noiseAndBadPixels(model);
    t += QStringLiteral("File layouts\n------------\n") + imageLayouts(w, h);
    if (isHdf5(suffix))
        t += hdf5Layouts(w, h, int(energies.size()));
    // This literal has no arguments, so nothing in it is replaced; figures such as the lattice
    // spacing have to match the code that writes the files. At 8979 eV the angle formula gives
    // asin(0.22019), about 12.72 degrees.
    t += QStringLiteral(
        "\"9809\" file scan9809.dat: the line \"  9809 ...\", a title, \"Mono :  Si(111)   D=  "
        "3.13553  A\",\n"
        "  \"Points <n>\", \"Offset  0  0  0  0\", then per frame: angle, angle, 1, I0, I1, with\n"
        "  angle = asin(12398.424360387684 / (2 3.13553 E)) 180 / 3.1415926535 in degrees,\n"
        "  I0 = i(E) and I1 = i(E) exp(-(b + s_Cu + s_Zn)) (both jumps 1, noise free).\n"
        "errpoints.dat: \"# Size <width><TAB><height>\", then \"x<TAB>y\" per bad pixel, with\n"
        "  comment lines before the hot and the dead ones.\n"
        "truth/*.txt: one line per image row from y = 0 down, the values of the row from x = 0\n"
        "  separated by one blank, printed with all digits.\n");
    return t.toUtf8();
}

// The counterpart for the one-edge model, for the mixture and for the calibration standard alike.
// The standard adds an option to the argument line, a section of its own and a sentence before the
// composition; the rest of the text is common to both.
QByteArray singleEdgeReadme(
    const SynthModel &model, const QString &formatName, const QString &suffix)
{
    const auto &energies = model.energies();
    const auto &compounds = synthCompounds();
    const int w = model.width();
    const int h = model.height();
    QString t;
    t += QStringLiteral("Synthetic imaging XAFS measurement written by pellucidor-synth\n");
    t += QStringLiteral("==============================================================\n\n");
    const bool standard = model.sample() == SynthModel::Sample::Standard;
    // The last marker has to be filled in both cases: for the mixture an empty string removes %6
    // from the line.
    t += QStringLiteral("Arguments: --width %1 --height %2 --frames %3 --format %4 --seed %5%6\n")
             .arg(w)
             .arg(h)
             .arg(energies.size())
             .arg(formatName)
             .arg(model.seed())
             .arg(standard ? QStringLiteral(" --sample standard") : QString());
    t += QStringLiteral("The same arguments give the same bytes in every file.\n\n");
    if (standard) {
        // The claim about equal bytes rests on the standard changing the fractions and nothing
        // else: noise, bad pixels, jumps and shifts depend on the size, frame number and seed.
        // Anything that made them depend on the sample would make this paragraph wrong.
        t += QStringLiteral(
            "Sample\n------\n"
            "The calibration standard, compound A in every pixel, through the same\n"
            "optics as the mixture measurement of the same arguments (--sample mixture):\n"
            "f_A = 1, f_B = f_C = 0, and the same energies, beam profile p, edge jump J,\n"
            "energy shift s, I0, dark current, noise and bad pixels. The energies,\n"
            "truth/shift.txt, truth/shift.emp and truth/jump.txt are those of the mixture\n"
            "measurement; the fraction maps say A = 1 everywhere. Where the mixture is pure A\n"
            "its images are the same bytes as these. Calibrating these images against std.dat\n"
            "finds s alone, free of the chemical shifts of B and C.\n\n");
    }

    std::vector<std::array<QString, 2>> files = stackRows(suffix);
    files.insert(files.end(),
        {
            { QStringLiteral("dark.tif"), QStringLiteral("dark image (16-bit TIFF)") },
            { QStringLiteral("errpoints.dat"),
                QStringLiteral("hot and dead pixels of the I1 images (error-point list)") },
            { QStringLiteral("std.dat"),
                QStringLiteral("standard for energy calibration (two columns)") },
            { QStringLiteral("scan9809.dat"),
                QStringLiteral("the frame energies as monochromator angles, \"9809\" format") },
            { QStringLiteral("refs/A.dat, B.dat, C.dat"),
                QStringLiteral("normalised spectra of the model compounds (two columns)") },
            { QStringLiteral("refs/A_9809.dat"), QStringLiteral("compound A in \"9809\" format") },
            { QStringLiteral("truth/fraction_A.txt ..."),
                QStringLiteral("fraction of each compound (A, B, C) per pixel") },
            { QStringLiteral("truth/shift.txt"), QStringLiteral("energy shift per pixel, eV") },
            { QStringLiteral("truth/jump.txt"),
                QStringLiteral("edge jump per pixel, absorption lengths") },
            { QStringLiteral("truth/shift.emp"),
                QStringLiteral("the shifts as an energy-shift map file") },
        });
    t += fileRows(files);

    // The shares 20 % and 45 % are literal and have to agree with SynthModel::energyGrid(), while
    // the limits come from its constants: 8829 to 8959 eV, 8959 to 9009 eV, then on to 9279 eV.
    // The doubled backslashes print as single ones, so that the reader sees the file-name pattern
    // itself.
    t += QStringLiteral(
        "Energies\n--------\n"
        "Cu K edge, nominal edge %1 eV; %2 energies from %3 to %4 eV, each rounded to 0.01 eV:\n"
        "20 % of them evenly from %3 to %5 eV, 45 % evenly from %5 to %6 eV, the rest\n"
        "evenly in the photoelectron wave number k (k^2 = %7 (E - %1), k in 1/Angstrom) from\n"
        "%6 to %4 eV. The file names carry the energy as five digits, \"_\" and four digits;\n"
        "the program's first file-name pattern \"(\\d|)\\d\\d\\d\\d_\\d\\d\\d\\d\" finds them\n"
        "(08979_5000 is 8979.5 eV). A folder name of that shape above the files would be\n"
        "found first, so keep such digits out of the path.\n\n")
             .arg(fixed(SynthModel::nominalEdge, 0))
             .arg(energies.size())
             .arg(fixed(SynthModel::firstEnergy, 0), fixed(SynthModel::lastEnergy, 0),
                 fixed(SynthModel::edgeRegionStart, 0), fixed(SynthModel::edgeRegionEnd, 0))
             .arg(SynthCompound::waveNumberFactor, 0, 'g', 8);
    t += frameTable(energies, suffix);

    // The ranges given follow from the amplitudes: J = 1 +- 0.3 +- 0.2 lies within 0.5 to 1.5, and
    // |s| is at most 1.2 + 0.8 + 0.8 = 2.8 eV, inside the stated +-3. Unlike in the two-element
    // model, J multiplies the background too and s moves it.
    t += QStringLiteral(
        "\nModel\n-----\n"
        "Pixel (x, y), x to the right and y down from the top-left pixel (0, 0); u = (x + 0.5) / "
        "%1,\nv = (y + 0.5) / %2. With the fractions f_A, f_B, f_C, the edge jump J and the "
        "energy shift s\nof the pixel:\n"
        "  mu(E) = J (b(E - s) + f_A n_A(E - s) + f_B n_B(E - s) + f_C n_C(E - s))\n"
        "  I0(E) = i(E) p + D,   I1(E) = i(E) p exp(-mu(E)) + D\n"
        "before noise, where\n"
        "  b(E) = 0.3 (8979 / E)^3                      pre-edge absorption in edge-jump units\n"
        "  i(E) = 30000 (1 - 0.12 t) (1 + 0.02 sin(2 pi (E - %3) / 97)), t = (E - %3) / %4\n"
        "  p    = 0.85 + 0.15 exp(-((u - 0.45) / 0.35)^2 / 2 - ((v - 0.55) / 0.30)^2 / 2)   beam "
        "profile\n"
        "  D    = %5 counts of dark current, in both stacks\n"
        "  J    = 1 + 0.3 (2 v - 1) + 0.2 sin(2 pi u) sin(pi v)               0.5 to 1.5\n"
        "  s    = 1.2 (2 u - 1) - 0.8 (2 v - 1) + 0.8 sin(2 pi u) cos(pi v)    eV, within +-3\n"
        "So a pixel's spectrum is the model moved up in energy by s: the energy-shift map that\n"
        "a calibration against std.dat should find is truth/shift.txt.\n"
        "The spectra of the pixels are interpolated linearly in a table of the model every\n"
        "1/64 eV (deviations below 1e-4 edge jumps).\n\n")
             .arg(w)
             .arg(h)
             .arg(fixed(SynthModel::firstEnergy, 0),
                 fixed(SynthModel::lastEnergy - SynthModel::firstEnergy, 0),
                 fixed(SynthModel::darkCounts, 0));

    t += QStringLiteral(
        "Normalised compound spectra, E in eV, k from E - E0:\n"
        "  n(E) = step(E) (1 + chi(k)) + G exp(-((E - Eg) / wg)^2 / 2) + L / (1 + ((E - El) / "
        "wl)^2)\n"
        "  step(E) = 1/2 + atan((E - E0) / w0) / pi\n"
        "  chi(k) = k^2 / (k^3 + %1^3) sum over two shells a sin(2 k R + phi) exp(-2 sigma2 "
        "k^2),\n"
        "           0 at and below E0\n\n")
             .arg(SynthCompound::exafsOnset);
    for (const SynthCompound &c : compounds) {
        // This literal uses the markers %1 to %9; the Lorentzian width goes into the next one,
        // whose numbering starts again at %1 and which finishes the same line of text.
        t += QStringLiteral("%1 (%2): E0 %3, w0 %4; G %5 at Eg %6, wg %7; L %8 at El %9, ")
                 .arg(QLatin1Char(c.label))
                 .arg(QLatin1String(c.description))
                 .arg(c.edge)
                 .arg(c.edgeWidth)
                 .arg(c.gaussian.height)
                 .arg(c.gaussian.position)
                 .arg(c.gaussian.width)
                 .arg(c.lorentzian.height)
                 .arg(c.lorentzian.position);
        t += QStringLiteral("wl %1;\n   half height first reached at %2 eV\n")
                 .arg(c.lorentzian.width)
                 .arg(fixed(c.halfHeightEnergy(), 2));
        for (const SynthShell &s : c.shells)
            t += QStringLiteral("   shell a %1, R %2 A, sigma2 %3 A^2, phi %4\n")
                     .arg(s.amplitude)
                     .arg(s.distance)
                     .arg(s.sigma2)
                     .arg(s.phase);
    }

    // Compounds are numbered in the order A, B, C, so 1 is B and 2 is C. A has no disc here,
    // because its pure region is the left third of the image.
    const QPointF b = model.discCentre(1);
    const QPointF c = model.discCentre(2);
    t += QStringLiteral("\nComposition\n");
    if (standard)
        t += QStringLiteral("  f_A = 1 in every pixel. The mixture of the same arguments has:\n");
    // Example of the sharing rule: at u = 2/3 and v = 0.5, t is 0.5, so f_A = 0.25, f_C = 0.75 *
    // 0.25 = 0.1875 and f_B = 0.5625, which add up to 1. For the limit itself, a width of 300 puts
    // it at 100, so column 99 (centre 99.5) is pure A and column 100 is not.
    t += QStringLiteral(
        "  pure A: every pixel whose centre x + 0.5 lies left of %1 (the left third)\n"
        "  pure B: every pixel whose centre lies within %2 pixels of (%3, %4)\n"
        "  pure C: every pixel whose centre lies within %5 pixels of (%6, %7)\n"
        "Between them the fractions change smoothly: right of the left third f_A falls as\n"
        "(1 - t)^2 with t = 1.5 (u - 1/3) (0 from u = 1 on) and the rest is shared as\n"
        "f_C = (1 - f_A) v^2, f_B = the remainder; around each disc a ring as wide as its\n"
        "radius blends from that mixture to the pure compound.\n\n")
             .arg(exact(model.pureALimit()), exact(model.discRadius(1)), exact(b.x()), exact(b.y()),
                 exact(model.discRadius(2)), exact(c.x()), exact(c.y()));

    t += noiseAndBadPixels(model);

    // The layout text goes in first, as %1, and the later arg() calls then search the whole
    // result, inserted part included. That works as long as the inserted text holds no numbered
    // marker. In shift.emp a positive s means a lower energy and so a larger angle: s = 1 eV gives
    // about +0.00144 degrees.
    t += QStringLiteral(
        "File layouts\n------------\n%1"
        "Two-column spectra: comment lines beginning with \"#\", then \"energy value\" per line,\n"
        "  every %2 eV from %3 to %4 eV, values printed with all digits.\n"
        "  refs/X.dat is n_X(E); std.dat is b(E) + n_A(E), a pure-A spectrum with edge jump 1\n"
        "  and no shift.\n"
        "\"9809\" files: the line \"  9809 ...\", a title, \"Mono :  Si(111)   D=  3.13553  A\",\n"
        "  \"Points <n>\", \"Offset  0  0  0  0\", then per point: angle, angle, 1, I0, I1, where\n"
        "  angle = asin(12398.424360387684 / (2 3.13553 E)) 180 / 3.1415926535 in degrees, so\n"
        "  the program's reader recovers E. refs/A_9809.dat has I0 = i(E) and\n"
        "  I1 = i(E) exp(-n_A(E)) (ln(I0/I1) = n_A, the values of refs/A.dat, on its energies).\n"
        "  scan9809.dat has one row per frame (I0 = i(E), I1 = i(E) exp(-(b + n_A)), noise free)\n"
        "  and serves as a reference file for the energies of the images.\n"
        "errpoints.dat: \"# Size <width><TAB><height>\", then \"x<TAB>y\" per bad pixel, with\n"
        "  comment lines before the hot and the dead ones.\n"
        "truth/*.txt: one line per image row from y = 0 down, the values of the row from x = 0\n"
        "  separated by one blank, printed with all digits. f_A + f_B + f_C = 1 per pixel.\n"
        "truth/shift.emp: the energy-shift map format: the header with edge energy 8979 eV,\n"
        "  spacing 3.13553, the full image as area and a fixed date, then per pixel the angle\n"
        "  difference theta(8979 - s) - theta(8979) in degrees (6 significant digits).\n")
             .arg(imageLayouts(w, h)
                 + (isHdf5(suffix) ? hdf5Layouts(w, h, int(energies.size())) : QString()))
             .arg(SynthModel::referenceStep)
             .arg(fixed(SynthModel::firstEnergy, 0), fixed(SynthModel::lastEnergy, 0));
    return t.toUtf8();
}

} // namespace

// The entry point. formatName is just echoed in the argument line, while suffix (with its dot)
// decides which files and layouts are described, so the caller has to pass a pair that belongs
// together. The model must be the one the files were made from, since sizes, seed and energies are
// taken from it.
QByteArray synthReadme(const SynthModel &model, const QString &formatName, const QString &suffix)
{
    QByteArray t = model.edges() == SynthModel::Edges::CuZn
        ? twoEdgeReadme(model, formatName, suffix)
        : singleEdgeReadme(model, formatName, suffix);
    // Appended after either builder's text, because the drift does not depend on the edge set.
    // Example: with (dx, dy) = (3, -2), detector pixel (10, 10) shows model pixel (7, 12), and the
    // shift that aligns the image onto frame 0 is (-3, 2).
    if (model.drifting()) {
        t += QStringLiteral(
            "\nDrift (--drift)\n---------------\n"
            "The picture of frame f (sample and beam alike) lies moved by (dx, dy) whole pixels\n"
            "on the detector: detector pixel (x, y) shows the model pixel (x - dx, y - dy), the\n"
            "model's edge rows and columns stretched into the band that the move uncovers. Hot\n"
            "and dead pixels and the noise stay with the detector pixels. truth/drift.txt lists\n"
            "frame, dx and dy; frame 0 is not moved, and |dx|, |dy| <= %1. An image aligned onto\n"
            "frame 0 needs the shift (-dx, -dy). The truth maps are those of frame 0.\n")
                 .arg(SynthModel::maxDrift)
                 .toUtf8();
    }
    return t;
}
