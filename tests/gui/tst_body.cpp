// SPDX-License-Identifier: GPL-3.0-or-later
// The main window shell: its form, the translation, the batch wiring and the executor.
#include "app/RememberedSettings.h"
#include "app/Settings.h"
#include "app/Translation.h"
#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "common/MessageCapture.h"
#include "gui/Body.h"
#include "gui/ColorBar.h"
#include "gui/WindowKeeper.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBox>
#include <QTranslator>
#include <QtTest>

#include <memory>

// Tests the main window shell by building real Body objects and reading their widgets, signals and
// batch log. Qt Test runs the slots in the order declared and pairs each _data slot with the slot
// it is named after, which then runs once per row. Most tests make their own Body; formControls()
// shares one, and the translation tests share two maps of texts, so windows of an earlier test can
// still exist while a later one runs. Tests that go through the application's top-level windows
// therefore list the existing ones first and skip them. Translators are installed before a Body is
// built and removed afterwards, which leaves the next test in English.
class TestBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void formControls_data();
    void formControls();
    void translation();
    void everyWindowTranslated_data();
    void everyWindowTranslated();
    void labels_data();
    void labels();
    void rampsChosenInEitherLanguage();
    void executor_data();
    void executor();
    void quitFinishesNothing();
    // Adds entries to globalParams() and does not take them out, so the tests that compare the
    // whole batch log of a fresh window, such as executor(), stand before it.
    void configurationScriptRunsAtStart();
    void windowsFitASmallScreen_data();
    void windowsFitASmallScreen();
    void windowsOpenBesideTheMainWindow();
    void fileDialogsAreModal_data();
    void fileDialogsAreModal();
    void rememberedWindows();
    void cleanupTestCase();

private:
    // The form's defaults are read from one window: building a window per row only costs time.
    std::unique_ptr<Body> formBody;
    // The texts of every window in English and in Japanese (with Qt's own dialogs when its
    // translation is installed), read once from two windows.
    QMap<QString, QString> englishTexts;
    // Holds the same kind of keys as englishTexts, so a text and its translation are found by
    // looking up one key in both maps.
    QMap<QString, QString> japaneseTexts;
    // Fills both maps on the first call and returns at once on later ones. Each test that reads
    // the maps must call it first.
    void readTextsInBothLanguages();

    static QString batchLog(Body &b)
    {
        // The batch window has no parent, so a search from the Body would not reach this log; the
        // search has to start at batchWindow().
        return b.batchWindow()->findChild<QPlainTextEdit *>("BatchLogs")->toPlainText();
    }
};

// Checks what the table of formControls() cannot hold: the window itself, the batch window's life
// apart from it, and lists whose order matters.
void TestBody::form()
{
    Body b;
    QCOMPARE(b.windowTitle(), QString("Pellucidor Imaging"));
    // The size is read before any show(), so it is the one that construction sets, not one that a
    // window manager has adjusted.
    QCOMPARE(b.size(), QSize(986, 1012));
    auto *show = b.findChild<QPushButton *>("BatchCtrlB");
    QVERIFY(show);
    QCOMPARE(show->text(), QString("Batch Ctrl."));
    QVERIFY(!b.batchWindow()->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(b.batchWindow()->isVisible());
    QVERIFY(b.batchWindow()->parent() == nullptr);
    // The interpreter object belongs to another thread than the window, so whatever it sends to
    // the window has to cross threads through the event loop.
    QVERIFY(b.batchInterpreter()->thread() != b.thread());

    // Scripts and users reach the quality window only where the start-up setting shows it.
    QVERIFY(b.findChild<QWidget *>("ShowAnalyzer2")->isHidden());
    auto *edge = b.findChild<QComboBox *>("SuggestingEdge");
    QStringList edges;
    for (int i = 0; i < edge->count(); ++i)
        edges << edge->itemText(i);
    // Comparing the whole list fixes the order as well as the names; index 0, which formControls()
    // expects as the current one, is therefore "K".
    QCOMPARE(edges, QStringList({ "K", "L1", "L2", "L3" }));
    auto *toolBox = b.findChild<QToolBox *>("ToolBox");
    QStringList pages;
    for (int i = 0; i < toolBox->count(); ++i)
        pages << toolBox->itemText(i);
    QCOMPARE(pages, QStringList({ "Save Img/Data", "Save Proc. Data", "DeGlitch", "Extra" }));
    QStringList labels;
    for (const QLabel *label : b.findChildren<QLabel *>())
        labels << label->text();
    // Many of these labels have no row in formControls_data(), so they are looked up by text. The
    // match is exact, including the leading and trailing spaces, and a failure prints the missing
    // text.
    for (const char *text : { "Img. No.", "xw", "yw", "Img. Select :", "Dark : ", "    from Tbl.: ",
             "   dE from Std.: ", "Selected Area", "Total I0 of I1", "Total I0 of I0", "Exp.",
             "[ms]", "dPreE", "dPostS", "[eV]", "Th. Jmp.", "sgm." })
        QVERIFY2(labels.contains(text), text);
    // If the minimum size hint grew past 986 x 1012, the layout would no longer fit the default
    // size that is checked above.
    QVERIFY(b.minimumSizeHint().width() <= 986 && b.minimumSizeHint().height() <= 1012);
}

// Each row names one widget, the class it must have, and one property with its expected value.
// Several rows may name the same widget, one for each property.
void TestBody::formControls_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");

    const auto row = [](const char *object, const char *className, const char *property,
                         const QVariant &value) {
        // The row name joins object and property, so the three SeekBar rows read "SeekBar
        // orientation", "SeekBar minimum" and "SeekBar maximum" and a failure points to one of
        // them.
        QTest::addRow("%s %s", object, property)
            << object << QByteArray(className) << QByteArray(property) << value;
    };
    const auto text = [&row](const char *object, const char *className, const char *value) {
        row(object, className, "text", QString(value));
    };
    // An empty property limits the row to the checks of existence and class; the empty value is
    // then not looked at.
    row("dispA", "DispA", "", {});
    // Wide enough for the strip, the ticks and the labels beside it.
    row("CBar", "ColorBar", "minimumWidth", ColorBar().pictureWidth());
    text("CBarAll", "QPushButton", "Set All");
    row("HCross", "QFrame", "minimumHeight", 100);
    row("VCross", "QFrame", "minimumWidth", 100);
    // Enum values are given as int because formControls() converts the widget's property to the
    // type of the expected value before it compares.
    row("SeekBar", "QSlider", "orientation", int(Qt::Horizontal));
    row("SeekBar", "QSlider", "minimum", 0);
    row("SeekBar", "QSlider", "maximum", 99);
    row("Prev", "QToolButton", "arrowType", int(Qt::LeftArrow));
    row("Next", "QToolButton", "arrowType", int(Qt::RightArrow));
    text("ImgNo", "QLineEdit", "0");
    row("ImgNo", "QLineEdit", "readOnly", false);
    row("ImgNo", "QLineEdit", "alignment", int(Qt::AlignRight | Qt::AlignVCenter));
    text("ZoomIn", "QPushButton", "Zoom in");
    text("ResetScale", "QPushButton", "Reset Scale");
    text("HWidth", "QLineEdit", "10");
    text("VWidth", "QLineEdit", "10");
    text("ShowData", "QRadioButton", "Data");
    // Of the four display choices only Data starts checked; the rows for I0, Shift and Res.
    // Analysis expect false.
    row("ShowData", "QRadioButton", "checked", true);
    text("ShowI0", "QRadioButton", "I0");
    row("ShowI0", "QRadioButton", "checked", false);
    text("ShowShiftMap", "QRadioButton", "Shift");
    row("ShowShiftMap", "QRadioButton", "checked", false);
    text("ShowResAnalysis", "QRadioButton", "Res. Analysis");
    row("ShowResAnalysis", "QRadioButton", "checked", false);
    text("Position", "QLabel", "(0,0)");
    text("Value", "QLineEdit", "0.0");
    text("DarkValue", "QLabel", "0.0");
    text("EShiftOnTbl", "QLabel", "0.0");
    text("EShiftFromStd", "QLabel", "0.0");
    row("BoxSize", "QLabel", "", {});
    text("CheckVals", "QPushButton", "Chk Vals");
    text("BatchCtrlB", "QPushButton", "Batch Ctrl.");
    row("SelectI1Files", "SelectDataFiles", "", {});
    row("SelectI0Files", "SelectDataFiles", "", {});
    text("FluoType", "QCheckBox", "Fluo. Type");
    row("FluoType", "QCheckBox", "checked", false);
    text("UseI0", "QCheckBox", "Use");
    row("UseI0", "QCheckBox", "checked", true);
    row("TotalI0ofI1XAFS", "QFrame", "", {});
    row("TotalI0ofI0XAFS", "QFrame", "", {});
    text("SelectBG", "QPushButton", "BG Data");
    text("ShowBG", "QPushButton", "Show");
    text("SelectDark", "QPushButton", "Dark Data");
    text("ClearDark", "QPushButton", "Clear");
    text("DarkFileName", "QLabel", "");
    text("DarkExpTime", "QLineEdit", "50");
    // Numbers in line edits are compared as text, so the form has to spell them exactly this way:
    // "20.0" would not match a row that expects "20".
    text("DPreE", "QLineEdit", "-20");
    text("DPostS", "QLineEdit", "20");
    text("SuggestingElm", "QLineEdit", "Cu");
    row("SuggestingEdge", "QComboBox", "currentIndex", 0);
    // The form holds "0"; construction fills in the edge of the suggested element (Cu K).
    text("SuggestingEeV", "QLineEdit", "8978.9");
    text("UseSuggestElm", "QCheckBox", "Suggest Elm.");
    row("UseSuggestElm", "QCheckBox", "checked", false);
    text("ThJumpSigma", "QLineEdit", "1");
    text("ShowSpectrumPane", "QPushButton", "Show Spectrum");
    text("OpenCalibCtrl", "QPushButton", "Show Cali. Ctrl.");
    text("ShowAnalyzer", "QPushButton", "Show Analyzer");
    text("ShowAnalyzer2", "QPushButton", "Show Analyser2");
    text("ShowImgProc", "QPushButton", "Show Img. Proc.");
    row("ToolBox", "QToolBox", "currentIndex", 0);
    text("SaveDataCfgB", "QPushButton", "Cfg.");
    text("SaveFlatDark", "QPushButton", "Save Flat Dark");
    text("SaveImage", "QPushButton", "Save Image");
    text("SaveData", "QPushButton", "Save Data");
    text("SaveEachSpectrum", "QPushButton", "Save Each Spectrum");
    text("SaveAsRaw", "QRadioButton", "Raw");
    row("SaveAsRaw", "QRadioButton", "checked", false);
    text("SaveAsRawXAFS", "QRadioButton", "Raw XAFS");
    row("SaveAsRawXAFS", "QRadioButton", "checked", false);
    text("SaveAsNormalizedXAFS", "QRadioButton", "Normalized XAFS");
    // The third of the three save formats is the default; the rows for Raw and Raw XAFS expect
    // false.
    row("SaveAsNormalizedXAFS", "QRadioButton", "checked", true);
    text("DeGlitch", "QPushButton", "de Glitch");
    row("DeGlitch", "QPushButton", "toolTip", QString("Deglitch Selected Map"));
    text("NormalizeEShift", "QPushButton", "NES");
    row("NormalizeEShift", "QPushButton", "toolTip", QString("Deglitch E-Shift Map"));
    text("DeGlitchFactor", "QLineEdit", "2.0");
    text("DeGlitchRatio", "QLineEdit", "0.1");
    row("ShowProcImg", "QCheckBox", "checked", false);
    text("ExecFourierA", "QPushButton", "Exec F.A.");
}

// Checks one row against the shared window. It only reads properties, so no row can change what a
// later row sees.
void TestBody::formControls()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, className);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);

    if (!formBody)
        formBody = std::make_unique<Body>();
    // The search goes through all descendants of the window, and exactly one may carry the name. A
    // second widget with the same name would make findChild() elsewhere ambiguous, so it fails
    // here as much as a missing one.
    const QList<QWidget *> found = formBody->findChildren<QWidget *>(object);
    QCOMPARE(found.size(), 1);
    // inherits() accepts subclasses too, so a row may name a base class such as QFrame. On failure
    // the message gives the real class.
    QVERIFY2(found.front()->inherits(className), found.front()->metaObject()->className());
    if (property.isEmpty())
        return;
    QVariant actual = found.front()->property(property);
    // An enum property such as arrowType arrives as its own type; it becomes an int here, so that
    // QCOMPARE compares two variants of the same type. A property that does not exist gives an
    // invalid variant, which cannot be converted and fails here.
    QVERIFY(actual.convert(value.userType()));
    QCOMPARE(actual, value);
}

// Checks that a window built under the Japanese translator is translated, and that one built after
// its removal is English again.
void TestBody::translation()
{
    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    // The translator must be installed before the Body is built, since the widgets take their
    // texts during construction.
    QVERIFY(QApplication::installTranslator(&translator));
    {
        Body b;
        QCOMPARE(b.windowTitle(),
            QString::fromUtf8(
                "Pellucidor "
                "\xE3\x82\xA4\xE3\x83\xA1\xE3\x83\xBC\xE3\x82\xB8\xE3\x83\xB3\xE3\x82\xB0"));
        // Only a difference from the English text is asked for here and for the batch window's
        // button, so the Japanese wording can change without touching this test.
        QVERIFY(b.findChild<QPushButton *>("BatchCtrlB")->text() != "Batch Ctrl.");
        QVERIFY(b.batchWindow()->findChild<QPushButton *>("Exec")->text() != "Exec.");
        // Japanese texts are wider than English ones; the form still fits its default size.
        QVERIFY(b.minimumSizeHint().width() <= 986 && b.minimumSizeHint().height() <= 1012);
    }
    // The Japanese window is already gone at the end of the block, so it does not see the language
    // change.
    QApplication::removeTranslator(&translator);
    Body english;
    QCOMPARE(english.windowTitle(), QString("Pellucidor Imaging"));
}

namespace {

// Every text a user reads on the windows that a main window makes (titles, buttons, labels,
// group titles, tab names, the choices of selectors, tool tips), keyed by window and by the
// widget's place in it. Those of Qt's own file dialogs are left out unless `qtDialogs`; so are
// the windows in `before` (those of other main windows).
QMap<QString, QString> windowTexts(bool qtDialogs, const QWidgetList &before)
{
    QMap<QString, QString> texts;
    // Tool windows such as the batch window have no parent and are not found below the Body, so
    // the list of all top-level windows is the starting point.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (before.contains(window))
            continue;
        const QString name = window->metaObject()->className();
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        // findChildren() leaves out the window itself; adding it in front brings in its own title
        // and tool tip.
        widgets.prepend(window);
        // Counts how often each name has occurred in this window; it starts anew for the next
        // window.
        QHash<QString, int> seen;
        for (QWidget *w : widgets) {
            QString key = name + '/' + w->objectName();
            // Numbers widgets of the same name in the order found: the first ShowZ in Analyzer
            // gets "Analyzer/ShowZ#0", a second one would get "#1". The same window code builds
            // both languages in the same order, so the keys agree. The count rises before any
            // widget is skipped, so leaving out Qt's dialogs does not shift the numbers.
            key += '#' + QString::number(seen[key]++);
            bool inQtDialog = false;
            // Climbs from the widget through its parents, because a button deep inside a file
            // dialog is recognised only by the dialog above it.
            for (QWidget *up = w; up && !inQtDialog; up = up->parentWidget())
                inQtDialog = qobject_cast<QFileDialog *>(up) != nullptr;
            if (inQtDialog && !qtDialogs)
                continue;
            // Widgets other than the window get an empty title entry, which
            // everyWindowTranslated() passes over.
            texts[key + ":title"] = w == window ? w->windowTitle() : QString();
            texts[key + ":tip"] = w->toolTip();
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                texts[key] = b->text();
            else if (auto *l = qobject_cast<QLabel *>(w))
                texts[key] = l->text();
            else if (auto *g = qobject_cast<QGroupBox *>(w))
                texts[key] = g->title();
            else if (auto *t = qobject_cast<QTabWidget *>(w)) {
                // Each tab gets its own key, ":tab0", ":tab1" and so on, as the choices of
                // selectors below get ":item0", ":item1".
                for (int i = 0; i < t->count(); ++i)
                    texts[key + ":tab" + QString::number(i)] = t->tabText(i);
            } else if (auto *c = qobject_cast<QComboBox *>(w); c && !inQtDialog) {
                // The choices offered; those of Qt's dialogs name folders.
                for (int i = 0; i < c->count(); ++i)
                    texts[key + ":item" + QString::number(i)] = c->itemText(i);
            }
        }
    }
    return texts;
}

// Texts that read the same in both languages: symbols, numbers, units, edges, crystals and the
// names of quantities and methods.
bool languageNeutral(const QString &text)
{
    // Only ASCII letters count, so an arrow or a number like "10" is neutral at once and needs no
    // place in the list.
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    // Entries are compared with the trimmed text, so padding around a label does not matter, but
    // the rest must match whole: "dE" does not excuse "dE from Std.:".
    static const QStringList same { "LCF / MLCF", "MLCF", "Y:", "dmut", "dE", "ROI", "NROI", "mut",
        "dMut", "DMut", "Mut-", "Mut+", "Victreen", "xw", "yw", "dPreE", "dPostS", "dMidx", "NES",
        "[eV]", "[ms]", "dE [eV]", "I0", "Res = mut(", "[eV])- dmut x", "K", "L1", "L2", "L3", "eV",
        "keV", "deg" };
    // A crystal's reflection: the element's symbol and the Miller indices, "Si(111)".
    static const QRegularExpression reflection(QStringLiteral("^[A-Z][a-z]?\\(\\d+\\)$"));
    // Any one of three grounds is enough: no letters, a listed text, or a crystal. "Si(111)"
    // passes by the pattern, while "Save Image" meets none and must be translated.
    return !text.contains(letter) || same.contains(text.trimmed())
        || reflection.match(text).hasMatch();
}

} // namespace

void TestBody::everyWindowTranslated_data()
{
    QTest::addColumn<QString>("window"); // class name of a top-level window
    // These names are the part of the keys before the slash, so they must be the exact class names
    // that the meta-objects report.
    for (const char *w :
        { "Body", "ImgProc", "Analyzer", "Analyzer2", "CalibCtrl", "BatchCtrl", "SaveDataCfg" })
        QTest::newRow(w) << QString(w);
}

void TestBody::readTextsInBothLanguages()
{
    // The maps are filled once for all rows of everyWindowTranslated() and labels(), since reading
    // them takes two complete main windows.
    if (!englishTexts.isEmpty())
        return;
    // Qt's own dialogs are Japanese only where Debian's Qt translations are installed.
    QTranslator qtTranslator;
    // The translation is only loaded here, not yet installed. The one answer decides for both
    // readings whether Qt's dialogs are included; with different answers the two maps would not
    // have the same keys.
    const bool qtJapanese = loadQtJapaneseTranslation(qtTranslator);
    // Taken before either window is built, so it holds the windows of the shared formBody, which
    // would otherwise be read too.
    const QWidgetList before = QApplication::topLevelWidgets();
    {
        // English is read first, while no translator is installed. The block destroys this window
        // before the Japanese one is built, so the second reading does not pick it up.
        Body b;
        englishTexts = windowTexts(qtJapanese, before);
    }
    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    QVERIFY(QApplication::installTranslator(&translator));
    if (qtJapanese)
        QVERIFY(QApplication::installTranslator(&qtTranslator));
    {
        Body b;
        japaneseTexts = windowTexts(qtJapanese, before);
    }
    // Both are taken out again so that later tests start in English. Removing the second one does
    // nothing when it was not installed.
    QApplication::removeTranslator(&translator);
    QApplication::removeTranslator(&qtTranslator);
}

// Lists the texts of one window that read the same in both languages although they contain words,
// and reports them all in one failure.
void TestBody::everyWindowTranslated()
{
    QFETCH(QString, window);
    readTextsInBothLanguages();
    const QMap<QString, QString> &english = englishTexts;
    const QMap<QString, QString> &japanese = japaneseTexts;
    QStringList untranslated;
    int windowTextCount = 0;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        // The slash matters: with "Analyzer" alone as the prefix, the keys of Analyzer2 would
        // match as well.
        if (!it.key().startsWith(window + '/'))
            continue;
        ++windowTextCount;
        // A text counts as untranslated when it is not empty, not neutral and equal under the same
        // key in both maps. If "Save Data" stayed English, the list would show Body/SaveData#0
        // "Save Data".
        if (!it.value().isEmpty() && !languageNeutral(it.value())
            && japanese.value(it.key()) == it.value())
            untranslated.append(it.key() + " \"" + it.value() + '"');
    }
    // Without this check a misspelt or renamed class would match no key and pass with an empty
    // list.
    QVERIFY2(windowTextCount > 0, qPrintable(window));
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));
}

// Fixes the exact wording of chosen texts in both languages, where everyWindowTranslated() only
// asks that they differ.
void TestBody::labels_data()
{
    QTest::addColumn<QString>("key"); // window class / object name # index
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("japanese");
    QTest::newRow("residual map") << "Analyzer/ShowZ#0"
                                  << "Residual"
                                  << "残差";
    QTest::newRow("LCF maps while running") << "Analyzer/DispOnTime#0"
                                            << "Show while running"
                                            << "逐次表示";
    QTest::newRow("element maps while running") << "Analyzer/ElemsDispOnTime#0"
                                                << "Show while running"
                                                << "逐次表示";
    // The arrow is the same in both languages, so the tool tip in the next row is what carries the
    // translated meaning.
    QTest::newRow("step left") << "ImgProc/ShiftL#0"
                               << "←"
                               << "←";
    QTest::newRow("step left, tip") << "ImgProc/ShiftL#0:tip"
                                    << "Shift X − 1"
                                    << "シフト X − 1";
    QTest::newRow("step right") << "ImgProc/ShiftR#0"
                                << "→"
                                << "→";
    QTest::newRow("step up") << "ImgProc/ShiftU#0"
                             << "↑"
                             << "↑";
    QTest::newRow("step up, tip") << "ImgProc/ShiftU#0:tip"
                                  << "Shift Y − 1"
                                  << "シフト Y − 1";
    QTest::newRow("step down") << "ImgProc/ShiftD#0"
                               << "↓"
                               << "↓";
    // The first ImgProc is the window's class and the second its object name; "#0" is the window
    // itself, as it is put in front of its children.
    QTest::newRow("processor title") << "ImgProc/ImgProc#0:title"
                                     << "Image Processor"
                                     << "画像処理";
    // The item numbers fix the order of the selector, Grey 0, Hot 1, Viridis 2, which
    // rampsChosenInEitherLanguage() relies on when it presses a key.
    QTest::newRow("grey ramp") << "Body/CBarRamp#0:item0"
                               << "Grey"
                               << "グレー";
    QTest::newRow("hot ramp") << "Body/CBarRamp#0:item1"
                              << "Hot"
                              << "ホット";
    QTest::newRow("viridis ramp") << "Body/CBarRamp#0:item2"
                                  << "Viridis"
                                  << "ビリディス";
}

void TestBody::labels()
{
    QFETCH(QString, key);
    readTextsInBothLanguages();
    // QTEST fetches the expected value from the named column itself, so only the key needs a
    // QFETCH.
    QTEST(englishTexts.value(key), "english");
    QTEST(japaneseTexts.value(key), "japanese");
}

void TestBody::rampsChosenInEitherLanguage()
{
    // The selector shows the ramps in Japanese; a script still names them in English, and the
    // selector follows it.
    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    QVERIFY(QApplication::installTranslator(&translator));
    {
        Body b;
        auto *selector = b.findChild<QComboBox *>("CBarRamp");
        // Reads the ramp from the colour bar's scale on each call, so the checks see what is in
        // effect and not just what the selector shows.
        const auto ramp = [&b] { return b.findChild<ColorBar *>("CBar")->scale()->ramp(); };
        b.execCmdSlot(CmdLine::parse("cbar_set_ramp Viridis"), false);
        QCOMPARE(ramp(), ColorScale::Ramp::Viridis);
        QCOMPARE(selector->currentText(), QStringLiteral("ビリディス"));
        // One step up from Viridis, item 2, is Hot, item 1. This checks the way from the selector
        // to the colour bar; the command above checked the other way.
        QTest::keyClick(selector, Qt::Key_Up);
        QCOMPARE(ramp(), ColorScale::Ramp::Hot);
        // The Japanese name is on the selector but is not a command word: the ramp stays Hot and
        // the log gets an error.
        b.execCmdSlot(CmdLine::parse("cbar_set_ramp グレー"), false);
        QCOMPARE(ramp(), ColorScale::Ramp::Hot);
        QVERIFY(batchLog(b).startsWith("Err: "));
    }
    QApplication::removeTranslator(&translator);
}

// Each row gives a command line, whether it stands inside a comment block, and what must come out:
// the number sent with finishBatchExec, the log text and the captured messages.
void TestBody::executor_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("inRem");
    QTest::addColumn<int>("completion");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("messages");

    // The expected number differs from command to command, 44 here and 4 in the next row, while
    // the three rows where nothing is carried out expect 126.
    QTest::newRow("known command finishes at once with its id")
        << "seek_image 3" << false << 44 << "" << QStringList {};
    QTest::newRow("command words are case-free")
        << "LOAD_I1_FILES add" << false << 4 << "" << QStringList {};
    QTest::newRow("inside a comment block nothing runs")
        << "clear_I1_files" << true << 126 << "" << QStringList {};
    QTest::newRow("text and line disagree: keyword")
        << ":echo#x" << false << 126 << "" << QStringList {};
    // An unknown word is reported twice: in the log with a line end, and as a message without one.
    // The line still finishes, so a script would not be left waiting.
    QTest::newRow("text and line disagree: unknown word")
        << "seek_imagex#y" << false << 126 << "Err: seek_imagex\n"
        << QStringList { "Err: seek_imagex" };
}

// Calls the slot directly, without the interpreter, so the result of one line can be checked
// without waiting for another thread.
void TestBody::executor()
{
    QFETCH(QString, line);
    QFETCH(bool, inRem);
    QFETCH(int, completion);
    QFETCH(QString, log);
    QFETCH(QStringList, messages);

    Body b;
    // The spies must exist before the command runs, because the signal comes during the call and
    // would be missed otherwise.
    QSignalSpy finished(&b, &Body::finishBatchExec);
    QSignalSpy finishing(&b, &Body::finishing);
    MessageCapture capture;
    b.execCmdSlot(CmdLine::parse(line), inRem);
    // Exactly one completion is required, and it must be there as soon as the slot returns; the
    // number is the signal's first argument.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), completion);
    QCOMPARE(finishing.count(), 0);
    QCOMPARE(batchLog(b), log);
    QCOMPARE(capture.messages(), messages);
}

// Quit is the exception to the one completion per line that executor() checks: it emits finishing
// once and finishBatchExec not at all.
void TestBody::quitFinishesNothing()
{
    Body b;
    QSignalSpy finished(&b, &Body::finishBatchExec);
    QSignalSpy finishing(&b, &Body::finishing);
    b.execCmdSlot(CmdLine::parse("Quit"), false);
    QCOMPARE(finishing.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void TestBody::configurationScriptRunsAtStart()
{
    // The configuration's "batch" lines reach the interpreter as one script; commands come
    // back to the window through the queued connection and the log shows them.
    globalParams().addEntry("batch", ":echo", " :echo from-config", "");
    // Entries are added before the Body is built, since the script is started along with the
    // window.
    globalParams().addEntry("batch", "seek_image", " seek_image 2", "");
    MessageCapture capture;
    Body b;
    // Runs the event loop while it waits, which the queued commands need to arrive. The line
    // "seek_image : 2" belongs to running from a script: given straight to the slot in executor(),
    // the same command leaves the log empty.
    QTRY_COMPARE(batchLog(b), QString("echo from-config\nseek_image : 2\n"));
    // Waits for the interpreter to stop, so the window is not destroyed while the script is still
    // running.
    QTRY_VERIFY(!b.batchInterpreter()->isRunning());
    QVERIFY(capture.messages().contains("echo from-config"));
}

void TestBody::windowsFitASmallScreen_data()
{
    QTest::addColumn<bool>("japanese"); // Japanese texts are wider and taller
    QTest::newRow("English") << false;
    QTest::newRow("Japanese") << true;
}

// Shows every window of a Body and compares the least size it needs with a small screen. The size
// is assumed, so the result does not depend on the screen the test runs on.
void TestBody::windowsFitASmallScreen()
{
    QFETCH(bool, japanese);
    // A 1366 x 768 screen less a panel: 1366 x 700 for a window and its frame.
    const QSize screen = QSize(1366, 700).shrunkBy(WindowKeeper::assumedFrame());
    QTranslator translator;
    QTranslator qtTranslator;
    if (japanese) {
        QVERIFY(loadJapaneseTranslation(translator));
        QVERIFY(QApplication::installTranslator(&translator));
        // Qt's own translation is optional: where it is not installed, its dialogs are measured
        // with English texts.
        if (loadQtJapaneseTranslation(qtTranslator))
            QVERIFY(QApplication::installTranslator(&qtTranslator));
    }
    const QWidgetList before = QApplication::topLevelWidgets(); // other tests' windows
    QStringList tooLarge;
    int windows = 0;
    {
        Body b;
        QWidgetList shown;
        // Only real windows and dialogs are kept; popups and tool tips are top-level widgets too
        // but have other window types.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!before.contains(w)
                && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                shown.append(w);
        }
        // Layouts settle when a window is shown: a window never shown may still report the
        // sizes of its texts before the translation.
        for (QWidget *w : shown)
            w->show();
        for (QWidget *w : shown) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            // The main window opens at its own size shrunk to the screen, never below its
            // minimum; a tool window or a dialog opens at its size hint.
            QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
            // The main window may shrink to its minimum, so only that has to fit. For the others
            // the larger of minimum and size hint counts in each direction: a minimum of 300 x 500
            // and a hint of 400 x 450 give 400 x 500.
            if (w != &b)
                least = least.expandedTo(w->sizeHint());
            // Either direction is enough to fail. The windows are collected instead of stopping at
            // the first, so one run names them all with their sizes.
            if (least.width() > screen.width() || least.height() > screen.height())
                tooLarge.append(QStringLiteral("%1 \"%2\": %3 x %4")
                                    .arg(w->metaObject()->className(), w->windowTitle())
                                    .arg(least.width())
                                    .arg(least.height()));
            ++windows;
        }
    }
    QApplication::removeTranslator(&translator);
    QApplication::removeTranslator(&qtTranslator);
    // Checked only after the translators are removed, so a window that is too large does not leave
    // the following tests in Japanese.
    QVERIFY2(tooLarge.isEmpty(), qPrintable(tooLarge.join('\n')));
    // The main window, the tool windows and their file dialogs.
    QVERIFY(windows > 20);
}

// Opens the tool windows through their buttons, as a user does, and checks that the keeper puts
// them wholly on the screen.
void TestBody::windowsOpenBesideTheMainWindow()
{
    const QWidgetList earlier = QApplication::topLevelWidgets(); // other tests' windows
    Body b;
    // Placing is switched on before show(), so that the main window is already placed when its
    // position is compared.
    b.windowKeeper()->setPlacing(true);
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The main window at the screen's top left, so that the tools find room right of it.
    QCOMPARE(b.geometry().topLeft(), screen.topLeft() + QPoint(4, 28));
    // geometry() leaves out the frame, so the same assumed margins are added to each window before
    // it is compared with the screen.
    const QMargins frame = WindowKeeper::assumedFrame();
    for (const char *button :
        { "ShowSpectrumPane", "OpenCalibCtrl", "BatchCtrlB", "SaveDataCfgB", "ShowImgProc" }) {
        QTest::mouseClick(b.findChild<QPushButton *>(button), Qt::LeftButton);
    }
    int tools = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Dialogs are passed over, which covers the file dialogs, and so are tool windows that are
        // not open.
        if (w == &b || earlier.contains(w) || !w->isVisible() || qobject_cast<QDialog *>(w))
            continue;
        const QRect outside = w->geometry() + frame;
        // A window whose minimum plus frame exceeds the screen cannot lie inside it. It is excused
        // from the position check but still counted below.
        const bool fits
            = w->minimumSizeHint().width() + frame.left() + frame.right() <= screen.width()
            && w->minimumSizeHint().height() + frame.top() + frame.bottom() <= screen.height();
        if (fits)
            QVERIFY2(screen.contains(outside), qPrintable(w->windowTitle()));
        ++tools;
    }
    QCOMPARE(tools, 5); // the spectrum window has been open since the start
}

// Rows name the window by its title and the button by object names, so a change of either has to
// be followed here.
void TestBody::fileDialogsAreModal_data()
{
    QTest::addColumn<QString>("window"); // its title
    QTest::addColumn<QString>("button"); // a path of object names in it
    const auto row = [](const char *window, const char *button) {
        QTest::addRow("%s: %s", window, button) << window << button;
    };
    // A path is needed where the last name alone is not enough: "Select" is found below
    // SelectI1Files and also below TotalI0ofI1XAFS.
    row("Pellucidor Imaging", "SelectI1Files/Select");
    row("Pellucidor Imaging", "SelectDark");
    row("Pellucidor Imaging", "TotalI0ofI1XAFS/Select");
    row("Pellucidor Imaging", "SaveImage");
    row("Pellucidor Imaging", "SaveData");
    row("Pellucidor Imaging", "SaveEachSpectrum");
    row("Analyzer", "SelMap1");
    row("Analyzer", "SelMap2");
    row("Calibration", "LoadMap");
    row("Calibration", "SaveMap");
    row("BatchCtrl", "Load");
    row("BatchCtrl", "Save");
    row("Spectrum at the position", "Save");
    row("BG File", "Select");
}

// Opens each file dialog by its button and checks that it blocks the window it belongs to, then
// closes it.
void TestBody::fileDialogsAreModal()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    const QWidgetList before = QApplication::topLevelWidgets(); // other tests' windows
    Body b;
    QWidget *owner = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // File dialogs are left out of the search, so one that has the same title as a window is
        // not taken for the owner.
        if (!before.contains(w) && !qobject_cast<QFileDialog *>(w) && w->windowTitle() == window)
            owner = w;
    }
    QVERIFY(owner);
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner));
    QObject *at = owner;
    // Goes down one name at a time, each looked up inside the widget found before. A name that is
    // not found makes the rest null, and the check of opener then fails instead of a null being
    // used.
    for (const QString &name : button.split('/'))
        at = at ? at->findChild<QObject *>(name) : nullptr;
    auto *opener = qobject_cast<QAbstractButton *>(at);
    QVERIFY(opener);
    // click() returns only after the button's slots have run, so the dialog must open without
    // blocking; one run with exec() would hold the test here.
    opener->click();
    // A file dialog left open stays in front of the window it was opened from, which cannot
    // be used past it.
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Window modality blocks the owner and the windows above it, while the other tool windows stay
    // usable. It depends on the right parent, which the next check covers.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(dialog->parentWidget() && dialog->parentWidget()->window() == owner);
    QVERIFY(QGuiApplication::modalWindow() == dialog->windowHandle());
    // Closed before the Body goes, and the check after it makes sure that no modal window stays
    // behind to block the next row.
    dialog->reject();
    QVERIFY(!QApplication::activeModalWidget());
}

// Writes places and a check box to a file with one window, reads the file with a new object, and
// then applies it to a second window.
void TestBody::rememberedWindows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("remembered.ini");
    QRect batchPlace;
    {
        // Declared before the Body, so it is destroyed after it: the keeper is given its address
        // and must not outlive it.
        RememberedSettings remembered(path);
        Body b;
        b.windowKeeper()->setPlacing(true);
        b.windowKeeper()->remember(&remembered);
        b.show();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        b.batchWindow()->show();
        b.batchWindow()->setGeometry(60, 70, 420, 300);
        // Read back instead of assumed to be 420 x 300, since the window's minimum size or the
        // window system may have changed it.
        batchPlace = b.batchWindow()->geometry();
        b.findChild<QCheckBox *>("KeepAspect")->setChecked(true);
        b.close();
        // Recorded after close() but while the Body and its tool windows still exist, and before
        // save() writes the file.
        b.windowKeeper()->record();
        QVERIFY(remembered.save());
    }
    // A new object on the same path, so the values below can come only from the file.
    RememberedSettings again(path);
    QRect read;
    QVERIFY(again.windowGeometry("Batch", &read));
    QCOMPARE(read, batchPlace);
    QVERIFY(again.windowGeometry("Main", &read));
    QVERIFY(!again.windowGeometry("Calibration", &read)); // never shown: nothing to remember
    // The default passed is false, so true proves that the flag was stored.
    QVERIFY(again.flag("KeepAspect", false));

    Body b;
    // A new window starts unchecked, so the change after remember() comes from the file. It takes
    // effect at once, before the window is shown.
    QVERIFY(!b.findChild<QCheckBox *>("KeepAspect")->isChecked());
    b.windowKeeper()->setPlacing(true);
    b.windowKeeper()->remember(&again);
    QVERIFY(b.findChild<QCheckBox *>("KeepAspect")->isChecked());
    b.show();
    b.batchWindow()->show();
    // Compared after show(), because that is when a place given by the window system could replace
    // the remembered one.
    QCOMPARE(b.batchWindow()->geometry(), batchPlace);
}

void TestBody::cleanupTestCase()
{
    // Destroys the shared window at the end of the run, while the QApplication that its widgets
    // need still exists.
    formBody.reset();
}

// Makes the QApplication that widgets need and runs the slots. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestBody)
#include "tst_body.moc"
