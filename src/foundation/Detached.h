#pragma once

// Work off the calling thread, awaited from a coroutine.
//
//   const auto job = [path] { return decode(path); };
//   QImage img = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
//
// Name the function object: GCC 12 destroys a lambda temporary that is part
// of a co_await expression twice (the closure's captures are freed twice).
//
// The function runs on the given thread pool, by default Qt's global one
// (queued by priority: user-initiated work starts before utility work); a
// library whose work may be long (image decoding) passes a bounded queue of
// its own (any object with start(callable, int priority)) so that it never
// starves the others. The awaiting coroutine resumes
// on its own thread, in its event loop, with the result or the function's
// exception. The work is not cancelled when the awaiter goes away: it runs to
// its end and its result is dropped (what it stored in thread-safe caches
// stays).

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace foundation {

enum class TaskPriority { Utility = 0, Default = 1, UserInitiated = 2 };

namespace detail {

template <typename T>
struct DetachedState
{
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
};

template <typename F, typename T, typename Pool = QThreadPool>
class DetachedAwaiter
{
public:
    DetachedAwaiter(F fn, TaskPriority priority, Pool *pool)
        : m_fn(std::make_shared<F>(std::move(fn)))
        , m_priority(priority)
        , m_pool(pool)
        , m_state(std::make_shared<DetachedState<T>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // Lives in the awaiting thread; the worker posts the resumption to it.
        auto *resumer = new QObject();
        auto state = m_state;
        auto fn = m_fn;
        m_pool->start(
            [fn, state, resumer, handle]() mutable {
                try {
                    if constexpr (std::is_void_v<T>) {
                        (*fn)();
                        state->value.emplace();
                    } else {
                        state->value.emplace((*fn)());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                QMetaObject::invokeMethod(
                    resumer,
                    [resumer, handle] {
                        resumer->deleteLater();
                        handle.resume();
                    },
                    Qt::QueuedConnection);
            },
            int(m_priority));
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    std::shared_ptr<F> m_fn;
    TaskPriority m_priority;
    Pool *m_pool;
    std::shared_ptr<DetachedState<T>> m_state;
};

} // namespace detail

// A coroutine (not a bare awaiter): co_awaiting a temporary awaiter object
// is miscompiled by GCC 12 (the temporary is destroyed twice), a Task is not.
template <typename F, typename T = std::invoke_result_t<F &>, typename Pool = QThreadPool>
QCoro::Task<T> runDetachedOn(Pool &pool, F fn, TaskPriority priority = TaskPriority::Default)
{
    detail::DetachedAwaiter<F, T, Pool> awaiter(std::move(fn), priority, &pool);
    if constexpr (std::is_void_v<T>)
        co_await awaiter;
    else
        co_return co_await awaiter;
}

template <typename F, typename T = std::invoke_result_t<F &>>
QCoro::Task<T> runDetached(F fn, TaskPriority priority = TaskPriority::Default, QThreadPool *pool = nullptr)
{
    return runDetachedOn<F, T>(pool ? *pool : *QThreadPool::globalInstance(), std::move(fn), priority);
}

} // namespace foundation
