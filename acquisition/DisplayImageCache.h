// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "acquisition/TiffData.h"

#include <QVector>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The display images of the frames one display shows, made when they are asked for instead of
// when the frames are loaded, and kept for a few frames only: the one shown and those around it,
// within maxFrames images and maxBytes bytes. The images live in the frames (TiffData::image);
// the cache lets the least recently used go, and a frame's next image is made with the contrast
// it remembers, so it comes back as it was.
//
// Images asked for ahead (prefetch) are made by a worker thread of the cache and handed to their
// frames on the next call from the GUI thread; one that no longer fits (the frame's contrast or
// shift has changed meanwhile) is thrown away.
//
// Threads: every call but the worker's own comes from the thread that owns the frames (the GUI
// thread). The worker reads only a frame's samples and range. A frame that goes away or loses
// its samples calls forget first (TiffData's destructor and clearData do), which waits for a
// worker colouring that frame.
class DisplayImageCache
{
public:
    static constexpr int defaultFrames = 8;
    static constexpr qint64 defaultBytes = qint64(64) << 20;

    explicit DisplayImageCache(int maxFrames = defaultFrames, qint64 maxBytes = defaultBytes);
    ~DisplayImageCache();
    DisplayImageCache(const DisplayImageCache &) = delete;
    DisplayImageCache &operator=(const DisplayImageCache &) = delete;

    // The frame's display image, made now (or taken from the worker, waiting if it is making
    // this one) when the frame has none; null when it cannot be made (no colour scale, no
    // samples). The frame becomes the most recently used; others let their images go beyond the
    // budget, except the shown frame's.
    const QImage *image(TiffData *frame);
    // Asks the worker to make the images of these frames (null entries are passed over), in
    // this order, in place of the ones asked for before and not yet begun.
    void prefetch(const QVector<TiffData *> &frames);
    // The frame whose image stays whatever the budget (the display's), or none.
    void setShown(TiffData *frame);
    // Drops everything about the frame; waits while the worker is colouring it.
    void forget(TiffData *frame);
    // Waits until the worker has made every image asked for, and hands them to their frames
    // (for tests and benchmarks).
    void waitForWorker();

    // Frames holding an image through this cache, and the bytes of those images (made ahead
    // and not yet handed over included).
    int heldFrames() const { return int(held.size()); }
    qint64 heldBytes() const;
    // Images the worker has made so far.
    int madeAhead() const { return made; }

private:
    struct Job
    {
        TiffData *frame = nullptr;
        ScaleContrast contrast;
        int shiftX = 0;
        int shiftY = 0;
    };
    struct Result
    {
        Job job;
        TiffData::DisplayImage image;
    };

    // Hands the worker's images to their frames (or drops them).
    void harvest();
    // Makes the frame the most recently used one.
    void touch(TiffData *frame);
    // Lets the least recently used images go until the budget holds.
    void trim();
    // Clears the frame's link to this cache when nothing of it is held or under way.
    void release(TiffData *frame);
    bool underWay(const TiffData *frame) const; // with the mutex held
    void work();

    const int maxFrames;
    const qint64 maxBytes;
    std::vector<TiffData *> held; // most recently used first
    TiffData *shown = nullptr;
    int made = 0;

    // Shared with the worker.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    const TiffData *running = nullptr;
    std::vector<Result> done;
    bool stopping = false;
    std::thread worker;
};
