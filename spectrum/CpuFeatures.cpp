// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/CpuFeatures.h"

#include <QtGlobal>

#include <atomic>

namespace {

// Decides on first use, from a processor test and the environment, whether AVX code may run, and
// keeps the answer in one atomic flag that tests can change, never on without AVX.
bool processorHasAvx()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

std::atomic<bool> &avxOn()
{
    static std::atomic<bool> on(
        processorHasAvx() && !qEnvironmentVariableIsSet("PELLUCIDOR_NO_AVX"));
    return on;
}

} // namespace

bool useAvx()
{
    return avxOn().load(std::memory_order_relaxed);
}

void setUseAvx(bool on)
{
    avxOn().store(on && processorHasAvx(), std::memory_order_relaxed);
}
