// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/ParamList.h"

#include <QString>

// The process-wide start-up settings: filled once while the program starts, then only read.
struct Settings
{
    QString DataRoot = QStringLiteral("C:/Data"); // start folder of the data file dialogs
    QString BatchRoot = QStringLiteral("C:/Data"); // start folder of the batch window's dialogs
    bool ShowAnalyzer2Button = false;

    // Configuration key first, then the command-line option, so that an option wins.
    void derive(const ParamList &params);
};

// The program's settings and its global parameter list (command line, then configuration).
Settings &settings();
ParamList &globalParams();

// Points Qt's settings files (per user and system-wide) at a place where none can be read or
// made, for the rest of the process. Qt's file dialogs keep their history and last folder
// there; an unattended run must neither start in a folder that another run visited nor leave
// its own for the next. Call before the first dialog is made.
void keepAwayFromQtSettingsFiles();

// The configuration file to read: "config.cfg" beside the executable when it exists, replaced
// by "-c" and then by "-config". Relative option values are taken from the working folder.
QString configFilePath(const ParamList &params, const QString &executableDir);
