// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SaveDataCfg.h"

#include "app/NumberFormat.h"

#include "ui_SaveDataCfg.h"

// Wraps the form's controls and keeps no copy of their values: the getters read the widgets at the
// moment of the call, and the setters write to them. A setter that changes a check therefore fires
// the same toggled signals as a click, and the two private slots then update which controls are
// enabled.
SaveDataCfg::SaveDataCfg(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SaveDataCfg)
{
    ui->setupUi(this);
    // The form's checks (space-separated table) are not the program's defaults: a save starts
    // as comma-separated "x,y,value" lines.
    ui->DataCommaSeparated->setChecked(true);
    ui->DataXYVal->setChecked(true);
    connect(ui->SaveAsTiff, &QRadioButton::toggled, this, &SaveDataCfg::toggledSaveAs);
    // toggled fires only on a change, so the state the form starts in has to be applied once by
    // hand.
    toggledSaveAs(ui->SaveAsTiff->isChecked());
    connect(ui->TiffFixedScale, &QCheckBox::toggled, this, &SaveDataCfg::enableScaleFields);
    connect(ui->TiffFloat, &QCheckBox::toggled, this, &SaveDataCfg::enableScaleFields);
    enableScaleFields();
}

SaveDataCfg::~SaveDataCfg() = default;

bool SaveDataCfg::saveAsTiff() const
{
    return ui->SaveAsTiff->isChecked();
}

bool SaveDataCfg::tiffScaleFixed() const
{
    return ui->TiffFixedScale->isChecked();
}

double SaveDataCfg::tiffScaleMin() const
{
    return ui->TiffScaleMin->text().toDouble();
}

double SaveDataCfg::tiffScaleMax() const
{
    return ui->TiffScaleMax->text().toDouble();
}

bool SaveDataCfg::tiffAsAnalyzed() const
{
    return ui->TiffAsAnalyzed->isChecked();
}

bool SaveDataCfg::tiffFloat() const
{
    return ui->TiffFloat->isChecked();
}

bool SaveDataCfg::textAsCSV() const
{
    return ui->DataCommaSeparated->isChecked();
}

bool SaveDataCfg::textAsXYVal() const
{
    return ui->DataXYVal->isChecked();
}

void SaveDataCfg::toggledSaveAs(bool f)
{
    ui->TiffCfg->setEnabled(f);
    ui->TextCfg->setEnabled(!f);
}

// Reads both boxes instead of taking the signal's argument, so either one can trigger it. With
// TiffFloat and TiffFixedScale both checked, levels is false and the fields are disabled, but
// TiffFixedScale keeps its check: tiffScaleFixed still returns true, and unchecking TiffFloat
// enables the fields again.
void SaveDataCfg::enableScaleFields()
{
    const bool levels = !ui->TiffFloat->isChecked();
    ui->TiffFixedScale->setEnabled(levels);
    const bool fields = levels && ui->TiffFixedScale->isChecked();
    for (QWidget *w :
        { static_cast<QWidget *>(ui->TiffScaleMin), static_cast<QWidget *>(ui->TiffScaleMax),
            static_cast<QWidget *>(ui->TiffScaleMinLabel),
            static_cast<QWidget *>(ui->TiffScaleMaxLabel) })
        w->setEnabled(fields);
}

void SaveDataCfg::setSaveAsTiff()
{
    ui->SaveAsTiff->setChecked(true);
}

void SaveDataCfg::setSaveAsText()
{
    // Only SaveAsTiff is connected to toggledSaveAs, so the panels switch when this check takes
    // that button's away.
    ui->SaveAsTextData->setChecked(true);
}

void SaveDataCfg::setSaveTiffScaleFixed(bool f)
{
    ui->TiffFixedScale->setChecked(f);
}

void SaveDataCfg::setSaveTiffScaleMin(double v)
{
    // The text is all that is kept, so tiffScaleMin returns the rounded value: 0.12345678 comes
    // back as 0.123457.
    ui->TiffScaleMin->setText(sixDigits(v));
}

void SaveDataCfg::setSaveTiffScaleMax(double v)
{
    ui->TiffScaleMax->setText(sixDigits(v));
}

void SaveDataCfg::setSaveTiffAsAnalyzed(bool f)
{
    ui->TiffAsAnalyzed->setChecked(f);
}

void SaveDataCfg::setSaveTiffFloat(bool f)
{
    ui->TiffFloat->setChecked(f);
}

void SaveDataCfg::setSaveTextAsCSV()
{
    ui->DataCommaSeparated->setChecked(true);
}

void SaveDataCfg::setSaveTextAsSSV()
{
    ui->DataSpaceSeparated->setChecked(true);
}

void SaveDataCfg::setSaveTextAsXYVal()
{
    ui->DataXYVal->setChecked(true);
}

void SaveDataCfg::setSaveTextAsValValVal()
{
    // textAsXYVal looks only at DataXYVal, so this layout counts once that button has lost its
    // check.
    ui->DataValValVal->setChecked(true);
}
