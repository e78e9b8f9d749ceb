// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Records every debug message while it lives, so that a test can compare exact texts in
// order. Messages from other threads are recorded too.
class MessageCapture
{
public:
    MessageCapture()
    {
        current() = this;
        previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const
    {
        QMutexLocker lock(&mutex);
        return list;
    }
    // Messages that start with the prefix, in order.
    QStringList startingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &m : messages()) {
            if (m.startsWith(prefix))
                out.append(m);
        }
        return out;
    }

private:
    static MessageCapture *&current()
    {
        static MessageCapture *c = nullptr;
        return c;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (MessageCapture *c = current()) {
            QMutexLocker lock(&c->mutex);
            c->list.append(msg);
        }
    }

    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QStringList list;
};
