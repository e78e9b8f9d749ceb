// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

#include "acquisition/SumUpCtrl.h"
#include "analysis/Analyzer.h"
#include "analysis/ImageSumUp.h"

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    Q_UNUSED(grid)
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // A sum of no frame would be a map of zeros.
    if (use == RunUse::SumUp
        && ImageSumUp::framesSummed(analyzer->sumUpCtrl()->ranges(), int(i1.frames.size())) == 0)
        return QStringLiteral("no listed frame range holds an I1 frame");
    return QString();
}
