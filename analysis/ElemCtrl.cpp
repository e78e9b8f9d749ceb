// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/ElemCtrl.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"

#include "ui_ElemCtrl.h"

namespace {

double numberIn(const QLineEdit *field)
{
    return field->text().toDouble();
}

} // namespace

// Only the name, atomic number, edge and edge energy are taken from s. The number and edge are
// also kept as members because settings() returns those and never parses the "No" label.
ElemCtrl::ElemCtrl(const ElementAnalysis::RowSettings &s, QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::ElemCtrl)
    , zValue(s.z)
    , edgeValue(s.edge)
{
    ui->setupUi(this);
    ui->Name->setText(s.name);
    ui->No->setText(QString::number(s.z));
    ui->Eng->setText(sixDigits(s.e0));
    // The array position is the Kind itself, which lets map() index it directly.
    for (int k = 0; k < ElementAnalysis::kindCount; ++k)
        maps[k] = std::make_unique<Analyzed2DRes>(
            ElementAnalysis::mapName(s.name, ElementAnalysis::Kind(k)));
    // Setting the text from code does not emit editingFinished, so the rewrite in setStdRatio()
    // cannot call this slot again.
    connect(ui->StdRatio, &QLineEdit::editingFinished, this, &ElemCtrl::newStdRatio);
}

// Defaulted here because the unique_ptr members need the full types of Ui::ElemCtrl and
// Analyzed2DRes to delete them, and the header only declares those.
ElemCtrl::~ElemCtrl() = default;

ElementAnalysis::RowSettings ElemCtrl::settings() const
{
    ElementAnalysis::RowSettings s;
    s.name = name();
    s.z = zValue;
    s.edge = edgeValue;
    s.e0 = numberIn(ui->Eng);
    s.dE = numberIn(ui->PrePostDE);
    s.thDMut = numberIn(ui->ThDMut);
    s.roiStart = numberIn(ui->ROIs);
    s.roiEnd = numberIn(ui->ROIe);
    s.noNeg = ui->NoNeg->isChecked();
    s.use = ui->Use->isChecked();
    // Taken from the member, not the field: after setStdRatio(0.12345678) the field shows 0.123457
    // while the analysis still gets 0.12345678. Text still being typed does not count until
    // editing finishes.
    s.stdRatio = stdRatioValue;
    return s;
}

QString ElemCtrl::name() const
{
    return ui->Name->text();
}

void ElemCtrl::showResult(const ElementAnalysis::RowResult &r)
{
    ui->DMuT->setText(sixDigits(r.dMut));
    ui->Ratio->setText(sixDigits(r.ratio));
    ui->DE->setText(sixDigits(r.edgeDE));
    ui->ROI->setText(ElementAnalysis::roiFieldText(r.roi));
    ui->NROI->setText(ElementAnalysis::roiFieldText(r.nroi));
    // Stored unrounded, so the getters do not lose the digits that the fields drop.
    dMutValue = r.dMut;
    ratioValue = r.ratio;
    mutPlusValue = r.mutPlus;
    mutMinusValue = r.mutMinus;
}

void ElemCtrl::setStdRatio(double r)
{
    stdRatioValue = r;
    ui->StdRatio->setText(sixDigits(r));
}

void ElemCtrl::newStdRatio()
{
    setStdRatio(numberIn(ui->StdRatio));
}

Analyzed2DRes *ElemCtrl::map(int kind) const
{
    // A kind outside the range gives null, so callers must check before they use the map.
    return kind >= 0 && kind < ElementAnalysis::kindCount ? maps[kind].get() : nullptr;
}

QRadioButton *ElemCtrl::targetButton() const
{
    return ui->MainTarget;
}

QRadioButton *ElemCtrl::showButton() const
{
    return ui->Show;
}

void ElemCtrl::setPrePostDE(double dE)
{
    ui->PrePostDE->setText(sixDigits(dE));
}

void ElemCtrl::setThDMut(double th)
{
    ui->ThDMut->setText(sixDigits(th));
}

void ElemCtrl::setROI(double start, double end)
{
    ui->ROIs->setText(sixDigits(start));
    ui->ROIe->setText(sixDigits(end));
}

void ElemCtrl::setNoNeg(bool f)
{
    ui->NoNeg->setChecked(f);
}

void ElemCtrl::setUse(bool f)
{
    ui->Use->setChecked(f);
}
