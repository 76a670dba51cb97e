/*
 * Keeps one project's stored fields and its links to shots, members and shoot days, and answers
 * questions about ownership, permission and progress from them. Setters pass the new value on with
 * its column number, and the same numbering ties together the schema table, columnValue() and
 * loadColumns(). The child classes keep both ends of a link in step through the attach and detach
 * methods, while adoptNewShots() links many shots at once. Custom columns live as JSON text that
 * is decoded on demand, and text that fails to decode is preserved.
 */
#include "model/Project.h"

#include "model/Logging.h"

#include "model/Membership.h"
#include "model/ModelCodec.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "foundation/Text.h"
#include "store/Store.h"
#include "store/StoreCodec.h"
#include <algorithm>

#include <QSqlQuery>

using namespace store;
using namespace foundation;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

Project::Project(const QString &name, ProjectType type, ProjectOrientation orientation, const QString &client,
                 const std::optional<QDateTime> &shootingDate, const QDateTime &createdAt)
    : m_remoteId(QUuid::createUuid())
    , m_name(name)
    , m_type(type)
    , m_orientationRawValue(orientation.rawValue())
    , m_client(client)
    , m_shootingDate(shootingDate)
    , m_createdAt(createdAt)
    , m_updatedAt(createdAt)
    , m_visibilityRawValue(QStringLiteral("team"))
{
    // The member starts out false, so this is a real change and not a call the setter ignores.
    setNeedsSync(true);
}

PersistentModel *Project::createForLoad()
{
    return new Project(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
Project::~Project()
{
    // The back pointers are cleared directly: the lists stay unchanged while they are walked, and
    // no signal leaves a project that is being destroyed.
    for (Shot *child : std::as_const(m_shots))
        child->m_project = nullptr;
    for (Membership *child : std::as_const(m_members))
        child->m_project = nullptr;
    for (ShootDay *child : std::as_const(m_shootDays))
        child->m_project = nullptr;
}

const StoreEntity &Project::staticEntity()
{
    // There is one instance for the whole run, and its address identifies the type:
    // watchOwnAccessRows() compares entity pointers. The column list must follow the order of the
    // Column enum, since RemoteIdColumn and its siblings are used as positions in it.
    static const StoreEntity entity{
        "Project",
        "projects",
        {
            {"remoteID", "TEXT"},
            {"ownerID", "TEXT"},
            {"name", "TEXT"},
            {"type", "TEXT"},
            {"orientationRawValue", "TEXT"},
            {"client", "TEXT"},
            {"shootingDate", "INTEGER"},
            {"createdAt", "INTEGER"},
            {"updatedAt", "INTEGER"},
            {"needsSync", "INTEGER"},
            {"teamID", "TEXT"},
            {"visibilityRawValue", "TEXT"},
            {"customColumnsJSON", "TEXT"},
            {"customColumnsAside", "TEXT"},
            {"syncBase", "TEXT"},
        },
        -1,
        nullptr,
        &Project::createForLoad,
        RemoteIdColumn,
        -1,
    };
    return entity;
}

void Project::setRemoteId(const QUuid &value)
{
    assignAndNotify(m_remoteId, value, RemoteIdColumn, &Project::remoteIdChanged);
}

void Project::setOwnerId(const std::optional<QString> &value)
{
    assignAndNotify(m_ownerId, value, OwnerIdColumn, &Project::ownerIdChanged);
}

void Project::setName(const QString &value)
{
    assignAndNotify(m_name, value, NameColumn, &Project::nameChanged);
}

void Project::setType(ProjectType value)
{
    assignAndNotify(m_type, value, TypeColumn, &Project::typeChanged);
}

void Project::setOrientationRawValue(const QString &value)
{
    assignAndNotify(m_orientationRawValue, value, OrientationRawValueColumn, &Project::orientationRawValueChanged);
}

void Project::setClient(const QString &value)
{
    assignAndNotify(m_client, value, ClientColumn, &Project::clientChanged);
}

void Project::setShootingDate(const std::optional<QDateTime> &value)
{
    assignAndNotify(m_shootingDate, value, ShootingDateColumn, &Project::shootingDateChanged);
}

void Project::setCreatedAt(const QDateTime &value)
{
    assignAndNotify(m_createdAt, value, CreatedAtColumn, &Project::createdAtChanged);
}

void Project::setUpdatedAt(const QDateTime &value)
{
    assignAndNotify(m_updatedAt, value, UpdatedAtColumn, &Project::updatedAtChanged);
}

void Project::setNeedsSync(bool value)
{
    assignAndNotify(m_needsSync, value, NeedsSyncColumn, &Project::needsSyncChanged);
}

void Project::setTeamId(const std::optional<QString> &value)
{
    assignAndNotify(m_teamId, value, TeamIdColumn, &Project::teamIdChanged);
}

void Project::setVisibilityRawValue(const QString &value)
{
    assignAndNotify(m_visibilityRawValue, value, VisibilityRawValueColumn, &Project::visibilityRawValueChanged);
}

void Project::setCustomColumnsAside(const QString &value)
{
    assignAndNotify(m_customColumnsAside, value, CustomColumnsAsideColumn, &Project::customColumnsAsideChanged);
}

void Project::setSyncBase(const QString &value)
{
    assign(m_syncBase, value, SyncBaseColumn);
}

void Project::setCustomColumnsJSON(const QString &value)
{
    assignAndNotify(m_customColumnsJSON, value, CustomColumnsJSONColumn, &Project::customColumnsJSONChanged);
}

void Project::attachShot(Shot *child)
{
    // Only Shot::setProject() calls this, and only when the shot was not in
    // this project: no search through a list of thousands of shots.
    Q_ASSERT(!m_shots.contains(child));
    m_shots.append(child);
    Q_EMIT shotsChanged();
}

void Project::adoptNewShots(const QList<Shot *> &shots)
{
    // Holds only the shots that take the fast path, as base pointers because the store's insert()
    // takes them in that form.
    QList<store::PersistentModel *> joining;
    joining.reserve(shots.size());
    m_shots.reserve(m_shots.size() + shots.size());
    for (Shot *s : shots) {
        if (!s)
            continue;
        // Only a shot with no project, no store and no deletion mark can be linked by hand below.
        // A shot listed twice also lands here the second time, because its m_project is set by
        // then.
        if (s->m_project || s->store() || s->isDeleted()) {
            s->setProject(this); // the one-by-one way
            continue;
        }
        s->m_project = this;
        m_shots.append(s);
        // The pointer was written without the setter, so the column has to be marked as changed
        // here.
        s->markDirty(Shot::ProjectColumn);
        joining.append(s);
    }
    // With nothing on the fast path there is nothing left to insert or announce.
    if (joining.isEmpty())
        return;
    // A project that is not in a store itself just keeps the linked shots; no insert takes place.
    if (store::Store *st = store())
        st->insert(joining);
    // Signals wait until every shot is linked and inserted, so a listener reacting to the first
    // one already finds the complete list.
    for (store::PersistentModel *s : std::as_const(joining))
        Q_EMIT static_cast<Shot *>(s)->projectChanged();
    Q_EMIT shotsChanged();
}

void Project::detachShot(Shot *child)
{
    // A shot that is not in the list changes nothing and sends no signal.
    if (m_shots.removeOne(child))
        Q_EMIT shotsChanged();
}

void Project::attachMember(Membership *child)
{
    // Unlike attachShot(), this searches the list first, so attaching the same member again adds
    // no second entry and sends no signal.
    if (m_members.contains(child))
        return;
    m_members.append(child);
    Q_EMIT membersChanged();
}

void Project::detachMember(Membership *child)
{
    if (m_members.removeOne(child))
        Q_EMIT membersChanged();
}

void Project::attachShootDay(ShootDay *child)
{
    if (m_shootDays.contains(child))
        return;
    m_shootDays.append(child);
    Q_EMIT shootDaysChanged();
}

void Project::detachShootDay(ShootDay *child)
{
    if (m_shootDays.removeOne(child))
        Q_EMIT shootDaysChanged();
}

// Visits shots, then members, then shoot days. The lists are walked in place, so fn must not
// attach or detach children of this project while it runs.
void Project::forEachChild(const std::function<void(PersistentModel *)> &fn) const
{
    for (Shot *child : m_shots)
        fn(child);
    for (Membership *child : m_members)
        fn(child);
    for (ShootDay *child : m_shootDays)
        fn(child);
}

QVariant Project::columnValue(int column) const
{
    // There is no default label, so a compiler that checks enum switches can point out a Column
    // value without a case. A number outside the enum falls through to the invalid QVariant at the
    // end.
    switch (Column(column)) {
    case RemoteIdColumn: return toSql(m_remoteId);
    case OwnerIdColumn: return toSql(m_ownerId);
    case NameColumn: return toSql(m_name);
    case TypeColumn: return toSql(m_type);
    case OrientationRawValueColumn: return toSql(m_orientationRawValue);
    case ClientColumn: return toSql(m_client);
    case ShootingDateColumn: return toSql(m_shootingDate);
    case CreatedAtColumn: return toSql(m_createdAt);
    case UpdatedAtColumn: return toSql(m_updatedAt);
    case NeedsSyncColumn: return toSql(m_needsSync);
    case TeamIdColumn: return toSql(m_teamId);
    case VisibilityRawValueColumn: return toSql(m_visibilityRawValue);
    case CustomColumnsJSONColumn: return toSql(m_customColumnsJSON);
    case CustomColumnsAsideColumn: return toSql(m_customColumnsAside);
    case SyncBaseColumn: return toSql(m_syncBase);
    case ColumnCount: break;
    }
    return {};
}

void Project::loadColumns(const QSqlQuery &query)
{
    // Each query position is the Column value plus one: RemoteIdColumn is 0 and is read from 1,
    // SyncBaseColumn is 14 and is read from 15. Members are filled directly instead of through the
    // setters, so loading neither marks columns as changed nor sends signals. A new column needs
    // its line here, in columnValue(), in the enum and in the schema table.
    fromSql(query.value(1), m_remoteId);
    fromSql(query.value(2), m_ownerId);
    fromSql(query.value(3), m_name);
    fromSql(query.value(4), m_type);
    fromSql(query.value(5), m_orientationRawValue);
    fromSql(query.value(6), m_client);
    fromSql(query.value(7), m_shootingDate);
    fromSql(query.value(8), m_createdAt);
    fromSql(query.value(9), m_updatedAt);
    fromSql(query.value(10), m_needsSync);
    fromSql(query.value(11), m_teamId);
    fromSql(query.value(12), m_visibilityRawValue);
    fromSql(query.value(13), m_customColumnsJSON);
    fromSql(query.value(14), m_customColumnsAside);
    fromSql(query.value(15), m_syncBase);
}

namespace {
// Brings ids to one form before they are compared: " U1 " and "u1" both become "u1".
QString trimmedLower(const QString &s)
{
    return text::trimWhitespaceAndNewlines(s).toLower();
}
} // namespace

ProjectOrientation Project::orientation() const
{
    return ProjectOrientation::fromRawValue(m_orientationRawValue).value_or(ProjectOrientation::landscape);
}

void Project::setOrientation(ProjectOrientation orientation)
{
    setOrientationRawValue(orientation.rawValue());
}

ProjectVisibility Project::visibility() const
{
    return ProjectVisibility::fromRawValue(m_visibilityRawValue);
}

bool Project::isTeamProject() const
{
    return m_teamId && !text::trimWhitespace(*m_teamId).isEmpty();
}

// Blank ids are treated like absent ones, so either side being blank also counts as owned.
// Otherwise owner "U1" matches user "u1" but not "u2".
bool Project::isOwnedBy(const std::optional<QString> &userId) const
{
    if (!m_ownerId)
        return true;
    const QString o = trimmedLower(*m_ownerId);
    if (o.isEmpty())
        return true;
    if (!userId)
        return true;
    const QString u = trimmedLower(*userId);
    if (u.isEmpty())
        return true;
    return o == u;
}

// The unknown cases and the owner are settled before the members are searched, so a membership row
// of the owner has no effect here. The owner gets canEdit, which means projectAdmin can only come
// from a membership row. With owner "u1", user "u2" without a row ends at viewOnly.
PermissionLevel Project::permissionForUser(const std::optional<QString> &userId) const
{
    if (!userId)
        return PermissionLevel::canEdit;
    const QString u = trimmedLower(*userId);
    if (u.isEmpty() || !m_ownerId)
        return PermissionLevel::canEdit;
    const QString o = trimmedLower(*m_ownerId);
    if (o.isEmpty() || o == u)
        return PermissionLevel::canEdit;
    for (const Membership *m : m_members) {
        if (m->userId().toLower() == u)
            return m->permission();
    }
    return PermissionLevel::viewOnly;
}

QList<Shot *> Project::liveShots() const
{
    QList<Shot *> out;
    out.reserve(m_shots.size());
    for (Shot *s : m_shots) {
        if (s->isLive())
            out.append(s);
    }
    return out;
}

QList<Shot *> Project::orderedShots() const
{
    // Kept sorted by the store: no scan, no sort.
    return store() ? store()->orderedChildren<Shot>(this) : QList<Shot *>();
}

// The shot and cancelled counts are parts of live, not additions to it: five live shots with two
// shot and one cancelled give live 5, shot 2, cancelled 1, leaving two in other states.
Project::ShotProgress Project::shotProgress() const
{
    ShotProgress p;
    for (Shot *s : liveShots()) {
        ++p.live;
        if (s->status() == ShotStatus::shot)
            ++p.shot;
        else if (s->status() == ShotStatus::cancelled)
            ++p.cancelled;
    }
    return p;
}

QList<ProjectCustomColumn> Project::customColumns() const
{
    // Nothing is cached: each call parses the text again, so keep the result when it is needed
    // more than once.
    if (m_customColumnsJSON.isEmpty())
        return {};
    return ProjectCustomColumn::decodeList(m_customColumnsJSON.toUtf8()).value_or(QList<ProjectCustomColumn>());
}

bool Project::customColumnsReadable() const
{
    // Separates the two cases that customColumns() reports alike as an empty list: no text at all,
    // and text that does not decode.
    return m_customColumnsJSON.isEmpty() || ProjectCustomColumn::decodeList(m_customColumnsJSON.toUtf8()).has_value();
}

void Project::setCustomColumns(const QList<ProjectCustomColumn> &columns)
{
    if (columns.isEmpty()) {
        if (!customColumnsReadable())
            return; // keep definitions we could not read rather than erase them
        setCustomColumnsJSON(QString());
        return;
    }
    if (!customColumnsReadable()) {
        // The new list was made without the columns we could not read: keep
        // their text for recovery instead of losing it with this write.
        qCWarning(lcModel, "Project.setCustomColumns error: unreadable custom columns of project %s kept aside",
                  qPrintable(m_remoteId.toString(QUuid::WithoutBraces)));
        // Has to run before the final write, which replaces m_customColumnsJSON. If "a" is already
        // aside and "b" is the unreadable text, the result is "a", a line break, then "b".
        setCustomColumnsAside(m_customColumnsAside.isEmpty() ? m_customColumnsJSON
                                                             : m_customColumnsAside + u'\n' + m_customColumnsJSON);
    }
    setCustomColumnsJSON(QString::fromUtf8(ProjectCustomColumn::encodeList(columns)));
}

// Made for display: handing this list to setCustomColumns() would drop the columns marked deleted
// from the stored text.
QList<ProjectCustomColumn> Project::activeCustomColumns() const
{
    QList<ProjectCustomColumn> out;
    for (const ProjectCustomColumn &c : customColumns()) {
        if (!c.isDeleted())
            out.append(c);
    }
    return out;
}

} // namespace model

#include "moc_Project.cpp"
