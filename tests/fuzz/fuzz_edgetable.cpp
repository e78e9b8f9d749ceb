// SPDX-License-Identifier: GPL-3.0-or-later
// The absorption-edge table (":Victoreen1.txt" in the program), through loadEdgeTable on a
// file, and the edge energies looked up from it.
#include "FuzzInput.h"

#include "app/ReferenceTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (!loadEdgeTable(fuzz::inputFile(data, size)))
        return 0;
    volatile double sink = 0;
    for (int z = -1; z <= 101; z += 17) {
        for (int edge = -1; edge <= edgeCount; ++edge)
            sink = sink + edgeEnergy(z, edge);
    }
    return 0;
}
