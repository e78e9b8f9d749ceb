// SPDX-License-Identifier: GPL-3.0-or-later
// File-energy rules: the energy found in a file name by each of the built-in patterns, and the
// number fields read as the energy-of-files window reads them.
#include "FuzzInput.h"

#include "acquisition/FileEnergyRule.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString name = QString::fromUtf8(fuzz::bytes(data, size));
    FileEnergyRule rule;
    for (const QString &pattern : FileEnergyRule::builtInPatterns()) {
        rule.pattern = pattern;
        rule.factor = FileEnergyRule::factorOfPattern(pattern);
        const double e = rule.energyFromFileName(name, 7);
        if (!std::isfinite(e))
            __builtin_trap(); // numbers found in names are finite
    }
    const double v = FileEnergyRule::numberOf(name);
    if (!std::isfinite(v))
        __builtin_trap();
    rule.source = FileEnergyRule::Source::FileNumber;
    for (FileEnergyRule::Unit unit :
        { FileEnergyRule::Unit::eV, FileEnergyRule::Unit::keV, FileEnergyRule::Unit::deg }) {
        rule.unit = unit;
        rule.start = v;
        volatile double sink = rule.energyOf(name, 3);
        Q_UNUSED(sink);
    }
    return 0;
}
