#pragma once

// The shoot days of a project between the backend and the local store.
//
// pull() asks "project_shoot_days" for every day of one project and makes the
// project's ShootDay and ShootDayMember objects follow the rows: a day with
// local changes not pushed yet (needsSync) is never touched, a day is
// overwritten only when the backend's copy is newer, days the backend no
// longer lists (or lists as deleted) are removed. It never throws and never
// reports: a failed pull leaves the store as it was.
//
//   co_await shootdays::ShootDaySync::pull(ctx, project);

#include "cloudsync/SyncContext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; class ShootDay; }

namespace shootdays {

class ShootDaySync
{
public:
    // One person of a day's call list as the backend keeps it.
    struct MemberPayload
    {
        QString name;
        QString role;
        std::optional<QString> call_time;
        int sort_order = 0;
        std::optional<QString> user_id;
        bool operator==(const MemberPayload &) const = default;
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

    // The whole answer at once; a required key missing or of the wrong type
    // anywhere (a member included) throws BackendError (Decode).
    static QList<ShootDayRow> decodeRows(const QJsonValue &answer);

    static QCoro::Task<> pull(cloudsync::SyncContext ctx, model::Project *project);

    // The merge of a pulled list into the project (no save); `now` stands
    // for the time of the pull.
    static void merge(const QList<ShootDayRow> &rows, model::Project *project, store::Store *store,
                      const QDateTime &now);
    // Writes one row into one day (its members replaced).
    static void applyRow(const ShootDayRow &row, model::ShootDay *day, store::Store *store, const QDateTime &now);
};

} // namespace shootdays
