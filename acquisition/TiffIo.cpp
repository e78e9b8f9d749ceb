// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/TiffIo.h"

#include <QDebug>
#include <QFile>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Gives the new position, or a negative number that both seek callbacks turn into an error.
// SEEK_END with -8 on 100 bytes gives 92. A position past the end is accepted here; the read
// callbacks then give 0 bytes.
qint64 seekTarget(qint64 pos, qint64 size, toff_t offset, int whence)
{
    const qint64 off = qint64(offset); // SEEK_CUR and SEEK_END pass negative offsets this way
    switch (whence) {
    case SEEK_SET:
        return off;
    case SEEK_CUR:
        return pos + off;
    case SEEK_END:
        return size + off;
    default:
        return -1;
    }
}

} // namespace

// A result below n means the end of the file or a failed read; the caller cannot tell them apart
// and should treat the data as incomplete.
qint64 readFileAt(QFile &file, qint64 pos, void *buf, qint64 n)
{
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd >= 0) {
        qint64 done = 0;
        // pread may give fewer bytes than asked for without being at the end, so it is repeated
        // until n bytes are there or nothing more comes.
        while (done < n) {
            const ssize_t got
                = ::pread(fd, static_cast<char *>(buf) + done, size_t(n - done), off_t(pos + done));
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }
#endif
    // Taken when there is no file descriptor or no pread. This way does move the file's position,
    // and an error of -1 from read is reported as 0 bytes.
    if (!file.seek(pos))
        return 0;
    return qMax<qint64>(file.read(static_cast<char *>(buf), n), 0);
}

namespace {

// Cuts the request at the size noted when the file was opened, so the library sees a truncated
// file as a short read.
tmsize_t inputRead(thandle_t h, void *buf, tmsize_t n)
{
    auto *in = static_cast<TiffFileInput *>(h);
    if (n <= 0 || in->pos < 0 || in->pos >= in->size)
        return 0;
    const qint64 got = readFileAt(*in->file, in->pos, buf, qMin<qint64>(n, in->size - in->pos));
    in->pos += got;
    return tmsize_t(got);
}

// The handle is for reading only, so any write is answered with an error.
tmsize_t inputWrite(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t inputSeek(thandle_t h, toff_t offset, int whence)
{
    auto *in = static_cast<TiffFileInput *>(h);
    const qint64 target = seekTarget(in->pos, in->size, offset, whence);
    if (target < 0)
        return toff_t(-1);
    in->pos = target;
    return toff_t(target);
}

toff_t inputSize(thandle_t h)
{
    return toff_t(static_cast<TiffFileInput *>(h)->size);
}

tmsize_t outputRead(thandle_t h, void *buf, tmsize_t n)
{
    auto *out = static_cast<TiffMemoryOutput *>(h);
    const qint64 size = qint64(out->bytes.size());
    if (n <= 0 || out->pos >= size)
        return 0;
    const qint64 count = qMin<qint64>(n, size - out->pos);
    std::memcpy(buf, out->bytes.data() + out->pos, size_t(count));
    out->pos += count;
    return tmsize_t(count);
}

// Overwrites at the current position and grows the buffer only when the end moves out. With 100
// bytes and pos 4, writing 4 bytes changes bytes 4 ... 7 and keeps the size. After a seek past the
// end, resize fills the gap with zeros.
tmsize_t outputWrite(thandle_t h, void *buf, tmsize_t n)
{
    auto *out = static_cast<TiffMemoryOutput *>(h);
    if (n < 0)
        return -1;
    const qint64 end = out->pos + n;
    // No exception may cross the library's C code; a failed write fails the file instead.
    try {
        if (end > qint64(out->bytes.size()))
            out->bytes.resize(size_t(end));
    } catch (const std::bad_alloc &) {
        return -1;
    }
    std::memcpy(out->bytes.data() + out->pos, buf, size_t(n));
    out->pos = end;
    return n;
}

toff_t outputSeek(thandle_t h, toff_t offset, int whence)
{
    auto *out = static_cast<TiffMemoryOutput *>(h);
    const qint64 target = seekTarget(out->pos, qint64(out->bytes.size()), offset, whence);
    if (target < 0)
        return toff_t(-1);
    out->pos = target;
    return toff_t(target);
}

toff_t outputSize(thandle_t h)
{
    return toff_t(static_cast<TiffMemoryOutput *>(h)->bytes.size());
}

// A 0 tells the library that mapping is not available, so it uses the read callback.
int noMap(thandle_t, void **, toff_t *)
{
    return 0;
}

// The QFile or the memory buffer belongs to the caller, so TIFFClose must leave it alone.
int closeNothing(thandle_t)
{
    return 0;
}

void unmapNothing(thandle_t, void *, toff_t) { }

// Messages longer than the buffer are cut off by vsnprintf. The 1 tells the library that the
// message is dealt with, so its global handler does not run as well.
int logError(TIFF *, void *, const char *module, const char *fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // Called from the library's C code, which no exception may cross.
    try {
        qDebug().noquote() << QStringLiteral("TIFF: %1: %2")
                                  .arg(QString::fromLocal8Bit(module ? module : ""),
                                      QString::fromLocal8Bit(text));
    } catch (const std::bad_alloc &) { }
    return 1;
}

int dropWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// Holds the library's options for the length of one open call. They may be freed once the handle
// exists, because the library takes over the settings when it opens.
struct OpenOptions
{
    explicit OpenOptions(qint64 maxSingleAlloc)
        : opts(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, logError, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, dropWarning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(maxSingleAlloc));
    }
    ~OpenOptions() { TIFFOpenOptionsFree(opts); }
    OpenOptions(const OpenOptions &) = delete;
    OpenOptions &operator=(const OpenOptions &) = delete;

    TIFFOpenOptions *opts;
};

} // namespace

// The size must be filled in by the caller beforehand, as both the allocation limit and the reads
// use it. Gives null when the library cannot open the file.
TIFF *openTiffOnFile(const QString &name, TiffFileInput *input)
{
    // The library's own buffers (tag arrays, compressed strips, decoder state) never need more
    // than the file holds, with room for a decoder's working memory; a corrupt header gets no
    // more.
    const OpenOptions options(qMax<qint64>(256 << 20, 4 * input->size));
    input->pos = 0;
    // "m": no mapping, every byte comes through inputRead.
    return TIFFClientOpenExt(name.toLocal8Bit().constData(), "rm", input, inputRead, inputWrite,
        inputSeek, closeNothing, inputSize, noMap, unmapNothing, options.opts);
}

TIFF *createTiffInMemory(const QString &name, TiffMemoryOutput *output)
{
    // A limit of 0 means none: the data written here is the program's own.
    const OpenOptions options(0);
    output->bytes.clear();
    output->pos = 0;
    // Little-endian whatever the machine, so that the same image gives the same file.
    return TIFFClientOpenExt(name.toLocal8Bit().constData(), "wl", output, outputRead, outputWrite,
        outputSeek, closeNothing, outputSize, noMap, unmapNothing, options.opts);
}
