// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// How every save names its files. Both give absolute paths; the "complete base name" is the
// name without its last suffix (a.b.png gives a.b).

// folder/base.suffix, with the name's own suffix, or the default one when it has none.
QString withSuffix(const QString &fileName, const QString &defaultSuffix);
// folder/base-tag.suffix; the dot is written even when the name has no suffix.
QString withNumber(const QString &fileName, const QString &tag);
