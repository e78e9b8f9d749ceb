// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every fuzz target shares: a core application, a quiet debug log, and the input as a
// file for readers that take a path. Used by the libFuzzer build and by the corpus replay of
// the normal build alike (tests/fuzz/README.md).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Once per process. The readers' debug lines are dropped unless PELLUCIDOR_FUZZ_LOG is set:
// writing them would cost more than most inputs take to read.
inline void init()
{
    static const bool done = [] {
        if (!qEnvironmentVariableIsSet("PELLUCIDOR_FUZZ_LOG"))
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "pellucidor-fuzz";
            static char *argv[] = { name, nullptr };
            new QCoreApplication(argc, argv);
        }
        return true;
    }();
    Q_UNUSED(done);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// The input written to a file of the given name in a folder of this process, made once and
// reused: each call replaces the file.
inline QString inputFile(
    const uint8_t *data, size_t size, const QString &name = QStringLiteral("input"))
{
    static QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("pellucidor-fuzz-XXXXXX")));
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(reinterpret_cast<const char *>(data), qint64(size));
        file.close();
    }
    return path;
}

} // namespace fuzz
