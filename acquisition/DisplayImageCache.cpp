// SPDX-License-Identifier: GPL-3.0-or-later
#include "acquisition/DisplayImageCache.h"

#include <algorithm>
#include <new>

namespace {

qint64 imageBytes(const TiffData *frame)
{
    return frame->image ? qint64(frame->image->sizeInBytes()) : 0;
}

} // namespace

DisplayImageCache::DisplayImageCache(int maxFrames, qint64 maxBytes)
    : maxFrames(qMax(1, maxFrames))
    , maxBytes(maxBytes)
{ }

DisplayImageCache::~DisplayImageCache()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable())
        worker.join();
    // The frames outlive the cache: their images stay, their link goes.
    for (TiffData *frame : held)
        frame->imageCache = nullptr;
    for (const Job &job : queue)
        job.frame->imageCache = nullptr;
    for (const Result &r : done)
        r.job.frame->imageCache = nullptr;
}

bool DisplayImageCache::underWay(const TiffData *frame) const
{
    if (running == frame)
        return true;
    for (const Job &job : queue) {
        if (job.frame == frame)
            return true;
    }
    for (const Result &r : done) {
        if (r.job.frame == frame)
            return true;
    }
    return false;
}

void DisplayImageCache::release(TiffData *frame)
{
    if (frame->imageCache != this || std::find(held.begin(), held.end(), frame) != held.end())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!underWay(frame))
        frame->imageCache = nullptr;
}

void DisplayImageCache::touch(TiffData *frame)
{
    if (frame->imageCache && frame->imageCache != this)
        frame->imageCache->forget(frame);
    frame->imageCache = this;
    auto at = std::find(held.begin(), held.end(), frame);
    if (at == held.end())
        held.insert(held.begin(), frame);
    else
        std::rotate(held.begin(), at, at + 1);
}

void DisplayImageCache::trim()
{
    qint64 bytes = 0;
    for (const TiffData *frame : held)
        bytes += imageBytes(frame);
    // The most recently used frame and the shown one keep theirs whatever the budget.
    for (size_t k = held.size(); k-- > 1 && (int(held.size()) > maxFrames || bytes > maxBytes);) {
        TiffData *frame = held[k];
        if (frame == shown)
            continue;
        bytes -= imageBytes(frame);
        frame->dropImage();
        held.erase(held.begin() + qint64(k));
        release(frame);
    }
}

void DisplayImageCache::harvest()
{
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> lock(mutex);
        results.swap(done);
    }
    for (Result &r : results) {
        TiffData *frame = r.job.frame;
        // Made for the contrast and shift that the frame would be shown with now, and not
        // made meanwhile on this thread.
        const bool fits = !frame->image && r.image.image
            && frame->contrastToShow() == std::optional<ScaleContrast>(r.job.contrast)
            && frame->shiftX == r.job.shiftX && frame->shiftY == r.job.shiftY;
        if (fits) {
            frame->setImage(std::move(r.image), r.job.contrast);
            ++made;
            // Right behind the most recently used frame (the one shown, whose neighbour it
            // is), ahead of the frames shown before.
            if (std::find(held.begin(), held.end(), frame) == held.end())
                held.insert(held.begin() + qint64(qMin<size_t>(1, held.size())), frame);
        } else {
            release(frame);
        }
    }
    if (!results.empty())
        trim();
}

const QImage *DisplayImageCache::image(TiffData *frame)
{
    if (!frame)
        return nullptr;
    harvest();
    if (!frame->image) {
        std::unique_lock<std::mutex> lock(mutex);
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                        [frame](const Job &job) { return job.frame == frame; }),
            queue.end());
        const bool wasRunning = running == frame;
        changed.wait(lock, [&] { return running != frame; });
        lock.unlock();
        if (wasRunning)
            harvest();
    }
    if (!frame->image) {
        if (const std::optional<ScaleContrast> contrast = frame->contrastToShow())
            frame->makeImage(*contrast);
        if (!frame->image) {
            // Nothing to show (no scale, no samples); nor anything left of it here.
            release(frame);
            return nullptr;
        }
    }
    touch(frame);
    trim();
    return frame->image.get();
}

void DisplayImageCache::prefetch(const QVector<TiffData *> &frames)
{
    harvest();
    std::vector<TiffData *> dropped;
    // What the images asked for may take beside the shown frame's, the others giving theirs up.
    qint64 room = maxBytes - (shown ? imageBytes(shown) : 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Job &job : queue)
            dropped.push_back(job.frame);
        queue.clear();
        for (TiffData *frame : frames) {
            if (!frame || frame->image || int(queue.size()) >= maxFrames - 1 || underWay(frame))
                continue;
            const std::optional<ScaleContrast> contrast = frame->contrastToShow();
            if (!contrast || frame->rows.size() != size_t(frame->height))
                continue;
            const qint64 bytes
                = qint64(ColorScale::rowStride(contrast->format, frame->width)) * frame->height;
            if (bytes > room)
                break;
            room -= bytes;
            // A frame held by another cache is not coloured behind its back.
            if (frame->imageCache && frame->imageCache != this)
                continue;
            frame->imageCache = this;
            queue.push_back({ frame, *contrast, frame->shiftX, frame->shiftY });
        }
        if (!queue.empty() && !worker.joinable()) {
            // The worker keeps the colouring of frames the user is about to see off the GUI
            // thread; it lives as long as the cache.
            worker = std::thread([this] { work(); });
        }
    }
    changed.notify_all();
    for (TiffData *frame : dropped)
        release(frame);
}

void DisplayImageCache::setShown(TiffData *frame)
{
    shown = frame;
}

void DisplayImageCache::forget(TiffData *frame)
{
    if (!frame || frame->imageCache != this)
        return;
    std::vector<Result> dropped;
    {
        std::unique_lock<std::mutex> lock(mutex);
        queue.erase(std::remove_if(queue.begin(), queue.end(),
                        [frame](const Job &job) { return job.frame == frame; }),
            queue.end());
        changed.wait(lock, [&] { return running != frame; });
        for (auto r = done.begin(); r != done.end();) {
            if (r->job.frame == frame) {
                dropped.push_back(std::move(*r));
                r = done.erase(r);
            } else {
                ++r;
            }
        }
    }
    held.erase(std::remove(held.begin(), held.end(), frame), held.end());
    if (shown == frame)
        shown = nullptr;
    frame->imageCache = nullptr;
}

void DisplayImageCache::waitForWorker()
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return queue.empty() && !running; });
    }
    harvest();
}

qint64 DisplayImageCache::heldBytes() const
{
    qint64 bytes = 0;
    for (const TiffData *frame : held)
        bytes += imageBytes(frame);
    std::lock_guard<std::mutex> lock(mutex);
    for (const Result &r : done)
        bytes += r.image.image ? qint64(r.image.image->sizeInBytes()) : 0;
    return bytes;
}

void DisplayImageCache::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        const Job job = queue.front();
        queue.pop_front();
        running = job.frame;
        lock.unlock();
        TiffData::DisplayImage image;
        try {
            image = job.frame->colouredImage(job.contrast, job.shiftX, job.shiftY);
        } catch (const std::bad_alloc &) {
            // Not made ahead; the display makes it when it is shown, or says why it cannot.
        }
        lock.lock();
        running = nullptr;
        done.push_back({ job, std::move(image) });
        changed.notify_all();
    }
}
