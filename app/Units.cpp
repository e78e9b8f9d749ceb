// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Units.h"

Units::Units(QObject *parent)
    : QObject(parent)
{ }

// Emits no signal, so code holding results must reread D.
void Units::setD(double d)
{
    D = d;
}
