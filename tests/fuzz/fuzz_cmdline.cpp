// SPDX-License-Identifier: GPL-3.0-or-later
// The batch line parser and argument readers: every line of the input through CmdLine::parse,
// the command table and CmdArgs, as the interpreter and the main window read them.
#include "FuzzInput.h"

#include "batch/BatchDispatcher.h"
#include "batch/CmdArgs.h"
#include "batch/CmdLine.h"
#include "batch/ExCmdId.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const CmdLine c = CmdLine::parse(line);
        for (const QString &arg : c.args) {
            if (arg.isEmpty())
                __builtin_trap(); // never empty, as CmdLine promises
        }
        const EX_CMD_ID id = ExCmdTable::idOf(c.command);
        const QString word = ExCmdTable::wordOf(id);
        const BatchDispatcher::Keyword k = BatchDispatcher::keywordOf(c.command);
        Q_UNUSED(word);
        Q_UNUSED(k);
        for (int i = -1; i <= c.args.size(); ++i) {
            const QString t = CmdArgs::text(c.args, i);
            const int n = CmdArgs::number(c.args, i);
            const double r = CmdArgs::real(c.args, i);
            const bool f = CmdArgs::flag(c.args, i);
            Q_UNUSED(t);
            if (f && n != 1)
                __builtin_trap();
            if (!(r == r))
                __builtin_trap(); // real() never gives NaN
            const QString padded = BatchDispatcher::loopText(n, c.command);
            Q_UNUSED(padded);
        }
    }
    return 0;
}
