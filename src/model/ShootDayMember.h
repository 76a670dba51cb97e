#pragma once

// One person on a shoot day's call list.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class ShootDay;

class ShootDayMember : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        IdColumn,
        NameColumn,
        RoleColumn,
        CallTimeColumn,
        SortOrderColumn,
        UserIdColumn,
        DayColumn,
        ColumnCount
    };

    // A new, detached entry with a fresh id and no linked account.
    ShootDayMember(const QString &name, const QString &role, const std::optional<QDateTime> &callTime, int sortOrder);

    ~ShootDayMember() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid id() const { return m_id; }
    void setId(const QUuid &value);
    const QString &name() const { return m_name; }
    void setName(const QString &value);
    const QString &role() const { return m_role; }
    void setRole(const QString &value);
    const std::optional<QDateTime> &callTime() const { return m_callTime; }
    void setCallTime(const std::optional<QDateTime> &value);
    int sortOrder() const { return m_sortOrder; }
    void setSortOrder(int value);
    const std::optional<QString> &userId() const { return m_userId; }
    void setUserId(const std::optional<QString> &value);

    // Owning shootDay; setting it also updates ShootDay::members().
    ShootDay *day() const { return m_day; }
    void setDay(ShootDay *day);

Q_SIGNALS:
    void idChanged();
    void nameChanged();
    void roleChanged();
    void callTimeChanged();
    void sortOrderChanged();
    void userIdChanged();
    void dayChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    store::PersistentModel *parentObject() const override;
    void attachLoadedParent(store::PersistentModel *parent) override;
    void detachFromParent() override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    ShootDayMember(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class ShootDay;

    QUuid m_id;
    QString m_name;
    QString m_role;
    std::optional<QDateTime> m_callTime;
    int m_sortOrder = 0;
    std::optional<QString> m_userId;
    ShootDay *m_day = nullptr;
};

} // namespace model
