#include "core/BodyAdmission.h"

#include "core/ServerContext.h"

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <mutex>

namespace http {

bool routeTakesBody(const ServerContext &ctx, const QByteArray &method, const QByteArray &target,
                    const HeaderList &headers, qint64 length)
{
    HttpRequest probe;
    probe.method = method;
    probe.target = target;
    splitTarget(target, &probe.path, &probe.query);
    Router::Match m = ctx.router.match(method, probe.path);
    if (!m.handler)
        return false;
    if (m.options.apiKey && apiKeyFailure(ctx.config, requestApiKey(headers, probe.query)))
        return false;
    // No route reads the body of a GET or HEAD request.
    if (method == "GET" || method == "HEAD")
        return false;
    qint64 limit = ctx.config.maxBodyBytes;
    if (m.options.bodyLimit) {
        probe.headers = headers;
        probe.params = std::move(m.params);
        limit = qMin(limit, m.options.bodyLimit(probe));
    } else if (m.options.maxBodyBytes > 0) {
        limit = qMin(limit, m.options.maxBodyBytes);
    }
    return length <= limit;
}

struct BodyBudget::State : std::enable_shared_from_this<State>
{
    struct Waiter
    {
        quint64 ticket;
        qint64 bytes;
        QObject *context;
        std::function<void(Hold)> granted;
    };

    // Gives its bytes back when it goes.
    struct Room
    {
        Room(std::shared_ptr<State> state, qint64 bytes) : state(std::move(state)), bytes(bytes) {}
        ~Room() { state->release(bytes); }
        std::shared_ptr<State> state;
        qint64 bytes;
    };

    explicit State(qint64 limit) : limit(limit) {}

    mutable std::mutex mutex;
    const qint64 limit;
    qint64 used = 0;
    quint64 nextTicket = 1;
    std::deque<Waiter> waiters;

    bool fits(qint64 bytes) const { return used == 0 || used + bytes <= limit; }

    // Called with the mutex held.
    Hold take(qint64 bytes)
    {
        used += bytes;
        return std::make_shared<Room>(shared_from_this(), bytes);
    }

    // Lets in the waiters at the front that fit now. Called with the mutex
    // held: a waiter's context cannot go meanwhile (it cancels first, under
    // the mutex), and a posted call never destroys its function on the spot.
    void admitWaiting()
    {
        while (!waiters.empty() && fits(waiters.front().bytes)) {
            Waiter w = std::move(waiters.front());
            waiters.pop_front();
            Hold hold = take(w.bytes);
            QMetaObject::invokeMethod(
                w.context, [granted = std::move(w.granted), hold]() { granted(hold); }, Qt::QueuedConnection);
        }
    }

    void release(qint64 bytes)
    {
        std::lock_guard lock(mutex);
        used -= bytes;
        admitWaiting();
    }
};

BodyBudget::BodyBudget(qint64 limit) : m_state(std::make_shared<State>(qMax<qint64>(limit, kSmallBody))) {}

BodyBudget::Hold BodyBudget::reserve(qint64 bytes, QObject *context, std::function<void(Hold)> granted, quint64 *ticket)
{
    std::lock_guard lock(m_state->mutex);
    if (bytes <= kSmallBody || (m_state->waiters.empty() && m_state->fits(bytes)))
        return m_state->take(bytes);
    *ticket = m_state->nextTicket++;
    m_state->waiters.push_back(State::Waiter{*ticket, bytes, context, std::move(granted)});
    return {};
}

void BodyBudget::cancel(quint64 ticket)
{
    std::function<void(Hold)> gone; // destroyed after the mutex is given back
    std::lock_guard lock(m_state->mutex);
    for (auto it = m_state->waiters.begin(); it != m_state->waiters.end(); ++it) {
        if (it->ticket == ticket) {
            gone = std::move(it->granted);
            m_state->waiters.erase(it);
            // Those behind it may fit now.
            m_state->admitWaiting();
            return;
        }
    }
}

qint64 BodyBudget::limit() const
{
    return m_state->limit;
}

qint64 BodyBudget::held() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->used;
}

int BodyBudget::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->waiters.size());
}

} // namespace http
