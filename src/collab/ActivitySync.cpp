/*
 * Turns the backend's "activity_events" rows into feed entries and holds one list of entries per
 * project in memory. A fetch reads the rows, then the profiles of the persons they name, and
 * builds one entry per row from both. A failed row query yields no list at all, while a failed
 * profile query costs names and pictures but not the entries. Each built entry carries the source
 * of its texts, so a change of language rebuilds them without another fetch. The fetch does not
 * touch the cache; storing a result there is up to the caller.
 */
#include "collab/ActivitySync.h"

#include "backend/client/BackendClient.h"
#include "collab/Logging.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"

#include <QJsonArray>
#include <QSet>
#include <cmath>
#include <limits>

using namespace foundation;

namespace collab {

// The deletion class is spelled "delete" although its enumerator is `del`. The switch has no
// default, so a compiler can warn when a new class lacks a text; the empty string after it covers
// values outside the enumeration.
QString actTypeRawValue(ActType type)
{
    switch (type) {
    case ActType::edit: return QStringLiteral("edit");
    case ActType::add: return QStringLiteral("add");
    case ActType::del: return QStringLiteral("delete");
    case ActType::comment: return QStringLiteral("comment");
    case ActType::status: return QStringLiteral("status");
    case ActType::member: return QStringLiteral("member");
    case ActType::create: return QStringLiteral("create");
    }
    return {};
}

// Joins the pieces without separators, since the texts bring their own spaces. A status piece has
// an empty `text`, so its label is asked for here, at the moment of the call.
QString ActItem::sentenceText() const
{
    QString out;
    for (const ActSeg &s : segs) {
        switch (s.kind) {
        case ActSeg::Kind::val: out += quotedValue(s.text); break;
        case ActSeg::Kind::status: out += s.status.label(); break;
        default: out += s.text; break;
        }
    }
    return out;
}

namespace {

std::optional<QUuid> uuidValue(const QJsonValue &v)
{
    return v.isString() ? text::parseUuid(v.toString()) : std::nullopt;
}

// Unlike metadataText, an empty or blank string counts as present here; callers trim where blank
// must mean none.
std::optional<QString> optionalString(const QJsonValue &v)
{
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The form of every key in the name and avatar tables. Ids that come as text (members, owner) are
// lowered before use, or their lookups would miss.
QString idKey(const QUuid &id)
{
    return text::uuidLower(id);
}

} // namespace

// ---- decoding -----------------------------------------------------------------

std::optional<QList<ActivitySync::EventRow>> ActivitySync::decodeRows(const QJsonValue &answer, int *skipped)
{
    // None (not a list) differs from an empty list (a project without events): fetchItems passes
    // the first on as a failure.
    if (!answer.isArray())
        return std::nullopt;
    QList<EventRow> out;
    int left = 0;
    for (const QJsonValue &v : answer.toArray()) {
        const QJsonObject o = v.toObject();
        const auto id = uuidValue(o.value(QLatin1String("id")));
        const QJsonValue kind = o.value(QLatin1String("kind"));
        const QJsonValue entityType = o.value(QLatin1String("entity_type"));
        const QJsonValue summary = o.value(QLatin1String("summary"));
        const QJsonValue actor = o.value(QLatin1String("actor_id"));
        const QJsonValue entity = o.value(QLatin1String("entity_id"));
        // An event may lack an actor or an entity, so null or a missing key is accepted. A value
        // that is there but is no UUID, such as the number 5, drops the whole row.
        const bool actorOk = actor.isNull() || actor.isUndefined() || uuidValue(actor);
        const bool entityOk = entity.isNull() || entity.isUndefined() || uuidValue(entity);
        if (!v.isObject() || !id || !kind.isString() || !entityType.isString() || !summary.isString() || !actorOk
            || !entityOk) {
            ++left;
            continue;
        }
        EventRow row;
        row.id = *id;
        row.actor_id = uuidValue(actor);
        row.kind = kind.toString();
        row.entity_type = entityType.toString();
        row.entity_id = uuidValue(entity);
        row.summary = summary.toString();
        // Metadata of another type becomes an empty object, so the row stays and merely offers
        // nothing to revert.
        row.metadata = o.value(QLatin1String("metadata")).toObject();
        // A row without a time is kept; buildItem then dates it with the moment of the fetch.
        row.created_at = optionalString(o.value(QLatin1String("created_at")));
        out.append(row);
    }
    if (left > 0)
        qCInfo(lcCollab) << "ActivitySync.fetch: left out" << left << "unreadable rows";
    // Written for every array answer, 0 included; after an answer that is no array it keeps the
    // caller's value.
    if (skipped)
        *skipped = left;
    return out;
}

// An answer that is no array gives an empty list, with the same effect as a failed profile query:
// names then come from the project's members.
QList<ActivitySync::Profile> ActivitySync::decodeProfiles(const QJsonValue &answer)
{
    QList<Profile> out;
    for (const QJsonValue &v : answer.toArray()) {
        const QJsonObject o = v.toObject();
        const auto id = uuidValue(o.value(QLatin1String("id")));
        if (!id)
            continue;
        out.append({*id, optionalString(o.value(QLatin1String("display_name"))),
                    optionalString(o.value(QLatin1String("email"))),
                    optionalString(o.value(QLatin1String("avatar_path")))});
    }
    return out;
}

// ---- fetch ------------------------------------------------------------------------

QHash<QString, QString> ActivitySync::actorNames(const QList<Profile> &profiles, const model::Project *project)
{
    // Names are tried in this order: profile display name, profile e-mail, member's display name,
    // the word for the owner. A profile with the display name "  " and an e-mail is thus named by
    // the e-mail.
    QHash<QString, QString> names;
    for (const Profile &p : profiles) {
        const QString key = idKey(p.id);
        QString name = text::trimWhitespaceAndNewlines(p.display_name.value_or(QString()));
        if (name.isEmpty())
            name = text::trimWhitespaceAndNewlines(p.email.value_or(QString()));
        // Removing matters when an id occurs twice: the last profile decides, and one without any
        // name leaves the key free for the member list below.
        if (name.isEmpty())
            names.remove(key);
        else
            names.insert(key, name);
    }
    if (!project)
        return names;
    for (const model::Membership *m : project->members()) {
        if (!m)
            continue;
        const QString key = m->userId().toLower();
        if (!names.contains(key))
            names.insert(key, m->displayName());
    }
    // This word depends on the language. buildItem recognises it and does not store it as a name,
    // so that retranslate can pick the word anew.
    if (project->ownerId()) {
        const QString key = project->ownerId()->toLower();
        if (!names.contains(key))
            names.insert(key, L("创建者"));
    }
    return names;
}

QCoro::Task<std::optional<QList<ActItem>>> ActivitySync::fetchItems(model::Project *target, int limit,
                                                                    backend::client::BackendClient *client)
{
    // The project can be deleted while a query is awaited. The guarded pointer turns null then,
    // and it is tested again after each wait before the project is used.
    QPointer<model::Project> project(target);
    using backend::client::BackendClient;
    if (!project)
        co_return std::nullopt;
    // This raw pointer is used again after the first wait, so a client passed in has to outlive
    // the task.
    BackendClient *api = client ? client : BackendClient::instance();
    const QUuid projectId = project->remoteId();
    std::optional<QList<EventRow>> rows;
    try {
        auto query = api->from(QStringLiteral("activity_events"));
        query.select(QStringLiteral("id,actor_id,kind,entity_type,entity_id,summary,metadata,created_at"))
            .eq(QStringLiteral("project_id"), text::uuidText(projectId))
            .order(QStringLiteral("created_at"), false, false)
            .limit(limit);
        rows = decodeRows(co_await query.execute());
    } catch (const std::exception &e) {
        qCInfo(lcCollab) << "ActivitySync.fetch error:" << e.what();
        co_return std::nullopt;
    }
    if (!rows || !project)
        co_return std::nullopt;

    // Each person is asked for once, in order of first appearance. personOf chooses whom, as in
    // buildItem, so that the profiles fetched are those the entries look up.
    QList<QUuid> actors;
    QSet<QUuid> seen;
    for (const EventRow &r : std::as_const(*rows)) {
        const auto person = personOf(r);
        if (person && !seen.contains(*person)) {
            seen.insert(*person);
            actors.append(*person);
        }
    }
    QList<Profile> profiles;
    if (!actors.isEmpty()) {
        try {
            QVariantList ids;
            for (const QUuid &a : std::as_const(actors))
                ids.append(text::uuidText(a));
            auto query = api->from(QStringLiteral("profiles"));
            query.select(QStringLiteral("id,display_name,email,avatar_path")).in(QStringLiteral("id"), ids);
            profiles = decodeProfiles(co_await query.execute());
        } catch (const std::exception &e) {
            // Not a failure of the fetch: `profiles` stays empty, the entries get their names from
            // the members and owner, and no avatar path is set.
            qCInfo(lcCollab) << "ActivitySync.profiles error:" << e.what();
        }
    }
    if (!project)
        co_return std::nullopt;

    const QHash<QString, QString> names = actorNames(profiles, project);
    QHash<QString, QString> avatars;
    for (const Profile &p : std::as_const(profiles)) {
        const QString path = text::trimWhitespaceAndNewlines(p.avatar_path.value_or(QString()));
        if (!path.isEmpty())
            avatars.insert(idKey(p.id), path);
    }
    // One moment for the whole list, so that the relative times of its entries agree with each
    // other.
    const QDateTime now = QDateTime::currentDateTime();
    QList<ActItem> items;
    items.reserve(rows->size());
    for (const EventRow &r : std::as_const(*rows)) {
        ActItem item = buildItem(r, project, names, now);
        if (const auto person = personOf(r)) {
            const auto it = avatars.constFind(idKey(*person));
            if (it != avatars.constEnd())
                item.avatarPath = *it;
        }
        items.append(item);
    }
    co_return items;
}

// ---- one item ------------------------------------------------------------------------

std::optional<QUuid> ActivitySync::personOf(const EventRow &row)
{
    // An added member's entry is about the person added, not the one who added them: "user_id" of
    // the metadata first, then the entity, and the actor when both are missing.
    if (row.kind == QLatin1String("member.added")) {
        if (const auto member = uuidValue(row.metadata.value(QLatin1String("user_id"))))
            return member;
        if (row.entity_id)
            return row.entity_id;
    }
    return row.actor_id;
}

ActItem ActivitySync::buildItem(const EventRow &row, const model::Project *project,
                                const QHash<QString, QString> &names, const QDateTime &now)
{
    ActItem item;
    item.id = row.id;
    const auto date = parseServerTimestamp(row.created_at);
    // A missing or unreadable time becomes `now`, so the entry has a valid date for its day group
    // and relative time.
    item.date = date ? date->toLocalTime() : now;
    const std::optional<QUuid> person = personOf(row);
    const QString key = person ? idKey(*person) : QString();
    const auto nameIt = names.constFind(key);
    ActSource source;
    source.kind = row.kind;
    source.metadata = row.metadata;
    source.summary = row.summary;
    source.projectName = project ? foundation::text::oneLine(project->name()) : QString();
    // The owner known by no name is named by the language's word for it.
    source.ownerActor = person && project && project->ownerId() && key == project->ownerId()->toLower();
    // The owner's word is compared in the current language, so `names` must have been made in that
    // same language; fetchItems makes it and calls here with no wait in between.
    if (nameIt != names.constEnd() && !(source.ownerActor && *nameIt == L("创建者")))
        source.actorName = *nameIt;
    const QString actor = source.actorName ? *source.actorName : source.ownerActor ? L("创建者") : L("成员");
    item.actorInitial = text::graphemePrefix(actor, 1);
    // retranslate leaves this key alone, so an entry's colours stay the same when the shown word
    // for an unknown actor changes.
    item.avatarKey = person ? text::uuidText(*person) : actor;
    item.segs.append(ActSeg::bold(actor));

    const QString &kind = row.kind;
    // Set by prefix, so a "shot." kind without a branch of its own below still tells which shot it
    // concerns, though it counts as a plain edit.
    if (kind.startsWith(QLatin1String("shot.")))
        item.shotID = row.entity_id;
    if (kind == QLatin1String("project.created")) {
        item.type = ActType::create;
    } else if (kind == QLatin1String("project.updated")) {
        item.type = ActType::edit;
    } else if (kind == QLatin1String("shot.created")) {
        item.type = ActType::add;
    } else if (kind == QLatin1String("shot.deleted")) {
        item.type = ActType::del;
        // The restore is addressed by the event's id, the shot by its own; the latter is none when
        // the row names no entity.
        item.restoreEventID = row.id;
        item.restoreShotID = row.entity_id;
    } else if (kind == QLatin1String("shot.status_updated")) {
        item.type = ActType::status;
    } else if (kind == QLatin1String("shot.commented")) {
        item.type = ActType::comment;
        item.comment = metadataText(row.metadata.value(QLatin1String("comment")));
    } else if (kind == QLatin1String("shot.updated")) {
        item.type = ActType::edit;
        // Of all kinds, this one alone fills the revert fields; a status event has its own kind
        // and offers no revert.
        item.revertEntityID = row.entity_id;
        item.revertChanges = revertChanges(row.metadata);
        item.revertImages = imageChange(row.metadata);
    } else if (kind.startsWith(QLatin1String("member."))) {
        item.type = ActType::member;
    } else {
        item.type = ActType::edit;
    }
    item.segs += sentence(kind, row.metadata, row.summary, source.projectName);
    item.timeText = relativeTime(item.date, now);
    item.source = source;
    return item;
}

// Renews initials, sentence and relative time in place; ids, dates and revert values stay. An
// entry without a source is skipped whole, its relative time included.
void ActivitySync::retranslate(QList<ActItem> &items, const QDateTime &now)
{
    for (ActItem &item : items) {
        if (!item.source)
            continue;
        const ActSource &s = *item.source;
        const QString actor = s.actorName ? *s.actorName : s.ownerActor ? L("创建者") : L("成员");
        item.actorInitial = text::graphemePrefix(actor, 1);
        // Assigned, not appended: the old sentence has to go before the new one is added.
        item.segs = {ActSeg::bold(actor)};
        item.segs += sentence(s.kind, s.metadata, s.summary, s.projectName);
        item.timeText = relativeTime(item.date, now);
    }
}

// ---- metadata ------------------------------------------------------------------------

QString ActivitySync::shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Below this bound a double holds whole numbers exactly, so the integer form loses nothing:
    // 3.0 gives "3", and negative zero gives "0".
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return QString::number(qint64(value));
    // Fixed notation with no more digits than are needed to read the same value back: 0.1 stays
    // "0.1", without an exponent.
    QString s = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

std::optional<QString> ActivitySync::metadataText(const QJsonValue &value)
{
    // None stands for "nothing to show": null, arrays, objects, a missing key and blank strings
    // all end there.
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers beyond the 64-bit range are no count or id anyone
        // typed; they show as a dash instead of a wrapped integer.
        if (std::trunc(d) == d && !(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            return QStringLiteral("—");
        // The range test has to come first, since converting a double outside the 64-bit range is
        // undefined. 24.0 gives "24", while 2.5 goes on to shortestDecimal.
        if (std::trunc(d) == d)
            return QString::number(qint64(d));
        return shortestDecimal(d);
    }
    case QJsonValue::String: {
        const QString t = text::trimWhitespaceAndNewlines(value.toString());
        if (t.isEmpty())
            return std::nullopt;
        return t;
    }
    default:
        return std::nullopt;
    }
}

QList<ActRevert> ActivitySync::revertChanges(const QJsonObject &metadata)
{
    QList<ActRevert> out;
    const QJsonValue changes = metadata.value(QLatin1String("changes"));
    // An empty result means no field to write back; the entry is then revertable only if
    // imageChange finds something.
    if (!changes.isArray())
        return out;
    for (const QJsonValue &v : changes.toArray()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty())
            continue;
        const auto field = metadataText(o.value(QLatin1String("field")));
        if (!field)
            continue;
        // These fields are not offered for a revert. An edit that changed nothing but the order
        // therefore shows no "撤销", unless it carries image lists.
        if (*field == QLatin1String("shot_number") || *field == QLatin1String("order")
            || *field == QLatin1String("ref_image_path"))
            continue;
        if (*field == QLatin1String("tags")) {
            QStringList list;
            const QJsonValue from = o.value(QLatin1String("from"));
            if (from.isArray()) {
                // Tags are trimmed and blank ones dropped: [" a ", "", 3] becomes "a" and "3". A
                // missing or non-array old value leaves the list present but empty, which stands
                // for no tags.
                for (const QJsonValue &t : from.toArray())
                    if (const auto s = metadataText(t))
                        list.append(*s);
            }
            out.append({*field, std::nullopt, list});
        } else {
            // The old value as it was, not as the feed shows it: a text
            // keeps its spaces and line breaks at either end (trimmed, the
            // revert wrote another text, and one that differed only there
            // could not be reverted at all). An empty text is none.
            const QJsonValue from = o.value(QLatin1String("from"));
            // metadataText serves numbers and booleans; a non-empty string then replaces its
            // trimmed form. So 2.5 gives "2.5", " night " keeps both spaces, "  " stays two
            // spaces, and "" or null gives none.
            std::optional<QString> old = metadataText(from);
            if (from.isString() && !from.toString().isEmpty())
                old = from.toString();
            out.append({*field, old, std::nullopt});
        }
    }
    return out;
}

std::optional<model::ReferenceImageHistory::Change> ActivitySync::imageChange(const QJsonObject &metadata)
{
    const QJsonObject o = metadata.value(QLatin1String("ref_images")).toObject();
    const QJsonValue from = o.value(QLatin1String("from"));
    const QJsonValue to = o.value(QLatin1String("to"));
    // Both sides must be arrays, but either may be empty: from [] to ["a"] is a change, and its
    // presence alone makes the entry revertable.
    if (o.isEmpty() || !from.isArray() || !to.isArray())
        return std::nullopt;
    model::ReferenceImageHistory::Change change;
    for (const QJsonValue &v : from.toArray())
        if (const auto s = metadataText(v))
            change.from.append(*s);
    for (const QJsonValue &v : to.toArray())
        if (const auto s = metadataText(v))
            change.to.append(*s);
    return change;
}

// ---- cache ------------------------------------------------------------------------

namespace {
// Built on first use and kept until the program ends. The table has no lock, so its users must
// share one thread.
QHash<QUuid, QList<ActItem>> &activityItemCache()
{
    static QHash<QUuid, QList<ActItem>> cache;
    return cache;
}
} // namespace

std::optional<QList<ActItem>> ActivityCache::get(const QUuid &projectId)
{
    // None means nothing was stored for the project; a stored empty list comes back as an empty
    // list. The caller gets its own copy, and changing it does not alter the cache.
    const auto it = activityItemCache().constFind(projectId);
    if (it == activityItemCache().constEnd())
        return std::nullopt;
    return *it;
}

// Replaces the project's whole list; entries are not merged with those stored before.
void ActivityCache::put(const QUuid &projectId, const QList<ActItem> &items)
{
    activityItemCache().insert(projectId, items);
}

// Forgets the lists of all projects, so the next get for any of them returns none until put is
// called again.
void ActivityCache::clear()
{
    activityItemCache().clear();
}

} // namespace collab
