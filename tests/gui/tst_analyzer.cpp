// SPDX-License-Identifier: GPL-3.0-or-later
// The analyzer window: its rows at start, the ids of the image selector, which map the display
// is to show in every mode, the fixed display scale, the element rows, the processing of two
// maps, and what goes to the worker.
#include "analysis/AElemsConds.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/Analyzer.h"
#include "analysis/ElemCtrl.h"
#include "analysis/LCFReference.h"
#include "app/ReferenceTables.h"
#include "spectrum/SpectrumPane.h"
#include "spectrum/XafsFileSelect.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A w x h map holding value(x, y), rendered.
void fillRendered(Analyzed2DRes &map, int w, int h, double value)
{
    // The grid has to exist before values are set, and genImg comes last because it renders what
    // the map holds by then. Values grow by 1 per column, so a 4 wide map filled from 0 has its
    // maximum at 3.
    map.prepare(AnalyzeCond(w, h, 0, 0, QRectF(0, 0, w, h), -1, -1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            map.setData(x, y, 0, 0, value + x);
    map.genImg();
}

// Finds a widget by its object name, at any depth below the window. The result is null when no
// widget of that type and name exists, and most callers use it unchecked, so renaming a widget in
// the window crashes these tests.
template<typename T>
T *child(const Analyzer &a, const char *name)
{
    return a.findChild<T *>(QLatin1String(name));
}

// Switches a radio button as code does: setChecked emits toggled but not clicked.
void check(const Analyzer &a, const char *name)
{
    QRadioButton *b = child<QRadioButton>(a, name);
    // A failed QVERIFY2 returns from this helper only. The failure is recorded, but the calling
    // test goes on.
    QVERIFY2(b, name);
    b->setChecked(true);
}

} // namespace

class TestAnalyzer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freshWindow();
    void addedRowsGetIdsOfTheirOwn();
    void lcfMode();
    void selectedMap_data();
    void selectedMap();
    void fixedScaleRerendersMaps();
    void elementRows();
    void processMaps_data();
    void processMaps();
    void requestsToTheWorker();
    void viewNamesReferencesByFile();
    void fitsASmallScreen_data();
    void fitsASmallScreen();
    void tabsFollowTheMode();
    void growsWithinTheScreen();
};

void TestAnalyzer::initTestCase()
{
    // Runs once before the other slots; when it fails, QtTest runs none of them.
    QVERIFY(loadEdgeTable());
}

void TestAnalyzer::freshWindow()
{
    Analyzer a;
    QCOMPARE(a.refCount(), 4);
    // Rows are indexed from 0 but captioned from 1. Only the first two start in use and shown.
    for (int i = 0; i < 4; ++i) {
        const auto *select = a.ref(i)->fileSelect()->findChild<QPushButton *>("Select");
        QCOMPARE(select->text(), QStringLiteral("Select Ref%1").arg(i + 1));
        QCOMPARE(a.ref(i)->fileSelect()->isUsed(), i < 2);
        QCOMPARE(a.ref(i)->reference().shown, i < 2);
    }
    QVERIFY(child<QRadioButton>(a, "ShowDMuT")->isChecked());
    QCOMPARE(a.shownImageId(), 4);
    QCOMPARE(a.mode(), Analyzer::LcfMode);
    QCOMPARE(child<QLineEdit>(a, "CorTh")->text(), QStringLiteral("0.999"));
    QCOMPARE(a.lcfVariant(), LcfVariant::Lcf);
}

void TestAnalyzer::addedRowsGetIdsOfTheirOwn()
{
    Analyzer a;
    child<QPushButton>(a, "AddRef")->click();
    child<QPushButton>(a, "AddRef")->click();
    QCOMPARE(a.refCount(), 6);
    QVERIFY(!a.ref(4)->fileSelect()->isUsed());
    QCOMPARE(a.ref(4)->fileSelect()->findChild<QPushButton *>("Select")->text(),
        QStringLiteral("Select Ref5"));

    // Ids 0 ... 7 keep their meaning for scripts; the fifth and sixth rows are 8 and 9.
    QSignalSpy changed(&a, &Analyzer::changedSelection);
    // With the button ids, 4 and 7 select window-wide maps, while 8 and 9 are the rows with index
    // 4 and 5.
    a.selectImage(4);
    QVERIFY(child<QRadioButton>(a, "ShowDMuT")->isChecked());
    a.selectImage(7);
    QVERIFY(child<QRadioButton>(a, "ShowZ")->isChecked());
    a.selectImage(8);
    QVERIFY(a.ref(4)->showButton()->isChecked());
    QCOMPARE(a.selectedMap(), a.ref(4)->map(0));
    a.selectImage(9);
    QVERIFY(a.ref(5)->showButton()->isChecked());
    a.selectImage(10); // no such button: nothing changes, the selection is announced all the same
    QVERIFY(a.ref(5)->showButton()->isChecked());
    // One signal for each of the five selectImage calls, including the one with the unknown id 10.
    QCOMPARE(changed.count(), 5);
    QCOMPARE(a.firstShownRef(), 5);
}

void TestAnalyzer::lcfMode()
{
    Analyzer a;
    a.setLCFMode(1);
    QCOMPARE(a.lcfVariant(), LcfVariant::Mlcf);
    // Leaving mode 1 has to clear the MLCF box. The old variant is then chosen through its own
    // box, as a user would.
    a.setLCFMode(2);
    QVERIFY(!child<QCheckBox>(a, "MLCF")->isChecked());
    child<QCheckBox>(a, "OldLCF")->setChecked(true);
    QCOMPARE(a.lcfVariant(), LcfVariant::LcfOld);
}

// Each step is a verb with an argument, or else the object name of a radio button to check. The
// expected text is "none" for a null map, "ref R M" for map M of the reference row with index R,
// or the name of the map.
void TestAnalyzer::selectedMap_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");

    QTest::newRow("LCF: dmut selected, no row shown") << QStringList() << "none";
    // The row number is the index, so "image 1" is the second row. Without a "type" step its map 0
    // is selected, while "type 0" selects map 1.
    QTest::newRow("LCF: row 1 dmut") << QStringList { "image 1" } << "ref 1 0";
    QTest::newRow("LCF: row 2 ratio") << QStringList { "image 2", "type 0" } << "ref 2 1";
    QTest::newRow("LCF: Zansa") << QStringList { "image 1", "ShowZ" } << "a2d Zansa";
    // The residual maps count only once rendered: the same steps give no map here and a map in the
    // next row, after "render RA".
    QTest::newRow("residual before a run") << QStringList { "mode 1", "ShowRest" } << "none";
    QTest::newRow("residual rendered")
        << QStringList { "render RA", "mode 1", "ShowRest" } << "a2d Rest";
    QTest::newRow("residual ratio")
        << QStringList { "render RA", "mode 1", "ShowRatio" } << "a2d Rati";
    QTest::newRow("elements without rows") << QStringList { "mode 2" } << "none";
    QTest::newRow("elements: shown row's dmut")
        << QStringList { "elems Fe Cu", "mode 2", "show Cu-K" } << "Cu-K Elem Ctrl 0";
    // With no "show" step the first element row, here Fe-K, supplies the map.
    QTest::newRow("elements: Mut-")
        << QStringList { "elems Fe Cu", "mode 2", "kind 5" } << "Fe-K Elem Ctrl MM";
    QTest::newRow("elements: N.ROI")
        << QStringList { "elems Fe Cu", "mode 2", "show Cu-K", "kind 8" } << "Cu-K Elem Ctrl NROI";
    QTest::newRow("elements: correlation")
        << QStringList { "elems Fe Cu", "mode 2", "kind 2" } << "a2d ElemsCor";
    QTest::newRow("elements: thresholded correlation")
        << QStringList { "elems Fe Cu", "mode 2", "kind 3" } << "a2d ElemsCorTh";
    // Unlike the residual, these maps are returned without having been rendered.
    QTest::newRow("sum-up") << QStringList { "mode 3" } << "Sum Up Img";
    QTest::newRow("process maps: processed") << QStringList { "mode 4" } << "Processed Map";
    QTest::newRow("process maps: map 2") << QStringList { "mode 4", "ShowMap2" } << "E-Shift Map 2";
    QTest::newRow("process maps: map 1") << QStringList { "mode 4", "ShowMap1" } << "E-Shift Map 1";
    // Mode 7 is refused, so the window stays in LCF mode with the row chosen before.
    QTest::newRow("mode out of range changes nothing")
        << QStringList { "image 1", "mode 7" } << "ref 1 0";
}

void TestAnalyzer::selectedMap()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    Analyzer a;
    for (const QString &step : steps) {
        const QStringList w = step.split(' ');
        // Joins the rest again, so "elems Fe Cu" passes "Fe Cu" as one argument.
        const QString arg = w.mid(1).join(' ');
        if (w[0] == "image")
            a.selectImage(arg.toInt());
        else if (w[0] == "type")
            a.selectImageType(arg.toInt());
        else if (w[0] == "mode")
            a.selectAnalysisMode(arg.toInt());
        else if (w[0] == "elems")
            a.setTargetElements(arg);
        else if (w[0] == "show")
            a.selectShownElem(arg);
        else if (w[0] == "kind")
            a.selectElemsMap(arg.toInt());
        else if (step == "render RA") {
            for (Analyzed2DRes *m : { &a.raDMutMap(), &a.raRestMap(), &a.raRatioMap() })
                fillRendered(*m, 3, 2, 1.0);
        } else
            check(a, qPrintable(step));
    }

    const Analyzed2DRes *map = a.selectedMap();
    if (expected == "none") {
        QVERIFY(!map);
    } else if (expected.startsWith("ref ")) {
        // "ref 2 1" becomes a.ref(2)->map(1). The pointers are compared, so an equal copy of the
        // map would not pass.
        const QStringList w = expected.split(' ');
        QCOMPARE(map, a.ref(w[1].toInt())->map(w[2].toInt()));
    } else {
        // Stops here on a null map, before its name is read.
        QVERIFY(map);
        QCOMPARE(map->name, expected);
    }
}

void TestAnalyzer::fixedScaleRerendersMaps()
{
    Analyzer a;
    Analyzed2DRes &fraction = *a.ref(0)->map(1);
    Analyzed2DRes &share = *a.ref(0)->map(0);
    fillRendered(fraction, 4, 2, 0.0);
    fillRendered(share, 4, 2, 0.0);
    // Both maps hold 0 to 3 across their columns, so the automatic maximum is 3.
    QCOMPARE(fraction.displayMax(), 3.0);

    QSignalSpy changed(&a, &Analyzer::changedSelection);
    a.setFixedScale(true);
    a.setRatioScaleMax(10.0);
    a.setDMutScaleMin(-2.0);
    QVERIFY(fraction.fixedScale && share.fixedScale);
    QCOMPARE(fraction.displayMax(), 10.0);
    QCOMPARE(share.displayMin(), -2.0);
    QCOMPARE(child<QLineEdit>(a, "RatioScaleMax")->text(), QStringLiteral("10"));
    // One signal for each of the three scale setters called above.
    QCOMPARE(changed.count(), 3);
    // A map never rendered stays without an image.
    QVERIFY(!a.ref(1)->map(0)->hasImg);

    // Going back to the automatic scale must restore the maximum of the data, 3, without the map
    // being filled again.
    a.setFixedScale(false);
    QCOMPARE(fraction.displayMax(), 3.0);
}

void TestAnalyzer::elementRows()
{
    Analyzer a;
    // Unsorted rows keep the order of the text, so Zn comes first. Sorted by atomic number, Fe
    // (26) comes before Zn (30).
    a.setTargetElements("Zn Fe");
    QCOMPARE(a.elemRows().size(), 2);
    QCOMPARE(a.elemRows()[0]->name(), QStringLiteral("Zn-K"));
    a.setSortByAtomicNo(true);
    // Commas separate as blanks do, and a word that names no element makes no row.
    a.setTargetElements("Zn, Fe nothing");
    QCOMPARE(a.elemRows().size(), 2);
    QCOMPARE(a.elemRows()[0]->name(), QStringLiteral("Fe-K"));
    QCOMPARE(a.targetElem(), 0);
    a.selectTargetElem("Zn-K");
    QCOMPARE(a.targetElem(), 1);

    // dE goes to all rows at once; the setters below address one row by name. After sorting, index
    // 0 is Fe-K and index 1 is Zn-K.
    a.setElemsDE(15);
    a.setElemThDMut("Zn-K", 0.5);
    a.setElemROI("Fe-K", 7150, 7160);
    a.setElemUse("Fe-K", false);
    a.setElemNoNeg("Zn-K", false);
    const QVector<ElementAnalysis::RowSettings> rows = a.elemSettings();
    QCOMPARE(rows[0].dE, 15.0);
    QCOMPARE(rows[1].dE, 15.0);
    QCOMPARE(rows[1].thDMut, 0.5);
    // The threshold set for Zn-K must leave the default of Fe-K alone.
    QCOMPARE(rows[0].thDMut, 0.1);
    QCOMPARE(rows[0].roiStart, 7150.0);
    QVERIFY(!rows[0].use && rows[1].use);
    QVERIFY(rows[0].noNeg && !rows[1].noNeg);

    a.elemsConds()->setBGROI(-5);
    QCOMPARE(a.elemBackground().roi, -5.0);

    // A threshold set by a script is taken at once and shown with 6 digits.
    a.setCorTh(0.95);
    QCOMPARE(a.corThreshold(), 0.95);
    QCOMPARE(child<QLineEdit>(a, "CorTh")->text(), QStringLiteral("0.95"));

    // "Set STD" takes the ratios the rows show.
    ElementAnalysis::RowResult r;
    r.ratio = 0.25;
    // One result for each row, in row order.
    a.showElemsResult({ r, r });
    child<QPushButton>(a, "SetSTD")->click();
    QCOMPARE(a.elemRows()[0]->stdRatio(), 0.25);
}

// Values are summed over a box. The left box covers x = 0 to 2: map 1 gives 2 + 3 + 4 = 9 and map
// 2 gives 0. The right box covers x = 3 to 5: 5 + 6 + 7 = 18 and 3. A division by the zero sum on
// the left gives 1, and the mask gives 0 there.
void TestAnalyzer::processMaps_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("atLeft"); // the box centred at x = 1
    QTest::addColumn<double>("atRight"); // the box centred at x = 4
    // Map 1 holds 2 + x, map 2 holds 0 left of x = 3 and 1 from there on; boxes of 3 x 1.
    QTest::newRow("Sub.") << "ProcTypeSub" << 9.0 << 18.0 - 3;
    QTest::newRow("Div.") << "ProcTypeDiv" << 1.0 << 18.0 / 3;
    QTest::newRow("Mask") << "ProcTypeMask" << 0.0 << 18.0;
}

void TestAnalyzer::processMaps()
{
    QFETCH(QString, op);
    QFETCH(double, atLeft);
    QFETCH(double, atRight);
    Analyzer a;
    // Half sizes of 0 give both source maps one value per pixel; the boxes come only with the
    // processing grid below.
    a.map1().prepare(AnalyzeCond(6, 1, 0, 0, QRectF(0, 0, 6, 1), -1, -1));
    a.map2().prepare(AnalyzeCond(6, 1, 0, 0, QRectF(0, 0, 6, 1), -1, -1));
    for (int x = 0; x < 6; ++x) {
        a.map1().setData(x, 0, 0, 0, 2 + x);
        a.map2().setData(x, 0, 0, 0, x < 3 ? 0 : 1);
    }
    // The window asks for the grid by a signal with reference arguments. The connection is direct,
    // so ac and ok are filled in before the emit returns. A half width of 1 makes boxes three
    // pixels wide.
    connect(&a, &Analyzer::askAnalyzeCond, this, [](AnalyzeCond &ac, bool &ok) {
        ac = AnalyzeCond(6, 1, 1, 0, QRectF(0, 0, 6, 1), -1, -1);
        ok = true;
    });

    // Without two rendered maps nothing is processed.
    child<QPushButton>(a, "AskProcessMaps")->click();
    QVERIFY(!a.processedMap().holdsData());

    a.map1().genImg();
    a.map2().genImg();
    check(a, qPrintable(op));
    child<QPushButton>(a, "AskProcessMaps")->click();
    // Read by pixel: x = 0 lies in the left box and x = 5 in the right one.
    QCOMPARE(a.processedMap().valueAt(0, 0), atLeft);
    QCOMPARE(a.processedMap().valueAt(5, 0), atRight);
    QVERIFY(a.processedMap().hasImg);

    // A capture copies the map shown.
    a.selectAnalysisMode(Analyzer::ProcessMapsMode);
    child<QPushButton>(a, "CaptureAsMap2")->click();
    // Map 2 held 1 here before, which differs from atRight for each operation, so the copy is
    // proved.
    QCOMPARE(a.map2().valueAt(5, 0), atRight);
    QCOMPARE(child<QLineEdit>(a, "Map2Name")->text(), QStringLiteral("Processed Map"));
}

void TestAnalyzer::requestsToTheWorker()
{
    Analyzer a;
    QSignalSpy lcf(&a, &Analyzer::analyzeSpectrum0);
    QSignalSpy elems(&a, &Analyzer::analyzeSpectrumElems0);
    QSignalSpy done(&a, &Analyzer::finished);
    Spectrum curve;
    // A step from 0.1 to 1.1 at 9000, the point with i = 25, sampled every 4 from 8900 to 9096.
    for (int i = 0; i < 50; ++i)
        curve.append(8900 + 4 * i, i < 25 ? 0.1 : 1.1);
    const XafsSpectrum s(curve, "sample");
    a.analyzeAndShowSpectrum(s, SuggestElm());
    QCOMPARE(lcf.count(), 1);
    // Argument 1 carries a snapshot of every reference row, also of the two not in use.
    QCOMPARE(lcf.at(0).at(1).value<QVector<LcfReferenceSnapshot>>().size(), 4);
    // Every request is answered, also one the rows cannot fit (no reference read).
    QVERIFY(done.wait(5000));

    // Editing a row's dE fits the current spectrum again; a script's reference does not.
    QLineEdit *dE = a.ref(0)->findChild<QLineEdit *>("DeltaE");
    dE->setText("2");
    // setText does not emit editingFinished, so the test emits it in place of the user leaving the
    // field.
    Q_EMIT dE->editingFinished();
    QCOMPARE(lcf.count(), 2);
    QCOMPARE(lcf.at(1).at(1).value<QVector<LcfReferenceSnapshot>>().at(0).dE, 2.0);
    a.setLCFStd(1, true, 1.5, QString(), "VIC");
    QCOMPARE(lcf.count(), 2);

    a.selectAnalysisMode(Analyzer::ElementMode);
    a.setTargetElements("Cu");
    // The mode decides which signal carries the request: the element count rises to 1 and the LCF
    // count stays at 2.
    a.reAnalyzeSpectrum();
    QCOMPARE(elems.count(), 1);
    QCOMPARE(lcf.count(), 2);
    // The other modes send nothing.
    a.selectAnalysisMode(Analyzer::SumUpMode);
    a.reAnalyzeSpectrum();
    // Still the one element request and two LCF requests from before.
    QCOMPARE(elems.count() + lcf.count(), 3);
}

void TestAnalyzer::viewNamesReferencesByFile()
{
    // A reference read from a file is named by the file in the analysis view's legend, in a
    // reference colour of its own; the fit keeps its pink.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("cu-foil.dat");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 60; ++i)
        f.write(QByteArray::number(8900 + 4 * i) + " " + QByteArray(i < 30 ? "0.1" : "1.1") + "\n");
    f.close();
    Analyzer a;
    a.setLCFStd(1, true, 0, path, "0");
    Spectrum curve;
    for (int i = 0; i < 50; ++i)
        curve.append(8900 + 4 * i, i < 25 ? 0.1 : 1.1);
    a.analyzeAndShowSpectrum(XafsSpectrum(curve, "sample"), SuggestElm());
    SpectrumPane *view = a.view();
    QCOMPARE(view->otherLabel(0), QStringLiteral("Fit"));
    QCOMPARE(view->otherPen(0).color(), QColor(255, 128, 192));
    QCOMPARE(view->otherLabel(2), QStringLiteral("cu-foil.dat"));
    QCOMPARE(view->otherPen(2).color(), SpectrumPane::referenceColour(1));
    QStringList labels;
    for (const SpectrumPane::LegendEntry &e : view->legendEntries())
        labels << e.label;
    QCOMPARE(labels, QStringList({ "cu-foil.dat", "Sample" }));
}

void TestAnalyzer::fitsASmallScreen_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<int>("extraRefs");
    QTest::newRow("fresh") << QString() << 0;
    QTest::newRow("element rows") << "Fe Co Ni Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr" << 0;
    QTest::newRow("many reference rows") << QString() << 12;
}

void TestAnalyzer::fitsASmallScreen()
{
    // A 1366 x 768 screen less a panel and the window's title bar and frame.
    const QSize screen(1366 - 8, 768 - 40 - 32);
    QFETCH(QString, elements);
    QFETCH(int, extraRefs);
    Analyzer a;
    a.setTargetElements(elements);
    for (int i = 0; i < extraRefs; ++i)
        child<QPushButton>(a, "AddRef")->click();
    QCOMPARE(a.elemRows().isEmpty(), elements.isEmpty());
    const QSize hint = a.sizeHint();
    QVERIFY2(hint.width() <= screen.width() && hint.height() <= screen.height(),
        qPrintable(QStringLiteral("%1 x %2").arg(hint.width()).arg(hint.height())));

    // Beside the image on such a screen (the image takes about 520 pixels) it can be made
    // narrow enough, the rows then scrolling sideways.
    QVERIFY2(a.minimumSizeHint().width() <= screen.width() - 520,
        qPrintable(QString::number(a.minimumSizeHint().width())));

    // As shown at its size, in its style and font, no row is cut at the right: the rows'
    // scroll areas are as wide as their rows.
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    a.resize(a.sizeHint());
    QVERIFY2(a.width() <= screen.width() && a.height() <= screen.height(),
        qPrintable(QStringLiteral("%1 x %2").arg(a.width()).arg(a.height())));
    const QPair<const char *, int> areas[]
        = { { "RefScroll", Analyzer::LcfMode }, { "AElemScroll", Analyzer::ElementMode } };
    for (const auto &[name, mode] : areas) {
        a.selectAnalysisMode(mode);
        const auto *area = child<QScrollArea>(a, name);
        QVERIFY2(area, name);
        QVERIFY(QTest::qWaitFor([area] { return area->isVisible(); }));
        QVERIFY(QTest::qWaitFor(
            [area] { return area->viewport()->width() >= area->widget()->sizeHint().width(); }));
        QVERIFY2(
            QTest::qWaitFor([area] { return !area->horizontalScrollBar()->isVisible(); }), name);
    }
    // Made narrow, the rows scroll sideways rather than being cut.
    a.selectAnalysisMode(Analyzer::LcfMode);
    a.resize(a.minimumSizeHint().width(), a.height());
    const auto *refs = child<QScrollArea>(a, "RefScroll");
    QVERIFY(QTest::qWaitFor([refs] { return refs->horizontalScrollBar()->isVisible(); }));
    QCOMPARE(refs->horizontalScrollBar()->maximum(),
        refs->widget()->width() - refs->viewport()->width());
    QVERIFY(refs->widget()->width() >= refs->widget()->minimumSizeHint().width());
}

void TestAnalyzer::tabsFollowTheMode()
{
    Analyzer a;
    auto *tabs = child<QTabWidget>(a, "ModeTabs");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->currentIndex(), int(Analyzer::LcfMode));
    const char *buttons[] = { "SelMLCFA", "SelRAA", "SelElemA", "SelSumUp", "SelProcMaps" };
    const char *frames[] = { "LCFFrame", "RAFrame", "ElemFrame", "SumUpFrame", "ProcMapsFrame" };
    for (int m = 0; m < 5; ++m) // each page holds its mode's frame and radio button
        QVERIFY(tabs->widget(m)->isAncestorOf(child<QRadioButton>(a, buttons[m])));
    for (int m = 0; m < 5; ++m)
        QVERIFY(tabs->widget(m)->isAncestorOf(child<QFrame>(a, frames[m])));
    QSignalSpy selection(&a, &Analyzer::changedSelection);

    // The batch command's path: the tab follows, the selection is told as before (not twice).
    a.selectAnalysisMode(Analyzer::ElementMode);
    QCOMPARE(tabs->currentIndex(), int(Analyzer::ElementMode));
    QCOMPARE(selection.count(), 0);
    a.selectAnalysisMode(7);
    QCOMPARE(tabs->currentIndex(), int(Analyzer::ElementMode));

    // A click on a mode's radio button.
    child<QRadioButton>(a, "SelRAA")->click();
    QCOMPARE(tabs->currentIndex(), int(Analyzer::ResidualMode));
    QCOMPARE(selection.count(), 1);

    // Turning to a page selects its mode, as a click on its button would.
    for (int m : { Analyzer::ProcessMapsMode, Analyzer::SumUpMode, Analyzer::LcfMode }) {
        selection.clear();
        tabs->setCurrentIndex(m);
        QCOMPARE(int(a.mode()), m);
        QVERIFY(child<QRadioButton>(a, buttons[m])->isChecked());
        QCOMPARE(selection.count(), 1);
    }
}

void TestAnalyzer::growsWithinTheScreen()
{
    // Rows added to a window near the screen's bottom move it up, not past the edge.
    Analyzer a;
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    const QRect screen = a.screen()->availableGeometry();
    a.move(screen.left(), screen.bottom() - a.frameGeometry().height());
    const int before = a.frameGeometry().height();
    a.setTargetElements("Fe Co Ni Cu Zn Ga Ge As");
    QVERIFY(a.frameGeometry().height() > before);
    QVERIFY(a.frameGeometry().top() >= screen.top());
    QVERIFY(
        a.frameGeometry().bottom() <= screen.bottom() || a.frameGeometry().top() == screen.top());
}

// Makes the application object that widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAnalyzer)
#include "tst_analyzer.moc"
