// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/SpectrumPane.h"

#include "app/NumberFormat.h"
#include "app/SafeFile.h"
#include "app/Settings.h"
#include "gui/ChCoord.h"
#include "gui/ColorScale.h"
#include "gui/DispA.h"
#include "gui/MouseC.h"

#include "ui_SpectrumPane.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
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
    if (!(v > -pixelLimit))
        return -pixelLimit;
    return v < pixelLimit ? v : pixelLimit;
}

// A range the mapping can divide by. A flat curve, a single point or a range lost to NaN or
// infinity is widened around its middle by 0.1 % of the middle, at least 1, so that the curve
// is drawn as a level line through the middle of the plot.
SpectrumPane::Range usable(double lo, double hi)
{
    const double span = hi - lo;
    if (std::isfinite(lo) && std::isfinite(hi) && span > 0 && std::isfinite(pixelLimit / span)
        && std::isfinite(span))
        return { lo, hi };
    double mid = 0;
    if (std::isfinite(lo) && std::isfinite(hi))
        mid = lo / 2 + hi / 2;
    else if (std::isfinite(lo))
        mid = lo;
    else if (std::isfinite(hi))
        mid = hi;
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

void drawPieces(QPainter *p, const ChCoord &cc, QVector<QPolygonF> pieces)
{
    for (QPolygonF &piece : pieces) {
        for (QPointF &pt : piece)
            pt = QPointF(toScreen(cc.realToScreenX(pt.x())), toScreen(cc.realToScreenY(pt.y())));
        // A lone point (a one-point curve, or one between two gaps) as a short level dash,
        // which shows where a bare dot would be lost under the edge line.
        if (piece.size() == 1)
            p->drawLine(piece.first() - QPointF(3, 0), piece.first() + QPointF(3, 0));
        else
            p->drawPolyline(piece);
    }
}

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
        r.curve.append(QPointF(x - curveOffset, s.yAt(i)));
        r.pre.append(QPointF(x, s.preLine.value(x, preCursor)));
        r.post.append(QPointF(x, s.postLine.value(x, postCursor)));
    }
    return r;
}

constexpr double noGap = std::numeric_limits<double>::infinity();

} // namespace

SpectrumPane::SpectrumPane(QWidget *parent)
    : QFrame(parent)
    , ui(new Ui::SpectrumPane)
{
    ui->setupUi(this);
    dialog = new QFileDialog(this, QString(), settings().DataRoot);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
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

double SpectrumPane::setTarget(const XafsSpectrum &t)
{
    tgt = t;
    // An empty target has no range of its own; the last one stays.
    if (resetXOnNew && !tgt.isEmpty()) {
        const double s = tgt.xOffset();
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

void SpectrumPane::addOther(XafsSpectrum *s, const QPen &pen)
{
    if (!s)
        return;
    others.append({ s, pen, true });
    update();
}

void SpectrumPane::addOther(XafsSpectrum *s)
{
    if (!s)
        return;
    others.append({ s, QPen(), false });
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
    return defaultPen(i);
}

QPen SpectrumPane::defaultPen(int i)
{
    // The line colours after red (the standard's) and green (the energy marker's).
    return QPen(ColorScale::lineColour(i + 2), 1);
}

void SpectrumPane::setEdgeMarks(std::function<QVector<EdgeMark>()> provider)
{
    edgeMarks = std::move(provider);
    update();
}

QString SpectrumPane::extMsgText(double dMut, double midx)
{
    return tr("dMut = %1, Edge %2 [eV],")
        .arg(QString::asprintf("% 6.3e", dMut), groupedDigits(midx, 6));
}

QString SpectrumPane::taggedFileName(const QString &fname, const QString &tag)
{
    const QFileInfo info(fname);
    const QString suffix = info.suffix();
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + tag
        + QLatin1Char('.') + (suffix.isEmpty() ? QStringLiteral("dat") : suffix);
}

QVector<QPolygonF> SpectrumPane::splitAtGaps(const QVector<QPointF> &points, double maxGap)
{
    QVector<QPolygonF> pieces;
    QPolygonF piece;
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
    finish();
    return pieces;
}

SpectrumPane::Range SpectrumPane::energyRange() const
{
    return usable(vMin, vMax);
}

SpectrumPane::Range SpectrumPane::targetYRange() const
{
    return yRangeOf(isNormalized() ? tgt.doubleNormalizedPreBase : tgt);
}

void SpectrumPane::setPlotMapping()
{
    ChCoord &cc = ui->Xafs->coord();
    cc.setScreen(0, ui->Xafs->height(), ui->Xafs->width(), 0);
    cc.setMargins();
    const Range x = energyRange();
    const Range y = targetYRange();
    cc.setReal(x.lo, y.lo, x.hi, y.hi);
}

void SpectrumPane::draw(QPainter *p)
{
    setPlotMapping();
    ChCoord &cc = ui->Xafs->coord();
    const Range x = energyRange();
    const Range y = targetYRange();
    const ChCoord::Rect &plot = cc.plot();
    // The screen's y grows downwards from the top (y2) to the bottom (y1) of the plot.
    const QRectF plotRect(QPointF(plot.x1, plot.y2), QPointF(plot.x2, plot.y1));

    if (!ui->ShowRaw->isChecked()) {
        p->save();
        p->setClipRect(plotRect);
        const double eCorrection = isEnergyCorrected() ? tgt.eCorrection : 0.0;
        if (isNormalized()) {
            p->setPen(QPen(Qt::red, 1));
            drawPieces(p, cc, splitAtGaps(stdSpectrum.doubleNormalizedPreBase.points, noGap));
            for (int i = 0; i < others.size(); ++i) {
                const XafsSpectrum *s = others.at(i).spectrum;
                if (s->isEmpty() || !s->shown)
                    continue;
                p->setPen(otherPen(i));
                drawPieces(p, cc, splitAtGaps(s->doubleNormalizedPreBase.points, noGap));
            }
            QVector<QPointF> curve = tgt.doubleNormalizedPreBase.points;
            if (eCorrection != 0.0) {
                for (QPointF &pt : curve)
                    pt.rx() -= eCorrection;
            }
            p->setPen(QPen(Qt::black, 2));
            drawPieces(p, cc, splitAtGaps(curve));
        } else {
            const QVector<qreal> stdDash { 6, 2 };
            if (!stdSpectrum.isEmpty()) {
                const Range sy = yRangeOf(stdSpectrum);
                cc.setRealY(sy.lo, sy.hi);
                const RawLines r = rawLinesOf(stdSpectrum, 0.0);
                p->setPen(dashed(QColor(220, 192, 0), stdDash));
                drawPieces(p, cc, splitAtGaps(r.pre, noGap));
                drawPieces(p, cc, splitAtGaps(r.post, noGap));
                p->setPen(QPen(Qt::red, 1));
                drawPieces(p, cc, splitAtGaps(r.curve, noGap));
            }
            for (int i = 0; i < others.size(); ++i) {
                const XafsSpectrum *s = others.at(i).spectrum;
                if (s->isEmpty() || !s->shown)
                    continue;
                const Range sy = yRangeOf(*s);
                cc.setRealY(sy.lo, sy.hi);
                const RawLines r = rawLinesOf(*s, 0.0);
                QPen lines = otherPen(i);
                lines.setDashPattern(stdDash);
                p->setPen(lines);
                drawPieces(p, cc, splitAtGaps(r.pre, noGap));
                drawPieces(p, cc, splitAtGaps(r.post, noGap));
                p->setPen(otherPen(i));
                drawPieces(p, cc, splitAtGaps(r.curve, noGap));
            }
            cc.setRealY(y.lo, y.hi);
            const RawLines r = rawLinesOf(tgt, eCorrection);
            p->setPen(dashed(QColor(0, 192, 220), { 8, 3 }));
            drawPieces(p, cc, splitAtGaps(r.pre));
            p->setPen(dashed(QColor(0, 220, 192), { 8, 3, 3, 3 }));
            drawPieces(p, cc, splitAtGaps(r.post));
            p->setPen(QPen(Qt::black, 2));
            drawPieces(p, cc, splitAtGaps(r.curve));
        }
        p->restore();
    }

    drawOverlays(p, x, y);
    if (ui->ShowRaw->isChecked())
        drawRawOrFourier(p);
}

void SpectrumPane::drawOverlays(QPainter *p, const Range &x, const Range &y)
{
    const ChCoord &cc = ui->Xafs->coord();
    const ChCoord::Rect &plot = cc.plot();
    const QRectF plotRect(QPointF(plot.x1, plot.y2), QPointF(plot.x2, plot.y1));
    const double top = plot.y2;
    const double bottom = plot.y1;
    const double rowHeight = (cc.screen().y1 - cc.screen().y2) / cc.labelRows() * cc.labelFill();
    const double columnWidth = (plot.x2 - plot.x1) / cc.labelColumns() * cc.labelFill();
    const auto screenX = [&cc](double eV) { return toScreen(cc.realToScreenX(eV)); };
    const auto screenY = [&cc](double v) { return toScreen(cc.realToScreenY(v)); };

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
            text.drawFittedRotated(
                p, 270, box, p->font(), Qt::AlignCenter, true, mark.name, 12, false, nameColour);
        }
    }
    if (!tgt.isEmpty()) {
        p->setPen(QPen(Qt::red, 2));
        p->drawLine(QPointF(screenX(tgt.midx), top), QPointF(screenX(tgt.midx), bottom));
    }
    p->restore();

    p->setPen(QPen(QColor(192, 192, 192), 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(plotRect);

    p->setPen(QPen(QColor(192, 192, 192), 1));
    const ChCoord::Ticks xt = ChCoord::ticks(x.lo, x.hi);
    const int xCount = xt.step > 0 ? int(std::lround((xt.last - xt.first) / xt.step)) + 1 : 0;
    for (int k = 0; k < xCount; ++k) {
        const double sx = screenX(xt.first + k * xt.step);
        p->drawLine(QPointF(sx, top), QPointF(sx, bottom));
    }
    const ChCoord::Ticks yt = ChCoord::ticks(y.lo, y.hi);
    const int yCount = yt.step > 0 ? int(std::lround((yt.last - yt.first) / yt.step)) + 1 : 0;
    for (int k = 0; k < yCount; ++k) {
        const double sy = screenY(yt.first + k * yt.step);
        p->drawLine(QPointF(plot.x1, sy), QPointF(plot.x2, sy));
    }

    p->setPen(Qt::black);
    const double xLabelWidth = 4 * columnWidth;
    if (xCount > 0) {
        for (const double v : { xt.first, xt.last }) {
            const QRectF box(screenX(v) - xLabelWidth / 2, bottom + 2, xLabelWidth, rowHeight);
            text.drawFitted(
                p, box, p->font(), Qt::AlignCenter, true, QString::number(v, 'g', 6), 12);
        }
    }
    const double yLabelWidth = 3 * columnWidth;
    for (int k = 0; k < yCount; ++k) {
        const double v = yt.first + k * yt.step;
        const QRectF box(
            plot.x1 - 3 - yLabelWidth, screenY(v) - rowHeight / 2, yLabelWidth, rowHeight);
        text.drawFitted(p, box, p->font(), Qt::AlignRight | Qt::AlignVCenter, true,
            QString::number(v, 'g', 6), 12);
    }
}

void SpectrumPane::drawRawOrFourier(QPainter *p)
{
    const int n = rawCurve.size();
    if (n == 0)
        return;
    // A mapping of its own, so that the plot's keeps the energy axis for the mouse.
    ChCoord cc;
    cc.setScreen(0, ui->Xafs->height(), ui->Xafs->width(), 0);
    cc.setMargins();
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
            return;
        fourier.setSize(n);
        fourier.setSpectrum(rawCurve);
        const QVector<double> &mag = fourier.magnitudes();
        if (mag.size() != n)
            return;
        const int m = n / 10;
        // The constant term and the highest shown frequency stay out of the range.
        for (int i = 1; i <= m - 2; ++i) {
            lo = std::fmin(lo, mag[i]);
            hi = std::fmax(hi, mag[i]);
        }
        // Below 30 points there is no range to draw on.
        if (!(lo <= hi))
            return;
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
    drawPieces(p, cc, splitAtGaps(curve, noGap));
    p->restore();
}

void SpectrumPane::onMouseMoved()
{
    if (tgt.isEmpty())
        return;
    setPlotMapping();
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
    setPlotMapping();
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
    std::vector<SafeFile *> set;
    for (const auto &f : files)
        set.push_back(f.get());
    if (SafeFile::commitAll(set))
        return int(set.size());
    for (const SafeFile *f : set)
        qDebug().noquote() << "Spectrum not saved :" << f->path();
    return 0;
}

void SpectrumPane::setNormalize(bool f)
{
    ui->Normalized->setChecked(f);
}

void SpectrumPane::setEnergyCorrection(bool f)
{
    ui->ECorrect->setChecked(f);
}

void SpectrumPane::setExtMsg()
{
    ui->ExtMsg->setText(extMsgText(tgt.dMut, tgt.midx));
}
