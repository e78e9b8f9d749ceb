// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program's number format for fields and read-outs: the general ('g') form with up to
// 6 significant digits, fixed or exponent notation whichever is shorter ("8979.5", "1e+06").
QString sixDigits(double value);

// The read-out form of a value: 'g' with the given significant digits, the digits before the
// decimal point (or before the end) grouped in threes with ","; the sign and an exponent
// form are left alone ("1,234", "-123,456", "1.235e+04").
QString groupedDigits(double value, int significant);
