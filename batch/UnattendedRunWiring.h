// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Body;
class UnattendedRun;

// Connects a script run started with "-x" to what it watches: the commands the main window
// executes and their completions, the interpreter's ends, the batch window's "Err: " lines and
// the main window's closing. Start-up calls it before the script is handed over; the tests of
// the run's exit status call the same.
void connectUnattendedRun(Body &body, UnattendedRun &run);
