// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// Whether the samples of one more frame fit in the memory the machine can still give: the
// readers ask before they decode or allocate a frame, with what the load already holds, so
// that a small compressed file that unpacks to gigabytes, or a stack of them, is refused with
// a line instead of running the machine out of memory.
//
// The room is the smaller of the system's available memory (MemAvailable) and what is left
// under the process's cgroup memory limit, where one is set, less a margin. Both already
// count the frames loaded so far, so heldBytes does not enter them. A fixed limit, set with
// setLimit or the environment variable PELLUCIDOR_MEMORY_LIMIT (bytes, or with a suffix K, M
// or G), replaces the machine's numbers: it is the most a load may hold, heldBytes included,
// so that a test can reach the bound without allocating gigabytes.
//
// Threads: any thread; the limit is an atomic of the process.
class MemoryBudget
{
public:
    // Empty when bytes more fit beside heldBytes; otherwise why not, with both sizes.
    static QString refusal(qint64 bytes, qint64 heldBytes);
    // The bytes a load that holds heldBytes may still take.
    static qint64 room(qint64 heldBytes);
    // A fixed limit in bytes for all loads; negative to go back to the machine's numbers
    // (or the environment's limit).
    static void setLimit(qint64 bytes);
    // Sizes for messages: "512 bytes", "3.5 MiB", "1.6 GiB".
    static QString sizeText(qint64 bytes);
    // A byte count with an optional K, M or G suffix (powers of 1024); -1 when it is none.
    static qint64 parseSize(const QString &text);
};
