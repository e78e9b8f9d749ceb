// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calibration/EnergyCalibration.h"
#include "spectrum/XafsSpectrum.h"

#include <QFrame>
#include <QString>

#include <memory>

namespace Ui {
class CalibCtrl;
}
class EShiftMapDialog;
class XafsFileSelect;

// The "Calibration" tool window: the standard spectrum (owned here, as read from its file and
// normalised with the standard's background kind), the background kinds of the image's spectra
// and of the standard, the comparison method with its search settings, the run's button,
// progress and statistics, and the energy-shift map's load, save and clear. The main window
// runs the calibration; it reads the settings here at each use and keeps its own copy of the
// standard, taken when newStdFileLoaded is sent.
class CalibCtrl : public QFrame
{
    Q_OBJECT

public:
    explicit CalibCtrl(QWidget *parent = nullptr);
    ~CalibCtrl() override;

    // The standard as last read, normalised; null before the first file.
    const XafsSpectrum *standard() const { return stdSpectrum.get(); }
    // Line type of the image's spectra (0 Victoreen, 1 straight lines).
    int targetLineType() const;
    EnergyCalibration::Method method() const;
    // The search fields as numbers (text that is no number reads NaN).
    EnergyCalibration::InnerPSearch innerPSearch() const;
    // Lattice spacing (Å) of the crystal selected.
    double spacing() const;
    // The edge-energy field as a number (eV): 0 when it is empty, NaN when it holds text that
    // is no number.
    double edgeEV() const;
    QString stdFileName() const;
    // Writes the run's statistics, each with 6 significant digits.
    void showStatistics(double mean, double min, double max);
    void showSigma(double sigma);
    void setMethod(EnergyCalibration::Method m);

    XafsFileSelect *stdChooser() const;
    EShiftMapDialog *loadDialog() const { return loadMapDialog; }
    EShiftMapDialog *saveDialog() const { return saveMapDialog; }

Q_SIGNALS:
    void newStdFileLoaded();
    // A chosen standard file was refused (why names it and the reason); the earlier standard
    // stays.
    void stdRefused(QString why);
    void execCalibration();
    void saveEMap(QString fname);
    void loadEMap(QString fname);
    void clearMap();

private Q_SLOTS:
    void newFile(QString fname);
    void stdBGToggled(bool f);

public Q_SLOTS:
    void loadStd(QString fname);
    void setEdgeEV(QString eV);
    void loadEShiftMap(QString fname);
    void progress(double p);

private:
    int stdLineType() const;

    std::unique_ptr<Ui::CalibCtrl> ui;
    std::unique_ptr<XafsSpectrum> stdSpectrum;
    EShiftMapDialog *loadMapDialog;
    EShiftMapDialog *saveMapDialog;
};
