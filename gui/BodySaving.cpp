// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's saves of pictures, of result maps and of the spectrum of every box.
#include "gui/Body.h"

#include "acquisition/Tiff16Writer.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "app/FileNames.h"
#include "app/NumberFormat.h"
#include "app/SafeFile.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EShiftMapDialog.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"
#include "gui/SaveDataCfg.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

// The picture format a file name's suffix names; empty when it names none.
QByteArray pictureFormat(const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    return QImageWriter::supportedImageFormats().contains(format) ? format : QByteArray();
}

// Why no file can be written to path whatever its format, or empty when it can be tried.
QString unwritableFile(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name");
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return QStringLiteral("folder %1 does not exist").arg(info.absolutePath());
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    return QString();
}

// Why no picture can be written to path, or empty when it can be tried.
QString unwritable(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name");
    if (pictureFormat(path).isEmpty())
        return QStringLiteral("no picture format for the suffix of %1").arg(path);
    return unwritableFile(path);
}

// As unwritableFile, and a file the user protected stays, even for a program that could
// replace it (as root).
QString unreplaceable(const QString &path)
{
    const QString why = unwritableFile(path);
    if (!why.isEmpty())
        return why;
    const QFileInfo info(path);
    const auto writeBits
        = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !(info.permissions() & writeBits))
        return QStringLiteral("%1 is read-only").arg(path);
    return QString();
}

void nothingSaved(const QString &path, const QString &why)
{
    qDebug().noquote() << QStringLiteral("Nothing saved as %1: %2").arg(path, why);
}

// folder/<complete base name>-<ext>.<suffix>: a map file's suffix names what it holds, not
// what the user typed. Empty for an empty name.
QString mapPath(const QString &fname, int ext, const QString &suffix)
{
    if (fname.isEmpty())
        return QString();
    const QFileInfo info(fname);
    return QStringLiteral("%1/%2-%3.%4")
        .arg(info.absolutePath(), info.completeBaseName(), QString::number(ext), suffix);
}

// Writes the picture into the file, which is committed by the caller.
bool putPicture(SafeFile &file, const QImage &image)
{
    if (!file.open())
        return false;
    QImageWriter writer(file.device(), pictureFormat(file.path()));
    if (!writer.write(image)) {
        file.fail(writer.errorString());
        return false;
    }
    return true;
}

// Writes the picture all or nothing: an earlier file of that name stays unless the new one
// was written completely.
bool writePicture(const QImage &image, const QString &path)
{
    SafeFile file(path);
    return putPicture(file, image) && file.commit();
}

} // namespace

void Body::syncColourBarLabels()
{
    const ImgDispA *d = ui->dispA;
    const TiffData *frame = frameOnScreen();
    const BarLabels &l = barLabels;
    const bool sameDisplay = l.set && l.frame == frame && l.image == d->displayImage()
        && l.view == d->viewWindow() && l.overlay == d->isOverlayerShown();
    ColorScale *scale = ui->CBar->scale();
    if (sameDisplay) {
        scale->setScaleRange(l.min, l.max);
        return;
    }
    barLabels.set = false;
    // The labels the display's next repaint would write.
    if (d->isOverlayerShown()) {
        if (const Analyzed2DRes *map = d->overlayMap())
            scale->setScaleRange(map->displayMin(), map->displayMax());
    } else if (frame) {
        scale->setScaleRange(frame->minValue, frame->maxValue);
    }
}

bool Body::savePictures(const QString &fname)
{
    const QString bar = fname.isEmpty() ? QString() : withNumber(fname, QStringLiteral("cBar"));
    QString why = unwritable(fname);
    if (why.isEmpty())
        why = unwritable(bar);
    const QImage image = ui->dispA->visibleImage();
    if (why.isEmpty() && image.isNull())
        why = QStringLiteral("no image shown");
    if (!why.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Nothing saved as %1: %2").arg(fname, why);
        return false;
    }
    // The bar goes with the picture: its labels are those of the image saved, and the two
    // are replaced together or not at all.
    syncColourBarLabels();
    SafeFile picture(fname);
    SafeFile barFile(bar);
    if (putPicture(picture, image))
        putPicture(barFile, ui->CBar->barPixmap().toImage());
    return SafeFile::commitAll({ &picture, &barFile });
}

void Body::saveImage(QString fname)
{
    savePictures(fname);
}

void Body::showSaveImageDialog()
{
    if (!saveImageDlg) {
        saveImageDlg = std::make_unique<EShiftMapDialog>(QFileDialog::AcceptSave, this);
        // PNG first, then every other format this Qt writes; a name without a suffix is a PNG.
        QStringList others;
        for (const QByteArray &format : QImageWriter::supportedImageFormats()) {
            if (format != "png")
                others.append(QStringLiteral("*.%1").arg(QString::fromLatin1(format)));
        }
        QStringList filters { tr("Image File (*.png)") };
        if (!others.isEmpty())
            filters.append(tr("Other Pictures (%1)").arg(others.join(QLatin1Char(' '))));
        filters.append(tr("Any Files (* *.*)"));
        saveImageDlg->setNameFilters(filters);
        saveImageDlg->setDefaultSuffix(QStringLiteral("png"));
        connect(saveImageDlg.get(), &QFileDialog::fileSelected, this, &Body::saveImage);
    }
    saveImageDlg->show();
}

void Body::saveImageWNum(QString fname, QString num)
{
    saveImage(withNumber(fname, num));
}

QString Body::unsavableMap(const QString &path, const Analyzed2DRes *map) const
{
    const QString why = unreplaceable(path);
    if (!why.isEmpty())
        return why;
    if (!map)
        return QStringLiteral("no map selected");
    if (!map->holdsData())
        return QStringLiteral("map %1 holds no values").arg(map->name);
    return QString();
}

bool Body::saveAllImages(QString fname)
{
    // The maps of one run are saved together: an earlier set stays whole unless every picture
    // was written.
    std::vector<std::unique_ptr<SafeFile>> files;
    bool ok = true;
    for (int a = 0; a < LCFReference::mapCount && ok; ++a) {
        for (int i = 0; i < analyzer->refCount() && ok; ++i) {
            const LCFReference *row = analyzer->ref(i);
            const XafsFileSelect *file = row->fileSelect();
            Analyzed2DRes *map = row->map(a);
            if (!file->isUsed() || !file->fileChosen || !map || !map->hasImg)
                continue;
            const QString path = fname.isEmpty()
                ? QString()
                : withNumber(fname, QStringLiteral("%1-%2").arg(i).arg(a));
            files.push_back(std::make_unique<SafeFile>(path));
            const QString why = unwritable(path);
            if (!why.isEmpty())
                files.back()->fail(why);
            ok = putPicture(*files.back(), *map->img());
        }
    }
    if (files.empty()) {
        nothingSaved(fname, QStringLiteral("no used reference row with a file has a map image"));
        return false;
    }
    std::vector<SafeFile *> set;
    for (const auto &f : files)
        set.push_back(f.get());
    return SafeFile::commitAll(set);
}

void Body::showSaveDataDialog()
{
    if (!saveDataDlg) {
        saveDataDlg = std::make_unique<EShiftMapDialog>(QFileDialog::AcceptSave, this);
        connect(saveDataDlg.get(), &QFileDialog::fileSelected, this, &Body::saveData);
    }
    // The filters follow the configuration, which may have changed since the last opening.
    if (saveDataCfg->saveAsTiff())
        saveDataDlg->setNameFilters({ tr("Tiff File (*.tif)"), tr("Any Files (* *.*)") });
    else
        saveDataDlg->setNameFilters({ tr("Data File (*.dat)"), tr("Any Files (* *.*)") });
    saveDataDlg->show();
}

bool Body::saveData(QString fname)
{
    const int k = qMax(analyzer->firstShownRef(), 0);
    if (!saveDataCfg->saveAsTiff()) {
        qDebug() << "selected text";
        return saveDataAsText(fname, k);
    }
    qDebug() << "selected tiff";
    const bool written = saveDataAsTiff(fname, k);
    // The bar's own number is written after the map's, hence "-k--cBar".
    const QString bar = fname.isEmpty()
        ? QString()
        : withNumber(withNumber(fname, QString::number(k)), QStringLiteral("-cBar"));
    const QString why = unwritable(bar);
    if (!why.isEmpty()) {
        nothingSaved(bar, why);
        return written;
    }
    syncColourBarLabels();
    return writePicture(ui->CBar->barPixmap().toImage(), bar) && written;
}

bool Body::saveDataAsTiff(QString fname, int ext)
{
    const QString path = mapPath(fname, ext, QStringLiteral("tif"));
    qDebug() << "saveDataAsTiff";
    Analyzed2DRes *map = analyzer->selectedMap();
    QString why = unsavableMap(path, map);
    if (!why.isEmpty()) {
        nothingSaved(path, why);
        return false;
    }
    const bool asAnalyzed = saveDataCfg->tiffAsAnalyzed();
    const int width = asAnalyzed ? map->grid.columns() : map->grid.imgW;
    const int height = asAnalyzed ? map->grid.rows() : map->grid.imgH;
    const auto noValues = [&] {
        nothingSaved(path,
            QStringLiteral("map %1 gave no %2 x %3 values").arg(map->name).arg(width).arg(height));
        return false;
    };
    // Both writers build the file in memory and save it through SafeFile (a temporary file in
    // the same folder, renamed when complete), so a failure keeps an earlier file whole.
    if (saveDataCfg->tiffFloat()) {
        const std::unique_ptr<float[]> values = map->floatDataForSave(asAnalyzed);
        if (!values || qint64(map->count) != qint64(width) * height)
            return noValues();
        if (!writeTiffFloat(
                path, width, height, values.get(), map->tiffDescription(asAnalyzed, true), &why)) {
            nothingSaved(path, why);
            return false;
        }
        return true;
    }
    const bool fixed = saveDataCfg->tiffScaleFixed();
    const double lo = saveDataCfg->tiffScaleMin();
    const double hi = saveDataCfg->tiffScaleMax();
    const std::unique_ptr<quint16[]> values(map->tiffDataForSave(fixed, lo, hi, asAnalyzed));
    if (!values || qint64(map->count) != qint64(width) * height)
        return noValues();
    if (!writeTiff16(path, width, height, values.get(),
            map->tiffDescription(asAnalyzed, false, fixed, lo, hi), &why)) {
        nothingSaved(path, why);
        return false;
    }
    return true;
}

bool Body::saveDataAsText(QString fname, int ext)
{
    const QString path = mapPath(fname, ext, QStringLiteral("dat"));
    const Analyzed2DRes *map = analyzer->selectedMap();
    const QString why = unsavableMap(path, map);
    if (!why.isEmpty()) {
        nothingSaved(path, why);
        return false;
    }
    return map->saveAsText(path, saveDataCfg->textAsCSV(), saveDataCfg->textAsXYVal());
}

void Body::showSaveSpectraDialog()
{
    if (!saveSpectraDlg) {
        saveSpectraDlg = std::make_unique<EShiftMapDialog>(QFileDialog::AcceptSave, this);
        saveSpectraDlg->setNameFilters({ tr("XAFS Spectra (*.dat)"), tr("Any Files (* *.*)") });
        connect(saveSpectraDlg.get(), &QFileDialog::fileSelected, this, &Body::saveEachSpectrum);
    }
    saveSpectraDlg->show();
}

bool Body::saveEachSpectrum(QString fname)
{
    // The radio buttons are exclusive, so one file is written.
    bool written = false;
    if (ui->SaveAsNormalizedXAFS->isChecked())
        written = saveEachNormalizedXafsSpectrum(fname) || written;
    if (ui->SaveAsRawXAFS->isChecked())
        written = saveEachRawXafsSpectrum(fname) || written;
    if (ui->SaveAsRaw->isChecked())
        written = saveEachRawSpectrum(fname) || written;
    return written;
}

bool Body::saveEachNormalizedXafsSpectrum(QString fname)
{
    return saveSpectraSeries(fname, SeriesKind::NormalizedXafs);
}

bool Body::saveEachRawXafsSpectrum(QString fname)
{
    return saveSpectraSeries(fname, SeriesKind::RawXafs);
}

bool Body::saveEachRawSpectrum(QString fname)
{
    return saveSpectraSeries(fname, SeriesKind::Raw);
}

bool Body::saveSpectraSeries(const QString &fname, SeriesKind kind)
{
    const QString path = fname.isEmpty() ? QString() : withSuffix(fname, QStringLiteral("dat"));
    AnalyzeCond grid;
    bool ok = false;
    askAnalyzeCond(grid, ok);
    QString why
        = ok ? runObstacle(RunUse::SpectraSeries, grid) : QStringLiteral("no I1 frames loaded");
    if (ok && !why.isEmpty())
        refuse(why);
    if (why.isEmpty())
        why = unreplaceable(path);
    if (!why.isEmpty()) {
        nothingSaved(path, why);
        return false;
    }
    // Written to a temporary file beside the target and renamed when complete, so that a
    // save that fails half way keeps an earlier file whole.
    SafeFile file(path);
    if (!file.open())
        return false;
    // In the order of SeriesKind.
    static const char *const titles[]
        = { "Normalized Xafs Spectra", "Raw Xafs Spectra", "Raw Spectra" };
    QTextStream out(file.device());
    out << "# Pellucidor Save " << titles[int(kind)] << " 1.0\n"
        << "# X-Range (x0, x1), steps : " << grid.x0 << ' ' << grid.x1 << ' ' << grid.columns()
        << '\n'
        << "# Y-Range (y0, y1), steps : " << grid.y0 << ' ' << grid.y1 << ' ' << grid.rows() << '\n'
        << "# Full Width, Height      : " << grid.imgW << ' ' << grid.imgH << '\n'
        << "# Bin Half Width, Height  : " << grid.hw << ' ' << grid.hh << '\n'
        << "# Step dX, dY             : " << grid.dx << ' ' << grid.dy << '\n'
        << "# End of Header\n";

    // The fields cannot change while the file is written: the event loop does not run.
    const int hw = ui->HWidth->text().toInt();
    const int vw = ui->VWidth->text().toInt();
    const int lineType = calibCtrl->targetLineType();
    const SuggestElm suggest = suggestion();
    // One line per box with a pixel in the image; the boxes wholly outside have no spectrum
    // and are left out, however many the header's grid has.
    grid.reset();
    do {
        if (grid.newRow) {
            // A file that cannot take more (a full disk) is not worth the spectra of the rest.
            if (out.status() != QTextStream::Ok)
                break;
            // An area of no height has its one row at its top.
            const double progress
                = grid.y1 != grid.y0 ? 100.0 * (grid.cy - grid.y0) / (grid.y1 - grid.y0) : 0.0;
            qDebug() << "Save Xafs Spectra : Progress" << progress;
        }
        out << grid.cx << ' ' << grid.cy;
        if (kind == SeriesKind::Raw) {
            const Spectrum s = rawSpectrumAt(grid.cx, grid.cy, hw, vw);
            for (int i = 0; i < s.size(); ++i)
                out << ' ' << sixDigits(s.xAt(i)) << ' ' << sixDigits(s.yAt(i));
        } else {
            const double dE = shiftAt(grid.cx, grid.cy);
            out << ' ' << sixDigits(dE);
            const Spectrum s = spectrumAt(grid.cx, grid.cy, hw, vw);
            if (kind == SeriesKind::RawXafs) {
                for (int i = 0; i < s.size(); ++i)
                    out << ' ' << sixDigits(s.xAt(i)) << ' ' << sixDigits(s.yAt(i));
            } else {
                const XafsSpectrum t(s, QStringLiteral("Body-SaveEach"), lineType, dE, suggest);
                const Spectrum &norm = t.doubleNormalizedPostBase;
                for (int i = 0; i < t.size(); ++i)
                    out << ' ' << sixDigits(t.xAt(i)) << ' '
                        << sixDigits(i < norm.size() ? norm.yAt(i) : 0.0);
            }
        }
        out << '\n';
    } while (grid.next());

    return file.commit(out);
}
