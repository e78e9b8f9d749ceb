// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How many times longer a test's wall-clock limits are: 1, or PELLUCIDOR_TEST_TIME_SCALE when
// set above 1. scripts/sanitize sets it, as the sanitized programs run several times slower.
inline int testTimeScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("PELLUCIDOR_TEST_TIME_SCALE", &ok);
    return ok && scale > 1 ? scale : 1;
}
