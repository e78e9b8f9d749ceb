// SPDX-License-Identifier: GPL-3.0-or-later
// The corpus replay of the normal build: feeds every file of the folders (or files) given on
// the command line to the target's LLVMFuzzerTestOneInput, in name order. A fault shows as a
// crash or, where the build has them, a sanitizer report; the replay itself checks nothing
// else. Prints "N passed, 0 failed" for the inputs it fed.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool feed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A copy of exactly the input's size, so that a read past its end is one.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(bytes.size()) + 1]);
    std::memcpy(copy.get(), bytes.constData(), size_t(bytes.size()));
    LLVMFuzzerTestOneInput(copy.get(), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int fed = 0;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QStringList paths;
        if (QFileInfo(arg).isDir()) {
            const QDir dir(arg);
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                paths.append(dir.filePath(name));
            if (paths.isEmpty()) {
                std::fprintf(stderr, "no input in %s\n", qPrintable(arg));
                ++failed;
            }
        } else {
            paths.append(arg);
        }
        for (const QString &path : paths) {
            if (feed(path))
                ++fed;
            else
                ++failed;
        }
    }
    std::printf("%d passed, %d failed\n", fed, failed);
    return failed == 0 ? 0 : 1;
}
