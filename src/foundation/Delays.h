#pragma once

// The delays the application waits out on the main thread (debounces,
// toasts, retries, the sync badge's delays, task sleeps) run on one clock,
// which tests may take by hand:
//
//   foundation::callAfter(2200ms, this, [this] { clearToast(); });
//   foundation::DelayTimer timer; timer.start(3000ms); // timeout() once
//
//   foundation::DelayClock::setManual(true);  // in a test: time stands still
//   foundation::DelayClock::advance(699ms);   // nothing due yet has run
//   foundation::DelayClock::advance(1ms);     // now it has
//
// On the real clock these are plain Qt timers (precise: never early). On the
// manual clock a delay falls due only when advance() moves the clock past
// its end; advance() then runs what is due in order of the deadlines, each
// with the clock standing at its own deadline (a delay whose object lives on
// another thread runs there, in that thread's next turn). A delay of zero
// is no wait: it always runs in the next event-loop turn. Delays started on
// the real clock stay on it; what waits on the manual clock when it is
// switched off goes on waiting on real timers for the time it had left.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QTimer;

namespace foundation {

class DelayClock
{
public:
    static void setManual(bool manual);
    static bool isManual();
    // Moves the manual clock on, running what falls due meanwhile.
    static void advance(std::chrono::milliseconds by);
    // Milliseconds on the delay clock: the monotonic clock's, or the manual
    // clock's (which starts where the monotonic clock stood).
    static qint64 now();
    // Delays waiting on the manual clock.
    static int pending();

    // Registers fn at now + delay on the manual clock; returns its id.
    static int schedule(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn);
    static void cancel(int id);
    // Time left until the entry's deadline (0 when it is due or gone).
    static qint64 remaining(int id);
};

// Calls fn once after the delay, unless context is destroyed first.
void callAfter(std::chrono::milliseconds delay, const QObject *context, std::function<void()> fn);

// A single-shot timer on the delay clock.
class DelayTimer : public QObject
{
    Q_OBJECT
public:
    explicit DelayTimer(QObject *parent = nullptr);
    ~DelayTimer() override;

    // (Re)starts the wait.
    void start(std::chrono::milliseconds delay);
    void start(int ms) { start(std::chrono::milliseconds(ms)); }
    void stop();
    bool isActive() const;
    // Milliseconds left (0 when not active).
    qint64 remainingTime() const;

Q_SIGNALS:
    void timeout();

private:
    QTimer *m_timer = nullptr; // the real clock's
    int m_manualId = 0;        // the manual clock's
    quint64 m_run = 0;
};

} // namespace foundation
