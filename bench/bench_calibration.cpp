// SPDX-License-Identifier: GPL-3.0-or-later
// The energy calibration run of the main window against the computation it makes, on a
// synthetic stack in memory: a Cu K edge of 200 frames from 8830 to 9280 eV in every pixel,
// shifted by a smooth surface of +-2 eV, 1 x 1 boxes, against a standard of 4501 points
// (8830 ... 9280 eV in 0.1 eV steps) loaded from a file as a user loads one. For both methods,
// interleaved round by round:
// - alone 1: per box, the box spectrum, its normalisation and the shift (what a run's box
//   computes) in a plain loop in one thread;
// - alone n: the same over the whole area on the global thread pool (every box its own task
//   slot, no recording);
// - run: the main window's run ("Exec Calib." as the panel's button reaches it) from its start
//   to its completion, the map recorded, its statistics and image made.
// A plain program, so that every ratio compares figures measured in the same round. Options:
// --size N (N x N pixels, default 512), --frames F (200), --rounds R (3), --innerp-rows K (the
// inner P. area is the first K rows, default 32), --threads T (the global pool's size, which
// the run takes; default: what Qt finds).
#include "acquisition/TiffData.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EnergyCalibration.h"
#include "gui/Body.h"
#include "gui/ImgDispA.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr double firstEV = 8830.0;
constexpr double lastEV = 9280.0;
constexpr double edgeEV = 8979.0;

double absorptionAt(double e, double edge)
{
    const double k = e > edge ? std::sqrt(0.2625 * (e - edge)) : 0.0;
    return 0.3 * std::pow(edge / e, 3) + 0.5 + std::atan((e - edge) / 2) / 3.1415926535
        + 0.4 * std::exp(-std::pow((e - edge - 4) / 3, 2))
        + 0.05 * std::sin(2 * k * 2.5) * std::exp(-0.02 * k * k);
}

double shiftAt(int x, int y)
{
    return 2.0 * std::sin(x / 40.0) * std::cos(y / 30.0);
}

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Frame i: transmission of every pixel through its shifted edge, 30000 counts unattenuated.
TiffData *makeFrame(int side, int i, int frames)
{
    auto *frame = new TiffData;
    frame->allocateRows(TiffData::UInt16, side, side);
    const double e = firstEV + (lastEV - firstEV) * i / (frames - 1);
    for (int y = 0; y < side; ++y) {
        auto *row = static_cast<quint16 *>(frame->rows[size_t(y)].get());
        for (int x = 0; x < side; ++x)
            row[x] = quint16(30000.0 * std::exp(-absorptionAt(e, edgeEV + shiftAt(x, y))));
    }
    frame->updateRange();
    frame->energy = e;
    frame->energyFromFile = true;
    frame->fileName = QString::asprintf("bench_%04d.tif", i);
    return frame;
}

bool writeStandard(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QByteArray text;
    for (int i = 0; i <= 4500; ++i) {
        const double e = firstEV + 0.1 * i;
        text += QByteArray::number(e, 'f', 1) + ' '
            + QByteArray::number(absorptionAt(e, edgeEV), 'g', 10) + '\n';
    }
    return f.write(text) == text.size();
}

struct Box
{
    int x;
    int y;
};

std::vector<Box> boxesOf(int width, int rows)
{
    std::vector<Box> boxes;
    boxes.reserve(size_t(width) * size_t(rows));
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x)
            boxes.push_back({ x, y });
    }
    return boxes;
}

// What a run computes for one box.
double boxShift(const FrameList &i1, int side, const Box &b, const XafsSpectrum &standard,
    EnergyCalibration::Method method)
{
    BoxSpectrumSettings s;
    s.hw = 0;
    s.vw = 0;
    const XafsSpectrum spectrum(BoxSpectrum::spectrumAt(i1, FrameList(), side, side, b.x, b.y, s),
        QStringLiteral("Body-Calib"), 1, 0.0, SuggestElm());
    return spectrum.isEmpty() ? 0.0
                              : EnergyCalibration::boxShift(
                                  spectrum, standard, method, EnergyCalibration::InnerPSearch());
}

double aloneOneCore(const FrameList &i1, int side, const std::vector<Box> &boxes,
    const XafsSpectrum &standard, EnergyCalibration::Method method)
{
    QElapsedTimer t;
    t.start();
    double sum = 0.0;
    for (const Box &b : boxes)
        sum += boxShift(i1, side, b, standard, method);
    const double seconds = t.nsecsElapsed() * 1e-9;
    if (!std::isfinite(sum))
        std::printf("(a shift that is no number)\n");
    return double(boxes.size()) / seconds;
}

double aloneAllCores(const FrameList &i1, int side, const std::vector<Box> &boxes,
    const XafsSpectrum &standard, EnergyCalibration::Method method)
{
    std::vector<double> shifts(boxes.size());
    std::vector<size_t> index(boxes.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    QElapsedTimer t;
    t.start();
    QtConcurrent::blockingMap(
        index, [&](size_t i) { shifts[i] = boxShift(i1, side, boxes[i], standard, method); });
    return double(boxes.size()) / (t.nsecsElapsed() * 1e-9);
}

// The main window's run over the first rows rows of the image, to its completion; *cores is
// the processor time of the process over the wall time of the run.
double programRun(Body &body, int side, int rows, EnergyCalibration::Method method, double *cores)
{
    body.findChild<ImgDispA *>(QStringLiteral("dispA"))->setSelectedArea(0, 0, side, rows);
    body.calibWindow()
        ->findChild<QRadioButton *>(method == EnergyCalibration::Method::InnerP
                ? QStringLiteral("CalibTypeInnerP")
                : QStringLiteral("CalibTypeDMidX"))
        ->setChecked(true);
    QEventLoop loop;
    const QMetaObject::Connection done
        = QObject::connect(&body, &Body::calibProgress, &loop, [&body, &loop](double p) {
              if (p >= 100.0 && !body.isCalibrating())
                  loop.quit();
          });
    QCoreApplication::processEvents();
    QElapsedTimer t;
    const double cpu0 = cpuSeconds();
    t.start();
    body.execCalibration();
    if (body.isCalibrating())
        loop.exec();
    const double seconds = t.nsecsElapsed() * 1e-9;
    *cores = (cpuSeconds() - cpu0) / seconds;
    QObject::disconnect(done);
    return double(side) * rows / seconds;
}

struct Figures
{
    std::vector<double> alone1, aloneN, run, cores, runOverN1, runOverAloneN, runOverAlone1;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int side = 512;
    int frames = 200;
    int rounds = 3;
    int innerPRows = 32; // 16 384 boxes of 1 x 1 at 512
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--size"))
            side = std::max(16, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--frames"))
            frames = std::max(16, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--innerp-rows"))
            innerPRows = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--threads"))
            QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, std::atoi(argv[i + 1])));
    }
    innerPRows = std::min(innerPRows, side);
    const int threads = QThreadPool::globalInstance()->maxThreadCount();

    QTemporaryDir dir;
    const QString stdPath = dir.filePath(QStringLiteral("standard.dat"));
    if (!writeStandard(stdPath)) {
        std::fprintf(stderr, "cannot write the standard\n");
        return 1;
    }
    Body body;
    body.resize(986, 1012);
    body.show();
    // The window takes the frames over.
    for (int i = 0; i < frames; ++i)
        body.loadedI1(makeFrame(side, i, frames), i);
    body.finishedLoadI1Files();
    body.findChild<QLineEdit *>(QStringLiteral("HWidth"))->setText(QStringLiteral("0"));
    body.findChild<QLineEdit *>(QStringLiteral("VWidth"))->setText(QStringLiteral("0"));
    body.calibWindow()->loadStd(stdPath);
    QCoreApplication::processEvents();
    const XafsSpectrum *standard = body.calibWindow()->standard();
    if (!standard || standard->isEmpty()) {
        std::fprintf(stderr, "the standard was not loaded\n");
        return 1;
    }
    const XafsSpectrum stdCopy = *standard;
    const FrameList &i1 = body.i1Frames();

    struct Case
    {
        const char *name;
        EnergyCalibration::Method method;
        int rows; // of the run and of alone n
        int oneCoreBoxes; // the first ones of the area, for alone 1
    };
    const Case cases[] = { { "inner P.", EnergyCalibration::Method::InnerP, innerPRows, 2048 },
        { "dMidx", EnergyCalibration::Method::DMidx, side, 32768 } };
    Figures figures[2];
    std::printf("%d x %d pixels, %d frames, 1 x 1 boxes, standard of 4501 points, %d threads in "
                "the pool, %d rounds\n",
        side, side, frames, threads, rounds);
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < 2; ++c) {
            const Case &k = cases[c];
            const std::vector<Box> area = boxesOf(side, k.rows);
            const std::vector<Box> first(
                area.begin(), area.begin() + std::min<size_t>(area.size(), size_t(k.oneCoreBoxes)));
            Figures &f = figures[c];
            const double a1 = aloneOneCore(i1, side, first, stdCopy, k.method);
            const double an = aloneAllCores(i1, side, area, stdCopy, k.method);
            double cores = 0.0;
            const double run = programRun(body, side, k.rows, k.method, &cores);
            f.alone1.push_back(a1);
            f.aloneN.push_back(an);
            f.run.push_back(run);
            f.cores.push_back(cores);
            f.runOverN1.push_back(run / (threads * a1));
            f.runOverAloneN.push_back(run / an);
            f.runOverAlone1.push_back(run / a1);
            std::printf("round %d %-8s alone 1 %9.0f  alone %d %9.0f  run %9.0f box/s  (%.1f "
                        "cores)\n",
                r + 1, k.name, a1, threads, an, run, cores);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians over %d rounds, ratios taken within each round; n = %d threads\n",
        rounds, threads);
    std::printf("| method | boxes | alone 1 box/s | alone n box/s | run box/s | run cores | "
                "run/(n alone 1) | run/alone n | run/alone 1 |\n|---|---|---|---|---|---|---|---|"
                "---|\n");
    for (int c = 0; c < 2; ++c) {
        const Figures &f = figures[c];
        std::printf("| %s | %d | %.0f | %.0f | %.0f | %.1f | %.2f | %.2f | %.2f |\n", cases[c].name,
            side * cases[c].rows, median(f.alone1), median(f.aloneN), median(f.run),
            median(f.cores), median(f.runOverN1), median(f.runOverAloneN), median(f.runOverAlone1));
    }
    return 0;
}
