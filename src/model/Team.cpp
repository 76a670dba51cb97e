/*
 * Binds a team to its row in the local store and keeps the list of its members. A change to a
 * field goes through its setter, which passes on the column and the signal, while loading writes
 * the fields directly. The team and each member point at each other: TeamMember::setTeam drives
 * attachMember and detachMember, which change only the team's side of the link.
 */
#include "model/Team.h"

#include "model/ModelCodec.h"
#include "model/TeamMember.h"
#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

Team::Team(const QUuid &remoteId, const QString &name, const std::optional<QString> &ownerId,
           PermissionLevel defaultPermission, const QString &myRoleRawValue, const QDateTime &createdAt)
    : m_remoteId(remoteId)
    , m_name(name)
    , m_ownerId(ownerId)
    , m_defaultPermission(defaultPermission)
    , m_myRoleRawValue(myRoleRawValue)
    , m_createdAt(createdAt.isValid() ? createdAt : QDateTime::currentDateTimeUtc())
{
}

PersistentModel *Team::createForLoad()
{
    // Skips the public constructor, so a loaded team is not given the current time as its creation
    // time.
    return new Team(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
Team::~Team()
{
    // ~TeamMember removes itself from the list of the team it points to. Clearing that pointer
    // keeps a member that outlives the team from reaching into a destroyed object. The members are
    // not deleted here.
    for (TeamMember *child : std::as_const(m_members))
        child->m_team = nullptr;
}

const StoreEntity &Team::staticEntity()
{
    // The entries must keep the order of the Column enum. The -1 and nullptr after them stand
    // where TeamMember names its parent column and parent entity: a team has no parent.
    static const StoreEntity entity{
        "Team",
        "teams",
        {
            {"remoteID", "TEXT"},
            {"name", "TEXT"},
            {"ownerID", "TEXT"},
            {"defaultPermission", "INTEGER"},
            {"myRoleRawValue", "TEXT"},
            {"createdAt", "INTEGER"},
            {"avatarPath", "TEXT"},
        },
        -1,
        nullptr,
        &Team::createForLoad,
        RemoteIdColumn,
        -1,
    };
    return entity;
}

void Team::setRemoteId(const QUuid &value)
{
    assignAndNotify(m_remoteId, value, RemoteIdColumn, &Team::remoteIdChanged);
}

void Team::setName(const QString &value)
{
    assignAndNotify(m_name, value, NameColumn, &Team::nameChanged);
}

void Team::setOwnerId(const std::optional<QString> &value)
{
    assignAndNotify(m_ownerId, value, OwnerIdColumn, &Team::ownerIdChanged);
}

void Team::setDefaultPermission(PermissionLevel value)
{
    assignAndNotify(m_defaultPermission, value, DefaultPermissionColumn, &Team::defaultPermissionChanged);
}

void Team::setMyRoleRawValue(const QString &value)
{
    assignAndNotify(m_myRoleRawValue, value, MyRoleRawValueColumn, &Team::myRoleRawValueChanged);
}

void Team::setCreatedAt(const QDateTime &value)
{
    assignAndNotify(m_createdAt, value, CreatedAtColumn, &Team::createdAtChanged);
}

void Team::setAvatarPath(const std::optional<QString> &value)
{
    assignAndNotify(m_avatarPath, value, AvatarPathColumn, &Team::avatarPathChanged);
}

void Team::attachMember(TeamMember *child)
{
    // Attaching a member twice would leave a stale pointer behind, since detaching and ~TeamMember
    // each remove one entry only.
    if (m_members.contains(child))
        return;
    m_members.append(child);
    Q_EMIT membersChanged();
}

void Team::detachMember(TeamMember *child)
{
    // A member that is not in the list causes no signal. The child's own m_team is left for the
    // caller to reset.
    if (m_members.removeOne(child))
        Q_EMIT membersChanged();
}

void Team::forEachChild(const std::function<void(PersistentModel *)> &fn) const
{
    // This walks the live list, so fn must not attach, detach or delete members of this team.
    for (TeamMember *child : m_members)
        fn(child);
}

QVariant Team::columnValue(int column) const
{
    // ColumnCount, or a number outside the enum, falls through to an invalid QVariant.
    switch (Column(column)) {
    case RemoteIdColumn: return toSql(m_remoteId);
    case NameColumn: return toSql(m_name);
    case OwnerIdColumn: return toSql(m_ownerId);
    case DefaultPermissionColumn: return toSql(m_defaultPermission);
    case MyRoleRawValueColumn: return toSql(m_myRoleRawValue);
    case CreatedAtColumn: return toSql(m_createdAt);
    case AvatarPathColumn: return toSql(m_avatarPath);
    case ColumnCount: break;
    }
    return {};
}

void Team::loadColumns(const QSqlQuery &query)
{
    // Positions start at 1, one above the enum: AvatarPathColumn is 6 and is read at 7. Inserting
    // a column means moving the enum, the entity list and these numbers together.
    fromSql(query.value(1), m_remoteId);
    fromSql(query.value(2), m_name);
    fromSql(query.value(3), m_ownerId);
    fromSql(query.value(4), m_defaultPermission);
    fromSql(query.value(5), m_myRoleRawValue);
    fromSql(query.value(6), m_createdAt);
    fromSql(query.value(7), m_avatarPath);
}

TeamRole Team::myRole() const
{
    // The text is parsed at each call and kept as it was, so a role unknown here reads as member
    // but is still stored under its own name.
    return TeamRole::parseOrMember(m_myRoleRawValue);
}

} // namespace model

#include "moc_Team.cpp"
