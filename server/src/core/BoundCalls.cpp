#include "core/BoundCalls.h"

#include "core/Db.h"
#include "core/DbWait.h"
#include "core/Log.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <climits>
#include <deque>
#include <list>

namespace http {

namespace {

// One request from its arrival to its answer.
struct BoundCall
{
    BoundCall(std::shared_ptr<HttpRequest> r, DbRequest::Clock::time_point deadline, int boundMs)
        : req(std::move(r)), db(deadline, boundMs)
    {
    }

    std::shared_ptr<HttpRequest> req;
    const Handler *handler = nullptr;
    const UnavailableAnswer *unavailable = nullptr;
    QThreadPool *workers = nullptr;
    Database *database = nullptr;
    QObject *context = nullptr;
    std::function<void(HttpResponse)> finish;
    DbRequest db;
    // On the I/O thread only:
    bool answered = false;
    bool parked = false;
    std::list<std::shared_ptr<BoundCall>>::iterator parkedAt;
};

// The bound requests of one I/O thread: each is answered when its time is
// up, and the parked ones go back to the workers once the database takes
// connections.
class BoundClock : public QObject
{
public:
    // The clock of the calling thread, a child of `context` (its I/O
    // thread's object), made on first use.
    static BoundClock &of(QObject *context);
    ~BoundClock() override;

    void track(const std::shared_ptr<BoundCall> &call);
    void park(const std::shared_ptr<BoundCall> &call);
    void answer(BoundCall &call, HttpResponse res);

private:
    explicit BoundClock(QObject *parent);
    void arm();
    void onTimer();
    void releaseParked();

    static thread_local BoundClock *t_clock;
    // In order of arrival, which is the order of their deadlines (one
    // bound for all); answered ones leave from the front.
    std::deque<std::weak_ptr<BoundCall>> m_tracked;
    std::list<std::shared_ptr<BoundCall>> m_parked;
    QTimer m_timer;
    // The availability whose whenUp this waits for, if any.
    std::shared_ptr<DbAvailability> m_awaiting;
};

thread_local BoundClock *BoundClock::t_clock = nullptr;

void startOnWorker(const std::shared_ptr<BoundCall> &call)
{
    call->workers->start([call] {
        HttpResponse res;
        bool again = false;
        if (call->db.expired()) {
            // Its time was up while it waited for a worker (the clock may
            // have answered it already). It goes back to its thread all the
            // same: the clock keeps no call alive.
            res = (*call->unavailable)(*call->req, call->db.timeUp());
        } else {
            call->db.startAttempt();
            {
                DbRequest::Scope scope(&call->db);
                res = runHandler(*call->handler, *call->req, call->unavailable);
            }
            // Found no database before it changed anything: it waits for
            // one without a thread, and runs again then (its answer of this
            // try, a 503, is not sent).
            again = call->db.foundNoDatabase() && !call->db.changedSomething() && !call->db.expired();
        }
        QMetaObject::invokeMethod(call->context, [call, again, res = std::move(res)]() mutable {
            BoundClock &clock = BoundClock::of(call->context);
            if (again)
                clock.park(call);
            else
                clock.answer(*call, std::move(res));
        }, Qt::QueuedConnection);
    });
}

BoundClock &BoundClock::of(QObject *context)
{
    if (!t_clock)
        t_clock = new BoundClock(context);
    return *t_clock;
}

BoundClock::BoundClock(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &BoundClock::onTimer);
}

BoundClock::~BoundClock()
{
    if (m_awaiting)
        m_awaiting->forget(this);
    if (t_clock == this)
        t_clock = nullptr;
}

void BoundClock::track(const std::shared_ptr<BoundCall> &call)
{
    while (!m_tracked.empty()) {
        const std::shared_ptr<BoundCall> front = m_tracked.front().lock();
        if (front && !front->answered)
            break;
        m_tracked.pop_front();
    }
    m_tracked.push_back(call);
    if (!m_timer.isActive())
        arm();
}

void BoundClock::arm()
{
    const std::shared_ptr<BoundCall> front = m_tracked.front().lock();
    const qint64 left = front ? qint64(std::chrono::ceil<std::chrono::milliseconds>(
                                           front->db.deadline() - DbRequest::Clock::now())
                                           .count())
                              : 0;
    m_timer.start(int(qBound<qint64>(0, left, qint64(INT_MAX))));
}

void BoundClock::onTimer()
{
    const auto now = DbRequest::Clock::now();
    while (!m_tracked.empty()) {
        const std::shared_ptr<BoundCall> call = m_tracked.front().lock();
        if (!call || call->answered) {
            m_tracked.pop_front();
            continue;
        }
        if (call->db.deadline() > now)
            break;
        m_tracked.pop_front();
        answer(*call, (*call->unavailable)(*call->req, call->db.timeUp()));
    }
    if (!m_tracked.empty())
        arm();
}

void BoundClock::park(const std::shared_ptr<BoundCall> &call)
{
    if (call->answered)
        return;
    if (call->db.expired()) {
        answer(*call, (*call->unavailable)(*call->req, call->db.timeUp()));
        return;
    }
    m_parked.push_back(call);
    call->parkedAt = std::prev(m_parked.end());
    call->parked = true;
    if (!m_awaiting) {
        m_awaiting = call->database->availability();
        m_awaiting->whenUp(this, [this] {
            m_awaiting.reset();
            releaseParked();
        });
    }
}

void BoundClock::releaseParked()
{
    std::list<std::shared_ptr<BoundCall>> parked = std::exchange(m_parked, {});
    for (const std::shared_ptr<BoundCall> &call : parked) {
        call->parked = false;
        if (!call->answered)
            startOnWorker(call);
    }
}

void BoundClock::answer(BoundCall &call, HttpResponse res)
{
    if (call.answered)
        return;
    call.answered = true;
    if (call.parked) {
        m_parked.erase(call.parkedAt);
        call.parked = false;
    }
    call.finish(std::move(res));
}

} // namespace

void runWithinBound(QThreadPool &workers, Database &db, const std::shared_ptr<HttpRequest> &req,
                    const Handler *handler, const UnavailableAnswer *unavailable, QObject *context,
                    std::function<void(HttpResponse)> finish)
{
    auto call = std::make_shared<BoundCall>(req, req->databaseDeadline, req->databaseBoundMs);
    call->handler = handler;
    call->unavailable = unavailable;
    call->workers = &workers;
    call->database = &db;
    call->context = context;
    call->finish = std::move(finish);
    BoundClock::of(context).track(call);
    // Even while the database is known to be away: a handler that needs
    // none answers, and one that does finds so at once and comes back.
    startOnWorker(call);
}

HttpResponse runHandler(const Handler &handler, HttpRequest &req, const UnavailableAnswer *unavailable)
{
    try {
        return handler(req);
    } catch (const DbError &e) {
        klog::warn(QStringLiteral("%1 %2: database error %3 %4")
                       .arg(QString::fromLatin1(req.method), req.path, QString::fromLatin1(e.error.sqlstate),
                            e.error.message));
        if (unavailable && (Database::isConnectionLost(e.error.sqlstate) || DbRequest::isTimeUp(e.error)))
            return (*unavailable)(req, e.error);
        return HttpResponse::json(500, e.error.toJson());
    } catch (const std::exception &e) {
        klog::warn(QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(req.method), req.path, QString::fromUtf8(e.what())));
        return HttpResponse::message(500, QStringLiteral("Internal server error"));
    }
}

} // namespace http
