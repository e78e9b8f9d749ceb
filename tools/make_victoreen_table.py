#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the edge-energy table that Pellucidor ships as the resource ":Victoreen1.txt".

The table has one heading line and then one row per element, hydrogen (Z = 1) to uranium
(Z = 92), in order of atomic number and without gaps: the program finds an element's row by
its position, so a missing row would shift every later element. Each row has 21
blank-separated columns:

    symbol, Z,
    K energy (keV), K wavelength (A), Victoreen C, D,
    LI energy, wavelength, C, D,
    LII energy, wavelength, C, D,
    LIII energy, wavelength, C, D,
    M1 wavelength, Victoreen C, D of the M region

"=" marks a value that is not tabulated. The program reads only the four edge energies;
the Victoreen coefficients are left as "=", and the wavelengths are there for a reader.
L edges and the M1 wavelength are tabulated only for edges at or above 0.1 keV, below
which the tabulated energies are too uncertain to suggest an edge from.

Every energy comes from one tabulation, xraylib's (Debian package python3-xraylib, which
gives for example Fe K 7.112 keV, Cu K 8.9789 keV, U LIII 17.168 keV), with no row set by
hand: a mixture of sources put Cu K 5 eV and Fe K 1 eV above the edges that a measurement
shows, and element rows then measured their jump off the edge.

Run it with Debian's Python, which is the one that sees python3-xraylib:

    /usr/bin/python3 tools/make_victoreen_table.py resources/Victoreen1.txt

Without an argument the table goes to standard output.
"""

import os
import sys
import tempfile

try:
    import xraylib
except ImportError:
    sys.exit("make_victoreen_table.py: needs xraylib (apt-get install python3-xraylib) "
             "and the system Python (/usr/bin/python3)")

HC_KEV_ANGSTROM = 12.398424360387684
LAST_Z = 92
MIN_L_EDGE_KEV = 0.1
NOT_TABULATED = "="

HEADING = ("Elm Z K_keV K_A K_C K_D L1_keV L1_A L1_C L1_D L2_keV L2_A L2_C L2_D "
           "L3_keV L3_A L3_C L3_D M1_A M_C M_D")


def edge_kev(z, shell):
    """Edge energy in keV, or None when xraylib has no such edge for the element."""
    try:
        energy = xraylib.EdgeEnergy(z, shell)
    except ValueError:
        return None
    return energy if energy > 0 else None


def energy_text(kev):
    return format(kev, ".6g")


def wavelength_text(kev):
    return format(HC_KEV_ANGSTROM / kev, ".6g")


def edge_columns(text):
    """Energy, wavelength and the two Victoreen columns of one edge."""
    if text is None:
        return [NOT_TABULATED] * 4
    return [text, wavelength_text(float(text)), NOT_TABULATED, NOT_TABULATED]


def element_row(z):
    shells = (xraylib.K_SHELL, xraylib.L1_SHELL, xraylib.L2_SHELL, xraylib.L3_SHELL)
    energies = [edge_kev(z, shell) for shell in shells]
    texts = []
    for index, kev in enumerate(energies):
        is_l_edge = index > 0
        if kev is None or (is_l_edge and kev < MIN_L_EDGE_KEV):
            texts.append(None)
        else:
            texts.append(energy_text(kev))

    columns = [xraylib.AtomicNumberToSymbol(z), str(z)]
    for text in texts:
        columns += edge_columns(text)
    m1 = edge_kev(z, xraylib.M1_SHELL)
    columns.append(wavelength_text(m1) if m1 is not None and m1 >= MIN_L_EDGE_KEV
                   else NOT_TABULATED)
    columns += [NOT_TABULATED, NOT_TABULATED]
    return " ".join(columns)


def table_text():
    lines = [HEADING] + [element_row(z) for z in range(1, LAST_Z + 1)]
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) > 2:
        sys.exit("usage: make_victoreen_table.py [OUTPUT]")
    text = table_text()
    if len(argv) == 1:
        sys.stdout.write(text)
        return
    # Written beside the target and renamed, so a failed run never leaves half a table.
    target = argv[1]
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(target)))
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        os.chmod(temp, 0o644)
        os.replace(temp, target)
    except BaseException:
        os.unlink(temp)
        raise


if __name__ == "__main__":
    main(sys.argv)
