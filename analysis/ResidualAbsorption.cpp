// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/ResidualAbsorption.h"

#include "analysis/Analyzed2DRes.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace ResidualAbsorption {

BoxResult boxResult(const XafsSpectrum &t, double atEV, double factor)
{
    // The lines were fitted over the corrected energies, so E is taken on that axis as it is:
    // the energy correction a box spectrum carries does not move the evaluation energy.
    const double pre = t.preLine.value(atEV);
    BoxResult r;
    r.jump = t.postLine.value(atEV) - pre;
    r.rest = pre - factor * r.jump;
    return r;
}

void run(const FrameList &i1, const FrameList &i0, BoxSpectrumSettings box, const AnalyzeCond &grid,
    const Analyzed2DRes *eShiftMap, const Settings &settings, const Maps &maps)
{
    if (i1.isEmpty())
        return;
    for (Analyzed2DRes *map : { maps.dMut, maps.rest, maps.ratio }) {
        if (map) {
            map->prepare(grid);
            map->setNo(-1);
        }
    }
    // The jump and the rest are absorptions, of the box spectra's kind.
    const QString absorption = BoxSpectrum::absorptionUnit(box.fluo);
    if (maps.dMut)
        maps.dMut->describe(QStringLiteral("residual absorption edge jump"), absorption);
    if (maps.rest)
        maps.rest->describe(QStringLiteral("residual absorption rest"), absorption);
    if (maps.ratio)
        maps.ratio->describe(QStringLiteral("residual absorption ratio"), QStringLiteral("none"));
    box.hw = grid.hw;
    box.vw = grid.hh;
    AnalyzeCond walk = grid;
    walk.reset();
    Spectrum curve;
    do {
        if (walk.newRow)
            qDebug() << walk.cy;
        const double mapped = eShiftMap ? eShiftMap->valueAt(walk.cx, walk.cy) : 0.0;
        // A shift that is no number is no correction, as everywhere the map is applied.
        const double dE = std::isfinite(mapped) ? mapped : 0.0;
        BoxSpectrum::spectrumAt(curve, i1, i0, grid.imgW, grid.imgH, walk.cx, walk.cy, box);
        if (curve.isEmpty()) {
            // A box reaching in from outside the image has no spectrum, and no result.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            for (Analyzed2DRes *map : { maps.dMut, maps.rest }) {
                if (map)
                    map->setData(walk.cx, walk.cy, walk.hw, walk.hh, nan);
            }
            continue;
        }
        const XafsSpectrum t(
            curve, QStringLiteral("Body-RaA"), settings.lineType, dE, settings.suggest);
        const BoxResult r = boxResult(t, settings.atEV, settings.factor);
        if (maps.dMut)
            maps.dMut->setData(walk.cx, walk.cy, walk.hw, walk.hh, r.jump);
        if (maps.rest)
            maps.rest->setData(walk.cx, walk.cy, walk.hw, walk.hh, r.rest);
    } while (walk.next());
    if (maps.rest && maps.dMut && maps.ratio)
        computeRatioMap(*maps.rest, *maps.dMut, *maps.ratio);
}

void computeRatioMap(const Analyzed2DRes &rest, const Analyzed2DRes &dMut, Analyzed2DRes &ratio)
{
    const double *d = rest.dataArray();
    if (!d)
        return;
    const int w = rest.width();
    const int h = rest.height();
    const qint64 pixels = qint64(w) * h;
    if (pixels == 0)
        return;
    // A NaN rest is passed over, so that it spoils its own pixel only.
    double m = std::numeric_limits<double>::infinity();
    for (qint64 i = 0; i < pixels; ++i) {
        if (d[i] < m)
            m = d[i];
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double above = d[x + qint64(w) * y] - m;
            ratio.setData(x, y, 0, 0, above / (dMut.valueAt(x, y) + above));
        }
    }
}

} // namespace ResidualAbsorption
