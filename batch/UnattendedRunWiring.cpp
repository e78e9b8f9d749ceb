// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/UnattendedRunWiring.h"

#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"
#include "batch/UnattendedRun.h"
#include "gui/Body.h"

void connectUnattendedRun(Body &body, UnattendedRun &run)
{
    // From the main window, in the event that executes the command: a queued signal of its own
    // from the interpreter could arrive after the command had completed and the program closed.
    QObject::connect(&body, &Body::newBatchCommand, &run, &UnattendedRun::commandSent);
    // The interpreter's end crosses from its thread and is queued, behind its log.
    QObject::connect(
        body.batchInterpreter(), &BatchDispatcher::scriptEnded, &run, &UnattendedRun::scriptEnded);
    QObject::connect(&body, &Body::finishBatchExec, &run, &UnattendedRun::commandFinished);
    QObject::connect(&body, &Body::finishing, &run, &UnattendedRun::programClosing);
    QObject::connect(
        body.batchWindow(), &BatchCtrl::errorLogged, &run, &UnattendedRun::errorLogged);
}
