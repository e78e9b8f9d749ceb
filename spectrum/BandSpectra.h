// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/Spectrum.h"

#include <QVector>

#include <cstdint>
#include <vector>

// The box spectra of a band: boxes centred on one image row, at ascending columns, made frame by
// frame. Each frame's rows under the band are read once, in the order they lie in memory, and
// give the box sums of every box of the band; the per-box spectrum (BoxSpectrum::spectrumAt)
// would instead visit every frame once per box, each visit a few short pieces of rows scattered
// over the stack.
//
// The spectra are those of BoxSpectrum::spectrumAt to the bit. Integer samples are summed in
// 64-bit integers, which is exact in any order (the one-box sum does the same), so the box sums
// of wide boxes may come from running sums along the row. Float samples are added in the order
// the one-box sum adds them: row by row, each row from left to right, one chain per box.
//
// Working memory: the band's values (boxes x frames doubles) and a few rows of sums, bounded by
// maxBoxes. Nothing of the stacks is copied. One object per thread; reuse it, its buffers stay.
class BandSpectra
{
public:
    // Boxes per band that keep the working memory within about 1 MiB for this many frames.
    static int maxBoxes(int frames);

    // Makes the spectra of the boxes centred at (xs[k], y), k < count, xs ascending, from the
    // stacks as BoxSpectrum::spectrumAt reads them (settings s, whose pointers must stay valid
    // during the call); count must not exceed maxBoxes(i1.size()).
    void compute(const FrameList &i1, const FrameList &i0, int width, int height,
        const BoxSpectrumSettings &s, int y, const qint32 *xs, int count);
    // The spectrum of box k of the last compute, as BoxSpectrum::spectrumAt fills it: out is
    // emptied first (its memory reused); empty for a box whose centre lies outside the image.
    void spectrumOf(int k, Spectrum &out) const;

    // The columns of boxes at xs[k], k < count, half width hw, in frames of a width and column
    // shift, clipped as TiffData::boxSum clips them; with the centres ascending, the boxes that
    // reach into such a frame are first ... last - 1. Kept while frames have the same width and
    // shift.
    struct Columns
    {
        std::vector<qint64> c0;
        std::vector<qint64> c1;
        int first = 0;
        int last = 0;
        qint64 width = -1;
        qint64 shiftX = 0;
        bool valid = false;
        // Made anew unless made for the same frame width and shift.
        void update(const TiffData &f, const qint32 *xs, int count, int hw);
    };

    // The box sums of frame f for boxes centred at (xs[k], y), exactly frame.boxSum(xs[k], y,
    // hw, vw), into out[k]; columns are those of xs and hw (updated here). sums is scratch
    // memory.
    static void boxSums(const TiffData &f, int y, const qint32 *xs, int count, int hw, int vw,
        double *out, Columns &columns, std::vector<std::uint64_t> &sums);

private:
    // The box sums of I0 frame k for the band, kept for the frames that follow.
    const double *i0Sums(int k);

    int frames = 0;
    int boxes = 0;
    std::vector<double> values; // box-major: box k's values at k * frames
    std::vector<double> energies;
    std::vector<char> inImage;
    std::vector<double> sum1;
    std::vector<double> dark1;
    std::vector<double> dark0;
    std::vector<std::uint64_t> scratch;
    Columns columns;
    // I0 box sums of the last few I0 frames asked for, with their indices; the least recently
    // asked for gives way.
    static constexpr int i0Slots = 4;
    std::vector<double> i0Cache[i0Slots];
    int i0Index[i0Slots] = { -1, -1, -1, -1 };
    quint64 i0Used[i0Slots] = {}; // when last asked for
    quint64 i0Clock = 0;
    const FrameList *i0Frames = nullptr;
    int bandY = 0;
    const qint32 *bandXs = nullptr;
    int hw = 0;
    int vw = 0;
};
