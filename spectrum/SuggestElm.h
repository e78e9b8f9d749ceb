// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>

// The known edge that may guide a normalisation: the edge search is confined to
// [e0 + dPreE, e0 + dPostS] and an edge whose jump is below thJmp times the scatter of both
// background lines is declared absent. The member defaults are the record a new
// XafsSpectrum carries (Cu K).
struct SuggestElm
{
    bool use = false;
    int z = 29;
    int edge = 0; // 0 K, 1 L1, 2 L2, 3 L3
    double e0 = 8978.9; // eV, the edge table's Cu K
    double dPreE = -20; // eV, lower end of the edge window relative to e0
    double dPostS = 20; // eV, upper end of the edge window relative to e0
    double thJmp = 1.0; // in units of the background lines' rms
};

Q_DECLARE_METATYPE(SuggestElm)
