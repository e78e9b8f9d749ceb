// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CpuBudget.h"

#include "app/NumberFormat.h"

#include <QFile>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#if defined(Q_OS_LINUX)
#include <sched.h>
#include <unistd.h>
#endif

namespace {

// A text of digits only, as a number; false for anything else (a sign, blanks, a point, too
// many digits).
bool wholeNumber(const QString &text, qint64 &value)
{
    // Any 18-digit number is below the largest qint64 (about 9.2e18), so the conversion further
    // down cannot overflow. A refused text leaves value as it was, which lets a caller preset a
    // default.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    value = text.toLongLong();
    return true;
}

// A file's text as a message shows it: one line, short.
QString shown(const QByteArray &text)
{
    // simplified() folds line breaks and runs of blanks into single blanks, which keeps the debug
    // line whole even for a file of several lines.
    QString s = QString::fromLatin1(text).simplified();
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("...");
    return s;
}

QString cpusText(qint64 n)
{
    return n == 1 ? QStringLiteral("1 CPU") : QStringLiteral("%1 CPUs").arg(n);
}

// A path of /proc/self/mountinfo with its escapes (\040 for a blank and so on) undone.
QString unescaped(const QByteArray &field)
{
    // The bytes are gathered first and decoded as UTF-8 at the end, because one character may be
    // escaped as several bytes.
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash, and a first digit of at most 3 keeps the
        // value within a byte (\377 is 255). "/a\040b" becomes "/a b"; a sequence that is not
        // octal, such as \09x, is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0'
            && field[i + 1] <= '3') {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

// At most a few hundred bytes: the files are a line each, and a file swapped for something
// endless must not hold up the start.
bool readSmall(const QString &path, QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file that opens but yields nothing still counts as read: the parsers then get an empty
    // text and report it as a problem, whereas a file that does not open just sets no limit.
    text = f.read(256);
    return true;
}

QByteArray readProcFile(const char *path)
{
    // Files under /proc report a size of 0, so the read asks for up to 1 MiB instead of going by
    // the size. A file that cannot be opened gives an empty text, in which cgroupPath finds no
    // cgroup, so no quota applies.
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(1 << 20);
}

// 0 means that nothing was applied yet; apply stores at least 1, so threads() can tell the two
// apart.
std::atomic<int> appliedThreads { 0 };

} // namespace

CpuBudget::Limit CpuBudget::parseCpuMax(const QByteArray &text)
{
    Limit limit;
    // Splitting an empty text still gives one (empty) field, so fields[0] exists below whatever
    // the file holds.
    const QStringList fields = QString::fromLatin1(text).simplified().split(QLatin1Char(' '));
    qint64 quota = 0;
    // The kernel's default period, used when the text has a quota alone: "150000" and "150000
    // 100000" both give 1.5 CPUs.
    qint64 period = 100000;
    // "max" returns the untouched limit: applies stays false and no problem is noted, which is how
    // an unlimited cgroup differs from a text that was not understood.
    if (fields.size() <= 2 && fields[0] == QLatin1String("max")
        && (fields.size() == 1 || (wholeNumber(fields[1], period) && period > 0)))
        return limit;
    if (fields.size() <= 2 && wholeNumber(fields[0], quota) && quota > 0
        && (fields.size() == 1 || (wholeNumber(fields[1], period) && period > 0))) {
        limit.applies = true;
        limit.cpus = double(quota) / double(period);
        return limit;
    }
    limit.problems.append(QStringLiteral("cpu.max holds \"%1\", not \"QUOTA PERIOD\" or "
                                         "\"max PERIOD\" in µs")
                              .arg(shown(text)));
    return limit;
}

CpuBudget::Limit CpuBudget::parseCfsQuota(const QByteArray &quota, const QByteArray &period)
{
    Limit limit;
    const QString q = QString::fromLatin1(quota).trimmed();
    const QString p = QString::fromLatin1(period).trimmed();
    qint64 us = 0;
    qint64 periodUs = 0;
    // Worked out before the quota is looked at, so that even an unlimited quota with an unreadable
    // period is reported. The "-1" has to be compared as text because wholeNumber refuses a sign.
    const bool periodOk = wholeNumber(p, periodUs) && periodUs > 0;
    if (q == QLatin1String("-1") && periodOk)
        return limit;
    if (wholeNumber(q, us) && us > 0 && periodOk) {
        limit.applies = true;
        limit.cpus = double(us) / double(periodUs);
        return limit;
    }
    limit.problems.append(QStringLiteral("cpu.cfs_quota_us and cpu.cfs_period_us hold \"%1\" and "
                                         "\"%2\", not a quota (or -1) and a period in µs")
                              .arg(shown(quota), shown(period)));
    return limit;
}

CpuBudget::Limit CpuBudget::parseSlurmCpus(const QString &value)
{
    Limit limit;
    qint64 n = 0;
    if (wholeNumber(value.trimmed(), n) && n >= 1) {
        limit.applies = true;
        // Capped so that the number stays exact as a double and converts back to a whole number in
        // choose without loss.
        limit.cpus = double(std::min<qint64>(n, 1'000'000'000));
        return limit;
    }
    limit.problems.append(QStringLiteral("SLURM_CPUS_PER_TASK is \"%1\", not a whole number of "
                                         "at least 1; not used")
                              .arg(value));
    return limit;
}

int CpuBudget::parseThreads(const QString &text)
{
    qint64 n = 0;
    // The upper bound also makes the narrowing to int lossless. 0 can stand for a refusal because
    // an accepted value is at least 1.
    if (wholeNumber(text.trimmed(), n) && n >= 1 && n <= maxThreads)
        return int(n);
    return 0;
}

QString CpuBudget::cgroupPath(const QByteArray &procSelfCgroup, const QString &controller)
{
    for (const QByteArray &line : procSelfCgroup.split('\n')) {
        // "ID:CONTROLLERS:PATH"; the path may hold colons itself.
        const int first = line.indexOf(':');
        // For "4:cpu,cpuacct:/job/7" the colons are at 1 and 13, which gives the ID "4", the
        // controllers "cpu,cpuacct" and the path "/job/7". The empty text after the last line
        // break has no colon and is skipped.
        const int second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray id = line.left(first);
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        // The v2 hierarchy is the line with ID 0 and no controllers, as "0::/job/7". For v1 the
        // list is split and whole names are compared, so that "cpu" does not match "cpuset".
        if (controller.isEmpty() ? (id == "0" && controllers.isEmpty())
                                 : controllers.split(',').contains(controller.toLatin1()))
            return path;
    }
    return QString();
}

CpuBudget::Folder CpuBudget::cgroupFolder(
    const QByteArray &mountInfo, const QString &controller, const QString &cgroup)
{
    Folder found;
    bool prefixFound = false;
    for (const QByteArray &line : mountInfo.split('\n')) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS"
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the type and the super options are found from
        // the lone "-". Requiring it at index 6 or later guarantees that the root (3) and the
        // mount point (4) exist.
        const int dash = fields.indexOf("-");
        if (dash < 6 || dash + 1 >= fields.size())
            continue;
        const QByteArray &type = fields[dash + 1];
        // A v1 mount names its controllers among the super options, as in "rw,cpu,cpuacct".
        const QByteArray options = dash + 3 < fields.size() ? fields[dash + 3] : QByteArray();
        const bool fits = controller.isEmpty()
            ? type == "cgroup2"
            : type == "cgroup" && options.split(',').contains(controller.toLatin1());
        if (!fits)
            continue;
        const QString root = unescaped(fields[3]);
        const QString point = unescaped(fields[4]);
        // The cgroup's path is seen from the root of the process's cgroup namespace; a mount of
        // a part of the hierarchy (a container's) shows it from that part's root.
        QString below;
        // With root "/pod" the cgroup "/pod/x" lies at "/x" below the mount point. The slash added
        // for the comparison keeps "/pod2" from passing as a child of "/pod".
        bool prefix = true;
        if (root == QLatin1String("/"))
            below = cgroup;
        else if (cgroup == root || cgroup.startsWith(root + QLatin1Char('/')))
            below = cgroup.mid(root.size());
        else
            prefix = false;
        // The first fitting mount is kept as a fallback, even when the cgroup is not below its
        // root; its path is then empty and the mount point alone is looked at. The first mount
        // that does contain the cgroup replaces it, and later ones change nothing.
        if (found.mountPoint.isEmpty() || (prefix && !prefixFound)) {
            found.mountPoint = point;
            // The root cgroup "/" becomes "", the form that Folder uses for the mount point itself
            // and that ends the walk in folderQuota.
            while (below.endsWith(QLatin1Char('/')))
                below.chop(1);
            found.path = below;
            prefixFound = prefix;
        }
    }
    return found;
}

CpuBudget::Limit CpuBudget::folderQuota(const Folder &folder, bool v2, const QString &fsRoot)
{
    Limit limit;
    if (folder.mountPoint.isEmpty())
        return limit;
    QString path = folder.path;
    // Every cgroup above this one caps it too; the mount point is the last one looked at.
    for (int depth = 0; depth < 256; ++depth) {
        const QString dir = fsRoot + folder.mountPoint + path;
        Limit here;
        bool present = false;
        if (v2) {
            QByteArray text;
            present = readSmall(dir + QStringLiteral("/cpu.max"), text);
            if (present)
                here = parseCpuMax(text);
        } else {
            QByteArray quota;
            QByteArray period;
            // Both files must be readable; with one alone the folder counts as having no quota.
            present = readSmall(dir + QStringLiteral("/cpu.cfs_quota_us"), quota)
                && readSmall(dir + QStringLiteral("/cpu.cfs_period_us"), period);
            if (present)
                here = parseCfsQuota(quota, period);
        }
        // A text that was not understood is reported with its folder, and the walk goes on, so a
        // quota further up still counts.
        for (const QString &p : qAsConst(here.problems))
            limit.problems.append(
                QStringLiteral("The cgroup CPU quota is not used: %1 (%2)").arg(p, dir));
        // The test of limit.applies lets the first quota in; without it the initial 0.0 would pass
        // for the smallest.
        if (present && here.applies && (!limit.applies || here.cpus < limit.cpus)) {
            limit.applies = true;
            limit.cpus = here.cpus;
        }
        // Tested after the read, so that the mount point's own files are read before the loop
        // ends.
        if (path.isEmpty())
            break;
        // Goes to the parent: "/a/b", then "/a", then "".
        path.truncate(path.lastIndexOf(QLatin1Char('/')));
    }
    return limit;
}

CpuBudget::Limit CpuBudget::cgroupQuota(
    const QByteArray &procSelfCgroup, const QByteArray &mountInfo, const QString &fsRoot)
{
    Limit limit;
    // The v1 hierarchy is asked for by its controller name, v2 by an empty one. Problems from both
    // are kept, whichever quota turns out smaller.
    for (const bool v2 : { false, true }) {
        const QString controller = v2 ? QString() : QStringLiteral("cpu");
        const QString cgroup = cgroupPath(procSelfCgroup, controller);
        if (cgroup.isEmpty())
            continue;
        const Limit one = folderQuota(cgroupFolder(mountInfo, controller, cgroup), v2, fsRoot);
        limit.problems += one.problems;
        if (one.applies && (!limit.applies || one.cpus < limit.cpus)) {
            limit.applies = true;
            limit.cpus = one.cpus;
        }
    }
    return limit;
}

int CpuBudget::affinityCpus()
{
#if defined(Q_OS_LINUX)
    // A mask large enough for the machine: sched_getaffinity refuses one smaller than the
    // kernel's.
    for (int n = 1024; n <= (1 << 18); n *= 2) {
        cpu_set_t *set = CPU_ALLOC(n);
        if (!set)
            return 0;
        const size_t size = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(size, set);
        const int status = sched_getaffinity(0, size, set);
        const int count = status == 0 ? CPU_COUNT_S(size, set) : 0;
        // Saved before CPU_FREE, which may change errno. The value is used only when the call
        // failed.
        const int error = errno;
        CPU_FREE(set);
        if (status == 0)
            return count;
        // EINVAL is the answer to a mask that is too small, so the next size is tried; a larger
        // mask would not cure another error.
        if (error != EINVAL)
            return 0;
    }
#endif
    return 0;
}

CpuBudget::Inputs CpuBudget::systemInputs()
{
    Inputs in;
    in.affinity = affinityCpus();
#if defined(Q_OS_LINUX)
    // sysconf returns -1 on failure, which becomes 0, the value for unknown.
    in.online = int(std::max(0L, sysconf(_SC_NPROCESSORS_ONLN)));
#endif
    in.quota = cgroupQuota(
        readProcFile("/proc/self/cgroup"), readProcFile("/proc/self/mountinfo"), QString());
    // A variable that is set but empty is still parsed and reported; an unset one leaves the
    // default, no limit and no message.
    if (qEnvironmentVariableIsSet("SLURM_CPUS_PER_TASK"))
        in.slurm = parseSlurmCpus(qEnvironmentVariable("SLURM_CPUS_PER_TASK"));
    return in;
}

CpuBudget::Choice CpuBudget::choose(const Inputs &in)
{
    Choice c;
    // The problems come first because the "Threads: ..." line must be the last.
    c.lines += in.quota.problems;
    c.lines += in.slurm.problems;

    // The limits that apply, in this order, and what each allows in whole CPUs.
    struct Applied
    {
        QString source;
        qint64 cpus;
    };
    QVector<Applied> limits;
    QStringList shownLimits;
    if (in.affinity > 0) {
        limits.append({ QStringLiteral("the affinity mask"), in.affinity });
        shownLimits.append(in.online > 0
                ? QStringLiteral("affinity mask %1 of %2").arg(in.affinity).arg(in.online)
                : QStringLiteral("affinity mask %1").arg(in.affinity));
    } else {
        // At least 1, so that limits has a usable entry even when neither the mask nor the online
        // count is known; limits.first() below relies on that entry.
        const int online = std::max(1, in.online);
        limits.append({ QStringLiteral("the online CPUs"), online });
        shownLimits.append(QStringLiteral("online CPUs %1").arg(online));
    }
    if (in.quota.applies) {
        // To the nearest whole CPU, at least one: 2 threads use all of a quota of 1.5 CPUs
        // where 1 would leave a third of it unused, and 2 on 2.4 are throttled less than 3.
        const qint64 whole = std::max<qint64>(1, std::llround(in.quota.cpus));
        // Tested on the unrounded quota: 0.3 rounds to 0 and is raised to 1, 0.5 rounds to 1, and
        // both are reported.
        if (in.quota.cpus < 1.0) {
            c.lines.append(QStringLiteral("The cgroup CPU quota allows %1 of a CPU, less than "
                                          "one; 1 thread is used")
                               .arg(sixDigits(in.quota.cpus)));
        }
        limits.append({ QStringLiteral("the cgroup CPU quota"), whole });
        shownLimits.append(QStringLiteral("cgroup CPU quota %1").arg(sixDigits(in.quota.cpus)));
    }
    if (in.slurm.applies) {
        limits.append({ QStringLiteral("SLURM_CPUS_PER_TASK"), qint64(in.slurm.cpus) });
        shownLimits.append(QStringLiteral("SLURM_CPUS_PER_TASK %1").arg(qint64(in.slurm.cpus)));
    }
    Applied least = limits.first();
    // The comparison is strict, so on a tie the earlier source is named: with a mask of 4 and
    // SLURM_CPUS_PER_TASK 4 the line names the affinity mask.
    for (const Applied &a : qAsConst(limits)) {
        if (a.cpus < least.cpus)
            least = a;
    }
    c.cpus = int(std::clamp<qint64>(least.cpus, 1, 1'000'000));
    c.threads = c.cpus;
    QString source = least.source;

    // The option changes the threads and the source named, while c.cpus keeps what the limits
    // allow. A refused value leaves the choice made from the limits.
    if (in.threadsGiven) {
        const int n = parseThreads(in.threadsText);
        if (n == 0) {
            // All three texts go in with one arg call, so a "%3" typed by the user is not taken
            // for a place to fill.
            c.lines.append(
                QStringLiteral("Option --threads takes a whole number from 1 to %1, "
                               "not \"%2\"; using one thread per CPU the process may "
                               "use (%3)")
                    .arg(QString::number(maxThreads), in.threadsText, QString::number(c.cpus)));
        } else {
            if (n > c.cpus) {
                c.lines.append(QStringLiteral("Option --threads %1 asks for more threads than "
                                              "the %2 the process may use; they share them")
                                   .arg(n)
                                   .arg(cpusText(c.cpus)));
            }
            c.threads = n;
            source = QStringLiteral("--threads");
        }
    }
    // With a mask of 8 of 16 and a quota of 2.4 this reads "Threads: 2 from the cgroup CPU quota;
    // the process may use 2 CPUs (affinity mask 8 of 16, cgroup CPU quota 2.4)".
    c.lines.append(QStringLiteral("Threads: %1 from %2; the process may use %3 (%4)")
                       .arg(c.threads)
                       .arg(source, cpusText(c.cpus), shownLimits.join(QStringLiteral(", "))));
    return c;
}

void CpuBudget::apply(int threads)
{
    const int n = std::max(1, threads);
    appliedThreads = n;
    // QtConcurrent's maps count the thread that waits for them among the pool's threads, so
    // the pool's maximum is the number of threads that compute at once.
    QThreadPool::globalInstance()->setMaxThreadCount(n);
}

int CpuBudget::threads()
{
    static std::once_flag once;
    // Threads that arrive together wait here until the first has decided. A count applied earlier
    // stands, and a later apply still takes effect because the stored value is read at each call.
    // The lines of this choice are dropped, not logged.
    std::call_once(once, [] {
        if (appliedThreads == 0)
            apply(choose(systemInputs()).threads);
    });
    return appliedThreads;
}
