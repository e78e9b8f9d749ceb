// SPDX-License-Identifier: GPL-3.0-or-later
// How many CPUs the process may use and how many threads its runs take: the texts of the
// affinity mask, the cgroup quotas (v1 and v2, on a made-up cgroup tree), SLURM_CPUS_PER_TASK
// and --threads, and the choice with its debug lines.
#include "app/CpuBudget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sched.h>

// Table-driven checks of how CPU limits are read and turned into a thread count. Qt Test runs each
// slot once per row of the _data slot with the same name. The parser slots pass text straight in,
// quotaOfATree lays real files below a temporary root, and choice uses hand-built inputs, so those
// results don't depend on the host. The last two tests do touch live state: affinity narrows and
// restores the thread's own mask, and appliedToThePool changes the global thread pool, so it has
// to stay last. Declaring the metatype lets Inputs serve as a column type.
Q_DECLARE_METATYPE(CpuBudget::Inputs)

namespace {

// A failed QVERIFY returns from this helper only. The failure is recorded, but the calling test
// goes on to its next line.
void writeFile(const QString &path, const QByteArray &content)
{
    // mkpath also succeeds when the folder exists, so several files may go into one cgroup folder.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A limit as a successful parse gives it: it applies and carries no problem lines.
CpuBudget::Limit limit(double cpus)
{
    CpuBudget::Limit l;
    l.applies = true;
    l.cpus = cpus;
    return l;
}

// A limit as a failed parse gives it: only the problem line is set, and the other fields keep
// their defaults.
CpuBudget::Limit problem(const QString &line)
{
    CpuBudget::Limit l;
    l.problems.append(line);
    return l;
}

// The CPUs of the calling thread's mask, in order.
QVector<int> maskCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QVector<int> cpus;
    // Process id 0 means the calling thread. If the call fails the list stays empty, which
    // affinity_data() rejects before it takes a first or last CPU from it.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        // Counting upwards makes first() the lowest allowed CPU and last() the highest.
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set))
                cpus.append(i);
        }
    }
    return cpus;
}

// A mountinfo as on a machine with cgroup v1 controllers and the unified v2 hierarchy, the cpu
// controller mounted at CPU (with the root ROOT of the hierarchy).
QByteArray hybridMountInfo(const QByteArray &cpuRoot = "/")
{
    // Each line reads: ids, device, root within the hierarchy, mount point, options, optional
    // fields, a lone "-", then type, source and super options. cpuRoot fills the fourth field of
    // the cpu line. The last line has the optional field "shared:5" and the others have none, so a
    // parser must look for the "-" instead of counting columns.
    return "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
           "37 36 0:33 "
        + cpuRoot
        + " /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
          "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
          "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
          "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime shared:5 - cgroup2 cgroup2 rw\n";
}

} // namespace

// Qt Test finds these slots by name and runs them in the order declared. A slot and its _data
// partner must be renamed together, or the test runs without its rows.
class TestCpuBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cpuMax_data();
    void cpuMax();
    void cfsQuota_data();
    void cfsQuota();
    void slurmCpus_data();
    void slurmCpus();
    void threadsOption_data();
    void threadsOption();
    void cgroupPath_data();
    void cgroupPath();
    void cgroupFolder_data();
    void cgroupFolder();
    void quotaOfATree_data();
    void quotaOfATree();
    void affinity_data();
    void affinity();
    void choice_data();
    void choice();
    // Its first check needs a CpuBudget that nothing has applied a count to yet. A slot that calls
    // threads() or apply() therefore belongs after it.
    void appliedToThePool();
};

// "No limit" and "not understood" both give applies = false and 0 CPUs. Only the understood
// column, checked through the problem lines, tells them apart.
void TestCpuBudget::cpuMax_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<double>("cpus");
    QTest::addColumn<bool>("understood");

    QTest::newRow("no limit") << QByteArray("max 100000\n") << false << 0.0 << true;
    QTest::newRow("max alone") << QByteArray("max") << false << 0.0 << true;
    // The limit is quota divided by period: 150000 / 100000 = 1.5 CPUs. The fraction is kept here,
    // and rounding is left to choose().
    QTest::newRow("one and a half") << QByteArray("150000 100000\n") << true << 1.5 << true;
    QTest::newRow("below one CPU") << QByteArray("50000 100000\n") << true << 0.5 << true;
    QTest::newRow("another period") << QByteArray("400000 200000") << true << 2.0 << true;
    // A missing period counts as 100000 µs, so 300000 alone gives 3 CPUs.
    QTest::newRow("quota alone") << QByteArray("300000") << true << 3.0 << true;
    QTest::newRow("empty") << QByteArray("") << false << 0.0 << false;
    QTest::newRow("a word") << QByteArray("lots 100000") << false << 0.0 << false;
    QTest::newRow("period 0") << QByteArray("100000 0") << false << 0.0 << false;
    // The period is checked even where "max" makes it irrelevant to the result.
    QTest::newRow("max with a bad period") << QByteArray("max x") << false << 0.0 << false;
    QTest::newRow("negative quota") << QByteArray("-1 100000") << false << 0.0 << false;
    // A quota of 0 is refused with a problem line and is not taken as a limit of no CPUs.
    QTest::newRow("quota 0") << QByteArray("0 100000") << false << 0.0 << false;
    // Both fields must be whole numbers. Read as a real number, this text would have passed as 1.5
    // CPUs.
    QTest::newRow("a fraction") << QByteArray("1.5 1") << false << 0.0 << false;
    QTest::newRow("three fields") << QByteArray("100000 100000 1") << false << 0.0 << false;
    QTest::newRow("binary") << QByteArray("\x01\x02\xff", 3) << false << 0.0 << false;
}

// QTEST compares a value with the named column of the current row, so those columns need no
// QFETCH.
void TestCpuBudget::cpuMax()
{
    QFETCH(QByteArray, text);
    const CpuBudget::Limit l = CpuBudget::parseCpuMax(text);
    QTEST(l.applies, "applies");
    QTEST(l.cpus, "cpus");
    QFETCH(bool, understood);
    QCOMPARE(l.problems.isEmpty(), understood);
    // The exact wording is checked for this one row only. The tag must match the row's name, or
    // the check is silently skipped.
    if (QTest::currentDataTag() == QLatin1String("a word")) {
        QCOMPARE(l.problems,
            QStringList { "cpu.max holds \"lots 100000\", not \"QUOTA PERIOD\" or \"max PERIOD\" "
                          "in µs" });
    }
}

// The v1 form keeps quota and period in two files, so each row has two texts. As with cpu.max,
// applies and cpus are the same for "no limit" and for a refusal.
void TestCpuBudget::cfsQuota_data()
{
    QTest::addColumn<QByteArray>("quota");
    QTest::addColumn<QByteArray>("period");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<double>("cpus");
    QTest::addColumn<bool>("understood");

    // In v1 a quota of -1 stands for no limit, where v2 writes "max".
    QTest::newRow("no limit") << QByteArray("-1\n") << QByteArray("100000\n") << false << 0.0
                              << true;
    QTest::newRow("one and a half")
        << QByteArray("150000\n") << QByteArray("100000\n") << true << 1.5 << true;
    QTest::newRow("below one CPU")
        << QByteArray("20000") << QByteArray("100000") << true << 0.2 << true;
    QTest::newRow("four") << QByteArray("400000") << QByteArray("100000") << true << 4.0 << true;
    QTest::newRow("quota 0") << QByteArray("0") << QByteArray("100000") << false << 0.0 << false;
    // Only -1 means unlimited. Any other negative quota is a problem.
    QTest::newRow("quota -2") << QByteArray("-2") << QByteArray("100000") << false << 0.0 << false;
    QTest::newRow("a word") << QByteArray("many") << QByteArray("100000") << false << 0.0 << false;
    QTest::newRow("empty period") << QByteArray("50000") << QByteArray() << false << 0.0 << false;
    QTest::newRow("period 0") << QByteArray("50000") << QByteArray("0") << false << 0.0 << false;
    // An unlimited quota does not excuse an unreadable period, the same rule as for "max x" in
    // cpu.max.
    QTest::newRow("no limit, bad period")
        << QByteArray("-1") << QByteArray("x") << false << 0.0 << false;
}

void TestCpuBudget::cfsQuota()
{
    QFETCH(QByteArray, quota);
    QFETCH(QByteArray, period);
    const CpuBudget::Limit l = CpuBudget::parseCfsQuota(quota, period);
    QTEST(l.applies, "applies");
    QTEST(l.cpus, "cpus");
    QFETCH(bool, understood);
    QCOMPARE(l.problems.isEmpty(), understood);
    if (QTest::currentDataTag() == QLatin1String("a word")) {
        QCOMPARE(l.problems,
            QStringList { "cpu.cfs_quota_us and cpu.cfs_period_us hold \"many\" and \"100000\", "
                          "not a quota (or -1) and a period in µs" });
    }
}

// There is no understood column here: every value that does not apply must also be reported, which
// slurmCpus() derives from applies.
void TestCpuBudget::slurmCpus_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<double>("cpus");

    QTest::newRow("4") << "4" << true << 4.0;
    QTest::newRow("1") << "1" << true << 1.0;
    QTest::newRow("blanks around") << " 8\n" << true << 8.0;
    // 10^12 is a valid whole number but is capped at 1e9.
    QTest::newRow("huge") << "1000000000000" << true << 1e9;
    QTest::newRow("0") << "0" << false << 0.0;
    QTest::newRow("negative") << "-2" << false << 0.0;
    QTest::newRow("a word") << "all" << false << 0.0;
    QTest::newRow("a fraction") << "2.5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("a node list form") << "4(x2)" << false << 0.0;
    // The number must be bare digits. A leading plus is refused although 4 itself would be fine.
    QTest::newRow("a sign") << "+4" << false << 0.0;
    // These 20 digits exceed the signed 64-bit maximum of about 9.2e18. Such a value is refused,
    // not capped like the 13-digit one above.
    QTest::newRow("too many digits") << "12345678901234567890" << false << 0.0;
}

void TestCpuBudget::slurmCpus()
{
    QFETCH(QString, value);
    QFETCH(bool, applies);
    const CpuBudget::Limit l = CpuBudget::parseSlurmCpus(value);
    QCOMPARE(l.applies, applies);
    QTEST(l.cpus, "cpus");
    // The message quotes the value as it was given, and an empty value is reported like any other
    // bad one.
    QCOMPARE(l.problems,
        applies ? QStringList()
                : QStringList { QString("SLURM_CPUS_PER_TASK is \"%1\", not a whole number of at "
                                        "least 1; not used")
                                    .arg(value) });
}

// 0 is the answer for every refused text. It can't be mistaken for a count, since accepted counts
// run from 1 to 1024.
void TestCpuBudget::threadsOption_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("threads");

    QTest::newRow("1") << "1" << 1;
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("the most") << "1024" << 1024;
    QTest::newRow("blanks around") << " 3 " << 3;
    // One above the upper bound is refused, not lowered to 1024.
    QTest::newRow("one too many") << "1025" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("a word") << "x" << 0;
    QTest::newRow("a fraction") << "2.0" << 0;
    QTest::newRow("empty") << "" << 0;
    // Only decimal is read; a conversion that detects the base would return 4 here.
    QTest::newRow("hex") << "0x4" << 0;
}

void TestCpuBudget::threadsOption()
{
    QFETCH(QString, text);
    QTEST(CpuBudget::parseThreads(text), "threads");
}

// The text has the form of /proc/self/cgroup, "id:controllers:path" on each line. The v1 column is
// the path of the cpu controller, the v2 column that of the "0::" line.
void TestCpuBudget::cgroupPath_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("v1");
    QTest::addColumn<QString>("v2");

    // cpuset and cpuacct come before cpu here and begin with the same letters, so the controller
    // must match as a whole name and not as a prefix.
    QTest::newRow("v1 and the unified hierarchy") << QByteArray(
        "9:name=systemd:/\n8:pids:/\n4:memory:/jobs/7\n3:cpuset:/\n"
        "2:cpuacct:/\n1:cpu:/jobs/7\n0::/\n") << "/jobs/7"
                                                  << "/";
    // One hierarchy may carry several controllers, so the middle field is searched as a
    // comma-separated list.
    QTest::newRow("cpu and cpuacct together")
        << QByteArray("5:cpu,cpuacct:/slurm/uid_0/job_12/step_0\n2:cpuset:/x\n")
        << "/slurm/uid_0/job_12/step_0" << QString();
    QTest::newRow("v2 only") << QByteArray("0::/user.slice/session-3.scope\n") << QString()
                             << "/user.slice/session-3.scope";
    QTest::newRow("cpuacct is not cpu")
        << QByteArray("2:cpuacct:/a\n3:cpuset:/b\n") << QString() << QString();
    // Only the first two colons separate fields; later ones belong to the path.
    QTest::newRow("a colon in the path") << QByteArray("1:cpu:/odd:name\n0::/a:b\n") << "/odd:name"
                                         << "/a:b";
    // "1:cpu" has no path field and "relative" does not start with a slash. Each broken line is
    // skipped without a result.
    QTest::newRow("broken lines") << QByteArray("garbage\n1:cpu\n:\n0::relative\n") << QString()
                                  << QString();
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TestCpuBudget::cgroupPath()
{
    QFETCH(QByteArray, text);
    QTEST(CpuBudget::cgroupPath(text, "cpu"), "v1");
    // An empty controller name asks for the v2 entry, whose controller field is empty too.
    QTEST(CpuBudget::cgroupPath(text, QString()), "v2");
}

// The expected path is the cgroup relative to the root that is mounted, ready to be appended to
// the mount point.
void TestCpuBudget::cgroupFolder_data()
{
    QTest::addColumn<QByteArray>("mountInfo");
    QTest::addColumn<QString>("controller");
    QTest::addColumn<QString>("cgroup");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("path");

    QTest::newRow("v1 cpu") << hybridMountInfo() << "cpu"
                            << "/jobs/7"
                            << "/sys/fs/cgroup/cpu"
                            << "/jobs/7";
    // The root cgroup gives an empty path, not "/", so mount point plus path has no trailing
    // slash.
    QTest::newRow("v1 root cgroup") << hybridMountInfo() << "cpu"
                                    << "/"
                                    << "/sys/fs/cgroup/cpu" << QString();
    // The trailing slash of "/a/b/" is dropped for the same reason.
    QTest::newRow("v2 unified") << hybridMountInfo() << QString() << "/a/b/"
                                << "/sys/fs/cgroup/unified"
                                << "/a/b";
    // With only /docker/abc mounted, that prefix is cut off: /docker/abc/worker is found at
    // /worker below the mount point.
    QTest::newRow("a container's part of the hierarchy") << hybridMountInfo("/docker/abc") << "cpu"
                                                         << "/docker/abc/worker"
                                                         << "/sys/fs/cgroup/cpu"
                                                         << "/worker";
    // /docker/abcd starts with the same characters as the mounted root /docker/abc but is not
    // below it. The match must end at a slash; without one the path is empty and the mount point
    // itself is used.
    QTest::newRow("a cgroup outside the mounted part") << hybridMountInfo("/docker/abc") << "cpu"
                                                       << "/docker/abcd"
                                                       << "/sys/fs/cgroup/cpu" << QString();
    // mountinfo writes a blank in a path as the octal escape \040, which has to be decoded before
    // the folder can be opened. The cpu controller is found inside the list in the super options.
    QTest::newRow("cpu,cpuacct and an escaped blank")
        << QByteArray("30 1 0:25 / /mnt/cg\\040v1 rw - cgroup cgroup rw,cpu,cpuacct\n") << "cpu"
        << "/x"
        << "/mnt/cg v1"
        << "/x";
    QTest::newRow("v2 alone") << QByteArray(
        "29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n")
                              << QString() << "/"
                              << "/sys/fs/cgroup" << QString();
    // An empty mount point means that no line carries the wanted hierarchy.
    QTest::newRow("not mounted") << QByteArray("29 23 0:26 / / rw - ext4 /dev/sda1 rw\n") << "cpu"
                                 << "/"
                                 << "" << QString();
    QTest::newRow("broken lines") << QByteArray("- cgroup cgroup cpu\n1 2 3 - cgroup\n\n") << "cpu"
                                  << "/"
                                  << "" << QString();
}

void TestCpuBudget::cgroupFolder()
{
    QFETCH(QByteArray, mountInfo);
    QFETCH(QString, controller);
    QFETCH(QString, cgroup);
    const CpuBudget::Folder f = CpuBudget::cgroupFolder(mountInfo, controller, cgroup);
    QTEST(f.mountPoint, "mountPoint");
    QTEST(f.path, "path");
}

void TestCpuBudget::quotaOfATree_data()
{
    // Files below the tree's root, as "path: content" lines; the process is in /jobs/7 of both
    // hierarchies. ROOT in a problem stands for the tree's folder.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("applies");
    QTest::addColumn<double>("cpus");
    QTest::addColumn<QStringList>("problems");

    const QString v1 = "sys/fs/cgroup/cpu";
    const QString v2 = "sys/fs/cgroup/unified";
    // Files that don't exist count as no limit and raise no problem.
    QTest::newRow("no files") << QStringList {} << false << 0.0 << QStringList {};
    QTest::newRow("v1 without limits")
        << QStringList { v1 + "/cpu.cfs_quota_us: -1", v1 + "/cpu.cfs_period_us: 100000",
               v1 + "/jobs/7/cpu.cfs_quota_us: -1", v1 + "/jobs/7/cpu.cfs_period_us: 100000" }
        << false << 0.0 << QStringList {};
    QTest::newRow("v1, the process's cgroup") << QStringList {
        v1 + "/jobs/7/cpu.cfs_quota_us: 250000", v1 + "/jobs/7/cpu.cfs_period_us: 100000"
    } << true << 2.5 << QStringList {};
    // A quota also binds the cgroups below it, so every level up to the mount point counts and the
    // smallest wins: 4 CPUs at /jobs/7 but 1.5 at /jobs gives 1.5.
    QTest::newRow("v1, a smaller quota above it") << QStringList {
        v1 + "/jobs/7/cpu.cfs_quota_us: 400000", v1 + "/jobs/7/cpu.cfs_period_us: 100000",
        v1 + "/jobs/cpu.cfs_quota_us: 150000", v1 + "/jobs/cpu.cfs_period_us: 100000"
    } << true << 1.5 << QStringList {};
    // The quota is returned as 0.3, neither rounded nor raised to one CPU; choose() does that
    // later.
    QTest::newRow("v1, below one CPU") << QStringList { v1 + "/jobs/7/cpu.cfs_quota_us: 30000",
        v1 + "/jobs/7/cpu.cfs_period_us: 100000" }
                                       << true << 0.3 << QStringList {};
    QTest::newRow("v2 max everywhere")
        << QStringList { v2 + "/jobs/cpu.max: max 100000", v2 + "/jobs/7/cpu.max: max 100000" }
        << false << 0.0 << QStringList {};
    // "max" on the process's own cgroup does not end the search; the parent's 200000 / 100000 = 2
    // still applies.
    QTest::newRow("v2, the parent's quota")
        << QStringList { v2 + "/jobs/cpu.max: 200000 100000", v2 + "/jobs/7/cpu.max: max 100000" }
        << true << 2.0 << QStringList {};
    // On a hybrid machine both hierarchies are read: 3 CPUs from v1 against 5 from v2 gives 3.
    QTest::newRow("v1 and v2: the smaller")
        << QStringList { v1 + "/jobs/7/cpu.cfs_quota_us: 300000",
               v1 + "/jobs/7/cpu.cfs_period_us: 100000", v2 + "/jobs/7/cpu.max: 500000 100000" }
        << true << 3.0 << QStringList {};
    // An unreadable file is reported with its folder, and the levels above it are still read:
    // 400000 / 100000 = 4. The quoted content lacks the newline that the file ends with.
    QTest::newRow("a garbled file and a good one above it")
        << QStringList { v2 + "/jobs/7/cpu.max: 12x 100000", v2 + "/jobs/cpu.max: 400000 100000" }
        << true << 4.0
        << QStringList { "The cgroup CPU quota is not used: cpu.max holds \"12x 100000\", not "
                         "\"QUOTA PERIOD\" or \"max PERIOD\" in µs (ROOT/sys/fs/cgroup/unified/"
                         "jobs/7)" };
    // Half of the v1 pair is treated like a missing file: no limit and no problem line, unlike an
    // empty period given to parseCfsQuota().
    QTest::newRow("a v1 quota without its period")
        << QStringList { v1 + "/jobs/7/cpu.cfs_quota_us: 50000" } << false << 0.0 << QStringList {};
}

void TestCpuBudget::quotaOfATree()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, problems);
    QTemporaryDir tree;
    for (const QString &f : files) {
        // Each entry is cut at its first ": ", so a path in the table must not contain one.
        const int colon = f.indexOf(": ");
        writeFile(tree.filePath(f.left(colon)), f.mid(colon + 2).toUtf8() + "\n");
    }
    const QByteArray cgroup("4:memory:/jobs/7\n3:cpuset:/\n1:cpu:/jobs/7\n0::/jobs/7\n");
    // The tree's folder is put in front of the mount points from mountinfo, so /sys/fs/cgroup/cpu
    // is read below the temporary folder and never from the host.
    const CpuBudget::Limit l = CpuBudget::cgroupQuota(cgroup, hybridMountInfo(), tree.path());
    QTEST(l.applies, "applies");
    QTEST(l.cpus, "cpus");
    // The temporary folder's name is known only at run time, so the table writes ROOT and it is
    // filled in here.
    for (QString &p : problems)
        p.replace("ROOT", tree.path());
    QCOMPARE(l.problems, problems);
}

void TestCpuBudget::affinity_data()
{
    QTest::addColumn<QVector<int>>("cpus"); // of this thread's mask; empty: leave it

    const QVector<int> own = maskCpus();
    QVERIFY(!own.isEmpty());
    QTest::newRow("as started") << QVector<int> {};
    // The CPUs come from the thread's own mask because the process may not be allowed CPU 0, and a
    // mask with no permitted CPU is refused by the kernel.
    QTest::newRow("one CPU") << QVector<int> { own.first() };
    QTest::newRow("the last CPU") << QVector<int> { own.last() };
    // Rows that need more CPUs than the host grants are left out, so the test also runs on a
    // single CPU.
    if (own.size() >= 2)
        QTest::newRow("two CPUs") << own.mid(0, 2);
    if (own.size() >= 3)
        QTest::newRow("all but one") << own.mid(1);
}

// Sets the row's mask on the calling thread, counts, and puts the old mask back before judging the
// count.
void TestCpuBudget::affinity()
{
    QFETCH(QVector<int>, cpus);
    const QVector<int> own = maskCpus();
    if (cpus.isEmpty()) {
        QCOMPARE(CpuBudget::affinityCpus(), own.size());
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    QCOMPARE(sched_setaffinity(0, sizeof(set), &set), 0);
    // The count is kept and compared only after the mask is restored. A failing QCOMPARE returns
    // at once and would leave the narrowed mask to the tests that follow.
    const int seen = CpuBudget::affinityCpus();
    CPU_ZERO(&set);
    for (int c : own)
        CPU_SET(c, &set);
    QCOMPARE(sched_setaffinity(0, sizeof(set), &set), 0);
    QCOMPARE(seen, cpus.size());
}

// Streaming an Inputs into a row stores a copy, so one variable is edited from row to row. Changes
// carry over until it is set back to machine.
void TestCpuBudget::choice_data()
{
    QTest::addColumn<CpuBudget::Inputs>("inputs");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("cpus");
    QTest::addColumn<QStringList>("lines");

    CpuBudget::Inputs machine;
    machine.affinity = 15;
    machine.online = 15;
    QTest::newRow("the whole machine")
        << machine << 15 << 15
        << QStringList { "Threads: 15 from the affinity mask; the process may use 15 CPUs "
                         "(affinity mask 15 of 15)" };
    CpuBudget::Inputs in = machine;
    in.affinity = 5;
    QTest::newRow("taskset -c 10-14")
        << in << 5 << 5
        << QStringList { "Threads: 5 from the affinity mask; the process may use 5 CPUs "
                         "(affinity mask 5 of 15)" };
    in.affinity = 1;
    QTest::newRow("one CPU") << in << 1 << 1
                             << QStringList { "Threads: 1 from the affinity mask; the process "
                                              "may use 1 CPU (affinity mask 1 of 15)" };
    in = machine;
    // 1.5 gives 2 here and 2.4 gives 2 in the next row, so a quota is rounded to the nearest whole
    // number, neither always up nor always down.
    in.quota = limit(1.5);
    QTest::newRow("a quota of 1.5 CPUs")
        << in << 2 << 2
        << QStringList { "Threads: 2 from the cgroup CPU quota; the process may use 2 CPUs "
                         "(affinity mask 15 of 15, cgroup CPU quota 1.5)" };
    in.quota = limit(2.4);
    QTest::newRow("a quota of 2.4 CPUs")
        << in << 2 << 2
        << QStringList { "Threads: 2 from the cgroup CPU quota; the process may use 2 CPUs "
                         "(affinity mask 15 of 15, cgroup CPU quota 2.4)" };
    // 0.25 would round to 0, but at least one thread is always used. The extra line explains that
    // and comes before the "Threads:" line.
    in.quota = limit(0.25);
    QTest::newRow("a quota below one CPU")
        << in << 1 << 1
        << QStringList { "The cgroup CPU quota allows 0.25 of a CPU, less than one; 1 thread is "
                         "used",
               "Threads: 1 from the cgroup CPU quota; the process may use 1 CPU (affinity mask "
               "15 of 15, cgroup CPU quota 0.25)" };
    // The smallest limit decides and is named as the source. The quota of 40 loses to the mask's
    // 15 but is still listed in the brackets.
    in.quota = limit(40);
    QTest::newRow("a quota above the mask")
        << in << 15 << 15
        << QStringList { "Threads: 15 from the affinity mask; the process may use 15 CPUs "
                         "(affinity mask 15 of 15, cgroup CPU quota 40)" };
    in = machine;
    in.slurm = limit(2);
    QTest::newRow("a Slurm task of 2 CPUs")
        << in << 2 << 2
        << QStringList { "Threads: 2 from SLURM_CPUS_PER_TASK; the process may use 2 CPUs "
                         "(affinity mask 15 of 15, SLURM_CPUS_PER_TASK 2)" };
    // The Slurm limit of 2 is still set from the row above, so this row has three sources and the
    // quota of 1 wins.
    in.quota = limit(1.0);
    QTest::newRow("Slurm and a smaller quota")
        << in << 1 << 1
        << QStringList { "Threads: 1 from the cgroup CPU quota; the process may use 1 CPU "
                         "(affinity mask 15 of 15, cgroup CPU quota 1, SLURM_CPUS_PER_TASK 2)" };
    in = machine;
    // This uses the real parser, so its problem line is checked on its way through choose(). The
    // quota's problem is expected first, then Slurm's, then the choice.
    in.slurm = CpuBudget::parseSlurmCpus("two");
    in.quota = problem("The cgroup CPU quota is not used: cpu.max holds \"x\", not ... (/cg)");
    QTest::newRow("unreadable quota and Slurm value")
        << in << 15 << 15
        << QStringList { "The cgroup CPU quota is not used: cpu.max holds \"x\", not ... (/cg)",
               "SLURM_CPUS_PER_TASK is \"two\", not a whole number of at least 1; not used",
               "Threads: 15 from the affinity mask; the process may use 15 CPUs (affinity mask "
               "15 of 15)" };
    in = machine;
    // A mask count of 0 stands for "unknown", and the number of online CPUs takes its place.
    in.affinity = 0;
    in.online = 6;
    QTest::newRow("no mask") << in << 6 << 6
                             << QStringList { "Threads: 6 from the online CPUs; the process may "
                                              "use 6 CPUs (online CPUs 6)" };
    // With neither count known, one CPU is assumed, and the line names it as the online count.
    in.online = 0;
    QTest::newRow("nothing known") << in << 1 << 1
                                   << QStringList { "Threads: 1 from the online CPUs; the "
                                                    "process may use 1 CPU (online CPUs 1)" };

    in = machine;
    in.affinity = 5;
    // This flag is separate from the text because an option given with empty text must be
    // reported, while an absent option is not.
    in.threadsGiven = true;
    // The option sets the threads only; the CPUs the process may use stay 5.
    for (const char *n : { "1", "2", "5" }) {
        in.threadsText = n;
        QTest::addRow("--threads %s", n)
            << in << QString(n).toInt() << 5
            << QStringList { QString("Threads: %1 from --threads; the process may use 5 CPUs "
                                     "(affinity mask 5 of 15)")
                                 .arg(n) };
    }
    // A request above the CPUs is honoured, not cut to 5, and only adds a line saying that the
    // threads share them.
    in.threadsText = "8";
    QTest::newRow("--threads above the CPUs")
        << in << 8 << 5
        << QStringList { "Option --threads 8 asks for more threads than the 5 CPUs the process "
                         "may use; they share them",
               "Threads: 8 from --threads; the process may use 5 CPUs (affinity mask 5 of 15)" };
    in.affinity = 1;
    in.threadsText = "2";
    QTest::newRow("--threads 2 on one CPU")
        << in << 2 << 1
        << QStringList { "Option --threads 2 asks for more threads than the 1 CPU the process "
                         "may use; they share them",
               "Threads: 2 from --threads; the process may use 1 CPU (affinity mask 1 of 15)" };
    // The rows above lowered the mask to 1; five CPUs are needed again for the fallback below.
    in.affinity = 5;
    // Each bad text falls back to the 5 CPUs of the mask. "%3" looks like a placeholder of
    // QString::arg() and must still appear unchanged in the message.
    for (const char *bad : { "0", "-1", "x", "", "2.5", "1025", "%3" }) {
        in.threadsText = bad;
        QTest::addRow("--threads \"%s\"", bad)
            << in << 5 << 5
            << QStringList { QString("Option --threads takes a whole number from 1 to 1024, not "
                                     "\"%1\"; using one thread per CPU the process may use (5)")
                                 .arg(bad),
                   "Threads: 5 from the affinity mask; the process may use 5 CPUs (affinity mask "
                   "5 of 15)" };
    }
}

void TestCpuBudget::choice()
{
    QFETCH(CpuBudget::Inputs, inputs);
    const CpuBudget::Choice c = CpuBudget::choose(inputs);
    QTEST(c.threads, "threads");
    QTEST(c.cpus, "cpus");
    // The whole list is compared, so an extra line or a different order fails as well.
    QTEST(c.lines, "lines");
}

void TestCpuBudget::appliedToThePool()
{
    // Without start-up, the first use applies what this process may use.
    const int first = CpuBudget::threads();
    QCOMPARE(first, CpuBudget::choose(CpuBudget::systemInputs()).threads);
    // The first call to threads() must also have set the global pool, not just returned a number.
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), first);
    CpuBudget::apply(3);
    QCOMPARE(CpuBudget::threads(), 3);
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 3);
    // A count of 0 is raised to 1, so at least one thread is left to run the work.
    CpuBudget::apply(0);
    QCOMPARE(CpuBudget::threads(), 1);
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCpuBudget)
#include "tst_cpubudget.moc"
