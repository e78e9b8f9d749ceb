// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ParamList.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <new>

namespace {

// The index maps a key to its position in entries. A key seen again keeps its first position and
// takes the new value and rest, so the positions stay valid and the entries stay in order of first
// appearance.
void upsert(
    QVector<ParamList::Entry> &entries, QHash<QString, int> &index, const ParamList::Entry &e)
{
    auto it = index.constFind(e.key);
    if (it == index.constEnd()) {
        // Must come before the append: the size at this moment is the position the new entry gets.
        index.insert(e.key, entries.size());
        entries.append(e);
        return;
    }
    ParamList::Entry &old = entries[*it];
    old.value = e.value;
    old.rest = e.rest;
}

} // namespace

QString ParamList::withoutComment(const QString &line)
{
    // A # within quotes is kept: A "x#y" # z gives A "x#y" with the blank after it.
    bool inQuotes = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            inQuotes = !inQuotes;
        else if (c == QLatin1Char('#') && !inQuotes)
            return line.left(i);
    }
    return line;
}

// Each entry goes to three places: by exact key, by upper-case key, and to the history, which
// keeps repeated keys for restsOf. After "Key 1" and "KEY 2", value gives 1 for "Key" while
// valueNoCase gives 2.
void ParamList::addEntry(
    const QString &key, const QString &value, const QString &rest, const QString &extra)
{
    upsert(m_exact, m_exactIndex, Entry { key, value, rest, extra });
    upsert(m_upper, m_upperIndex, Entry { key.toUpper(), value, rest, extra });
    m_history.append(Entry { key, value, rest, extra });
}

// Leaves the history alone, so a value set here is found by the look-ups but does not show up in
// restsOf.
void ParamList::setEntry(
    const QString &key, const QString &value, const QString &rest, const QString &extra)
{
    upsert(m_exact, m_exactIndex, Entry { key, value, rest, extra });
    upsert(m_upper, m_upperIndex, Entry { key.toUpper(), value, rest, extra });
}

bool ParamList::contains(const QString &key) const
{
    return m_exactIndex.contains(key);
}

QString ParamList::value(const QString &key, const QString &def) const
{
    auto it = m_exactIndex.constFind(key);
    return it == m_exactIndex.constEnd() ? def : m_exact.at(*it).value;
}

bool ParamList::containsNoCase(const QString &key) const
{
    return m_upperIndex.contains(key.toUpper());
}

QString ParamList::valueNoCase(const QString &key, const QString &def) const
{
    auto it = m_upperIndex.constFind(key.toUpper());
    return it == m_upperIndex.constEnd() ? def : m_upper.at(*it).value;
}

QStringList ParamList::restsOf(const QString &key) const
{
    // Reads the history and not the indexed entries, so a key given several times yields one rest
    // per occurrence, in the order added and whatever its case.
    const QString upper = key.toUpper();
    QStringList rests;
    for (const Entry &e : m_history) {
        if (e.key.toUpper() == upper)
            rests.append(e.rest);
    }
    return rests;
}

void ParamList::addArguments(int argc, const char *const *argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    addArguments(args);
}

void ParamList::addArguments(const QStringList &args)
{
    // Anything with a leading "-" starts a new option, a negative number included.
    auto isOption = [](const QString &a) { return a.startsWith(QLatin1Char('-')); };
    int i = 0;
    while (i < args.size()) {
        // Words before the first option belong to none and are skipped, the program name in
        // argv[0] among them.
        if (!isOption(args.at(i))) {
            ++i;
            continue;
        }
        const QString option = args.at(i);
        int end = i + 1;
        while (end < args.size() && !isOption(args.at(end)))
            ++end;
        const QStringList run = args.mid(i + 1, end - i - 1);
        // "--size 3 4 -v" gives "--size" the value "3" and the rest "3 4", then "-v" with both
        // empty. The rest includes the value, as it does for the lines of a file.
        addEntry(
            option, run.isEmpty() ? QString() : run.first(), run.join(QLatin1Char(' ')), QString());
        i = end;
    }
}

// Returns the position just after the item, from which the next call can go on. For a blank
// remainder the item is empty and the position is the end of the text.
int ParamList::takeFirstItem(const QString &text, int from, QString &item)
{
    item.clear();
    int i = from;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i >= text.size())
        return text.size();
    if (text.at(i) == QLatin1Char('"')) {
        const int close = text.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0) {
            qDebug().noquote() << QStringLiteral(
                "In a line [%1] item is started from quote but not ended by quote")
                                      .arg(text.mid(from));
            // Without a closing quote the remainder of the line becomes the item, blanks included,
            // and nothing is left for a next one.
            item = text.mid(i + 1);
            return text.size();
        }
        item = text.mid(i + 1, close - i - 1);
        return close + 1;
    }
    int end = i;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    item = text.mid(i, end - i);
    // This is only reported; the quote stays part of the item.
    if (item.endsWith(QLatin1Char('"'))) {
        qDebug().noquote() << QStringLiteral(
            "In a line [%1] item is started from not quote but ended by quote")
                                  .arg(text.mid(from));
    }
    return end;
}

void ParamList::takeFirstItem(const QString &text, QString &item, QString &rest)
{
    // item must not be the same string as text, since it is cleared before text is read. The rest
    // keeps its leading blanks.
    rest = text.mid(takeFirstItem(text, 0, item));
}

void ParamList::readFile(const QString &path)
{
    // Only the chain of open files is reset. m_read is kept, so a file read by an earlier call is
    // not read again.
    m_reading.clear();
    try {
        readFileNested(path);
    } catch (const std::bad_alloc &) {
        // Named by the file being read when memory ran out, an included one perhaps.
        const QString file = m_reading.isEmpty() ? path : m_reading.constLast();
        // The exception skipped the removeLast calls of the files that were open. Entries added
        // before memory ran out stay in the list.
        m_reading.clear();
        qDebug().noquote() << "Out of memory reading" << file;
    }
}

void ParamList::readFileNested(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.exists()) {
        qDebug().noquote() << QStringLiteral("Can't open config file : ") + path;
        return;
    }
    // Checked before opening: a pipe would block the open and a device would never end,
    // and a configuration is a few lines.
    if (!info.isFile() || info.size() > maxFileBytes) {
        qDebug().noquote() << QStringLiteral(
            "Config file is not a regular file or is larger than %1 bytes, not read : %2")
                                  .arg(maxFileBytes)
                                  .arg(path);
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("Can't open config file : ") + path;
        return;
    }
    // Links and relative parts are resolved, so that one file reached under two names is
    // recognised.
    const QString canonical = info.canonicalFilePath();
    // Must be tested before m_read: a file being read is in both, and would otherwise be reported
    // as merely read already.
    if (m_reading.contains(canonical)) {
        qDebug().noquote() << QStringLiteral(
                                  "Config file is already being read, INCLUDE skipped : ")
                + path;
        return;
    }
    // Once per list: files that include each other in a mesh would otherwise be read along
    // every path through it, a number of reads that grows exponentially with the files.
    if (m_read.contains(canonical)) {
        qDebug().noquote() << QStringLiteral("Config file was read already, not read again : ")
                + path;
        return;
    }
    if (m_reading.size() >= maxIncludeDepth) {
        qDebug().noquote() << QStringLiteral("INCLUDE nested deeper than %1 files, skipped : %2")
                                  .arg(maxIncludeDepth)
                                  .arg(path);
        return;
    }
    // Entered before the first line is read, so that a file that includes itself is caught.
    m_reading.append(canonical);
    m_read.insert(canonical);

    QTextStream in(&file);
    in.setAutoDetectUnicode(true);
    QString line;
    while (in.readLineInto(&line)) {
        const QString body = withoutComment(line);
        if (body.trimmed().isEmpty())
            continue;
        QString key;
        QString rest;
        // For "Size 3 4" the key is "Size", the rest " 3 4" and the value "3"; the rest is stored
        // whole, with the value in it.
        takeFirstItem(body, key, rest);
        QString value;
        QString afterValue;
        takeFirstItem(rest, value, afterValue);
        // The INCLUDE line itself is not stored. The file's entries are added at this point, so
        // later lines here override them in the look-ups. A relative path is taken from the
        // working directory, not from the including file's folder.
        if (key.toUpper() == QLatin1String("INCLUDE"))
            readFileNested(value);
        else
            addEntry(key, value, rest, QString());
    }
    // Takes this file off the chain, so the depth limit counts nesting and not the total number of
    // files.
    m_reading.removeLast();
}
