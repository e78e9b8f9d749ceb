// SPDX-License-Identifier: GPL-3.0-or-later
// One stack's data-file panel, its additional setup and its image file dialog.
#include "acquisition/EOFSetup.h"
#include "acquisition/ErrPoints.h"
#include "acquisition/SelectDataFiles.h"
#include "acquisition/SelectDataFilesAdditionalSetup.h"
#include "acquisition/SelectImgDialog.h"
#include "app/Settings.h"
#include "app/Translation.h"

#include "common/MessageCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Compared character for character with the tooltips of the exposure field, its label and its unit
// in windowsAndDialog(), and translation() requires the Japanese tooltip to differ from it. An
// edit here has to go together with the same edit in the panel.
const QString expTimeTip
    = QStringLiteral("<html><head/><body><p>The exporsure eime is used when "
                     "the time is not recorded in image file.</p></body></html>");
// The two style sheets setExpTimeMS() is expected to leave on the field: white for ok, pink for
// not ok. They are compared as plain strings, so blanks and the closing semicolon count.
const QString white = QStringLiteral("background-color: rgb(255, 255, 255);");
const QString pink = QStringLiteral("background-color: rgb(255, 192, 192);");

// Clicks a check box or radio button on its indicator, where a user's click toggles it.
void clickIndicator(QAbstractButton *b)
{
    // The style computes the indicator's rectangle from this option, so it has to carry the
    // button's own size and state. A click in the middle of the widget could miss: a layout may
    // stretch the button well beyond its text, and Qt ignores clicks out there.
    QStyleOptionButton opt;
    opt.initFrom(b);
    const bool isCheckBox = qobject_cast<QCheckBox *>(b) != nullptr;
    const QRect r = b->style()->subElementRect(
        isCheckBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, b);
    // The rectangle is in the button's own coordinates, which is what mouseClick() takes. The
    // callers show the window first, so that the layout has given the button its real size.
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, r.center());
}

// Copies the points into a list that QCOMPARE can hold against a braced list of points. The
// comparison is by position, so a changed order or a repeated point fails as well.
QList<QPoint> pointsOf(const ErrPoints &e)
{
    return QList<QPoint>(e.points().cbegin(), e.points().cend());
}

} // namespace

// Drives one SelectDataFiles panel through its public slots, its signals and simulated input, then
// reads the result back from child widgets found by object name. The framework calls init() and
// cleanup() around each test function and each data row, so no row sees the entries, switches or
// texts of another; only the temporary directory and the application settings outlive a row.
// Functions ending in _data fill the table for the function of the same name without that ending.
// Object names are therefore part of what is tested: renaming a widget breaks the lookup.
class TestSelectDataFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void defaults_data();
    void defaults();
    void windowsAndDialog();
    void buttonsShowWindows();
    void title();
    void integerFields_data();
    void integerFields();
    void integerSetters();

    void energyOf();
    void browsing_data();
    void browsing();
    void newImageSelected();
    void clearing();

    void expTime_data();
    void expTime();
    void engSetters_data();
    void engSetters();
    void sourceAndSpacing();
    void engByRef();

    void filesSelected();
    void darkArea_data();
    void darkArea();
    void darkAreaButtons();

    void errPsDefinition();
    void errPsDefFailure();
    void useErrPsWithoutFile();
    void errPsConfiguration_data();
    void errPsConfiguration();

    void ownership();
    void translation();

private:
    // Looks in the panel first and then in the additional setup window, which has no parent and so
    // is not reached from the panel. Controls of the energy setup are not covered; tests ask
    // eofSetup() for those.
    QObject *control(const QString &name) const;
    template<class T>
    T *find(const char *name) const
    {
        // The cast gives null both for a missing name and for a widget of another type. Most
        // callers use the pointer unchecked, so the warning is what names the culprit before the
        // test goes down.
        T *w = qobject_cast<T *>(control(QString::fromLatin1(name)));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }
    // Returns the full path of the written file, or a null string if it could not be opened.
    QString writeFixture(const QString &name, const QByteArray &content) const;
    void addEntries(int n);

    // Shared by the whole run and removed with the test object. Files written by one test stay for
    // the next ones, so a test that needs a missing file must pick a name no fixture uses.
    QTemporaryDir dir;
    // Copy of the global parameters as they stood before the first test; cleanup() puts it back.
    ParamList savedParams;
    // The panel under test, built anew by init(). A test may reset or replace it, as ownership()
    // and translation() do, because cleanup() accepts an empty pointer.
    std::unique_ptr<SelectDataFiles> panel;
};

void TestSelectDataFiles::initTestCase()
{
    QVERIFY(dir.isValid());
    // Has to be set before a panel is built: windowsAndDialog() expects the image file dialog to
    // open in this directory.
    settings().DataRoot = dir.path();
    savedParams = globalParams();
}

void TestSelectDataFiles::init()
{
    // The capture ends with this function, so messages during the test itself are not swallowed.
    MessageCapture quiet; // the missing "ErrPoints" entry is reported at construction
    panel = std::make_unique<SelectDataFiles>();
}

void TestSelectDataFiles::cleanup()
{
    panel.reset();
    // Drops the entry errPsConfiguration() adds. Without this its "absent" row would still find
    // the file name set by the row before.
    globalParams() = savedParams;
}

QObject *TestSelectDataFiles::control(const QString &name) const
{
    // findChild() searches the whole tree below the panel, so it does not matter how deeply a
    // layout nests the control.
    if (QObject *o = panel->findChild<QObject *>(name))
        return o;
    return panel->additionalSetup()->findChild<QObject *>(name);
}

QString TestSelectDataFiles::writeFixture(const QString &name, const QByteArray &content) const
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Truncation lets a test write a name that is already there, as errPsConfiguration() does with
    // each readable row.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    // The file object is destroyed on return, which flushes and closes it, so the caller can hand
    // the path to a reader at once.
    return path;
}

void TestSelectDataFiles::addEntries(int n)
{
    // energyOf() is used for its side effect: besides returning an energy it appends an entry to
    // the selector. With n = 3 the entries are f0.tif, f1.tif and f2.tif, and the first one
    // becomes current by itself.
    for (int i = 0; i < n; ++i)
        panel->energyOf(QStringLiteral("f%1.tif").arg(i), i);
}

void TestSelectDataFiles::defaults_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("text");
    // Counts for buttons only; the rows for labels and line edits carry false as a filler that
    // defaults() does not look at.
    QTest::addColumn<bool>("checked");

    QTest::newRow("Count") << "Count"
                           << "0" << false;
    QTest::newRow("Select") << "Select"
                            << "Data Select" << false;
    // The one button that starts checked: a fresh panel replaces the loaded files unless the user
    // switches to "Add".
    QTest::newRow("LoadNewFiles") << "LoadNewFiles"
                                  << "New" << true;
    QTest::newRow("AddFiles") << "AddFiles"
                              << "Add" << false;
    QTest::newRow("CutFirst") << "CutFirst"
                              << "0" << false;
    QTest::newRow("CutFirstLabel") << "CutFirstLabel"
                                   << "Cut F." << false;
    QTest::newRow("CutLast") << "CutLast"
                             << "0" << false;
    QTest::newRow("CutLastLabel") << "CutLastLabel"
                                  << "Cut L." << false;
    QTest::newRow("Skip") << "Skip"
                          << "1" << false;
    QTest::newRow("SkipLabel") << "SkipLabel"
                               << "Skip" << false;
    QTest::newRow("ExpTime") << "ExpTime"
                             << "50" << false;
    QTest::newRow("ExpTimeLabel") << "ExpTimeLabel"
                                  << "Exp." << false;
    QTest::newRow("ExpTimeUnit") << "ExpTimeUnit"
                                 << "[ms]" << false;
    QTest::newRow("EngOfFilesSetup") << "EngOfFilesSetup"
                                     << "Setup" << false;
    QTest::newRow("AdditionalSetup") << "AdditionalSetup"
                                     << "Add. Setup" << false;
    QTest::newRow("Clear") << "Clear"
                           << "Clear" << false;

    QTest::newRow("SetDA") << "SetDA"
                           << "Set Dark Area" << false;
    QTest::newRow("ClearDA") << "ClearDA"
                             << "CLR" << false;
    QTest::newRow("DarkAreaLabel") << "DarkAreaLabel"
                                   << "Dark Area:" << false;
    // The placeholder stands until darkArea() is called with a rectangle.
    QTest::newRow("DarkArea") << "DarkArea"
                              << "(-,-)-(-,-)" << false;
    QTest::newRow("ShowLatest") << "ShowLatest"
                                << "Show Latest Image on Load" << false;
    // The two blanks before 'Live' belong to the expected text.
    QTest::newRow("IgnoreLiveFiles") << "IgnoreLiveFiles"
                                     << "Ignore  'Live' file" << false;
    QTest::newRow("SelectErrPsDef") << "SelectErrPsDef"
                                    << "Select Err. Ps. Def." << false;
    QTest::newRow("UseErrPs") << "UseErrPs"
                              << "Use Err Points Mask" << false;
    // Empty because init() builds the panel without a readable error point file;
    // errPsConfiguration() covers the case where one is configured.
    QTest::newRow("ErrPsFile") << "ErrPsFile"
                               << "" << false;
}

void TestSelectDataFiles::defaults()
{
    QFETCH(QString, object);
    QFETCH(QString, text);
    QFETCH(bool, checked);

    QObject *o = control(object);
    QVERIFY(o);
    // The widget's class decides what is compared, so a row need not name it. Anything that is
    // neither line edit nor label has to be a button, or the test fails.
    if (auto *e = qobject_cast<QLineEdit *>(o)) {
        QCOMPARE(e->text(), text);
        // The exposure field has no colour of its own at first; white or pink comes with the first
        // setExpTimeMS().
        QCOMPARE(e->styleSheet(), QString());
    } else if (auto *l = qobject_cast<QLabel *>(o)) {
        QCOMPARE(l->text(), text);
    } else {
        auto *b = qobject_cast<QAbstractButton *>(o);
        QVERIFY(b);
        QCOMPARE(b->text(), text);
        QCOMPARE(b->isChecked(), checked);
    }
}

void TestSelectDataFiles::windowsAndDialog()
{
    auto *selected = find<QComboBox>("Selected");
    QVERIFY(selected);
    QCOMPARE(selected->count(), 0);
    QCOMPARE(panel->count(), 0);
    // An empty combo box has no current entry, which Qt reports as -1. Users of currentIndex()
    // have to expect that value.
    QCOMPARE(panel->currentIndex(), -1);
    QCOMPARE(panel->cutFirst(), 0);
    QCOMPARE(panel->cutLast(), 0);
    QCOMPARE(panel->skip(), 1);
    QVERIFY(!panel->ignoreLive());
    QVERIFY(!panel->showLatest());
    QVERIFY(panel->errPoints().points().isEmpty());
    QVERIFY(!panel->errPoints().enabled());
    // Compares addresses: the panel must hand out the additional setup's own list, not a copy.
    // Otherwise points read in that window would not reach whoever asks the panel.
    QVERIFY(&panel->errPoints() == &panel->additionalSetup()->errPoints());

    for (const char *name : { "ExpTime", "ExpTimeLabel", "ExpTimeUnit" })
        QCOMPARE(find<QWidget>(name)->toolTip(), expTimeTip);

    QCOMPARE(panel->additionalSetup()->windowTitle(),
        QStringLiteral("Select Data Files Additional Setup"));
    const QList<QWidget *> windows { panel->eofSetup(), panel->additionalSetup() };
    for (QWidget *w : windows) {
        // Without a parent Qt does not delete these windows along with the panel, so the panel has
        // to do it; ownership() checks that it does.
        QVERIFY(w->parent() == nullptr);
        QVERIFY(w->isWindow());
        QVERIFY(!w->isVisible());
    }
    // The file dialogs are windows of their own, modal to the window they are opened from, so
    // that they stay in front of it.
    const QList<QPair<QWidget *, QWidget *>> dialogs {
        { panel->fileDialog(), panel.get() },
        { panel->additionalSetup()->errPsDefDialog(), panel->additionalSetup() },
        { panel->eofSetup()->findChild<QFileDialog *>(), panel->eofSetup() },
    };
    // A dialog with a parent is still a window of its own, so both are checked. Window modality
    // blocks the owner and the windows above it, not the rest of the application.
    for (const auto &[dialog, owner] : dialogs) {
        QVERIFY(dialog);
        QVERIFY(dialog->parentWidget() == owner);
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(!dialog->isVisible());
    }

    SelectImgDialog *d = panel->fileDialog();
    QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(d->fileMode(), QFileDialog::ExistingFiles);
    // Both sides pass through QDir, so a difference in how the same directory is written does not
    // fail the test.
    QCOMPARE(d->directory().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(d->nameFilters(),
        (QStringList { "KMBX Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)",
            "HDF5 Files (*.h5 *.hdf5 *.nxs)", "Any Files (* *.*)" }));

    QFileDialog *e = panel->additionalSetup()->errPsDefDialog();
    QVERIFY(e);
    QVERIFY(e->testOption(QFileDialog::DontUseNativeDialog));
    // One definition file at a time, whereas the image dialog above takes several.
    QCOMPARE(e->fileMode(), QFileDialog::ExistingFile);
    // No filters of the application's own are expected. One entry is allowed because Qt may report
    // its default filter here.
    QVERIFY(e->nameFilters().size() <= 1);
}

void TestSelectDataFiles::buttonsShowWindows()
{
    panel->show();
    QTest::mouseClick(find<QPushButton>("Select"), Qt::LeftButton);
    QVERIFY(panel->fileDialog()->isVisible());
    QVERIFY(panel->fileDialog()->isModal());
    // Modal to the panel's window: the window cannot be clicked past it.
    QCOMPARE(QApplication::activeModalWidget(), panel->fileDialog());
    // Checks the same modality one level down: Qt tracks modal widgets and modal native windows
    // separately, and input is blocked by the latter.
    QVERIFY(QGuiApplication::modalWindow() == panel->fileDialog()->windowHandle());
    // Must be closed before the next click, since the dialog is modal to the panel and would keep
    // the click on "EngOfFilesSetup" from arriving.
    panel->fileDialog()->reject();
    QTest::mouseClick(find<QPushButton>("EngOfFilesSetup"), Qt::LeftButton);
    QVERIFY(panel->eofSetup()->isVisible());
    QTest::mouseClick(find<QPushButton>("AdditionalSetup"), Qt::LeftButton);
    QVERIFY(panel->additionalSetup()->isVisible());
    // This button belongs to the additional setup, which the click before has just opened.
    QTest::mouseClick(find<QPushButton>("SelectErrPsDef"), Qt::LeftButton);
    QVERIFY(panel->additionalSetup()->errPsDefDialog()->isVisible());

    // Showing an open dialog again keeps it open and modal.
    panel->fileDialog()->show();
    panel->fileDialog()->show();
    QVERIFY(panel->fileDialog()->isVisible());
    QCOMPARE(panel->fileDialog()->windowModality(), Qt::WindowModal);
}

void TestSelectDataFiles::title()
{
    // One call names four places: the select button, the panel, the image dialog and the energy
    // setup. The additional setup is left out and keeps its fixed title, as the last check shows.
    panel->setTitle(QStringLiteral("I1 Data"));
    QCOMPARE(find<QPushButton>("Select")->text(), QStringLiteral("I1 Data"));
    QCOMPARE(panel->windowTitle(), QStringLiteral("I1 Data"));
    QCOMPARE(panel->fileDialog()->windowTitle(), QStringLiteral("I1 Data"));
    QCOMPARE(panel->eofSetup()->windowTitle(), QStringLiteral("I1 Data"));
    QCOMPARE(panel->additionalSetup()->windowTitle(),
        QStringLiteral("Select Data Files Additional Setup"));
}

void TestSelectDataFiles::integerFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("number") << "3" << 3;
    // Surrounding blanks are tolerated, while text that is not a plain decimal integer as a whole
    // reads as 0. "2.5" therefore gives 0 and not 2, and "0x10" gives neither 16 nor an error.
    QTest::newRow("blanks around") << " 4 " << 4;
    QTest::newRow("negative") << "-2" << -2;
    QTest::newRow("fraction") << "2.5" << 0;
    QTest::newRow("exponent") << "1e2" << 0;
    QTest::newRow("hexadecimal") << "0x10" << 0;
    QTest::newRow("word") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    // Beyond the range of int, whose largest value is 2147483647. The result is 0, neither clamped
    // nor wrapped.
    QTest::newRow("too large") << "99999999999" << 0;
}

void TestSelectDataFiles::integerFields()
{
    QFETCH(QString, text);
    QFETCH(int, value);

    // The same texts go through all three fields, so Skip also reads as 0 for bad input, not as
    // its default 1. Code that uses skip() as a step has to deal with 0 and with negative values.
    for (const char *name : { "CutFirst", "CutLast", "Skip" }) {
        QLineEdit *e = find<QLineEdit>(name);
        // The fields start with "0" or "1". Typing "3" into Skip without clearing it would leave
        // "13" or "31", depending on the cursor.
        e->clear();
        // Typed key by key, unlike setText(), so that a validator or input mask on the field would
        // take effect here.
        QTest::keyClicks(e, text);
    }
    QCOMPARE(panel->cutFirst(), value);
    QCOMPARE(panel->cutLast(), value);
    QCOMPARE(panel->skip(), value);
}

void TestSelectDataFiles::integerSetters()
{
    panel->setSkip(3);
    // The setters do not clamp: a negative count is shown and read back as it was given.
    panel->setCutF(-1);
    panel->setCutL(12);
    QCOMPARE(find<QLineEdit>("Skip")->text(), QStringLiteral("3"));
    QCOMPARE(find<QLineEdit>("CutFirst")->text(), QStringLiteral("-1"));
    QCOMPARE(find<QLineEdit>("CutLast")->text(), QStringLiteral("12"));
    QCOMPARE(panel->skip(), 3);
    QCOMPARE(panel->cutFirst(), -1);
    QCOMPARE(panel->cutLast(), 12);
}

void TestSelectDataFiles::energyOf()
{
    auto *countLabel = find<QLabel>("Count");
    const QString scan = dir.filePath(QStringLiteral("sample_08979_5000.tif"));
    // The energy is taken from the digits in the name: 08979 and 5000 are read as 8979.5000. The
    // number 4 is not used while the name yields an energy.
    QCOMPARE(panel->energyOf(scan, 4), 8979.5);
    QCOMPARE(countLabel->text(), QStringLiteral("1"));
    // This name holds no number, so the second argument is returned as the energy.
    QCOMPARE(panel->energyOf(QStringLiteral("dark.tif"), 7), 7.0);
    QCOMPARE(countLabel->text(), QStringLiteral("2"));

    QCOMPARE(panel->count(), 2);
    QCOMPARE(panel->fileNameAt(0), scan);
    QCOMPARE(panel->fileNameAt(1), QStringLiteral("dark.tif"));
    QCOMPARE(panel->energyAt(0), 8979.5);
    QCOMPARE(panel->energyAt(1), 7.0);
    auto *selected = find<QComboBox>("Selected");
    // The selector stores the energy with the entry as a double, not as text, so it comes back
    // without loss of digits.
    QCOMPARE(selected->itemData(0).userType(), int(QMetaType::Double));
    // Valid indexes are 0 and 1 here. Past the end the energy is 0.0, which cannot be told from a
    // real 0, and the name for a bad index is empty.
    QCOMPARE(panel->energyAt(2), 0.0);
    QVERIFY(panel->fileNameAt(-1).isEmpty());

    // The energy comes from the energy-of-files setup as it stands at the call.
    panel->setEngByNameFactor(2);
    // 8979.5 times the factor 2 gives 17959. The same path is appended a second time: repeated
    // names are not merged, and the count goes to 3.
    QCOMPARE(panel->energyOf(scan, 4), 17959.0);
    QCOMPARE(countLabel->text(), QStringLiteral("3"));
}

void TestSelectDataFiles::browsing_data()
{
    QTest::addColumn<int>("entries");
    // Index made current before the call; -1 stands for an empty selector.
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("call");
    // Name of the slot to call. The next column is its argument, which prev and next do not take.
    QTest::addColumn<int>("arg");
    QTest::addColumn<int>("expected");

    // An index outside 0 to count - 1 leaves the current entry alone instead of clearing the
    // selection. Likewise prev on the first and next on the last entry stay put and do not wrap
    // around.
    QTest::newRow("select -1") << 3 << 1 << "select" << -1 << 1;
    QTest::newRow("select count") << 3 << 1 << "select" << 3 << 1;
    QTest::newRow("select last") << 3 << 0 << "select" << 2 << 2;
    QTest::newRow("select first") << 3 << 2 << "select" << 0 << 0;
    QTest::newRow("prev on first") << 3 << 0 << "prev" << 0 << 0;
    QTest::newRow("prev") << 3 << 2 << "prev" << 0 << 1;
    QTest::newRow("next on last") << 3 << 2 << "next" << 0 << 2;
    QTest::newRow("next") << 3 << 0 << "next" << 0 << 1;
    QTest::newRow("empty, select 0") << 0 << -1 << "select" << 0 << -1;
    QTest::newRow("empty, prev") << 0 << -1 << "prev" << 0 << -1;
    QTest::newRow("empty, next") << 0 << -1 << "next" << 0 << -1;
}

void TestSelectDataFiles::browsing()
{
    QFETCH(int, entries);
    QFETCH(int, start);
    QFETCH(QString, call);
    QFETCH(int, arg);
    QFETCH(int, expected);

    addEntries(entries);
    auto *selected = find<QComboBox>("Selected");
    // Set before the spy exists, so this move is not counted below.
    selected->setCurrentIndex(start);
    // QOverload picks the signal's int form, which keeps the line valid where the combo box also
    // has a form that carries the text.
    QSignalSpy moved(selected, QOverload<int>::of(&QComboBox::currentIndexChanged));

    // By name, as the batch executor and the main window reach them.
    const QByteArray slot = call.toLatin1();
    // The call is matched at run time against the slot's name and argument types. A renamed slot
    // would still compile, and only the false returned here would show it.
    if (call == QLatin1String("select"))
        QVERIFY(QMetaObject::invokeMethod(panel.get(), slot.constData(), Q_ARG(int, arg)));
    else
        QVERIFY(QMetaObject::invokeMethod(panel.get(), slot.constData()));

    QCOMPARE(panel->currentIndex(), expected);
    // One move gives one signal and a refused move gives none. For "next on last" the index goes
    // from 2 to 2, so the count is 0.
    QCOMPARE(moved.count(), expected == start ? 0 : 1);
}

void TestSelectDataFiles::newImageSelected()
{
    addEntries(3);
    panel->additionalSetup()->show();
    QSignalSpy shown(panel.get(), &SelectDataFiles::currentIndexChanged);

    // These steps move the selector from 0 to 2, then to 1 and back to 0. The selector signals
    // each move, but the panel passes nothing on while "Show Latest" is off.
    panel->select(2);
    find<QComboBox>("Selected")->setCurrentIndex(1);
    panel->prev();
    QCOMPARE(shown.count(), 0);

    clickIndicator(find<QCheckBox>("ShowLatest"));
    QVERIFY(panel->showLatest());
    QCOMPARE(shown.count(), 0); // switching on shows nothing by itself
    // Starting from index 0 this gives 2, 1 and 2. The second next() finds no further entry and
    // adds nothing, hence three signals for four calls.
    panel->select(2);
    find<QComboBox>("Selected")->setCurrentIndex(1);
    panel->next();
    panel->next(); // already on the last entry
    QCOMPARE(shown.count(), 3);
    QCOMPARE(shown.at(0).at(0).toInt(), 2);
    QCOMPARE(shown.at(1).at(0).toInt(), 1);
    QCOMPARE(shown.at(2).at(0).toInt(), 2);

    // An entry added by a loaded frame selects itself in an empty selector.
    panel->clearFiles();
    // Emptying the selector is passed on too, with index -1. A receiver must not use the value as
    // an index without checking it.
    QCOMPARE(shown.takeLast().at(0).toInt(), -1);
    panel->energyOf(QStringLiteral("a.tif"), 0);
    // takeLast() removes the signal from the spy as it reads it, so this is the one caused by
    // a.tif and not the -1 from before.
    QCOMPARE(shown.takeLast().at(0).toInt(), 0);

    panel->setShowLatest(false);
    QVERIFY(!find<QCheckBox>("ShowLatest")->isChecked());
    shown.clear();
    // The second entry does not select itself: the current index is still 0 here, and the next()
    // that follows is what takes it to 1.
    panel->energyOf(QStringLiteral("b.tif"), 1);
    panel->next();
    QCOMPARE(panel->currentIndex(), 1);
    QCOMPARE(shown.count(), 0);
}

void TestSelectDataFiles::clearing()
{
    addEntries(2);
    panel->show();
    // clear is a signal of the panel; clearFiles() is the function that empties the selector.
    QSignalSpy cleared(panel.get(), &SelectDataFiles::clear);
    QTest::mouseClick(find<QPushButton>("Clear"), Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    // The button only asks: the main window empties the stack and then the selector.
    QCOMPARE(panel->count(), 2);

    panel->clearFiles();
    QCOMPARE(panel->count(), 0);
    QCOMPARE(panel->currentIndex(), -1);
    QCOMPARE(find<QLabel>("Count")->text(), QStringLiteral("0"));
    panel->energyOf(QStringLiteral("again.tif"), 0);
    QCOMPARE(find<QLabel>("Count")->text(), QStringLiteral("1"));
    QCOMPARE(panel->fileNameAt(0), QStringLiteral("again.tif"));
    // Still 1: clearFiles() does not emit clear. A receiver can therefore answer the signal by
    // calling clearFiles() without being called again.
    QCOMPARE(cleared.count(), 1);
}

void TestSelectDataFiles::expTime_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("equal") << 50.0 << true << "50" << white;
    QTest::newRow("differing") << 50.0 << false << "50" << pink;
    // The field shows six significant digits, so 123.4567891 becomes 123.457. In the next row 1e6
    // needs seven digits before the point and switches to exponent form.
    QTest::newRow("six digits") << 123.4567891 << true << "123.457" << white;
    QTest::newRow("large") << 1e6 << false << "1e+06" << pink;
    QTest::newRow("zero") << 0.0 << true << "0" << white;
}

void TestSelectDataFiles::expTime()
{
    QFETCH(double, ms);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(QString, sheet);

    auto *field = find<QLineEdit>("ExpTime");
    // 12 occurs in no row, so a call that failed to update the text would show up as well.
    panel->setExpTimeMS(12, !ok); // the opposite state first: each call sets the colour
    panel->setExpTimeMS(ms, ok);
    QCOMPARE(field->text(), text);
    QCOMPARE(field->styleSheet(), sheet);
}

void TestSelectDataFiles::engSetters_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QVariant>("arg");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    // What the named property of the named widget must hold after the call. Start, delta, number
    // of points and end depend on each other, and the rows fit defaults of 8000, 1, 1000 and 9000.
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("calc on") << QByteArray("setEngByCalc") << QVariant(true) << "FromFileNum"
                             << QByteArray("checked") << QVariant(true);
    // Each row checks a single property, so the effect on the opposite radio button takes a second
    // row with the same call.
    QTest::newRow("calc on, name off")
        << QByteArray("setEngByCalc") << QVariant(true) << "FromFileName" << QByteArray("checked")
        << QVariant(false);
    QTest::newRow("even in energy") << QByteArray("setEvenInEng") << QVariant(true)
                                    << "EvenInEnergy" << QByteArray("checked") << QVariant(true);
    QTest::newRow("even in energy, angle off")
        << QByteArray("setEvenInEng") << QVariant(true) << "EvenInAngle" << QByteArray("checked")
        << QVariant(false);
    QTest::newRow("start") << QByteArray("setEngCalcStart") << QVariant(8000.123456) << "Start"
                           << QByteArray("text") << QVariant("8000.12");
    // The end moves along with the start so that delta and number of points hold: 8000.123456 +
    // 1000 = 9000.123456, shown as 9000.12.
    QTest::newRow("start moves end") << QByteArray("setEngCalcStart") << QVariant(8000.123456)
                                     << "End" << QByteArray("text") << QVariant("9000.12");
    QTest::newRow("delta") << QByteArray("setEngCalcDelta") << QVariant(0.5) << "Delta"
                           << QByteArray("text") << QVariant("0.5");
    // A new delta moves the end and keeps the start: 8000 + 0.5 * 1000 = 8500.
    QTest::newRow("delta moves end") << QByteArray("setEngCalcDelta") << QVariant(0.5) << "End"
                                     << QByteArray("text") << QVariant("8500");
    QTest::newRow("end") << QByteArray("setEngCalcEnd") << QVariant(8500.0) << "End"
                         << QByteArray("text") << QVariant("8500");
    // A new end changes the delta and not the number of points: (8500 - 8000) / 1000 = 0.5.
    QTest::newRow("end moves delta") << QByteArray("setEngCalcEnd") << QVariant(8500.0) << "Delta"
                                     << QByteArray("text") << QVariant("0.5");
    QTest::newRow("num") << QByteArray("setEngCalcNum") << QVariant(2000) << "NumOfPoints"
                         << QByteArray("text") << QVariant("2000");
    // A new number of points keeps both ends and divides the span anew: (9000 - 8000) / 2000 =
    // 0.5.
    QTest::newRow("num moves delta") << QByteArray("setEngCalcNum") << QVariant(2000) << "Delta"
                                     << QByteArray("text") << QVariant("0.5");
    QTest::newRow("unit deg") << QByteArray("setDispUnit") << QVariant(2) << "DisplayUnit"
                              << QByteArray("currentIndex") << QVariant(2);
    // Index 2 is accepted above; 3 and -1 are outside the list and end at entry 0, not at an empty
    // selection.
    QTest::newRow("unit past the end") << QByteArray("setDispUnit") << QVariant(3) << "DisplayUnit"
                                       << QByteArray("currentIndex") << QVariant(0);
    QTest::newRow("unit negative") << QByteArray("setDispUnit") << QVariant(-1) << "DisplayUnit"
                                   << QByteArray("currentIndex") << QVariant(0);
    QTest::newRow("pattern") << QByteArray("setEngByNameRegExp") << QVariant(R"(\d+KeV)")
                             << "Pattern" << QByteArray("text") << QVariant(R"(\d+KeV)");
    QTest::newRow("pattern keeps factor")
        << QByteArray("setEngByNameRegExp") << QVariant(R"(\d+KeV)") << "Factor"
        << QByteArray("text") << QVariant("1");
    // Six significant digits again: 1000.0000001 is shown as 1000.
    QTest::newRow("factor") << QByteArray("setEngByNameFactor") << QVariant(1000.0000001)
                            << "Factor" << QByteArray("text") << QVariant("1000");
}

void TestSelectDataFiles::engSetters()
{
    QFETCH(QByteArray, slot);
    QFETCH(QVariant, arg);
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    bool invoked = false;
    // invokeMethod() compares the type name given by Q_ARG with the slot's signature and does not
    // convert. A double slot is not found with an int argument, so the type of the row's value has
    // to match the slot's parameter.
    switch (arg.userType()) {
    case QMetaType::Bool:
        invoked = QMetaObject::invokeMethod(panel.get(), slot, Q_ARG(bool, arg.toBool()));
        break;
    case QMetaType::Int:
        invoked = QMetaObject::invokeMethod(panel.get(), slot, Q_ARG(int, arg.toInt()));
        break;
    case QMetaType::Double:
        invoked = QMetaObject::invokeMethod(panel.get(), slot, Q_ARG(double, arg.toDouble()));
        break;
    // The remaining rows hold text, which QVariant keeps as a QString.
    default:
        invoked = QMetaObject::invokeMethod(panel.get(), slot, Q_ARG(QString, arg.toString()));
        break;
    }
    QVERIFY(invoked);

    QObject *field = panel->eofSetup()->findChild<QObject *>(object);
    QVERIFY(field);
    // Reading by property name serves buttons, line edits and combo boxes alike. Both sides are
    // QVariants, so the type in the table should be the property's own: int for currentIndex,
    // QString for text.
    QCOMPARE(field->property(property.constData()), expected);
}

void TestSelectDataFiles::sourceAndSpacing()
{
    EOFSetup *eof = panel->eofSetup();
    auto radio = [eof](const char *name) { return eof->findChild<QRadioButton *>(name); };

    // The opposite choice is made first, so the checks below prove a change and do not merely
    // confirm a default.
    panel->setEngByCalc(true);
    panel->setEngByName(true);
    QVERIFY(radio("FromFileName")->isChecked());
    QVERIFY(!radio("FromFileNum")->isChecked());
    panel->setEvenInEng(true);
    panel->setEvenInDeg(true);
    QVERIFY(radio("EvenInAngle")->isChecked());
    QVERIFY(!radio("EvenInEnergy")->isChecked());

    // The switches reach the energies of arriving files.
    const QString scan = QStringLiteral("sample_08979_5000.tif");
    panel->setEngByCalc(true);
    panel->setEvenInEng(true);
    panel->setEngCalcStart(7000);
    panel->setEngCalcDelta(2);
    // Counting starts at 0, so file number 3 lies three steps above the start: 7000 + 3 * 2 =
    // 7006. The digits in the name are ignored in this mode.
    QCOMPARE(panel->energyOf(scan, 3), 7006.0);
    panel->setEngByName(true);
    QCOMPARE(panel->energyOf(scan, 3), 8979.5);
    // The first entry keeps the energy computed when it was added. Changing the setup affects
    // later files and does not recalculate stored ones.
    QCOMPARE(panel->energyAt(0), 7006.0);
}

void TestSelectDataFiles::engByRef()
{
    EOFSetup *eof = panel->eofSetup();
    auto *fromRef = eof->findChild<QRadioButton *>("FromRefFile");
    auto *fromNum = eof->findChild<QRadioButton *>("FromFileNum");
    auto *path = eof->findChild<QLineEdit *>("RefFilePath");

    // The heading line yields no energy: three lines give the two values counted below.
    const QString ref = writeFixture(QStringLiteral("ref.dat"), "angles\n14.3\n14.2\n");
    panel->setEngByRef(ref);
    QVERIFY(fromRef->isChecked());
    QCOMPARE(path->text(), ref);
    QCOMPARE(eof->refEnergies().size(), 2);

    // An empty name reads nothing and leaves the source choice as it is.
    panel->setEngByCalc(true);
    MessageCapture capture;
    panel->setEngByRef(QString());
    QVERIFY(path->text().isEmpty());
    QVERIFY(fromNum->isChecked());
    QVERIFY(!fromRef->isChecked());
    // The energies read earlier stay, although the path is now empty. An empty path therefore does
    // not mean that there are no reference energies.
    QCOMPARE(eof->refEnergies().size(), 2);
    QVERIFY(capture.messages().isEmpty());

    // The same empty name with the reference file as the current source: the choice stays there
    // too, so it is not switched to some default.
    panel->setEngByRef(ref);
    panel->setEngByRef(QString());
    QVERIFY(fromRef->isChecked());
    QVERIFY(path->text().isEmpty());
}

void TestSelectDataFiles::filesSelected()
{
    panel->show();
    QSignalSpy chosen(panel.get(), &SelectDataFiles::filesSelected);
    // Deliberately not in alphabetical order, so the comparison below shows that the files are
    // passed on in the order given.
    const QStringList files { dir.filePath(QStringLiteral("b.tif")),
        dir.filePath(QStringLiteral("a.tif")) };

    // Emitting the dialog's signal stands in for a user's choice. The panel adds the second
    // argument, true for "New" and false for "Add", as the radio buttons stand at that moment.
    Q_EMIT panel->fileDialog()->filesSelected(files);
    clickIndicator(find<QRadioButton>("AddFiles"));
    QVERIFY(!find<QRadioButton>("LoadNewFiles")->isChecked());
    Q_EMIT panel->fileDialog()->filesSelected(files.mid(1));
    clickIndicator(find<QRadioButton>("LoadNewFiles"));
    QVERIFY(!find<QRadioButton>("AddFiles")->isChecked());
    // Qt's dialog has separate signals for a single file and for the list. If the panel also
    // listened to this one, the count below would be 3 and a file would be loaded twice.
    Q_EMIT panel->fileDialog()->fileSelected(files.first()); // the list signal carries it

    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.at(0).at(0).toStringList(), files);
    QCOMPARE(chosen.at(0).at(1).toBool(), true);
    QCOMPARE(chosen.at(1).at(0).toStringList(), files.mid(1));
    QCOMPARE(chosen.at(1).at(1).toBool(), false);
    // The panel keeps no list: entries come only with loaded frames.
    QCOMPARE(panel->count(), 0);
}

void TestSelectDataFiles::darkArea_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole") << QRectF(10, 20, 30, 40) << "(10,20)-(40,60)";
    // The far corner is summed first and cut to whole numbers afterwards: 10.7 + 30.5 = 41.2 gives
    // 41, and 20.2 + 40.9 = 61.1 gives 61. Cutting the parts first would give 40 and 60.
    QTest::newRow("fractions") << QRectF(10.7, 20.2, 30.5, 40.9) << "(10,20)-(41,61)";
    // An empty rectangle shows the same corner twice. The right edge is left plus width, without
    // the minus one that the integer QRect applies.
    QTest::newRow("a point") << QRectF(5, 7, 0, 0) << "(5,7)-(5,7)";
    // Fractions are cut towards zero: -1.5 shows as -1, not -2, and the right edge -1.5 + 3 = 1.5
    // shows as 1.
    QTest::newRow("negative corner") << QRectF(-1.5, 2, 3, 4) << "(-1,2)-(1,6)";
}

void TestSelectDataFiles::darkArea()
{
    QFETCH(QRectF, area);
    QFETCH(QString, text);

    panel->darkArea(area);
    QCOMPARE(find<QLabel>("DarkArea")->text(), text);
}

void TestSelectDataFiles::darkAreaButtons()
{
    panel->additionalSetup()->show();
    QSignalSpy set(panel.get(), &SelectDataFiles::setDarkArea);
    QSignalSpy cleared(panel.get(), &SelectDataFiles::clearDarkArea);

    QTest::mouseClick(find<QPushButton>("SetDA"), Qt::LeftButton);
    // Both counters are checked after each click, so a button wired to the wrong signal, or to
    // both, is caught.
    QCOMPARE(set.count(), 1);
    QCOMPARE(cleared.count(), 0);
    QTest::mouseClick(find<QPushButton>("ClearDA"), Qt::LeftButton);
    QCOMPARE(set.count(), 1);
    QCOMPARE(cleared.count(), 1);
    // The label shows what the main window reports, not the click.
    QCOMPARE(find<QLabel>("DarkArea")->text(), QStringLiteral("(-,-)-(-,-)"));
}

void TestSelectDataFiles::errPsDefinition()
{
    // Three cases in one file: a line that is a comment, a point followed by a comment, and a line
    // with a single number. The first and the last give no point, which leaves (10,20) and
    // (11,20).
    const QString first
        = writeFixture(QStringLiteral("err1.dat"), "# Size 512 512\n10 20\n11 20 # hot\n12\n");
    const QString second = writeFixture(QStringLiteral("err2.dat"), "3 4\n");
    SelectDataFilesAdditionalSetup *setup = panel->additionalSetup();
    setup->show();
    ErrPoints &errPs = panel->errPoints();
    auto *label = find<QLabel>("ErrPsFile");
    auto *use = find<QCheckBox>("UseErrPs");

    // Picked in the dialog; the list follows the unchecked box.
    Q_EMIT setup->errPsDefDialog()->fileSelected(first);
    QCOMPARE(label->text(), first);
    QCOMPARE(pointsOf(errPs), (QList<QPoint> { { 10, 20 }, { 11, 20 } }));
    QVERIFY(!errPs.enabled());

    clickIndicator(use);
    QVERIFY(use->isChecked());
    QVERIFY(errPs.enabled());

    // A new file replaces the points and keeps the switch as the box stands.
    setup->errPsDefSelected(second);
    QCOMPARE(label->text(), second);
    QCOMPARE(pointsOf(errPs), (QList<QPoint> { { 3, 4 } }));
    QVERIFY(errPs.enabled());

    clickIndicator(use);
    QVERIFY(!errPs.enabled());
    // Switching the mask off does not empty the list, so it can be switched on again without
    // reading the file.
    QCOMPARE(pointsOf(errPs), (QList<QPoint> { { 3, 4 } }));
}

void TestSelectDataFiles::errPsDefFailure()
{
    const QString good = writeFixture(QStringLiteral("err.dat"), "1 2\n");
    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    SelectDataFilesAdditionalSetup *setup = panel->additionalSetup();
    // Set directly, which needs no visible window, and before the file is read: a successful read
    // then switches the list on.
    find<QCheckBox>("UseErrPs")->setChecked(true);
    setup->errPsDefSelected(good);
    QVERIFY(panel->errPoints().enabled());

    // Begins after the good file is read, so the list must hold the one message about the missing
    // file and nothing else.
    MessageCapture capture;
    setup->errPsDefSelected(missing);
    QCOMPARE(capture.messages(), QStringList { QStringLiteral("Can't Open ") + missing });
    QVERIFY(find<QLabel>("ErrPsFile")->text().isEmpty());
    // A failed read does not keep the previous points. The label, the points and the switch are
    // all reset.
    QVERIFY(panel->errPoints().points().isEmpty());
    QVERIFY(!panel->errPoints().enabled());
    // The box stays checked while the list is off, so the two can disagree after a failure. Ask
    // enabled(), not the box, whether the mask applies.
    QVERIFY(find<QCheckBox>("UseErrPs")->isChecked());
}

void TestSelectDataFiles::useErrPsWithoutFile()
{
    panel->additionalSetup()->show();
    auto *use = find<QCheckBox>("UseErrPs");
    clickIndicator(use);
    // The switch does not depend on there being points: an empty list can be enabled.
    QVERIFY(panel->errPoints().enabled());
    QVERIFY(panel->errPoints().points().isEmpty());
    QVERIFY(find<QLabel>("ErrPsFile")->text().isEmpty());
    clickIndicator(use);
    QVERIFY(!panel->errPoints().enabled());

    // Called as a plain function while the box is unchecked: the argument alone decides the state
    // of the list.
    panel->additionalSetup()->toggledUseErrPs(true);
    QVERIFY(panel->errPoints().enabled());
}

void TestSelectDataFiles::errPsConfiguration_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("readable");

    QTest::newRow("ErrPoints") << "ErrPoints" << true;
    // The key is found whatever its case, so three spellings lead to the same file.
    QTest::newRow("lower case") << "errpoints" << true;
    QTest::newRow("upper case") << "ERRPOINTS" << true;
    QTest::newRow("unreadable") << "ErrPoints" << false;
    // An empty key means that no entry is added at all, unlike the row above, where an entry names
    // a file that does not exist.
    QTest::newRow("absent") << "" << false;
}

void TestSelectDataFiles::errPsConfiguration()
{
    QFETCH(QString, key);
    QFETCH(bool, readable);

    const QString file = readable ? writeFixture(QStringLiteral("config-err.dat"), "7 8\n9 10\n")
                                  : dir.filePath(QStringLiteral("no-such.dat"));
    if (!key.isEmpty())
        globalParams().addEntry(key, file, file, QString());

    MessageCapture capture;
    // The configuration is read during construction, so the entry must be in place and the capture
    // running by now. The panel from init() was built earlier and knows nothing of the entry.
    SelectDataFiles configured;
    ErrPoints &errPs = configured.errPoints();
    auto *label = configured.additionalSetup()->findChild<QLabel *>("ErrPsFile");
    if (readable) {
        QVERIFY(capture.messages().isEmpty());
        QCOMPARE(label->text(), file);
        QCOMPARE(pointsOf(errPs), (QList<QPoint> { { 7, 8 }, { 9, 10 } }));
    } else {
        // Without an entry the panel still tries to open a file with an empty name, so the message
        // ends right after "Can't Open ".
        const QString name = key.isEmpty() ? QString() : file;
        // Qt adds its own warning for the empty name.
        QCOMPARE(capture.startingWith(QStringLiteral("Can't Open")),
            QStringList { QStringLiteral("Can't Open ") + name });
        QVERIFY(label->text().isEmpty());
        QVERIFY(errPs.points().isEmpty());
    }
    // The box starts unchecked, so a configured list starts off too.
    QVERIFY(!errPs.enabled());
    // Each stack has its own list.
    QVERIFY(&errPs != &panel->errPoints());
    // Nor is it the application-wide list, so reading or switching one stack's points leaves that
    // one alone.
    QVERIFY(&errPs != &mainErrPoints());
}

void TestSelectDataFiles::ownership()
{
    // A QPointer turns null when its object is destroyed. The pointers must be taken while the
    // panel still exists, because the windows are reached through it.
    QPointer<QWidget> eof = panel->eofSetup();
    QPointer<QWidget> additional = panel->additionalSetup();
    QPointer<QWidget> dialog = panel->fileDialog();
    QPointer<QWidget> errDialog = panel->additionalSetup()->errPsDefDialog();
    panel.reset();
    QVERIFY(eof.isNull());
    QVERIFY(additional.isNull());
    QVERIFY(dialog.isNull());
    QVERIFY(errDialog.isNull());
}

void TestSelectDataFiles::translation()
{
    // Names of the controls whose text has to change with the language. Number fields, the unit
    // and the dark area's corners are left out because their texts are the same in any language.
    const QStringList translated { "Select", "LoadNewFiles", "AddFiles", "CutFirstLabel",
        "CutLastLabel", "SkipLabel", "ExpTimeLabel", "EngOfFilesSetup", "AdditionalSetup", "Clear",
        "SetDA", "ClearDA", "DarkAreaLabel", "ShowLatest", "IgnoreLiveFiles", "SelectErrPsDef",
        "UseErrPs" };
    // Filled from the panel that init() built before the translator was installed.
    QMap<QString, QString> english;
    for (const QString &name : translated) {
        QObject *o = control(name);
        QVERIFY2(o, qPrintable(name));
        english.insert(name, o->property("text").toString());
    }

    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    // Must come before the new panel is built, since the texts are looked up during construction.
    QCoreApplication::installTranslator(&translator);
    {
        MessageCapture quiet;
        panel = std::make_unique<SelectDataFiles>();
    }
    // Removed before the checks, because a failed check returns from the function at once. The
    // finished panel keeps the texts it was built with.
    QCoreApplication::removeTranslator(&translator);

    for (const QString &name : translated) {
        const QString text = control(name)->property("text").toString();
        // An empty text would also differ from the English one, so it is ruled out separately.
        QVERIFY2(!text.isEmpty() && text != english.value(name), qPrintable(name));
    }
    QVERIFY(panel->windowTitle() != QStringLiteral("Select Data Files"));
    QVERIFY(panel->additionalSetup()->windowTitle()
        != QStringLiteral("Select Data Files Additional Setup"));
    QVERIFY(find<QWidget>("ExpTime")->toolTip() != expTimeTip);
    // Fixed texts stay as they are.
    QCOMPARE(find<QLabel>("ExpTimeUnit")->text(), QStringLiteral("[ms]"));
    QCOMPARE(find<QLabel>("DarkArea")->text(), QStringLiteral("(-,-)-(-,-)"));

    const QStringList filters = panel->fileDialog()->nameFilters();
    QCOMPARE(filters.size(), 3);
    QVERIFY(filters.at(0)
        != QStringLiteral("KMBX Files, IMG Files, Tiff Files (*.dat *.img *.tif *.tiff)"));
    // The wording may change but the pattern in brackets may not: the dialog takes the file name
    // patterns from there, and a changed one would hide files.
    QVERIFY(filters.at(0).endsWith(QStringLiteral("(*.dat *.img *.tif *.tiff)")));
    QVERIFY(filters.at(1) != QStringLiteral("HDF5 Files (*.h5 *.hdf5 *.nxs)"));
    QVERIFY(filters.at(1).endsWith(QStringLiteral("(*.h5 *.hdf5 *.nxs)")));
    // Only the pattern is required here; unlike the first two filters, this one may keep its
    // English wording.
    QVERIFY(filters.at(2).endsWith(QStringLiteral("(* *.*)")));
}

// Starts the full widget application that the panel and its dialogs need, then runs the private
// slots declared above.
QTEST_MAIN(TestSelectDataFiles)
#include "tst_selectdatafiles.moc"
