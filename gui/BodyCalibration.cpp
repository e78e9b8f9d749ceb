// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's energy calibration: the run over the area (computed in batches on every
// core, recorded in grid order), the energy-shift map, its file, its display and its smoothing.
#include "batch/BatchCtrl.h"
#include "gui/Body.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "calibration/CalibCtrl.h"
#include "calibration/CalibrationRun.h"
#include "calibration/EMPFile.h"
#include "gui/ImgDispA.h"
#include "spectrum/SpectrumPane.h"

#include "ui_Body.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cmath>

void Body::setUpCalibration()
{
    eShiftMap = std::make_unique<Analyzed2DRes>(QStringLiteral("a2d esm"));
    calibCtrl = std::make_unique<CalibCtrl>();
    calibRun = std::make_unique<CalibrationRun>();
    // Beside the main window, below the spectrum window, rather than over the image.
    calibCtrl->move(geometry().right() + 8, geometry().top() + 480);
    connect(ui->OpenCalibCtrl, &QPushButton::clicked, calibCtrl.get(), &CalibCtrl::show);
    connect(calibCtrl.get(), &CalibCtrl::newStdFileLoaded, this, &Body::newStdFile);
    connect(calibCtrl.get(), &CalibCtrl::stdRefused, this, &Body::refuse);
    // Queued: a press of "Exec Calib." during a run reaches the window between two boxes.
    connect(calibCtrl.get(), &CalibCtrl::execCalibration, this, &Body::execCalibration,
        Qt::QueuedConnection);
    // The run records its batches between other events, so that the window stays responsive
    // and a stop gets in between two batches.
    connect(calibRun.get(), &CalibrationRun::progress, this, &Body::calibProgress);
    connect(calibRun.get(), &CalibrationRun::finished, this, &Body::doFinishCalib);
    connect(calibRun.get(), &CalibrationRun::failed, this,
        [this](const QString &why) { stopCalibration(why); });
    connect(this, &Body::doFinishCalib, this, &Body::finishCalib);
    connect(this, &Body::calibProgress, calibCtrl.get(), &CalibCtrl::progress);
    connect(calibCtrl.get(), &CalibCtrl::clearMap, this, &Body::clearShiftMap);
    connect(calibCtrl.get(), &CalibCtrl::saveEMap, this, QOverload<QString>::of(&Body::saveEMap));
    connect(calibCtrl.get(), &CalibCtrl::loadEMap, this, &Body::loadEMap);
    connect(ui->NormalizeEShift, &QPushButton::clicked, this, &Body::normalizeEShift);
}

double Body::shiftAt(int x, int y) const
{
    if (!shiftMapFits())
        return 0.0;
    const double dE = eShiftMap->valueAt(x, y);
    if (std::isfinite(dE))
        return dE;
    if (!nanShiftsReported) {
        nanShiftsReported = true;
        qDebug().noquote() << QStringLiteral("The energy-shift map holds values that are no "
                                             "number; they count as no shift");
    }
    return 0.0;
}

bool Body::shiftMapFits() const
{
    return !eShiftMap->holdsData()
        || (eShiftMap->width() == imgWidth && eShiftMap->height() == imgHeight);
}

void Body::checkShiftMapFit()
{
    if (shiftMapFits()) {
        misfitReported = false;
        return;
    }
    if (misfitReported)
        return;
    misfitReported = true;
    const QString why = QStringLiteral("The energy-shift map of %1 x %2 pixels does not fit the "
                                       "images of %3 x %4 pixels: it is not applied until it is "
                                       "cleared or another is loaded")
                            .arg(eShiftMap->width())
                            .arg(eShiftMap->height())
                            .arg(imgWidth)
                            .arg(imgHeight);
    qDebug().noquote() << why;
    ui->statusbar->showMessage(why);
}

void Body::newShiftMapContent()
{
    nanShiftsReported = false;
    misfitReported = false;
}

// Keeps its own copy in calibStd, which the run compares against. When the panel has no standard,
// the earlier copy and the pane stay as they were.
void Body::newStdFile()
{
    if (const XafsSpectrum *s = calibCtrl->standard()) {
        specPane->setStandard(*s);
        calibStd = *s;
    }
}

void Body::execCalibration()
{
    if (calibRunning) {
        // A second press stops the run between two batches, without its statistics.
        stopCalibration(QStringLiteral("run stopped"));
        return;
    }
    if (i1.frames.isEmpty())
        return;
    const AnalyzeCond grid = areaWalker();
    if (const QString why = runObstacle(RunUse::Calibration, grid); !why.isEmpty()) {
        refuse(why);
        return;
    }
    calibRunning = true;
    qDebug().noquote() << "Start Calibration";
    calibWalker = grid;
    // The boxes' spectra come from the stacks and settings of now, without the mouse path's
    // helper thread: every core has boxes of its own.
    std::shared_ptr<const CalibrationJob> job = CalibrationJob::make(stacksForRun(grid), calibStd,
        calibCtrl->method(), calibCtrl->innerPSearch(), calibCtrl->targetLineType(), suggestion());
    eShiftMap->prepare(calibWalker);
    eShiftMap->describe(QStringLiteral("energy shift"), QStringLiteral("eV"));
    mapEdgeEV = calibStd.midx;
    mapSpacing = 0.0;
    newShiftMapContent();
    calibStats = EnergyCalibration::Statistics();
    calibSigma = 0.0;
    calibRun->start(std::move(job), calibWalker, eShiftMap.get(), &calibStats);
}

void Body::finishCalib()
{
    calibRunning = false;
    Q_EMIT calibProgress(100.0);
    // Sigma needs the mean of the whole run, so it is worked out in a second pass over the
    // finished map. That pass takes a new walker because calibWalker has already reached its end.
    const double mean = calibStats.mean();
    calibCtrl->showStatistics(mean, calibStats.min, calibStats.max);
    calibSigma = EnergyCalibration::sigmaOver(*eShiftMap, areaWalker(), mean, calibStats.count);
    calibCtrl->showSigma(calibSigma);
    eShiftMap->genImg();
    if (ui->ShowShiftMap->isChecked())
        showShiftMap(true);
    ui->dispA->update();
    qDebug().noquote() << "End Calibration   ";
    // The command is cleared before the signal, so that a slot called directly by it finds no run
    // being waited for.
    if (!calibWaitingCmd.isEmpty()) {
        calibWaitingCmd.clear();
        Q_EMIT finishBatchExec(CALIB_EXEC_WAIT);
    }
}

void Body::stopCalibration(const QString &why)
{
    if (!calibRunning)
        return;
    calibRunning = false;
    // Returns when no box is computed any more: the caller may then free the frames.
    calibRun->stop();
    qDebug().noquote() << "Calibration stopped:" << why;
    // A script waiting for the run learns that its map is not whole.
    if (!calibWaitingCmd.isEmpty()) {
        batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(calibWaitingCmd, why));
        calibWaitingCmd.clear();
        Q_EMIT finishBatchExec(CALIB_EXEC_WAIT);
    }
}

double Body::findBestMatchDE(XafsSpectrum s, XafsSpectrum std)
{
    return EnergyCalibration::findBestMatchDE(s, std, calibCtrl->innerPSearch());
}

double Body::shiftedNormalizedInnerP(XafsSpectrum s, double dE, XafsSpectrum std)
{
    return EnergyCalibration::shiftedNormalizedInnerP(s, dE, std);
}

void Body::clearShiftMap()
{
    // The map keeps its size, all zero, and holds no data until the next run or load.
    eShiftMap->prepare(eShiftMap->grid);
    mapEdgeEV = 0.0;
    mapSpacing = 0.0;
    newShiftMapContent();
    ui->dispA->update();
}

bool Body::writeEMap(const QString &fname, const Analyzed2DRes &map, QString *why)
{
    const auto refused = [&fname, why](const QString &reason) {
        qDebug().noquote()
            << QStringLiteral("Nothing saved as %1: %2").arg(EMPFile::fileNameFor(fname), reason);
        if (why)
            *why = QStringLiteral("nothing saved: ") + reason;
        return false;
    };
    if (fname.isEmpty())
        return refused(QStringLiteral("no file name given"));
    if (!map.holdsData())
        return refused(QStringLiteral("the map holds no values"));
    EMPFile::WriteInfo info;
    info.geometry = calibWalker;
    // The angles are written against the energy the shifts belong to (and a map read from a
    // file with the spacing it was read with), so that reading the file again at that energy
    // gives the same shifts; against another edge every save and load would rescale them.
    const bool own = &map == eShiftMap.get();
    info.stdEdgeEnergy = own && mapEdgeEV > 0.0 ? mapEdgeEV : calibStd.midx;
    info.spacing = own && mapSpacing > 0.0 ? mapSpacing : calibCtrl->spacing();
    if (!(info.stdEdgeEnergy > 0.0 && std::isfinite(info.stdEdgeEnergy))
        || angleOfEnergy(info.stdEdgeEnergy, info.spacing) == -1)
        return refused(QStringLiteral("no edge energy that the crystal reflects to write the "
                                      "angles against"));
    info.stdFileName = calibCtrl->stdFileName();
    info.when = QDateTime::currentDateTime();
    if (EMPFile::write(fname, map, info))
        return true;
    if (why)
        *why = QStringLiteral("nothing saved");
    return false;
}

void Body::saveEMap(QString fname)
{
    writeEMap(fname, *eShiftMap);
}

void Body::saveEMap(QString fname, const Analyzed2DRes &map)
{
    writeEMap(fname, map);
}

void Body::loadEMap(QString fname)
{
    qDebug().noquote() << "loading emap" << fname;
    EMPHeader header;
    // The panel's "Load" is no script command: it must not report a completion.
    readMapFile(fname, *eShiftMap, header, nullptr);
}

EMPHeader Body::loadMapHeader(QTextStream &in)
{
    return EMPFile::readHeader(in);
}

// finishBatchExec is sent whether or not the file could be read, so a script does not hang on a
// bad file; the caller can look at empH.ok for a rejected header or size.
void Body::loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH)
{
    readMapFile(fname, map, empH, nullptr);
    Q_EMIT finishBatchExec(CALIB_LOAD_MAP);
}

bool Body::readMapFile(const QString &fname, Analyzed2DRes &map, EMPHeader &empH, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    QFile file(fname);
    // A pipe or a device would block the window at the open; only regular files are read.
    if (!QFileInfo(fname).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << "Can not open" << fname;
        return fail(QStringLiteral("can not open the file"));
    }
    QTextStream in(&file);
    empH = loadMapHeader(in);
    if (!empH.ok) {
        qDebug().noquote() << "Invalid Energy Map Data File : " << fname;
        return fail(QStringLiteral("not an energy-shift map file"));
    }
    const auto refused = [&fname, &empH, &fail](const QString &reason) {
        qDebug().noquote() << QStringLiteral("Energy Map not loaded : %1 : %2").arg(fname, reason);
        empH.ok = false;
        return fail(reason);
    };
    // Angles written against such an edge or crystal mean nothing: converting them would
    // shift every energy by some keV.
    if (!(empH.stdEdgeEnergy > 0.0))
        return refused(QStringLiteral("a map whose edge energy is not a positive number"));
    if (!(empH.spacing > 0.0))
        return refused(QStringLiteral("a map whose crystal spacing is not a positive number"));
    if (angleOfEnergy(empH.stdEdgeEnergy, empH.spacing) == -1)
        return refused(QStringLiteral("a map whose edge energy %1 eV its crystal does not reflect")
                           .arg(sixDigits(empH.stdEdgeEnergy)));
    const double fieldEV = calibCtrl->edgeEV();
    if (!(fieldEV >= 0.0) || std::isinf(fieldEV))
        return refused(QStringLiteral("the edge-energy field holds no number of eV"));
    const double edge = fieldEV > 0.0 ? fieldEV : empH.stdEdgeEnergy;
    if (angleOfEnergy(edge, empH.spacing) == -1)
        return refused(QStringLiteral("the edge energy %1 eV is below what the map's crystal "
                                      "reflects")
                           .arg(sixDigits(edge)));
    if (imgWidth >= 0 && (empH.width != imgWidth || empH.height != imgHeight)) {
        qDebug().noquote() << QStringLiteral("Loading Energy Map size : %1 x %2 : is not matched "
                                             "to the current image size : %3 x %4")
                                  .arg(empH.width)
                                  .arg(empH.height)
                                  .arg(imgWidth)
                                  .arg(imgHeight);
        empH.ok = false;
        return fail(QStringLiteral("the map's size is not the image's"));
    }
    // Checked before anything is allocated for it.
    if (!EMPFile::sizeLoadable(empH)) {
        qDebug().noquote() << "Energy Map not loaded :" << fname;
        empH.ok = false;
        return fail(QStringLiteral("the map's size cannot be loaded"));
    }
    // Only the energy-shift map is the calibration's: a map read for processing sets neither
    // the image size nor the geometry the calibration saves its map with.
    const bool shiftMapRead = &map == eShiftMap.get();
    if (shiftMapRead && imgWidth < 0) {
        imgWidth = empH.width;
        imgHeight = empH.height;
    }
    qDebug().noquote() << "Start Reading EMP file ";
    const AnalyzeCond grid(empH.width, empH.height, empH.binHalfWidth, empH.binHalfHeight,
        QRectF(empH.areaX0, empH.areaY0, double(empH.areaX1) - empH.areaX0,
            double(empH.areaY1) - empH.areaY0),
        -1, -1);
    if (!map.prepare(grid))
        return fail(QStringLiteral("no memory for the map"));
    map.describe(QStringLiteral("energy shift"), QStringLiteral("eV"));
    if (shiftMapRead)
        calibWalker = grid;
    EMPFile::readData(in, empH, edge, map);
    // A map loaded for the analyzer's processing leaves the shift map's geometry alone.
    if (&map == eShiftMap.get()) {
        calibWalker = grid;
        mapEdgeEV = edge;
        mapSpacing = empH.spacing;
        newShiftMapContent();
    }
    map.genImg();
    if (ui->ShowShiftMap->isChecked())
        showShiftMap(true);
    ui->dispA->update();
    qDebug().noquote() << "End Reading EMP file   ";
    return true;
}

// Works on the map in place: once copyProc2Data has run, shiftAt and later saves use the new
// values. The image is generated after that copy so that it shows them too.
void Body::normalizeEShift()
{
    qDebug().noquote() << "Start Normalize E Shift";
    eShiftMap->deglitch2(40);
    eShiftMap->copyProc2Data();
    eShiftMap->genImg();
    ui->dispA->update();
    qDebug().noquote() << "End Normalize E Shift  ";
}
