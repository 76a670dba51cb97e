/*
 * Cooperative cancellation, with a sleep that a token can cut short and a runner that holds one
 * current coroutine. Each new run cancels the previous token and gets a fresh one, and a
 * generation number tells whether an ending run is still the current one. The sleep waits on a Qt
 * timer or the manual delay clock; time or cancel, whichever comes first, resumes the coroutine.
 */
#include "foundation/Async.h"

#include "foundation/Delays.h"
#include "foundation/Logging.h"

#include <QDebug>
#include <QMutex>
#include <QTimer>
#include <atomic>

namespace foundation {

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    int nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> callbacks;
};

CancellationToken::CancellationToken()
    : d(std::make_shared<State>())
{
}

// Setting the flag and taking the list under one lock means a callback is either in this list or
// sees the flag in onCancel(). They run after the unlock because they may call back into the
// token, whose mutex is not recursive.
void CancellationToken::cancel() const
{
    std::vector<std::pair<int, std::function<void()>>> callbacks;
    {
        QMutexLocker lock(&d->mutex);
        if (d->cancelled.exchange(true))
            return;
        callbacks.swap(d->callbacks);
    }
    for (auto &cb : callbacks)
        cb.second();
}

bool CancellationToken::isCancelled() const
{
    return d->cancelled.load(std::memory_order_acquire);
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

int CancellationToken::onCancel(std::function<void()> fn) const
{
    {
        QMutexLocker lock(&d->mutex);
        if (!d->cancelled.load()) {
            const int id = d->nextId++;
            d->callbacks.emplace_back(id, std::move(fn));
            return id;
        }
    }
    fn();
    // Ids start at 1, so 0 matches nothing in removeCallback().
    return 0;
}

void CancellationToken::removeCallback(int id) const
{
    QMutexLocker lock(&d->mutex);
    std::erase_if(d->callbacks, [id](const auto &p) { return p.first == id; });
}

namespace {

class SleepAwaiter
{
public:
    SleepAwaiter(std::chrono::milliseconds duration, CancellationToken token)
        : m_duration(duration), m_token(std::move(token)), m_s(std::make_shared<Shared>())
    {
    }

    bool await_ready() const noexcept { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> h)
    {
        // The callbacks hold the shared state rather than the awaiter, which lives in the
        // coroutine's frame and may be gone once the handle resumes.
        auto s = m_s;
        s->handle = h;
        s->timer = new QTimer;
        s->timer->setSingleShot(true);
        QTimer *timer = s->timer;
        CancellationToken token = m_token;
        const auto wake = [s, token] {
            // Timeout and cancel may both arrive; only the first may resume the handle.
            if (s->resumed)
                return;
            s->resumed = true;
            token.removeCallback(s->callbackId);
            s->timer->deleteLater();
            s->handle.resume();
        };
        QObject::connect(timer, &QTimer::timeout, timer, wake);
        // A test's hand-driven clock wakes it when moved past its end.
        if (m_duration.count() > 0 && DelayClock::isManual())
            s->manualId = DelayClock::schedule(m_duration, timer, wake);
        else
            timer->start(m_duration);
        // Resume in the timer's thread on the next turn, never inside cancel():
        // the canceller may be in the middle of destroying the owner.
        s->callbackId = token.onCancel([s, timer] {
            QMetaObject::invokeMethod(timer, [s] {
                if (s->resumed)
                    return;
                s->resumed = true;
                s->cancelled = true;
                s->timer->stop();
                if (s->manualId)
                    DelayClock::cancel(s->manualId);
                s->timer->deleteLater();
                s->handle.resume();
            }, Qt::QueuedConnection);
        });
    }

    // The token is asked again because the timer can fire after cancel() but before the queued
    // wake-up.
    bool await_resume() const { return !m_s->cancelled && !m_token.isCancelled(); }

private:
    struct Shared {
        std::coroutine_handle<> handle;
        QTimer *timer = nullptr;
        int callbackId = 0;
        int manualId = 0;
        bool resumed = false;
        bool cancelled = false;
    };
    std::chrono::milliseconds m_duration;
    CancellationToken m_token;
    std::shared_ptr<Shared> m_s;
};

} // namespace

QCoro::Task<bool> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    co_return co_await SleepAwaiter(duration, token);
}

KeyedTask::KeyedTask(QObject *owner)
    : QObject(owner)
{
}

KeyedTask::~KeyedTask()
{
    m_token.cancel();
}

bool KeyedTask::setKey(const QVariant &key, Body body)
{
    // The key outlives its run, so an equal key starts nothing even after that run ended, until
    // cancel() forgets it.
    if (m_hasKey && m_key == key)
        return false;
    m_key = key;
    m_hasKey = true;
    start(std::move(body));
    return true;
}

void KeyedTask::restart(Body body)
{
    start(std::move(body));
}

void KeyedTask::cancel()
{
    m_token.cancel();
    m_running = false;
    m_hasKey = false;
    m_key = QVariant();
    ++m_generation;
}

void KeyedTask::start(Body body)
{
    m_token.cancel();
    m_token = CancellationToken();
    const quint64 generation = ++m_generation;
    // Set before drive(), which runs the body at once up to its first suspension and may even
    // finish there.
    m_running = true;
    drive(std::make_shared<Body>(std::move(body)), m_token, QPointer<KeyedTask>(this), generation);
}

// Static and passed everything by value, so the frame keeps the body and its captures alive even
// when the KeyedTask is gone.
QCoro::Task<> KeyedTask::drive(std::shared_ptr<Body> body, CancellationToken token,
                               QPointer<KeyedTask> self, quint64 generation)
{
    try {
        co_await (*body)(token);
    } catch (const CancelledError &) {
    } catch (const std::exception &e) {
        qCWarning(lcFoundation) << "KeyedTask run failed:" << e.what();
    } catch (...) {
        qCWarning(lcFoundation) << "KeyedTask run failed";
    }
    // If run 1 ends after run 2 began, 1 != 2 and the newer run's m_running stays set. A run that
    // threw still emits finished().
    if (self && self->m_generation == generation) {
        self->m_running = false;
        if (!token.isCancelled())
            Q_EMIT self->finished();
    }
}

} // namespace foundation

#include "moc_Async.cpp"
