#pragma once

// Keeps the local store in step with other members' changes: listens to the
// realtime feed of eight tables on the channel "mac-db-changes", sorts each
// change into a refresh of one project or of everything, drops the echo of
// this client's own writes, gathers changes for a quiet time (700 ms) and
// then asks the owner to refresh. Each (re)join of the channel asks the
// owner to catch up.
//
// A change is of a project by its row's "project_id". A delete on a table
// with row rules carries only the row's key: the row's project is then what
// this client holds of that row (a shot or shoot day of the local store),
// so that another member's deletion refreshes just that project; a row this
// client does not hold still asks for a refresh of everything.
//
// An echo is known by its row, never by its project and time: a change is
// dropped when the echo test (the shot sync's record of the writes the
// backend acknowledged: row id and the values written) takes it as the
// answer to one of this client's writes, and an activity event written for
// this user's own action is dropped. Anything else of the project, however
// soon after a write of this client, is pulled.

#include "backend/client/BackendClient.h"
#include "foundation/Delays.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <functional>

namespace store { class Store; }

namespace cloudsync {

class RealtimeSync : public QObject
{
    Q_OBJECT
public:
    using RefreshCallback = std::function<void(bool full, const QSet<QUuid> &projects)>;
    using CatchUpCallback = std::function<void()>;

    static RealtimeSync &instance();
    explicit RealtimeSync(backend::client::BackendClient *client = nullptr, QObject *parent = nullptr);

    // Does nothing while a channel is present (callbacks are then kept).
    // A start while a stop is still leaving the channel waits for that stop
    // and then starts (unless another start or stop was asked for since).
    // Returns once the join has finished or failed.
    QCoro::Task<> start(CatchUpCallback onCatchUp, RefreshCallback onRefresh);
    // Leaves the channel, drops the callbacks and the pending changes.
    QCoro::Task<> stop();

    // Whether a change of a table's row answers a write of this client
    // (consumes the write it answers).
    using EchoTest = std::function<bool(const QString &table, const QJsonObject &row)>;
    void setEchoTest(EchoTest test) { m_isEcho = std::move(test); }

    // The project of a row of a project-scoped table as this client holds
    // it (the row's key looked up locally), or none.
    using RowProject = std::function<std::optional<QUuid>(const QString &table, const QJsonObject &row)>;
    void setRowProject(RowProject lookup) { m_rowProject = std::move(lookup); }
    // The lookup over a store: the shot or shoot day whose remote id is the
    // row's "id", and its project.
    static std::optional<QUuid> storedRowProject(const store::Store *store, const QString &table,
                                                 const QJsonObject &row);

    static const QStringList &scopedTables();
    static const QStringList &fullTables();

    // Project id of a change on a project-scoped table: its row's
    // "project_id" read as a UUID; none when absent or not a UUID.
    static std::optional<QUuid> projectId(const backend::client::RealtimeChange &change);

    // One change as the listener of `table` receives it.
    void handleChange(const QString &table, const backend::client::RealtimeChange &change);
    // Runs the pending refresh now (the quiet time's end).
    void flush();

    // Injection point for tests.
    // (A quiet time running starts again with the new length.)
    void setQuietTimeMs(int ms)
    {
        m_quietMs = ms;
        if (m_debounce.isActive())
            m_debounce.start(ms);
    }

    backend::client::RealtimeChannel *channel() const { return m_channel; }
    bool pendingFull() const { return m_pendingFull; }
    QSet<QUuid> pendingProjects() const { return m_pendingProjects; }
    bool flushPending() const { return m_debounce.isActive(); }
    // What is left of the quiet time (-1 when no flush is pending).
    int quietTimeLeftMs() const { return m_debounce.isActive() ? int(m_debounce.remainingTime()) : -1; }

Q_SIGNALS:
    // A stop has left its channel and forgotten the callbacks.
    void stopFinished();

private:
    bool isOwnEcho(const QString &table, const backend::client::RealtimeChange &change);
    QCoro::Task<> listen(std::shared_ptr<backend::client::BackendStream<backend::client::RealtimeChange>> stream, QString table,
                         quint64 generation);
    QCoro::Task<> listenStatus(std::shared_ptr<backend::client::BackendStream<backend::client::RealtimeStatus>> stream,
                               quint64 generation);

    backend::client::BackendClient *m_client;
    QPointer<backend::client::RealtimeChannel> m_channel;
    CatchUpCallback m_onCatchUp;
    RefreshCallback m_onRefresh;
    QSet<QUuid> m_pendingProjects;
    bool m_pendingFull = false;
    foundation::DelayTimer m_debounce;
    int m_quietMs = 700;
    quint64 m_generation = 0;
    quint64 m_requests = 0;   // starts and stops asked for
    int m_stopsRunning = 0;
    EchoTest m_isEcho;
    RowProject m_rowProject;
};

} // namespace cloudsync
