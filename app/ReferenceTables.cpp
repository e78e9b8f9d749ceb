// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ReferenceTables.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

// The edge table is compiled into the static core library, whose resources are not
// registered unless something in the program names them.
static void initCoreResources()
{
    // The macro declares an external function, so it must be used outside any namespace; that is
    // why this wrapper stands apart from the unnamed one below.
    Q_INIT_RESOURCE(core);
}

namespace {

struct EdgeRecord
{
    int number = 0;
    std::array<double, edgeCount> keV {};
};

// The heading takes one record, which leaves room for atomic numbers 1 to 99.
constexpr int maxEdgeRecords = 100;

// Columns of the edge file that hold the K, LI, LII and LIII energies in keV.
constexpr std::array<int, edgeCount> edgeColumns { 2, 6, 10, 14 };

// One table shared by loadEdgeTable, which fills it, and edgeEnergy, which reads it. It is built
// on first use with zeros, so lookups before loading give 0.
std::array<EdgeRecord, maxEdgeRecords> &edgeRecords()
{
    static std::array<EdgeRecord, maxEdgeRecords> records;
    return records;
}

// Anything that is not a number, "=" included, reads as 0.
double numberAt(const QStringList &columns, int index)
{
    return index < columns.size() ? columns.at(index).toDouble() : 0.0;
}

} // namespace

const QVector<Element> &elementTable()
{
    static const QVector<Element> table = [] {
        static const char *const symbols[] = { " ", "H", "He", "Li", "Be", "B", "C", "N", "O", "F",
            "Ne", "Na", "Mg", "Al", "Si", "P", "S", "Cl", "Ar", "K", "Ca", "Sc", "Ti", "V", "Cr",
            "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",
            "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I", "Xe",
            "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er",
            "Tm", "Yb", "Lu", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi",
            "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf",
            "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "D" };
        QVector<Element> elements;
        elements.reserve(int(std::size(symbols)));
        // The number is the list's size before the append, that is, the symbol's position.
        // Inserting or reordering symbols would renumber the elements after them.
        for (const char *symbol : symbols)
            elements.append({ elements.size(), QString::fromLatin1(symbol) });
        return elements;
    }();
    return table;
}

int atomicNumberOf(const QString &symbol)
{
    for (const Element &element : elementTable()) {
        if (element.symbol == symbol)
            return element.number;
    }
    return -1;
}

int edgeIndexOf(const QString &edgeName)
{
    const QString name = edgeName.toUpper();
    if (name == QLatin1String("L1") || name == QLatin1String("LI"))
        return 1;
    if (name == QLatin1String("L2") || name == QLatin1String("LII"))
        return 2;
    if (name == QLatin1String("L3") || name == QLatin1String("LIII"))
        return 3;
    return 0;
}

bool loadEdgeTable(const QString &path)
{
    // Must come before the open, or the default ":" path may not be found.
    initCoreResources();
    auto &records = edgeRecords();
    // Clearing first means that a failed or shorter load leaves no rows from an earlier one.
    records.fill(EdgeRecord());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("Cannot open [%1]\n").arg(QFileInfo(path).fileName());
        return false;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    // Rows are found by position, so the heading line is deliberately record 0 and the row
    // of atomic number k lands in record k.
    int count = 0;
    while (count < maxEdgeRecords && !in.atEnd()) {
        // Runs of blanks and tabs collapse to one, so column numbers do not depend on the
        // alignment. An empty line still yields one empty column: first() is valid, and the line
        // takes up a record.
        const QStringList columns = in.readLine().simplified().split(QLatin1Char(' '));
        // Comment lines do not advance count, so they can stand anywhere without shifting the
        // rows.
        if (columns.first().startsWith(QLatin1Char('#')))
            continue;
        EdgeRecord &record = records[count++];
        record.number = columns.size() > 1 ? columns.at(1).toInt() : 0;
        for (int edge = 0; edge < edgeCount; ++edge) {
            const double value = numberAt(columns, edgeColumns[edge]);
            // Negative L energies become 0, while the K energy is kept as read.
            record.keV[edge] = edge == 0 ? value : std::max(value, 0.0);
        }
    }
    return true;
}

double edgeEnergy(int Z, int edgeIndex)
{
    // Row 0 passes this check although it holds the heading's record, not an element.
    if (Z < 0 || Z >= maxEdgeRecords || edgeIndex < 0 || edgeIndex >= edgeCount)
        return 0.0;
    // The table is in keV: 8.979 gives 8979 eV.
    return 1000 * edgeRecords()[Z].keV[edgeIndex];
}

const QVector<Crystal> &crystals()
{
    static const QVector<Crystal> list { { QStringLiteral("Si(111)"), 3.1355316 },
        { QStringLiteral("Si(311)"), 1.637478 }, { QStringLiteral("Si(333)"), 1.0451772 },
        { QStringLiteral("Ge(111)"), 3.2663822 }, { QStringLiteral("Ge(333)"), 1.0887941 } };
    return list;
}

// Bragg's law in first order, E = hc / (2 D sin theta). For Si(111) at 30 degrees the sine is 0.5,
// which gives about 3954 eV. An angle of 0 divides by zero and gives infinity.
double energyOfAngle(double thetaDeg, double D)
{
    return hcEVA / (2 * D * std::sin(thetaDeg * pi10 / 180));
}

double angleOfEnergy(double eV, double D)
{
    const double s = hcEVA / (2 * D * eV);
    // Below hc / (2 D), about 1977 eV for Si(111), the sine would exceed 1 and asin would return
    // NaN; -1 marks that case instead.
    if (std::fabs(s) > 1)
        return -1;
    return std::asin(s) * 180 / pi10;
}
