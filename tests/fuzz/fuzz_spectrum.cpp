// SPDX-License-Identifier: GPL-3.0-or-later
// Spectrum files: two-column and "9809" scan files, through XafsSpectrum::readDataFile as the
// standard, the reference spectra, the background and the total-I0 files are read; then the
// normalisation that follows every such read.
#include "FuzzInput.h"

#include "spectrum/XafsSpectrum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    XafsSpectrum s;
    if (!s.readDataFile(fuzz::inputFile(data, size)) || s.points.isEmpty())
        return 0;
    XafsSpectrum simple(s, QStringLiteral("fuzz"), 1);
    XafsSpectrum victoreen(s, QStringLiteral("fuzz"), 0);
    volatile double sink = simple.doubleNormalizedPreBaseAt(simple.midx)
        + victoreen.doubleNormalizedPreBaseAt(victoreen.midx);
    Q_UNUSED(sink);
    return 0;
}
