// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Watchdog.h"

#include <QDebug>

#include <chrono>
#include <cstdlib>

Watchdog::Watchdog(qint64 ms, int exitStatus, const QString &message)
{
    // Its own thread, because the thread it watches may be the one that is stuck.
    thread = std::thread([this, ms, exitStatus, message] {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return disarmed; }))
            return;
        qDebug().noquote() << message;
        std::_Exit(exitStatus);
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        disarmed = true;
    }
    wake.notify_one();
    thread.join();
}
