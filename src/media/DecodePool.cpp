#include "media/DecodePool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace media {

namespace {

// The queue whose job the calling thread runs, and that job's priority.
thread_local DecodeQueue *runningQueue = nullptr;
thread_local int runningPriority = 0;

} // namespace

namespace {

std::atomic<ProcessorClock> processorClock{nullptr};
std::atomic<qint64> decodesOnMainThread{0};
std::atomic<qint64> decodesElsewhere{0};

} // namespace

void setProcessorClock(ProcessorClock clock)
{
    processorClock.store(clock);
}

DecodeCounts decodeCounts()
{
    return {decodesOnMainThread.load(), decodesElsewhere.load()};
}

void countDecode()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++decodesOnMainThread;
    else
        ++decodesElsewhere;
}

double threadCpuMs()
{
    if (const ProcessorClock clock = processorClock.load())
        return clock();
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double yieldToUrgentDecoding()
{
    if (!runningQueue)
        return 0;
    const double start = threadCpuMs();
    runningQueue->runMoreUrgent(runningPriority);
    return threadCpuMs() - start;
}

DecodeQueue::DecodeQueue(int width)
    : m_width(std::max(1, width))
{
}

DecodeQueue::~DecodeQueue()
{
    clear();
}

void DecodeQueue::start(std::function<void()> job, int priority)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_running >= m_width) {
            m_queued.emplace(priority, std::move(job));
            return;
        }
        ++m_running;
    }
    QThreadPool::globalInstance()->start(
        [this, priority, job = std::move(job)]() mutable { drain(std::move(job), priority); }, priority);
}

void DecodeQueue::run(const std::function<void()> &job, int priority)
{
    DecodeQueue *const outerQueue = runningQueue;
    const int outerPriority = runningPriority;
    runningQueue = this;
    runningPriority = priority;
    job();
    runningQueue = outerQueue;
    runningPriority = outerPriority;
}

void DecodeQueue::drain(std::function<void()> job, int priority)
{
    // The thread takes the queued jobs one after the other while there are
    // any, then goes back to the pool.
    for (;;) {
        run(job, priority);
        QMutexLocker lock(&m_mutex);
        if (m_queued.empty()) {
            --m_running;
            return;
        }
        auto first = m_queued.begin();
        priority = first->first;
        job = std::move(first->second);
        m_queued.erase(first);
    }
}

void DecodeQueue::runMoreUrgent(int priority)
{
    for (;;) {
        std::function<void()> job;
        int urgent = 0;
        {
            QMutexLocker lock(&m_mutex);
            auto first = m_queued.begin();
            if (first == m_queued.end() || first->first <= priority)
                return;
            urgent = first->first;
            job = std::move(first->second);
            m_queued.erase(first);
        }
        run(job, urgent);
    }
}

int DecodeQueue::activeThreadCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void DecodeQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_queued.clear();
}

int decodePoolThreads()
{
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(cores - 1, 1, 4);
}

DecodeQueue &decodePool()
{
    // Lives as long as the process (pool threads may still take from it at
    // exit); its queued work is dropped when the application ends.
    static DecodeQueue *queue = [] {
        auto *q = new DecodeQueue(decodePoolThreads());
        qAddPostRoutine([] { decodePool().clear(); });
        return q;
    }();
    return *queue;
}

QThreadPool &decodeThreads()
{
    // Destroyed at exit after the work in hand has ended (every job is
    // bounded by the decoding limits); queued work is dropped then.
    static struct Pool : QThreadPool
    {
        Pool()
        {
            setObjectName(QStringLiteral("korvana.media.decode"));
            setMaxThreadCount(std::clamp(std::max(1, QThread::idealThreadCount()) - 1, 2, 4));
        }
        ~Pool() { clear(); }
    } pool;
    return pool;
}

} // namespace media
