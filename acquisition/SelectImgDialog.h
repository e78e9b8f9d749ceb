// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>

// The program's dialog for choosing image files: Qt's own dialog (not the platform's), opened
// in DataRoot, several existing files at once, image filters first. The data-file panels use
// it for their stacks; a single-file user (the dark image) changes the file mode afterwards.
class SelectImgDialog : public QFileDialog
{
    Q_OBJECT

public:
    explicit SelectImgDialog(QWidget *parent = nullptr);

    // The data-file panels' dialogs also offer HDF5 files, after the image files.
    void offerHdf5();

public Q_SLOTS:
    // Modal as its owner sets it. A dialog already open behind other windows comes to the
    // front.
    void show();
};
