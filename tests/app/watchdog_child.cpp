// SPDX-License-Identifier: GPL-3.0-or-later
// A process for the watchdog's tests, since the watchdog ends the process it lives in. With
// "blocked", standard error is first made a full pipe that nobody reads; with "disarmed", the
// watchdog is destroyed before its time. Exits with 7 when the watchdog ends it, 0 otherwise.
#include "app/DebugLog.h"
#include "app/Watchdog.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    installDebugLog(); // the program's own, which writes to standard error
    const bool blocked = argc > 1 && std::strcmp(argv[1], "blocked") == 0;
    const bool disarmed = argc > 1 && std::strcmp(argv[1], "disarmed") == 0;
    if (blocked) {
        int ends[2];
        if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
            return 2;
        fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
        const char fill[4096] = {};
        while (write(STDERR_FILENO, fill, sizeof fill) > 0) { }
        fcntl(STDERR_FILENO, F_SETFL, 0);
    }
    Watchdog dog(disarmed ? 60'000 : 50, 7, QStringLiteral("watchdog ending the process"));
    std::this_thread::sleep_for(disarmed ? std::chrono::milliseconds(50) : std::chrono::minutes(1));
    return 0;
}
