// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/CmdArgs.h"

#include <QLocale>

#include <cmath>

namespace CmdArgs {

// Converts arguments by position without range checks, since QStringList::value returns an empty
// string for an index outside the list.
QString text(const QStringList &args, int i)
{
    return args.value(i);
}

int number(const QStringList &args, int i)
{
    return args.value(i).toInt(nullptr, 10);
}

double real(const QStringList &args, int i)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(args.value(i), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Text such as "01" passes too, as it parses to 1.
bool flag(const QStringList &args, int i)
{
    bool ok = false;
    return args.value(i).toInt(&ok, 10) == 1 && ok;
}

} // namespace CmdArgs
