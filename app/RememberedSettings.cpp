// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RememberedSettings.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

// These names are the file's layout, shared by the constructor and save(): a window key "main" is
// stored as "Windows/main". Renaming a group makes entries of earlier sessions go unseen, without
// a message. Keys must hold no "/", because childKeys() does not list entries of a subgroup.
const QString windowsGroup = QStringLiteral("Windows");
const QString flagsGroup = QStringLiteral("Options");
const QString languageKey = QStringLiteral("Interface/Language");

void sayDefaults(const QString &path, const QString &why)
{
    qDebug().noquote() << QStringLiteral("Settings file %1 %2; starting with the default window "
                                         "places and options")
                              .arg(path, why);
}

// Empty passes because a file without the language entry reads as empty text. The match is exact,
// and one other value, even "JA", makes the constructor reject the whole file.
bool isLanguage(const QString &l)
{
    return l.isEmpty() || l == QLatin1String("en") || l == QLatin1String("ja");
}

} // namespace

// Every early return leaves the tables and the language empty, so windowGeometry() gives false and
// flag() its fallback. The path is kept in each case, so save() can still write there.
RememberedSettings::RememberedSettings(const QString &path)
    : file(path)
{
    if (!QFileInfo::exists(path))
        return;
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        sayDefaults(path, QStringLiteral("cannot be read"));
        return;
    }
    // Qt's INI reader takes almost anything; a file with NUL bytes in it was never one of ours.
    if (raw.readAll().contains('\0')) {
        sayDefaults(path, QStringLiteral("is damaged"));
        return;
    }
    raw.close();
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        sayDefaults(path, QStringLiteral("is damaged"));
        return;
    }
    // Collected in locals because a bad entry may turn up after good ones were read; the members
    // are assigned only after the last check.
    QHash<QString, QRect> readWindows;
    QHash<QString, bool> readFlags;
    s.beginGroup(windowsGroup);
    for (const QString &key : s.childKeys()) {
        const QVariant v = s.value(key);
        // QSettings stores a rectangle in a typed form and gives it back as a QRect; plain text
        // stays a string and fails the type test. A valid rectangle has width and height of at
        // least 1.
        if (v.userType() != QMetaType::QRect || !v.toRect().isValid()) {
            sayDefaults(path, QStringLiteral("is damaged (window %1)").arg(key));
            return;
        }
        readWindows.insert(key, v.toRect());
    }
    // Groups nest: without this the next one would be "Windows/Options".
    s.endGroup();
    s.beginGroup(flagsGroup);
    for (const QString &key : s.childKeys()) {
        const QString v = s.value(key).toString();
        // An INI file gives values back as text, and save() writes a bool as "true" or "false".
        // Other spellings, such as "1" or "True", count as damage.
        if (v != QLatin1String("true") && v != QLatin1String("false")) {
            sayDefaults(path, QStringLiteral("is damaged (option %1)").arg(key));
            return;
        }
        readFlags.insert(key, v == QLatin1String("true"));
    }
    s.endGroup();
    const QString readLang = s.value(languageKey).toString();
    if (!isLanguage(readLang)) {
        sayDefaults(path, QStringLiteral("is damaged (language %1)").arg(readLang));
        return;
    }
    // All or nothing: half of a damaged file is no better a start than the defaults.
    windows = readWindows;
    flags = readFlags;
    lang = readLang;
}

QString RememberedSettings::defaultPath()
{
    // The object is made only to compute the file name. The folder follows QSettings::setPath, so
    // after keepAwayFromQtSettingsFiles() the result lies under the null device.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Pellucidor"),
        QStringLiteral("Pellucidor"))
        .fileName();
}

bool RememberedSettings::forget(const QString &path)
{
    // A file that does not exist is already forgotten, so that counts as success and no removal is
    // tried.
    if (!QFileInfo::exists(path) || QFile::remove(path)) {
        qDebug().noquote() << QStringLiteral("Remembered settings forgotten (%1)").arg(path);
        return true;
    }
    qDebug().noquote()
        << QStringLiteral("Settings file %1 cannot be removed; it is kept").arg(path);
    return false;
}

bool RememberedSettings::windowGeometry(const QString &key, QRect *geometry) const
{
    // When the key is unknown, *geometry is left as the caller had it.
    const auto it = windows.constFind(key);
    if (it == windows.cend())
        return false;
    *geometry = *it;
    return true;
}

void RememberedSettings::setWindowGeometry(const QString &key, const QRect &geometry)
{
    // An invalid rectangle is ignored and an earlier one kept; written out, it would make the next
    // start reject the whole file.
    if (geometry.isValid())
        windows.insert(key, geometry);
}

bool RememberedSettings::flag(const QString &key, bool fallback) const
{
    return flags.value(key, fallback);
}

void RememberedSettings::setFlag(const QString &key, bool on)
{
    flags.insert(key, on);
}

bool RememberedSettings::save() const
{
    QSettings s(file, QSettings::IniFormat);
    // What the file held before (damaged or not) is replaced, not merged with.
    s.clear();
    for (auto it = windows.cbegin(); it != windows.cend(); ++it)
        s.setValue(windowsGroup + '/' + it.key(), it.value());
    for (auto it = flags.cbegin(); it != flags.cend(); ++it)
        s.setValue(flagsGroup + '/' + it.key(), it.value());
    // No entry stands for no choice; clear() has already dropped an earlier one.
    if (!lang.isEmpty())
        s.setValue(languageKey, lang);
    // Writes now, so that the status below tells of this write; otherwise the destructor would
    // write after the check.
    s.sync();
    if (s.status() != QSettings::NoError) {
        qDebug().noquote() << QStringLiteral("Settings file %1 cannot be written; window places "
                                             "and options are not remembered")
                                  .arg(file);
        return false;
    }
    return true;
}
