// SPDX-License-Identifier: GPL-3.0-or-later
// The analyzer's rows and panels: a reference row of the linear-combination fit (file, line
// type, dE, the "Use" box, what a fit reads), an element row, the background values and the
// sum-up list.
#include "acquisition/SumUpCtrl.h"
#include "analysis/AElemsConds.h"
#include "analysis/Analyzed2DRes.h"
#include "analysis/ElemCtrl.h"
#include "analysis/LCFReference.h"
#include "app/NumberFormat.h"
#include "app/ReferenceTables.h"
#include "spectrum/XafsFileSelect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace ElementAnalysis;

namespace {

// Scales std::atan, whose values lie between -pi/2 and pi/2, to a step between -0.5 and 0.5 in
// writeEdgeFile.
constexpr double pi = 3.141592653589793;

// A K edge of jump 0.9 at 9000 eV on a gently rising background, every eV from 8900 to 9100
// eV, as a two-column file.
bool writeEdgeFile(const QString &path)
{
    // The file is closed when f leaves scope, after the stream declared below it has been
    // destroyed and has flushed its text, so the data is on disk once the function returns.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&f);
    for (int e = 8900; e <= 9100; ++e) {
        // An arctangent step rising from near 0 to near 1 and passing 0.5 at exactly 9000 eV.
        // There the written value is 0.2 + 0.01 + 0.45 = 0.66. setStd relies on this centre when
        // it expects midx within 3 eV of 9000.
        const double step = 0.5 + std::atan((e - 9000) / 2.0) / pi;
        // The oscillation starts only above the edge, so the stretch before it stays smooth. At
        // 9000 eV itself the term is 0.
        const double wiggle = e > 9000 ? 0.04 * std::sin((e - 9000) / 7.0) : 0.0;
        out << e << ' ' << sixDigits(0.2 + 1e-4 * (e - 8900) + 0.9 * step + wiggle) << '\n';
    }
    return true;
}

// Finds a line edit by object name at any depth below w. The result is null when the name does not
// match, and the tests dereference it at once, so renaming a widget's object name means changing
// the strings here too.
QLineEdit *field(const QWidget &w, const char *name)
{
    return w.findChild<QLineEdit *>(QLatin1String(name));
}

// The same lookup for check boxes. "Use" belongs to the file selector inside a reference row, so
// tests pass *row.fileSelect() for it, while an element row has a "Use" box of its own.
QCheckBox *box(const QWidget &w, const char *name)
{
    return w.findChild<QCheckBox *>(QLatin1String(name));
}

// Types text into a field and ends the editing as Return does.
void edit(QLineEdit *f, const QString &text)
{
    // setText alone does not count as finished editing in Qt. The Return key sent next makes the
    // field emit editingFinished, which a plain setText leaves out.
    f->setText(text);
    QTest::keyClick(f, Qt::Key_Return);
}

// Maps the object name of an input field to the setting it feeds, so that elementSettings can
// check one field and the others with the same code. A name outside these five gives NaN.
double settingOf(const RowSettings &s, const QString &fieldName)
{
    if (fieldName == QLatin1String("Eng"))
        return s.e0;
    if (fieldName == QLatin1String("PrePostDE"))
        return s.dE;
    if (fieldName == QLatin1String("ThDMut"))
        return s.thDMut;
    if (fieldName == QLatin1String("ROIs"))
        return s.roiStart;
    if (fieldName == QLatin1String("ROIe"))
        return s.roiEnd;
    return qQNaN();
}

// Reads the list in display order, so comparing the result checks order as well as content.
QStringList entries(const QComboBox *c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

} // namespace

// Each test builds its own widget, drives it through setters, typed text or clicks, and compares
// the fields on screen with the values the widget hands out. The tests share only the temporary
// directory and the edge file written by initTestCase, so they do not depend on each other's
// order. Qt Test pairs a slot with the one of the same name ending in _data and runs it once for
// each row of that table. Rows are never shown; reading their state does not need it.
class TestAnalyzerRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void referenceForm();
    void setStd_data();
    void setStd();
    void editedDeltaE_data();
    void editedDeltaE();
    void normalisationIgnoresDE_data();
    void normalisationIgnoresDE();
    void unreadableFile();
    void shortCurveKeepsStraightLines();
    void useBox();
    void setRatio_data();
    void setRatio();

    void elementRow_data();
    void elementRow();
    void elementSettings_data();
    void elementSettings();
    void elementSetters();
    void elementResult_data();
    void elementResult();
    void stdRatio_data();
    void stdRatio();

    void backgroundDefaults();
    void backgroundFields_data();
    void backgroundFields();

    void sumUpForm();
    void sumUpAdd_data();
    void sumUpAdd();
    void sumUpAddAddDel();
    void sumUpDel_data();
    void sumUpDel();

private:
    // Owns the directory on disk and removes it with its contents when the test object is
    // destroyed, including the files single tests add to it.
    QTemporaryDir dir;
    // Path of the 201-point edge file. It is set in initTestCase and only read afterwards.
    QString edgeFile;
};

// Qt Test calls this once before the other tests, and a failure here keeps them from running. The
// edge table comes first because element rows are built from it, then the directory has to exist
// before the file can be written into it.
void TestAnalyzerRows::initTestCase()
{
    QVERIFY(loadEdgeTable());
    QVERIFY(dir.isValid());
    edgeFile = dir.filePath(QStringLiteral("edge.dat"));
    QVERIFY(writeEdgeFile(edgeFile));
}

void TestAnalyzerRows::referenceForm()
{
    // A row fresh from its constructor, with no file loaded, so the checks below describe its
    // starting state.
    LCFReference row;
    QStringList labels;
    // Only direct children are taken, which keeps labels inside nested widgets such as the file
    // selector out of the list. The comparison below also fixes the order in which the labels were
    // added.
    for (const QLabel *l : row.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        labels << l->text();
    QCOMPARE(labels, (QStringList { "at", "[eV]  ", "  dE [eV]", "[%]  ", "mut", "dMut" }));
    QVERIFY(field(row, "R")->isReadOnly());
    QCOMPARE(field(row, "R")->maximumWidth(), 60);
    QCOMPARE(field(row, "R")->styleSheet(), QString("background-color: rgb(255, 254, 210);"));
    QCOMPARE(field(row, "T")->styleSheet(), QString("background-color: rgb(255, 254, 210);"));
    QCOMPARE(field(row, "DeltaE")->text(), QString("0"));
    // These two show results taken from the loaded spectrum, so they are read-only and have a grey
    // background, unlike the pale yellow of R and T.
    for (const char *name : { "DMut", "MidE" }) {
        QVERIFY(field(row, name)->isReadOnly());
        QCOMPARE(field(row, name)->styleSheet(), QString("background-color: rgb(240, 240, 240);"));
    }
    // Qt makes radio buttons under one parent exclude each other by default. That is switched off
    // here, so the row's parent does not decide which button is on.
    QVERIFY(!row.showButton()->autoExclusive());
    QCOMPARE(row.showButton()->text(), QString());
    QVERIFY(!box(row, "IsVictreen")->isChecked());
    QCOMPARE(box(row, "IsVictreen")->text(), QString("Victreen"));
    // isHidden() tells whether the box itself was hidden. isVisible() would be false in any case,
    // because the row is never shown.
    QVERIFY(!box(*row.fileSelect(), "Use")->isHidden());
    QCOMPARE(row.map(0)->name, QString("LCF Ref 1"));
    QCOMPARE(row.map(1)->name, QString("LCF Ref 2"));
    // The flag is already set on the empty reference, before any file or dE is given.
    QVERIFY(row.reference().shifted);
    QCOMPARE(row.deltaE(), 0.0);
    QCOMPARE(row.ratio(), 0.0);
    // "Use" is checked, but a row without a file gives a fit nothing.
    QVERIFY(row.fileSelect()->isUsed());
    QVERIFY(!row.isUsed());
    QVERIFY(!row.snapshot().used);
}

void TestAnalyzerRows::setStd_data()
{
    QTest::addColumn<QString>("isVic");
    QTest::addColumn<bool>("use");
    QTest::addColumn<double>("dE");
    QTest::addColumn<bool>("victoreen");
    QTest::addColumn<QString>("dEText");

    // The table fixes how the line type text is read: "VIC" in either case, an empty text and a
    // number other than 0 choose Victoreen, while "0" and other words choose straight lines. The
    // choice shows in the check box and in lineType, where 0 is Victoreen and 1 is straight lines.
    QTest::newRow("VIC") << "VIC" << true << 2.5 << true << "2.5";
    QTest::newRow("vic, not used") << "vic" << false << -1.25 << true << "-1.25";
    QTest::newRow("empty") << "" << true << 0.0 << true << "0";
    QTest::newRow("0") << "0" << true << 3.0 << false << "3";
    QTest::newRow("2, not used") << "2" << false << 0.1 << true << "0.1";
    // 1234.5678 has more than six digits, so the field shows 1234.57 while the row must still hand
    // out the full value.
    QTest::newRow("other text") << "lin" << true << 1234.5678 << false << "1234.57";
}

void TestAnalyzerRows::setStd()
{
    QFETCH(QString, isVic);
    QFETCH(bool, use);
    QFETCH(double, dE);
    QFETCH(bool, victoreen);
    QFETCH(QString, dEText);

    LCFReference row;
    // The spies are connected before setStd so that signals sent during the call are counted. The
    // call must report the file once and dE not at all.
    QSignalSpy deltaE(&row, &LCFReference::newDeltaE);
    QSignalSpy fileSelected(&row, &LCFReference::newFileSelected);
    row.setStd(use, dE, edgeFile, isVic);

    QCOMPARE(box(row, "IsVictreen")->isChecked(), victoreen);
    QCOMPARE(row.fileSelect()->selectedPath(), edgeFile);
    QCOMPARE(row.fileSelect()->isUsed(), use);
    // The "Use" state is held in three places that must agree: the file selector, the shown flag
    // of the reference and isUsed().
    QCOMPARE(row.reference().shown, use);
    QCOMPARE(row.isUsed(), use);
    QCOMPARE(field(row, "DeltaE")->text(), dEText);
    QCOMPARE(deltaE.count(), 0);
    QCOMPARE(fileSelected.count(), 1);

    const XafsSpectrum &ref = row.reference();
    // One point for each eV from 8900 to 9100, both ends included.
    QCOMPARE(ref.size(), 201);
    QCOMPARE(ref.lineType, victoreen ? 0 : 1);
    QVERIFY(ref.shifted);
    // The same dE is stored as both shift and eCorrection. editedDeltaE checks that the pair also
    // stays together when the value is typed in.
    QCOMPARE(ref.shift, dE);
    QCOMPARE(ref.eCorrection, dE);
    // The bounds are loose on purpose of the test data: the step is 0.9, but the background slope
    // and the oscillation move the fitted jump a little.
    QVERIFY(ref.dMut > 0.5 && ref.dMut < 1.3);
    QVERIFY(std::fabs(ref.midx - 9000) < 3);
    QCOMPARE(field(row, "DMut")->text(), sixDigits(ref.dMut));
    QCOMPARE(field(row, "MidE")->text(), sixDigits(ref.midx));

    // The snapshot is the copy of the row's state that a fit reads, so its values are checked
    // apart from those of the live row.
    const LcfReferenceSnapshot s = row.snapshot();
    QCOMPARE(s.used, use);
    // The value given, also where the field shows it rounded to 6 digits.
    QCOMPARE(s.dE, dE);
    QCOMPARE(row.deltaE(), dE);

    // Only the row's own editing reports a new dE.
    edit(field(row, "DeltaE"), QStringLiteral("4"));
    QCOMPARE(deltaE.count(), 1);
}

void TestAnalyzerRows::editedDeltaE_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("dE");

    QTest::newRow("number") << "1.5" << 1.5;
    QTest::newRow("negative") << "-2.25" << -2.25;
    QTest::newRow("not a number") << "abc" << 0.0;
}

void TestAnalyzerRows::editedDeltaE()
{
    QFETCH(QString, text);
    QFETCH(double, dE);

    LCFReference row;
    // Loading through the selector, without setStd, leaves dE at its starting value of 0 and the
    // line type at straight lines.
    row.fileSelect()->load(edgeFile);
    // Copied by value, not held by reference, because the edits below act on the same spectrum and
    // the comparison needs the points from before them.
    const QVector<QPointF> before = row.reference().doubleNormalizedPreBase.points;
    const double midx = row.reference().midx;
    QSignalSpy deltaE(&row, &LCFReference::newDeltaE);
    // Moving dE to 7 first gives the second edit something to change. Without it the "abc" case,
    // which must end at 0, would pass even if the text were ignored.
    edit(field(row, "DeltaE"), QStringLiteral("7"));
    edit(field(row, "DeltaE"), text);

    // One signal for each finished edit. Text that is not a number is reported too, as a dE of 0.
    QCOMPARE(deltaE.count(), 2);
    QCOMPARE(row.deltaE(), dE);
    QCOMPARE(row.reference().shift, dE);
    QCOMPARE(row.reference().eCorrection, dE);
    QCOMPARE(row.snapshot().dE, dE);
    // dE moves the lookup, not the curves.
    QCOMPARE(row.reference().doubleNormalizedPreBase.points, before);
    QCOMPARE(row.reference().midx, midx);
}

void TestAnalyzerRows::normalisationIgnoresDE_data()
{
    QTest::addColumn<bool>("dEFirst");
    QTest::addColumn<bool>("victoreen");

    // The rows vary the order of giving dE and loading the file, and the last one also goes back
    // from Victoreen to straight lines, so that each path to a normalisation is tried with dE
    // already set.
    QTest::newRow("dE, file, Victoreen") << true << true;
    QTest::newRow("file, dE, Victoreen") << false << true;
    QTest::newRow("dE, file, Victoreen and back") << true << false;
}

// The reference is normalised on its own energies whatever the row's dE, so that a fit applies
// dE once, in its lookup.
void TestAnalyzerRows::normalisationIgnoresDE()
{
    QFETCH(bool, dEFirst);
    QFETCH(bool, victoreen);

    // The reference row for the comparison: same file and same box changes as the second row, but
    // dE stays 0.
    LCFReference plain;
    plain.fileSelect()->load(edgeFile);
    box(plain, "IsVictreen")->setChecked(true);
    // With victoreen false this switches the box back and normalises a second time with straight
    // lines. With true the box is already in that state and nothing happens.
    box(plain, "IsVictreen")->setChecked(victoreen);

    LCFReference moved;
    if (dEFirst)
        edit(field(moved, "DeltaE"), QStringLiteral("2"));
    moved.fileSelect()->load(edgeFile);
    if (!dEFirst)
        edit(field(moved, "DeltaE"), QStringLiteral("2"));
    box(moved, "IsVictreen")->setChecked(true);
    box(moved, "IsVictreen")->setChecked(victoreen);

    // A third spectrum, read and normalised without a row. It shows that the two rows do not
    // merely agree with each other but match the plain result of the file.
    XafsSpectrum read;
    QVERIFY(read.readDataFile(edgeFile));
    read.normalize(victoreen ? 0 : 1);
    // The const reference makes both pointers in the list below const XafsSpectrum *. With &read
    // in it the types would differ and the loop would not compile.
    const XafsSpectrum &asRead = read;

    const XafsSpectrum &a = plain.reference();
    const XafsSpectrum &b = moved.reference();
    // Shows that dE did reach the second row, so that equal curves below mean it was left out of
    // the normalisation and not lost.
    QCOMPARE(b.shift, 2.0);
    QCOMPARE(b.lineType, victoreen ? 0 : 1);
    for (const XafsSpectrum *s : { &b, &asRead }) {
        QCOMPARE(s->midx, a.midx);
        QCOMPARE(s->dMut, a.dMut);
        QCOMPARE(s->doubleNormalizedPreBase.points, a.doubleNormalizedPreBase.points);
        QCOMPARE(s->doubleNormalizedPostBase.points, a.doubleNormalizedPostBase.points);
    }
    QCOMPARE(moved.snapshot().dE, 2.0);
    QCOMPARE(moved.snapshot().doubleNormalizedPreBase.points,
        plain.snapshot().doubleNormalizedPreBase.points);
}

void TestAnalyzerRows::unreadableFile()
{
    // A file that cannot be read is refused: the row keeps the spectrum it had, or stays
    // without one.
    LCFReference row;
    QSignalSpy fileSelected(&row, &LCFReference::newFileSelected);
    // Refusals have a signal of their own. newFileSelected is sent only for a file that was taken.
    QSignalSpy refused(&row, &LCFReference::fileRefused);
    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    row.fileSelect()->load(missing);
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toString(),
        QStringLiteral("Reference not taken from %1: no such file; the row has no spectrum")
            .arg(missing));
    QVERIFY(row.reference().isEmpty());
    QVERIFY(!row.isUsed());
    // A refused path is not kept, so the selector goes on naming the file whose spectrum the row
    // holds, or none.
    QCOMPARE(row.fileSelect()->selectedPath(), QString());
    QVERIFY(!row.fileSelect()->fileChosen);

    row.fileSelect()->load(edgeFile);
    QVERIFY(row.isUsed());
    // A full copy, since reference() returns the row's own spectrum and a failed load that
    // overwrote it would otherwise change both sides of the comparison.
    const XafsSpectrum before = row.reference();
    const QString dMut = field(row, "DMut")->text();
    row.fileSelect()->load(missing);
    // Still 1, from the successful load of the edge file. The two attempts on the missing file
    // count only as refusals.
    QCOMPARE(fileSelected.count(), 1);
    QCOMPARE(refused.count(), 2);
    QVERIFY(refused.at(1).at(0).toString().endsWith("the row keeps its earlier one"));
    QVERIFY(row.isUsed());
    QVERIFY(row.snapshot().used);
    QCOMPARE(row.reference().points, before.points);
    QCOMPARE(row.fileSelect()->selectedPath(), edgeFile);
    QCOMPARE(field(row, "DMut")->text(), dMut);
}

void TestAnalyzerRows::shortCurveKeepsStraightLines()
{
    // Five points make straight lines but no Victoreen curves (7 points).
    const QString five = dir.filePath(QStringLiteral("five.dat"));
    {
        // The inner block ends the life of f before the row reads the file, which closes it and
        // writes out buffered data.
        QFile f(five);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("8960 0.1\n8970 0.1\n8980 0.6\n8990 1.1\n9000 1.1\n");
    }
    LCFReference row;
    QSignalSpy refused(&row, &LCFReference::fileRefused);
    // The line type is part of the decision to accept the file: with Victoreen asked for, five
    // points are too few and the row stays empty.
    row.setStd(true, 0.0, five, QStringLiteral("VIC"));
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.at(0).at(0).toString().contains(
        "5 points, fewer than the 7 a normalisation with Victoreen curves needs"));
    QVERIFY(row.reference().isEmpty());
    // The same file is accepted once straight lines are asked for, so the refusal count stays at
    // 1.
    row.setStd(true, 0.0, five, QStringLiteral("0"));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(row.reference().size(), 5);
    QCOMPARE(row.reference().lineType, 1);
    const QVector<QPointF> before = row.reference().doubleNormalizedPreBase.points;
    // This local variable hides the helper function box(), which is why the lookup is written out
    // here.
    auto *box = row.findChild<QCheckBox *>(QStringLiteral("IsVictreen"));
    QVERIFY(!box->isChecked());
    // Changing the box asks for a new normalisation of the loaded curve. It cannot be done with
    // five points, so the row refuses, unchecks the box again and keeps the straight-line result.
    // Undoing the check sends no further refusal, as the count of 2 shows.
    box->setChecked(true);
    QCOMPARE(refused.count(), 2);
    // The wording differs from that of a refused file, because here the spectrum stays and only
    // the change of line type is turned down.
    QCOMPARE(refused.at(1).at(0).toString(),
        QStringLiteral("Reference not normalised with Victoreen curves: 5 points, fewer than the 7 "
                       "a normalisation with Victoreen curves needs"));
    QVERIFY(!box->isChecked());
    QCOMPARE(row.reference().lineType, 1);
    QCOMPARE(row.reference().doubleNormalizedPreBase.points, before);
}

void TestAnalyzerRows::useBox()
{
    LCFReference row;
    row.fileSelect()->load(edgeFile);
    // Toggling "Use" reaches the reference's shown flag and the snapshot at once, without loading
    // the file again.
    box(*row.fileSelect(), "Use")->setChecked(false);
    QVERIFY(!row.reference().shown);
    QVERIFY(!row.isUsed());
    QVERIFY(!row.snapshot().used);
    box(*row.fileSelect(), "Use")->setChecked(true);
    QVERIFY(row.reference().shown);
    QVERIFY(row.snapshot().used);
}

void TestAnalyzerRows::setRatio_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("r");
    QTest::addColumn<QString>("t");

    // R shows a percentage with two decimals and T the plain number to six digits, so 0.1234 reads
    // 12.34 and 0.1234.
    QTest::newRow("fraction") << 0.1234 << "12.34"
                              << "0.1234";
    QTest::newRow("whole") << 1.0 << "100.00"
                           << "1";
    // The percentage is padded to at least five characters: 5.00 gets a leading space, while
    // 100.00 is longer and stays as it is.
    QTest::newRow("padded") << 0.05 << " 5.00"
                            << "0.05";
    QTest::newRow("negative") << -0.123456789 << "-12.35"
                              << "-0.123457";
}

void TestAnalyzerRows::setRatio()
{
    QFETCH(double, x);
    QFETCH(QString, r);
    QFETCH(QString, t);

    LCFReference row;
    row.setRatio(x);
    row.setDMutShare(x);
    QCOMPARE(field(row, "R")->text(), r);
    QCOMPARE(field(row, "T")->text(), t);
    // The getter returns the number given, not the rounded text. For -0.123456789 the field holds
    // -12.35, but the ratio keeps its digits.
    QCOMPARE(row.ratio(), x);
}

void TestAnalyzerRows::elementRow_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("z");

    QTest::newRow("Fe") << 0 << "Fe-K" << 26;
    QTest::newRow("Cu-K") << 1 << "Cu-K" << 29;
}

void TestAnalyzerRows::elementRow()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, z);

    // A bare symbol stands for its K edge, so "Fe" gives the same form of name as "Cu-K" does.
    const QVector<RowSettings> rows = rowsFromNames(QStringLiteral("Fe Cu-K"), false);
    QCOMPARE(rows.size(), 2);
    const RowSettings &s = rows.at(index);
    ElemCtrl row(s);

    QCOMPARE(row.name(), name);
    QCOMPARE(row.z(), z);
    QCOMPARE(row.edge(), 0);
    QCOMPARE(field(row, "Name")->text(), name);
    QCOMPARE(field(row, "No")->text(), QString::number(z));
    QVERIFY(field(row, "No")->isReadOnly());
    QCOMPARE(field(row, "Eng")->text(), sixDigits(s.e0));
    // Compares the row's energy with the table loaded in initTestCase, with a small tolerance.
    QVERIFY(std::fabs(s.e0 - edgeEnergy(z, 0)) < 0.05);

    // Paired by index with the names below, so an entry added to one list needs its partner at the
    // same place in the other. Some starting texts are written "1.0" or "0.0", a form that
    // six-digit formatting would turn into "1" or "0".
    const QStringList defaults { "20", "0.1", "7000", "7005", "1.0", "0.0", "1.0", "0", "0", "0" };
    const char *const names[] = { "PrePostDE", "ThDMut", "ROIs", "ROIe", "StdRatio", "DMuT",
        "Ratio", "DE", "ROI", "NROI" };
    for (int i = 0; i < defaults.size(); ++i)
        QCOMPARE(field(row, names[i])->text(), defaults.at(i));
    QCOMPARE(field(row, "Eng")->toolTip(), QString("Expected Absorption Edge."));
    QCOMPARE(field(row, "PrePostDE")->toolTip(),
        QString("dmut is calculated as mu(E0+dE) - mu(E0-dE)."));
    QCOMPARE(field(row, "ThDMut")->toolTip(), QString("Threshold value of the dmut."));
    QCOMPARE(field(row, "Ratio")->toolTip(),
        QString("Relative strength of the dmut against the dmut of selecte element as Target."));
    QCOMPARE(field(row, "DE")->toolTip(),
        QString("Position of the absorption edge, where the mut is ( mu(E0+dE) + mu(E0-dE) ) / "
                "2."));
    QCOMPARE(field(row, "ROI")->toolTip(), QString("ROI Value"));
    QCOMPARE(
        field(row, "NROI")->toolTip(), QString("Normalized ROI value calculated as ROI / dmut."));
    QCOMPARE(box(row, "NoNeg")->text(), QString("No Neg"));
    QVERIFY(box(row, "NoNeg")->isChecked());
    QCOMPARE(box(row, "NoNeg")->toolTip(),
        QString("When the ROI is negative, the BG value is used instead of the calculated one."));
    QCOMPARE(box(row, "Use")->text(), QString("Use"));
    QVERIFY(box(row, "Use")->isChecked());
    QCOMPARE(row.targetButton()->text(), QString("Target"));
    QCOMPARE(row.showButton()->text(), QString("Show"));
    QVERIFY(!row.targetButton()->autoExclusive());
    QVERIFY(!row.showButton()->autoExclusive());
    QVERIFY(row.targetButton() != row.showButton());

    // Map names are built from the row name and the kind, and the two checks after the loop pin
    // the literal text for the first kind and for NRoi.
    for (int k = 0; k < kindCount; ++k)
        QCOMPARE(row.map(k)->name, mapName(name, Kind(k)));
    QCOMPARE(row.map(0)->name, name + " Elem Ctrl 0");
    QCOMPARE(row.map(NRoi)->name, name + " Elem Ctrl NROI");

    // A row as built reads back as the row it was built from.
    const RowSettings back = row.settings();
    QCOMPARE(back.name, s.name);
    QCOMPARE(back.z, s.z);
    QCOMPARE(back.edge, s.edge);
    // settings() reads the energy back from its field, which holds six digits, so the expected
    // value takes the same way through text and back.
    QCOMPARE(back.e0, sixDigits(s.e0).toDouble());
    QCOMPARE(back.dE, s.dE);
    QCOMPARE(back.thDMut, s.thDMut);
    QCOMPARE(back.roiStart, s.roiStart);
    QCOMPARE(back.roiEnd, s.roiEnd);
    QCOMPARE(back.noNeg, s.noNeg);
    QCOMPARE(back.use, s.use);
    QCOMPARE(back.stdRatio, s.stdRatio);
}

void TestAnalyzerRows::elementSettings_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("edge energy") << "Eng"
                                 << "7110.5" << 7110.5;
    QTest::newRow("dE") << "PrePostDE"
                        << "15" << 15.0;
    QTest::newRow("threshold") << "ThDMut"
                               << "0.025" << 0.025;
    QTest::newRow("ROI start") << "ROIs"
                               << "7120" << 7120.0;
    QTest::newRow("ROI end") << "ROIe"
                             << "7140.25" << 7140.25;
    // A field that cannot be read as a number counts as 0, and so does an empty one.
    QTest::newRow("dE not a number") << "PrePostDE"
                                     << "abc" << 0.0;
    QTest::newRow("ROI end empty") << "ROIe"
                                   << "" << 0.0;
}

void TestAnalyzerRows::elementSettings()
{
    QFETCH(QString, fieldName);
    QFETCH(QString, text);
    QFETCH(double, value);

    ElemCtrl row(rowsFromNames(QStringLiteral("Fe"), false).value(0));
    const RowSettings before = row.settings();
    // No Return is sent: settings() parses the text as it stands at the call, so unfinished
    // editing is already included.
    row.findChild<QLineEdit *>(fieldName)->setText(text);
    const RowSettings after = row.settings();
    QCOMPARE(settingOf(after, fieldName), value);
    // The other fields read as before.
    for (const char *other : { "Eng", "PrePostDE", "ThDMut", "ROIs", "ROIe" }) {
        if (fieldName != QLatin1String(other))
            QCOMPARE(
                settingOf(after, QLatin1String(other)), settingOf(before, QLatin1String(other)));
    }
}

void TestAnalyzerRows::elementSetters()
{
    ElemCtrl row(rowsFromNames(QStringLiteral("Cu"), false).value(0));
    // The setters write six-digit text into the fields, and settings() reads that text. So
    // 12.3456789 comes back as 12.3457 and 9000.123456 as 9000.12.
    row.setPrePostDE(12.3456789);
    row.setThDMut(0.05);
    row.setROI(9000.123456, 9020);
    row.setNoNeg(false);
    row.setUse(false);
    row.setStdRatio(0.4);
    QCOMPARE(field(row, "PrePostDE")->text(), QString("12.3457"));
    QCOMPARE(field(row, "ThDMut")->text(), QString("0.05"));
    QCOMPARE(field(row, "ROIs")->text(), QString("9000.12"));
    QCOMPARE(field(row, "ROIe")->text(), QString("9020"));
    QCOMPARE(field(row, "StdRatio")->text(), QString("0.4"));

    const RowSettings s = row.settings();
    QCOMPARE(s.dE, 12.3457);
    QCOMPARE(s.thDMut, 0.05);
    QCOMPARE(s.roiStart, 9000.12);
    QCOMPARE(s.roiEnd, 9020.0);
    QVERIFY(!s.noNeg);
    QVERIFY(!s.use);
    QCOMPARE(s.stdRatio, 0.4);
    QCOMPARE(row.stdRatio(), 0.4);
}

void TestAnalyzerRows::elementResult_data()
{
    QTest::addColumn<double>("roi");
    QTest::addColumn<QString>("roiText");
    QTest::addColumn<double>("nroi");
    QTest::addColumn<QString>("nroiText");

    // ROI and NROI show at most five characters, cut and not rounded: 12.345 becomes 12.34, and
    // 33.3333 becomes 33.33.
    QTest::newRow("cut to five characters") << 12.345 << "12.34" << 100.0 / 3 << "33.33";
    // Cutting 1.5e-07 to five characters would leave "1.5e-" and lose the exponent, so such a text
    // is shown in full.
    QTest::newRow("exponent kept whole") << 1.5e-7 << "1.5e-07" << -4.0 << "-4";
}

void TestAnalyzerRows::elementResult()
{
    QFETCH(double, roi);
    QFETCH(QString, roiText);
    QFETCH(double, nroi);
    QFETCH(QString, nroiText);

    ElemCtrl row(rowsFromNames(QStringLiteral("Fe"), false).value(0));
    // Values are chosen to differ from one another and from the starting texts, so that a result
    // landing in the wrong field is noticed.
    RowResult r;
    r.dMut = 0.123456789;
    r.ratio = 2.0;
    r.mutPlus = 1.25;
    r.mutMinus = 0.5;
    r.edgeDE = -1.5;
    r.roi = roi;
    r.nroi = nroi;
    row.showResult(r);

    QCOMPARE(field(row, "DMuT")->text(), QString("0.123457"));
    QCOMPARE(field(row, "Ratio")->text(), QString("2"));
    QCOMPARE(field(row, "DE")->text(), QString("-1.5"));
    QCOMPARE(field(row, "ROI")->text(), roiText);
    QCOMPARE(field(row, "NROI")->text(), nroiText);
    // The row keeps the result itself beside its rounded display: the field shows 0.123457, the
    // getter returns 0.123456789.
    QCOMPARE(row.dMut(), r.dMut);
    QCOMPARE(row.ratio(), 2.0);
    QCOMPARE(row.mutPlus(), 1.25);
    QCOMPARE(row.mutMinus(), 0.5);
    // A result is no standard.
    QCOMPARE(row.stdRatio(), 1.0);
}

void TestAnalyzerRows::stdRatio_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("stored");

    // Finishing the edit rewrites the field from the number read, so 2.50 turns into 2.5 and text
    // that is no number into 0. What is shown and what is stored then match.
    QTest::newRow("rewritten") << "2.50"
                               << "2.5" << 2.5;
    QTest::newRow("not a number") << "x"
                                  << "0" << 0.0;
    QTest::newRow("exponent") << "1e-3"
                              << "0.001" << 0.001;
}

void TestAnalyzerRows::stdRatio()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(double, stored);

    ElemCtrl row(rowsFromNames(QStringLiteral("Fe"), false).value(0));
    // Return is needed here, as the rewriting happens when editing ends.
    edit(field(row, "StdRatio"), text);
    QCOMPARE(field(row, "StdRatio")->text(), shown);
    QCOMPARE(row.stdRatio(), stored);
    QCOMPARE(row.settings().stdRatio, stored);
}

void TestAnalyzerRows::backgroundDefaults()
{
    AElemsConds c;
    QCOMPARE(c.windowTitle(), QString("Analyze Elems Conditions"));
    QStringList labels;
    for (const QLabel *l : c.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        labels << l->text();
    QCOMPARE(labels, (QStringList { "BG Values : ", "dmut", "dmut-Ratio", "dE", "ROI", "NROI" }));
    const Background bg = c.values();
    QCOMPARE(bg.dMut, 0.0);
    QCOMPARE(bg.dMutRatio, 0.0);
    QCOMPARE(bg.dE, 0.0);
    // ROI and NROI start at -1 where the other background values start at 0.
    QCOMPARE(bg.roi, -1.0);
    QCOMPARE(bg.nroi, -1.0);
    QCOMPARE(field(c, "BGVROI")->text(), QString("-1"));
    QCOMPARE(field(c, "BGVNROI")->text(), QString("-1"));
}

void TestAnalyzerRows::backgroundFields_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("fieldName");

    // The number is a position in both arrays of backgroundFields, the values read and the setters
    // called. The three lists must keep the same order.
    QTest::newRow("dmut") << 0 << "BGVDMut";
    QTest::newRow("dmut-Ratio") << 1 << "BGVDMutR";
    QTest::newRow("dE") << 2 << "BGVDE";
    QTest::newRow("ROI") << 3 << "BGVROI";
    QTest::newRow("NROI") << 4 << "BGVNROI";
}

void TestAnalyzerRows::backgroundFields()
{
    QFETCH(int, which);
    QFETCH(QString, fieldName);

    // Picks one member of the background by number, which lets one test body serve the five
    // fields.
    const auto valueOf = [which](const Background &bg) {
        const double v[] = { bg.dMut, bg.dMutRatio, bg.dE, bg.roi, bg.nroi };
        return v[which];
    };
    AElemsConds c;
    using Setter = void (AElemsConds::*)(double);
    // Pointers to member functions, called on c by the same index that valueOf uses for reading.
    const Setter setters[] = { &AElemsConds::setBGDMut, &AElemsConds::setBGDMutR,
        &AElemsConds::setBGDE, &AElemsConds::setBGROI, &AElemsConds::setBGNROI };
    (c.*setters[which])(0.123456789);
    QLineEdit *f = c.findChild<QLineEdit *>(fieldName);
    QCOMPARE(f->text(), QString("0.123457"));
    // The rounded number is expected, not 0.123456789, because values() reads the field's text.
    // The lines below confirm this by changing only the text.
    QCOMPARE(valueOf(c.values()), 0.123457);
    f->setText(QStringLiteral("-3.5"));
    QCOMPARE(valueOf(c.values()), -3.5);
    f->setText(QStringLiteral("none"));
    QCOMPARE(valueOf(c.values()), 0.0);
}

void TestAnalyzerRows::sumUpForm()
{
    SumUpCtrl c;
    QCOMPARE(c.windowTitle(), QString("Sum Up Control"));
    QCOMPARE(field(c, "SumUpFrom")->text(), QString("0"));
    QCOMPARE(field(c, "SumUpTo")->text(), QString("1000"));
    QCOMPARE(c.findChild<QComboBox *>("SumUps")->count(), 0);
    QCOMPARE(c.findChild<QPushButton *>("AddSumUp")->text(), QString("Add"));
    QCOMPARE(c.findChild<QPushButton *>("DelSumUp")->text(), QString("Del"));
    QStringList labels;
    // Unlike the other form tests, this one collects labels at any depth.
    for (const QLabel *l : c.findChildren<QLabel *>())
        labels << l->text();
    QCOMPARE(labels, (QStringList { "Sum Up Img No. From:", "To:" }));
    QVERIFY(c.ranges().isEmpty());
}

void TestAnalyzerRows::sumUpAdd_data()
{
    QTest::addColumn<QStringList>("from");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QVector<ImageSumUp::FrameRange>>("ranges");
    QTest::addColumn<QStringList>("items");

    // The ranges overlap on purpose of the case: 0-3 and 2-4 are both kept as given, in the order
    // added, and not merged.
    QTest::newRow("two ranges") << QStringList { "0", "2" } << QStringList { "3", "4" }
                                << QVector<ImageSumUp::FrameRange> { { 0, 3 }, { 2, 4 } }
                                << QStringList { "0-3", "2-4" };
    QTest::newRow("not a number") << QStringList { "abc" } << QStringList { "5" }
                                  << QVector<ImageSumUp::FrameRange> { { 0, 5 } }
                                  << QStringList { "0-5" };
    // "x" reads as 0, which puts the end before the start. The range is still listed, as 7-0, and
    // is neither dropped nor swapped.
    QTest::newRow("empty range kept")
        << QStringList { "7" } << QStringList { "x" }
        << QVector<ImageSumUp::FrameRange> { { 7, 0 } } << QStringList { "7-0" };
}

void TestAnalyzerRows::sumUpAdd()
{
    QFETCH(QStringList, from);
    QFETCH(QStringList, to);
    QFETCH(QVector<ImageSumUp::FrameRange>, ranges);
    QFETCH(QStringList, items);

    SumUpCtrl c;
    auto *list = c.findChild<QComboBox *>("SumUps");
    // The two lists are walked together, so from and to must have the same length in each data
    // row.
    for (int i = 0; i < from.size(); ++i) {
        field(c, "SumUpFrom")->setText(from.at(i));
        field(c, "SumUpTo")->setText(to.at(i));
        QTest::mouseClick(c.findChild<QPushButton *>("AddSumUp"), Qt::LeftButton);
        // The entry shown first stays current: a new range does not replace it in view.
        QCOMPARE(list->currentIndex(), 0);
    }
    QCOMPARE(c.ranges(), ranges);
    QCOMPARE(entries(list), items);
}

// "Del" after two "Add"s removes the entry the list shows, the first one, not the last added.
void TestAnalyzerRows::sumUpAddAddDel()
{
    SumUpCtrl c;
    auto *list = c.findChild<QComboBox *>("SumUps");
    // Sends a real mouse click, so the connection from button to action is tested along with the
    // action.
    const auto click = [&c](const char *name) {
        QTest::mouseClick(c.findChild<QPushButton *>(name), Qt::LeftButton);
    };
    field(c, "SumUpFrom")->setText("0");
    field(c, "SumUpTo")->setText("3");
    click("AddSumUp");
    field(c, "SumUpFrom")->setText("2");
    field(c, "SumUpTo")->setText("4");
    click("AddSumUp");
    // Confirms which entry is in view before "Del" is pressed, since that entry decides what is
    // removed.
    QCOMPARE(list->currentText(), QString("0-3"));
    click("DelSumUp");
    QCOMPARE(entries(list), QStringList { "2-4" });
    QCOMPARE(c.ranges(), (QVector<ImageSumUp::FrameRange> { { 2, 4 } }));
    QCOMPARE(list->currentIndex(), 0);
}

void TestAnalyzerRows::sumUpDel_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("newCurrent");

    // After a removal the entry before the removed one becomes current, or the new first entry if
    // the first was removed. With three entries, removing index 2 leaves 1, removing 1 leaves 0,
    // and removing 0 stays at 0.
    QTest::newRow("first of three") << 3 << 0 << QStringList { "1-2", "2-3" } << 0;
    QTest::newRow("middle of three") << 3 << 1 << QStringList { "0-1", "2-3" } << 0;
    QTest::newRow("last of three") << 3 << 2 << QStringList { "0-1", "1-2" } << 1;
    QTest::newRow("the only one") << 1 << 0 << QStringList() << -1;
    // Pressing "Del" on an empty list changes nothing, and the index stays at -1, Qt's value for
    // no selection.
    QTest::newRow("none") << 0 << -1 << QStringList() << -1;
}

void TestAnalyzerRows::sumUpDel()
{
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(QStringList, items);
    QFETCH(int, newCurrent);

    SumUpCtrl c;
    auto *list = c.findChild<QComboBox *>("SumUps");
    for (int i = 0; i < count; ++i) {
        // Gives entry i the text "i-(i+1)", so the entries are distinct and the remaining ones
        // show which was removed.
        field(c, "SumUpFrom")->setText(QString::number(i));
        field(c, "SumUpTo")->setText(QString::number(i + 1));
        c.add();
    }
    // Adding leaves the first entry current, so the one to delete has to be selected explicitly.
    list->setCurrentIndex(current);
    QTest::mouseClick(c.findChild<QPushButton *>("DelSumUp"), Qt::LeftButton);

    QCOMPARE(entries(list), items);
    QCOMPARE(list->currentIndex(), newCurrent);
    // Checked before the loop because QCOMPARE leaves the function on a mismatch, which keeps
    // at(i) within the ranges.
    QCOMPARE(c.ranges().size(), items.size());
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(ImageSumUp::entryText(c.ranges().at(i)), items.at(i));
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAnalyzerRows)
#include "tst_analyzerrows.moc"
