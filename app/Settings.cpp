// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace {

// Accepts decimal text for 1, also "01" or with blanks around it; "true", empty text and numbers
// too large for an int give false.
bool isOne(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok && v == 1;
}

} // namespace

// An absent key leaves its field alone, so defaults, or values from an earlier call, stay. With
// DataRoot "C:/A" and "-d" "C:/B" both given, the second assignment leaves "C:/B". Keys are looked
// up in the exact view, so their letter case matters.
void Settings::derive(const ParamList &params)
{
    if (params.contains(QStringLiteral("DataRoot")))
        DataRoot = params.value(QStringLiteral("DataRoot"));
    if (params.contains(QStringLiteral("-d")))
        DataRoot = params.value(QStringLiteral("-d"));
    if (params.contains(QStringLiteral("BatchRoot")))
        BatchRoot = params.value(QStringLiteral("BatchRoot"));
    if (params.contains(QStringLiteral("-br")))
        BatchRoot = params.value(QStringLiteral("-br"));
    if (params.contains(QStringLiteral("ShowAnalyzer2Button")))
        ShowAnalyzer2Button = isOne(params.value(QStringLiteral("ShowAnalyzer2Button")));
    // The option can also switch off: "-showA2B 0" overrides a configured 1.
    if (params.contains(QStringLiteral("-showA2B")))
        ShowAnalyzer2Button = isOne(params.value(QStringLiteral("-showA2B")));
}

Settings &settings()
{
    // Built at the first call, so it does not depend on the order in which static objects of other
    // source files are made.
    static Settings s;
    return s;
}

ParamList &globalParams()
{
    static ParamList p;
    return p;
}

void keepAwayFromQtSettingsFiles()
{
    // Under the null device, which exists and is no folder: no settings file there can be
    // opened, and none can be made, because the folder cannot be.
    const QString nowhere = QProcess::nullDevice();
    // setPath affects only QSettings objects made afterwards, and none that are given an explicit
    // file path.
    for (const QSettings::Format format : { QSettings::NativeFormat, QSettings::IniFormat }) {
        for (const QSettings::Scope scope : { QSettings::UserScope, QSettings::SystemScope })
            QSettings::setPath(format, scope, nowhere);
    }
}

QString configFilePath(const ParamList &params, const QString &executableDir)
{
    const QFileInfo beside(QDir(executableDir).filePath(QStringLiteral("config.cfg")));
    // Empty when there is no such file, and it stays so unless an option replaces it. An option's
    // path is returned as given, without a check that the file exists.
    QString path = beside.exists() ? beside.canonicalFilePath() : QString();
    if (params.contains(QStringLiteral("-c")))
        path = params.value(QStringLiteral("-c"));
    if (params.contains(QStringLiteral("-config")))
        path = params.value(QStringLiteral("-config"));
    return path;
}
