#pragma once

// One person's membership in one project: permission level and crew role.
// Identity is the store's persistent identity, not remoteId.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"
#include "model/PermissionLevel.h"
#include "model/RoleTag.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Project;

class Membership : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        RemoteIdColumn,
        UserIdColumn,
        DisplayNameColumn,
        AvatarPathColumn,
        RoleColumn,
        RoleLabelColumn,
        PermissionColumn,
        JoinedAtColumn,
        ProjectColumn,
        ColumnCount
    };

    // A new, detached membership; its project is set when it joins one.
    Membership(const QUuid &remoteId, const QString &userId, const QString &displayName,
               const std::optional<QString> &avatarPath, RoleTag role, const std::optional<QString> &roleLabel,
               PermissionLevel permission, const QDateTime &joinedAt);

    ~Membership() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid remoteId() const { return m_remoteId; }
    void setRemoteId(const QUuid &value);
    const QString &userId() const { return m_userId; }
    void setUserId(const QString &value);
    const QString &displayName() const { return m_displayName; }
    void setDisplayName(const QString &value);
    const std::optional<QString> &avatarPath() const { return m_avatarPath; }
    void setAvatarPath(const std::optional<QString> &value);
    RoleTag role() const { return m_role; }
    void setRole(RoleTag value);
    const std::optional<QString> &roleLabel() const { return m_roleLabel; }
    void setRoleLabel(const std::optional<QString> &value);
    PermissionLevel permission() const { return m_permission; }
    void setPermission(PermissionLevel value);
    const QDateTime &joinedAt() const { return m_joinedAt; }
    void setJoinedAt(const QDateTime &value);

    // Owning project; setting it also updates Project::members().
    Project *project() const { return m_project; }
    void setProject(Project *project);

    // RoleTag::displayLabel(roleLabel, role).
    std::optional<QString> displayRoleLabel() const;
    // RoleTag::normalizedRoleLabel of roleLabel, or of role's raw value when
    // roleLabel is absent (an empty roleLabel is not replaced).
    QString normalizedRoleLabel() const;

Q_SIGNALS:
    void remoteIdChanged();
    void userIdChanged();
    void displayNameChanged();
    void avatarPathChanged();
    void roleChanged();
    void roleLabelChanged();
    void permissionChanged();
    void joinedAtChanged();
    void projectChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    store::PersistentModel *parentObject() const override;
    void attachLoadedParent(store::PersistentModel *parent) override;
    void detachFromParent() override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    Membership(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class Project;

    QUuid m_remoteId;
    QString m_userId;
    QString m_displayName;
    std::optional<QString> m_avatarPath;
    RoleTag m_role;
    std::optional<QString> m_roleLabel;
    PermissionLevel m_permission;
    QDateTime m_joinedAt;
    Project *m_project = nullptr;
};

} // namespace model
