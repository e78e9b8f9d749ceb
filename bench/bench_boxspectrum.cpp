// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum of a 21 x 21 pixel box over a stack of 500 frames of 1024 x 1024 16-bit
// samples, without and with an I0 stack of the same size: the per-pixel kernel under every
// mouse move, calibration and analysis run.
#include "acquisition/TiffData.h"
#include "spectrum/BoxSpectrum.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int side = 1024;
constexpr int frames = 500;

FrameList makeStack(int seed)
{
    FrameList stack;
    for (int i = 0; i < frames; ++i) {
        auto *frame = new TiffData;
        frame->allocateRows(TiffData::Tiff16, side, side);
        for (int y = 0; y < side; ++y) {
            auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
            for (int x = 0; x < side; ++x)
                row[x] = quint16(1000 + (x * 31 + y * 17 + i * 7 + seed) % 50000);
        }
        frame->energy = 8800 + 0.9 * i;
        stack.append(frame);
    }
    return stack;
}

struct Stacks
{
    Stacks()
        : i1(makeStack(0))
        , i0(makeStack(5))
    { }
    ~Stacks()
    {
        deleteFrames(i1);
        deleteFrames(i0);
    }
    FrameList i1;
    FrameList i0;
};

Stacks &stacks()
{
    static Stacks s;
    return s;
}

void boxSpectrum(benchmark::State &state)
{
    Stacks &s = stacks();
    BoxSpectrumSettings settings;
    settings.hw = 10;
    settings.vw = 10;
    settings.useI0 = state.range(0) != 0;
    Spectrum out;
    int step = 0;
    for (auto _ : state) {
        // Neighbouring positions, as a mouse moves; the box never leaves the image.
        const int x = 20 + (step * 13) % 900;
        const int y = 20 + (step * 7) % 900;
        ++step;
        BoxSpectrum::spectrumAt(out, s.i1, s.i0, side, side, x, y, settings);
        benchmark::DoNotOptimize(out.points.constData());
    }
    state.counters["frames"] = frames;
    state.counters["box_pixels"] = 21 * 21;
}

} // namespace

BENCHMARK(boxSpectrum)->ArgName("useI0")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
