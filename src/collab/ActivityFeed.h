#pragma once

// The activity feed of one project: its entries (from the cache at once,
// then fetched), the filter, the day groups, and the two actions of an
// entry, restoring a deleted shot ("恢复") and writing back the old values
// of a shot edit ("撤销").
//
// Both actions are offered only to members who may edit the project. A
// restore marks its entry at once (no second click); the mark stays when the
// backend brought the shot back and goes again when it refused, so that the
// entry offers "恢复" once more. A revert changes the local shot, saves it
// and pushes it; it takes back only what the edit set: a field changed again
// since (another member's later edit) keeps its newer value, and the notice
// says how many did; a revert the backend refuses (the user may no longer
// edit the project) is taken back here as well, its entry offers "撤销"
// again and the feed says why; one not yet pulled here is kept by the backend, which
// tells of it (the values written back count as changed at the time of the
// edit they take back). An edit not yet pulled here (its fields still hold
// their old values) is read first: the revert then runs on the shot as the
// backend has it. An edit of a shot that the entries show deleted since
// is not taken back (nor the shot brought back with it). Each action ends
// with "kvRefresh" and a reload.
//
// A failed fetch keeps the entries shown and cached. The open feed follows
// other members' changes: it reloads on "kvRefresh", which the window posts
// after the change feed brought them.

#include "collab/ActivityItem.h"
#include "collab/RefreshFollower.h"
#include "model/PermissionLevel.h"

#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }
namespace cloudsync { class ShotSync; }
namespace model { class Project; class Shot; }

namespace collab {

// What the feed works with; null members are the shared instances.
struct ActivityFeedServices
{
    cloudsync::ShotSync *shots = nullptr;
    backend::client::BackendClient *client = nullptr;
    std::function<QDateTime()> clock; // null: the current time
    // The user's rights in the project as the window knows them (the
    // backend's answer, team roles included); null: the project's own rule
    // for the signed-in user.
    std::function<model::PermissionLevel()> permission;
};

class ActivityFeed : public QObject
{
    Q_OBJECT
public:
    enum class Filter { all, shot, member };
    static constexpr int fetchLimit = 60;

    struct DayGroup
    {
        QString heading;
        QList<ActItem> items;
    };

    using Services = ActivityFeedServices;

    // userId: the signed-in user (none: nobody, who may edit nothing).
    ActivityFeed(model::Project *project, std::optional<QString> userId, Services services = {},
                 QObject *parent = nullptr);

    model::Project *project() const;
    const QList<ActItem> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    Filter filter() const { return m_filter; }
    void setFilter(Filter filter);
    QList<ActItem> filteredItems() const { return filtered(m_items, m_filter); }
    QList<DayGroup> dayGroups() const { return groupByDay(filteredItems(), now()); }

    // Whether the user may restore and revert (editors and above).
    bool canEdit() const;
    // The user's rights may have changed: the entries' actions follow.
    void permissionChanged() { Q_EMIT changed(); }
    bool isRestored(const QUuid &entryId) const { return m_restored.contains(entryId); }
    bool isReverted(const QUuid &entryId) const { return m_reverted.contains(entryId); }
    // The notice after a revert that could not bring back every image, in
    // the language of the moment (it may change while the notice shows).
    std::optional<QString> revertNotice() const;
    void clearRevertNotice();
    // Why the last revert was refused by the backend, in the language of the
    // moment; none when no refusal waits to be told.
    std::optional<QString> revertRefusal() const;
    void clearRevertRefusal();

    // Shows the cached entries at once, fetches, and keeps the result (a
    // failed fetch changes nothing). The spinner shows only when nothing was
    // cached and the fetch takes 0.35 s or longer.
    QCoro::Task<> load();
    void restore(const ActItem &item);
    void revert(const ActItem &item);

    // Filter titles ("全部", "镜头", "成员") in the interface language.
    static QString filterTitle(Filter filter);
    static QList<ActItem> filtered(const QList<ActItem> &items, Filter filter);
    // "今天", "昨天", "本周" (the same week of the same year), "更早", in the
    // order of their first entries.
    static QList<DayGroup> groupByDay(const QList<ActItem> &items, const QDateTime &now);
    // Writes one old value into the shot (unknown fields: nothing).
    static void applyRevert(const ActRevert &change, model::Shot *shot);
    // Whether the shot's field still holds `to`, the value an edit set in it
    // (texts compared without white space at their ends, an empty one as
    // none; tags as a set; a field it cannot compare counts as unchanged).
    static bool stillAsEdited(const QString &field, const QJsonValue &to, const model::Shot *shot);

Q_SIGNALS:
    void changed();
    // A restore ended (ok: the backend brought the shot back).
    void restoreFinished(const QUuid &eventId, bool ok);
    // A revert's push ended (ok false: the backend refused it, and the
    // shot holds again what it held before).
    void revertFinished(const QUuid &entryId, bool ok);

private:
    QDateTime now() const;
    cloudsync::ShotSync &shots() const;

    QPointer<model::Project> m_project;
    QUuid m_projectId;
    std::optional<QString> m_userId;
    Services m_services;
    QList<ActItem> m_items;
    bool m_loading = false;
    Filter m_filter = Filter::all;
    QSet<QUuid> m_restored;
    QSet<QUuid> m_reverted;
    QSet<QUuid> m_readBeforeRevert; // entries whose revert read the shots first
    int m_imagesNotRestored = 0; // of the last revert's notice; 0: no notice
    int m_fieldsKept = 0;        // likewise: fields changed again since the edit
    bool m_revertRefused = false;
    RefreshFollower m_refresh;
};

} // namespace collab
