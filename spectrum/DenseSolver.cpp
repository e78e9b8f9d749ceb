// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrum/DenseSolver.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The steps are written once for a size known at run time (N = int) and once for each size
// the background-line fits use (N = std::integral_constant<int, 2 or 3>), where the compiler
// knows the loop bounds and the index arithmetic; the operations and their order are the same.
template<typename N>
bool luDecomposeN(N n, const double *a, double *l, double *u, int *perm)
{
    if (n < 0)
        return false;
    bool ok = true;
    // u is the work matrix until the split at the end.
    for (int i = 0; i < n * n; ++i)
        u[i] = a[i];
    for (int i = 0; i < n; ++i)
        perm[i] = i;
    for (int k = 0; k < n; ++k) {
        int best = k;
        double largest = std::fabs(u[perm[k] * n + k]);
        for (int j = k + 1; j < n; ++j) {
            const double v = std::fabs(u[perm[j] * n + k]);
            if (v > largest) {
                largest = v;
                best = j;
            }
        }
        std::swap(perm[k], perm[best]);
        const double *pivotRow = u + perm[k] * n;
        const double pivot = pivotRow[k];
        if (pivot == 0) {
            ok = false;
            continue;
        }
        for (int j = k + 1; j < n; ++j) {
            double *row = u + perm[j] * n;
            const double multiplier = row[k] / pivot;
            row[k] = multiplier;
            for (int c = k + 1; c < n; ++c)
                row[c] -= multiplier * pivotRow[c];
        }
    }
    for (int k = 0; k < n; ++k) {
        double *uRow = u + perm[k] * n;
        double *lRow = l + perm[k] * n;
        for (int c = 0; c < k; ++c) {
            lRow[c] = uRow[c];
            uRow[c] = 0;
        }
        lRow[k] = 1;
        for (int c = k + 1; c < n; ++c)
            lRow[c] = 0;
    }
    return ok;
}

// unitDiagonal: l comes from luDecompose, whose L has exactly 1 on its diagonal; y / 1 is y,
// so those divisions are left out (their results would be the same bits).
template<bool unitDiagonal = false, typename N>
bool forwardSubstituteN(N n, const double *l, const double *b, const int *perm, double *y)
{
    if (n < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < n; ++i)
        y[i] = b[i];
    for (int i = 0; i < n - 1; ++i) {
        const int p = perm[i];
        const double diagonal = l[p * n + i];
        if (diagonal == 0) {
            ok = false;
            continue;
        }
        if (!unitDiagonal)
            y[p] /= diagonal;
        for (int j = i + 1; j < n; ++j)
            y[perm[j]] -= y[p] * l[perm[j] * n + i];
    }
    return ok;
}

template<typename N>
bool backSubstituteN(N n, const double *u, const double *y, const int *perm, double *x)
{
    if (n < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < n; ++i)
        x[i] = y[i];
    for (int i = n - 1; i >= 0; --i) {
        const int p = perm[i];
        const double diagonal = u[p * n + i];
        if (diagonal == 0) {
            ok = false;
            continue;
        }
        x[p] /= diagonal;
        for (int j = 0; j < i; ++j)
            x[perm[j]] -= x[p] * u[perm[j] * n + i];
    }
    return ok;
}

template<typename N>
bool solveWith(N n, const double *a, const double *b, double *solution, double *work, int *perm)
{
    double *l = work;
    double *u = l + n * n;
    double *y = u + n * n;
    double *x = y + n;
    bool ok = luDecomposeN(n, a, l, u, perm);
    ok = forwardSubstituteN<true>(n, l, b, perm, y) && ok;
    ok = backSubstituteN(n, u, y, perm, x) && ok;
    for (int i = 0; i < n; ++i)
        solution[i] = x[perm[i]];
    return ok;
}

} // namespace

bool luDecompose(int n, const double *a, double *l, double *u, int *perm)
{
    return luDecomposeN(n, a, l, u, perm);
}

bool forwardSubstitute(int n, const double *l, const double *b, const int *perm, double *y)
{
    return forwardSubstituteN(n, l, b, perm, y);
}

bool backSubstitute(int n, const double *u, const double *y, const int *perm, double *x)
{
    return backSubstituteN(n, u, y, perm, x);
}

bool solveDense(int n, const double *a, const double *b, double *solution)
{
    if (n < 0)
        return false;
    constexpr int stackSize = 8;
    if (n <= stackSize) {
        double work[2 * stackSize * stackSize + 2 * stackSize];
        int perm[stackSize];
        if (n == 2)
            return solveWith(std::integral_constant<int, 2>(), a, b, solution, work, perm);
        if (n == 3)
            return solveWith(std::integral_constant<int, 3>(), a, b, solution, work, perm);
        return solveWith(n, a, b, solution, work, perm);
    }
    std::vector<double> work(2 * size_t(n) * n + 2 * size_t(n));
    std::vector<int> perm(n);
    return solveWith(n, a, b, solution, work.data(), perm.data());
}
