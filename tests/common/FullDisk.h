// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs mounted on a fresh folder, for saves into a full file system: files made
// before fill() stay readable, and no new byte fits afterwards. Mounting needs root (and the
// right to mount, which a container may withhold); a test skips when mount() says why not.
class FullDisk
{
public:
    FullDisk() = default;
    ~FullDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // False with the reason when no file system can be mounted here.
    bool mount(QString *why)
    {
        if (::geteuid() != 0) {
            *why = QStringLiteral("mounting a small tmpfs needs root");
            return false;
        }
        if (!dir.isValid()
            || ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                   "size=256k,mode=0755")
                != 0) {
            *why = QStringLiteral("no tmpfs mounted: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        mounted = true;
        return true;
    }

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

    // Writes the file with the content: the earlier file that a save must keep.
    bool put(const QString &name, const QByteArray &content) const
    {
        QFile f(filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.flush();
    }

    // Fills the file system up to its last byte with the file "filler".
    bool fill() const
    {
        const int fd = ::open(
            QFile::encodeName(filePath(filler)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        static const char zeros[65536] = {};
        for (size_t chunk = sizeof zeros; chunk > 0; chunk /= 2) {
            while (::write(fd, zeros, chunk) == ssize_t(chunk)) { }
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

    // The files of the file system, the filler not counted, by name.
    QStringList files() const
    {
        QStringList names = QDir(path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(filler);
        return names;
    }

private:
    inline static const QString filler = QStringLiteral("filler");
    QTemporaryDir dir;
    bool mounted = false;
};
