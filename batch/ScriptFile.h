// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Reads a batch script file, for the batch window and for start-up. What cannot be a script is
// refused with a debug line that names the file: a missing or unreadable file, a folder, a
// device, a file larger than maxBytes, an empty file, a binary file (one holding NUL bytes) and
// a file with a line longer than maxLineChars.
class ScriptFile
{
public:
    // The editor would hang on larger files or longer lines, and no real script comes near
    // either.
    static constexpr qint64 maxBytes = 64 * 1024 * 1024;
    static constexpr int maxLineChars = 64 * 1024;

    // The file's lines, each followed by a line feed ("\r\n" read as one); false, with text
    // untouched, when the file is refused.
    static bool read(const QString &path, QString &text);
};
