// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QString>

// Why an I0 stack cannot be used frame by frame with an I1 stack: frames of another image
// size, another number of frames, or another energy at some frame (beyond rounding); empty
// when it can, or when either stack is empty. The first difference found is named, with both
// values.
QString stackMismatch(const FrameList &i1, const FrameList &i0);
