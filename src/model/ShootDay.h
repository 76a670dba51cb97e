#pragma once

// One shooting day of a project with its call-sheet facts and call list
// (owned: deleted with the day). Listed by `id`.

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Project;
class ShootDayMember;

class ShootDay : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        IdColumn,
        DateColumn,
        CallTimeColumn,
        OnSetTimeColumn,
        LocationNameColumn,
        LocationAddressColumn,
        LatitudeColumn,
        LongitudeColumn,
        WeatherNoteColumn,
        NoteColumn,
        SceneNamesColumn,
        DayOrderColumn,
        UpdatedAtColumn,
        NeedsSyncColumn,
        ProjectColumn,
        SyncBaseColumn,
        ColumnCount
    };

    // A new, detached day: fresh id, no times, place, notes or scenes,
    // updatedAt now, needsSync false.
    ShootDay(const QDateTime &date, int dayOrder);

    ~ShootDay() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid id() const { return m_id; }
    void setId(const QUuid &value);
    const QDateTime &date() const { return m_date; }
    void setDate(const QDateTime &value);
    const std::optional<QDateTime> &callTime() const { return m_callTime; }
    void setCallTime(const std::optional<QDateTime> &value);
    const std::optional<QDateTime> &onSetTime() const { return m_onSetTime; }
    void setOnSetTime(const std::optional<QDateTime> &value);
    const std::optional<QString> &locationName() const { return m_locationName; }
    void setLocationName(const std::optional<QString> &value);
    const std::optional<QString> &locationAddress() const { return m_locationAddress; }
    void setLocationAddress(const std::optional<QString> &value);
    std::optional<double> latitude() const { return m_latitude; }
    void setLatitude(std::optional<double> value);
    std::optional<double> longitude() const { return m_longitude; }
    void setLongitude(std::optional<double> value);
    const std::optional<QString> &weatherNote() const { return m_weatherNote; }
    void setWeatherNote(const std::optional<QString> &value);
    const std::optional<QString> &note() const { return m_note; }
    void setNote(const std::optional<QString> &value);
    const QStringList &sceneNames() const { return m_sceneNames; }
    void setSceneNames(const QStringList &value);
    int dayOrder() const { return m_dayOrder; }
    void setDayOrder(int value);
    const QDateTime &updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime &value);
    bool needsSync() const { return m_needsSync; }
    void setNeedsSync(bool value);
    // The day as the backend last held it to this machine's knowledge (the
    // row last taken from it, or what the last successful push sent), in
    // the form the backend lists a day; empty when not known. A push sends
    // it along, so that the backend keeps what others changed meanwhile in
    // the values this machine left as they were. No change signal.
    QJsonObject syncBase() const;
    // An empty object clears it.
    void setSyncBase(const QJsonObject &base);

    // Owning project; setting it also updates Project::shootDays().
    Project *project() const { return m_project; }
    void setProject(Project *project);

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<ShootDayMember *> &members() const { return m_members; }

    // Members by sortOrder, stable (equal orders keep relationship order).
    QList<ShootDayMember *> sortedMembers() const;
    // Both latitude and longitude are set.
    bool hasCoordinate() const;

    // The calendar day the date stands for, the same on every machine
    // (model/CalendarDay.h).
    QDate calendarDate() const { return calendarDateOf(m_date); }
    static QDate calendarDateOf(const QDateTime &stored);
    // The start of calendarDate() on this machine: the date as shown here,
    // and the day a time without a stored value of its own falls on.
    QDateTime dayStart() const;
    // The instant stored for a calendar day chosen on this machine.
    static QDateTime storedDate(const QDate &day);

Q_SIGNALS:
    void idChanged();
    void dateChanged();
    void callTimeChanged();
    void onSetTimeChanged();
    void locationNameChanged();
    void locationAddressChanged();
    void latitudeChanged();
    void longitudeChanged();
    void weatherNoteChanged();
    void noteChanged();
    void sceneNamesChanged();
    void dayOrderChanged();
    void updatedAtChanged();
    void needsSyncChanged();
    void projectChanged();
    void membersChanged();

protected:
    QVariant columnValue(int column) const override;
    void loadColumns(const QSqlQuery &query) override;
    store::PersistentModel *parentObject() const override;
    void attachLoadedParent(store::PersistentModel *parent) override;
    void detachFromParent() override;
    void forEachChild(const std::function<void(store::PersistentModel *)> &fn) const override;

private:
    // Empty object for the store to fill (skips the defaults of a new object).
    struct LoadTag {};
    ShootDay(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    friend class ShootDayMember;
    friend class Project;
    void attachMember(ShootDayMember *child);
    void detachMember(ShootDayMember *child);

    QUuid m_id;
    QDateTime m_date;
    std::optional<QDateTime> m_callTime;
    std::optional<QDateTime> m_onSetTime;
    std::optional<QString> m_locationName;
    std::optional<QString> m_locationAddress;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    std::optional<QString> m_weatherNote;
    std::optional<QString> m_note;
    QStringList m_sceneNames;
    int m_dayOrder = 0;
    QDateTime m_updatedAt;
    bool m_needsSync = false;
    QString m_syncBase; // JSON text
    Project *m_project = nullptr;
    QList<ShootDayMember *> m_members;
};

} // namespace model
