// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"
#include "analysis/BoxBatch.h"
#include "calibration/EnergyCalibration.h"
#include "spectrum/SuggestElm.h"
#include "spectrum/XafsSpectrum.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Analyzed2DRes;
class QThreadPool;

// Everything a calibration run reads, taken once when it starts: the stacks and box settings,
// a copy of the standard, the method and its search, and how box spectra are normalised.
struct CalibrationJob
{
    std::shared_ptr<const StackSnapshot> stacks;
    XafsSpectrum standard;
    EnergyCalibration::Method method = EnergyCalibration::Method::DMidx;
    EnergyCalibration::InnerPSearch search;
    int lineType = 1; // 1 straight lines, 0 Victoreen curves
    SuggestElm suggest;

    CalibrationJob() = default;
    // Not copied: its view of the standard refers to its own copy.
    CalibrationJob(const CalibrationJob &) = delete;
    CalibrationJob &operator=(const CalibrationJob &) = delete;

    // A job whose standard is looked at once, here.
    static std::shared_ptr<const CalibrationJob> make(std::shared_ptr<const StackSnapshot> stacks,
        const XafsSpectrum &standard, EnergyCalibration::Method method,
        const EnergyCalibration::InnerPSearch &search, int lineType, const SuggestElm &suggest);

    // The standard as the inner products read it.
    const EnergyCalibration::Standard &standardView() const { return stdView; }

private:
    EnergyCalibration::Standard stdView { standard };
};

// What a box of the run gives.
struct CalibBoxResult
{
    // False for a box without a spectrum (reaching in from outside the image): it records
    // nothing and the statistics leave it out.
    bool produced = false;
    double dE = 0.0; // eV
    // The messages its computation would have written to the debug log, in order; the run
    // writes them when it records the box.
    QStringList log;
};

namespace EnergyCalibration {

// One box centred at (x, y), exactly as the calibration has always computed it: the box
// spectrum "Body-Calib" normalised with the job's line type and suggestion, no energy
// correction, and its shift against the standard by the job's method.
CalibBoxResult calibrateBox(const CalibrationJob &job, int x, int y);

} // namespace EnergyCalibration

// A calibration run over a scan grid: the boxes are computed in batches on a thread pool, every
// core busy with batches queued ahead, and recorded here, in the GUI thread, in grid order into
// the energy-shift map and the statistics, so that the map, the statistics, the progress
// signals and the debug-log lines are exactly those of a walk one box at a time. A stop takes
// effect between two batches: the map then holds the boxes of the grid up to some box, and
// nothing after it. Lives in the GUI thread; its tasks touch only the job and their batch.
class CalibrationRun : public QObject
{
    Q_OBJECT

public:
    // What a box computes; tests replace it to make a box fail.
    using BoxFunction = std::function<CalibBoxResult(const CalibrationJob &job, int x, int y)>;

    explicit CalibrationRun(QObject *parent = nullptr);
    // Stops a run in progress and waits for its tasks.
    ~CalibrationRun() override;

    // Starts over grid (from its first box), recording into map and stats, which the caller
    // owns and keeps until the run has finished, failed or been stopped. The pool's thread count
    // is taken now; the pool (the global one when null) must outlive the run.
    void start(std::shared_ptr<const CalibrationJob> job, const AnalyzeCond &grid,
        Analyzed2DRes *map, EnergyCalibration::Statistics *stats, QThreadPool *pool = nullptr);
    // Ends the run: nothing more is recorded and no signal follows. Returns when no task of
    // the run is computing any more (a task in hand ends at its next box), so that the frames
    // of the job's stacks may go once it has returned.
    void stop();
    bool running() const { return active; }
    // Boxes recorded so far.
    qint64 recorded() const { return recordedBoxes; }

    void setBoxFunction(BoxFunction f) { boxFunction = std::move(f); }

Q_SIGNALS:
    // At the first box of each grid row, as it is recorded: 100 (y - y0) / (y1 - y0).
    void progress(double percent);
    // Every box recorded.
    void finished();
    // A box could not be computed (its memory, say): the boxes before it are recorded, the run
    // has ended, why says what happened.
    void failed(const QString &why);

private:
    struct Batch;
    struct Shared;

    void fill();
    void send(std::shared_ptr<Batch> batch);
    void post();
    void collect();
    // False when the run ended while recording.
    bool record(const Batch &batch);
    void end();

    BoxFunction boxFunction;
    std::shared_ptr<Shared> shared; // with the tasks: the stop flag and their count
    std::shared_ptr<const CalibrationJob> job;
    AnalyzeCond walker;
    Analyzed2DRes *map = nullptr;
    EnergyCalibration::Statistics *stats = nullptr;
    QThreadPool *pool = nullptr;
    std::deque<std::shared_ptr<Batch>> queue; // sent, in grid order, not yet recorded
    bool active = false;
    bool exhausted = false;
    int threads = 1;
    int batchSize = 1;
    double boxesPerMs = 0.0; // per thread, measured
    qint64 recordedBoxes = 0;
};
