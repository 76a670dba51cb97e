#pragma once

// The media library's image work (decoding, thumbnails, GIF frames,
// re-encoding): a bounded queue in front of Qt's global thread pool, so that
// a few costly files can never take every thread of the application's
// background work, and queued work that nobody waits for any more can be
// dropped before it starts.
//
//   const auto job = [path, token] { return decodeReferenceImage(path, 512, token); };
//   auto image = co_await media::runDecoding(job, foundation::TaskPriority::UserInitiated);
//
// The jobs run on the global pool's own threads, not on threads of their
// own: Qt splits the pixel work of large images (scaling, format conversion,
// the raster engine's fills and copies) into pieces on the global pool unless
// the calling thread belongs to it, and waits for them. Decoding on other
// threads put those pieces in the global pool's queue, where the painting of
// the main thread, split the same way, waited behind them.
//
// Jobs take a foundation::CancellationToken where they can stop early: a job
// whose token is cancelled while it waits in the queue returns at once, and
// the decoders look at it between frames or rows.
//
// Work that a pool thread blocks on (an export waiting for its images) goes
// to decodeThreads() instead: waiting inside the global pool for jobs queued
// on it could leave no thread to run them.
//
// A long job (every frame of an animation) calls yieldToUrgentDecoding()
// between its steps: the jobs queued at a higher priority than its own (a
// thumbnail behind a GIF's frame set) run there and then on its thread, so
// urgent work waits for one step of it at most, never for its end, and the
// pool still never runs more than its width of jobs at a time.

#include "foundation/Detached.h"

#include <QMutex>
#include <QThreadPool>

#include <functional>
#include <map>

namespace media {

// At most decodePoolThreads() jobs at a time, the rest queued by priority
// (then in order).
class DecodeQueue
{
public:
    explicit DecodeQueue(int width);
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue &) = delete;
    DecodeQueue &operator=(const DecodeQueue &) = delete;

    void start(std::function<void()> job, int priority = 0);
    // Jobs running now, and at most.
    int activeThreadCount() const;
    int maxThreadCount() const { return m_width; }
    // Drops the queued jobs (the running ones end as they do).
    void clear();
    // Runs, on the calling thread, the queued jobs of a higher priority than
    // `priority`, most urgent first, until none is left.
    void runMoreUrgent(int priority);

private:
    void drain(std::function<void()> job, int priority);
    void run(const std::function<void()> &job, int priority);

    const int m_width;
    mutable QMutex m_mutex;
    std::multimap<int, std::function<void()>, std::greater<int>> m_queued;
    int m_running = 0;
};

// At least 1 and at most 4 at a time, below the machine's core count when it
// has more than 2, so that decoding never takes every core.
DecodeQueue &decodePool();
int decodePoolThreads();
// A pool of threads of its own, for decoding that a thread of another pool
// waits for (an export drawing its pages): at least 2 and at most 4, below
// the core count when there are more than 2, since the waiting thread mostly
// waits.
QThreadPool &decodeThreads();

// Called by a job of a DecodeQueue between its steps: runs the jobs queued
// there at a higher priority than the calling job's on this thread first.
// Does nothing on a thread that runs no such job. Returns the processor
// time those jobs took on this thread, in milliseconds, so that the caller
// can leave it out of its own.
double yieldToUrgentDecoding();
// Processor time of the calling thread, in milliseconds: the clock the
// decoders' processor-time budgets read.
double threadCpuMs();
// Puts another clock in place of the thread's processor time (tests: a
// decoding's budget against a clock they drive); nullptr puts it back.
using ProcessorClock = double (*)();
void setProcessorClock(ProcessorClock clock);

// The decodings started so far (every GIF opened, every still image read),
// by where they ran: on the application's main thread or on another one.
// The screens leave every decoding to the pools; tests check that they do.
struct DecodeCounts
{
    qint64 onMainThread = 0;
    qint64 elsewhere = 0;
};
DecodeCounts decodeCounts();
// Called by each decoder as it starts.
void countDecode();

template <typename F, typename T = std::invoke_result_t<F &>>
QCoro::Task<T> runDecoding(F fn, foundation::TaskPriority priority)
{
    return foundation::runDetachedOn<F, T>(decodePool(), std::move(fn), priority);
}

} // namespace media
