#pragma once

// The column layout of the open project for the signed-in user, kept in step
// with its cache in the settings and its copy on the backend, and with the
// project's stored column arrangement.
//
// - open(): reads the cache. A clean entry is replaced by the backend's copy
//   when there is one (else the local layout is sent); a dirty entry is sent
//   at once and the backend's copy is not read.
// - change(): a layout that normalises to the current one changes nothing;
//   otherwise it becomes current, the cache is rewritten as dirty and a save
//   is sent 0.35 s later (changes meanwhile are gathered into the newest).
// - after a save that succeeded the entry is marked clean again, unless a
//   newer change is waiting or the entry holds another layout; a failed save
//   leaves it dirty, so the next opening sends it again.
// - arrangement: a layout with an arrangement stores it for the table (when
//   it differs); a layout without one takes the stored one; every save of
//   the arrangement ("kv.table.arrangementChanged") is taken into the layout,
//   an empty one too (all titles given back to their defaults). A backend
//   copy that carries the arrangement is stored for the table even when it
//   is empty, so a reset made on another machine shows here too; only a copy
//   written without any arrangement leaves the stored one to be taken.
//
// A backend copy that arrives after the user changed the layout is not
// applied over that change.
//
// Saves go out one at a time: a change made while a save is under way is
// sent (as the newest layout) when it returns. A failed save is recorded in
// the sync status and tried again after 2 s, 4 s, 8 s … (at most a minute
// apart) while the project stays open, and at once by refresh() (the
// application became active again).

#include "foundation/Delays.h"
#include "shots/columns/ShotColumnLayout.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace foundation { class Settings; }
namespace backend { class SyncStatus; }
namespace backend::client { class BackendClient; }

namespace shots::columns {

// Where layouts are kept on the backend (the layout procedures of the shot
// sync). Both may throw on failure.
struct LayoutStorage
{
    std::function<QCoro::Task<std::optional<ShotTableLayoutPreferences>>(QUuid projectId)> fetch;
    std::function<QCoro::Task<>(QUuid projectId, ShotTableLayoutPreferences preferences)> save;

    // Through the layout procedures of the backend (ShotTableLayoutSync),
    // with the given client (the shared one when null).
    static LayoutStorage onBackend(backend::client::BackendClient *client = nullptr);
};

class ColumnLayoutController : public QObject
{
    Q_OBJECT
public:
    explicit ColumnLayoutController(LayoutStorage storage, QObject *parent = nullptr);
    ColumnLayoutController(LayoutStorage storage, foundation::Settings &settings, QObject *parent = nullptr);
    ~ColumnLayoutController() override;

    // Opens a project for a signed-in user; closes the previous one.
    void open(const QUuid &projectId, const QUuid &userId);
    void close();
    bool isOpen() const { return !m_projectId.isNull(); }
    QUuid projectId() const { return m_projectId; }
    QUuid userId() const { return m_userId; }
    // The lower-case project id (the arrangement's project key).
    QString projectKey() const;
    // The lower-case user id (the arrangement's account key).
    QString accountKey() const;
    foundation::Settings &settings() const { return m_settings; }

    const ShotColumnLayout &layout() const { return m_layout; }
    void change(const ShotColumnLayout &layout);

    // The picker's edits, each one change().
    void setColumnsRaw(const QString &raw);
    void setOrderRaw(const QString &raw);
    void setShowContent(bool on);
    void setShowThumbnail(bool on);
    void setCustomVisible(const QString &id, bool visible);

    // Delay of the gathered save (0.35 s).
    static constexpr int saveDelayMs = 350;
    bool isSavePending() const { return m_saveTimer.isActive(); }
    // Sends the waiting save now (quit, project switch).
    void flush();
    // The application became active: a dirty entry is sent at once, a clean
    // one is replaced by the backend's copy (unless the user changes the
    // layout meanwhile).
    void refresh();

    // Where failed saves are reported (default: the shared sync status).
    void setSyncStatus(backend::SyncStatus *status) { m_status = status; }
    // Delay before the next retry of a failed save; 0 while none is due.
    int retryDelayMs() const { return m_retryTimer.isActive() ? m_retryDelayMs : 0; }
    static constexpr int firstRetryMs = 2000;
    static constexpr int maxRetryMs = 60000;
    // A save is under way.
    bool isSending() const { return m_sending; }

Q_SIGNALS:
    void layoutChanged();
    // A save reached the backend (true) or failed (false).
    void saved(bool ok);

private:
    struct PendingSave
    {
        QUuid projectId;
        QUuid userId;
        ShotColumnLayout layout;
    };
    QCoro::Task<> start(quint64 generation, bool dirty);
    QCoro::Task<> fetchAndApply(quint64 generation);
    // Queues the current layout for sending (replacing a queued one).
    void send();
    QCoro::Task<> sendLoop();
    bool cachedDirty() const;
    void setCurrent(const ShotColumnLayout &layout);
    // Stores the layout's arrangement for the table when it differs from
    // the stored one; an empty one only when `evenEmpty`.
    void storeArrangement(bool evenEmpty = false);
    void takeStoredArrangement();
    // A backend copy that says what the arrangement is (an empty one too),
    // rather than one written without it.
    static bool carriesArrangement(const ShotTableLayoutPreferences &p);

    LayoutStorage m_storage;
    foundation::Settings &m_settings;
    QUuid m_projectId;
    QUuid m_userId;
    ShotColumnLayout m_layout = ShotColumnLayout::initial();
    quint64 m_generation = 0; // bumped by open() and close()
    quint64 m_changes = 0;    // local changes since open()
    foundation::DelayTimer m_saveTimer;
    foundation::DelayTimer m_retryTimer;
    int m_retryDelayMs = 0;
    int m_failures = 0;
    bool m_sending = false;
    std::optional<PendingSave> m_pending;
    backend::SyncStatus *m_status = nullptr;
    QMetaObject::Connection m_subscription;
};

} // namespace shots::columns
