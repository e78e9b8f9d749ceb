// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/XafsFileSelect.h"

#include "app/Settings.h"

#include "ui_XafsFileSelect.h"

#include <QFileDialog>

// Joins the widgets of a file chooser row to its signals. A path picked in the dialog or passed to
// load() goes through fileSelected(), which shows it and emits newFile; a receiver that refuses
// the file calls keepEarlier() to restore the state saved just before.
XafsFileSelect::XafsFileSelect(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::XafsFileSelect)
{
    ui->setupUi(this);
    // Hidden until showUse(true); isUsed() reports the box's state even while it is hidden.
    ui->Use->hide();
    dialog = new QFileDialog(this, QString(), settings().DataRoot);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Modal to the window the chooser is in: left open, it cannot hide behind another window.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({ tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)") });
    connect(ui->Select, &QPushButton::clicked, dialog, &QFileDialog::show);
    connect(dialog, &QFileDialog::fileSelected, this, &XafsFileSelect::fileSelected);
    connect(ui->Clear, &QPushButton::clicked, this, &XafsFileSelect::clear);
    connect(ui->Use, &QCheckBox::toggled, this, &XafsFileSelect::changedUse);
}

// Defaulted here, where Ui::XafsFileSelect is complete, as the unique_ptr must delete it.
XafsFileSelect::~XafsFileSelect() = default;

bool XafsFileSelect::isUsed() const
{
    return ui->Use->isChecked();
}

QString XafsFileSelect::selectedPath() const
{
    return ui->Selected->text();
}

void XafsFileSelect::load(QString fname)
{
    fileSelected(fname);
}

void XafsFileSelect::fileSelected(QString fname)
{
    // Saved before newFile goes out, since a directly connected receiver may call keepEarlier()
    // during the emit. One step is kept: after a.dat, a refused b.dat gives a.dat back.
    earlierPath = ui->Selected->text();
    earlierChosen = fileChosen;
    fileChosen = true;
    ui->Selected->setText(fname);
    Q_EMIT newFile(fname);
}

void XafsFileSelect::keepEarlier()
{
    ui->Selected->setText(earlierPath);
    fileChosen = earlierChosen;
}

void XafsFileSelect::clear()
{
    ui->Selected->clear();
    Q_EMIT cleared();
}

void XafsFileSelect::setUse(bool f)
{
    ui->Use->setChecked(f);
}

void XafsFileSelect::showUse(bool f)
{
    ui->Use->setVisible(f);
}

void XafsFileSelect::setMaxSelectBW(int w)
{
    ui->Select->setMaximumWidth(w);
}

void XafsFileSelect::setMaxClearBW(int w)
{
    ui->Clear->setMaximumWidth(w);
}
