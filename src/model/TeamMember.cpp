/*
 * Binds a team member to its row in the local store, links it to its team and derives the texts
 * shown for its role and contact. The store creates an empty object, fills it through loadColumns
 * and connects it through attachLoadedParent; later changes go through the setters. Both m_team
 * and the team's m_members record the membership, so each path that changes one must also change
 * the other. The derived texts are computed at each call and never stored.
 */
#include "model/TeamMember.h"

#include "model/ModelCodec.h"
#include "model/Team.h"
#include "foundation/Text.h"
#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;
using namespace foundation;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

// An invalid joinedAt, such as a default QDateTime(), is replaced by the current UTC time; the
// other arguments are kept as given.
TeamMember::TeamMember(const QUuid &remoteId, const QString &userId, const QString &displayName,
                       const std::optional<QString> &email, const std::optional<QString> &maskedPhone,
                       const std::optional<QString> &avatarPath, const std::optional<QString> &roleLabel,
                       const QString &teamRoleRawValue, const QDateTime &joinedAt)
    : m_remoteId(remoteId)
    , m_userId(userId)
    , m_displayName(displayName)
    , m_email(email)
    , m_maskedPhone(maskedPhone)
    , m_avatarPath(avatarPath)
    , m_roleLabel(roleLabel)
    , m_teamRoleRawValue(teamRoleRawValue)
    , m_joinedAt(joinedAt.isValid() ? joinedAt : QDateTime::currentDateTimeUtc())
{
}

PersistentModel *TeamMember::createForLoad()
{
    // Uses the tag constructor, so the current time is not put in as the joining time before the
    // row is read.
    return new TeamMember(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
TeamMember::~TeamMember()
{
    // The list is edited directly instead of through detachMember, so destroying a member emits no
    // membersChanged. If the team was destroyed first, it has already set m_team to null and
    // nothing is touched.
    if (m_team)
        m_team->m_members.removeOne(this);
}

const StoreEntity &TeamMember::staticEntity()
{
    // The order of the entries must match the positions in loadColumns: remoteID is first and read
    // at 1, joinedAt is ninth and read at 9. TeamColumn marks the entry that holds the link to the
    // parent, whose entity is named next to it.
    static const StoreEntity entity{
        "TeamMember",
        "team_members",
        {
            {"remoteID", "TEXT"},
            {"userID", "TEXT"},
            {"displayName", "TEXT"},
            {"email", "TEXT"},
            {"maskedPhone", "TEXT"},
            {"avatarPath", "TEXT"},
            {"roleLabel", "TEXT"},
            {"teamRoleRawValue", "TEXT"},
            {"joinedAt", "INTEGER"},
            {"team", "INTEGER"},
        },
        TeamColumn,
        &Team::staticEntity(),
        &TeamMember::createForLoad,
        RemoteIdColumn,
        -1,
    };
    return entity;
}

void TeamMember::setRemoteId(const QUuid &value)
{
    // The column passed along must be the one that columnValue maps to the same field; the setters
    // below follow the same pattern.
    assignAndNotify(m_remoteId, value, RemoteIdColumn, &TeamMember::remoteIdChanged);
}

void TeamMember::setUserId(const QString &value)
{
    assignAndNotify(m_userId, value, UserIdColumn, &TeamMember::userIdChanged);
}

void TeamMember::setDisplayName(const QString &value)
{
    assignAndNotify(m_displayName, value, DisplayNameColumn, &TeamMember::displayNameChanged);
}

void TeamMember::setEmail(const std::optional<QString> &value)
{
    assignAndNotify(m_email, value, EmailColumn, &TeamMember::emailChanged);
}

void TeamMember::setMaskedPhone(const std::optional<QString> &value)
{
    assignAndNotify(m_maskedPhone, value, MaskedPhoneColumn, &TeamMember::maskedPhoneChanged);
}

void TeamMember::setAvatarPath(const std::optional<QString> &value)
{
    assignAndNotify(m_avatarPath, value, AvatarPathColumn, &TeamMember::avatarPathChanged);
}

void TeamMember::setRoleLabel(const std::optional<QString> &value)
{
    assignAndNotify(m_roleLabel, value, RoleLabelColumn, &TeamMember::roleLabelChanged);
}

void TeamMember::setTeamRoleRawValue(const QString &value)
{
    assignAndNotify(m_teamRoleRawValue, value, TeamRoleRawValueColumn, &TeamMember::teamRoleRawValueChanged);
}

void TeamMember::setJoinedAt(const QDateTime &value)
{
    assignAndNotify(m_joinedAt, value, JoinedAtColumn, &TeamMember::joinedAtChanged);
}

void TeamMember::setTeam(Team *team)
{
    // Moving a member involves both teams, so the two list methods of Team are handed over
    // together. teamChanged is emitted only when relinkParent reports a change.
    if (relinkParent(m_team, team, TeamColumn, &Team::attachMember, &Team::detachMember))
        Q_EMIT teamChanged();
}

PersistentModel *TeamMember::parentObject() const
{
    return m_team;
}

void TeamMember::attachLoadedParent(PersistentModel *parent)
{
    // The cast is unchecked, so parent must be a non-null Team.
    m_team = static_cast<Team *>(parent);
    // Going past attachMember keeps loading free of membersChanged, but also skips its duplicate
    // check, so a loaded member may be attached only once.
    m_team->m_members.append(this);
}

void TeamMember::detachFromParent()
{
    // membersChanged is emitted while m_team is still set: a directly connected slot finds the
    // member gone from the list but still naming the team.
    if (m_team)
        m_team->detachMember(this);
    // detachMember leaves this pointer alone, so it is cleared here; otherwise the destructor
    // would later look up a team the member has left.
    m_team = nullptr;
}

QVariant TeamMember::columnValue(int column) const
{
    switch (Column(column)) {
    case RemoteIdColumn: return toSql(m_remoteId);
    case UserIdColumn: return toSql(m_userId);
    case DisplayNameColumn: return toSql(m_displayName);
    case EmailColumn: return toSql(m_email);
    case MaskedPhoneColumn: return toSql(m_maskedPhone);
    case AvatarPathColumn: return toSql(m_avatarPath);
    case RoleLabelColumn: return toSql(m_roleLabel);
    case TeamRoleRawValueColumn: return toSql(m_teamRoleRawValue);
    case JoinedAtColumn: return toSql(m_joinedAt);
    case TeamColumn:
        // The link is written through the parent helper, since the value comes from the related
        // object and not from a plain field.
        return parentColumnValue(m_team);
    case ColumnCount: break;
    }
    return {};
}

void TeamMember::loadColumns(const QSqlQuery &query)
{
    // Nine fields are read from positions 1 to 9. The tenth column, team, is left out because the
    // link is made by attachLoadedParent.
    fromSql(query.value(1), m_remoteId);
    fromSql(query.value(2), m_userId);
    fromSql(query.value(3), m_displayName);
    fromSql(query.value(4), m_email);
    fromSql(query.value(5), m_maskedPhone);
    fromSql(query.value(6), m_avatarPath);
    fromSql(query.value(7), m_roleLabel);
    fromSql(query.value(8), m_teamRoleRawValue);
    fromSql(query.value(9), m_joinedAt);
}

TeamRole TeamMember::teamRole() const
{
    // Text that names no known role counts as member, and the stored text is not corrected.
    return TeamRole::parseOrMember(m_teamRoleRawValue);
}

std::optional<QString> TeamMember::displayRoleLabel() const
{
    // The label is passed both as stored and as the tag read from it, so displayLabel can work
    // from either.
    return RoleTag::displayLabel(m_roleLabel, RoleTag::fromRoleLabel(m_roleLabel));
}

std::optional<QString> TeamMember::contactLabel() const
{
    // The email comes first, and one made only of white space counts as absent: with email "  "
    // and phone " 138****0000 " the result is "138****0000".
    if (m_email) {
        const QString e = text::trimWhitespaceAndNewlines(*m_email);
        if (!e.isEmpty())
            return e;
    }
    if (m_maskedPhone) {
        const QString p = text::trimWhitespaceAndNewlines(*m_maskedPhone);
        if (!p.isEmpty())
            return p;
    }
    // None, not an empty text, tells the caller that there is no contact to show.
    return std::nullopt;
}

} // namespace model

#include "moc_TeamMember.cpp"
