// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synth/SynthCompound.h"

#include "tools/synth/DetMath.h"

#include <cmath>

double SynthCompound::normalized(double energy) const
{
    const double step = 0.5 + detmath::atan((energy - edge) / edgeWidth) / detmath::pi;
    double chi = 0.0;
    if (energy > edge) {
        const double k = std::sqrt(waveNumberFactor * (energy - edge));
        // k² / (k³ + k0³) behaves like 1/k far above the edge and vanishes smoothly at it,
        // where the plain 1/k of the EXAFS formula would diverge.
        const double envelope = k * k / (k * k * k + exafsOnset * exafsOnset * exafsOnset);
        for (const SynthShell &shell : shells)
            chi += shell.amplitude * detmath::sin(2.0 * k * shell.distance + shell.phase)
                * detmath::exp(-2.0 * shell.sigma2 * k * k);
        chi *= envelope;
    }
    const double g = (energy - gaussian.position) / gaussian.width;
    const double l = (energy - lorentzian.position) / lorentzian.width;
    return step * (1.0 + chi) + gaussian.height * detmath::exp(-0.5 * g * g)
        + lorentzian.height / (1.0 + l * l);
}

double SynthCompound::halfHeightEnergy() const
{
    const long first = std::lround((edge - 30.0) * 100.0);
    for (long m = first; m < first + 6000; ++m) {
        const double energy = double(m) / 100.0;
        if (normalized(energy) >= 0.5)
            return energy;
    }
    return edge;
}

const std::array<SynthCompound, 3> &synthCompounds()
{
    // Loosely after copper metal, Cu(I) oxide and Cu(II) oxide: the edge moves up by 3 eV per
    // step, the Cu(I) compound has a strong peak on the rising edge, the Cu(II) one a strong white
    // line, and the metal the longest first-shell distance.
    static const std::array<SynthCompound, 3> compounds { {
        { 'A', "metal-like", 8979.0, 1.2, { 8981.5, 1.3, 0.12 }, { 8993.0, 4.0, 0.15 },
            { { { 0.9, 2.55, 0.0086, -0.5 }, { 0.35, 3.61, 0.0120, -0.8 } } } },
        { 'B', "Cu(I)-oxide-like", 8982.0, 1.5, { 8983.5, 1.2, 0.40 }, { 8996.0, 5.0, 0.25 },
            { { { 0.6, 1.85, 0.0045, 0.3 }, { 0.4, 3.02, 0.0150, -0.2 } } } },
        { 'C', "Cu(II)-oxide-like", 8985.0, 2.0, { 8986.5, 1.5, 0.08 }, { 8997.0, 3.5, 0.55 },
            { { { 0.7, 1.96, 0.0050, 0.1 }, { 0.3, 2.90, 0.0100, 0.6 } } } },
    } };
    return compounds;
}

const std::array<SynthElementEdge, 2> &synthElementEdges()
{
    // The white lines are Gaussian rather than Lorentzian because a Lorentzian's tail would still
    // lift the step 20 eV above the edge; the EXAFS is weak and strongly damped so that the far
    // tail of one element barely moves the other element's jump.
    static const std::array<SynthElementEdge, 2> edges { {
        { "Cu",
            { 0, "Cu K edge", 8979.0, 1.0, { 8982.0, 2.5, 0.25 }, { 8979.0, 1.0, 0.0 },
                { { { 0.12, 2.55, 0.0086, 1.5 }, { 0.05, 3.61, 0.0120, -0.8 } } } } },
        { "Zn",
            { 0, "Zn K edge", 9659.0, 1.3, { 9663.0, 3.0, 0.30 }, { 9659.0, 1.0, 0.0 },
                { { { 0.12, 2.66, 0.0095, 1.6 }, { 0.05, 3.92, 0.0130, 0.5 } } } } },
    } };
    return edges;
}
