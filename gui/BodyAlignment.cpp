// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the image alignment: the processor window, and the frames'
// shifts, which only this window writes.
#include "gui/Body.h"

#include "acquisition/SelectDataFiles.h"
#include "alignment/ImgProc.h"
#include "gui/ImgDispA.h"

#include "ui_Body.h"

#include <QDebug>

void Body::setUpImgProc()
{
    imgProc = std::make_unique<ImgProc>();
    connect(ui->ShowImgProc, &QPushButton::clicked, imgProc.get(), &ImgProc::show);
    connect(imgProc.get(), &ImgProc::askGiveData, this, &Body::giveProcData);
    connect(imgProc.get(), &ImgProc::imgShift, this, &Body::setImgShift);
    connect(imgProc.get(), &ImgProc::askClearAllShifts, this, &Body::clearAllShifts);
    connect(i1.panel, &SelectDataFiles::selectionChanged, this, &Body::giveProcData);
    // The processor must not keep a frame that the stack is about to delete.
    connect(
        i1.panel, &SelectDataFiles::clear, imgProc.get(), [this] { imgProc->setImage(nullptr); });
}

void Body::giveProcData()
{
    // Without frames the processor forgets its frame rather than keep one that has gone.
    imgProc->setImage(i1.frames.isEmpty() ? nullptr : selectedFrame(i1));
}

bool Body::shiftsLocked(const char *what) const
{
    if (!analysisRunning && !calibRunning)
        return false;
    qDebug().noquote() << QStringLiteral("%1: not while a per-pixel run reads the frames")
                              .arg(QLatin1String(what));
    return true;
}

void Body::setImgShift(int dx, int dy)
{
    TiffData *frame = i1.frames.isEmpty() ? nullptr : selectedFrame(i1);
    if (!frame || shiftsLocked("Set Shift"))
        return;
    Alignment::setFrameShift(*frame, dx, dy);
    showShiftedFrames();
}

void Body::clearAllShifts()
{
    if (shiftsLocked("Clear All Shifts"))
        return;
    Alignment::clearShifts(i1.frames);
    showShiftedFrames();
}

void Body::showShiftedFrames()
{
    ui->dispA->update();
    showXafsSpectrum();
}
