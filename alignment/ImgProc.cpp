// SPDX-License-Identifier: GPL-3.0-or-later
#include "alignment/ImgProc.h"

#include "alignment/ProcDispA.h"
#include "app/NumberFormat.h"
#include "gui/ColorBar.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {

const char readOnlyStyle[] = "background-color: rgb(255, 255, 231);";

QLineEdit *field(QWidget *parent, const char *name, const char *text, bool readOnly = false)
{
    auto *f = new QLineEdit(QString::fromLatin1(text), parent);
    f->setObjectName(QLatin1String(name));
    f->setMaximumWidth(90);
    if (readOnly) {
        f->setReadOnly(true);
        f->setStyleSheet(QLatin1String(readOnlyStyle));
    }
    return f;
}

template<class Button>
Button *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new Button(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

ImgProc::ImgProc(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ImgProc"));
    setWindowTitle(tr("Image Processor"));
    dispA = new ProcDispA(this);
    dispA->setObjectName(QStringLiteral("DispA"));
    dispA->setMinimumSize(320, 320);
    cBar = new ColorBar(this);
    cBar->setObjectName(QStringLiteral("CBar"));
    cBar->setMinimumWidth(60);
    cBar->setFormat(QImage::Format_RGB888);

    edgeDetectBox = button<QCheckBox>(this, "EdgeDetect", tr("Edge Detect"));
    binaryBox = button<QCheckBox>(this, "BinaryImage", tr("Binary"));
    setRefButton = button<QPushButton>(this, "SetRef", tr("Set Ref."));
    binThV = field(this, "BinThV", "0");
    binThVSlider = new QSlider(Qt::Horizontal, this);
    binThVSlider->setObjectName(QStringLiteral("BinThVSlider"));
    binThVSlider->setRange(0, 1000);
    maxEdgeV = field(this, "MaxEdgeV", "1", true);
    minEdgeV = field(this, "MinEdgeV", "0", true);
    compareBox = button<QCheckBox>(this, "Compare", tr("Comp."));
    normScolarP = field(this, "NormScolarP", "0", true);
    shiftX = field(this, "ShiftX", "0");
    shiftY = field(this, "ShiftY", "0");
    shiftL = button<QPushButton>(this, "ShiftL", QStringLiteral("..."));
    shiftR = button<QPushButton>(this, "ShiftR", QStringLiteral("..."));
    shiftU = button<QPushButton>(this, "ShiftU", QStringLiteral("..."));
    shiftD = button<QPushButton>(this, "ShiftD", QStringLiteral("..."));
    shiftAuto = button<QPushButton>(this, "ShiftAuto", tr("Auto Shift"));
    aAutoShift = button<QCheckBox>(this, "AAutoShift", tr("A. A. Shift"));
    aSetShift = button<QCheckBox>(this, "ASetShift", tr("A. Set Shift"));
    setShiftButton = button<QPushButton>(this, "SetShift", tr("Set Shift"));
    clearAllShiftsButton = button<QPushButton>(this, "ClearAllShifts", tr("Clear All Shifts"));

    auto *controls = new QGridLayout;
    int row = 0;
    controls->addWidget(edgeDetectBox, row, 0);
    controls->addWidget(binaryBox, row, 1);
    controls->addWidget(setRefButton, row++, 2);
    controls->addWidget(new QLabel(tr("Th."), this), row, 0);
    controls->addWidget(binThV, row, 1);
    controls->addWidget(binThVSlider, row++, 2, 1, 3);
    controls->addWidget(new QLabel(tr("Max"), this), row, 0);
    controls->addWidget(maxEdgeV, row, 1);
    controls->addWidget(new QLabel(tr("Min"), this), row, 2);
    controls->addWidget(minEdgeV, row++, 3);
    controls->addWidget(compareBox, row, 0);
    controls->addWidget(new QLabel(tr("S.P."), this), row, 1);
    controls->addWidget(normScolarP, row++, 2);
    controls->addWidget(new QLabel(tr("Shift X:"), this), row, 0);
    controls->addWidget(shiftX, row, 1);
    controls->addWidget(new QLabel(tr("Y:"), this), row, 2);
    controls->addWidget(shiftY, row++, 3);
    controls->addWidget(shiftL, row, 0);
    controls->addWidget(shiftR, row, 1);
    controls->addWidget(shiftU, row, 2);
    controls->addWidget(shiftD, row++, 3);
    controls->addWidget(shiftAuto, row, 0);
    controls->addWidget(aAutoShift, row, 1);
    controls->addWidget(aSetShift, row, 2);
    controls->addWidget(setShiftButton, row++, 3);
    controls->addWidget(clearAllShiftsButton, row++, 0, 1, 2);
    auto *picture = new QHBoxLayout;
    picture->addWidget(dispA, 1);
    picture->addWidget(cBar);
    auto *all = new QGridLayout(this);
    all->addLayout(picture, 0, 0);
    all->addLayout(controls, 1, 0);

    connect(cBar, &ColorBar::cBarUpdating, this, &ImgProc::drawOnImage);
    connect(binThVSlider, &QSlider::sliderMoved, this, &ImgProc::movedBinThVSlider);
    connect(binThV, &QLineEdit::editingFinished, this, &ImgProc::newBinThV);
    connect(setRefButton, &QPushButton::clicked, this, &ImgProc::setRefBin);
    for (QCheckBox *box : { edgeDetectBox, binaryBox, compareBox })
        connect(box, &QCheckBox::toggled, this, &ImgProc::toggledEdgeDetect);
    connect(shiftX, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    connect(shiftY, &QLineEdit::editingFinished, this, &ImgProc::drawOnImage);
    for (QPushButton *b : { shiftL, shiftR, shiftU, shiftD })
        connect(b, &QPushButton::clicked, this, &ImgProc::shiftBinImg);
    connect(shiftAuto, &QPushButton::clicked, this, &ImgProc::autoShiftBinImg);
    connect(aAutoShift, &QCheckBox::toggled, this, &ImgProc::drawOnImage);
    connect(this, &ImgProc::updateImg, this, &ImgProc::drawOnImage);
    connect(setShiftButton, &QPushButton::clicked, this, &ImgProc::setShift);
    connect(clearAllShiftsButton, &QPushButton::clicked, this, &ImgProc::clearAllShifts);
}

ImgProc::~ImgProc()
{
    dispA->setImage(nullptr);
}

void ImgProc::setImage(TiffData *frame)
{
    current = frame;
    if (!edgeDetectBox->isChecked())
        return;
    if (!frame) {
        imgWidth = 0;
        imgHeight = 0;
        return;
    }
    imgWidth = frame->width;
    imgHeight = frame->height;
    edgeDetect();
    if (binaryBox->isChecked())
        binarize();
    drawOnImage();
}

void ImgProc::edgeDetect()
{
    if (!current)
        return;
    edge = Alignment::edgeImage(*current);
    minEdgeV->setText(sixDigits(edge.min));
    maxEdgeV->setText(sixDigits(edge.max));
    binThV->setText(sixDigits(Alignment::thresholdAt(binThVSlider->value(), edge.min, edge.max)));
    binarize();
    drawOnImage();
}

void ImgProc::binarize()
{
    if (!current || edge.isEmpty())
        return;
    bin = Alignment::binarize(edge, binThV->text().toDouble());
}

void ImgProc::movedBinThVSlider(int v)
{
    binThV->setText(sixDigits(
        Alignment::thresholdAt(v, minEdgeV->text().toDouble(), maxEdgeV->text().toDouble())));
    binarize();
    drawOnImage();
}

void ImgProc::newBinThV()
{
    binThVSlider->setValue(Alignment::sliderAt(
        binThV->text().toDouble(), minEdgeV->text().toDouble(), maxEdgeV->text().toDouble()));
    binarize();
    drawOnImage();
}

void ImgProc::setBinThV()
{
    newBinThV();
}

void ImgProc::setRefBin()
{
    if (bin.isEmpty())
        return;
    ref = bin;
    drawOnImage();
}

void ImgProc::toggledEdgeDetect(bool)
{
    Q_EMIT askGiveData();
}

int ImgProc::shiftXValue() const
{
    return shiftX->text().toInt();
}

int ImgProc::shiftYValue() const
{
    return shiftY->text().toInt();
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
    climb = Alignment::hillClimb(
        bin, ref, QPoint(shiftXValue(), shiftYValue()), Alignment::defaultStepLimit(bin));
    shiftX->setText(QString::number(climb.shift.x()));
    shiftY->setText(QString::number(climb.shift.y()));
    if (climb.stoppedAtLimit)
        qDebug().noquote() << QStringLiteral("Auto shift stopped after %1 steps at (%2, %3)")
                                  .arg(climb.steps)
                                  .arg(climb.shift.x())
                                  .arg(climb.shift.y());
    if (aSetShift->isChecked())
        setShift();
    return true;
}

void ImgProc::autoShiftBinImg()
{
    autoShiftBinImg0();
    drawOnImage();
}

void ImgProc::shiftBinImg()
{
    const QObject *from = sender();
    if (from == shiftU)
        shiftY->setText(QString::number(shiftYValue() - 1));
    else if (from == shiftD)
        shiftY->setText(QString::number(shiftYValue() + 1));
    else if (from == shiftR)
        shiftX->setText(QString::number(shiftXValue() + 1));
    else if (from == shiftL)
        shiftX->setText(QString::number(shiftXValue() - 1));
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

void ImgProc::drawOnImage()
{
    if (compareBox->isChecked()) {
        if (!comparable())
            return;
        if (aAutoShift->isChecked())
            autoShiftBinImg0();
        drawComparison();
    } else {
        drawPlain();
    }
    dispA->setImage(&drawn);
    if (dispA->view().isEmpty())
        dispA->resetView();
    dispA->update();
}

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
    lastSP = norm > 0.0 ? hg / std::sqrt(norm) : 0.0;
    normScolarP->setText(sixDigits(lastSP).left(6));
}

void ImgProc::drawPlain()
{
    const ProcImage &shown = binaryBox->isChecked() ? bin : edge;
    if (shown.isEmpty())
        return;
    cBar->setScaleRange(shown.min, shown.max);
    cBar->paintCBar();
    drawn = QImage(shown.width, shown.height, QImage::Format_RGB32);
    const double span = shown.max - shown.min;
    const ColorScale *scale = cBar->scale();
    for (int y = 0; y < shown.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(drawn.scanLine(y));
        for (int x = 0; x < shown.width; ++x) {
            const double v = span > 0.0 ? (shown.at(x, y) - shown.min) / span : 0.0;
            line[x] = scale->colourOf(v).rgb();
        }
    }
}
