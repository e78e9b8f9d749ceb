// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's spectra: the spectrum at the position and its plot, the row and column
// profiles beside the image, the background spectrum and the Fourier diagnostic.
#include "gui/Body.h"

#include "acquisition/ErrPoints.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/SelectDataFiles.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "app/ReferenceTables.h"
#include "calibration/CalibCtrl.h"
#include "gui/CrossSView.h"
#include "gui/ImgDispA.h"
#include "spectrum/FourierEngine.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

void Body::setUpSpectrumWindows()
{
    specPane = std::make_unique<SpectrumPane>();
    specPane->setWindowTitle(tr("Spectrum at the position"));
    // Beside the main window rather than over the image; a window manager may still choose
    // another place.
    specPane->move(geometry().right() + 8, geometry().top());
    specPane->show();
    connect(ui->ShowSpectrumPane, &QPushButton::clicked, specPane.get(), &SpectrumPane::show);

    bgSelect = std::make_unique<XafsFileSelect>();
    bgSelect->setWindowTitle(tr("BG File"));
    bgPane = std::make_unique<SpectrumPane>();
    bgPane->setWindowTitle(tr("BG Specturm"));
    connect(ui->SelectBG, &QPushButton::clicked, bgSelect.get(), &XafsFileSelect::show);
    connect(ui->ShowBG, &QPushButton::clicked, bgPane.get(), &SpectrumPane::show);
    connect(bgSelect.get(), &XafsFileSelect::newFile, this, &Body::selectedBG);
    connect(bgSelect.get(), &XafsFileSelect::cleared, this, &Body::clearedBG);

    // The I1 load requests the window has sent and not yet seen the end of: while one is open,
    // a stack of too few frames is still growing and nothing is said of it.
    connect(this, &Body::loadI1Files, this, [this]() { ++i1LoadsOpen; });
    connect(this, &Body::loadI1Hdf5, this, [this]() { ++i1LoadsOpen; });
    connect(i1.loader, &LoadTiff::finishLoadFiles, this, [this]() {
        i1LoadsOpen = std::max(0, i1LoadsOpen - 1);
        const int frames = i1.frames.size();
        const int needed = XafsSpectrum::pointsNeeded(calibCtrl->targetLineType());
        if (i1LoadsOpen == 0 && frames > 0 && frames < needed)
            tellFewFrames(frames, needed);
    });

    fourier = std::make_unique<FourierEngine>();
    connect(ui->ExecFourierA, &QPushButton::clicked, this, &Body::execFourierA);
}

BoxSpectrumSettings Body::boxSettings() const
{
    BoxSpectrumSettings s;
    s.hw = ui->HWidth->text().toInt();
    s.vw = ui->VWidth->text().toInt();
    s.fluo = ui->FluoType->isChecked();
    s.useI0 = ui->UseI0->isChecked();
    s.darkExpTime = ui->DarkExpTime->text().toDouble();
    s.i1ExpTime = i1.panel->expTime();
    s.i0ExpTime = i0.panel->expTime();
    s.dark = dark.get();
    if (i1DarkA.isSet()) {
        i1DarkA.update(i1.frames, dark.get());
        s.i1DarkLevels = &i1DarkA.levels();
    }
    if (i0DarkA.isSet()) {
        i0DarkA.update(i0.frames, dark.get());
        s.i0DarkLevels = &i0DarkA.levels();
    }
    if (!totalI0ofI1.isEmpty())
        s.totalI0 = &totalI0ofI1;
    return s;
}

SuggestElm Body::suggestion() const
{
    SuggestElm s;
    s.use = ui->UseSuggestElm->isChecked();
    s.z = atomicNumberOf(ui->SuggestingElm->text());
    s.edge = ui->SuggestingEdge->currentIndex();
    s.e0 = ui->SuggestingEeV->text().toDouble();
    s.dPreE = ui->DPreE->text().toDouble();
    s.dPostS = ui->DPostS->text().toDouble();
    s.thJmp = ui->ThJumpSigma->text().toDouble();
    return s;
}

AnalyzeCond Body::areaWalker() const
{
    const ImgDispA *d = ui->dispA;
    // The grid is laid from the area's corner as it is, also when the area reaches past the
    // image: cutting it to the image first would move every box. The walks leave out the boxes
    // wholly outside.
    const QRectF area = d->isSelected() ? d->selectedArea() : d->viewWindow();
    return AnalyzeCond(
        imgWidth, imgHeight, ui->HWidth->text().toInt(), ui->VWidth->text().toInt(), area, -1, -1);
}

Spectrum Body::spectrumAt(int x, int y, int hw, int vw, Spectrum *raw) const
{
    BoxSpectrumSettings s = boxSettings();
    s.hw = hw;
    s.vw = vw;
    s.helper = &spectrumHelper;
    Spectrum out;
    BoxSpectrum::spectrumAt(out, i1.frames, i0.frames, imgWidth, imgHeight, x, y, s, raw);
    return out;
}

Spectrum Body::rawSpectrumAt(int x, int y, int hw, int vw) const
{
    return BoxSpectrum::rawSpectrumAt(i1.frames, imgWidth, imgHeight, x, y, hw, vw);
}

const TiffData *Body::profileFrame(const Stack &stack) const
{
    TiffData *onScreen = frameOnScreen();
    return onScreen && stack.frames.contains(onScreen) ? onScreen : selectedFrame(stack);
}

Spectrum Body::rowProfile(int y, int hw, int vw, bool isI1) const
{
    return BoxSpectrum::rowProfile(profileFrame(isI1 ? i1 : i0), isI1, i0.frames, imgWidth,
        imgHeight, y, hw, vw, ui->FluoType->isChecked());
}

Spectrum Body::columnProfile(int x, int hw, int vw, bool isI1) const
{
    return BoxSpectrum::columnProfile(profileFrame(isI1 ? i1 : i0), isI1, i0.frames, imgWidth,
        imgHeight, x, hw, vw, ui->FluoType->isChecked());
}

double Body::i0At(double eV, int x, int y, int hw, int vw) const
{
    return BoxSpectrum::i0At(i0.frames, eV, x, y, hw, vw);
}

void Body::showXafsSpectrum(double x, double y)
{
    curX = int(x);
    curY = int(y);
    showXafsSpectrum();
}

void Body::showXafsSpectrum()
{
    // The marker stands at the energy of the image on screen, which after "seek_image" need
    // not be the panel's selection.
    const TiffData *shown = frameOnScreen();
    specPane->setMarker(shown ? shown->energy : -1);
    const double dE = shiftAt(curX, curY);
    const int lineType = calibCtrl->targetLineType();
    const int hw = ui->HWidth->text().toInt();
    const int vw = ui->VWidth->text().toInt();
    // One pass over the stacks gives both the spectrum and the raw I1 sums.
    Spectrum raw;
    const Spectrum s = spectrumAt(curX, curY, hw, vw, &raw);
    // Too few frames give lines without a fit and infinite normalised values: the curve is
    // shown as it is, with nothing normalised.
    const int frames = i1.frames.size();
    const int needed = XafsSpectrum::pointsNeeded(lineType);
    const bool normalisable = frames == 0 || frames >= needed;
    XafsSpectrum t(
        normalisable ? s : Spectrum(), QStringLiteral("body-show"), lineType, dE, suggestion());
    if (normalisable) {
        fewFramesTold.clear();
    } else {
        static_cast<Spectrum &>(t) = s;
        tellFewFrames(frames, needed);
    }
    const double fromStd = specPane->setTarget(t);
    // A run's boxes are the only requests while it goes on.
    if (!analysisRunning && normalisable)
        analyzer->analyzeAndShowSpectrum(t, suggestion());
    ui->Position->setText(QString::asprintf("(% 4d, % 4d)", curX, curY));
    ui->EShiftOnTbl->setText(QString::asprintf("%6.3f", dE));
    // Without a standard, or without an edge, there is nothing to be shifted from.
    ui->EShiftFromStd->setText(specPane->standard().isEmpty() || !normalisable
            ? QString()
            : QString::asprintf("%5.2f", fromStd));
    specPane->setRaw(raw);
    ui->dispA->update();
}

void Body::tellFewFrames(int frames, int needed)
{
    // Once per stack and need rather than at every mouse move, and not while a load is still
    // bringing frames in.
    if (i1LoadsOpen > 0)
        return;
    const QString what = QStringLiteral("The spectrum at the position is not normalised: %1 I1 "
                                        "frame%2, a normalisation needs at least %3")
                             .arg(frames)
                             .arg(frames == 1 ? QString() : QStringLiteral("s"))
                             .arg(needed);
    if (what == fewFramesTold)
        return;
    fewFramesTold = what;
    qDebug().noquote() << what;
    ui->statusbar->showMessage(what);
}

void Body::selectedBG(QString fname)
{
    // Normalised as the spectrum at the position is, so that the view's default "Normalized"
    // mode has curves to draw.
    const int lineType = calibCtrl->targetLineType();
    XafsSpectrum read;
    QString why;
    if (!read.readFitFile(fname, lineType, &why)) {
        bgSelect->keepEarlier();
        refuse(QStringLiteral("Background spectrum not taken from %1: %2; %3")
                   .arg(fname, why,
                       bgRead ? QStringLiteral("the earlier one is kept")
                              : QStringLiteral("there is none")));
        return;
    }
    bgRead = true;
    bgSpectrum = XafsSpectrum(read, QStringLiteral("BG"), lineType, 0.0, suggestion());
    bgSpectrum.i0 = read.i0;
    bgSpectrum.i1 = read.i1;
    bgPane->setTarget(bgSpectrum);
}

void Body::clearedBG()
{
    bgRead = false;
}

void Body::execFourierA()
{
    const int n = i1.frames.size();
    if (n == 0)
        return;
    qDebug().noquote() << "2da FA 1:";
    const int hw = ui->HWidth->text().toInt();
    const int vw = ui->VWidth->text().toInt();
    // Every point's transform is made once and feeds the sums of every frequency index; each
    // sum still adds its points in the walk's order, so the results are those of one walk per
    // index.
    QVector<double> gg(n, 0.0);
    QVector<double> gh(n, 0.0);
    QVector<double> hh(n, 0.0);
    AnalyzeCond walk = areaWalker();
    fourier->setSize(n);
    const QVector<double> &mag = fourier->magnitudes();
    if (mag.size() != n)
        return;
    do {
        const double g = i1.frames.first()->boxSum(walk.cx, walk.cy, hw, vw);
        fourier->setSpectrum(rawSpectrumAt(walk.cx, walk.cy, hw, vw));
        for (int k = 0; k < n; ++k) {
            gg[k] += g * g;
            gh[k] += g * mag[k];
            hh[k] += mag[k] * mag[k];
        }
    } while (walk.next());
    for (int k = 0; k < n; ++k) {
        qDebug() << "Res" << k << gg[k] << hh[k] << gh[k]
                 << gh[k] / std::sqrt(std::abs(gg[k] * hh[k]));
    }
}
