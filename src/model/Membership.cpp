/*
 * Maps one project member to a row of the memberships table and keeps the link to the owning
 * Project consistent on both sides. A row being loaded starts as an empty object from
 * createForLoad(), takes its plain values in loadColumns() and gets its project separately in
 * attachLoadedParent(). After that, setters pass each change through assignAndNotify() with its
 * column, and columnValue() supplies the values in stored form. The Column enum, the entity's
 * column list and the query positions in loadColumns() share one order and have to change
 * together.
 */
#include "model/Membership.h"

#include "model/ModelCodec.h"
#include "model/Project.h"
#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

Membership::Membership(const QUuid &remoteId, const QString &userId, const QString &displayName,
                       const std::optional<QString> &avatarPath, RoleTag role, const std::optional<QString> &roleLabel,
                       PermissionLevel permission, const QDateTime &joinedAt)
    : m_remoteId(remoteId)
    , m_userId(userId)
    , m_displayName(displayName)
    , m_avatarPath(avatarPath)
    , m_role(role)
    , m_roleLabel(roleLabel)
    , m_permission(permission)
    , m_joinedAt(joinedAt)
{
}

PersistentModel *Membership::createForLoad()
{
    return new Membership(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
Membership::~Membership()
{
    if (m_project)
        m_project->m_members.removeOne(this);
}

const StoreEntity &Membership::staticEntity()
{
    // Built on the first call, so the reference to Project's entity does not depend on the
    // initialization order of static objects in different source files. The column list follows
    // the Column enum, since ProjectColumn and RemoteIdColumn are passed below as positions in it.
    static const StoreEntity entity{
        "Membership",
        "memberships",
        {
            {"remoteID", "TEXT"},
            {"userID", "TEXT"},
            {"displayName", "TEXT"},
            {"avatarPath", "TEXT"},
            {"role", "TEXT"},
            {"roleLabel", "TEXT"},
            {"permission", "INTEGER"},
            {"joinedAt", "INTEGER"},
            {"project", "INTEGER"},
        },
        ProjectColumn,
        &Project::staticEntity(),
        &Membership::createForLoad,
        RemoteIdColumn,
        -1,
    };
    return entity;
}

void Membership::setRemoteId(const QUuid &value)
{
    assignAndNotify(m_remoteId, value, RemoteIdColumn, &Membership::remoteIdChanged);
}

void Membership::setUserId(const QString &value)
{
    assignAndNotify(m_userId, value, UserIdColumn, &Membership::userIdChanged);
}

void Membership::setDisplayName(const QString &value)
{
    assignAndNotify(m_displayName, value, DisplayNameColumn, &Membership::displayNameChanged);
}

void Membership::setAvatarPath(const std::optional<QString> &value)
{
    assignAndNotify(m_avatarPath, value, AvatarPathColumn, &Membership::avatarPathChanged);
}

void Membership::setRole(RoleTag value)
{
    assignAndNotify(m_role, value, RoleColumn, &Membership::roleChanged);
}

void Membership::setRoleLabel(const std::optional<QString> &value)
{
    assignAndNotify(m_roleLabel, value, RoleLabelColumn, &Membership::roleLabelChanged);
}

void Membership::setPermission(PermissionLevel value)
{
    assignAndNotify(m_permission, value, PermissionColumn, &Membership::permissionChanged);
}

void Membership::setJoinedAt(const QDateTime &value)
{
    assignAndNotify(m_joinedAt, value, JoinedAtColumn, &Membership::joinedAtChanged);
}

void Membership::setProject(Project *project)
{
    if (relinkParent(m_project, project, ProjectColumn, &Project::attachMember, &Project::detachMember))
        Q_EMIT projectChanged();
}

PersistentModel *Membership::parentObject() const
{
    return m_project;
}

void Membership::attachLoadedParent(PersistentModel *parent)
{
    // The cast is unchecked, so the parent has to be a Project. Both sides are linked directly,
    // without setProject() and so without projectChanged().
    m_project = static_cast<Project *>(parent);
    m_project->m_members.append(this);
}

void Membership::detachFromParent()
{
    if (m_project)
        m_project->detachMember(this);
    // Cleared after the project has dropped this member, so that the destructor does not reach for
    // the old project again.
    m_project = nullptr;
}

QVariant Membership::columnValue(int column) const
{
    switch (Column(column)) {
    case RemoteIdColumn: return toSql(m_remoteId);
    case UserIdColumn: return toSql(m_userId);
    case DisplayNameColumn: return toSql(m_displayName);
    case AvatarPathColumn: return toSql(m_avatarPath);
    case RoleColumn: return toSql(m_role);
    case RoleLabelColumn: return toSql(m_roleLabel);
    case PermissionColumn: return toSql(m_permission);
    case JoinedAtColumn: return toSql(m_joinedAt);
    case ProjectColumn:
        return parentColumnValue(m_project);
    case ColumnCount: break;
    }
    // Reached for ColumnCount or a number outside the enum; the result is an invalid QVariant.
    return {};
}

void Membership::loadColumns(const QSqlQuery &query)
{
    // Query positions are the Column values plus one: RemoteIdColumn is 0 and is read from 1,
    // JoinedAtColumn is 7 and is read from 8. The project column is not read here.
    fromSql(query.value(1), m_remoteId);
    fromSql(query.value(2), m_userId);
    fromSql(query.value(3), m_displayName);
    fromSql(query.value(4), m_avatarPath);
    fromSql(query.value(5), m_role);
    fromSql(query.value(6), m_roleLabel);
    fromSql(query.value(7), m_permission);
    fromSql(query.value(8), m_joinedAt);
}

std::optional<QString> Membership::displayRoleLabel() const
{
    return RoleTag::displayLabel(m_roleLabel, m_role);
}

QString Membership::normalizedRoleLabel() const
{
    // The fallback is wrapped in an optional so that both branches of the conditional have the
    // same type.
    return RoleTag::normalizedRoleLabel(m_roleLabel ? m_roleLabel : std::optional<QString>(m_role.rawValue()));
}

} // namespace model

#include "moc_Membership.cpp"
