// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/CmdLine.h"

#include "app/ParamList.h"

// Splits a script line into a command word and arguments, and checks separately whether its
// quoting is sound. The simplified text, cut at the first "#", serves to recognise lines with
// nothing to run, which come back early with parsed false and no quoteError; the words themselves
// come from the raw line. quotingFault then decides parsed.
CmdLine CmdLine::parse(const QString &line)
{
    CmdLine c;
    c.line = line;
    c.text = line.simplified();
    const int hash = c.text.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        c.text.truncate(hash);
    if (c.text.isEmpty())
        return c;

    // Words come from the raw line, so quoted arguments keep their inner blanks.
    int pos = ParamList::takeFirstItem(line, 0, c.command);
    while (pos < line.size()) {
        QString item;
        pos = ParamList::takeFirstItem(line, pos, item);
        if (!item.isEmpty())
            c.args.append(item);
    }
    c.isKeyword = c.command.startsWith(QLatin1Char(':'));
    c.quoteError = quotingFault(line);
    c.parsed = c.quoteError.isEmpty();
    return c;
}

QString CmdLine::quotingFault(const QString &line)
{
    const QChar quote = QLatin1Char('"');
    const int n = line.size();
    int first = 0;
    while (first < n && line.at(first).isSpace())
        ++first;
    // Leading blanks do not count: for two blanks and then say "a"b, the closing quote has index 8
    // and first is 2, so column 7 is reported.
    auto column = [first](int i) { return QString::number(i - first + 1); };
    for (int i = first; i < n;) {
        if (line.at(i) == QLatin1Char('#'))
            return QString(); // a comment: its words are passed on, but no one reads them
        if (line.at(i) == quote) {
            const int close = line.indexOf(quote, i + 1);
            if (close < 0)
                return QStringLiteral("broken quoting: the quote at column %1 is never closed")
                    .arg(column(i));
            if (close + 1 < n && !line.at(close + 1).isSpace()) {
                return QStringLiteral(
                    "broken quoting: the quote closing at column %1 is followed by more text")
                    .arg(column(close));
            }
            i = close + 1;
        } else {
            // A quote that opens a word was handled above, so one met here follows other
            // characters, as in ab"c".
            for (; i < n && !line.at(i).isSpace(); ++i) {
                if (line.at(i) == quote)
                    return QStringLiteral("broken quoting: a quote at column %1 is inside a word")
                        .arg(column(i));
            }
        }
        while (i < n && line.at(i).isSpace())
            ++i;
    }
    return QString();
}
