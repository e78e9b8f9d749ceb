// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/SelectDataFiles.h"

#include "acquisition/EOFSetup.h"
#include "acquisition/Hdf5Picker.h"
#include "acquisition/SelectDataFilesAdditionalSetup.h"
#include "acquisition/SelectImgDialog.h"
#include "app/NumberFormat.h"

#include "ui_SelectDataFiles.h"

#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

// Connects the panel's widgets with the rest of the program. A file selection leaves as
// filesSelected, or, for a single HDF5 file, passes through a listing on a pool thread and a
// dataset chooser before it leaves as hdf5Selected. Loaded frames come back through energyOf or
// addEntry, which append to the selector, so the calls must come in frame order. Energy rules and
// the less used settings are held by the two setup windows, to which the setters pass their values
// on.
int integerOf(const QLineEdit *field)
{
    return field->text().toInt(nullptr, 10);
}

} // namespace

SelectDataFiles::SelectDataFiles(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SelectDataFiles)
    , dialog(new SelectImgDialog(this))
    , eof(new EOFSetup)
    , additional(new SelectDataFilesAdditionalSetup)
{
    // Creates the widgets that the connections below refer to, so it has to come first.
    ui->setupUi(this);
    // Modal to the window the panel is in: a dialog left open cannot hide behind the main
    // window and wait there unseen while the user goes on.
    dialog->setWindowModality(Qt::WindowModal);

    connect(ui->Selected, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SelectDataFiles::newImageSelected);
    connect(ui->Select, &QPushButton::clicked, dialog.get(), &SelectImgDialog::show);
    dialog->offerHdf5();
    connect(dialog.get(), &QFileDialog::filesSelected, this, &SelectDataFiles::selected);
    // Clear only sends the panel's own signal; the selector keeps its entries until clearFiles is
    // called.
    connect(ui->Clear, &QPushButton::clicked, this, &SelectDataFiles::clear);
    connect(ui->EngOfFilesSetup, &QPushButton::clicked, eof.get(), &EOFSetup::show);
    connect(ui->AdditionalSetup, &QPushButton::clicked, additional.get(),
        &SelectDataFilesAdditionalSetup::show);
    connect(additional.get(), &SelectDataFilesAdditionalSetup::setDarkArea, this,
        &SelectDataFiles::setDarkArea);
    connect(additional.get(), &SelectDataFilesAdditionalSetup::clearDarkArea, this,
        &SelectDataFiles::clearDarkArea);
}

// Does not wait for a listing under way. The worker holds its own share of the flag, so it can
// still read it after the panel is gone, and the watcher, a child of the panel, goes without
// delivering a result.
SelectDataFiles::~SelectDataFiles()
{
    closing->store(true);
}

void SelectDataFiles::selected(const QStringList &files)
{
    // Read once and carried along: changing the choice while the listing runs or the chooser is
    // open does not affect this selection.
    const bool newFile = ui->LoadNewFiles->isChecked();
    static const QStringList hdf5Suffixes
        = { QStringLiteral("h5"), QStringLiteral("hdf5"), QStringLiteral("nxs") };
    // The count is tested first, as first() needs an entry. A known suffix in any case, such as
    // "scan.H5", settles it without isHdf5 being asked; two HDF5 files selected together go on as
    // plain files.
    if (files.size() != 1
        || (!hdf5Suffixes.contains(QFileInfo(files.first()).suffix(), Qt::CaseInsensitive)
            && !Hdf5Stack::isHdf5(files.first()))) {
        Q_EMIT filesSelected(files, newFile);
        return;
    }
    const QString file = files.first();
    struct Listing
    {
        QStringList stacks;
        QStringList lists;
        QString error;
    };
    // The checker program may take its time over a file: the window does not wait for it.
    auto *watcher = new QFutureWatcher<Listing>(this);
    // Connected before setFuture, so that a listing that ends at once is not missed. With the
    // panel as context the handler runs on the panel's thread, where it may create widgets.
    connect(
        watcher, &QFutureWatcherBase::finished, this, [this, watcher, file, newFile] {
            const Listing listing = watcher->result();
            watcher->deleteLater();
            if (listing.stacks.isEmpty()) {
                qDebug().noquote()
                    << QStringLiteral("HDF5 stack not read: %1")
                           .arg(listing.error.isEmpty()
                                   ? QStringLiteral("no 3-D dataset of numbers in %1").arg(file)
                                   : listing.error);
                return;
            }
            // Replaces the chooser of an earlier selection, even one still open; of two listings
            // under way, the one that finishes last keeps its chooser.
            picker
                = std::make_unique<Hdf5Picker>(file, listing.stacks, listing.lists, hdf5Part, this);
            picker->setWindowModality(Qt::WindowModal);
            connect(picker.get(), &QDialog::accepted, this, [this, newFile] {
                Q_EMIT hdf5Selected(
                    picker->file(), picker->dataset(), picker->energyDataset(), newFile);
            });
            picker->show();
        });
    // Captures copies only and never the panel, which may be destroyed while this runs.
    watcher->setFuture(QtConcurrent::run([file, flag = closing] {
        Hdf5Stack::setAbandonFlag(flag.get());
        Listing listing;
        listing.stacks = Hdf5Stack::datasets(file, 3, &listing.error);
        // Without a stack there is nothing to offer, so the second listing is spared. If only this
        // one fails, its error is not reported: the handler looks at the error only when there are
        // no stacks.
        if (!listing.stacks.isEmpty())
            listing.lists = Hdf5Stack::datasets(file, 1, &listing.error);
        // Withdrawn before the lambda ends, since the plain pointer is valid only as long as the
        // captured share.
        Hdf5Stack::setAbandonFlag(nullptr);
        return listing;
    }));
}

void SelectDataFiles::setTitle(const QString &title)
{
    ui->Select->setText(title);
    setWindowTitle(title);
    dialog->setWindowTitle(title);
    eof->setWindowTitle(title);
}

int SelectDataFiles::cutFirst() const
{
    return integerOf(ui->CutFirst);
}

int SelectDataFiles::cutLast() const
{
    return integerOf(ui->CutLast);
}

int SelectDataFiles::skip() const
{
    return integerOf(ui->Skip);
}

bool SelectDataFiles::ignoreLive() const
{
    return additional->ignoreLive();
}

bool SelectDataFiles::showLatest() const
{
    return additional->showLatest();
}

ErrPoints &SelectDataFiles::errPoints()
{
    return additional->errPoints();
}

int SelectDataFiles::currentIndex() const
{
    return ui->Selected->currentIndex();
}

int SelectDataFiles::count() const
{
    return ui->Selected->count();
}

QString SelectDataFiles::fileNameAt(int i) const
{
    return ui->Selected->itemText(i);
}

double SelectDataFiles::energyAt(int i) const
{
    return ui->Selected->itemData(i).toDouble();
}

// Not a mere query: each call appends an entry, so a second call for the same frame would shift
// all later entries against the frame list.
double SelectDataFiles::energyOf(QString fileName, int fileNo, bool *byNumber)
{
    const double energy = eof->rule().energyOf(fileName, fileNo, byNumber);
    addEntry(fileName, energy);
    return energy;
}

QString SelectDataFiles::energyPattern() const
{
    return eof->rule().pattern;
}

void SelectDataFiles::addEntry(const QString &fileName, double energy)
{
    // The first entry added to an empty box becomes current by itself, so newImageSelected(0) runs
    // inside this call, before the count is updated.
    ui->Selected->addItem(fileName, energy);
    ui->Count->setText(QString::number(ui->Selected->count()));
}

void SelectDataFiles::newImageSelected(int i)
{
    if (additional->showLatest())
        Q_EMIT currentIndexChanged(i);
    Q_EMIT selectionChanged(i);
}

void SelectDataFiles::clearFiles()
{
    // Emptying a filled box changes its current index to -1, which newImageSelected passes on; a
    // box already empty sends nothing.
    ui->Selected->clear();
    ui->Count->setText(QStringLiteral("0"));
}

void SelectDataFiles::prev()
{
    const int idx = ui->Selected->currentIndex();
    if (idx > 0)
        ui->Selected->setCurrentIndex(idx - 1);
}

void SelectDataFiles::next()
{
    const int idx = ui->Selected->currentIndex();
    // On an empty selector the index is -1 and the count 0, so 0 < 0 fails and nothing happens.
    if (idx + 1 < ui->Selected->count())
        ui->Selected->setCurrentIndex(idx + 1);
}

void SelectDataFiles::select(int idx)
{
    // An index out of range is ignored; setCurrentIndex would take it as a request for no current
    // entry. Selecting the entry already current sends no signal.
    if (idx >= 0 && idx < ui->Selected->count())
        ui->Selected->setCurrentIndex(idx);
}

void SelectDataFiles::setSkip(int skip)
{
    ui->Skip->setText(QString::number(skip));
}

void SelectDataFiles::setCutF(int cutF)
{
    ui->CutFirst->setText(QString::number(cutF));
}

void SelectDataFiles::setCutL(int cutL)
{
    ui->CutLast->setText(QString::number(cutL));
}

void SelectDataFiles::setShowLatest(bool on)
{
    additional->setShowLatest(on);
}

void SelectDataFiles::setEngByName(bool on)
{
    eof->setFromFileName(on);
}

void SelectDataFiles::setEngByCalc(bool on)
{
    eof->setFromFileNum(on);
}

void SelectDataFiles::setEngCalcStart(double start)
{
    eof->setStart(start);
}

void SelectDataFiles::setEngCalcDelta(double delta)
{
    eof->setDelta(delta);
}

void SelectDataFiles::setEngCalcEnd(double end)
{
    eof->setEnd(end);
}

void SelectDataFiles::setEngCalcNum(int num)
{
    eof->setNumOfPoints(num);
}

void SelectDataFiles::setEvenInEng(bool on)
{
    eof->setEvenInEnergy(on);
}

void SelectDataFiles::setEvenInDeg(bool on)
{
    eof->setEvenInAngle(on);
}

void SelectDataFiles::setDispUnit(int idx)
{
    eof->setDisplayUnit(idx);
}

void SelectDataFiles::setEngByNameRegExp(QString pattern)
{
    eof->setPattern(pattern);
}

void SelectDataFiles::setEngByNameFactor(double factor)
{
    eof->setFactor(factor);
}

double SelectDataFiles::expTime() const
{
    return ui->ExpTime->text().toDouble();
}

void SelectDataFiles::setExpTimeMS(double ms, bool ok)
{
    // The field's text is the only store: expTime parses it back, so it returns the value as
    // formatted here.
    ui->ExpTime->setText(sixDigits(ms));
    // White is set explicitly, so that a later call with ok true removes the pink of an earlier
    // one.
    ui->ExpTime->setStyleSheet(ok ? QStringLiteral("background-color: rgb(255, 255, 255);")
                                  : QStringLiteral("background-color: rgb(255, 192, 192);"));
}

void SelectDataFiles::setEngByRef(QString fname)
{
    eof->setRefFile(fname);
}

void SelectDataFiles::darkArea(QRectF area)
{
    additional->darkArea(area);
}
