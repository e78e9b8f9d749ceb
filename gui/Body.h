// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/DarkArea.h"
#include "acquisition/TiffData.h"
#include "analysis/AnalyzeCond.h"
#include "analysis/BoxBatch.h"
#include "batch/CmdLine.h"
#include "batch/ExCmdId.h"
#include "calibration/EMPFile.h"
#include "calibration/EnergyCalibration.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QButtonGroup>
#include <QMainWindow>
#include <QRectF>
#include <QThread>
#include <QThreadPool>

#include <array>
#include <functional>
#include <memory>

namespace Ui {
class Body;
}
class Analyzed2DRes;
class Analyzer;
class Analyzer2;
class BatchCtrl;
class CalibCtrl;
class BatchDispatcher;
class EShiftMapDialog;
class ErrPoints;
class FourierEngine;
class ImgProc;
class LoadTiff;
class SaveDataCfg;
class SelectDataFiles;
class SelectImgDialog;
class SpectrumPane;
class XafsFileSelect;
class QTextStream;

// The program's main window. It owns the stacks, every tool window and the worker threads,
// and executes every batch command through the same slots that the user's clicks reach, so
// that a script does what a user would do. Its implementation is split by concern:
// Body.cpp (construction, browsing, read-outs, closing), BodyStacks.cpp (loading and
// clearing the two image stacks), BodySpectrum.cpp (the spectrum at the position, the
// profiles, the background spectrum and the Fourier diagnostic), BodyCalibration.cpp (the
// energy calibration and the shift-map file), BodyAnalysis.cpp (the per-pixel analyses, the
// sum-up and the result maps on display), BodySaving.cpp (pictures, result maps and spectra
// series), BodyDark.cpp (dark image, dark areas, total I0, bad pixels, dark check),
// BodyAlignment.cpp (the image processor's shifts) and BodyBatch.cpp (the batch command
// executor).
class Body : public QMainWindow
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    BatchCtrl *batchWindow() const { return batchCtrl.get(); }
    BatchDispatcher *batchInterpreter() const { return dispatcher.get(); }
    // The loaded frames of each stack, in file order; owned by the window.
    const FrameList &i1Frames() const { return i1.frames; }
    const FrameList &i0Frames() const { return i0.frames; }
    // Width and height of the first I1 frame; -1 before one has arrived.
    int imageWidth() const { return imgWidth; }
    int imageHeight() const { return imgHeight; }
    // The pixel whose spectrum is shown.
    QPoint currentPosition() const { return QPoint(curX, curY); }
    // "Spectrum at the position", and the background spectrum's chooser and view: top-level
    // tool windows owned by the main window.
    SpectrumPane *spectrumWindow() const { return specPane.get(); }
    XafsFileSelect *bgChooser() const { return bgSelect.get(); }
    SpectrumPane *bgWindow() const { return bgPane.get(); }
    bool bgLoaded() const { return bgRead; }

    // What a box spectrum takes from the window's fields, read afresh at every call.
    BoxSpectrumSettings boxSettings() const;
    // The edge suggestion of the window's fields.
    SuggestElm suggestion() const;
    // The scan grid of the selected area (the view window when nothing is selected), with the
    // window's box half widths, stepping one box at a time.
    AnalyzeCond areaWalker() const;
    // The spectra of the box around (x, y) from the loaded stacks; empty outside the image.
    // raw, when given, gets the raw I1 box sums of the same boxes.
    Spectrum spectrumAt(int x, int y, int hw, int vw, Spectrum *raw = nullptr) const;
    Spectrum rawSpectrumAt(int x, int y, int hw, int vw) const;
    // Profiles of the frame selected in the panel of I1 (isI1) or I0; empty without one.
    Spectrum rowProfile(int y, int hw, int vw, bool isI1) const;
    Spectrum columnProfile(int x, int hw, int vw, bool isI1) const;
    double i0At(double eV, int x, int y, int hw, int vw) const;

    // The calibration panel and the energy-shift map ("a2d esm"), both owned by the window.
    CalibCtrl *calibWindow() const { return calibCtrl.get(); }
    Analyzed2DRes &shiftMap() const { return *eShiftMap; }
    bool isCalibrating() const { return calibRunning; }

    // The analyzer window (top-level, owned by the window) and whether an LCF or element run
    // goes on.
    Analyzer *analyzerWindow() const { return analyzer.get(); }
    bool isAnalysisRunning() const { return analysisRunning; }

    // The frame the image display shows; null when it shows none.
    TiffData *frameOnScreen() const;
    // Contrast by values: the handles put the shown frame's values lo and hi (kept within its
    // range) at the ends of the ramp, and the shown frame is recoloured, as dragging the
    // handles would. False, with the reason and nothing changed, when that cannot be done.
    bool setContrastLevels(double lo, double hi, QString *why = nullptr);
    // The same for the p-th and (100 - p)-th percentiles of the shown frame's values,
    // 0 <= p <= 50.
    bool autoContrast(double p, QString *why = nullptr);
    // Saves the visible part of the image shown and then, only when that was written, the
    // colour bar beside it (fname with "-cBar"). False, with a debug line that says why, when
    // the picture was not written.
    bool savePictures(const QString &fname);

Q_SIGNALS:
    void loadI1Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID id);
    void loadI0Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID id);
    void loadI1Hdf5(QString file, QString dataset, QVector<double> energies, int skip, int cutFirst,
        int cutLast, ErrPoints *errPs, EX_CMD_ID id);
    void loadI0Hdf5(QString file, QString dataset, QVector<double> energies, int skip, int cutFirst,
        int cutLast, ErrPoints *errPs, EX_CMD_ID id);
    void finishing();
    void finishBatchExec(int id);
    // A script command reached execCmdSlot, in the same event that executes it.
    void newBatchCommand(CmdLine cmd, bool inRem);
    void doCalibNextPoint();
    void doFinishCalib();
    void calibProgress(double p);

public Q_SLOTS:
    void prev();
    void next();
    void sliderMoved(int idx);
    void draw(QPainter *p);
    void showData(int no);
    void seekImage(int imgNo);
    void selectedDataI0(bool f);
    void cBarUpdating();
    void cBarUpdated();
    void onMouseMovedInDispA();
    void showAnalyzedVals();
    void newEdgeSuggested(int);
    void newElmSuggested();
    void showShiftMap(bool f);
    void showResAnalysis(bool f);
    void startCollectQInfo();
    void clearI1Files();
    void clearI0Files();
    void readI1Files(QStringList files, bool newFile);
    void readI0Files(QStringList files, bool newFile);
    void finishedLoadI1Files();
    void finishedLoadI0Files();
    void loadedI1(TiffData *data, int fNo);
    void loadedI0(TiffData *data, int fNo);
    void showXafsSpectrum(double x, double y);
    void showXafsSpectrum();
    void execFourierA();
    void selectedBG(QString fname);
    void clearedBG();
    void newStdFile();
    void execCalibration();
    void calibNextPoint();
    void finishCalib();
    double findBestMatchDE(XafsSpectrum s, XafsSpectrum std);
    double shiftedNormalizedInnerP(XafsSpectrum s, double dE, XafsSpectrum std);
    void clearShiftMap();
    void saveEMap(QString fname);
    void saveEMap(QString fname, const Analyzed2DRes &map);
    void loadEMap(QString fname);
    // Reports completion (identifier 99) on every path.
    void loadMap(QString fname, Analyzed2DRes &map, EMPHeader &empH);
    EMPHeader loadMapHeader(QTextStream &in);
    void normalizeEShift();
    void saveImage(QString fname);
    void saveImageWNum(QString fname, QString num);
    // The scan grid of the selected area (the view window without one); ok false, and ac
    // untouched, without I1 frames.
    void askAnalyzeCond(AnalyzeCond &ac, bool &ok);
    // The LCF run: the button starts it, or stops the run in progress. Each batch reply is
    // recorded in grid order; the end renders the maps and reports completion (62) to a
    // script that started it.
    void startLCF2DAnalysis();
    void stop2DAnalysis();
    void analyzeASpectrumFinished(quint64 run, QVector<LcfBoxResult> results, double elapsedMs);
    void generateResImages();
    void startElems2DAnalysis();
    void stopElems2DAnalysis();
    void analyzeElemsFinished(quint64 run, QVector<ElemsBoxResults> results, double elapsedMs);
    void generateElemsResImages();
    void selectedNewRef();
    void setupResAnalysisImage();
    void startRA2DAnalysis();
    void generateRAResImage();
    void deglitch();
    void showProcImg(bool f);
    void doSumUp();
    void execCmdSlot(CmdLine cmd, bool inRem);
    // "Auto": the colour bar's handles at the 0.5 and 99.5 percentiles of the image shown.
    void cBarAuto();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A batch command's handler: true when the command has finished on return, false when
    // the work it started reports completion later (or never, as "quit").
    using CmdHandler = std::function<bool(Body &, const QStringList &args)>;
    static const std::array<CmdHandler, exCmdIdEnd> &cmdHandlers();

    // One image stack: its frames, its panel and its loader thread.
    struct Stack
    {
        explicit Stack(const char *stackName)
            : name(stackName)
        { }
        const char *name; // for the debug log, which is not translated
        FrameList frames;
        SelectDataFiles *panel = nullptr;
        // A load started by a script: its command line and the frame count before it, so
        // that a load that brought no frame is reported.
        QString batchLoad;
        int framesBeforeLoad = 0;
        // The stack's load is one of the two of a measurement, which completes when both have.
        bool measurementLoad = false;
        QThread thread;
        LoadTiff *loader = nullptr; // lives in thread; deleted when the thread has ended
    };
    void startStack(Stack &stack, const QString &title);
    void stopStack(Stack &stack);
    void clearStack(Stack &stack);
    // What a load takes from the stack's panel: a copy of its bad-pixel list (for the loader
    // to own), skip and cuts. With newFile the stack is cleared first.
    struct PanelLoad
    {
        ErrPoints *errPs;
        int skip;
        int cutFirst;
        int cutLast;
    };
    PanelLoad beginLoad(Stack &stack, bool newFile);
    void readFiles(Stack &stack, const QStringList &files, bool newFile);
    // Loads the slices of dataset in an HDF5 file as the stack, with the energies of the 1-D
    // energyDataset when one is named. Checked before the stack is touched: a file, dataset
    // or energy list that cannot be read or does not fit leaves the stack as it was, and
    // false is returned with the reason in the debug log.
    bool readHdf5(Stack &stack, const QString &file, const QString &dataset,
        const QString &energyDataset, bool newFile);
    // Loads a whole measurement from an HDF5 file in one of the two layouts Hdf5Measurement
    // knows: the data as I1, the white field as I0 (a single white frame at every energy), the
    // mean of the dark frames as the dark image (none without dark frames). Everything is
    // checked before anything is touched: false, with the reason in the debug log, leaves
    // stacks and dark image as they were.
    bool readHdf5Measurement(const QString &file);
    // The stack's load of an HDF5 dataset whose energies have been read and checked.
    void startHdf5(Stack &stack, const QString &file, const QString &dataset,
        const QVector<double> &energies, bool newFile, EX_CMD_ID id);
    // The end of a load request of the stack, told to the script; the first of a
    // measurement's two loads is not.
    void loadEnded(Stack &stack, EX_CMD_ID id);
    // Image size and slider from the I1 stack, its last entry selected (and shown).
    void followI1Stack(bool showLast);
    // Appends an arriving frame with its energy; false when it was none.
    bool takeFrame(Stack &stack, TiffData *data, int fNo);
    void finishedLoad(Stack &stack);
    // The display follows the selector of the shown stack while its loader is idle.
    void followSelection(Stack &stack, int idx);
    // Frame for the profiles: the one on screen when it belongs to the stack, else the
    // stack's selected one.
    const TiffData *profileFrame(const Stack &stack) const;
    // Brings the colour bar's labels in line with the image shown, unless "cbar_set_range"
    // relabelled it for the very same display, and repaints the bar pixmap.
    void syncColourBarLabels();
    // Writes "Err: <command> : <what>" to the batch log for the command being executed.
    void reportBatchError(const QString &what);
    // The per-pixel runs, for the checks that must hold before one starts.
    enum class RunUse { Calibration, Lcf, Elements, ResidualAbsorption, SumUp, SpectraSeries };
    // Why a run of the kind cannot start on the loaded data over grid, or empty when it can.
    // Every run start asks it before it touches a map, and refuses with the answer.
    QString runObstacle(RunUse use, const AnalyzeCond &grid) const;
    // Refuses input that makes no sense: the reason goes to the debug log and to the status
    // bar and, while a script command's handler runs, to the batch log as its "Err:" line.
    void refuse(const QString &why);
    // The stack that browsing acts on: I1 while "Data" is checked, I0 otherwise.
    Stack &shownStack();
    // Rebuilds display images from the colour bar's handles: the shown one, or all.
    void regenerateImages(bool all);
    // The frame selected in a stack's panel; null when the selection is out of range.
    TiffData *selectedFrame(const Stack &stack) const;
    void setUpSpectrumWindows();
    void setUpCalibration();
    void setUpAnalyzer();
    // What every box spectrum of a run reads, taken when the run starts.
    std::shared_ptr<const StackSnapshot> stacksForRun(const AnalyzeCond &grid) const;
    // Sends batches of the running run while the pacer allows.
    void sendRunBatches();
    // Ends the run in progress: flags off, replies to come ignored; a script waiting for it
    // is told so and goes on.
    void endRun(const QString &why);
    // Stops a calibration in progress; a script waiting for it gets an error line.
    void stopCalibration(const QString &why);
    // The end of a run whose grid is done: flags off, and the completion to a script that
    // waits for it.
    void finishRun(EX_CMD_ID id);
    void recordResForAPoint(const RunBox &box, const LcfBoxResult &r);
    void recordElemsResForAPoint(const RunBox &box, const ElemsBoxResults &r);
    // Frames may only be deleted while no batch that reads them is in flight.
    void releaseRetiredFrames();
    // The analyzer's map to show while "Res. Analysis" is checked.
    void showSelectedResult();
    // The map writer and reader behind the slots: false, with the reason, when nothing was
    // written or read (the reader's messages are in the debug log too).
    bool writeEMap(const QString &fname, const Analyzed2DRes &map, QString *why = nullptr);
    bool readMapFile(const QString &fname, Analyzed2DRes &map, EMPHeader &empH, QString *why);
    // The energy shift (eV) of the current position in the map, 0 outside it.
    double shiftAt(int x, int y) const;

    std::unique_ptr<Ui::Body> ui;
    Stack i1 { "I1" };
    Stack i0 { "I0" };
    int imgWidth = -1;
    int imgHeight = -1;
    int curX = 0;
    int curY = 0;
    QButtonGroup imageKinds; // ShowData 0, ShowI0 1, ShowShiftMap 2, ShowResAnalysis 3
    std::unique_ptr<SpectrumPane> specPane;
    std::unique_ptr<XafsFileSelect> bgSelect;
    std::unique_ptr<SpectrumPane> bgPane;
    XafsSpectrum bgSpectrum; // shown in its own view only; no computation reads it
    bool bgRead = false;
    // Labels written by "cbar_set_range": they last until the next command other than a picture
    // save, or until the display shows another image or another part of it.
    struct BarLabels
    {
        bool set = false;
        double min = 0.0;
        double max = 1.0;
        const TiffData *frame = nullptr;
        const QImage *image = nullptr;
        QRectF view;
        bool overlay = false;
    };
    BarLabels barLabels;
    std::unique_ptr<CalibCtrl> calibCtrl; // a top-level window without parent
    std::unique_ptr<Analyzed2DRes> eShiftMap;
    XafsSpectrum calibStd; // the window's copy of the panel's standard
    bool calibRunning = false;
    AnalyzeCond calibWalker;
    EnergyCalibration::Statistics calibStats;
    double calibSigma = 0.0;
    // The standard's edge energy of the map last loaded, for saving it again without a
    // standard; 0 when the map was not loaded.
    double loadedMapEdgeEV = 0.0;
    QString calibWaitingCmd; // the "calib_exec_wait" line waiting for the run's end
    std::unique_ptr<Analyzer> analyzer; // a top-level window without parent
    // The LCF or element run: one flag serves both kinds.
    enum class RunKind { Lcf, Elements };
    bool analysisRunning = false;
    RunKind runKind = RunKind::Lcf;
    BoxRunPacer runPacer;
    QList<QVector<RunBox>> sentBatches; // of the running run, answered in the order sent
    LcfBatch lcfTemplate; // everything of a batch but its boxes, fixed when the run starts
    ElemsBatch elemsTemplate;
    QVector<Analyzed2DRes *> lcfMaps;
    QVector<Analyzed2DRes *> elemsMaps;
    int lcfRows = 0;
    // The command text of a script that waits for the run, empty when none does.
    QString runWaitingCmd;
    // Frames of a cleared stack that a batch in flight may still read.
    FrameList retiredFrames;
    QString runningCmd; // text of the batch command being executed
    bool inCmdHandler = false; // a script command's handler is on the stack
    // One thread that sums half of the frames of the spectrum the window waits for.
    mutable QThreadPool spectrumHelper;
    std::unique_ptr<FourierEngine> fourier;
    QThread batchThread;
    std::unique_ptr<BatchDispatcher> dispatcher; // lives in batchThread
    std::unique_ptr<BatchCtrl> batchCtrl; // a top-level window without parent

    // --- Image alignment (BodyAlignment.cpp) ---
public:
    // "Image Processor", a top-level window without parent.
    ImgProc *imgProcWindow() const { return imgProc.get(); }

public Q_SLOTS:
    // Hands the frame selected in the I1 panel to the processor: null when the selection is
    // out of range or the stack is empty.
    void giveProcData();
    // The frame selected in the I1 panel is looked at through (dx, dy) pixels from now on.
    // Refused, with a debug line, without such a frame or while a per-pixel run reads frames.
    void setImgShift(int dx, int dy);
    // Every I1 frame back to shift (0, 0); refused the same way during a run.
    void clearAllShifts();

private:
    void setUpImgProc();
    // Frames are read by the analysis thread during a run: their shifts stay put meanwhile.
    bool shiftsLocked(const char *what) const;
    // After a shift: the picture and the spectrum at the position read the new values.
    void showShiftedFrames();

    std::unique_ptr<ImgProc> imgProc;

    // --- Saving result maps (BodySaving.cpp) ---
public:
    // "Save Data Configuration", a top-level window without parent; the file dialog of
    // "Save Data", null until first opened.
    SaveDataCfg *saveDataCfgWindow() const { return saveDataCfg.get(); }
    EShiftMapDialog *saveDataDialog() const { return saveDataDlg.get(); }

public Q_SLOTS:
    // Each save returns false, with a debug line "Nothing saved as PATH: REASON" or the
    // writer's own message, when it wrote no map; an earlier file of the name then stays.
    // The picture of map a of every used reference row i with a chosen file and an image, as
    // fname with "-i-a" before the suffix; true when at least one was written.
    bool saveAllImages(QString fname);
    void showSaveDataDialog();
    // The analyzer's selected map as configured, numbered with the first shown reference row
    // (0 without one); as TIFF, the colour bar goes too, whether or not the map was written.
    bool saveData(QString fname);
    // As folder/<complete base name>-<ext>.tif and .dat; fname's own suffix is ignored.
    bool saveDataAsTiff(QString fname, int ext);
    bool saveDataAsText(QString fname, int ext);

private:
    // Why the selected map cannot be saved as path, or empty when it can be tried.
    QString unsavableMap(const QString &path, const Analyzed2DRes *map) const;

    std::unique_ptr<SaveDataCfg> saveDataCfg;
    std::unique_ptr<EShiftMapDialog> saveDataDlg;

    // --- Saving the spectrum of every box (BodySaving.cpp) ---
public:
    // The file dialog of "Save Each Spectrum", null until first opened.
    EShiftMapDialog *saveSpectraDialog() const { return saveSpectraDlg.get(); }

public Q_SLOTS:
    void showSaveSpectraDialog();
    // One text file with the spectrum of every box of the area's grid, in the kind that the
    // "Save Proc. Data" radio buttons choose; fname gets ".dat" when it has no suffix. Each
    // returns false, with a debug line "Nothing saved as PATH: REASON", when no file was
    // written: an earlier file of the name is then left as it was. The window does not
    // respond until the file is complete.
    bool saveEachSpectrum(QString fname);
    bool saveEachNormalizedXafsSpectrum(QString fname);
    bool saveEachRawXafsSpectrum(QString fname);
    bool saveEachRawSpectrum(QString fname);

private:
    enum class SeriesKind { NormalizedXafs, RawXafs, Raw };
    bool saveSpectraSeries(const QString &fname, SeriesKind kind);

    std::unique_ptr<EShiftMapDialog> saveSpectraDlg;

    // --- Dark image, dark areas, total I0, bad pixels and the dark check (BodyDark.cpp) ---
public:
    // The dark image subtracted from every box; null without one.
    const TiffData *darkFrame() const { return dark.get(); }
    const DarkArea &i1DarkArea() const { return i1DarkA; }
    const DarkArea &i0DarkArea() const { return i0DarkA; }
    // The quality window (dark check, main error-point switch), top-level, owned by the window.
    Analyzer2 *analyzer2Window() const { return analyzer2.get(); }

public Q_SLOTS:
    // A file that cannot be read, or whose size is not that of the loaded I1 images, leaves
    // no dark image (the earlier one is cleared first in any case).
    void selectedDark(QString fname);
    // While a run goes on it is stopped: its boxes read the dark image.
    void clearDark();
    void setI0DarkArea();
    void setI1DarkArea();
    void updateI0DarkArea();
    void updateI1DarkArea();
    void clearI0DarkArea();
    void clearI1DarkArea();
    // "flat.dat" (all 1) and "dark.dat" (all 0), 16-bit TIFF of the image size, in the
    // working folder.
    void saveFlatDark();
    // The dark check of the I1 frames with the quality window's settings; its files go into
    // the working folder. Nothing without I1 frames.
    void darkCheck();
    void useErrPMaskToggled(bool f);
    void newTotalI0ofI1File(QString fname);
    void newTotalI0ofI0File(QString fname);

private:
    void setUpDark();
    void setDarkArea(DarkArea &area, const Stack &stack);
    void drawDarkAreas(QPainter *p) const;
    void showDarkValue(int x, int y);
    // A file that cannot be read leaves the spectrum empty, so that it replaces nothing.
    void readTotalI0(const QString &fname, XafsSpectrum &into);

    std::unique_ptr<TiffData> dark;
    std::unique_ptr<SelectImgDialog> darkDialog;
    // Their levels are brought up to date whenever a box spectrum is about to read them, from
    // const readers too.
    mutable DarkArea i1DarkA;
    mutable DarkArea i0DarkA;
    XafsSpectrum totalI0ofI1; // replaces the I0 of every I1 frame while it has points
    XafsSpectrum totalI0ofI0; // kept for the I0 stack; no computation reads it yet
    std::unique_ptr<Analyzer2> analyzer2; // a top-level window without parent
};
