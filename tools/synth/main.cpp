// SPDX-License-Identifier: GPL-3.0-or-later
// pellucidor-synth: writes a synthetic imaging XAFS measurement with known composition, energy
// shift, dark current and bad pixels, for the end-to-end tests, the demo and the benchmarks.
#include "tools/synth/DetMath.h"
#include "tools/synth/SynthFiles.h"
#include "tools/synth/SynthHdf5Stack.h"
#include "tools/synth/SynthModel.h"
#include "tools/synth/SynthReadme.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// Turns a command line into a folder that holds one synthetic measurement. main has the arguments
// parsed into Options, refuses a folder with content, creates the subfolders and builds a single
// constant SynthModel, from which the data files are derived. The small text files come first
// (scan file, truth maps, bad pixels, README), then the dark image, then the frame stacks. The
// exit status is 0 on success or help, 1 when a write fails and 2 for bad arguments. The first
// failure ends the run and leaves what was written, so a repeat needs an emptied or another
// folder.
const char usageText[]
    = "Usage: pellucidor-synth --out DIR [--width W] [--height H] [--frames N]\n"
      "                        [--format tiff|img|text|hdf5] [--seed S] [--edges cu|cu-zn]\n"
      "                        [--sample mixture|standard] [--drift]\n"
      "Writes a synthetic imaging XAFS measurement at the Cu K edge, or at the Cu and Zn\n"
      "K edges, into DIR.\n"
      "  --out DIR     output folder; created when missing, refused when not empty\n"
      "  --width W     image width in pixels, 8 to 4096 (default 128)\n"
      "  --height H    image height in pixels, 8 to 4096 (default 128)\n"
      "  --frames N    number of energies, 10 to 1000 (default 120); with --edges cu-zn\n"
      "                150 to 1000 (default 200)\n"
      "  --format F    image files: tiff (16-bit TIFF, default), img (raw .img) or\n"
      "                text (#KMBX-CTImg); or hdf5: both stacks in exchange.h5 and\n"
      "                in flat.h5 (two layouts) instead of one file per image\n"
      "  --seed S      noise seed, 0 to 18446744073709551615 (default 1)\n"
      "  --edges E     cu (default): three Cu compounds with energy shifts; cu-zn: Cu and\n"
      "                Zn K edges with known edge-jump maps, no shift\n"
      "  --sample K    mixture (default): the three compounds; standard: compound A in\n"
      "                every pixel, through the same optics (energies, jump, shift, beam,\n"
      "                noise) as the mixture of the same arguments; with --edges cu only\n"
      "  --drift       the picture wanders over the detector by whole pixels from frame\n"
      "                to frame (up to 4 in x and y); truth/drift.txt lists the moves\n"
      "  --help        show this text\n"
      "DIR/README describes the model and the files.\n";

// Width × height × frames above this (4 Gi samples, 8 GiB per stack in 16-bit files) is taken
// for a typing error rather than a wish.
constexpr double maxSamplesPerStack = 4294967296.0;

// The defaults here are also spelled out in usageText, so a change has to be made in both places.
// The values may be used only after parseArguments has returned an empty string without setting
// help.
struct Options
{
    // Empty means not given, which parseArguments refuses after its loop.
    QString out;
    int width = 128;
    int height = 128;
    int frames = 0; // 0 until given: the default depends on the edges
    // After parsing it is one of tiff, img, text and hdf5. suffixOf and writeImage treat a name
    // they don't test for as TIFF, so a new format needs a branch in both.
    QString format = QStringLiteral("tiff");
    quint64 seed = 1;
    SynthModel::Edges edges = SynthModel::Edges::Cu;
    SynthModel::Sample sample = SynthModel::Sample::Mixture;
    bool drift = false;
};

// Status 2 lets a script tell a wrong call from a failed write, which ends with 1.
int usageError(const QString &message)
{
    std::fprintf(stderr, "pellucidor-synth: %s\n%s", qPrintable(message), usageText);
    return 2;
}

int writeError(const QString &path)
{
    std::fprintf(stderr, "pellucidor-synth: cannot write %s\n", qPrintable(path));
    return 1;
}

// Both bounds are inclusive. On failure *value keeps its old content. Text such as "12x" and
// numbers too large for an int clear ok and are refused like values out of range.
bool parseInt(const QString &text, int low, int high, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// Returns an empty string when the arguments are good, else what is wrong with them.
QString parseArguments(const QStringList &args, Options *options, bool *help)
{
    // Index 0 is the program name. An option given twice keeps its last value, since each pass
    // simply overwrites the field.
    for (int i = 1; i < args.size(); ++i) {
        const QString &option = args[i];
        // Help ends the parsing at once, so later arguments go unread, but an error before it
        // wins: "--width 5 --help" reports the bad width, because 5 is below 8.
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            *help = true;
            return {};
        }
        // The one setting without a value. It has to be handled before the code below, which takes
        // the next argument as the value of the option.
        if (option == QLatin1String("--drift")) {
            options->drift = true;
            continue;
        }
        // Every name listed here needs its own branch in the chain below. The final else belongs
        // to --seed, so a name added only to this list would have its value read as the seed.
        static const QStringList known = { "--out", "--width", "--height", "--frames", "--format",
            "--seed", "--edges", "--sample" };
        if (!known.contains(option))
            return QStringLiteral("unknown argument \"%1\"").arg(option);
        if (i + 1 >= args.size())
            return QStringLiteral("%1 needs a value").arg(option);
        // Advancing i consumes the value, and the check above keeps the index in range. The value
        // is taken as it stands: in "--out --help" the folder is named "--help" and no help is
        // shown.
        const QString value = args[++i];
        bool ok = true;
        if (option == QLatin1String("--out")) {
            options->out = value;
            ok = !value.isEmpty();
        } else if (option == QLatin1String("--width")) {
            ok = parseInt(value, 8, 4096, &options->width);
        } else if (option == QLatin1String("--height")) {
            ok = parseInt(value, 8, 4096, &options->height);
        } else if (option == QLatin1String("--frames")) {
            ok = parseInt(value, 10, 1000, &options->frames);
        } else if (option == QLatin1String("--format")) {
            // Stored before it is checked. That does no harm, because a bad value makes the
            // function return an error and main then stops before using the options.
            options->format = value;
            ok = value == QLatin1String("tiff") || value == QLatin1String("img")
                || value == QLatin1String("text") || value == QLatin1String("hdf5");
        } else if (option == QLatin1String("--edges")) {
            ok = value == QLatin1String("cu") || value == QLatin1String("cu-zn");
            // Any text other than cu-zn selects Cu here; the test above has already cleared ok for
            // unknown names, so the fallback never reaches a run.
            options->edges
                = value == QLatin1String("cu-zn") ? SynthModel::Edges::CuZn : SynthModel::Edges::Cu;
        } else if (option == QLatin1String("--sample")) {
            ok = value == QLatin1String("mixture") || value == QLatin1String("standard");
            options->sample = value == QLatin1String("standard") ? SynthModel::Sample::Standard
                                                                 : SynthModel::Sample::Mixture;
        } else {
            options->seed = value.toULongLong(&ok);
        }
        if (!ok)
            return QStringLiteral("bad value \"%1\" for %2").arg(value, option);
    }
    // The checks that involve several options wait until the loop is over, so the order of the
    // arguments doesn't matter.
    if (options->out.isEmpty())
        return QStringLiteral("--out DIR is required");
    const bool twoEdges = options->edges == SynthModel::Edges::CuZn;
    // The two-element measurement has no compounds and no shift to calibrate.
    if (twoEdges && options->sample == SynthModel::Sample::Standard)
        return QStringLiteral("--sample standard needs --edges cu");
    // Zero can only mean "not given", since parseInt accepts nothing below 10 for --frames. The
    // default must be filled in before the two checks below, which need the real number of frames.
    if (options->frames == 0)
        options->frames = twoEdges ? 200 : 120;
    // Fewer frames could not step by 1 eV across both edges and still sample the rest.
    if (twoEdges && options->frames < SynthModel::twoEdgeMinFrames)
        return QStringLiteral("--edges cu-zn needs at least %1 frames")
            .arg(SynthModel::twoEdgeMinFrames);
    // The cast makes the whole product a double; 4096 x 4096 x 1000 = 16777216000 would overflow
    // an int. The limit itself passes: 4096 x 4096 x 256 is exactly 4294967296, and 257 frames of
    // that size are refused.
    if (double(options->width) * options->height * options->frames > maxSamplesPerStack)
        return QStringLiteral("%1 x %2 pixels times %3 frames is too large")
            .arg(options->width)
            .arg(options->height)
            .arg(options->frames);
    return {};
}

// The suffix includes the dot. For hdf5 it serves only the README, as the two stack files have
// fixed names in main.
QString suffixOf(const QString &format)
{
    if (format == QLatin1String("img"))
        return QStringLiteral(".img");
    if (format == QLatin1String("text"))
        return QStringLiteral(".dat");
    if (format == QLatin1String("hdf5"))
        return QStringLiteral(".h5");
    return QStringLiteral(".tif");
}

// The files of the Cu measurement with three compounds: reference spectra, standard, scan file
// and the truth maps of composition, shift and jump. Returns the exit status.
int writeSingleEdgeFiles(const SynthModel &model, const QDir &dir)
{
    const int w = model.width();
    const int h = model.height();
    const auto &compounds = synthCompounds();
    // Names are relative to the output folder. The refs and truth folders were made by main before
    // this function is called.
    const auto write = [&](const QString &name, const QByteArray &content) {
        return SynthFiles::writeFile(dir.filePath(name), content);
    };

    // Reference spectra on a fine grid of their own, like spectra measured separately.
    std::vector<double> refEnergies;
    // This counts steps, not points: the loop below runs to refPoints inclusive and yields one
    // value more. Rounding keeps a quotient that falls just short of a whole number from losing
    // the last point.
    const long refPoints = std::lround(
        (SynthModel::lastEnergy - SynthModel::firstEnergy) / SynthModel::referenceStep);
    // Each energy is computed from a whole number of tenths, so no rounding error builds up along
    // the grid: from 100.0, i = 3 gives (1000 + 3) / 10.0 = 100.3. The 10 fixes the step at 0.1 eV
    // while refPoints is counted with referenceStep, so a new step has to be changed in both.
    for (long i = 0; i <= refPoints; ++i)
        refEnergies.push_back(double(std::lround(SynthModel::firstEnergy * 10) + i) / 10.0);
    // One buffer for all compounds, refilled completely on each pass. The branch for A relies on
    // it still holding the spectrum of the current compound.
    std::vector<double> values(refEnergies.size());
    for (const SynthCompound &c : compounds) {
        for (std::size_t i = 0; i < refEnergies.size(); ++i)
            values[i] = c.normalized(refEnergies[i]);
        const QByteArray title = QByteArray("compound ") + c.label + " (" + c.description
            + "), normalised model spectrum, noise free";
        if (!write(QStringLiteral("refs/%1.dat").arg(QLatin1Char(c.label)),
                SynthFiles::twoColumn({ title, "energy/eV value" }, refEnergies, values)))
            return writeError(dir.filePath(QStringLiteral("refs")));
        // Compound A also serves as the standard, so its spectrum goes out in two further forms:
        // as intensities without background, and as absorbance with background in std.dat.
        if (c.label == 'A') {
            std::vector<double> i0(refEnergies.size());
            std::vector<double> i1(refEnergies.size());
            for (std::size_t i = 0; i < refEnergies.size(); ++i) {
                i0[i] = SynthModel::incident(refEnergies[i]);
                // Exponential attenuation, so that ln(i0 / i1) gives the spectrum back: a value of
                // 1 lets through about 36.8 % of the beam.
                i1[i] = i0[i] * detmath::exp(-values[i]);
            }
            if (!write(QStringLiteral("refs/A_9809.dat"),
                    SynthFiles::scan9809(title, refEnergies, i0, i1)))
                return writeError(dir.filePath(QStringLiteral("refs/A_9809.dat")));
            std::vector<double> standard(refEnergies.size());
            for (std::size_t i = 0; i < refEnergies.size(); ++i)
                standard[i] = SynthModel::background(refEnergies[i]) + values[i];
            if (!write(QStringLiteral("std.dat"),
                    SynthFiles::twoColumn({ "standard: compound A, edge jump 1, no shift, noise "
                                            "free",
                                              "energy/eV absorbance" },
                        refEnergies, standard)))
                return writeError(dir.filePath(QStringLiteral("std.dat")));
        }
    }

    // From here on the energies are those of the frames, no longer the fine reference grid.
    const auto &energies = model.energies();
    {
        std::vector<double> i0(energies.size());
        std::vector<double> i1(energies.size());
        for (std::size_t i = 0; i < energies.size(); ++i) {
            i0[i] = SynthModel::incident(energies[i]);
            // Background and spectrum add up in the exponent: 0.5 and 1 together leave exp(-1.5),
            // about 22 % of the beam. The title below names compound A, so compounds[0] has to
            // stay that compound.
            i1[i] = i0[i]
                * detmath::exp(
                    -(SynthModel::background(energies[i]) + compounds[0].normalized(energies[i])));
        }
        if (!write(QStringLiteral("scan9809.dat"),
                SynthFiles::scan9809(
                    "frame energies of the synthetic measurement, compound A", energies, i0, i1)))
            return writeError(dir.filePath(QStringLiteral("scan9809.dat")));
    }

    // fraction[c] belongs to compounds[c]; the label in the file name is right only while both
    // keep the same order.
    for (int c = 0; c < 3; ++c) {
        if (!write(QStringLiteral("truth/fraction_%1.txt").arg(QLatin1Char(compounds[c].label)),
                SynthFiles::mapText(
                    w, h, [&](int x, int y) { return model.pixel(x, y).fraction[c]; })))
            return writeError(dir.filePath(QStringLiteral("truth")));
    }
    // The chain stops at the first write that fails, and the message names the folder for all
    // three files.
    if (!write(QStringLiteral("truth/shift.txt"),
            SynthFiles::mapText(w, h, [&](int x, int y) { return model.pixel(x, y).shift; }))
        || !write(QStringLiteral("truth/jump.txt"),
            SynthFiles::mapText(w, h, [&](int x, int y) { return model.pixel(x, y).jump; }))
        || !write(QStringLiteral("truth/shift.emp"),
            SynthFiles::energyShiftMap(model, compounds[0].edge)))
        return writeError(dir.filePath(QStringLiteral("truth")));
    return 0;
}

// The files of the Cu-Zn measurement: the scan file and the truth maps of both jumps (and of the
// shift, which is zero). Returns the exit status.
int writeTwoEdgeFiles(const SynthModel &model, const QDir &dir)
{
    const int w = model.width();
    const int h = model.height();
    const auto write = [&](const QString &name, const QByteArray &content) {
        return SynthFiles::writeFile(dir.filePath(name), content);
    };
    const auto &energies = model.energies();
    std::vector<double> i0(energies.size());
    std::vector<double> i1(energies.size());
    // The ends of the scan come from the model here, whereas the single-edge files call incident
    // with the energy alone.
    const double first = model.firstScanEnergy();
    const double last = model.lastScanEnergy();
    for (std::size_t i = 0; i < energies.size(); ++i) {
        i0[i] = SynthModel::incident(energies[i], first, last);
        // Both jumps are set to 1, so the scan describes a nominal sample and not a particular
        // pixel of the image.
        i1[i] = i0[i] * detmath::exp(-SynthModel::twoEdgeAbsorbance(energies[i], 1.0, 1.0));
    }
    if (!write(QStringLiteral("scan9809.dat"),
            SynthFiles::scan9809("frame energies of the synthetic measurement, Cu and Zn jumps 1",
                energies, i0, i1)))
        return writeError(dir.filePath(QStringLiteral("scan9809.dat")));
    const auto &edges = synthElementEdges();
    // elementJump[e] goes with edges[e], in the same way as the fractions go with the compounds.
    for (int e = 0; e < 2; ++e) {
        if (!write(QStringLiteral("truth/jump_%1.txt").arg(QLatin1String(edges[e].symbol)),
                SynthFiles::mapText(
                    w, h, [&](int x, int y) { return model.pixel(x, y).elementJump[e]; })))
            return writeError(dir.filePath(QStringLiteral("truth")));
    }
    if (!write(QStringLiteral("truth/shift.txt"),
            SynthFiles::mapText(w, h, [&](int x, int y) { return model.pixel(x, y).shift; })))
        return writeError(dir.filePath(QStringLiteral("truth")));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList args;
    // No QCoreApplication is created, so the arguments are converted by hand from the local 8-bit
    // encoding; qPrintable converts back for the messages.
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options options;
    bool help = false;
    const QString problem = parseArguments(args, &options, &help);
    // This has to come before the test of problem: help returns an empty problem too, and the run
    // would go on with options that were never checked.
    if (help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (!problem.isEmpty())
        return usageError(problem);

    // Files of an earlier run with other energies would mix into the stacks unnoticed.
    QDir dir(options.out);
    // Hidden entries count, so a folder with nothing but a dot file is refused. A missing folder
    // passes and is created by mkpath below. If the path is an ordinary file, exists() is false
    // and mkpath then fails, which ends with status 1.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        return usageError(QStringLiteral("output folder %1 is not empty").arg(options.out));
    const bool twoEdges = options.edges == SynthModel::Edges::CuZn;
    const bool hdf5 = options.format == QLatin1String("hdf5");
    for (const char *sub : { "I1", "I0", "refs", "truth" }) {
        // The two-element measurement has no reference spectra; HDF5 files hold the stacks.
        if (twoEdges && QLatin1String(sub) == QLatin1String("refs"))
            continue;
        if (hdf5 && QLatin1String(sub).startsWith(QLatin1Char('I')))
            continue;
        // mkpath creates missing parents, the output folder included. Since truth is skipped in no
        // case, the output folder exists after the loop.
        if (!dir.mkpath(QLatin1String(sub)))
            return writeError(dir.filePath(QLatin1String(sub)));
    }

    const SynthModel model(options.width, options.height, options.frames, options.seed,
        options.edges, options.sample, options.drift);
    const int w = model.width();
    const int h = model.height();
    const auto write = [&](const QString &name, const QByteArray &content) {
        return SynthFiles::writeFile(dir.filePath(name), content);
    };

    const int status = options.edges == SynthModel::Edges::CuZn ? writeTwoEdgeFiles(model, dir)
                                                                : writeSingleEdgeFiles(model, dir);
    if (status != 0)
        return status;
    const auto &energies = model.energies();
    if (!write(QStringLiteral("errpoints.dat"),
            SynthFiles::errPoints(w, h, model.hotPixels(), model.deadPixels())))
        return writeError(dir.filePath(QStringLiteral("errpoints.dat")));

    if (model.drifting()) {
        QByteArray drift
            = "# frame dx dy: the picture of the frame lies moved by (dx, dy) pixels\n";
        // The frame number is the index into energies, counted from 0, and the same one that
        // renderFrame receives below. A line "3 1 -2" says that frame 3 lies one pixel along x and
        // minus two along y.
        for (int f = 0; f < int(energies.size()); ++f) {
            const QPoint d = model.drift(f);
            drift += QByteArray::number(f) + ' ' + QByteArray::number(d.x()) + ' '
                + QByteArray::number(d.y()) + '\n';
        }
        if (!write(QStringLiteral("truth/drift.txt"), drift))
            return writeError(dir.filePath(QStringLiteral("truth/drift.txt")));
    }

    const QString suffix = suffixOf(options.format);
    if (!write(QStringLiteral("README"), synthReadme(model, options.format, suffix)))
        return writeError(dir.filePath(QStringLiteral("README")));

    // The cast comes first so that the product is formed as size_t. Both buffers are reused for
    // every frame, so only one pair of images is in memory here.
    std::vector<quint16> i1(std::size_t(w) * h);
    std::vector<quint16> i0(std::size_t(w) * h);
    // i1 holds the dark image until the first renderFrame overwrites it. Writing dark.tif and both
    // create calls, which are given the same buffer, therefore have to stay ahead of the frame
    // loops.
    model.renderDark(i1.data());
    if (!SynthFiles::writeTiff16(dir.filePath(QStringLiteral("dark.tif")), w, h, i1.data()))
        return writeError(dir.filePath(QStringLiteral("dark.tif")));

    if (hdf5) {
        // Both files at once, so that every frame is rendered once.
        SynthHdf5Stack exchange;
        SynthHdf5Stack flat;
        const QString exchangePath = dir.filePath(QStringLiteral("exchange.h5"));
        const QString flatPath = dir.filePath(QStringLiteral("flat.h5"));
        if (!exchange.create(
                exchangePath, SynthHdf5Stack::Layout::Exchange, w, h, energies, i1.data()))
            return writeError(exchangePath);
        if (!flat.create(flatPath, SynthHdf5Stack::Layout::Flat, w, h, energies, i1.data()))
            return writeError(flatPath);
        // Each rendered pair goes to both files before the next one replaces it in the buffers. An
        // error names the file that failed.
        for (std::size_t f = 0; f < energies.size(); ++f) {
            model.renderFrame(int(f), i1.data(), i0.data());
            if (!exchange.writeFrame(int(f), i1.data(), i0.data()))
                return writeError(exchangePath);
            if (!flat.writeFrame(int(f), i1.data(), i0.data()))
                return writeError(flatPath);
        }
        // Called once all frames are in, and checked like the writes, so that a failure at the end
        // doesn't pass as success.
        if (!exchange.finish())
            return writeError(exchangePath);
        if (!flat.finish())
            return writeError(flatPath);
    }
    // The img and text writers receive the energy; the TIFF writer doesn't, so for TIFF it is
    // passed on only through the file name.
    const auto writeImage = [&](const QString &path, const quint16 *samples, double energy) {
        if (options.format == QLatin1String("img"))
            return SynthFiles::writeImg(path, w, h, samples, energy);
        if (options.format == QLatin1String("text"))
            return SynthFiles::writeKmbxText(path, w, h, samples, energy);
        return SynthFiles::writeTiff16(path, w, h, samples);
    };
    // With HDF5 the condition is false from the start and the loop is skipped, as the frames are
    // already in the two stack files.
    for (std::size_t f = 0; !hdf5 && f < energies.size(); ++f) {
        model.renderFrame(int(f), i1.data(), i0.data());
        // Apart from the folder and prefix, only this tag tells the files apart. Two energies with
        // the same tag would share a path.
        const QString tag = SynthFiles::energyTag(energies[f]);
        const QString i1Path = dir.filePath(QStringLiteral("I1/sample_%1%2").arg(tag, suffix));
        const QString i0Path = dir.filePath(QStringLiteral("I0/i0_%1%2").arg(tag, suffix));
        if (!writeImage(i1Path, i1.data(), energies[f]))
            return writeError(i1Path);
        if (!writeImage(i0Path, i0.data(), energies[f]))
            return writeError(i0Path);
    }
    // Reached only when every write succeeded. The frame count is taken from the energies of the
    // model rather than from the option, and the seed is cast to match %llu.
    std::printf("pellucidor-synth: %d x %d pixels, %d frames from %.2f to %.2f eV, seed %llu, "
                "written to %s\n",
        w, h, int(energies.size()), energies.front(), energies.back(),
        static_cast<unsigned long long>(options.seed), qPrintable(options.out));
    return 0;
}
