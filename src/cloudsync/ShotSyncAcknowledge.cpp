// What the backend answered a push: the fields and the status it took,
// the fields it kept at someone else's newer value (told once per pass, with
// the user's own text to put back), the fields an older procedure left out.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotEditingState.h"
#include "cloudsync/ShotSyncSupport.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ModelSchema.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <limits>

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Shot;

namespace cloudsync {

namespace {

// The sync base with the fields that went to the backend taken at the
// values sent: that is what the backend holds of them now, also when the
// shot changed meanwhile (its newer value is then still a change against
// the base, made over the value this device wrote).
QJsonObject withSettledFields(QJsonObject base, const QStringList &fields, const QJsonObject &sent)
{
    for (const QString &f : fields)
        Shot::setFieldValue(base, f, Shot::fieldValue(sent, f));
    return base;
}

// Stores a sync base, or drops it when the shot is in step with it.
void keepBase(Shot *shot, const QJsonObject &base)
{
    const bool unknown = base.contains(QStringLiteral("_unknown"));
    shot->setSyncBase(!unknown && Shot::differingFields(shot->syncedValues(), base).isEmpty() ? QJsonObject() : base);
}

// Marks, in the sync base, the fields whose value still is what went to the
// backend; drops the base when the shot is in step with it.
void settleFields(Shot *shot, const QStringList &fields, const QJsonObject &sent)
{
    if (shot->hasSyncBase())
        keepBase(shot, withSettledFields(shot->syncBase(), fields, sent));
}

// A field's value as the user reads it.
QString valueText(const QString &field, const QJsonValue &value)
{
    QString text;
    if (field == QLatin1String("status")) {
        if (const auto status = model::ShotStatus::fromRawValue(value.toString()))
            return status->label();
    }
    if (value.isString()) {
        text = value.toString();
    } else if (value.isDouble()) {
        text = QString::number(value.toDouble());
    } else if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (field == QLatin1String("ref_image_paths") && !list.isEmpty())
            return Lf("%@ 张参考图", QString::number(list.size()));
        QStringList parts;
        for (const QJsonValue &v : list)
            parts.append(v.toString());
        text = parts.join(L("、"));
    } else if (value.isObject()) {
        QStringList parts;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            parts.append(it.value().toString());
        text = parts.join(L("、"));
    }
    return text.trimmed().isEmpty() ? L("（空）") : text;
}

} // namespace

void ShotSync::acknowledgeFields(Shot *shot, const UpsertOutcome &answered)
{
    // A field the backend merged holds its result there: the base takes it,
    // and so does the shot unless the field changed here again meanwhile
    // (then the base stays at what was sent, and the next push brings the
    // newer change to be merged the same way).
    UpsertOutcome outcome = answered;
    QList<QPair<QString, QJsonValue>> merged;
    const QJsonObject local = shot->syncedValues();
    for (const QString &f : answered.merged) {
        const QJsonValue held = Shot::fieldValue(answered.mergedValues, f);
        if (held.isUndefined() || Shot::fieldValue(local, f) != Shot::fieldValue(answered.values, f))
            continue;
        Shot::setFieldValue(outcome.values, f, held);
        merged.append({f, held});
    }
    const bool hadBase = shot->hasSyncBase();
    settleBase(shot, outcome);
    if (!changedSince(shot, outcome.snapshot)) {
        shot->setNeedsSync(false);
    } else if (!shot->hasSyncBase() && outcome.body != UpsertOutcome::Legacy) {
        // Marked again while the call was under way (an edit's commit, a
        // later key) and still changed: what the backend holds is known now,
        // so the next push sends only what differs from it, never the whole
        // row with fields someone else may have changed meanwhile.
        shot->setSyncBase(hadBase ? shot->syncedValues() : outcome.values);
    }
    if (!merged.isEmpty()) {
        {
            const Shot::RemoteWrites remote;
            for (const auto &[field, value] : std::as_const(merged))
                shot->setSyncedValue(field, value);
        }
        if (shot->hasSyncBase())
            keepBase(shot, shot->syncBase());
    }
    takeBackendValuesOf(shot, outcome);
    settleEdits(shot, outcome);
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    expectEcho(shot->remoteId(), outcome.values);
    noteOrderWritten(shot, outcome);
}

void ShotSync::settleEdits(Shot *shot, const UpsertOutcome &outcome)
{
    // The fields the backend now holds (as sent, or its own value kept over
    // an older edit); after a whole row, every field the call carried. An
    // edit made while the call was under way is later than its time here,
    // and stays.
    if (outcome.body != UpsertOutcome::Fields) {
        shot->settleFieldEdits(outcome.edits);
        return;
    }
    QHash<QString, qint64> taken;
    for (const QStringList *fields : {&outcome.sent, &outcome.conflicts})
        for (const QString &f : *fields)
            if (const auto at = outcome.edits.constFind(f); at != outcome.edits.constEnd())
                taken.insert(f, *at);
    shot->settleFieldEdits(taken);
}

void ShotSync::takeBackendValuesOf(Shot *shot, const UpsertOutcome &outcome)
{
    if (outcome.conflicts.isEmpty())
        return;
    if (outcome.conflictValues.isEmpty()) {
        logFailure("ShotSync.push", QStringLiteral("conflicting fields without a readable row: ")
                                        + outcome.conflicts.join(QStringLiteral(", ")));
        return;
    }
    const store::Store *context = shot->store();
    // A field whose cell editor is open keeps what the editor shows: the
    // user is still writing it, and it goes up as a later edit.
    const QString edited = ShotEditingState::isShotBeingEdited(context, shot->remoteId())
        ? ShotEditingState::editedField(context)
        : QString();
    QJsonObject base = shot->hasSyncBase() ? shot->syncBase() : shot->syncedValues();
    const QJsonObject local = shot->syncedValues();
    QList<QPair<QString, QJsonValue>> taken;
    for (const QString &f : outcome.conflicts) {
        const QJsonValue theirs = Shot::fieldValue(outcome.conflictValues, f);
        Shot::setFieldValue(base, f, theirs);
        const QJsonValue mine = Shot::fieldValue(local, f);
        if (f == edited || mine == theirs)
            continue;
        taken.append({f, theirs});
        m_conflictsInPass.append({shot->remoteId(), shot->shotNumber(), f, mine});
    }
    {
        const Shot::RemoteWrites remote;
        for (const auto &[field, value] : std::as_const(taken))
            shot->setSyncedValue(field, value);
    }
    keepBase(shot, base);
}

ShotSync::PassScope::PassScope(ShotSync *s) : sync(s)
{
    ++s->m_passDepth;
}

ShotSync::PassScope::~PassScope()
{
    if (!sync || --sync->m_passDepth > 0 || sync->m_conflictsInPass.isEmpty() || sync->m_conflictsDue)
        return;
    // Told once the sync is quiet: passes that overlap, or that start in the
    // same turn of the event loop (a reconnection and the window's refresh
    // each push what waited), make one notice.
    sync->m_conflictsDue = true;
    QTimer::singleShot(0, sync.data(), [s = sync] { s->tellConflicts(); });
}

void ShotSync::tellConflicts()
{
    m_conflictsDue = false;
    // A pass running now tells them when it ends.
    if (m_passDepth > 0 || m_conflictsInPass.isEmpty())
        return;
    const QList<FieldConflict> conflicts = std::exchange(m_conflictsInPass, {});
    Q_EMIT fieldConflictsFound(conflicts);
}

QString ShotSync::fieldLabel(const QString &field)
{
    if (field.startsWith(shotsupport::customPrefix()) || field == QLatin1String("custom_fields"))
        return L("自定义列");
    static const QHash<QString, const char *> labels{
        {QStringLiteral("order"), "顺序"},             {QStringLiteral("shot_number"), "镜号"},
        {QStringLiteral("size"), "景别"},              {QStringLiteral("movement"), "运镜"},
        {QStringLiteral("focal_length"), "焦段"},      {QStringLiteral("shooting_time"), "场景时段"},
        {QStringLiteral("shooting_scene"), "拍摄场景"}, {QStringLiteral("content"), "画面内容"},
        {QStringLiteral("dialogue"), "台词"},          {QStringLiteral("duration_sec"), "时长"},
        {QStringLiteral("note"), "备注/机位"},         {QStringLiteral("take_note"), "实拍记录"},
        {QStringLiteral("tags"), "标签"},              {QStringLiteral("ref_image_paths"), "参考图"},
        {QStringLiteral("status"), "状态"},
    };
    const char *key = labels.value(field);
    return key ? L(key) : field;
}

QString ShotSync::describeConflicts(const QList<FieldConflict> &conflicts)
{
    QStringList lines;
    for (const FieldConflict &c : conflicts)
        lines.append(Lf("镜头 %@ 的「%@」：%@", c.shotNumber, fieldLabel(c.field), valueText(c.field, c.mine)));
    return lines.join(u'\n');
}

QCoro::Task<> ShotSync::putBack(QList<FieldConflict> conflicts, QPointer<store::Store> context)
{
    if (!context)
        co_return;
    QPointer<ShotSync> self(this);
    const PassScope pass(this);
    QList<QPointer<Shot>> shots;
    QSet<QUuid> withFields;
    QSet<QUuid> withStatus;
    for (const FieldConflict &c : std::as_const(conflicts)) {
        Shot *shot = model::withRemoteId<Shot>(*context, c.shotId).value(0);
        if (!shot || !shot->isLive())
            continue;
        // A change of the user's own: made now, over the value the shot took.
        shot->setSyncedValue(c.field, c.mine);
        (c.field == QLatin1String("status") ? withStatus : withFields).insert(shot->remoteId());
        if (!shots.contains(shot))
            shots.append(shot);
    }
    for (const QPointer<Shot> &s : std::as_const(shots)) {
        if (!self || !context)
            co_return;
        if (!s || !s->isLive())
            continue;
        // The status travels as a status change of its own.
        if (!withFields.contains(s->remoteId())) {
            co_await saveStatusAndPush(s, context);
            continue;
        }
        if (withStatus.contains(s->remoteId()))
            markStatusPending(s);
        co_await saveEditAndPush(s, context);
    }
}

void ShotSync::acknowledgeStatus(Shot *shot, QUuid token, const QString &value)
{
    shot->clearPendingStatus(token);
    settleFields(shot, {QStringLiteral("status")}, QJsonObject{{QStringLiteral("status"), value}});
    if (shot->status().rawValue() == value)
        shot->settleFieldEdits({{QStringLiteral("status"), std::numeric_limits<qint64>::max()}});
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    expectEcho(shot->remoteId(), shot->syncedValues());
}

bool ShotSync::takeBackendStatus(Shot *shot, QUuid token, const QString &value, const QJsonObject &answer)
{
    const QString field = QStringLiteral("status");
    if (!answer.value(QLatin1String("conflicts")).toArray().contains(QJsonValue(field)))
        return false;
    // Nothing was written: the status this device sent is not sent again.
    const bool current = shot->pendingStatusToken() == token;
    shot->clearPendingStatus(token);
    const QList<model::ShotRow> rows = model::ShotRow::decodeAnswer(
        QJsonDocument(QJsonArray{answer.value(QLatin1String("row"))}).toJson(QJsonDocument::Compact));
    if (rows.isEmpty()) {
        logFailure("ShotSync.push", QStringLiteral("conflicting status without a readable row"));
        return true;
    }
    // A status changed here again meanwhile stays, with the base it was
    // changed from: the next pass sends it, and the backend weighs its own
    // age against theirs.
    if (!current)
        return true;
    const model::ShotRow &row = rows.first();
    const QJsonValue theirs = syncedValuesOf(row).value(field);
    QJsonObject base = shot->hasSyncBase() ? shot->syncBase() : shot->syncedValues();
    base.insert(field, theirs);
    if (shot->status().rawValue() != theirs.toString()) {
        const Shot::RemoteWrites remote;
        shot->setSyncedValue(field, theirs);
        shot->setStatusUpdatedBy(row.status_updated_by ? std::optional<QString>(text::uuidLower(*row.status_updated_by))
                                                       : std::nullopt);
    }
    if (value != theirs.toString())
        m_conflictsInPass.append({shot->remoteId(), shot->shotNumber(), field, QJsonValue(value)});
    shot->settleFieldEdits({{field, std::numeric_limits<qint64>::max()}});
    keepBase(shot, base);
    m_pushedAt.insert(shot->remoteId(), ++m_sequence);
    return true;
}

void ShotSync::reportHeld(const Shot *shot, const QStringList &held)
{
    const QString key = text::uuidText(shot->remoteId()) + u'|' + held.join(u',');
    if (m_reportedHeld.contains(key))
        return;
    m_reportedHeld.insert(key);
    const std::function<QString()> wording = [number = shot->shotNumber(), held] {
        QStringList labels;
        for (const QString &f : held) {
            const QString label = fieldLabel(f);
            if (!labels.contains(label))
                labels.append(label);
        }
        return Lf("镜头 %@ 只同步了一部分，未发送：%@", number, labels.join(L("、")));
    };
    reportError(wording, "ShotSync.push", QStringLiteral("partial upsert, kept here: ") + held.join(QStringLiteral(", ")));
}

void ShotSync::settleBase(Shot *shot, const UpsertOutcome &outcome)
{
    if (outcome.held.isEmpty()) {
        settleFields(shot, outcome.sent, outcome.values);
        return;
    }
    // The older body left fields out: the shot keeps its own values of them
    // against what the backend holds (the base), until the backend's value
    // changes. What it holds was read back; when it could not be, the next
    // listing tells it.
    QJsonObject base = withSettledFields(shot->hasSyncBase() ? shot->syncBase() : outcome.values, outcome.sent,
                                         outcome.values);
    QJsonArray unknown = base.value(QStringLiteral("_unknown")).toArray();
    for (const QString &f : outcome.held) {
        if (!outcome.backendValues.isEmpty()) {
            Shot::setFieldValue(base, f, Shot::fieldValue(outcome.backendValues, f));
        } else {
            Shot::setFieldValue(base, f, QJsonValue(QJsonValue::Undefined));
            unknown.append(f);
        }
    }
    if (!unknown.isEmpty())
        base.insert(QStringLiteral("_unknown"), unknown);
    keepBase(shot, base);
}

} // namespace cloudsync
