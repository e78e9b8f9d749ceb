// SPDX-License-Identifier: GPL-3.0-or-later
// The batch command executor of the main window: one small handler per command identifier,
// each calling the slot or setter that the user's control reaches.
#include "gui/Body.h"

#include "acquisition/SelectDataFiles.h"
#include "acquisition/SumUpCtrl.h"
#include "analysis/AElemsConds.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/LCFReference.h"
#include "analysis/MapProcessing.h"
#include "app/FileNames.h"
#include "app/NumberFormat.h"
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

#include <cmath>
#include <iterator>
#include <optional>

using namespace CmdArgs;

namespace {

// The files of folder dir whose names match one of the patterns (every file without one),
// each written as dir's text, with a "/" after it when it has none, followed by the name. They
// are taken in name order, as a listing shows them, so that a stack comes in the order of its
// file names.
QStringList filesOfPattern(const QString &dir, const QStringList &patterns)
{
    QStringList files;
    // QDir takes an empty path as the working directory, so without this return an empty folder
    // name would list whatever files lie there.
    if (dir.isEmpty())
        return files;
    // A folder written "data" or "data/" gives "data/a.tif" for the file a.tif either way. A
    // relative folder stays relative, since nothing here turns it into an absolute path.
    const QString folder = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
    // QDir::Files leaves out subfolders, and a folder that does not exist gives an empty list. The
    // names are compared as text, not by the numbers in them, so "img10.tif" comes before
    // "img2.tif"; file numbers need leading zeros to come in numeric order.
    const QStringList names = QDir(dir).entryList(patterns, QDir::Files, QDir::Name);
    for (const QString &name : names)
        files.append(folder + name);
    return files;
}

// A real number argument that must be one: unlike the commands that read a malformed number
// as 0, a contrast level that is no number is refused.
bool strictReal(const QStringList &a, int i, double &value)
{
    bool ok = false;
    // A text that does not convert leaves 0 in value and gives false. "inf" and "nan" do convert
    // in Qt, so a caller that cannot use them takes finiteReal or tests for them itself, as
    // CALIB_SET_EDGE_EV does.
    value = text(a, i).toDouble(&ok);
    return ok;
}

// A finite real number that must be one.
bool finiteReal(const QStringList &a, int i, double &value)
{
    // The conversion comes first because it fills the value that isfinite reads. The value is
    // written even when the result is false, so a caller has to look at the result before using
    // it.
    return strictReal(a, i, value) && std::isfinite(value);
}

// A decimal integer that must be one.
bool strictNumber(const QStringList &a, int i, int &value)
{
    bool ok = false;
    // Base 10 is fixed, so "010" is 10 and "0x10" is refused. " 7 " passes through the trimming,
    // while "7.0" and a number too large for an int fail.
    value = text(a, i).trimmed().toInt(&ok, 10);
    return ok;
}

// A flag that must be written 0 or 1.
bool strictFlag(const QStringList &a, int i, bool &value)
{
    int n = 0;
    // On refusal value keeps what the caller put in it. "2", "-1" and "on" are refused here,
    // whereas flag() is what the commands without this check go through.
    if (!strictNumber(a, i, n) || (n != 0 && n != 1))
        return false;
    value = n == 1;
    return true;
}

// Map 1 or 2 of "Process Maps", as 0 or 1.
bool mapNumber(const QStringList &a, int i, int &which)
{
    int n = 0;
    if (!strictNumber(a, i, n) || (n != 1 && n != 2))
        return false;
    // Scripts count the maps from 1 and the code from 0: "2" gives 1. Messages add the 1 back, and
    // a refused number leaves which untouched.
    which = n - 1;
    return true;
}

} // namespace

// Gives the table that execCmdSlot indexes with the command identifier. A handler returns true
// when its command is finished on return, and false when the end is announced later, after the
// load or run it has started. Errors go through reportBatchError or refuse and do not change that
// result, so a handler that fails still returns true to let the script go on.
const std::array<Body::CmdHandler, exCmdIdEnd> &Body::cmdHandlers()
{
    // The lambda runs once, at the first call, and the table is then shared by later calls. This
    // works for any Body because the handlers keep no window of their own: they get it as an
    // argument at each call.
    static const std::array<CmdHandler, exCmdIdEnd> table = [] {
        // Value-initialising the array leaves each entry empty until it is assigned. execCmdSlot
        // relies on this, since it tests a handler before calling it.
        std::array<CmdHandler, exCmdIdEnd> t {};
        // Commands on one stack's panel: the I0 member of each pair first, then the I1 one.
        auto onPanels = [&t](EX_CMD_ID i0Id, EX_CMD_ID i1Id, auto set) {
            // The setter is captured by copy because the handler outlives this call of onPanels
            // and the builder's local variables. The table t is captured by reference in onPanels
            // itself, which is used just while the table is being filled.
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
        // Reaches the same setter as ENG_BY_NAME_REG_EXP_I1, so the two commands are
        // interchangeable and whichever runs last decides the pattern. The I0 command below pairs
        // with ENG_BY_NAME_REG_EXP_I0 in the same way.
        t[SET_I1_ENERGY_PATTERN] = [](Body &b, const QStringList &a) {
            b.i1.panel->setEngByNameRegExp(text(a, 0));
            return true;
        };
        t[SET_I0_ENERGY_PATTERN] = [](Body &b, const QStringList &a) {
            b.i0.panel->setEngByNameRegExp(text(a, 0));
            return true;
        };
        // Loads finish when the loader reports the end of the request; the stack remembers
        // the command, so that what went wrong with the load (no frame, frames missing,
        // energies from file numbers) is reported as its error.
        auto load = [](Body &b, Stack &stack, const QStringList &files, const QString &mode) {
            // The word "new" in any letter case passes true; any other mode word, a misspelt one
            // included, passes false.
            b.readFiles(stack, files, mode.toUpper() == QLatin1String("NEW"));
            // The stack takes its own copy of the command text because runningCmd is overwritten
            // when the next command is executed, while the outcome of a load is known later.
            stack.batchLoad = b.runningCmd;
            return false;
        };
        t[LOAD_I1_FILES] = [load](Body &b, const QStringList &a) {
            // With arguments NEW a.tif b.tif the mode is "NEW" and the files are a.tif and b.tif.
            // With no file named, the first test is true and the command completes at once without
            // touching the stack; otherwise the false from load makes the script wait.
            return a.size() < 2 || load(b, b.i1, a.mid(1), text(a, 0));
        };
        t[LOAD_I0_FILES] = [load](Body &b, const QStringList &a) {
            return a.size() < 2 || load(b, b.i0, a.mid(1), text(a, 0));
        };
        // An HDF5 stack is checked in the loader's thread; one that cannot be loaded is an
        // error of the script when the load ends, the stack left as it was.
        auto loadHdf5 = [](Body &b, Stack &stack, const QStringList &a) {
            // MODE, FILE and DATASET are required and a fourth argument is passed on if present,
            // so the test is for three although four positions are read below. Returning true here
            // matters: no load was begun, so nothing would end the command later.
            if (a.size() < 3) {
                b.reportBatchError(
                    QStringLiteral("HDF5 stack not loaded: needs MODE, FILE and DATASET"));
                return true;
            }
            b.readHdf5(stack, text(a, 1), text(a, 2), text(a, 3),
                text(a, 0).toUpper() == QLatin1String("NEW"));
            stack.batchLoad = b.runningCmd;
            return false;
        };
        t[LOAD_I1_HDF5]
            = [loadHdf5](Body &b, const QStringList &a) { return loadHdf5(b, b.i1, a); };
        t[LOAD_I0_HDF5]
            = [loadHdf5](Body &b, const QStringList &a) { return loadHdf5(b, b.i0, a); };
        // Completes when both stacks have loaded or failed; a file that is not a measurement
        // is an error of the script once the I1 loader has checked it, with stacks and dark
        // image left as they were.
        t[LOAD_HDF5_MEASUREMENT] = [](Body &b, const QStringList &a) {
            if (a.isEmpty()) {
                b.reportBatchError(QStringLiteral("HDF5 measurement not loaded: needs FILE"));
                return true;
            }
            b.readHdf5Measurement(text(a, 0));
            // Both stacks get the same command text, so that a failure on either side can be
            // reported under the line that asked for the measurement.
            for (Stack *stack : { &b.i1, &b.i0 })
                stack->batchLoad = b.runningCmd;
            return false;
        };
        t[LOAD_I1_FILES_OF_PATTERN] = [load](Body &b, const QStringList &a) {
            // With arguments NEW data *.tif *.tiff the mode is "NEW", the folder "data" and the
            // rest are patterns. Unlike LOAD_I1_FILES there is no early finish: a pattern that
            // matches no file hands an empty list to the loader, and the command waits for its
            // answer.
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
        // Takes no argument, so this pair can just select energies by name. ENG_BY_CALC_I0 and
        // ENG_BY_CALC_I1 pass a flag and can therefore also switch their choice off.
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
            // The widget is named by a pointer to a member of the form and looked up in b when the
            // command runs, as no window is at hand while the table is built. With asNumber set
            // the argument goes through number() and back to text, so a malformed one is shown as
            // "0"; without it the text is written as it stands.
            t[id] = [field, asNumber](Body &b, const QStringList &a) {
                (b.ui.get()->*field)
                    ->setText(asNumber ? QString::number(number(a, 0)) : text(a, 0));
                return true;
            };
        };
        auto setCheck = [&t](EX_CMD_ID id, auto button) {
            // In Qt setChecked emits toggled if the state changes, and does not emit clicked. A
            // slot that a command must reach therefore has to be connected to toggled or be called
            // by the handler itself.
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
            // Called directly so that the suggestion is worked out again even when the box already
            // had the requested state and setChecked had nothing to change.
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
            // With 4 entries, 0 to 3 are accepted. Any other number keeps the present choice
            // without an error line, and the suggestion is still refreshed below.
            if (n >= 0 && n < b.ui->SuggestingEdge->count())
                b.ui->SuggestingEdge->setCurrentIndex(n);
            b.newElmSuggested();
            return true;
        };
        t[SELECT_DISP_IMAGE] = [](Body &b, const QStringList &a) {
            // The button group returns null for an identifier it does not hold, so an unknown
            // number leaves the current image kind selected and the command completes without an
            // error.
            if (QAbstractButton *button = b.imageKinds.button(number(a, 0)))
                button->setChecked(true);
            return true;
        };
        t[SEEK_IMAGE] = [](Body &b, const QStringList &a) {
            b.seekImage(number(a, 0));
            return true;
        };
        t[SAVE_IMAGE] = [](Body &b, const QStringList &a) {
            // A failed save is logged and the handler still returns true, so a script goes on to
            // its next line. The other save commands work in the same way.
            if (!b.savePictures(text(a, 0)))
                b.reportBatchError(QStringLiteral("nothing saved"));
            return true;
        };
        t[SAVE_IMAGE_W_NUM] = [](Body &b, const QStringList &a) {
            // The name and the number are put together by withNumber first; from there on the
            // command is the same as SAVE_IMAGE, including its error line.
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
            // A negative row from firstShownRef is raised to 0, so the save is handed row 0 when
            // no reference is shown. A row of 0 or more passes unchanged.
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
            // The order of this array is the numbering scripts use: 0 for normalized XAFS, 1 for
            // raw XAFS, 2 for raw data. Reordering it changes the meaning of existing scripts, and
            // a new kind belongs at the end.
            QRadioButton *const kinds[]
                = { b.ui->SaveAsNormalizedXAFS, b.ui->SaveAsRawXAFS, b.ui->SaveAsRaw };
            const int n = number(a, 0);
            // The limit comes from the array, so it follows when a kind is added. A number outside
            // it leaves the radio buttons as they are.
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
            // The result is compared with 0, not used as a truth value of success or failure: 0
            // means that nothing was written and is the one case that gives an error line.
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
            b.followShownPicture();
            b.ui->CBar->scale()->setScaleRange(min, max);
            qDebug() << "setting cbar" << min << max;
            // The labels belong to this display only: the next image or view drawn, and any
            // picture saved after it, carries its own range again.
            const ImgDispA *d = b.ui->dispA;
            // Besides the two limits the record holds what is on the screen at this moment: the
            // frame, the display image, the view window and the overlay state. Together they tell
            // whether a later picture is still the one the labels were written for. The leading
            // true is the mark that execCmdSlot takes away again before most other commands.
            b.barLabels = { true, min, max, b.frameOnScreen(), d->displayImage(), d->viewWindow(),
                d->isOverlayerShown() };
            return true;
        };
        t[CBAR_SET_LEVELS] = [](Body &b, const QStringList &a) {
            double lo = 0.0;
            double hi = 0.0;
            // The text is set for the failure that is found here. When both numbers are read,
            // setContrastLevels gets a pointer to it to put its own reason there, so the single
            // error line below serves both cases.
            QString why = QStringLiteral("the levels must be two numbers");
            if (!strictReal(a, 0, lo) || !strictReal(a, 1, hi)
                || !b.setContrastLevels(lo, hi, &why))
                b.reportBatchError(QStringLiteral("contrast not changed: %1").arg(why));
            return true;
        };
        t[CBAR_AUTO] = [](Body &b, const QStringList &a) {
            // Used when the command has no argument. An argument that is present must convert,
            // because strictReal would otherwise leave 0 in p and the command would go on with a
            // percentile nobody asked for.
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
        // A file that is refused gives the command its error line (Body::refuse).
        t[CALIB_LOAD_STD] = [](Body &b, const QStringList &a) {
            b.calibCtrl->stdChooser()->fileSelected(text(a, 0));
            return true;
        };
        // 0 stands for the map's own edge energy; anything but a number of eV is refused.
        t[CALIB_SET_EDGE_EV] = [](Body &b, const QStringList &a) {
            double eV = 0.0;
            // Written as !(eV >= 0.0) instead of eV < 0.0 so that "nan" is refused too, since each
            // comparison with it is false. Infinity passes that test and needs its own. So "7112"
            // and "0" are accepted, while "-5", "nan", "inf" and "Fe" are refused.
            if (!strictReal(a, 0, eV) || !(eV >= 0.0) || std::isinf(eV)) {
                b.refuse(QStringLiteral("edge energy \"%1\" is not a number of eV (0 for the "
                                        "map's own); the field is left as it was")
                             .arg(text(a, 0)));
                return true;
            }
            // The field gets the argument as it was typed, not the converted number, so the digits
            // of the script are kept.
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
            // Rows count from 0: with 3 references, rows 0 to 2 exist and row 3 is refused. The
            // check comes before setLCFStd, so a refused row changes no reference.
            if (row < 0 || row >= b.analyzer->refCount()) {
                b.reportBatchError(QStringLiteral("no reference row %1").arg(row));
                return true;
            }
            // A refused file gives the error line itself (Body::refuse).
            b.analyzer->setLCFStd(row, flag(a, 1), real(a, 2), text(a, 3), text(a, 4));
            return true;
        };
        t[ANALYZER_SET_LCF_MODE] = [](Body &b, const QStringList &a) {
            b.analyzer->setLCFMode(flag(a, 0) ? 1 : 0);
            return true;
        };
        // Completes when the run ends; a run that cannot start, or that stops a run the user
        // started, completes at once with an error line, so that the script goes on.
        auto execRun = [](Body &b, bool lcf) {
            // This branch leaves runWaitingCmd alone and returns true: the call stops the earlier
            // run, so there is no new run for this command to wait for.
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
            // Set before the start so that the run already knows its waiting command while it is
            // being set up. It is a copy of the command line, which later code can use after
            // runningCmd has changed.
            b.runWaitingCmd = b.runningCmd;
            if (lcf)
                b.startLCF2DAnalysis();
            else
                b.startElems2DAnalysis();
            // Every batch is answered through the event loop, so the run is still going on here.
            if (b.analysisRunning)
                return false;
            // The start was turned down, so the note is taken back. If it stayed, the end of a
            // later run started by the user could be taken for the end of this command.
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
            // There is no waiting here as for the LCF and element runs: the command is complete as
            // soon as startRA2DAnalysis returns, or at once when the stack is empty.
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
            // One value goes to both the DMut and the ratio scale. The separate commands below can
            // then change one of them: a maximum of 2 here followed by
            // ANALYZER_SET_RATIO_SCALE_MAX with 5 leaves DMut at 2 and the ratio at 5. SCALE_MIN
            // works in the same way.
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
            // The outcome is judged by the rows that exist after the call, so the error appears
            // when no row came of the names. A list in which at least one name gave a row passes
            // without a line about the others.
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
            // Called in addition to setChecked, which emits nothing when the box is checked
            // already. Without it, choosing another element while the result is on display would
            // not go through showResAnalysis. ANALYZER_ELEMS_SELECT_SHOW does the same.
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
            // The value is argument 1, in the position it has in the per-element commands above,
            // where argument 0 is the element's name. The background commands do not read argument
            // 0, so a script has to put some word there: with "BG 0.05" the value is 0.05.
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
            // The line about missing frames is left out during a run, when the command does not
            // ask for a new calibration to begin. In both cases execCalibration is called, and the
            // command is complete when it returns even if the calibration goes on; CALIB_EXEC_WAIT
            // is the one that waits.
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
            // Noted before the start, like runWaitingCmd for the analyses, so that an end reached
            // at any point of the calibration finds the command that waits for it.
            b.calibWaitingCmd = b.runningCmd;
            b.execCalibration();
            // A calibration refused before its first box has nothing to wait for.
            if (!b.calibRunning) {
                // Clearing the note keeps a later calibration, started from the window, from
                // finishing a command that is already over. Returning true then ends this one,
                // since no other event would.
                b.calibWaitingCmd.clear();
                return true;
            }
            return false;
        };
        t[CALIB_LOAD_MAP] = [](Body &b, const QStringList &a) {
            // The header is needed as a place for readMapFile to write to; nothing of it is used
            // afterwards. The map itself goes straight into eShiftMap, the same map that
            // CALIB_SAVE_MAP writes out.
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
            bool whole = false;
            // "1" selects InnerP, while "0", "2" and "-3" select DMidx. "1.5", "abc" and an empty
            // text are not whole numbers and are refused, so that a slip of the pen does not
            // silently select DMidx.
            const int n = text(a, 0).toInt(&whole);
            if (!whole) {
                b.refuse(QStringLiteral("calibration type \"%1\" is not a whole number (1 for "
                                        "inner P., any other for dMidx); the method is left as "
                                        "it was")
                             .arg(text(a, 0)));
                return true;
            }
            b.calibCtrl->setMethod(
                n == 1 ? EnergyCalibration::Method::InnerP : EnergyCalibration::Method::DMidx);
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

        // Image alignment (BodyAlignment.cpp); "align_frames" completes when its walk ends.
        t[ALIGN_SET_REFERENCE]
            = [](Body &b, const QStringList &a) { return b.alignSetReferenceCmd(a); };
        // The alignment methods return the same done flag as the handlers here, and it is passed
        // on unchanged: each of them decides whether its command is complete or ends later.
        t[ALIGN_FRAMES] = [](Body &b, const QStringList &a) { return b.alignFramesCmd(a); };
        t[ALIGN_SET_SHIFT] = [](Body &b, const QStringList &a) { return b.alignSetShiftCmd(a); };
        t[ALIGN_CLEAR_SHIFTS]
            = [](Body &b, const QStringList &a) { return b.alignClearShiftsCmd(a); };
        t[ALIGN_SAVE_SHIFTS]
            = [](Body &b, const QStringList &a) { return b.alignSaveShiftsCmd(a); };
        t[ALIGN_LOAD_SHIFTS]
            = [](Body &b, const QStringList &a) { return b.alignLoadShiftsCmd(a); };

        // Dark image and bad pixels, as "Dark Data", "Clear", "Exp." and the quality window.
        t[LOAD_DARK] = [](Body &b, const QStringList &a) {
            const QString file = text(a, 0);
            // This reason stands when the name is empty, because the conditional below then gives
            // a null frame without calling readDarkFile. Otherwise readDarkFile is given the
            // pointer to state its own.
            QString why = QStringLiteral("no file name");
            // Read and checked before the earlier dark image goes, so that a file refused
            // leaves it in use.
            std::unique_ptr<TiffData> frame = file.isEmpty() ? nullptr : b.readDarkFile(file, &why);
            if (!frame) {
                b.refuse(QStringLiteral("dark image not loaded: %1").arg(why));
                return true;
            }
            // Clearing has to come first, since the other order would remove the image just put in
            // place. The frame is then moved into useDark, which takes over its ownership, and
            // frame must not be used after that.
            b.clearDark();
            b.useDark(std::move(frame), file);
            return true;
        };
        t[CLEAR_DARK] = [](Body &b, const QStringList &) {
            b.clearDark();
            return true;
        };
        t[SET_DARK_EXPOSURE] = [](Body &b, const QStringList &a) {
            double ms = 0.0;
            // The finite check also keeps out "nan", which would slip through ms < 0 alone. A
            // refused value leaves both the field and the exposure in use unchanged.
            if (!finiteReal(a, 0, ms) || ms < 0) {
                b.refuse(
                    QStringLiteral("the dark exposure time must be a number of ms, 0 or more"));
                return true;
            }
            // The field is rewritten with 6 significant digits, so 123.45678 is shown as 123.457.
            // Text set by code is not an edit by the user, which is why the slot for an edited
            // field is called explicitly afterwards.
            b.ui->DarkExpTime->setText(sixDigits(ms));
            b.darkExposureEdited();
            return true;
        };
        t[LOAD_ERRPOINTS] = [](Body &b, const QStringList &a) {
            QString why = QStringLiteral("no file name");
            // The empty name is tested first, so loadErrPoints is not called for it and the preset
            // reason is the one shown. With a name, the reason comes from loadErrPoints.
            if (text(a, 0).isEmpty() || !b.loadErrPoints(text(a, 0), &why))
                b.refuse(QStringLiteral("bad-pixel list not loaded: %1").arg(why));
            return true;
        };
        t[USE_ERRPOINTS] = [](Body &b, const QStringList &a) {
            bool on = false;
            QString why = QStringLiteral("the switch must be 0 or 1");
            // A malformed switch stops the condition before useErrPoints is called, so the list
            // stays on or off as it was and the message is the preset one.
            if (!strictFlag(a, 0, on) || !b.useErrPoints(on, &why))
                b.refuse(QStringLiteral("bad-pixel list not switched: %1").arg(why));
            return true;
        };
        // The LCF's "Fitting Range:" and "LCF as Old", and the element rows' "Set STD".
        t[ANALYZER_SET_LCF_RANGE] = [](Body &b, const QStringList &a) {
            // With 6 digits 7112.001 and 7112.002 both read 7112, so that range is refused
            // although E0 is the smaller number; 7112.1 and 7112.2 stay apart and pass. Equal or
            // reversed energies are refused as well. The rounding serves the comparison alone:
            // setLCFRange gets the numbers as read.
            double e0 = 0.0;
            double e1 = 0.0;
            // Compared as the fields will show them, with 6 significant digits.
            if (!finiteReal(a, 0, e0) || !finiteReal(a, 1, e1)
                || !(sixDigits(e0).toDouble() < sixDigits(e1).toDouble())) {
                b.refuse(QStringLiteral("the fitting range must be two energies E0 < E1 (eV)"));
                return true;
            }
            b.analyzer->setLCFRange(e0, e1);
            return true;
        };
        t[ANALYZER_SET_LCF_OLD] = [](Body &b, const QStringList &a) {
            bool on = false;
            if (!strictFlag(a, 0, on))
                b.refuse(QStringLiteral("\"LCF as Old\" must be 0 or 1"));
            else
                b.analyzer->setLcfOld(on);
            return true;
        };
        t[ANALYZER_ELEMS_SET_STD] = [](Body &b, const QStringList &) {
            // The two conditions are tested from the outside in, so the message names the first
            // thing that is lacking: without rows it asks for elements, and with rows but no
            // analysis it asks for a result.
            if (b.analyzer->elemRows().isEmpty())
                b.refuse(QStringLiteral("no element rows to set the standard ratios of"));
            else if (!b.analyzer->hasElemResult())
                b.refuse(QStringLiteral("no element spectrum analysed yet: no ratios to take"));
            else
                b.analyzer->setElemsStd();
            return true;
        };
        // The sum-up's frame ranges (FROM ... TO - 1 of the I1 stack) and its "Sum Up".
        t[SUMUP_ADD] = [](Body &b, const QStringList &a) {
            int from = 0;
            int to = 0;
            // Taken as int so that the comparisons with from and to are between signed numbers; a
            // negative FROM would otherwise turn into a huge value.
            const int frames = int(b.i1.frames.size());
            if (!strictNumber(a, 0, from) || !strictNumber(a, 1, to)) {
                b.refuse(QStringLiteral("the range must be two frame numbers FROM TO"));
            } else if (frames == 0) {
                b.refuse(QStringLiteral("no I1 frames loaded"));
            } else if (from < 0 || from >= to || to > frames) {
                // TO is not part of the range. With 10 frames, "0 10" takes frames 0 to 9 and "9
                // 10" the last one alone, while "3 3" is empty and "5 11" goes past the end. The
                // %3 stands twice in the text and one arg call fills both places.
                b.refuse(QStringLiteral("frames %1 to %2 are no range of the %3 I1 frames "
                                        "(0 <= FROM < TO <= %3)")
                             .arg(from)
                             .arg(to)
                             .arg(frames));
            } else {
                b.analyzer->sumUpCtrl()->addRange({ from, to });
            }
            return true;
        };
        t[SUMUP_CLEAR] = [](Body &b, const QStringList &) {
            b.analyzer->sumUpCtrl()->clear();
            return true;
        };
        // Done when sumUpImg.png has been written, which happens within the command.
        t[ANALYZER_EXEC_SUMUP] = [](Body &b, const QStringList &) {
            // When doSumUp fails, cmdErrorReported tells whether it has given its reason already;
            // the general line is added just when it has not, so one failure gives one error line.
            // The flag can be trusted here because execCmdSlot resets it before each handler.
            if (b.i1.frames.isEmpty())
                b.refuse(QStringLiteral("no I1 frames loaded"));
            else if (!b.doSumUp() && !b.cmdErrorReported)
                b.reportBatchError(QStringLiteral("sumUpImg.png not written"));
            return true;
        };
        // "Process Maps": its two input maps from files or from the map shown, and "Process".
        t[PROCMAPS_LOAD] = [](Body &b, const QStringList &a) {
            int which = 0;
            if (!mapNumber(a, 0, which)) {
                b.refuse(QStringLiteral("the map number must be 1 or 2"));
                return true;
            }
            EMPHeader header;
            QString why = QStringLiteral("no file name");
            // A reference, so the file is read directly into the analyzer's own map. Its name is
            // shown after the read has succeeded, and a refused file therefore does not replace
            // the name on display.
            Analyzed2DRes &map = which == 0 ? b.analyzer->map1() : b.analyzer->map2();
            if (text(a, 1).isEmpty() || !b.readMapFile(text(a, 1), map, header, &why))
                b.refuse(QStringLiteral("Map %1 not loaded: %2").arg(which + 1).arg(why));
            else
                b.analyzer->showMapFileName(which, text(a, 1));
            return true;
        };
        t[PROCMAPS_CAPTURE] = [](Body &b, const QStringList &a) {
            int which = 0;
            QString why = QStringLiteral("the map number must be 1 or 2");
            // The map number is checked first, so captureMap gets 0 or 1 and nothing else. For a
            // bad number the preset reason is used, otherwise the one from captureMap.
            if (!mapNumber(a, 0, which) || !b.analyzer->captureMap(which, &why))
                b.refuse(QStringLiteral("nothing captured: %1").arg(why));
            return true;
        };
        t[PROCMAPS_EXEC] = [](Body &b, const QStringList &a) {
            const std::optional<MapProcessing::Op> op = MapProcessing::opNamed(text(a, 0));
            QString why = QStringLiteral("the mode must be sub, div or mask");
            // A word that opNamed does not know leaves op empty, and testing that first keeps
            // combineMaps from being called without an operation. The preset text then names the
            // accepted modes.
            if (!op || !b.analyzer->combineMaps(op, &why))
                b.refuse(QStringLiteral("maps not processed: %1").arg(why));
            return true;
        };
        t[SAVEDATACFG_TIFF_FLOAT] = [](Body &b, const QStringList &a) {
            bool f = false;
            // Other flags of this window go through flag(); this one must be written 0 or 1, and
            // anything else leaves the setting as it is and quotes the argument in the message.
            if (!strictFlag(a, 0, f))
                b.refuse(QStringLiteral("the 32-bit float flag must be 0 or 1, not \"%1\"")
                             .arg(text(a, 0)));
            else
                b.saveDataCfg->setSaveTiffFloat(f);
            return true;
        };
        t[CBAR_SET_RAMP] = [](Body &b, const QStringList &a) {
            QString why = QStringLiteral("a ramp name is needed");
            // The test for a missing argument comes first, so setColourRamp is asked for a name
            // the script really gave, and its reason replaces the preset one when it declines.
            if (a.isEmpty() || !b.setColourRamp(text(a, 0), &why))
                b.reportBatchError(QStringLiteral("ramp not changed: %1").arg(why));
            return true;
        };

        t[QUIT] = [](Body &b, const QStringList &) {
            // Returning false means that finishBatchExec is not emitted for this command: the
            // window announces that it is finishing, and the script is not told to go on to
            // another line.
            Q_EMIT b.finishing();
            return false;
        };
        // The handlers hold copies of the helper lambdas such as load and execRun, so nothing in
        // the returned table refers to the local variables that end here.
        return t;
    }();
    return table;
}

// Runs one line of a script. The line is announced first, then looked up, run through its handler
// and, unless the handler defers its end, reported as finished. Each path out of here must either
// emit finishBatchExec or leave that to a load or run in progress, or the script stands still.
// With inRem set the line is announced and finished but not executed.
void Body::execCmdSlot(CmdLine cmd, bool inRem)
{
    Q_EMIT newBatchCommand(cmd, inRem);
    if (inRem) {
        Q_EMIT finishBatchExec(NOT_EX_CMD);
        return;
    }
    // The identifier comes from the line's text parsed afresh, while the handler and the log use
    // the command and arguments that cmd already carries, in which the substitutions have been
    // made.
    const CmdLine again = CmdLine::parse(cmd.text);
    const EX_CMD_ID id = ExCmdTable::idOf(again.command);
    if (id == NOT_EX_CMD) {
        // A keyword of the script language is no command of this window but no mistake either, so
        // it passes without an error. Both cases finish with NOT_EX_CMD, and neither reaches the
        // handler table.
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
        // The rest of the line counts as a comment from the first argument that begins with "#". A
        // command with the arguments 5, "#middle" and "frame" is thus recorded with the 5 alone.
        if (arg.startsWith(QLatin1Char('#')))
            break;
        words.append(arg);
    }
    // Has to be in place before the handler runs: reportBatchError puts it in front of its
    // message, and the handlers that wait copy it for use at the end of their load or run.
    runningCmd = words.join(QLatin1Char(' '));
    // Labels written by "cbar_set_range" are for the pictures saved right after it; any
    // other command may redraw the image, whose repaint writes its own range again.
    if (id != CBAR_SET_RANGE && id != SAVE_IMAGE && id != SAVE_IMAGE_W_NUM && id != SAVE_DATA
        && id != SAVE_DATA_AS_TIFF)
        barLabels.set = false;
    // Stays true when there is no handler, so that an identifier without one still finishes and
    // does not hold up the script.
    bool done = true;
    // Reset for each command, so that a handler asking whether an error was reported does not see
    // one left over from the command before.
    cmdErrorReported = false;
    if (handler) {
        // True just during the direct call. A refusal that comes later through the event loop, or
        // from the user's own action, is then not written to the batch log as an error of this
        // command.
        inCmdHandler = true;
        done = handler(*this, cmd.args);
        inCmdHandler = false;
    }
    // Emitted last, when the flags and the label mark are settled: a directly connected receiver
    // runs inside this emit and may go on to the next command before it returns.
    if (done)
        Q_EMIT finishBatchExec(id);
}

// Writes one error line to the batch log under the command being executed. It does not end the
// command or stop the script; the handler's result decides how things go on. Work that ends later
// needs its own copy of the command text, because runningCmd may belong to another line by then.
void Body::reportBatchError(const QString &what)
{
    // Both texts are given to one arg call, which fills the places in a single pass. With two
    // calls in a row, a "%2" inside the command line itself would be taken for a place to fill.
    batchCtrl->Log(QStringLiteral("Err: %1 : %2\n").arg(runningCmd, what));
    cmdErrorReported = true;
}

// The common way to turn down an input, whether it comes from a control or from a script. The
// reason goes to the debug output and the status bar in both cases, and becomes an error line of
// the batch log when a command handler is on the call stack. A handler that uses it must therefore
// not call reportBatchError for the same failure as well.
void Body::refuse(const QString &why)
{
    qDebug().noquote() << why;
    ui->statusbar->showMessage(why);
    if (inCmdHandler)
        reportBatchError(why);
}
