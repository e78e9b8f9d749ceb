// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/ScriptFile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

bool refuse(const QString &why, const QString &path)
{
    qDebug().noquote() << why + path;
    return false;
}

} // namespace

bool ScriptFile::read(const QString &path, QString &text)
{
    const QString cannotOpen = QStringLiteral("Can't open batch file : ");
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return refuse(cannotOpen, path);
    if (info.isDir())
        return refuse(QStringLiteral("Batch file is a folder, not loaded : "), path);
    // Checked before opening: a pipe would block the open and a device would never end.
    if (!info.isFile() || info.size() > maxBytes) {
        return refuse(QStringLiteral("Batch file is not a regular file or is larger than %1 "
                                     "bytes, not loaded : ")
                          .arg(maxBytes),
            path);
    }
    if (info.size() == 0)
        return refuse(QStringLiteral("Batch file is empty, not loaded : "), path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(cannotOpen, path);
    // What the file holds, up to one byte past the limit, read as it comes: asking for the
    // limit at once would take a buffer of that size for every script, however small.
    QByteArray bytes;
    for (qint64 want = qMin(info.size(), maxBytes) + 1; bytes.size() <= maxBytes;
         want = qMin<qint64>(64 * 1024, maxBytes + 1 - bytes.size())) {
        const QByteArray chunk = file.read(want);
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > maxBytes) {
        return refuse(QStringLiteral("Batch file is not a regular file or is larger than %1 "
                                     "bytes, not loaded : ")
                          .arg(maxBytes),
            path);
    }
    // No script holds a NUL byte; a file that does is an image or some other binary file
    // given by mistake, and its text would be noise.
    if (bytes.contains('\0'))
        return refuse(
            QStringLiteral("Batch file holds NUL bytes (a binary file), not loaded : "), path);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&buffer);
    QString lines;
    QString line;
    while (in.readLineInto(&line)) {
        if (line.size() > maxLineChars) {
            return refuse(QStringLiteral("Batch file has a line longer than %1 characters, not "
                                         "loaded : ")
                              .arg(maxLineChars),
                path);
        }
        lines += line;
        lines += QLatin1Char('\n');
    }
    text = lines;
    return true;
}
