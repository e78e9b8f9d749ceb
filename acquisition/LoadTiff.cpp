// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/LoadTiff.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/TiffData.h"

#include <QtGlobal>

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
    r.skip = qMax(1, skip);
    r.cutFirst = qMax(0, cutFirst);
    r.cutLast = qMax(0, cutLast);
    r.errPs.reset(errPs);
    r.id = loadCmdId;
    queue.push_back(std::move(r));
    if (!busy.load()) {
        busy.store(true);
        index = queue.front().cutFirst;
        Q_EMIT loadStart();
    }
}

void LoadTiff::treatQues()
{
    if (queue.empty())
        return;
    Request &r = queue.front();
    const int end = r.files.size() - r.cutLast;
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
