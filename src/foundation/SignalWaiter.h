#pragma once

// co_await the next emission of a signal (its arguments are not kept).
//
//   const bool fired = co_await SignalWaiter(obj, &Obj::changed, 5000);
//
// Unlike qCoro(obj, &signal) of QCoro 0.8, a burst of emissions is safe: the
// first one disconnects at once and the coroutine resumes from the event loop
// afterwards; later emissions never reach a finished waiter. The result is
// false after the time-out (on the delay clock, foundation/Delays.h) or when
// the sender was destroyed.

#include "foundation/Delays.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <memory>

namespace foundation {

class SignalWaiter
{
public:
    template <typename Obj, typename Signal>
    SignalWaiter(Obj *sender, Signal signal, int timeoutMs = -1)
        : m_state(std::make_shared<State>()), m_sender(sender), m_timeoutMs(timeoutMs)
    {
        m_connect = [sender, signal](std::shared_ptr<State> st) {
            st->conn = QObject::connect(sender, signal, sender,
                                        [st](auto &&...) { SignalWaiter::finish(st, true); },
                                        Qt::DirectConnection);
            st->destroyedConn = QObject::connect(sender, &QObject::destroyed, qApp,
                                                 [st] { SignalWaiter::finish(st, false); });
        };
    }

    bool await_ready() const { return !m_sender; }

    void await_suspend(std::coroutine_handle<> h)
    {
        m_state->handle = h;
        m_connect(m_state);
        if (m_timeoutMs >= 0) {
            std::shared_ptr<State> st = m_state;
            callAfter(std::chrono::milliseconds(m_timeoutMs), qApp, [st] { SignalWaiter::finish(st, false); });
        }
    }

    bool await_resume() const { return m_sender && m_state->fired; }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        QMetaObject::Connection conn;
        QMetaObject::Connection destroyedConn;
        bool done = false;
        bool fired = false;
    };

    static void finish(const std::shared_ptr<State> &st, bool fired)
    {
        if (st->done)
            return;
        st->done = true;
        st->fired = fired;
        QObject::disconnect(st->conn);
        QObject::disconnect(st->destroyedConn);
        // Resume from the event loop, outside the emitter's call stack.
        QMetaObject::invokeMethod(qApp, [st] { st->handle.resume(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
    QPointer<QObject> m_sender;
    int m_timeoutMs;
    std::function<void(std::shared_ptr<State>)> m_connect;
};

} // namespace foundation
