// SPDX-License-Identifier: GPL-3.0-or-later
// Batch script files and the interpreter: ScriptFile::read, then the script run by a
// BatchDispatcher whose main window is played here, with no window: each command handed over
// is completed at once, as a window that does nothing would complete it. A script may loop for
// as long as it likes, so the run is stopped, as the user would stop it, once the interpreter
// has handed over maxEvents commands and log lines (every pass of a loop logs its ":next").
#include "FuzzInput.h"

#include "batch/BatchDispatcher.h"
#include "batch/ScriptFile.h"

#include <QCoreApplication>

namespace {

constexpr int maxEvents = 128;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QString text;
    if (!ScriptFile::read(fuzz::inputFile(data, size, QStringLiteral("script.txt")), text))
        return 0;

    BatchDispatcher d(QStringLiteral("/data"));
    bool pending = false;
    int events = 0;
    auto count = [&d, &events]() {
        if (++events == maxEvents)
            d.batchStopSlot();
    };
    QObject::connect(&d, &BatchDispatcher::execCmdSig, [&pending, &count](const CmdLine &, bool) {
        pending = true;
        count();
    });
    QObject::connect(&d, &BatchDispatcher::Log, [&count](const QString &) { count(); });
    d.doDispatchCmds(text.split(QLatin1Char('\n')));
    for (int turn = 0; d.isRunning() && turn < 100000; ++turn) {
        if (pending) {
            pending = false;
            d.finishBatchExec(0);
        } else {
            QCoreApplication::sendPostedEvents(&d);
        }
    }
    d.batchStopSlot();
    // Whatever is still queued for the interpreter goes with it.
    QCoreApplication::removePostedEvents(&d);
    return 0;
}
