// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/EShiftMapDialog.h"

#include "app/Settings.h"

EShiftMapDialog::EShiftMapDialog(QFileDialog::AcceptMode mode, QWidget *parent)
    : QFileDialog(parent, QString(), settings().DataRoot)
{
    setOption(QFileDialog::DontUseNativeDialog);
    // Modal to the window it is opened from: left open, it cannot hide behind the main window
    // and wait there unseen while the user goes on.
    setWindowModality(Qt::WindowModal);
    setAcceptMode(mode);
    setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilters({ tr("Energy Shift Map File (*.emp)"), tr("Any Files (* *.*)") });
}
