// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NumberFormat.h"

// Both functions start from Qt's 'g' text, and groupedDigits then inserts commas into it.
QString sixDigits(double value)
{
    return QString::number(value, 'g', 6);
}

QString groupedDigits(double value, int significant)
{
    QString text = QString::number(value, 'g', significant);
    if (text.contains(QLatin1Char('e')))
        return text;
    const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    int end = text.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = text.size();
    // Working from the right keeps the earlier positions valid: "1234567" becomes "1234,567", then
    // "1,234,567".
    for (int i = end - 3; i > start; i -= 3)
        text.insert(i, QLatin1Char(','));
    return text;
}
