/*
 * Takes CPU clock readings at construction and subtracts them in stop(), so both CPU figures stay
 * 0 until then, while the longest gap grows with each timer tick.
 */
#include "MainThreadWatch.h"

#include <ctime>

namespace testsupport {

namespace {

double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

} // namespace

double MainThreadWatch::threadCpuNowMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

double MainThreadWatch::processCpuNowMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

MainThreadWatch::MainThreadWatch()
{
    m_mainStart = threadCpuNowMs();
    m_processStart = processCpuNowMs();
    m_clock.start();
    m_tick.setInterval(5);
    QObject::connect(&m_tick, &QTimer::timeout, [this] {
        const qint64 now = m_clock.elapsed();
        // A blocked event loop delays the tick: ticks at 5 and 125 ms give 120.
        m_longestGap = std::max(m_longestGap, now - m_last);
        m_last = now;
    });
    m_tick.start();
}

void MainThreadWatch::stop()
{
    // A repeated call keeps the first figures.
    if (!m_tick.isActive())
        return;
    m_tick.stop();
    // Must run on the constructing thread, whose clock m_mainStart holds.
    m_mainCpu = threadCpuNowMs() - m_mainStart;
    m_processCpu = processCpuNowMs() - m_processStart;
}

} // namespace testsupport
