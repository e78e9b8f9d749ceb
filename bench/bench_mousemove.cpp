// SPDX-License-Identifier: GPL-3.0-or-later
// The time from a mouse move over the image to the end of the repaints it causes, on the
// real main window showing a 1024 x 1024 frame (offscreen platform): the read-out, the
// spectrum of the 21 x 21 box under the mouse against I0 with its normalisation, the row and
// column profiles, and the repaints of the image, the profiles and the spectrum window. And
// the time from showing the next frame of the stack ("Img. No.", the slider) to the end of its
// repaint, frame after frame.
#include "acquisition/TiffData.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"

#include "spectrum/SpectrumPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>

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

void mouseMoveToRepaint(benchmark::State &state)
{
    const int side = int(state.range(0));
    const int frames = int(state.range(1));
    Body body;
    body.resize(986, 1012);
    body.show();
    for (int i = 0; i < frames; ++i) {
        body.loadedI1(makeFrame(side, i, frames, true), i);
        body.loadedI0(makeFrame(side, i, frames, false), i);
    }
    body.finishedLoadI1Files();
    body.finishedLoadI0Files();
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
    body.resize(986, 1012);
    body.show();
    for (int i = 0; i < frames; ++i) {
        body.loadedI1(makeFrame(side, i, frames, true), i);
        body.loadedI0(makeFrame(side, i, frames, false), i);
    }
    body.finishedLoadI1Files();
    body.finishedLoadI0Files();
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
