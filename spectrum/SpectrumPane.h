// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/DrawText.h"
#include "spectrum/FourierEngine.h"
#include "spectrum/Spectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QFrame>
#include <QImage>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace Ui {
class SpectrumPane;
}
class ChCoord;
class DispA;
class QFileDialog;
class QPainter;

// The spectrum plot window: the target spectrum, normalised or as raw absorption with its
// background lines, over the calibration standard and further spectra, with the current-energy
// marker, the edge and edge markers; on request the raw intensity curve or its Fourier
// magnitudes instead, both drawn by index across the plot width (they have no energy axis).
// Both axes carry a title with units, and a legend in the plot corner that hides the least of
// the curves names each curve drawn. The mouse reads coordinates off the plot, drags and
// zooms the energy axis; "Save" writes the target, the standard and the further spectra, each
// to its own text file, and the plot as a picture of a fixed size.
//
// The further spectra are owned elsewhere and must outlive their entries (clearOthers before
// deleting them). GUI thread only.
class SpectrumPane : public QFrame
{
    Q_OBJECT

public:
    struct EdgeMark
    {
        double eV;
        QString name;
    };

    // An axis range, lo below hi once the plot made it usable.
    struct Range
    {
        double lo;
        double hi;
    };

    explicit SpectrumPane(QWidget *parent = nullptr);
    ~SpectrumPane() override;

    // Stores a copy; while resetXOnNew, the energy range becomes the target's corrected
    // energy range. Returns the edge distance to the standard, target midx - standard midx.
    double setTarget(const XafsSpectrum &t);
    void setStandard(const XafsSpectrum &s);
    // The raw intensity curve (box sums by frame) that "Raw" and "FFT" show.
    void setRaw(const Spectrum &raw);
    // Energy of the frame shown, in eV; -1 (anything not above 0) for none.
    void setMarker(double eV);

    const XafsSpectrum &target() const { return tgt; }
    const XafsSpectrum &standard() const { return stdSpectrum; }
    const Spectrum &raw() const { return rawCurve; }
    double marker() const { return markerEV; }
    // The energy range shown, in eV.
    double viewMin() const { return vMin; }
    double viewMax() const { return vMax; }
    bool isNormalized() const;
    bool isEnergyCorrected() const;

    // A spectrum drawn among the further ones (null is ignored), named in the legend by label
    // ("Spectrum N" while it has none). Without a pen it gets a default one: the entries
    // without a pen of their own take the reference colours in turn.
    void addOther(XafsSpectrum *s, const QPen &pen, const QString &label = QString());
    void addOther(XafsSpectrum *s, const QString &label = QString());
    void clearOthers();
    int otherCount() const { return others.size(); }
    // The pen the entry is drawn with.
    QPen otherPen(int i) const;
    void setOtherLabel(int i, const QString &label);
    QString otherLabel(int i) const;
    // The k-th default pen: 2 px in the k-th reference colour, dashed once the colours are
    // used up.
    static QPen defaultPen(int k);
    // Six colours of the Okabe-Ito set, told apart with every common colour-vision deficiency
    // and from the red standard, the black target and the green energy marker; k wraps.
    static QColor referenceColour(int k);
    static constexpr int referenceColours = 6;

    // A fitted curve, owned elsewhere, whose residual (target minus fit, both normalised, at
    // the target's energies inside the fit's range) the normalised plot draws in grey; null
    // for none.
    void setResidualOf(const XafsSpectrum *fit);
    // The residual as drawn, at the target's energies (less its eCorrection when "E. Correct"
    // is checked); empty without a fit or outside the normalised view.
    QVector<QPointF> residual() const;

    // The legend's name of the target ("Sample" at construction).
    void setTargetLabel(const QString &label);
    // A fluorescence target: its raw curve is I1 / I0, not ln(I0 / I1).
    void setFluorescence(bool f);

    // One line of the legend: a stretch of the curve's pen and its name.
    struct LegendEntry
    {
        QString label;
        QPen pen;
    };
    // The curves the plot draws in its current mode, in drawing order; a curve without a
    // finite point is not drawn and not named. The raw and Fourier views show one curve,
    // which their axis titles name, and have no legend.
    QVector<LegendEntry> legendEntries() const;
    // Where the last repaint or picture put the legend, in its pixels; empty when it had none.
    QRectF legendBox() const { return lastLegend; }
    QString xAxisTitle() const;
    QString yAxisTitle() const;

    // The plot drawn at a size of its own, as "Save" writes it.
    QImage plotImage(const QSize &size = QSize(pictureWidth, pictureHeight));
    static constexpr int pictureWidth = 1200;
    static constexpr int pictureHeight = 800;
    // The picture saveData writes beside the spectra: fname's folder and complete base name
    // with the suffix png.
    static QString pictureFileName(const QString &fname);

    // A new target resets the energy range to its own.
    bool resetXOnNew = true;

    // Markers of absorption edges, asked for at every repaint; an empty function for none.
    void setEdgeMarks(std::function<QVector<EdgeMark>()> provider);

    // "dMut = %1, Edge %2 [eV],": the jump in exponent form, the edge with 6 significant
    // digits and grouped thousands.
    static QString extMsgText(double dMut, double midx);
    // The file saveData writes a spectrum to: fname's folder and complete base name, "-",
    // the tag, and fname's suffix or "dat".
    static QString taggedFileName(const QString &fname, const QString &tag);
    // The points as polylines, broken where neighbouring x differ by more than maxGap (two
    // scans in one curve) and at points with a coordinate that is not finite, which are left
    // out. A piece may be one point.
    static QVector<QPolygonF> splitAtGaps(
        const QVector<QPointF> &points, double maxGap = targetGapEV);
    static constexpr double targetGapEV = 50.0;

    DispA *plotArea() const;
    QFileDialog *saveDialog() const { return dialog; }

Q_SIGNALS:
    void updated();

public Q_SLOTS:
    void draw(QPainter *p);
    void onMouseMoved();
    void onWheelMoved();
    void resetXScale();
    // Repaints the plot and emits updated.
    void update();
    // Target (energies less its eCorrection) "-T", standard "-std", further spectra
    // "-other0", "-other1", ...; spectra without points are not written. With them the plot
    // as a PNG picture of pictureWidth x pictureHeight (pictureFileName). The files are
    // replaced together or not at all. Failures are not shown, only logged; the result is the
    // number of spectrum files written, 0 when any file could not be.
    int saveData(QString fname);
    void setNormalize(bool f);
    void setEnergyCorrection(bool f);

public:
    using QFrame::update;

private:
    struct Other
    {
        XafsSpectrum *spectrum;
        QPen pen;
        bool ownPen;
        QString label;
    };
    // The mapping of the plot: screen and margins from a drawing area of w x h pixels, x the
    // energy range, y the target's range in the current mode.
    void setPlotMapping(ChCoord &cc, int w, int h) const;
    Range energyRange() const;
    Range targetYRange() const;
    // The whole plot on a w x h area with its own mapping; the screen points of the curves
    // go to drawn, so that the legend can keep clear of them.
    void paintPlot(QPainter *p, ChCoord &cc, int w, int h);
    void drawOverlays(QPainter *p, const ChCoord &cc, const Range &x, const Range &y,
        const std::function<QString(double)> &xLabel);
    void drawAxisTitles(QPainter *p, const ChCoord &cc);
    void drawLegend(QPainter *p, const ChCoord &cc, const QVector<QPointF> &drawn);
    // Whether the raw intensity curve or its Fourier magnitudes show; false when they have
    // nothing to draw on.
    bool drawRawOrFourier(QPainter *p, ChCoord &cc, QVector<QPointF> &drawn);
    void setExtMsg();

    std::unique_ptr<Ui::SpectrumPane> ui;
    DrawText text;
    Spectrum rawCurve;
    XafsSpectrum tgt;
    XafsSpectrum stdSpectrum;
    double vMin = 0;
    double vMax = 1;
    double defaultMin = 0;
    double defaultMax = 1;
    QVector<Other> others;
    double markerEV = -1;
    FourierEngine fourier;
    std::function<QVector<EdgeMark>()> edgeMarks;
    QString targetLabel;
    const XafsSpectrum *residualFit = nullptr;
    QRectF lastLegend;
    bool fluorescence = false;
    QFileDialog *dialog;
};
