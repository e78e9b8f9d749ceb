// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QFile;
class TiffData;

// Reads text images ("#KMBX-CTImg"): header lines starting with '#' whose RANGE_X0, RANGE_X1,
// RANGE_Y0 and RANGE_Y1 items give the size, then one line per pixel whose third item is the
// sample; samples are scaled by 500, negative ones become 0, and missing lines read 0. It
// refuses, with a debug line, a range without pixels, a range of more pixels than the file has
// bytes for, and samples beyond the memory left (acquisition/MemoryBudget.h), before anything
// is allocated. The file is read through a buffer of a few MiB, never whole.

// Fills a frame that TiffData::readFile has just reset (file name set, no rows) from the open
// file as 32-bit float samples. On false the frame may hold some rows; the caller clears it.
// Out of memory throws std::bad_alloc, which the caller turns into a failed read.
bool readTextImageFile(TiffData &frame, QFile &file);
