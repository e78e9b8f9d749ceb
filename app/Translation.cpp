// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Translation.h"

#include <QTranslator>

// The catalogue is compiled into the static core library; its resource must be registered
// by name before the first lookup. Outside any namespace, as the registration macro requires.
static void initTranslationResource()
{
    Q_INIT_RESOURCE(translations);
}

bool loadJapaneseTranslation(QTranslator &translator)
{
    initTranslationResource();
    return translator.load(QStringLiteral(":Pellucidor_ja_JP"));
}
