// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's only diagnostic channel is Qt's debug output. installDebugLog routes it to
// standard error, one time-stamped line per message; the message text itself is written
// exactly as given, trailing blanks included.
void installDebugLog();
