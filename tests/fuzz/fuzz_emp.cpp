// SPDX-License-Identifier: GPL-3.0-or-later
// Energy-shift map files (".emp"), as the calibration and "Process Maps" load them: the header,
// the size check before the map is made, and the data part read into the map.
#include "FuzzInput.h"

#include "analysis/Analyzed2DRes.h"
#include "calibration/EMPFile.h"

#include <QTextStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QFile file(fuzz::inputFile(data, size, QStringLiteral("map.emp")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    QTextStream in(&file);
    const EMPHeader header = EMPFile::readHeader(in);
    if (!header.ok || !EMPFile::sizeLoadable(header))
        return 0;
    // A short data part loads, so a small file may declare a map of 256 MiB: the target makes
    // at most 1024 x 1024 of it, within the fuzzer's allocation limit. readData clips to the
    // map it is given, so the reading itself is the same.
    Analyzed2DRes map;
    const AnalyzeCond grid(qMin(header.width, 1024), qMin(header.height, 1024), header.binHalfWidth,
        header.binHalfHeight,
        QRectF(header.areaX0, header.areaY0, double(header.areaX1) - header.areaX0,
            double(header.areaY1) - header.areaY0),
        -1, -1);
    if (!map.prepare(grid))
        return 0;
    EMPFile::readData(in, header, header.stdEdgeEnergy, map);
    map.genImg();
    return 0;
}
