// SPDX-License-Identifier: GPL-3.0-or-later
// The item rules of ParamList on any text: items with and without quotes, comments cut, and
// command-line options gathered into entries.
#include "FuzzInput.h"

#include "app/ParamList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QString body = ParamList::withoutComment(text);
    QString item;
    QString rest;
    ParamList::takeFirstItem(body, item, rest);
    // Every item in turn; each call must move on, or the text ends.
    QStringList items;
    for (int pos = 0; pos < text.size();) {
        const int next = ParamList::takeFirstItem(text, pos, item);
        if (next <= pos)
            __builtin_trap();
        items.append(item);
        pos = next;
    }
    ParamList params;
    params.addArguments(items);
    params.addArguments(text.split(QLatin1Char(' ')));
    const QByteArray latin = text.toLocal8Bit();
    const char *argv[] = { "pellucidor", latin.constData(), "-c", latin.constData() };
    params.addArguments(4, argv);
    for (const ParamList::Entry &e : params.history()) {
        if (!params.containsNoCase(e.key))
            __builtin_trap();
    }
    return 0;
}
