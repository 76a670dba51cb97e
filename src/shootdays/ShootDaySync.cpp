#include "shootdays/ShootDaySync.h"

#include "backend/client/BackendClient.h"
#include "foundation/Iso8601.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"

#include <QJsonObject>
#include <QPointer>

using backend::client::BackendError;
using namespace model;

namespace shootdays {

namespace {

[[noreturn]] void fail(int row, const QString &what)
{
    throw BackendError::decode(QStringLiteral("project_shoot_days: row %1: %2").arg(row).arg(what));
}

QUuid requiredId(const QJsonObject &o, const char *key, int row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        fail(row, QStringLiteral("\"%1\" missing or not a text").arg(QLatin1String(key)));
    const QString text = v.toString();
    // The canonical 36-character form only (either letter case).
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull())
        fail(row, QStringLiteral("\"%1\" is not an id").arg(QLatin1String(key)));
    return id;
}

int requiredInt(const QJsonObject &o, const char *key, int row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)) || d < INT_MIN || d > INT_MAX)
        fail(row, QStringLiteral("\"%1\" missing or not a whole number").arg(QLatin1String(key)));
    return int(d);
}

// Absent and null are both "none"; another type makes the answer unreadable.
std::optional<QString> optionalText(const QJsonObject &o, const char *key, int row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(row, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<double> optionalNumber(const QJsonObject &o, const char *key, int row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isDouble())
        fail(row, QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
    return v.toDouble();
}

std::optional<QDateTime> timestamp(const std::optional<QString> &text)
{
    return foundation::parseServerTimestamp(text);
}

} // namespace

QList<ShootDaySync::ShootDayRow> ShootDaySync::decodeRows(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("project_shoot_days: the answer is not a list"));
    QList<ShootDayRow> rows;
    const QJsonArray array = answer.toArray();
    rows.reserve(array.size());
    for (int i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject())
            fail(i, QStringLiteral("not an object"));
        const QJsonObject o = array.at(i).toObject();
        ShootDayRow r;
        r.id = requiredId(o, "id", i);
        r.project_id = requiredId(o, "project_id", i);
        r.day_order = requiredInt(o, "day_order", i);
        r.the_date = optionalText(o, "the_date", i);
        r.call_time = optionalText(o, "call_time", i);
        r.on_set_time = optionalText(o, "on_set_time", i);
        r.location_name = optionalText(o, "location_name", i);
        r.location_address = optionalText(o, "location_address", i);
        r.latitude = optionalNumber(o, "latitude", i);
        r.longitude = optionalNumber(o, "longitude", i);
        r.weather_note = optionalText(o, "weather_note", i);
        r.note = optionalText(o, "note", i);
        r.updated_at = optionalText(o, "updated_at", i);
        const QJsonValue scenes = o.value(QLatin1String("scene_names"));
        if (!scenes.isUndefined() && !scenes.isNull()) {
            if (!scenes.isArray())
                fail(i, QStringLiteral("\"scene_names\" is not a list"));
            QStringList names;
            for (const QJsonValue &s : scenes.toArray()) {
                if (!s.isString())
                    fail(i, QStringLiteral("\"scene_names\" holds a value that is not a text"));
                names.append(s.toString());
            }
            r.scene_names = names;
        }
        const QJsonValue members = o.value(QLatin1String("members"));
        if (!members.isUndefined() && !members.isNull()) {
            if (!members.isArray())
                fail(i, QStringLiteral("\"members\" is not a list"));
            QList<MemberPayload> list;
            for (const QJsonValue &m : members.toArray()) {
                if (!m.isObject())
                    fail(i, QStringLiteral("a member is not an object"));
                const QJsonObject mo = m.toObject();
                MemberPayload p;
                const QJsonValue name = mo.value(QLatin1String("name"));
                const QJsonValue role = mo.value(QLatin1String("role"));
                if (!name.isString() || !role.isString())
                    fail(i, QStringLiteral("a member's \"name\" or \"role\" is missing"));
                p.name = name.toString();
                p.role = role.toString();
                p.call_time = optionalText(mo, "call_time", i);
                p.sort_order = requiredInt(mo, "sort_order", i);
                p.user_id = optionalText(mo, "user_id", i);
                list.append(p);
            }
            r.members = list;
        }
        const QJsonValue deleted = o.value(QLatin1String("deleted"));
        if (!deleted.isBool())
            fail(i, QStringLiteral("\"deleted\" missing or not a boolean"));
        r.deleted = deleted.toBool();
        rows.append(r);
    }
    return rows;
}

QCoro::Task<> ShootDaySync::pull(cloudsync::SyncContext ctx, Project *projectArg)
{
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive() || !ctx.store)
        co_return;
    backend::client::BackendClient *client = ctx.backend();
    QList<ShootDayRow> rows;
    try {
        const QString token = co_await client->auth()->validAccessToken();
        if (token.isEmpty() || !client->auth()->currentSession())
            co_return;
        if (!project || !project->isLive())
            co_return;
        const QJsonObject args{
            {QStringLiteral("p_project_id"), project->remoteId().toString(QUuid::WithoutBraces).toUpper()}};
        const QJsonValue answer = co_await client->rpc(ctx.procedureName(QStringLiteral("project_shoot_days")), args);
        rows = decodeRows(answer);
    } catch (...) {
        // Never reported: the store stays as it was.
        co_return;
    }
    if (!project || !project->isLive() || !ctx.store || !ctx.store->isOpen())
        co_return;
    merge(rows, project, ctx.store, ctx.now());
    (void)ctx.store->save();
}

void ShootDaySync::merge(const QList<ShootDayRow> &rows, Project *project, store::Store *store, const QDateTime &now)
{
    if (!project || !store)
        return;
    // The first row of an id decides.
    QHash<QUuid, const ShootDayRow *> byId;
    for (const ShootDayRow &r : rows)
        if (!byId.contains(r.id))
            byId.insert(r.id, &r);

    const QList<ShootDay *> current = project->shootDays();
    for (ShootDay *day : current) {
        if (!day->isLive() || day->needsSync())
            continue;
        const ShootDayRow *row = byId.value(day->id());
        if (row && !row->deleted)
            continue;
        store->remove(day);
    }

    for (const ShootDayRow &row : rows) {
        if (row.deleted)
            continue;
        ShootDay *existing = nullptr;
        for (ShootDay *day : project->shootDays()) {
            if (day->isLive() && day->id() == row.id) {
                existing = day;
                break;
            }
        }
        if (existing && existing->needsSync())
            continue;
        const QDateTime remoteChange = timestamp(row.updated_at).value_or(now);
        if (!existing) {
            auto *day = new ShootDay(timestamp(row.the_date).value_or(now), row.day_order);
            day->setProject(project);
            store->insert(day);
            applyRow(row, day, store, now);
        } else if (existing->updatedAt() < remoteChange) {
            applyRow(row, existing, store, now);
        }
    }
}

void ShootDaySync::applyRow(const ShootDayRow &row, ShootDay *day, store::Store *store, const QDateTime &now)
{
    day->setId(row.id);
    day->setDayOrder(row.day_order);
    if (const auto date = timestamp(row.the_date))
        day->setDate(*date);
    day->setCallTime(timestamp(row.call_time));
    day->setOnSetTime(timestamp(row.on_set_time));
    day->setLocationName(row.location_name);
    day->setLocationAddress(row.location_address);
    day->setLatitude(row.latitude);
    day->setLongitude(row.longitude);
    day->setWeatherNote(row.weather_note);
    day->setNote(row.note);
    day->setSceneNames(row.scene_names.value_or(QStringList()));
    day->setUpdatedAt(timestamp(row.updated_at).value_or(now));
    day->setNeedsSync(false);
    const QList<ShootDayMember *> old = day->members();
    for (ShootDayMember *m : old)
        if (m->isLive())
            store->remove(m);
    for (const MemberPayload &p : row.members.value_or(QList<MemberPayload>())) {
        auto *member = new ShootDayMember(p.name, p.role, timestamp(p.call_time), p.sort_order);
        member->setUserId(p.user_id);
        member->setDay(day);
        store->insert(member);
    }
}

} // namespace shootdays
