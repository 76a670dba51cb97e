#include "media/DecodePool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace media {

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
    QThreadPool::globalInstance()->start([this, job = std::move(job)]() mutable { drain(std::move(job)); }, priority);
}

void DecodeQueue::drain(std::function<void()> job)
{
    // The thread takes the queued jobs one after the other while there are
    // any, then goes back to the pool.
    for (;;) {
        job();
        QMutexLocker lock(&m_mutex);
        if (m_queued.empty()) {
            --m_running;
            return;
        }
        auto first = m_queued.begin();
        job = std::move(first->second);
        m_queued.erase(first);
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
            setMaxThreadCount(decodePoolThreads());
        }
        ~Pool() { clear(); }
    } pool;
    return pool;
}

} // namespace media
