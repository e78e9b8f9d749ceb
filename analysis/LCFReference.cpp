// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/LCFReference.h"

#include "analysis/Analyzed2DRes.h"
#include "app/NumberFormat.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_LCFReference.h"

#include <QSignalBlocker>

LCFReference::LCFReference(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::LCFReference)
{
    ui->setupUi(this);
    ui->XFS->showUse(true);
    ref.shifted = true;
    maps[0] = std::make_unique<Analyzed2DRes>(QStringLiteral("LCF Ref 1"));
    maps[1] = std::make_unique<Analyzed2DRes>(QStringLiteral("LCF Ref 2"));

    connect(ui->XFS, &XafsFileSelect::newFile, this, &LCFReference::newFile);
    connect(ui->XFS, &XafsFileSelect::changedUse, this, &LCFReference::changedUse);
    connect(ui->DeltaE, &QLineEdit::editingFinished, this, &LCFReference::editedDeltaE);
    connect(ui->IsVictreen, &QCheckBox::toggled, this, &LCFReference::toggledIsVictreen);
    editedDeltaE();
}

LCFReference::~LCFReference() = default;

LcfReferenceSnapshot LCFReference::snapshot() const
{
    return LcfReferenceSnapshot::of(ref, isUsed());
}

bool LCFReference::isUsed() const
{
    return ui->XFS->isUsed() && !ref.isEmpty();
}

Analyzed2DRes *LCFReference::map(int k) const
{
    return k >= 0 && k < mapCount ? maps[k].get() : nullptr;
}

QRadioButton *LCFReference::showButton() const
{
    return ui->Show;
}

XafsFileSelect *LCFReference::fileSelect() const
{
    return ui->XFS;
}

void LCFReference::setRatio(double x)
{
    ratioValue = x;
    ui->R->setText(QString::asprintf("%5.2f", x * 100));
}

void LCFReference::setDMutShare(double x)
{
    ui->T->setText(sixDigits(x));
}

void LCFReference::changedUse(bool f)
{
    ref.shown = f;
}

void LCFReference::editedDeltaE()
{
    // Only the lookup moves the curves, so a new dE needs no new normalisation.
    const double dE = ui->DeltaE->text().toDouble();
    ref.shift = dE;
    ref.eCorrection = dE;
    Q_EMIT newDeltaE();
}

void LCFReference::toggledIsVictreen(bool f)
{
    if (ref.isEmpty())
        return;
    const int lineType = f ? 0 : 1;
    if (const QString why = ref.unfitness(lineType); !why.isEmpty()) {
        // A curve of 5 or 6 points has no Victoreen fit: the box and the curves stay.
        const QSignalBlocker keep(ui->IsVictreen);
        ui->IsVictreen->setChecked(!f);
        Q_EMIT fileRefused(
            QStringLiteral("Reference not normalised with %1: %2")
                .arg(f ? QStringLiteral("Victoreen curves") : QStringLiteral("straight lines"),
                    why));
        return;
    }
    normalizeReference(lineType);
}

void LCFReference::setStd(bool use, double dE, QString fname, QString isVic)
{
    // A refused file refuses the whole command: the row's box, dE and "Use" stay as they were.
    const bool wasVictoreen = ui->IsVictreen->isChecked();
    const double earlierDE = ref.shift;
    const QString earlierDEText = ui->DeltaE->text();
    // Before the file is read: the box gives the line type of the file's normalisation. The
    // earlier curve is not normalised anew meanwhile: the new file replaces it, or it stays
    // as it was.
    const QSignalBlocker quiet(ui->IsVictreen);
    ui->IsVictreen->setChecked(
        isVic.isEmpty() || isVic.toUpper() == QLatin1String("VIC") || isVic.toInt() > 0);
    ref.shift = dE;
    ref.eCorrection = dE;
    ui->DeltaE->setText(sixDigits(dE));
    fileTaken = false;
    ui->XFS->fileSelected(fname);
    if (!fileTaken) {
        ref.shift = earlierDE;
        ref.eCorrection = earlierDE;
        ui->DeltaE->setText(earlierDEText);
        ui->IsVictreen->setChecked(wasVictoreen);
        return;
    }
    ui->XFS->setUse(use);
    ref.shown = use;
}

void LCFReference::newFile(QString fname)
{
    const int lineType = ui->IsVictreen->isChecked() ? 0 : 1;
    QString why;
    if (!ref.readFitFile(fname, lineType, &why)) {
        // The earlier curve, its normalisation and its read-outs stay, and so does the path.
        ui->XFS->keepEarlier();
        Q_EMIT fileRefused(
            QStringLiteral("Reference not taken from %1: %2; %3")
                .arg(fname, why,
                    ref.isEmpty() ? QStringLiteral("the row has no spectrum")
                                  : QStringLiteral("the row keeps its earlier one")));
        return;
    }
    fileTaken = true;
    normalizeReference(lineType);
    ui->DMut->setText(sixDigits(ref.dMut));
    ui->MidE->setText(sixDigits(ref.midx));
    Q_EMIT newFileSelected();
}

void LCFReference::normalizeReference(int lineType)
{
    // The fit looks the curves up at sample energy + dE; curves normalised on shifted energies
    // would carry dE a second time.
    ref.shifted = false;
    ref.normalize(lineType);
    ref.shifted = true;
}
