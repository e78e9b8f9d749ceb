// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QTranslator;

// Loads the built-in Japanese catalogue ":Pellucidor_ja_JP" into the translator.
bool loadJapaneseTranslation(QTranslator &translator);
