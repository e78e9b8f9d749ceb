// SPDX-License-Identifier: GPL-3.0-or-later
// The energy calibration's work per box: the edge distance ("dMidx") and the search for the
// best inner product with the standard ("inner P.", 82 trial shifts with the default
// settings), on spectra of 200 and 500 points, each normalised once as a run does.
#include "calibration/EnergyCalibration.h"
#include "spectrum/XafsSpectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A Cu K edge at `edge` eV from 8830 to 9280 eV with a white line and EXAFS wiggles.
XafsSpectrum edgeSpectrum(double edge, int points)
{
    Spectrum s;
    s.reserve(points);
    for (int i = 0; i < points; ++i) {
        const double e = 8830.0 + 450.0 * i / (points - 1);
        const double k = e > edge ? std::sqrt(0.2625 * (e - edge)) : 0.0;
        s.append(e,
            0.3 * std::pow(edge / e, 3) + 0.5 + std::atan((e - edge) / 2) / 3.1415926535
                + 0.4 * std::exp(-std::pow((e - edge - 4) / 3, 2))
                + 0.05 * std::sin(2 * k * 2.5) * std::exp(-0.02 * k * k));
    }
    return XafsSpectrum(s, QStringLiteral("bench"), 1);
}

void boxShift(benchmark::State &state, EnergyCalibration::Method method)
{
    const int points = int(state.range(0));
    const XafsSpectrum std = edgeSpectrum(8979.0, points);
    const XafsSpectrum box = edgeSpectrum(8980.7, points);
    for (auto _ : state)
        benchmark::DoNotOptimize(EnergyCalibration::boxShift(box, std, method, {}));
    state.counters["points"] = points;
}

void innerP(benchmark::State &state)
{
    boxShift(state, EnergyCalibration::Method::InnerP);
}

void dMidx(benchmark::State &state)
{
    boxShift(state, EnergyCalibration::Method::DMidx);
}

} // namespace

BENCHMARK(innerP)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(dMidx)->Arg(200)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
