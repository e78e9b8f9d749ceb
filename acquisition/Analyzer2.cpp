// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Analyzer2.h"

#include "ui_Analyzer2.h"

#include <QDebug>

// Connects the panel's widgets to its signals and reads its fields on demand. Button clicks and
// the mask toggle go straight out as signals, and each getter parses the text as it stands, so no
// setting is cached.
Analyzer2::Analyzer2(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::Analyzer2)
{
    ui->setupUi(this);
    connect(ui->CollectQInfo, &QPushButton::clicked, this, &Analyzer2::startCollectQInfo);
    connect(ui->DarkCheck, &QPushButton::clicked, this, &Analyzer2::askedDarkCheck);
    connect(ui->UseErrPMask, &QCheckBox::toggled, this, &Analyzer2::useErrPMaskToggled);
}

Analyzer2::~Analyzer2() = default;

double Analyzer2::darkThreshold() const
{
    return ui->DarkTh->text().toDouble();
}

double Analyzer2::histogramMax() const
{
    return ui->HistgMax->text().toDouble();
}

int Analyzer2::histogramBins() const
{
    return ui->HistgBins->text().toInt();
}

void Analyzer2::doCollectQInfo(AnalyzeCond)
{
    qDebug() << "do collect Q Info";
}

void Analyzer2::setUseErrPMaskEnabled(bool f)
{
    ui->UseErrPMask->setEnabled(f);
}

void Analyzer2::setUseErrPMaskChecked(bool f)
{
    // A change of state emits toggled, so useErrPMaskToggled goes out for changes made through
    // this slot as well as for the user's.
    ui->UseErrPMask->setChecked(f);
}

bool Analyzer2::useErrPMask()
{
    return ui->UseErrPMask->isChecked() && ui->UseErrPMask->isEnabled();
}

void Analyzer2::setErrPMaskFileName(QString fname)
{
    ui->ErrPMaskFileName->setText(fname);
}
