// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/FileEnergyRule.h"

#include <QFrame>
#include <QString>
#include <QVector>

#include <memory>

namespace Ui {
class EOFSetup;
}
class QFileDialog;
class Units;

// The energy-of-files window of one stack: the user chooses how files get their energies
// (file name, calculation from the file number, reference scan file); the data-file panel
// asks it for the energy of every arriving file. Each question reads the fields afresh.
//
// The setters are the paths of the panel's batch slots; they set the controls as a user
// would. Unchecking the checked button of an exclusive group leaves it checked.
class EOFSetup : public QFrame
{
    Q_OBJECT

public:
    explicit EOFSetup(QWidget *parent = nullptr);
    ~EOFSetup() override;

    // Energy in eV of the file with this name and number in the selected list.
    double energyOfFile(QString fileName, int fileNo) const;

    // The fields as they stand, read as numbers (0 where they are none).
    FileEnergyRule rule() const;
    // The energies of the last reference file read, in eV.
    const QVector<double> &refEnergies() const { return refEngs; }
    // Owns the lattice spacing for calculated and reference energies.
    Units *units() const { return unitsOfD; }

    void setFromFileName(bool on);
    void setFromFileNum(bool on);
    // Checks "Energy Cal. from Ref. File" for a name and tries to uncheck it for none, shows
    // the name, and reads the file when there is one.
    void setRefFile(const QString &fname);
    // Writes the field only: the factor stays as it is.
    void setPattern(const QString &pattern);
    void setFactor(double factor);
    // The four numbers are written, then applied as if edited.
    void setStart(double start);
    void setDelta(double delta);
    void setEnd(double end);
    void setNumOfPoints(int numOfPoints);
    void setEvenInEnergy(bool on);
    void setEvenInAngle(bool on);
    // Selects unit idx (0 eV, 1 keV, 2 deg) when there is such an item; otherwise nothing.
    void setDisplayUnit(int idx);
    int displayUnitCount() const;

public Q_SLOTS:
    // End := Start + Num · Delta.
    void newStart();
    void newDelta();
    // Delta := (End − Start) / Num; with Num 0 Delta keeps its value.
    void newEnd();
    void newNumOfPoints();
    // Sets the factor the pattern implies and selects the pattern in the list, adding it when
    // it is new.
    void newPattern();
    void newPatternSelected(QString pattern);
    // On failure the previous list and the shown name stay.
    void refFileSelected(QString fname);

private:
    void updateEnd();
    void updateDelta();

    std::unique_ptr<Ui::EOFSetup> ui;
    QFileDialog *refFileDialog;
    Units *unitsOfD;
    QVector<double> refEngs;
};
