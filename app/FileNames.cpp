// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileNames.h"

#include <QDir>
#include <QFileInfo>

// Both functions rebuild an absolute path around the complete base name; a name ending in a dot
// counts as having no suffix, so "scan." with "png" ends in scan.png.
QString withSuffix(const QString &fileName, const QString &defaultSuffix)
{
    const QFileInfo info(fileName);
    const QString suffix = info.suffix().isEmpty() ? defaultSuffix : info.suffix();
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.')
        + suffix;
}

QString withNumber(const QString &fileName, const QString &tag)
{
    const QFileInfo info(fileName);
    // "map.tif" with tag "3" ends in map-3.tif.
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + tag
        + QLatin1Char('.') + info.suffix();
}
