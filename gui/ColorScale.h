// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>

#include <array>
#include <atomic>
#include <memory>

// The colour scale through which every frame and map turns its values into display bytes:
// a ramp (grey or hot) spread between two handles given as fractions of an image's own value
// range. The ColorBar widget owns one, shows it and moves its handles; frames and maps see
// only this object, so they can build their display images in a loader thread or in a test.
// The handles are atomics because loader threads read them while the user drags on the GUI
// thread; everything else is used on the GUI thread only.
class ColorScale : public QObject
{
    Q_OBJECT

public:
    explicit ColorScale(
        QImage::Format format = QImage::Format_Grayscale8, QObject *parent = nullptr);

    QImage::Format format() const { return fmt; }
    void setFormat(QImage::Format format) { fmt = format; }

    double lowerHandle() const { return lower.load(std::memory_order_relaxed); }
    double upperHandle() const { return upper.load(std::memory_order_relaxed); }
    // Emits handlesChanged, so that the bar showing this scale follows whoever moves them.
    void setHandles(double lowerFraction, double upperFraction);

    // Values shown at the two ends of the bar; labels only, they never change a colour.
    double scaleMin() const { return minLabel; }
    double scaleMax() const { return maxLabel; }
    // Sets the labels and asks the bar that shows this scale to repaint.
    void setScaleRange(double min, double max);

    // Writes the colour of the value fraction x (one grey byte, or R, G, B) at out and
    // returns the position after it; any other format writes nothing.
    uchar *colourBytes(double x, uchar *out) const;
    QColor colourOf(double x) const;

    static QColor lineColour(int k);
    static int bytesPerPixel(QImage::Format format);
    // Rows are padded to a multiple of 4 bytes, as QImage expects.
    static int rowStride(QImage::Format format, int width);
    // Zero-filled; empty when the size is 0 or less.
    static std::unique_ptr<uchar[]> newImageBuffer(QImage::Format format, int width, int height);
    // An image over the caller's buffer, no copy; the caller keeps the buffer alive as long
    // as the image. Empty for formats other than Grayscale8 and RGB888.
    static std::unique_ptr<QImage> wrapImage(
        QImage::Format format, uchar *buffer, int width, int height);

    static const std::array<uchar, 256> &greyRamp();
    static const std::array<std::array<uchar, 3>, 767> &hotRamp();

Q_SIGNALS:
    void rangeChanged();
    void handlesChanged();

private:
    QImage::Format fmt;
    std::atomic<double> lower { 0.0 };
    std::atomic<double> upper { 1.0 };
    double minLabel = 0.0;
    double maxLabel = 1.0;
};

// The program's colour scale: the one of the main window's colour bar, none before it exists.
ColorScale *programColorScale();
void setProgramColorScale(ColorScale *scale);
