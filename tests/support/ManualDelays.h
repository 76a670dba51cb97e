#pragma once

// Holds the application's delay clock (foundation/Delays.h) by hand for the
// life of the object: timers, toasts, debounces and task sleeps started
// meanwhile fall due only when the test moves the clock past their ends.
//
//   testsupport::ManualDelays delays;
//   controller.showToast("…");
//   delays.advance(2199);  QVERIFY(controller.toast());
//   delays.advance(1);     QVERIFY(!controller.toast());

#include "foundation/Delays.h"

#include <chrono>

namespace testsupport {

class ManualDelays
{
public:
    ManualDelays() { foundation::DelayClock::setManual(true); }
    ~ManualDelays() { foundation::DelayClock::setManual(false); }
    ManualDelays(const ManualDelays &) = delete;
    ManualDelays &operator=(const ManualDelays &) = delete;

    void advance(qint64 ms) { foundation::DelayClock::advance(std::chrono::milliseconds(ms)); }
    qint64 now() const { return foundation::DelayClock::now(); }
    int pending() const { return foundation::DelayClock::pending(); }
};

} // namespace testsupport
