// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/FileEnergyRule.h"
#include "app/ReferenceTables.h"

#include "common/MessageCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using Rule = FileEnergyRule;
using Unit = FileEnergyRule::Unit;

// QTest columns and QFETCH carry values through the meta-type system, which needs these
// declarations. They must stand at global scope and before the first use in a column.
Q_DECLARE_METATYPE(FileEnergyRule::Unit)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The built-in patterns by their number in the list, as the user sees them.
QString pattern(int n)
{
    // n runs from 1 to the length of the list; at() asserts on anything outside.
    return Rule::builtInPatterns().at(n - 1);
}

// The tolerance is relative for large values and absolute below 1: for 8979.5 the default allows
// about 9e-9, for 0 it allows 1e-12. A relTol of 0 asks for equality. A NaN result never passes,
// because comparisons with NaN are false.
bool closeTo(double actual, double expected, double relTol = 1e-12)
{
    // Infinities need their own branch: inf - inf is NaN and would fail a correct result, while an
    // infinite expected value would make the tolerance infinite and let any finite result pass.
    if (std::isinf(expected) || std::isinf(actual))
        return actual == expected;
    return std::fabs(actual - expected) <= relTol * std::max(1.0, std::fabs(expected));
}

} // namespace

// Covers the three ways a FileEnergyRule gets an energy in eV: from the file name, from the file
// number with start and step, and from a list read from a reference file. Most tests go through
// energyOf(), which picks the way by the rule's source; the static helpers for patterns, numbers,
// steps and reading are also tested directly. The rules are local to each test, and only the
// temporary directory is shared.
class TestFileEnergies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void builtInPatterns();
    void fromFileName_data();
    void fromFileName();
    void invalidPattern();
    void factorOfPattern_data();
    void factorOfPattern();

    void calculated_data();
    void calculated();
    void sourceChoice();
    void reference_data();
    void reference();

    void endAndDelta_data();
    void endAndDelta();
    void numberOf_data();
    void numberOf();

    void readRefFile_data();
    void readRefFile();
    void refFileOf800Points();
    void refFileRefused_data();
    void refFileRefused();

private:
    QString writeFixture(const QString &name, const QByteArray &content);
    QTemporaryDir dir;
};

// Runs before the other tests and their _data functions; if it fails, Qt Test skips the rest, so
// no row works with a missing directory.
void TestFileEnergies::initTestCase()
{
    QVERIFY(dir.isValid());
}

// Replaces an existing file of that name. The null string returned on a failed open lets the
// caller tell it from a real path. The file is closed on return, so its content is complete for
// the reader.
QString TestFileEnergies::writeFixture(const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

void TestFileEnergies::builtInPatterns()
{
    // The order counts as much as the text: pattern(n) and the row names below pick entries by
    // position, and a new rule starts with the first one.
    const QStringList expected = {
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
    QCOMPARE(Rule::builtInPatterns(), expected);
    QCOMPARE(Rule().pattern, expected.first());
}

void TestFileEnergies::fromFileName_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("fileNo");
    QTest::addColumn<double>("energy");

    // The first underscore in the name does not fit, the second does; the match "8979_5000" is
    // read with the underscore as decimal point, 8979.5.
    QTest::newRow("pattern 1, four digits")
        << pattern(1) << 1.0 << "sample_12_8979_5000.tif" << 3 << 8979.5;
    // The optional leading digit takes in five-digit energies: without it the match would start at
    // 2345.
    QTest::newRow("pattern 1, five digits")
        << pattern(1) << 1.0 << "s_12345_6789.tif" << 3 << 12345.6789;
    // Without a match the file number stands in for the energy, here 7 times the factor 1.
    QTest::newRow("pattern 1, no match") << pattern(1) << 1.0 << "sample_12.tif" << 7 << 7.0;
    QTest::newRow("pattern 1, full path")
        << pattern(1) << 1.0 << "/data/run_7/Cu_8979_5000.tif" << 0 << 8979.5;
    QTest::newRow("pattern 2") << pattern(2) << 1.0 << "Cu_8979_5000.tif" << 0 << 8979.5;
    // Two places fit; the leftmost one, 8979_50, counts.
    QTest::newRow("pattern 3, first match")
        << pattern(3) << 1.0 << "a_8979_50_9000_00.tif" << 0 << 8979.5;
    QTest::newRow("pattern 4, eV") << pattern(4) << 1.0 << "a_8979_50eV.tif" << 2 << 8979.5;
    // Matching respects case, so "EV" does not fit "eV" and the file number 2 is used.
    QTest::newRow("pattern 4, EV is no match")
        << pattern(4) << 1.0 << "a_8979_50EV.tif" << 2 << 2.0;
    QTest::newRow("pattern 5") << pattern(5) << 1.0 << "s_8979.5000.tif" << 0 << 8979.5;
    QTest::newRow("pattern 7") << pattern(7) << 1.0 << "s_8979.50eV.tif" << 0 << 8979.5;
    QTest::newRow("pattern 8") << pattern(8) << 1.0 << "s_8979.5.tif" << 0 << 8979.5;
    // "08_979000KeV" loses its unit and becomes 08.979000, times 1000 gives 8979 eV.
    QTest::newRow("pattern 9, keV") << pattern(9) << 1000.0 << "Fe_08_979000KeV.tif" << 0 << 8979.0;
    QTest::newRow("pattern 10, keV")
        << pattern(10) << 1000.0 << "Fe_8_979000KeV.tif" << 0 << 8979.0;
    // A factor of 0 or below counts as no factor at all: the energy stays 8979.5 and does not
    // become 0 or negative.
    QTest::newRow("factor 0 keeps") << pattern(2) << 0.0 << "Cu_8979_5000.tif" << 0 << 8979.5;
    QTest::newRow("negative factor keeps")
        << pattern(2) << -3.0 << "Cu_8979_5000.tif" << 0 << 8979.5;
    // The factor also applies to the file number used in place of a match: 5 * 2 = 10.
    QTest::newRow("factor on file number") << pattern(2) << 2.0 << "none.tif" << 5 << 10.0;
    // The pattern does match here, so the file number 5 is not used; matched text that is no
    // number gives 0.
    QTest::newRow("match no number") << "x_y" << 1.0 << "x_y.tif" << 5 << 0.0;
    QTest::newRow("nan is no number") << "nan" << 1.0 << "nan.tif" << 5 << 0.0;
    QTest::newRow("empty pattern matches the empty text")
        << "" << 1.0 << "Cu_8979_5000.tif" << 5 << 0.0;
    QTest::newRow("own pattern, lower-case kev")
        << R"(\d+kev)" << 1000.0 << "e_9kev.tif" << 0 << 9000.0;
}

void TestFileEnergies::fromFileName()
{
    QFETCH(QString, pattern);
    QFETCH(double, factor);
    QFETCH(QString, fileName);
    QFETCH(int, fileNo);
    QFETCH(double, energy);

    Rule rule;
    rule.pattern = pattern;
    rule.factor = factor;
    // On failure the value is printed with 17 significant digits, enough to tell any two doubles
    // apart.
    QVERIFY2(closeTo(rule.energyFromFileName(fileName, fileNo), energy),
        qPrintable(QString::number(rule.energyFromFileName(fileName, fileNo), 'g', 17)));
    // No source is set above, so this also holds the default: a new rule takes the energy from the
    // file name.
    QCOMPARE(rule.energyOf(fileName, fileNo), rule.energyFromFileName(fileName, fileNo));
}

void TestFileEnergies::invalidPattern()
{
    Rule rule;
    // The group is never closed, so the expression is invalid and energyOf() falls back to the
    // file number, 4 * 2 = 8.
    rule.pattern = QStringLiteral("(\\d");
    rule.factor = 2;
    MessageCapture capture;
    QCOMPARE(rule.energyOf(QStringLiteral("Cu_8979_5000.tif"), 4), 8.0);
    // One call gives one message. Its last part is the error text of QRegularExpression, so other
    // wording in that library would fail this comparison.
    QCOMPARE(capture.messages(),
        QStringList { QStringLiteral(
            "Invalid file-name pattern, file number used : (\\d (missing closing parenthesis)") });
}

// The factor depends on the letters "keV" in any mix of cases: they give 1000, to turn keV into
// eV. A K without "eV" behind it, or "eV" alone, gives 1.
void TestFileEnergies::factorOfPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("factor");

    QTest::newRow("pattern 1") << pattern(1) << 1.0;
    QTest::newRow("pattern 4, eV") << pattern(4) << 1.0;
    QTest::newRow("pattern 9, KeV") << pattern(9) << 1000.0;
    QTest::newRow("pattern 10, KeV") << pattern(10) << 1000.0;
    QTest::newRow("kev") << R"(\d+kev)" << 1000.0;
    QTest::newRow("KEV") << R"(\d+KEV)" << 1000.0;
    QTest::newRow("Ev") << R"(\d+Ev)" << 1.0;
    QTest::newRow("K alone") << R"(\d+K)" << 1.0;
}

void TestFileEnergies::factorOfPattern()
{
    QFETCH(QString, pattern);
    QFETCH(double, factor);
    QCOMPARE(Rule::factorOfPattern(pattern), factor);
}

// start, delta and end are in the row's unit, so degrees for Unit::deg, but the expected energy is
// in eV throughout. relTol is 0 where the arithmetic is exact and wider where sines or decimal
// fractions round.
void TestFileEnergies::calculated_data()
{
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<bool>("evenInEnergy");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("num");
    QTest::addColumn<double>("D");
    QTest::addColumn<int>("fileNo");
    QTest::addColumn<double>("energy");
    QTest::addColumn<double>("relTol");

    const double si111 = 3.13553;
    // hc / (2 D sin θ) with θ in degrees and π as 3.1415926535.
    const double at14_8 = 7739.748449983386;
    const double at14_9 = 7688.968352818752;
    const double at14_8D1_6 = 15167.633410860253;
    // Energy at the angle halfway between those of 8000 and 9000 eV. It lies below 8500 because
    // the energy goes with 1 / sin θ and not linearly with the angle.
    const double atMeanAngle = 8469.743803002859;

    QTest::newRow("eV, even in energy")
        << Unit::eV << true << 8000.0 << 1.0 << 9000.0 << 1000 << si111 << 5 << 8005.0 << 0.0;
    // (8 + 5 * 0.001) * 1000 = 8005; 0.001 has no exact binary form, hence the small tolerance.
    QTest::newRow("keV, even in energy")
        << Unit::keV << true << 8.0 << 0.001 << 9.0 << 1000 << si111 << 5 << 8005.0 << 1e-12;
    // The end is no limit: file 20 of a 10-step scan goes on to 8000 + 20 * 2 = 8040.
    QTest::newRow("eV, even in energy, beyond end")
        << Unit::eV << true << 8000.0 << 2.0 << 9000.0 << 10 << si111 << 20 << 8040.0 << 0.0;
    // Start and end are turned into angles, the range is split into num equal steps, and the angle
    // is turned back into an energy. File 0 must therefore return to start and file num to end,
    // within the rounding of the round trip.
    QTest::newRow("eV, even in angle, first")
        << Unit::eV << false << 8000.0 << 1.0 << 9000.0 << 1000 << si111 << 0 << 8000.0 << 1e-9;
    QTest::newRow("eV, even in angle, last")
        << Unit::eV << false << 8000.0 << 1.0 << 9000.0 << 1000 << si111 << 1000 << 9000.0 << 1e-9;
    QTest::newRow("eV, even in angle, middle") << Unit::eV << false << 8000.0 << 1.0 << 9000.0
                                               << 1000 << si111 << 500 << atMeanAngle << 1e-9;
    QTest::newRow("keV, even in angle, last")
        << Unit::keV << false << 8.0 << 1.0 << 9.0 << 1000 << si111 << 1000 << 9000.0 << 1e-9;
    // The step follows from start, end and num, so a delta of 77 gives the same energy as 1.
    QTest::newRow("even in angle, delta ignored") << Unit::eV << false << 8000.0 << 77.0 << 9000.0
                                                  << 1000 << si111 << 500 << atMeanAngle << 1e-9;
    // D is used in both directions and cancels at the ends of the range, so another D still gives
    // 8000.
    QTest::newRow("even in angle, other D, first")
        << Unit::eV << false << 8000.0 << 1.0 << 9000.0 << 1000 << 1.6 << 0 << 8000.0 << 1e-9;
    // With num 0 the range cannot be divided; any file number then gives the start energy.
    QTest::newRow("even in angle, no steps")
        << Unit::eV << false << 8000.0 << 1.0 << 9000.0 << 0 << si111 << 500 << 8000.0 << 0.0;
    QTest::newRow("keV, even in angle, no steps")
        << Unit::keV << false << 8.0 << 1.0 << 9.0 << 0 << si111 << 3 << 8000.0 << 0.0;
    QTest::newRow("deg, delta 0") << Unit::deg << false << 14.8 << 0.0 << 0.0 << 1000 << si111 << 0
                                  << at14_8 << 1e-12;
    // A step of 0 means a fixed angle, so file 321 has the same energy as file 0.
    QTest::newRow("deg, delta 0, later file")
        << Unit::deg << false << 14.8 << 0.0 << 0.0 << 1000 << si111 << 321 << at14_8 << 1e-12;
    QTest::newRow("deg ignores even in energy")
        << Unit::deg << true << 14.8 << 0.0 << 0.0 << 1000 << si111 << 7 << at14_8 << 1e-12;
    // 14.8 + 10 * 0.01 = 14.9 degrees.
    QTest::newRow("deg, stepping")
        << Unit::deg << false << 14.8 << 0.01 << 0.0 << 1000 << si111 << 10 << at14_9 << 1e-12;
    // The energy goes with 1 / D: 7739.75 * 3.13553 / 1.6 = 15167.63.
    QTest::newRow("deg, other D") << Unit::deg << false << 14.8 << 0.0 << 0.0 << 1000 << 1.6 << 0
                                  << at14_8D1_6 << 1e-12;
    // sin 0 is 0, so the division gives infinity, which is passed on as the energy.
    QTest::newRow("deg, angle 0") << Unit::deg << false << 0.0 << 0.0 << 0.0 << 1000 << si111 << 0
                                  << inf << 0.0;
}

void TestFileEnergies::calculated()
{
    QFETCH(Unit, unit);
    QFETCH(bool, evenInEnergy);
    QFETCH(double, start);
    QFETCH(double, delta);
    QFETCH(double, end);
    QFETCH(int, num);
    QFETCH(double, D);
    QFETCH(int, fileNo);
    QFETCH(double, energy);
    QFETCH(double, relTol);

    Rule rule;
    rule.source = Rule::Source::FileNumber;
    rule.unit = unit;
    rule.evenInEnergy = evenInEnergy;
    rule.start = start;
    rule.delta = delta;
    rule.end = end;
    rule.numOfPoints = num;
    rule.D = D;
    // The name contains a valid energy, 8979.5, which must have no influence when the source is
    // the file number.
    const double e = rule.energyOf(QStringLiteral("Cu_8979_5000.tif"), fileNo);
    QVERIFY2(closeTo(e, energy, relTol), qPrintable(QString::number(e, 'g', 17)));
}

void TestFileEnergies::sourceChoice()
{
    Rule rule;
    rule.evenInEnergy = true;
    // The values are chosen so that each source gives a different result for file 1: 8979.5 from
    // the name, 8001 from start and step, 7001 from this list. A mixed-up source cannot pass.
    rule.refEnergies = { 7000, 7001 };
    const QString name = QStringLiteral("Cu_8979_5000.tif");

    rule.source = Rule::Source::FileName;
    QCOMPARE(rule.energyOf(name, 1), 8979.5);
    rule.source = Rule::Source::FileNumber;
    QCOMPARE(rule.energyOf(name, 1), 8001.0);
    rule.source = Rule::Source::RefFile;
    QCOMPARE(rule.energyOf(name, 1), 7001.0);
}

void TestFileEnergies::reference_data()
{
    QTest::addColumn<QVector<double>>("list");
    QTest::addColumn<int>("fileNo");
    QTest::addColumn<double>("energy");

    const QVector<double> three = { 8000.5, 8001.5, 8002.5 };
    // With nothing read, the energy is calculated from the default start and step: 8000 + 5 * 1 =
    // 8005.
    QTest::newRow("empty list") << QVector<double>() << 5 << 8005.0;
    QTest::newRow("empty list, first file") << QVector<double>() << 0 << 8000.0;
    QTest::newRow("first") << three << 0 << 8000.5;
    QTest::newRow("last") << three << 2 << 8002.5;
    // Past the last entry the last energy is held, and a negative number gets the first, so the
    // index stays inside the list.
    QTest::newRow("beyond the end") << three << 3 << 8002.5;
    QTest::newRow("far beyond the end") << three << 899 << 8002.5;
    QTest::newRow("negative") << three << -1 << 8000.5;
}

void TestFileEnergies::reference()
{
    QFETCH(QVector<double>, list);
    QFETCH(int, fileNo);
    QFETCH(double, energy);

    Rule rule;
    rule.source = Rule::Source::RefFile;
    rule.refEnergies = list;
    QCOMPARE(rule.energyOf(QStringLiteral("Cu_8979_5000.tif"), fileNo), energy);
}

// endOf() is start + delta * num and deltaOf() is (end - start) / num. Both return an empty
// optional in place of a result that is not finite.
void TestFileEnergies::endAndDelta_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("deltaIn");
    QTest::addColumn<double>("endIn");
    QTest::addColumn<int>("num");
    QTest::addColumn<std::optional<double>>("end");
    QTest::addColumn<std::optional<double>>("delta");

    using O = std::optional<double>;
    QTest::newRow("defaults") << 8000.0 << 1.0 << 9000.0 << 1000 << O(9000) << O(1);
    QTest::newRow("end 8500") << 8000.0 << 0.5 << 8500.0 << 1000 << O(8500) << O(0.5);
    QTest::newRow("delta 2") << 8000.0 << 2.0 << 10000.0 << 1000 << O(10000) << O(2);
    QTest::newRow("downwards") << 9000.0 << -1.0 << 8000.0 << 1000 << O(8000) << O(-1);
    // The signs cancel: 8000 + 1 * -1000 = 7000, and (7000 - 8000) / -1000 = 1.
    QTest::newRow("negative count") << 8000.0 << 1.0 << 7000.0 << -1000 << O(7000) << O(1);
    // Zero steps leave the end at the start, but a step cannot be worked out by dividing by 0.
    QTest::newRow("no steps") << 8000.0 << 1.0 << 9000.0 << 0 << O(8000) << O();
    // The end overflows and is empty; start and end are equal, so the step is still a valid 0.
    QTest::newRow("overflow") << 1e308 << 1e308 << 1e308 << 1000 << O() << O(0);
    // The difference 2e308 is beyond the range of double, so there is no step. The end is fine:
    // adding 1 to -1e308 is lost in rounding.
    QTest::newRow("overflowing step") << -1e308 << 1.0 << 1e308 << 1 << O(-1e308 + 1) << O();
}

void TestFileEnergies::endAndDelta()
{
    QFETCH(double, start);
    QFETCH(double, deltaIn);
    QFETCH(double, endIn);
    QFETCH(int, num);
    QFETCH(std::optional<double>, end);
    QFETCH(std::optional<double>, delta);

    QCOMPARE(Rule::endOf(start, deltaIn, num), end);
    QCOMPARE(Rule::deltaOf(start, endIn, num), delta);
}

// Text that is no finite number gives 0, so a caller cannot tell a wrong entry from a typed 0.
void TestFileEnergies::numberOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("integer") << "8000" << 8000.0;
    QTest::newRow("blanks around") << " 12.5 " << 12.5;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("negative") << "-0.25" << -0.25;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("word") << "abc" << 0.0;
    // Only the point counts as decimal sign, whatever the locale.
    QTest::newRow("decimal comma") << "1,5" << 0.0;
    QTest::newRow("inf") << "inf" << 0.0;
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("overflow") << "1e400" << 0.0;
}

void TestFileEnergies::numberOf()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(Rule::numberOf(text), value);
}

void TestFileEnergies::readRefFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVector<double>>("angles");

    // Data starts after the first Offset line and the angle is the second item. Lines with # in
    // the first column and lines with fewer than two items are skipped. A later Offset line is
    // plain data and gives 1, "abc" gives 0, and the indented " # 14.1" is no comment and gives
    // 14.1. The last line counts without a line end.
    QTest::newRow("9809") << QByteArray("  9809     KEK-PF   BL9A\n"
                                        "Cu foil 14.0 1.2\n"
                                        "# header comment\n"
                                        "  Mono :  Si(111)  D= 3.13551 A\n"
                                        "  Offset      0      0      0\n"
                                        "  14.50  14.3000  1.0 2.0\n"
                                        "# a comment\n"
                                        "\t14.40\t14.2000\t1.0\n"
                                        "\n"
                                        "single\n"
                                        "   Offset 1 2\n"
                                        "1 abc 3\n"
                                        " # 14.1\n"
                                        "1 0 2\n"
                                        "1 14.0000 2")
                          << QVector<double> { 14.3, 14.2, 1, 0, 14.1, 0, 14.0 };
    QTest::newRow("9809, indented offset")
        << QByteArray("9809\n   Offset\n1 14.3\n") << QVector<double> { 14.3 };
    // Without an Offset line there are no data, yet the read still succeeds with an empty list.
    QTest::newRow("9809, no offset line")
        << QByteArray("9809 x\n1 14.3\n1 14.2\n") << QVector<double>();
    // The first line only decides the format; its Offset does not start the data, so 14.3 is still
    // header.
    QTest::newRow("9809, offset in the first line")
        << QByteArray("9809 Offset\n1 14.3\nOffset\n1 14.2\n") << QVector<double> { 14.2 };
    QTest::newRow("simple") << QByteArray("angles\n14.3\n# comment\n  14.2   9 9\n14.1\r\n")
                            << QVector<double> { 14.3, 14.2, 14.1 };
    // In the simple format the first line is dropped even when it holds a number.
    QTest::newRow("simple, first line consumed")
        << QByteArray("14.5\n14.4\n") << QVector<double> { 14.4 };
    // Unlike in the 9809 format, blank and unreadable lines give an entry of 0 here, so the
    // entries after them keep their place against the file numbers.
    QTest::newRow("simple, blank and wrong lines")
        << QByteArray("x\n14.3\n\nabc\n #14\n14.2\n") << QVector<double> { 14.3, 0, 0, 0, 14.2 };
    // The first item must be exactly 9809; one that merely begins with it selects the simple
    // format.
    QTest::newRow("simple, 98090 is no 9809 header")
        << QByteArray("98090\n14.3\n") << QVector<double> { 14.3 };
    QTest::newRow("empty file") << QByteArray() << QVector<double>();
    QTest::newRow("header only") << QByteArray("9809\n") << QVector<double>();
}

void TestFileEnergies::readRefFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QVector<double>, angles);

    const QString path = writeFixture(QStringLiteral("ref.dat"), content);
    QVERIFY(!path.isEmpty());
    const double D = 3.13553;
    // Filled beforehand so that the size check below fails if the read appends instead of
    // replacing.
    QVector<double> energies = { 1, 2, 3 };
    MessageCapture capture;
    QVERIFY(Rule::readRefFile(path, D, energies));
    // The same message is expected for both formats, so it does not tell which one was recognised.
    QCOMPARE(capture.messages(), QStringList { QStringLiteral("reading simple") });

    QCOMPARE(energies.size(), angles.size());
    // An angle of 0 must show up as an infinite energy and not be left out, which would shift all
    // later entries.
    for (int i = 0; i < angles.size(); ++i) {
        // hc / (2 sin(θ π/180) D), π as 3.1415926535
        const double expected = angles[i] == 0
            ? inf
            : 12398.424360387684 / (2 * std::sin(angles[i] * 3.1415926535 / 180) * D);
        QVERIFY2(closeTo(energies[i], expected, 1e-14),
            qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(energies[i], 0, 'g', 17)));
    }
}

void TestFileEnergies::refFileOf800Points()
{
    QByteArray content("9809     test scan\nsample\n    Offset 0 0 0\n");
    for (int i = 0; i < 800; ++i)
        content += QByteArray::number(i) + "  " + QByteArray::number(14.5 - i * 0.002, 'f', 4)
            + "  " + QByteArray::number(100 + i) + "\n";
    const QString path = writeFixture(QStringLiteral("scan800.dat"), content);

    Rule rule;
    rule.source = Rule::Source::RefFile;
    // Angles become energies during the read, with the D passed in; the list itself holds
    // energies.
    QVERIFY(Rule::readRefFile(path, rule.D, rule.refEnergies));
    QCOMPARE(rule.refEnergies.size(), 800);
    const double first = energyOfAngle(14.5, rule.D);
    const double last = energyOfAngle(14.5 - 799 * 0.002, rule.D);
    QVERIFY(closeTo(rule.energyOf(QString(), 0), first));
    QVERIFY(closeTo(rule.energyOf(QString(), 799), last));
    // 800 is the first number past the list, whose indices end at 799; it and 899 stay at the last
    // energy.
    QVERIFY(closeTo(rule.energyOf(QString(), 800), last));
    QVERIFY(closeTo(rule.energyOf(QString(), 899), last));
    QVERIFY(closeTo(rule.energyOf(QString(), -1), first));
}

void TestFileEnergies::refFileRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");

    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    // A file that cannot be found has its own message, different from the one for files refused by
    // type or size.
    QTest::newRow("missing") << missing << QStringLiteral("Can't open ref file ") + missing;

    // 16 * 1024 * 1024 = 16777216; the number is fixed in the text and has to follow
    // Rule::maxRefFileBytes.
    const QString refused = QStringLiteral(
        "Ref file is not a regular file or is larger than 16777216 bytes, not read : ");
    const QString folder = dir.filePath(QStringLiteral("folder.dat"));
    QDir().mkpath(folder);
    QTest::newRow("folder") << folder << refused + folder;

    if (QFileInfo::exists(QStringLiteral("/dev/zero")))
        QTest::newRow("device") << QStringLiteral("/dev/zero") << refused + "/dev/zero";

    // Sparse where the file system allows it: the size counts, not the content.
    const QString huge = dir.filePath(QStringLiteral("huge.dat"));
    {
        QFile file(huge);
        if (file.open(QIODevice::WriteOnly)) {
            // The content is a valid 9809 file, so only the size, one byte over the limit, can be
            // the ground for refusal.
            file.write("9809\nOffset\n1 14.3\n");
            file.resize(Rule::maxRefFileBytes + 1);
        }
    }
    QTest::newRow("huge") << huge << refused + huge;
}

void TestFileEnergies::refFileRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, message);

    // A failed read must leave the caller's energies as they were, so an earlier list stays in
    // use. ErrPoints::read() does the opposite and empties its list.
    QVector<double> energies = { 8100, 8200 };
    MessageCapture capture;
    QVERIFY(!Rule::readRefFile(path, 3.13553, energies));
    QCOMPARE(capture.messages(), QStringList { message });
    QCOMPARE(energies, (QVector<double> { 8100, 8200 }));
}

// A QCoreApplication is enough here, so the test also runs without a display.
QTEST_GUILESS_MAIN(TestFileEnergies)
#include "tst_fileenergies.moc"
