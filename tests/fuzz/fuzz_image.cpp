// SPDX-License-Identifier: GPL-3.0-or-later
// Image files: TIFF, ".img" and "#KMBX-CTImg" text, through TiffData::readFile, which picks
// the reader from the first bytes as the program does; then the frame's reading operations.
#include "FuzzInput.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/TiffData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    // A list of the frame's own, switched on, so that the correction runs on what was read.
    static ErrPoints list;
    static const bool listSet = [] {
        list.setPoints({ QPoint(0, 0), QPoint(1, 1), QPoint(2, 0), QPoint(-1, 3) });
        list.setEnabled(true);
        return true;
    }();
    Q_UNUSED(listSet);

    TiffData frame;
    if (!frame.readFile(fuzz::inputFile(data, size), &list))
        return 0;
    frame.correctErrPoints();
    volatile double sink = frame.boxSum(frame.width / 2, frame.height / 2, 2, 2)
        + frame.neighbourMean(0, 0) + frame.rectMean(0, 0, frame.width, frame.height)
        + frame.value(frame.width - 1, frame.height - 1);
    Q_UNUSED(sink);
    return 0;
}
