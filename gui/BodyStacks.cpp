// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of loading and clearing the I1 and I0 stacks.
#include "gui/Body.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/Hdf5Stack.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/StackMatch.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "gui/ColorBar.h"
#include "spectrum/SpectrumPane.h"

#include <QDebug>
#include <QFileInfo>

#include <cstring>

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
    // A check of an HDF5 file may keep the loader's thread waiting for the checker program.
    stack.loader->abandon();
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
    ++stack.requestsUnderWay;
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

void Body::readHdf5(Stack &stack, const QString &file, const QString &dataset,
    const QString &energyDataset, bool newFile)
{
    Hdf5Source source;
    source.file = file;
    source.dataset = dataset;
    source.energyDataset = energyDataset;
    source.newFile = newFile;
    startHdf5(stack, source, &stack == &i1 ? LOAD_I1_HDF5 : LOAD_I0_HDF5);
}

void Body::startHdf5(Stack &stack, const Hdf5Source &source, EX_CMD_ID id)
{
    // The stack is cleared only once the loader has found the dataset and its energies fit
    // (hdf5Ready): a file that does not fit leaves it as it was.
    const PanelLoad l = beginLoad(stack, false);
    if (&stack == &i1)
        Q_EMIT loadI1Hdf5(source, l.skip, l.cutFirst, l.cutLast, l.errPs, id);
    else
        Q_EMIT loadI0Hdf5(source, l.skip, l.cutFirst, l.cutLast, l.errPs, id);
}

void Body::hdf5Ready(Stack &stack, bool newFile)
{
    if (!newFile)
        return;
    clearStack(stack);
    if (&stack == &i1)
        specPane->resetXOnNew = true;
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

void Body::readHdf5Measurement(const QString &file)
{
    // Checked in the I1 loader's thread: the checker program may take its time over a file.
    Q_EMIT checkHdf5Measurement(file, LOAD_HDF5_MEASUREMENT);
}

void Body::measurementChecked(const Hdf5MeasurementCheck &check, EX_CMD_ID id)
{
    if (!check.error.isEmpty()) {
        if (!i1.batchLoad.isEmpty())
            batchCtrl->Log(QStringLiteral("Err: %1 : HDF5 measurement not loaded: %2\n")
                               .arg(i1.batchLoad, check.error));
        i1.batchLoad.clear();
        i0.batchLoad.clear();
        Q_EMIT finishBatchExec(id);
        return;
    }
    const Hdf5Measurement &layout = check.layout;
    // A white field of one frame stands in at every energy, as often as the data has frames.
    Hdf5Source data { check.file, layout.data, QString(), check.energies, 0, true };
    Hdf5Source white { check.file, layout.white, QString(), check.energies, 0, true };
    if (check.whiteFrames == 1 && check.frames > 1)
        white.repeat = check.frames;

    clearDark();
    if (const TiffData *mean = check.dark.get()) {
        auto copy = std::make_unique<TiffData>();
        if (copy->allocateRows(mean->dataType, mean->width, mean->height)) {
            const size_t rowBytes
                = size_t(mean->width) * size_t(TiffData::bytesPerSample(mean->dataType));
            for (int y = 0; y < mean->height; ++y)
                std::memcpy(copy->rows[size_t(y)].get(), mean->rows[size_t(y)].get(), rowBytes);
            copy->updateRange();
            copy->fileName = mean->fileName;
            dark = std::move(copy);
            ui->DarkFileName->setText(
                QStringLiteral("%1:%2").arg(QFileInfo(check.file).fileName(), layout.dark));
            ui->DarkExpTime->setText(sixDigits(dark->exposureTime));
        }
    }
    startHdf5(i1, data, id);
    startHdf5(i0, white, id);
    i1.measurementLoad = i0.measurementLoad = true;
    qDebug().noquote()
        << QStringLiteral("HDF5 measurement %1: %2 as I1, %3 as I0, %4")
               .arg(check.file, layout.data, layout.white,
                   layout.dark.isEmpty()
                       ? QStringLiteral("no dark frames")
                       : QStringLiteral("the mean of %1 as the dark image").arg(layout.dark));
}

bool Body::takeFrame(Stack &stack, TiffData *data, int fNo)
{
    if (!data)
        return false;
    // The frame's picture has the stack's contrast of the moment it arrives, whenever it is
    // made.
    data->cBar = &stack.contrast;
    data->followScale();
    // The panel's selector mirrors the frame list, whoever gives the energy.
    bool byNumber = false;
    if (data->energyFromFile)
        stack.panel->addEntry(data->fileName, data->energy);
    else
        data->energy = stack.panel->energyOf(data->fileName, fNo, &byNumber);
    if (byNumber)
        ++stack.numberedFrames;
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
    stack.requestsUnderWay = qMax(0, stack.requestsUnderWay - 1);
    if (&stack == &shownStack() && stack.requestsUnderWay == 0 && !stack.loader->isBusy())
        ui->dispA->prefetchAround(stack.frames, stack.frames.indexOf(frameOnScreen()));
    curX = 0;
    curY = 0;
    showXafsSpectrum();
    const QString name = QLatin1String(stack.name);
    // What went wrong with the request, for the debug log and, for a script's load, as its
    // errors; the frames that did load stay.
    QStringList problems;
    const int missing = stack.expectedFrames - stack.loadedFrames;
    const int numbered = stack.numberedFrames;
    if (!stack.loadRefusal.isEmpty()) {
        problems.append(QStringLiteral("HDF5 stack not loaded: %1").arg(stack.loadRefusal));
    } else if (stack.loadedFrames == 0) {
        problems.append(QStringLiteral("no frame loaded"));
    } else if (missing > 0) {
        problems.append(QStringLiteral("%1 of %2 frames missing: their files could not be read")
                            .arg(missing)
                            .arg(stack.expectedFrames));
        qDebug().noquote() << QStringLiteral("%1 stack: %2").arg(name, problems.last());
    }
    if (numbered > 0) {
        problems.append(QStringLiteral("%1 of %2 frames have their file numbers as energies: no "
                                       "match of the pattern \"%3\" in their names")
                            .arg(numbered)
                            .arg(stack.loadedFrames)
                            .arg(stack.panel->energyPattern()));
        qDebug().noquote() << QStringLiteral("%1 stack: %2").arg(name, problems.last());
    }
    if (!problems.isEmpty())
        ui->statusbar->showMessage(QStringLiteral("%1 stack: %2").arg(name, problems.join("; ")));
    if (!stack.batchLoad.isEmpty()) {
        for (const QString &problem : qAsConst(problems))
            batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(stack.batchLoad, problem));
        stack.batchLoad.clear();
    }
    stack.expectedFrames = stack.loadedFrames = stack.numberedFrames = 0;
    stack.loadRefusal.clear();
    if (stack.frames.isEmpty()) {
        qDebug().noquote() << QStringLiteral("%1 stack: no frames loaded").arg(name);
        return;
    }
    const TiffData *firstFrame = stack.frames.first();
    qDebug().noquote()
        << QStringLiteral("%1 stack: %2 frames of %3 x %4 loaded, %5 to %6 eV%7")
               .arg(name)
               .arg(stack.frames.size())
               .arg(firstFrame->width)
               .arg(firstFrame->height)
               .arg(sixDigits(firstFrame->energy), sixDigits(stack.frames.last()->energy),
                   numbered > 0 ? QStringLiteral(" (%1 energies are file numbers)").arg(numbered)
                                : QString());
    const double first = stack.frames.first()->exposureTime;
    bool allEqual = true;
    for (const TiffData *f : qAsConst(stack.frames))
        allEqual = allEqual && f->exposureTime == first;
    stack.panel->setExpTimeMS(first, allEqual);
    // The second of the two stacks to finish is compared with the first.
    const Stack &other = &stack == &i1 ? i0 : i1;
    if (stack.requestsUnderWay == 0 && other.requestsUnderWay == 0) {
        if (const QString why = i0Mismatch(); !why.isEmpty()) {
            const QString line
                = QStringLiteral("The I0 stack does not fit the I1 stack: %1").arg(why);
            qDebug().noquote() << line;
            ui->statusbar->showMessage(line);
        }
    }
}

QString Body::i0Mismatch() const
{
    return stackMismatch(i1.frames, i0.frames);
}
