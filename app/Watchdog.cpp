// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Watchdog.h"

#include <QDebug>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

// How long the message may take to be written before the process ends without it.
constexpr std::chrono::milliseconds messageWait(2000);

// A flag that the message's writer sets, shared with it so that it may outlive the watchdog.
struct Said
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
};

} // namespace

Watchdog::Watchdog(qint64 ms, int exitStatus, const QString &message)
{
    // Its own thread, because the thread it watches may be the one that is stuck.
    thread = std::thread([this, ms, exitStatus, message] {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return disarmed; }))
            return;
        // Written from yet another thread: standard error may be a pipe that nobody reads any
        // more, and a write to it, or the lock of a write stuck in another thread, would keep
        // the watchdog from ending the process.
        auto said = std::make_shared<Said>();
        std::thread([said, message] {
            qDebug().noquote() << message;
            std::lock_guard<std::mutex> saidLock(said->mutex);
            said->done = true;
            said->wake.notify_one();
        }).detach();
        std::unique_lock<std::mutex> saidLock(said->mutex);
        said->wake.wait_for(saidLock, messageWait, [&said] { return said->done; });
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
