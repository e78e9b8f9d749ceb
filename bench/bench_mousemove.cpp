// SPDX-License-Identifier: GPL-3.0-or-later
// The time from a mouse move over the image to the end of the repaints it causes, on the
// real main window showing a 1024 x 1024 frame (offscreen platform): the read-out, the
// spectrum position, the overlay and the colour bar. Later features (spectrum, profiles)
// join this path and therefore this figure.
#include "acquisition/TiffData.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

TiffData *makeFrame(int side)
{
    auto *frame = new TiffData;
    frame->allocateRows(TiffData::UInt16, side, side);
    for (int y = 0; y < side; ++y) {
        auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
        for (int x = 0; x < side; ++x)
            row[x] = quint16((x * 31 + y * 17) % 60000);
    }
    frame->updateRange();
    frame->fileName = QStringLiteral("bench_08979_0000.tif");
    return frame;
}

void mouseMoveToRepaint(benchmark::State &state)
{
    const int side = int(state.range(0));
    Body body;
    body.resize(986, 1012);
    body.show();
    body.loadedI1(makeFrame(side), 0);
    body.finishedLoadI1Files();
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
    state.counters["repaints_per_move"] = double(paints) / double(state.iterations());
}

} // namespace

BENCHMARK(mouseMoveToRepaint)->Arg(1024)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
