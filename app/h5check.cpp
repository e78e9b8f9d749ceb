// SPDX-License-Identifier: GPL-3.0-or-later
// pellucidor-h5check WHAT FILE NAME: meets an HDF5 file before the program reads it, so that a
// file that makes the HDF5 library crash or hang ends this process rather than the program
// (see Hdf5Stack::checkInThisProcess). Started by the program; prints nothing.
#include "acquisition/Hdf5Stack.h"

#include <QFile>
#include <QStringList>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    // A crash here is the expected end for a damaged file, not worth a core file.
    const rlimit noCore = { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    // The program that waits for this one stops it when its time is up; should that program
    // end first (killed, or ended by its own time limit), this one goes with it, and a file
    // that keeps the library busy for ever is stopped after ten minutes of work at the most.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit cpu = { 600, 600 };
    setrlimit(RLIMIT_CPU, &cpu);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(i == 2 ? QFile::decodeName(argv[i]) : QString::fromUtf8(argv[i]));
    return Hdf5Stack::checkInThisProcess(arguments);
}
