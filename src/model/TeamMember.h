#pragma once

// One member of a team, mirrored from the backend's member directory.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"
#include "model/RoleTag.h"
#include "model/TeamRole.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Team;

class TeamMember : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        RemoteIdColumn,
        UserIdColumn,
        DisplayNameColumn,
        EmailColumn,
        MaskedPhoneColumn,
        AvatarPathColumn,
        RoleLabelColumn,
        TeamRoleRawValueColumn,
        JoinedAtColumn,
        TeamColumn,
        ColumnCount
    };

    // A new, detached member. An invalid joinedAt means now.
    TeamMember(const QUuid &remoteId, const QString &userId, const QString &displayName,
               const std::optional<QString> &email = std::nullopt,
               const std::optional<QString> &maskedPhone = std::nullopt,
               const std::optional<QString> &avatarPath = std::nullopt,
               const std::optional<QString> &roleLabel = std::nullopt,
               const QString &teamRoleRawValue = QStringLiteral("member"), const QDateTime &joinedAt = QDateTime());

    ~TeamMember() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid remoteId() const { return m_remoteId; }
    void setRemoteId(const QUuid &value);
    const QString &userId() const { return m_userId; }
    void setUserId(const QString &value);
    const QString &displayName() const { return m_displayName; }
    void setDisplayName(const QString &value);
    const std::optional<QString> &email() const { return m_email; }
    void setEmail(const std::optional<QString> &value);
    const std::optional<QString> &maskedPhone() const { return m_maskedPhone; }
    void setMaskedPhone(const std::optional<QString> &value);
    const std::optional<QString> &avatarPath() const { return m_avatarPath; }
    void setAvatarPath(const std::optional<QString> &value);
    const std::optional<QString> &roleLabel() const { return m_roleLabel; }
    void setRoleLabel(const std::optional<QString> &value);
    const QString &teamRoleRawValue() const { return m_teamRoleRawValue; }
    void setTeamRoleRawValue(const QString &value);
    const QDateTime &joinedAt() const { return m_joinedAt; }
    void setJoinedAt(const QDateTime &value);

    // Owning team; setting it also updates Team::members().
    Team *team() const { return m_team; }
    void setTeam(Team *team);

    // teamRoleRawValue as a role; any other text counts as member.
    TeamRole teamRole() const;
    // RoleTag::displayLabel of roleLabel with the tag RoleTag::fromRoleLabel finds for it.
    std::optional<QString> displayRoleLabel() const;
    // Trimmed e-mail when not blank, else trimmed masked phone when not blank, else none.
    std::optional<QString> contactLabel() const;

Q_SIGNALS:
    void remoteIdChanged();
    void userIdChanged();
    void displayNameChanged();
    void emailChanged();
    void maskedPhoneChanged();
    void avatarPathChanged();
    void roleLabelChanged();
    void teamRoleRawValueChanged();
    void joinedAtChanged();
    void teamChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    store::PersistentModel *parentObject() const override;
    void attachLoadedParent(store::PersistentModel *parent) override;
    void detachFromParent() override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    TeamMember(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class Team;

    QUuid m_remoteId;
    QString m_userId;
    QString m_displayName;
    std::optional<QString> m_email;
    std::optional<QString> m_maskedPhone;
    std::optional<QString> m_avatarPath;
    std::optional<QString> m_roleLabel;
    QString m_teamRoleRawValue;
    QDateTime m_joinedAt;
    Team *m_team = nullptr;
};

} // namespace model
