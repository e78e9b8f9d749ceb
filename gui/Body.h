// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/DarkArea.h"
#include "acquisition/LoadTiff.h"
#include "acquisition/TiffData.h"
#include "analysis/AnalyzeCond.h"
#include "analysis/BoxBatch.h"
#include "batch/CmdLine.h"
#include "batch/ExCmdId.h"
#include "calibration/EMPFile.h"
#include "calibration/EnergyCalibration.h"
#include "gui/ColorScale.h"
#include "spectrum/BoxSpectrum.h"
#include "spectrum/XafsSpectrum.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QRectF>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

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
class CalibrationRun;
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
class WindowKeeper;

class Body : public QMainWindow
{
    Q_OBJECT

public:
    explicit Body(QWidget *parent = nullptr);
    ~Body() override;

    BatchCtrl *batchWindow() const { return batchCtrl.get(); }
    // Places the windows when they are first shown and, given settings, remembers them.
    WindowKeeper *windowKeeper() const { return keeper; }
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
    // window's box half widths, stepping one box at a time, laid from the area's corner also
    // where the area reaches past the image.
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
    // Contrast by values: the handles of the picture shown (a frame of the shown stack, the
    // energy-shift map or a result map) put its values lo and hi (kept within its range) at the
    // ends of the ramp, and the picture is recoloured, as dragging the handles would. False,
    // with the reason and nothing changed, when that cannot be done.
    bool setContrastLevels(double lo, double hi, QString *why = nullptr);
    // The same for the p-th and (100 - p)-th percentiles of the shown picture's values,
    // 0 <= p <= 50.
    bool autoContrast(double p, QString *why = nullptr);
    // The colour ramp of the picture shown, by name ("Grey", "Hot", "Viridis", any case); for a
    // frame it is the ramp of its whole stack. False, with the reason, for another name.
    bool setColourRamp(const QString &name, QString *why = nullptr);
    // Saves the visible part of the image shown and then, only when that was written, the
    // colour bar beside it (fname with "-cBar"). False, with a debug line that says why, when
    // the picture was not written.
    bool savePictures(const QString &fname);

Q_SIGNALS:
    void loadI1Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID id);
    void loadI0Files(QStringList files, bool ignoreLive, int skip, int cutFirst, int cutLast,
        ErrPoints *errPs, EX_CMD_ID id);
    void loadI1Hdf5(
        Hdf5Source source, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID id);
    void loadI0Hdf5(
        Hdf5Source source, int skip, int cutFirst, int cutLast, ErrPoints *errPs, EX_CMD_ID id);
    void checkHdf5Measurement(QString file, EX_CMD_ID id);
    void finishing();
    void finishBatchExec(int id);
    // A script command reached execCmdSlot, in the same event that executes it.
    void newBatchCommand(CmdLine cmd, bool inRem);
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
    // Whether the running run's map pictures are due to be drawn again (then restarts the
    // clock).
    bool runImagesDue();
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
    // True when the sum-up map was made and saved as "sumUpImg.png" in the working folder; a
    // picture that could not be saved is refused (status bar, script error), the map stays.
    bool doSumUp();
    void execCmdSlot(CmdLine cmd, bool inRem);
    // "Auto": the colour bar's handles at the 0.5 and 99.5 percentiles of the image shown.
    void cBarAuto();
    // The ramp selector beside the colour bar: the ramp of the picture shown.
    void cBarRampChosen(int index);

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
        // A load started by a script: its command line, so that what went wrong with the load
        // is reported as its error.
        QString batchLoad;
        // What the loader said of its last request (LoadTiff::requestEnded), and the frames of
        // the request under way whose energies are their file numbers because their names
        // gave none.
        int expectedFrames = 0;
        int loadedFrames = 0;
        QString loadRefusal;
        int numberedFrames = 0;
        // Load requests made and not yet finished: the two stacks are compared only when
        // neither has one under way.
        int requestsUnderWay = 0;
        // The stack's load is one of the two of a measurement, which completes when both have.
        bool measurementLoad = false;
        // The contrast and ramp of the stack's frames.
        ColorScale contrast;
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
    // energyDataset when one is named. Checked in the loader's thread before the stack is
    // touched: a file, dataset or energy list that cannot be read or does not fit leaves the
    // stack as it was, with the reason in the debug log and as the script's error.
    void readHdf5(Stack &stack, const QString &file, const QString &dataset,
        const QString &energyDataset, bool newFile);
    // Loads a whole measurement from an HDF5 file in one of the two layouts Hdf5Measurement
    // knows: the data as I1, the white field as I0 (a single white frame at every energy), the
    // mean of the dark frames as the dark image (none without dark frames). Everything is
    // checked in the I1 loader's thread before anything is touched (measurementChecked): a
    // file that is none leaves stacks and dark image as they were, with the reason in the
    // debug log and as the script's error. The load completes when both stacks have loaded or
    // failed.
    void readHdf5Measurement(const QString &file);
    void measurementChecked(const Hdf5MeasurementCheck &check, EX_CMD_ID id);
    // The stack's load of an HDF5 dataset.
    void startHdf5(Stack &stack, const Hdf5Source &source, EX_CMD_ID id);
    // An HDF5 request of the stack passed its checks: the stack is cleared for a new one.
    void hdf5Ready(Stack &stack, bool newFile);
    // Why the I0 stack cannot be used frame by frame with the I1 stack (another image size,
    // frame count or energy list); empty when it can, or when either stack is empty.
    QString i0Mismatch() const;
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
    // A frame number typed into "Img. No." and Enter: shown as seek_image shows it, or
    // refused with the field back at the frame shown.
    void imageNumberEntered();
    // The index of the frame on screen in the shown stack, else the slider's.
    int shownImageNumber() const;
    // The profiles beside the image show the part of the row and column that the view does.
    void alignProfiles();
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
    // The fewest I1 frames a run of the kind works on: the points a normalisation needs
    // (XafsSpectrum::pointsNeeded) for the runs that normalise their box spectra; the spectrum
    // at the position shows nothing normalised below the calibration's need.
    int framesNeeded(RunUse use) const;
    // Settings that are doubtful but not nonsense: the reason goes to the debug log and the
    // status bar and, while a script command's handler runs, to the batch log as a "Warn:"
    // line, which is no error.
    void warn(const QString &what) const;
    // Refuses input that makes no sense: the reason goes to the debug log and to the status
    // bar and, while a script command's handler runs, to the batch log as its "Err:" line.
    void refuse(const QString &why);
    // The stack that browsing acts on: I1 while "Data" is checked, I0 otherwise.
    Stack &shownStack();
    // Rebuilds display images from the colour bar's handles: the shown one, or all.
    void regenerateImages(bool all);
    // The picture on display with its own colour scale and value range: a frame (through its
    // stack's scale) or a map; neither when nothing is shown, with the shown stack's scale.
    struct ShownPicture
    {
        ColorScale *scale = nullptr;
        const TiffData *frame = nullptr;
        const Analyzed2DRes *map = nullptr;
        double min = 0.0;
        double max = 0.0;
    };
    ShownPicture shownPicture();
    // The colour bar and its ramp selector show the scale of the picture on display.
    void followShownPicture();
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
    // The energy shift (eV) of the map at (x, y): 0 outside it, for a value that is no
    // number, and while the map does not fit the images.
    double shiftAt(int x, int y) const;
    // A map that holds values fits when its size is the images'.
    bool shiftMapFits() const;
    // Says once, in the log and the status bar, that the map stopped fitting the images.
    void checkShiftMapFit();
    // The map has new values (or none): the one-time reports may come again.
    void newShiftMapContent();
    // Says, once for each frame count and need, that the spectrum at the position has too few
    // points to be normalised; nothing while the I1 stack is loading.
    void tellFewFrames(int frames, int needed);
    QString fewFramesTold; // what tellFewFrames last said; empty while spectra normalise
    int i1LoadsOpen = 0; // I1 load requests sent whose end has not arrived

    std::unique_ptr<Ui::Body> ui;
    WindowKeeper *keeper = nullptr; // a child
    void setUpWindowPlaces();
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
    // The run in batches on the thread pool; what it was started with (stacks, settings,
    // standard, method) stays fixed for the run, so that one map is made one way.
    std::unique_ptr<CalibrationRun> calibRun;
    AnalyzeCond calibWalker;
    EnergyCalibration::Statistics calibStats;
    double calibSigma = 0.0;
    // The edge energy (eV) the map's values are shifts at, and the crystal spacing (Å) a map
    // read from a file was converted with (0: the panel's crystal): a save writes them, so
    // that the file reads back to the same shifts. 0 while the map holds no values.
    double mapEdgeEV = 0.0;
    double mapSpacing = 0.0;
    // Each reported once per map: values that are no number, the map no longer fitting.
    mutable bool nanShiftsReported = false;
    bool misfitReported = false;
    QString calibWaitingCmd; // the "calib_exec_wait" line waiting for the run's end
    std::unique_ptr<Analyzer> analyzer; // a top-level window without parent
    // The LCF or element run: one flag serves both kinds.
    enum class RunKind { Lcf, Elements };
    bool analysisRunning = false;
    RunKind runKind = RunKind::Lcf;
    BoxRunPacer runPacer;
    QList<QVector<RunBox>> sentBatches; // of the running run, answered in the order sent
    QElapsedTimer runImagesClock; // since the running run's map pictures were last drawn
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
    bool cmdErrorReported = false; // the command being executed has written its "Err:" line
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
    // Whether "Align All" or "align_frames" is going through the frames.
    bool isAligning() const { return align.running; }
    // The score of the search that found frame's shift (a walk, "Auto Shift" then "Set Shift",
    // or a loaded table); ShiftTable::noScore when no search found it (a shift typed in or
    // set by align_set_shift, cleared, or never set).
    double shiftScore(const TiffData *frame) const;

public Q_SLOTS:
    // Hands the processor its frame: the I1 frame on screen or, while the screen shows
    // none of I1, the frame selected in the I1 panel; null without either.
    void giveProcData();
    // The processor's frame is looked at through (dx, dy) pixels from now on. Refused, with
    // the reason, without such a frame, for a shift beyond the frame's size, and while a
    // per-pixel run reads the frames or the frames are being aligned.
    void setImgShift(int dx, int dy);
    // Every I1 frame back to shift (0, 0); refused the same way.
    void clearAllShifts();
    // "Align All": aligns every I1 frame as "align_frames" does, or stops the alignment going on.
    void alignAll();

private:
    void setUpImgProc();
    // Why shifts cannot change now (a per-pixel run reads the frames, or they are being
    // aligned); empty when they can.
    QString shiftObstacle() const;
    // After a shift: the picture and the spectrum at the position read the new values.
    void showShiftedFrames();
    // The frame of the I1 stack with that number, or null with the reason in why.
    TiffData *i1FrameNo(int n, QString *why) const;
    // The frame's shift, with the score that goes with it into the shifts table.
    void setShiftOf(TiffData &frame, QPoint shift, double score);
    // The batch commands; each returns whether it has finished (align_frames finishes later).
    bool alignSetReferenceCmd(const QStringList &args);
    bool alignFramesCmd(const QStringList &args);
    bool alignSetShiftCmd(const QStringList &args);
    bool alignClearShiftsCmd(const QStringList &args);
    bool alignSaveShiftsCmd(const QStringList &args);
    bool alignLoadShiftsCmd(const QStringList &args);
    // Aligns frames from ... to (either way round) onto the processor's reference, one frame
    // per event-loop turn; false, with the reason, when it cannot start.
    bool startAlignment(int from, int to, QString *why);
    void alignStep();
    // Ends the alignment: why empty when every frame is done, else the reason it stopped,
    // which a script waiting for it gets as its error. framesStay false: the stack is about
    // to go, so nothing is redrawn from it.
    void endAlignment(const QString &why, bool framesStay = true);

    std::unique_ptr<ImgProc> imgProc;
    struct AlignRun
    {
        bool running = false;
        int next = 0; // the frame of the coming step
        int last = 0;
        int step = 1; // +1 or -1
        int done = 0;
        int total = 0;
        QPoint shift; // of the frame before, where the next search starts
        // The processor's reference, which cannot change during the walk ("Set Ref." is off,
        // align_set_reference refused), at the level it had when the walk began.
        double level = 0.0;
        QString waitingCmd; // the "align_frames" line waiting for the end, empty when none
    };
    AlignRun align;
    QTimer alignPacer;
    // Scores of the shifts found by searches, valid while the frame keeps that shift.
    struct FoundShift
    {
        QPoint shift;
        double score = 0.0;
    };
    QHash<const TiffData *, FoundShift> foundShifts;

    // --- Saving result maps (BodySaving.cpp) ---
public:
    // "Save Data Configuration", a top-level window without parent; the file dialog of
    // "Save Data", null until first opened.
    SaveDataCfg *saveDataCfgWindow() const { return saveDataCfg.get(); }
    EShiftMapDialog *saveDataDialog() const { return saveDataDlg.get(); }
    // The file dialog of "Save Image" (any picture format Qt writes, PNG first), null until
    // first opened; the name accepted goes to saveImage.
    EShiftMapDialog *saveImageDialog() const { return saveImageDlg.get(); }

public Q_SLOTS:
    void showSaveImageDialog();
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
    std::unique_ptr<EShiftMapDialog> saveImageDlg;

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
    // working folder, both or neither; false (refused with the reason) when not saved.
    bool saveFlatDark();
    // The dark check of the I1 frames with the quality window's settings; its files go into
    // the working folder, all or none. Nothing without I1 frames; false (refused with the
    // reason) when the files could not be saved.
    bool darkCheck();
    void useErrPMaskToggled(bool f);
    void newTotalI0ofI1File(QString fname);
    void newTotalI0ofI0File(QString fname);

private:
    void setUpDark();
    // A dark image read for the loaded stacks: null, with the reason, when the file gives no
    // image or one of another size than the I1 images. Nothing is changed.
    std::unique_ptr<TiffData> readDarkFile(const QString &fname, QString *why) const;
    // The frame becomes the dark image, shown with its name and exposure time; an earlier one
    // must have been cleared.
    void useDark(std::unique_ptr<TiffData> frame, const QString &fname);
    // "Exp." edited: the dark image is scaled by it from now on.
    void darkExposureEdited();
    // The list of fname becomes the main bad-pixel list, switched on, and each stack panel's
    // list, as an "ErrPoints" entry does at start-up, so that the next loads correct those
    // pixels. False, with the reason and every list as it was, when the file gives no list or
    // a stack is loading (its frames would be corrected by two lists).
    bool loadErrPoints(const QString &fname, QString *why);
    // "Use Err Points Mask" := f; false, with the reason and nothing changed, when it cannot be
    // switched on without a list or a stack is loading.
    bool useErrPoints(bool f, QString *why);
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
