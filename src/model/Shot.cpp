/*
 * Holds the stored values of one shot and tracks which of them moved away from what the backend
 * knows. Setters of synced fields go through editSynced(), which lets willEdit() keep the current
 * values as the sync base, then writes the member, then stamps the time of the edit in
 * m_fieldEdits. syncedValues() renders the members as JSON under the backend's field names, and
 * differingFields() compares two such objects, custom values by column id. While a RemoteWrites
 * object lives, the same setters write without keeping a base or stamping. Custom values live as
 * JSON text that is parsed on each read.
 */
#include "model/Shot.h"

#include "model/JsonString.h"
#include "model/Logging.h"

#include "model/ModelCodec.h"
#include "model/Project.h"
#include "model/ShotCustomFieldsText.h"
#include "model/ProjectCustomColumn.h"
#include "model/ShotTake.h"
#include "foundation/Text.h"
#include "store/StoreCodec.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <QSqlQuery>

#include <algorithm>

using namespace store;
using namespace foundation;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

// Fills the members directly instead of through the setters, so building a shot keeps no sync base
// and stamps no edit time. Without a remoteId a fresh one is made, and an invalid updatedAt
// becomes the current UTC time.
Shot::Shot(const Values &v)
    : m_remoteId(v.remoteId ? *v.remoteId : QUuid::createUuid())
    , m_order(v.order)
    , m_shotNumber(v.shotNumber)
    , m_size(v.size)
    , m_movement(v.movement)
    , m_focalLength(v.focalLength)
    , m_shootingTime(v.shootingTime)
    , m_shootingScene(v.shootingScene)
    , m_content(v.content)
    , m_dialogue(v.dialogue)
    , m_durationSec(v.durationSec)
    , m_note(v.note)
    , m_takeNote(v.takeNote)
    , m_tags(v.tags)
    , m_customFieldsJSON(v.customFieldsJSON)
    , m_status(v.status)
    , m_statusUpdatedBy(v.statusUpdatedBy)
    , m_updatedAt(v.updatedAt.isValid() ? v.updatedAt : QDateTime::currentDateTimeUtc())
    , m_needsSync(v.needsSync)
{
    // The list wins over the single path, and the single path then follows the first entry of the
    // list: paths "a", "b" with the single path "c" end as the list "a", "b" and the path "a".
    if (!v.refImagePaths.isEmpty())
        m_refImagePaths = v.refImagePaths;
    else if (v.refImagePath)
        m_refImagePaths = QStringList{*v.refImagePath};
    if (!m_refImagePaths.isEmpty())
        m_refImagePath = m_refImagePaths.first();
}

PersistentModel *Shot::createForLoad()
{
    return new Shot(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
Shot::~Shot()
{
    if (m_project)
        m_project->m_shots.removeOne(this);
    // Takes that outlive the shot are left with a null parent instead of a dangling pointer. They
    // are not deleted here.
    for (ShotTake *child : std::as_const(m_takes))
        child->m_shot = nullptr;
}

const StoreEntity &Shot::staticEntity()
{
    // Order matters: loadColumns() reads the column at position n of this list from query value n
    // + 1. The parent link is at position 24 with further columns after it, so a column inserted
    // in the middle would shift every later read.
    static const StoreEntity entity{
        "Shot",
        "shots",
        {
            {"remoteID", "TEXT"},
            {"order", "INTEGER"},
            {"shotNumber", "TEXT"},
            {"size", "TEXT"},
            {"movement", "TEXT"},
            {"focalLength", "TEXT"},
            {"shootingTime", "TEXT"},
            {"shootingScene", "TEXT"},
            {"content", "TEXT"},
            {"dialogue", "TEXT"},
            {"durationSec", "REAL"},
            {"note", "TEXT"},
            {"takeNote", "TEXT"},
            {"tags", "TEXT"},
            {"customFieldsJSON", "TEXT"},
            {"refImagePath", "TEXT"},
            {"refImagePaths", "TEXT"},
            {"status", "TEXT"},
            {"statusUpdatedBy", "TEXT"},
            {"updatedAt", "INTEGER"},
            {"needsSync", "INTEGER"},
            {"pendingStatusValue", "TEXT"},
            {"pendingStatusToken", "TEXT"},
            {"pendingStatusOwnerID", "TEXT"},
            {"project", "INTEGER"},
            {"customFieldsAside", "TEXT"},
            {"syncBase", "TEXT"},
            {"fieldEdits", "TEXT"},
        },
        ProjectColumn,
        &Project::staticEntity(),
        &Shot::createForLoad,
        RemoteIdColumn,
        OrderColumn,
    };
    return entity;
}

namespace {

// The synced field a stored column holds (custom values aside), else empty.
QString syncedFieldOfColumn(int column)
{
    switch (column) {
    case Shot::OrderColumn: return QStringLiteral("order");
    case Shot::ShotNumberColumn: return QStringLiteral("shot_number");
    case Shot::SizeColumn: return QStringLiteral("size");
    case Shot::MovementColumn: return QStringLiteral("movement");
    case Shot::FocalLengthColumn: return QStringLiteral("focal_length");
    case Shot::ShootingTimeColumn: return QStringLiteral("shooting_time");
    case Shot::ShootingSceneColumn: return QStringLiteral("shooting_scene");
    case Shot::ContentColumn: return QStringLiteral("content");
    case Shot::DialogueColumn: return QStringLiteral("dialogue");
    case Shot::DurationSecColumn: return QStringLiteral("duration_sec");
    case Shot::NoteColumn: return QStringLiteral("note");
    case Shot::TakeNoteColumn: return QStringLiteral("take_note");
    case Shot::TagsColumn: return QStringLiteral("tags");
    // Both image columns stand for one synced field, because syncedValues() folds the single path
    // into the list.
    case Shot::RefImagePathColumn:
    case Shot::RefImagePathsColumn: return QStringLiteral("ref_image_paths");
    case Shot::StatusColumn: return QStringLiteral("status");
    // The custom values column ends here as well; editSynced() handles it before it asks for a
    // name.
    default: return {};
    }
}

// Whether the setters are writing backend values (RemoteWrites).
bool writingRemoteValues();

} // namespace

// Common path of the setters for synced fields. The order is fixed: base first, then the member,
// then the bookkeeping. If a shot in step has order 3 and gets 5, the base holds 3, the member 5,
// and changedFields() reports "order".
template <typename T, typename U>
void Shot::editSynced(T &member, const U &value, int column, void (Shot::*changed)())
{
    // An equal value is no edit: it must neither create a base nor refresh the edit time, or an
    // untouched field would look newly edited.
    if (member == value) {
        assignAndNotify(member, value, column, changed);
        return;
    }
    // Has to run before the member changes, since the base is a snapshot of the members as they
    // are now.
    willEdit();
    // Just the edits made on this device to a shot in a store get a time; backend values and
    // detached shots are written without one.
    const bool own = !writingRemoteValues() && isLive();
    // One column holds all custom values, so the object is compared before and after the write.
    // Changing the value of column "x" stamps "custom:x" and leaves the other ids alone.
    if (own && column == CustomFieldsJSONColumn) {
        // The custom values that change, by column id.
        const QJsonObject before = syncedValues();
        assignAndNotify(member, value, column, changed);
        stampEdits(differingFields(syncedValues(), before));
        return;
    }
    const QString field = syncedFieldOfColumn(column);
    // Without a base, what the user takes off a list is kept (removedEntries()).
    const bool list = own && m_syncBase.isEmpty()
        && (field == QLatin1String("tags") || field == QLatin1String("ref_image_paths"));
    // Taken before the write, while the old entries are still there. As willEdit() has run by now,
    // an empty base means that the shot was already waiting for a push without one.
    const QJsonArray before = list ? fieldValue(syncedValues(), field).toArray() : QJsonArray();
    assignAndNotify(member, value, column, changed);
    if (own)
        stampEdits({field});
    // Reads the list again through syncedValues() rather than from the value passed in, because
    // for images the outcome depends on both path members.
    if (list)
        noteRemovals(field, before, fieldValue(syncedValues(), field).toArray());
}

void Shot::setRemoteId(const QUuid &value)
{
    assignAndNotify(m_remoteId, value, RemoteIdColumn, &Shot::remoteIdChanged);
}

void Shot::setOrder(int value)
{
    editSynced(m_order, value, OrderColumn, &Shot::orderChanged);
}

void Shot::setShotNumber(const QString &value)
{
    editSynced(m_shotNumber, value, ShotNumberColumn, &Shot::shotNumberChanged);
}

void Shot::setSize(const QString &value)
{
    editSynced(m_size, value, SizeColumn, &Shot::sizeChanged);
}

void Shot::setMovement(const QString &value)
{
    editSynced(m_movement, value, MovementColumn, &Shot::movementChanged);
}

void Shot::setFocalLength(const std::optional<QString> &value)
{
    editSynced(m_focalLength, value, FocalLengthColumn, &Shot::focalLengthChanged);
}

void Shot::setShootingTime(const std::optional<QString> &value)
{
    editSynced(m_shootingTime, value, ShootingTimeColumn, &Shot::shootingTimeChanged);
}

void Shot::setShootingScene(const std::optional<QString> &value)
{
    editSynced(m_shootingScene, value, ShootingSceneColumn, &Shot::shootingSceneChanged);
}

void Shot::setContent(const QString &value)
{
    editSynced(m_content, value, ContentColumn, &Shot::contentChanged);
}

void Shot::setDialogue(const std::optional<QString> &value)
{
    editSynced(m_dialogue, value, DialogueColumn, &Shot::dialogueChanged);
}

void Shot::setDurationSec(std::optional<double> value)
{
    editSynced(m_durationSec, value, DurationSecColumn, &Shot::durationSecChanged);
}

void Shot::setNote(const std::optional<QString> &value)
{
    editSynced(m_note, value, NoteColumn, &Shot::noteChanged);
}

void Shot::setTakeNote(const std::optional<QString> &value)
{
    editSynced(m_takeNote, value, TakeNoteColumn, &Shot::takeNoteChanged);
}

void Shot::setTags(const QStringList &value)
{
    editSynced(m_tags, value, TagsColumn, &Shot::tagsChanged);
}

void Shot::setCustomFieldsJSON(const QString &value)
{
    editSynced(m_customFieldsJSON, value, CustomFieldsJSONColumn, &Shot::customFieldsJSONChanged);
}

// Stays on this device: the set-aside text is not among the synced fields, so it needs neither a
// base nor an edit time.
void Shot::setCustomFieldsAside(const QString &value)
{
    assignAndNotify(m_customFieldsAside, value, CustomFieldsAsideColumn, &Shot::customFieldsAsideChanged);
}

// Writes the single path alone. Use setReferenceImagePaths() to move the path and the list
// together.
void Shot::setRefImagePath(const std::optional<QString> &value)
{
    editSynced(m_refImagePath, value, RefImagePathColumn, &Shot::refImagePathChanged);
}

void Shot::setRefImagePaths(const QStringList &value)
{
    editSynced(m_refImagePaths, value, RefImagePathsColumn, &Shot::refImagePathsChanged);
}

void Shot::setStatus(ShotStatus value)
{
    editSynced(m_status, value, StatusColumn, &Shot::statusChanged);
}

// Written without a base or an edit time, as are updatedAt and the pending status values, since
// syncedFieldNames() lists none of them.
void Shot::setStatusUpdatedBy(const std::optional<QString> &value)
{
    assignAndNotify(m_statusUpdatedBy, value, StatusUpdatedByColumn, &Shot::statusUpdatedByChanged);
}

void Shot::setUpdatedAt(const QDateTime &value)
{
    assignAndNotify(m_updatedAt, value, UpdatedAtColumn, &Shot::updatedAtChanged);
}

void Shot::setNeedsSync(bool value)
{
    // A shot in step that is marked changed without a field having moved
    // (an edit's commit after its push) keeps the values it holds as its
    // base: its push then sends what changes from here on, never the whole
    // row with fields this device has not received yet.
    if (value)
        willEdit();
    // Must follow willEdit(), which returns without keeping a base once m_needsSync is true.
    assignAndNotify(m_needsSync, value, NeedsSyncColumn, &Shot::needsSyncChanged);
}

void Shot::setPendingStatusValue(const std::optional<QString> &value)
{
    assignAndNotify(m_pendingStatusValue, value, PendingStatusValueColumn, &Shot::pendingStatusValueChanged);
}

void Shot::setPendingStatusToken(const std::optional<QUuid> &value)
{
    assignAndNotify(m_pendingStatusToken, value, PendingStatusTokenColumn, &Shot::pendingStatusTokenChanged);
}

void Shot::setPendingStatusOwnerId(const std::optional<QString> &value)
{
    assignAndNotify(m_pendingStatusOwnerId, value, PendingStatusOwnerIdColumn, &Shot::pendingStatusOwnerIdChanged);
}

void Shot::setProject(Project *project)
{
    if (relinkParent(m_project, project, ProjectColumn, &Project::attachShot, &Project::detachShot))
        Q_EMIT projectChanged();
}

PersistentModel *Shot::parentObject() const
{
    return m_project;
}

void Shot::attachLoadedParent(PersistentModel *parent)
{
    m_project = static_cast<Project *>(parent);
    // Links both sides directly and emits nothing, as the object is being loaded and not edited.
    m_project->m_shots.append(this);
}

void Shot::detachFromParent()
{
    if (m_project)
        m_project->detachShot(this);
    // Cleared once the project has let go of the shot, so that the destructor does not try to
    // unlink it a second time.
    m_project = nullptr;
}

void Shot::attachTake(ShotTake *child)
{
    // Attaching the same take twice neither lists it twice nor signals.
    if (m_takes.contains(child))
        return;
    m_takes.append(child);
    Q_EMIT takesChanged();
}

void Shot::detachTake(ShotTake *child)
{
    // A take that was not in the list causes no signal.
    if (m_takes.removeOne(child))
        Q_EMIT takesChanged();
}

void Shot::forEachChild(const std::function<void(PersistentModel *)> &fn) const
{
    for (ShotTake *child : m_takes)
        fn(child);
}

QVariant Shot::columnValue(int column) const
{
    switch (Column(column)) {
    case RemoteIdColumn: return toSql(m_remoteId);
    case OrderColumn: return toSql(m_order);
    case ShotNumberColumn: return toSql(m_shotNumber);
    case SizeColumn: return toSql(m_size);
    case MovementColumn: return toSql(m_movement);
    case FocalLengthColumn: return toSql(m_focalLength);
    case ShootingTimeColumn: return toSql(m_shootingTime);
    case ShootingSceneColumn: return toSql(m_shootingScene);
    case ContentColumn: return toSql(m_content);
    case DialogueColumn: return toSql(m_dialogue);
    case DurationSecColumn: return toSql(m_durationSec);
    case NoteColumn: return toSql(m_note);
    case TakeNoteColumn: return toSql(m_takeNote);
    case TagsColumn: return toSql(m_tags);
    case CustomFieldsJSONColumn: return toSql(m_customFieldsJSON);
    case RefImagePathColumn: return toSql(m_refImagePath);
    case RefImagePathsColumn: return toSql(m_refImagePaths);
    case StatusColumn: return toSql(m_status);
    case StatusUpdatedByColumn: return toSql(m_statusUpdatedBy);
    case UpdatedAtColumn: return toSql(m_updatedAt);
    case NeedsSyncColumn: return toSql(m_needsSync);
    case PendingStatusValueColumn: return toSql(m_pendingStatusValue);
    case PendingStatusTokenColumn: return toSql(m_pendingStatusToken);
    case PendingStatusOwnerIdColumn: return toSql(m_pendingStatusOwnerId);
    // Stored as a reference to the parent's row, which is why it does not go through toSql() like
    // the plain values.
    case ProjectColumn:
        return parentColumnValue(m_project);
    case CustomFieldsAsideColumn: return toSql(m_customFieldsAside);
    case SyncBaseColumn: return toSql(m_syncBase);
    case FieldEditsColumn: return toSql(m_fieldEdits);
    // Listed so that the switch names each enumerator without a default, which lets compilers warn
    // when a new column has no case.
    case ColumnCount: break;
    }
    return {};
}

void Shot::loadColumns(const QSqlQuery &query)
{
    // Each value is read one past its position in the entity's column list: remoteID is at
    // position 0 and is read from 1.
    fromSql(query.value(1), m_remoteId);
    fromSql(query.value(2), m_order);
    fromSql(query.value(3), m_shotNumber);
    fromSql(query.value(4), m_size);
    fromSql(query.value(5), m_movement);
    fromSql(query.value(6), m_focalLength);
    fromSql(query.value(7), m_shootingTime);
    fromSql(query.value(8), m_shootingScene);
    fromSql(query.value(9), m_content);
    fromSql(query.value(10), m_dialogue);
    fromSql(query.value(11), m_durationSec);
    fromSql(query.value(12), m_note);
    fromSql(query.value(13), m_takeNote);
    fromSql(query.value(14), m_tags);
    fromSql(query.value(15), m_customFieldsJSON);
    fromSql(query.value(16), m_refImagePath);
    fromSql(query.value(17), m_refImagePaths);
    fromSql(query.value(18), m_status);
    fromSql(query.value(19), m_statusUpdatedBy);
    fromSql(query.value(20), m_updatedAt);
    fromSql(query.value(21), m_needsSync);
    fromSql(query.value(22), m_pendingStatusValue);
    fromSql(query.value(23), m_pendingStatusToken);
    fromSql(query.value(24), m_pendingStatusOwnerId);
    // Value 25 is skipped on purpose: it is the project reference, and attachLoadedParent() sets
    // that link.
    fromSql(query.value(26), m_customFieldsAside);
    fromSql(query.value(27), m_syncBase);
    fromSql(query.value(28), m_fieldEdits);
}

namespace {

// Decodes a JSON object of text values; none when the text is not one.
std::optional<QMap<QString, QString>> decodeCustomFields(const QString &json)
{
    QMap<QString, QString> out;
    // Empty text is readable and means no values. Callers rely on the difference between this
    // empty map and nullopt.
    if (json.isEmpty())
        return out;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        // One value that is not text makes the whole object unreadable: {"a":"x","b":3} gives
        // nullopt and not just "a". A partial map would let the next write drop "b" unnoticed.
        if (!it.value().isString())
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

} // namespace

bool Shot::hasUnsyncedChanges() const
{
    // A status change can wait on its own: markPendingStatus() sets the token without touching
    // m_needsSync, so both must be asked.
    return m_needsSync || m_pendingStatusToken.has_value();
}

void Shot::setReferenceImagePaths(const QStringList &paths)
{
    // Two writes to the same synced field. Clearing the list "a", "b" with single path "a" first
    // leaves "a" through the fallback in syncedValues(), then nothing. Where removals are noted,
    // the first call notes "b" and the second adds "a".
    setRefImagePaths(paths);
    setRefImagePath(paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first()));
}

std::optional<QString> Shot::coverImagePath() const
{
    // The list decides whenever it has entries; the single path counts only for a shot without a
    // list. referenceImageCount() and syncedValues() follow the same rule.
    if (!m_refImagePaths.isEmpty())
        return m_refImagePaths.first();
    return m_refImagePath;
}

int Shot::referenceImageCount() const
{
    if (!m_refImagePaths.isEmpty())
        return int(m_refImagePaths.size());
    return m_refImagePath ? 1 : 0;
}

QMap<QString, QString> Shot::customFields() const
{
    // Unreadable text looks like no values here. Code that is about to overwrite the text has to
    // ask customFieldsReadable() to tell the two apart.
    return decodeCustomFields(m_customFieldsJSON).value_or(QMap<QString, QString>());
}

bool Shot::customFieldsReadable() const
{
    return decodeCustomFields(m_customFieldsJSON).has_value();
}

namespace {

// shotCustomFieldsText() through a JSON document.
QString customFieldsTextViaDocument(const QMap<QString, QString> &fields)
{
    QJsonObject obj;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Blank values are left out, so a column set to blank and a column without a value are
        // stored alike.
        if (!text::isBlank(it.value()))
            obj.insert(it.key(), it.value());
    }
    // No values give empty text and not "{}", which setCustomFields() takes as its sign to clear
    // the field.
    if (obj.isEmpty())
        return QString();
    // QJsonObject keeps its keys sorted; compact output.
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

// Text the document writer and its UTF-8 round trip give back unchanged
// but for its escapes: no surrogates and no U+FFFE/U+FFFF. For such keys the
// map's order is the document's order too.
bool plainForJson(QStringView s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Well-formed surrogate pairs are turned down too, so a single emoji in a key or value
        // sends the whole map through the document.
        if ((u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            return false;
    }
    return true;
}

// s as a JSON string in the document writer's compact form, appended.
void appendJsonString(QString &out, QStringView s)
{
    json::appendEscapedString(out, s.utf16(), s.utf16() + s.size());
}

} // namespace

QString shotCustomFieldsText(const QMap<QString, QString> &fields)
{
    // Written straight out (a listing makes this text for every row it
    // brings), as the JSON document writes it; text with surrogates (or
    // U+FFFE/U+FFFF) still goes through the document.
    qsizetype length = 2;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (text::isBlank(it.value()))
            continue;
        // Nothing has been written yet at this point, so the other path can start over with the
        // full map.
        if (!plainForJson(it.key()) || !plainForJson(it.value()))
            return customFieldsTextViaDocument(fields);
        // Six covers four quotes, a colon and a comma. For the one pair a and x the estimate is 2
        // + 1 + 1 + 6 = 10, while {"a":"x"} takes 9. Escapes may need more than was reserved; the
        // string then grows by itself.
        length += it.key().size() + it.value().size() + 6;
    }
    // Still just the two braces: every value was blank, or there was none.
    if (length == 2)
        return QString();
    QString out;
    out.reserve(length);
    out.append(u'{');
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (text::isBlank(it.value()))
            continue;
        // Asks whether anything follows the opening brace, not whether this is the first pair, so
        // that skipped blanks at the start leave no stray comma.
        if (out.size() > 1)
            out.append(u',');
        appendJsonString(out, it.key());
        out.append(u':');
        appendJsonString(out, it.value());
    }
    out.append(u'}');
    return out;
}

// Replaces the full set of values. Unreadable stored text survives either way: it stays in place
// when there is nothing to write and moves to m_customFieldsAside when there is.
void Shot::setCustomFields(const QMap<QString, QString> &fields)
{
    const QString text = shotCustomFieldsText(fields);
    if (text.isEmpty()) {
        if (!m_customFieldsJSON.isEmpty() && !customFieldsReadable())
            return; // keep values we could not read rather than erase them
        setCustomFieldsJSON(QString());
        return;
    }
    if (!m_customFieldsJSON.isEmpty() && !customFieldsReadable()) {
        // The new values were made without those we could not read: keep
        // their text for recovery instead of losing it with this write.
        qCWarning(lcModel, "Shot.setCustomFields error: unreadable custom values of shot %s kept aside",
                  qPrintable(m_remoteId.toString(QUuid::WithoutBraces)));
        // Texts set aside earlier are kept and the new one follows after a line break, so repeated
        // recoveries do not overwrite each other.
        setCustomFieldsAside(m_customFieldsAside.isEmpty() ? m_customFieldsJSON
                                                           : m_customFieldsAside + u'\n' + m_customFieldsJSON);
    }
    // Comes last because the lines above still need the old text in m_customFieldsJSON.
    setCustomFieldsJSON(text);
}

QString Shot::customFieldValue(const QString &columnId) const
{
    return customFields().value(columnId, QStringLiteral(""));
}

QList<Shot::CustomFieldEntry> Shot::customFieldEntries() const
{
    QList<CustomFieldEntry> out;
    const QMap<QString, QString> values = customFields();
    if (values.isEmpty() || !m_project)
        return out;
    // Goes by the project's columns, so entries appear in column order and not by id. Values whose
    // column is not among the active ones stay stored but are not shown.
    for (const ProjectCustomColumn &column : m_project->activeCustomColumns()) {
        const auto it = values.constFind(column.id);
        if (it == values.constEnd())
            continue;
        QString shown;
        if (column.type == QLatin1String("select")) {
            // A select column stores the id of an option, and the option's name is shown. An id
            // without an option leaves the text empty, and the check below drops the entry.
            if (auto option = column.option(it.value()))
                shown = option->name;
        } else {
            shown = it.value();
        }
        shown = text::trimWhitespaceAndNewlines(shown);
        if (!shown.isEmpty())
            out.append({column.name, shown});
    }
    return out;
}

// ---- sync base -------------------------------------------------------------

namespace {

// A counter and not a flag, so that nested RemoteWrites scopes work: the inner one ending leaves
// 1, still writing remote values. It is a plain int shared by all shots, so the scopes and the
// setters belong on one thread.
int s_remoteWrites = 0;

QJsonValue jsonOf(const std::optional<QString> &v)
{
    // An absent value becomes JSON null, which differs from empty text, so clearing a field and
    // emptying it count as different states.
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject parseObject(const QString &json)
{
    if (json.isEmpty())
        return {};
    // Text that does not parse yields an empty object, the same as no text.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

bool writingRemoteValues()
{
    return s_remoteWrites > 0;
}

} // namespace

// Open this around setter calls that apply backend values. Otherwise editSynced() would take them
// for the user's edits, keep a base and stamp times.
Shot::RemoteWrites::RemoteWrites()
{
    ++s_remoteWrites;
}

Shot::RemoteWrites::~RemoteWrites()
{
    --s_remoteWrites;
}

const QStringList &Shot::syncedFieldNames()
{
    // The order here is the order in which differingFields() reports. A new field also needs a
    // place in syncedFieldOfColumn(), syncedValues() and setSyncedValue(), or its edits are missed
    // or cannot be applied.
    static const QStringList names{
        QStringLiteral("order"),        QStringLiteral("shot_number"),    QStringLiteral("size"),
        QStringLiteral("movement"),     QStringLiteral("focal_length"),   QStringLiteral("shooting_time"),
        QStringLiteral("shooting_scene"), QStringLiteral("content"),      QStringLiteral("dialogue"),
        QStringLiteral("duration_sec"), QStringLiteral("note"),           QStringLiteral("take_note"),
        QStringLiteral("tags"),         QStringLiteral("ref_image_paths"), QStringLiteral("status"),
        QStringLiteral("custom_fields"),
    };
    return names;
}

QJsonObject Shot::syncedValues() const
{
    QJsonObject custom;
    const QMap<QString, QString> fields = customFields();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        custom.insert(it.key(), it.value());
    // A shot with just the single path is presented as a list of one, so moving that path into the
    // list does not count as a change.
    QStringList paths = m_refImagePaths;
    if (paths.isEmpty() && m_refImagePath)
        paths.append(*m_refImagePath);
    return QJsonObject{
        {QStringLiteral("order"), m_order},
        {QStringLiteral("shot_number"), m_shotNumber},
        {QStringLiteral("size"), m_size},
        {QStringLiteral("movement"), m_movement},
        {QStringLiteral("focal_length"), jsonOf(m_focalLength)},
        {QStringLiteral("shooting_time"), jsonOf(m_shootingTime)},
        {QStringLiteral("shooting_scene"), jsonOf(m_shootingScene)},
        {QStringLiteral("content"), m_content},
        {QStringLiteral("dialogue"), jsonOf(m_dialogue)},
        {QStringLiteral("duration_sec"), m_durationSec ? QJsonValue(*m_durationSec) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("note"), jsonOf(m_note)},
        {QStringLiteral("take_note"), jsonOf(m_takeNote)},
        {QStringLiteral("tags"), QJsonArray::fromStringList(m_tags)},
        {QStringLiteral("ref_image_paths"), QJsonArray::fromStringList(paths)},
        {QStringLiteral("status"), m_status.rawValue()},
        {QStringLiteral("custom_fields"), custom},
    };
}

QJsonObject Shot::syncBase() const
{
    return parseObject(m_syncBase);
}

void Shot::setSyncBase(const QJsonObject &base)
{
    // An empty base is stored as empty text and not as "{}", because willEdit(), editSynced() and
    // changedFields() test m_syncBase.isEmpty().
    const QString text =
        base.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(base).toJson(QJsonDocument::Compact));
    if (assign(m_syncBase, text, SyncBaseColumn)) {
        // Bookkeeping of the sync: no change signal of its own.
    }
}

QStringList Shot::differingFields(const QJsonObject &values, const QJsonObject &base)
{
    QStringList out;
    for (const QString &name : syncedFieldNames()) {
        if (name == QLatin1String("custom_fields")) {
            // Custom values are compared id by id over the ids of both sides, so added and removed
            // ones are found too. With {"a":"1","c":"3"} now and {"a":"1","b":"2"} before, the
            // result is "custom:b" and "custom:c".
            const QJsonObject now = values.value(name).toObject();
            const QJsonObject was = base.value(name).toObject();
            QStringList keys = now.keys();
            for (const QString &k : was.keys())
                if (!now.contains(k))
                    keys.append(k);
            // Ids found only in the base were appended at the end; sorting makes the result
            // independent of the side they came from.
            std::sort(keys.begin(), keys.end());
            for (const QString &k : std::as_const(keys))
                if (now.value(k) != was.value(k))
                    out.append(QStringLiteral("custom:") + k);
            continue;
        }
        // A name missing from one object reads as undefined, which differs even from null. A base
        // that lacks a field therefore reports it as changed.
        if (values.value(name) != base.value(name))
            out.append(name);
    }
    return out;
}

QJsonValue Shot::fieldValue(const QJsonObject &values, const QString &field)
{
    // The prefix "custom:" is 7 characters long, so "custom:ab" looks up "ab". A missing id gives
    // undefined, which setFieldValue() takes as a removal.
    if (field.startsWith(QLatin1String("custom:")))
        return values.value(QStringLiteral("custom_fields")).toObject().value(field.mid(7));
    return values.value(field);
}

void Shot::setFieldValue(QJsonObject &values, const QString &field, const QJsonValue &value)
{
    if (!field.startsWith(QLatin1String("custom:"))) {
        // Undefined removes the field, while null is stored as a value of its own.
        if (value.isUndefined())
            values.remove(field);
        else
            values.insert(field, value);
        return;
    }
    QJsonObject custom = values.value(QStringLiteral("custom_fields")).toObject();
    if (value.isUndefined())
        custom.remove(field.mid(7));
    else
        custom.insert(field.mid(7), value);
    // toObject() returned a copy, so the changed object has to be put back.
    values.insert(QStringLiteral("custom_fields"), custom);
}

// Applies one value by its backend name, through the ordinary setters. Outside a RemoteWrites
// scope it therefore counts as an edit by the user, with base and edit time. Unknown names are
// ignored.
void Shot::setSyncedValue(const QString &field, const QJsonValue &value)
{
    auto optionalText = [&value]() -> std::optional<QString> {
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    auto texts = [&value]() {
        QStringList out;
        for (const QJsonValue &v : value.toArray())
            out.append(v.toString());
        return out;
    };
    if (field.startsWith(QLatin1String("custom:"))) {
        QMap<QString, QString> fields = customFields();
        // Text sets the one custom value and anything else removes it; the other ids are written
        // back as they were read.
        if (value.isString())
            fields.insert(field.mid(7), value.toString());
        else
            fields.remove(field.mid(7));
        setCustomFields(fields);
    } else if (field == QLatin1String("order")) {
        // A value that is not a whole number becomes 0.
        setOrder(value.toInt());
    } else if (field == QLatin1String("shot_number")) {
        setShotNumber(value.toString());
    } else if (field == QLatin1String("size")) {
        setSize(value.toString());
    } else if (field == QLatin1String("movement")) {
        setMovement(value.toString());
    } else if (field == QLatin1String("focal_length")) {
        setFocalLength(optionalText());
    } else if (field == QLatin1String("shooting_time")) {
        setShootingTime(optionalText());
    } else if (field == QLatin1String("shooting_scene")) {
        setShootingScene(optionalText());
    } else if (field == QLatin1String("content")) {
        setContent(value.toString());
    } else if (field == QLatin1String("dialogue")) {
        setDialogue(optionalText());
    } else if (field == QLatin1String("duration_sec")) {
        setDurationSec(value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt);
    } else if (field == QLatin1String("note")) {
        setNote(optionalText());
    } else if (field == QLatin1String("take_note")) {
        setTakeNote(optionalText());
    } else if (field == QLatin1String("tags")) {
        setTags(texts());
    } else if (field == QLatin1String("ref_image_paths")) {
        setReferenceImagePaths(texts());
    } else if (field == QLatin1String("status")) {
        // A status this program does not know falls back to pending.
        setStatus(ShotStatus::fromRawValue(value.toString()).value_or(ShotStatus::pending));
    } else if (field == QLatin1String("custom_fields")) {
        // Takes the object as the complete set: ids that it does not contain are gone afterwards.
        QMap<QString, QString> fields;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            fields.insert(it.key(), it.value().toString());
        setCustomFields(fields);
    }
}

QStringList Shot::changedFields() const
{
    // Without a base the changes are unknown, so an empty result does not prove that the shot is
    // unchanged.
    if (m_syncBase.isEmpty())
        return {};
    return differingFields(syncedValues(), syncBase());
}

// Keeps the current values as the base when a shot in step is about to change. Once m_needsSync is
// set the members may already hold edits and are no longer fit for a base, and an existing base
// stays as it is so that later edits are measured from the same start.
void Shot::willEdit()
{
    // Only a shot in a store has been in step with the backend.
    if (s_remoteWrites > 0 || m_needsSync || !m_syncBase.isEmpty() || !isLive())
        return;
    setSyncBase(syncedValues());
    // The base tells what is taken off from here on.
    QJsonObject edits = parseObject(m_fieldEdits);
    if (edits.contains(removedKey())) {
        edits.remove(removedKey());
        writeFieldEdits(edits);
    }
}

QHash<QString, qint64> Shot::fieldEditTimes() const
{
    QHash<QString, qint64> out;
    const QJsonObject o = parseObject(m_fieldEdits);
    // Takes numbers only, which leaves out the object of removed entries stored under removedKey()
    // in the same text.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isDouble())
            out.insert(it.key(), qint64(it.value().toDouble()));
    return out;
}

void Shot::setFieldEditTimes(const QHash<QString, qint64> &times)
{
    QJsonObject o;
    // The given times replace the stored ones entirely. The removed entries are not part of the
    // hash, so they are carried over by hand or they would be lost with each stamp.
    const QJsonValue removed = parseObject(m_fieldEdits).value(removedKey());
    if (removed.isObject())
        o.insert(removedKey(), removed);
    for (auto it = times.begin(); it != times.end(); ++it)
        o.insert(it.key(), double(it.value()));
    writeFieldEdits(o);
}

void Shot::writeFieldEdits(const QJsonObject &edits)
{
    // No entries are stored as empty text, which settleFieldEdits() checks to return early.
    const QString text =
        edits.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(edits).toJson(QJsonDocument::Compact));
    // Bookkeeping of the sync: no change signal of its own.
    assign(m_fieldEdits, text, FieldEditsColumn);
}

QString Shot::removedKey()
{
    // Kept beside the edit times (no field is named so).
    return QStringLiteral("_removed");
}

QStringList Shot::removedEntries(const QString &field) const
{
    QStringList out;
    // Each missing step reads as empty, so no notes means an empty list.
    // {"tags":1000,"_removed":{"tags":["Night"]}} gives "Night" for "tags".
    for (const QJsonValue &v : parseObject(m_fieldEdits).value(removedKey()).toObject().value(field).toArray())
        out.append(v.toString());
    return out;
}

void Shot::noteRemovals(const QString &field, const QJsonArray &before, const QJsonArray &after)
{
    // Tags are one tag whatever their case, as on the backend.
    const Qt::CaseSensitivity cs = field == QLatin1String("tags") ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QStringList now;
    for (const QJsonValue &v : after)
        now.append(v.toString());
    QStringList removed;
    // Earlier notes stay unless the entry is back in the list. If "night" was noted and the tags
    // go from "rain", "day" to "Night", "day", then "night" is dropped, "rain" is added, and the
    // note ends as "rain".
    for (const QString &e : removedEntries(field))
        if (!now.contains(e, cs) && !removed.contains(e, cs))
            removed.append(e);
    for (const QJsonValue &v : before)
        if (!now.contains(v.toString(), cs) && !removed.contains(v.toString(), cs))
            removed.append(v.toString());
    QJsonObject edits = parseObject(m_fieldEdits);
    QJsonObject all = edits.value(removedKey()).toObject();
    // Empty notes are taken out at both levels, so that no hollow objects keep the stored text
    // from becoming empty.
    if (removed.isEmpty())
        all.remove(field);
    else
        all.insert(field, QJsonArray::fromStringList(removed));
    if (all.isEmpty())
        edits.remove(removedKey());
    else
        edits.insert(removedKey(), all);
    writeFieldEdits(edits);
}

void Shot::stampEdits(const QStringList &fields)
{
    if (fields.isEmpty())
        return;
    // Merges into the stored times: fields not named here keep theirs, and a field edited again
    // gets the later time.
    QHash<QString, qint64> times = fieldEditTimes();
    // Read once, so that fields changed by one edit share the same time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString &f : fields)
        if (!f.isEmpty())
            times.insert(f, now);
    setFieldEditTimes(times);
}

// Drops the edit times that a finished push covered, where taken holds the times as they were when
// the push picked up its values.
void Shot::settleFieldEdits(const QHash<QString, qint64> &taken)
{
    if (m_fieldEdits.isEmpty() || taken.isEmpty())
        return;
    QJsonObject edits = parseObject(m_fieldEdits);
    QJsonObject removed = edits.value(removedKey()).toObject();
    for (auto it = taken.begin(); it != taken.end(); ++it) {
        const QJsonValue at = edits.value(it.key());
        // Only a time no later than the one taken is settled. With 100 taken, a stored 100 goes; a
        // field edited again at 150 keeps its time and its removed entries for the next push.
        if (at.isDouble() && qint64(at.toDouble()) <= it.value()) {
            edits.remove(it.key());
            // What was taken off went with the list.
            removed.remove(it.key());
        }
    }
    if (removed.isEmpty())
        edits.remove(removedKey());
    else
        edits.insert(removedKey(), removed);
    writeFieldEdits(edits);
}

// Marks the current status as waiting to be sent, so the new status has to be set before this
// call. The owner id is stored in lower case, while statusUpdatedBy takes the id as given and
// keeps its old value when there is none.
void Shot::markPendingStatus(const std::optional<QString> &userId)
{
    setUpdatedAt(QDateTime::currentDateTimeUtc());
    setPendingStatusValue(m_status.rawValue());
    // A fresh token for each change lets clearPendingStatus() tell this one from an earlier one
    // still under way.
    setPendingStatusToken(QUuid::createUuid());
    setPendingStatusOwnerId(userId ? std::optional<QString>(userId->toLower()) : std::nullopt);
    if (userId)
        setStatusUpdatedBy(*userId);
}

void Shot::clearPendingStatus(const QUuid &token)
{
    // If the status changed twice, the answer to the first carries the old token and is ignored,
    // so the second stays pending. m_status itself is not touched here.
    if (!m_pendingStatusToken || *m_pendingStatusToken != token)
        return;
    setPendingStatusValue(std::nullopt);
    setPendingStatusToken(std::nullopt);
    setPendingStatusOwnerId(std::nullopt);
}

} // namespace model

#include "moc_Shot.cpp"
