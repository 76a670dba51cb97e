#pragma once

// The shoot days of a project between the local store and the backend: the
// pull of a project's days, the push and the deletion of one day, and the
// call sheet's commit road (a day marked edited is pushed 2 s after the
// last edit of a burst). One long-lived service owns this work, so that it
// outlives the call sheet that started it; it refers to days by id and
// never touches a day that is gone from the store.
//
// Pull. pullDays() first sends the project's deletions still pending and the
// days still marked (needsSync), then asks "project_shoot_days" and makes
// the project's days follow the rows: a day with local changes not pushed
// yet (needsSync), a day whose deletion is pending, and a day pushed (or
// deleted) after the listing was asked for are left alone;
// a day is overwritten only when its row is newer than the row this
// machine last received for it; days the backend no longer lists (or lists
// as deleted) are removed. An answer that cannot be read changes nothing.
//
// Push. pushDay() sends one day with its call list ("upsert_shoot_day"),
// and the day as the backend held it when this machine last took or sent it
// (its sync base): in the values this machine did not change, the backend
// keeps what another member wrote meanwhile, so that two members editing
// one day do not undo each other's changes.
// Success clears needsSync unless the day changed meanwhile; the day then
// takes the backend's next row. A network failure leaves the day marked for
// the next push, silently. A refusal of the backend is reported in the sync
// status, and the day takes the backend's version at the next pull; a day
// the backend refuses as deleted (by another member) is removed at once.
//
// Delete. deleteDay() keeps the deletion in the store as a pending deletion
// until the backend confirmed it (retried by every later pull of the
// project; no pull brings the day back meanwhile). Beside it the store keeps
// the day as this machine last knew the backend to hold it (its sync base),
// which the deletion sends along: a day another member changed since then
// is not deleted, as this user deleted a day without having seen those
// changes. A deletion the backend refuses (the day changed meanwhile, or
// the user may not delete it) is reported and dropped: the day comes back
// with the next pull, at once when the call sheet deleted it.
//
//   auto &sync = shootdays::ShootDaySync::instance();
//   sync.markEdited(ctx, day);                  // saved; 2 s later: pushPendingDays
//   co_await sync.pullDays(ctx, project);
//
// Main thread only. Tests make their own instance.

#include "cloudsync/SyncContext.h"
#include "foundation/Async.h"
#include "foundation/Delays.h"
#include "model/BackendRows.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>


namespace backend::client { class BackendError; }
namespace model { class Project; class ShootDay; }

namespace shootdays {

class ShootDaySync : public QObject
{
    Q_OBJECT
public:
    // Kind of the day deletions kept in the store until confirmed; each
    // goes with the day's sync base (its payload, compact JSON).
    static constexpr const char *pendingDeletionKind = "shootDay";

    // ---- wire records

    // One person of a day's call list as the backend keeps it.
    struct MemberPayload
    {
        QString name;
        QString role;
        std::optional<QString> call_time;
        int sort_order = 0;
        std::optional<QString> user_id;
        bool operator==(const MemberPayload &) const = default;
        // Optional keys left out when unset.
        QJsonObject toJson() const;
    };

    // One day as "project_shoot_days" answers it.
    struct ShootDayRow
    {
        QUuid id;
        QUuid project_id;
        int day_order = 0;
        std::optional<QString> the_date;
        std::optional<QString> call_time;
        std::optional<QString> on_set_time;
        std::optional<QString> location_name;
        std::optional<QString> location_address;
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<QString> weather_note;
        std::optional<QString> note;
        std::optional<QStringList> scene_names;
        std::optional<QList<MemberPayload>> members;
        std::optional<QString> updated_at;
        bool deleted = false;
        bool operator==(const ShootDayRow &) const = default;
    };

    // The parameters of "upsert_shoot_day".
    struct UpsertParams
    {
        QUuid p_id;
        QUuid p_project_id;
        int p_day_order = 0;
        QString p_the_date;
        std::optional<QString> p_call_time;
        std::optional<QString> p_on_set_time;
        std::optional<QString> p_location_name;
        std::optional<QString> p_location_address;
        std::optional<double> p_latitude;
        std::optional<double> p_longitude;
        std::optional<QString> p_weather_note;
        std::optional<QString> p_note;
        QStringList p_scene_names;
        QList<MemberPayload> p_members; // ascending sortOrder
        // The day as this machine last knew the backend to hold it (see
        // baseOf()); left out when not known, and the backend then writes
        // every value as sent.
        std::optional<QJsonObject> p_base;
        bool operator==(const UpsertParams &) const = default;

        // From a day and its project's id: instants as UTC text with
        // milliseconds and "Z", members by sortOrder (stable), the day's
        // sync base when it has one.
        static UpsertParams from(const model::ShootDay &day, const QUuid &projectId);
        // Ids in upper case; optional keys left out when unset, never null.
        QJsonObject toJson() const;
        // The values these parameters write, in the form of a listed row
        // ("day_order", "the_date", ..., "members"; unset values left out):
        // the base of the day once the backend took them.
        QJsonObject baseOf() const;
    };

    // {"p_project_id": id} and {"p_id": id}, ids in upper case; the
    // deletion with "p_base" too when the day's base is known.
    static QJsonObject listParams(const QUuid &projectId);
    static QJsonObject deleteParams(const QUuid &dayId, const QJsonObject &base = {});

    // The answer of "project_shoot_days" read row by row: a row with a
    // required key missing or of the wrong type (a member included) is
    // skipped and listed in `unreadable`, the others are read. An answer
    // that is no list throws BackendError (Decode).
    struct Listing
    {
        QList<ShootDayRow> rows;
        QList<model::RowDecodeReport::Skipped> unreadable;
    };
    static Listing decodeListing(const QJsonValue &answer);
    // The whole answer at once: any unreadable row throws BackendError (Decode).
    static QList<ShootDayRow> decodeRows(const QJsonValue &answer);

    // Days a listing could not read: kept as they are locally. `all` when
    // a row of the project (or of no readable project) had no readable id.
    struct Unreadable
    {
        QSet<QUuid> ids;
        bool all = false;
    };
    static Unreadable unreadableOf(const QList<model::RowDecodeReport::Skipped> &rows, const QUuid &projectId);

    // ---- the service

    static ShootDaySync &instance();
    explicit ShootDaySync(QObject *parent = nullptr);
    ~ShootDaySync() override;

    // The pull of one project, as the main window's refreshes call it.
    static QCoro::Task<> pull(cloudsync::SyncContext ctx, model::Project *project);
    QCoro::Task<> pullDays(cloudsync::SyncContext ctx, model::Project *project);

    // The merge of a listing into the project (no save). `listing`: the
    // sequence number the listing was asked for at (0: newer than any push).
    void merge(const QList<ShootDayRow> &rows, model::Project *project, store::Store *store, const QDateTime &now,
               quint64 listing = 0, const Unreadable *unreadable = nullptr);
    // Reports unreadable rows in the sync status, each row once (by its id,
    // else by its error) for the life of the service.
    void reportUnreadable(const cloudsync::SyncContext &ctx, const QList<model::RowDecodeReport::Skipped> &rows);
    // Writes one row into one day (its members replaced) and takes it as
    // the day's sync base.
    static void applyRow(const ShootDayRow &row, model::ShootDay *day, store::Store *store, const QDateTime &now);
    // A row's values in the form of UpsertParams::baseOf(), as this machine
    // would send them back unchanged.
    static QJsonObject baseOfRow(const ShootDayRow &row);

    enum class Outcome {
        Sent,     // the backend took it
        Skipped,  // nobody signed in, or the day is gone: nothing was asked
        Failed,   // a network failure (or similar): kept for the next push
        Refused,  // the backend refused it: reported
    };
    Q_ENUM(Outcome)
    // Pushes one day (joining a running push of the same day, and pushing
    // again after it when the day was edited meanwhile). Never throws; does
    // not save.
    QCoro::Task<Outcome> pushDay(cloudsync::SyncContext ctx, QUuid dayId);
    bool isPushing(store::Store *store, const QUuid &dayId) const;
    // The caller removed the day locally: its deletion is kept pending and
    // sent (after a running push of the day). `base`: the day's syncBase()
    // as it was before the removal (empty: the day is deleted whatever
    // others changed).
    QCoro::Task<Outcome> deleteDay(cloudsync::SyncContext ctx, QUuid dayId, QUuid projectId, QJsonObject base = {});
    bool hasPendingDeletion(const store::Store *store, const QUuid &dayId) const;
    // The base a pending deletion of the day is sent with (empty when none).
    static QJsonObject deletionBase(const store::Store *store, const QUuid &dayId);
    // Sends the pending deletions of one project that are not running.
    QCoro::Task<> retryPendingDeletions(cloudsync::SyncContext ctx, QUuid projectId);

    // ---- the call sheet's commit road

    // A day was edited: updatedAt now, needsSync, saved at once, and an
    // auto-push of its project 2 s after the last edit.
    void markEdited(cloudsync::SyncContext ctx, model::ShootDay *day);
    // Runs every scheduled auto-push at once (the application quits).
    void pushScheduledNow();
    // pushScheduledNow() when the application is about to quit (the shared
    // instance does this).
    void flushWhenQuitting();
    // (Re)starts the project's auto-push: pushPendingDays once the delay
    // has passed without another call. Not cancelled when the editor goes.
    void scheduleAutoPush(cloudsync::SyncContext ctx, QUuid projectId);
    bool hasScheduledPush(store::Store *store, const QUuid &projectId) const;
    // Time left until the project's auto-push (0 when none is scheduled).
    std::chrono::milliseconds scheduledPushRemaining(store::Store *store, const QUuid &projectId) const;
    void setAutoPushDelay(std::chrono::milliseconds delay) { m_autoPushDelay = delay; }
    std::chrono::milliseconds autoPushDelay() const { return m_autoPushDelay; }
    // Pushes every marked day of the project, one after another, and saves.
    QCoro::Task<> pushPendingDays(cloudsync::SyncContext ctx, QUuid projectId);
    // Pushes one day at once and saves.
    QCoro::Task<> pushDayNow(cloudsync::SyncContext ctx, QUuid dayId);
    // The deletion of a day the caller removed (see deleteDay), then the
    // project's marked days (those the renumbering changed); a refused
    // deletion pulls the project's days, which bring the day back.
    QCoro::Task<> deleteRemotely(cloudsync::SyncContext ctx, QUuid dayId, QUuid projectId, QJsonObject base = {});

    // The sequence that orders listings and pushes: a successful push of a
    // day notes the next number for it (done by pushDay; public for tests).
    quint64 sequence() const { return m_sequence; }
    void notePushed(const store::Store *store, const QUuid &dayId);

    // The live day with this id in the store, or null.
    static model::ShootDay *findDay(const store::Store *store, const QUuid &dayId);
    static model::Project *findProject(const store::Store *store, const QUuid &projectId);

Q_SIGNALS:
    // A push or deletion ended (tests and the status wait on these).
    void dayPushed(QUuid dayId, shootdays::ShootDaySync::Outcome outcome);
    void dayDeleted(QUuid dayId, shootdays::ShootDaySync::Outcome outcome);
    void daysPulled(QUuid projectId);

private:
    static ShootDayRow decodeDayRow(const QJsonValue &element, qsizetype index);
    QCoro::Task<Outcome> performPush(cloudsync::SyncContext ctx, QUuid dayId);
    QCoro::Task<Outcome> performDeletion(cloudsync::SyncContext ctx, QUuid dayId);
    void runAutoPush(const QString &key);
    void reportRefusal(const cloudsync::SyncContext &ctx, const char *operation, const QString &prefix,
                       const backend::client::BackendError &error);
    // Days whose deletion the backend refused that are back in the project:
    // each takes its own place again (the days that moved up into it go one
    // further). Answers the days moved, marked for their push.
    QList<QUuid> placeReturnedDays(const cloudsync::SyncContext &ctx, model::Project *project);

    std::chrono::milliseconds m_autoPushDelay{2000};
    foundation::SharedOperations<QString, Outcome> m_pushes;
    foundation::SharedOperations<QString, Outcome> m_deletions;
    QHash<QString, foundation::DelayTimer *> m_autoPushes; // by store and project
    QHash<QString, std::function<void()>> m_autoPushRuns; // what each one starts

    // One sequence orders listings and pushes: a row of a day whose push
    // (or deletion) ended after the listing was asked for is not applied.
    quint64 m_sequence = 0;
    QHash<QString, quint64> m_pushedAt; // by store and day
    QSet<QString> m_reportedUnreadable;
    QSet<QString> m_refusedDeletions; // by store and day: deleted here, kept by the backend
};

} // namespace shootdays
