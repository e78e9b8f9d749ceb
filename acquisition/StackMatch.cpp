// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/StackMatch.h"

#include <QtGlobal>

// Compares sizes, then the number of frames, then energies, and returns at the first difference.
// Each I0 frame's size is held against the first I1 frame only.
QString stackMismatch(const FrameList &i1, const FrameList &i0)
{
    if (i1.isEmpty() || i0.isEmpty())
        return QString();
    const TiffData *first = i1.first();
    for (int k = 0; k < i0.size(); ++k) {
        const TiffData *f = i0.at(k);
        if (f->width != first->width || f->height != first->height)
            return QStringLiteral("I0 frame %1 is %2 x %3 pixels, the I1 frames %4 x %5")
                .arg(k)
                .arg(f->width)
                .arg(f->height)
                .arg(first->width)
                .arg(first->height);
    }
    if (i0.size() != i1.size())
        return QStringLiteral("%1 I0 frames for %2 I1 frames").arg(i0.size()).arg(i1.size());
    // The counts are equal by now, so k is valid in both lists. At 10000 eV the tolerance is about
    // 1e-5 eV; the negated comparison also reports a NaN energy.
    for (int k = 0; k < i0.size(); ++k) {
        const double e0 = i0.at(k)->energy;
        const double e1 = i1.at(k)->energy;
        // Both read from the same kind of name or list: equal but for the last bits.
        if (!(qAbs(e0 - e1) <= 1e-9 * qMax(qAbs(e0), qAbs(e1)) + 1e-9))
            return QStringLiteral("I0 frame %1 is at %2 eV, I1 frame %1 at %3 eV")
                .arg(k)
                .arg(QString::number(e0, 'g', 10), QString::number(e1, 'g', 10));
    }
    return QString();
}
