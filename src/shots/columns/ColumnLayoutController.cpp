/*
 * Keeps the column layout of one project and account in step between memory, a settings cache, the
 * separately stored arrangement and the backend. change() caches a layout as dirty at once and
 * sends it after a short delay; sendLoop() clears the mark when the save succeeded and nothing
 * newer has come. open() applies the cached layout, then start() sends it if dirty or fetches the
 * backend's. Fetches resume later, so they check m_generation, raised by open() and close(),
 * before applying a result.
 */
#include "shots/columns/ColumnLayoutController.h"

#include "shots/columns/Logging.h"

#include "backend/SyncStatus.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QPointer>

using namespace foundation;

namespace shots::columns {

// Both functions hold the bare client pointer, so the client has to outlive every controller that
// uses this storage.
LayoutStorage LayoutStorage::onBackend(backend::client::BackendClient *client)
{
    return {[client](QUuid projectId) { return cloudsync::ShotTableLayoutSync::fetch(projectId, client); },
            [client](QUuid projectId, ShotTableLayoutPreferences p) {
                return cloudsync::ShotTableLayoutSync::save(projectId, std::move(p), client);
            }};
}

ColumnLayoutController::ColumnLayoutController(LayoutStorage storage, QObject *parent)
    : ColumnLayoutController(std::move(storage), Settings::instance(), parent)
{
}

ColumnLayoutController::ColumnLayoutController(LayoutStorage storage, Settings &settings, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_settings(settings)
{
    connect(&m_saveTimer, &foundation::DelayTimer::timeout, this, [this] { send(); });
    // While the timer ran the project may have closed or the entry may have become clean, so both
    // are checked again.
    connect(&m_retryTimer, &foundation::DelayTimer::timeout, this, [this] {
        if (isOpen() && cachedDirty())
            send();
    });
    m_subscription = NotificationBus::instance().subscribe(
        TableArrangement::changedNotification(), this, [this](const Notification &n) {
            // The bus reports arrangements of all projects. The type is tested because toString()
            // would also convert other values.
            if (!isOpen() || n.object.typeId() != QMetaType::QString || n.object.toString() != projectKey())
                return;
            takeStoredArrangement();
        });
}

ColumnLayoutController::~ColumnLayoutController()
{
    // A change still waiting reaches the backend at the next opening (the
    // cache entry stays dirty).
    m_saveTimer.stop();
}

QString ColumnLayoutController::projectKey() const { return text::uuidLower(m_projectId); }

QString ColumnLayoutController::accountKey() const { return text::uuidLower(m_userId); }

void ColumnLayoutController::open(const QUuid &projectId, const QUuid &userId)
{
    // Closing first sends a waiting change under the former ids. It also happens when the new ids
    // are null, which leaves the controller closed.
    close();
    if (projectId.isNull() || userId.isNull())
        return;
    m_projectId = projectId;
    m_userId = userId;
    m_changes = 0;
    const quint64 generation = ++m_generation;
    const ShotColumnLayoutCacheEntry entry = ShotColumnLayout::loadCached(projectId, userId, m_settings);
    setCurrent(entry.layout);
    // An empty arrangement is not written here, so one already stored survives until
    // takeStoredArrangement() adopts it at the end of start().
    storeArrangement();
    start(generation, entry.dirty);
}

void ColumnLayoutController::close()
{
    if (!isOpen())
        return;
    // Has to precede the clearing of the ids, since send() copies them into the job. The save can
    // then go on after the project is closed.
    flush();
    m_retryTimer.stop();
    m_failures = 0;
    ++m_generation;
    m_projectId = QUuid();
    m_userId = QUuid();
}

void ColumnLayoutController::flush()
{
    if (!m_saveTimer.isActive())
        return;
    m_saveTimer.stop();
    send();
}

// Reads the settings entry rather than a flag in memory, so the mark outlasts the controller. A
// missing, unreadable or differently versioned entry counts as clean.
bool ColumnLayoutController::cachedDirty() const
{
    const auto data = m_settings.bytesValue(ShotColumnLayout::cacheKey(m_projectId, m_userId));
    const auto payload = data ? ShotColumnLayoutCachePayload::fromJson(*data) : std::nullopt;
    return payload && payload->version == 1 && payload->dirty;
}

void ColumnLayoutController::refresh()
{
    if (!isOpen())
        return;
    // Unsent local changes win over the backend's copy: they are sent and nothing is fetched. Both
    // timers stop because this send does their work.
    if (cachedDirty() || m_saveTimer.isActive()) {
        m_saveTimer.stop();
        m_retryTimer.stop();
        send();
        return;
    }
    fetchAndApply(m_generation);
}

QCoro::Task<> ColumnLayoutController::fetchAndApply(quint64 generation)
{
    if (!m_storage.fetch)
        co_return;
    QPointer<ColumnLayoutController> self(this);
    const QUuid projectId = m_projectId;
    const quint64 changesBefore = m_changes;
    std::optional<ShotTableLayoutPreferences> remote;
    // A copy held by the coroutine, because the controller and m_storage with it may be destroyed
    // during the wait.
    const auto fetch = m_storage.fetch;
    try {
        remote = co_await fetch(projectId);
    } catch (const std::exception &e) {
        logFailure(lcColumns(), "ShotTableLayoutSync.fetch", QString::fromUtf8(e.what()));
        co_return;
    }
    // Drops the answer when the controller is gone, the project was closed or switched, or the
    // layout was changed during the fetch; applying it would undo that change.
    if (!self || generation != m_generation || m_changes != changesBefore)
        co_return;
    // The backend has no layout for this project, so the local one is marked dirty and sent.
    if (!remote) {
        ShotColumnLayout::writeCache(m_projectId, m_userId, m_layout, true, m_settings);
        send();
        co_return;
    }
    setCurrent(ShotColumnLayout::fromPreferences(*remote));
    ShotColumnLayout::writeCache(m_projectId, m_userId, m_layout, false, m_settings);
    storeArrangement(carriesArrangement(*remote));
}

QCoro::Task<> ColumnLayoutController::start(quint64 generation, bool dirty)
{
    QPointer<ColumnLayoutController> self(this);
    const QUuid projectId = m_projectId;
    if (dirty) {
        send();
    } else if (m_storage.fetch) {
        bool fetched = false;
        std::optional<ShotTableLayoutPreferences> remote;
        try {
            remote = co_await m_storage.fetch(projectId);
            fetched = true;
        } catch (const std::exception &e) {
            logFailure(lcColumns(), "ShotTableLayoutSync.fetch", QString::fromUtf8(e.what()));
        }
        if (!self || generation != m_generation)
            co_return;
        if (fetched && remote) {
            // The backend's copy, unless the user changed the layout meanwhile.
            if (m_changes == 0) {
                setCurrent(ShotColumnLayout::fromPreferences(*remote));
                ShotColumnLayout::writeCache(m_projectId, m_userId, m_layout, false, m_settings);
                storeArrangement(carriesArrangement(*remote));
            }
        } else if (fetched) {
            // Nothing on the backend yet: this machine's layout goes there.
            ShotColumnLayout::writeCache(m_projectId, m_userId, m_layout, true, m_settings);
            send();
        }
    }
    // Also reached after a dirty layout was sent or a fetch failed, so a stored arrangement is
    // taken up without the backend's answer.
    if (!self || generation != m_generation)
        co_return;
    takeStoredArrangement();
}

void ColumnLayoutController::send()
{
    if (!m_storage.save || m_projectId.isNull())
        return;
    // There is a single waiting place and a newer layout replaces an older one: three changes
    // during a running save lead to one further save, with the last layout.
    m_pending = PendingSave{m_projectId, m_userId, m_layout.normalized()};
    // A running loop picks up the waiting job itself. Starting a second one would let saves
    // overlap and an older layout arrive last.
    if (!m_sending)
        sendLoop();
}

QCoro::Task<> ColumnLayoutController::sendLoop()
{
    QPointer<ColumnLayoutController> self(this);
    Settings *settings = &m_settings;
    m_sending = true;
    while (self && m_pending) {
        const PendingSave job = *m_pending;
        // Emptied before the wait, so that a job found here afterwards is known to be newer.
        m_pending.reset();
        backend::SyncStatus *status = m_status ? m_status : &backend::SyncStatus::instance();
        QPointer<backend::SyncStatus> statusGuard(status);
        status->beginOperation();
        bool ok = true;
        QString error;
        std::exception_ptr failure; // worded for the user; `error` goes to the log
        const ShotTableLayoutPreferences preferences = job.layout.preferences();
        const auto save = m_storage.save;
        try {
            co_await save(job.projectId, preferences);
        } catch (const std::exception &e) {
            ok = false;
            error = QString::fromUtf8(e.what());
            failure = std::current_exception();
        }
        // Done before the check of self, so that the operation begun above is ended even when the
        // controller was destroyed during the save.
        if (statusGuard) {
            statusGuard->endOperation(ok);
            if (!ok) {
                statusGuard->setLastErrorWording([failure] {
                    return foundation::Lf("表格列布局没有同步：%@", cloudsync::localizedDescription(failure));
                });
                statusGuard->setLastErrorAt(QDateTime::currentDateTimeUtc());
            }
        }
        if (!ok)
            logFailure(lcColumns(), "ShotTableLayoutSync.push", error);
        if (!self)
            co_return;
        // The project may have been switched during the save. The result then still updates the
        // old entry but must not touch the failure count or retry timer of the new project.
        const bool current = m_projectId == job.projectId && m_userId == job.userId;
        if (ok) {
            if (current)
                m_failures = 0;
            // Mark the entry clean, unless a newer change waits or the entry
            // holds another layout now.
            const bool newerWaiting = current
                && (m_saveTimer.isActive() || m_pending || m_layout.normalized() != job.layout);
            if (!newerWaiting) {
                const auto data = settings->bytesValue(ShotColumnLayout::cacheKey(job.projectId, job.userId));
                const auto payload = data ? ShotColumnLayoutCachePayload::fromJson(*data) : std::nullopt;
                // The entry is marked clean just when it still holds exactly the layout that was
                // sent; otherwise a later change would be taken for saved.
                if (payload && payload->version == 1
                    && ShotColumnLayout::fromPreferences(payload->preferences) == job.layout)
                    ShotColumnLayout::writeCache(job.projectId, job.userId, job.layout, false, *settings);
            }
        } else if (current && !m_pending && !m_saveTimer.isActive()) {
            // The entry stays dirty; try again later.
            const int delay = std::min(maxRetryMs, firstRetryMs << std::min(m_failures, 5));
            // Raised after the delay is worked out: the first failure waits firstRetryMs, the
            // third four times that, the sixth and later ones 32 times, each capped at maxRetryMs.
            ++m_failures;
            m_retryDelayMs = delay;
            m_retryTimer.start(delay);
        }
        Q_EMIT saved(ok);
    }
    // A receiver of saved() may have deleted the controller, so self is checked again here as in
    // the loop's condition.
    if (self)
        m_sending = false;
}

// Leaves the cache and m_changes alone, so a layout from the backend or cache does not count as a
// user's change.
void ColumnLayoutController::setCurrent(const ShotColumnLayout &layout)
{
    if (m_layout == layout)
        return;
    m_layout = layout;
    Q_EMIT layoutChanged();
}

void ColumnLayoutController::change(const ShotColumnLayout &layout)
{
    const ShotColumnLayout n = layout.normalized();
    // Compared after normalizing, so an edit that makes no real difference causes no save.
    if (n == m_layout)
        return;
    ++m_changes;
    setCurrent(n);
    // Without an open project the change lives in memory only, as there are no ids to store it
    // under.
    if (!isOpen())
        return;
    // Written as dirty before the delay starts, so a change is not lost if the program ends before
    // the save.
    ShotColumnLayout::writeCache(m_projectId, m_userId, m_layout, true, m_settings);
    storeArrangement();
    // 0.35 s from the first change of a burst: a waiting save is not put off
    // again, it carries the newest layout when it goes.
    if (!m_saveTimer.isActive())
        m_saveTimer.start(saveDelayMs);
}

bool ColumnLayoutController::carriesArrangement(const ShotTableLayoutPreferences &p)
{
    // Tests whether the fields are present, not whether they hold anything: a present but empty
    // arrangement must be able to replace the stored one.
    return p.pinnedColumns || p.layoutOrder || p.columnTitles;
}

void ColumnLayoutController::storeArrangement(bool evenEmpty)
{
    if (!isOpen() || (m_layout.arrangement.isEmpty() && !evenEmpty))
        return;
    // Writing only a differing arrangement also ends the round trip when takeStoredArrangement()
    // has just adopted the stored one through change().
    if (TableArrangement::stored(projectKey(), accountKey(), m_settings) != m_layout.arrangement)
        TableArrangement::save(m_layout.arrangement, projectKey(), accountKey(), m_settings);
}

void ColumnLayoutController::takeStoredArrangement()
{
    const std::optional<TableArrangement> stored = TableArrangement::stored(projectKey(), accountKey(), m_settings);
    if (!stored) {
        // Nothing of this account's stored (or another account wrote the
        // entry): the layout's own arrangement goes back there.
        storeArrangement();
        return;
    }
    // An empty arrangement stored is one like any other: every title given
    // back to its default (and nothing pinned or moved).
    if (*stored == m_layout.arrangement)
        return;
    // Replaces the arrangement alone and goes through change(), so the result is cached as dirty
    // and sent like an edit.
    ShotColumnLayout l = m_layout;
    l.arrangement = *stored;
    change(l);
}

// This and the setters below edit a copy, because change() compares it with m_layout; an edit in
// place would look like no change and never be saved.
void ColumnLayoutController::setColumnsRaw(const QString &raw)
{
    ShotColumnLayout l = m_layout;
    l.columnsRaw = raw;
    change(l);
}

void ColumnLayoutController::setOrderRaw(const QString &raw)
{
    ShotColumnLayout l = m_layout;
    l.orderRaw = raw;
    change(l);
}

void ColumnLayoutController::setShowContent(bool on)
{
    ShotColumnLayout l = m_layout;
    l.showContent = on;
    change(l);
}

void ColumnLayoutController::setShowThumbnail(bool on)
{
    ShotColumnLayout l = m_layout;
    l.showThumbnail = on;
    change(l);
}

void ColumnLayoutController::setCustomVisible(const QString &id, bool visible)
{
    ShotColumnLayout l = m_layout;
    l.setCustomVisible(id, visible);
    change(l);
}

} // namespace shots::columns

#include "moc_ColumnLayoutController.cpp"
