// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "analysis/AnalyzeCond.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/SuggestElm.h"

class Analyzed2DRes;
class XafsSpectrum;

// The residual-absorption analysis: at an energy E, the absorbance left below the edge after
// a multiple of the edge jump is taken out, Res = pre(E) - factor * (post(E) - pre(E)), from
// the normalised spectrum of every box of a grid, with the jump and a ratio map beside it.
// Plain functions; the main window runs them in one go (there is no worker and no stop).
namespace ResidualAbsorption {

// What a run reads besides the stacks: the analyzer's "RAAtEV" and "RAFactor" values and the
// normalisation the main window would give a box spectrum.
struct Settings
{
    double atEV = 8200.0; // E, eV
    double factor = 1.0;
    int lineType = 1; // 1 straight background lines, 0 Victoreen curves
    SuggestElm suggest;
};

struct BoxResult
{
    double jump = 0.0; // post(E) - pre(E)
    double rest = 0.0; // pre(E) - factor * jump
};

// The three maps of a run; not owned. The analyzer window names them "a2d DMut", "a2d Rest"
// and "a2d Rati".
struct Maps
{
    Analyzed2DRes *dMut = nullptr;
    Analyzed2DRes *rest = nullptr;
    Analyzed2DRes *ratio = nullptr;
};

// The background lines of a normalised spectrum at E on the spectrum's own (corrected) energy
// axis; below or above the edge the lines are extrapolated, so the jump need not be 0 there.
BoxResult boxResult(const XafsSpectrum &t, double atEV, double factor);

// The whole run over grid (walked from its first box): each box's absorption spectrum from the
// stacks (the box settings' half widths are the grid's), given the energy correction of the
// energy-shift map at the box centre (0 outside it or without a map), normalised, and its jump
// and rest written over the box; then the ratio map. The maps are prepared for the grid first
// and numbered -1; none of them is rendered. Does nothing when i1 is empty. Writes each grid
// row's centre y to the debug log as the row starts.
void run(const FrameList &i1, const FrameList &i0, BoxSpectrumSettings box, const AnalyzeCond &grid,
    const Analyzed2DRes *eShiftMap, const Settings &settings, const Maps &maps);

// The ratio map from the other two: with m the smallest rest value over the whole map (pixels
// outside the analysed area hold 0 and count), every pixel gets (d - m) / (c + (d - m)), d its
// rest and c its jump (0 outside the jump map). Non-finite where the denominator is 0: NaN
// where d - m is 0 as well, which the map's range ignores. Nothing without rest values.
void computeRatioMap(const Analyzed2DRes &rest, const Analyzed2DRes &dMut, Analyzed2DRes &ratio);

} // namespace ResidualAbsorption
