// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// A peak on top of a model spectrum: energies in eV, height in edge-jump units.
struct SynthPeak
{
    double position;
    double width; // standard deviation of a Gaussian, half width at half maximum of a Lorentzian
    double height;
};

// One scattering shell of the EXAFS model: amplitude (dimensionless), distance R in Å,
// mean-square displacement sigma² in Å², phase in radians.
struct SynthShell
{
    double amplitude;
    double distance;
    double sigma2;
    double phase;
};

// A model compound of the synthetic measurement: its normalised absorption (0 far below the
// edge, 1 far above it) as a function of photon energy in eV. Energies in eV, widths in eV.
struct SynthCompound
{
    char label; // 'A', 'B', 'C': names the files and the truth maps
    const char *description;
    double edge; // centre of the arctan step
    double edgeWidth; // half width of the arctan step
    SynthPeak gaussian;
    SynthPeak lorentzian;
    std::array<SynthShell, 2> shells;

    // Photoelectron wave number k in 1/Å at the energy E above the edge: k² = 0.26246843 (E −
    // edge).
    static constexpr double waveNumberFactor = 0.26246843;
    // k below which the EXAFS amplitude is switched on smoothly (Å⁻¹).
    static constexpr double exafsOnset = 1.5;

    // step · (1 + chi(k)) + Gaussian + Lorentzian, with chi = 0 at and below the edge.
    double normalized(double energy) const;
    // The first energy on a 0.01 eV grid from edge − 30 eV at which the normalised value
    // reaches one half.
    double halfHeightEnergy() const;
};

// The three compounds of every generated data set, all at the Cu K edge.
const std::array<SynthCompound, 3> &synthCompounds();

// An element's K edge in the measurement with two elements: the shape is a normalised spectrum
// like a compound's (label 0), with a narrow Gaussian white line, no Lorentzian and small EXAFS,
// so that its step across edge ± 20 eV stays within a few per cent of 1.
struct SynthElementEdge
{
    const char *symbol; // "Cu", "Zn": names the truth maps
    SynthCompound shape;
};

// Cu K (8979 eV) and Zn K (9659 eV), in this order.
const std::array<SynthElementEdge, 2> &synthElementEdges();
