// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QVector>

#include <algorithm>

// The truth maps of the synthetic measurement generator.
namespace SynthTruth {

using Map = QVector<QVector<double>>;

// A truth map: one image row per line, values separated by one blank.
inline Map read(const QString &path)
{
    Map rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QVector<double> row;
        for (const QByteArray &item : line.split(' ')) {
            if (!item.isEmpty())
                row.append(item.toDouble());
        }
        rows.append(row);
    }
    return rows;
}

// The mean over the pixels of the box cx ± hw, cy ± hh that lie in the map.
inline double boxMean(const Map &m, int cx, int cy, int hw, int hh)
{
    double sum = 0.0;
    int n = 0;
    for (int y = std::max(0, cy - hh); y <= cy + hh && y < m.size(); ++y) {
        for (int x = std::max(0, cx - hw); x <= cx + hw && x < m[y].size(); ++x) {
            sum += m[y][x];
            ++n;
        }
    }
    return n ? sum / n : 0.0;
}

} // namespace SynthTruth
