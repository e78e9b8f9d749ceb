// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/BatchCtrl.h"

#include "app/Settings.h"
#include "batch/BatchDispatcher.h"

#include "ui_BatchCtrl.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {

QFileDialog *makeScriptDialog(QWidget *parent, QFileDialog::AcceptMode mode)
{
    auto *dialog = new QFileDialog(parent, QString(), settings().BatchRoot);
    dialog->setAcceptMode(mode);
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
    saveDialog = makeScriptDialog(this, QFileDialog::AcceptSave);
    loadDialog = makeScriptDialog(this, QFileDialog::AcceptOpen);

    connect(ui->Exec, &QPushButton::clicked, this, &BatchCtrl::execCmdsSlot);
    connect(ui->Clear, &QPushButton::clicked, this, &BatchCtrl::clear);
    connect(ui->ClearLog, &QPushButton::clicked, this, &BatchCtrl::clearLog);
    connect(ui->Save, &QPushButton::clicked, saveDialog, &QFileDialog::show);
    connect(saveDialog, &QFileDialog::fileSelected, this, &BatchCtrl::save);
    connect(ui->Load, &QPushButton::clicked, loadDialog, &QFileDialog::show);
    connect(loadDialog, &QFileDialog::fileSelected, this, &BatchCtrl::load);
}

BatchCtrl::~BatchCtrl() = default;

void BatchCtrl::attachInterpreter(BatchDispatcher *interpreter)
{
    connect(ui->Stop, &QPushButton::clicked, interpreter, &BatchDispatcher::batchStopSlot);
    connect(this, &BatchCtrl::doDispatchCmds, interpreter, &BatchDispatcher::doDispatchCmds);
    connect(interpreter, &BatchDispatcher::Log, this, &BatchCtrl::Log);
}

void BatchCtrl::execCmdsSlot()
{
    // A final line feed gives a last, empty line, which the interpreter skips.
    cmdLines = ui->BatchCmds->toPlainText().split(QLatin1Char('\n'));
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
}

void BatchCtrl::save(QString fname)
{
    QSaveFile file(fname);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    file.write(ui->BatchCmds->toPlainText().toLocal8Bit());
    file.commit();
}

void BatchCtrl::load(QString fname)
{
    const QFileInfo info(fname);
    if (!info.exists())
        return;
    if (!info.isFile() || info.size() > maxScriptBytes) {
        qDebug().noquote() << QStringLiteral(
            "Batch file is not a regular file or is larger than %1 bytes, not loaded : %2")
                                  .arg(maxScriptBytes)
                                  .arg(fname);
        return;
    }
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    QString text;
    QString line;
    while (in.readLineInto(&line)) {
        if (line.size() > maxLineChars) {
            qDebug().noquote() << QStringLiteral(
                "Batch file has a line longer than %1 characters, not loaded : %2")
                                      .arg(maxLineChars)
                                      .arg(fname);
            return;
        }
        text += line;
        text += QLatin1Char('\n');
    }
    ui->BatchCmds->setPlainText(text);
}

void BatchCtrl::setBatchFile(QString fname)
{
    load(fname);
}

void BatchCtrl::Log(QString LogMsg)
{
    QTextCursor cursor = ui->BatchLogs->textCursor();
    cursor.insertText(LogMsg);
    ui->BatchLogs->moveCursor(QTextCursor::End);
}

void BatchCtrl::showCmdErr(CmdLine cmd)
{
    qDebug().noquote() << "cmd" << cmd.text;
    Log(QStringLiteral("Err: %1\n").arg(cmd.text));
}
