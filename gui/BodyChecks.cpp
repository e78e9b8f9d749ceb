// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    Q_UNUSED(use)
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // Only a box centred in the image has a spectrum: with none the run would make a map of
    // NaN alone.
    if (grid.boxesCentredInImage() == 0)
        return QStringLiteral("no box of the area (%1, %2) - (%3, %4) lies in the %5 x %6 image")
            .arg(grid.x0)
            .arg(grid.y0)
            .arg(grid.x1)
            .arg(grid.y1)
            .arg(grid.imgW)
            .arg(grid.imgH);
    return QString();
}
