// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

#include <memory>

namespace Ui {
class SaveDataCfg;
}

// The "Save Data Configuration" tool window: how "Save Data" writes the selected result map,
// as a TIFF (16-bit levels over a fixed or the map's own range, or the values themselves as
// 32-bit floats; one pixel per box or per image pixel) or as text (separator and layout). The
// main window reads the fields at every save.
class SaveDataCfg : public QFrame
{
    Q_OBJECT

public:
    explicit SaveDataCfg(QWidget *parent = nullptr);
    ~SaveDataCfg() override;

    bool saveAsTiff() const;
    bool tiffScaleFixed() const;
    // The scale fields as numbers; text that is no number reads 0.
    double tiffScaleMin() const;
    double tiffScaleMax() const;
    bool tiffAsAnalyzed() const;
    // The values themselves as 32-bit floats rather than 16-bit levels over a scale.
    bool tiffFloat() const;
    // Comma rather than space between values.
    bool textAsCSV() const;
    // One "x y value" line per grid point rather than one line of values per grid row.
    bool textAsXYVal() const;

public Q_SLOTS:
    void setSaveAsTiff();
    void setSaveAsText();
    void setSaveTiffScaleFixed(bool f);
    // The field shows the value with 6 significant digits.
    void setSaveTiffScaleMin(double v);
    void setSaveTiffScaleMax(double v);
    void setSaveTiffAsAnalyzed(bool f);
    void setSaveTiffFloat(bool f);
    void setSaveTextAsCSV();
    void setSaveTextAsSSV();
    void setSaveTextAsXYVal();
    void setSaveTextAsValValVal();

private Q_SLOTS:
    void toggledSaveAs(bool f);
    // The scale fields take part only in a fixed-scale 16-bit save.
    void enableScaleFields();

private:
    std::unique_ptr<Ui::SaveDataCfg> ui;
};
