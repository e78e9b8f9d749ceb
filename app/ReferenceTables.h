// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>

// Fixed physical tables: element symbols, absorption-edge energies, monochromator crystals,
// and the conversion between photon energy (eV) and monochromator angle (degrees).
// The tables are built once and only read afterwards, so any thread may read them once the
// main window has loaded the edge table.

// Planck constant times speed of light, in eV·Å.
constexpr double hcEVA = 12398.424360387684;
// Every degree-radian conversion uses this ten-digit value, not the full-precision one:
// angles stored in energy-shift maps were computed with it and must convert back exactly.
constexpr double pi10 = 3.1415926535;

struct Element
{
    int number;
    QString symbol;
};

// Entries 0..110: entry 0 is a blank placeholder (" ", number 0), entries 1..109 are H..Mt,
// entry 110 is deuterium ("D", number 110).
const QVector<Element> &elementTable();

// Atomic number of the first entry whose symbol matches exactly (case-sensitive); -1 when
// there is none. " " gives 0, which callers must not take for an element.
int atomicNumberOf(const QString &symbol);

// Edge indices: 0 K, 1 LI, 2 LII, 3 LIII.
constexpr int edgeCount = 4;
// "K", "L1"/"LI", "L2"/"LII", "L3"/"LIII" in any case; any other name gives 0 (K).
int edgeIndexOf(const QString &edgeName);

// Fills the edge table from the resource ":Victoreen1.txt", whose row k belongs to atomic
// number k. Returns false, writes "Cannot open [<file name>]\n" to the debug log and leaves
// every edge energy at 0 when the file cannot be opened. Another path is for tables made by
// tests; the program reads the resource.
bool loadEdgeTable(const QString &path = QStringLiteral(":Victoreen1.txt"));

// Edge energy in eV of element Z and edge index; 0 when the table has no such row or edge.
double edgeEnergy(int Z, int edgeIndex);

struct Crystal
{
    QString name;
    double spacing; // lattice spacing D in Å
};

// The monochromator crystals offered by the calibration panel, in the order shown there.
const QVector<Crystal> &crystals();

// Photon energy in eV diffracted at Bragg angle thetaDeg by a crystal of spacing D (Å).
double energyOfAngle(double thetaDeg, double D);
// Bragg angle in degrees for energy eV and spacing D (Å); -1 when no angle reflects it.
double angleOfEnergy(double eV, double D);
