// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/SpectrumPane.h"

#include "app/NumberFormat.h"
#include "app/SafeFile.h"
#include "app/Settings.h"
#include "gui/ChCoord.h"
#include "gui/DispA.h"
#include "gui/MouseC.h"

#include "ui_SpectrumPane.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Screen coordinates far outside the widget are pulled in, so that a curve zoomed into
// without limit, or a value that overflowed the mapping, cannot reach the rasteriser as an
// infinite or huge number. Only segments reaching that far off the plot bend.
constexpr double pixelLimit = 1e6;

double toScreen(double v)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends at
    // -pixelLimit instead of passing through.
    if (!(v > -pixelLimit))
        return -pixelLimit;
    return v < pixelLimit ? v : pixelLimit;
}

// A range the mapping can divide by. A flat curve, a single point or a range lost to NaN or
// infinity is widened around its middle by 0.1 % of the middle, at least 1, so that the curve
// is drawn as a level line through the middle of the plot.
SpectrumPane::Range usable(double lo, double hi)
{
    // Two ranges of finite ends still fail the test below: -1e308 to 1e308, whose span overflows
    // to infinity, and a span such as 1e-310, by which 1e6 cannot be divided without overflow.
    const double span = hi - lo;
    if (std::isfinite(lo) && std::isfinite(hi) && span > 0 && std::isfinite(pixelLimit / span)
        && std::isfinite(span))
        return { lo, hi };
    double mid = 0;
    // Halving before adding keeps the sum of two huge ends finite. The extremes of an empty curve,
    // 1e300 and -1e300, give a middle of 0 and so the range -1 to 1.
    if (std::isfinite(lo) && std::isfinite(hi))
        mid = lo / 2 + hi / 2;
    else if (std::isfinite(lo))
        mid = lo;
    else if (std::isfinite(hi))
        mid = hi;
    // A level curve at 5000 gets d = 5 and the range 4995 to 5005; one at 200 gets the minimum d =
    // 1 and 199 to 201.
    const double d = std::fmax(1.0, std::fabs(mid) * 1e-3);
    return { mid - d, mid + d };
}

// The y extremes of a curve; those of its finite values when an infinite value got into
// them.
SpectrumPane::Range yRangeOf(const Spectrum &c)
{
    double lo = c.minY;
    double hi = c.maxY;
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        // If no point is finite these start values remain. They are reversed, so usable() turns
        // them into -1 to 1.
        lo = std::numeric_limits<double>::max();
        hi = -std::numeric_limits<double>::max();
        for (const QPointF &p : c.points) {
            if (std::isfinite(p.y())) {
                lo = std::fmin(lo, p.y());
                hi = std::fmax(hi, p.y());
            }
        }
    }
    return usable(lo, hi);
}

void drawPieces(
    QPainter *p, const ChCoord &cc, QVector<QPolygonF> pieces, QVector<QPointF> *drawn = nullptr)
{
    for (QPolygonF &piece : pieces) {
        for (QPointF &pt : piece)
            pt = QPointF(toScreen(cc.realToScreenX(pt.x())), toScreen(cc.realToScreenY(pt.y())));
        if (drawn)
            *drawn += piece;
        // A lone point (a one-point curve, or one between two gaps) as a short level dash,
        // which shows where a bare dot would be lost under the edge line.
        if (piece.size() == 1)
            p->drawLine(piece.first() - QPointF(3, 0), piece.first() + QPointF(3, 0));
        else
            p->drawPolyline(piece);
    }
}

// Qt measures dash patterns in pen widths; with a width of 1 the pattern's numbers are pixels.
QPen dashed(const QColor &colour, const QVector<qreal> &pattern)
{
    QPen pen(colour, 1);
    pen.setDashPattern(pattern);
    return pen;
}

// The raw curve and the two background lines of a spectrum at its corrected energies; the
// curve moved further by xOffset.
struct RawLines
{
    QVector<QPointF> curve;
    QVector<QPointF> pre;
    QVector<QPointF> post;
};

RawLines rawLinesOf(const XafsSpectrum &s, double curveOffset)
{
    RawLines r;
    const int n = s.size();
    r.curve.reserve(n);
    r.pre.reserve(n);
    r.post.reserve(n);
    int preCursor = 0;
    int postCursor = 0;
    for (int i = 0; i < n; ++i) {
        const double x = s.xAt(i);
        // The offset is subtracted from the curve alone: with x = 7112 and an offset of 2 the
        // curve's point lies at 7110, while both background lines are evaluated and placed at
        // 7112.
        r.curve.append(QPointF(x - curveOffset, s.yAt(i)));
        r.pre.append(QPointF(x, s.preLine.value(x, preCursor)));
        r.post.append(QPointF(x, s.postLine.value(x, postCursor)));
    }
    return r;
}

// No finite step exceeds infinity, so with this limit splitAtGaps() cuts at non-finite points
// only.
constexpr double noGap = std::numeric_limits<double>::infinity();

QPen residualPen()
{
    return QPen(QColor(120, 120, 120), 1);
}

bool hasFinitePoint(const QVector<QPointF> &points)
{
    for (const QPointF &pt : points) {
        if (std::isfinite(pt.x()) && std::isfinite(pt.y()))
            return true;
    }
    return false;
}

bool hasFinitePoint(const Spectrum &c)
{
    return hasFinitePoint(c.points);
}

// Text that is not quite black, so that the black of the target curve stays its own.
const QColor textColour(32, 32, 32);

// The largest text that still grows with the picture: the 12 pt of a window-sized plot,
// larger on a bigger picture.
double maxPointFor(const ChCoord &cc)
{
    return 12.0 * std::fmax(1.0, (cc.screen().y1 - cc.screen().y2) / 480.0);
}

QRectF plotRectOf(const ChCoord &cc)
{
    // The screen's y grows downwards from the top (y2) to the bottom (y1) of the plot.
    const ChCoord::Rect &plot = cc.plot();
    return QRectF(QPointF(plot.x1, plot.y2), QPointF(plot.x2, plot.y1));
}

} // namespace

SpectrumPane::SpectrumPane(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SpectrumPane)
{
    ui->setupUi(this);
    targetLabel = tr("Sample");
    dialog = new QFileDialog(this, QString(), settings().DataRoot);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Modal to the plot's window: left open, it cannot hide behind another window.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({ tr("Data File (*.dat)"), tr("Any Files (* *.*)") });

    connect(ui->Xafs, &DispA::drawImage1, this, &SpectrumPane::draw);
    connect(ui->Xafs, &DispA::mouseMoved0, this, &SpectrumPane::onMouseMoved);
    connect(ui->Xafs, &DispA::wheelMoved0, this, &SpectrumPane::onWheelMoved);
    connect(ui->ResetXScale, &QPushButton::clicked, this, &SpectrumPane::resetXScale);
    connect(ui->Save, &QPushButton::clicked, dialog, &QFileDialog::show);
    connect(dialog, &QFileDialog::fileSelected, this, &SpectrumPane::saveData);
    for (QCheckBox *box : { ui->Normalized, ui->ECorrect, ui->ShowRaw, ui->ShowFFT })
        connect(box, &QCheckBox::toggled, this, [this]() { update(); });
}

SpectrumPane::~SpectrumPane() = default;

DispA *SpectrumPane::plotArea() const
{
    return ui->Xafs;
}

bool SpectrumPane::isNormalized() const
{
    return ui->Normalized->isChecked();
}

bool SpectrumPane::isEnergyCorrected() const
{
    return ui->ECorrect->isChecked();
}

// Returns how far the target's midx lies above that of the standard held at this moment, for
// example 7120 - 7112 = 8. A standard set afterwards does not change a value already returned, so
// set the standard first.
double SpectrumPane::setTarget(const XafsSpectrum &t)
{
    tgt = t;
    // An empty target has no range of its own; the last one stays.
    if (resetXOnNew && !tgt.isEmpty()) {
        // minX and maxX are extremes of the stored x, whereas the curves are drawn at corrected
        // energies. With minX = 7000 and a shift of 5 the view has to begin at 6995.
        const double s = tgt.xOffset();
        // View and default change together, so a new target drops an earlier zoom or pan. Without
        // resetXOnNew both stay as they were, and resetXScale() returns to the older default.
        vMin = defaultMin = tgt.minX - s;
        vMax = defaultMax = tgt.maxX - s;
    }
    setExtMsg();
    update();
    return tgt.midx - stdSpectrum.midx;
}

void SpectrumPane::setStandard(const XafsSpectrum &s)
{
    stdSpectrum = s;
    update();
}

void SpectrumPane::setRaw(const Spectrum &raw)
{
    rawCurve = raw;
    update();
}

void SpectrumPane::setMarker(double eV)
{
    markerEV = eV;
    update();
}

void SpectrumPane::addOther(XafsSpectrum *s, const QPen &pen, const QString &label)
{
    if (!s)
        return;
    others.append({ s, pen, true, label });
    update();
}

void SpectrumPane::addOther(XafsSpectrum *s, const QString &label)
{
    if (!s)
        return;
    others.append({ s, QPen(), false, label });
    update();
}

void SpectrumPane::setOtherLabel(int i, const QString &label)
{
    if (i < 0 || i >= others.size())
        return;
    others[i].label = label;
    update();
}

QString SpectrumPane::otherLabel(int i) const
{
    if (i >= 0 && i < others.size() && !others.at(i).label.isEmpty())
        return others.at(i).label;
    return tr("Spectrum %1").arg(i + 1);
}

void SpectrumPane::setResidualOf(const XafsSpectrum *fit)
{
    residualFit = fit;
    update();
}

QVector<QPointF> SpectrumPane::residual() const
{
    QVector<QPointF> r;
    if (!residualFit || ui->ShowRaw->isChecked() || !isNormalized())
        return r;
    const QVector<QPointF> &fit = residualFit->doubleNormalizedPreBase.points;
    const QVector<QPointF> &t = tgt.doubleNormalizedPreBase.points;
    if (fit.size() < 2 || t.isEmpty())
        return r;
    const double eCorrection = isEnergyCorrected() ? tgt.eCorrection : 0.0;
    // Both curves run up in energy: one walk through the fit, interpolating linearly.
    int j = 0;
    r.reserve(t.size());
    for (const QPointF &pt : t) {
        if (!(pt.x() >= fit.first().x() && pt.x() <= fit.last().x()))
            continue;
        while (j + 2 < fit.size() && fit.at(j + 1).x() < pt.x())
            ++j;
        const QPointF &a = fit.at(j);
        const QPointF &b = fit.at(j + 1);
        const double f = b.x() > a.x() ? (pt.x() - a.x()) / (b.x() - a.x()) : 0.0;
        r.append(QPointF(pt.x() - eCorrection, pt.y() - (a.y() + f * (b.y() - a.y()))));
    }
    return r;
}

void SpectrumPane::setTargetLabel(const QString &label)
{
    targetLabel = label;
    update();
}

void SpectrumPane::setFluorescence(bool f)
{
    if (fluorescence == f)
        return;
    fluorescence = f;
    update();
}

void SpectrumPane::clearOthers()
{
    others.clear();
    update();
}

QPen SpectrumPane::otherPen(int i) const
{
    if (i >= 0 && i < others.size() && others.at(i).ownPen)
        return others.at(i).pen;
    // Counted among the entries without a pen of their own, so that a fit drawn in its own
    // pink does not use up a reference colour.
    int k = 0;
    for (int j = 0; j < i && j < others.size(); ++j)
        k += others.at(j).ownPen ? 0 : 1;
    return defaultPen(k + std::max(0, i - int(others.size())));
}

QColor SpectrumPane::referenceColour(int k)
{
    // Okabe and Ito's colours less black (the target's), yellow (too faint on white) and in an
    // order that keeps vermillion, nearest the standard's red, and reddish purple, nearest the
    // fit's pink, for the fifth and sixth reference.
    static const QColor colours[referenceColours] = { QColor(0, 114, 178), QColor(230, 159, 0),
        QColor(0, 158, 115), QColor(86, 180, 233), QColor(204, 121, 167), QColor(213, 94, 0) };
    const int n = referenceColours;
    return colours[((k % n) + n) % n];
}

QPen SpectrumPane::defaultPen(int k)
{
    QPen pen(referenceColour(k), 2);
    if (k >= referenceColours)
        pen.setDashPattern({ 4, 2 });
    return pen;
}

void SpectrumPane::setEdgeMarks(std::function<QVector<EdgeMark>()> provider)
{
    // The provider is called anew at each drawing, so its marks may change without another call
    // here, and whatever it refers to must live as long as it is set. An empty function turns the
    // marks off.
    edgeMarks = std::move(provider);
    update();
}

QString SpectrumPane::extMsgText(double dMut, double midx)
{
    // The blank in the format holds the place of a plus sign, so the text keeps its width when the
    // sign changes: 0.00123 becomes " 1.230e-03".
    return tr("dMut = %1, Edge %2 [eV],")
        .arg(QString::asprintf("% 6.3e", dMut), groupedDigits(midx, 6));
}

QString SpectrumPane::pictureFileName(const QString &fname)
{
    const QFileInfo info(fname);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".png");
}

QString SpectrumPane::taggedFileName(const QString &fname, const QString &tag)
{
    // Only the last suffix is split off: "/data/run.1.txt" with the tag "T" gives
    // "/data/run.1-T.txt". A bare "out" gives "./out-T.dat", as the path of a name without a
    // folder is ".".
    const QFileInfo info(fname);
    const QString suffix = info.suffix();
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + tag
        + QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("dat") : suffix);
}

// Cuts a curve into runs that can each be drawn as one line. A non-finite point ends a run and is
// dropped; a step in x larger than maxGap ends it and the point starts the next. With maxGap = 10
// the abscissae 1, 2, 50, 51 give the runs 1, 2 and 50, 51, while a step of exactly 10 stays
// joined.
QVector<QPolygonF> SpectrumPane::splitAtGaps(const QVector<QPointF> &points, double maxGap)
{
    QVector<QPolygonF> pieces;
    QPolygonF piece;
    // Skipping an empty run matters where several non-finite points follow each other:
    // drawPieces() would otherwise get pieces without points.
    const auto finish = [&pieces, &piece]() {
        if (!piece.isEmpty())
            pieces.append(piece);
        piece.clear();
    };
    for (const QPointF &pt : points) {
        if (!std::isfinite(pt.x()) || !std::isfinite(pt.y())) {
            finish();
            continue;
        }
        if (!piece.isEmpty() && std::fabs(pt.x() - piece.last().x()) > maxGap)
            finish();
        piece.append(pt);
    }
    // The last run has no gap behind it and would be lost without this call.
    finish();
    return pieces;
}

SpectrumPane::Range SpectrumPane::energyRange() const
{
    // The widening applies to the returned copy; vMin and vMax keep what was stored.
    return usable(vMin, vMax);
}

SpectrumPane::Range SpectrumPane::targetYRange() const
{
    if (!isNormalized())
        return yRangeOf(tgt);
    Range r = yRangeOf(tgt.doubleNormalizedPreBase);
    // A residual below the sample's lowest value (a fit above the pre-edge) stays in view.
    double lowest = r.lo;
    for (const QPointF &pt : residual()) {
        if (std::isfinite(pt.y()))
            lowest = std::fmin(lowest, pt.y());
    }
    if (lowest < r.lo)
        r = usable(lowest - 0.02 * (r.hi - lowest), r.hi);
    return r;
}

void SpectrumPane::setPlotMapping(ChCoord &cc, int w, int h) const
{
    cc.setScreen(0, h, w, 0);
    // The bottom margin holds the tick labels and the axis title: in a small window at least
    // two and a half lines of the window's font, so that both stay readable.
    if (h > 0) {
        const double lines = 2.5 * QFontMetricsF(font()).height();
        cc.setMarginFractions(cc.leftMargin(), cc.rightMargin(), cc.topMargin(),
            std::fmin(0.4, std::fmax(cc.bottomMargin(), lines / h)));
    }
    cc.setMargins();
    const Range x = energyRange();
    const Range y = targetYRange();
    cc.setReal(x.lo, y.lo, x.hi, y.hi);
}

QString SpectrumPane::xAxisTitle() const
{
    if (ui->ShowRaw->isChecked())
        return ui->ShowFFT->isChecked() ? tr("Frequency index k") : tr("Frame index");
    return tr("Energy [eV]");
}

QString SpectrumPane::yAxisTitle() const
{
    if (ui->ShowRaw->isChecked())
        return ui->ShowFFT->isChecked() ? tr("Fourier magnitude |F(k)|") : tr("I1 box sum");
    if (isNormalized())
        return tr("Normalised absorption");
    return fluorescence ? tr("I1/I0") : tr("Absorption ln(I0/I1)");
}

QVector<SpectrumPane::LegendEntry> SpectrumPane::legendEntries() const
{
    QVector<LegendEntry> entries;
    if (ui->ShowRaw->isChecked())
        return entries;
    const bool normalized = isNormalized();
    // In raw absorption every spectrum but the target stands on a y scale of its own, which
    // the axis does not give.
    const QString ownScale = normalized ? QString() : tr(" (own scale)");
    const auto curveOf = [normalized](const XafsSpectrum &s) -> const Spectrum & {
        return normalized ? s.doubleNormalizedPreBase : s;
    };
    if (!stdSpectrum.isEmpty() && hasFinitePoint(curveOf(stdSpectrum))) {
        entries.append({ tr("Standard") + ownScale, QPen(Qt::red, 1) });
        if (!normalized) {
            QPen lines(QColor(220, 192, 0), 1);
            lines.setDashPattern({ 6, 2 });
            entries.append({ tr("Standard background lines"), lines });
        }
    }
    for (int i = 0; i < others.size(); ++i) {
        const XafsSpectrum *s = others.at(i).spectrum;
        if (s->isEmpty() || !s->shown || !hasFinitePoint(curveOf(*s)))
            continue;
        entries.append({ otherLabel(i) + ownScale, otherPen(i) });
    }
    if (!tgt.isEmpty() && hasFinitePoint(curveOf(tgt))) {
        if (!normalized) {
            QPen pre(QColor(0, 192, 220), 1);
            pre.setDashPattern({ 8, 3 });
            QPen post(QColor(0, 220, 192), 1);
            post.setDashPattern({ 8, 3, 3, 3 });
            entries.append({ tr("Pre-edge line"), pre });
            entries.append({ tr("Post-edge line"), post });
        }
        entries.append({ targetLabel, QPen(Qt::black, 2) });
        if (hasFinitePoint(residual()))
            entries.append({ tr("Residual (sample - fit)"), residualPen() });
    }
    return entries;
}

QImage SpectrumPane::plotImage(const QSize &size)
{
    QImage img(size, QImage::Format_RGB32);
    if (img.isNull()) {
        qDebug().noquote() << QStringLiteral("No picture of %1 x %2 pixels for the plot")
                                  .arg(size.width())
                                  .arg(size.height());
        return img;
    }
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    ChCoord cc;
    paintPlot(&p, cc, size.width(), size.height());
    return img;
}

void SpectrumPane::draw(QPainter *p)
{
    paintPlot(p, ui->Xafs->coord(), ui->Xafs->width(), ui->Xafs->height());
}

void SpectrumPane::paintPlot(QPainter *p, ChCoord &cc, int w, int h)
{
    setPlotMapping(cc, w, h);
    const Range x = energyRange();
    const Range y = targetYRange();
    const QRectF plotRect = plotRectOf(cc);
    QVector<QPointF> drawn;

    if (ui->ShowRaw->isChecked()) {
        // The raw curve and its magnitudes have an axis of their own; the energy mapping stays
        // with the drawing area for the mouse.
        ChCoord raw;
        raw.setScreen(0, h, w, 0);
        raw.setMargins();
        const bool shown = drawRawOrFourier(p, raw, drawn);
        const Range rx { raw.real().x1, raw.real().x2 };
        const Range ry { raw.real().y1, raw.real().y2 };
        drawOverlays(p, raw, shown ? rx : Range { 0, 0 }, shown ? ry : Range { 0, 0 },
            [](double v) { return QString::number(v, 'g', 6); });
        drawAxisTitles(p, raw);
        lastLegend = QRectF();
        return;
    }

    p->save();
    p->setClipRect(plotRect);
    const double eCorrection = isEnergyCorrected() ? tgt.eCorrection : 0.0;
    if (isNormalized()) {
        p->setPen(QPen(Qt::red, 1));
        drawPieces(p, cc, splitAtGaps(stdSpectrum.doubleNormalizedPreBase.points, noGap), &drawn);
        for (int i = 0; i < others.size(); ++i) {
            const XafsSpectrum *s = others.at(i).spectrum;
            if (s->isEmpty() || !s->shown)
                continue;
            p->setPen(otherPen(i));
            drawPieces(p, cc, splitAtGaps(s->doubleNormalizedPreBase.points, noGap), &drawn);
        }
        QVector<QPointF> curve = tgt.doubleNormalizedPreBase.points;
        if (eCorrection != 0.0) {
            for (QPointF &pt : curve)
                pt.rx() -= eCorrection;
        }
        p->setPen(QPen(Qt::black, 2));
        drawPieces(p, cc, splitAtGaps(curve), &drawn);
        p->setPen(residualPen());
        drawPieces(p, cc, splitAtGaps(residual()), &drawn);
    } else {
        const QVector<qreal> stdDash { 6, 2 };
        if (!stdSpectrum.isEmpty()) {
            const Range sy = yRangeOf(stdSpectrum);
            cc.setRealY(sy.lo, sy.hi);
            const RawLines r = rawLinesOf(stdSpectrum, 0.0);
            p->setPen(dashed(QColor(220, 192, 0), stdDash));
            drawPieces(p, cc, splitAtGaps(r.pre, noGap), &drawn);
            drawPieces(p, cc, splitAtGaps(r.post, noGap), &drawn);
            p->setPen(QPen(Qt::red, 1));
            drawPieces(p, cc, splitAtGaps(r.curve, noGap), &drawn);
        }
        for (int i = 0; i < others.size(); ++i) {
            const XafsSpectrum *s = others.at(i).spectrum;
            if (s->isEmpty() || !s->shown)
                continue;
            const Range sy = yRangeOf(*s);
            cc.setRealY(sy.lo, sy.hi);
            const RawLines r = rawLinesOf(*s, 0.0);
            QPen lines = otherPen(i);
            lines.setWidthF(1);
            lines.setDashPattern(stdDash);
            p->setPen(lines);
            drawPieces(p, cc, splitAtGaps(r.pre, noGap), &drawn);
            drawPieces(p, cc, splitAtGaps(r.post, noGap), &drawn);
            p->setPen(otherPen(i));
            drawPieces(p, cc, splitAtGaps(r.curve, noGap), &drawn);
        }
        cc.setRealY(y.lo, y.hi);
        const RawLines r = rawLinesOf(tgt, eCorrection);
        p->setPen(dashed(QColor(0, 192, 220), { 8, 3 }));
        drawPieces(p, cc, splitAtGaps(r.pre), &drawn);
        p->setPen(dashed(QColor(0, 220, 192), { 8, 3, 3, 3 }));
        drawPieces(p, cc, splitAtGaps(r.post), &drawn);
        p->setPen(QPen(Qt::black, 2));
        drawPieces(p, cc, splitAtGaps(r.curve), &drawn);
    }
    p->restore();

    const auto screenX = [&cc](double eV) { return toScreen(cc.realToScreenX(eV)); };
    const double top = plotRect.top();
    const double bottom = plotRect.bottom();
    const double rowHeight = (cc.screen().y1 - cc.screen().y2) / cc.labelRows() * cc.labelFill();
    const double columnWidth = plotRect.width() / cc.labelColumns() * cc.labelFill();
    p->save();
    p->setClipRect(plotRect);
    if (markerEV > 0) {
        p->setPen(QPen(QColor(0, 224, 0), 1));
        p->drawLine(QPointF(screenX(markerEV), top), QPointF(screenX(markerEV), bottom));
    }
    if (edgeMarks) {
        const QVector<EdgeMark> marks = edgeMarks();
        for (const EdgeMark &mark : marks) {
            const double mx = screenX(mark.eV);
            p->setPen(QPen(Qt::red, 1));
            p->drawLine(QPointF(mx, top), QPointF(mx, bottom));
            // Upright beside the line, reading upwards, in the top corner of the plot.
            const double length = 4 * rowHeight;
            QRectF box(0, 0, length, columnWidth);
            box.moveCenter(QPointF(mx + 1 + columnWidth / 2, top + 2 + length / 2));
            const QColor nameColour(192, 192, 0);
            p->setPen(nameColour);
            text.drawFittedRotated(p, 270, box, p->font(), Qt::AlignCenter, true, mark.name,
                maxPointFor(cc), false, nameColour);
        }
    }
    if (!tgt.isEmpty()) {
        p->setPen(QPen(Qt::red, 2));
        p->drawLine(QPointF(screenX(tgt.midx), top), QPointF(screenX(tgt.midx), bottom));
    }
    p->restore();

    drawOverlays(p, cc, x, y, [](double v) { return QString::number(v, 'g', 6); });
    drawAxisTitles(p, cc);
    drawLegend(p, cc, drawn);
}

void SpectrumPane::drawOverlays(QPainter *p, const ChCoord &cc, const Range &x, const Range &y,
    const std::function<QString(double)> &xLabel)
{
    const ChCoord::Rect &plot = cc.plot();
    const QRectF plotRect = plotRectOf(cc);
    const double top = plot.y2;
    const double bottom = plot.y1;
    const double rowHeight = (cc.screen().y1 - cc.screen().y2) / cc.labelRows() * cc.labelFill();
    const double columnWidth = (plot.x2 - plot.x1) / cc.labelColumns() * cc.labelFill();
    const auto screenX = [&cc](double v) { return toScreen(cc.realToScreenX(v)); };
    const auto screenY = [&cc](double v) { return toScreen(cc.realToScreenY(v)); };

    p->setPen(QPen(QColor(192, 192, 192), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(plotRect);

    // An empty range (nothing to draw on) gets the frame only.
    const bool hasX = x.hi > x.lo;
    const bool hasY = y.hi > y.lo;
    p->setPen(QPen(QColor(192, 192, 192), 1));
    const ChCoord::Ticks xt = hasX ? ChCoord::ticks(x.lo, x.hi) : ChCoord::Ticks { 0, 1, 0 };
    const int xCount = xt.step > 0 ? int(std::lround((xt.last - xt.first) / xt.step)) + 1 : 0;
    for (int k = 0; k < xCount; ++k) {
        const double sx = screenX(xt.first + k * xt.step);
        p->drawLine(QPointF(sx, top), QPointF(sx, bottom));
    }
    const ChCoord::Ticks yt = hasY ? ChCoord::ticks(y.lo, y.hi) : ChCoord::Ticks { 0, 1, 0 };
    const int yCount = yt.step > 0 ? int(std::lround((yt.last - yt.first) / yt.step)) + 1 : 0;
    for (int k = 0; k < yCount; ++k) {
        const double sy = screenY(yt.first + k * yt.step);
        p->drawLine(QPointF(plot.x1, sy), QPointF(plot.x2, sy));
    }

    // Every label of an axis in one size, the largest at which its longest fits its box, so
    // that they read as one scale; x labels are thinned to every n-th tick where neighbours
    // would touch.
    p->setPen(textColour);
    const double maxPoint = maxPointFor(cc);
    const auto commonFont = [&](const QStringList &labels, const QSizeF &box, int align) {
        double size = maxPoint;
        for (const QString &l : labels) {
            const double s = DrawText::fittedPointSize(
                p, QRectF(QPointF(0, 0), box), p->font(), align, l, maxPoint);
            if (s > 0)
                size = std::fmin(size, s);
        }
        QFont f = p->font();
        f.setPointSizeF(std::fmax(1.0, size));
        return f;
    };
    const double xLabelWidth = 4 * columnWidth;
    if (xCount > 0) {
        QStringList labels;
        for (int k = 0; k < xCount; ++k)
            labels << xLabel(xt.first + k * xt.step);
        const QFont f = commonFont(labels, QSizeF(xLabelWidth, rowHeight), Qt::AlignCenter);
        const QFontMetricsF fm(f, p->device());
        double widest = 0;
        for (const QString &l : labels)
            widest = std::fmax(widest, fm.horizontalAdvance(l));
        const double spacing
            = xCount > 1 ? std::fabs(screenX(xt.first + xt.step) - screenX(xt.first)) : 1;
        const int every = std::max(1, int(std::ceil((widest + fm.averageCharWidth()) / spacing)));
        for (int k = 0; k < xCount; ++k) {
            // The first and the last stay labelled; a thinned tick next to the last one goes.
            const bool labelled
                = k == xCount - 1 || (k % every == 0 && (k == 0 || xCount - 1 - k >= every));
            if (!labelled)
                continue;
            const double v = xt.first + k * xt.step;
            const QRectF box(screenX(v) - xLabelWidth / 2, bottom + 2, xLabelWidth, rowHeight);
            text.drawFitted(p, box, f, Qt::AlignCenter, false, labels.at(k), maxPoint);
        }
    }
    // Room for the rotated y title in the left of the margin.
    const double titleStrip = 0.035 * (cc.screen().x2 - cc.screen().x1);
    const double yLabelWidth = std::fmax(1.0, plot.x1 - cc.screen().x1 - titleStrip - 6);
    if (yCount > 0) {
        QStringList labels;
        for (int k = 0; k < yCount; ++k)
            labels << QString::number(yt.first + k * yt.step, 'g', 6);
        const QFont f
            = commonFont(labels, QSizeF(yLabelWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter);
        for (int k = 0; k < yCount; ++k) {
            const QRectF box(plot.x1 - 3 - yLabelWidth,
                screenY(yt.first + k * yt.step) - rowHeight / 2, yLabelWidth, rowHeight);
            text.drawFitted(
                p, box, f, Qt::AlignRight | Qt::AlignVCenter, false, labels.at(k), maxPoint);
        }
    }
}

void SpectrumPane::drawAxisTitles(QPainter *p, const ChCoord &cc)
{
    const ChCoord::Rect &scr = cc.screen();
    const ChCoord::Rect &plot = cc.plot();
    const double rowHeight = (scr.y1 - scr.y2) / cc.labelRows() * cc.labelFill();
    const double maxPoint = maxPointFor(cc);
    p->setPen(textColour);
    // Below the tick labels, in what is left of the bottom margin.
    const double below = plot.y1 + 2 + rowHeight;
    const QRectF xBox(plot.x1, below, plot.x2 - plot.x1, std::fmax(1.0, scr.y1 - below - 1));
    // Along the left edge, reading upwards.
    const double strip = 0.035 * (scr.x2 - scr.x1);
    QRectF yBox(0, 0, plot.y1 - plot.y2, strip);
    yBox.moveCenter(QPointF(scr.x1 + 2 + strip / 2, (plot.y1 + plot.y2) / 2));
    // Both titles in one size, the largest at which both fit, so that they read as a pair.
    const double xFits
        = DrawText::fittedPointSize(p, xBox, p->font(), Qt::AlignCenter, xAxisTitle(), maxPoint);
    const double yFits
        = DrawText::fittedPointSize(p, yBox, p->font(), Qt::AlignCenter, yAxisTitle(), maxPoint);
    const double size = xFits > 0 && yFits > 0 ? std::fmin(xFits, yFits) : maxPoint;
    text.drawFitted(p, xBox, p->font(), Qt::AlignCenter, true, xAxisTitle(), size);
    text.drawFittedRotated(
        p, 270, yBox, p->font(), Qt::AlignCenter, true, yAxisTitle(), size, false, textColour);
}

void SpectrumPane::drawLegend(QPainter *p, const ChCoord &cc, const QVector<QPointF> &drawn)
{
    lastLegend = QRectF();
    const QVector<LegendEntry> entries = legendEntries();
    if (entries.isEmpty())
        return;
    const QRectF plotRect = plotRectOf(cc);
    // A size that follows the picture: about 12 px in a window, larger on a saved picture.
    QFont f = p->font();
    f.setPixelSize(std::max(11, int(std::lround((cc.screen().y1 - cc.screen().y2) / 40))));
    const QFontMetricsF fm(f, p->device());
    const double line = fm.height() * 1.15;
    const double swatch = 2.5 * fm.height();
    const double pad = 0.4 * fm.height();
    const double maxText = 0.45 * plotRect.width();
    QStringList labels;
    double widest = 0;
    for (const LegendEntry &e : entries) {
        labels << fm.elidedText(e.label, Qt::ElideMiddle, maxText);
        widest = std::fmax(widest, fm.horizontalAdvance(labels.last()));
    }
    const QSizeF size(pad * 3 + swatch + widest, pad * 2 + line * entries.size());
    if (size.width() > plotRect.width() - 8 || size.height() > plotRect.height() - 8)
        return;

    // The corner that covers the fewest drawn points; on a tie the top left and bottom right
    // first, which a normalised edge leaves free.
    const double inset = 6;
    const QPointF corners[4] = { plotRect.topLeft() + QPointF(inset, inset),
        QPointF(plotRect.right() - inset - size.width(), plotRect.bottom() - inset - size.height()),
        QPointF(plotRect.right() - inset - size.width(), plotRect.top() + inset),
        QPointF(plotRect.left() + inset, plotRect.bottom() - inset - size.height()) };
    QRectF box;
    int fewest = std::numeric_limits<int>::max();
    for (const QPointF &corner : corners) {
        const QRectF candidate(corner, size);
        int covered = 0;
        for (const QPointF &pt : drawn)
            covered += candidate.contains(pt) ? 1 : 0;
        if (covered < fewest) {
            fewest = covered;
            box = candidate;
        }
    }

    lastLegend = box;
    p->save();
    p->setPen(QPen(QColor(192, 192, 192), 1));
    p->setBrush(QColor(255, 255, 255, 230));
    p->drawRect(box);
    p->setFont(f);
    for (int i = 0; i < entries.size(); ++i) {
        const double cy = box.top() + pad + line * (i + 0.5);
        p->setPen(entries.at(i).pen);
        p->drawLine(QPointF(box.left() + pad, cy), QPointF(box.left() + pad + swatch, cy));
        p->setPen(textColour);
        p->drawText(QRectF(box.left() + 2 * pad + swatch, cy - line / 2, widest + pad, line),
            Qt::AlignLeft | Qt::AlignVCenter, labels.at(i));
    }
    p->restore();
}

bool SpectrumPane::drawRawOrFourier(QPainter *p, ChCoord &cc, QVector<QPointF> &drawn)
{
    const int n = rawCurve.size();
    if (n == 0)
        return false;
    const ChCoord::Rect &plot = cc.plot();
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::min();
    QVector<QPointF> curve;
    QColor colour;
    double xMax = 0;
    if (!ui->ShowFFT->isChecked()) {
        curve.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double v = rawCurve.yAt(i);
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
            curve.append(QPointF(i, v));
        }
        colour = QColor(192, 0, 0);
        xMax = n;
    } else {
        if (n <= 9)
            return false;
        fourier.setSize(n);
        fourier.setSpectrum(rawCurve);
        const QVector<double> &mag = fourier.magnitudes();
        if (mag.size() != n)
            return false;
        const int m = n / 10;
        // The constant term and the highest shown frequency stay out of the range.
        for (int i = 1; i <= m - 2; ++i) {
            lo = std::fmin(lo, mag[i]);
            hi = std::fmax(hi, mag[i]);
        }
        // Below 30 points there is no range to draw on.
        if (!(lo <= hi))
            return false;
        curve.reserve(m);
        for (int i = 0; i < m; ++i)
            curve.append(QPointF(i, mag[i]));
        colour = QColor(0, 192, 0);
        xMax = m;
    }
    const Range yr = usable(lo, hi);
    cc.setReal(0, yr.lo, xMax, yr.hi);
    p->save();
    p->setClipRect(QRectF(QPointF(plot.x1, plot.y2), QPointF(plot.x2, plot.y1)));
    p->setPen(QPen(colour, 1));
    drawPieces(p, cc, splitAtGaps(curve, noGap), &drawn);
    p->restore();
    return true;
}

void SpectrumPane::onMouseMoved()
{
    if (tgt.isEmpty())
        return;
    setPlotMapping(ui->Xafs->coord(), ui->Xafs->width(), ui->Xafs->height());
    const ChCoord &cc = ui->Xafs->coord();
    const MouseC &m = ui->Xafs->mouseState();
    const double x = cc.screenToRealX(m.currentPos().x());
    ui->XVal->setText(QString::number(x, 'f', 1));
    ui->YVal->setText(QString::number(cc.screenToRealY(m.currentPos().y()), 'f', 3));

    const double at = x + tgt.xOffset();
    const QPointF *pts = tgt.points.constData();
    const int last = tgt.size() - 1;
    int i = 0;
    while (i < last && !(at < (pts[i].x() + pts[i + 1].x()) / 2))
        ++i;
    ui->Position->setText(QString::number(i));

    if (m.isPressed() && MouseC::actionCode(m.pressButton(), m.pressModifiers()) == 0
        && ui->Xafs->panEnabled()) {
        // The curve follows the mouse.
        const double d = cc.screenToRealX(m.previousPos().x()) - x;
        const Range r = energyRange();
        vMin = r.lo + d;
        vMax = r.hi + d;
        update();
    }
}

void SpectrumPane::onWheelMoved()
{
    if (tgt.isEmpty() || !ui->Xafs->zoomEnabled())
        return;
    setPlotMapping(ui->Xafs->coord(), ui->Xafs->width(), ui->Xafs->height());
    const ChCoord &cc = ui->Xafs->coord();
    const MouseC &m = ui->Xafs->mouseState();
    const double a = cc.screenToRealX(m.currentPos().x());
    const double f = m.zoomFactor();
    const Range r = energyRange();
    vMin = (r.lo - a) * f + a;
    vMax = (r.hi - a) * f + a;
    ui->XVal->setText(sixDigits(a));
    ui->YVal->setText(sixDigits(cc.screenToRealY(m.currentPos().y())));
    update();
}

void SpectrumPane::resetXScale()
{
    vMin = defaultMin;
    vMax = defaultMax;
    update();
}

// Repaints the plot area and tells listeners. The setters end here, so a slot directly connected
// to updated() must not call one of them unconditionally, or the two would call each other without
// end.
void SpectrumPane::update()
{
    ui->Xafs->update();
    Q_EMIT updated();
}

int SpectrumPane::saveData(QString fname)
{
    // Nothing in the window tells of a file that could not be written; a script's user finds
    // it in the debug log. The spectra of one plot are saved together: an earlier set stays
    // whole unless every file was written.
    std::vector<std::unique_ptr<SafeFile>> files;
    bool ok = true;
    const auto save = [&](const XafsSpectrum &s, const QString &tag, bool subtract) {
        if (s.isEmpty() || !ok)
            return;
        files.push_back(std::make_unique<SafeFile>(taggedFileName(fname, tag)));
        ok = files.back()->open() && files.back()->write(s.fileBytes(subtract));
    };
    save(tgt, QStringLiteral("T"), true);
    save(stdSpectrum, QStringLiteral("std"), false);
    for (int i = 0; i < others.size(); ++i)
        save(*others.at(i).spectrum, QStringLiteral("other%1").arg(i), false);
    const int spectra = int(files.size());
    if (ok && spectra > 0) {
        // The picture is the plot as the window shows it, at a size of its own, so that it
        // reads the same whatever the window's size was.
        files.push_back(std::make_unique<SafeFile>(pictureFileName(fname)));
        SafeFile &picture = *files.back();
        if (picture.open()) {
            const QImage img = plotImage();
            QImageWriter writer(picture.device(), "png");
            if (img.isNull())
                picture.fail(QStringLiteral("no picture of the plot"));
            else if (!writer.write(img))
                picture.fail(writer.errorString());
        }
    }
    std::vector<SafeFile *> set;
    for (const auto &f : files)
        set.push_back(f.get());
    if (SafeFile::commitAll(set))
        return spectra;
    for (const SafeFile *f : set)
        qDebug().noquote() << "Spectrum not saved :" << f->path();
    return 0;
}

void SpectrumPane::setNormalize(bool f)
{
    // A real change of the box emits toggled, which repaints through the constructor's connection;
    // setting the state it already has does nothing.
    ui->Normalized->setChecked(f);
}

void SpectrumPane::setEnergyCorrection(bool f)
{
    ui->ECorrect->setChecked(f);
}

void SpectrumPane::setExtMsg()
{
    // Reads the stored target, so setTarget() calls it after the assignment.
    ui->ExtMsg->setText(extMsgText(tgt.dMut, tgt.midx));
}
