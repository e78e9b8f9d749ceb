// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/ElementAnalysis.h"

#include <QFrame>

#include <memory>

namespace Ui {
class ElemCtrl;
}
class Analyzed2DRes;
class QRadioButton;

// One element row of the analyzer's element analysis: the element and edge, the settings the
// analysis reads (expected edge energy, dE, threshold, ROI, "No Neg", "Use", the standard
// ratio), the results of the last analysed spectrum and seven result maps. GUI thread only;
// the worker gets settings() and never the row.
class ElemCtrl : public QFrame
{
    Q_OBJECT

public:
    // A row for the element of s (name, z, edge, e0 shown with 6 significant digits); its
    // other fields at their defaults ("20", "0.1", "7000", "7005", "No Neg" and "Use"
    // checked, "1.0"). Its maps are named "<name> Elem Ctrl 0" ... "<name> Elem Ctrl NROI".
    explicit ElemCtrl(const ElementAnalysis::RowSettings &s, QWidget *parent = nullptr);
    ~ElemCtrl() override;

    // The fields as the analysis reads them now (text that is no number counts 0).
    ElementAnalysis::RowSettings settings() const;
    QString name() const;
    int z() const { return zValue; }
    int edge() const { return edgeValue; }

    // The stored values of the last analysed spectrum.
    double dMut() const { return dMutValue; }
    double ratio() const { return ratioValue; }
    double stdRatio() const { return stdRatioValue; }
    double mutPlus() const { return mutPlusValue; }
    double mutMinus() const { return mutMinusValue; }

    // Shows one spectrum's result: "DMuT", "Ratio", "DE" with 6 significant digits, "ROI" and
    // "NROI" cut to five characters; stores dMut, ratio, mutPlus, mutMinus.
    void showResult(const ElementAnalysis::RowResult &r);
    // "Set STD" for this row: the standard ratio and its field.
    void setStdRatio(double r);

    // Kinds 0 ... 6 (ElementAnalysis::Kind); owned by the row.
    Analyzed2DRes *map(int kind) const;

    QRadioButton *targetButton() const;
    QRadioButton *showButton() const;

    // The setters of the batch commands (fields written with 6 significant digits).
    void setPrePostDE(double dE);
    void setThDMut(double th);
    void setROI(double start, double end);
    void setNoNeg(bool f);
    void setUse(bool f);

public Q_SLOTS:
    // "StdRatio" edited: read, rewritten with 6 significant digits, stored.
    void newStdRatio();

private:
    std::unique_ptr<Ui::ElemCtrl> ui;
    qint32 zValue = 0;
    qint32 edgeValue = 0;
    double dMutValue = 0.0;
    double ratioValue = 0.0;
    double stdRatioValue = 1.0;
    double mutPlusValue = 0.0;
    double mutMinusValue = 0.0;
    std::unique_ptr<Analyzed2DRes> maps[ElementAnalysis::kindCount];
};
