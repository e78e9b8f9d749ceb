// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/AnalyzeCond.h"
#include "gui/ColorScale.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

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
    // failure keeps an earlier file of that name): "# key=value" lines (description() and the
    // layout), then one "x,y,v" (csv) or "x y v" line per point when xyv, else a table of one
    // line per grid row after a leading empty line; a box centred off the map is "nan". False,
    // with the debug line "Can't open" and the path, when the file cannot be written; a grid of
    // more than maxPixels points is not written.
    bool saveAsText(const QString &path, bool csv, bool xyv) const;

    // What the values are and their unit, told by whoever prepares or loads the map. prepare
    // and clear keep them; captureFrom copies them.
    void describe(const QString &kind, const QString &unit);
    // The map told as "key=value" texts for the headers of its exports, in this order:
    // program, version, name, kind and unit (each when known), values ("data" or "processed", as
    // processed says), image_width, image_height, box_half_width, box_half_height, area_x0,
    // area_y0, area_x1, area_y1 (the area's limits), step_x, step_y, columns, rows (the grid as
    // laid).
    QStringList description(bool processed) const;
    // The range that 16-bit levels 0 and 65535 stand for in tiffDataForSave with these
    // arguments.
    void levelRange(
        bool fixedScale, double fixedMin, double fixedMax, double &lo, double &hi) const;
    // The ImageDescription of a TIFF export with these arguments: description() of the values
    // exported, then layout ("boxes" or "pixels"), sample ("uint16" or "float32") and, for
    // 16-bit levels, scale ("fixed" or "map") with min and max, the values of levels 0 and
    // 65535; lines end with a line feed.
    QByteArray tiffDescription(bool asAnalyzed, bool floats, bool fixedScale = false,
        double fixedMin = 0.0, double fixedMax = 0.0) const;
    // The values themselves (proc while useProc, else data), as tiffDataForSave lays them, as
    // floats: NaN for a grid point centred off the map and, pixel by pixel, for a pixel that
    // no box of the grid covers; count tells how many. Null without the array.
    std::unique_ptr<float[]> floatDataForSave(bool asAnalyzed);

    QString name;
    // "LCF fraction", "energy shift", ...; empty when not known.
    QString kind;
    // "eV", "none" for a dimensionless quantity; empty when not known. The read-out and the
    // colour bar show it, but for "none".
    QString unit;
    // The unit as the read-out and the colour bar show it: empty for "none".
    QString shownUnit() const { return unit == QLatin1String("none") ? QString() : unit; }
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
    // The values at every grid point as laid, row by row, each through convert, in a new
    // array of grid.points() entries; null, with a debug line, above maxPixels points.
    template<typename T, typename Convert>
    std::unique_ptr<T[]> gridPointValues(const double *values, Convert convert) const;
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
