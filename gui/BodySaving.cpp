// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's saves of pictures and of result maps.
#include "gui/Body.h"

#include "acquisition/Tiff16Writer.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "app/FileNames.h"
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
#include <QSaveFile>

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

// Writes the picture all or nothing: an earlier file of that name stays unless the new one
// was written completely.
bool writePicture(const QImage &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote()
            << QStringLiteral("Can't write picture %1 : %2").arg(path, file.errorString());
        return false;
    }
    QImageWriter writer(&file, pictureFormat(path));
    if (!writer.write(image)) {
        qDebug().noquote()
            << QStringLiteral("Can't write picture %1 : %2").arg(path, writer.errorString());
        return false;
    }
    if (!file.commit()) {
        qDebug().noquote()
            << QStringLiteral("Can't write picture %1 : %2").arg(path, file.errorString());
        return false;
    }
    return true;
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
    // The bar goes with the picture: its labels are those of the image saved.
    syncColourBarLabels();
    if (!writePicture(image, fname))
        return false;
    writePicture(ui->CBar->barPixmap().toImage(), bar);
    return true;
}

void Body::saveImage(QString fname)
{
    savePictures(fname);
}

void Body::saveImageWNum(QString fname, QString num)
{
    saveImage(withNumber(fname, num));
}

QString Body::unsavableMap(const QString &path, const Analyzed2DRes *map) const
{
    QString why = unwritableFile(path);
    if (!why.isEmpty())
        return why;
    // A file the user protected stays, even for a program that could replace it (as root).
    const QFileInfo info(path);
    const auto writeBits
        = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (info.exists() && !(info.permissions() & writeBits))
        return QStringLiteral("%1 is read-only").arg(path);
    if (!map)
        return QStringLiteral("no map selected");
    if (!map->holdsData())
        return QStringLiteral("map %1 holds no values").arg(map->name);
    return QString();
}

bool Body::saveAllImages(QString fname)
{
    int written = 0;
    int candidates = 0;
    for (int a = 0; a < LCFReference::mapCount; ++a) {
        for (int i = 0; i < analyzer->refCount(); ++i) {
            const LCFReference *row = analyzer->ref(i);
            const XafsFileSelect *file = row->fileSelect();
            Analyzed2DRes *map = row->map(a);
            if (!file->isUsed() || !file->fileChosen || !map || !map->hasImg)
                continue;
            ++candidates;
            const QString path = fname.isEmpty()
                ? QString()
                : withNumber(fname, QStringLiteral("%1-%2").arg(i).arg(a));
            const QString why = unwritable(path);
            if (!why.isEmpty())
                nothingSaved(path, why);
            else if (writePicture(*map->img(), path))
                ++written;
        }
    }
    if (candidates == 0)
        nothingSaved(fname, QStringLiteral("no used reference row with a file has a map image"));
    return written > 0;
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
    writePicture(ui->CBar->barPixmap().toImage(), bar);
    return written;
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
    const std::unique_ptr<quint16[]> values(map->tiffDataForSave(saveDataCfg->tiffScaleFixed(),
        saveDataCfg->tiffScaleMin(), saveDataCfg->tiffScaleMax(), asAnalyzed));
    const int width = asAnalyzed ? map->grid.columns() : map->grid.imgW;
    const int height = asAnalyzed ? map->grid.rows() : map->grid.imgH;
    if (!values || qint64(map->count) != qint64(width) * height) {
        nothingSaved(path,
            QStringLiteral("map %1 gave no %2 x %3 values").arg(map->name).arg(width).arg(height));
        return false;
    }
    // writeTiff16 builds the file in memory and saves it through QSaveFile (a temporary file
    // in the same folder, renamed when complete), so a failure keeps an earlier file whole.
    return writeTiff16(path, width, height, values.get());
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
