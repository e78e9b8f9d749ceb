// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>

// The file dialog of energy-shift maps and data maps: Qt's own dialog (not the platform's),
// opened in DataRoot, with the map filters first, modal to its parent's window. The caller sets
// the mode (open or save).
class EShiftMapDialog : public QFileDialog
{
    Q_OBJECT

public:
    EShiftMapDialog(QFileDialog::AcceptMode mode, QWidget *parent = nullptr);
};
