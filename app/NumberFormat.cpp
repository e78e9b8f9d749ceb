// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/NumberFormat.h"

QString sixDigits(double value)
{
    return QString::number(value, 'g', 6);
}
