// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Uncompressed greyscale TIFF files, as the savers and the flat and dark test images write
// them: 16-bit unsigned levels, or 32-bit IEEE floats for values kept as they are. In a 16-bit
// file rows per strip is the image width (not the height), so an image taller than it is wide
// takes several strips; a float file has strips of about 64 KiB. Files are little-endian on
// every machine; a description, when given, is the ImageDescription tag (ASCII text). The file is
// built in memory and saved in one go through SafeFile: a failed write leaves no file, and an
// existing file of that name is replaced only by a complete one.

// samples: width × height values, row after row. why, when given, receives the reason of a
// failure.
bool writeTiff16(const QString &fileName, int width, int height, const quint16 *samples,
    const QByteArray &description = QByteArray(), QString *why = nullptr);
bool writeTiffFloat(const QString &fileName, int width, int height, const float *samples,
    const QByteArray &description = QByteArray(), QString *why = nullptr);
// Every sample is the value: 1 for a flat image, 0 for a dark one.
bool writeConstantTiff16(const QString &fileName, int width, int height, quint16 value);

// The bytes of such a file, for files saved together; empty when no image can be made (the
// name is for the messages only).
QByteArray tiff16Bytes(const QString &fileName, int width, int height, const quint16 *samples,
    const QByteArray &description = QByteArray());
QByteArray tiffFloatBytes(const QString &fileName, int width, int height, const float *samples,
    const QByteArray &description = QByteArray());
QByteArray constantTiff16Bytes(const QString &fileName, int width, int height, quint16 value);
