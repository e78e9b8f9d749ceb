// SPDX-License-Identifier: GPL-3.0-or-later
// The checks that the loaded data must pass before a per-pixel run starts, so that nonsense
// is refused loudly instead of running to a plausible map.
#include "gui/Body.h"

#include "acquisition/SumUpCtrl.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ImageSumUp.h"
#include "calibration/CalibCtrl.h"

#include "ui_Body.h"

#include <cmath>

QString Body::runObstacle(RunUse use, const AnalyzeCond &grid) const
{
    if (i1.frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    // Every run but the sum-up divides by the I0 stack frame by frame while "Use I0" is on.
    if (use != RunUse::SumUp && ui->UseI0->isChecked()) {
        if (const QString why = i0Mismatch(); !why.isEmpty())
            return QStringLiteral("the I0 stack does not fit the I1 stack: %1").arg(why);
    }
    // The panel's standard is the one the user sees: after a file that could not be read it
    // is empty, even though the window still holds a copy of the one before.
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
    return QString();
}
