// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of loading and clearing the I1 and I0 stacks.
#include "gui/Body.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/Hdf5Stack.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "gui/ColorBar.h"
#include "spectrum/SpectrumPane.h"

#include <QDebug>
#include <QFileInfo>

#include <limits>

#include "ui_Body.h"

void Body::startStack(Stack &stack, const QString &title)
{
    stack.panel->setTitle(title);
    stack.loader = new LoadTiff;
    stack.loader->moveToThread(&stack.thread);
    stack.thread.start(QThread::InheritPriority);
}

void Body::stopStack(Stack &stack)
{
    stack.thread.quit();
    stack.thread.wait();
    delete stack.loader;
    stack.loader = nullptr;
    deleteFrames(stack.frames);
}

void Body::clearI1Files()
{
    clearStack(i1);
}

void Body::clearI0Files()
{
    clearStack(i0);
}

void Body::clearStack(Stack &stack)
{
    // The display may be showing one of the frames about to go.
    if (stack.frames.contains(ui->dispA->shownFrame()))
        ui->dispA->clearFrame();
    stack.panel->clearFiles();
    // A run reads the frames it started with: it cannot go on without them.
    if (&stack == &i1 || !stack.frames.isEmpty()) {
        const QString why = QStringLiteral("run stopped: the %1 stack was cleared")
                                .arg(QLatin1String(stack.name));
        if (analysisRunning)
            endRun(why);
        // The calibration reads its boxes from the stacks as it goes: the rest of its map
        // would be made of other data.
        stopCalibration(why);
    }
    // A batch still in flight may be reading them; they go when its reply is in.
    if (runPacer.inFlight() > 0) {
        retiredFrames.append(stack.frames);
        stack.frames.clear();
    } else {
        deleteFrames(stack.frames);
    }
}

void Body::readI1Files(QStringList files, bool newFile)
{
    readFiles(i1, files, newFile);
}

void Body::readI0Files(QStringList files, bool newFile)
{
    readFiles(i0, files, newFile);
}

Body::PanelLoad Body::beginLoad(Stack &stack, bool newFile)
{
    if (newFile) {
        clearStack(stack);
        // The spectrum's energy axis follows the data while a new I1 stack comes in; the end
        // of the load hands it back to the user's zoom and pan.
        if (&stack == &i1)
            specPane->resetXOnNew = true;
    }
    SelectDataFiles *p = stack.panel;
    // The request reads a copy of the stack's bad-pixel list, which the loader owns, so the
    // panel may change its list while the files are read.
    return { p->errPoints().copy().release(), qMax(1, p->skip()), qMax(0, p->cutFirst()),
        qMax(0, p->cutLast()) };
}

void Body::readFiles(Stack &stack, const QStringList &files, bool newFile)
{
    const PanelLoad l = beginLoad(stack, newFile);
    const bool ignoreLive = stack.panel->ignoreLive();
    if (&stack == &i1)
        Q_EMIT loadI1Files(
            files, ignoreLive, l.skip, l.cutFirst, l.cutLast, l.errPs, LOAD_I1_FILES);
    else
        Q_EMIT loadI0Files(
            files, ignoreLive, l.skip, l.cutFirst, l.cutLast, l.errPs, LOAD_I0_FILES);
}

namespace {

void hdf5NotRead(const QString &what, const QString &why)
{
    qDebug().noquote() << QStringLiteral("%1 not read: %2").arg(what, why);
}

} // namespace

bool Body::readHdf5(Stack &stack, const QString &file, const QString &dataset,
    const QString &energyDataset, bool newFile)
{
    const QString what = QStringLiteral("HDF5 stack");
    Hdf5Stack check;
    QString error;
    QVector<double> energies;
    if (!check.open(file, dataset, &error)
        || (!energyDataset.isEmpty()
            && !Hdf5Stack::readEnergies(file, energyDataset, energies, &error))) {
        hdf5NotRead(what, error);
        return false;
    }
    // A single frame at every energy of the list (a white field for all of them) fits too.
    if (!energyDataset.isEmpty() && energies.size() != check.frames() && check.frames() != 1) {
        hdf5NotRead(what,
            QStringLiteral("%1 energies in %2 for %3 frames")
                .arg(energies.size())
                .arg(energyDataset)
                .arg(check.frames()));
        return false;
    }
    check.close();
    startHdf5(stack, file, dataset, energies, newFile, &stack == &i1 ? LOAD_I1_HDF5 : LOAD_I0_HDF5);
    return true;
}

void Body::startHdf5(Stack &stack, const QString &file, const QString &dataset,
    const QVector<double> &energies, bool newFile, EX_CMD_ID id)
{
    const PanelLoad l = beginLoad(stack, newFile);
    if (&stack == &i1)
        Q_EMIT loadI1Hdf5(file, dataset, energies, l.skip, l.cutFirst, l.cutLast, l.errPs, id);
    else
        Q_EMIT loadI0Hdf5(file, dataset, energies, l.skip, l.cutFirst, l.cutLast, l.errPs, id);
}

void Body::loadEnded(Stack &stack, EX_CMD_ID id)
{
    if (id == LOAD_HDF5_MEASUREMENT && stack.measurementLoad) {
        stack.measurementLoad = false;
        const Stack &other = &stack == &i1 ? i0 : i1;
        if (other.measurementLoad)
            return;
    }
    Q_EMIT finishBatchExec(id);
}

bool Body::readHdf5Measurement(const QString &file)
{
    const QString what = QStringLiteral("HDF5 measurement");
    Hdf5Measurement layout;
    Hdf5Stack data;
    Hdf5Stack white;
    QString error;
    QVector<double> energies;
    if (!Hdf5Measurement::find(file, layout, &error) || !data.open(file, layout.data, &error)
        || !white.open(file, layout.white, &error)
        || (!layout.energy.isEmpty()
            && !Hdf5Stack::readEnergies(file, layout.energy, energies, &error))) {
        hdf5NotRead(what, error);
        return false;
    }
    const int frames = data.frames();
    const auto sameSize = [&data](const Hdf5Stack &other) {
        return other.width() == data.width() && other.height() == data.height();
    };
    const auto otherSize
        = [&data](const QString &which, const QString &name, const Hdf5Stack &other) {
              return QStringLiteral("%1 %2 x %3, the data %4 x %5")
                  .arg(which.arg(name))
                  .arg(other.width())
                  .arg(other.height())
                  .arg(data.width())
                  .arg(data.height());
          };
    if (!energies.isEmpty() && energies.size() != frames)
        error = QStringLiteral("%1 energies in %2 for %3 frames")
                    .arg(energies.size())
                    .arg(layout.energy)
                    .arg(frames);
    else if (white.frames() != frames && white.frames() != 1)
        error = QStringLiteral("%1 white frames in %2 for %3 frames")
                    .arg(white.frames())
                    .arg(layout.white)
                    .arg(frames);
    else if (!sameSize(white))
        error = otherSize(QStringLiteral("the white field %1 is"), layout.white, white);
    std::unique_ptr<TiffData> darkMean;
    if (error.isEmpty() && !layout.dark.isEmpty()) {
        Hdf5Stack darks;
        darkMean = std::make_unique<TiffData>();
        if (darks.open(file, layout.dark, &error) && !sameSize(darks))
            error = otherSize(QStringLiteral("the dark frames %1 are"), layout.dark, darks);
        else if (darks.isOpen())
            darks.meanFrame(*darkMean, &error);
    }
    if (!error.isEmpty()) {
        hdf5NotRead(what, error);
        return false;
    }
    // A white field of one frame stands in at every energy; without energies in the file the
    // loader still needs their count, and the panel's rules give them (not-a-number entries).
    QVector<double> whiteEnergies = energies;
    if (white.frames() == 1 && frames > 1 && energies.isEmpty())
        whiteEnergies.fill(std::numeric_limits<double>::quiet_NaN(), frames);
    data.close();
    white.close();

    clearDark();
    if (darkMean) {
        dark = std::move(darkMean);
        ui->DarkFileName->setText(
            QStringLiteral("%1:%2").arg(QFileInfo(file).fileName(), layout.dark));
        ui->DarkExpTime->setText(sixDigits(dark->exposureTime));
    }
    startHdf5(i1, file, layout.data, energies, true, LOAD_HDF5_MEASUREMENT);
    startHdf5(i0, file, layout.white, whiteEnergies, true, LOAD_HDF5_MEASUREMENT);
    i1.measurementLoad = i0.measurementLoad = true;
    qDebug().noquote()
        << QStringLiteral("HDF5 measurement %1: %2 as I1, %3 as I0, %4")
               .arg(file, layout.data, layout.white,
                   layout.dark.isEmpty()
                       ? QStringLiteral("no dark frames")
                       : QStringLiteral("the mean of %1 as the dark image").arg(layout.dark));
    return true;
}

bool Body::takeFrame(Stack &stack, TiffData *data, int fNo)
{
    if (!data)
        return false;
    data->cBar = ui->CBar->scale();
    // The panel's selector mirrors the frame list, whoever gives the energy.
    if (data->energyFromFile)
        stack.panel->addEntry(data->fileName, data->energy);
    else
        data->energy = stack.panel->energyOf(data->fileName, fNo);
    stack.frames.append(data);
    return true;
}

void Body::loadedI1(TiffData *data, int fNo)
{
    if (!takeFrame(i1, data, fNo))
        return;
    // While a stack streams in without being shown, a frame costs only the bookkeeping.
    if (i1.loader->isBusy() && !i1.panel->showLatest())
        return;
    showXafsSpectrum();
    followI1Stack(i1.panel->showLatest());
}

void Body::followI1Stack(bool showLast)
{
    imgWidth = i1.frames.first()->width;
    imgHeight = i1.frames.first()->height;
    checkShiftMapFit();
    ui->SeekBar->setMaximum(i1.frames.size() - 1);
    if (showLast)
        showData(i1.frames.size() - 1);
    i1.panel->select(i1.panel->count() - 1);
}

void Body::loadedI0(TiffData *data, int fNo)
{
    if (!takeFrame(i0, data, fNo))
        return;
    if (!i0.loader->isBusy() || i0.panel->showLatest())
        showXafsSpectrum();
}

void Body::finishedLoadI1Files()
{
    // Frames that came in while the loader was busy did only the bookkeeping; the image
    // size, the slider and the selector's current entry catch up here, and the display
    // follows the selection when it shows nothing yet.
    if (!i1.frames.isEmpty()) {
        followI1Stack(false);
        if (!frameOnScreen() && &shownStack() == &i1)
            showData(i1.panel->currentIndex());
    }
    finishedLoad(i1);
    specPane->resetXOnNew = false;
}

void Body::finishedLoadI0Files()
{
    finishedLoad(i0);
}

void Body::finishedLoad(Stack &stack)
{
    curX = 0;
    curY = 0;
    showXafsSpectrum();
    if (!stack.batchLoad.isEmpty()) {
        // A script's load that brought nothing is an error of that script.
        if (stack.frames.size() == stack.framesBeforeLoad)
            batchCtrl->Log(QStringLiteral("Err: %1 : no frame loaded\n").arg(stack.batchLoad));
        stack.batchLoad.clear();
    }
    if (stack.frames.isEmpty()) {
        qDebug().noquote()
            << QStringLiteral("%1 stack: no frames loaded").arg(QLatin1String(stack.name));
        return;
    }
    const TiffData *firstFrame = stack.frames.first();
    qDebug().noquote() << QStringLiteral("%1 stack: %2 frames of %3 x %4 loaded, %5 to %6 eV")
                              .arg(QLatin1String(stack.name))
                              .arg(stack.frames.size())
                              .arg(firstFrame->width)
                              .arg(firstFrame->height)
                              .arg(sixDigits(firstFrame->energy),
                                  sixDigits(stack.frames.last()->energy));
    const double first = stack.frames.first()->exposureTime;
    bool allEqual = true;
    for (const TiffData *f : qAsConst(stack.frames))
        allEqual = allEqual && f->exposureTime == first;
    stack.panel->setExpTimeMS(first, allEqual);
}
