// SPDX-License-Identifier: GPL-3.0-or-later
// Error-point (bad pixel) definition files, through ErrPoints::read.
#include "FuzzInput.h"

#include "acquisition/ErrPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    ErrPoints list;
    if (list.read(fuzz::inputFile(data, size))) {
        for (const QPoint &p : list.points()) {
            if (!list.contains(p.x(), p.y()))
                __builtin_trap(); // every listed point is found
        }
        const std::unique_ptr<ErrPoints> copy = list.copy();
        Q_UNUSED(copy);
    }
    return 0;
}
