// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

// The segment of an ascending abscissa list that holds x: the index lo with
// at(lo) <= x < at(lo + 1), for at(0) < x < at(n - 1) (so n >= 2; the segment is unique). The
// search starts at cursor, the segment of the previous lookup, and gallops (steps 1, 2, 4, ...)
// to a bracket that it then halves: a fine curve read at coarse, ascending energies (a reference
// of 0.1 eV steps read at the frames' energies) costs a few comparisons per lookup rather than a
// walk over every point in between, and neighbouring lookups cost one or two.
template<typename At>
int segmentFrom(const At &at, int n, double x, int cursor)
{
    int lo = std::clamp(cursor, 0, n - 2);
    int hi = lo + 1;
    if (x < at(lo)) {
        // at(0) < x: the bracket reaches 0 at the latest.
        const int base = lo;
        hi = base;
        for (int step = 1;; step *= 2) {
            const int next = base - step;
            if (next <= 0) {
                lo = 0;
                break;
            }
            if (at(next) <= x) {
                lo = next;
                break;
            }
            hi = next;
        }
    } else if (x >= at(hi)) {
        // x < at(n - 1): the bracket reaches n - 1 at the latest.
        const int base = hi;
        lo = base;
        for (int step = 1;; step *= 2) {
            const int next = base + step;
            if (next >= n - 1) {
                hi = n - 1;
                break;
            }
            if (x < at(next)) {
                hi = next;
                break;
            }
            lo = next;
        }
    }
    // at(lo) <= x < at(hi).
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (at(mid) <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
