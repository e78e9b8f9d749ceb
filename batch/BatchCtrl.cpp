// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchCtrl.h"

#include "app/SafeFile.h"
#include "app/Settings.h"
#include "batch/BatchDispatcher.h"

#include "ui_BatchCtrl.h"

#include <QDebug>
#include <QFileDialog>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Both dialogs are children of the window, which deletes them. The start folder is read from the
// settings here, once, so the settings must be derived before the window is made.
QFileDialog *makeScriptDialog(QWidget *parent, QFileDialog::AcceptMode mode)
{
    auto *dialog = new QFileDialog(parent, QString(), settings().BatchRoot);
    dialog->setAcceptMode(mode);
    // Modal to the batch window: left open, it cannot hide behind another window.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(
        { BatchCtrl::tr("Batch File (*.bat)"), BatchCtrl::tr("Any Files (* *.*)") });
    return dialog;
}

} // namespace

BatchCtrl::BatchCtrl(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::BatchCtrl)
{
    ui->setupUi(this);
    // The log only grows; an undo history would keep every line ever shown.
    ui->BatchLogs->setUndoRedoEnabled(false);
    saveDialog = makeScriptDialog(this, QFileDialog::AcceptSave);
    loadDialog = makeScriptDialog(this, QFileDialog::AcceptOpen);

    connect(ui->Exec, &QPushButton::clicked, this, &BatchCtrl::execCmdsSlot);
    connect(ui->Clear, &QPushButton::clicked, this, &BatchCtrl::clear);
    connect(ui->ClearLog, &QPushButton::clicked, this, &BatchCtrl::clearLog);
    connect(ui->Save, &QPushButton::clicked, saveDialog, &QFileDialog::show);
    connect(saveDialog, &QFileDialog::fileSelected, this, &BatchCtrl::save);
    connect(ui->Load, &QPushButton::clicked, loadDialog, &QFileDialog::show);
    connect(loadDialog, &QFileDialog::fileSelected, this, &BatchCtrl::load);
    // Counted here, not in execCmdsSlot: the main window emits the signal itself.
    connect(this, &BatchCtrl::doDispatchCmds, this, [this] { ++dispatched; });
}

// Defined here because the header only declares Ui::BatchCtrl, and the unique_ptr needs the
// complete type to delete it.
BatchCtrl::~BatchCtrl() = default;

// To be called once for an interpreter: a second call would double the connections, and each
// script would be dispatched twice.
void BatchCtrl::attachInterpreter(BatchDispatcher *interpreter)
{
    connect(ui->Stop, &QPushButton::clicked, interpreter, &BatchDispatcher::batchStopSlot);
    connect(this, &BatchCtrl::doDispatchCmds, interpreter, &BatchDispatcher::doDispatchCmds);
    connect(interpreter, &BatchDispatcher::Log, this, &BatchCtrl::Log);
    // The interpreter sends its next turn round through this window's thread, behind the log text
    // already queued there, so it cannot outrun the display.
    interpreter->setPacer(this);
}

void BatchCtrl::execCmdsSlot()
{
    // A final line feed gives a last, empty line, which the interpreter skips.
    cmdLines = ui->BatchCmds->toPlainText().split(QLatin1Char('\n'));
    // The counter's connection is direct, so dispatchedScripts() already includes this script when
    // the call returns; start-up relies on that to know which script to wait for.
    Q_EMIT doDispatchCmds(cmdLines);
}

void BatchCtrl::execBatchSlot()
{
    execCmdsSlot();
}

void BatchCtrl::clear()
{
    ui->BatchCmds->clear();
}

void BatchCtrl::clearLog()
{
    ui->BatchLogs->clear();
    // The note line went with the text. With a count left over, dropOldLines would take the first
    // real line for the note and overwrite it.
    droppedLines = 0;
}

void BatchCtrl::save(QString fname)
{
    SafeFile::writeWhole(fname, ui->BatchCmds->toPlainText().toLocal8Bit());
}

bool BatchCtrl::load(QString fname)
{
    QString text;
    if (!ScriptFile::read(fname, text))
        return false;
    ui->BatchCmds->setPlainText(text);
    return true;
}

bool BatchCtrl::setBatchFile(QString fname)
{
    return load(fname);
}

void BatchCtrl::Log(QString LogMsg)
{
    QTextCursor cursor = ui->BatchLogs->textCursor();
    cursor.insertText(withLongLinesCut(LogMsg));
    dropOldLines();
    ui->BatchLogs->moveCursor(QTextCursor::End);

    // Scans the message as it came, not the cut text. One message can carry many lines, since the
    // interpreter gathers its log into chunks.
    const QVector<QStringRef> lines = LogMsg.splitRef(QLatin1Char('\n'));
    for (const QStringRef &line : lines) {
        if (line.startsWith(QLatin1String("Err: "))) {
            const QString text = line.toString();
            qDebug().noquote() << text;
            Q_EMIT errorLogged(text);
        }
    }
}

QString BatchCtrl::withLongLinesCut(const QString &text)
{
    if (text.size() <= maxLogLineChars)
        return text;
    QString cut;
    int from = 0;
    // At from == size there is still the empty line after a final line feed; that pass finds no
    // further line feed and ends the loop.
    while (from <= text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), from);
        const bool last = end < 0;
        if (last)
            end = text.size();
        const int length = end - from;
        if (length > maxLogLineChars) {
            // A line of 5000 characters keeps 4096 and gets " [904 more characters]"; if the cut
            // would split a surrogate pair, it keeps 4095 and the note says 905.
            int keep = maxLogLineChars;
            if (text.at(from + keep - 1).isHighSurrogate())
                --keep; // half a character is no character
            cut += text.midRef(from, keep);
            cut += QStringLiteral(" [%1 more characters]").arg(length - keep);
        } else {
            cut += text.midRef(from, length);
        }
        if (last)
            break;
        cut += QLatin1Char('\n');
        from = end + 1;
    }
    return cut;
}

QString BatchCtrl::droppedLinesNote(qint64 count)
{
    return QStringLiteral("[%1 earlier lines dropped]").arg(count);
}

void BatchCtrl::dropOldLines()
{
    QTextDocument *doc = ui->BatchLogs->document();
    // 1 when the first block is the note of an earlier drop, which is neither counted as a log
    // line nor removed with them.
    const int note = droppedLines > 0 ? 1 : 0;
    // The last block is the line being written (empty after a line feed); it always stays.
    int kept = doc->blockCount() - note - 1;
    qint64 chars = doc->characterCount();
    QTextBlock oldest = doc->findBlockByNumber(note);
    QTextBlock cut = oldest;
    int removed = 0;
    // With 10,003 finished lines and no note, three go. Block lengths include the separator, as
    // the document's character count does, so the subtraction stays exact.
    while (kept > 0 && (kept > maxLogLines || chars > maxLogChars)) {
        chars -= cut.length();
        cut = cut.next();
        --kept;
        ++removed;
    }
    if (removed == 0)
        return;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    edit.setPosition(oldest.position());
    // The last block is never dropped, so cut is a valid block and the selection ends at the start
    // of the first line kept.
    edit.setPosition(cut.position(), QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    droppedLines += removed;
    edit.movePosition(QTextCursor::Start);
    if (note)
        edit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // An existing note is replaced within its block and keeps its line end; the first note brings
    // its own line feed.
    edit.insertText(droppedLinesNote(droppedLines) + (note ? QString() : QStringLiteral("\n")));
    edit.endEditBlock();
}

void BatchCtrl::showCmdErr(CmdLine cmd)
{
    // Goes through Log so that a failed command also reaches errorLogged.
    Log(QStringLiteral("Err: %1\n").arg(cmd.text));
}
