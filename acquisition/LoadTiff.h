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

// Where an HDF5 request's frames and energies come from: the slices of a 3-D dataset, with the
// energies of a 1-D dataset of the file (read and checked in the loader's thread) or the given
// ones; with neither, the panel's rules give them. A dataset of one slice is given once per
// energy, or repeat times (a single white field for every frame of the data). newFile asks the
// receiver to clear the stack once the dataset has passed its checks (hdf5Ready).
struct Hdf5Source
{
    QString file;
    QString dataset;
    QString energyDataset;
    QVector<double> energies;
    int repeat = 0;
    bool newFile = false;
};
Q_DECLARE_METATYPE(Hdf5Source)

// Reads the image files of one stack in its own thread. Requests are served one at a time in
// the order made, one file per event-loop turn, so that a new request can be queued while
// one is being read; each frame is handed to the receiver with loaded (ownership passes), and
// each request ends with exactly one finishLoadFiles, after all its frames, and right before it
// with requestEnded, which says how many frames the request should have brought and how many
// it did.
//
// Frames are read only while their samples fit in the memory left (acquisition/MemoryBudget.h),
// counting those the request has loaded so far. HDF5 files meet the checker program in this
// thread, so that a file that keeps it busy never holds up the window.
class LoadTiff : public QObject
{
    Q_OBJECT

public:
    explicit LoadTiff(QObject *parent = nullptr);
    ~LoadTiff() override;

    // Read by the GUI thread while frames arrive.
    bool isBusy() const { return busy.load(); }
    // Called from any thread when the program closes: an HDF5 check under way is stopped, so
    // that the thread can end at once.
    void abandon() { abandoned.store(true); }

Q_SIGNALS:
    void loadStart();
    void loadNext();
    void loaded(TiffData *data, int fNo);
    void finishLoadFiles(EX_CMD_ID id);
    // Right before finishLoadFiles: the frames the request should have brought (the files or
    // slices in range, less the "Live" files passed over), those it brought, and why it was
    // refused as a whole (an HDF5 dataset or energy list that does not fit), empty if it was
    // not.
    void requestEnded(int expected, int loaded, QString refusal);
    // An HDF5 request's dataset and energies passed their checks; its frames follow.
    void hdf5Ready(bool newFile);
    // The answer to checkHdf5Measurement.
    void hdf5MeasurementChecked(Hdf5MeasurementCheck check, EX_CMD_ID id);

public Q_SLOTS:
    // errPs is the request's own copy of the stack's bad-pixel list; the loader owns it (and
    // deletes it when the request is done), so the GUI thread can change the stack's list
    // meanwhile. Files with an index below cutFirst or at or beyond count − cutLast are not
    // read, nor every skip-th in between; a request with no file in range still ends with
    // finishLoadFiles.
    void loadTiffs(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID loadCmdId);
    // The same for the slices of a 3-D dataset of an HDF5 file, one slice per turn: slice k
    // is frame k, with energies[k] as its energy when energies is not empty. A dataset of one
    // slice with more energies gives that slice at every energy (a single white field). A
    // file or dataset that cannot be read, and energies that are not a rising list of numbers
    // (Hdf5Stack::energiesProblem) or not one per frame, end the request at once, with a
    // debug line and the reason in requestEnded.
    void loadHdf5(QString file, QString dataset, QVector<double> energies, int skip, int cutFirst,
        int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId);
    void loadHdf5Source(Hdf5Source source, int skip, int cutFirst, int cutLast, ErrPoints *errPs,
        EX_CMD_ID loadCmdId);
    // Checks an HDF5 file as a whole measurement (Hdf5MeasurementCheck) and answers with
    // hdf5MeasurementChecked, after a debug line with the reason when it is none; loads
    // nothing.
    void checkHdf5Measurement(QString file, EX_CMD_ID id);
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
        // An HDF5 request: where its frames come from, and the stack once open.
        Hdf5Source hdf5Source;
        std::unique_ptr<Hdf5Stack> hdf5;
        // Frames the request should bring and has brought, the bytes of their samples, and
        // why it was refused as a whole.
        int expected = 0;
        int loaded = 0;
        qint64 heldBytes = 0;
        QString refusal;
        bool isHdf5() const { return !hdf5Source.file.isEmpty(); }
    };
    // Queues r with the settings every request has, and starts the first.
    void enqueue(
        Request r, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID loadCmdId);
    // The end of the request's range of files or slices, opening its HDF5 stack first.
    int endOf(Request &r);
    // Opens the request's HDF5 stack and reads its energies; false, with the refusal set, when
    // they do not make a stack.
    bool openHdf5(Request &r);

    std::deque<Request> queue;
    std::atomic<bool> busy { false };
    std::atomic<bool> abandoned { false };
    int index = 0; // next file of the first request
};
