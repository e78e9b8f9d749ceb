// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

// Ordered key/value entries with an exact view, a case-free view and a full history.
// Holds the start-up parameters (command line, then "config.cfg" and its includes) and,
// in a private instance, the batch interpreter's variables. Not locked: one thread only.
class ParamList
{
public:
    struct Entry
    {
        QString key;
        QString value;
        QString rest;
        QString extra;
    };

    // Exact view: an existing key gets the new value and rest, keeping its extra and its place.
    void addEntry(
        const QString &key, const QString &value, const QString &rest, const QString &extra);

    // The same without adding to the history: for lists whose entries are set again and again
    // for as long as the program runs, as the batch interpreter's variables are in a loop.
    void setEntry(
        const QString &key, const QString &value, const QString &rest, const QString &extra);

    bool contains(const QString &key) const;
    QString value(const QString &key, const QString &def = QString()) const;
    bool containsNoCase(const QString &key) const;
    QString valueNoCase(const QString &key, const QString &def = QString()) const;
    // Rests of every entry ever added under this key in any case, in insertion order.
    QStringList restsOf(const QString &key) const;

    void addArguments(int argc, const char *const *argv);
    void addArguments(const QStringList &args);
    // Reads a configuration file; INCLUDE lines read further files at their place. Each file is
    // read at most once into a list: a later INCLUDE of it is skipped with a debug line. A file
    // that cannot be read is named in the debug log; the entries read until then stay, also
    // when memory runs out.
    void readFile(const QString &path);

    // The exact view, in the order in which each key was first added.
    const QVector<Entry> &entries() const { return m_exact; }
    // Every entry ever added, with its key as given.
    const QVector<Entry> &history() const { return m_history; }

    // Splits off the first item of a text: a double-quoted string without its quotes, or a
    // run of non-whitespace characters. Writes the two quote messages to the debug log.
    static void takeFirstItem(const QString &text, QString &item, QString &rest);
    // Cuts a line before its first "#" outside quotes; double and single quotes flip one
    // shared quote flag.
    static QString withoutComment(const QString &line);
    // The same from position `from` of the text; returns where the rest begins.
    static int takeFirstItem(const QString &text, int from, QString &item);

    // Files larger than this are refused by readFile (configuration files are small).
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr int maxIncludeDepth = 16;

private:
    void readFileNested(const QString &path);

    QVector<Entry> m_exact;
    QHash<QString, int> m_exactIndex;
    QVector<Entry> m_upper;
    QHash<QString, int> m_upperIndex;
    QVector<Entry> m_history;
    QStringList m_reading; // canonical paths of the files being read, outermost first
    QSet<QString> m_read; // canonical paths of every file read into this list
};
