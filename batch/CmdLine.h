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

    static CmdLine parse(const QString &line);
};

Q_DECLARE_METATYPE(CmdLine)
