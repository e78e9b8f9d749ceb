// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/Hdf5Stack.h"
#include "batch/ExCmdId.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <deque>
#include <memory>

class ErrPoints;
class TiffData;

// Reads the image files of one stack in its own thread. Requests are served one at a time in
// the order made, one file per event-loop turn, so that a new request can be queued while
// one is being read; each frame is handed to the receiver with loaded (ownership passes), and
// each request ends with exactly one finishLoadFiles, after all its frames.
class LoadTiff : public QObject
{
    Q_OBJECT

public:
    explicit LoadTiff(QObject *parent = nullptr);
    ~LoadTiff() override;

    // Read by the GUI thread while frames arrive.
    bool isBusy() const { return busy.load(); }

Q_SIGNALS:
    void loadStart();
    void loadNext();
    void loaded(TiffData *data, int fNo);
    void finishLoadFiles(EX_CMD_ID id);

public Q_SLOTS:
    // errPs is the request's own copy of the stack's bad-pixel list; the loader owns it (and
    // deletes it when the request is done), so the GUI thread can change the stack's list
    // meanwhile. Files with an index below cutFirst or at or beyond count − cutLast are not
    // read, nor every skip-th in between; a request with no file in range still ends with
    // finishLoadFiles.
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID loadCmdId);
    // The same for the slices of a 3-D dataset of an HDF5 file, one slice per turn: slice k
    // is frame k, with energies[k] as its energy when energies is not empty (a not-a-number
    // entry leaves the energy to the panel's rules). A dataset of one slice with more
    // energies gives that slice at every energy (a single white field). A file or dataset
    // that cannot be read ends the request at once, with a debug line.
    void loadHdf5(QString file, QString dataset, QVector<double> energies, int skip, int cutFirst,
        int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId);
    void treatQues();

private:
    struct Request
    {
        QStringList files;
        bool ignoreLive = false;
        int skip = 1;
        int cutFirst = 0;
        int cutLast = 0;
        std::unique_ptr<ErrPoints> errPs;
        EX_CMD_ID id = NOT_EX_CMD;
        // An HDF5 request: the file, the dataset, its energies, and the stack once open.
        QString hdf5File;
        QString hdf5Dataset;
        QVector<double> energies;
        std::unique_ptr<Hdf5Stack> hdf5;
    };
    // Queues r with the settings every request has, and starts the first.
    void enqueue(
        Request r, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId);
    // The end of the request's range of files or slices, opening its HDF5 stack first.
    int endOf(Request &r);

    std::deque<Request> queue;
    std::atomic<bool> busy { false };
    int index = 0; // next file of the first request
};
