// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the process with a given status unless it is destroyed first: the backstop of a time
// limit, for a GUI thread that is blocked and cannot act on its own timer, or a shutdown that
// hangs. Waits in a thread of its own; ending the process runs no destructor. The message is
// given two seconds to be written; a standard error that blocks does not keep the process.
class Watchdog
{
public:
    // After ms milliseconds, writes the message to the debug output and ends the process.
    Watchdog(qint64 ms, int exitStatus, const QString &message);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool disarmed = false;
    std::thread thread;
};
