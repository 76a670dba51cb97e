#include "shootdays/ShootDaySync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "shootdays/DayOrder.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>

using backend::client::BackendError;
using namespace model;

namespace shootdays {

namespace {

// ---- reading the listing

[[noreturn]] void fail(qsizetype row, const QString &what)
{
    throw BackendError::decode(QStringLiteral("project_shoot_days: row %1: %2").arg(row).arg(what));
}

QUuid requiredId(const QJsonObject &o, const char *key, qsizetype row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        fail(row, QStringLiteral("\"%1\" missing or not a text").arg(QLatin1String(key)));
    // The canonical 36-character form only (either letter case).
    const auto id = foundation::text::parseUuid(v.toString());
    if (!id)
        fail(row, QStringLiteral("\"%1\" is not an id").arg(QLatin1String(key)));
    return *id;
}

int requiredInt(const QJsonObject &o, const char *key, qsizetype row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)) || d < INT_MIN || d > INT_MAX)
        fail(row, QStringLiteral("\"%1\" missing or not a whole number").arg(QLatin1String(key)));
    return int(d);
}

// Absent and null are both "none"; another type makes the answer unreadable.
std::optional<QString> optionalText(const QJsonObject &o, const char *key, qsizetype row)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(row, QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<double> optionalNumber(const QJsonObject &o, const char *key, qsizetype row)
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

QString stampText(const QDateTime &t)
{
    return foundation::iso8601::format(t);
}

std::optional<QString> stampText(const std::optional<QDateTime> &t)
{
    if (!t || !t->isValid())
        return std::nullopt;
    return foundation::iso8601::format(*t);
}

// The updatedAt of a day that holds the backend's version but does not
// know that version's change time: any row the backend sends is newer.
QDateTime notYetReceived()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

QString tableKey(const store::Store *store, const QUuid &id)
{
    return cloudsync::support::tableKey(store, foundation::text::uuidText(id));
}

// The backend said no to this request (not the network, not a passing
// trouble of the service): asking again would get the same answer.
bool isRefusedByBackend(const BackendError &e)
{
    if (e.kind() == BackendError::Kind::Invalid)
        return true;
    if (e.kind() != BackendError::Kind::Http)
        return false;
    const int s = e.status();
    return s >= 400 && s < 500 && s != 401 && s != 408 && s != 429;
}

// The backend holds the day as deleted (it refuses writing it again).
bool isDeletedOnBackend(const BackendError &e)
{
    return e.message().contains(QLatin1String("shoot day deleted"), Qt::CaseInsensitive);
}

// A project the backend does not list (yet): its own push brings it, so the
// day waits instead of giving up its changes.
bool isUnknownProject(const BackendError &e)
{
    return e.message().contains(QLatin1String("project not found"), Qt::CaseInsensitive);
}

// The day as this machine last knew the backend to hold it, as its pending
// deletion keeps it: compact JSON in the record's payload (none: empty).
QString deletionPayload(const QJsonObject &base)
{
    return base.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(base).toJson(QJsonDocument::Compact));
}

// What the day's pending deletion goes with from now on.
void keepDeletionBase(store::Store *store, const QString &dayId, const QJsonObject &base)
{
    if (!store)
        return;
    std::optional<store::PendingDeletion> record =
        store->pendingDeletion(QString::fromLatin1(ShootDaySync::pendingDeletionKind), dayId);
    if (!record)
        return;
    record->payload = deletionPayload(base);
    store->addPendingDeletion(*record);
}

// The deletion of the day is over (done, or given up).
void dropDeletion(store::Store *store, const QString &dayId)
{
    if (store)
        store->removePendingDeletion(QString::fromLatin1(ShootDaySync::pendingDeletionKind), dayId);
}

} // namespace

// ---- records ------------------------------------------------------------------------------

QJsonObject ShootDaySync::MemberPayload::toJson() const
{
    QJsonObject o{{QStringLiteral("name"), name}, {QStringLiteral("role"), role}, {QStringLiteral("sort_order"), sort_order}};
    if (call_time)
        o.insert(QStringLiteral("call_time"), *call_time);
    if (user_id)
        o.insert(QStringLiteral("user_id"), *user_id);
    return o;
}

ShootDaySync::UpsertParams ShootDaySync::UpsertParams::from(const ShootDay &day, const QUuid &projectId)
{
    UpsertParams p;
    p.p_id = day.id();
    p.p_project_id = projectId;
    p.p_day_order = day.dayOrder();
    p.p_the_date = stampText(day.date());
    p.p_call_time = stampText(day.callTime());
    p.p_on_set_time = stampText(day.onSetTime());
    p.p_location_name = day.locationName();
    p.p_location_address = day.locationAddress();
    p.p_latitude = day.latitude();
    p.p_longitude = day.longitude();
    p.p_weather_note = day.weatherNote();
    p.p_note = day.note();
    p.p_scene_names = day.sceneNames();
    for (const ShootDayMember *m : day.sortedMembers()) {
        if (!m->isLive())
            continue;
        p.p_members.append(MemberPayload{m->name(), m->role(), stampText(m->callTime()), m->sortOrder(), m->userId()});
    }
    const QJsonObject base = day.syncBase();
    if (!base.isEmpty())
        p.p_base = base;
    return p;
}

QJsonObject ShootDaySync::UpsertParams::baseOf() const
{
    UpsertParams values = *this;
    values.p_base.reset();
    const QJsonObject sent = values.toJson();
    QJsonObject out;
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        if (it.key() == QLatin1String("p_id") || it.key() == QLatin1String("p_project_id"))
            continue;
        out.insert(it.key().mid(2), it.value());
    }
    return out;
}

QJsonObject ShootDaySync::baseOfRow(const ShootDayRow &row)
{
    // Through the same conversions as a push of the applied day, so that a
    // value this machine leaves alone matches its base exactly.
    UpsertParams p;
    p.p_day_order = row.day_order;
    p.p_call_time = stampText(timestamp(row.call_time));
    p.p_on_set_time = stampText(timestamp(row.on_set_time));
    p.p_location_name = row.location_name;
    p.p_location_address = row.location_address;
    p.p_latitude = row.latitude;
    p.p_longitude = row.longitude;
    p.p_weather_note = row.weather_note;
    p.p_note = row.note;
    p.p_scene_names = row.scene_names.value_or(QStringList());
    QList<MemberPayload> members = row.members.value_or(QList<MemberPayload>());
    std::stable_sort(members.begin(), members.end(),
                     [](const MemberPayload &a, const MemberPayload &b) { return a.sort_order < b.sort_order; });
    for (MemberPayload &m : members)
        m.call_time = stampText(timestamp(m.call_time));
    p.p_members = members;
    QJsonObject out = p.baseOf();
    // A row without a date leaves the day's own date: the base says none.
    out.remove(QStringLiteral("the_date"));
    if (const auto date = stampText(timestamp(row.the_date)))
        out.insert(QStringLiteral("the_date"), *date);
    return out;
}

QJsonObject ShootDaySync::UpsertParams::toJson() const
{
    QJsonObject o{{QStringLiteral("p_id"), foundation::text::uuidText(p_id)},
                  {QStringLiteral("p_project_id"), foundation::text::uuidText(p_project_id)},
                  {QStringLiteral("p_day_order"), p_day_order},
                  {QStringLiteral("p_the_date"), p_the_date}};
    const auto text = [&o](const char *key, const std::optional<QString> &v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    const auto number = [&o](const char *key, const std::optional<double> &v) {
        if (v)
            o.insert(QLatin1String(key), *v);
    };
    text("p_call_time", p_call_time);
    text("p_on_set_time", p_on_set_time);
    text("p_location_name", p_location_name);
    text("p_location_address", p_location_address);
    number("p_latitude", p_latitude);
    number("p_longitude", p_longitude);
    text("p_weather_note", p_weather_note);
    text("p_note", p_note);
    o.insert(QStringLiteral("p_scene_names"), QJsonArray::fromStringList(p_scene_names));
    QJsonArray members;
    for (const MemberPayload &m : p_members)
        members.append(m.toJson());
    o.insert(QStringLiteral("p_members"), members);
    if (p_base)
        o.insert(QStringLiteral("p_base"), *p_base);
    return o;
}

QJsonObject ShootDaySync::listParams(const QUuid &projectId)
{
    return QJsonObject{{QStringLiteral("p_project_id"), foundation::text::uuidText(projectId)}};
}

QJsonObject ShootDaySync::deleteParams(const QUuid &dayId, const QJsonObject &base)
{
    QJsonObject o{{QStringLiteral("p_id"), foundation::text::uuidText(dayId)}};
    if (!base.isEmpty())
        o.insert(QStringLiteral("p_base"), base);
    return o;
}

QList<ShootDaySync::ShootDayRow> ShootDaySync::decodeRows(const QJsonValue &answer)
{
    Listing listing = decodeListing(answer);
    if (!listing.unreadable.isEmpty())
        throw BackendError::decode(listing.unreadable.first().error);
    return std::move(listing.rows);
}

ShootDaySync::Listing ShootDaySync::decodeListing(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("project_shoot_days: the answer is not a list"));
    Listing listing;
    const QJsonArray array = answer.toArray();
    listing.rows.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            listing.rows.append(decodeDayRow(array.at(i), i));
        } catch (const BackendError &e) {
            listing.unreadable.append(model::skippedElement(array.at(i), e.message()));
        }
    }
    return listing;
}

ShootDaySync::Unreadable ShootDaySync::unreadableOf(const QList<model::RowDecodeReport::Skipped> &rows,
                                                    const QUuid &projectId)
{
    Unreadable out;
    for (const model::RowDecodeReport::Skipped &u : rows) {
        if (u.projectId && *u.projectId != projectId)
            continue;
        if (u.id)
            out.ids.insert(*u.id);
        else
            out.all = true;
    }
    return out;
}

void ShootDaySync::reportUnreadable(const cloudsync::SyncContext &ctx, const QList<model::RowDecodeReport::Skipped> &rows)
{
    qsizetype fresh = 0;
    QString firstError;
    for (const model::RowDecodeReport::Skipped &u : rows) {
        const QString key = u.id ? foundation::text::uuidText(*u.id) : u.error;
        if (m_reportedUnreadable.contains(key))
            continue;
        m_reportedUnreadable.insert(key);
        ++fresh;
        if (firstError.isEmpty())
            firstError = u.error;
    }
    if (fresh == 0)
        return;
    cloudsync::logFailure("ShootDaySync.pull", QStringLiteral("unreadable rows kept as they are locally: ") + firstError);
    // Worded again when the language changes while it shows.
    ctx.syncStatus().setLastErrorWording(
        [fresh] { return foundation::Ln("%lld 个拍摄日的数据无法读取，本机保留原样", qint64(fresh)); });
    ctx.syncStatus().setLastErrorAt(QDateTime::currentDateTimeUtc());
}

ShootDaySync::ShootDayRow ShootDaySync::decodeDayRow(const QJsonValue &element, qsizetype i)
{
    if (!element.isObject())
        fail(i, QStringLiteral("not an object"));
    const QJsonObject o = element.toObject();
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
    return r;
}

// ---- the service ------------------------------------------------------------------------------

ShootDaySync &ShootDaySync::instance()
{
    static ShootDaySync *sync = [] {
        auto *s = new ShootDaySync();
        s->flushWhenQuitting();
        return s;
    }();
    return *sync;
}

void ShootDaySync::flushWhenQuitting()
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ShootDaySync::pushScheduledNow, Qt::UniqueConnection);
}

void ShootDaySync::pushScheduledNow()
{
    // Every waiting auto-push goes out now instead of after its delay.
    const QStringList keys = m_autoPushRuns.keys();
    for (const QString &key : keys)
        runAutoPush(key);
}

void ShootDaySync::runAutoPush(const QString &key)
{
    if (foundation::DelayTimer *t = m_autoPushes.take(key)) {
        t->stop();
        t->deleteLater();
    }
    if (const std::function<void()> run = m_autoPushRuns.take(key))
        run();
}

ShootDaySync::ShootDaySync(QObject *parent) : QObject(parent) {}

ShootDaySync::~ShootDaySync() = default;

ShootDay *ShootDaySync::findDay(const store::Store *store, const QUuid &dayId)
{
    if (!store || dayId.isNull())
        return nullptr;
    const QList<ShootDay *> found = store->fetch<ShootDay>(
        [&dayId](const ShootDay *d) { return d->isLive() && d->id() == dayId; }, {}, 1);
    return found.isEmpty() ? nullptr : found.first();
}

Project *ShootDaySync::findProject(const store::Store *store, const QUuid &projectId)
{
    if (!store || projectId.isNull())
        return nullptr;
    const QList<Project *> found = store->fetch<Project>(
        [&projectId](const Project *p) { return p->isLive() && p->remoteId() == projectId; }, {}, 1);
    return found.isEmpty() ? nullptr : found.first();
}

bool ShootDaySync::hasPendingDeletion(const store::Store *store, const QUuid &dayId) const
{
    return store && store->hasPendingDeletion(QString::fromLatin1(pendingDeletionKind), foundation::text::uuidText(dayId));
}

QJsonObject ShootDaySync::deletionBase(const store::Store *store, const QUuid &dayId)
{
    if (!store)
        return {};
    const auto record = store->pendingDeletion(QString::fromLatin1(pendingDeletionKind), foundation::text::uuidText(dayId));
    if (!record || record->payload.isEmpty())
        return {};
    return QJsonDocument::fromJson(record->payload.toUtf8()).object();
}

bool ShootDaySync::isPushing(store::Store *store, const QUuid &dayId) const
{
    return m_pushes.isRunning(tableKey(store, dayId));
}

// ---- pull ------------------------------------------------------------------------------

QCoro::Task<> ShootDaySync::pull(cloudsync::SyncContext ctx, Project *project)
{
    return instance().pullDays(std::move(ctx), project);
}

QCoro::Task<> ShootDaySync::pullDays(cloudsync::SyncContext ctx, Project *projectArg)
{
    QPointer<ShootDaySync> self(this);
    QPointer<Project> project(projectArg);
    if (!project || !project->isLive() || !ctx.store)
        co_return;
    const QUuid projectId = project->remoteId();
    co_await retryPendingDeletions(ctx, projectId);
    if (!self || !project || !project->isLive() || !ctx.store)
        co_return;
    // Days still marked from before (a push that failed, or the application
    // quit before it was answered) go out first: a pull leaves them alone,
    // and nothing else sends them until their call sheet is opened again.
    QList<QUuid> marked;
    for (const ShootDay *day : project->shootDays())
        if (day->isLive() && day->needsSync() && !isPushing(ctx.store, day->id()))
            marked.append(day->id());
    for (const QUuid &id : std::as_const(marked)) {
        QCoro::Task<Outcome> push = pushDay(ctx, id);
        co_await push;
        if (!self || !project || !project->isLive() || !ctx.store)
            co_return;
    }
    Listing read;
    quint64 listing = 0;
    try {
        co_await cloudsync::requireSession(ctx.backend());
        if (!self || !project || !project->isLive())
            co_return;
        listing = ++m_sequence;
        const QJsonValue answer = co_await ctx.backend()->rpc(ctx.procedureName(QStringLiteral("project_shoot_days")),
                                                             listParams(projectId));
        read = decodeListing(answer);
    } catch (...) {
        // Not reported (the network, a refusal, an answer that is no list):
        // the store stays as it was.
        co_return;
    }
    if (!self || !project || !project->isLive() || !ctx.store || !ctx.store->isOpen())
        co_return;
    // A row no client can read (written past the backend's checks) is kept
    // as it is locally and reported once; the other days come in.
    reportUnreadable(ctx, read.unreadable);
    const Unreadable unknown = unreadableOf(read.unreadable, projectId);
    merge(read.rows, project, ctx.store, ctx.now(), listing, &unknown);
    const QList<QUuid> moved = placeReturnedDays(ctx, project);
    (void)ctx.store->save();
    // The new places go up at once, so that every machine numbers the days
    // as this one does.
    for (const QUuid &id : moved) {
        co_await pushDay(ctx, id);
        if (!self || !ctx.store)
            co_return;
    }
    if (!moved.isEmpty())
        (void)ctx.store->save();
    Q_EMIT daysPulled(projectId);
}

QList<QUuid> ShootDaySync::placeReturnedDays(const cloudsync::SyncContext &ctx, Project *project)
{
    QList<QUuid> moved;
    if (m_refusedDeletions.isEmpty() || !project)
        return moved;
    QList<ShootDay *> days = daysInOrder(*project);
    for (ShootDay *back : QList<ShootDay *>(days)) {
        if (!m_refusedDeletions.remove(tableKey(ctx.store, back->id())))
            continue;
        // When this machine deleted the day, the days after it moved up a
        // place, one of them into the day's own. The day goes first among
        // the days of its place, and those after it one place further
        // where they now share one.
        days.removeOne(back);
        qsizetype at = 0;
        while (at < days.size() && days.at(at)->dayOrder() < back->dayOrder())
            ++at;
        days.insert(at, back);
        int previous = back->dayOrder();
        for (qsizetype i = at + 1; i < days.size() && days.at(i)->dayOrder() <= previous; ++i) {
            ShootDay *next = days.at(i);
            previous = previous + 1;
            next->setDayOrder(previous);
            markEdited(ctx, next);
            if (!moved.contains(next->id()))
                moved.append(next->id());
        }
    }
    return moved;
}

void ShootDaySync::merge(const QList<ShootDayRow> &rows, Project *project, store::Store *store, const QDateTime &now,
                         quint64 listing, const Unreadable *unreadable)
{
    if (!project || !store)
        return;
    // Days this listing must not judge: their deletion is pending, or they
    // were pushed after the listing was asked for (it shows an older state).
    const auto untouchable = [&](const QUuid &id) {
        return hasPendingDeletion(store, id) || (listing && m_pushedAt.value(tableKey(store, id)) > listing);
    };
    // The first row of an id decides.
    QHash<QUuid, const ShootDayRow *> byId;
    for (const ShootDayRow &r : rows)
        if (!byId.contains(r.id))
            byId.insert(r.id, &r);

    const QList<ShootDay *> current = project->shootDays();
    for (ShootDay *day : current) {
        // A day whose row could not be read is kept as it is.
        const bool unread = unreadable && (unreadable->all || unreadable->ids.contains(day->id()));
        if (!day->isLive() || day->needsSync() || untouchable(day->id()) || unread)
            continue;
        const ShootDayRow *row = byId.value(day->id());
        if (row && !row->deleted)
            continue;
        store->remove(day);
    }

    for (const ShootDayRow &row : rows) {
        if (row.deleted || untouchable(row.id))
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
        // Compared with the change time of the row this machine last took
        // for the day (updatedAt of a day in step), never with a local clock.
        const QDateTime remoteChange = timestamp(row.updated_at).value_or(now);
        if (!existing) {
            auto *day = new ShootDay(timestamp(row.the_date).value_or(now), row.day_order);
            day->setProject(project);
            store->insert(day);
            applyRow(row, day, store, now);
        } else if (existing->updatedAt() < remoteChange) {
            applyRow(row, existing, store, now);
        } else if (existing->syncBase().isEmpty()) {
            // In step with its row (kept from before bases were kept).
            existing->setSyncBase(baseOfRow(row));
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
    day->setSyncBase(baseOfRow(row));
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

// ---- push ------------------------------------------------------------------------------

QCoro::Task<ShootDaySync::Outcome> ShootDaySync::pushDay(cloudsync::SyncContext ctx, QUuid dayId)
{
    QPointer<ShootDaySync> self(this);
    const QPointer<store::Store> store = ctx.store;
    const QString key = tableKey(ctx.store, dayId);
    const std::function<QCoro::Task<Outcome>()> start = [this, ctx, dayId] { return performPush(ctx, dayId); };
    const bool joined = m_pushes.isRunning(key);
    foundation::SharedResult<Outcome> running = m_pushes.join(key, start);
    Outcome outcome = co_await running;
    // A push already on its way sent the day as it was when it started: an
    // edit made since then (still marked) goes out in a push of its own.
    if (joined && outcome == Outcome::Sent && self) {
        const ShootDay *day = findDay(store, dayId);
        if (day && day->needsSync()) {
            foundation::SharedResult<Outcome> again = m_pushes.join(key, start);
            outcome = co_await again;
        }
    }
    co_return outcome;
}

QCoro::Task<ShootDaySync::Outcome> ShootDaySync::performPush(cloudsync::SyncContext ctx, QUuid dayId)
{
    QPointer<ShootDaySync> self(this);
    const QPointer<store::Store> store = ctx.store;
    if (!findDay(store, dayId) || hasPendingDeletion(store, dayId))
        co_return Outcome::Skipped;
    try {
        co_await cloudsync::requireSession(ctx.backend());
    } catch (...) {
        co_return Outcome::Skipped;
    }
    if (!self)
        co_return Outcome::Skipped;
    ShootDay *day = findDay(store, dayId);
    if (!day || hasPendingDeletion(store, dayId))
        co_return Outcome::Skipped;
    Project *project = day->project();
    if (!project || !project->isLive())
        co_return Outcome::Skipped;
    if (project->needsSync()) {
        // The project's own push comes first; the day stays marked.
        Q_EMIT dayPushed(dayId, Outcome::Failed);
        co_return Outcome::Failed;
    }
    const QUuid projectId = project->remoteId();
    const UpsertParams params = UpsertParams::from(*day, projectId);
    const QDateTime stamp = day->updatedAt();
    std::exception_ptr failure;
    try {
        co_await ctx.backend()->rpc(ctx.procedureName(QStringLiteral("upsert_shoot_day")), params.toJson());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::Failed;
    day = findDay(store, dayId);
    if (!failure) {
        notePushed(store, dayId);
        // The backend holds what was sent (and, in the values left as they
        // were, what others wrote meanwhile, which the next pull brings).
        if (day)
            day->setSyncBase(params.baseOf());
        else if (hasPendingDeletion(store, dayId))
            // Deleted here while this push was on its way: the deletion
            // (which waits for it) goes with what this push sent.
            keepDeletionBase(store, foundation::text::uuidText(dayId), params.baseOf());
        if (day && day->updatedAt() == stamp) {
            day->setNeedsSync(false);
            day->setUpdatedAt(notYetReceived());
        }
        Q_EMIT dayPushed(dayId, Outcome::Sent);
        co_return Outcome::Sent;
    }
    const auto error = cloudsync::backendError(failure);
    if (error && isRefusedByBackend(*error) && !isUnknownProject(*error)) {
        // The backend keeps its version: the day takes it at the next pull.
        // An edit made while the refused push was on its way was not part
        // of it: the day stays marked and that edit goes in a push of its own.
        if (day) {
            if (isDeletedOnBackend(*error)) {
                // Another member deleted the day: the backend refuses every
                // write of it from now on, and the next pull takes it away.
                // It goes at once, so that nothing more is typed into it,
                // and a listing asked before is not to bring it back.
                store->remove(day);
                (void)store->save();
                notePushed(store, dayId);
            } else if (day->updatedAt() == stamp) {
                day->setNeedsSync(false);
                day->setUpdatedAt(notYetReceived());
            }
            reportRefusal(ctx, "ShootDaySync.pushDay", QStringLiteral("拍摄日未能同步：%@"), *error);
        }
        Q_EMIT dayPushed(dayId, Outcome::Refused);
        co_return Outcome::Refused;
    }
    Q_EMIT dayPushed(dayId, Outcome::Failed);
    co_return Outcome::Failed;
}

void ShootDaySync::reportRefusal(const cloudsync::SyncContext &ctx, const char *operation, const QString &prefix,
                                 const BackendError &error)
{
    ctx.syncStatus().setLastErrorWording(
        [prefix, error] { return foundation::Lf(prefix, cloudsync::localizedDescription(error)); });
    ctx.syncStatus().setLastErrorAt(QDateTime::currentDateTimeUtc());
    cloudsync::logFailure(operation, error.description());
}

// ---- delete ------------------------------------------------------------------------------

QCoro::Task<ShootDaySync::Outcome> ShootDaySync::deleteDay(cloudsync::SyncContext ctx, QUuid dayId, QUuid projectId,
                                                           QJsonObject base)
{
    store::Store *store = ctx.store;
    if (store && !hasPendingDeletion(store, dayId)) {
        store::PendingDeletion deletion;
        deletion.kind = QString::fromLatin1(pendingDeletionKind);
        deletion.remoteId = foundation::text::uuidText(dayId);
        deletion.scopeId = foundation::text::uuidText(projectId);
        deletion.requestedAt = QDateTime::currentDateTimeUtc();
        deletion.payload = deletionPayload(base);
        store->addPendingDeletion(deletion);
        (void)store->save();
    }
    const std::function<QCoro::Task<Outcome>()> start = [this, ctx, dayId] { return performDeletion(ctx, dayId); };
    co_return co_await m_deletions.join(tableKey(ctx.store, dayId), start);
}

QCoro::Task<ShootDaySync::Outcome> ShootDaySync::performDeletion(cloudsync::SyncContext ctx, QUuid dayId)
{
    QPointer<ShootDaySync> self(this);
    const QPointer<store::Store> store = ctx.store;
    const QString kind = QString::fromLatin1(pendingDeletionKind);
    const QString id = foundation::text::uuidText(dayId);
    // A push of the day under way could write it again after the deletion:
    // it ends first.
    const QString key = tableKey(store, dayId);
    if (m_pushes.isRunning(key)) {
        const std::function<QCoro::Task<Outcome>()> nothing = []() -> QCoro::Task<Outcome> { co_return Outcome::Skipped; };
        co_await m_pushes.join(key, nothing);
        if (!self)
            co_return Outcome::Failed;
    }
    std::exception_ptr failure;
    try {
        co_await cloudsync::requireSession(ctx.backend());
    } catch (...) {
        co_return Outcome::Skipped;
    }
    if (!self || !store)
        co_return Outcome::Failed;
    // Sent with the day as this machine last knew it: a day another member
    // changed since is kept (the backend refuses its deletion).
    const QJsonObject params = deleteParams(dayId, deletionBase(store, dayId));
    try {
        bool older = false;
        try {
            co_await ctx.backend()->rpc(ctx.procedureName(QStringLiteral("delete_shoot_day")), params);
        } catch (const BackendError &e) {
            if (!params.contains(QStringLiteral("p_base")) || !cloudsync::isMissingProcedure(e))
                throw;
            older = true;
        }
        // A backend that takes no base deletes the day as before.
        if (older && self)
            co_await ctx.backend()->rpc(ctx.procedureName(QStringLiteral("delete_shoot_day")), deleteParams(dayId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::Failed;
    Outcome outcome = Outcome::Sent;
    if (failure) {
        const auto error = cloudsync::backendError(failure);
        if (error && isRefusedByBackend(*error)) {
            // Dropped: the day comes back with the next pull.
            dropDeletion(store, id);
            m_refusedDeletions.insert(tableKey(store, dayId));
            reportRefusal(ctx, "ShootDaySync.deleteDay", QStringLiteral("拍摄日未能删除：%@"), *error);
            outcome = Outcome::Refused;
        } else {
            if (store)
                store->notePendingDeletionAttempt(kind, id, cloudsync::describeFailure(failure).description);
            outcome = Outcome::Failed;
        }
    } else if (store) {
        dropDeletion(store, id);
        // A listing asked before the backend took the deletion may still
        // list the day: it is not brought back by it.
        notePushed(store, dayId);
    }
    if (store)
        (void)store->save();
    Q_EMIT dayDeleted(dayId, outcome);
    co_return outcome;
}

QCoro::Task<> ShootDaySync::retryPendingDeletions(cloudsync::SyncContext ctx, QUuid projectId)
{
    QPointer<ShootDaySync> self(this);
    if (!ctx.store)
        co_return;
    const QString scope = foundation::text::uuidText(projectId);
    QList<QUuid> ids;
    for (const store::PendingDeletion &d : ctx.store->pendingDeletions(QString::fromLatin1(pendingDeletionKind))) {
        if (!foundation::text::sameId(d.scopeId, scope))
            continue;
        if (const auto id = foundation::text::parseUuid(d.remoteId))
            ids.append(*id);
    }
    for (const QUuid &id : std::as_const(ids)) {
        if (!self || !ctx.store)
            co_return;
        const QString key = tableKey(ctx.store, id);
        if (m_deletions.isRunning(key))
            continue;
        const std::function<QCoro::Task<Outcome>()> start = [this, ctx, id] { return performDeletion(ctx, id); };
        if (co_await m_deletions.join(key, start) == Outcome::Skipped)
            co_return; // nobody signed in: the others would not go either
    }
}

// ---- the call sheet's commit road -----------------------------------------------------------

void ShootDaySync::markEdited(cloudsync::SyncContext ctx, ShootDay *day)
{
    if (!day || !day->isLive())
        return;
    day->setUpdatedAt(ctx.now());
    day->setNeedsSync(true);
    // Written at once: a crash or a quit before the push keeps the edit,
    // and the next push of what waited sends it.
    if (ctx.store) {
        if (const auto err = ctx.store->save()) {
            ctx.syncStatus().setLastErrorWording(
                [message = err->message] { return foundation::Lf("未能保存本机更改，请重试：%@", message); });
            ctx.syncStatus().setLastErrorAt(QDateTime::currentDateTimeUtc());
            cloudsync::logFailure("ShootDaySync.markEdited", err->message);
        }
    }
    if (Project *project = day->project())
        scheduleAutoPush(std::move(ctx), project->remoteId());
}

void ShootDaySync::scheduleAutoPush(cloudsync::SyncContext ctx, QUuid projectId)
{
    const QString key = tableKey(ctx.store, projectId);
    foundation::DelayTimer *timer = m_autoPushes.value(key);
    if (!timer) {
        timer = new foundation::DelayTimer(this);
        m_autoPushes.insert(key, timer);
    }
    timer->disconnect();
    m_autoPushRuns.insert(key, [this, ctx, projectId] { pushPendingDays(ctx, projectId); });
    connect(timer, &foundation::DelayTimer::timeout, this, [this, key] { runAutoPush(key); });
    timer->start(m_autoPushDelay);
}

bool ShootDaySync::hasScheduledPush(store::Store *store, const QUuid &projectId) const
{
    const foundation::DelayTimer *timer = m_autoPushes.value(tableKey(store, projectId));
    return timer && timer->isActive();
}

std::chrono::milliseconds ShootDaySync::scheduledPushRemaining(store::Store *store, const QUuid &projectId) const
{
    const foundation::DelayTimer *timer = m_autoPushes.value(tableKey(store, projectId));
    return std::chrono::milliseconds(timer && timer->isActive() ? timer->remainingTime() : 0);
}

void ShootDaySync::notePushed(const store::Store *store, const QUuid &dayId)
{
    m_pushedAt.insert(tableKey(store, dayId), ++m_sequence);
}

QCoro::Task<> ShootDaySync::pushPendingDays(cloudsync::SyncContext ctx, QUuid projectId)
{
    QPointer<ShootDaySync> self(this);
    Project *project = findProject(ctx.store, projectId);
    if (!project)
        co_return;
    QList<QUuid> marked;
    for (const ShootDay *day : project->shootDays())
        if (day->isLive() && day->needsSync())
            marked.append(day->id());
    for (const QUuid &id : std::as_const(marked)) {
        if (!self || !ctx.store)
            co_return;
        co_await pushDay(ctx, id);
    }
    if (self && ctx.store && !marked.isEmpty())
        (void)ctx.store->save();
}

QCoro::Task<> ShootDaySync::pushDayNow(cloudsync::SyncContext ctx, QUuid dayId)
{
    QPointer<ShootDaySync> self(this);
    co_await pushDay(ctx, dayId);
    if (self && ctx.store)
        (void)ctx.store->save();
}

QCoro::Task<> ShootDaySync::deleteRemotely(cloudsync::SyncContext ctx, QUuid dayId, QUuid projectId, QJsonObject base)
{
    QPointer<ShootDaySync> self(this);
    const Outcome outcome = co_await deleteDay(ctx, dayId, projectId, std::move(base));
    if (!self)
        co_return;
    co_await pushPendingDays(ctx, projectId);
    if (!self || outcome != Outcome::Refused)
        co_return;
    // The backend keeps the day (another member changed it meanwhile, or
    // this user may not delete it): it comes back here now.
    if (Project *project = findProject(ctx.store, projectId))
        co_await pullDays(ctx, project);
}

} // namespace shootdays

#include "moc_ShootDaySync.cpp"
