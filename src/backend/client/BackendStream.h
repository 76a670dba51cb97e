#pragma once

// A small asynchronous stream: producers push values (or close it), one
// consumer awaits them in order with `co_await stream->next()`, which gives
// std::nullopt once the stream is closed and drained.
//
//   auto events = client->auth()->sessionStream();
//   while (auto ev = co_await events->next()) { ... }

#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include "foundation/SignalWaiter.h"

namespace backend::client {

class BackendStreamNotifier : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

template <typename T>
class BackendStream
{
public:
    BackendStream() : m_notifier(std::make_unique<BackendStreamNotifier>()) {}

    void push(T value)
    {
        if (m_closed)
            return;
        m_queue.push_back(std::move(value));
        Q_EMIT m_notifier->changed();
    }

    void close()
    {
        if (m_closed)
            return;
        m_closed = true;
        Q_EMIT m_notifier->changed();
    }

    bool isClosed() const { return m_closed; }

    // Next value, or nullopt when the stream has ended. The stream must
    // outlive the wait (hold its shared pointer while awaiting).
    QCoro::Task<std::optional<T>> next()
    {
        while (m_queue.empty() && !m_closed) {
            QPointer<BackendStreamNotifier> n = m_notifier.get();
            co_await foundation::SignalWaiter(n.data(), &BackendStreamNotifier::changed);
            if (!n)
                co_return std::nullopt;
        }
        if (m_queue.empty())
            co_return std::nullopt;
        T value = std::move(m_queue.front());
        m_queue.pop_front();
        co_return value;
    }

    // The next value when one is queued, without waiting (a waiting next()
    // then goes on waiting for the one after it).
    std::optional<T> take()
    {
        if (m_queue.empty())
            return std::nullopt;
        T value = std::move(m_queue.front());
        m_queue.pop_front();
        return value;
    }

    // For tests and simple consumers: the values already queued.
    std::size_t pending() const { return m_queue.size(); }
    BackendStreamNotifier *notifier() const { return m_notifier.get(); }

private:
    std::unique_ptr<BackendStreamNotifier> m_notifier;
    std::deque<T> m_queue;
    bool m_closed = false;
};

} // namespace backend::client
