// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/EShiftMapDialog.h"

#include "app/Settings.h"

// Sets up one dialog for both uses: opening asks for a file that exists, while saving takes a name
// that need not exist yet.
EShiftMapDialog::EShiftMapDialog(QFileDialog::AcceptMode mode, QWidget *parent)
    : QFileDialog(parent, QString(), settings().DataRoot)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(mode);
    setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    setNameFilters({ tr("Energy Shift Map File (*.emp)"), tr("Any Files (* *.*)") });
}
