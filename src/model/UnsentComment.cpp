/*
 * Maps an unsent comment to and from its table row. A comment written here gets its id in the
 * public constructor, while a stored one starts empty through createForLoad and takes its id from
 * loadColumns.
 */
#include "model/UnsentComment.h"

#include "store/StoreCodec.h"

#include <QSqlQuery>

using namespace store;

namespace model {

UnsentComment::UnsentComment(const QUuid &shotId, const QString &body, const QStringList &mentions,
                             const QDateTime &createdAt)
    : m_id(QUuid::createUuid()), m_shotId(shotId), m_body(body), m_mentions(mentions), m_createdAt(createdAt)
{
}

PersistentModel *UnsentComment::createForLoad()
{
    return new UnsentComment(LoadTag{});
}

const StoreEntity &UnsentComment::staticEntity()
{
    // The columns must keep the order of the Column enum, whose values also index columnValue.
    static const StoreEntity entity{
        "UnsentComment",
        "unsent_comments",
        {
            {"id", "TEXT"},
            {"shotID", "TEXT"},
            {"body", "TEXT"},
            {"mentions", "TEXT"},
            {"createdAt", "INTEGER"},
        },
        -1,
        nullptr,
        &UnsentComment::createForLoad,
        IdColumn,
        -1,
    };
    return entity;
}

QVariant UnsentComment::columnValue(int column) const
{
    // Without a default branch, compilers can warn about a new column that has no case here.
    switch (Column(column)) {
    case IdColumn: return codec::toSql(m_id);
    case ShotIdColumn: return codec::toSql(m_shotId);
    case BodyColumn: return codec::toSql(m_body);
    case MentionsColumn: return codec::toSql(m_mentions);
    case CreatedAtColumn: return codec::toSql(m_createdAt);
    case ColumnCount: break;
    }
    return {};
}

void UnsentComment::loadColumns(const QSqlQuery &query)
{
    // Query positions lie one above the Column values: IdColumn is 0 but is read from 1.
    codec::fromSql(query.value(1), m_id);
    codec::fromSql(query.value(2), m_shotId);
    codec::fromSql(query.value(3), m_body);
    codec::fromSql(query.value(4), m_mentions);
    codec::fromSql(query.value(5), m_createdAt);
}

} // namespace model

#include "moc_UnsentComment.cpp"
