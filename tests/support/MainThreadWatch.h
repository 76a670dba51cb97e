#pragma once

// Watches how the main thread fares while background work runs: a 5 ms
// timer records the longest wait between two of its ticks, and the CPU time
// the main thread and the whole process spent since the watch started.
//
//   testsupport::MainThreadWatch watch;
//   ... start work, QTRY_VERIFY(done) ...
//   watch.stop();
//   QVERIFY(watch.mainCpuMs() < 300);   // the work did not run on this thread
//   QVERIFY(watch.longestGapMs() < 1000);

#include <QElapsedTimer>
#include <QTimer>

namespace testsupport {

class MainThreadWatch
{
public:
    MainThreadWatch();
    void stop();

    qint64 longestGapMs() const { return m_longestGap; }
    double mainCpuMs() const { return m_mainCpu; }
    double processCpuMs() const { return m_processCpu; }

    // CPU time of the calling thread and of this process, in milliseconds.
    static double threadCpuNowMs();
    static double processCpuNowMs();

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    double m_mainStart = 0;
    double m_processStart = 0;
    double m_mainCpu = 0;
    double m_processCpu = 0;
};

} // namespace testsupport
