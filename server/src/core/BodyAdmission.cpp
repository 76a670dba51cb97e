#include "core/BodyAdmission.h"

#include "core/Config.h"
#include "core/ServerContext.h"

#include <QMetaObject>
#include <QObject>

#include <deque>
#include <mutex>

namespace http {

BodyVerdict judgeBody(const ServerContext &ctx, HttpRequest &req, qint64 length, const QString &remote)
{
    BodyVerdict verdict;
    verdict.holder = remote;
    Router::Match &m = verdict.route.emplace(ctx.router.match(req.method, req.path));
    if (!m.handler)
        return verdict;
    const QByteArray apiKey = requestApiKey(req.headers, req.query);
    if (m.options.apiKey && apiKeyFailure(ctx.config, apiKey))
        return verdict;
    // The request keeps this caller: it is resolved once.
    req.caller = resolveCaller(ctx.config, apiKey, req.header("authorization"));
    req.callerResolved = true;
    const Caller &caller = req.caller;
    if (caller.token == Caller::Token::Valid) {
        const QString user = caller.userId();
        if (!user.isEmpty())
            verdict.holder = QLatin1String("user:") + user;
    }
    // No route reads the body of a GET or HEAD request.
    if (req.method == "GET" || req.method == "HEAD")
        return verdict;
    qint64 limit = ctx.config.maxBodyBytes;
    if (m.options.bodyLimit) {
        req.params = m.params; // (the handler gets them again from the route)
        limit = qMin(limit, m.options.bodyLimit(req));
    } else if (m.options.maxBodyBytes > 0) {
        limit = qMin(limit, m.options.maxBodyBytes);
    }
    if (length > limit)
        return verdict;
    if (length > kSmallBody) {
        // A large body is room taken from others: only for a caller its
        // route may serve.
        if (caller.token == Caller::Token::Expired || caller.token == Caller::Token::Invalid)
            return verdict;
        if (m.options.largeBodyNeedsUser && !caller.isService() && caller.userId().isEmpty())
            return verdict;
    }
    verdict.taken = true;
    return verdict;
}

HttpResponse unreadBodyAnswer(const HttpRequest &req)
{
    if (req.bodyWithoutRoom)
        return HttpResponse::message(503, QStringLiteral("The server is busy receiving other requests; try again"));
    if (req.caller.token == Caller::Token::Expired || req.caller.token == Caller::Token::Invalid)
        return HttpResponse::message(401, req.caller.tokenError.isEmpty() ? QStringLiteral("Invalid JWT")
                                                                          : req.caller.tokenError);
    return HttpResponse::message(413, QStringLiteral("Payload too large"));
}

namespace {

// The moment the average rate of a body falls below the floor, or 0 when
// there is no floor.
qint64 rateDeadline(const Config &config, qint64 startMs, qint64 received)
{
    if (config.httpBodyMinBytesPerS <= 0)
        return 0;
    return startMs + qint64(config.httpBodyMinRateGraceS) * 1000 + received * 1000 / config.httpBodyMinBytesPerS;
}

} // namespace

qint64 bodyDeadline(const Config &config, qint64 startMs, qint64 received, qint64 nowMs)
{
    const qint64 paused = nowMs + qint64(config.httpBodyTimeoutS) * 1000;
    const qint64 slow = rateDeadline(config, startMs, received);
    return slow > 0 ? qMin(paused, qMax(slow, nowMs + 1)) : paused;
}

bool bodyTooSlow(const Config &config, qint64 startMs, qint64 received, qint64 nowMs)
{
    const qint64 slow = rateDeadline(config, startMs, received);
    return slow > 0 && slow <= nowMs;
}

struct BodyBudget::State : std::enable_shared_from_this<State>
{
    struct Waiter
    {
        quint64 ticket;
        qint64 bytes;
        QString holder;
        QObject *context;
        std::function<void(Hold)> granted;
    };

    // Gives its bytes back when it goes.
    struct Room
    {
        Room(std::shared_ptr<State> state, qint64 bytes, QString holder)
            : state(std::move(state)), bytes(bytes), holder(std::move(holder))
        {
        }
        ~Room() { state->release(bytes, holder); }
        std::shared_ptr<State> state;
        qint64 bytes;
        QString holder;
    };

    State(qint64 limit, qint64 smallRoom, qint64 perHolder) : limit(limit), smallRoom(smallRoom), perHolder(perHolder) {}

    mutable std::mutex mutex;
    const qint64 limit;
    const qint64 smallRoom;
    const qint64 perHolder;
    qint64 used = 0;
    qint64 usedLarge = 0;
    qint64 peak = 0;
    QHash<QString, qint64> byHolder;
    quint64 nextTicket = 1;
    std::deque<Waiter> waiters;
    // Holds of waiters let in, until they claim them.
    QHash<quint64, Hold> unclaimed;

    enum class Fit { Yes, Room, Share };

    Fit fits(qint64 bytes, const QString &holder) const
    {
        const qint64 mine = byHolder.value(holder);
        if (mine > 0 && mine + bytes > perHolder)
            return Fit::Share;
        if (used > 0 && used + bytes > limit)
            return Fit::Room;
        if (bytes > kSmallBody && usedLarge > 0 && usedLarge + bytes > limit - smallRoom)
            return Fit::Room;
        return Fit::Yes;
    }

    // Whether a large body waits for room (not for its holder's share):
    // a large body that comes later waits behind it.
    bool largeInLine() const
    {
        for (const Waiter &w : waiters)
            if (w.bytes > kSmallBody && fits(w.bytes, w.holder) == Fit::Room)
                return true;
        return false;
    }

    // Called with the mutex held.
    Hold take(qint64 bytes, const QString &holder)
    {
        used += bytes;
        if (bytes > kSmallBody)
            usedLarge += bytes;
        peak = qMax(peak, used);
        byHolder[holder] += bytes;
        return std::make_shared<Room>(shared_from_this(), bytes, holder);
    }

    // Lets in the waiters that fit now: large ones in turn (one that waits
    // for room holds back the large ones behind it), small ones and those
    // of other holders as they fit. Called with the mutex held: a waiter's
    // context cannot go meanwhile (it cancels first, under the mutex). Its
    // hold waits here until the waiter's thread claims it: the posted call
    // may be destroyed on this thread, and a hold must never go while the
    // mutex is held (giving its room back takes the mutex).
    void admitWaiting()
    {
        bool largeHeld = false;
        for (auto it = waiters.begin(); it != waiters.end();) {
            const bool large = it->bytes > kSmallBody;
            if (large && largeHeld) {
                ++it;
                continue;
            }
            const Fit fit = fits(it->bytes, it->holder);
            if (fit != Fit::Yes) {
                largeHeld = largeHeld || (large && fit == Fit::Room);
                ++it;
                continue;
            }
            unclaimed.insert(it->ticket, take(it->bytes, it->holder));
            QMetaObject::invokeMethod(
                it->context,
                [state = shared_from_this(), ticket = it->ticket, granted = std::move(it->granted)]() {
                    if (Hold hold = state->claim(ticket))
                        granted(std::move(hold));
                },
                Qt::QueuedConnection);
            it = waiters.erase(it);
        }
    }

    // The hold of a waiter that was let in, once (none when it gave up).
    Hold claim(quint64 ticket)
    {
        std::lock_guard lock(mutex);
        return unclaimed.take(ticket);
    }

    void release(qint64 bytes, const QString &holder)
    {
        std::lock_guard lock(mutex);
        used -= bytes;
        if (bytes > kSmallBody)
            usedLarge -= bytes;
        auto mine = byHolder.find(holder);
        if (mine != byHolder.end() && (*mine -= bytes) <= 0)
            byHolder.erase(mine);
        admitWaiting();
    }
};

BodyBudget::BodyBudget(const Config &config)
{
    const qint64 asked = qMax<qint64>(config.maxBodyBytesInFlight, kSmallBody);
    const qint64 smallRoom = config.smallBodyRoomBytes > 0 ? config.smallBodyRoomBytes : asked / 8;
    // The largest body fits beside the small ones' slice.
    const qint64 limit = qMax(asked, config.maxBodyBytes + smallRoom);
    const qint64 perHolder = qMax(config.maxBodyBytesPerCaller > 0 ? config.maxBodyBytesPerCaller : limit / 4, kSmallBody);
    m_state = std::make_shared<State>(limit, smallRoom, perHolder);
}

BodyBudget::Hold BodyBudget::reserve(qint64 bytes, const QString &holder, QObject *context,
                                     std::function<void(Hold)> granted, quint64 *ticket)
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->fits(bytes, holder) == State::Fit::Yes && (bytes <= kSmallBody || !m_state->largeInLine()))
        return m_state->take(bytes, holder);
    *ticket = m_state->nextTicket++;
    m_state->waiters.push_back(State::Waiter{*ticket, bytes, holder, context, std::move(granted)});
    return {};
}

void BodyBudget::cancel(quint64 ticket)
{
    // Destroyed after the mutex is given back.
    std::function<void(Hold)> gone;
    Hold given;
    std::lock_guard lock(m_state->mutex);
    // Let in, but not claimed yet: the room goes back.
    given = m_state->unclaimed.take(ticket);
    if (given)
        return;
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

qint64 BodyBudget::smallRoom() const
{
    return m_state->smallRoom;
}

qint64 BodyBudget::perHolder() const
{
    return m_state->perHolder;
}

qint64 BodyBudget::held() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->used;
}

qint64 BodyBudget::peak() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->peak;
}

int BodyBudget::waiting() const
{
    std::lock_guard lock(m_state->mutex);
    return int(m_state->waiters.size());
}

} // namespace http
