/*
 * Backs one call-list entry with a row of the shoot_day_members table and keeps the link to its
 * day in step on both sides. The static entity names the table, columns, parent and factory;
 * columnValue() turns a column index into a stored value, and loadColumns() fills an object made
 * by createForLoad() from a query row. Property setters hand their column index and signal to
 * assignAndNotify(), while setDay() relinks through the attach and detach methods of the day.
 */
#include "model/ShootDayMember.h"

#include "model/ModelCodec.h"
#include "model/ShootDay.h"
#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

ShootDayMember::ShootDayMember(const QString &name, const QString &role, const std::optional<QDateTime> &callTime,
                               int sortOrder)
    : m_id(QUuid::createUuid())
    , m_name(name)
    , m_role(role)
    , m_callTime(callTime)
    , m_sortOrder(sortOrder)
{
}

PersistentModel *ShootDayMember::createForLoad()
{
    return new ShootDayMember(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
ShootDayMember::~ShootDayMember()
{
    // Edits the list directly instead of calling detachMember(), so no signal is emitted from here
    // about an object that is half destroyed.
    if (m_day)
        m_day->m_members.removeOne(this);
}

const StoreEntity &ShootDayMember::staticEntity()
{
    // The columns must stand in the order of the Column enum, since columnValue() and
    // loadColumns() work by position.
    static const StoreEntity entity{
        "ShootDayMember",
        "shoot_day_members",
        {
            {"id", "TEXT"},
            {"name", "TEXT"},
            {"role", "TEXT"},
            {"callTime", "INTEGER"},
            {"sortOrder", "INTEGER"},
            {"userID", "TEXT"},
            {"day", "INTEGER"},
        },
        DayColumn,
        &ShootDay::staticEntity(),
        &ShootDayMember::createForLoad,
        IdColumn,
        SortOrderColumn,
    };
    return entity;
}

void ShootDayMember::setId(const QUuid &value)
{
    assignAndNotify(m_id, value, IdColumn, &ShootDayMember::idChanged);
}

void ShootDayMember::setName(const QString &value)
{
    assignAndNotify(m_name, value, NameColumn, &ShootDayMember::nameChanged);
}

void ShootDayMember::setRole(const QString &value)
{
    assignAndNotify(m_role, value, RoleColumn, &ShootDayMember::roleChanged);
}

void ShootDayMember::setCallTime(const std::optional<QDateTime> &value)
{
    assignAndNotify(m_callTime, value, CallTimeColumn, &ShootDayMember::callTimeChanged);
}

void ShootDayMember::setSortOrder(int value)
{
    assignAndNotify(m_sortOrder, value, SortOrderColumn, &ShootDayMember::sortOrderChanged);
}

void ShootDayMember::setUserId(const std::optional<QString> &value)
{
    assignAndNotify(m_userId, value, UserIdColumn, &ShootDayMember::userIdChanged);
}

void ShootDayMember::setDay(ShootDay *day)
{
    if (relinkParent(m_day, day, DayColumn, &ShootDay::attachMember, &ShootDay::detachMember))
        Q_EMIT dayChanged();
}

PersistentModel *ShootDayMember::parentObject() const
{
    return m_day;
}

void ShootDayMember::attachLoadedParent(PersistentModel *parent)
{
    m_day = static_cast<ShootDay *>(parent);
    // Appends without a signal and without looking for a duplicate, so it must run once per loaded
    // object.
    m_day->m_members.append(this);
}

void ShootDayMember::detachFromParent()
{
    if (m_day)
        m_day->detachMember(this);
    // With the link cleared, the destructor has no day left to unlink from.
    m_day = nullptr;
}

QVariant ShootDayMember::columnValue(int column) const
{
    switch (Column(column)) {
    case IdColumn: return toSql(m_id);
    case NameColumn: return toSql(m_name);
    case RoleColumn: return toSql(m_role);
    case CallTimeColumn: return toSql(m_callTime);
    case SortOrderColumn: return toSql(m_sortOrder);
    case UserIdColumn: return toSql(m_userId);
    case DayColumn:
        return parentColumnValue(m_day);
    case ColumnCount: break;
    }
    return {};
}

void ShootDayMember::loadColumns(const QSqlQuery &query)
{
    // Values sit one past their Column index: IdColumn is 0 but is read from 1. The day, at 7, is
    // not read here; attachLoadedParent() sets it.
    fromSql(query.value(1), m_id);
    fromSql(query.value(2), m_name);
    fromSql(query.value(3), m_role);
    fromSql(query.value(4), m_callTime);
    fromSql(query.value(5), m_sortOrder);
    fromSql(query.value(6), m_userId);
}

} // namespace model

#include "moc_ShootDayMember.cpp"
