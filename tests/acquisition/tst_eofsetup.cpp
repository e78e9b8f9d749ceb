// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/EOFSetup.h"
#include "app/ReferenceTables.h"
#include "app/Settings.h"
#include "app/Translation.h"
#include "app/Units.h"

#include "common/MessageCapture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The default pattern finds "8979_5000" in it, with the underscore read as the decimal point:
// 8979.5. The leading "12_" is too short to match.
const QString scanName = QStringLiteral("sample_12_8979_5000.tif");

// The tolerance is relative for expected values above 1 in size and absolute below that, so an
// expected 0 can still be met. At 8979 the default allows about 0.000009. A NaN result fails.
bool closeTo(double actual, double expected, double relTol = 1e-9)
{
    return std::fabs(actual - expected) <= relTol * std::max(1.0, std::fabs(expected));
}

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

// Texts of the window's own labels and buttons (not of its file dialog), by object name.
QMap<QString, QString> visibleTexts(const QWidget *w)
{
    // The object name is the key, so two windows of the same class can be compared text by text,
    // whatever their language.
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("window"), w->windowTitle());
    for (const QLabel *l : w->findChildren<QLabel *>()) {
        // findChildren() also descends into the file dialog, but the widgets there have the dialog
        // as their window() and are passed over.
        if (l->window() == w)
            texts.insert(l->objectName(), l->text());
    }
    for (const QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        if (b->window() == w)
            texts.insert(b->objectName(), b->text());
    }
    return texts;
}

} // namespace

// Works the energy setup window as a user or a batch run would: fields are found by object name,
// changed by key strokes, clicks or the setters, and the effect is read back from the other fields
// and from energyOfFile().
class TestEOFSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls init() and cleanup() around each test function, and around each data row of
    // one, so no test sees fields changed by another.
    void init();
    void cleanup();

    void defaults_data();
    void defaults();
    void lists();
    void exclusiveGroups();
    void refFileDialog();

    void energyFromFileName();
    void invalidPattern();
    void typedPattern_data();
    void typedPattern();
    void selectedPattern();

    void calculated_data();
    void calculated();
    void latticeSpacing();
    void consistency();
    void noSteps();

    void refFile();
    void refFileKeepsListOnFailure();
    void setters();
    void displayUnitSetter_data();
    void displayUnitSetter();

    void translation();

private:
    // The three lookups go by object name, so renaming a widget in the window shows up when the
    // tests run, not when they are compiled.
    QLineEdit *edit(const char *name) const { return setup->findChild<QLineEdit *>(name); }
    QRadioButton *radio(const char *name) const { return setup->findChild<QRadioButton *>(name); }
    QComboBox *combo(const char *name) const { return setup->findChild<QComboBox *>(name); }
    // As the user does it: the text replaced, then Return.
    void type(const char *name, const QString &text) const;
    QString writeFixture(const QString &name, const QByteArray &content) const;

    // Shared by the whole run, unlike the window. Fixtures stay in it from test to test, and one
    // written under a name already used replaces the earlier file.
    QTemporaryDir dir;
    std::unique_ptr<EOFSetup> setup;
};

void TestEOFSetup::initTestCase()
{
    QVERIFY(dir.isValid());
    // Has to be set before the first window is made: refFileDialog() expects the dialog to open in
    // this directory.
    settings().DataRoot = dir.path();
}

void TestEOFSetup::init()
{
    setup = std::make_unique<EOFSetup>();
}

void TestEOFSetup::cleanup()
{
    setup.reset();
}

void TestEOFSetup::type(const char *name, const QString &text) const
{
    // Return is what ends the edit. Clearing the field and typing alone would not make the line
    // edit report that editing has finished, and the dependent fields are checked right after this
    // call. A QVERIFY that fails here leaves this helper but not the test that called it.
    QLineEdit *e = edit(name);
    QVERIFY(e);
    e->clear();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
}

QString TestEOFSetup::writeFixture(const QString &name, const QByteArray &content) const
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A file that cannot be opened gives an empty path, which the calling tests then pass on as
    // the file name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // The data may still be buffered here. The file is closed as the function returns, so it is
    // complete before a test has it read.
    file.write(content);
    return path;
}

// The checked column counts for buttons; for line edits it is filled in but not compared.
void TestEOFSetup::defaults_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("checked");

    QTest::newRow("FromFileName") << "FromFileName"
                                  << "Energy Cal. from File Name" << true;
    QTest::newRow("FromFileNum") << "FromFileNum"
                                 << "Energy Cal. from File No." << false;
    QTest::newRow("FromRefFile") << "FromRefFile"
                                 << "Energy Cal. from Ref. File" << false;
    QTest::newRow("EvenInEnergy") << "EvenInEnergy"
                                  << "Energy" << false;
    QTest::newRow("EvenInAngle") << "EvenInAngle"
                                 << "Angle" << true;
    QTest::newRow("SelRefFile") << "SelRefFile"
                                << "Sel." << false;
    QTest::newRow("Pattern") << "Pattern"
                             << R"((\d|)\d\d\d\d_\d\d\d\d)" << false;
    QTest::newRow("Factor") << "Factor"
                            << "1" << false;
    QTest::newRow("Start") << "Start"
                           << "8000" << false;
    QTest::newRow("Delta") << "Delta"
                           << "1" << false;
    QTest::newRow("End") << "End"
                         << "9000" << false;
    QTest::newRow("NumOfPoints") << "NumOfPoints"
                                 << "1000" << false;
    QTest::newRow("RefFilePath") << "RefFilePath"
                                 << "" << false;
}

void TestEOFSetup::defaults()
{
    QFETCH(QString, object);
    QFETCH(QString, text);
    QFETCH(bool, checked);

    // Looked up as a plain QObject because the rows mix line edits and buttons; the casts then
    // choose what to compare.
    QObject *o = setup->findChild<QObject *>(object);
    QVERIFY(o);
    if (auto *e = qobject_cast<QLineEdit *>(o)) {
        QCOMPARE(e->text(), text);
    } else {
        auto *b = qobject_cast<QAbstractButton *>(o);
        QVERIFY(b);
        QCOMPARE(b->text(), text);
        QCOMPARE(b->isChecked(), checked);
    }
}

void TestEOFSetup::lists()
{
    // The order matters as well as the content: typedPattern() and selectedPattern() pick entries
    // by index, such as 3 for the eV pattern and 8 and 9 for the KeV ones.
    const QStringList patterns = {
        R"((\d|)\d\d\d\d_\d\d\d\d)",
        R"(\d\d\d\d_\d\d\d\d)",
        R"(\d\d\d\d_\d\d)",
        R"(\d\d\d\d_\d\deV)",
        R"(\d\d\d\d\.\d\d\d\d)",
        R"(\d\d\d\d\.\d\d)",
        R"(\d\d\d\d\.\d\deV)",
        R"(\d\d\d\d\.\d)",
        R"(\d\d_\d\d\d\d\d\dKeV)",
        R"(\d_\d\d\d\d\d\dKeV)",
    };
    QCOMPARE(itemsOf(combo("PatternList")), patterns);
    QCOMPARE(combo("PatternList")->currentIndex(), 0);
    QCOMPARE(itemsOf(combo("DisplayUnit")), (QStringList { "eV", "keV", "deg" }));
    QCOMPARE(combo("DisplayUnit")->currentIndex(), 0);
    QCOMPARE(setup->displayUnitCount(), 3);
    // The energies expected in calculated() and refFile() rest on this default spacing.
    QCOMPARE(setup->units()->D, 3.13553);
    QVERIFY(setup->refEnergies().isEmpty());
}

// The buttons form two independent groups, three energy sources and two kinds of even steps. A
// click in one group must leave the choice in the other alone.
void TestEOFSetup::exclusiveGroups()
{
    radio("FromFileNum")->click();
    QVERIFY(!radio("FromFileName")->isChecked());
    QVERIFY(radio("EvenInAngle")->isChecked());

    radio("EvenInEnergy")->click();
    QVERIFY(!radio("EvenInAngle")->isChecked());
    QVERIFY(radio("FromFileNum")->isChecked());

    radio("FromRefFile")->click();
    QVERIFY(!radio("FromFileNum")->isChecked());
    QVERIFY(!radio("FromFileName")->isChecked());
    QVERIFY(radio("EvenInEnergy")->isChecked());
}

void TestEOFSetup::refFileDialog()
{
    auto *dialog = setup->findChild<QFileDialog *>();
    QVERIFY(dialog);
    // Both sides go through QDir, so a difference in how the path is written does not count.
    QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    QCOMPARE(
        dialog->nameFilters(), (QStringList { "XAFS Data File (*.dat)", "Any Files (* *.*)" }));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));

    QVERIFY(!dialog->isVisible());
    // The click returns with the dialog open, so the dialog is shown without blocking. One that
    // ran its own event loop here would hold up the test.
    setup->findChild<QPushButton *>("SelRefFile")->click();
    QVERIFY(dialog->isVisible());
    dialog->hide();

    const QString path = writeFixture(QStringLiteral("chosen.dat"), "angles\n14.3\n14.2\n");
    // Emitting the signal by hand takes the place of choosing a file. The first line, "angles", is
    // a heading, so two energies result.
    Q_EMIT dialog->fileSelected(path);
    QCOMPARE(setup->refEnergies().size(), 2);
    QCOMPARE(edit("RefFilePath")->text(), path);
}

void TestEOFSetup::energyFromFileName()
{
    QCOMPARE(setup->energyOfFile(scanName, 3), 8979.5);
    // No part of this name matches, so the file number itself is returned as the energy.
    QCOMPARE(setup->energyOfFile(QStringLiteral("dark.tif"), 3), 3.0);

    // Fields are read at every call.
    type("Factor", QStringLiteral("2"));
    QCOMPARE(setup->energyOfFile(scanName, 3), 17959.0);
    // A factor of 0, or one that is not a number, counts as 1, so the energy goes back to 8979.5
    // and does not become 0.
    type("Factor", QStringLiteral("0"));
    QCOMPARE(setup->energyOfFile(scanName, 3), 8979.5);
    type("Factor", QStringLiteral("abc"));
    QCOMPARE(setup->energyOfFile(scanName, 3), 8979.5);
}

void TestEOFSetup::invalidPattern()
{
    // The bracket is left open, so the expression is not valid. The capture starts after this
    // call, which ties the message to energyOfFile().
    setup->setPattern(QStringLiteral("[0-9"));
    MessageCapture capture;
    QCOMPARE(setup->energyOfFile(scanName, 6), 6.0);
    QCOMPARE(capture.messages().size(), 1);
    // Just the beginning is compared, because the rest is the explanation after the pattern.
    QVERIFY(capture.messages().first().startsWith(
        QStringLiteral("Invalid file-name pattern, file number used : [0-9 (")));
}

// The unit at the end of a pattern sets the factor, whatever its case: 1000 for keV, 1 for eV or
// no unit. "8_979" is read as 8.979, times 1000 gives 8979. A new pattern goes to the end of the
// ten listed ones, at index 10; a listed one keeps its index and the count.
void TestEOFSetup::typedPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("factor");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("energy");

    QTest::newRow("new, keV") << R"(\d\d_\d\d\d\d\d\dkeV)"
                              << "1000" << 10 << 11 << "Fe_08_979000keV.tif" << 8979.0;
    QTest::newRow("new, KEV") << R"(\d_\d+KEV)"
                              << "1000" << 10 << 11 << "Fe_8_979KEV.tif" << 8979.0;
    QTest::newRow("new, eV") << R"(\d\d\d\d_\d\dEv)"
                             << "1" << 10 << 11 << "a_8979_50Ev.tif" << 8979.5;
    // The pattern matches "8979-", which is not a number. The result is then 0 and not the file
    // number 1, since the fallback is for names without a match.
    QTest::newRow("new, no unit") << R"(\d\d\d\d-)"
                                  << "1" << 10 << 11 << "a_8979-.tif" << 0.0;
    QTest::newRow("listed, keV") << R"(\d_\d\d\d\d\d\dKeV)"
                                 << "1000" << 9 << 10 << "Fe_8_979000KeV.tif" << 8979.0;
    QTest::newRow("listed, eV") << R"(\d\d\d\d_\d\deV)"
                                << "1" << 3 << 10 << "a_8979_50eV.tif" << 8979.5;
}

void TestEOFSetup::typedPattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, factor);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QString, fileName);
    QFETCH(double, energy);

    // A factor of the user's own is replaced by the pattern's.
    type("Factor", QStringLiteral("5"));
    type("Pattern", pattern);
    QCOMPARE(edit("Factor")->text(), factor);
    QCOMPARE(edit("Pattern")->text(), pattern);
    QCOMPARE(combo("PatternList")->currentIndex(), index);
    QCOMPARE(combo("PatternList")->count(), count);
    // 8.979 times 1000 need not be exactly 8979 in binary, so a very small tolerance is used in
    // place of equality.
    QVERIFY(closeTo(setup->energyOfFile(fileName, 1), energy, 1e-12));

    // Typed again, it is found, not added twice.
    type("Pattern", pattern);
    QCOMPARE(combo("PatternList")->count(), count);
    QCOMPARE(combo("PatternList")->currentIndex(), index);
}

void TestEOFSetup::selectedPattern()
{
    // Choosing an entry fills in the pattern and its factor just as typing it does. Going from a
    // KeV entry to an eV one shows that the 1000 is taken back to 1.
    combo("PatternList")->setCurrentIndex(8);
    QCOMPARE(edit("Pattern")->text(), QStringLiteral(R"(\d\d_\d\d\d\d\d\dKeV)"));
    QCOMPARE(edit("Factor")->text(), QStringLiteral("1000"));
    QVERIFY(closeTo(setup->energyOfFile(QStringLiteral("Fe_08_979000KeV.tif"), 0), 8979, 1e-12));

    combo("PatternList")->setCurrentIndex(3);
    QCOMPARE(edit("Pattern")->text(), QStringLiteral(R"(\d\d\d\d_\d\deV)"));
    QCOMPARE(edit("Factor")->text(), QStringLiteral("1"));
    QCOMPARE(setup->energyOfFile(QStringLiteral("a_8979_50eV.tif"), 2), 8979.5);
    // File names are matched with regard to case, unlike the unit that sets the factor: "EV" does
    // not fit the pattern's "eV", so the file number is returned.
    QCOMPARE(setup->energyOfFile(QStringLiteral("a_8979_50EV.tif"), 2), 2.0);
    QCOMPARE(combo("PatternList")->count(), 10);
}

void TestEOFSetup::calculated_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("evenInEnergy");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("delta");
    QTest::addColumn<int>("fileNo");
    QTest::addColumn<double>("energy");

    // hc / (2 · 3.13553 · sin 14.8°), π as 3.1415926535
    const double at14_8 = 7739.748449983386;
    QTest::newRow("eV, even in energy") << 0 << true << "8000"
                                        << "1" << 5 << 8005.0;
    QTest::newRow("keV, even in energy") << 1 << true << "8"
                                         << "0.001" << 5 << 8005.0;
    QTest::newRow("eV, even in angle, first") << 0 << false << "8000"
                                              << "1" << 0 << 8000.0;
    QTest::newRow("eV, even in angle, last") << 0 << false << "8000"
                                             << "1" << 1000 << 9000.0;
    QTest::newRow("eV, even in angle, middle") << 0 << false << "8000"
                                               << "1" << 500 << 8469.743803002859;
    QTest::newRow("deg") << 2 << false << "14.8"
                         << "0" << 0 << at14_8;
    // Delta is 0, so a later file stays at the start angle.
    QTest::newRow("deg, later file") << 2 << false << "14.8"
                                     << "0" << 250 << at14_8;
    // With deg, Start is still taken as an angle when the energy button is checked.
    QTest::newRow("deg, even in energy") << 2 << true << "14.8"
                                         << "0" << 9 << at14_8;
}

void TestEOFSetup::calculated()
{
    QFETCH(int, unit);
    QFETCH(bool, evenInEnergy);
    QFETCH(QString, start);
    QFETCH(QString, delta);
    QFETCH(int, fileNo);
    QFETCH(double, energy);

    // Energies now come from the file number, so the number inside scanName plays no part.
    radio("FromFileNum")->click();
    combo("DisplayUnit")->setCurrentIndex(unit);
    radio(evenInEnergy ? "EvenInEnergy" : "EvenInAngle")->click();
    // Start and Delta are typed before End, as both of them rewrite End. Typing End then gives
    // Delta (9000 - 8000) / 1000 = 1 again, or 0.001 in keV. In deg, End is left alone, since
    // typing it would replace the Delta of 0.
    type("Start", start);
    type("Delta", delta);
    // Even-in-angle steps run to End, which a keV start must match.
    if (unit == 1)
        type("End", QStringLiteral("9"));
    else if (unit == 0)
        type("End", QStringLiteral("9000"));
    QCOMPARE(edit("NumOfPoints")->text(), QStringLiteral("1000"));

    const double e = setup->energyOfFile(scanName, fileNo);
    QVERIFY2(closeTo(e, energy), qPrintable(QString::number(e, 'g', 17)));
}

// A new spacing takes effect at the next call without any field being typed again: at the same
// angle the energy grows by 3.13553 / 1.6, from 7739.7 to 15167.6. File 0 lies at Start, so Delta
// does not matter.
void TestEOFSetup::latticeSpacing()
{
    radio("FromFileNum")->click();
    combo("DisplayUnit")->setCurrentIndex(2);
    type("Start", QStringLiteral("14.8"));
    setup->units()->setD(1.6);
    QVERIFY(closeTo(setup->energyOfFile(scanName, 0), 15167.633410860253));

    // Reference energies keep the spacing they were read with.
    const QString path = writeFixture(QStringLiteral("d.dat"), "angles\n14.8\n");
    setup->refFileSelected(path);
    // The spacing is put back after the file was read. The energy must still be the one for 1.6,
    // which shows that energies are stored and not angles.
    setup->units()->setD(3.13553);
    radio("FromRefFile")->click();
    QVERIFY(closeTo(setup->energyOfFile(scanName, 0), 15167.633410860253));
}

// The fields keep End = Start + NumOfPoints * Delta. Typing End or NumOfPoints recomputes Delta,
// (8500 - 8000) / 1000 = 0.5, and typing Start or Delta recomputes End, 8000 + 1000 * 2 = 10000.
// The steps build on one another, so their order matters.
void TestEOFSetup::consistency()
{
    type("End", QStringLiteral("8500"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("0.5"));
    type("Delta", QStringLiteral("2"));
    QCOMPARE(edit("End")->text(), QStringLiteral("10000"));
    type("Start", QStringLiteral("7000"));
    QCOMPARE(edit("End")->text(), QStringLiteral("9000"));
    // The range of 2000 is kept and divided anew: 2000 / 3, written with six significant digits.
    type("NumOfPoints", QStringLiteral("3"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("666.667"));
    type("NumOfPoints", QStringLiteral("1000"));
    // The computed field is rounded to six digits, while the typed one keeps what the user
    // entered.
    type("End", QStringLiteral("8000.123456789"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("1.00012"));
    QCOMPARE(edit("End")->text(), QStringLiteral("8000.123456789"));
    // An infinite Start counts as 0, so End becomes 0 + 1000 * 1.00012 = 1000.12.
    type("Start", QStringLiteral("inf"));
    QCOMPARE(edit("End")->text(), QStringLiteral("1000.12"));
}

// With no points there is nothing to divide by, so Delta keeps its last value when End or the
// count changes. End is still computed from Start: 8000 + 0 * 1 = 8000.
void TestEOFSetup::noSteps()
{
    type("NumOfPoints", QStringLiteral("0"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("1"));
    type("End", QStringLiteral("8500"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("1"));
    type("Start", QStringLiteral("8000"));
    QCOMPARE(edit("End")->text(), QStringLiteral("8000"));

    type("End", QStringLiteral("9000"));
    // A count that is not a number is treated as 0.
    type("NumOfPoints", QStringLiteral("many"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("1"));

    radio("FromFileNum")->click();
    // Even angle steps between Start and End have no size without points, so these files all get
    // the start energy.
    for (int fileNo : { 0, 1, 500, 1000 })
        QCOMPARE(setup->energyOfFile(scanName, fileNo), 8000.0);
    combo("DisplayUnit")->setCurrentIndex(1);
    type("Start", QStringLiteral("8.5"));
    QCOMPARE(setup->energyOfFile(scanName, 7), 8500.0);
    radio("EvenInEnergy")->click();
    // Even energy steps need Delta but not the number of points: 8.5 + 7 * 1 = 15.5 keV.
    QCOMPARE(setup->energyOfFile(scanName, 7), 15500.0);
}

void TestEOFSetup::refFile()
{
    // Three rows hold data. The two heading lines and the "#" line give no entry, while "abc"
    // keeps its place in the list as an infinite energy, so later file numbers would not shift.
    const QString path = writeFixture(
        QStringLiteral("scan.dat"), "9809 test\nOffset 0\n1 14.3\n# c\n2 14.2\n3 abc\n");
    radio("FromRefFile")->click();
    // Before a list has been read, file 4 gets 8000 + 4 * 1, as with even energy steps, although
    // even angle steps are the default.
    QCOMPARE(setup->energyOfFile(scanName, 4), 8004.0);

    MessageCapture capture;
    setup->refFileSelected(path);
    QCOMPARE(capture.messages(), QStringList { QStringLiteral("reading simple") });
    QCOMPARE(edit("RefFilePath")->text(), path);
    QCOMPARE(setup->refEnergies().size(), 3);
    QVERIFY(closeTo(setup->energyOfFile(scanName, 0), energyOfAngle(14.3, 3.13553)));
    QVERIFY(closeTo(setup->energyOfFile(scanName, 1), energyOfAngle(14.2, 3.13553)));
    QVERIFY(std::isinf(setup->energyOfFile(scanName, 2)));
    // File numbers outside the list take the nearest end: 50 gives the last entry, which is
    // infinite here, and -1 the first.
    QVERIFY(std::isinf(setup->energyOfFile(scanName, 50)));
    QVERIFY(closeTo(setup->energyOfFile(scanName, -1), energyOfAngle(14.3, 3.13553)));
}

// A file that cannot be read must not cost the user the list in use: path field and energies both
// stay those of the good file.
void TestEOFSetup::refFileKeepsListOnFailure()
{
    const QString path = writeFixture(QStringLiteral("good.dat"), "angles\n14.3\n");
    setup->refFileSelected(path);
    QCOMPARE(setup->refEnergies().size(), 1);

    const QString missing = dir.filePath(QStringLiteral("gone.dat"));
    MessageCapture capture;
    setup->refFileSelected(missing);
    QCOMPARE(capture.messages(), QStringList { QStringLiteral("Can't open ref file ") + missing });
    QCOMPARE(edit("RefFilePath")->text(), path);
    QCOMPARE(setup->refEnergies().size(), 1);

    // A directory is refused like a missing file, with the path and the list unchanged.
    setup->refFileSelected(dir.path());
    QCOMPARE(edit("RefFilePath")->text(), path);
    QCOMPARE(setup->refEnergies().size(), 1);

    // The batch path shows the name it was given even when the file fails.
    setup->setRefFile(missing);
    // The source is switched to the reference file as well, and the earlier list goes on serving
    // it.
    QVERIFY(radio("FromRefFile")->isChecked());
    QCOMPARE(edit("RefFilePath")->text(), missing);
    QCOMPARE(setup->refEnergies().size(), 1);
}

// The setters make a batch run's choices. Those for Start, Delta, End and the number of points
// update the dependent field as typing does; setPattern() does less than typing.
void TestEOFSetup::setters()
{
    setup->setFromFileNum(true);
    QVERIFY(radio("FromFileNum")->isChecked());
    // A checked exclusive button cannot be unchecked.
    setup->setFromFileNum(false);
    QVERIFY(radio("FromFileNum")->isChecked());
    setup->setFromFileName(true);
    QVERIFY(radio("FromFileName")->isChecked());
    QVERIFY(!radio("FromFileNum")->isChecked());

    setup->setEvenInEnergy(true);
    QVERIFY(!radio("EvenInAngle")->isChecked());
    // Checking one button is what clears the other, so to change the choice the setter of the
    // wanted button is called with true.
    setup->setEvenInAngle(true);
    QVERIFY(!radio("EvenInEnergy")->isChecked());
    setup->setEvenInAngle(false);
    QVERIFY(radio("EvenInAngle")->isChecked());

    // Unlike a typed pattern, this one is not added to the list and leaves the factor at 1 in
    // spite of its KeV, so a batch run has to set the factor itself.
    setup->setPattern(QStringLiteral(R"(\d+KeV)"));
    QCOMPARE(edit("Pattern")->text(), QStringLiteral(R"(\d+KeV)"));
    QCOMPARE(edit("Factor")->text(), QStringLiteral("1"));
    QCOMPARE(combo("PatternList")->count(), 10);
    setup->setFactor(1000.0000001);
    QCOMPARE(edit("Factor")->text(), QStringLiteral("1000"));

    // Numbers are written with six significant digits, and End is computed to match: 8000.12 +
    // 1000 * 1 = 9000.12.
    setup->setStart(8000.123456);
    QCOMPARE(edit("Start")->text(), QStringLiteral("8000.12"));
    QCOMPARE(edit("End")->text(), QStringLiteral("9000.12"));
    setup->setDelta(0.5);
    QCOMPARE(edit("End")->text(), QStringLiteral("8500.12"));
    setup->setEnd(9000.12);
    QCOMPARE(edit("Delta")->text(), QStringLiteral("1"));
    // Doubling the points halves the step: 1000 / 2000 = 0.5. The 0 below has no step to give and
    // leaves Delta as it is.
    setup->setNumOfPoints(2000);
    QCOMPARE(edit("NumOfPoints")->text(), QStringLiteral("2000"));
    QCOMPARE(edit("Delta")->text(), QStringLiteral("0.5"));
    setup->setNumOfPoints(0);
    QCOMPARE(edit("Delta")->text(), QStringLiteral("0.5"));

    const QString path = writeFixture(QStringLiteral("set.dat"), "angles\n14.3\n14.2\n");
    // Another source is chosen first, so that the switch made by setRefFile() can be seen.
    setup->setFromFileNum(true);
    setup->setRefFile(path);
    QVERIFY(radio("FromRefFile")->isChecked());
    QCOMPARE(edit("RefFilePath")->text(), path);
    QCOMPARE(setup->refEnergies().size(), 2);
    // An empty name clears the field, reads nothing and leaves the source as it is.
    setup->setFromFileNum(true);
    setup->setRefFile(QString());
    QVERIFY(radio("FromFileNum")->isChecked());
    QVERIFY(edit("RefFilePath")->text().isEmpty());
    QCOMPARE(setup->refEnergies().size(), 2);
    // The same empty name once more, now with the reference file as the source: it must not switch
    // away from it either.
    setup->setRefFile(path);
    setup->setRefFile(QString());
    QVERIFY(radio("FromRefFile")->isChecked());
}

// An index outside 0 ... 2 is ignored and the unit already chosen stays.
void TestEOFSetup::displayUnitSetter_data()
{
    QTest::addColumn<int>("idx");
    QTest::addColumn<int>("current");

    QTest::newRow("keV") << 1 << 1;
    QTest::newRow("deg") << 2 << 2;
    QTest::newRow("eV") << 0 << 0;
    QTest::newRow("past the end") << 3 << 1;
    QTest::newRow("negative") << -1 << 1;
}

void TestEOFSetup::displayUnitSetter()
{
    QFETCH(int, idx);
    QFETCH(int, current);

    // Starts from keV and not from the default eV, so an ignored index can be told from one that
    // fell back to 0.
    combo("DisplayUnit")->setCurrentIndex(1);
    setup->setDisplayUnit(idx);
    QCOMPARE(combo("DisplayUnit")->currentIndex(), current);
}

void TestEOFSetup::translation()
{
    // The English texts are taken before the translator is installed, and the second window is
    // built after it, so that its texts are translated as they are set.
    const QMap<QString, QString> english = visibleTexts(setup.get());

    QTranslator translator;
    QVERIFY(loadJapaneseTranslation(translator));
    QCoreApplication::installTranslator(&translator);
    EOFSetup japanese;
    const QMap<QString, QString> translated = visibleTexts(&japanese);
    const QStringList filters = japanese.findChild<QFileDialog *>()->nameFilters();
    // The texts have been copied out by now, so the comparisons below do not need the translator.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(translated.keys(), english.keys());
    // A text that reads the same in both languages fails, with the object name in the message. A
    // label added to the window therefore needs a translation that differs from the English.
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        QVERIFY2(translated.value(it.key()) != it.value(), qPrintable(it.key()));
    QCOMPARE(filters.size(), 2);
    QVERIFY(!filters.contains(QStringLiteral("XAFS Data File (*.dat)")));
    // The words of the filter are translated, but the "*.dat" in brackets has to survive, since
    // the dialog selects files by it.
    QVERIFY(filters.first().endsWith(QStringLiteral("(*.dat)")));
}

// Widgets need a full GUI application, which this macro creates before it runs the tests.
QTEST_MAIN(TestEOFSetup)
#include "tst_eofsetup.moc"
