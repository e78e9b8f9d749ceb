#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The anchor of bench_lcfrun: a per-pixel LCF map as a vectorised numpy pipeline.

Reads the stack that bench_lcfrun wrote (16-bit samples, frames x rows x columns, C order, and
the energies and the references' normalised curves at those energies) and makes, for every
pixel box of the grid, what the program's run makes: the box sums of each frame (running sums
over the image when the boxes are larger than a pixel), the absorption ln(n / I1), the
pre-edge and post-edge lines fitted in ranges around the pixel's own edge (the largest rise of
the absorption; lines from running sums over the points), the edge jump, the normalised
spectrum over the fitting range, the least-squares mixture of the references there and its
residual. Everything is array arithmetic over blocks
of pixels; nothing loops over pixels in Python.

Usage: lcfrun_numpy.py DIR HALF REFS FIT_START FIT_END [REPEATS]
Prints "RESULT seconds boxes" for the fastest of REPEATS runs (default 1), the stack already in
memory, and a check line with the mean of the first reference's share. REFS: how many of the
references (the first ones) the mixture takes. With an I0 stack (i0.u16 beside the stack) the
absorption is ln(I0 / I1) of the box sums of both.
Run it with one thread: OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 (bench_lcfrun does so).
"""
import os
import sys
import time

import numpy as np


def read_inputs(folder):
    with open(os.path.join(folder, "shape.txt")) as f:
        frames, height, width, refs = (int(v) for v in f.read().split())
    stack = np.fromfile(os.path.join(folder, "stack.u16"), dtype=np.uint16)
    stack = stack.reshape(frames, height, width)
    energies = np.fromfile(os.path.join(folder, "energies.f64"), dtype=np.float64)
    references = np.fromfile(os.path.join(folder, "references.f64"), dtype=np.float64)
    i0 = None
    if os.path.exists(os.path.join(folder, "i0.u16")):
        i0 = np.fromfile(os.path.join(folder, "i0.u16"), dtype=np.uint16)
        i0 = i0.reshape(frames, height, width)
    return stack, i0, energies, references.reshape(refs, frames)


def box_sums(stack, half):
    """Box sums of every frame, (2 half + 1)^2 boxes centred on every pixel, zero outside."""
    if half == 0:
        return stack.astype(np.float64)
    f, h, w = stack.shape
    padded = np.zeros((f, h + 2 * half + 1, w + 2 * half + 1), dtype=np.int64)
    padded[:, half + 1 : half + 1 + h, half + 1 : half + 1 + w] = stack
    c = padded.cumsum(axis=1).cumsum(axis=2)
    side = 2 * half + 1
    s = c[:, side:, side:] - c[:, :-side, side:] - c[:, side:, :-side] + c[:, :-side, :-side]
    return s.astype(np.float64)


def lines(e, ce, cee, cy, cxy, lo, hi):
    """Least-squares lines per pixel over the points lo ... hi - 1 (per pixel), from running sums
    over the energies (ce, cee, 1-D) and over each pixel's values (cy, cxy, pixels x points + 1)."""
    n = (hi - lo).astype(np.float64)
    sx = ce[hi] - ce[lo]
    sxx = cee[hi] - cee[lo]
    sy = np.take_along_axis(cy, hi[:, None], axis=1)[:, 0] - np.take_along_axis(
        cy, lo[:, None], axis=1
    )[:, 0]
    sxy = np.take_along_axis(cxy, hi[:, None], axis=1)[:, 0] - np.take_along_axis(
        cxy, lo[:, None], axis=1
    )[:, 0]
    det = n * sxx - sx * sx
    slope = (n * sxy - sx * sy) / det
    intercept = (sy - slope * sx) / n
    return slope, intercept


def pipeline(stack, i0, energies, references, half, fit_start, fit_end, block=1024):
    frames, height, width = stack.shape
    n = float((2 * half + 1) ** 2)
    sums = box_sums(stack, half).reshape(frames, height * width)
    sums0 = None if i0 is None else box_sums(i0, half).reshape(frames, height * width)
    fit = (energies >= fit_start) & (energies <= fit_end)
    a = references[:, fit].T  # fit points x references
    solve = np.linalg.pinv(a)
    e = energies
    ce = np.concatenate(([0.0], np.cumsum(e)))
    cee = np.concatenate(([0.0], np.cumsum(e * e)))
    pixels = height * width
    shares = np.empty((references.shape[0], pixels))
    residual = np.empty(pixels)
    cy = np.zeros((block, frames + 1))
    cxy = np.zeros((block, frames + 1))
    for start in range(0, pixels, block):
        stop = min(start + block, pixels)
        m = stop - start
        i1 = np.ascontiguousarray(sums[:, start:stop].T)  # pixels x frames
        incident = n if sums0 is None else np.ascontiguousarray(sums0[:, start:stop].T)
        with np.errstate(divide="ignore", invalid="ignore"):
            mu = np.log(incident / i1)
        edge = e[np.argmax(mu[:, 1:] - mu[:, :-1], axis=1)]  # eV, per pixel
        np.cumsum(mu, axis=1, out=cy[:m, 1:])
        np.cumsum(mu * e, axis=1, out=cxy[:m, 1:])
        ranges = [np.searchsorted(e, edge + d, side) for d, side in
                  ((-80, "left"), (-20, "right"), (20, "left"), (90, "right"))]
        pre_slope, pre_icpt = lines(e, ce, cee, cy[:m], cxy[:m], ranges[0], ranges[1])
        post_slope, post_icpt = lines(e, ce, cee, cy[:m], cxy[:m], ranges[2], ranges[3])
        jump = (post_slope - pre_slope) * edge + (post_icpt - pre_icpt)
        target = mu[:, fit]
        target -= pre_slope[:, None] * e[fit] + pre_icpt[:, None]
        target /= jump[:, None]
        # einsum rather than matmul: with two or three references it does not depend on the
        # BLAS installed, and it is faster than Debian's reference BLAS.
        x = np.einsum("pf,rf->pr", target, solve)  # pixels x references
        r = (np.einsum("pr,fr->pf", x, a) - target) / target
        shares[:, start:stop] = x.T
        residual[start:stop] = (r * r).mean(axis=1)
    return shares, residual


def main():
    if len(sys.argv) < 6:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    half = int(sys.argv[2])
    refs = int(sys.argv[3])
    fit_start = float(sys.argv[4])
    fit_end = float(sys.argv[5])
    repeats = int(sys.argv[6]) if len(sys.argv) > 6 else 1
    stack, i0, energies, references = read_inputs(folder)
    references = references[:refs]
    best = float("inf")
    shares = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        shares, _residual = pipeline(stack, i0, energies, references, half, fit_start, fit_end)
        best = min(best, time.perf_counter() - t0)
    print("RESULT %.6f %d" % (best, stack.shape[1] * stack.shape[2]))
    print("CHECK mean share of the first reference %.4f" % float(np.nanmean(shares[0])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
