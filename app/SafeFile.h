// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <vector>

class QByteArray;
class QIODevice;
class QSaveFile;
class QTextStream;

// A file that replaces its target only when it was written completely. The bytes go to a
// temporary file beside the target; every write, the flush and the sync to the disk are
// checked, and only then is the temporary file renamed over the target. On any failure (a
// full disk, a missing folder, a writer that gave up) the temporary file is dropped, an
// earlier file of that name stays byte for byte, and the debug log gets one line
// "Nothing saved as <path>: <reason>" naming the reason, e.g. "No space left on device".
//
// QSaveFile alone is not enough: its commit() renames the temporary file even when the last
// flush failed, which turns a save into a full disk into an empty file and a success.
class SafeFile
{
public:
    explicit SafeFile(const QString &path);
    // An uncommitted file is dropped; the target stays as it was.
    ~SafeFile();
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // Makes the temporary file beside the target. False when there is no name, the folder is
    // missing, the name is a folder or no file can be made there.
    bool open();
    // Where streaming writers (QTextStream, QImageWriter) write, after a successful open.
    QIODevice *device();
    bool write(const QByteArray &bytes);
    // Tells of a failure only the writer sees (a stream's status, an encoder's error); the
    // file is then not committed. When the file itself refused bytes, its reason is kept.
    void fail(const QString &why);

    // Flushes, syncs and checks every write; the target is not touched yet. True when the
    // temporary file holds every byte.
    bool complete();
    // complete(), then the temporary file replaces the target.
    bool commit();
    // For a text stream on device(): flushes it, and a stream that failed fails the file.
    bool commit(QTextStream &out);

    bool failed() const { return !why.isEmpty(); }
    // Why nothing was saved; empty while nothing failed.
    const QString &reason() const { return why; }
    const QString &path() const { return target; }

    // The whole file in one go. why, when given, receives the reason of a failure.
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *why = nullptr);
    // Files saved together: every target is replaced only when every file was written
    // completely, so that a set of files stays either all earlier or all new. (A rename that
    // fails after others were done, which a full disk does not cause, leaves those done.)
    // why, when given, receives the reason of the first failure.
    static bool commitAll(const std::vector<SafeFile *> &files, QString *why = nullptr);

private:
    QString target;
    QString why;
    std::unique_ptr<QSaveFile> file;
    bool completed = false;
    bool committed = false;
};
