// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    Q_UNUSED(use)
    Q_UNUSED(grid)
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // The alignment moves the frames under the run's boxes.
    if (align.running)
        return QStringLiteral("the I1 frames are being aligned");
    return QString();
}
