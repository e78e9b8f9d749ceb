// SPDX-License-Identifier: GPL-3.0-or-later
// The batch command executor of the main window: one small handler per command identifier,
// each calling the slot or setter that the user's control reaches.
#include "gui/Body.h"

#include "acquisition/SelectDataFiles.h"
#include "analysis/AElemsConds.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "app/FileNames.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "batch/CmdArgs.h"
#include "calibration/CalibCtrl.h"
#include "calibration/EMPFile.h"
#include "gui/ColorBar.h"
#include "gui/ImgDispA.h"
#include "gui/SaveDataCfg.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include "ui_Body.h"

#include <QDebug>
#include <QDir>
#include <QRadioButton>

#include <iterator>

using namespace CmdArgs;

namespace {

// The files of folder dir whose names match one of the patterns (every file without one),
// each written as dir's text followed directly by the name. They are taken in name order, as
// a listing shows them, so that a stack comes in the order of its file names.
QStringList filesOfPattern(const QString &dir, const QStringList &patterns)
{
    QStringList files;
    const QStringList names = QDir(dir).entryList(patterns, QDir::Files, QDir::Name);
    for (const QString &name : names)
        files.append(dir + name);
    return files;
}

// A real number argument that must be one: unlike the commands that read a malformed number
// as 0, a contrast level that is no number is refused.
bool strictReal(const QStringList &a, int i, double &value)
{
    bool ok = false;
    value = text(a, i).toDouble(&ok);
    return ok;
}

} // namespace

const std::array<Body::CmdHandler, exCmdIdEnd> &Body::cmdHandlers()
{
    static const std::array<CmdHandler, exCmdIdEnd> table = [] {
        std::array<CmdHandler, exCmdIdEnd> t {};
        // Commands on one stack's panel: the I0 member of each pair first, then the I1 one.
        auto onPanels = [&t](EX_CMD_ID i0Id, EX_CMD_ID i1Id, auto set) {
            t[i0Id] = [set](Body &b, const QStringList &a) {
                set(*b.i0.panel, a);
                return true;
            };
            t[i1Id] = [set](Body &b, const QStringList &a) {
                set(*b.i1.panel, a);
                return true;
            };
        };

        t[CLEAR_I1_FILES] = [](Body &b, const QStringList &) {
            b.clearI1Files();
            return true;
        };
        t[CLEAR_I0_FILES] = [](Body &b, const QStringList &) {
            b.clearI0Files();
            return true;
        };
        t[SET_I1_ENERGY_PATTERN] = [](Body &b, const QStringList &a) {
            b.i1.panel->setEngByNameRegExp(text(a, 0));
            return true;
        };
        t[SET_I0_ENERGY_PATTERN] = [](Body &b, const QStringList &a) {
            b.i0.panel->setEngByNameRegExp(text(a, 0));
            return true;
        };
        // Loads finish when the loader reports the end of the request; the stack remembers
        // the command, so that a load that brought no frame is reported as its error.
        auto load = [](Body &b, Stack &stack, const QStringList &files, const QString &mode) {
            b.readFiles(stack, files, mode.toUpper() == QLatin1String("NEW"));
            stack.batchLoad = b.runningCmd;
            stack.framesBeforeLoad = stack.frames.size();
            return false;
        };
        t[LOAD_I1_FILES] = [load](Body &b, const QStringList &a) {
            return a.size() < 2 || load(b, b.i1, a.mid(1), text(a, 0));
        };
        t[LOAD_I0_FILES] = [load](Body &b, const QStringList &a) {
            return a.size() < 2 || load(b, b.i0, a.mid(1), text(a, 0));
        };
        // An HDF5 stack that cannot be loaded is an error of the script at once, the stack left
        // as it was; else the load finishes as a list of files does.
        auto loadHdf5 = [](Body &b, Stack &stack, const QStringList &a) {
            if (a.size() < 3
                || !b.readHdf5(stack, text(a, 1), text(a, 2), text(a, 3),
                    text(a, 0).toUpper() == QLatin1String("NEW"))) {
                b.reportBatchError(QStringLiteral("HDF5 stack not loaded"));
                return true;
            }
            stack.batchLoad = b.runningCmd;
            stack.framesBeforeLoad = stack.frames.size();
            return false;
        };
        t[LOAD_I1_HDF5]
            = [loadHdf5](Body &b, const QStringList &a) { return loadHdf5(b, b.i1, a); };
        t[LOAD_I0_HDF5]
            = [loadHdf5](Body &b, const QStringList &a) { return loadHdf5(b, b.i0, a); };
        // Completes when both stacks have loaded; a file that is not a measurement is an
        // error of the script at once, with stacks and dark image left as they were.
        t[LOAD_HDF5_MEASUREMENT] = [](Body &b, const QStringList &a) {
            if (a.isEmpty() || !b.readHdf5Measurement(text(a, 0))) {
                b.reportBatchError(QStringLiteral("HDF5 measurement not loaded"));
                return true;
            }
            for (Stack *stack : { &b.i1, &b.i0 }) {
                stack->batchLoad = b.runningCmd;
                stack->framesBeforeLoad = 0;
            }
            return false;
        };
        t[LOAD_I1_FILES_OF_PATTERN] = [load](Body &b, const QStringList &a) {
            return load(b, b.i1, filesOfPattern(text(a, 1), a.mid(2)), text(a, 0));
        };
        t[LOAD_I0_FILES_OF_PATTERN] = [load](Body &b, const QStringList &a) {
            return load(b, b.i0, filesOfPattern(text(a, 1), a.mid(2)), text(a, 0));
        };

        onPanels(CUT_F_I0, CUT_F_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setCutF(number(a, 0)); });
        onPanels(CUT_L_I0, CUT_L_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setCutL(number(a, 0)); });
        onPanels(SKIP_I0, SKIP_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setSkip(number(a, 0)); });
        onPanels(SHOW_LATEST_I0, SHOW_LATEST_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setShowLatest(flag(a, 0)); });
        onPanels(ENG_BY_NAME_I0, ENG_BY_NAME_I1,
            [](SelectDataFiles &p, const QStringList &) { p.setEngByName(true); });
        onPanels(ENG_BY_NAME_REG_EXP_I0, ENG_BY_NAME_REG_EXP_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngByNameRegExp(text(a, 0)); });
        onPanels(ENG_BY_NAME_FACTOR_I0, ENG_BY_NAME_FACTOR_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngByNameFactor(real(a, 0)); });
        onPanels(ENG_BY_CALC_I0, ENG_BY_CALC_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngByCalc(flag(a, 0)); });
        onPanels(ENG_CALC_BASE_I0, ENG_CALC_BASE_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngCalcStart(real(a, 0)); });
        onPanels(ENG_CALC_DELTA_I0, ENG_CALC_DELTA_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngCalcDelta(real(a, 0)); });
        onPanels(ENG_CALC_END_I0, ENG_CALC_END_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngCalcEnd(real(a, 0)); });
        onPanels(ENG_CALC_NUM_I0, ENG_CALC_NUM_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngCalcNum(number(a, 0)); });
        onPanels(ENG_CALC_EVEN_IN_ENG_I0, ENG_CALC_EVEN_IN_ENG_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEvenInEng(flag(a, 0)); });
        onPanels(ENG_CALC_EVEN_IN_DEG_I0, ENG_CALC_EVEN_IN_DEG_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEvenInDeg(flag(a, 0)); });
        onPanels(ENG_CALC_DISP_UNIT_I0, ENG_CALC_DISP_UNIT_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setDispUnit(number(a, 0)); });
        onPanels(ENG_BY_REF_I0, ENG_BY_REF_I1,
            [](SelectDataFiles &p, const QStringList &a) { p.setEngByRef(text(a, 0)); });

        // Main-window fields and buttons, set as a user would.
        auto setField = [&t](EX_CMD_ID id, auto field, bool asNumber) {
            t[id] = [field, asNumber](Body &b, const QStringList &a) {
                (b.ui.get()->*field)
                    ->setText(asNumber ? QString::number(number(a, 0)) : text(a, 0));
                return true;
            };
        };
        auto setCheck = [&t](EX_CMD_ID id, auto button) {
            t[id] = [button](Body &b, const QStringList &a) {
                (b.ui.get()->*button)->setChecked(flag(a, 0));
                return true;
            };
        };
        setCheck(SET_FLUO_TYPE, &Ui::Body::FluoType);
        setField(SET_BAND_W, &Ui::Body::HWidth, true);
        setField(SET_BAND_H, &Ui::Body::VWidth, true);
        setCheck(USE_I0, &Ui::Body::UseI0);
        setField(SUGGESTING_EDGE_EV, &Ui::Body::SuggestingEeV, false);
        setField(SUGGESTING_PRE_END_EV, &Ui::Body::DPreE, false);
        setField(SUGGESTING_POST_START_EV, &Ui::Body::DPostS, false);
        t[SUGGEST_ELM] = [](Body &b, const QStringList &a) {
            b.ui->UseSuggestElm->setChecked(flag(a, 0));
            b.newElmSuggested();
            return true;
        };
        t[SUGGESTING_ELM] = [](Body &b, const QStringList &a) {
            b.ui->SuggestingElm->setText(text(a, 0));
            b.newElmSuggested();
            return true;
        };
        t[SUGGESTING_EDGE] = [](Body &b, const QStringList &a) {
            const int n = number(a, 0);
            if (n >= 0 && n < b.ui->SuggestingEdge->count())
                b.ui->SuggestingEdge->setCurrentIndex(n);
            b.newElmSuggested();
            return true;
        };
        t[SELECT_DISP_IMAGE] = [](Body &b, const QStringList &a) {
            if (QAbstractButton *button = b.imageKinds.button(number(a, 0)))
                button->setChecked(true);
            return true;
        };
        t[SEEK_IMAGE] = [](Body &b, const QStringList &a) {
            b.seekImage(number(a, 0));
            return true;
        };
        t[SAVE_IMAGE] = [](Body &b, const QStringList &a) {
            if (!b.savePictures(text(a, 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SAVE_IMAGE_W_NUM] = [](Body &b, const QStringList &a) {
            if (!b.savePictures(withNumber(text(a, 0), text(a, 1))))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        // Result maps and their configuration window.
        t[SAVE_ALL_IMAGES] = [](Body &b, const QStringList &a) {
            if (!b.saveAllImages(text(a, 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SAVE_DATA] = [](Body &b, const QStringList &a) {
            if (!b.saveData(text(a, 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SAVE_DATA_AS_TIFF] = [](Body &b, const QStringList &a) {
            if (!b.saveDataAsTiff(text(a, 0), qMax(b.analyzer->firstShownRef(), 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        // The spectrum of every box, in the kind of the "Save Proc. Data" radio buttons.
        t[SAVE_EACH_SPECTRUM] = [](Body &b, const QStringList &a) {
            if (!b.saveEachSpectrum(text(a, 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SELECT_SAVE_EACH_KIND] = [](Body &b, const QStringList &a) {
            QRadioButton *const kinds[]
                = { b.ui->SaveAsNormalizedXAFS, b.ui->SaveAsRawXAFS, b.ui->SaveAsRaw };
            const int n = number(a, 0);
            if (n >= 0 && n < int(std::size(kinds)))
                kinds[n]->setChecked(true);
            return true;
        };
        t[SAVEDATACFG_SHOW_WINDOW] = [](Body &b, const QStringList &) {
            b.saveDataCfg->show();
            return true;
        };
        t[SAVEDATACFG_SAVE_AS_TIFF] = [](Body &b, const QStringList &) {
            qDebug() << "setting save as tiff";
            b.saveDataCfg->setSaveAsTiff();
            return true;
        };
        t[SAVEDATACFG_SAVE_AS_TEXT] = [](Body &b, const QStringList &) {
            qDebug() << "setting save as text";
            b.saveDataCfg->setSaveAsText();
            return true;
        };
        t[SAVEDATACFG_TIFF_FIX_SCALE] = [](Body &b, const QStringList &a) {
            b.saveDataCfg->setSaveTiffScaleFixed(flag(a, 0));
            return true;
        };
        t[SAVEDATACFG_TIFF_SCALE_MIN] = [](Body &b, const QStringList &a) {
            b.saveDataCfg->setSaveTiffScaleMin(real(a, 0));
            return true;
        };
        t[SAVEDATACFG_TIFF_SCALE_MAX] = [](Body &b, const QStringList &a) {
            b.saveDataCfg->setSaveTiffScaleMax(real(a, 0));
            return true;
        };
        t[SAVEDATACFG_TIFF_AS_ANALYZED] = [](Body &b, const QStringList &a) {
            b.saveDataCfg->setSaveTiffAsAnalyzed(flag(a, 0));
            return true;
        };
        t[SAVEDATACFG_TEXT_AS_CSV] = [](Body &b, const QStringList &) {
            b.saveDataCfg->setSaveTextAsCSV();
            return true;
        };
        t[SAVEDATACFG_TEXT_AS_SSV] = [](Body &b, const QStringList &) {
            b.saveDataCfg->setSaveTextAsSSV();
            return true;
        };
        t[SAVEDATACFG_TEXT_AS_XYZ] = [](Body &b, const QStringList &) {
            b.saveDataCfg->setSaveTextAsXYVal();
            return true;
        };
        t[SAVEDATACFG_TEXT_AS_VALS] = [](Body &b, const QStringList &) {
            b.saveDataCfg->setSaveTextAsValValVal();
            return true;
        };
        t[MOVE_POSITION] = [](Body &b, const QStringList &a) {
            b.ui->dispA->setRealMousePos(number(a, 0), number(a, 1));
            // The mouse lands on a whole screen pixel, which on a magnified display maps back
            // to the image pixel before the one asked for; the spectrum is taken at the
            // position the script names.
            b.showXafsSpectrum(number(a, 0), number(a, 1));
            return true;
        };
        t[SAVE_SPECTRA] = [](Body &b, const QStringList &a) {
            if (b.specPane->saveData(text(a, 0)) == 0)
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SPECTRUM_PANE_NORMALIZE] = [](Body &b, const QStringList &a) {
            b.specPane->setNormalize(flag(a, 0));
            return true;
        };
        t[SPECTRUM_PANE_ENERUGY_CORRECTION] = [](Body &b, const QStringList &a) {
            b.specPane->setEnergyCorrection(flag(a, 0));
            return true;
        };
        t[CBAR_SET_RANGE] = [](Body &b, const QStringList &a) {
            const double min = real(a, 0);
            const double max = real(a, 1);
            b.ui->CBar->scale()->setScaleRange(min, max);
            qDebug() << "setting cbar" << min << max;
            // The labels belong to this display only: the next image or view drawn, and any
            // picture saved after it, carries its own range again.
            const ImgDispA *d = b.ui->dispA;
            b.barLabels = { true, min, max, b.frameOnScreen(), d->displayImage(), d->viewWindow(),
                d->isOverlayerShown() };
            return true;
        };
        t[CBAR_SET_LEVELS] = [](Body &b, const QStringList &a) {
            double lo = 0.0;
            double hi = 0.0;
            QString why = QStringLiteral("the levels must be two numbers");
            if (!strictReal(a, 0, lo) || !strictReal(a, 1, hi)
                || !b.setContrastLevels(lo, hi, &why))
                b.reportBatchError(QStringLiteral("contrast not changed: %1").arg(why));
            return true;
        };
        t[CBAR_AUTO] = [](Body &b, const QStringList &a) {
            double p = 0.5;
            QString why = QStringLiteral("the percentile must be a number");
            if ((a.isEmpty() || strictReal(a, 0, p)) && b.autoContrast(p, &why))
                return true;
            b.reportBatchError(QStringLiteral("contrast not changed: %1").arg(why));
            return true;
        };
        t[CBAR_SET_ALL] = [](Body &b, const QStringList &) {
            b.cBarUpdated();
            qDebug() << "cbar set all";
            return true;
        };
        t[SELECT_REGION] = [](Body &b, const QStringList &a) {
            b.ui->dispA->setSelectedArea(number(a, 0), number(a, 1), number(a, 2), number(a, 3));
            return true;
        };
        t[SCALE_RESET] = [](Body &b, const QStringList &) {
            b.ui->dispA->resetImageViewWindow();
            return true;
        };
        t[ZOOM_IN] = [](Body &b, const QStringList &) {
            b.ui->dispA->setViewWAsSelectedArea();
            return true;
        };

        t[CALIB_SHOW_WINDOW] = [](Body &b, const QStringList &) {
            b.calibCtrl->show();
            return true;
        };
        t[CALIB_LOAD_STD] = [](Body &b, const QStringList &a) {
            b.calibCtrl->stdChooser()->fileSelected(text(a, 0));
            const XafsSpectrum *standard = b.calibCtrl->standard();
            if (!standard || standard->isEmpty())
                b.reportBatchError(QStringLiteral("no standard read"));
            return true;
        };
        t[CALIB_SET_EDGE_EV] = [](Body &b, const QStringList &a) {
            b.calibCtrl->setEdgeEV(text(a, 0));
            return true;
        };
        // The analyzer.
        t[ANALYZER_SHOW_WINDOW] = [](Body &b, const QStringList &) {
            b.analyzer->show();
            return true;
        };
        t[ANALYZER_SET_LCF_STD] = [](Body &b, const QStringList &a) {
            const int row = number(a, 0);
            if (row < 0 || row >= b.analyzer->refCount()) {
                b.reportBatchError(QStringLiteral("no reference row %1").arg(row));
                return true;
            }
            b.analyzer->setLCFStd(row, flag(a, 1), real(a, 2), text(a, 3), text(a, 4));
            if (!text(a, 3).isEmpty() && b.analyzer->ref(row)->reference().isEmpty())
                b.reportBatchError(QStringLiteral("no spectrum read from %1").arg(text(a, 3)));
            return true;
        };
        t[ANALYZER_SET_LCF_MODE] = [](Body &b, const QStringList &a) {
            b.analyzer->setLCFMode(flag(a, 0) ? 1 : 0);
            return true;
        };
        // Completes when the run ends; a run that cannot start, or that stops a run the user
        // started, completes at once with an error line, so that the script goes on.
        auto execRun = [](Body &b, bool lcf) {
            if (b.analysisRunning) {
                b.reportBatchError(QStringLiteral("a run was in progress and is stopped"));
                if (lcf)
                    b.startLCF2DAnalysis();
                else
                    b.startElems2DAnalysis();
                return true;
            }
            if (b.i1.frames.isEmpty()) {
                b.reportBatchError(QStringLiteral("no I1 frames to analyse"));
                return true;
            }
            b.runWaitingCmd = b.runningCmd;
            if (lcf)
                b.startLCF2DAnalysis();
            else
                b.startElems2DAnalysis();
            // Every batch is answered through the event loop, so the run is still going on here.
            if (b.analysisRunning)
                return false;
            b.runWaitingCmd.clear();
            return true;
        };
        t[ANALYZER_EXEC_LCF] = [execRun](Body &b, const QStringList &) { return execRun(b, true); };
        t[ANALYZER_SELECT_IMAGE] = [](Body &b, const QStringList &a) {
            b.analyzer->selectImage(number(a, 0));
            return true;
        };
        t[ANALYZER_SELECT_IMAGE_TYPE] = [](Body &b, const QStringList &a) {
            qDebug() << "Selecting img Type" << number(a, 0);
            b.analyzer->selectImageType(number(a, 0));
            return true;
        };
        t[ANALYZER_SET_RA_ENERGY] = [](Body &b, const QStringList &a) {
            b.analyzer->setRaEnergy(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_RA_FACTOR] = [](Body &b, const QStringList &a) {
            b.analyzer->setRaFactor(real(a, 0));
            return true;
        };
        t[ANALYZER_EXEC_RA] = [](Body &b, const QStringList &) {
            if (b.i1.frames.isEmpty())
                b.reportBatchError(QStringLiteral("no I1 frames to analyse"));
            else
                b.startRA2DAnalysis();
            return true;
        };
        t[ANALYZER_SET_FIXED_SCALE] = [](Body &b, const QStringList &a) {
            b.analyzer->setFixedScale(flag(a, 0));
            return true;
        };
        t[ANALYZER_SET_SCALE_MAX] = [](Body &b, const QStringList &a) {
            b.analyzer->setDMutScaleMax(real(a, 0));
            b.analyzer->setRatioScaleMax(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_SCALE_MIN] = [](Body &b, const QStringList &a) {
            b.analyzer->setDMutScaleMin(real(a, 0));
            b.analyzer->setRatioScaleMin(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_DMUT_SCALE_MAX] = [](Body &b, const QStringList &a) {
            b.analyzer->setDMutScaleMax(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_DMUT_SCALE_MIN] = [](Body &b, const QStringList &a) {
            b.analyzer->setDMutScaleMin(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_RATIO_SCALE_MAX] = [](Body &b, const QStringList &a) {
            b.analyzer->setRatioScaleMax(real(a, 0));
            return true;
        };
        t[ANALYZER_SET_RATIO_SCALE_MIN] = [](Body &b, const QStringList &a) {
            b.analyzer->setRatioScaleMin(real(a, 0));
            return true;
        };
        t[ANALYZER_VIEW_NORMALIZE] = [](Body &b, const QStringList &a) {
            b.analyzer->setNormalize(flag(a, 0));
            return true;
        };
        t[ANALYZER_VIEW_ENERUGY_CORRECTION] = [](Body &b, const QStringList &a) {
            b.analyzer->setEnergyCorrection(flag(a, 0));
            return true;
        };
        t[ANALYZER_TARGET_ELEMENTS] = [](Body &b, const QStringList &a) {
            // The names may come as one quoted argument or as several: a list written without
            // quotes must not lose all but its first name.
            const QString names = a.join(QLatin1Char(' '));
            b.analyzer->setTargetElements(names);
            if (b.analyzer->elemRows().isEmpty())
                b.reportBatchError(QStringLiteral("no element in \"%1\"").arg(names));
            return true;
        };
        t[ANALYZER_SELECT_ANALYSIS_MODE] = [](Body &b, const QStringList &a) {
            b.analyzer->selectAnalysisMode(number(a, 0));
            return true;
        };
        t[ANALYZER_ELEMS_SELECT_TARGET] = [](Body &b, const QStringList &a) {
            b.analyzer->selectTargetElem(text(a, 0));
            b.ui->ShowResAnalysis->setChecked(true);
            b.showResAnalysis(true);
            return true;
        };
        t[ANALYZER_ELEMS_SELECT_SHOW] = [](Body &b, const QStringList &a) {
            b.analyzer->selectShownElem(text(a, 0));
            b.ui->ShowResAnalysis->setChecked(true);
            b.showResAnalysis(true);
            return true;
        };
        t[ANALYZER_ELEMS_SET_DEVS] = [](Body &b, const QStringList &a) {
            b.analyzer->setElemsDE(real(a, 0));
            return true;
        };
        t[ANALYZER_ELEMS_SET_CORR_TH] = [](Body &b, const QStringList &a) {
            b.analyzer->setCorTh(real(a, 0));
            return true;
        };
        t[ANALYZER_ELEMS_SELECT_DISP_MODE] = [](Body &b, const QStringList &a) {
            b.analyzer->selectElemsMap(number(a, 0));
            return true;
        };
        t[ANALYZER_ELEMS_SET_USE] = [](Body &b, const QStringList &a) {
            b.analyzer->setElemUse(text(a, 0), flag(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_SORT_BY_AN] = [](Body &b, const QStringList &a) {
            b.analyzer->setSortByAtomicNo(flag(a, 0));
            return true;
        };
        t[ANALYZER_ELEMS_ROI] = [](Body &b, const QStringList &a) {
            b.analyzer->setElemROI(text(a, 0), real(a, 1), real(a, 2));
            return true;
        };
        t[ANALYZER_ELEMS_THDMUT] = [](Body &b, const QStringList &a) {
            b.analyzer->setElemThDMut(text(a, 0), real(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_NO_NEG] = [](Body &b, const QStringList &a) {
            b.analyzer->setElemNoNeg(text(a, 0), flag(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_BG_DMUT] = [](Body &b, const QStringList &a) {
            b.analyzer->elemsConds()->setBGDMut(real(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_BG_DMUTR] = [](Body &b, const QStringList &a) {
            b.analyzer->elemsConds()->setBGDMutR(real(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_BG_DE] = [](Body &b, const QStringList &a) {
            b.analyzer->elemsConds()->setBGDE(real(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_BG_ROI] = [](Body &b, const QStringList &a) {
            b.analyzer->elemsConds()->setBGROI(real(a, 1));
            return true;
        };
        t[ANALYZER_ELEMS_BG_NROI] = [](Body &b, const QStringList &a) {
            b.analyzer->elemsConds()->setBGNROI(real(a, 1));
            return true;
        };
        t[ANALYZER_EXEC_ELEMS]
            = [execRun](Body &b, const QStringList &) { return execRun(b, false); };
        t[CALIB_EXEC] = [](Body &b, const QStringList &) {
            if (!b.calibRunning && b.i1.frames.isEmpty())
                b.reportBatchError(QStringLiteral("no I1 frames to calibrate"));
            b.execCalibration();
            return true;
        };
        // Starts the run as "calib_exec" does and completes when it ends (finishCalib, or a
        // stop), so that a script can go on with its result.
        t[CALIB_EXEC_WAIT] = [](Body &b, const QStringList &) {
            if (b.calibRunning) {
                b.reportBatchError(QStringLiteral("a calibration is running already"));
                return true;
            }
            if (b.i1.frames.isEmpty()) {
                b.reportBatchError(QStringLiteral("no I1 frames to calibrate"));
                return true;
            }
            b.calibWaitingCmd = b.runningCmd;
            b.execCalibration();
            // A calibration refused before its first box has nothing to wait for.
            if (!b.calibRunning) {
                b.calibWaitingCmd.clear();
                return true;
            }
            return false;
        };
        t[CALIB_LOAD_MAP] = [](Body &b, const QStringList &a) {
            EMPHeader header;
            QString why;
            if (!b.readMapFile(text(a, 0), *b.eShiftMap, header, &why))
                b.reportBatchError(why);
            return true;
        };
        t[CALIB_CLEAR_MAP] = [](Body &b, const QStringList &) {
            b.clearShiftMap();
            return true;
        };
        t[CALIB_SAVE_MAP] = [](Body &b, const QStringList &a) {
            QString why;
            if (!b.writeEMap(text(a, 0), *b.eShiftMap, &why))
                b.reportBatchError(why);
            return true;
        };
        t[CALIB_TYPE] = [](Body &b, const QStringList &a) {
            b.calibCtrl->setMethod(number(a, 0) == 1 ? EnergyCalibration::Method::InnerP
                                                     : EnergyCalibration::Method::DMidx);
            return true;
        };

        // Dark areas take the selected area, as the panels' buttons do.
        t[SET_I0_DARK_AREA] = [](Body &b, const QStringList &) {
            b.setI0DarkArea();
            return true;
        };
        t[SET_I1_DARK_AREA] = [](Body &b, const QStringList &) {
            b.setI1DarkArea();
            return true;
        };
        t[CLEAR_I0_DARK_AREA] = [](Body &b, const QStringList &) {
            b.clearI0DarkArea();
            return true;
        };
        t[CLEAR_I1_DARK_AREA] = [](Body &b, const QStringList &) {
            b.clearI1DarkArea();
            return true;
        };

        t[QUIT] = [](Body &b, const QStringList &) {
            Q_EMIT b.finishing();
            return false;
        };
        return t;
    }();
    return table;
}

void Body::execCmdSlot(CmdLine cmd, bool inRem)
{
    Q_EMIT newBatchCommand(cmd, inRem);
    if (inRem) {
        Q_EMIT finishBatchExec(NOT_EX_CMD);
        return;
    }
    const CmdLine again = CmdLine::parse(cmd.text);
    const EX_CMD_ID id = ExCmdTable::idOf(again.command);
    if (id == NOT_EX_CMD) {
        if (BatchDispatcher::keywordOf(again.command) == BatchDispatcher::NONE)
            batchCtrl->showCmdErr(cmd);
        Q_EMIT finishBatchExec(NOT_EX_CMD);
        return;
    }
    // Commands whose handlers have not been written yet finish at once.
    const CmdHandler &handler = cmdHandlers()[id];
    // As the batch log shows it: the arguments after substitution, without a comment.
    QStringList words { cmd.command };
    for (const QString &arg : qAsConst(cmd.args)) {
        if (arg.startsWith(QLatin1Char('#')))
            break;
        words.append(arg);
    }
    runningCmd = words.join(QLatin1Char(' '));
    // Labels written by "cbar_set_range" are for the pictures saved right after it; any
    // other command may redraw the image, whose repaint writes its own range again.
    if (id != CBAR_SET_RANGE && id != SAVE_IMAGE && id != SAVE_IMAGE_W_NUM && id != SAVE_DATA
        && id != SAVE_DATA_AS_TIFF)
        barLabels.set = false;
    bool done = true;
    if (handler) {
        inCmdHandler = true;
        done = handler(*this, cmd.args);
        inCmdHandler = false;
    }
    if (done)
        Q_EMIT finishBatchExec(id);
}

void Body::reportBatchError(const QString &what)
{
    batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(runningCmd, what));
}

void Body::refuse(const QString &why)
{
    qDebug().noquote() << why;
    ui->statusbar->showMessage(why);
    if (inCmdHandler)
        reportBatchError(why);
}
