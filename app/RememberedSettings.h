// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QRect>
#include <QString>

// What the program remembers between interactive sessions: the frames of its windows, a few
// check boxes of the main window ("Keep aspect") and the interface language. One INI file,
// read when made and written by save(); headless runs make none, so they neither read nor
// write it. A file that cannot be read or is damaged gives a debug line and the defaults.
class RememberedSettings
{
public:
    // Reads `path`; a missing file is a first session and says nothing.
    explicit RememberedSettings(const QString &path);

    // The file of the user's own sessions (the INI file "Pellucidor/Pellucidor.ini" of the
    // per-user configuration folder, $XDG_CONFIG_HOME or ~/.config).
    static QString defaultPath();
    // Removes the file, so that the next session starts with the defaults; false, with a debug
    // line, when it exists and cannot be removed.
    static bool forget(const QString &path);

    QString path() const { return file; }
    // A window's geometry (its inside, without the window manager's frame, in global screen
    // pixels) under `key`; false when none is remembered.
    bool windowGeometry(const QString &key, QRect *geometry) const;
    void setWindowGeometry(const QString &key, const QRect &geometry);
    // A remembered on/off choice; `fallback` when none is.
    bool flag(const QString &key, bool fallback) const;
    void setFlag(const QString &key, bool on);
    // The interface language, "en" or "ja"; empty when none was chosen. Start-up sets it from
    // "--lang" and follows it when no option decides (chooseLanguage).
    QString language() const { return lang; }
    void setLanguage(const QString &language) { lang = language; }

    // Writes everything to the file; false, with a debug line, when it cannot be written.
    bool save() const;

private:
    QString file;
    QHash<QString, QRect> windows;
    QHash<QString, bool> flags;
    QString lang;
};
