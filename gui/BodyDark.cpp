// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's means against dark current and bad pixels: the dark image, the dark areas
// of the two stacks, the total-I0 spectra, the main error-point list and its switch, the flat
// and dark test images and the dark check of the quality window.
#include "gui/Body.h"

#include "acquisition/Analyzer2.h"
#include "acquisition/DarkCheck.h"
#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/SelectDataFilesAdditionalSetup.h"
#include "acquisition/SelectImgDialog.h"
#include "acquisition/Tiff16Writer.h"
#include "app/NumberFormat.h"
#include "app/ParamList.h"
#include "app/SafeFile.h"
#include "app/Settings.h"
#include "gui/ImgDispA.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

void Body::setUpDark()
{
    darkDialog = std::make_unique<SelectImgDialog>(this);
    darkDialog->setFileMode(QFileDialog::ExistingFile);
    // Modal to the main window, like the stacks' file dialogs.
    darkDialog->setWindowModality(Qt::WindowModal);
    connect(ui->SelectDark, &QPushButton::clicked, darkDialog.get(), &SelectImgDialog::show);
    connect(darkDialog.get(), &QFileDialog::fileSelected, this, &Body::selectedDark);
    connect(ui->ClearDark, &QPushButton::clicked, this, &Body::clearDark);
    connect(ui->DarkExpTime, &QLineEdit::editingFinished, this, &Body::darkExposureEdited);
    connect(i1.panel, &SelectDataFiles::setDarkArea, this, &Body::setI1DarkArea);
    connect(i1.panel, &SelectDataFiles::clearDarkArea, this, &Body::clearI1DarkArea);
    connect(i0.panel, &SelectDataFiles::setDarkArea, this, &Body::setI0DarkArea);
    connect(i0.panel, &SelectDataFiles::clearDarkArea, this, &Body::clearI0DarkArea);
    connect(ui->TotalI0ofI1XAFS, &XafsFileSelect::newFile, this, &Body::newTotalI0ofI1File);
    connect(ui->TotalI0ofI0XAFS, &XafsFileSelect::newFile, this, &Body::newTotalI0ofI0File);
    // Clearing a chooser stops its spectrum from replacing the I0 stack.
    connect(ui->TotalI0ofI1XAFS, &XafsFileSelect::cleared, this, [this] {
        totalI0ofI1 = XafsSpectrum();
        showXafsSpectrum();
    });
    connect(ui->TotalI0ofI0XAFS, &XafsFileSelect::cleared, this,
        [this] { totalI0ofI0 = XafsSpectrum(); });
    connect(ui->SaveFlatDark, &QPushButton::clicked, this, &Body::saveFlatDark);

    analyzer2 = std::make_unique<Analyzer2>();
    connect(ui->ShowAnalyzer2, &QPushButton::clicked, analyzer2.get(), &Analyzer2::show);
    connect(analyzer2.get(), &Analyzer2::startCollectQInfo, this, &Body::startCollectQInfo);
    connect(analyzer2.get(), &Analyzer2::askedDarkCheck, this, &Body::darkCheck);
    connect(analyzer2.get(), &Analyzer2::useErrPMaskToggled, this, &Body::useErrPMaskToggled);

    // The main bad-pixel list: while it is on, TIFF frames are corrected as they are read.
    // The stacks' own lists are read by their panels and stay off until the user turns them on.
    ParamList &params = globalParams();
    ErrPoints &errPs = mainErrPoints();
    const bool listRead = params.containsNoCase(QStringLiteral("ErrPoints"))
        && errPs.read(params.valueNoCase(QStringLiteral("ErrPoints")));
    analyzer2->setUseErrPMaskEnabled(listRead);
    // Without an entry the switch is left alone: the list is off from the start, and another
    // window of the process (a test's) may have its own list on.
    if (listRead) {
        errPs.setEnabled(analyzer2->useErrPMask());
        analyzer2->setErrPMaskFileName(errPs.fileName());
        qDebug().noquote() << QStringLiteral("Error points: %1 from %2, switched on")
                                  .arg(errPs.points().size())
                                  .arg(errPs.fileName());
    }
}

void Body::selectedDark(QString fname)
{
    clearDark();
    if (std::unique_ptr<TiffData> frame = readDarkFile(fname, nullptr))
        useDark(std::move(frame), fname);
}

std::unique_ptr<TiffData> Body::readDarkFile(const QString &fname, QString *why) const
{
    auto frame = std::make_unique<TiffData>();
    if (!frame->readFile(fname)) {
        if (why)
            *why = QStringLiteral("no image read from %1").arg(fname);
        return nullptr;
    }
    // Subtracting a frame of another size would take pixels of other places; the frames
    // decide, since they are what is measured.
    if (imgWidth > 0 && (frame->width != imgWidth || frame->height != imgHeight)) {
        qDebug().noquote() << QStringLiteral("Dark image %1 not used: it is %2 x %3, the I1 "
                                             "images are %4 x %5")
                                  .arg(fname)
                                  .arg(frame->width)
                                  .arg(frame->height)
                                  .arg(imgWidth)
                                  .arg(imgHeight);
        if (why)
            *why = QStringLiteral("%1 is %2 x %3, the I1 images are %4 x %5")
                       .arg(fname)
                       .arg(frame->width)
                       .arg(frame->height)
                       .arg(imgWidth)
                       .arg(imgHeight);
        return nullptr;
    }
    return frame;
}

void Body::useDark(std::unique_ptr<TiffData> frame, const QString &fname)
{
    if (frame->exposureTime == 0)
        qDebug().noquote() << QStringLiteral("Dark image %1 has exposure time 0: it is "
                                             "subtracted without scaling")
                                  .arg(fname);
    // The calibration's tasks may be reading the dark frame about to go.
    if (dark)
        stopCalibration(QStringLiteral("run stopped: the dark image was replaced"));
    dark = std::move(frame);
    qDebug().noquote() << QStringLiteral("Dark image %1: %2 x %3, exposure %4 ms")
                              .arg(fname)
                              .arg(dark->width)
                              .arg(dark->height)
                              .arg(sixDigits(dark->exposureTime));
    ui->DarkFileName->setText(QFileInfo(fname).fileName());
    ui->DarkExpTime->setText(sixDigits(dark->exposureTime));
    showXafsSpectrum();
}

void Body::darkExposureEdited()
{
    if (dark && ui->DarkExpTime->text().toDouble() == 0)
        qDebug() << "Dark exposure time 0: the dark image is subtracted without scaling";
    showXafsSpectrum();
}

void Body::clearDark()
{
    ui->DarkFileName->clear();
    if (!dark)
        return;
    // A run's snapshot points at the dark frame: the run ends, and the frame stays until the
    // batches in flight have answered.
    const QString why = QStringLiteral("run stopped: the dark image was cleared");
    if (analysisRunning)
        endRun(why);
    stopCalibration(why);
    if (runPacer.inFlight() > 0)
        retiredFrames.append(dark.release());
    else
        dark.reset();
    showXafsSpectrum();
}

void Body::setDarkArea(DarkArea &area, const Stack &stack)
{
    ImgDispA *d = ui->dispA;
    const QRectF a = d->selectedArea();
    area.set(a);
    stack.panel->darkArea(a);
    d->resetSelectedArea();
    area.update(stack.frames, dark.get());
    d->update();
}

void Body::setI0DarkArea()
{
    setDarkArea(i0DarkA, i0);
}

void Body::setI1DarkArea()
{
    setDarkArea(i1DarkA, i1);
}

void Body::updateI0DarkArea()
{
    i0DarkA.update(i0.frames, dark.get());
}

void Body::updateI1DarkArea()
{
    i1DarkA.update(i1.frames, dark.get());
}

void Body::clearI0DarkArea()
{
    i0DarkA.clear();
    ui->dispA->update();
}

void Body::clearI1DarkArea()
{
    i1DarkA.clear();
    ui->dispA->update();
}

void Body::drawDarkAreas(QPainter *p) const
{
    const ChCoord &c = ui->dispA->coord();
    auto draw = [&](const DarkArea &area, const QColor &colour) {
        if (!area.isSet())
            return;
        const QRectF a = area.area();
        p->setPen(colour);
        p->drawRect(QRectF(c.realToScreenX(a.x()), c.realToScreenY(a.y()),
            c.realToScreenW(a.width()) - 1, c.realToScreenH(a.height()) - 1));
    };
    draw(i0DarkA, QColor(192, 255, 192));
    draw(i1DarkA, QColor(255, 192, 192));
}

void Body::showDarkValue(int x, int y)
{
    if (dark)
        ui->DarkValue->setText(groupedDigits(dark->value(x, y), 6));
}

void Body::newTotalI0ofI1File(QString fname)
{
    readTotalI0(fname, totalI0ofI1);
    showXafsSpectrum();
}

void Body::newTotalI0ofI0File(QString fname)
{
    readTotalI0(fname, totalI0ofI0);
}

void Body::readTotalI0(const QString &fname, XafsSpectrum &into)
{
    XafsSpectrum read;
    if (!read.readDataFile(fname)) {
        qDebug().noquote() << QStringLiteral("Total I0 not read from %1").arg(fname);
        into = XafsSpectrum();
        return;
    }
    into = read;
    qDebug().noquote() << QStringLiteral("Total I0 from %1: %2 points").arg(fname).arg(into.size());
    for (int i = 0; i < into.i0.size(); ++i)
        qDebug().noquote() << QStringLiteral("%1\t%2\t%3")
                                  .arg(i)
                                  .arg(sixDigits(into.i0.xAt(i)), sixDigits(into.i0.yAt(i)));
}

bool Body::saveFlatDark()
{
    if (imgWidth <= 0 || imgHeight <= 0) {
        qDebug() << "Save Flat Dark: no I1 image gives the size; nothing written";
        return false;
    }
    const QDir here = QDir::current();
    SafeFile flat(here.filePath(QStringLiteral("flat.dat")));
    SafeFile dark(here.filePath(QStringLiteral("dark.dat")));
    const auto fill = [this](SafeFile &f, quint16 value) {
        const QByteArray bytes = constantTiff16Bytes(f.path(), imgWidth, imgHeight, value);
        if (bytes.isEmpty())
            f.fail(QStringLiteral("no TIFF of %1 x %2 pixels made").arg(imgWidth).arg(imgHeight));
        return f.open() && f.write(bytes);
    };
    // A pair that belongs together: an earlier pair stays whole unless both were written.
    if (fill(flat, 1))
        fill(dark, 0);
    QString why;
    if (SafeFile::commitAll({ &flat, &dark }, &why))
        return true;
    refuse(QStringLiteral("nothing saved as flat.dat and dark.dat: %1").arg(why));
    return false;
}

bool Body::darkCheck()
{
    if (i1.frames.isEmpty())
        return false;
    DarkCheck::Settings s;
    s.threshold = analyzer2->darkThreshold();
    s.histogramMax = analyzer2->histogramMax();
    s.bins = analyzer2->histogramBins();
    const DarkCheck::Result r = DarkCheck::run(i1.frames, s);
    qDebug().noquote() << QStringLiteral("Dark check: %1 points above %2 in all %3 frames")
                              .arg(r.points.size())
                              .arg(sixDigits(s.threshold))
                              .arg(i1.frames.size());
    QString why;
    if (DarkCheck::writeFiles(QDir::currentPath(), r, s, mainErrPoints(), &why))
        return true;
    refuse(QStringLiteral("nothing saved as the dark-check tables: %1").arg(why));
    return false;
}

void Body::useErrPMaskToggled(bool f)
{
    mainErrPoints().setEnabled(f);
}

bool Body::loadErrPoints(const QString &fname, QString *why)
{
    if (i1.loader->isBusy() || i0.loader->isBusy()) {
        *why = QStringLiteral("a stack is loading: the list would change in the middle of it");
        return false;
    }
    ErrPoints read;
    if (!read.read(fname)) {
        *why = QStringLiteral("no bad-pixel list read from %1").arg(fname);
        return false;
    }
    ErrPoints &main = mainErrPoints();
    main.copyFrom(read);
    analyzer2->setUseErrPMaskEnabled(true);
    analyzer2->setUseErrPMaskChecked(true);
    main.setEnabled(analyzer2->useErrPMask());
    analyzer2->setErrPMaskFileName(main.fileName());
    // The readers correct a stack's frames with its panel's copy of the list while the main
    // switch is on, as after an "ErrPoints" entry.
    for (Stack *stack : { &i1, &i0 })
        stack->panel->additionalSetup()->errPsDefSelected(fname);
    qDebug().noquote() << QStringLiteral("Error points: %1 from %2, switched on")
                              .arg(main.points().size())
                              .arg(main.fileName());
    return true;
}

bool Body::useErrPoints(bool f, QString *why)
{
    if (i1.loader->isBusy() || i0.loader->isBusy()) {
        *why = QStringLiteral("a stack is loading: the switch would change in the middle of it");
        return false;
    }
    // Greyed, the box switches nothing on: no list has been read.
    const QCheckBox *box = analyzer2->findChild<QCheckBox *>(QStringLiteral("UseErrPMask"));
    if (f && !(box && box->isEnabled())) {
        *why = QStringLiteral("no bad-pixel list has been read");
        return false;
    }
    analyzer2->setUseErrPMaskChecked(f);
    mainErrPoints().setEnabled(analyzer2->useErrPMask());
    return true;
}
