// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/ImgProc.h"

#include "alignment/ProcDispA.h"
#include "app/NumberFormat.h"
#include "gui/ColorBar.h"

#include "ui_ImgProc.h"

#include <QCheckBox>
#include <QDebug>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <cmath>

ImgProc::ImgProc(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ImgProc)
{
    ui->setupUi(this);
    // Coloured, so that the edges stand out of the grey picture in the main window.
    ui->CBar->setFormat(QImage::Format_RGB888);

    connect(ui->CBar, &ColorBar::cBarUpdating, this, &ImgProc::drawOnImage);
    // sliderMoved comes only from the user's dragging, so the setValue calls in newBinThV and
    // makeReference do not come back through movedBinThVSlider. In the same way editingFinished is
    // not sent by setText, so fields filled by the code start no redraw.
    connect(ui->BinThVSlider, &QSlider::sliderMoved, this, &ImgProc::movedBinThVSlider);
    connect(ui->BinThV, &QLineEdit::editingFinished, this, &ImgProc::newBinThV);
    connect(ui->SetRef, &QPushButton::clicked, this, &ImgProc::setRefBin);
    for (QCheckBox *box : { ui->EdgeDetect, ui->BinaryImage, ui->Compare })
        connect(box, &QCheckBox::toggled, this, &ImgProc::toggledEdgeDetect);
    connect(ui->ShiftX, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    connect(ui->ShiftY, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    for (QPushButton *b : { ui->ShiftL, ui->ShiftR, ui->ShiftU, ui->ShiftD })
        connect(b, &QPushButton::clicked, this, &ImgProc::shiftBinImg);
    connect(ui->ShiftAuto, &QPushButton::clicked, this, &ImgProc::autoShiftBinImg);
    connect(ui->AAutoShift, &QCheckBox::toggled, this, &ImgProc::drawOnImage);
    connect(this, &ImgProc::updateImg, this, &ImgProc::drawOnImage);
    connect(ui->SetShift, &QPushButton::clicked, this, &ImgProc::setShift);
    connect(ui->ClearAllShifts, &QPushButton::clicked, this, &ImgProc::clearAllShifts);
    connect(ui->AlignAll, &QPushButton::clicked, this, &ImgProc::askAlignAll);
    ui->AlignProgress->setVisible(false);
}

ImgProc::~ImgProc()
{
    // The display was given the address of drawn, a member that is destroyed before the child
    // widgets are, so it has to let go of it first.
    ui->DispA->setImage(nullptr);
}

ProcDispA *ImgProc::display() const
{
    return ui->DispA;
}

void ImgProc::setImage(TiffData *frame)
{
    current = frame;
    if (!ui->EdgeDetect->isChecked())
        return;
    if (!frame) {
        imgWidth = 0;
        imgHeight = 0;
        return;
    }
    imgWidth = frame->width;
    imgHeight = frame->height;
    edgeDetect();
    if (ui->BinaryImage->isChecked())
        binarize();
    drawOnImage();
}

// Takes the threshold from the slider's position within this frame's own edge range, not from the
// last frame's number. The field is filled before binarize, which reads the threshold from its
// text.
void ImgProc::edgeDetect()
{
    if (!current)
        return;
    edge = Alignment::edgeImage(*current);
    ui->MinEdgeV->setText(sixDigits(edge.min));
    ui->MaxEdgeV->setText(sixDigits(edge.max));
    ui->BinThV->setText(
        sixDigits(Alignment::thresholdAt(ui->BinThVSlider->value(), edge.min, edge.max)));
    binarize();
    drawOnImage();
}

// The text of the threshold field is the threshold in use, so callers write it first; text that is
// no number counts as 0. Without a frame or edges, bin stays as it was.
void ImgProc::binarize()
{
    if (!current || edge.isEmpty())
        return;
    bin = Alignment::binarize(edge, ui->BinThV->text().toDouble());
}

void ImgProc::movedBinThVSlider(int v)
{
    ui->BinThV->setText(sixDigits(Alignment::thresholdAt(
        v, ui->MinEdgeV->text().toDouble(), ui->MaxEdgeV->text().toDouble())));
    binarize();
    drawOnImage();
}

// The typed text stays the threshold as it is; the slider, which has whole steps only, just
// follows it.
void ImgProc::newBinThV()
{
    ui->BinThVSlider->setValue(Alignment::sliderAt(ui->BinThV->text().toDouble(),
        ui->MinEdgeV->text().toDouble(), ui->MaxEdgeV->text().toDouble()));
    binarize();
    drawOnImage();
}

void ImgProc::setBinThV()
{
    newBinThV();
}

// Keeps a copy, so bin may change with later frames. The level is kept beside it because the
// threshold itself means little in a frame with another edge range.
void ImgProc::setRefBin()
{
    if (bin.isEmpty())
        return;
    ref = bin;
    refLevel = Alignment::levelOf(ui->BinThV->text().toDouble(), edge.min, edge.max);
    drawOnImage();
}

// Works on local images and replaces ref only after the check, so a refusal leaves the reference
// and its level as they were. A refusal writes to why, which must not be null.
bool ImgProc::makeReference(const TiffData &frame, const double *threshold, QString *why)
{
    const ProcImage frameEdge = Alignment::edgeImage(frame);
    const double t = threshold
        ? *threshold
        : Alignment::thresholdAt(ui->BinThVSlider->value(), frameEdge.min, frameEdge.max);
    ProcImage frameBin = Alignment::binarize(frameEdge, t);
    if (Alignment::isUniform(frameBin)) {
        *why = QStringLiteral("at threshold %1 its edges (%2 to %3) are all %4 it")
                   .arg(sixDigits(t), sixDigits(frameEdge.min), sixDigits(frameEdge.max),
                       frameBin.data.empty() || frameBin.data.front() == 0.0
                           ? QStringLiteral("at or below")
                           : QStringLiteral("above"));
        return false;
    }
    ref = std::move(frameBin);
    refLevel = Alignment::levelOf(t, frameEdge.min, frameEdge.max);
    // The slider takes the threshold's level in the reference frame's range, while the field gets
    // the value at that same level in the range of the frame shown, which is then made binary
    // again.
    if (threshold) {
        ui->BinThVSlider->setValue(Alignment::sliderAt(t, frameEdge.min, frameEdge.max));
        if (!edge.isEmpty()) {
            ui->BinThV->setText(
                sixDigits(Alignment::thresholdAtLevel(refLevel, edge.min, edge.max)));
            binarize();
        }
    }
    drawOnImage();
    return true;
}

// Setting the text sends no editingFinished, so the picture is not redrawn here; that is left to
// the caller.
void ImgProc::showShift(QPoint shift)
{
    ui->ShiftX->setText(QString::number(shift.x()));
    ui->ShiftY->setText(QString::number(shift.y()));
}

void ImgProc::setAlignProgress(int done, int total, bool running)
{
    ui->AlignAll->setText(running ? tr("Stop") : tr("Align All"));
    // The walk reads the reference at every frame.
    ui->SetRef->setEnabled(!running);
    ui->AlignProgress->setVisible(total > 0);
    // A progress bar with both ends at 0 would show a busy animation, hence at least 1. The
    // maximum goes first, because a value outside the range is ignored.
    ui->AlignProgress->setMaximum(qMax(total, 1));
    ui->AlignProgress->setValue(done);
}

void ImgProc::toggledEdgeDetect(bool)
{
    Q_EMIT askGiveData();
}

// Text that is no whole number, an empty field included, counts as a shift of 0.
int ImgProc::shiftXValue() const
{
    return ui->ShiftX->text().toInt();
}

int ImgProc::shiftYValue() const
{
    return ui->ShiftY->text().toInt();
}

bool ImgProc::comparable() const
{
    if (bin.isEmpty()) {
        qDebug().noquote() << QStringLiteral("no bin image");
        return false;
    }
    if (ref.isEmpty()) {
        qDebug().noquote() << QStringLiteral("no ref bin image");
        return false;
    }
    if (!bin.sameSize(ref)) {
        qDebug().noquote() << QStringLiteral("size mis-match");
        return false;
    }
    return true;
}

bool ImgProc::autoShiftBinImg0()
{
    if (!comparable())
        return false;
    // The climb starts from the shift in the fields, so what they hold beforehand can decide which
    // maximum it ends on.
    climb = Alignment::hillClimb(
        bin, ref, QPoint(shiftXValue(), shiftYValue()), Alignment::defaultStepLimit(bin));
    climbFrame = current;
    showShift(climb.shift);
    if (climb.stoppedAtLimit)
        qDebug().noquote() << QStringLiteral("Auto shift stopped after %1 steps at (%2, %3)")
                                  .arg(climb.steps)
                                  .arg(climb.shift.x())
                                  .arg(climb.shift.y());
    // setShift sends what the fields hold, so the found shift must be shown before this.
    if (ui->ASetShift->isChecked())
        setShift();
    return true;
}

void ImgProc::autoShiftBinImg()
{
    autoShiftBinImg0();
    drawOnImage();
}

// The arrow is known by sender(), so a call that comes from no signal changes no field and only
// redraws. Up lowers y, since image rows count downwards.
void ImgProc::shiftBinImg()
{
    const QObject *from = sender();
    if (from == ui->ShiftU)
        ui->ShiftY->setText(QString::number(shiftYValue() - 1));
    else if (from == ui->ShiftD)
        ui->ShiftY->setText(QString::number(shiftYValue() + 1));
    else if (from == ui->ShiftR)
        ui->ShiftX->setText(QString::number(shiftXValue() + 1));
    else if (from == ui->ShiftL)
        ui->ShiftX->setText(QString::number(shiftXValue() - 1));
    drawOnImage();
}

void ImgProc::setShift()
{
    Q_EMIT imgShift(shiftXValue(), shiftYValue());
}

void ImgProc::clearAllShifts()
{
    Q_EMIT askClearAllShifts();
}

// When the two images cannot be compared, the picture drawn last stays. The automatic search runs
// before drawComparison, which reads the shift from the fields.
void ImgProc::drawOnImage()
{
    if (ui->Compare->isChecked()) {
        if (!comparable())
            return;
        if (ui->AAutoShift->isChecked())
            autoShiftBinImg0();
        drawComparison();
    } else {
        drawPlain();
    }
    ui->DispA->setImage(&drawn);
    if (ui->DispA->view().isEmpty())
        ui->DispA->resetView();
    ui->DispA->update();
}

// The reference goes into red and the shifted binary image into green, so with values 0 and 1
// matching edges show yellow, and red or green marks an edge in one image only. comparable must
// have passed, as the sizes are taken to be equal.
void ImgProc::drawComparison()
{
    const int sx = shiftXValue();
    const int sy = shiftYValue();
    drawn = QImage(ref.width, ref.height, QImage::Format_RGB32);
    double hg = 0.0;
    double hh = 0.0;
    double gg = 0.0;
    for (int y = 0; y < ref.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(drawn.scanLine(y));
        for (int x = 0; x < ref.width; ++x) {
            // With sx = 3, reference column 10 lies over bin column 7, and columns 0 to 2 have no
            // partner: they are painted blue and left out of the sums.
            if (!bin.contains(x - sx, y - sy)) {
                line[x] = qRgb(0, 0, 255);
                continue;
            }
            const double g = ref.at(x, y);
            const double h = bin.at(x - sx, y - sy);
            line[x] = qRgb(int(255 * g), int(255 * h), 0);
            hg += h * g;
            hh += h * h;
            gg += g * g;
        }
    }
    const double norm = hh * gg;
    // The normalised scalar product over the overlap: hg = 60, hh = 100 and gg = 64 give 60 / 80 =
    // 0.75. It is 0 where either image has nothing set there or nothing overlaps.
    lastSP = norm > 0.0 ? hg / std::sqrt(norm) : 0.0;
    ui->NormScolarP->setText(sixDigits(lastSP).left(6));
}

void ImgProc::drawPlain()
{
    const ProcImage &shown = ui->BinaryImage->isChecked() ? bin : edge;
    if (shown.isEmpty())
        return;
    ui->CBar->setScaleRange(shown.min, shown.max);
    ui->CBar->paintCBar();
    drawn = QImage(shown.width, shown.height, QImage::Format_RGB32);
    const double span = shown.max - shown.min;
    const ColorScale *scale = ui->CBar->scale();
    for (int y = 0; y < shown.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(drawn.scanLine(y));
        for (int x = 0; x < shown.width; ++x) {
            // Scales the value to 0 ... 1 of the image's range: 70 between 20 and 220 gives 0.25.
            // An image of one value has no span and is drawn in the colour at 0 instead of
            // dividing by zero.
            const double v = span > 0.0 ? (shown.at(x, y) - shown.min) / span : 0.0;
            line[x] = scale->colourOf(v).rgb();
        }
    }
}
