// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/AElemsConds.h"

#include "app/NumberFormat.h"

#include "ui_AElemsConds.h"

namespace {

double numberIn(const QLineEdit *field)
{
    return field->text().toDouble();
}

} // namespace

AElemsConds::AElemsConds(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::AElemsConds)
{
    ui->setupUi(this);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
AElemsConds::~AElemsConds() = default;

ElementAnalysis::Background AElemsConds::values() const
{
    ElementAnalysis::Background bg;
    bg.dMut = numberIn(ui->BGVDMut);
    bg.dMutRatio = numberIn(ui->BGVDMutR);
    bg.dE = numberIn(ui->BGVDE);
    bg.roi = numberIn(ui->BGVROI);
    bg.nroi = numberIn(ui->BGVNROI);
    return bg;
}

void AElemsConds::setBGDMut(double v)
{
    ui->BGVDMut->setText(sixDigits(v));
}

void AElemsConds::setBGDMutR(double v)
{
    ui->BGVDMutR->setText(sixDigits(v));
}

void AElemsConds::setBGDE(double v)
{
    ui->BGVDE->setText(sixDigits(v));
}

void AElemsConds::setBGROI(double v)
{
    ui->BGVROI->setText(sixDigits(v));
}

void AElemsConds::setBGNROI(double v)
{
    ui->BGVNROI->setText(sixDigits(v));
}
