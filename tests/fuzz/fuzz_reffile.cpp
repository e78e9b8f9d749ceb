// SPDX-License-Identifier: GPL-3.0-or-later
// Reference angle files (a "9809" scan or a plain list of angles), through
// FileEnergyRule::readRefFile, and the energies a rule then gives the files of a stack.
#include "FuzzInput.h"

#include "acquisition/FileEnergyRule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    FileEnergyRule rule;
    rule.source = FileEnergyRule::Source::RefFile;
    if (!FileEnergyRule::readRefFile(fuzz::inputFile(data, size), rule.D, rule.refEnergies))
        return 0;
    volatile double sink = rule.energyOf(QString(), -1) + rule.energyOf(QString(), 0)
        + rule.energyOf(QString(), rule.refEnergies.size());
    Q_UNUSED(sink);
    return 0;
}
