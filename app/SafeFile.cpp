// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SafeFile.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

SafeFile::SafeFile(const QString &path)
    : target(path)
{ }

// QSaveFile removes a temporary file that was not committed.
SafeFile::~SafeFile() = default;

bool SafeFile::open()
{
    if (failed())
        return false;
    if (target.isEmpty()) {
        fail(QStringLiteral("no file name"));
        return false;
    }
    const QFileInfo info(target);
    if (!info.absoluteDir().exists()) {
        fail(QStringLiteral("folder %1 does not exist").arg(info.absolutePath()));
        return false;
    }
    if (info.isDir()) {
        fail(QStringLiteral("%1 is a folder").arg(target));
        return false;
    }
    file = std::make_unique<QSaveFile>(target);
    // Unbuffered, every write reaches the temporary file at once, so that a failure shows in
    // the write that made it and stays recorded in the QSaveFile.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(file->errorString());
        return false;
    }
    return true;
}

QIODevice *SafeFile::device()
{
    return file.get();
}

bool SafeFile::write(const QByteArray &bytes)
{
    if (failed() || !file || !file->isOpen())
        return false;
    if (file->write(bytes) != bytes.size()) {
        fail(file->errorString());
        return false;
    }
    return true;
}

void SafeFile::fail(const QString &reason)
{
    // A committed file is saved; nothing can take that back.
    if (failed() || committed)
        return;
    // A writer that gave up because the file refused its bytes tells less than the file.
    if (file && file->isOpen() && file->error() != QFileDevice::NoError)
        why = file->errorString();
    else
        why = reason.isEmpty() ? QStringLiteral("write failed") : reason;
    qDebug().noquote() << QStringLiteral("Nothing saved as %1: %2").arg(target, why);
    // The object stays (a stream may still hold it); the temporary file goes with it.
    if (file && file->isOpen())
        file->cancelWriting();
}

bool SafeFile::complete()
{
    if (failed())
        return false;
    if (committed)
        return true;
    if (!file || !file->isOpen()) {
        fail(QStringLiteral("the file was not opened"));
        return false;
    }
    if (completed)
        return true;
    if (!file->flush() || file->error() != QFileDevice::NoError) {
        fail(file->errorString());
        return false;
    }
#ifdef Q_OS_UNIX
    // Some file systems report a full disk or a lost write only when the data go to the disk.
    // A file system that cannot sync is no failure.
    const int fd = file->handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP) {
        fail(qt_error_string(errno));
        return false;
    }
#endif
    completed = true;
    return true;
}

bool SafeFile::commit()
{
    if (!complete())
        return false;
    if (committed)
        return true;
    if (!file->commit()) {
        const QString reason = file->errorString();
        fail(reason.isEmpty() || file->error() == QFileDevice::NoError
                ? QStringLiteral("the temporary file could not replace it")
                : reason);
        return false;
    }
    // The closed QSaveFile stays: a stream may still point at it.
    committed = true;
    return true;
}

bool SafeFile::commit(QTextStream &out)
{
    out.flush();
    if (out.status() != QTextStream::Ok) {
        fail(file && file->error() != QFileDevice::NoError
                ? file->errorString()
                : QStringLiteral("the text could not be written"));
    }
    return commit();
}

bool SafeFile::writeWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    SafeFile f(path);
    const bool ok = f.open() && f.write(bytes) && f.commit();
    if (!ok && why)
        *why = f.reason();
    return ok;
}

bool SafeFile::commitAll(const std::vector<SafeFile *> &files, QString *why)
{
    const SafeFile *broken = nullptr;
    for (SafeFile *f : files) {
        if (!f->complete()) {
            broken = f;
            break;
        }
    }
    for (SafeFile *f : files) {
        if (broken) {
            f->fail(QStringLiteral("%1 could not be saved with it").arg(broken->path()));
            continue;
        }
        if (!f->commit())
            broken = f;
    }
    if (broken && why)
        *why = broken->reason();
    return !broken;
}
