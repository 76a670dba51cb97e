#include "collab/ActivityFeed.h"

#include "cloudsync/ShotSync.h"
#include "collab/ActivitySync.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/NotificationBus.h"
#include "foundation/Text.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>
#include <utility>

using namespace foundation;
using namespace std::chrono_literals;

namespace collab {

ActivityFeed::ActivityFeed(model::Project *project, std::optional<QString> userId, Services services,
                           QObject *parent)
    : QObject(parent), m_project(project), m_projectId(project ? project->remoteId() : QUuid()),
      m_userId(std::move(userId)), m_services(std::move(services)), m_refresh(this, [this] { load(); })
{
    if (const auto cached = ActivityCache::get(m_projectId)) {
        m_items = *cached;
        // Kept from a fetch in another language, perhaps.
        ActivitySync::retranslate(m_items, now());
    }
}

model::Project *ActivityFeed::project() const
{
    return m_project;
}

QDateTime ActivityFeed::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTime();
}

cloudsync::ShotSync &ActivityFeed::shots() const
{
    return m_services.shots ? *m_services.shots : cloudsync::ShotSync::instance();
}

bool ActivityFeed::canEdit() const
{
    if (!m_project || !m_userId || m_userId->trimmed().isEmpty())
        return false;
    if (m_services.permission)
        return m_services.permission() >= model::PermissionLevel::canEdit;
    return m_project->permissionForUser(m_userId) >= model::PermissionLevel::canEdit;
}

void ActivityFeed::setFilter(Filter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    Q_EMIT changed();
}

std::optional<QString> ActivityFeed::revertNotice() const
{
    QStringList lines;
    if (m_fieldsKept > 0)
        lines.append(Ln("%lld 项在这次修改之后又被改过，未撤销", qint64(m_fieldsKept)));
    if (m_imagesNotRestored > 0)
        lines.append(model::ReferenceImageHistory::notRestoredText(m_imagesNotRestored));
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

void ActivityFeed::clearRevertNotice()
{
    if (m_imagesNotRestored == 0 && m_fieldsKept == 0)
        return;
    m_imagesNotRestored = 0;
    m_fieldsKept = 0;
    Q_EMIT changed();
}

std::optional<QString> ActivityFeed::revertRefusal() const
{
    if (!m_revertRefused)
        return std::nullopt;
    return L("没有权限完成这项更改。");
}

void ActivityFeed::clearRevertRefusal()
{
    if (!std::exchange(m_revertRefused, false))
        return;
    Q_EMIT changed();
}

QString ActivityFeed::filterTitle(Filter filter)
{
    switch (filter) {
    case Filter::all: return L("全部");
    case Filter::shot: return L("镜头");
    case Filter::member: return L("成员");
    }
    return {};
}

QList<ActItem> ActivityFeed::filtered(const QList<ActItem> &items, Filter filter)
{
    if (filter == Filter::all)
        return items;
    QList<ActItem> out;
    for (const ActItem &item : items) {
        const bool member = item.type == ActType::member;
        if ((filter == Filter::member) == member)
            out.append(item);
    }
    return out;
}

QList<ActivityFeed::DayGroup> ActivityFeed::groupByDay(const QList<ActItem> &items, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    int nowYear = 0;
    const int nowWeek = today.weekNumber(&nowYear);
    QList<DayGroup> groups;
    for (const ActItem &item : items) {
        const QDate d = item.date.toLocalTime().date();
        int year = 0;
        const int week = d.weekNumber(&year);
        const char *key = "更早";
        if (d == today)
            key = "今天";
        else if (d == today.addDays(-1))
            key = "昨天";
        else if (week == nowWeek && year == nowYear)
            key = "本周";
        const QString heading = L(key);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const DayGroup &g) { return g.heading == heading; });
        if (it == groups.end()) {
            groups.append({heading, {}});
            it = groups.end() - 1;
        }
        it->items.append(item);
    }
    return groups;
}

QCoro::Task<> ActivityFeed::load()
{
    QPointer<ActivityFeed> self(this);
    const quint64 ticket = m_refresh.startLoad();
    CancellationToken spinner;
    if (const auto cached = ActivityCache::get(m_projectId)) {
        m_items = *cached;
        // The texts in the language of the moment (it may have changed
        // since they were fetched), also when no fetch comes through.
        ActivitySync::retranslate(m_items, now());
        Q_EMIT changed();
    } else {
        [](QPointer<ActivityFeed> self, CancellationToken token) -> QCoro::Task<> {
            if (!co_await sleepFor(350ms, token) || !self)
                co_return;
            if (self->m_items.isEmpty() && !self->m_loading) {
                self->m_loading = true;
                Q_EMIT self->changed();
            }
        }(self, spinner);
    }
    const auto result = co_await ActivitySync::fetchItems(m_project, fetchLimit, m_services.client);
    spinner.cancel();
    if (!self)
        co_return;
    // Loads overlap (an action's reload, another member's change while the
    // first one runs): an answer older than the list shown is dropped.
    if (result && m_refresh.isNewer(ticket)) {
        m_refresh.markShown(ticket);
        ActivityCache::put(m_projectId, *result);
        m_items = *result;
    }
    m_loading = false;
    Q_EMIT changed();
}

void ActivityFeed::restore(const ActItem &item)
{
    if (!item.restoreEventID || !canEdit() || m_restored.contains(*item.restoreEventID))
        return;
    const QUuid eventId = *item.restoreEventID;
    m_restored.insert(eventId);
    Q_EMIT changed();
    QPointer<ActivityFeed> self(this);
    [](QPointer<ActivityFeed> self, cloudsync::ShotSync *shots, QUuid eventId, store::Store *store,
       std::optional<QUuid> shotId) -> QCoro::Task<> {
        const bool ok = co_await shots->restoreShot(eventId, store, shotId);
        RefreshFollower::post(self ? &self->m_refresh : nullptr);
        if (!self)
            co_return;
        if (!ok) {
            self->m_restored.remove(eventId);
            Q_EMIT self->changed();
        }
        Q_EMIT self->restoreFinished(eventId, ok);
        co_await self->load();
    }(self, &shots(), eventId, m_project ? m_project->store() : nullptr, item.restoreShotID);
}

namespace {

// A text as fields are compared: without white space at its ends, empty as none.
std::optional<QString> comparable(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString t = text::trimWhitespaceAndNewlines(*value);
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QSet<QString> tagSet(const QStringList &tags)
{
    QSet<QString> out;
    for (const QString &t : tags)
        if (const auto c = comparable(t))
            out.insert(*c);
    return out;
}

// A number as an edit recorded it (as text), none when it is no number.
std::optional<double> recordedNumber(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(value->trimmed(), &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// A shot field that a revert takes back, by the backend's name: whether the
// shot's field holds a value as an edit recorded it (its "to" or "from";
// a value it cannot compare counts as held), and how an old value is
// written back. Both ways of each field sit in one row, so that a field is
// never compared without being written back, nor the other way round.
struct RevertField
{
    QLatin1String name;
    bool (*holds)(const model::Shot &shot, const QJsonValue &recorded);
    void (*writeBack)(model::Shot &shot, const ActRevert &change);
};

std::optional<QString> asOptional(const QString &value)
{
    return value;
}

const std::optional<QString> &asOptional(const std::optional<QString> &value)
{
    return value;
}

// A text field, with its getter and setter (a setter of plain text takes
// none as the empty text).
template <auto get, auto set>
constexpr RevertField textField(const char *name)
{
    return {QLatin1String(name),
            [](const model::Shot &shot, const QJsonValue &recorded) {
                return comparable(asOptional((shot.*get)())) == comparable(ActivitySync::metadataText(recorded));
            },
            [](model::Shot &shot, const ActRevert &change) {
                using Value = std::remove_cvref_t<decltype((shot.*get)())>;
                if constexpr (std::is_same_v<Value, QString>)
                    (shot.*set)(change.from.value_or(QString()));
                else
                    (shot.*set)(change.from);
            }};
}

const RevertField *revertField(const QString &name)
{
    using model::Shot;
    static constexpr RevertField fields[] = {
        textField<&Shot::size, &Shot::setSize>("size"),
        textField<&Shot::movement, &Shot::setMovement>("movement"),
        textField<&Shot::focalLength, &Shot::setFocalLength>("focal_length"),
        textField<&Shot::shootingTime, &Shot::setShootingTime>("shooting_time"),
        textField<&Shot::shootingScene, &Shot::setShootingScene>("shooting_scene"),
        textField<&Shot::content, &Shot::setContent>("content"),
        textField<&Shot::dialogue, &Shot::setDialogue>("dialogue"),
        textField<&Shot::note, &Shot::setNote>("note"),
        textField<&Shot::takeNote, &Shot::setTakeNote>("take_note"),
        {QLatin1String("duration_sec"),
         [](const Shot &shot, const QJsonValue &recorded) {
             const std::optional<double> now = shot.durationSec();
             const std::optional<QString> set = ActivitySync::metadataText(recorded);
             if (!set)
                 return !now;
             bool ok = false;
             const double d = QLocale::c().toDouble(*set, &ok);
             if (!ok)
                 return true;
             return now && (*now == d || qFuzzyCompare(*now, d));
         },
         [](Shot &shot, const ActRevert &change) { shot.setDurationSec(recordedNumber(change.from)); }},
        // An old status that is none of the statuses changes nothing.
        {QLatin1String("status"),
         [](const Shot &shot, const QJsonValue &recorded) {
             const std::optional<QString> set = ActivitySync::metadataText(recorded);
             return !set || shot.status().rawValue() == *set;
         },
         [](Shot &shot, const ActRevert &change) {
             if (change.from)
                 if (const auto s = model::ShotStatus::fromRawValue(*change.from))
                     shot.setStatus(*s);
         }},
        {QLatin1String("tags"),
         [](const Shot &shot, const QJsonValue &recorded) {
             QStringList list;
             for (const QJsonValue &t : recorded.toArray())
                 if (const auto s = ActivitySync::metadataText(t))
                     list.append(*s);
             return tagSet(list) == tagSet(shot.tags());
         },
         [](Shot &shot, const ActRevert &change) { shot.setTags(change.fromList.value_or(QStringList())); }},
    };
    for (const RevertField &field : fields)
        if (field.name == name)
            return &field;
    return nullptr;
}

// Whether the entries (newest first) tell of the shot's deletion after the
// edit `entry`, with no bringing back since: the newest adding or deleting
// of the shot above the edit decides.
bool deletedSince(const QList<ActItem> &items, const ActItem &entry, const QUuid &shotId)
{
    const bool listed = std::any_of(items.begin(), items.end(), [&](const ActItem &i) { return i.id == entry.id; });
    for (const ActItem &i : items) {
        if (listed ? i.id == entry.id : i.date < entry.date)
            break;
        if (i.shotID != shotId)
            continue;
        if (i.type == ActType::del)
            return true;
        if (i.type == ActType::add)
            return false;
    }
    return false;
}

// What a shot held before a revert wrote into it, to put back when the
// backend refuses the revert.
struct BeforeRevert
{
    QJsonObject values;   // before the revert
    QJsonObject reverted; // as the revert left them
    QHash<QString, qint64> editTimes;
    QDateTime updatedAt;
    bool needsSync = false;
    QJsonObject syncBase;
    std::optional<QString> pendingStatusValue;
    std::optional<QUuid> pendingStatusToken;
    std::optional<QString> pendingStatusOwnerId;
    std::optional<QUuid> revertStatusToken; // the status mark the revert set, if any
};

// Puts back what the revert changed, field by field; a field changed again
// while the revert was on its way keeps that newer value.
void takeBack(model::Shot &shot, const BeforeRevert &before)
{
    const QJsonObject now = shot.syncedValues();
    QHash<QString, qint64> edits = shot.fieldEditTimes();
    bool all = true;
    for (const QString &field : model::Shot::differingFields(before.reverted, before.values)) {
        if (model::Shot::fieldValue(now, field) != model::Shot::fieldValue(before.reverted, field)) {
            all = false;
            continue;
        }
        shot.setSyncedValue(field, model::Shot::fieldValue(before.values, field));
        if (const auto it = before.editTimes.constFind(field); it != before.editTimes.constEnd())
            edits.insert(field, *it);
        else
            edits.remove(field);
    }
    shot.setFieldEditTimes(edits);
    if (before.revertStatusToken && shot.pendingStatusToken() == before.revertStatusToken) {
        shot.setPendingStatusValue(before.pendingStatusValue);
        shot.setPendingStatusToken(before.pendingStatusToken);
        shot.setPendingStatusOwnerId(before.pendingStatusOwnerId);
    }
    // In step before, and nothing else changed since: in step again.
    if (!before.needsSync && all && shot.syncedValues() == before.values) {
        shot.setNeedsSync(false);
        shot.setSyncBase(before.syncBase);
        shot.setUpdatedAt(before.updatedAt);
    }
}

} // namespace

void ActivityFeed::applyRevert(const ActRevert &change, model::Shot *shot)
{
    if (!shot)
        return;
    if (const RevertField *field = revertField(change.field))
        field->writeBack(*shot, change);
}

bool ActivityFeed::stillAsEdited(const QString &field, const QJsonValue &to, const model::Shot *shot)
{
    if (!shot)
        return false;
    const RevertField *f = revertField(field);
    return !f || f->holds(*shot, to);
}

void ActivityFeed::revert(const ActItem &item)
{
    if (!item.revertEntityID || !item.isRevertable() || !m_project || !canEdit() || m_reverted.contains(item.id))
        return;
    model::Shot *shot = nullptr;
    for (model::Shot *s : m_project->liveShots()) {
        if (s && s->remoteId() == *item.revertEntityID) {
            shot = s;
            break;
        }
    }
    // Deleted since, as the feed tells, though this machine has not heard
    // of it yet: the old values sent now would bring the shot back for
    // everyone (an edit of a shot the backend no longer holds makes it
    // anew), as no one asked.
    if (!shot || deletedSince(m_items, item, *item.revertEntityID))
        return;
    m_reverted.insert(item.id);
    // What the edit set, field by field: a field that no longer holds it was
    // changed again since (by another member, or later by this one), and
    // that newer value stays.
    QHash<QString, QJsonObject> recorded;
    if (item.source) {
        for (const QJsonValue &v : item.source->metadata.value(QLatin1String("changes")).toArray()) {
            const QJsonObject o = v.toObject();
            const auto field = ActivitySync::metadataText(o.value(QLatin1String("field")));
            if (field && o.contains(QLatin1String("to")))
                recorded.insert(*field, o);
        }
    }
    // A field that holds the edit's old value: the edit has not reached this
    // machine yet (the project's shots still being read, the change feed
    // behind), or was taken back since. Written back here, it would change
    // nothing and send nothing, and the edit would stay on the backend with
    // its entry marked as undone. The shots are read first, once, and the
    // revert runs on what they hold then.
    const bool behind = std::any_of(item.revertChanges.begin(), item.revertChanges.end(), [&](const ActRevert &c) {
        const auto it = recorded.constFind(c.field);
        return it != recorded.constEnd() && !stillAsEdited(c.field, it->value(QLatin1String("to")), shot)
               && stillAsEdited(c.field, it->value(QLatin1String("from")), shot);
    });
    if (behind && !m_readBeforeRevert.contains(item.id)) {
        m_readBeforeRevert.insert(item.id);
        Q_EMIT changed();
        [](QPointer<ActivityFeed> self, cloudsync::ShotSync *shots, QPointer<model::Project> project,
           ActItem item) -> QCoro::Task<> {
            if (project && project->store())
                co_await shots->pull(project, project->store(), false);
            if (!self)
                co_return;
            self->m_reverted.remove(item.id);
            self->revert(item);
            if (!self->m_reverted.contains(item.id))
                Q_EMIT self->changed();
        }(QPointer<ActivityFeed>(this), &shots(), m_project, item);
        return;
    }
    int kept = 0;
    const model::ShotStatus statusBefore = shot->status();
    BeforeRevert before{shot->syncedValues(),
                        {},
                        shot->fieldEditTimes(),
                        shot->updatedAt(),
                        shot->needsSync(),
                        shot->syncBase(),
                        shot->pendingStatusValue(),
                        shot->pendingStatusToken(),
                        shot->pendingStatusOwnerId(),
                        std::nullopt};
    for (const ActRevert &change : item.revertChanges) {
        const auto it = recorded.constFind(change.field);
        if (it != recorded.constEnd() && !stillAsEdited(change.field, it->value(QLatin1String("to")), shot)) {
            // Holding the old value already (the edit has not reached this
            // machine, or was taken back) is no later edit.
            if (!stillAsEdited(change.field, it->value(QLatin1String("from")), shot))
                ++kept;
            continue;
        }
        applyRevert(change, shot);
    }
    if (kept > 0)
        m_fieldsKept = kept;
    // The status travels on its own way to the backend (as when it is set
    // on the board); without this mark the push would send the other fields
    // only, and the next pull would bring the undone status back.
    if (shot->status() != statusBefore) {
        shot->markPendingStatus(m_userId);
        before.revertStatusToken = shot->pendingStatusToken();
    }
    if (item.revertImages) {
        namespace history = model::ReferenceImageHistory;
        const auto merged = history::mergeRestored(item.revertImages->from, item.revertImages->to,
                                                   history::paths(*shot), history::shotImageLimit);
        shot->setReferenceImagePaths(merged.paths);
        if (merged.notRestored > 0)
            m_imagesNotRestored = merged.notRestored;
    }
    // The values written back count as changed when the edit was made: a
    // change of the field that someone made after it, and that has not
    // reached this machine yet, is newer and stays on the backend (which
    // tells of it) instead of being overwritten unseen.
    if (item.date.isValid()) {
        QHash<QString, qint64> edits = shot->fieldEditTimes();
        const qint64 editedAt = item.date.toMSecsSinceEpoch();
        for (const QString &field : model::Shot::differingFields(shot->syncedValues(), before.values))
            edits.insert(field, std::min(before.editTimes.value(field, editedAt), editedAt));
        shot->setFieldEditTimes(edits);
    }
    before.reverted = shot->syncedValues();
    Q_EMIT changed();
    QPointer<ActivityFeed> self(this);
    QPointer<model::Shot> target(shot);
    [](QPointer<ActivityFeed> self, cloudsync::ShotSync *shots, QPointer<model::Shot> shot, QUuid entryId,
       BeforeRevert before) -> QCoro::Task<> {
        bool refused = false;
        if (shot) {
            co_await shots->saveEditAndPush(shot, shot->store());
            // Refused (the user may no longer edit the project, whatever
            // this machine knew of it): the backend will never take the
            // old values from this user. Kept here, they would show the edit
            // undone on this machine only, for good.
            refused = shot && shots->isRefused(shot->remoteId());
            if (refused) {
                takeBack(*shot, before);
                if (store::Store *store = shot->store())
                    (void)store->save();
            }
        }
        RefreshFollower::post(self ? &self->m_refresh : nullptr);
        if (!self)
            co_return;
        if (refused) {
            self->m_reverted.remove(entryId);
            // Nothing was undone: no notice of what the revert left out.
            self->m_imagesNotRestored = 0;
            self->m_fieldsKept = 0;
            self->m_revertRefused = true;
            Q_EMIT self->changed();
        }
        Q_EMIT self->revertFinished(entryId, !refused);
        co_await self->load();
    }(self, &shots(), target, item.id, std::move(before));
}

} // namespace collab

#include "moc_ActivityFeed.cpp"
