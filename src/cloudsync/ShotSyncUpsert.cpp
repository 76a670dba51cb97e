// The calls of a push: the upsert of a shot's fields (with the values they
// were changed from, down to the older bodies of backends without them) and
// the status change, with what each sends.

#include "cloudsync/ShotSync.h"

#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSyncSupport.h"
#include "cloudsync/SyncSupport.h"
#include "cloudsync/TagText.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/Shot.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace backend::client;
using namespace foundation;
using model::Project;
using model::Shot;

namespace cloudsync {

namespace {

// Whether the older 13-key body carries a field (images only as one cover).
bool legacyCarries(const QString &field, const QJsonObject &values)
{
    static const QSet<QString> carried{
        QStringLiteral("order"),    QStringLiteral("shot_number"), QStringLiteral("size"),
        QStringLiteral("movement"), QStringLiteral("focal_length"), QStringLiteral("content"),
        QStringLiteral("dialogue"), QStringLiteral("duration_sec"), QStringLiteral("note"),
        QStringLiteral("status"),
    };
    if (carried.contains(field))
        return true;
    if (field == QLatin1String("ref_image_paths"))
        return values.value(field).toArray().size() <= 1;
    return false;
}

// The fields with a value that the older body leaves out, when nothing
// tells which fields were changed here.
QStringList legacyDropped(const QJsonObject &values)
{
    QStringList out;
    for (const QString &f : Shot::syncedFieldNames()) {
        if (f == QLatin1String("custom_fields")) {
            const QJsonObject custom = values.value(f).toObject();
            for (auto it = custom.begin(); it != custom.end(); ++it)
                out.append(shotsupport::customPrefix() + it.key());
            continue;
        }
        const QJsonValue v = values.value(f);
        const bool empty = v.isNull() || (v.isString() && v.toString().isEmpty()) || (v.isArray() && v.toArray().isEmpty());
        if (!empty && !legacyCarries(f, values))
            out.append(f);
    }
    return out;
}

} // namespace

QCoro::Task<std::optional<model::ShotRow>> ShotSync::backendRow(QUuid shotId)
{
    QueryBuilder query = client()->from(QStringLiteral("shots"));
    query.select(QStringLiteral("*")).eq(QStringLiteral("id"), text::uuidLower(shotId)).cancellable(m_token);
    const QByteArray bytes = co_await query.executeBytes();
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(bytes);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

void ShotSync::takeBackendValues(UpsertShotParams &p, const model::ShotRow &row, const QStringList &changed)
{
    auto keep = [&changed](const char *field) { return changed.contains(QLatin1String(field)); };
    if (!keep("order"))
        p.p_order = row.order;
    if (!keep("shot_number"))
        p.p_shot_number = row.shot_number;
    if (!keep("size"))
        p.p_size = row.size.value_or(QString());
    if (!keep("movement"))
        p.p_movement = row.movement.value_or(QString());
    if (!keep("focal_length"))
        p.p_focal_length = row.focal_length;
    if (!keep("shooting_time"))
        p.p_shooting_time = text::trimmedOrNone(row.shooting_time);
    if (!keep("shooting_scene"))
        p.p_shooting_scene = text::trimmedOrNone(row.shooting_scene);
    if (!keep("content"))
        p.p_content = row.content.value_or(QString());
    if (!keep("dialogue"))
        p.p_dialogue = row.dialogue;
    if (!keep("duration_sec"))
        p.p_duration_sec = row.duration_sec;
    if (!keep("note"))
        p.p_note = row.note;
    if (!keep("take_note"))
        p.p_take_note = row.take_note;
    if (!keep("tags"))
        p.p_tags = row.tags.value_or(QStringList());
    if (!keep("ref_image_paths")) {
        QStringList paths = row.ref_image_paths.value_or(QStringList());
        if (paths.isEmpty() && row.ref_image_path)
            paths.append(*row.ref_image_path);
        p.p_ref_image_paths = paths;
        p.p_ref_image_path = paths.isEmpty() ? std::nullopt : std::optional<QString>(paths.first());
    }
    // The status travels through set_shot_status only.
    p.p_status = row.status;
    // Custom values: the backend's, with the ones changed here.
    QStringList changedKeys;
    for (const QString &f : changed)
        if (f.startsWith(shotsupport::customPrefix()))
            changedKeys.append(f.mid(shotsupport::customPrefix().size()));
    if (!row.custom_fields && changedKeys.isEmpty()) {
        p.p_custom_fields.reset(); // the backend keeps its own
        return;
    }
    QMap<QString, QString> merged = row.custom_fields.value_or(QMap<QString, QString>());
    const QMap<QString, QString> local = p.p_custom_fields.value_or(QMap<QString, QString>());
    for (const QString &k : std::as_const(changedKeys)) {
        if (local.contains(k) && !text::isBlank(local.value(k)))
            merged.insert(k, local.value(k));
        else
            merged.remove(k);
    }
    p.p_custom_fields = merged;
}

QCoro::Task<ShotSync::UpsertOutcome> ShotSync::upsert(Shot *shot, QString projectId)
{
    QPointer<Shot> s(shot);
    QPointer<ShotSync> self(this);
    const QUuid shotId = shot->remoteId();
    UpsertShotParams params = co_await makeUpsertParams(shot, projectId);
    if (!self || !s || !s->isLive())
        throw BackendError::cancelled();
    UpsertPlan plan = planUpsert(s, params);
    UpsertOutcome &outcome = plan.outcome;
    const std::optional<QStringList> &changed = plan.changed;
    const QStringList &settledByBackend = plan.settledByBackend;
    if (changed) {
        UpsertShotParams withFields = params;
        withFields.p_fields = *changed;
        if (!plan.bases.isEmpty()) {
            const std::optional<QJsonObject> answer = co_await tryUpsertWithBases(withBases(withFields, plan).toJson());
            if (!self || !s || !s->isLive())
                throw BackendError::cancelled();
            if (answer) {
                outcome.sent = *changed + settledByBackend;
                outcome.body = UpsertOutcome::Fields;
                takeConflicts(outcome, *answer);
                co_return outcome;
            }
        }
        if (co_await tryUpsert(withFields.toJson())) {
            outcome.sent = *changed + settledByBackend;
            outcome.body = UpsertOutcome::Fields;
            co_return outcome;
        }
        if (!self || !s || !s->isLive())
            throw BackendError::cancelled();
        // A backend that writes whole rows only: the fields not changed here
        // are sent with what it holds now, so that the call reverts nobody's
        // edit of them (nor a status set meanwhile).
        const std::optional<model::ShotRow> row = co_await backendRow(shotId);
        if (!self || !s || !s->isLive())
            throw BackendError::cancelled();
        if (row)
            takeBackendValues(params, *row, *changed);
    }
    outcome.sent = changed.value_or(QStringList()) + settledByBackend;
    if (co_await tryUpsert(params.toJson())) {
        outcome.body = UpsertOutcome::WholeRow;
        co_return outcome;
    }
    if (!self)
        throw BackendError::cancelled();
    co_await client()->rpc(QStringLiteral("upsert_shot"), LegacyUpsertShotParams(params).toJson(), m_token);
    outcome.body = UpsertOutcome::Legacy;
    // What the older body carried went; the rest stays here.
    const bool fieldsKnown = changed && !outcome.withoutBase;
    const QStringList considered = fieldsKnown ? *changed : legacyDropped(outcome.values);
    QStringList sent;
    for (const QString &f : considered) {
        if (legacyCarries(f, outcome.values))
            sent.append(f);
        else
            outcome.held.append(f);
    }
    outcome.sent = fieldsKnown ? sent + settledByBackend : QStringList();
    if (!outcome.held.isEmpty()) {
        std::optional<model::ShotRow> row;
        try {
            row = co_await backendRow(shotId);
        } catch (...) {
        }
        if (!self)
            throw BackendError::cancelled();
        if (row)
            outcome.backendValues = syncedValuesOf(*row);
    }
    co_return outcome;
}

ShotSync::UpsertPlan ShotSync::planUpsert(Shot *s, const UpsertShotParams &params)
{
    UpsertPlan plan;
    plan.outcome.snapshot = snapshotOf(s);
    plan.outcome.values = s->syncedValues();
    plan.outcome.edits = s->fieldEditTimes();
    // The fields changed here, when the shot knows what the backend held
    // (its sync base); the status travels through set_shot_status.
    if (s->hasSyncBase()) {
        QStringList fields = s->changedFields();
        fields.removeAll(QStringLiteral("status"));
        // A body without custom values leaves the backend's as they are (and
        // the next listing brings them here).
        if (!params.p_custom_fields) {
            for (const QString &f : std::as_const(fields))
                if (f.startsWith(shotsupport::customPrefix()))
                    plan.settledByBackend.append(f);
            for (const QString &f : std::as_const(plan.settledByBackend))
                fields.removeAll(f);
        }
        plan.changed = fields;
        const QJsonObject base = s->syncBase();
        const QJsonArray unknown = base.value(QStringLiteral("_unknown")).toArray();
        for (const QString &f : std::as_const(fields)) {
            if (unknown.contains(QJsonValue(f)))
                continue;
            const QJsonValue was = Shot::fieldValue(base, f);
            plan.bases.insert(f, was.isUndefined() ? QJsonValue(QJsonValue::Null) : was);
        }
    } else {
        // Nothing tells what the backend held: a shot made here (which the
        // backend may hold already when the answer to its creation was
        // lost), one whose base was dropped after a conflict while it changed
        // again, one of a store from before bases. The status is left to
        // the backend (a status changed here goes as a pending status), and
        // so are the fields the user has not changed since the shot was
        // last in step, when edit times tell which those are. Each field
        // sent has its own value for a base: the backend keeps a value that
        // differs from it and that it wrote after the edit, and names the
        // field. A list goes with what the user took off it here as its
        // base: the backend takes that off what it holds and adds the rest.
        // A shot the backend does not hold is still created from all values.
        plan.outcome.withoutBase = true;
        QStringList fields;
        if (!plan.outcome.edits.isEmpty()) {
            for (auto it = plan.outcome.edits.cbegin(); it != plan.outcome.edits.cend(); ++it)
                fields.append(it.key());
        } else {
            fields = Shot::syncedFieldNames();
            fields.removeAll(QStringLiteral("custom_fields"));
            const QJsonObject custom = plan.outcome.values.value(QStringLiteral("custom_fields")).toObject();
            for (auto it = custom.begin(); it != custom.end(); ++it)
                fields.append(shotsupport::customPrefix() + it.key());
        }
        fields.removeAll(QStringLiteral("status"));
        fields.removeAll(QStringLiteral("custom_fields"));
        if (!params.p_custom_fields)
            fields.removeIf([](const QString &f) { return f.startsWith(shotsupport::customPrefix()); });
        const QStringList &order = Shot::syncedFieldNames();
        std::sort(fields.begin(), fields.end(), [&order](const QString &a, const QString &b) {
            const auto rank = [&order](const QString &f) {
                return f.startsWith(shotsupport::customPrefix()) ? order.size() : order.indexOf(f);
            };
            return rank(a) != rank(b) ? rank(a) < rank(b) : a < b;
        });
        plan.changed = fields;
        for (const QString &f : std::as_const(fields)) {
            const bool list = f == QLatin1String("tags") || f == QLatin1String("ref_image_paths");
            const QJsonValue mine = Shot::fieldValue(plan.outcome.values, f);
            plan.bases.insert(f, list ? QJsonValue(QJsonArray::fromStringList(s->removedEntries(f)))
                                      : mine.isUndefined() ? QJsonValue(QJsonValue::Null) : mine);
        }
    }
    // The oldest edit of the fields sent with bases: the push is as old
    // as that (a field without a known edit time counts from the shot's
    // last change).
    plan.editedAt = QDateTime();
    for (auto it = plan.bases.begin(); it != plan.bases.end(); ++it) {
        const auto at = plan.outcome.edits.constFind(it.key());
        const QDateTime when = at != plan.outcome.edits.constEnd()
            ? QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC)
            : s->updatedAt();
        if (when.isValid() && (!plan.editedAt.isValid() || when < plan.editedAt))
            plan.editedAt = when;
    }
    return plan;
}

UpsertShotParams ShotSync::withBases(UpsertShotParams params, const UpsertPlan &plan)
{
    params.p_fields = plan.changed;
    if (!plan.bases.isEmpty()) {
        params.p_bases = plan.bases;
        // Without a known edit time every change since the base counts as
        // older than the backend's (told, never overwritten silently).
        if (plan.editedAt.isValid())
            params.p_edit_age_ms = ageOf(plan.editedAt);
    }
    return params;
}

qint64 ShotSync::ageOf(const QDateTime &editedAt)
{
    return editedAt.isValid() ? std::max<qint64>(0, editedAt.msecsTo(QDateTime::currentDateTimeUtc())) : 0;
}

void ShotSync::takeConflicts(UpsertOutcome &outcome, const QJsonObject &answer)
{
    for (const QJsonValue &v : answer.value(QLatin1String("conflicts")).toArray()) {
        const QString f = v.toString();
        if (f.isEmpty() || !outcome.sent.contains(f))
            continue;
        outcome.sent.removeAll(f);
        outcome.conflicts.append(f);
    }
    // Written, but merged with another change of the field: still sent.
    QStringList merged;
    for (const QJsonValue &v : answer.value(QLatin1String("merged")).toArray()) {
        const QString f = v.toString();
        if (!f.isEmpty() && outcome.sent.contains(f) && !merged.contains(f))
            merged.append(f);
    }
    if (outcome.conflicts.isEmpty() && merged.isEmpty())
        return;
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(
        QJsonDocument(QJsonArray{answer.value(QLatin1String("row"))}).toJson(QJsonDocument::Compact));
    if (rows.isEmpty())
        return;
    const QJsonObject values = syncedValuesOf(rows.first());
    if (!outcome.conflicts.isEmpty())
        outcome.conflictValues = values;
    if (!merged.isEmpty()) {
        outcome.merged = merged;
        outcome.mergedValues = values;
    }
}

QCoro::Task<std::optional<QJsonObject>> ShotSync::tryUpsertWithBases(QJsonObject body)
{
    QJsonValue answer;
    bool missing = false;
    try {
        answer = co_await client()->rpc(QStringLiteral("upsert_shot"), body, m_token);
    } catch (const BackendError &e) {
        // No procedure for the body, or one whose field writing is gone
        // (42883 from inside it): a backend without bases.
        if (!isMissingUpsertFunction(e) && e.code() != QLatin1String("42883"))
            throw;
        missing = true;
    }
    if (missing)
        co_return std::nullopt;
    co_return answer.toObject();
}

QCoro::Task<bool> ShotSync::tryUpsert(QJsonObject body)
{
    bool missing = false;
    try {
        co_await client()->rpc(QStringLiteral("upsert_shot"), body, m_token);
    } catch (const BackendError &e) {
        if (!isMissingUpsertFunction(e))
            throw;
        missing = true;
    }
    co_return !missing;
}

QCoro::Task<UpsertShotParams> ShotSync::makeUpsertParams(Shot *shot, QString projectId)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    QPointer<Shot> s(shot);
    const QStringList paths = co_await uploadReferenceImages(shot, projectId);
    if (!s || !s->isLive())
        throw BackendError::cancelled();
    UpsertShotParams p;
    p.p_id = text::uuidText(s->remoteId());
    p.p_project_id = projectId;
    p.p_order = s->order();
    p.p_shot_number = s->shotNumber();
    p.p_size = s->size();
    p.p_movement = s->movement();
    p.p_focal_length = s->focalLength();
    p.p_shooting_time = support::trimmedOrNone(s->shootingTime());
    p.p_shooting_scene = support::trimmedOrNone(s->shootingScene());
    p.p_content = s->content();
    p.p_dialogue = s->dialogue();
    p.p_duration_sec = s->durationSec();
    p.p_note = s->note();
    p.p_take_note = s->takeNote();
    p.p_status = s->status().rawValue();
    p.p_tags = normalizeTags(s->tags());
    p.p_ref_image_paths = paths;
    if (!paths.isEmpty())
        p.p_ref_image_path = paths.first();
    const Project *project = s->project();
    const bool hasColumns = project && !project->customColumns().isEmpty();
    // Values that cannot be read locally are left out (the backend keeps
    // its own) instead of being sent as "none".
    if ((hasColumns || !s->customFieldsJSON().isEmpty()) && s->customFieldsReadable())
        p.p_custom_fields = s->customFields();
    co_return p;
}

QCoro::Task<QJsonObject> ShotSync::sendStatus(QPointer<Shot> shot, QString ownerId, QString statusValue,
                                              StatusBase base)
{
    if (!shot)
        throw BackendError::cancelled();
    co_return co_await setShotStatus(shot, ownerId, text::uuidText(shot->remoteId()), statusValue, base);
}

ShotSync::StatusBase ShotSync::statusBaseOf(const Shot *shot)
{
    StatusBase out;
    if (!shot)
        return out;
    const QString field = QStringLiteral("status");
    if (!shot->hasSyncBase()) {
        // Nothing tells what the backend held (see planUpsert()): the status
        // sent stands for its base, so that a status that differs and that
        // someone set after this edit is kept and told.
        if (!shot->pendingStatusValue())
            return out;
        out.status = *shot->pendingStatusValue();
    } else {
        const QJsonObject base = shot->syncBase();
        if (base.value(QStringLiteral("_unknown")).toArray().contains(QJsonValue(field)) || !base.value(field).isString())
            return out;
        out.status = base.value(field).toString();
    }
    // A status without a known edit time counts from the shot's last change.
    const QHash<QString, qint64> edits = shot->fieldEditTimes();
    const auto at = edits.constFind(field);
    out.editedAt = at != edits.constEnd() ? QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC) : shot->updatedAt();
    return out;
}

QCoro::Task<QJsonObject> ShotSync::setShotStatus(Shot *shot, QString ownerId, QString shotId, QString statusValue,
                                                 StatusBase base)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    const auto session = client()->auth()->currentSession();
    if (!session)
        throw BackendError::cancelled();
    if (text::uuidLower(session->user.id) != ownerId.toLower())
        throw BackendError::cancelled();
    const QJsonObject params{{QString::fromLatin1("shot_id"), shotId}, {QString::fromLatin1("new_status"), statusValue}};
    if (base.status) {
        QJsonObject withBase = params;
        withBase.insert(QStringLiteral("p_base_status"), *base.status);
        // Without a known edit time every change since the base counts as
        // newer than this one (told, never overwritten silently).
        if (base.editedAt.isValid())
            withBase.insert(QStringLiteral("p_edit_age_ms"), ageOf(base.editedAt));
        QJsonValue answer;
        bool missing = false;
        try {
            answer = co_await client()->rpc(QString::fromLatin1("set_shot_status"), withBase, m_token);
        } catch (const BackendError &e) {
            // A backend whose procedure takes no base: the status goes as before.
            if (!isMissingProcedure(e))
                throw;
            missing = true;
        }
        if (!missing)
            co_return answer.toObject();
    }
    co_await client()->rpc(QString::fromLatin1("set_shot_status"), params, m_token);
    co_return QJsonObject();
}

} // namespace cloudsync
