/*
 * Turns the backend's realtime feed into refresh requests to the owner. start() attaches a
 * listener coroutine per table and one for the channel status, then joins; handleChange() drops
 * echoes and notes a project id or a full refresh, and flush() hands over the batch when the timer
 * runs out. m_generation ties listeners to their session, m_requests tells a waiting start that it
 * was overtaken, and m_stopsRunning holds starts back while a stop leaves the channel.
 */
#include "cloudsync/RealtimeSync.h"

#include "foundation/SignalWaiter.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"

using namespace backend::client;
using namespace foundation;

namespace cloudsync {

RealtimeSync &RealtimeSync::instance()
{
    static RealtimeSync *instance = new RealtimeSync;
    return *instance;
}

const QStringList &RealtimeSync::scopedTables()
{
    static const QStringList t{QStringLiteral("shots"), QStringLiteral("shot_comments"),
                               QStringLiteral("activity_events"), QStringLiteral("shoot_days")};
    return t;
}

const QStringList &RealtimeSync::fullTables()
{
    static const QStringList t{QStringLiteral("projects"), QStringLiteral("memberships"),
                               QStringLiteral("teams"), QStringLiteral("profiles")};
    return t;
}

RealtimeSync::RealtimeSync(BackendClient *client, QObject *parent)
    : QObject(parent), m_client(client)
{
    connect(&m_debounce, &foundation::DelayTimer::timeout, this, &RealtimeSync::flush);
}

std::optional<QUuid> RealtimeSync::projectId(const RealtimeChange &change)
{
    // Deletes on tables with row-level rules carry only the primary key; the
    // row's own "id" is not a project, so there is no fallback to it.
    const QJsonValue v = change.row().value(QLatin1String("project_id"));
    if (!v.isString())
        return std::nullopt;
    return text::parseUuid(v.toString());
}

// When several local objects share the remote id, the first one that has a project decides. No
// store, no readable id, another table or no project gives none.
std::optional<QUuid> RealtimeSync::storedRowProject(const store::Store *store, const QString &table,
                                                    const QJsonObject &row)
{
    const QJsonValue key = row.value(QLatin1String("id"));
    const auto id = key.isString() ? text::parseUuid(key.toString()) : std::nullopt;
    if (!store || !id)
        return std::nullopt;
    const model::Project *project = nullptr;
    if (table == QLatin1String("shots")) {
        for (const model::Shot *s : model::withRemoteId<model::Shot>(*store, *id))
            project = project ? project : s->project();
    } else if (table == QLatin1String("shoot_days")) {
        for (const model::ShootDay *d : model::withRemoteId<model::ShootDay>(*store, *id))
            project = project ? project : d->project();
    }
    if (!project)
        return std::nullopt;
    return project->remoteId();
}

QCoro::Task<> RealtimeSync::start(CatchUpCallback onCatchUp, RefreshCallback onRefresh)
{
    QPointer<RealtimeSync> self(this);
    // Starts and stops each take a new number. If start A (number 2) waits for a stop and start B
    // (number 3) arrives, A finds 2 != 3 on waking and gives up, leaving the start to B.
    const quint64 request = ++m_requests;
    // A stop still leaving the last session's channel: this start would
    // find that channel and do nothing, and the stop then leave the new
    // session without a listener. It waits for the stop instead.
    while (m_stopsRunning > 0) {
        co_await SignalWaiter(this, &RealtimeSync::stopFinished);
        if (!self || request != m_requests)
            co_return;
    }
    if (m_channel)
        co_return;
    if (!m_client)
        m_client = BackendClient::instance();
    m_onCatchUp = std::move(onCatchUp);
    m_onRefresh = std::move(onRefresh);
    const quint64 generation = ++m_generation;
    RealtimeChannel *ch = m_client->realtime()->channel(QStringLiteral("mac-db-changes"));
    // The listeners begin before subscribe(), so they are in place for the first Subscribed
    // status. Their tasks are not awaited: a QCoro task starts at once and runs on when its handle
    // is dropped.
    for (const QStringList *tables : {&scopedTables(), &fullTables()})
        for (const QString &table : *tables)
            listen(ch->postgresChanges(table, QStringLiteral("*"), QStringLiteral("public")), table,
                   generation);
    listenStatus(ch->statusStream(), generation);
    // Set before the wait below, so that a second start during the join finds the channel and
    // returns.
    m_channel = ch;
    try {
        co_await ch->subscribe();
    } catch (const BackendError &) {
        // The channel keeps re-joining by itself.
    }
}

QCoro::Task<> RealtimeSync::stop()
{
    QPointer<RealtimeSync> self(this);
    ++m_requests;
    ++m_stopsRunning;
    m_debounce.stop();
    ++m_generation;  // the running listeners stop at their next change
    if (m_channel) {
        QPointer<RealtimeChannel> ch = m_channel;
        co_await ch->unsubscribe();
        if (!self)
            co_return;
    }
    m_channel = nullptr;
    m_onRefresh = nullptr;
    m_onCatchUp = nullptr;
    m_pendingProjects.clear();
    m_pendingFull = false;
    // Lowered before the signal, because a start woken by stopFinished() tests the count again.
    // With two stops running, the first signal leaves the count at 1 and the start waits on for
    // the second.
    --m_stopsRunning;
    Q_EMIT stopFinished();
}

// Parameters are taken by value because the coroutine outlives the call. `self` is tested before
// m_generation is read, as the object may be gone after the wait.
QCoro::Task<> RealtimeSync::listen(std::shared_ptr<BackendStream<RealtimeChange>> stream,
                                      QString table, quint64 generation)
{
    QPointer<RealtimeSync> self(this);
    while (true) {
        const auto change = co_await stream->next();
        if (!change || !self || generation != m_generation)
            co_return;
        handleChange(table, *change);
    }
}

QCoro::Task<> RealtimeSync::listenStatus(std::shared_ptr<BackendStream<RealtimeStatus>> stream,
                                            quint64 generation)
{
    QPointer<RealtimeSync> self(this);
    while (true) {
        const auto status = co_await stream->next();
        if (!status || !self || generation != m_generation)
            co_return;
        if (*status == RealtimeStatus::Subscribed && m_onCatchUp)
            m_onCatchUp();
    }
}

void RealtimeSync::handleChange(const QString &table, const RealtimeChange &change)
{
    if (fullTables().contains(table)) {
        m_pendingFull = true;
    } else {
        auto p = projectId(change);
        if (!p && m_rowProject)
            p = m_rowProject(table, change.row());
        if (!p) {
            m_pendingFull = true;
        } else {
            if (isOwnEcho(table, change))
                return;
            m_pendingProjects.insert(*p);
        }
    }
    // With 700 ms, changes at 0 and 500 ms lead to one flush at about 1200 ms. A dropped echo has
    // returned above and does not prolong the wait.
    m_debounce.start(m_quietMs);  // restart the quiet time
}

// A deletion is never taken as an echo. Activity events are judged by their actor alone; without a
// session or a readable actor id the event counts as somebody else's.
bool RealtimeSync::isOwnEcho(const QString &table, const RealtimeChange &change)
{
    if (change.type == QLatin1String("DELETE"))
        return false;
    const QJsonObject row = change.row();
    if (table == QLatin1String("activity_events")) {
        const BackendClient *client = m_client ? m_client : BackendClient::instance();
        const auto session = client->auth()->currentSession();
        const auto actor = text::parseUuid(row.value(QLatin1String("actor_id")).toString());
        return session && actor && *actor == session->user.id;
    }
    return m_isEcho && m_isEcho(table, row);
}

void RealtimeSync::flush()
{
    // Copied and cleared before the callback runs, so that changes noted during the callback
    // belong to the next batch.
    const bool full = m_pendingFull;
    const QSet<QUuid> projects = m_pendingProjects;
    m_pendingFull = false;
    m_pendingProjects.clear();
    if ((full || !projects.isEmpty()) && m_onRefresh)
        m_onRefresh(full, projects);
}

} // namespace cloudsync

#include "moc_RealtimeSync.cpp"
