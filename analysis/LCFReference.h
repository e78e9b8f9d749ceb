// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/LcfFit.h"
#include "spectrum/XafsSpectrum.h"

#include <QFrame>

#include <memory>

namespace Ui {
class LCFReference;
}
class Analyzed2DRes;
class QRadioButton;
class XafsFileSelect;

// One reference row of the analyzer's linear-combination fit: the reference spectrum chosen in
// its file chooser, whether it is used, its energy offset dE, the fraction and edge-jump share
// the last interactive fit gave it, and its two result maps. GUI thread only; the analysis
// worker gets a snapshot() and never the row.
//
// dE (eV) moves the reference on the sample's energy axis: a fit looks the reference up at the
// sample's energy + dE. The reference curve is always normalised as read (its own energies),
// also when a file is chosen or the line type changes while a dE is set, so that dE is applied
// once and only by the lookup.
class LCFReference : public QFrame
{
    Q_OBJECT

public:
    explicit LCFReference(QWidget *parent = nullptr);
    ~LCFReference() override;

    // The reference spectrum: `shifted` true, `shift` and `eCorrection` the row's dE, `shown`
    // the "Use" box. The analyzer's spectrum view draws it; it must outlive that entry.
    XafsSpectrum *spectrum() { return &ref; }
    const XafsSpectrum &reference() const { return ref; }
    // What a fit reads: used when "Use" is checked and a file gave points.
    LcfReferenceSnapshot snapshot() const;
    bool isUsed() const;
    double deltaE() const { return ref.shift; }
    double ratio() const { return ratioValue; }

    // Map 0 "LCF Ref 1" (edge-jump share), map 1 "LCF Ref 2" (fraction); owned by the row.
    Analyzed2DRes *map(int k) const;
    static constexpr int mapCount = 2;

    QRadioButton *showButton() const;
    XafsFileSelect *fileSelect() const;

    // The values the last interactive fit gave this row: "R" shows "%5.2f" of x * 100, "T"
    // shows the share with 6 significant digits.
    void setRatio(double x);
    void setDMutShare(double x);

Q_SIGNALS:
    void newFileSelected();
    void newDeltaE();
    // A chosen file was not taken (unreadable, not numbers, NaN, energies not increasing,
    // too few points to normalise), or the "Victreen" box was refused for a curve too short
    // for Victoreen curves; why says which and why. The row keeps its earlier spectrum.
    void fileRefused(QString why);

public Q_SLOTS:
    void changedUse(bool f);
    void editedDeltaE();
    void toggledIsVictreen(bool f);
    // As "analyzer_set_LCF_std": the Victoreen box := isVic empty, "VIC" in any case, or an
    // integer > 0; the file read and normalised as if chosen; "Use" := use; dE := dE shown with
    // 6 significant digits, without newDeltaE. When the file is refused (fileRefused) nothing
    // of the row changes.
    void setStd(bool use, double dE, QString fname, QString isVic);

private Q_SLOTS:
    void newFile(QString fname);

private:
    // Normalises the reference on its own energies (line type 0 Victoreen, 1 straight lines).
    void normalizeReference(int lineType);

    std::unique_ptr<Ui::LCFReference> ui;
    XafsSpectrum ref;
    bool fileTaken = false; // whether the last chosen file was taken
    double ratioValue = 0.0;
    std::unique_ptr<Analyzed2DRes> maps[mapCount];
};
