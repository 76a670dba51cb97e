#pragma once

// One line of a project's storyboard: framing, movement, lens, time and place,
// duration, texts, tags, custom-column values, reference images and status.
// Mirrors one row of the backend's shot table. Identity is the store's
// persistent identity, not remoteId (two shots may share a remoteId).

#include "store/PersistentModel.h"
#include "store/StoreSchema.h"
#include "model/ShotStatus.h"
#include <QMap>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace model {

class Project;
class ShotTake;

class Shot : public store::PersistentModel
{
    Q_OBJECT
public:
    // Stored columns, in schema order.
    enum Column {
        RemoteIdColumn,
        OrderColumn,
        ShotNumberColumn,
        SizeColumn,
        MovementColumn,
        FocalLengthColumn,
        ShootingTimeColumn,
        ShootingSceneColumn,
        ContentColumn,
        DialogueColumn,
        DurationSecColumn,
        NoteColumn,
        TakeNoteColumn,
        TagsColumn,
        CustomFieldsJSONColumn,
        RefImagePathColumn,
        RefImagePathsColumn,
        StatusColumn,
        StatusUpdatedByColumn,
        UpdatedAtColumn,
        NeedsSyncColumn,
        PendingStatusValueColumn,
        PendingStatusTokenColumn,
        PendingStatusOwnerIdColumn,
        ProjectColumn,
        CustomFieldsAsideColumn,
        SyncBaseColumn,
        FieldEditsColumn,
        ColumnCount
    };

    // Values a creator gives a new shot. refImagePaths and refImagePath are
    // reconciled: the list when not empty, else [refImagePath] when given,
    // else empty; the cover is the first element of the result.
    struct Values
    {
        int order = 0;
        QString shotNumber{};
        QString size{};
        QString movement{};
        std::optional<QString> focalLength{};
        std::optional<QString> shootingTime{};
        std::optional<QString> shootingScene{};
        QString content{};
        std::optional<QString> dialogue{};
        std::optional<double> durationSec{};
        std::optional<QString> note{};
        std::optional<QString> takeNote{};
        QStringList refImagePaths{};
        std::optional<QString> refImagePath{};
        ShotStatus status = ShotStatus::pending;
        std::optional<QString> statusUpdatedBy{};
        QDateTime updatedAt{}; // invalid: now
        bool needsSync = false;
        std::optional<QUuid> remoteId{}; // none: a fresh one
        QStringList tags{};
        QString customFieldsJSON{}; // as setCustomFieldsJSON() takes it
    };

    // A new, detached shot with the given remoteId (else a fresh one), no pending status and no
    // takes. It touches nothing beyond itself: it may be made on another thread (and moved).
    explicit Shot(const Values &values);

    ~Shot() override;

    static const store::StoreEntity &staticEntity();
    const store::StoreEntity &entity() const override { return staticEntity(); }

    // Stored properties. Each setter notifies only when the value changes.
    QUuid remoteId() const { return m_remoteId; }
    void setRemoteId(const QUuid &value);
    int order() const { return m_order; }
    void setOrder(int value);
    const QString &shotNumber() const { return m_shotNumber; }
    void setShotNumber(const QString &value);
    const QString &size() const { return m_size; }
    void setSize(const QString &value);
    const QString &movement() const { return m_movement; }
    void setMovement(const QString &value);
    const std::optional<QString> &focalLength() const { return m_focalLength; }
    void setFocalLength(const std::optional<QString> &value);
    const std::optional<QString> &shootingTime() const { return m_shootingTime; }
    void setShootingTime(const std::optional<QString> &value);
    const std::optional<QString> &shootingScene() const { return m_shootingScene; }
    void setShootingScene(const std::optional<QString> &value);
    const QString &content() const { return m_content; }
    void setContent(const QString &value);
    const std::optional<QString> &dialogue() const { return m_dialogue; }
    void setDialogue(const std::optional<QString> &value);
    std::optional<double> durationSec() const { return m_durationSec; }
    void setDurationSec(std::optional<double> value);
    const std::optional<QString> &note() const { return m_note; }
    void setNote(const std::optional<QString> &value);
    const std::optional<QString> &takeNote() const { return m_takeNote; }
    void setTakeNote(const std::optional<QString> &value);
    const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &value);
    const QString &customFieldsJSON() const { return m_customFieldsJSON; }
    void setCustomFieldsJSON(const QString &value);
    const std::optional<QString> &refImagePath() const { return m_refImagePath; }
    void setRefImagePath(const std::optional<QString> &value);
    const QStringList &refImagePaths() const { return m_refImagePaths; }
    void setRefImagePaths(const QStringList &value);
    ShotStatus status() const { return m_status; }
    void setStatus(ShotStatus value);
    const std::optional<QString> &statusUpdatedBy() const { return m_statusUpdatedBy; }
    void setStatusUpdatedBy(const std::optional<QString> &value);
    const QDateTime &updatedAt() const { return m_updatedAt; }
    void setUpdatedAt(const QDateTime &value);
    bool needsSync() const { return m_needsSync; }
    void setNeedsSync(bool value);
    const std::optional<QString> &pendingStatusValue() const { return m_pendingStatusValue; }
    void setPendingStatusValue(const std::optional<QString> &value);
    const std::optional<QUuid> &pendingStatusToken() const { return m_pendingStatusToken; }
    void setPendingStatusToken(const std::optional<QUuid> &value);
    const std::optional<QString> &pendingStatusOwnerId() const { return m_pendingStatusOwnerId; }
    void setPendingStatusOwnerId(const std::optional<QString> &value);

    // Owning project; setting it also updates Project::shots().
    Project *project() const { return m_project; }
    void setProject(Project *project);

    // To-many, cascade: deleting this object deletes them. Order: as added.
    const QList<ShotTake *> &takes() const { return m_takes; }

    // One custom value as shown on the card and in exports.
    struct CustomFieldEntry
    {
        QString name;
        QString text;
        bool operator==(const CustomFieldEntry &) const = default;
    };

    // needsSync, or a status change not yet confirmed by the backend.
    bool hasUnsyncedChanges() const;
    // Sets refImagePaths, then refImagePath to its first element (absent when empty).
    void setReferenceImagePaths(const QStringList &paths);
    // First of refImagePaths, else refImagePath.
    std::optional<QString> coverImagePath() const;
    // Count of refImagePaths; else 1 when refImagePath is present (even empty); else 0.
    int referenceImageCount() const;

    // Custom-column values by column id. A text that cannot be decoded reads
    // as no values.
    QMap<QString, QString> customFields() const;
    // False when customFieldsJSON holds text that does not decode.
    bool customFieldsReadable() const;
    // Drops blank values and stores the rest as compact JSON with sorted keys
    // (the empty text when nothing remains). An undecodable stored text is
    // kept when the write would store no values: an empty write based on a
    // failed read must not erase it. Does not touch needsSync or updatedAt.
    void setCustomFields(const QMap<QString, QString> &fields);
    // Unreadable value texts that a write replaced (see setCustomFields()),
    // oldest first, one per line; empty when none. Never synced.
    const QString &customFieldsAside() const { return m_customFieldsAside; }
    void setCustomFieldsAside(const QString &value);
    // The value for a column id, or the empty text.
    QString customFieldValue(const QString &columnId) const;
    // (column name, text) for each active column of the project with a
    // non-blank value, in column order; select values show the option name.
    QList<CustomFieldEntry> customFieldEntries() const;

    // ---- the sync base
    // What the backend held of the shot's synced fields when the shot was
    // last in step with it. Taken at the first local edit of a shot in a
    // store that is in step (no needsSync), or when such a shot is marked
    // changed (setNeedsSync), kept while local changes wait, and given back
    // by the sync once they are confirmed; empty while the shot is in step.
    // From it a push knows which fields were changed here (changedFields()),
    // so that it sends only those and leaves everybody else's edits of the
    // other fields alone. Writes made inside a RemoteWrites scope (the
    // merge of backend rows) take no base.
    //
    // Synced values are keyed by the backend's field names: "order",
    // "shot_number", "size", "movement", "focal_length", "shooting_time",
    // "shooting_scene", "content", "dialogue", "duration_sec", "note",
    // "take_note", "tags", "ref_image_paths", "status", "custom_fields"
    // (an object of column id to text).
    static const QStringList &syncedFieldNames();
    QJsonObject syncedValues() const;
    bool hasSyncBase() const { return !m_syncBase.isEmpty(); }
    QJsonObject syncBase() const;
    // An empty object clears the base.
    void setSyncBase(const QJsonObject &base);
    // The fields whose value differs from the base, in syncedFieldNames()
    // order, a changed custom value as "custom:<column id>" (in place of
    // "custom_fields"). Empty without a base.
    QStringList changedFields() const;
    // The same comparison between any two value sets.
    static QStringList differingFields(const QJsonObject &values, const QJsonObject &base);
    // One field of a value set (a field name as changedFields() gives it;
    // Undefined when absent), and its replacement (Undefined removes it).
    static QJsonValue fieldValue(const QJsonObject &values, const QString &field);
    static void setFieldValue(QJsonObject &values, const QString &field, const QJsonValue &value);
    // Writes one synced field from its value-set form.
    void setSyncedValue(const QString &field, const QJsonValue &value);
    // When the user last changed each synced field here (the field's name as
    // changedFields() gives it -> ms since the epoch, this device's clock).
    // Stamped by the setters when a value changes outside a RemoteWrites
    // scope; never by saves, pushes, acknowledgements or backend rows. A
    // push tells the backend how old its edits are from these, so that an
    // edit made offline stays older than a change someone else made since.
    QHash<QString, qint64> fieldEditTimes() const;
    // Gives the shot edit times kept elsewhere (a deleted shot brought back
    // by undo keeps the times of its unsent edits).
    void setFieldEditTimes(const QHash<QString, qint64> &times);
    // Forgets the edit time of each given field that is no later than the
    // one given (the edit the backend took), and what was taken off it
    // (removedEntries()); later edits stay.
    void settleFieldEdits(const QHash<QString, qint64> &taken);
    // What the user took off a list ("tags", "ref_image_paths") here while
    // the shot had no sync base, and has not put back: a push without a
    // base names it, so that the backend takes it off its list too rather
    // than keep it. Kept with the edit times until the list's edit is
    // settled, and dropped when the shot takes a base.
    QStringList removedEntries(const QString &field) const;
    // Backend rows being written into shots: no base is taken meanwhile.
    class RemoteWrites
    {
    public:
        RemoteWrites();
        ~RemoteWrites();
        RemoteWrites(const RemoteWrites &) = delete;
        RemoteWrites &operator=(const RemoteWrites &) = delete;
    };

    // Records a local status change the backend has not confirmed yet.
    void markPendingStatus(const std::optional<QString> &userId);
    // Forgets the pending status change with this token (and only that one).
    void clearPendingStatus(const QUuid &token);

Q_SIGNALS:
    void remoteIdChanged();
    void orderChanged();
    void shotNumberChanged();
    void sizeChanged();
    void movementChanged();
    void focalLengthChanged();
    void shootingTimeChanged();
    void shootingSceneChanged();
    void contentChanged();
    void dialogueChanged();
    void durationSecChanged();
    void noteChanged();
    void takeNoteChanged();
    void tagsChanged();
    void customFieldsJSONChanged();
    void customFieldsAsideChanged();
    void refImagePathChanged();
    void refImagePathsChanged();
    void statusChanged();
    void statusUpdatedByChanged();
    void updatedAtChanged();
    void needsSyncChanged();
    void pendingStatusValueChanged();
    void pendingStatusTokenChanged();
    void pendingStatusOwnerIdChanged();
    void projectChanged();
    void takesChanged();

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
    Shot(LoadTag, LoadTag) {}
    static store::PersistentModel *createForLoad();
    // A synced field is about to change: takes the base when none is kept.
    void willEdit();
    // The user changed these fields now (see fieldEditTimes()).
    void stampEdits(const QStringList &fields);
    // A list changed from `before` to `after` without a base (removedEntries()).
    void noteRemovals(const QString &field, const QJsonArray &before, const QJsonArray &after);
    void writeFieldEdits(const QJsonObject &edits);
    static QString removedKey();
    // The setter of a synced field: willEdit() when the value differs, then
    // assignAndNotify().
    template <typename T, typename U>
    void editSynced(T &member, const U &value, int column, void (Shot::*changed)());
    friend class ShotTake;
    friend class Project;
    void attachTake(ShotTake *child);
    void detachTake(ShotTake *child);

    QUuid m_remoteId;
    int m_order = 0;
    QString m_shotNumber;
    QString m_size;
    QString m_movement;
    std::optional<QString> m_focalLength;
    std::optional<QString> m_shootingTime;
    std::optional<QString> m_shootingScene;
    QString m_content;
    std::optional<QString> m_dialogue;
    std::optional<double> m_durationSec;
    std::optional<QString> m_note;
    std::optional<QString> m_takeNote;
    QStringList m_tags;
    QString m_customFieldsJSON;
    QString m_customFieldsAside;
    QString m_syncBase; // JSON text, empty when none
    QString m_fieldEdits; // JSON text of fieldEditTimes(), empty when none
    std::optional<QString> m_refImagePath;
    QStringList m_refImagePaths;
    ShotStatus m_status;
    std::optional<QString> m_statusUpdatedBy;
    QDateTime m_updatedAt;
    bool m_needsSync = false;
    std::optional<QString> m_pendingStatusValue;
    std::optional<QUuid> m_pendingStatusToken;
    std::optional<QString> m_pendingStatusOwnerId;
    Project *m_project = nullptr;
    QList<ShotTake *> m_takes;
};

} // namespace model
