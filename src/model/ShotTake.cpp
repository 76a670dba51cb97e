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
    if (assign(m_id, value, IdColumn))
        Q_EMIT idChanged();
}

void ShotTake::setNumber(int value)
{
    if (assign(m_number, value, NumberColumn))
        Q_EMIT numberChanged();
}

void ShotTake::setStatusRaw(const QString &value)
{
    if (assign(m_statusRaw, value, StatusRawColumn))
        Q_EMIT statusRawChanged();
}

void ShotTake::setNote(const QString &value)
{
    if (assign(m_note, value, NoteColumn))
        Q_EMIT noteChanged();
}

void ShotTake::setIsSelected(bool value)
{
    if (assign(m_isSelected, value, IsSelectedColumn))
        Q_EMIT isSelectedChanged();
}

void ShotTake::setCreatedAt(const QDateTime &value)
{
    if (assign(m_createdAt, value, CreatedAtColumn))
        Q_EMIT createdAtChanged();
}

void ShotTake::setShot(Shot *shot)
{
    if (m_shot == shot)
        return;
    if (m_shot)
        m_shot->detachTake(this);
    m_shot = shot;
    if (shot)
        shot->attachTake(this);
    markDirty(ShotColumn);
    followIntoStore(shot);
    Q_EMIT shotChanged();
}

PersistentModel *ShotTake::parentObject() const
{
    return m_shot;
}

void ShotTake::attachLoadedParent(PersistentModel *parent)
{
    m_shot = static_cast<Shot *>(parent);
    m_shot->m_takes.append(this);
}

void ShotTake::detachFromParent()
{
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
        return m_shot && m_shot->store() ? QVariant(m_shot->persistentId()) : QVariant(QMetaType::fromType<qlonglong>());
    case ColumnCount: break;
    }
    return {};
}

void ShotTake::loadColumns(const QSqlQuery &query)
{
    fromSql(query.value(1), m_id);
    fromSql(query.value(2), m_number);
    fromSql(query.value(3), m_statusRaw);
    fromSql(query.value(4), m_note);
    fromSql(query.value(5), m_isSelected);
    fromSql(query.value(6), m_createdAt);
}

} // namespace model
