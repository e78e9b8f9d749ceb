// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/Hdf5Stack.h"

#include <QFrame>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace Ui {
class SelectDataFiles;
}
class EOFSetup;
class ErrPoints;
class Hdf5Picker;
class SelectDataFilesAdditionalSetup;
class SelectImgDialog;

// One stack's data-file panel in the main window: the user chooses the stack's files, how many
// to cut at both ends and to skip, and steps through the loaded frames. The panel loads
// nothing; it hands the chosen files to the main window, which loads them and then asks the
// panel for each frame's energy. The selector therefore mirrors the main window's frame list:
// entry i is frame i.
//
// The panel owns two top-level windows without parent, its energy-of-files setup and its
// additional setup (which owns the stack's error-point list), and its file dialogs, which are
// modal to the window the panel is in. Every control
// that a batch command sets has a slot that sets it as a user would.
class SelectDataFiles : public QFrame
{
    Q_OBJECT

public:
    explicit SelectDataFiles(QWidget *parent = nullptr);
    ~SelectDataFiles() override;

    // "I1 Data" or "I0 Data": the select button's text and the windows' titles.
    void setTitle(const QString &title);

    // The fields as decimal integers, 0 where they hold none; the main window clamps them.
    int cutFirst() const;
    int cutLast() const;
    int skip() const;
    bool ignoreLive() const;
    bool showLatest() const;
    // The "ExpTime" field (ms) as a double, 0 when it holds none.
    double expTime() const;
    ErrPoints &errPoints();

    int currentIndex() const;
    int count() const;
    QString fileNameAt(int i) const;
    // Energy in eV of entry i; 0 for no entry.
    double energyAt(int i) const;

    // Energy in eV of a file that has just been loaded, from the energy-of-files setup; adds
    // the file's entry to the selector. byNumber, when given, tells whether the file's name
    // was to give its energy and did not, so that its file number stands in.
    double energyOf(QString fileName, int fileNo, bool *byNumber = nullptr);
    // The file-name pattern of the energy-of-files setup.
    QString energyPattern() const;
    // The entry of a frame that brought its energy with it (an HDF5 stack's energy list).
    void addEntry(const QString &fileName, double energy);

    EOFSetup *eofSetup() const { return eof.get(); }
    SelectDataFilesAdditionalSetup *additionalSetup() const { return additional.get(); }
    SelectImgDialog *fileDialog() const { return dialog.get(); }
    // The dataset chooser of the last HDF5 file selected; null before one.
    Hdf5Picker *hdf5Picker() const { return picker.get(); }
    // Which dataset of a measurement the panel's stack is (the data or the white field): the
    // dataset chooser offers it first.
    void setHdf5Part(Hdf5Measurement::Part part) { hdf5Part = part; }

Q_SIGNALS:
    // Also -1 when the selector is emptied; the receiver checks the range. Sent only while
    // "Show Latest Image on Load" is on.
    void currentIndexChanged(int idx);
    // newFile: the selection replaces the stack ("New") rather than extending it ("Add").
    void filesSelected(QStringList files, bool newFile);
    // One HDF5 file selected and its datasets chosen; energyDataset empty for energies by the
    // panel's rules.
    void hdf5Selected(QString file, QString dataset, QString energyDataset, bool newFile);
    void clear();
    void setDarkArea();
    void clearDarkArea();
    // Every change of the selector's current entry, whatever "Show Latest Image on Load" says;
    // also -1 when the selector is emptied.
    void selectionChanged(int idx);

public Q_SLOTS:
    // Browsing is passed on to the image display only while "Show Latest Image on Load" is
    // on.
    void newImageSelected(int i);
    void clearFiles();
    void prev();
    void next();
    void select(int idx);
    void setSkip(int skip);
    void setCutF(int cutF);
    void setCutL(int cutL);
    void setShowLatest(bool on);
    void setEngByName(bool on);
    void setEngByCalc(bool on);
    // The calculation fields are written, then applied as if edited.
    void setEngCalcStart(double start);
    void setEngCalcDelta(double delta);
    void setEngCalcEnd(double end);
    void setEngCalcNum(int num);
    void setEvenInEng(bool on);
    void setEvenInDeg(bool on);
    // 0 eV, 1 keV, 2 deg; another index changes nothing.
    void setDispUnit(int idx);
    // Writes the pattern only: the factor stays as it is.
    void setEngByNameRegExp(QString pattern);
    void setEngByNameFactor(double factor);
    // ok false marks the field pink: the stack's frames disagree on their exposure times.
    void setExpTimeMS(double ms, bool ok);
    // An empty name empties the field and reads nothing; the energy source stays as it is.
    void setEngByRef(QString fname);
    void darkArea(QRectF area);
    // A single file that is HDF5 (or named so) opens the dataset chooser once its datasets
    // have been listed, on a thread of the pool (the listing waits for the checker program);
    // other selections go on as files.
    void selected(const QStringList &files);

private:
    std::unique_ptr<Ui::SelectDataFiles> ui;
    std::unique_ptr<SelectImgDialog> dialog;
    std::unique_ptr<EOFSetup> eof;
    std::unique_ptr<SelectDataFilesAdditionalSetup> additional;
    std::unique_ptr<Hdf5Picker> picker;
    Hdf5Measurement::Part hdf5Part = Hdf5Measurement::Data;
    // Set when the panel goes: a listing under way stops its checker.
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
};
