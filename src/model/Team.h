#pragma once

// A shared workspace mirrored from the backend; owns its members (deleted
// with the team). Identity is the store's persistent identity, not remoteId.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"
#include "model/PermissionLevel.h"
#include "model/TeamRole.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class TeamMember;

class Team : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        RemoteIdColumn,
        NameColumn,
        OwnerIdColumn,
        DefaultPermissionColumn,
        MyRoleRawValueColumn,
        CreatedAtColumn,
        AvatarPathColumn,
        ColumnCount
    };

    // A new, detached team without picture or members. An invalid createdAt
    // means now.
    Team(const QUuid &remoteId, const QString &name, const std::optional<QString> &ownerId = std::nullopt,
         PermissionLevel defaultPermission = PermissionLevel::viewOnly,
         const QString &myRoleRawValue = QStringLiteral("member"), const QDateTime &createdAt = QDateTime());

    ~Team() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid remoteId() const { return m_remoteId; }
    void setRemoteId(const QUuid &value);
    const QString &name() const { return m_name; }
    void setName(const QString &value);
    const std::optional<QString> &ownerId() const { return m_ownerId; }
    void setOwnerId(const std::optional<QString> &value);
    PermissionLevel defaultPermission() const { return m_defaultPermission; }
    void setDefaultPermission(PermissionLevel value);
    const QString &myRoleRawValue() const { return m_myRoleRawValue; }
    void setMyRoleRawValue(const QString &value);
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &value);
    const std::optional<QString> &avatarPath() const { return m_avatarPath; }
    void setAvatarPath(const std::optional<QString> &value);

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<TeamMember *> &members() const { return m_members; }

    // myRoleRawValue as a role; any other text counts as member.
    TeamRole myRole() const;

Q_SIGNALS:
    void remoteIdChanged();
    void nameChanged();
    void ownerIdChanged();
    void defaultPermissionChanged();
    void myRoleRawValueChanged();
    void createdAtChanged();
    void avatarPathChanged();
    void membersChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    void forEachChild(const std::function<void(store::PersistentModel *)> &fn) const override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    Team(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class TeamMember;
    void attachMember(TeamMember *child);
    void detachMember(TeamMember *child);

    QUuid m_remoteId;
    QString m_name;
    std::optional<QString> m_ownerId;
    PermissionLevel m_defaultPermission;
    QString m_myRoleRawValue;
    QDateTime m_createdAt;
    std::optional<QString> m_avatarPath;
    QList<TeamMember *> m_members;
};

} // namespace model
