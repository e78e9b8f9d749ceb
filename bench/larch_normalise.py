#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One normalisation by the program (bench_normalise --serve) against Larch's pre_edge on the
same synthetic Cu K edge, measured in the same run: round by round, in turns, each a batch of
about --batch-ms of processor time of its thread; medians over the rounds, and the median of
the ratios taken within each round. Several programs (label=path) are measured against the
same Larch rounds. See bench/README.md."""

import argparse
import subprocess
import sys
import time
import warnings


def edge(points, np):
    """The bench's edge: as bench_normalise's edge() makes it."""
    e = 8830.0 + 450.0 * np.arange(points) / (points - 1)
    k = np.sqrt(np.maximum(0.0, 0.2625 * (e - 8979)))
    k[e <= 8979] = 0.0
    mu = (0.3 * (8979.0 / e) ** 3 + 0.5 + np.arctan((e - 8979) / 2) / 3.1415926535
          + 0.4 * np.exp(-(((e - 8983) / 3) ** 2))
          + 0.05 * np.sin(2 * k * 2.5) * np.exp(-0.02 * k * k))
    return e, mu


class Program:
    """A bench_normalise --serve process: one batch of normalisations per request."""

    def __init__(self, label, path):
        self.label = label
        self.process = subprocess.Popen([path, "--serve"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)

    def time(self, points, lines, iterations):
        self.process.stdin.write(f"{points} {lines} {iterations}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer or answer == "error":
            sys.exit(f"{self.label}: no answer from bench_normalise --serve")
        return float(answer)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def larch_time(pre_edge, group, nvict, iterations):
    t0 = time.thread_time()
    for _ in range(iterations):
        pre_edge(group, nvict=nvict)
    return (time.thread_time() - t0) / iterations


def median(values):
    v = sorted(values)
    m = len(v) // 2
    return v[m] if len(v) % 2 else (v[m - 1] + v[m]) / 2


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", action="append", default=[],
                        help="label=path of a bench_normalise (default "
                             "program=build/bench/bench_normalise); may be repeated")
    parser.add_argument("--points", default="200,500")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--batch-ms", type=float, default=20.0)
    args = parser.parse_args()

    warnings.simplefilter("ignore")
    import numpy as np
    from larch import Group
    from larch.xafs import pre_edge

    given = args.program or ["program=build/bench/bench_normalise"]
    programs = []
    for entry in given:
        label, _, path = entry.partition("=")
        programs.append(Program(label, path or label))
    batch = args.batch_ms / 1000

    print(f"One normalisation, processor time of the thread in us: median of {args.rounds} "
          "rounds;\nx Larch is the median of the ratios Larch/program within a round\n")
    header = f"{'points':>6}  {'lines':<10}{'Larch':>9}"
    for p in programs:
        header += f" {p.label:>10} {'x Larch':>8} {'ratios':>10}"
    print(header)
    for points in [int(v) for v in args.points.split(",")]:
        energy, mu = edge(points, np)
        # Straight lines against pre_edge's defaults (a straight pre-edge line, and for this
        # edge a straight post-edge line); Victoreen curves against a pre-edge line fitted to
        # mu E^3 (nvict=3), Larch's Victoreen-like form.
        for lines, nvict in (("straight", 0), ("victoreen", 3)):
            group = Group(energy=energy, mu=mu)
            pre_edge(group, nvict=nvict)
            larch_iterations = max(1, round(batch / larch_time(pre_edge, group, nvict, 3)))
            iterations = []
            for p in programs:
                p.time(points, lines, 1000)
                iterations.append(max(10, round(batch / p.time(points, lines, 1000))))
            larch = []
            times = [[] for _ in programs]
            ratios = [[] for _ in programs]
            for r in range(args.rounds):
                order = list(range(len(programs) + 1))
                if r % 2:
                    order.reverse()
                measured = {}
                for k in order:
                    if k == len(programs):
                        measured[k] = larch_time(pre_edge, group, nvict, larch_iterations)
                    else:
                        measured[k] = programs[k].time(points, lines, iterations[k])
                larch.append(measured[len(programs)])
                for k in range(len(programs)):
                    times[k].append(measured[k])
                    ratios[k].append(measured[len(programs)] / measured[k])
            row = f"{points:>6}  {lines:<10}{1e6 * median(larch):>9.1f}"
            for k in range(len(programs)):
                row += (f" {1e6 * median(times[k]):>10.3f} {median(ratios[k]):>8.0f}"
                        f" {min(ratios[k]):>4.0f}-{max(ratios[k]):<5.0f}")
            print(row, flush=True)
    for p in programs:
        p.close()


if __name__ == "__main__":
    main()
