// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

#include "analysis/Analyzer.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"

#include "ui_Body.h"

#include <QDebug>

#include <algorithm>

namespace {

// The lowest and the highest energy of the frames (eV); the frames need not be in order.
struct EnergyRange
{
    double lo = 0.0;
    double hi = 0.0;
    bool contains(double eV) const { return eV >= lo && eV <= hi; }
    QString text() const { return QStringLiteral("%1 to %2 eV").arg(sixDigits(lo), sixDigits(hi)); }
};

EnergyRange energiesOf(const FrameList &frames)
{
    EnergyRange r { frames.first()->energy, frames.first()->energy };
    for (const TiffData *f : frames) {
        r.lo = std::min(r.lo, f->energy);
        r.hi = std::max(r.hi, f->energy);
    }
    return r;
}

const char *runName(int use)
{
    static const char *const names[] = { "a calibration", "an LCF run", "an element run",
        "a residual-absorption run", "a sum-up", "a spectra series" };
    return names[use];
}

} // namespace

int Body::framesNeeded(RunUse use) const
{
    switch (use) {
    case RunUse::Elements:
        // Its jumps are read from the raw curve, one point below and one above each edge.
        return 2;
    case RunUse::SumUp:
        return 1;
    default:
        // Every box spectrum is normalised, with the line type of the image's spectra.
        return XafsSpectrum::pointsNeeded(calibCtrl->targetLineType());
    }
}

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    Q_UNUSED(grid)
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    if (const int needed = framesNeeded(use); i1.frames.size() < needed) {
        return QStringLiteral("%1 needs at least %2 I1 frames (one spectrum point each), the "
                              "stack has %3")
            .arg(QLatin1String(runName(int(use))))
            .arg(needed)
            .arg(i1.frames.size());
    }
    if (use == RunUse::Elements) {
        // An ROI wholly outside the data is an average of extrapolated values; one that
        // reaches past them, or an edge window outside them, still measures something and is
        // only warned of.
        const EnergyRange data = energiesOf(i1.frames);
        for (const ElementAnalysis::RowSettings &row : analyzer->elemSettings()) {
            const double lo = std::min(row.roiStart, row.roiEnd);
            const double hi = std::max(row.roiStart, row.roiEnd);
            const QString roi = QStringLiteral("the ROI of element row %1, %2 to %3 eV,")
                                    .arg(row.name, sixDigits(row.roiStart), sixDigits(row.roiEnd));
            if (hi < data.lo || lo > data.hi)
                return QStringLiteral("%1 lies outside the data's energies, %2")
                    .arg(roi, data.text());
            if (!data.contains(lo) || !data.contains(hi))
                warn(QStringLiteral("%1 reaches past the data's energies, %2")
                         .arg(roi, data.text()));
            if (!data.contains(row.e0 - row.dE) || !data.contains(row.e0 + row.dE))
                warn(QStringLiteral("the edge window of element row %1, %2 to %3 eV, reaches "
                                    "past the data's energies, %4: its jump is extrapolated")
                         .arg(row.name, sixDigits(row.e0 - row.dE), sixDigits(row.e0 + row.dE),
                             data.text()));
        }
    }
    if (use == RunUse::ResidualAbsorption) {
        // The lines would be extrapolated to an energy where nothing was measured.
        const EnergyRange data = energiesOf(i1.frames);
        const double atEV = analyzer->raEnergy();
        if (!data.contains(atEV))
            return QStringLiteral("the residual-absorption energy %1 eV lies outside the data's "
                                  "energies, %2")
                .arg(sixDigits(atEV), data.text());
    }
    return QString();
}

void Body::warn(const QString &what) const
{
    qDebug().noquote() << "Warning:" << what;
    ui->statusbar->showMessage(what);
    if (inCmdHandler)
        batchCtrl->Log(QStringLiteral("Warn: %1 : %2\n").arg(runningCmd, what));
}
