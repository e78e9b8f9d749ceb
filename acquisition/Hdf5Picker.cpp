// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/Hdf5Picker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>

Hdf5Picker::Hdf5Picker(const QString &file, const QStringList &stacks, const QStringList &lists,
    Hdf5Measurement::Part part, QWidget *parent)
    : QDialog(parent)
    , fileName(file)
    , stackBox(new QComboBox(this))
    , energyBox(new QComboBox(this))
{
    setWindowTitle(tr("Datasets of %1").arg(QFileInfo(file).fileName()));
    stackBox->setObjectName(QStringLiteral("Hdf5Dataset"));
    energyBox->setObjectName(QStringLiteral("Hdf5Energies"));
    stackBox->addItems(stacks);
    // This entry must stay at index 0: energyDataset() knows it by its position, because its text
    // is translated.
    energyBox->addItem(tr("none: energies by the panel's rules"));
    energyBox->addItems(lists);
    // The pick is empty when the list has no name of a known layout for this part; the box then
    // stays on its first entry. Any other pick comes from the list itself, so setCurrentText finds
    // it.
    const QString stack = Hdf5Measurement::pick(stacks, part);
    if (!stack.isEmpty())
        stackBox->setCurrentText(stack);
    // Without a known energy dataset the choice stays on "none", even if the file has other 1-D
    // lists.
    const QString energy = Hdf5Measurement::pick(lists, Hdf5Measurement::Energy);
    if (!energy.isEmpty())
        energyBox->setCurrentText(energy);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *form = new QFormLayout(this);
    form->addRow(new QLabel(file, this));
    form->addRow(tr("Frames (3-D dataset)"), stackBox);
    form->addRow(tr("Energies (1-D dataset)"), energyBox);
    form->addRow(buttons);
}

// Empty when the file offered no stacks, as the box then has no current entry.
QString Hdf5Picker::dataset() const
{
    return stackBox->currentText();
}

QString Hdf5Picker::energyDataset() const
{
    return energyBox->currentIndex() > 0 ? energyBox->currentText() : QString();
}
