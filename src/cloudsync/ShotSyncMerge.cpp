// The merge of a listing's rows into the local shots of a project (local
// changes not pushed yet win, shots the backend no longer lists go, a field
// whose cell editor is open waits for it to close), and the rows read again
// once a shot's own changes are acknowledged.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/ShotSyncSupport.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "model/ShotCustomFieldsText.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <memory>
#include <vector>

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;
using model::ShotRow;

namespace cloudsync {

namespace shotsupport {

QStringList rowImagePaths(const ShotRow &row)
{
    QStringList list;
    if (row.ref_image_paths && !row.ref_image_paths->isEmpty())
        list = *row.ref_image_paths;
    else if (row.ref_image_path)
        list = QStringList{*row.ref_image_path};
    QStringList keys;
    keys.reserve(list.size());
    for (const QString &p : std::as_const(list))
        if (model::referenceImages::isStorageKey(p))
            keys.append(p);
    return keys;
}

namespace {

QMap<QString, QString> withoutBlankValues(const QMap<QString, QString> &fields)
{
    QMap<QString, QString> out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!text::isBlank(it.value()))
            out.insert(it.key(), it.value());
    return out;
}

std::optional<QString> statusUpdatedByOf(const ShotRow &row)
{
    return row.status_updated_by ? std::optional<QString>(text::uuidLower(*row.status_updated_by)) : std::nullopt;
}

} // namespace

bool applyRow(Shot *shot, const ShotRow &row, bool dryRun)
{
    bool changed = false;
    auto apply = [&changed, dryRun](auto current, auto value, auto setter) {
        if (!(current == value)) {
            if (!dryRun)
                setter(value);
            changed = true;
        }
    };
    apply(shot->remoteId(), row.id, [shot](const QUuid &v) { shot->setRemoteId(v); });
    apply(shot->order(), int(row.order), [shot](int v) { shot->setOrder(v); });
    apply(shot->shotNumber(), row.shot_number, [shot](const QString &v) { shot->setShotNumber(v); });
    apply(shot->size(), row.size.value_or(QString()), [shot](const QString &v) { shot->setSize(v); });
    apply(shot->movement(), row.movement.value_or(QString()), [shot](const QString &v) { shot->setMovement(v); });
    apply(shot->focalLength(), row.focal_length, [shot](const std::optional<QString> &v) { shot->setFocalLength(v); });
    apply(shot->shootingTime(), support::trimmedOrNone(row.shooting_time),
          [shot](const std::optional<QString> &v) { shot->setShootingTime(v); });
    apply(shot->shootingScene(), support::trimmedOrNone(row.shooting_scene),
          [shot](const std::optional<QString> &v) { shot->setShootingScene(v); });
    apply(shot->content(), row.content.value_or(QString()), [shot](const QString &v) { shot->setContent(v); });
    apply(shot->dialogue(), row.dialogue, [shot](const std::optional<QString> &v) { shot->setDialogue(v); });
    apply(shot->durationSec(), row.duration_sec, [shot](std::optional<double> v) { shot->setDurationSec(v); });
    apply(shot->note(), row.note, [shot](const std::optional<QString> &v) { shot->setNote(v); });
    apply(shot->takeNote(), row.take_note, [shot](const std::optional<QString> &v) { shot->setTakeNote(v); });
    apply(shot->tags(), row.tags.value_or(QStringList()), [shot](const QStringList &v) { shot->setTags(v); });
    if (row.custom_fields && withoutBlankValues(*row.custom_fields) != shot->customFields()) {
        if (!dryRun)
            shot->setCustomFields(*row.custom_fields);
        changed = true;
    }
    const QStringList paths = rowImagePaths(row);
    const std::optional<QString> cover = paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
    if (shot->refImagePaths() != paths || shot->refImagePath() != cover) {
        if (!dryRun)
            shot->setReferenceImagePaths(paths);
        changed = true;
    }
    const model::ShotStatus status = model::ShotStatus::fromRawValue(row.status).value_or(model::ShotStatus::pending);
    apply(shot->status(), status, [shot](model::ShotStatus v) { shot->setStatus(v); });
    apply(shot->statusUpdatedBy(), statusUpdatedByOf(row),
          [shot](const std::optional<QString> &v) { shot->setStatusUpdatedBy(v); });
    return changed;
}

Shot *newShotFromRow(const ShotRow &row, const QString *customFieldsText)
{
    Shot::Values v;
    v.remoteId = row.id;
    v.order = int(row.order);
    v.shotNumber = row.shot_number;
    v.size = row.size.value_or(QString());
    v.movement = row.movement.value_or(QString());
    v.focalLength = row.focal_length;
    v.shootingTime = support::trimmedOrNone(row.shooting_time);
    v.shootingScene = support::trimmedOrNone(row.shooting_scene);
    v.content = row.content.value_or(QString());
    v.dialogue = row.dialogue;
    v.durationSec = row.duration_sec;
    v.note = row.note;
    v.takeNote = row.take_note;
    v.refImagePaths = rowImagePaths(row);
    v.status = model::ShotStatus::fromRawValue(row.status).value_or(model::ShotStatus::pending);
    v.statusUpdatedBy = statusUpdatedByOf(row);
    if (row.tags)
        v.tags = *row.tags;
    // A new shot holds no values: the text is theirs as it is.
    if (row.custom_fields)
        v.customFieldsJSON = customFieldsText ? *customFieldsText : model::shotCustomFieldsText(*row.custom_fields);
    return new Shot(v);
}

} // namespace shotsupport

namespace {

// The row into a shot that keeps a sync base (fields changed here that an
// older procedure could not take): a field changed here and not changed on
// the backend since keeps the local value; every other field follows the
// row. The base becomes the row; it is dropped when the shot then equals it.
bool applyRowOverBase(Shot *shot, const ShotRow &row)
{
    QJsonObject base = shot->syncBase();
    const QJsonObject local = shot->syncedValues();
    const QJsonObject remote = ShotSync::syncedValuesOf(row);
    // Fields whose backend value was not known: the row tells it.
    for (const QJsonValue &f : base.take(QStringLiteral("_unknown")).toArray())
        Shot::setFieldValue(base, f.toString(), Shot::fieldValue(remote, f.toString()));
    QList<QPair<QString, QJsonValue>> kept;
    for (const QString &f : Shot::differingFields(local, base)) {
        if (Shot::fieldValue(remote, f) == Shot::fieldValue(base, f))
            kept.append({f, Shot::fieldValue(local, f)});
    }
    bool changed = shotsupport::applyRow(shot, row);
    for (const auto &[field, value] : std::as_const(kept))
        shot->setSyncedValue(field, value);
    shot->setSyncBase(Shot::differingFields(shot->syncedValues(), remote).isEmpty() ? QJsonObject() : remote);
    return changed || !kept.isEmpty();
}

// The row into the shot whose cell editor is open: every field but the one
// being edited, which keeps what the editor shows until it closes (the
// catch-up then brings the backend's value). True when that field was held
// back.
bool applyRowBesides(Shot *shot, const ShotRow &row, const QString &field, bool &changed)
{
    const QJsonValue kept = Shot::fieldValue(shot->syncedValues(), field);
    changed |= shot->hasSyncBase() ? applyRowOverBase(shot, row) : shotsupport::applyRow(shot, row);
    if (Shot::fieldValue(shot->syncedValues(), field) == kept)
        return false;
    shot->setSyncedValue(field, kept);
    if (shot->hasSyncBase()) {
        // Not received yet: the field counts as unchanged here.
        QJsonObject base = shot->syncBase();
        Shot::setFieldValue(base, field, kept);
        shot->setSyncBase(Shot::differingFields(shot->syncedValues(), base).isEmpty() ? QJsonObject() : base);
    }
    return true;
}

} // namespace

// ---- helpers of the merge ----------------------------------------------------

QJsonObject ShotSync::syncedValuesOf(const ShotRow &row)
{
    const Shot::RemoteWrites remote;
    const std::unique_ptr<Shot> probe(shotsupport::newShotFromRow(row));
    return probe->syncedValues();
}

QHash<QUuid, QList<ShotRow>> ShotSync::groupRowsByProject(const QList<ShotRow> &rows)
{
    QHash<QUuid, QList<ShotRow>> out;
    for (const ShotRow &row : rows)
        out[row.project_id].append(row);
    return out;
}

QHash<QUuid, Shot *> ShotSync::shotsByRemoteId(const QList<Shot *> &shots)
{
    QHash<QUuid, Shot *> out;
    out.reserve(shots.size());
    for (Shot *s : shots) {
        auto it = out.find(s->remoteId());
        if (it == out.end()) {
            out.insert(s->remoteId(), s);
            continue;
        }
        Shot *kept = *it;
        if (s->hasUnsyncedChanges() != kept->hasUnsyncedChanges()) {
            if (s->hasUnsyncedChanges())
                *it = s;
        } else if (s->updatedAt() > kept->updatedAt()) {
            *it = s;
        }
    }
    return out;
}

QList<Shot *> ShotSync::redundantDuplicates(const QList<Shot *> &shots, const QHash<QUuid, Shot *> &byId)
{
    QList<Shot *> out;
    for (Shot *s : shots) {
        if (byId.value(s->remoteId()) != s && !s->hasUnsyncedChanges() && s->takes().isEmpty())
            out.append(s);
    }
    return out;
}

// ---- merge -----------------------------------------------------------------

void ShotSync::mergeRows(const QList<ShotRow> &rows, Project *project, store::Store *context)
{
    mergeListing(RowLists{rows}, project, context, ++m_sequence, Unknown());
}

ShotSync::Unknown ShotSync::unknownOf(const Listing &listing, const QUuid &projectId)
{
    Unknown out;
    for (const model::RowDecodeReport::Skipped &u : listing.unreadable) {
        if (u.projectId && *u.projectId != projectId)
            continue;
        if (u.id)
            out.ids.insert(*u.id);
        else
            out.all = true; // a row of this project (or of any) without a readable id
    }
    return out;
}

void ShotSync::reportUnreadable(const QList<model::RowDecodeReport::Skipped> &rows, store::Store *context)
{
    QStringList numbers;
    QString firstError;
    for (const model::RowDecodeReport::Skipped &u : rows) {
        const QString key = u.id ? text::uuidText(*u.id) : u.error;
        if (m_reportedUnreadable.contains(key))
            continue;
        m_reportedUnreadable.insert(key);
        QString number = u.number;
        if (number.isEmpty() && u.id && context) {
            for (Shot *s : model::withRemoteId<Shot>(*context, *u.id))
                number = s->shotNumber();
        }
        numbers.append(number.isEmpty() ? QStringLiteral("?") : number);
        if (firstError.isEmpty())
            firstError = u.error;
    }
    if (numbers.isEmpty())
        return;
    logFailure("ShotSync.pull", QStringLiteral("unreadable rows kept as they are locally: ") + firstError);
    status().setLastErrorWording([numbers] {
        return numbers.size() == 1 ? Lf("镜头 %@ 的数据无法读取，本机保留原样", numbers.first())
                                   : Ln("%lld 个镜头的数据无法读取，本机保留原样：%@", numbers.size(), qint64(numbers.size()),
                                        numbers.join(L("、")));
    });
    status().setLastErrorAt(QDateTime::currentDateTimeUtc());
}

QCoro::Task<> ShotSync::tellOverridden(QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    const QStringList comeBack = std::exchange(m_comeBackInPass, {});
    const QList<QPair<QUuid, QString>> removed = std::exchange(m_removedInPass, {});
    if (!comeBack.isEmpty())
        status().postNotice([comeBack] { return Lf("镜头 %@ 在你删除后，因他人的修改又回来了", comeBack.join(L("、"))); });
    const QString me = currentUserId(client());
    if (removed.isEmpty() || me.isEmpty())
        co_return;
    // Which of the shots that went were deleted over an edit of this user.
    QHash<QUuid, QString> numbers;
    for (const auto &[id, number] : removed)
        numbers.insert(id, number);
    QStringList overridden;
    const QList<QUuid> ids = numbers.keys();
    constexpr qsizetype chunk = 100;
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        QVariantList part;
        for (const QUuid &id : ids.mid(from, chunk))
            part.append(text::uuidLower(id));
        QueryBuilder query = client()->from(QStringLiteral("activity_events"));
        query.select(QStringLiteral("entity_id,metadata"))
            .eq(QStringLiteral("kind"), QStringLiteral("shot.deleted"))
            .in(QStringLiteral("entity_id"), part)
            .cancellable(m_token);
        QByteArray bytes;
        try {
            bytes = co_await query.executeBytes();
        } catch (...) {
            co_return; // nothing to tell for sure
        }
        if (!self)
            co_return;
        for (const QJsonValue &v : QJsonDocument::fromJson(bytes).array()) {
            const QJsonObject event = v.toObject();
            const auto id = text::parseUuid(event.value(QLatin1String("entity_id")).toString());
            if (!id || !numbers.contains(*id))
                continue;
            for (const QJsonValue &who : event.value(QLatin1String("metadata")).toObject().value(QLatin1String("overridden")).toArray()) {
                if (who.toString().toLower() == me) {
                    overridden.append(numbers.take(*id));
                    break;
                }
            }
        }
    }
    Q_UNUSED(context);
    if (!overridden.isEmpty())
        status().postNotice([overridden] {
            return Lf("镜头 %@ 已被他人删除，你之后的修改没有保留；可在项目动态中恢复", overridden.join(L("、")));
        });
}

void ShotSync::mergeListing(const RowLists &rowLists, Project *project, store::Store *context, quint64 listing,
                            const Unknown &unknown, PreparedShots *prepared, bool partial)
{
    if (!project || !project->isLive())
        return;
    // The values written here are the backend's: no shot takes a sync base from them.
    const Shot::RemoteWrites remote;
    store::Store *ctx = context ? context : project->store();
    const QUuid projectId = project->remoteId();
    // A listing that started before one already merged is older than what
    // the store holds now.
    if (m_mergedListing.value(projectId) > listing)
        return;
    if (!partial)
        m_mergedListing.insert(projectId, listing);
    // A shot whose push ended after the listing started is newer locally
    // than its row.
    auto pushedLater = [this, listing](const QUuid &id) { return m_pushedAt.value(id) > listing; };
    // A shot deleted here whose deletion the backend confirmed after the
    // listing started: its row may have been read before the deletion.
    auto deletedLater = [this, listing](const QUuid &id) {
        return !m_deletedAt.isEmpty() && m_deletedAt.value(id) > listing;
    };
    // A row that a later re-read of the shot merged already.
    auto readLater = [this, listing](const QUuid &id) {
        return !m_rowMergedAt.isEmpty() && m_rowMergedAt.value(id) > listing;
    };
    // A shot that waited to be read again has been.
    auto wasRead = [this, ctx](const QUuid &id) {
        if (m_skipped.isEmpty())
            return;
        const auto it = m_skipped.find(ctx);
        if (it != m_skipped.end())
            it->shots.remove(id);
    };

    // When nothing waited to be saved before the merge, what its save
    // writes is the backend's alone, which the next listing would bring
    // again should the machine go down before it reached the disk: that
    // save does not wait for the disk (one that holds an edit does).
    const bool backendValuesOnly = !ctx->hasChanges();
    // Most stores hold no deletion records: their rows skip the look-ups.
    const bool deletionsRecorded = !ctx->pendingDeletions().isEmpty();
    const QList<Shot *> local = project->liveShots();
    // The listed ids, for the local shots that may be gone (none to look
    // for in a project without shots, as on its first listing).
    QSet<QUuid> rowIds;
    if (!partial && !local.isEmpty()) {
        qsizetype count = 0;
        for (const QList<ShotRow> &rows : rowLists)
            count += rows.size();
        rowIds.reserve(count);
        for (const QList<ShotRow> &rows : rowLists)
            for (const ShotRow &row : rows)
                rowIds.insert(row.id);
    }
    // (A project without shots, as on its first listing, has none to find.)
    const QHash<QUuid, Shot *> byId = local.isEmpty() ? QHash<QUuid, Shot *>() : shotsByRemoteId(local);
    const bool anyLocal = !byId.isEmpty();
    // Shots this merge created (a second row of the same id leaves them be),
    // and the new shots themselves until they join the store. (The shots
    // made while the pages were staged tell it themselves: the set holds
    // only the others.)
    QSet<QUuid> created;
    std::vector<std::unique_ptr<Shot>> fresh;
    if (!partial) {
        // Room for every row up front (a first listing makes a shot of each).
        qsizetype count = 0;
        for (const QList<ShotRow> &rows : rowLists)
            count += rows.size();
        if (count > local.size()) {
            if (!prepared)
                created.reserve(count - local.size());
            fresh.reserve(size_t(count - local.size()));
        }
    }
    bool changed = false;
    // The images of the shots that went (their downloaded copies go too).
    QStringList goneImages;
    // Listed shots whose deletion here waits for the backend's answer.
    QList<QUuid> deletionsListed;

    // Shots the backend no longer lists. A shot whose row came back
    // unreadable is not gone: it stays as it is.
    for (Shot *s : partial ? QList<Shot *>() : local) {
        if (s->hasUnsyncedChanges() || rowIds.contains(s->remoteId()) || pushedLater(s->remoteId()))
            continue;
        if (unknown.all || unknown.ids.contains(s->remoteId()))
            continue;
        if (ShotEditingState::isShotBeingEdited(ctx, s->remoteId())) {
            holdBack(ctx, projectId);
            continue;
        }
        m_removedInPass.append({s->remoteId(), s->shotNumber()});
        // Gone from the backend: no echo of a write made here before is to
        // come. Kept, the record would take the row of its restore (the
        // values it was deleted with) for one, and the shot would not come
        // back here.
        m_echoes.remove(s->remoteId());
        goneImages += model::referenceImages::storageKeysOf({s});
        ctx->remove(s);
        changed = true;
    }
    // Local duplicates of one remote id.
    for (Shot *s : partial ? QList<Shot *>() : redundantDuplicates(local, byId)) {
        if (!s->isLive())
            continue;
        if (ShotEditingState::isShotBeingEdited(ctx, s->remoteId())) {
            holdBack(ctx, projectId);
            continue;
        }
        ctx->remove(s);
        changed = true;
    }
    // The rows.
    for (const QList<ShotRow> &rows : rowLists) {
        for (const ShotRow &row : rows) {
            if (!project->isLive())
                return; // the project left the store: no save
            if (deletionsRecorded && hasPendingDeletion(ctx, row.id)) {
                deletionsListed.append(row.id);
                continue;
            }
            if (readLater(row.id))
                continue;
            Shot *found = anyLocal ? byId.value(row.id) : nullptr;
            if (found && !found->isLive())
                continue;
            if (pushedLater(row.id) || (found && found->hasUnsyncedChanges())) {
                // Local changes win until they are pushed, and a row read before
                // this client's push may still hold what the push replaced; but
                // the row may also carry someone else's change of another field:
                // the shot is read again once its own changes are acknowledged.
                skipUntilSettled(ctx, projectId, row.id);
                continue;
            }
            if (prepared && prepared->unchanged(found)) {
                wasRead(row.id); // found with its page to write nothing, and untouched since
                continue;
            }
            if (partial) {
                m_rowMergedAt.insert(row.id, listing);
                if (!found)
                    continue; // a re-read updates the shots it names, nothing else
            }
            wasRead(row.id);
            if (ShotEditingState::isShotBeingEdited(ctx, row.id)) {
                // The open editor keeps its field; the rest of the row goes in.
                const QString field = ShotEditingState::editedField(ctx);
                const ShotEditingState::MergingIntoEdited merging(ctx);
                if (!found || field.isEmpty() || applyRowBesides(found, row, field, changed))
                    holdBack(ctx, projectId);
                continue;
            }
            if (found) {
                changed |= found->hasSyncBase() ? applyRowOverBase(found, row) : shotsupport::applyRow(found, row);
                continue;
            }
            // Not among the project's live shots at the start, nor removed
            // since (no row lists a removed one): the project holds the id only
            // when this merge created it from an earlier row.
            if (!created.isEmpty() && created.contains(row.id))
                continue; // a second row of a shot created by this merge
            if (deletedLater(row.id)) {
                // Read once more: a row listed after the deletion tells
                // whether someone's edit brought the shot back.
                m_pullAgain.insert(projectId);
                continue;
            }
            // A shot made while its page was staged counts as created then.
            bool handedOver = false;
            std::unique_ptr<Shot> made = prepared ? prepared->take(projectId, row.id, &handedOver) : nullptr;
            if (handedOver)
                continue; // a second row of a shot created by this merge
            if (!made) {
                created.insert(row.id);
                made.reset(shotsupport::newShotFromRow(row));
            }
            fresh.push_back(std::move(made));
            changed = true;
            // A shot deleted here that someone's edit brought back.
            if (deletionsRecorded) {
                const QString tombstone = QString::fromLatin1(deletedShotKind);
                if (ctx->hasPendingDeletion(tombstone, text::uuidText(row.id))) {
                    ctx->removePendingDeletion(tombstone, text::uuidText(row.id));
                    m_comeBackInPass.append(row.shot_number);
                }
            }
        }
    }
    // The new shots join the project and the store together.
    if (!fresh.empty()) {
        QList<Shot *> shots;
        shots.reserve(qsizetype(fresh.size()));
        for (std::unique_ptr<Shot> &shot : fresh)
            shots.append(shot.release());
        project->adoptNewShots(shots);
    }
    if (changed) {
        const auto durability = backendValuesOnly ? store::Store::Durability::soon : store::Store::Durability::now;
        if (const auto err = ctx->save(durability))
            logFailure("ShotSync.mergeRows", err->message);
    }
    if (!goneImages.isEmpty())
        support::removeImagesNoLongerNamed(*ctx, goneImages);
    if (!deletionsListed.isEmpty())
        settleListedDeletions(ctx, project, deletionsListed);
}

QCoro::Task<> ShotSync::settleListedDeletions(QPointer<store::Store> context, QPointer<Project> project,
                                              QList<QUuid> shotIds)
{
    // Not awaited by the merge: a deletion the backend refuses pulls the
    // project, which would wait for the pull under way.
    QPointer<ShotSync> self(this);
    bool settled = false;
    for (const QUuid &id : std::as_const(shotIds)) {
        if (!self || !context)
            co_return;
        if (hasPendingDeletion(context, id))
            settled = co_await runDeletion(context, id) || settled;
    }
    // A deletion carried out before (its answer lost) is settled now: the
    // shot listed is one brought back since.
    if (self && settled && project && project->isLive())
        co_await pull(project, context, false);
}

// ---- rows read again --------------------------------------------------------

namespace {

// Every local copy of the shot has its changes acknowledged.
bool settledHere(const store::Store &context, const QUuid &shotId)
{
    for (Shot *s : model::withRemoteId<Shot>(context, shotId))
        if (s->isLive() && s->hasUnsyncedChanges())
            return false;
    return true;
}

} // namespace

void ShotSync::skipUntilSettled(store::Store *context, const QUuid &projectId, const QUuid &shotId)
{
    if (!context)
        return;
    auto it = m_skipped.find(context);
    if (it == m_skipped.end())
        it = m_skipped.insert(context, Skipped{QPointer<store::Store>(context), {}});
    it->shots.insert(shotId, projectId);
    watchSettling(context);
    // A push that ended after the listing started has settled already.
    if (settledHere(*context, shotId))
        rereadSoon(context);
}

void ShotSync::watchSettling(store::Store *context)
{
    for (const QPointer<store::Store> &s : std::as_const(m_settlingWatched))
        if (s == context)
            return;
    m_settlingWatched.removeAll(nullptr);
    m_settlingWatched.append(context);
    // A shot's marks cleared (its push acknowledged): its row is due.
    connect(context, &store::Store::rowChanged, this, [this, context](store::PersistentModel *object, int column) {
        if (column != Shot::NeedsSyncColumn && column != Shot::PendingStatusTokenColumn)
            return;
        if (&object->entity() != &Shot::staticEntity())
            return;
        const auto *shot = static_cast<const Shot *>(object);
        if (!shot->hasUnsyncedChanges() && awaitsReread(context, shot->remoteId()))
            rereadSoon(context);
    });
    connect(context, &QObject::destroyed, this, [this, context] { m_skipped.remove(context); });
}

void ShotSync::rereadSoon(store::Store *context)
{
    auto it = m_skipped.find(context);
    if (it == m_skipped.end())
        return;
    if (it->running) {
        it->again = true;
        return;
    }
    if (it->scheduled)
        return;
    it->scheduled = true;
    // From the event loop: the acknowledgement that settled the shot ends
    // first (its push time is noted after the marks are cleared).
    QPointer<store::Store> target(context);
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            rereadSkipped(target);
    });
}

QCoro::Task<> ShotSync::rereadSkipped(QPointer<store::Store> context)
{
    QPointer<ShotSync> self(this);
    const store::Store *key = context.data();
    auto entry = [this, key]() -> Skipped * {
        const auto it = m_skipped.find(key);
        return it == m_skipped.end() ? nullptr : &*it;
    };
    if (!entry() || entry()->running)
        co_return;
    entry()->scheduled = false;
    entry()->running = true;
    for (;;) {
        Skipped *e = entry();
        if (!e)
            co_return;
        e->again = false;
        // The shots whose local changes are all acknowledged.
        QHash<QUuid, QUuid> ready;
        for (auto it = e->shots.begin(); it != e->shots.end();) {
            if (settledHere(*context, it.key())) {
                ready.insert(it.key(), it.value());
                it = e->shots.erase(it);
            } else {
                ++it;
            }
        }
        if (ready.isEmpty()) {
            e->running = false;
            co_return;
        }
        const quint64 listing = ++m_sequence;
        QList<ShotRow> rows;
        std::exception_ptr failure;
        try {
            rows = (co_await shotsupport::shotsById(client(), ready.keys(), m_token)).rows;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        e = entry();
        if (!e || !context)
            co_return;
        if (failure) {
            // They wait on: the next listing of their project, or the next
            // acknowledgement of this store, reads them.
            logFailure("ShotSync.reread", describeFailure(failure).description);
            for (auto it = ready.cbegin(); it != ready.cend(); ++it)
                e->shots.insert(it.key(), it.value());
            e->running = false;
            co_return;
        }
        QHash<QUuid, QList<ShotRow>> byProject;
        for (const ShotRow &row : std::as_const(rows))
            if (ready.value(row.id) == row.project_id)
                byProject[row.project_id].append(row);
        for (auto it = byProject.cbegin(); it != byProject.cend(); ++it) {
            Project *project = model::withRemoteId<Project>(*context, it.key()).value(0);
            if (project)
                mergeListing(RowLists{it.value()}, project, context, listing, Unknown(), nullptr, true);
        }
        e = entry();
        if (!e)
            co_return;
        if (!e->again) {
            e->running = false;
            co_return;
        }
    }
}

} // namespace cloudsync
