// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>

// What decides the colours of a scale (handles, ramp and format) as a plain value: what a display
// image was made with, kept when the image is let go so that it comes back the same, and what a
// worker colours through while the user drags the handles on the GUI thread.
struct ScaleContrast
{
    double lower = 0.0;
    double upper = 1.0;
    QImage::Format format = QImage::Format_Grayscale8;
    int ramp = 0; // ColorScale::Ramp
    bool operator==(const ScaleContrast &o) const
    {
        return lower == o.lower && upper == o.upper && format == o.format && ramp == o.ramp;
    }
    bool operator!=(const ScaleContrast &o) const { return !(*this == o); }
    // Writes the colour of the value fraction x as ColorScale::colourBytes does.
    uchar *colourBytes(double x, uchar *out) const;
    uchar *nanBytes(uchar *out) const;
};

// The colour scale through which every frame and map turns its values into display bytes:
// a ramp (grey, hot or viridis) spread between two handles given as fractions of an image's own
// value range. Each kind of picture has a scale of its own (its contrast and ramp). The ColorBar
// widget owns one, shows it and moves its handles; frames and maps see only this object (or a
// ScaleContrast taken from it), so they can build their display images in a worker thread or in
// a test. The handles, ramp and format are atomics because other threads may read them while the
// user drags on the GUI thread; the labels are used on the GUI thread only. The format follows
// the ramp: Grayscale8 for the grey ramp, RGB888 for the colour ones.
class ColorScale : public QObject
{
    Q_OBJECT

public:
    enum class Ramp { Grey, Hot, Viridis };

    explicit ColorScale(
        QImage::Format format = QImage::Format_Grayscale8, QObject *parent = nullptr);

    QImage::Format format() const { return QImage::Format(fmt.load(std::memory_order_relaxed)); }
    // Grayscale8 selects the grey ramp, RGB888 the hot one; other formats colour nothing.
    void setFormat(QImage::Format format);
    Ramp ramp() const { return Ramp(rampId.load(std::memory_order_relaxed)); }
    // Also sets the format the ramp needs; emits handlesChanged, since every colour changes.
    void setRamp(Ramp r);
    // "Grey", "Hot", "Viridis"; rampFromName takes any case and is false for another name.
    static QString rampName(Ramp r);
    static bool rampFromName(const QString &name, Ramp &r);
    static QStringList rampNames();
    // The handles, ramp and format as they are now.
    ScaleContrast contrast() const
    {
        return { lowerHandle(), upperHandle(), format(), int(ramp()) };
    }
    // Handles and ramp of another scale (its labels are not copied).
    void copyContrast(const ColorScale &other);
    bool sameContrast(const ColorScale &other) const
    {
        return lowerHandle() == other.lowerHandle() && upperHandle() == other.upperHandle()
            && format() == other.format() && ramp() == other.ramp();
    }

    double lowerHandle() const { return lower.load(std::memory_order_relaxed); }
    double upperHandle() const { return upper.load(std::memory_order_relaxed); }
    // Emits handlesChanged, so that the bar showing this scale follows whoever moves them.
    void setHandles(double lowerFraction, double upperFraction);

    // Values shown at the two ends of the bar; labels only, they never change a colour.
    double scaleMin() const { return minLabel; }
    double scaleMax() const { return maxLabel; }
    // Sets the labels and asks the bar that shows this scale to repaint.
    void setScaleRange(double min, double max);
    // Unit of the values ("eV"), shown by the bar; empty when not known.
    QString unit() const { return unitLabel; }
    void setUnit(const QString &unit);

    // Writes the colour of the value fraction x (one grey byte, or R, G, B) at out and
    // returns the position after it; any other format writes nothing.
    uchar *colourBytes(double x, uchar *out) const;
    QColor colourOf(double x) const;
    // Not-a-number values (outside the image, masked, no fit) are drawn in this colour, which
    // no ramp holds; a Grayscale8 image cannot show it and gives them the ramp's first grey.
    static QColor nanColour() { return QColor(255, 0, 255); }
    // The NaN colour's bytes in the format (none for another format).
    uchar *nanBytes(uchar *out) const;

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
    // The standard 256-entry viridis table (perceptually uniform, readable with colour-blind
    // vision); index = (int)(t * 256), kept within 0 ... 255.
    static const std::array<std::array<uchar, 3>, 256> &viridisRamp();

Q_SIGNALS:
    void rangeChanged();
    void handlesChanged();

private:
    std::atomic<int> fmt;
    std::atomic<int> rampId { int(Ramp::Grey) };
    std::atomic<double> lower { 0.0 };
    std::atomic<double> upper { 1.0 };
    double minLabel = 0.0;
    double maxLabel = 1.0;
    QString unitLabel;
};

// The program's colour scale: the one of the main window's colour bar, none before it exists.
ColorScale *programColorScale();
void setProgramColorScale(ColorScale *scale);
