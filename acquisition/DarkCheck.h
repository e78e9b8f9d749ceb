// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QPoint>
#include <QString>
#include <QVector>

class ErrPoints;

// The dark check: a stack of dark images is searched for pixels that stay above a threshold in
// every image (hot pixels to be listed as error points), and the values of all images are
// counted into a histogram. Values are read through each frame's shift.
namespace DarkCheck {

struct Settings
{
    double threshold = 20000; // a point persists while its value is strictly above this
    double histogramMax = 60000; // upper end of the histogram
    int bins = 100; // the histogram has bins + 1 counters; the last takes values >= max
};

struct Result
{
    int width = 0; // of the first frame, for the size line of the point list
    int height = 0;
    // Empty when the settings allow no histogram (a maximum or a bin count that is not
    // positive).
    QVector<qint64> histogram;
    // The points above the threshold in every frame, in row order of the first frame, with the
    // sum of their values over the frames.
    QVector<QPoint> points;
    QVector<double> sums;
    // Points left after each frame, one count per frame.
    QVector<int> pointsLeft;
};

// Whether a histogram can be made with these settings: the values are placed by value / max
// * bins, so neither may be zero (nor negative, nor not a number).
bool histogramPossible(const Settings &s);

Result run(const FrameList &frames, const Settings &s);

// Writes into dir: "dark-hg-all.dat" (only with a histogram), "dark-allDarkPoints.dat" (itself
// an error-point file), "dark-allDarkPointNums.dat", "dark-allDarkPoints-onlyInPs1.dat" (points
// the main list lacks) and "dark-allDarkPoints-onlyInErrPs.dat" (points of the main list the
// check did not find). The tables are replaced together, only when every one was written
// completely; false, with the reason in the debug log and in why (when given), when one could
// not be.
bool writeFiles(const QString &dir, const Result &r, const Settings &s, const ErrPoints &mainList,
    QString *why = nullptr);

} // namespace DarkCheck
