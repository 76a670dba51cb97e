#pragma once

// The sync badge of the main window's header row: tells whether the open
// project's changes have reached the backend. An icon (with a short text in
// every state but "synced"); a click opens a detail popover with an
// explanation, the time of the last successful sync and "立即同步".
//
//   auto *badge = new SyncStatusView(project, headerRow);
//   layout->addWidget(badge);            // trailing padding 10 is the caller's
//
// The badge only reads SyncStatus, SyncConnectivity and the project's change
// flags; "立即同步" clears the last error and posts "kvRefresh" with "user".

#include "ui/theme/Buttons.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>

namespace foundation { class DelayTimer; }
namespace model { class Project; class Shot; }
namespace backend { class SyncStatus; class SyncConnectivity; }
namespace ui { class Popover; }
namespace cloudsync { class PendingChangeCount; }

namespace window {

class SyncStatusView : public ui::GhostButton
{
    Q_OBJECT
public:
    struct SyncState
    {
        enum Kind { Pending, Offline, Synced, Syncing, Failed };
        Kind kind = Synced;
        int count = 0; // pending and offline only
        bool operator==(const SyncState &o) const
        {
            return kind == o.kind && ((kind != Pending && kind != Offline) || count == o.count);
        }
        bool operator!=(const SyncState &o) const { return !(*this == o); }
    };

    // What the badge shows for these inputs; the first rule that holds wins:
    // offline, failed, syncing (after 0.8 s), pending (after 3 s, nothing
    // running), synced.
    static SyncState deriveState(bool connected, bool unresolvedError, qint64 activeOperations,
                                 bool showSyncing, int pendingCount, bool showPending);

    // Unsynced changes: the project's own flag counts one, plus each live
    // shot with needsSync or a pending status change (a full count; the
    // badge itself keeps a cloudsync::PendingChangeCount).
    static int pendingCount(const model::Project *project);

    // Presentation of a state.
    static QString symbolName(const SyncState &s); // empty for the spinner
    static qreal symbolSize(const SyncState &s);
    static QColor stateColor(const SyncState &s);
    static QString shortText(const SyncState &s); // empty when none
    static QString longText(const SyncState &s);
    // The popover's explanation (lastError: SyncStatus.lastError).
    static QString explanation(const SyncState &s, const std::optional<QString> &lastError);
    // "刚刚" below 60 s (also for times in the future); otherwise a full-units
    // relative text in the interface language ("5 minutes ago", "5分钟前").
    static QString relativeText(const QDateTime &time, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // sync / connectivity default to the shared instances.
    explicit SyncStatusView(model::Project *project, QWidget *parent = nullptr,
                               backend::SyncStatus *sync = nullptr, backend::SyncConnectivity *connectivity = nullptr);
    ~SyncStatusView() override;

    model::Project *project() const;
    int pendingCount() const;
    SyncState syncState() const;
    bool showSyncing() const { return m_showSyncing; }
    bool showPending() const { return m_showPending; }

    bool isDetailShown() const;
    void setDetailShown(bool shown);
    ui::Popover *popover() const { return m_popover; }
    // "立即同步": clears the last error and its time, closes the popover and
    // posts "kvRefresh" with the object "user".
    void syncNow();

    // The detail content for the current state (what the popover shows).
    QWidget *makeDetail() const;

    // The delays before "syncing" and "pending" show (ms; tests shorten them).
    void setDelays(int syncingMs, int pendingMs);

    // At least 28 × 28, and never laid out smaller (its text is never cut);
    // the whole rectangle is clickable.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    // A change of the interface language re-reads the badge's text, tool tip
    // and open detail.
    void changeEvent(QEvent *) override;

private:
    void refresh();
    void restartPendingDelay(bool force);
    void restartActivityDelay(bool force);

    QPointer<model::Project> m_project;
    backend::SyncStatus *m_sync;
    backend::SyncConnectivity *m_connectivity;
    ui::Popover *m_popover;
    class BadgeLabel *m_label;
    foundation::DelayTimer *m_pendingTimer;
    foundation::DelayTimer *m_activityTimer;
    cloudsync::PendingChangeCount *m_pending;
    bool m_showSyncing = false;
    bool m_showPending = false;
    std::optional<bool> m_pendingKey;
    std::optional<bool> m_activityKey;
    SyncState m_state;
    int m_syncingDelay = 800;
    int m_pendingDelay = 3000;
};

} // namespace window
