// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFile;
class TiffData;

// Reads ".img" files ("IM"): a 64-byte little-endian header with the width, height and
// detector origin, a Latin-1 comment with BytesPerPixel= (4 selects 32-bit samples, anything
// else 16-bit) and ExposureTime= (seconds without a unit, "us" and "s" as given, any other unit
// read as ms; 0.1 s when absent), then the little-endian samples row by row. Bad pixels are
// corrected through the frame's own error-point list. It refuses, with a debug line, a header
// shorter than ten bytes, an image without pixels, a file too short for its samples and
// samples beyond the memory left (acquisition/MemoryBudget.h), before anything is allocated,
// and a read that fails after that, saying whether the file or the memory failed.

// Fills a frame that TiffData::readFile has just reset (file name set, no rows) from the open
// file. On false the frame may hold some rows; the caller clears it. Out of memory while
// allocating the row list throws std::bad_alloc, which the caller turns into a failed read.
bool readImgFile(TiffData &frame, QFile &file);
