#include "media/DecodePool.h"

#include <QThread>

#include <algorithm>

namespace media {

int decodePoolThreads()
{
    const int cores = std::max(1, QThread::idealThreadCount());
    return std::clamp(cores - 1, 2, 4);
}

QThreadPool &decodePool()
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
