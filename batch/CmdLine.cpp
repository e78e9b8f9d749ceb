// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/CmdLine.h"

#include "app/ParamList.h"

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
    c.parsed = true;
    return c;
}
