// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/SelectDataFilesAdditionalSetup.h"

#include "app/Settings.h"

#include "ui_SelectDataFilesAdditionalSetup.h"

#include <QFileDialog>

// Holds the error-point list and the check boxes that the data-file panel queries. A definition
// file, whether from the configuration or the file dialog, goes through errPsDefSelected, which
// reads it into the list and updates the label. The dark-area buttons only send signals; the area
// shown comes back through darkArea.
SelectDataFilesAdditionalSetup::SelectDataFilesAdditionalSetup(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SelectDataFilesAdditionalSetup)
{
    ui->setupUi(this);

    // Definition files live anywhere and have no fixed suffix: no filter, no start folder.
    errPsDialog = new QFileDialog(this);
    errPsDialog->setObjectName(QStringLiteral("ErrPsDefDialog"));
    errPsDialog->setWindowModality(Qt::WindowModal);
    errPsDialog->setOption(QFileDialog::DontUseNativeDialog);
    errPsDialog->setFileMode(QFileDialog::ExistingFile);

    connect(ui->SetDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::setDarkArea);
    connect(
        ui->ClearDA, &QPushButton::clicked, this, &SelectDataFilesAdditionalSetup::clearDarkArea);
    connect(ui->SelectErrPsDef, &QPushButton::clicked, errPsDialog, &QFileDialog::show);
    connect(errPsDialog, &QFileDialog::fileSelected, this,
        &SelectDataFilesAdditionalSetup::errPsDefSelected);
    connect(
        ui->UseErrPs, &QCheckBox::toggled, this, &SelectDataFilesAdditionalSetup::toggledUseErrPs);

    // Without the entry the empty name fails to open, which leaves the list empty and off.
    errPsDefSelected(globalParams().valueNoCase(QStringLiteral("ErrPoints")));
}

SelectDataFilesAdditionalSetup::~SelectDataFilesAdditionalSetup() = default;

bool SelectDataFilesAdditionalSetup::showLatest() const
{
    return ui->ShowLatest->isChecked();
}

void SelectDataFilesAdditionalSetup::setShowLatest(bool on)
{
    ui->ShowLatest->setChecked(on);
}

bool SelectDataFilesAdditionalSetup::ignoreLive() const
{
    return ui->IgnoreLiveFiles->isChecked();
}

void SelectDataFilesAdditionalSetup::errPsDefSelected(QString fname)
{
    if (errPs.read(fname)) {
        ui->ErrPsFile->setText(fname);
        ui->ErrPsFile->setToolTip(fname);
        // A newly read list takes the check box's present state here, because toggledUseErrPs is
        // called only when the box changes.
        errPs.setEnabled(ui->UseErrPs->isChecked());
    } else {
        // The check box is left as it is, so the next file that can be read is switched according
        // to it.
        ui->ErrPsFile->clear();
        ui->ErrPsFile->setToolTip(QString());
    }
}

void SelectDataFilesAdditionalSetup::toggledUseErrPs(bool f)
{
    errPs.setEnabled(f);
}

void SelectDataFilesAdditionalSetup::darkArea(QRectF area)
{
    // The far corner is truncated after the addition: x 10.7 with width 5.5 gives 16.2 and shows
    // 16, not 10 + 5 = 15.
    ui->DarkArea->setText(QStringLiteral("(%1,%2)-(%3,%4)")
                              .arg(int(area.x()))
                              .arg(int(area.y()))
                              .arg(int(area.x() + area.width()))
                              .arg(int(area.y() + area.height())));
}
