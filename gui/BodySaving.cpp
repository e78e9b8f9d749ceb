// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's saves of pictures.
#include "gui/Body.h"

#include "app/FileNames.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"

#include "ui_Body.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

// Writes the picture in the format its suffix names, all or nothing.
bool savePicture(const QImage &image, const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        qDebug().noquote()
            << QStringLiteral("No picture format for the suffix of %1, nothing saved").arg(path);
        return false;
    }
    if (image.isNull()) {
        qDebug().noquote() << QStringLiteral("No image to save as %1").arg(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote()
            << QStringLiteral("Can't write picture %1 : %2").arg(path, file.errorString());
        return false;
    }
    QImageWriter writer(&file, format);
    if (!writer.write(image) || !file.commit()) {
        qDebug().noquote()
            << QStringLiteral("Can't write picture %1 : %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

} // namespace

void Body::saveImage(QString fname)
{
    savePicture(ui->dispA->visibleImage(), fname);
    savePicture(ui->CBar->barPixmap().toImage(), withNumber(fname, QStringLiteral("cBar")));
}

void Body::saveImageWNum(QString fname, QString num)
{
    saveImage(withNumber(fname, num));
}
