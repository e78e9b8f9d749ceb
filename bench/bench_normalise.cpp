// SPDX-License-Identifier: GPL-3.0-or-later
// Normalisation of one spectrum (background lines, edge position, edge jump, normalised
// curves): the step every per-pixel run takes once per box.
#include "spectrum/XafsSpectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A Cu K edge on a falling background from 8830 to 9280 eV with a white line and a little
// EXAFS wiggle, as the detector records it.
Spectrum edge(int points)
{
    Spectrum s;
    s.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double e = 8830.0 + 450.0 * i / (points - 1);
        const double k = e > 8979 ? std::sqrt(0.2625 * (e - 8979)) : 0.0;
        const double mu = 0.3 * std::pow(8979.0 / e, 3) + 0.5
            + std::atan((e - 8979) / 2) / 3.1415926535
            + 0.4 * std::exp(-std::pow((e - 8983) / 3, 2))
            + 0.05 * std::sin(2 * k * 2.5) * std::exp(-0.02 * k * k);
        s.append(e, mu);
    }
    return s;
}

void normalise(benchmark::State &state, int lineType)
{
    const int points = int(state.range(0));
    XafsSpectrum s(edge(points), QStringLiteral("bench"), lineType);
    for (auto _ : state) {
        s.normalize(lineType);
        benchmark::DoNotOptimize(s);
    }
    state.counters["points"] = points;
}

void straightLines(benchmark::State &state)
{
    normalise(state, 1);
}

void victoreenCurves(benchmark::State &state)
{
    normalise(state, 0);
}

} // namespace

BENCHMARK(straightLines)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(victoreenCurves)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
