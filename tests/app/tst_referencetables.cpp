// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReferenceTables.h"
#include "app/Units.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>

// Checks the element, absorption-edge and crystal tables and the conversion between Bragg angle
// and photon energy. The edge table is state shared by the whole process: loadEdgeTable() replaces
// it and edgeEnergy() reads it, so init(), which QtTest calls before each test function and data
// row, loads the shipped table again. Slots ending in _data fill the rows for the slot of the same
// name. Several slots share their name with the free function under test, hence the leading :: in
// the calls.
class TestReferenceTables : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void atomicNumberOf_data();
    void atomicNumberOf();
    void everySymbolFindsItsOwnEntry();

    void edgeIndexOf_data();
    void edgeIndexOf();

    void edgeEnergy_data();
    void edgeEnergy();
    void shippedKEdgesRiseWithAtomicNumber();
    void missingResourceLeavesEveryEnergyZero();
    void edgeFileRules();

    void crystalsInSelectorOrder();

    void energyOfAngleAtCopperEdge();
    void angleOfEnergyBelowCrystalCutoff();
    void angleEnergyRoundTrip_data();
    void angleEnergyRoundTrip();

    void unitsSpacing();
};

// Some tests load other tables; every test starts from the shipped one.
void TestReferenceTables::init()
{
    QVERIFY(loadEdgeTable());
}

void TestReferenceTables::atomicNumberOf_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("number");
    QTest::newRow("Cu") << "Cu" << 29;
    QTest::newRow("lower case") << "cu" << -1;
    QTest::newRow("upper case") << "CU" << -1;
    QTest::newRow("trailing blank") << "Cu " << -1;
    // Deuterium sits after the 109 elements, so 110 is its table index and not an atomic number.
    QTest::newRow("deuterium") << "D" << 110;
    QTest::newRow("placeholder") << " " << 0;
    QTest::newRow("last element") << "Mt" << 109;
    QTest::newRow("empty") << "" << -1;
}

void TestReferenceTables::atomicNumberOf()
{
    QFETCH(QString, symbol);
    QFETCH(int, number);
    QCOMPARE(::atomicNumberOf(symbol), number);
}

void TestReferenceTables::everySymbolFindsItsOwnEntry()
{
    const QVector<Element> &table = elementTable();
    // Index 0 is the placeholder, 1 to 109 are the elements and 110 is deuterium, which makes 111.
    QCOMPARE(table.size(), 111);
    for (int k = 0; k < table.size(); ++k) {
        QCOMPARE(table.at(k).number, k);
        // Holds for all k only if no two entries share a symbol, since a lookup returns a single
        // index.
        QCOMPARE(::atomicNumberOf(table.at(k).symbol), k);
    }
}

void TestReferenceTables::edgeIndexOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("l3") << "l3" << 3;
    QTest::newRow("LIII") << "LIII" << 3;
    QTest::newRow("L3") << "L3" << 3;
    QTest::newRow("L1") << "L1" << 1;
    QTest::newRow("LI") << "LI" << 1;
    QTest::newRow("li") << "li" << 1;
    QTest::newRow("L2") << "L2" << 2;
    QTest::newRow("LII") << "LII" << 2;
    // K shares its answer with names that are no L edge, so a caller cannot tell K from M1 or an
    // empty name by the index.
    QTest::newRow("K") << "K" << 0;
    QTest::newRow("M1") << "M1" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestReferenceTables::edgeIndexOf()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(::edgeIndexOf(name), index);
}

void TestReferenceTables::edgeEnergy_data()
{
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("edge");
    QTest::addColumn<double>("eV");
    // xraylib's values (python3-xraylib 4.0), from which every row is generated.
    QTest::newRow("Fe K") << 26 << 0 << 7112.0;
    QTest::newRow("Fe LI") << 26 << 1 << 846.1;
    QTest::newRow("Fe LIII") << 26 << 3 << 708.1;
    QTest::newRow("Ni K") << 28 << 0 << 8332.8;
    QTest::newRow("Cu K") << 29 << 0 << 8978.9;
    QTest::newRow("Cu LII") << 29 << 2 << 951.0;
    QTest::newRow("Zn K") << 30 << 0 << 9658.6;
    QTest::newRow("Au LIII") << 79 << 3 << 11918.7;
    QTest::newRow("Pb LIII") << 82 << 3 << 13035.2;
    QTest::newRow("U K") << 92 << 0 << 115602.0;
    QTest::newRow("U LIII") << 92 << 3 << 17168.0;
    // 0.0 means no value: it is the answer both for an edge without an entry and for a Z or edge
    // out of range.
    QTest::newRow("Li LI not tabulated") << 3 << 1 << 0.0;
    QTest::newRow("heading row") << 0 << 0 << 0.0;
    QTest::newRow("Np has no row") << 93 << 0 << 0.0;
    QTest::newRow("deuterium") << 110 << 0 << 0.0;
    QTest::newRow("negative Z") << -1 << 0 << 0.0;
    // The largest int would expose a range check that computes with z, and so overflows, before
    // comparing it.
    QTest::newRow("huge Z") << INT_MAX << 0 << 0.0;
    QTest::newRow("negative edge") << 29 << -1 << 0.0;
    QTest::newRow("edge past LIII") << 29 << 4 << 0.0;
}

void TestReferenceTables::edgeEnergy()
{
    QFETCH(int, z);
    QFETCH(int, edge);
    QFETCH(double, eV);
    QCOMPARE(::edgeEnergy(z, edge), eV);
}

void TestReferenceTables::shippedKEdgesRiseWithAtomicNumber()
{
    // Rows are found by position: a missing or repeated row would break this order.
    QCOMPARE(QString::number(::edgeEnergy(29, 0), 'g', 6), QStringLiteral("8978.9"));
    QVERIFY(::edgeEnergy(1, 0) > 0);
    // With hydrogen above 0, the strict rise also proves that all 92 K energies are present and
    // above 0.
    for (int z = 2; z <= 92; ++z)
        QVERIFY2(::edgeEnergy(z, 0) > ::edgeEnergy(z - 1, 0), qPrintable(QString::number(z)));
}

void TestReferenceTables::missingResourceLeavesEveryEnergyZero()
{
    // Has to come before the load. QtTest fails the test if this exact text, newline included,
    // never arrives; it holds the file's name without its folder.
    QTest::ignoreMessage(QtDebugMsg, "Cannot open [Victoreen1.txt]\n");
    QVERIFY(!loadEdgeTable(QStringLiteral(":/no/such/Victoreen1.txt")));
    // init() had just loaded the shipped energies, so zeros here show that a failed load clears
    // the table instead of keeping the earlier one.
    QCOMPARE(::edgeEnergy(29, 0), 0.0);
    QCOMPARE(::edgeEnergy(92, 3), 0.0);
}

void TestReferenceTables::edgeFileRules()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("edges.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    // The heading takes record 0 and the # line none, so A is record 1. Counting words from 0,
    // edge e is word 2 + 4e: for A, K is 1.5 at word 2, LI is -0.2 at 6, LII is = at 10 and LIII
    // is 0.7 at 14. A tab or a run of blanks parts words just as one blank does.
    out << "Elm Z K_keV\n"
        << "# comment lines take no record\n"
        << "A  1\t1.5 x x x  -0.2 x x x = x x x 0.7\n"
        << "B 2 2.5\n";
    // Row z holds z keV, so a row taken from the wrong position shows in the energy: Z 99 must
    // give 99000 eV.
    for (int z = 3; z < 120; ++z)
        out << "R " << z << ' ' << z << '\n';
    // The stream buffers text of its own, which must be in the file before loadEdgeTable() reads
    // it.
    out.flush();
    file.close();

    QVERIFY(loadEdgeTable(path));
    QCOMPARE(::edgeEnergy(1, 0), 1500.0);
    QCOMPARE(::edgeEnergy(1, 1), 0.0); // negative L edge
    QCOMPARE(::edgeEnergy(1, 2), 0.0); // "="
    QCOMPARE(::edgeEnergy(1, 3), 700.0);
    QCOMPARE(::edgeEnergy(2, 0), 2500.0);
    QCOMPARE(::edgeEnergy(2, 3), 0.0); // short row
    QCOMPARE(::edgeEnergy(99, 0), 99000.0);
}

void TestReferenceTables::crystalsInSelectorOrder()
{
    const QVector<Crystal> &list = crystals();
    const QStringList names { "Si(111)", "Si(311)", "Si(333)", "Ge(111)", "Ge(333)" };
    // The (333) spacings are a third of the (111) ones: 3.1355316 / 3 = 1.0451772.
    const QVector<double> spacings { 3.1355316, 1.637478, 1.0451772, 3.2663822, 1.0887941 };
    // Checked first, because the loop indexes names and spacings by the length of list.
    QCOMPARE(list.size(), names.size());
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list.at(i).name, names.at(i));
        QCOMPARE(list.at(i).spacing, spacings.at(i));
    }
}

void TestReferenceTables::energyOfAngleAtCopperEdge()
{
    // 14.31 degrees on Si(111) is the usual rule of thumb for 8 keV; the exact value lies
    // about 1 eV below.
    const double e = energyOfAngle(14.31, 3.13553);
    // E = hc / (2 d sin theta) = 12398.42 / (2 * 3.13553 * 0.24717), about 7999 eV; six
    // significant digits pin it to 0.01 eV.
    QCOMPARE(QString::number(e, 'g', 6), QStringLiteral("7998.95"));
}

void TestReferenceTables::angleOfEnergyBelowCrystalCutoff()
{
    // The sine would have to be 12.398 / 6.271, about 1.98, so no angle exists and -1 says so. For
    // this spacing the limit lies near 1977 eV.
    QCOMPARE(angleOfEnergy(1000, 3.13553), -1.0);
    QCOMPARE(angleOfEnergy(0, 3.13553), -1.0);
}

void TestReferenceTables::angleEnergyRoundTrip_data()
{
    QTest::addColumn<double>("thetaDeg");
    QTest::addColumn<double>("D");
    // The rows span energies from about 72.3 keV (3 degrees) down to about 5.8 keV (80 degrees).
    QTest::newRow("Si(111) Cu K") << 14.31 << 3.13553;
    QTest::newRow("Si(311) low angle") << 3.0 << 1.637478;
    QTest::newRow("Ge(333) high angle") << 80.0 << 1.0887941;
}

void TestReferenceTables::angleEnergyRoundTrip()
{
    QFETCH(double, thetaDeg);
    QFETCH(double, D);
    QVERIFY(std::fabs(angleOfEnergy(energyOfAngle(thetaDeg, D), D) - thetaDeg) < 1e-9);
}

void TestReferenceTables::unitsSpacing()
{
    Units units;
    QCOMPARE(units.D, 3.13553);
    // A slot, so that a crystal selector can drive it.
    QVERIFY(QMetaObject::invokeMethod(&units, "setD", Q_ARG(double, 1.637478)));
    // Object and caller share a thread, so invokeMethod() has run the slot by the time it returns.
    QCOMPARE(units.D, 1.637478);
}

// Runs on a QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in a
// .cpp, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestReferenceTables)
#include "tst_referencetables.moc"
