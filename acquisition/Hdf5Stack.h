// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

struct libdeflate_decompressor;

// An energy stack in one HDF5 file: a 3-D dataset whose slice [k, :, :] is frame k, with
// unsigned 8-, 16- or 32-bit or 32-bit float samples, contiguous or chunked (and compressed).
// Frames are read one slice at a time through one buffer of at most a slice, kept while the
// stack is open, so that no more than one slice is held beyond the frames made.
//
// Threads: the HDF5 library of the distribution is built without its own locking; every call
// into it here holds one lock of the process, so stacks may be read from any thread; one stack
// is read by one thread at a time.
class Hdf5Stack
{
public:
    Hdf5Stack() = default;
    ~Hdf5Stack();
    Hdf5Stack(const Hdf5Stack &) = delete;
    Hdf5Stack &operator=(const Hdf5Stack &) = delete;

    // Whether the file begins as an HDF5 file does (at one of the places the format allows).
    static bool isHdf5(const QString &file);

    // Opens the dataset (its path in the file) for reading. False, with the reason in error
    // and nothing kept open, for a file that is not HDF5 or cannot be opened, a missing
    // dataset, a dataset of other than three dimensions, another sample type, an empty or too
    // large shape, or contiguous data the file does not hold in full.
    bool open(const QString &file, const QString &dataset, QString *error);
    void close();
    bool isOpen() const { return dataset >= 0; }

    int frames() const { return count; }
    int width() const { return columns; }
    int height() const { return rows; }
    TiffData::SampleKind kind() const { return sampleKind; }

    // Fills frame with slice k (0 ≤ k < frames()): its rows, size, sample kind and range, and
    // "FILE:DATASET[k]" as its file name. False, with the reason in error and the frame left
    // without data, when k is outside the stack, the slice does not fit in the memory left
    // beside frame.loadHeldBytes (acquisition/MemoryBudget.h), or it cannot be read.
    bool readFrame(int k, TiffData &frame, QString *error);

    // The mean of all slices as a 32-bit float frame named "FILE:DATASET", for a stack of dark
    // frames. False, with the reason in error and mean left without data, when a slice cannot
    // be read.
    bool meanFrame(TiffData &mean, QString *error);

    // The values of a 1-D dataset as photon energies in eV: values all below 100 are taken
    // as keV. False, with the reason in error, for a missing dataset, another rank, a
    // non-numeric type, a dataset longer than maxEnergies, or values that are no scan's
    // (energiesProblem).
    static bool readEnergies(
        const QString &file, const QString &dataset, QVector<double> &eV, QString *error);
    static constexpr qint64 maxEnergies = 1 << 24;

    // The paths of the numeric datasets of the file with the given number of dimensions, in
    // the order of the file's groups; none, with the reason in error, for a file that cannot
    // be read.
    static QStringList datasets(const QString &file, int rank, QString *error = nullptr);

    // Why a list of energies cannot be a scan's: an entry that is not a number or infinite,
    // or one not above the one before; empty when it can.
    static QString energiesProblem(const QVector<double> &eV);

    // What the checker program pellucidor-h5check does, on arguments WHAT FILE NAME: "stack"
    // opens dataset NAME as open() does, "energies" reads it as readEnergies() does, "list"
    // lists the datasets of rank NAME. Every file is met by the checker before the program
    // reads it: a file that makes the HDF5 library crash or hang costs the checker, not the
    // program. 0 when the work ended (whatever it found), 2 for other arguments.
    static int checkInThisProcess(const QStringList &arguments);
    // How long the checker may take before the file is refused (default 30 s).
    static void setCheckSeconds(int seconds);
    // A checker started from the calling thread is stopped, and its file refused, as soon as
    // *flag is true (a loader's thread, when the program closes); none for nullptr.
    static void setAbandonFlag(const std::atomic<bool> *flag);

private:
    QString fileName;
    QString datasetName;
    qint64 file = -1; // HDF5 identifiers
    qint64 dataset = -1;
    qint64 space = -1;
    bool contiguous = false; // stored in one piece, not in chunks
    std::unique_ptr<char[]> buffer; // of every readFrame: a block of rows, or a slice
    // Samples in one piece as the memory holds them: the file, opened apart from the library,
    // and their offset in it; -1 for other stacks.
    int rawFile = -1;
    qint64 rawOffset = 0;
    // Rows first ... first + n − 1 of slice k into buffer.
    bool readBlock(int k, int first, int n, size_t rowBytes);
    // One-frame deflated chunks: the stored bytes of the last one, and their inflater.
    std::vector<char> packed;
    libdeflate_decompressor *inflater = nullptr;
    enum class ChunkRead { NotThisWay, Done, Failed };
    // Slice k unpacked into buffer from its stored chunk, when the stack's chunks allow it.
    ChunkRead inflatedChunk(int k, size_t frameBytes);
    // The frame's size and kind, before its rows are appended.
    void startFrame(TiffData &frame) const;
    // Frame k made of the slice in buffer.
    bool framed(int k, TiffData &frame, size_t rowBytes, QString *error);
    static constexpr size_t contiguousBlockBytes = 96 * 1024;
    int count = 0;
    int rows = 0;
    int columns = 0;
    TiffData::SampleKind sampleKind = TiffData::NoData;
};

// The datasets of a whole measurement in one HDF5 file, in one of two common layouts:
//   Data Exchange: /exchange/data, /exchange/data_white, /exchange/data_dark, /exchange/energy
//   flat:          /img_xanes,     /img_bkg,             /img_dark,           /X_eng
// the sample's frames, the white field (the beam without the sample: one frame per energy or
// one for all), the dark frames and the energies. The dark and energy paths stay empty when
// the file has no such dataset.
struct Hdf5Measurement
{
    QString data;
    QString white;
    QString dark;
    QString energy;

    // False, with the reason in error, for a file in which neither layout's 3-D data and
    // white field are found.
    static bool find(const QString &file, Hdf5Measurement &layout, QString *error);

    // The dataset of that part in the first layout that has it among datasets; empty when
    // neither has.
    enum Part { Data, White, Dark, Energy };
    static QString pick(const QStringList &datasets, Part part);
};

// A whole measurement of an HDF5 file checked for loading, before any stack is touched: its
// layout, the data's energies, the frame counts and the mean of its dark frames. Made in a
// loader's thread (the checks wait for the checker program) and handed to the window.
struct Hdf5MeasurementCheck
{
    QString file;
    Hdf5Measurement layout;
    QVector<double> energies; // of the data's frames; empty: the panels' rules give them
    int frames = 0; // of the data
    int whiteFrames = 0;
    std::shared_ptr<TiffData> dark; // the mean of the dark frames; none without
    QString error; // why the file cannot be loaded as a measurement; empty when it can

    static Hdf5MeasurementCheck of(const QString &file);
};
Q_DECLARE_METATYPE(Hdf5MeasurementCheck)
