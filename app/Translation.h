// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class ParamList;
class QTranslator;

// Which language the interface speaks, and why; made once at start-up.
struct LanguageChoice
{
    QString language; // "en" or "ja"
    // A "--lang" the user gave and that start-up should remember; empty when there is none.
    QString toRemember;
    // The debug line about a "--lang" value that is not understood; empty when all is well.
    QString complaint;
};

// The interface language from the options, the system locale's name (as "ja_JP", "ja-JP",
// "en_US" or "C") and the remembered choice (empty, "en" or "ja"): "-e" forces English, then
// "--lang en|ja" decides (letter case aside), then the remembered choice, then the locale
// (Japanese only for a Japanese locale). An unknown "--lang" value is complained about and
// the locale decides, so that a typing slip never leaves the user with an unexpected language.
LanguageChoice chooseLanguage(
    const ParamList &params, const QString &localeName, const QString &remembered);

// Loads the built-in Japanese catalogue ":Pellucidor_ja_JP" into the translator.
bool loadJapaneseTranslation(QTranslator &translator);
// Loads Qt's own Japanese catalogue for its standard dialogs and buttons ("qtbase_ja" of
// Qt's translations folder, package qttranslations5-l10n on Debian); false, with a debug
// line, when it is not installed.
bool loadQtJapaneseTranslation(QTranslator &translator);
