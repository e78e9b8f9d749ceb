// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/SelectImgDialog.h"

#include "app/Settings.h"

// Sets up a file dialog whose "any file" filter stays last, which offerHdf5() relies on when it
// adds its own.
SelectImgDialog::SelectImgDialog(QWidget *parent)
    : QFileDialog(parent, QString(), settings().DataRoot)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setNameFilters({ tr("KMBX Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)"),
        tr("Any Files (* *.*)") });
}

void SelectImgDialog::offerHdf5()
{
    QStringList filters = nameFilters();
    // Inserted before the last filter: with two filters the index is 1, giving images, HDF5, any.
    // A second call would add the entry again.
    filters.insert(filters.size() - 1, tr("HDF5 Files (*.h5 *.hdf5 *.nxs)"));
    setNameFilters(filters);
}

void SelectImgDialog::show()
{
    QFileDialog::show();
    raise();
    activateWindow();
}
