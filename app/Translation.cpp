// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Translation.h"

#include "app/ParamList.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

// The catalogue is compiled into the static core library; its resource must be registered
// by name before the first lookup. Outside any namespace, as the registration macro requires.
static void initTranslationResource()
{
    Q_INIT_RESOURCE(translations);
}

namespace {

const QString english = QStringLiteral("en");
const QString japanese = QStringLiteral("ja");

// The prefix test ensures two characters, and the size test comes before at(2), so a bare "ja" is
// never read past its end. For "ja_JP" at(2) is "_", which gives Japanese; for "jam" it is "m",
// which gives English, as does "C".
QString languageOfLocale(const QString &localeName)
{
    // "ja", "ja_JP", "ja-JP" and "ja_JP.UTF-8" are Japanese; "jam" (Jamaican Creole) is not.
    const bool ja = localeName.startsWith(japanese, Qt::CaseInsensitive)
        && (localeName.size() == 2 || localeName.at(2) == QLatin1Char('_')
            || localeName.at(2) == QLatin1Char('-') || localeName.at(2) == QLatin1Char('.'));
    return ja ? japanese : english;
}

} // namespace

// What to use now and what to remember are decided apart: "-e" with "--lang ja" gives language
// "en" but toRemember "ja". At most one of toRemember and complaint is filled.
LanguageChoice chooseLanguage(
    const ParamList &params, const QString &localeName, const QString &remembered)
{
    LanguageChoice choice;
    const QString option = QStringLiteral("--lang");
    if (params.contains(option)) {
        // " JA " becomes "ja", so the remembered value has the exact spelling that
        // RememberedSettings accepts.
        const QString given = params.value(option).trimmed().toLower();
        if (given == english || given == japanese) {
            choice.toRemember = given;
        } else {
            // Quotes the value as typed, not trimmed or lowered. Passing both texts to one arg()
            // call keeps a "%2" inside the user's value from being replaced.
            choice.complaint = QStringLiteral("Option --lang takes en or ja, not \"%1\"; the "
                                              "interface follows the system locale (%2)")
                                   .arg(params.value(option), localeName);
        }
    }
    // The order of the branches is the precedence. A complaint also rules out the remembered
    // choice: "--lang fr" with "ja" remembered and locale "en_US" gives "en". A remembered text
    // other than the two codes falls through to the locale.
    if (params.contains(QStringLiteral("-e")))
        choice.language = english;
    else if (!choice.toRemember.isEmpty())
        choice.language = choice.toRemember;
    else if (choice.complaint.isEmpty() && (remembered == english || remembered == japanese))
        choice.language = remembered;
    else
        choice.language = languageOfLocale(localeName);
    return choice;
}

bool loadJapaneseTranslation(QTranslator &translator)
{
    // Must come before load(), which would not find the resource otherwise; registering it again
    // in a later call does no harm.
    initTranslationResource();
    return translator.load(QStringLiteral(":Pellucidor_ja_JP"));
}

bool loadQtJapaneseTranslation(QTranslator &translator)
{
    // The folder belongs to the Qt installation in use, so this catalogue can be absent while the
    // built-in one loads. The caller still has to install the translator.
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (translator.load(QStringLiteral("qtbase_ja"), folder))
        return true;
    qDebug().noquote() << QStringLiteral("Qt's Japanese translation qtbase_ja is not in %1 "
                                         "(package qttranslations5-l10n); Qt's own dialogs "
                                         "stay in English")
                              .arg(folder);
    return false;
}
