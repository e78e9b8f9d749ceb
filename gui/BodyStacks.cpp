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

bool Body::readHdf5(Stack &stack, const QString &file, const QString &dataset,
    const QString &energyDataset, bool newFile)
{
    Hdf5Stack check;
    QString error;
    QVector<double> energies;
    if (!check.open(file, dataset, &error)
        || (!energyDataset.isEmpty()
            && !Hdf5Stack::readEnergies(file, energyDataset, energies, &error))) {
        qDebug().noquote() << QStringLiteral("HDF5 stack not read: %1").arg(error);
        return false;
    }
    if (!energyDataset.isEmpty() && energies.size() != check.frames()) {
        qDebug().noquote() << QStringLiteral("HDF5 stack not read: %1 energies in %2 for %3 frames")
                                  .arg(energies.size())
                                  .arg(energyDataset)
                                  .arg(check.frames());
        return false;
    }
    check.close();
    const PanelLoad l = beginLoad(stack, newFile);
    if (&stack == &i1)
        Q_EMIT loadI1Hdf5(
            file, dataset, energies, l.skip, l.cutFirst, l.cutLast, l.errPs, LOAD_I1_HDF5);
    else
        Q_EMIT loadI0Hdf5(
            file, dataset, energies, l.skip, l.cutFirst, l.cutLast, l.errPs, LOAD_I0_HDF5);
    return true;
}

bool Body::takeFrame(Stack &stack, TiffData *data, int fNo)
{
    if (!data)
        return false;
    data->cBar = ui->CBar->scale();
    if (!data->energyFromFile)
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
