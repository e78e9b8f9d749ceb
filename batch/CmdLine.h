// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// One parsed script line. Travels by value from the interpreter's thread to the main window.
struct CmdLine
{
    bool parsed = false; // a command word was found and all arguments were collected
    QString line; // the line as given, continuation lines already joined
    QString text; // simplified and cut before its first "#"
    bool isKeyword = false; // the command word begins with ":"
    QString command;
    QStringList args; // never empty strings; a trailing comment's words land here too
    // Why the line's quoting is broken, empty when it is not. A broken line is still split as
    // far as it goes (parsed is then false), but it must not act: its words are not the ones
    // the writer meant.
    QString quoteError;

    static CmdLine parse(const QString &line);
    // The quoting rule of script lines, checked up to the comment: words are separated by
    // whitespace; a word is either free of double quotes or a double quote, any text without
    // one, and a double quote followed by whitespace or the end of the line. Gives the fault
    // with its column (from 1, counted from the line's first non-blank character), or empty.
    static QString quotingFault(const QString &line);
};

Q_DECLARE_METATYPE(CmdLine)
