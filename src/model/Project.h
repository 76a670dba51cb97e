#pragma once

// One production being prepared: its shot list, its members and its shoot
// days (all three owned, deleted with the project) and its custom columns.
// Identity is the store's persistent identity, not remoteId.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"
#include "model/PermissionLevel.h"
#include "model/ProjectCustomColumn.h"
#include "model/ProjectEnums.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Membership;
class ShootDay;
class Shot;

class Project : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        RemoteIdColumn,
        OwnerIdColumn,
        NameColumn,
        TypeColumn,
        OrientationRawValueColumn,
        ClientColumn,
        ShootingDateColumn,
        CreatedAtColumn,
        UpdatedAtColumn,
        NeedsSyncColumn,
        TeamIdColumn,
        VisibilityRawValueColumn,
        CustomColumnsJSONColumn,
        CustomColumnsAsideColumn,
        SyncBaseColumn,
        ColumnCount
    };

    // A new, detached project: fresh remoteId, createdAt = updatedAt =
    // createdAt argument, visibility "team", no custom columns, needsSync true.
    Project(const QString &name, ProjectType type, ProjectOrientation orientation, const QString &client,
            const std::optional<QDateTime> &shootingDate, const QDateTime &createdAt);

    ~Project() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid remoteId() const { return m_remoteId; }
    void setRemoteId(const QUuid &value);
    const std::optional<QString> &ownerId() const { return m_ownerId; }
    void setOwnerId(const std::optional<QString> &value);
    const QString &name() const { return m_name; }
    void setName(const QString &value);
    ProjectType type() const { return m_type; }
    void setType(ProjectType value);
    const QString &orientationRawValue() const { return m_orientationRawValue; }
    void setOrientationRawValue(const QString &value);
    const QString &client() const { return m_client; }
    void setClient(const QString &value);
    const std::optional<QDateTime> &shootingDate() const { return m_shootingDate; }
    void setShootingDate(const std::optional<QDateTime> &value);
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &value);
    const QDateTime &updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime &value);
    bool needsSync() const { return m_needsSync; }
    void setNeedsSync(bool value);
    const std::optional<QString> &teamId() const { return m_teamId; }
    void setTeamId(const std::optional<QString> &value);
    const QString &visibilityRawValue() const { return m_visibilityRawValue; }
    void setVisibilityRawValue(const QString &value);
    const QString &customColumnsJSON() const { return m_customColumnsJSON; }
    void setCustomColumnsJSON(const QString &value);

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<Shot *> &shots() const { return m_shots; }

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<Membership *> &members() const { return m_members; }

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<ShootDay *> &shootDays() const { return m_shootDays; }

    // Counts over the live shots.
    struct ShotProgress
    {
        int shot = 0;      // status `shot`
        int live = 0;      // all live shots
        int cancelled = 0; // status `cancelled`
        bool operator==(const ShotProgress &) const = default;
    };

    // orientationRawValue as a case; an unknown text reads as landscape.
    ProjectOrientation orientation() const;
    void setOrientation(ProjectOrientation orientation);
    // restricted when visibilityRawValue lower-cased is "private", else team.
    ProjectVisibility visibility() const;
    // teamId holds a value that is not blank (only spaces and tabs count as blank).
    bool isTeamProject() const;
    // No known owner, or no known user, counts as owned.
    bool isOwnedBy(const std::optional<QString> &userId) const;
    // canEdit for the owner or an unknown user/owner; else the first matching
    // membership's level; else viewOnly.
    PermissionLevel permissionForUser(const std::optional<QString> &userId) const;

    // Makes new shots (detached, of no project) its own, as setProject() on
    // each would, inserting them into its store together: one rowsInserted()
    // and one shotsChanged() for all of them.
    void adoptNewShots(const QList<Shot *> &shots);
    // Shots in a store and not marked deleted, in relationship order.
    QList<Shot *> liveShots() const;
    // liveShots sorted by order; equal orders keep the order in which the
    // shots joined the project (the store's index: no scan, no sort).
    QList<Shot *> orderedShots() const;
    ShotProgress shotProgress() const;

    // Decoded customColumnsJSON; a text that cannot be decoded reads as none.
    QList<ProjectCustomColumn> customColumns() const;
    // False when customColumnsJSON holds text that does not decode.
    bool customColumnsReadable() const;
    // Stores the list as compact JSON (the empty text for an empty list). An
    // undecodable stored text is kept when the list is empty: an empty write
    // based on a failed read must not erase everyone's column definitions;
    // a non-empty write replaces it, and the unreadable text is kept aside
    // (customColumnsAside(), stored) and reported in the log.
    void setCustomColumns(const QList<ProjectCustomColumn> &columns);
    // Unreadable column texts that a write replaced, oldest first, one per
    // line; empty when none. Kept for recovery, never synced.
    const QString &customColumnsAside() const { return m_customColumnsAside; }
    void setCustomColumnsAside(const QString &value);
    // customColumns without those marked deleted.
    QList<ProjectCustomColumn> activeCustomColumns() const;

    // The project's own synced fields as this device last had them in step
    // with the backend (a JSON object, compact; empty when not known), so
    // that a push sends only the fields changed here. Bookkeeping of the
    // project sync: stored, no change signal.
    const QString &syncBase() const { return m_syncBase; }
    void setSyncBase(const QString &value);

    // In memory only, not stored and not observed: when this device last
    // changed the visibility / the team.
    std::optional<QDateTime> visibilityLocalEditAt() const { return m_visibilityLocalEditAt; }
    void setVisibilityLocalEditAt(const std::optional<QDateTime> &at) { m_visibilityLocalEditAt = at; }
    std::optional<QDateTime> teamLocalEditAt() const { return m_teamLocalEditAt; }
    void setTeamLocalEditAt(const std::optional<QDateTime> &at) { m_teamLocalEditAt = at; }

Q_SIGNALS:
    void remoteIdChanged();
    void ownerIdChanged();
    void nameChanged();
    void typeChanged();
    void orientationRawValueChanged();
    void clientChanged();
    void shootingDateChanged();
    void createdAtChanged();
    void updatedAtChanged();
    void needsSyncChanged();
    void teamIdChanged();
    void visibilityRawValueChanged();
    void customColumnsJSONChanged();
    void customColumnsAsideChanged();
    void shotsChanged();
    void membersChanged();
    void shootDaysChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    void forEachChild(const std::function<void(store::PersistentModel *)> &fn) const override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    Project(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class Shot;
    friend class Membership;
    friend class ShootDay;
    void attachShot(Shot *child);
    void detachShot(Shot *child);
    void attachMember(Membership *child);
    void detachMember(Membership *child);
    void attachShootDay(ShootDay *child);
    void detachShootDay(ShootDay *child);

    QUuid m_remoteId;
    std::optional<QString> m_ownerId;
    QString m_name;
    ProjectType m_type;
    QString m_orientationRawValue;
    QString m_client;
    std::optional<QDateTime> m_shootingDate;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    bool m_needsSync = false;
    std::optional<QString> m_teamId;
    QString m_visibilityRawValue;
    QString m_customColumnsJSON;
    QString m_customColumnsAside;
    QString m_syncBase;
    QList<Shot *> m_shots;
    QList<Membership *> m_members;
    QList<ShootDay *> m_shootDays;
    std::optional<QDateTime> m_visibilityLocalEditAt;
    std::optional<QDateTime> m_teamLocalEditAt;
};

} // namespace model
