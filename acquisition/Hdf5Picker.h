// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/Hdf5Stack.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;

// The choice of a stack in an HDF5 file: one of its 3-D datasets ("Hdf5Dataset") and,
// optionally, a 1-D dataset of energies ("Hdf5Energies", whose first entry leaves the energies
// to the panel's rules). The dataset of the panel's part of a measurement and the energies of
// its layout are chosen in advance when the file has them. Not modal; "accepted" hands the
// choice on.
class Hdf5Picker : public QDialog
{
    Q_OBJECT

public:
    Hdf5Picker(const QString &file, const QStringList &stacks, const QStringList &lists,
        Hdf5Measurement::Part part, QWidget *parent = nullptr);

    QString file() const { return fileName; }
    QString dataset() const;
    // Empty for energies from the panel's rules.
    QString energyDataset() const;

private:
    QString fileName;
    QComboBox *stackBox;
    QComboBox *energyBox;
};
