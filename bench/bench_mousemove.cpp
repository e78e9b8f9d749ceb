// SPDX-License-Identifier: GPL-3.0-or-later
// The time from a mouse move over the image to the end of the repaints it causes, on the
// real main window showing a 1024 x 1024 frame (offscreen platform): the read-out, the
// spectrum of the 21 x 21 box under the mouse against I0 with its normalisation, the row and
// column profiles, and the repaints of the image, the profiles and the spectrum window. And
// the time from showing the next frame of the stack ("Img. No.", the slider) to the end of its
// repaint, frame after frame. And the mouse moves again while a per-pixel fit of the whole
// image runs on every core the process may use.
#include "acquisition/TiffData.h"
#include "analysis/Analyzer.h"
#include "app/CpuBudget.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"

#include "spectrum/SpectrumPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Frame i of a stack: an absorption edge at frame frames / 2 over a pattern, its energy in the
// file name (0.9 eV per frame from 8800 eV).
TiffData *makeFrame(int side, int i, int frames, bool isI1)
{
    auto *frame = new TiffData;
    frame->allocateRows(TiffData::UInt16, side, side);
    const double transmitted = isI1 ? (i < frames / 2 ? 0.6 : 0.3) : 1.0;
    for (int y = 0; y < side; ++y) {
        auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
        for (int x = 0; x < side; ++x)
            row[x] = quint16(transmitted * (20000 + (x * 31 + y * 17 + i * 5) % 20000));
    }
    frame->updateRange();
    // Coloured as a loader that makes every frame's picture would have done; a main window
    // that makes pictures when they are shown lets it go when the frame arrives.
    frame->makeImage();
    const int centiEV = 880000 + 90 * i;
    frame->fileName = QString::asprintf("bench_%05d_%02d00.tif", centiEV / 100, centiEV % 100);
    return frame;
}

// The main window shown with I1 and I0 stacks of `frames` frames of side × side, as loaded.
void showStacks(Body &body, int side, int frames)
{
    body.resize(986, 1012);
    body.show();
    for (int i = 0; i < frames; ++i) {
        body.loadedI1(makeFrame(side, i, frames, true), i);
        body.loadedI0(makeFrame(side, i, frames, false), i);
    }
    body.finishedLoadI1Files();
    body.finishedLoadI0Files();
}

void mouseMoveToRepaint(benchmark::State &state)
{
    const int side = int(state.range(0));
    const int frames = int(state.range(1));
    Body body;
    showStacks(body, side, frames);
    body.findChild<QCheckBox *>(QStringLiteral("UseI0"))->setChecked(true);
    body.seekImage(0);
    auto *d = body.findChild<ImgDispA *>(QStringLiteral("dispA"));
    QCoreApplication::processEvents();

    // Counts the overlay drawings, which come at the end of every repaint of the image.
    int paints = 0;
    QObject::connect(d, &DispA::drawImage2, [&paints](QPainter *) { ++paints; });
    int step = 0;
    for (auto _ : state) {
        const QPointF at(20 + step % 300, 30 + (step * 7) % 300);
        ++step;
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(d, &move);
        // The move asks for repaints; they happen when the event loop gets to them.
        QCoreApplication::processEvents();
    }
    state.counters["frame_side"] = side;
    state.counters["frames"] = frames;
    state.counters["spectrum_points"] = body.spectrumWindow()->target().size();
    state.counters["repaints_per_move"] = double(paints) / double(state.iterations());
}

void browseToRepaint(benchmark::State &state)
{
    const int side = int(state.range(0));
    const int frames = int(state.range(1));
    Body body;
    showStacks(body, side, frames);
    body.seekImage(0);
    auto *d = body.findChild<ImgDispA *>(QStringLiteral("dispA"));
    QCoreApplication::processEvents();

    int paints = 0;
    QObject::connect(d, &DispA::drawImage2, [&paints](QPainter *) { ++paints; });
    int shown = 0;
    for (auto _ : state) {
        shown = (shown + 1) % frames;
        body.seekImage(shown);
        QCoreApplication::processEvents();
    }
    state.counters["frame_side"] = side;
    state.counters["frames"] = frames;
    state.counters["repaints_per_step"] = double(paints) / double(state.iterations());
}

// A normalised reference spectrum: an edge at edgeEV (eV) over 8700 ... 9400 eV.
bool writeReference(const QString &path, double edgeEV)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&f);
    for (int k = 0; k <= 1400; ++k) {
        const double e = 8700 + 0.5 * k;
        out << e << ' ' << 0.5 * (1 + std::tanh((e - edgeEV) / 4)) << '\n';
    }
    return true;
}

void mouseMoveDuringRun(benchmark::State &state)
{
    const int side = int(state.range(0));
    const int frames = int(state.range(1));
    QTemporaryDir refs;
    if (!writeReference(refs.filePath("a.dat"), 9020)
        || !writeReference(refs.filePath("b.dat"), 9030)) {
        state.SkipWithError("cannot write the reference spectra");
        return;
    }
    Body body;
    showStacks(body, side, frames);
    body.findChild<QCheckBox *>(QStringLiteral("UseI0"))->setChecked(true);
    body.analyzerWindow()->setLCFStd(0, true, 0, refs.filePath("a.dat"), QString());
    body.analyzerWindow()->setLCFStd(1, true, 0, refs.filePath("b.dat"), QString());
    body.seekImage(0);
    auto *d = body.findChild<ImgDispA *>(QStringLiteral("dispA"));
    QCoreApplication::processEvents();

    int paints = 0;
    QObject::connect(d, &DispA::drawImage2, [&paints](QPainter *) { ++paints; });
    int step = 0;
    int runs = 0;
    int movesInRun = 0;
    std::vector<double> moveMs;
    for (auto _ : state) {
        // A run that has ended is started again, so that every move meets one.
        if (!body.isAnalysisRunning()) {
            state.PauseTiming();
            body.seekImage(0);
            body.startLCF2DAnalysis();
            ++runs;
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
        const QPointF at(20 + step % 300, 30 + (step * 7) % 300);
        ++step;
        const auto start = std::chrono::steady_clock::now();
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(d, &move);
        QCoreApplication::processEvents();
        const bool stillRunning = body.isAnalysisRunning();
        movesInRun += stillRunning ? 1 : 0;
        // The moves during which a run ended also paid for its end (its maps' pictures), which
        // a user meets once per run, not with every move: they are left out of the quantiles.
        if (stillRunning)
            moveMs.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
    }
    if (body.isAnalysisRunning())
        body.startLCF2DAnalysis(); // a second press stops the run
    state.counters["frame_side"] = side;
    state.counters["frames"] = frames;
    state.counters["threads"] = CpuBudget::threads();
    state.counters["runs"] = runs;
    state.counters["moves_in_run"] = double(movesInRun) / double(state.iterations());
    if (!moveMs.empty()) {
        std::sort(moveMs.begin(), moveMs.end());
        state.counters["median_ms"] = moveMs[moveMs.size() / 2];
        state.counters["p90_ms"] = moveMs[moveMs.size() * 9 / 10];
    }
    state.counters["repaints_per_move"] = double(paints) / double(state.iterations());
}

} // namespace

BENCHMARK(browseToRepaint)
    ->ArgNames({ "side", "frames" })
    ->Args({ 1024, 200 })
    ->Unit(benchmark::kMillisecond);

BENCHMARK(mouseMoveToRepaint)
    ->ArgNames({ "side", "frames" })
    ->Args({ 1024, 1 })
    ->Args({ 1024, 500 })
    ->Unit(benchmark::kMillisecond);

BENCHMARK(mouseMoveDuringRun)
    ->ArgNames({ "side", "frames" })
    ->Args({ 1024, 500 })
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
