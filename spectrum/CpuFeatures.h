// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the passes that have an AVX form take it: the processor has AVX, and
// PELLUCIDOR_NO_AVX is not set in the environment (which takes the portable forms, so that a
// check can compare both on one machine). Both forms give the same bits.
bool useAvx();

// Turns the AVX forms off, or on again where the processor has AVX, for tests that compare
// both forms in one process. Not for use while other threads compute.
void setUseAvx(bool on);
