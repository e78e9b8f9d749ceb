// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the image alignment: the processor window, the frames' shifts
// (which only this window writes), the alignment of a whole stack and the alignment commands.
#include "gui/Body.h"

#include "acquisition/SelectDataFiles.h"
#include "alignment/ImgProc.h"
#include "alignment/ShiftTable.h"
#include "app/NumberFormat.h"
#include "batch/BatchCtrl.h"
#include "gui/ImgDispA.h"

#include "ui_Body.h"

#include <QDebug>

#include <cmath>

namespace {

// Arguments of the alignment commands are checked, not read as 0 when malformed: a shift or a
// frame number that is no number would silently move the wrong frame.
bool wholeArg(const QStringList &args, int i, int &value)
{
    // A missing argument reads as an empty string and fails like a malformed one. On failure value
    // is overwritten with 0, so callers may use it only after a true return.
    bool ok = false;
    value = args.value(i).toInt(&ok);
    return ok;
}

bool finiteArg(const QStringList &args, int i, double &value)
{
    bool ok = false;
    value = args.value(i).toDouble(&ok);
    return ok && std::isfinite(value);
}

// The arguments before a trailing comment, whose words the parser leaves among them.
QStringList withoutComment(const QStringList &args)
{
    QStringList out;
    for (const QString &arg : args) {
        // The first argument that begins with # ends the list: "3", "0.5", "#", "good" leaves "3"
        // and "0.5". A # further inside a word does not count as a comment.
        if (arg.startsWith(QLatin1Char('#')))
            break;
        out.append(arg);
    }
    return out;
}

// Why the arguments of a shifts-table command name no table of a loaded stack, or empty.
QString shiftsFileObstacle(const QStringList &a, const FrameList &frames)
{
    // The size is tested first because first() must not be called on an empty list.
    if (a.size() != 1 || a.first().isEmpty())
        return QStringLiteral("one FILE expected (got %1)").arg(a.size());
    if (frames.isEmpty())
        return QStringLiteral("no I1 frames loaded");
    return QString();
}

// Both texts go into a single arg() call, so a "%2" typed inside the argument is not taken for a
// place marker.
QString notAWholeNumber(const QStringList &args, int i, const char *what)
{
    return QStringLiteral("\"%1\" is not %2").arg(args.value(i), QLatin1String(what));
}

} // namespace

void Body::setUpImgProc()
{
    imgProc = std::make_unique<ImgProc>();
    connect(ui->ShowImgProc, &QPushButton::clicked, imgProc.get(), &ImgProc::show);
    connect(imgProc.get(), &ImgProc::askGiveData, this, &Body::giveProcData);
    connect(imgProc.get(), &ImgProc::imgShift, this, &Body::setImgShift);
    connect(imgProc.get(), &ImgProc::askClearAllShifts, this, &Body::clearAllShifts);
    connect(imgProc.get(), &ImgProc::askAlignAll, this, &Body::alignAll);
    // While the screen shows no I1 frame, the processor follows the I1 panel's selection.
    connect(i1.panel, &SelectDataFiles::selectionChanged, this, &Body::giveProcData);
    // The panel is emptied just before its frames are deleted: the processor forgets its
    // frame, the alignment stops and the scores of the frames go.
    connect(i1.panel, &SelectDataFiles::selectionChanged, this, [this](int idx) {
        // A negative index means that nothing is selected any more; choosing another frame leaves
        // a running alignment and the scores alone.
        if (idx >= 0)
            return;
        // giveProcData is connected to the same signal before this slot and so has already run;
        // this call takes back whatever frame it handed over.
        imgProc->setImage(nullptr);
        endAlignment(QStringLiteral("run stopped: the I1 stack was cleared"), false);
        // The scores are keyed by frame address. An entry that outlived its frame could be matched
        // to a new frame allocated at the same place.
        foundShifts.clear();
    });
    connect(
        i1.panel, &SelectDataFiles::clear, imgProc.get(), [this] { imgProc->setImage(nullptr); });
    // A single shot of 0 ms runs one alignStep per turn of the event loop, so the window can
    // handle clicks between two frames. alignStep starts the timer again for the next frame.
    alignPacer.setSingleShot(true);
    alignPacer.setInterval(0);
    connect(&alignPacer, &QTimer::timeout, this, &Body::alignStep);
}

void Body::giveProcData()
{
    // The frame on screen goes first, but only if it belongs to the I1 stack; a frame of another
    // stack gives way to the I1 selection.
    TiffData *onScreen = frameOnScreen();
    imgProc->setImage(onScreen && i1.frames.contains(onScreen) ? onScreen : selectedFrame(i1));
}

// Returns the reason why shifts may not be changed now, or an empty string when they may. The
// per-pixel runs and the alignment both depend on shifts that stay put under them.
QString Body::shiftObstacle() const
{
    if (analysisRunning || calibRunning)
        return QStringLiteral("not while a per-pixel run reads the frames");
    if (align.running)
        return QStringLiteral("not while the frames are being aligned");
    return QString();
}

double Body::shiftScore(const TiffData *frame) const
{
    // A score belongs to one shift of one frame. If it was stored for (3, -1) and the frame now
    // lies at (4, -1), the entry no longer matches and noScore is returned. The order of the tests
    // matters: found and frame are dereferenced last.
    const auto found = foundShifts.constFind(frame);
    if (found == foundShifts.cend() || !frame
        || found->shift != QPoint(frame->shiftX, frame->shiftY))
        return ShiftTable::noScore;
    return found->score;
}

// Writes the shift and its score together, so that the two cannot drift apart. Passing noScore
// removes an older entry rather than storing the marker. The frame must belong to the stack, since
// its address becomes the key.
void Body::setShiftOf(TiffData &frame, QPoint shift, double score)
{
    Alignment::setFrameShift(frame, shift.x(), shift.y());
    if (score == ShiftTable::noScore)
        foundShifts.remove(&frame);
    else
        foundShifts.insert(&frame, { shift, score });
}

void Body::setImgShift(int dx, int dy)
{
    TiffData *frame = imgProc->frame();
    QString why = shiftObstacle();
    // Each check runs only while why is still empty. The size check below may therefore
    // dereference frame, and so may the code after the refusal.
    if (why.isEmpty() && (!frame || !i1.frames.contains(frame)))
        why = QStringLiteral("no I1 frame in the processor");
    if (why.isEmpty() && !Alignment::shiftWithin(QPoint(dx, dy), frame->width, frame->height))
        why = QStringLiteral("shift (%1, %2) moves the %3 x %4 frame out of the picture")
                  .arg(dx)
                  .arg(dy)
                  .arg(frame->width)
                  .arg(frame->height);
    if (!why.isEmpty()) {
        refuse(QStringLiteral("Set Shift: %1").arg(why));
        return;
    }
    // A shift that the processor's last search found on this very frame keeps its score.
    const Alignment::Climb &c = imgProc->lastClimb();
    // Both the frame and the shift must match. If the search found (4, -2) and the user sets (5,
    // -2), the score describes another position and is dropped.
    const bool found = imgProc->lastClimbFrame() == frame && c.shift == QPoint(dx, dy);
    setShiftOf(*frame, QPoint(dx, dy), found ? c.score : ShiftTable::noScore);
    showShiftedFrames();
}

void Body::clearAllShifts()
{
    const QString why = shiftObstacle();
    if (!why.isEmpty()) {
        refuse(QStringLiteral("Clear All Shifts: %1").arg(why));
        return;
    }
    Alignment::clearShifts(i1.frames);
    // shiftScore compares positions only, so an entry left behind for (0, 0) would match any time
    // its frame lay there again.
    foundShifts.clear();
    showShiftedFrames();
}

// To be called after every change of shifts made outside the alignment's own steps: both the
// picture and the spectrum are read through the shifts.
void Body::showShiftedFrames()
{
    ui->dispA->update();
    showXafsSpectrum();
}

TiffData *Body::i1FrameNo(int n, QString *why) const
{
    // The empty stack gets its own message, as the range in the one below would read "frames 0 to
    // -1".
    if (i1.frames.isEmpty()) {
        *why = QStringLiteral("no I1 frames loaded");
        return nullptr;
    }
    if (n < 0 || n >= i1.frames.size()) {
        *why = QStringLiteral("frame %1 is not in the I1 stack (frames 0 to %2)")
                   .arg(n)
                   .arg(i1.frames.size() - 1);
        return nullptr;
    }
    return i1.frames.at(n);
}

// --- Aligning a range of frames ---

void Body::alignAll()
{
    // The same request starts and stops: during a run it ends the run and begins no new one.
    if (align.running) {
        endAlignment(QStringLiteral("run stopped"));
        return;
    }
    QString why;
    // With an empty stack the last index is -1, but startAlignment already refuses frame 0 and
    // never uses it.
    if (!startAlignment(0, i1.frames.size() - 1, &why))
        refuse(QStringLiteral("Align All: %1").arg(why));
}

// Checks everything, then sets up the run and returns; the frames are aligned later by alignStep.
// On false, why holds the reason and align is untouched. The range is inclusive and may run
// downwards.
bool Body::startAlignment(int from, int to, QString *why)
{
    *why = shiftObstacle();
    if (!why->isEmpty())
        return false;
    if (!i1FrameNo(from, why) || !i1FrameNo(to, why))
        return false;
    const ProcImage &reference = imgProc->referenceImage();
    if (reference.isEmpty()) {
        *why = QStringLiteral("no reference image (\"Set Ref.\" or align_set_reference)");
        return false;
    }
    // From 5 to 2 the step is -1: the loop visits 5, 4, 3, 2 and ends at 1, and total becomes |2 -
    // 5| + 1 = 4.
    const int step = to >= from ? 1 : -1;
    for (int k = from; k != to + step; k += step) {
        const TiffData *f = i1.frames.at(k);
        // All sizes are compared before the first shift is written, so that a misfit frame refuses
        // the run instead of ending it halfway.
        if (f->width != reference.width || f->height != reference.height) {
            *why = QStringLiteral("frame %1 (%2 x %3) is not of the reference's size (%4 x %5)")
                       .arg(k)
                       .arg(f->width)
                       .arg(f->height)
                       .arg(reference.width)
                       .arg(reference.height);
            return false;
        }
    }
    // A fresh AlignRun drops the count, the shift and the waiting command of the previous run.
    // Whatever a caller wants to add must be set after this function returns.
    align = AlignRun();
    align.running = true;
    align.next = from;
    align.last = to;
    align.step = step;
    align.total = std::abs(to - from) + 1;
    // The first search starts where the frame before it in the walk lies.
    const int before = from - step;
    // There may be no such frame: a walk up from frame 0 gives -1, and a walk down from the last
    // frame gives the stack's size. The run then keeps AlignRun's initial shift.
    if (before >= 0 && before < i1.frames.size())
        align.shift = QPoint(i1.frames.at(before)->shiftX, i1.frames.at(before)->shiftY);
    // The level is copied once, so every frame of the run is made binary at the same value.
    align.level = imgProc->referenceLevel();
    qDebug().noquote() << QStringLiteral("Aligning frames %1 to %2 onto the reference at level %3")
                              .arg(from)
                              .arg(to)
                              .arg(sixDigits(align.level));
    imgProc->setAlignProgress(0, align.total, true);
    alignPacer.start();
    return true;
}

// Aligns one frame and, unless the run is over, starts the timer for the next. Nothing is kept
// between the calls except what is in align.
void Body::alignStep()
{
    if (!align.running)
        return;
    // A per-pixel run cannot start while frames are aligned (runObstacle); this is the last
    // guard in case one does.
    if (analysisRunning || calibRunning) {
        endAlignment(QStringLiteral("run stopped: a per-pixel run reads the frames"));
        return;
    }
    const int k = align.next;
    // The stack is looked at anew at each step, because other events are handled between two steps
    // and may have changed it.
    if (k < 0 || k >= i1.frames.size()) {
        endAlignment(QStringLiteral("run stopped: frame %1 has gone").arg(k));
        return;
    }
    TiffData *frame = i1.frames.at(k);
    const ProcImage bin = Alignment::binaryAtLevel(*frame, align.level);
    // The search climbs from the shift of the frame aligned before, so a slow drift along the
    // stack costs few steps per frame.
    const Alignment::Climb c = Alignment::hillClimb(
        bin, imgProc->referenceImage(), align.shift, Alignment::defaultStepLimit(bin));
    setShiftOf(*frame, c.shift, c.score);
    qDebug().noquote() << QStringLiteral("Aligned frame %1: shift (%2, %3) score %4%5")
                              .arg(k)
                              .arg(c.shift.x())
                              .arg(c.shift.y())
                              .arg(sixDigits(c.score))
                              .arg(c.stoppedAtLimit ? QStringLiteral(" (search stopped after "
                                                                     "%1 steps)")
                                                          .arg(c.steps)
                                                    : QString());
    if (frame == frameOnScreen())
        ui->dispA->update();
    align.shift = c.shift;
    ++align.done;
    // Testing for the last frame itself, not for passing it, serves upward and downward walks
    // alike. An empty reason marks a completed run.
    if (k == align.last) {
        endAlignment(QString());
        return;
    }
    // Set before the progress is reported, so that whoever reacts to the report finds the run's
    // state complete.
    align.next = k + align.step;
    // The window's progress may be watched by anything, a click on "Stop" or a cleared stack
    // included: the run goes on only when it is still on afterwards.
    imgProc->setAlignProgress(align.done, align.total, true);
    if (align.running)
        alignPacer.start();
}

// The one way out of an alignment. An empty why means completed, any other text is the reason for
// stopping. With framesStay false the frames are about to be deleted, so nothing here reads them.
void Body::endAlignment(const QString &why, bool framesStay)
{
    // A second call does nothing, so a waiting command is reported as finished once only.
    if (!align.running)
        return;
    align.running = false;
    alignPacer.stop();
    // The rest works on this copy: the calls below may lead to a new run, which would overwrite
    // align. The waiting command is taken out of align for the same reason.
    const AlignRun ended = align;
    align.waitingCmd.clear();
    if (why.isEmpty())
        qDebug().noquote() << QStringLiteral("Aligned %1 frames").arg(ended.done);
    else
        qDebug().noquote() << QStringLiteral("Alignment stopped after %1 of %2 frames: %3")
                                  .arg(ended.done)
                                  .arg(ended.total)
                                  .arg(why);
    imgProc->setAlignProgress(ended.done, ended.total, false);
    if (framesStay) {
        // The processor goes on from the frame on screen, looked at through its new shift.
        if (TiffData *onScreen = frameOnScreen(); onScreen && i1.frames.contains(onScreen))
            imgProc->showShift(QPoint(onScreen->shiftX, onScreen->shiftY));
        giveProcData();
        showShiftedFrames();
    }
    if (!ended.waitingCmd.isEmpty()) {
        if (!why.isEmpty())
            batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(ended.waitingCmd, why));
        // Sent after a failure too, since alignFramesCmd has left the command open and the script
        // waits for this signal. It comes last, when the run is fully wound up.
        Q_EMIT finishBatchExec(ALIGN_FRAMES);
    }
}

// --- The alignment commands ---

bool Body::alignSetReferenceCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    int n = 0;
    double threshold = 0.0;
    QString why;
    if (a.isEmpty())
        why = QStringLiteral("the reference frame's number is missing");
    else if (a.size() > 2)
        why = QStringLiteral("N [TH] expected (got %1)").arg(a.size());
    else if (!wholeArg(a, 0, n))
        why = notAWholeNumber(a, 0, "a frame number");
    else if (a.size() == 2 && !finiteArg(a, 1, threshold))
        why = QStringLiteral("threshold \"%1\" is not a number").arg(a.value(1));
    // alignStep asks for the reference image at each frame; a new reference in mid-run would align
    // the remaining frames onto another picture.
    if (why.isEmpty() && align.running)
        why = QStringLiteral("not while the frames are being aligned onto the reference");
    if (!why.isEmpty()) {
        refuse(why);
        // True means that the command is over, refused or not. Of the alignment commands here only
        // alignFramesCmd returns false, when its work goes on.
        return true;
    }
    const TiffData *frame = i1FrameNo(n, &why);
    if (!frame) {
        refuse(why);
        return true;
    }
    // A null pointer says that no threshold was given. Passing the 0.0 it starts with would not
    // do, as 0 can be typed as a threshold.
    if (!imgProc->makeReference(*frame, a.size() == 2 ? &threshold : nullptr, &why)) {
        refuse(QStringLiteral("frame %1 cannot be the reference: %2").arg(n).arg(why));
        return true;
    }
    qDebug().noquote() << QStringLiteral("Reference: frame %1 at level %2")
                              .arg(n)
                              .arg(sixDigits(imgProc->referenceLevel()));
    return true;
}

bool Body::alignFramesCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    int from = 0;
    // Without arguments the whole stack is taken. An empty stack gives -1 here and is refused by
    // startAlignment.
    int to = i1.frames.size() - 1;
    QString why;
    if (a.size() == 1 || a.size() > 2)
        why = QStringLiteral("FROM and TO expected, or neither (got %1)").arg(a.size());
    else if (a.size() == 2 && !wholeArg(a, 0, from))
        why = notAWholeNumber(a, 0, "a frame number");
    else if (a.size() == 2 && !wholeArg(a, 1, to))
        why = notAWholeNumber(a, 1, "a frame number");
    if (why.isEmpty() && startAlignment(from, to, &why)) {
        // Set after startAlignment, which resets align, and before control goes back to the event
        // loop, where the first step runs.
        align.waitingCmd = runningCmd;
        return false;
    }
    refuse(why);
    return true;
}

bool Body::alignSetShiftCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    int n = 0;
    int dx = 0;
    int dy = 0;
    QString why;
    if (a.size() != 3)
        why = QStringLiteral("N DX DY expected (got %1)").arg(a.size());
    else if (!wholeArg(a, 0, n))
        why = notAWholeNumber(a, 0, "a frame number");
    else if (!wholeArg(a, 1, dx))
        why = notAWholeNumber(a, 1, "a whole number of pixels");
    else if (!wholeArg(a, 2, dy))
        why = notAWholeNumber(a, 2, "a whole number of pixels");
    // i1FrameNo fills why when it finds no frame. An empty why at the end of the checks therefore
    // guarantees a frame to write to.
    TiffData *frame = why.isEmpty() ? i1FrameNo(n, &why) : nullptr;
    if (frame && !Alignment::shiftWithin(QPoint(dx, dy), frame->width, frame->height))
        why = QStringLiteral("shift (%1, %2) moves the %3 x %4 frame out of the picture")
                  .arg(dx)
                  .arg(dy)
                  .arg(frame->width)
                  .arg(frame->height);
    if (why.isEmpty())
        why = shiftObstacle();
    if (!why.isEmpty()) {
        refuse(why);
        return true;
    }
    // A typed shift never carries a score, even if it equals one that a search found.
    setShiftOf(*frame, QPoint(dx, dy), ShiftTable::noScore);
    showShiftedFrames();
    return true;
}

bool Body::alignClearShiftsCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    // A trailing comment has been cut off already, so "# all" after the command counts as no
    // arguments.
    QString why = a.isEmpty() ? shiftObstacle()
                              : QStringLiteral("no arguments expected (got %1)").arg(a.size());
    if (!why.isEmpty()) {
        refuse(why);
        return true;
    }
    Alignment::clearShifts(i1.frames);
    foundShifts.clear();
    showShiftedFrames();
    return true;
}

bool Body::alignSaveShiftsCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    // Saving only reads the shifts, so shiftObstacle is not asked: during an alignment the table
    // holds the shifts reached so far.
    QString why = shiftsFileObstacle(a, i1.frames);
    if (!why.isEmpty()) {
        refuse(why);
        return true;
    }
    QVector<ShiftTable::Row> rows;
    rows.reserve(i1.frames.size());
    for (int k = 0; k < i1.frames.size(); ++k) {
        const TiffData *f = i1.frames.at(k);
        // k is the position in the stack, which alignLoadShiftsCmd uses to find the frame again.
        // Going through shiftScore keeps a score that belongs to an earlier shift out of the
        // table.
        rows.append({ k, f->energy, f->shiftX, f->shiftY, shiftScore(f) });
    }
    if (!ShiftTable::write(a.first(), rows, &why))
        refuse(why);
    return true;
}

bool Body::alignLoadShiftsCmd(const QStringList &args)
{
    const QStringList a = withoutComment(args);
    QString why = shiftsFileObstacle(a, i1.frames);
    if (why.isEmpty())
        why = shiftObstacle();
    if (!why.isEmpty()) {
        refuse(why);
        return true;
    }
    QVector<ShiftTable::Frame> frames;
    frames.reserve(i1.frames.size());
    for (const TiffData *f : qAsConst(i1.frames))
        frames.append({ f->energy, f->width, f->height });
    QVector<ShiftTable::Row> rows;
    // The file is read completely before any shift is set, so a refused table leaves the frames as
    // they were.
    if (!ShiftTable::read(a.first(), frames, rows, &why)) {
        refuse(why);
        return true;
    }
    // The row's frame number is used directly as an index, so read() has to deliver numbers within
    // the list it was given. Frames without a row keep their shift and score.
    for (const ShiftTable::Row &r : qAsConst(rows))
        setShiftOf(*i1.frames.at(r.frame), QPoint(r.dx, r.dy), r.score);
    qDebug().noquote()
        << QStringLiteral("Shifts of %1 frames loaded from %2").arg(rows.size()).arg(a.first());
    showShiftedFrames();
    return true;
}
