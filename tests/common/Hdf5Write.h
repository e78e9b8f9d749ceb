// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes HDF5 files for the tests of the program's HDF5 readers.

#include <QFile>
#include <QString>

#include <hdf5.h>

#include <vector>

namespace Hdf5Write {

enum class Layout { Contiguous, Chunked, Gzip };

// The file opened for writing, made when missing; the library's own error printing off.
inline hid_t openOrCreate(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    return QFile::exists(file)
        ? H5Fopen(path.constData(), H5F_ACC_RDWR, H5P_DEFAULT)
        : H5Fcreate(path.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
}

// Writes a dataset of the given file type and shape, its values f(i) for i = 0, 1, ... in
// order, into file (made when missing); groups on the way are made too.
template<class T>
inline bool writeDataset(const QString &file, const char *name, hid_t fileType, hid_t memType,
    const std::vector<hsize_t> &dims, Layout layout, T (*f)(size_t))
{
    const hid_t h = openOrCreate(file);
    if (h < 0)
        return false;
    size_t n = 1;
    for (hsize_t d : dims)
        n *= size_t(d);
    std::vector<T> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = f(i);
    const hid_t space = H5Screate_simple(int(dims.size()), dims.data(), nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    if (layout != Layout::Contiguous) {
        std::vector<hsize_t> chunk(dims);
        chunk[0] = 1;
        H5Pset_chunk(dcpl, int(chunk.size()), chunk.data());
        if (layout == Layout::Gzip)
            H5Pset_deflate(dcpl, 6);
    }
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    const hid_t d = H5Dcreate2(h, name, fileType, space, lcpl, dcpl, H5P_DEFAULT);
    const bool ok
        = d >= 0 && H5Dwrite(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
    if (d >= 0)
        H5Dclose(d);
    H5Pclose(lcpl);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(h);
    return ok;
}

// A chunked dataset of unsigned 16-bit samples, shape {2, 4, 5} in chunks of {1, 4, 5},
// without filters, whose first chunk the file stores with half its bytes, as only a damaged
// or hostile file does.
inline bool writeShortChunk(const QString &file, const char *name)
{
    const hid_t h = openOrCreate(file);
    if (h < 0)
        return false;
    const hsize_t dims[3] = { 2, 4, 5 };
    const hsize_t chunk[3] = { 1, 4, 5 };
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 3, chunk);
    const hid_t d = H5Dcreate2(h, name, H5T_STD_U16LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    const quint16 half[10] = {};
    const hsize_t offset[3] = { 0, 0, 0 };
    const bool ok = d >= 0 && H5Dwrite_chunk(d, H5P_DEFAULT, 0, offset, sizeof half, half) >= 0;
    if (d >= 0)
        H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(h);
    return ok;
}

// A dataset of unsigned 16-bit samples, shape {2, 4, 5} in one-frame chunks, deflated; both
// chunks are stored as the given bytes with the given filter mask (bit 0 set: stored without
// deflating), as a writer that packs chunks itself stores them.
inline bool writeStoredChunks(
    const QString &file, const char *name, unsigned mask, const QByteArray &bytes)
{
    const hid_t h = openOrCreate(file);
    if (h < 0)
        return false;
    const hsize_t dims[3] = { 2, 4, 5 };
    const hsize_t chunk[3] = { 1, 4, 5 };
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 3, chunk);
    H5Pset_deflate(dcpl, 4);
    const hid_t d = H5Dcreate2(h, name, H5T_NATIVE_UINT16, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    bool ok = d >= 0;
    for (hsize_t k = 0; ok && k < 2; ++k) {
        const hsize_t offset[3] = { k, 0, 0 };
        ok = H5Dwrite_chunk(d, H5P_DEFAULT, mask, offset, size_t(bytes.size()), bytes.constData())
            >= 0;
    }
    if (d >= 0)
        H5Dclose(d);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(h);
    return ok;
}

// A link at name in file to the object target of the file other.
inline bool writeExternalLink(
    const QString &file, const char *name, const QString &other, const char *target)
{
    const hid_t h = openOrCreate(file);
    if (h < 0)
        return false;
    const bool ok = H5Lcreate_external(QFile::encodeName(other).constData(), target, h, name,
                        H5P_DEFAULT, H5P_DEFAULT)
        >= 0;
    H5Fclose(h);
    return ok;
}

// Groups named "g", each inside the one before, depth of them, with a 3-D dataset "data" of
// 2 x 3 x 4 unsigned 16-bit samples in the innermost: a structure that takes the library a
// long time to walk.
inline bool writeNestedGroups(const QString &file, int depth)
{
    const hid_t h = openOrCreate(file);
    if (h < 0)
        return false;
    hid_t group = h;
    bool ok = true;
    for (int i = 0; i < depth && ok; ++i) {
        const hid_t inner = H5Gcreate2(group, "g", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        if (group != h)
            H5Gclose(group);
        ok = inner >= 0;
        group = ok ? inner : h;
    }
    const hsize_t dims[3] = { 2, 3, 4 };
    const hid_t space = H5Screate_simple(3, dims, nullptr);
    const hid_t d = ok
        ? H5Dcreate2(group, "data", H5T_STD_U16LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)
        : -1;
    ok = ok && d >= 0;
    if (d >= 0)
        H5Dclose(d);
    H5Sclose(space);
    if (group != h)
        H5Gclose(group);
    H5Fclose(h);
    return ok;
}

} // namespace Hdf5Write
