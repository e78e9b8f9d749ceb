// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dense LU solver with partial pivoting for the small systems of the background-line and
// linear-combination fits. Matrices are n x n, row-major, stored by the caller; the
// functions allocate nothing.
//
// Rows are never moved: perm[k] names the matrix row that serves as pivot row k. L and U are
// indexed by that row, so row perm[k] of U holds zeros in columns < k, and row perm[k] of L
// holds the multipliers in columns < k, 1 in column k and zeros after it. The right-hand
// side b is indexed by matrix row; the solution of unknown i is x[perm[i]].
//
// A zero pivot is not fatal: the step is skipped, the result reports failure and the
// remaining steps go on, so the caller always gets finite work to inspect.

// Decomposes a. The pivot of column k is the row among perm[k..n-1] with the largest |entry|,
// the first on ties. False when a pivot was exactly 0. l and u get n * n values, perm n.
bool luDecompose(int n, const double *a, double *l, double *u, int *perm);
// Solves L y = b. False when a diagonal entry used was 0 (that step is skipped).
bool forwardSubstitute(int n, const double *l, const double *b, const int *perm, double *y);
// Solves U x = y. False when a diagonal entry was 0 (that step is skipped).
bool backSubstitute(int n, const double *u, const double *y, const int *perm, double *x);

// The three steps together: solution[i] is unknown i of a * s = b. True when no step met a
// zero pivot. Works on the stack up to n = 8 and on one heap buffer above. n = 0 is an empty
// system that succeeds; a negative n fails.
bool solveDense(int n, const double *a, const double *b, double *solution);
