// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/synth/SynthHdf5Stack.h"

#include "acquisition/Hdf5Handle.h"

#include <QFile>

#include <hdf5.h>

#include <cmath>
#include <cstring>

namespace {

using DataHandle = Hdf5Handle<H5Dclose>;
using GroupHandle = Hdf5Handle<H5Gclose>;
using SpaceHandle = Hdf5Handle<H5Sclose>;
using TypeHandle = Hdf5Handle<H5Tclose>;
using PlistHandle = Hdf5Handle<H5Pclose>;
using AttrHandle = Hdf5Handle<H5Aclose>;

struct Names
{
    const char *i1;
    const char *i0;
    const char *dark;
    const char *energy;
    const char *energyUnit;
    // writeEnergies only compares this with 1.0 to choose its divisor and does not multiply by it,
    // so a further unit needs a branch there too.
    double energyPerEv;
};

// These paths lie in a group, which create has to make first: H5Dcreate2 with default link
// properties does not create missing parent groups.
const Names exchangeNames = { "/exchange/data", "/exchange/data_white", "/exchange/data_dark",
    "/exchange/energy", "keV", 1e-3 };
const Names flatNames = { "/img_xanes", "/img_bkg", "/img_dark", "/X_eng", "eV", 1.0 };

// Creation properties of an object without the times of its making and changing, which would
// make every file different.
hid_t timelessPlist(hid_t cls)
{
    const hid_t plist = H5Pcreate(cls);
    // The caller owns the list returned; when the setting fails, the list is closed here and the
    // caller sees a negative value, as after a failed H5Pcreate.
    if (plist >= 0 && H5Pset_obj_track_times(plist, 0) < 0) {
        H5Pclose(plist);
        return -1;
    }
    return plist;
}

// A frames × height × width dataset of little-endian uint16: contiguous, or one frame per
// chunk and deflated.
hid_t createStack(hid_t file, const char *name, bool chunked, int frames, int height, int width)
{
    const hsize_t dims[3] = { hsize_t(frames), hsize_t(height), hsize_t(width) };
    // The null maximum fixes the dataset at these sizes, so the number of frames must be known up
    // front.
    SpaceHandle space(H5Screate_simple(3, dims, nullptr));
    PlistHandle dcpl(timelessPlist(H5P_DATASET_CREATE));
    if (!space.ok() || !dcpl.ok())
        return -1;
    // Every sample is written, so a fill would only cost time.
    if (H5Pset_fill_time(dcpl.id, H5D_FILL_TIME_NEVER) < 0)
        return -1;
    if (chunked) {
        // One frame per chunk matches writeSlice, which fills a whole chunk at a time, so no chunk
        // has to be read back, inflated and compressed again.
        const hsize_t chunk[3] = { 1, hsize_t(height), hsize_t(width) };
        if (H5Pset_chunk(dcpl.id, 3, chunk) < 0
            || H5Pset_deflate(dcpl.id, unsigned(SynthHdf5Stack::deflateLevel)) < 0)
            return -1;
    }
    return H5Dcreate2(file, name, H5T_STD_U16LE, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT);
}

bool writeSlice(hid_t dataset, int k, int height, int width, const quint16 *samples)
{
    SpaceHandle fileSpace(H5Dget_space(dataset));
    const hsize_t start[3] = { hsize_t(k), 0, 0 };
    const hsize_t extent[3] = { 1, hsize_t(height), hsize_t(width) };
    // HDF5 wants as many elements selected in memory as in the file: frame 2 of a stack of 4 × 6
    // images starts at (2, 0, 0) and covers 24 samples on both sides.
    SpaceHandle memory(H5Screate_simple(3, extent, nullptr));
    return fileSpace.ok() && memory.ok()
        && H5Sselect_hyperslab(fileSpace.id, H5S_SELECT_SET, start, nullptr, extent, nullptr) >= 0
        && H5Dwrite(dataset, H5T_NATIVE_UINT16, memory.id, fileSpace.id, H5P_DEFAULT, samples) >= 0;
}

bool writeUnits(hid_t object, const char *unit)
{
    // H5T_C_S1 is a predefined one-character type that cannot be changed, so a copy is resized,
    // with room for the terminator: "keV" takes 4 bytes.
    TypeHandle type(H5Tcopy(H5T_C_S1));
    SpaceHandle scalar(H5Screate(H5S_SCALAR));
    if (!type.ok() || !scalar.ok() || H5Tset_size(type.id, std::strlen(unit) + 1) < 0
        || H5Tset_strpad(type.id, H5T_STR_NULLTERM) < 0)
        return false;
    AttrHandle attribute(H5Acreate2(object, "units", type.id, scalar.id, H5P_DEFAULT, H5P_DEFAULT));
    return attribute.ok() && H5Awrite(attribute.id, type.id, unit) >= 0;
}

bool writeEnergies(hid_t file, const Names &names, const std::vector<double> &eV)
{
    // The hundredths of an eV that the file names carry, in the dataset's unit, each the
    // double nearest to the decimal number.
    std::vector<double> values(eV.size());
    for (std::size_t i = 0; i < eV.size(); ++i) {
        const double hundredths = double(std::lround(eV[i] * 100.0));
        // A whole number divided by an exact power of ten is rounded only once, which gives the
        // nearest double; multiplying by 1e-3, itself inexact, could miss it. 8979.5 eV becomes
        // 897950 and then 8979.5 or 8.9795.
        values[i] = names.energyPerEv == 1.0 ? hundredths / 100.0 : hundredths / 100000.0;
    }
    const hsize_t n = values.size();
    SpaceHandle space(H5Screate_simple(1, &n, nullptr));
    PlistHandle dcpl(timelessPlist(H5P_DATASET_CREATE));
    if (!space.ok() || !dcpl.ok())
        return false;
    DataHandle set(H5Dcreate2(
        file, names.energy, H5T_IEEE_F64LE, space.id, H5P_DEFAULT, dcpl.id, H5P_DEFAULT));
    return set.ok()
        && H5Dwrite(set.id, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0
        && writeUnits(set.id, names.energyUnit);
}

} // namespace

SynthHdf5Stack::~SynthHdf5Stack()
{
    // finish sets file to -1, so a file still open here is an incomplete one.
    if (file >= 0)
        abandon();
}

bool SynthHdf5Stack::create(const QString &path, Layout layout, int width, int height,
    const std::vector<double> &energies, const quint16 *dark)
{
    if (file >= 0)
        abandon();
    // Failures are reported by the caller, with the file's name.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    fileName = path;
    columns = width;
    rows = height;
    count = int(energies.size());
    const bool exchange = layout == Layout::Exchange;
    const Names &names = exchange ? exchangeNames : flatNames;

    PlistHandle fcpl(timelessPlist(H5P_FILE_CREATE));
    if (!fcpl.ok())
        return false;
    file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, fcpl.id, H5P_DEFAULT);
    if (file < 0)
        return false;
    if (exchange) {
        PlistHandle gcpl(timelessPlist(H5P_GROUP_CREATE));
        GroupHandle group(
            gcpl.ok() ? H5Gcreate2(file, "/exchange", H5P_DEFAULT, gcpl.id, H5P_DEFAULT) : -1);
        if (!group.ok()) {
            abandon();
            return false;
        }
    }
    // Both identifiers are stored before either is checked, so that abandon can close whichever
    // was opened.
    i1Set = createStack(file, names.i1, !exchange, count, rows, columns);
    i0Set = createStack(file, names.i0, !exchange, count, rows, columns);
    DataHandle darkSet(createStack(file, names.dark, !exchange, 1, rows, columns));
    if (i1Set < 0 || i0Set < 0 || !darkSet.ok() || !writeSlice(darkSet.id, 0, rows, columns, dark)
        || !writeEnergies(file, names, energies)) {
        abandon();
        return false;
    }
    return true;
}

bool SynthHdf5Stack::writeFrame(int k, const quint16 *i1, const quint16 *i0)
{
    // abandon resets file, so after one failed frame the later calls stop here.
    if (file < 0 || k < 0 || k >= count)
        return false;
    if (!writeSlice(i1Set, k, rows, columns, i1) || !writeSlice(i0Set, k, rows, columns, i0)) {
        abandon();
        return false;
    }
    return true;
}

// Each frame must have been written by now: nothing counts them, and without fill values a skipped
// one holds undefined samples.
bool SynthHdf5Stack::finish()
{
    if (file < 0)
        return false;
    bool ok = H5Dclose(hid_t(i1Set)) >= 0;
    // The close stands before "&& ok" so that it runs even after an earlier failure.
    ok = H5Dclose(hid_t(i0Set)) >= 0 && ok;
    ok = H5Fclose(hid_t(file)) >= 0 && ok;
    i1Set = i0Set = file = -1;
    // Closing can still flush buffered data, so an error there means that the file may be
    // incomplete.
    if (!ok)
        QFile::remove(fileName);
    return ok;
}

void SynthHdf5Stack::abandon()
{
    // The datasets go before the file: with default access properties HDF5 keeps a file open as
    // long as objects in it are.
    if (i1Set >= 0)
        H5Dclose(hid_t(i1Set));
    if (i0Set >= 0)
        H5Dclose(hid_t(i0Set));
    if (file >= 0)
        H5Fclose(hid_t(file));
    i1Set = i0Set = file = -1;
    QFile::remove(fileName);
}
