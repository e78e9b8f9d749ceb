// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/EOFSetup.h"

#include "app/NumberFormat.h"
#include "app/Settings.h"
#include "app/Units.h"

#include "ui_EOFSetup.h"

#include <QFileDialog>

EOFSetup::EOFSetup(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::EOFSetup)
    , unitsOfD(new Units(this))
{
    ui->setupUi(this);
    ui->PatternList->addItems(FileEnergyRule::builtInPatterns());
    ui->PatternList->setCurrentIndex(0);
    // The signals are connected further down, so filling in these first values does not run
    // newPatternSelected and the factor field is left alone.
    ui->Pattern->setText(FileEnergyRule::builtInPatterns().constFirst());

    // One dialog serves the whole life of the window, which owns it as its parent. It is shown
    // without blocking, and the choice arrives later through fileSelected.
    refFileDialog = new QFileDialog(this, QString(), settings().DataRoot);
    refFileDialog->setOption(QFileDialog::DontUseNativeDialog);
    refFileDialog->setWindowModality(Qt::WindowModal);
    refFileDialog->setFileMode(QFileDialog::ExistingFile);
    refFileDialog->setNameFilters({ tr("XAFS Data File (*.dat)"), tr("Any Files (* *.*)") });

    // editingFinished comes from the user's editing, not from setText. That is why the setters
    // call these slots themselves, and why writing End from updateEnd does not set off updateDelta
    // in turn.
    connect(ui->Start, &QLineEdit::editingFinished, this, &EOFSetup::newStart);
    connect(ui->Delta, &QLineEdit::editingFinished, this, &EOFSetup::newDelta);
    connect(ui->End, &QLineEdit::editingFinished, this, &EOFSetup::newEnd);
    connect(ui->NumOfPoints, &QLineEdit::editingFinished, this, &EOFSetup::newNumOfPoints);
    connect(ui->Pattern, &QLineEdit::editingFinished, this, &EOFSetup::newPattern);
    connect(ui->PatternList, &QComboBox::currentTextChanged, this, &EOFSetup::newPatternSelected);
    connect(ui->SelRefFile, &QPushButton::clicked, refFileDialog, &QFileDialog::show);
    connect(refFileDialog, &QFileDialog::fileSelected, this, &EOFSetup::refFileSelected);
}

// Defined here because unique_ptr needs the complete Ui::EOFSetup to delete it, and the header
// only declares that class.
EOFSetup::~EOFSetup() = default;

double EOFSetup::energyOfFile(QString fileName, int fileNo) const
{
    return rule().energyOf(fileName, fileNo);
}

// Returns a snapshot: later edits of the fields do not reach a rule already handed out.
FileEnergyRule EOFSetup::rule() const
{
    FileEnergyRule r;
    if (ui->FromFileName->isChecked())
        r.source = FileEnergyRule::Source::FileName;
    else if (ui->FromRefFile->isChecked())
        r.source = FileEnergyRule::Source::RefFile;
    else
        r.source = FileEnergyRule::Source::FileNumber;
    r.pattern = ui->Pattern->text();
    r.factor = FileEnergyRule::numberOf(ui->Factor->text());
    r.start = FileEnergyRule::numberOf(ui->Start->text());
    r.delta = FileEnergyRule::numberOf(ui->Delta->text());
    r.end = FileEnergyRule::numberOf(ui->End->text());
    r.numOfPoints = ui->NumOfPoints->text().toInt();
    // Every index other than 1 and 2, including -1 for no selection, reads as eV.
    switch (ui->DisplayUnit->currentIndex()) {
    case 1:
        r.unit = FileEnergyRule::Unit::keV;
        break;
    case 2:
        r.unit = FileEnergyRule::Unit::deg;
        break;
    default:
        r.unit = FileEnergyRule::Unit::eV;
        break;
    }
    r.evenInEnergy = ui->EvenInEnergy->isChecked();
    r.D = unitsOfD->D;
    r.refEnergies = refEngs;
    return r;
}

void EOFSetup::setFromFileName(bool on)
{
    ui->FromFileName->setChecked(on);
}

void EOFSetup::setFromFileNum(bool on)
{
    ui->FromFileNum->setChecked(on);
}

// An empty name clears the shown path but leaves the energies read earlier in refEngs.
void EOFSetup::setRefFile(const QString &fname)
{
    ui->FromRefFile->setChecked(!fname.isEmpty());
    ui->RefFilePath->setText(fname);
    if (!fname.isEmpty())
        refFileSelected(fname);
}

void EOFSetup::setPattern(const QString &pattern)
{
    ui->Pattern->setText(pattern);
}

void EOFSetup::setFactor(double factor)
{
    // The field is the only store of the factor: rule() reads it back from this text, with the
    // precision that sixDigits wrote.
    ui->Factor->setText(sixDigits(factor));
}

// Start moves End and keeps Delta: with Delta 2 and 100 points, a start of 8000 puts End at 8200.
void EOFSetup::setStart(double start)
{
    ui->Start->setText(sixDigits(start));
    newStart();
}

void EOFSetup::setDelta(double delta)
{
    ui->Delta->setText(sixDigits(delta));
    newDelta();
}

void EOFSetup::setEnd(double end)
{
    ui->End->setText(sixDigits(end));
    newEnd();
}

// Keeps Start and End and changes Delta: from 8000 to 8200, going from 100 to 200 points turns
// Delta 2 into 1. A caller that wants a given Delta must therefore set it after the number of
// points.
void EOFSetup::setNumOfPoints(int numOfPoints)
{
    ui->NumOfPoints->setText(QString::number(numOfPoints));
    newNumOfPoints();
}

void EOFSetup::setEvenInEnergy(bool on)
{
    ui->EvenInEnergy->setChecked(on);
}

void EOFSetup::setEvenInAngle(bool on)
{
    ui->EvenInAngle->setChecked(on);
}

void EOFSetup::setDisplayUnit(int idx)
{
    // A negative index would leave the combo box without a unit.
    if (idx >= 0 && idx < ui->DisplayUnit->count())
        ui->DisplayUnit->setCurrentIndex(idx);
}

int EOFSetup::displayUnitCount() const
{
    return ui->DisplayUnit->count();
}

void EOFSetup::newStart()
{
    updateEnd();
}

void EOFSetup::newDelta()
{
    updateEnd();
}

void EOFSetup::newEnd()
{
    updateDelta();
}

void EOFSetup::newNumOfPoints()
{
    updateDelta();
}

void EOFSetup::updateEnd()
{
    const FileEnergyRule r = rule();
    // With no result the old text of End stays.
    if (const auto end = FileEnergyRule::endOf(r.start, r.delta, r.numOfPoints))
        ui->End->setText(sixDigits(*end));
}

void EOFSetup::updateDelta()
{
    const FileEnergyRule r = rule();
    if (const auto delta = FileEnergyRule::deltaOf(r.start, r.end, r.numOfPoints))
        ui->Delta->setText(sixDigits(*delta));
}

// Also overwrites a factor entered by hand, so a factor of one's own has to be set after this has
// run.
void EOFSetup::newPattern()
{
    const QString pattern = ui->Pattern->text();
    ui->Factor->setText(sixDigits(FileEnergyRule::factorOfPattern(pattern)));
    // Case counts in the search, so patterns that differ only in case get entries of their own.
    int idx = ui->PatternList->findText(pattern, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (idx < 0) {
        ui->PatternList->addItem(pattern);
        idx = ui->PatternList->count() - 1;
    }
    // Selecting a new entry comes back through newPatternSelected with the same text.
    ui->PatternList->setCurrentIndex(idx);
}

// The field is written first because newPattern takes the pattern from there. The round trip ends
// on the second pass: the entry is then found and already current, so setCurrentIndex emits
// nothing.
void EOFSetup::newPatternSelected(QString pattern)
{
    ui->Pattern->setText(pattern);
    newPattern();
}

// The energies are read with the D of this moment and stored; rule() later passes them on beside
// whatever D is then current. The choice of energy source is not touched here, so picking a file
// does not by itself switch to it.
void EOFSetup::refFileSelected(QString fname)
{
    if (!FileEnergyRule::readRefFile(fname, unitsOfD->D, refEngs))
        return;
    ui->RefFilePath->setText(fname);
}
