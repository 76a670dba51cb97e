#pragma once

// Small helpers for C++20 coroutines on QCoro.
//
// CancellationToken - a shared flag that a running operation checks after
//   each suspension; cancel() is idempotent and may be called from any thread.
// sleepFor(ms, token) - a task sleep on the delay clock (foundation/Delays.h)
//   that wakes early (with false) on cancel.
// KeyedTask - runs one coroutine per key: a new key cancels the previous run
//   (as does destroying the owner); the same key does not restart it.
// SharedOperations<Key, T> - "join the running operation of the same key":
//   the first caller starts it, later callers await the same result.
//
// Cancellation is cooperative: a coroutine resumed after its token was
// cancelled must return before it touches its owner again:
//
//   QCoro::Task<> Screen::load(foundation::CancellationToken token) {
//       auto rows = co_await fetchRows();
//       if (token.isCancelled()) co_return;      // the screen may be gone
//       apply(rows);
//       if (!co_await foundation::sleepFor(700ms, token)) co_return;
//       ...
//   }

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QHash>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace foundation {

// Thrown by CancellationToken::throwIfCancelled().
class CancelledError : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs fn once when the token is cancelled, on the thread that cancels
    // (at once when it is already cancelled). Returns an id for removeCallback.
    int onCancel(std::function<void()> fn) const;
    void removeCallback(int id) const;

    bool operator==(const CancellationToken &o) const { return d == o.d; }

private:
    struct State;
    std::shared_ptr<State> d;
};

// Sleeps for the given time. True when the time passed, false when the token
// was cancelled first (then it returns in the next event-loop turn after the
// cancel, without waiting out the time).
QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token);

// One coroutine at a time, keyed. Lives as a child of its owner.
class KeyedTask : public QObject
{
    Q_OBJECT
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    explicit KeyedTask(QObject *owner);
    ~KeyedTask() override; // cancels the running run

    // Starts body unless the last start had an equal key; a different key
    // first cancels the running run. Returns true when it started.
    bool setKey(const QVariant &key, Body body);
    // Cancels the running run and starts body, keeping the key.
    void restart(Body body);
    // Cancels the running run and forgets the key.
    void cancel();

    bool isRunning() const { return m_running; }
    QVariant key() const { return m_key; }
    CancellationToken currentToken() const { return m_token; }

Q_SIGNALS:
    // A run ended without being cancelled.
    void finished();

private:
    void start(Body body);
    static QCoro::Task<> drive(std::shared_ptr<Body> body, CancellationToken token,
                               QPointer<KeyedTask> self, quint64 generation);

    QVariant m_key;
    bool m_hasKey = false;
    bool m_running = false;
    quint64 m_generation = 0;
    CancellationToken m_token;
};

namespace detail {

template <typename T>
struct SharedState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        auto w = std::move(waiters);
        waiters.clear();
        for (auto h : w)
            h.resume();
    }
};

} // namespace detail

// An awaitable handle on a shared operation; every awaiter gets a copy of
// the result (or the same exception).
template <typename T>
class SharedResult
{
public:
    explicit SharedResult(std::shared_ptr<detail::SharedState<T>> st) : m_st(std::move(st)) {}
    bool isDone() const { return m_st->done; }

    bool await_ready() const noexcept { return m_st->done; }
    void await_suspend(std::coroutine_handle<> h) { m_st->waiters.push_back(h); }
    T await_resume() const
    {
        if (m_st->error)
            std::rethrow_exception(m_st->error);
        if constexpr (!std::is_void_v<T>)
            return *m_st->value;
    }

private:
    std::shared_ptr<detail::SharedState<T>> m_st;
};

template <typename Key, typename T>
class SharedOperations
{
public:
    using Start = std::function<QCoro::Task<T>()>;

    // Awaits the running operation of key, or starts one with start().
    // The operation leaves the table when it ends, so the next call after
    // that starts a new one.
    SharedResult<T> join(const Key &key, Start start)
    {
        auto it = m_running->constFind(key);
        if (it != m_running->constEnd())
            return SharedResult<T>(*it);
        auto st = std::make_shared<detail::SharedState<T>>();
        m_running->insert(key, st);
        std::weak_ptr<Map> table = m_running;
        drive(st, std::make_shared<Start>(std::move(start)), [table, key, st] {
            if (auto t = table.lock()) {
                auto i = t->find(key);
                if (i != t->end() && *i == st)
                    t->erase(i);
            }
        });
        return SharedResult<T>(st);
    }

    bool isRunning(const Key &key) const { return m_running->contains(key); }
    qsizetype runningCount() const { return m_running->size(); }
    // How many callers await the running operation of key now (0: none runs).
    qsizetype awaiting(const Key &key) const
    {
        const auto it = m_running->constFind(key);
        return it == m_running->constEnd() ? 0 : qsizetype((*it)->waiters.size());
    }

private:
    using Map = QHash<Key, std::shared_ptr<detail::SharedState<T>>>;

    static QCoro::Task<> drive(std::shared_ptr<detail::SharedState<T>> st,
                               std::shared_ptr<Start> start, std::function<void()> onDone)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await (*start)();
                st->value.emplace();
            } else {
                st->value.emplace(co_await (*start)());
            }
        } catch (...) {
            st->error = std::current_exception();
        }
        onDone();
        st->finish();
    }

    std::shared_ptr<Map> m_running = std::make_shared<Map>();
};

} // namespace foundation
