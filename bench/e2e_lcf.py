#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End to end: a measurement loaded and fitted in 1 x 1 boxes by the program, headless, beside
plain reads of its files and a vectorised numpy pipeline on the same samples.

Every round measures three lines, each in a fresh process, in an order that moves on by one
line per round:
  fread    every TIFF file of I1/ and I0/ read whole into a fresh buffer, all buffers kept
  program  `pellucidor -b SCRIPT -x --quit-at-end`: both stacks loaded, then an LCF run of
           every pixel against three references; load and run timed from the debug log
  numpy    the same files read into two arrays, then absorption, normalisation and a
           least-squares fit of every pixel, vectorised, on one thread
The table shows medians over the rounds; ratios are taken within each round. See
bench/README.md.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from datetime import datetime

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENERGY = re.compile(r"(\d|)\d\d\d\d_\d\d\d\d")
REFERENCES = ("A", "B", "C")
# The program's suggested edge for the synthetic measurement (Cu K, "Suggest Elm."): the edge
# is looked for within [E0 - 20, E0 + 20] eV and the background lines end and start 20 eV from
# the edge found.
EDGE_EV = 8978.9
D_PRE_EV = -20.0
D_POST_EV = 20.0
LINES = ("fread", "program", "numpy")


def die(message):
    print("e2e_lcf: " + message, file=sys.stderr)
    sys.exit(1)


# ---------------------------------------------------------------------------------------------
# Files


def stack_files(folder):
    """The TIFF files of a stack folder in name order, as `load_..._files_of_pattern` takes
    them."""
    if not os.path.isdir(folder):
        return []
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".tif")]


def energy_of(path):
    m = ENERGY.search(os.path.basename(path))
    if not m:
        die("no energy in the file name " + path)
    return float(m.group(0).replace("_", "."))


def tiff_layout(path):
    """(width, height, sample type, [(offset, bytes)] of the strips) of an uncompressed
    one-sample TIFF, from its first directory. Refuses anything else."""
    with open(path, "rb") as f:
        head = f.read(8)
        if head[:2] == b"II":
            end = "<"
        elif head[:2] == b"MM":
            end = ">"
        else:
            die("not a TIFF file: " + path)
        (magic, ifd) = struct.unpack(end + "HI", head[2:8])
        if magic != 42:
            die("not a classic TIFF file: " + path)
        f.seek(ifd)
        (count,) = struct.unpack(end + "H", f.read(2))
        entries = f.read(12 * count)
        sizes = {1: 1, 3: 2, 4: 4, 16: 8}
        codes = {1: "B", 3: "H", 4: "I", 16: "Q"}
        tags = {}
        for i in range(count):
            tag, kind, n = struct.unpack(end + "HHI", entries[12 * i : 12 * i + 8])
            if kind not in sizes:
                continue
            raw = entries[12 * i + 8 : 12 * i + 12]
            if sizes[kind] * n > 4:
                (where,) = struct.unpack(end + "I", raw)
                f.seek(where)
                raw = f.read(sizes[kind] * n)
            tags[tag] = list(struct.unpack(end + codes[kind] * n, raw[: sizes[kind] * n]))
    width, height = tags[256][0], tags[257][0]
    bits = tags.get(258, [1])[0]
    if tags.get(259, [1])[0] != 1 or tags.get(277, [1])[0] != 1:
        die("compressed or multi-sample TIFF: " + path)
    fmt = tags.get(339, [1])[0]
    kinds = {(16, 1): "u2", (32, 3): "f4", (32, 1): "u4"}
    if (bits, fmt) not in kinds:
        die("TIFF of %d-bit samples of format %d: %s" % (bits, fmt, path))
    dtype = end + kinds[(bits, fmt)]
    return width, height, dtype, list(zip(tags[273], tags[279]))


def read_tiff_into(path, out, layout):
    """The samples of the TIFF file `path` into the buffer `out` (a flat uint8 view of one
    frame), one read per run of contiguous strips."""
    _, _, _, strips = layout
    view = memoryview(out)
    with open(path, "rb", buffering=0) as f:
        at = 0
        i = 0
        while i < len(strips):
            offset, size = strips[i]
            j = i + 1
            while j < len(strips) and strips[j][0] == offset + size:
                size += strips[j][1]
                j += 1
            f.seek(offset)
            got = f.readinto(view[at : at + size])
            if got != size:
                die("short read of %s" % path)
            at += size
            i = j
    if at != len(view):
        die("%s holds %d bytes of samples, not %d" % (path, at, len(view)))


# ---------------------------------------------------------------------------------------------
# The lines, each run in a child process of its own


def child_fread(data):
    import numpy as np

    files = stack_files(os.path.join(data, "I1")) + stack_files(os.path.join(data, "I0"))
    kept = []
    total = 0
    t0 = time.perf_counter()
    for path in files:
        with open(path, "rb", buffering=0) as f:
            size = os.fstat(f.fileno()).st_size
            buf = np.empty(size, np.uint8)
            if f.readinto(buf) != size:
                die("short read of " + path)
        kept.append(buf)
        total += size
    seconds = time.perf_counter() - t0
    return {"seconds": seconds, "bytes": total, "files": len(files)}


def smooth_indices(n):
    """The bounds of the program's 5-point smoothing at every point: the mean of points
    [i - 2, i + 2] that exist."""
    import numpy as np

    i = np.arange(n)
    return np.maximum(i - 2, 0), np.minimum(i + 3, n)


def edge_window(x):
    """The first and the end index of the rises i -> i + 1 whose midpoints lie within the
    suggested edge window, as the program's edge guess walks them."""
    n = len(x)
    mid = (x[:-1] + x[1:]) / 2
    lower = EDGE_EV + D_PRE_EV
    upper = EDGE_EV + D_POST_EV
    d = 0
    if not mid[0] > lower:
        d = n - 1
        for i in range(1, n - 1):
            if mid[i] > lower:
                d = i
                break
    end = n - 1
    for i in range(1, n - 1):
        if mid[i] > upper:
            end = i
            break
    return d, end


def normalise(mu, x):
    """mu (frames x pixels) normalised in place as (mu - pre) / (post - pre): the edge guessed
    at the largest rise of the smoothed curve within the suggested window, a straight line
    fitted to the points up to 20 eV below it and one from 20 eV above it, all pixels at once.
    Returns the normalised values and the edge jumps at the guessed edge.

    Sums over energy run frame by frame (a row of all pixels at a time): numpy's cumsum along
    the first axis walks the pixels' spectra one by one and is several times slower."""
    import numpy as np

    n, p = mu.shape
    xc = x - x.mean()  # centred for well-conditioned sums
    # Prefix sums of y and x y per pixel: row i + 1 holds the sums over frames 0 ... i.
    sy = np.empty((n + 1, p))
    sxy = np.empty((n + 1, p))
    sy[0] = 0
    sxy[0] = 0
    row = np.empty(p)
    for i in range(n):
        np.add(sy[i], mu[i], out=sy[i + 1])
        np.multiply(mu[i], xc[i], out=row)
        np.add(sxy[i], row, out=sxy[i + 1])
    # The program's edge guess: the largest rise of the 5-point smoothed curve between
    # points whose midpoint lies in the window; none above 0 gives the first point.
    d, end = edge_window(x)
    lo, hi = smooth_indices(n)
    k = np.arange(d, end + 1)
    sm = (sy[hi[k]] - sy[lo[k]]) / (hi[k] - lo[k])[:, None]
    rise = sm[1:] - sm[:-1]
    best = np.argmax(rise, axis=0)
    guess_index = np.where(np.take_along_axis(rise, best[None], 0)[0] > 0, d + best, 0)
    guess = x[guess_index]
    pre_end = np.searchsorted(x, guess + D_PRE_EV, side="right")
    post_start = np.searchsorted(x, guess + D_POST_EV, side="left")
    # Straight lines by their sums over the frames [a, b).
    sx = np.concatenate(([0.0], np.cumsum(xc)))
    sxx = np.concatenate(([0.0], np.cumsum(xc * xc)))

    def line(a, b):
        count = (b - a).astype(float)
        s1 = sx[b] - sx[a]
        s2 = sxx[b] - sxx[a]
        t0 = np.take_along_axis(sy, b[None], 0)[0] - np.take_along_axis(sy, a[None], 0)[0]
        t1 = np.take_along_axis(sxy, b[None], 0)[0] - np.take_along_axis(sxy, a[None], 0)[0]
        with np.errstate(divide="ignore", invalid="ignore"):
            slope = (count * t1 - s1 * t0) / (count * s2 - s1 * s1)
            return (t0 - slope * s1) / count, slope

    a0, a1 = line(np.zeros(p, dtype=np.intp), pre_end)
    b0, b1 = line(post_start, np.full(p, n, dtype=np.intp))
    gc = guess - x.mean()
    jump = (b0 + b1 * gc) - (a0 + a1 * gc)
    d0 = b0 - a0
    d1 = b1 - a1
    step = np.empty(p)
    with np.errstate(divide="ignore", invalid="ignore"):
        for i in range(n):
            np.multiply(a1, xc[i], out=row)
            row += a0
            mu[i] -= row
            np.multiply(d1, xc[i], out=step)
            step += d0
            mu[i] /= step
    return mu, jump


def reference_design(data, x):
    """The three references at the frame energies, normalised as the samples are."""
    import numpy as np

    cols = []
    for name in REFERENCES:
        e, v = np.loadtxt(os.path.join(data, "refs", name + ".dat"), unpack=True)
        cols.append(np.interp(x, e, v))
    r = np.array(cols).T.copy()  # frames x 3
    rn, _ = normalise(r, x)
    return rn


def child_numpy(data, band, out):
    import numpy as np

    f1 = stack_files(os.path.join(data, "I1"))
    f0 = stack_files(os.path.join(data, "I0"))
    layout = tiff_layout(f1[0])
    width, height, dtype, _ = layout
    frames = len(f1)
    band = band or max(1, 65536 // width)
    t0 = time.perf_counter()
    i1 = np.empty((frames, height, width), dtype)
    i0 = np.empty((frames, height, width), dtype)
    for stack, files in ((i1, f1), (i0, f0)):
        for k, path in enumerate(files):
            read_tiff_into(path, stack[k].reshape(-1).view(np.uint8), layout)
    t1 = time.perf_counter()
    x = np.array([energy_of(p) for p in f1])
    design = reference_design(data, x)
    # The least-squares solution of every pixel's fit, as np.linalg.lstsq(design, y) gives
    # it, through the pseudo-inverse of the common design: one matrix product per step.
    solve = np.linalg.pinv(design)
    fractions = np.empty((len(REFERENCES), height, width))
    bad = 0
    for r0 in range(0, height, band):
        r1 = min(height, r0 + band)
        a = i1[:, r0:r1, :].reshape(frames, -1)
        b = i0[:, r0:r1, :].reshape(frames, -1)
        # The program's absorption: log(I0 / I1), and 1 where either is zero.
        with np.errstate(divide="ignore", invalid="ignore"):
            mu = np.true_divide(b, a)
            np.log(mu, out=mu)
        mu[~np.isfinite(mu)] = 1.0
        y, _ = normalise(mu, x)
        finite = np.isfinite(y)
        if not finite.all():
            bad += int((~finite).any(axis=0).sum())
            y[~finite] = 0.0
        c = solve @ y
        with np.errstate(divide="ignore", invalid="ignore"):
            c /= c.sum(axis=0)
        fractions[:, r0:r1, :] = c.reshape(len(REFERENCES), r1 - r0, width)
    t2 = time.perf_counter()
    if out:
        np.save(out, fractions)
    return {
        "read": t1 - t0,
        "compute": t2 - t1,
        "pixels": width * height,
        "frames": frames,
        "nonfinite": bad,
    }


def batch_script(data, maps):
    """The program's script: both stacks, the three references, 1 x 1 boxes over the whole
    image; the fraction maps saved as 32-bit float TIFF, one pixel per box."""
    return f"""# e2e_lcf: load a measurement and fit every pixel against three references.
:let data {data}
:let maps {maps}
:echo "e2e_lcf load start"
load_I1_files_of_pattern new $data$/I1/ *.tif
load_I0_files_of_pattern new $data$/I0/ *.tif
:echo "e2e_lcf load end"
analyzer_set_LCF_std 0 1 0 $data$/refs/A.dat 0
analyzer_set_LCF_std 1 1 0 $data$/refs/B.dat 0
analyzer_set_LCF_std 2 1 0 $data$/refs/C.dat 0
use_I0 1
Suggest_Elm 1
set_band_w 0
set_band_h 0
:echo "e2e_lcf run start"
analyzer_exec_LCF
:echo "e2e_lcf run end"
select_disp_image 3
analyzer_select_image_type 0
saveDataCfg_tiff_as_analyzed 1
saveDataCfg_tiff_float 1
saveDataCfg_save_as_tiff
:for r @R@ 0 2 1
analyzer_select_image @R@
save_data_as_tiff $maps$/fraction.tif
:next r
quit
"""


STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$")


def stamps(log):
    """(time in s, text) of every time-stamped line of the debug log."""
    out = []
    for line in log.splitlines():
        m = STAMP.match(line)
        if m:
            t = datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
            out.append((t, m.group(2)))
    return out


def first(lines, pattern, after=0.0):
    for t, text in lines:
        if t >= after and re.search(pattern, text):
            return t, text
    return None


def process_cpu(pid):
    """Processor time of a running process and its threads so far, s; None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def process_rss(pid):
    """Resident memory of a running process, bytes; None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def watch(pid, log_path):
    """Waits for the program while following its debug log: the processor time it takes
    between the lines that start and end the run, over the wall time between them, is the
    number of cores the run had. Returns the exit status, the resource usage and that number
    (None when the run was too short to tell)."""
    marks = {}
    seen = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        now = time.perf_counter()
        cpu = process_cpu(pid)
        with open(log_path, "rb") as f:
            f.seek(seen)
            chunk = f.read()
        # Only whole lines: the rest is read again next time.
        cut = chunk.rfind(b"\n") + 1
        seen += cut
        for key in (b"e2e_lcf run start", b"e2e_lcf run end"):
            if key not in marks and key in chunk[:cut] and cpu is not None:
                marks[key] = (now, cpu, process_rss(pid))
        time.sleep(0.02)
    a = marks.get(b"e2e_lcf run start")
    b = marks.get(b"e2e_lcf run end")
    if not (a and b and b[0] - a[0] > 0.5):
        return status, usage, None
    return status, usage, ((b[1] - a[1]) / (b[0] - a[0]), b[1] - a[1], a[2])


def available_cores(n, seconds=0.3):
    """How many processors the machine gives now: n processes spinning for `seconds` each,
    their processor time over the wall time. The machine is shared; a run cannot use more."""
    t0 = time.perf_counter()
    children = []
    for _ in range(n):
        pid = os.fork()
        if pid == 0:
            end = time.perf_counter() + seconds
            while time.perf_counter() < end:
                pass
            os._exit(0)
        children.append(pid)
    cpu = 0.0
    for pid in children:
        _, _, usage = os.wait4(pid, 0)
        cpu += usage.ru_utime + usage.ru_stime
    return cpu / max(seconds, time.perf_counter() - t0)


def run_program(program, script, workdir, limit, extra):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    log_path = os.path.join(workdir, "program.log")
    t0 = time.perf_counter()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(
            [program, "-e", "-b", script, "-x", "--quit-at-end", "--time-limit", str(limit)]
            + extra,
            cwd=workdir,
            env=env,
            stdout=log,
            stderr=subprocess.STDOUT,
        )
        status, usage, run_cpu = watch(proc.pid, log_path)
    wall = time.perf_counter() - t0
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    code = os.waitstatus_to_exitcode(status)
    errors = [l for l in log.splitlines() if "Err:" in l]
    if code != 0 or errors:
        die(
            "the program ended with status %d%s; its debug log is %s"
            % (code, ": " + errors[0] if errors else "", log_path)
        )
    lines = stamps(log)
    marks = {}
    for key in ("load start", "load end", "run start", "run end"):
        hit = first(lines, "^echo e2e_lcf " + key + "$")
        if not hit:
            die("no line 'echo e2e_lcf %s' in %s" % (key, log_path))
        marks[key] = hit[0]
    stacks = {}
    for name in ("I1", "I0"):
        hit = first(lines, "^%s stack: " % name, marks["load start"])
        if not hit:
            die("no line '%s stack: ...' in %s" % (name, log_path))
        stacks[name] = hit
    return {
        "load": marks["load end"] - marks["load start"],
        "loadI1": stacks["I1"][0] - marks["load start"],
        "loadI0": stacks["I0"][0] - stacks["I1"][0],
        "run": marks["run end"] - marks["run start"],
        "wall": wall,
        "rss": usage.ru_maxrss * 1024,
        "cpu": usage.ru_utime + usage.ru_stime,
        "runCores": run_cpu[0] if run_cpu else None,
        "runCpu": run_cpu[1] if run_cpu else None,
        "rssLoaded": run_cpu[2] if run_cpu else None,
        "I1": stacks["I1"][1],
        "I0": stacks["I0"][1],
    }


def run_child(args, env=None):
    proc = subprocess.run(
        [sys.executable, os.path.abspath(__file__)] + args,
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    if proc.returncode != 0:
        die("child %s failed:\n%s" % (" ".join(args), proc.stderr))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def run_child_rusage(args, env):
    """A child line with its own peak resident memory and processor time."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__)] + args, env=env, stdout=out, stderr=err
        )
        _, status, usage = os.wait4(proc.pid, 0)
        out.seek(0)
        err.seek(0)
        if os.waitstatus_to_exitcode(status) != 0:
            die("child %s failed:\n%s" % (" ".join(args), err.read()))
        result = json.loads(out.read().strip().splitlines()[-1])
    result["rss"] = usage.ru_maxrss * 1024
    result["cpu"] = usage.ru_utime + usage.ru_stime
    return result


# ---------------------------------------------------------------------------------------------
# The driver


def find_tool(build, name):
    path = os.path.join(build, name)
    if not os.access(path, os.X_OK):
        die("no %s in %s: build the program first (see bench/README.md)" % (name, build))
    return path


def measurement(args, synth):
    """The folder of the measurement, generated when missing, and its size."""
    data = args.data
    if not os.path.isdir(os.path.join(data, "I1")) or not stack_files(os.path.join(data, "I1")):
        if os.path.isdir(data) and os.listdir(data):
            die("%s is neither empty nor a measurement with I1/*.tif" % data)
        size = args.size or 2048
        frames = args.frames or 100
        print(
            "Writing a measurement of %d x %d pixels, %d energies, to %s"
            % (size, size, frames, data),
            flush=True,
        )
        t0 = time.perf_counter()
        cmd = [synth, "--out", data, "--width", str(size), "--height", str(size)]
        subprocess.run(cmd + ["--frames", str(frames), "--seed", "1"], check=True)
        print("  written in %.0f s" % (time.perf_counter() - t0), flush=True)
    f1 = stack_files(os.path.join(data, "I1"))
    f0 = stack_files(os.path.join(data, "I0"))
    width, height, _, _ = tiff_layout(f1[0])
    if len(f0) != len(f1):
        die("%s holds %d I1 and %d I0 files" % (data, len(f1), len(f0)))
    if (args.size and (width, height) != (args.size, args.size)) or (
        args.frames and len(f1) != args.frames
    ):
        die(
            "%s holds %d frames of %d x %d, not what --size and --frames ask for"
            % (data, len(f1), width, height)
        )
    for name in REFERENCES:
        if not os.path.isfile(os.path.join(data, "refs", name + ".dat")):
            die("no refs/%s.dat in %s" % (name, data))
    return data, width, height, len(f1)


def warm(data):
    """Every file read twice into one reused buffer, so that every line reads from the page
    cache."""
    files = stack_files(os.path.join(data, "I1")) + stack_files(os.path.join(data, "I0"))
    buf = bytearray(1 << 20)
    for _ in range(2):
        for path in files:
            with open(path, "rb", buffering=0) as f:
                while f.readinto(buf):
                    pass


def agreement(workdir, width, height):
    """Median and 99th percentile of |program - numpy| over the fraction maps."""
    import numpy as np

    ours = np.load(os.path.join(workdir, "numpy-fractions.npy"))
    diffs = []
    for r in range(len(REFERENCES)):
        path = os.path.join(workdir, "maps", "fraction-%d.tif" % r)
        layout = tiff_layout(path)
        w, h, dtype, _ = layout
        if (w, h) != (width, height):
            return None
        m = np.empty((h, w), dtype)
        read_tiff_into(path, m.reshape(-1).view(np.uint8), layout)
        d = np.abs(m.astype(float) - ours[r])
        diffs.append(d[np.isfinite(d)])
    d = np.concatenate(diffs)
    return float(np.median(d)), float(np.percentile(d, 99))


def cpu_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count()


def report(results, lines, rounds, file_bytes, sample_bytes, pixels):
    """The table of medians, then the goals as ratios taken within each round."""
    med = statistics.median

    def median_of(line, key):
        return med([x[key] for x in results[line]])

    def per_round(f):
        return med([f(i) for i in range(rounds)])

    def row(text, seconds, rate=None):
        rate = "" if rate is None else "%12.0f" % rate
        print(("%-46s %8.2f %s" % (text, seconds, rate)).rstrip())

    print()
    print("Medians of %d rounds:" % rounds)
    print("%-46s %8s %12s" % ("", "seconds", "MB/s, px/s"))
    if "fread" in lines:
        t = median_of("fread", "seconds")
        row("fread, fresh buffer per file, kept", t, file_bytes / t / 1e6)
    if "program" in lines:
        t = median_of("program", "load")
        row("program: load I1 and I0 (MB/s of samples)", t, sample_bytes / t / 1e6)
        row("  of which I1", median_of("program", "loadI1"))
        row("  of which I0", median_of("program", "loadI0"))
        t = median_of("program", "run")
        row("program: LCF run, 1 x 1 boxes, 3 references", t, pixels / t)
        cores = [x["runCores"] for x in results["program"] if x["runCores"]]
        if cores:
            cpu = med([x["runCpu"] for x in results["program"] if x["runCpu"]])
            print(
                "  on %.1f cores (processor time over wall time); %.1f s of processor time, "
                "%.0f px/s per core" % (med(cores), cpu, pixels / cpu)
            )
        row("program: whole process, start to exit", median_of("program", "wall"))
    if "numpy" in lines:
        t = median_of("numpy", "read")
        row("numpy: read both stacks (MB/s of samples)", t, sample_bytes / t / 1e6)
        t = median_of("numpy", "compute")
        row("numpy: absorption, normalisation, fit", t, pixels / t)
    print()
    if "program" in lines:
        pr = results["program"]
        rss = median_of("program", "rss")
        print(
            "program: peak resident memory %.0f MB, %.2f x the samples (%.0f MB); processor "
            "time %.0f s"
            % (rss / 1e6, rss / sample_bytes, sample_bytes / 1e6, median_of("program", "cpu"))
        )
        loaded = [x["rssLoaded"] for x in pr if x["rssLoaded"]]
        if loaded:
            print(
                "  resident with both stacks loaded, as the run starts: %.0f MB, %.2f x the "
                "samples" % (med(loaded) / 1e6, med(loaded) / sample_bytes)
            )
        print("  " + pr[-1]["I1"])
        print("  " + pr[-1]["I0"])
    if "numpy" in lines:
        print(
            "numpy: peak resident memory %.0f MB, processor time %.1f s, %d pixels with a "
            "non-finite normalised value"
            % (
                median_of("numpy", "rss") / 1e6,
                median_of("numpy", "cpu"),
                results["numpy"][-1]["nonfinite"],
            )
        )
    if "program" in lines and "fread" in lines:
        pr, fr = results["program"], results["fread"]
        excess = per_round(lambda i: pr[i]["load"] - fr[i]["seconds"])
        ratio = per_round(lambda i: fr[i]["seconds"] / pr[i]["load"])
        print(
            "Load: %.2f s beyond fread (wanted: within 2 s); fread's time / the load's: %.2f"
            % (excess, ratio)
        )
    if "program" in lines:
        print("Run: %.2f s (wanted: within 3 s on this machine)" % median_of("program", "run"))
    if "program" in lines and "numpy" in lines:
        pr, nr = results["program"], results["numpy"]
        run_ratio = per_round(lambda i: nr[i]["compute"] / pr[i]["run"])
        whole = per_round(
            lambda i: (nr[i]["read"] + nr[i]["compute"]) / (pr[i]["load"] + pr[i]["run"])
        )
        print(
            "Program's run %.2f x as fast as numpy's computation (one thread); load and run "
            "%.2f x as fast as numpy's read and computation" % (run_ratio, whole)
        )


def main():
    p = argparse.ArgumentParser(
        description="The program headless on a measurement, beside fread and a numpy pipeline."
    )
    p.add_argument("--data", help="measurement folder; generated there when missing or empty")
    p.add_argument("--size", type=int, help="N x N pixels of a generated measurement (2048)")
    p.add_argument("--frames", type=int, help="energies of a generated measurement (100)")
    p.add_argument("--rounds", type=int, default=3, help="rounds (default 3)")
    p.add_argument(
        "--build", default=os.path.join(ROOT, "build-bench"), help="build folder (build-bench)"
    )
    p.add_argument(
        "--band", type=int, help="image rows per numpy step (default: 65536 pixels' worth)"
    )
    p.add_argument("--lines", default=",".join(LINES), help="lines to run: fread,program,numpy")
    p.add_argument("--program-args", default="", help="more options for the program")
    p.add_argument("--keep", metavar="DIR", help="keep script, debug log and maps in DIR")
    p.add_argument("--time-limit", type=int, default=1800, help="program's --time-limit, s")
    p.add_argument("--child", choices=("fread", "numpy"), help=argparse.SUPPRESS)
    p.add_argument("--out", help=argparse.SUPPRESS)
    args = p.parse_args()

    if args.child == "fread":
        print(json.dumps(child_fread(args.data)))
        return
    if args.child == "numpy":
        print(json.dumps(child_numpy(args.data, args.band, args.out)))
        return

    lines = [l for l in args.lines.split(",") if l]
    if not lines or any(l not in LINES for l in lines):
        die("--lines takes fread, program and numpy, separated by commas")
    if args.rounds < 1 or (args.band is not None and args.band < 1):
        die("--rounds and --band take a whole number above 0")
    for v in (args.size, args.frames):
        if v is not None and v < 1:
            die("--size and --frames take a whole number above 0")
    build = os.path.abspath(args.build)
    extra = shlex.split(args.program_args)
    program = find_tool(build, "pellucidor") if "program" in lines else None
    temporary = None
    if not args.data:
        temporary = tempfile.mkdtemp(prefix="e2e_lcf-")
        args.data = os.path.join(temporary, "measurement")
    args.data = os.path.abspath(args.data)
    try:
        generate = not stack_files(os.path.join(args.data, "I1"))
        synth = find_tool(build, "pellucidor-synth") if generate else None
        data, width, height, frames = measurement(args, synth)
        if args.keep:
            workdir = os.path.abspath(args.keep)
            os.makedirs(workdir, exist_ok=True)
        else:
            workdir = tempfile.mkdtemp(prefix="e2e_lcf-run-")
        os.makedirs(os.path.join(workdir, "maps"), exist_ok=True)
        script = os.path.join(workdir, "e2e_lcf.bat")
        with open(script, "w") as f:
            f.write(batch_script(data, os.path.join(workdir, "maps")))
        files = stack_files(os.path.join(data, "I1")) + stack_files(os.path.join(data, "I0"))
        file_bytes = sum(os.path.getsize(f) for f in files)
        sample_bytes = 2 * frames * width * height * 2
        pixels = width * height
        one = dict(os.environ)
        for v in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS"):
            one[v] = "1"

        print(
            "Measurement %s: %d x %d pixels, %d energies, I1 and I0, %.0f MB of files"
            % (data, width, height, frames, file_bytes / 1e6)
        )
        print(
            "Machine: %d CPUs for this process, load average %s; program %s"
            % (cpu_count(), " ".join("%.2f" % l for l in os.getloadavg()), program or "-")
        )
        warm(data)
        results = {l: [] for l in lines}
        avail = []
        for r in range(args.rounds):
            order = lines[r % len(lines) :] + lines[: r % len(lines)]
            avail.append(available_cores(cpu_count()))
            for line in order:
                if line == "fread":
                    results[line].append(run_child(["--child", "fread", "--data", data]))
                elif line == "program":
                    results[line].append(
                        run_program(program, script, workdir, args.time_limit, extra)
                    )
                else:
                    out = os.path.join(workdir, "numpy-fractions.npy")
                    results[line].append(
                        run_child_rusage(
                            ["--child", "numpy", "--data", data, "--out", out]
                            + (["--band", str(args.band)] if args.band else []),
                            one,
                        )
                    )
            summary = []
            if "fread" in lines:
                summary.append("fread %.2f s" % results["fread"][-1]["seconds"])
            if "program" in lines:
                pr = results["program"][-1]
                summary.append("program load %.2f s, run %.2f s" % (pr["load"], pr["run"]))
                if pr["runCores"]:
                    summary.append("run on %.1f cores" % pr["runCores"])
            if "numpy" in lines:
                nr = results["numpy"][-1]
                summary.append("numpy read %.2f s, compute %.2f s" % (nr["read"], nr["compute"]))
            print(
                "round %d (%s; %.1f cores free before it): %s"
                % (r + 1, ", ".join(order), avail[-1], "; ".join(summary)),
                flush=True,
            )

        report(results, lines, args.rounds, file_bytes, sample_bytes, pixels)
        print(
            "Cores free before each round: %s (load average now %.2f)"
            % (", ".join("%.1f" % a for a in avail), os.getloadavg()[0])
        )
        if "program" in lines and "numpy" in lines:
            a = agreement(workdir, width, height)
            if a:
                print(
                    "Fractions, program against numpy: median |difference| %.4f, 99th "
                    "percentile %.4f" % a
                )
        if args.keep:
            print("The script, the last debug log, the maps and numpy's fractions: " + workdir)
        else:
            shutil.rmtree(workdir)
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    main()
