// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How many CPUs this process may use, and how many threads its per-pixel runs take. The CPUs
// are the smallest of the limits that apply: the affinity mask, the cgroup CPU quota (v1
// cpu.cfs_quota_us / cpu.cfs_period_us or v2 cpu.max, of the process's cgroup and the ones
// above it) and SLURM_CPUS_PER_TASK; at least 1. "--threads N" overrides them. Start-up decides
// once (choose, then apply); every pool of per-pixel work takes threads(). The readers of the
// system's texts take the texts, so that every format is tested without the system's files.
class CpuBudget
{
public:
    // One limit on the CPUs. A quota may be a fraction of a CPU.
    struct Limit
    {
        bool applies = false;
        double cpus = 0.0;
        // Why texts that should have given a limit were not understood (then they set none),
        // one debug line each; empty when all is well.
        QStringList problems;
    };

    // A cgroup's folder: the mount point of its hierarchy and the cgroup's path below it ("" for
    // the mount point itself, else "/a/b").
    struct Folder
    {
        QString mountPoint; // empty when the hierarchy is not mounted
        QString path;
    };

    // What the process may use, as read from the system (or made up by a test).
    struct Inputs
    {
        int affinity = 0; // CPUs in the affinity mask; 0 when it cannot be read
        int online = 0; // CPUs of the machine that are online; 0 when unknown
        Limit quota;
        Limit slurm;
        bool threadsGiven = false; // "--threads" was given
        QString threadsText; // its value as given
    };

    struct Choice
    {
        int threads = 1; // for the pools
        int cpus = 1; // what the process may use, whatever "--threads" says
        // Debug lines in order; the last one, "Threads: ...", says what was chosen and why.
        QStringList lines;
    };

    // Most threads "--threads" may ask for.
    static constexpr int maxThreads = 1024;

    // cgroup v2's cpu.max: "QUOTA PERIOD" in µs, or "max PERIOD" for no limit.
    static Limit parseCpuMax(const QByteArray &text);
    // cgroup v1's cpu.cfs_quota_us (-1 for no limit) and cpu.cfs_period_us, in µs.
    static Limit parseCfsQuota(const QByteArray &quota, const QByteArray &period);
    // SLURM_CPUS_PER_TASK's value: a whole number of at least 1.
    static Limit parseSlurmCpus(const QString &value);
    // "--threads"' value: a whole number from 1 to maxThreads; 0 for anything else.
    static int parseThreads(const QString &text);

    // The process's cgroup in the hierarchy of the v1 controller (as "cpu"), or in the v2
    // hierarchy for an empty controller, from the text of /proc/self/cgroup; empty when none is
    // listed.
    static QString cgroupPath(const QByteArray &procSelfCgroup, const QString &controller);
    // The folder of that cgroup, from the text of /proc/self/mountinfo: the mount of the v1
    // controller (or of cgroup2 for an empty controller), and the cgroup's path below the
    // mount's root.
    static Folder cgroupFolder(
        const QByteArray &mountInfo, const QString &controller, const QString &cgroup);
    // The smallest quota of the cgroup's folder and the folders above it up to the mount point
    // (v2 cpu.max, or v1 cpu.cfs_quota_us and cpu.cfs_period_us), read below fsRoot (empty:
    // the real file system). A folder without the files sets no limit; files that cannot be
    // understood set none either and say so.
    static Limit folderQuota(const Folder &folder, bool v2, const QString &fsRoot);
    // The cgroup quota of this process from the texts of /proc/self/cgroup and
    // /proc/self/mountinfo, with every path read below fsRoot (empty: the real file system):
    // the smaller of the v1 and v2 quotas where both hierarchies are mounted.
    static Limit cgroupQuota(
        const QByteArray &procSelfCgroup, const QByteArray &mountInfo, const QString &fsRoot);

    // CPUs in the calling thread's affinity mask (sched_getaffinity); 0 when it cannot be read.
    static int affinityCpus();
    // What this process may use: affinity mask, online CPUs, cgroup quota, SLURM_CPUS_PER_TASK.
    static Inputs systemInputs();

    // The threads and the lines that say why.
    static Choice choose(const Inputs &in);

    // Sets threads() and Qt's global thread pool, which QtConcurrent's maps run on.
    static void apply(int threads);
    // The threads of per-pixel runs: those applied, or, when start-up applied none (a test, a
    // benchmark), the CPUs this process may use, decided and applied at the first call.
    static int threads();
};
