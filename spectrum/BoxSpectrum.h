// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "spectrum/Spectrum.h"

#include <QVector>

class QThreadPool;
class XafsSpectrum;

// What the spectrum of a pixel box depends on besides the stacks and the position. The main
// window fills it from its fields at every call, so a change of a field takes effect at the
// next mouse move; per-pixel runs fill it once per run. Pointers are not owned and may be null.
struct BoxSpectrumSettings
{
    int hw = 10; // half widths of the box in pixels; the box is (2|hw| + 1) x (2|vw| + 1)
    int vw = 10;
    bool fluo = false; // fluorescence: I1 / I0 instead of ln(I0 / I1)
    bool useI0 = false; // divide by the I0 stack's box sum at each energy
    const TiffData *dark = nullptr;
    // The dark box sum is scaled by i1ExpTime / darkExpTime (i0ExpTime for I0); a darkExpTime
    // of 0 means no scaling: the dark frame is subtracted as it is.
    double darkExpTime = 50; // the exposure-time unit of the panels
    double i1ExpTime = 0;
    double i0ExpTime = 0;
    // Per-frame dark-area levels (mean per pixel) while a dark area is set; an index beyond the
    // list counts as 0.
    const QVector<double> *i1DarkLevels = nullptr;
    const QVector<double> *i0DarkLevels = nullptr;
    // The total-I0 spectrum of the I1 stack: while it has raw points its i0 curve gives the I0
    // of every frame by index, and frames beyond that curve get 0.
    const XafsSpectrum *totalI0 = nullptr;
    // A pool whose thread takes the second half of the frames of a long stack while the caller
    // takes the first, for a caller that waits for one spectrum (the mouse path): the box sums
    // of hundreds of frames wait on memory, and two cores wait in parallel. Null: the caller
    // does all. The values are the same either way.
    QThreadPool *helper = nullptr;
};

// The spectra of a pixel box computed from the I1 and I0 stacks: the absorption spectrum at a
// position, the raw I1 box sums, and the row and column profiles of the cross-section views.
// A position outside width x height gives an empty curve. Frames are taken in stack order and
// never sorted; the I0 frames are taken as ascending in energy.
namespace BoxSpectrum {

// The unit of the absorption that box spectra carry, as map headers, the colour bar and the
// read-out give it: "ln(I0/I1)" (transmission), "I1/I0" (fluorescence). A dimensionless
// quantity, named by what it is; ASCII, as a TIFF description must be.
QString absorptionUnit(bool fluo);

// I0 box sum at an energy (eV): 1 without I0 frames, the only frame's sum with one, else
// linear in energy between neighbouring frames and along the end pairs beyond them.
double i0At(const FrameList &i0, double eV, int x, int y, int hw, int vw);

// Fills out (emptied first, its memory reused) with (energy, absorption) of every I1 frame;
// raw, when given, with what rawSpectrumAt gives, from the same box sums.
void spectrumAt(Spectrum &out, const FrameList &i1, const FrameList &i0, int width, int height,
    int x, int y, const BoxSpectrumSettings &s, Spectrum *raw = nullptr);
Spectrum spectrumAt(const FrameList &i1, const FrameList &i0, int width, int height, int x, int y,
    const BoxSpectrumSettings &s);

// (energy, I1 box sum) of every I1 frame, without dark or I0 treatment.
Spectrum rawSpectrumAt(const FrameList &i1, int width, int height, int x, int y, int hw, int vw);

// The profile of one frame along row y, (column, value) for every column; along column x,
// (height - row, value) for every row, so that the top row has the largest abscissa. For an
// I1 frame the value is the absorption against the I0 stack (no dark treatment); an I0 frame
// gives its box sums. Empty without a frame or outside the image.
Spectrum rowProfile(const TiffData *frame, bool isI1, const FrameList &i0, int width, int height,
    int y, int hw, int vw, bool fluo);
Spectrum columnProfile(const TiffData *frame, bool isI1, const FrameList &i0, int width, int height,
    int x, int hw, int vw, bool fluo);

} // namespace BoxSpectrum
