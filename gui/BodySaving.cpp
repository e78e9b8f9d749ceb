// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's saves of pictures.
#include "gui/Body.h"

#include "analysis/Analyzed2DRes.h"
#include "app/FileNames.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"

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

// Why nothing can be written to path, or empty when it can be tried.
QString unwritable(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name");
    if (pictureFormat(path).isEmpty())
        return QStringLiteral("no picture format for the suffix of %1").arg(path);
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return QStringLiteral("folder %1 does not exist").arg(info.absolutePath());
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    return QString();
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
