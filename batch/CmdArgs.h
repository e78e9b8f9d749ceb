// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// How batch commands read their arguments: a missing argument is the empty text, and a
// malformed number is 0. Nothing is checked beyond that; the command runs with the value.
namespace CmdArgs {

QString text(const QStringList &args, int i);
// A decimal integer; anything else reads 0.
int number(const QStringList &args, int i);
// A real number in the C locale; anything else, infinities and not-a-number included, reads 0.
double real(const QStringList &args, int i);
// True exactly when the argument reads as the integer 1.
bool flag(const QStringList &args, int i);

} // namespace CmdArgs
