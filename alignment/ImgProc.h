// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alignment/ProcImage.h"

#include <QFrame>
#include <QImage>

#include <memory>

namespace Ui {
class ImgProc;
}
class ProcDispA;
class TiffData;

// "Image Processor": aligns I1 frames onto a reference by their binarised edge images. The
// current frame is the main window's (not owned, handed in by setImage); a found shift goes
// back to the main window through imgShift, which stores it in the frame, so this window never
// writes to a frame. The images are computed only while "Edge Detect" is checked.
//
// The shift fields are the frame's absolute shift: edge images read the frame's stored samples
// without its shift, so searching again after "Set Shift" finds the same shift, not zero.
//
// The reference keeps the level of its threshold within its edge range (0 at "Min", 1 at
// "Max"): frames aligned onto it are made binary at that same level of their own edge range,
// as the slider does for every frame shown, so that frames darkened by the absorption edge
// keep their edges. "Align All" asks the main window, which walks the stack and reports its
// progress back with setAlignProgress.
class ImgProc : public QFrame
{
    Q_OBJECT

public:
    explicit ImgProc(QWidget *parent = nullptr);
    ~ImgProc() override;

    const ProcImage &edgeImage() const { return edge; }
    const ProcImage &binaryImage() const { return bin; }
    const ProcImage &referenceImage() const { return ref; }
    double lastScalarProduct() const { return lastSP; }
    const QImage &drawnImage() const { return drawn; }
    ProcDispA *display() const;
    // The last hill climb, for the debug line and the tests, and the frame it was made on.
    const Alignment::Climb &lastClimb() const { return climb; }
    const TiffData *lastClimbFrame() const { return climbFrame; }
    // The frame worked on (not owned; null: none).
    TiffData *frame() const { return current; }
    // The level (0 ... 1 of the edge range) at which the reference was made binary.
    double referenceLevel() const { return refLevel; }

    // The reference from frame's edges made binary at threshold or, when there is none, at
    // the slider's level; with a threshold the slider and "Th." follow it. False, with the
    // reason and the reference unchanged, when that binary image is all one value.
    bool makeReference(const TiffData &frame, const double *threshold, QString *why);
    // The shift fields.
    void showShift(QPoint shift);
    // "Align All" shows done of total frames; while running it reads "Stop" and "Set Ref."
    // is off.
    void setAlignProgress(int done, int total, bool running);

    // The frame to work on (null: none). It is remembered in any case, so that a stack that
    // goes away can be forgotten; the images are only computed while "Edge Detect" is on.
    void setImage(TiffData *frame);

Q_SIGNALS:
    void askGiveData();
    void askClearAllShifts();
    void updateImg();
    void imgShift(int sx, int sy);
    void askAlignAll();

public Q_SLOTS:
    void movedBinThVSlider(int);
    void newBinThV();
    void setBinThV();
    void setRefBin();
    void toggledEdgeDetect(bool f);
    void edgeDetect();
    void binarize();
    void drawOnImage();
    void shiftBinImg();
    void autoShiftBinImg();
    // The search alone, without redrawing; false, with a debug line, when it cannot run.
    bool autoShiftBinImg0();
    void setShift();
    void clearAllShifts();

private:
    // Both present and of one size; otherwise says why in the debug log.
    bool comparable() const;
    int shiftXValue() const;
    int shiftYValue() const;
    void drawComparison();
    void drawPlain();

    QImage drawn;
    int imgWidth = 0;
    int imgHeight = 0;
    TiffData *current = nullptr; // not owned
    ProcImage edge;
    ProcImage bin;
    ProcImage ref;
    double lastSP = 0.0;
    Alignment::Climb climb;
    const TiffData *climbFrame = nullptr;
    double refLevel = 0.0;

    std::unique_ptr<Ui::ImgProc> ui;
};
