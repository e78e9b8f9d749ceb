// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/LoadTiff.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/TiffData.h"

#include <QDebug>
#include <QtGlobal>

namespace {

qint64 sampleBytes(const TiffData &frame)
{
    return qint64(frame.rows.size())
        * qMax<qint64>(
            frame.scanlineSize, qint64(frame.width) * TiffData::bytesPerSample(frame.dataType));
}

} // namespace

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
    Hdf5Source source;
    source.file = file;
    source.dataset = dataset;
    source.energies = energies;
    loadHdf5Source(source, skip, cutFirst, cutLast, errPs, loadCmdId);
}

void LoadTiff::loadHdf5Source(
    Hdf5Source source, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId)
{
    Request r;
    r.hdf5Source = source;
    enqueue(std::move(r), skip, cutFirst, cutLast, errPs, loadCmdId);
}

void LoadTiff::checkHdf5Measurement(QString file, EX_CMD_ID id)
{
    // The checks wait for the checker program here, in the loader's thread, never in the
    // window's; closing the program stops them.
    Hdf5Stack::setAbandonFlag(&abandoned);
    const Hdf5MeasurementCheck check = Hdf5MeasurementCheck::of(file);
    // Written here: a check stopped because the program closes has no receiver left.
    if (!check.error.isEmpty())
        qDebug().noquote() << QStringLiteral("HDF5 measurement not read: %1").arg(check.error);
    Q_EMIT hdf5MeasurementChecked(check, id);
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

bool LoadTiff::openHdf5(Request &r)
{
    Hdf5Stack::setAbandonFlag(&abandoned);
    const Hdf5Source &s = r.hdf5Source;
    r.hdf5 = std::make_unique<Hdf5Stack>();
    QString error;
    QVector<double> energies = s.energies;
    if (!r.hdf5->open(s.file, s.dataset, &error)
        || (!s.energyDataset.isEmpty()
            && !Hdf5Stack::readEnergies(s.file, s.energyDataset, energies, &error))) {
        r.refusal = error;
    } else if (const QString why = Hdf5Stack::energiesProblem(energies); !why.isEmpty()) {
        r.refusal = QStringLiteral("the energies given %1").arg(why);
    } else if (!energies.isEmpty() && energies.size() != r.hdf5->frames()
        && r.hdf5->frames() != 1) {
        // A single frame at every energy of the list (a white field for all of them) fits too.
        r.refusal = QStringLiteral("%1 energies%2 for %3 frames")
                        .arg(energies.size())
                        .arg(s.energyDataset.isEmpty() ? QString()
                                                       : QStringLiteral(" in ") + s.energyDataset)
                        .arg(r.hdf5->frames());
    }
    if (!r.refusal.isEmpty()) {
        qDebug().noquote() << QStringLiteral("HDF5 stack not read: %1").arg(r.refusal);
        r.hdf5->close();
        return false;
    }
    r.hdf5Source.energies = energies;
    Q_EMIT hdf5Ready(s.newFile);
    return true;
}

int LoadTiff::endOf(Request &r)
{
    if (!r.isHdf5())
        return r.files.size() - r.cutLast;
    if (!r.hdf5 && !openHdf5(r))
        return 0;
    if (!r.hdf5->isOpen())
        return 0;
    // One slice with a list of energies: that slice at every energy (a single white field).
    const int slices = r.hdf5->frames();
    const int frames = slices == 1
        ? qMax(1, qMax(int(r.hdf5Source.energies.size()), r.hdf5Source.repeat))
        : slices;
    return frames - r.cutLast;
}

void LoadTiff::treatQues()
{
    if (queue.empty())
        return;
    Request &r = queue.front();
    const int end = endOf(r);
    if (index < end && r.hdf5) {
        ++r.expected;
        auto frame = std::make_unique<TiffData>();
        frame->errPoints = r.errPs.get();
        frame->loadHeldBytes = r.heldBytes;
        QString error;
        if (r.hdf5->readFrame(r.hdf5->frames() == 1 ? 0 : index, *frame, &error)) {
            if (mainErrPoints().enabled())
                frame->correctErrPoints();
            const QVector<double> &energies = r.hdf5Source.energies;
            if (index < energies.size()) {
                frame->energy = energies.at(index);
                frame->energyFromFile = true;
            }
            frame->errPoints = &mainErrPoints();
            ++r.loaded;
            r.heldBytes += sampleBytes(*frame);
            Q_EMIT loaded(frame.release(), index);
        } else {
            qDebug().noquote() << QStringLiteral("HDF5 frame not read: %1").arg(error);
        }
        index = r.skip < end - index ? index + r.skip : end;
        Q_EMIT loadNext();
        return;
    }
    if (index < end && !r.isHdf5()) {
        const QString &name = r.files.at(index);
        if (!(r.ignoreLive && name.contains(QLatin1String("Live")))) {
            ++r.expected;
            auto frame = std::make_unique<TiffData>();
            if (frame->readFile(name, r.errPs.get(), r.heldBytes)) {
                // The request's copy of the list goes with the request; the frame keeps
                // pointing at a list that lives as long as the program.
                frame->errPoints = &mainErrPoints();
                ++r.loaded;
                r.heldBytes += sampleBytes(*frame);
                Q_EMIT loaded(frame.release(), index);
            }
        }
        index = r.skip < end - index ? index + r.skip : end;
        Q_EMIT loadNext();
        return;
    }

    const EX_CMD_ID id = r.id;
    const int expected = r.expected;
    const int loadedFrames = r.loaded;
    const QString refusal = r.refusal;
    queue.pop_front();
    if (queue.empty())
        busy.store(false);
    else
        index = queue.front().cutFirst;
    Q_EMIT requestEnded(expected, loadedFrames, refusal);
    Q_EMIT finishLoadFiles(id);
    if (!queue.empty())
        Q_EMIT loadNext();
}
