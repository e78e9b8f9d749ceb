// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tools/synth/SynthCompound.h"

#include <QPoint>
#include <QtGlobal>

#include <cstdint>
#include <vector>

// The synthetic measurement: energy grid, per-pixel composition, edge jump, energy shift and
// beam profile, and the counts of every I1, I0 and dark image. Everything is computed from
// the size, the number of frames and the seed alone, so equal arguments give equal data.
//
// A pixel (x, y) with fractions f_c, edge jump J and energy shift s has the absorbance
//   mu(E) = J · (background(E − s) + Σ_c f_c · n_c(E − s)),
// that is, its spectrum is the model moved up in energy by s; n_c is the normalised spectrum
// of compound c. Its incident intensity is incident(E) · profile and its transmitted intensity
// incident(E) · profile · exp(−mu). Energies are in eV, intensities in counts.
//
// With Edges::CuZn the measurement holds two elements instead, and no energy shift:
//   mu(E) = background(E) + J_Cu · s_Cu(E) + J_Zn · s_Zn(E),
// with the normalised steps s of synthElementEdges() and the per-pixel jumps J_Cu and J_Zn.
// The background is then absolute, not scaled by a jump, as the element analysis sees it.
//
// Sample::Standard puts compound A in every pixel (f_A = 1) and keeps everything else: the
// optics that shift the energies, the jumps, the beam and the noise. Calibrating on it measures
// the instrument's shifts without the chemical shifts of B and C that the mixture would add.
class SynthModel
{
public:
    enum class Edges { Cu, CuZn };
    enum class Sample { Mixture, Standard };

    static constexpr double nominalEdge = 8979.0; // Cu K
    static constexpr double firstEnergy = nominalEdge - 150.0;
    static constexpr double lastEnergy = nominalEdge + 300.0;
    // The fine part of the grid.
    static constexpr double edgeRegionStart = nominalEdge - 20.0;
    static constexpr double edgeRegionEnd = nominalEdge + 30.0;
    static constexpr double darkCounts = 100.0;
    static constexpr double exposureMs = 100.0;
    // The reference spectra are tabulated on this step from firstEnergy to lastEnergy.
    static constexpr double referenceStep = 0.1;

    // The two-element measurement scans from the Cu pre-edge past the Zn edge, with steps of
    // denseStep() or finer over each edge ± twoEdgeHalfWidth.
    static constexpr double twoEdgeFirstEnergy = 8829.0;
    static constexpr double twoEdgeLastEnergy = 9859.0;
    static constexpr double twoEdgeHalfWidth = 30.0;
    // Every 1 eV across both edges (2 × 61 frames) and at least 28 frames elsewhere.
    static constexpr int twoEdgeMinFrames = 150;

    struct Pixel
    {
        double fraction[3];
        double jump; // edge jump in absorption lengths
        double shift; // eV
        double profile; // relative beam intensity, 0.85 to 1
        double elementJump[2]; // J_Cu, J_Zn with Edges::CuZn, else 0
    };

    // Sample::Standard is for Edges::Cu only.
    SynthModel(int width, int height, int frames, std::uint64_t seed, Edges edges = Edges::Cu,
        Sample sample = Sample::Mixture, bool drift = false);

    Edges edges() const { return edgeSet; }
    Sample sample() const { return sampleKind; }

    int width() const { return w; }
    int height() const { return h; }
    std::uint64_t seed() const { return noiseSeed; }
    const std::vector<double> &energies() const { return grid; }
    const Pixel &pixel(int x, int y) const { return pixels[std::size_t(y) * w + x]; }
    const std::vector<QPoint> &hotPixels() const { return hot; }
    const std::vector<QPoint> &deadPixels() const { return dead; }

    // The pure regions of the mixture, in pixel coordinates (pixel centres at x + 0.5, y + 0.5).
    double pureALimit() const { return w / 3.0; } // centres left of this are pure A
    QPointF discCentre(int compound) const;
    double discRadius(int compound) const;

    // Counts per frame (before the dark current) of the beam's centre at the energy E.
    static double incident(double energy);
    // The same shape stretched over the scan from first to last (eV): declines by 12 % over it.
    static double incident(double energy, double first, double last);
    double firstScanEnergy() const;
    double lastScanEnergy() const;
    // Pre-edge absorption in edge-jump units, a Victoreen-like 0.3 (E0 / E)³.
    static double background(double energy);

    // With drift on, the whole picture (sample and beam) of frame f lies moved by drift(f) whole
    // pixels on the detector, as a sample stage that wanders during the scan would put it; the
    // bad pixels and the noise stay with the detector pixels. The drift is (0, 0) in frame 0 and
    // everywhere with drift off.
    bool drifting() const { return driftOn; }
    QPoint drift(int frame) const;
    // Largest |dx| and |dy| of the wander.
    static constexpr int maxDrift = 4;
    // With drift on, the sample also carries four cone-shaped marks, absorbance
    // markAbsorbance (flat in energy) at their centres falling linearly to 0 at markRadius()
    // pixels: features that every frame shows, before the edge as after it, with edges wide
    // enough to find a drift of several pixels by.
    static constexpr double markAbsorbance = 1.5;
    double markRadius() const;
    std::vector<QPointF> markCentres() const;

    // Fills one frame of both stacks (width × height samples each, row order).
    void renderFrame(int frame, quint16 *i1, quint16 *i0) const;
    void renderDark(quint16 *dark) const;

    // 20 % of the frames evenly over the pre-edge region, 45 % evenly across the edge region,
    // the rest evenly in k up to the last energy; every energy rounded to 0.01 eV.
    static std::vector<double> energyGrid(int frames);
    // Each edge ± twoEdgeHalfWidth every denseStep(frames) eV, exactly on the edge energies and
    // whole multiples of the step from them; the remaining frames evenly over the pre-edge, the
    // gap between the edges and the post-edge, in proportion to their widths.
    static std::vector<double> twoEdgeGrid(int frames);
    // 1, 0.5 or 0.25 eV: the finest step that leaves 28 frames for the coarse parts.
    static double denseStep(int frames);
    // The edge jumps of the two-element measurement at the relative position u, v (0 to 1).
    static double jumpCu(double u, double v);
    static double jumpZn(double u, double v);
    // mu(E) of a pixel in the two-element measurement, noise free.
    static double twoEdgeAbsorbance(double energy, double jumpCu, double jumpZn);

private:
    void buildPixels();
    void buildTwoEdgePixels();
    void buildTable();
    void buildMarks();
    void markBadPixels(quint16 *i1) const;
    std::uint64_t streamSeed(int frame, int stream) const;

    int w;
    int h;
    std::uint64_t noiseSeed;
    Edges edgeSet;
    Sample sampleKind;
    bool driftOn;
    std::vector<double> grid;
    std::vector<Pixel> pixels;
    std::vector<QPoint> hot;
    std::vector<QPoint> dead;
    std::vector<double> marks; // extra absorbance per pixel, with drift only
    // background, n_A, n_B, n_C per row, every tableStep eV from tableStart: the per-pixel
    // shift makes every pixel need its own energies, and evaluating the model there for every
    // pixel and frame would cost more than everything else together.
    std::vector<double> table;
    double tableStart = 0.0;
};
