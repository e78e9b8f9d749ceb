// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/ErrPoints.h"

#include "app/ParamList.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>

namespace {

bool hasItemFrom(const QString &text, int from)
{
    for (int i = from; i < text.size(); ++i) {
        if (!text.at(i).isSpace())
            return true;
    }
    return false;
}

bool holdsTwoItems(const QString &text)
{
    if (!hasItemFrom(text, 0))
        return false;
    QString item;
    return hasItemFrom(text, ParamList::takeFirstItem(text, 0, item));
}

// The points of a definition file, or nothing with the reason in the debug log.
std::optional<QVector<QPoint>> readPoints(const QString &fileName)
{
    auto refuse = [&fileName]() {
        qDebug().noquote() << QStringLiteral("Error-point file is not a regular file or is "
                                             "larger than %1 bytes, not read : %2")
                                  .arg(ErrPoints::maxFileBytes)
                                  .arg(fileName);
        return std::nullopt;
    };
    // An empty name (no "ErrPoints" key) is not handed to the file system, which would
    // complain in its own words.
    if (fileName.isEmpty()) {
        qDebug().noquote() << "Can't Open" << fileName;
        return std::nullopt;
    }
    // Opened without blocking and checked on the opened descriptor: a pipe would wait for a
    // writer at the open, a device would never end, and a check by name before the open could
    // meet another file than the one opened.
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qDebug().noquote() << "Can't Open" << fileName;
        return std::nullopt;
    }
    struct stat st
    { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > ErrPoints::maxFileBytes) {
        ::close(fd);
        return refuse();
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        qDebug().noquote() << "Can't Open" << fileName;
        return std::nullopt;
    }
    // One byte more than the size just seen tells a file that grew past the limit since.
    const QByteArray bytes = f.read(qint64(st.st_size) + 1);
    if (bytes.size() > ErrPoints::maxFileBytes)
        return refuse();

    QVector<QPoint> read;
    QTextStream in(bytes);
    QString line;
    QString first;
    QString second;
    while (in.readLineInto(&line)) {
        if (line.size() > ErrPoints::maxLineChars) {
            qDebug().noquote() << QStringLiteral(
                "Error-point file has a line longer than %1 characters, not read : %2")
                                      .arg(ErrPoints::maxLineChars)
                                      .arg(fileName);
            return std::nullopt;
        }
        if (line.startsWith(QLatin1String("# Size")) && holdsTwoItems(line.mid(6))) {
            read.clear();
            continue;
        }
        const QString text = ParamList::withoutComment(line).simplified();
        const int next = ParamList::takeFirstItem(text, 0, first);
        ParamList::takeFirstItem(text, next, second);
        if (!second.isEmpty())
            read.append(QPoint(first.toInt(nullptr, 10), second.toInt(nullptr, 10)));
    }
    return read;
}

} // namespace

bool ErrPoints::read(const QString &fileName)
{
    setEnabled(false);
    try {
        if (std::optional<QVector<QPoint>> read = readPoints(fileName)) {
            file = QFileInfo(fileName).canonicalFilePath();
            setPoints(*read);
            return true;
        }
    } catch (const std::bad_alloc &) {
        qDebug().noquote() << "Out of memory reading" << fileName;
    }
    file.clear();
    list.clear();
    index.clear();
    return false;
}

bool ErrPoints::contains(int x, int y) const
{
    return index.contains(key(x, y));
}

void ErrPoints::setPoints(const QVector<QPoint> &points)
{
    list = points;
    index.clear();
    index.reserve(list.size());
    for (const QPoint &p : list)
        index.insert(key(p.x(), p.y()));
}

ErrPoints &mainErrPoints()
{
    static ErrPoints list;
    return list;
}

std::unique_ptr<ErrPoints> ErrPoints::copy() const
{
    auto c = std::make_unique<ErrPoints>();
    c->copyFrom(*this);
    return c;
}

void ErrPoints::copyFrom(const ErrPoints &other)
{
    if (&other == this)
        return;
    file = other.file;
    list = other.list;
    index = other.index;
    setEnabled(other.enabled());
}
