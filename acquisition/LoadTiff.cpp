// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/LoadTiff.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/TiffData.h"

#include <QDebug>
#include <QtGlobal>

#include <cmath>

// Works through a queue of load requests, at most one frame per pass of the event loop. loadTiffs
// and loadHdf5 each build a request for enqueue, which starts the work only when none is running.
// treatQues then handles the front request at the shared index and posts itself again until endOf
// is reached, when it drops the request and reports its id. A frame that cannot be read is left
// out, and the request still runs to its end.
LoadTiff::LoadTiff(QObject *parent)
    : QObject(parent)
{
    // Queued on purpose: each step returns to the event loop, so the call stack stays flat
    // however many files a request holds and new requests are queued in between.
    connect(this, &LoadTiff::loadStart, this, &LoadTiff::treatQues, Qt::QueuedConnection);
    connect(this, &LoadTiff::loadNext, this, &LoadTiff::treatQues, Qt::QueuedConnection);
}

LoadTiff::~LoadTiff() = default;

void LoadTiff::loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
    ErrPoints *errPs, EX_CMD_ID loadCmdId)
{
    Request r;
    r.files = files;
    r.ignoreLive = ignoreLive;
    enqueue(std::move(r), skip, cutFirst, cutLast, errPs, loadCmdId);
}

void LoadTiff::loadHdf5(QString file, QString dataset, QVector<double> energies, int skip,
    int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId)
{
    Request r;
    r.hdf5File = file;
    r.hdf5Dataset = dataset;
    r.energies = energies;
    enqueue(std::move(r), skip, cutFirst, cutLast, errPs, loadCmdId);
}

void LoadTiff::enqueue(
    Request r, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId)
{
    // A step below 1 would never move index forward, and the request would not end; a negative
    // cutFirst would start before the first frame.
    r.skip = qMax(1, skip);
    r.cutFirst = qMax(0, cutFirst);
    r.cutLast = qMax(0, cutLast);
    // The request owns the list from here on, so the caller must not delete it.
    r.errPs.reset(errPs);
    r.id = loadCmdId;
    queue.push_back(std::move(r));
    // While busy, a request is only appended: index belongs to the front one.
    if (!busy.load()) {
        busy.store(true);
        index = queue.front().cutFirst;
        Q_EMIT loadStart();
    }
}

// The index after the last one to load: 10 files with cutLast 2 give 8, so 7 is the last. It may
// be below cutFirst or negative, and the request then finishes without a frame.
int LoadTiff::endOf(Request &r)
{
    if (r.hdf5File.isEmpty())
        return r.files.size() - r.cutLast;
    // Opened at the request's first step and kept for the later ones. A stack that failed stays
    // here too, so the error is reported once.
    if (!r.hdf5) {
        r.hdf5 = std::make_unique<Hdf5Stack>();
        QString error;
        if (!r.hdf5->open(r.hdf5File, r.hdf5Dataset, &error))
            qDebug().noquote() << QStringLiteral("HDF5 stack not read: %1").arg(error);
        else if (!r.energies.isEmpty() && r.energies.size() != r.hdf5->frames()
            && r.hdf5->frames() != 1) {
            qDebug().noquote() << QStringLiteral("HDF5 stack not read: %1 energies for %2 frames")
                                      .arg(r.energies.size())
                                      .arg(r.hdf5->frames());
            r.hdf5->close();
        }
    }
    // One slice with a list of energies: that slice at every energy (a single white field).
    const int frames = r.hdf5->frames() == 1 ? qMax(1, int(r.energies.size())) : r.hdf5->frames();
    return frames - r.cutLast;
}

void LoadTiff::treatQues()
{
    if (queue.empty())
        return;
    Request &r = queue.front();
    const int end = endOf(r);
    if (index < end && r.hdf5) {
        auto frame = std::make_unique<TiffData>();
        frame->errPoints = r.errPs.get();
        QString error;
        if (r.hdf5->readFrame(r.hdf5->frames() == 1 ? 0 : index, *frame, &error)) {
            if (mainErrPoints().enabled())
                frame->correctErrPoints();
            frame->makeImage();
            // index is within energies, since their number equals the frames or, for a single
            // slice, sets the end. A NaN or infinite entry leaves the frame's energy as it was.
            if (!r.energies.isEmpty() && std::isfinite(r.energies.at(index))) {
                frame->energy = r.energies.at(index);
                frame->energyFromFile = true;
            }
            frame->errPoints = &mainErrPoints();
            // The receiver takes ownership of the frame. The index counts from the start of the
            // stack, cut frames included.
            Q_EMIT loaded(frame.release(), index);
        } else {
            qDebug().noquote() << QStringLiteral("HDF5 frame not read: %1").arg(error);
        }
        // Compared by subtraction, so a huge skip cannot overflow index. With end 10 and skip 3,
        // index 4 goes to 7, and 7 goes to 10.
        index = r.skip < end - index ? index + r.skip : end;
        Q_EMIT loadNext();
        return;
    }
    if (index < end) {
        const QString &name = r.files.at(index);
        if (!(r.ignoreLive && name.contains(QLatin1String("Live")))) {
            auto frame = std::make_unique<TiffData>();
            if (frame->readFile(name, r.errPs.get())) {
                // The request's copy of the list goes with the request; the frame keeps
                // pointing at a list that lives as long as the program.
                frame->errPoints = &mainErrPoints();
                Q_EMIT loaded(frame.release(), index);
            }
        }
        index = r.skip < end - index ? index + r.skip : end;
        Q_EMIT loadNext();
        return;
    }

    // Copied first, because pop_front destroys the request that r refers to.
    const EX_CMD_ID id = r.id;
    queue.pop_front();
    if (queue.empty())
        busy.store(false);
    else
        index = queue.front().cutFirst;
    Q_EMIT finishLoadFiles(id);
    if (!queue.empty())
        Q_EMIT loadNext();
}
