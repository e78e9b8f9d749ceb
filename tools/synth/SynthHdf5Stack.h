// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// The I1 and I0 stacks, the dark image and the frame energies of a synthetic measurement in one
// HDF5 file, written one frame at a time as the model renders them, in one of two layouts:
//
// - Exchange: /exchange/data (I1), /exchange/data_white (I0), /exchange/data_dark (the dark
//   image as a stack of one frame), all frames × height × width little-endian uint16, stored
//   contiguous and uncompressed; /exchange/energy, the energies in keV (float64).
// - Flat: img_xanes (I1), img_bkg (I0), img_dark (one frame) in the root group, chunked one
//   frame per chunk and deflate-compressed (level 4); X_eng, the energies in eV (float64).
//
// The energies are those of the image file names of the other formats: hundredths of an eV, so
// X_eng holds exactly what a reader of a file name gets, and /exchange/energy the double nearest
// to the same number of keV. Every energy dataset has a "units" attribute.
//
// The file holds no time stamps, so equal content gives equal bytes (with the same HDF5
// library). A file whose writing did not finish is removed.
class SynthHdf5Stack
{
public:
    enum class Layout { Exchange, Flat };

    SynthHdf5Stack() = default;
    ~SynthHdf5Stack();
    SynthHdf5Stack(const SynthHdf5Stack &) = delete;
    SynthHdf5Stack &operator=(const SynthHdf5Stack &) = delete;

    // Creates the file with its datasets for energies.size() frames of width × height
    // samples, and writes the energies (eV) and the dark image. False when any of it cannot
    // be written; nothing is then left on disk.
    bool create(const QString &path, Layout layout, int width, int height,
        const std::vector<double> &energies, const quint16 *dark);
    // Writes frame k of both stacks (width × height samples each, row order).
    bool writeFrame(int k, const quint16 *i1, const quint16 *i0);
    // Closes the file; false (and the file removed) when the library could not complete it.
    bool finish();

    // The deflate level of the flat layout.
    static constexpr int deflateLevel = 4;

private:
    // Closes what is open and removes the file.
    void abandon();

    QString fileName;
    qint64 file = -1; // HDF5 identifiers
    qint64 i1Set = -1;
    qint64 i0Set = -1;
    int columns = 0;
    int rows = 0;
    int count = 0;
};
