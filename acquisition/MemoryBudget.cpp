// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/MemoryBudget.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace {

// The largest value stands for "no limit known", so it drops out of every qMin and any size fits
// under it.
constexpr qint64 unknown = std::numeric_limits<qint64>::max();

// Negative means that no limit is set. Atomic, so that one thread can set it while another asks
// for the room.
std::atomic<qint64> fixedLimit { -1 };

// A small file of the system read whole; empty when it cannot be read.
QByteArray systemFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(64 * 1024);
}

// Empty text, a word such as "max" and negative numbers all come out as unknown.
qint64 numberIn(const QByteArray &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v >= 0 ? v : unknown;
}

// MemAvailable of /proc/meminfo in bytes.
qint64 systemAvailable()
{
    const QByteArray info = systemFile(QStringLiteral("/proc/meminfo"));
    const int at = info.indexOf("MemAvailable:");
    if (at < 0)
        return unknown;
    const int end = info.indexOf('\n', at);
    // 13 is the length of "MemAvailable:". A line with "2048 kB" leaves "2048" after the unit is
    // cut, and the result is 2097152 bytes.
    QByteArray value = info.mid(at + 13, end < 0 ? -1 : end - at - 13).trimmed();
    const bool kB = value.endsWith("kB");
    if (kB)
        value.chop(2);
    const qint64 v = numberIn(value);
    // unknown is tested before the multiplication, which would overflow on it.
    return v == unknown ? unknown : kB ? v * 1024 : v;
}

// The room under a limit of files max and current in a cgroup folder; unknown without one.
qint64 roomIn(const QString &folder, const char *maxName, const char *currentName)
{
    const qint64 max = numberIn(systemFile(folder + QLatin1String(maxName)));
    if (max == unknown || max >= (qint64(1) << 60))
        return unknown; // "max", or the huge number cgroup v1 writes for none
    const qint64 current = numberIn(systemFile(folder + QLatin1String(currentName)));
    // Usage can stand above the limit, for example after the limit was lowered; the room is then
    // 0, not negative.
    return current == unknown ? unknown : qMax<qint64>(0, max - current);
}

// The least room under the memory limits of the process's cgroup and its ancestors (v2), or
// of its memory cgroup (v1); the cgroup folder seen from inside a container is its root.
qint64 cgroupRoom()
{
    qint64 room = unknown;
    const QList<QByteArray> lines = systemFile(QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() < 3)
            continue;
        // A v2 line looks like "0::/a/b", a v1 line like "5:memory:/a/b", where the middle field
        // may list several controllers.
        const bool v2 = parts.at(0) == "0" && parts.at(1).isEmpty();
        const bool v1 = parts.at(1).split(',').contains("memory");
        if (!v1 && !v2)
            continue;
        const QString base
            = v2 ? QStringLiteral("/sys/fs/cgroup") : QStringLiteral("/sys/fs/cgroup/memory");
        const char *maxName = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const char *currentName = v2 ? "/memory.current" : "/memory.usage_in_bytes";
        // The path may itself contain colons, so the pieces after the second one are joined again.
        QString path = QString::fromUtf8(parts.mid(2).join(':')).trimmed();
        // Climbs from the process's group to the root, since a parent's limit binds its children
        // too: "/a/b", then "/a", then the empty path, which ends the loop.
        for (;;) {
            room = qMin(room, roomIn(base + path, maxName, currentName));
            if (path.isEmpty() || path == QLatin1String("/"))
                break;
            path.truncate(qMax(0, path.lastIndexOf(QLatin1Char('/'))));
        }
        room = qMin(room, roomIn(base, maxName, currentName));
    }
    return room;
}

qint64 environmentLimit()
{
    // Read once, at the first call; later changes of the variable have no effect. Unset or
    // unreadable text gives -1, and room() then measures the system.
    static const qint64 limit = [] {
        const QByteArray text = qgetenv("PELLUCIDOR_MEMORY_LIMIT");
        return text.isEmpty() ? qint64(-1) : MemoryBudget::parseSize(QString::fromLatin1(text));
    }();
    return limit;
}

} // namespace

// One unit letter at most, in either case, in powers of 1024: "1.5G" gives 1610612736, while "2GB"
// gives -1 because "2GB" is no number without its unit cut.
qint64 MemoryBudget::parseSize(const QString &text)
{
    QString t = text.trimmed().toUpper();
    qint64 unit = 1;
    if (t.endsWith(QLatin1Char('K')) || t.endsWith(QLatin1Char('M'))
        || t.endsWith(QLatin1Char('G'))) {
        unit = t.endsWith(QLatin1Char('K')) ? 1 << 10
            : t.endsWith(QLatin1Char('M'))  ? 1 << 20
                                            : 1 << 30;
        t.chop(1);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Written as !(v >= 0) so that NaN is refused too. The bound of 9e18 lies just under the
    // largest qint64, which keeps the conversion below in range.
    if (!ok || !(v >= 0) || v * double(unit) > 9e18)
        return -1;
    return qint64(v * double(unit));
}

void MemoryBudget::setLimit(qint64 bytes)
{
    fixedLimit.store(bytes);
}

// A set limit wins over the environment's, and that over the system's figures. heldBytes is
// subtracted only from a fixed limit: the measured free memory has already shrunk by what is held,
// and subtracting it again would count it twice.
qint64 MemoryBudget::room(qint64 heldBytes)
{
    qint64 limit = fixedLimit.load();
    if (limit < 0)
        limit = environmentLimit();
    if (limit >= 0)
        return qMax<qint64>(0, limit - qMax<qint64>(0, heldBytes));
    const qint64 free = qMin(systemAvailable(), cgroupRoom());
    if (free == unknown)
        return unknown;
    // Room for the display images, the program's other work and everything else running.
    const qint64 margin = qMax<qint64>(qint64(64) << 20, free / 16);
    // The margin is 64 MiB up to 1 GiB free and a sixteenth above: 8 GiB free leaves 7.5 GiB, and
    // 32 MiB free leaves 0.
    return qMax<qint64>(0, free - margin);
}

QString MemoryBudget::refusal(qint64 bytes, qint64 heldBytes)
{
    const qint64 left = room(heldBytes);
    // An exact fit is accepted, and the empty string means that there is room.
    if (bytes <= left)
        return QString();
    return QStringLiteral("it would take %1, and only %2 of memory are left")
        .arg(sizeText(bytes), sizeText(left));
}

QString MemoryBudget::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char *const units[] = { "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
    double v = double(bytes) / 1024;
    int u = 0;
    // Stops at the last unit, so u never runs past the table.
    while (v >= 1024 && u < 5) {
        v /= 1024;
        ++u;
    }
    // One decimal below 10, none from there on: 1536 bytes give "1.5 KiB".
    return QStringLiteral("%1 %2").arg(
        QString::number(v, 'f', v < 10 ? 1 : 0), QLatin1String(units[u]));
}
