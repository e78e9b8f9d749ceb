// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/SumUpCtrl.h"

#include "ui_SumUpCtrl.h"

// Keeps the ranges in a vector and their texts in a combo box, entry i of one belonging to entry i
// of the other. Every change must therefore be made to both.
SumUpCtrl::SumUpCtrl(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SumUpCtrl)
{
    ui->setupUi(this);
    connect(ui->AddSumUp, &QPushButton::clicked, this, &SumUpCtrl::add);
    connect(ui->DelSumUp, &QPushButton::clicked, this, &SumUpCtrl::del);
}

SumUpCtrl::~SumUpCtrl() = default;

void SumUpCtrl::add()
{
    const ImageSumUp::FrameRange range
        = ImageSumUp::rangeFromTexts(ui->SumUpFrom->text(), ui->SumUpTo->text());
    list.append(range);
    // The combo box makes its first entry current by itself and leaves the current one alone
    // afterwards.
    ui->SumUps->addItem(ImageSumUp::entryText(range));
}

void SumUpCtrl::del()
{
    const int current = ui->SumUps->currentIndex();
    // With no current entry the index is -1 and nothing is removed.
    if (list.isEmpty() || current < 0 || current >= list.size())
        return;
    list.removeAt(current);
    ui->SumUps->removeItem(current);
    ui->SumUps->setCurrentIndex(ImageSumUp::currentAfterRemoval(current, list.size()));
}

void SumUpCtrl::addRange(ImageSumUp::FrameRange range)
{
    // Goes through the fields because add reads its range from their texts; they keep showing it
    // afterwards.
    ui->SumUpFrom->setText(QString::number(range.from));
    ui->SumUpTo->setText(QString::number(range.to));
    add();
}

void SumUpCtrl::clear()
{
    list.clear();
    ui->SumUps->clear();
}
