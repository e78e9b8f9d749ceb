// SPDX-License-Identifier: GPL-3.0-or-later
// HDF5 energy stacks: the file's datasets as a picker lists them, each 3-D one opened as a
// stack and its first slices read, each 1-D one read as energies, through Hdf5Stack as the
// loader and the main window use it.
#include "FuzzInput.h"

#include "acquisition/Hdf5Stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // A file that keeps the library busy is refused when the checker takes this long; the
    // fuzzer's own limit on an input is longer.
    Hdf5Stack::setCheckSeconds(2);
    const QString file = fuzz::inputFile(data, size, QStringLiteral("input.h5"));
    if (!Hdf5Stack::isHdf5(file))
        return 0;
    const QStringList stacks = Hdf5Stack::datasets(file, 3);
    for (int s = 0; s < stacks.size() && s < 4; ++s) {
        Hdf5Stack stack;
        QString error;
        if (!stack.open(file, stacks.at(s), &error))
            continue;
        for (int k = 0; k < stack.frames() && k < 3; ++k) {
            TiffData frame;
            if (stack.readFrame(k, frame, &error)) {
                volatile double sink = frame.boxSum(0, 0, 1, 1) + frame.maxValue;
                Q_UNUSED(sink);
            }
        }
    }
    const QStringList lists = Hdf5Stack::datasets(file, 1);
    for (int s = 0; s < lists.size() && s < 4; ++s) {
        QVector<double> eV;
        QString error;
        Hdf5Stack::readEnergies(file, lists.at(s), eV, &error);
    }
    return 0;
}
