/*
 * Binds a take to its row in the local store and to the shot that owns it. Setters change a field
 * and report its column, columnValue hands out values for writing, and loadColumns fills an empty
 * object made by createForLoad. The link to the shot is held on both sides, as m_shot here and as
 * an entry in the shot's m_takes, so the code that links, unlinks or destroys a take has to keep
 * the two in step.
 */
#include "model/ShotTake.h"

#include "model/ModelCodec.h"
#include "model/Shot.h"
#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;

namespace model {

using store::codec::fromSql;
using store::codec::toSql;

ShotTake::ShotTake(int number, const QString &statusRaw, const QString &note, bool isSelected, const QDateTime &createdAt)
    : m_id(QUuid::createUuid())
    , m_number(number)
    , m_statusRaw(statusRaw)
    , m_note(note)
    , m_isSelected(isSelected)
    , m_createdAt(createdAt)
{
}

PersistentModel *ShotTake::createForLoad()
{
    // The tag constructor creates no id and leaves the fields at their initial values, because
    // loadColumns overwrites them.
    return new ShotTake(LoadTag{}, LoadTag{});
}

// Unlinks the object from its relatives so that none keeps a pointer to it.
ShotTake::~ShotTake()
{
    if (m_shot)
        m_shot->m_takes.removeOne(this);
}

const StoreEntity &ShotTake::staticEntity()
{
    // The column list must follow the Column enum, whose values serve as positions in it:
    // ShotColumn is 6, the seventh entry. Being a local static, it is built at the first call, so
    // asking for Shot's entity does not depend on initialisation order between source files.
    static const StoreEntity entity{
        "ShotTake",
        "shot_takes",
        {
            {"id", "TEXT"},
            {"number", "INTEGER"},
            {"statusRaw", "TEXT"},
            {"note", "TEXT"},
            {"isSelected", "INTEGER"},
            {"createdAt", "INTEGER"},
            {"shot", "INTEGER"},
        },
        ShotColumn,
        &Shot::staticEntity(),
        &ShotTake::createForLoad,
        IdColumn,
        -1,
    };
    return entity;
}

void ShotTake::setId(const QUuid &value)
{
    assignAndNotify(m_id, value, IdColumn, &ShotTake::idChanged);
}

void ShotTake::setNumber(int value)
{
    assignAndNotify(m_number, value, NumberColumn, &ShotTake::numberChanged);
}

void ShotTake::setStatusRaw(const QString &value)
{
    assignAndNotify(m_statusRaw, value, StatusRawColumn, &ShotTake::statusRawChanged);
}

void ShotTake::setNote(const QString &value)
{
    assignAndNotify(m_note, value, NoteColumn, &ShotTake::noteChanged);
}

void ShotTake::setIsSelected(bool value)
{
    assignAndNotify(m_isSelected, value, IsSelectedColumn, &ShotTake::isSelectedChanged);
}

void ShotTake::setCreatedAt(const QDateTime &value)
{
    assignAndNotify(m_createdAt, value, CreatedAtColumn, &ShotTake::createdAtChanged);
}

void ShotTake::setShot(Shot *shot)
{
    // The attach and detach methods of Shot are passed along so that its list of takes follows the
    // pointer; shotChanged is emitted only when relinkParent reports a change.
    if (relinkParent(m_shot, shot, ShotColumn, &Shot::attachTake, &Shot::detachTake))
        Q_EMIT shotChanged();
}

PersistentModel *ShotTake::parentObject() const
{
    return m_shot;
}

void ShotTake::attachLoadedParent(PersistentModel *parent)
{
    // The cast is unchecked, so parent must be a non-null Shot. The list is filled directly, with
    // no check for duplicates, so this may run only once for each loaded take.
    m_shot = static_cast<Shot *>(parent);
    m_shot->m_takes.append(this);
}

void ShotTake::detachFromParent()
{
    // The shot's list is updated while m_shot still names the shot; no shotChanged follows.
    if (m_shot)
        m_shot->detachTake(this);
    m_shot = nullptr;
}

QVariant ShotTake::columnValue(int column) const
{
    switch (Column(column)) {
    case IdColumn: return toSql(m_id);
    case NumberColumn: return toSql(m_number);
    case StatusRawColumn: return toSql(m_statusRaw);
    case NoteColumn: return toSql(m_note);
    case IsSelectedColumn: return toSql(m_isSelected);
    case CreatedAtColumn: return toSql(m_createdAt);
    case ShotColumn:
        return parentColumnValue(m_shot);
    case ColumnCount: break;
    }
    return {};
}

void ShotTake::loadColumns(const QSqlQuery &query)
{
    // Query positions are one above the enum: NumberColumn is 1 and is read at 2. The shot column
    // is not read here, as attachLoadedParent sets that link.
    fromSql(query.value(1), m_id);
    fromSql(query.value(2), m_number);
    fromSql(query.value(3), m_statusRaw);
    fromSql(query.value(4), m_note);
    fromSql(query.value(5), m_isSelected);
    fromSql(query.value(6), m_createdAt);
}

} // namespace model

#include "moc_ShotTake.cpp"
