#pragma once

// A comment written on this device that the backend has not taken yet: kept
// in the store until its post succeeds (or is refused), so that it survives
// the sheet closing, being offline and a restart. Its id is made here and
// goes with every attempt, so that a post sent twice adds it once.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace model {

class UnsentComment : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column { IdColumn, ShotIdColumn, BodyColumn, MentionsColumn, CreatedAtColumn, ColumnCount };

    // A new, detached comment with a fresh id.
    UnsentComment(const QUuid &shotId, const QString &body, const QStringList &mentions, const QDateTime &createdAt);

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    QUuid id() const { return m_id; }
    QUuid shotId() const { return m_shotId; }
    const QString &body() const { return m_body; }
    const QStringList &mentions() const { return m_mentions; }
    const QDateTime &createdAt() const { return m_createdAt; }

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;

private:
    struct LoadTag {};
    explicit UnsentComment(LoadTag) {}
    static store::PersistentModel *createForLoad();

    QUuid m_id;
    QUuid m_shotId;
    QString m_body;
    QStringList m_mentions;
    QDateTime m_createdAt;
};

} // namespace model
