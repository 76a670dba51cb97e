#pragma once

// One take of a shot. Kept in the schema and deleted with its shot; nothing
// creates or edits takes yet.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Shot;

class ShotTake : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        IdColumn,
        NumberColumn,
        StatusRawColumn,
        NoteColumn,
        IsSelectedColumn,
        CreatedAtColumn,
        ShotColumn,
        ColumnCount
    };

    // A new, detached take with a fresh id.
    ShotTake(int number, const QString &statusRaw, const QString &note, bool isSelected, const QDateTime &createdAt);

    ~ShotTake() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid id() const { return m_id; }
    void setId(const QUuid &value);
    int number() const { return m_number; }
    void setNumber(int value);
    const QString &statusRaw() const { return m_statusRaw; }
    void setStatusRaw(const QString &value);
    const QString &note() const { return m_note; }
    void setNote(const QString &value);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool value);
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &value);

    // Owning shot; setting it also updates Shot::takes().
    Shot *shot() const { return m_shot; }
    void setShot(Shot *shot);

Q_SIGNALS:
    void idChanged();
    void numberChanged();
    void statusRawChanged();
    void noteChanged();
    void isSelectedChanged();
    void createdAtChanged();
    void shotChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    store::PersistentModel *parentObject() const override;
    void attachLoadedParent(store::PersistentModel *parent) override;
    void detachFromParent() override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    ShotTake(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class Shot;

    QUuid m_id;
    int m_number = 0;
    QString m_statusRaw;
    QString m_note;
    bool m_isSelected = false;
    QDateTime m_createdAt;
    Shot *m_shot = nullptr;
};

} // namespace model
