// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"
#include "analysis/AnalyzeCond.h"
#include "analysis/ElementAnalysis.h"
#include "analysis/LcfFit.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/SuggestElm.h"
#include "spectrum/XafsSpectrum.h"

#include <QMetaType>
#include <QObject>
#include <QVector>

#include <functional>
#include <memory>

// Per-pixel LCF and element runs computed a batch of boxes at a time, on every core, with the
// recording left to the GUI thread in grid order. A box's result is exactly what the one-box
// path gives (box spectrum, normalisation with the pixel's energy correction, fit), so a run in
// batches records the same values in the same order as a run one box per request.

// What the box spectra of a run read from the stacks, taken once when the run starts. The frame
// pointers are not owned: whoever starts the run keeps the frames (and the dark frame) alive and
// unchanged until the replies of every batch sent with this snapshot have arrived. Everything
// else that BoxSpectrumSettings points to is copied here.
struct StackSnapshot
{
    FrameList i1;
    FrameList i0;
    int width = 0;
    int height = 0;
    BoxSpectrumSettings settings; // its vector and spectrum pointers are not used; see below
    QVector<double> i1DarkLevels;
    QVector<double> i0DarkLevels;
    bool hasI1DarkLevels = false;
    bool hasI0DarkLevels = false;
    XafsSpectrum totalI0;
    bool hasTotalI0 = false;
    // A number no other snapshot of this process carries: every box spectrum of the snapshot
    // has the same energies, those of its frames.
    quint64 serial = 0;

    // A snapshot of the stacks and settings as the main window would use them for a box
    // spectrum now (s.hw, s.vw are the run's box half sizes).
    static std::shared_ptr<const StackSnapshot> make(const FrameList &i1, const FrameList &i0,
        int width, int height, const BoxSpectrumSettings &s);
    // The box spectrum at (x, y), as BoxSpectrum::spectrumAt gives it with the original
    // settings; out is emptied first and its memory reused.
    void spectrumAt(Spectrum &out, int x, int y) const;
    // The original settings, their pointers to this snapshot's copies.
    BoxSpectrumSettings boxSettings() const;
};

// One box of a run: its centre, the energy correction (eV) of the energy-shift map there (0
// outside the map), and whether it is the first box of a grid row (not set for the very first
// box of the run).
struct RunBox
{
    qint32 cx = 0;
    qint32 cy = 0;
    double dE = 0.0;
    bool newRow = false;
};

// How every box spectrum of a run is normalised.
struct BoxNormalisation
{
    int lineType = 1; // 1 straight lines, 0 Victoreen curves
    SuggestElm suggest;
};

struct LcfBatch
{
    quint64 run = 0; // the run the batch belongs to; replies of other runs are ignored
    QVector<RunBox> boxes;
    std::shared_ptr<const StackSnapshot> stacks;
    BoxNormalisation norm;
    QVector<LcfReferenceSnapshot> rows;
    LcfVariant variant = LcfVariant::Lcf;
    double sE0 = 0.0; // fitting range, eV
    double eE0 = 30000.0;
};

// The part of an LCF fit that a run records: one per box of the batch, in the batch's order.
struct LcfBoxResult
{
    // False for a box whose spectrum has no points (or a fit that produced nothing): the run
    // records NaN in every map for it.
    bool produced = false;
    QVector<double> ratios; // per used row, as LcfResult
    QVector<double> dMuts;
    double z = 0.0;
};

struct ElemsBatch
{
    quint64 run = 0;
    QVector<RunBox> boxes;
    std::shared_ptr<const StackSnapshot> stacks;
    BoxNormalisation norm;
    QVector<ElementAnalysis::RowSettings> rows;
    int target = 0;
    ElementAnalysis::Background bg;
};

// One per box: the rows' results, empty for a box whose spectrum has no points.
using ElemsBoxResults = QVector<ElementAnalysis::RowResult>;

namespace BoxBatch {

// The normalised spectrum of one box, named "Body-AaP" as the one-box path names it.
XafsSpectrum boxSpectrum(const StackSnapshot &stacks, const RunBox &box, const BoxNormalisation &n);

// One box, exactly as the one-box path computes it (the fit with continuous access on; its
// values come from lcfFitValues, which skips the fitted curve that a run does not record).
LcfBoxResult lcfBox(const LcfBatch &batch, const RunBox &box);
ElemsBoxResults elemsBox(const ElemsBatch &batch, const RunBox &box);

// Every box of a batch, in the batch's order: on every core of the machine when parallel, in
// the calling thread otherwise. The results do not depend on parallel. The batch is cut into
// bands of boxes on one image row (BandSpectra), whose spectra are gathered in one pass over
// the frames; each box's result is lcfBox's (elemsBox's) to the bit.
QVector<LcfBoxResult> computeLcf(const LcfBatch &batch, bool parallel = true);
QVector<ElemsBoxResults> computeElems(const ElemsBatch &batch, bool parallel = true);

} // namespace BoxBatch

// Paces a run over a scan grid in batches: hands out the next boxes to send, at most a given
// number of batches in flight (two unless set; a run on the pool sets twice the pool's threads,
// so that every thread has a batch and the next ones are queued behind them while the GUI
// thread records), and sizes the batches by time so that a batch is 20 ms of work for one thread
// (the first ones small, so that the first results show at once, and the last ones small, so that
// the threads end together). Lives in the GUI thread; a plain object without a thread of its own.
// The boxes come out in grid order, and every batch is answered in the order sent (AnalyzeProc), so
// recording the replies as they come records the grid in order.
class BoxRunPacer
{
public:
    // Starts a run over grid (walked from its first box): a new run number, nothing of it in
    // flight. Batches of stopped runs still unanswered keep counting in inFlight.
    void start(const AnalyzeCond &grid);
    // Ends the run: replies still to come belong to an old run number and are to be ignored.
    void stop();
    // At most this many batches in flight (at least 1) from the next nextBatch on.
    void setMaxInFlight(int batches);
    int maxInFlight() const { return inFlightLimit; }
    // Batches in flight that keep every thread of the global pool busy: two per thread.
    static int inFlightForPool();
    bool running() const { return active; }
    quint64 run() const { return runNo; }
    // Batches sent and not yet answered, of this run or of stopped ones.
    int inFlight() const { return flight; }

    // The next batch to send, empty when the grid is exhausted, the run stopped, or
    // maxInFlight batches are already in flight. Counts the batch as in flight.
    QVector<RunBox> nextBatch(const std::function<double(int x, int y)> &shiftAt);
    // A reply has arrived (of any run): counts it off. True when it belongs to the running
    // run. boxCount and elapsedMs (worker time for the batch) size the following batches.
    bool replied(quint64 replyRun, int boxCount, double elapsedMs);
    // True while running when the run's grid is exhausted and nothing of it is in flight.
    bool done() const;

    const AnalyzeCond &grid() const { return walker; }

private:
    AnalyzeCond walker;
    bool active = false;
    bool exhausted = false;
    bool firstBox = true;
    quint64 runNo = 0;
    int flight = 0; // of every run
    int runFlight = 0; // of the running one
    int batchSize = 8;
    int inFlightLimit = 2;
    qint64 handed = 0; // boxes of the running run handed out
};

Q_DECLARE_METATYPE(RunBox)
Q_DECLARE_METATYPE(LcfBatch)
Q_DECLARE_METATYPE(LcfBoxResult)
Q_DECLARE_METATYPE(ElemsBatch)
