// SPDX-License-Identifier: GPL-3.0-or-later
// The program's number forms for read-outs and the file naming of every save.
#include "app/FileNames.h"
#include "app/NumberFormat.h"

#include <QDir>
#include <QtTest>

// Checks number texts and save names purely as strings, so no file is written. Each _data slot
// fills a table, and Qt Test then runs the slot of the same name once per row, which fetches its
// inputs and compares the result with the expected columns.
class TestFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupedDigits_data();
    void groupedDigits();
    void fileNames_data();
    void fileNames();
};

void TestFormats::groupedDigits_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("significant");
    QTest::addColumn<QString>("text");
    QTest::newRow("four digits grouped") << 1234.4 << 4 << "1,234";
    QTest::newRow("exponent form untouched") << 12345.6 << 4 << "1.235e+04";
    // Counting the sign as a digit would make a group of four and give "-,123.4".
    QTest::newRow("sign is no digit") << -123.4 << 4 << "-123.4";
    QTest::newRow("negative grouped") << -123456.0 << 6 << "-123,456";
    QTest::newRow("decimals not grouped") << 1234.5678 << 8 << "1,234.5678";
    QTest::newRow("millions") << 1234567.0 << 7 << "1,234,567";
    QTest::newRow("small") << 0.00123 << 4 << "0.00123";
    QTest::newRow("zero") << 0.0 << 6 << "0";
    // Rounding 999 to two digits carries to 1.0e+03; its exponent 3 is not below the precision 2,
    // hence the exponent form.
    QTest::newRow("three digits") << 999.0 << 2 << "1e+03";
    QTest::newRow("not a number") << qQNaN() << 4 << "nan";
}

void TestFormats::groupedDigits()
{
    QFETCH(double, value);
    QFETCH(int, significant);
    // The leading :: is needed because this slot hides the free function of the same name.
    QTEST(::groupedDigits(value, significant), "text");
}

void TestFormats::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffixed");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("plain") << "/out/map.png"
                           << "/out/map.png"
                           << "/out/map-cBar.png";
    QTest::newRow("two dots") << "/out/a.b.png"
                              << "/out/a.b.png"
                              << "/out/a.b-cBar.png";
    // Only here does the default suffix "dat" show; the numbered name keeps its dot though nothing
    // follows it.
    QTest::newRow("no suffix") << "/out/map"
                               << "/out/map.dat"
                               << "/out/map-cBar.";
    // Relative names come back absolute, so the expectation is built from the current directory at
    // run time.
    QTest::newRow("relative") << "rel/x.tif" << QDir::currentPath() + "/rel/x.tif"
                              << QDir::currentPath() + "/rel/x-cBar.tif";
}

void TestFormats::fileNames()
{
    QFETCH(QString, name);
    QTEST(withSuffix(name, "dat"), "suffixed");
    QTEST(withNumber(name, "cBar"), "numbered");
}

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
