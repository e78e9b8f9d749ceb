// SPDX-License-Identifier: GPL-3.0-or-later
// The spectrum file chooser: its form, choosing and clearing a file, the "Use" box.
#include "spectrum/XafsFileSelect.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Exercises the chooser without opening a dialog: the tests emit the dialog's signal, press its
// buttons and call its methods, then count the signals that come out.
class TestXafsFileSelect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void form();
    void chooseAndClear();
    void useBox();
};

void TestXafsFileSelect::form()
{
    XafsFileSelect f;
    QCOMPARE(f.windowTitle(), QString("XAFS File Select"));
    QCOMPARE(f.size(), QSize(520, 28));
    auto *use = f.findChild<QCheckBox *>("Use");
    QVERIFY(use->isChecked());
    // isHidden() tells whether the box itself was hidden. It works though the window is not shown,
    // whereas isVisible() would be false for each child.
    QVERIFY(use->isHidden());
    auto *selected = f.findChild<QLineEdit *>("Selected");
    QVERIFY(selected->isReadOnly());
    QCOMPARE(selected->styleSheet(), QString("background-color: rgb(253, 255, 225);"));
    QCOMPARE(f.findChild<QPushButton *>("Select")->text(), QString("Select"));
    QCOMPARE(f.findChild<QPushButton *>("Clear")->text(), QString("Clear"));
    QCOMPARE(f.fileDialog()->nameFilters(),
        (QStringList { "XAFS Data File (*.dat)", "Any Files (* *.*)" }));
    QCOMPARE(f.fileDialog()->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(f.fileDialog()->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(!f.fileChosen);
    f.setMaxSelectBW(50);
    f.setMaxClearBW(40);
    QCOMPARE(f.findChild<QPushButton *>("Select")->maximumWidth(), 50);
    QCOMPARE(f.findChild<QPushButton *>("Clear")->maximumWidth(), 40);
}

void TestXafsFileSelect::chooseAndClear()
{
    XafsFileSelect f;
    QSignalSpy chosen(&f, &XafsFileSelect::newFile);
    QSignalSpy cleared(&f, &XafsFileSelect::cleared);
    // Stands in for the user's choice in the dialog. The path does not exist here, so the chooser
    // has to take it without looking for the file.
    Q_EMIT f.fileDialog()->fileSelected("/data/ref.dat");
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), QString("/data/ref.dat"));
    QCOMPARE(f.selectedPath(), QString("/data/ref.dat"));
    QVERIFY(f.fileChosen);
    QTest::mouseClick(f.findChild<QPushButton *>("Clear"), Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(f.selectedPath(), QString());
    QVERIFY(f.fileChosen); // clearing the field does not forget that a file was chosen
    // Loading by path has to announce the file just as a choice in the dialog does, hence the
    // second signal.
    f.load("/data/other.dat");
    QCOMPARE(chosen.count(), 2);
}

void TestXafsFileSelect::useBox()
{
    XafsFileSelect f;
    QSignalSpy use(&f, &XafsFileSelect::changedUse);
    f.showUse(true);
    QVERIFY(!f.findChild<QCheckBox *>("Use")->isHidden());
    // The box starts checked, so this is a real change and gives exactly one signal, which carries
    // the new state.
    f.setUse(false);
    QCOMPARE(use.count(), 1);
    QCOMPARE(use.at(0).at(0).toBool(), false);
    QVERIFY(!f.isUsed());
}

// Widgets need the QApplication that this form of main creates.
QTEST_MAIN(TestXafsFileSelect)
#include "tst_xafsfileselect.moc"
