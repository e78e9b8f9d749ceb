// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

#include "ui_Body.h"

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    Q_UNUSED(grid)
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // Every run but the sum-up divides by the I0 stack frame by frame while "Use I0" is on.
    if (use != RunUse::SumUp && ui->UseI0->isChecked()) {
        if (const QString why = i0Mismatch(); !why.isEmpty())
            return QStringLiteral("the I0 stack does not fit the I1 stack: %1").arg(why);
    }
    return QString();
}
