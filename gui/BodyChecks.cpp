// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

#include "acquisition/SumUpCtrl.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ImageSumUp.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "calibration/CalibCtrl.h"

#include "ui_Body.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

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
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // Every run but the sum-up divides by the I0 stack frame by frame while "Use I0" is on.
    if (use != RunUse::SumUp && ui->UseI0->isChecked()) {
        if (const QString why = i0Mismatch(); !why.isEmpty())
            return QStringLiteral("the I0 stack does not fit the I1 stack: %1").arg(why);
    }
    if (const int needed = framesNeeded(use); i1.frames.size() < needed) {
        return QStringLiteral("%1 needs at least %2 I1 frames (one spectrum point each), the "
                              "stack has %3")
            .arg(QLatin1String(runName(int(use))))
            .arg(needed)
            .arg(i1.frames.size());
    }
    // The panel's standard is the one the user sees, and the window's copy the one the boxes
    // are compared with: both must hold a curve.
    if (use == RunUse::Calibration) {
        const XafsSpectrum *shown = calibCtrl->standard();
        if (!shown || shown->isEmpty() || calibStd.isEmpty())
            return QStringLiteral("no standard spectrum loaded to calibrate against");
        if (!(calibStd.midx > 0.0 && std::isfinite(calibStd.midx)))
            return QStringLiteral("the standard's edge energy is not a positive number");
    }
    if (use == RunUse::Calibration && calibCtrl->method() == EnergyCalibration::Method::InnerP) {
        if (const QString why = EnergyCalibration::searchObstacle(calibCtrl->innerPSearch());
            !why.isEmpty())
            return why;
    }
    // Every run but the calibration (which makes a new map) and the sum-up reads the shifts.
    if (use != RunUse::Calibration && use != RunUse::SumUp && !shiftMapFits())
        return QStringLiteral("the energy-shift map of %1 x %2 pixels does not fit the images of "
                              "%3 x %4 pixels: clear it or load another")
            .arg(eShiftMap->width())
            .arg(eShiftMap->height())
            .arg(imgWidth)
            .arg(imgHeight);
    // The alignment moves the frames under the run's boxes.
    if (align.running)
        return QStringLiteral("the I1 frames are being aligned");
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
    // A sum of no frame would be a map of zeros.
    if (use == RunUse::SumUp
        && ImageSumUp::framesSummed(analyzer->sumUpCtrl()->ranges(), int(i1.frames.size())) == 0)
        return QStringLiteral("no listed frame range holds an I1 frame");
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
