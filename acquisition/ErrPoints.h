// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

// A switchable list of bad detector pixels, read from a definition file: one pair of
// coordinates per line, "#" comments, and "# Size" lines that start the list afresh. The
// readers replace listed pixels by the mean of their neighbours while the list is on.
//
// Positions are image positions of a frame (stored column and row), never reduced by a
// frame's detector origin; this is also what the dark check writes.
//
// Threads: the switch is atomic because loader threads read it while the user toggles it on
// the GUI thread. A load reads its own copy (copy()), so the GUI thread may read or switch
// a stack's list while its loader works.
class ErrPoints
{
public:
    ErrPoints() = default;
    ErrPoints(const ErrPoints &) = delete;
    ErrPoints &operator=(const ErrPoints &) = delete;

    // Reads a definition file. Afterwards the list is off whatever the outcome: the caller
    // decides the switch. On failure the list and the file name are empty. Anything but a
    // regular file (a pipe, a device), a file larger than maxFileBytes and a file with a line
    // longer than maxLineChars are refused with a debug line naming the file.
    bool read(const QString &fileName);

    // A list naming a third of the pixels of a 4096 x 4096 detector stays below this; real
    // lists are a few thousand lines.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr int maxLineChars = 64 * 1024;

    bool contains(int x, int y) const;

    bool enabled() const { return on.load(std::memory_order_relaxed); }
    void setEnabled(bool enable) { on.store(enable, std::memory_order_relaxed); }

    // Canonical path of the file last read; empty when that read failed.
    QString fileName() const { return file; }
    // In file order.
    const QVector<QPoint> &points() const { return list; }
    void setPoints(const QVector<QPoint> &points);
    // An independent list with the same points, file name and switch.
    std::unique_ptr<ErrPoints> copy() const;
    // This list takes the points, file name and switch of other, e.g. a list read on the side
    // that replaces this one only when the read succeeded.
    void copyFrom(const ErrPoints &other);

private:
    // The bit patterns of x and y side by side: one key per position, negative ones too,
    // without shifting a negative value.
    static quint64 key(int x, int y) { return (quint64(quint32(x)) << 32) | quint32(y); }

    std::atomic<bool> on { false };
    QString file;
    QVector<QPoint> list;
    QSet<quint64> index; // the same points, for contains() in the per-pixel loops
};

// The program's main list: read at start-up from the "ErrPoints" configuration entry and
// switched by the "UseErrPMask" box. Frames use it unless they are given another list.
ErrPoints &mainErrPoints();
