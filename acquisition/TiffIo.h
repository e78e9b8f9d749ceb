// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class QFile;
typedef struct tiff TIFF;

// The TIFF library on the program's own input and output. Library errors go to the debug log,
// warnings are dropped.
//
// Reading goes through positioned reads on the open file, never through a mapping or a
// whole-file buffer: the library reads only the header, the directories and compressed
// strips; the frame reads the samples of uncompressed images itself.
//
// Writing builds the file in memory and saves it in one go, so a failed write never leaves a
// half-written file behind.

struct TiffFileInput
{
    QFile *file = nullptr;
    qint64 size = 0;
    qint64 pos = 0;
};

struct TiffMemoryOutput
{
    std::vector<char> bytes;
    qint64 pos = 0;
};

// The input must outlive the handle.
TIFF *openTiffOnFile(const QString &name, TiffFileInput *input);
TIFF *createTiffInMemory(const QString &name, TiffMemoryOutput *output);

// Reads up to n bytes at the position without moving the file's own position where the
// platform allows; gives the number of bytes read.
qint64 readFileAt(QFile &file, qint64 pos, void *buf, qint64 n);
