// SPDX-License-Identifier: GPL-3.0-or-later
#include "calibration/CalibCtrl.h"

#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "calibration/EShiftMapDialog.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_CalibCtrl.h"

#include <QPushButton>

#include <limits>

namespace {

// Text that is no number reads NaN, so that a check refuses it rather than taking it as 0.
double numberIn(const QLineEdit *field)
{
    bool ok = false;
    const double v = field->text().toDouble(&ok);
    return ok ? v : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

CalibCtrl::CalibCtrl(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::CalibCtrl)
{
    // Creates the widgets that everything below uses. The connections come later, so button states
    // set in here run none of these slots.
    ui->setupUi(this);
    if (auto *select = ui->SelectStd->findChild<QPushButton *>(QStringLiteral("Select")))
        select->setText(tr("Select Std."));
    // The spacing travels as the item's data, which is what spacing() reads back.
    for (const Crystal &c : crystals())
        ui->SelCrystal->addItem(c.name, c.spacing);
    // Both dialogs have this widget as parent, so Qt deletes them and the raw pointers need no
    // delete.
    loadMapDialog = new EShiftMapDialog(QFileDialog::AcceptOpen, this);
    saveMapDialog = new EShiftMapDialog(QFileDialog::AcceptSave, this);

    connect(ui->SelectStd, &XafsFileSelect::newFile, this, &CalibCtrl::newFile);
    connect(ui->StdBGVictreen, &QRadioButton::toggled, this, &CalibCtrl::stdBGToggled);
    connect(ui->CalibTypeInnerP, &QRadioButton::toggled, ui->InnerPCtrl, &QWidget::setVisible);
    connect(ui->ExecCalib, &QPushButton::clicked, this, &CalibCtrl::execCalibration);
    connect(ui->ClearMap, &QPushButton::clicked, this, &CalibCtrl::clearMap);
    connect(ui->LoadMap, &QPushButton::clicked, loadMapDialog, &QFileDialog::show);
    connect(ui->SaveMap, &QPushButton::clicked, saveMapDialog, &QFileDialog::show);
    connect(loadMapDialog, &QFileDialog::fileSelected, this, &CalibCtrl::loadEMap);
    connect(saveMapDialog, &QFileDialog::fileSelected, this, &CalibCtrl::saveEMap);
}

// Defined here, where Ui::CalibCtrl is a complete type; the header only declares it, and
// unique_ptr could not delete it there.
CalibCtrl::~CalibCtrl() = default;

int CalibCtrl::targetLineType() const
{
    return ui->TargetBGVictreen->isChecked() ? 0 : 1;
}

int CalibCtrl::stdLineType() const
{
    return ui->StdBGVictreen->isChecked() ? 0 : 1;
}

EnergyCalibration::Method CalibCtrl::method() const
{
    return ui->CalibTypeInnerP->isChecked() ? EnergyCalibration::Method::InnerP
                                            : EnergyCalibration::Method::DMidx;
}

void CalibCtrl::setMethod(EnergyCalibration::Method m)
{
    // No method is stored: method() reads the button back, and its toggled signal shows or hides
    // InnerPCtrl.
    if (m == EnergyCalibration::Method::InnerP)
        ui->CalibTypeInnerP->setChecked(true);
    else
        ui->CalibTypeDMidX->setChecked(true);
}

EnergyCalibration::InnerPSearch CalibCtrl::innerPSearch() const
{
    EnergyCalibration::InnerPSearch s;
    s.range = numberIn(ui->DEw);
    s.step = numberIn(ui->DEs);
    s.minStep = numberIn(ui->MinDEs);
    return s;
}

double CalibCtrl::spacing() const
{
    // With no crystal selected the data is an invalid QVariant, which reads as 0.
    return ui->SelCrystal->currentData().toDouble();
}

double CalibCtrl::edgeEV() const
{
    // Text of nothing but spaces counts as empty too, and so gives 0 instead of NaN.
    if (ui->EdgeEeV->text().trimmed().isEmpty())
        return 0.0;
    return numberIn(ui->EdgeEeV);
}

QString CalibCtrl::stdFileName() const
{
    return ui->SelectStd->selectedPath();
}

XafsFileSelect *CalibCtrl::stdChooser() const
{
    return ui->SelectStd;
}

void CalibCtrl::showStatistics(double mean, double min, double max)
{
    ui->DEAvr->setText(sixDigits(mean));
    ui->DEMin->setText(sixDigits(min));
    ui->DEMax->setText(sixDigits(max));
}

void CalibCtrl::showSigma(double sigma)
{
    ui->DESigma->setText(sixDigits(sigma));
}

void CalibCtrl::newFile(QString fname)
{
    // Read into a local, so that a failed read leaves stdSpectrum untouched.
    XafsSpectrum read;
    QString why;
    if (!read.readFitFile(fname, stdLineType(), &why)) {
        // The earlier standard and its path stay.
        ui->SelectStd->keepEarlier();
        // One arg call fills all three places in a single pass, so a "%2" within a file name is
        // not replaced.
        Q_EMIT stdRefused(QStringLiteral("Standard not taken from %1: %2; %3")
                              .arg(fname, why,
                                  stdSpectrum ? QStringLiteral("the earlier standard is kept")
                                              : QStringLiteral("there is no standard")));
        return;
    }
    // This frees the earlier standard, so a pointer obtained from standard() before is no longer
    // valid.
    stdSpectrum = std::make_unique<XafsSpectrum>(std::move(read));
    // Has to precede both the use of midx and the signal, whose receivers then find a normalised
    // standard.
    stdSpectrum->normalize(stdLineType());
    ui->EdgeEeV->setText(sixDigits(stdSpectrum->midx));
    Q_EMIT newStdFileLoaded();
}

// Works on the standard in place, without reading the file again; the edge-energy field keeps its
// text.
void CalibCtrl::stdBGToggled(bool)
{
    // The main window's copy follows only with the next file.
    if (stdSpectrum)
        stdSpectrum->normalize(stdLineType());
}

void CalibCtrl::loadStd(QString fname)
{
    ui->SelectStd->load(fname);
}

void CalibCtrl::setEdgeEV(QString eV)
{
    ui->EdgeEeV->setText(eV);
}

void CalibCtrl::loadEShiftMap(QString fname)
{
    // Sends the same signal as a choice in the load dialog, so both ways reach the same receivers.
    Q_EMIT loadEMap(fname);
}

void CalibCtrl::progress(double p)
{
    // Padded to five characters, the width of "100.0": 7.5 becomes "  7.5".
    ui->Progress->setText(QStringLiteral("%1").arg(p, 5, 'f', 1));
}
