// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/ColorScale.h"

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class DisplayImageCache;
class ErrPoints;

// One image of a stack: the samples of one file in the file's own sample type (one buffer per
// row), their range, the photon energy (eV) and exposure time (ms) of the file, an alignment
// shift and an 8-bit display image. The file formats that fill it, TIFF, ".img" and the text
// image, each have a reader of their own beside it; readFile picks one.
//
// Display images are made when they are needed, not when the frame is read: the display keeps
// them for the frame shown and a few around it (acquisition/DisplayImageCache.h). A frame
// remembers the contrast its picture was made with (imageContrast), so that a picture let go
// comes back exactly as it was.
//
// Image positions: the sample stored at row r, column c shows at (c + shiftX, r + shiftY); a
// position whose stored column or row lies outside the frame reads 0. Every reading
// operation goes through this shift, so a shifted frame behaves as if its content had moved.
// Error-point positions are stored columns and rows: the correction runs right after a read,
// before any shift, and a frame's detector origin (originX, originY) never enters it.
//
// Threads: a frame is filled by readFile in a loader thread before any other thread sees it,
// then handed over to the GUI thread, which owns it from then on. Its samples and range are
// only read from then on, so other threads may read them (colouredImage, the runs) while the
// GUI thread changes the shift, the energy, the scale and the display image.
class TiffData
{
public:
    // Tiff16: unsigned 16-bit samples of a TIFF file, UInt16 and UInt32: of an ".img" file
    // (UInt32 and UInt8 also of TIFF files), Float32: of a TIFF or a text file. Every row is a
    // scanline buffer from the TIFF library's allocator, whatever its kind, so all rows are
    // freed the same way.
    enum SampleKind { NoData, Tiff16, UInt16, UInt32, Float32, UInt8 };

    struct RowFree
    {
        void operator()(void *row) const;
    };
    using Row = std::unique_ptr<void, RowFree>;

    TiffData();
    ~TiffData();
    TiffData(const TiffData &) = delete;
    TiffData &operator=(const TiffData &) = delete;

    // Detects the format from the first bytes (never from the name) and reads the file. A
    // given list replaces errPoints. On failure the frame is left without rows (NoData).
    // Anything but a regular file (a pipe, a device, a folder) is refused as soon as it is
    // opened, without waiting; so is a file that begins as no known format, with its first
    // bytes in the line.
    // TIFF files must hold one sample per pixel in strips, unsigned 8-, 16- or 32-bit or 32-bit
    // float; other layouts are refused with a debug line. Headers that claim more samples than
    // the file can hold are refused before anything is allocated; a read that runs out of
    // memory all the same fails like any other, with a debug line. Before samples are decoded
    // or allocated, their size is checked against the memory left (acquisition/MemoryBudget.h),
    // heldBytes being what the load this frame belongs to holds already. No display image is
    // made.
    bool readFile(const QString &fileName, ErrPoints *list = nullptr, qint64 heldBytes = 0);

    // An 8-bit display image and the buffer under it.
    struct DisplayImage
    {
        std::unique_ptr<uchar[]> buffer;
        std::unique_ptr<QImage> image; // over buffer
    };

    // Rebuilds the display image now through cBar, or the program's colour scale when cBar is
    // none, and keeps that scale's contrast as imageContrast; without any scale the display
    // image stays empty.
    void makeImage();
    // Rebuilds the display image now with the given contrast, which becomes imageContrast.
    void makeImage(const ScaleContrast &contrast);
    // The display image for the contrast, with the frame's samples shown at the given shift;
    // empty for a frame without samples or a format other than Grayscale8 and RGB888. Reads
    // only the samples and the range, so any thread may call it while the GUI thread owns the
    // frame (the shift is passed as it was when asked for).
    DisplayImage colouredImage(const ScaleContrast &contrast, int atShiftX, int atShiftY) const;
    // Takes image as the display image, made with the contrast.
    void setImage(DisplayImage image, const ScaleContrast &contrast);
    // Lets the display image go (it is made again when needed) and keeps imageContrast.
    void dropImage();
    // Takes the current contrast of its scale as imageContrast and lets the display image go,
    // to be made with it when next needed: what makeImage does, without making it now. Without
    // any scale, as forgetContrast.
    void followScale();
    // Lets the display image and imageContrast go: the next picture takes the scale's contrast
    // of that moment.
    void forgetContrast();
    // The contrast the display image is to be made with: imageContrast, else that of the scale
    // now; none without either.
    std::optional<ScaleContrast> contrastToShow() const;
    // Shows this frame's value range as the labels of its colour scale.
    void showRangeOnColorBar();

    // Value at image position (x, y), through the shift; 0 outside.
    double value(int x, int y) const;
    // Sum over x - |hx| ... x + |hx| and y - |hy| ... y + |hy|; outside positions add 0.
    double boxSum(int x, int y, int hx, int hy) const;
    // Mean over x ... x + w and y ... y + h (each truncated to int; outside positions count as
    // 0); 0 when w or h is negative.
    double rectMean(double x, double y, double w, double h) const;
    // Mean of the up to eight neighbours inside the image, leaving out listed bad pixels while
    // the frame's error-point list is on; 0 when none is left.
    double neighbourMean(int x, int y) const;
    // Replaces every listed pixel inside the frame by the mean of its unlisted neighbours,
    // truncated toward zero for integer samples. Listed neighbours are always left out, so the
    // result does not depend on the order of the list. The value range is then taken afresh
    // from the corrected samples, so a listed hot pixel no longer sets it.
    void correctErrPoints();
    // Frees rows and display image; the frame then has no size and no data.
    void clearData();

    // For frames that the program builds itself: zero-filled rows of the given kind (not
    // NoData) and size, with the range reset. False, and an empty frame, for a bad size.
    bool allocateRows(SampleKind kind, int width, int height);
    // Recomputes minValue and maxValue from the stored samples.
    void updateRange();
    static int bytesPerSample(SampleKind kind);

    QImage::Format format = QImage::Format_Grayscale8;
    QString fileName;
    int bytesPerPixel = 2; // from the ".img" header: 4 selects 32-bit samples
    int width = 0;
    int height = 0;
    int originX = 0; // detector position of the first pixel (".img" only)
    int originY = 0;
    ErrPoints *errPoints; // not owned; the main list unless readFile is given another
    int scanlineSize = 0; // bytes per TIFF scanline
    double minValue = std::numeric_limits<double>::max();
    double maxValue = std::numeric_limits<double>::min();
    std::vector<Row> rows;
    double energy = 0.0; // eV
    // The reader gave the energy (from an HDF5 stack's energy list): the panel's rules do not
    // replace it.
    bool energyFromFile = false;
    ColorScale *cBar = nullptr; // not owned
    std::unique_ptr<uchar[]> imageBuffer;
    std::unique_ptr<QImage> image; // over imageBuffer, declared after it so it goes first
    // The contrast of the display image, kept while the image is let go; none until the frame
    // is first coloured.
    std::optional<ScaleContrast> imageContrast;
    // The cache that holds or is making this frame's display image, if any (not owned); a frame
    // that goes away or loses its samples tells it first.
    DisplayImageCache *imageCache = nullptr;
    double exposureTime = 100.0; // ms
    int shiftX = 0;
    int shiftY = 0;
    SampleKind dataType = NoData;
    // What the load of this frame held when it was read, for the memory check of the readers.
    qint64 loadHeldBytes = 0;

private:
    void startRead(const QString &name);
    // Opens fileName and hands it to the reader of the format its first bytes announce
    // (acquisition/TiffReader.h, ImgReader.h, TextImageReader.h).
    bool readDetected();
    void resetRange();
    double storedValue(int column, int row) const;
    void storeValue(int column, int row, double v);
    // Sum over image positions x0 ... x1, y0 ... y1 (inclusive).
    double sumOver(qint64 x0, qint64 x1, qint64 y0, qint64 y1) const;
    template<class ValueAt>
    double neighbourMeanWith(int x, int y, bool leaveOutListed, ValueAt valueAt) const;
};

using FrameList = QList<TiffData *>;

// The box sum of frames ordered by increasing energy, interpolated linearly in energy (eV)
// between the two frames around it and extrapolated beyond the ends; 1.0 with no frame.
double interpolatedBoxSum(const FrameList &frames, double energy, int x, int y, int hx, int hy);
// Which frames interpolatedBoxSum takes at an energy (eV): none (a < 0: the sum is 1.0),
// frame a alone (b < 0: one frame, or a frame at that very energy), or the line through the
// sums of frames a and b.
struct FramePick
{
    int a = -1;
    int b = -1;
};
FramePick framesAround(const FrameList &frames, double energy);
// The value at e (eV) on the line through (e1, s1) and (e2, s2); their mean where e1 == e2.
double lineThrough(double e1, double s1, double e2, double s2, double e);
// Deletes every frame of the list and empties it.
void deleteFrames(FrameList &frames);
