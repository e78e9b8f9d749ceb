// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Uncompressed 16-bit greyscale TIFF files, as the savers and the flat and dark test images
// write them. Rows per strip is the image width (not the height), so an image taller than it
// is wide takes several strips. Files are little-endian on every machine. The file is built
// in memory and saved in one go through SafeFile: a failed write leaves no file, and an
// existing file of that name is replaced only by a complete one.

// samples: width × height values, row after row.
bool writeTiff16(const QString &fileName, int width, int height, const quint16 *samples);
// Every sample is the value: 1 for a flat image, 0 for a dark one.
bool writeConstantTiff16(const QString &fileName, int width, int height, quint16 value);

// The bytes of such a file, for files saved together; empty when no image can be made (the
// name is for the messages only).
QByteArray tiff16Bytes(const QString &fileName, int width, int height, const quint16 *samples);
QByteArray constantTiff16Bytes(const QString &fileName, int width, int height, quint16 value);
