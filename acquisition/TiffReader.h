// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFile;
class TiffData;
typedef struct tiff TIFF;

// Reads TIFF files ("II" or "MM") into a frame: the first image directory, one sample per
// pixel in strips, unsigned 8-, 16- or 32-bit or 32-bit float, plain or compressed, and the
// exposure time of its EXIF directory. Bad pixels are corrected through the frame's error-point
// list while the program's main list is on. It refuses, with a debug line, a file without a
// readable directory, tiled images, more than one sample per pixel, any other sample type, a
// scanline shorter than the width or over 1 GiB, a size that the file cannot hold (a compressed
// file at most 4096 times its size) or that does not fit in the memory left
// (acquisition/MemoryBudget.h) before anything is decoded or allocated, and a row that cannot be
// read or decoded.

// Fills a frame that TiffData::readFile has just reset (file name set, no rows) from the open
// file. On false the frame may hold some rows; the caller clears it. Out of memory while
// allocating the row list throws std::bad_alloc, which the caller turns into a failed read.
bool readTiffFile(TiffData &frame, QFile &file);

// The EXIF exposure time of an open TIFF, in ms, into ms; false, with ms unchanged, when the
// file has no EXIF directory or no exposure time in it. Leaves the EXIF directory current.
bool readExifExposureMs(TIFF *tif, double &ms);
