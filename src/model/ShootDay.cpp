/*
 * Keeps one shoot day in memory and maps it to a row of the shoot_days table. Setters pass each
 * new value, with its column and mostly a change signal, to shared assign helpers; columnValue
 * turns fields into SQL values and loadColumns reads them back. A loaded day starts at
 * createForLoad, gets its fields from loadColumns and its project from attachLoadedParent. Links
 * to the project and the members are plain pointers held on both sides, so the attach, detach and
 * destructor code must keep the two ends in step.
 */
#include "model/ShootDay.h"

#include "model/CalendarDay.h"
#include "model/ModelCodec.h"
#include "model/Project.h"
#include "model/ShootDayMember.h"
#include "store/StoreCodec.h"
#include <algorithm>

#include <QJsonDocument>
#include <QSqlQuery>

using namespace store;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

// Each new day draws its own UUID and takes the current UTC time as its update stamp. No project
// is linked here; setProject does that.
ShootDay::ShootDay(const QDateTime &date, int dayOrder)
    : m_id(QUuid::createUuid())
    , m_date(date)
    , m_dayOrder(dayOrder)
    , m_updatedAt(QDateTime::currentDateTimeUtc())
{
}

// Avoids the public constructor, which would draw a fresh UUID and read the clock only for
// loadColumns to overwrite both.
PersistentModel *ShootDay::createForLoad()
{
    return new ShootDay(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
ShootDay::~ShootDay()
{
    // The project's list is edited directly instead of through detachShootDay, so no Project
    // method runs while this object is being destroyed.
    if (m_project)
        m_project->m_shootDays.removeOne(this);
    // Members are not deleted here, only cut loose: their m_day becomes null.
    for (ShootDayMember *child : std::as_const(m_members))
        child->m_day = nullptr;
}

// Built once, on the first call. Building it calls Project::staticEntity(), so that function must
// not call back into this one while it initialises. The order of the column list is binding, since
// loadColumns reads by position.
const StoreEntity &ShootDay::staticEntity()
{
    static const StoreEntity entity{
        "ShootDay",
        "shoot_days",
        {
            {"id", "TEXT"},
            {"date", "INTEGER"},
            {"callTime", "INTEGER"},
            {"onSetTime", "INTEGER"},
            {"locationName", "TEXT"},
            {"locationAddress", "TEXT"},
            {"latitude", "REAL"},
            {"longitude", "REAL"},
            {"weatherNote", "TEXT"},
            {"note", "TEXT"},
            {"sceneNames", "TEXT"},
            {"dayOrder", "INTEGER"},
            {"updatedAt", "INTEGER"},
            {"needsSync", "INTEGER"},
            {"project", "INTEGER"},
            {"syncBase", "TEXT"},
        },
        ProjectColumn,
        &Project::staticEntity(),
        &ShootDay::createForLoad,
        IdColumn,
        DayOrderColumn,
    };
    return entity;
}

// In this and the following setters, the field, the column constant and the signal must belong
// together; a mismatched column would report the change against another column. For the optional
// fields, nullopt is a value of its own: a latitude of 0.0 is not the same as no latitude.
void ShootDay::setId(const QUuid &value)
{
    assignAndNotify(m_id, value, IdColumn, &ShootDay::idChanged);
}

void ShootDay::setDate(const QDateTime &value)
{
    assignAndNotify(m_date, value, DateColumn, &ShootDay::dateChanged);
}

void ShootDay::setCallTime(const std::optional<QDateTime> &value)
{
    assignAndNotify(m_callTime, value, CallTimeColumn, &ShootDay::callTimeChanged);
}

void ShootDay::setOnSetTime(const std::optional<QDateTime> &value)
{
    assignAndNotify(m_onSetTime, value, OnSetTimeColumn, &ShootDay::onSetTimeChanged);
}

void ShootDay::setLocationName(const std::optional<QString> &value)
{
    assignAndNotify(m_locationName, value, LocationNameColumn, &ShootDay::locationNameChanged);
}

void ShootDay::setLocationAddress(const std::optional<QString> &value)
{
    assignAndNotify(m_locationAddress, value, LocationAddressColumn, &ShootDay::locationAddressChanged);
}

void ShootDay::setLatitude(std::optional<double> value)
{
    assignAndNotify(m_latitude, value, LatitudeColumn, &ShootDay::latitudeChanged);
}

void ShootDay::setLongitude(std::optional<double> value)
{
    assignAndNotify(m_longitude, value, LongitudeColumn, &ShootDay::longitudeChanged);
}

void ShootDay::setWeatherNote(const std::optional<QString> &value)
{
    assignAndNotify(m_weatherNote, value, WeatherNoteColumn, &ShootDay::weatherNoteChanged);
}

void ShootDay::setNote(const std::optional<QString> &value)
{
    assignAndNotify(m_note, value, NoteColumn, &ShootDay::noteChanged);
}

void ShootDay::setSceneNames(const QStringList &value)
{
    assignAndNotify(m_sceneNames, value, SceneNamesColumn, &ShootDay::sceneNamesChanged);
}

void ShootDay::setDayOrder(int value)
{
    assignAndNotify(m_dayOrder, value, DayOrderColumn, &ShootDay::dayOrderChanged);
}

void ShootDay::setUpdatedAt(const QDateTime &value)
{
    assignAndNotify(m_updatedAt, value, UpdatedAtColumn, &ShootDay::updatedAtChanged);
}

void ShootDay::setNeedsSync(bool value)
{
    assignAndNotify(m_needsSync, value, NeedsSyncColumn, &ShootDay::needsSyncChanged);
}

// Text that does not parse as a JSON object also gives an empty object, so callers cannot tell it
// from an unset base.
QJsonObject ShootDay::syncBase() const
{
    if (m_syncBase.isEmpty())
        return {};
    return QJsonDocument::fromJson(m_syncBase.toUtf8()).object();
}

// An empty object is stored as a null string, not as "{}". The result of assign is dropped because
// this field has no change signal to emit.
void ShootDay::setSyncBase(const QJsonObject &base)
{
    const QString text =
        base.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(base).toJson(QJsonDocument::Compact));
    (void)assign(m_syncBase, text, SyncBaseColumn);
}

// relinkParent is given both Project methods so that it can move the day between the two lists;
// projectChanged is emitted only when it returns true.
void ShootDay::setProject(Project *project)
{
    if (relinkParent(m_project, project, ProjectColumn, &Project::attachShootDay, &Project::detachShootDay))
        Q_EMIT projectChanged();
}

PersistentModel *ShootDay::parentObject() const
{
    return m_project;
}

// Used for loading: the parent must be a non-null Project, as the cast is unchecked. It emits no
// signal, does not look for duplicates and does not leave an earlier project, so call it once per
// loaded day.
void ShootDay::attachLoadedParent(PersistentModel *parent)
{
    m_project = static_cast<Project *>(parent);
    m_project->m_shootDays.append(this);
}

// Unlike setProject, this emits no projectChanged itself. The project is told first, while
// m_project still points to it.
void ShootDay::detachFromParent()
{
    if (m_project)
        m_project->detachShootDay(this);
    m_project = nullptr;
}

// Changes only this side of the link; the child's m_day is left alone. Attaching a member twice
// keeps one entry and emits nothing the second time.
void ShootDay::attachMember(ShootDayMember *child)
{
    if (m_members.contains(child))
        return;
    m_members.append(child);
    Q_EMIT membersChanged();
}

void ShootDay::detachMember(ShootDayMember *child)
{
    if (m_members.removeOne(child))
        Q_EMIT membersChanged();
}

// Walks the live list, so fn must not attach or detach members of this day.
void ShootDay::forEachChild(const std::function<void(PersistentModel *)> &fn) const
{
    for (ShootDayMember *child : m_members)
        fn(child);
}

QVariant ShootDay::columnValue(int column) const
{
    // There is no default branch, so a compiler can warn when a new column lacks a case.
    // ColumnCount and unknown numbers give an invalid QVariant.
    switch (Column(column)) {
    case IdColumn: return toSql(m_id);
    case DateColumn: return toSql(m_date);
    case CallTimeColumn: return toSql(m_callTime);
    case OnSetTimeColumn: return toSql(m_onSetTime);
    case LocationNameColumn: return toSql(m_locationName);
    case LocationAddressColumn: return toSql(m_locationAddress);
    case LatitudeColumn: return toSql(m_latitude);
    case LongitudeColumn: return toSql(m_longitude);
    case WeatherNoteColumn: return toSql(m_weatherNote);
    case NoteColumn: return toSql(m_note);
    case SceneNamesColumn: return toSql(m_sceneNames);
    case DayOrderColumn: return toSql(m_dayOrder);
    case UpdatedAtColumn: return toSql(m_updatedAt);
    case NeedsSyncColumn: return toSql(m_needsSync);
    case ProjectColumn:
        return parentColumnValue(m_project);
    case SyncBaseColumn: return toSql(m_syncBase);
    case ColumnCount: break;
    }
    return {};
}

// Result position 0 is not read here, so each field sits one past its place in the entity's list:
// dayOrder, at index 11 there, is value(12). Position 15 is the project column, skipped because
// attachLoadedParent sets that link. A column inserted mid-list shifts every later number.
void ShootDay::loadColumns(const QSqlQuery &query)
{
    fromSql(query.value(1), m_id);
    fromSql(query.value(2), m_date);
    fromSql(query.value(3), m_callTime);
    fromSql(query.value(4), m_onSetTime);
    fromSql(query.value(5), m_locationName);
    fromSql(query.value(6), m_locationAddress);
    fromSql(query.value(7), m_latitude);
    fromSql(query.value(8), m_longitude);
    fromSql(query.value(9), m_weatherNote);
    fromSql(query.value(10), m_note);
    fromSql(query.value(11), m_sceneNames);
    fromSql(query.value(12), m_dayOrder);
    fromSql(query.value(13), m_updatedAt);
    fromSql(query.value(14), m_needsSync);
    fromSql(query.value(16), m_syncBase);
}

// Sorts a copy, leaving m_members in attach order. Equal sort orders keep that order: A, B, C with
// 2, 1, 1 come out as B, C, A.
QList<ShootDayMember *> ShootDay::sortedMembers() const
{
    QList<ShootDayMember *> out = m_members;
    std::stable_sort(out.begin(), out.end(),
                     [](const ShootDayMember *a, const ShootDayMember *b) { return a->sortOrder() < b->sortOrder(); });
    return out;
}

// Both halves are needed; 0.0 counts as present.
bool ShootDay::hasCoordinate() const
{
    return m_latitude.has_value() && m_longitude.has_value();
}

QDate ShootDay::calendarDateOf(const QDateTime &stored)
{
    return calendarday::dateOf(stored);
}

QDateTime ShootDay::dayStart() const
{
    return calendarday::startHere(m_date);
}

QDateTime ShootDay::storedDate(const QDate &day)
{
    return calendarday::storedFor(day);
}

} // namespace model

#include "moc_ShootDay.cpp"
