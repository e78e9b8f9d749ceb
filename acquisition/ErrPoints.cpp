// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/ErrPoints.h"

#include "app/ParamList.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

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

} // namespace

bool ErrPoints::read(const QString &fileName)
{
    QFile f(fileName);
    // An empty name (no "ErrPoints" key) is not handed to the file system, which would
    // complain in its own words.
    if (fileName.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << "Can't Open" << fileName;
        file.clear();
        setPoints({});
        setEnabled(false);
        return false;
    }
    file = QFileInfo(fileName).canonicalFilePath();
    setEnabled(false);

    QVector<QPoint> read;
    QTextStream in(&f);
    QString line;
    QString first;
    QString second;
    while (in.readLineInto(&line)) {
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
    setPoints(read);
    return true;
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
    c->file = file;
    c->list = list;
    c->index = index;
    c->setEnabled(enabled());
    return c;
}
