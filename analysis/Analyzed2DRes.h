// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"
#include "gui/ColorScale.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

// One two-dimensional result: a double per image pixel, the scan grid it was made on, its
// value range, an optional processed (deglitched) copy, a fixed display scale and a rendered
// 8-bit image. A run prepares the map, fills it box by box with setData and renders it with
// genImg when asked; every result map of the program, the energy-shift map included, is one.
//
// Values are indexed x + imgW * y over the grid's image size. The image is coloured through
// the map's own colour scale (its handles and ramp, viridis at first; each run's prepare puts
// the handles back at the ends of the map's range), always as RGB888 so that not-a-number
// pixels show in the NaN colour whatever the ramp. Maps are not copied
// implicitly: captureFrom is the only copy. GUI thread only.
class Analyzed2DRes : public QObject
{
    Q_OBJECT

public:
    // The largest map allocated, in pixels: prepare refuses larger grids.
    static constexpr qint64 maxPixels = qint64(1) << 28;

    explicit Analyzed2DRes(const QString &name = QString(), QObject *parent = nullptr);
    ~Analyzed2DRes() override;
    Analyzed2DRes(const Analyzed2DRes &) = delete;
    Analyzed2DRes &operator=(const Analyzed2DRes &) = delete;

    // Gives the map the grid of a run: range and processed range reset, fresh zeroed data and
    // proc arrays of the grid's image size, image discarded, holding no data. False, with a
    // debug line and the map cleared, when the size is negative or above maxPixels.
    bool prepare(const AnalyzeCond &runGrid);
    // Whether setData has written since the last clear or prepare (what "the map holds data"
    // means to the display and the savers).
    bool holdsData() const { return filled; }

    int width() const { return grid.imgW; }
    int height() const { return grid.imgH; }
    // data (or proc) at (x, y); 0 outside the map or without the array.
    double valueAt(int x, int y) const;
    double procAt(int x, int y) const;
    // The value of the grid box centred at (cx, cy): data there; NaN for a centre off the map
    // (a box wholly outside the image, or one reaching in from outside, which has no spectrum).
    double pointValue(int cx, int cy) const;
    // The value the display shows: from proc while useProc, else from data.
    double shownValueAt(int x, int y) const;
    // scaleMin ... scaleMax when fixedScale, else procMin ... procMax when useProc, else
    // min ... max.
    double displayMin() const;
    double displayMax() const;
    const double *dataArray() const { return data.get(); }
    const double *procArray() const { return proc.get(); }
    const QImage *image() const { return picture.get(); }
    // The map's contrast: genImg colours through it and keeps its labels at the display range.
    ColorScale &colourScale() { return contrast; }
    const ColorScale &colourScale() const { return contrast; }

    // Copies everything of src (or nothing for none); a map that was never rendered captures
    // without values.
    void captureFrom(const Analyzed2DRes *src);
    // Text export of the data values of every grid point as laid, written all or nothing (a
    // failure keeps an earlier file of that name): one "x,y,v" (csv) or "x y v" line per point
    // when xyv, else a table of one line per grid row after a leading empty line; a box centred
    // off the map is "nan". False, with the debug line "Can't open" and the path, when
    // the file cannot be written; a grid of more than maxPixels points is not written.
    bool saveAsText(const QString &path, bool csv, bool xyv) const;

    QString name;
    AnalyzeCond grid;
    bool hasImg = false;
    double min = 1e300;
    double max = -1e300;
    QPoint minAt;
    QPoint maxAt;
    double scaleMin = 1e300;
    double scaleMax = -1e300;
    bool fixedScale = false;
    int format = QImage::Format_RGB888; // of the rendered image
    QString unit; // of the values, for the read-out and the colour bar ("eV"); may be empty
    int count = 0; // values in the last tiffDataForSave result
    double procMin = 0.0;
    double procMax = 1.0;
    double deglitchFactor = 2.0;
    double deglitchRatio = 0.9;
    bool useProc = false;

public Q_SLOTS:
    void clear();
    void setNo(int no);
    int no() const;
    // Writes t into every pixel of the box around (ix, iy) that lies in the map (half sizes
    // taken as magnitudes) and widens the range by t (strict tests; NaN changes nothing).
    void setData(int ix, int iy, int xw, int yw, double t);
    // Renders the shown values over the display range through the map's own scale. Afterwards
    // img() is never null: a map of no pixels has an empty QImage.
    void genImg();
    // Null until genImg.
    QImage *img();
    // A new array of imgW x imgH 16-bit values (asAnalyzed false) or of one value per grid
    // point as laid, in scan order (asAnalyzed true; count tells how many; a box centred off
    // the map counts as the value 0), scaled over the given range (fixedScale) or the map's own;
    // the caller frees it with delete[]. Null without the array.
    quint16 *tiffDataForSave(bool fixedScale, double scaleMin, double scaleMax, bool asAnalyzed);
    void deglitch();
    void setDeglitchConds(double f, double r);
    void selectProcImg(bool f);
    void deglitch2(double limit);
    void copyProc2Data();
    void setFixedScale(bool f);
    void setScale(double min, double max);

private:
    void discardImage();
    // The arrays belong to the grid they were made for; grid is public, and a grid changed
    // afterwards must not make an index run past them.
    bool arraysFit() const;
    // Position of (x, y) in data and proc; -1 outside the map or when the arrays do not fit.
    qint64 indexOf(qint64 x, qint64 y) const;
    double at(const double *values, qint64 x, qint64 y) const;
    // pointValue over the given array.
    double pointAt(const double *values, qint64 cx, qint64 cy) const;
    // The box rule of setData, without the range.
    void fillBox(double *values, qint64 cx, qint64 cy, qint64 xw, qint64 yw, double v);
    // A replaced value of the deglitch filters: widens the processed range (strict tests) and
    // fills the grid point's box in proc.
    void setProcBox(qint64 cx, qint64 cy, double v);

    int number = 0;
    bool filled = false;
    qint64 cells = 0; // values in data and in proc
    std::unique_ptr<double[]> data;
    std::unique_ptr<double[]> proc;
    std::unique_ptr<uchar[]> imgBits;
    qint64 bitsBytes = 0;
    std::unique_ptr<QImage> picture; // over imgBits
    ColorScale contrast;
};
