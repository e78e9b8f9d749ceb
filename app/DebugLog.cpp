// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DebugLog.h"

#include <QDateTime>

#include <cstdio>

namespace {

void writeMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QByteArray line = QDateTime::currentDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                          .toLocal8Bit();
    line += msg.toLocal8Bit();
    if (!line.endsWith('\n'))
        line += '\n';
    // One write per message, so that lines from several threads do not interleave.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void installDebugLog()
{
    qInstallMessageHandler(writeMessage);
}
