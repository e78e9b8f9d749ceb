// SPDX-License-Identifier: GPL-3.0-or-later
// The batch command executor of the main window: one small handler per command identifier,
// each calling the slot or setter that the user's control reaches.
#include "gui/Body.h"

#include "batch/BatchCtrl.h"
#include "batch/BatchDispatcher.h"

const std::array<Body::CmdHandler, NOT_EX_CMD> &Body::cmdHandlers()
{
    static const std::array<CmdHandler, NOT_EX_CMD> table = [] {
        std::array<CmdHandler, NOT_EX_CMD> t {};
        t[QUIT] = &Body::cmdQuit;
        return t;
    }();
    return table;
}

void Body::execCmdSlot(CmdLine cmd, bool inRem)
{
    if (inRem) {
        Q_EMIT finishBatchExec(NOT_EX_CMD);
        return;
    }
    const CmdLine again = CmdLine::parse(cmd.text);
    const EX_CMD_ID id = ExCmdTable::idOf(again.command);
    if (id == NOT_EX_CMD) {
        if (BatchDispatcher::keywordOf(again.command) == BatchDispatcher::NONE)
            batchCtrl->showCmdErr(cmd);
        Q_EMIT finishBatchExec(NOT_EX_CMD);
        return;
    }
    // Commands whose handlers have not been written yet finish at once.
    const CmdHandler handler = cmdHandlers()[id];
    if (!handler || (this->*handler)(cmd.args))
        Q_EMIT finishBatchExec(id);
}

bool Body::cmdQuit(const QStringList &)
{
    Q_EMIT finishing();
    return false;
}
