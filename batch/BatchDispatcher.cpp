// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchDispatcher.h"

#include "batch/ExCmdId.h"

#include <QDebug>
#include <QPointer>

#include <cstdlib>
#include <limits>

namespace {

qint64 numberOf(const QString &text)
{
    return text.toLongLong(nullptr, 10); // a text that is not a number reads as 0
}

// Index of the last non-whitespace character, -1 when there is none.
int lastNonSpace(const QString &s)
{
    int i = s.size() - 1;
    while (i >= 0 && s.at(i).isSpace())
        --i;
    return i;
}

} // namespace

BatchDispatcher::BatchDispatcher(const QString &dataRoot, QObject *parent)
    : QObject(parent)
{
    vars.addEntry(QStringLiteral("$DataRoot$"), dataRoot, QString(), QString());
    // Queued on purpose: a long run of lines without commands continues from the event
    // queue, so that a stop or a new script is seen in between.
    connect(this, &BatchDispatcher::execNextLineSig, this, &BatchDispatcher::execNextLineSlot,
        Qt::QueuedConnection);
}

BatchDispatcher::Keyword BatchDispatcher::keywordOf(const QString &word)
{
    static const char *const words[]
        = { ":for", ":next", ":echo", ":rem_start", ":rem_end", ":end", ":let" };
    for (int k = 0; k < NONE; ++k) {
        if (word.compare(QLatin1String(words[k]), Qt::CaseInsensitive) == 0)
            return Keyword(k);
    }
    return NONE;
}

void BatchDispatcher::doDispatchCmds(QStringList cmdList)
{
    ++dispatches;
    script = cmdList;
    if (running)
        return; // the running script reads on at its index, in the new lines
    running = true;
    lineIndex = 0;
    loops.clear();
    if (!stepPosted)
        goOn();
}

void BatchDispatcher::batchStopSlot()
{
    stop();
}

void BatchDispatcher::finishBatchExec(int)
{
    if (stepPosted)
        return; // the interpreter is already going on through its queued step
    goOn();
}

void BatchDispatcher::execNextLineSlot()
{
    stepPosted = false;
    goOn();
}

void BatchDispatcher::setPacer(QObject *guiObject)
{
    pacer = guiObject;
}

void BatchDispatcher::log(const QString &text)
{
    logChunk += text;
}

void BatchDispatcher::flushLog()
{
    if (logChunk.isEmpty())
        return;
    Q_EMIT Log(logChunk);
    logChunk.clear();
}

void BatchDispatcher::stop()
{
    // The log goes out first: whoever counts the errors of a script must have them all when
    // it learns that the script ended.
    flushLog();
    const bool wasRunning = running;
    running = false;
    inComment = false;
    if (wasRunning)
        Q_EMIT scriptEnded(dispatches);
}

void BatchDispatcher::postNextTurn()
{
    stepPosted = true;
    flushLog();
    if (!pacer) {
        Q_EMIT execNextLineSig();
        return;
    }
    // Through the pacer's thread and back: the next turn starts only when that thread has
    // taken everything posted to it before, the log of this turn among it. Without this, a
    // loop without commands posts log lines faster than the window can show them, the window's
    // event queue grows without bound, and what is queued behind it (a time limit closing the
    // program) waits behind millions of lines. The pointer is read in the pacer's thread, where
    // the interpreter is destroyed too.
    const QPointer<BatchDispatcher> self(this);
    QMetaObject::invokeMethod(
        pacer,
        [self] {
            if (self)
                Q_EMIT self->execNextLineSig();
        },
        Qt::QueuedConnection);
}

void BatchDispatcher::goOn()
{
    for (int budget = linesPerTurn;; --budget) {
        if (!running)
            return;
        if (lineIndex < 0 || lineIndex >= script.size()) {
            stop();
            return;
        }
        if (budget == 0 || logChunk.size() >= maxLogChunkChars) {
            postNextTurn();
            return;
        }

        QString l = script.at(lineIndex);
        for (int end = lastNonSpace(l); end >= 0 && l.at(end) == QLatin1Char('\\');
             end = lastNonSpace(l)) {
            l.truncate(end);
            if (lineIndex + 1 >= script.size())
                break;
            ++lineIndex;
            l += script.at(lineIndex);
        }

        CmdLine c = CmdLine::parse(l);
        // A line whose quoting is broken does nothing at all: its words are not the ones its
        // writer meant, and a cut path would name a file the script never named. Inside a
        // comment block lines are not read, except for the word that ends the block.
        if (!c.quoteError.isEmpty() && !inComment) {
            log(QStringLiteral("Err: %1 : %2\n").arg(c.line.trimmed(), c.quoteError));
            ++lineIndex;
            continue;
        }
        const bool isCommand = !c.command.isEmpty() && ExCmdTable::idOf(c.command) != NOT_EX_CMD;
        if (!c.command.isEmpty()) {
            const Keyword k = keywordOf(c.command);
            if (k == END) {
                stop();
                return;
            }
            if (k == REM_END)
                inComment = false;
            if (k == REM_START) {
                inComment = true;
            } else if (inComment) {
                // commands are still sent, marked, so that the main window skips them
            } else if (k == NEXT) {
                const QString name = c.args.value(0);
                Loop *loop = nullptr;
                for (Loop &candidate : loops) {
                    if (candidate.name == name) {
                        loop = &candidate;
                        break;
                    }
                }
                if (loop && advanceLoop(*loop))
                    lineIndex = loop->forLine;
                log(QStringLiteral("next %1 : %2 = %3\n")
                        .arg(loop ? loop->name : QString(), loop ? loop->placeholder : QString(),
                            loop ? loop->current : QString()));
            } else if (k == FOR) {
                const QString joined = c.args.join(QLatin1Char(' '));
                QString items[5];
                int pos = 0;
                for (QString &item : items)
                    pos = ParamList::takeFirstItem(joined, pos, item);
                Loop loop { items[0], lineIndex, items[1], items[2], items[3], items[2], items[4] };
                for (int i = 0; i < loops.size(); ++i) {
                    if (loops.at(i).name == loop.name) {
                        loops.remove(i);
                        break;
                    }
                }
                loops.append(loop);
                log(QStringLiteral("for %1 : %2 = %3\n")
                        .arg(loop.name, loop.placeholder, loop.current));
            } else if (k == ECHO) {
                substitute(c);
                const QString text = QStringLiteral("echo %1").arg(c.args.value(0));
                qDebug().noquote() << text;
                log(text + QLatin1Char('\n'));
            } else if (k == LET) {
                // Set, not added: a ":let" in a long loop would otherwise grow the list's
                // history by an entry at every pass.
                vars.setEntry(QStringLiteral("$%1$").arg(c.args.value(0)), c.args.value(1),
                    QString(), QString());
            } else if (isCommand) {
                substitute(c);
                log(QStringLiteral("%1 : %2\n").arg(c.command, c.args.join(QLatin1Char(' '))));
            } else if (k == NONE) {
                // A mistyped word would otherwise pass unseen in a script that runs unattended.
                log(QStringLiteral("Err: %1\n").arg(c.text));
            }
        }
        ++lineIndex;
        if (isCommand) {
            // The command's log line is posted before the command, so that the window shows
            // it before anything the command itself writes there.
            flushLog();
            Q_EMIT execCmdSig(c, inComment);
            return;
        }
    }
}

bool BatchDispatcher::advanceLoop(Loop &loop)
{
    // The direction comes from start and end; a negative step would never reach the end.
    const qint64 stepRead = numberOf(loop.step);
    qint64 step = stepRead == std::numeric_limits<qint64>::min()
        ? std::numeric_limits<qint64>::max()
        : std::llabs(stepRead);
    if (step == 0)
        step = 1;
    const qint64 current = numberOf(loop.current);
    const qint64 end = numberOf(loop.end);
    qint64 next = 0;
    // A value beyond the range of qint64 has passed the end as well.
    if (numberOf(loop.start) >= end) {
        if (__builtin_sub_overflow(current, step, &next) || next < end)
            return false;
    } else {
        if (__builtin_add_overflow(current, step, &next) || next > end)
            return false;
    }
    const QString text = loopText(next, loop.placeholder);
    // The value is read back from its text at the next ":next": a text that reads as the same
    // number would run the loop for ever.
    if (numberOf(text) == current) {
        log(QStringLiteral("next %1 : value %2 did not change, loop ended\n")
                .arg(loop.name, loop.current));
        return false;
    }
    loop.current = text;
    return true;
}

QString BatchDispatcher::loopText(qint64 value, const QString &placeholder)
{
    QString text = QString::number(value);
    const int width = placeholder.size();
    if (width > 1 && placeholder.startsWith(QLatin1Char('0')) && text.size() < width)
        text.insert(value < 0 ? 1 : 0, QString(width - text.size(), QLatin1Char('0')));
    return text;
}

QString BatchDispatcher::replacedUpTo(
    const QString &text, const QString &key, const QString &value, int maxLen, bool &cut)
{
    if (key.isEmpty())
        return text;
    int at = text.indexOf(key);
    if (at < 0)
        return text;
    // count() includes overlapping occurrences, so this is an upper bound of the result.
    const qint64 growth = qMax(0, value.size() - key.size());
    const qint64 bound = text.size() + qint64(text.count(key)) * growth;
    QString out;
    out.reserve(int(qMin<qint64>(bound, maxLen)));
    // Appends a piece as far as the limit allows; false once the limit is reached.
    auto append = [&](const QStringRef &piece) {
        if (out.size() + piece.size() <= maxLen) {
            out += piece;
            return true;
        }
        out += piece.left(maxLen - out.size());
        if (!out.isEmpty() && out.at(out.size() - 1).isHighSurrogate())
            out.chop(1); // half a character is no character
        cut = true;
        return false;
    };
    int from = 0;
    for (; at >= 0; at = text.indexOf(key, from)) {
        if (!append(text.midRef(from, at - from)) || !append(QStringRef(&value)))
            return out;
        from = at + key.size();
    }
    append(text.midRef(from));
    return out;
}

void BatchDispatcher::substitute(CmdLine &c) const
{
    for (int i = 0; i < c.args.size(); ++i) {
        QString &arg = c.args[i];
        bool cut = false;
        for (const Loop &loop : loops)
            arg = replacedUpTo(arg, loop.placeholder, loop.current, maxArgChars, cut);
        for (const ParamList::Entry &v : vars.entries())
            arg = replacedUpTo(arg, v.key, v.value, maxArgChars, cut);
        if (cut) {
            qDebug().noquote() << QStringLiteral(
                "Argument %1 of %2 reached %3 characters in substitution and was cut there")
                                      .arg(i + 1)
                                      .arg(c.command)
                                      .arg(maxArgChars);
        }
    }
}
