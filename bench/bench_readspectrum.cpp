// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a two-column spectrum file of 4500 lines, the size of a measured standard: what a
// user waits for when a reference or a sample spectrum is loaded.
#include "spectrum/Spectrum.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

#include <malloc.h>

namespace {

constexpr int lines = 4500;

// Energies in eV and absorbances as a beamline writes them, tab-separated, after a short
// comment header.
QByteArray standardFile()
{
    QByteArray text = "# Cu foil, transmission\n# energy/eV\tmu\n";
    for (int i = 0; i < lines; ++i) {
        const double e = 8800.0 + 0.1 * i;
        const double mu
            = 0.5 + std::atan((e - 8979.0) / 2.0) / 3.1415926535 + 0.02 * std::sin(0.3 * i);
        text += QByteArray::number(e, 'f', 4) + '\t' + QByteArray::number(mu, 'g', 8) + '\n';
    }
    return text;
}

void readTwoColumnFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("standard.dat"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(standardFile()) < 0) {
        state.SkipWithError("cannot write the spectrum file");
        return;
    }
    file.close();
    Spectrum s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.readTwoColumnFile(path));
        benchmark::ClobberMemory();
    }
    state.counters["points"] = s.size();
}

} // namespace

BENCHMARK(readTwoColumnFile)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // glibc serves blocks from 128 KiB up with mappings of their own until the first such
    // block is freed whole; from then on it takes them from the heap. Pinning the threshold
    // keeps every iteration in the state of a fresh program, where the first spectrum read
    // meets it, instead of measuring that state once and the recycled heap afterwards.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
