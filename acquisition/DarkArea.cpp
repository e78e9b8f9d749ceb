// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/DarkArea.h"

// Keeps one background level per frame, appended in stack order by update() until set() or clear()
// empties the list.
void DarkArea::set(const QRectF &area)
{
    rect = area;
    on = true;
    values.clear();
}

void DarkArea::clear()
{
    on = false;
    values.clear();
}

void DarkArea::update(const FrameList &frames, const TiffData *dark)
{
    if (!on)
        return;
    const double darkMean
        = dark ? dark->rectMean(rect.x(), rect.y(), rect.width(), rect.height()) : 0.0;
    // With 3 levels and 5 frames, only frames 3 and 4 are read.
    for (int i = values.size(); i < frames.size(); ++i)
        values.append(
            frames.at(i)->rectMean(rect.x(), rect.y(), rect.width(), rect.height()) - darkMean);
}
