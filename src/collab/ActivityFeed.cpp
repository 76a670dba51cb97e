#include "collab/ActivityFeed.h"

#include "cloudsync/ShotSync.h"
#include "collab/ActivitySync.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QLocale>
#include <chrono>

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
    if (m_imagesNotRestored == 0)
        return std::nullopt;
    return model::ReferenceImageHistory::notRestoredText(m_imagesNotRestored);
}

void ActivityFeed::clearRevertNotice()
{
    if (m_imagesNotRestored == 0)
        return;
    m_imagesNotRestored = 0;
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

void ActivityFeed::applyRevert(const ActRevert &change, model::Shot *shot)
{
    if (!shot)
        return;
    const QString &f = change.field;
    if (f == QLatin1String("size")) {
        shot->setSize(change.from.value_or(QString()));
    } else if (f == QLatin1String("movement")) {
        shot->setMovement(change.from.value_or(QString()));
    } else if (f == QLatin1String("focal_length")) {
        shot->setFocalLength(change.from);
    } else if (f == QLatin1String("shooting_time")) {
        shot->setShootingTime(change.from);
    } else if (f == QLatin1String("shooting_scene")) {
        shot->setShootingScene(change.from);
    } else if (f == QLatin1String("duration_sec")) {
        std::optional<double> value;
        if (change.from) {
            bool ok = false;
            const double d = QLocale::c().toDouble(change.from->trimmed(), &ok);
            if (ok && std::isfinite(d))
                value = d;
        }
        shot->setDurationSec(value);
    } else if (f == QLatin1String("status")) {
        if (change.from)
            if (const auto s = model::ShotStatus::fromRawValue(*change.from))
                shot->setStatus(*s);
    } else if (f == QLatin1String("content")) {
        shot->setContent(change.from.value_or(QString()));
    } else if (f == QLatin1String("dialogue")) {
        shot->setDialogue(change.from);
    } else if (f == QLatin1String("note")) {
        shot->setNote(change.from);
    } else if (f == QLatin1String("take_note")) {
        shot->setTakeNote(change.from);
    } else if (f == QLatin1String("tags")) {
        shot->setTags(change.fromList.value_or(QStringList()));
    }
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
    if (!shot)
        return;
    m_reverted.insert(item.id);
    const model::ShotStatus statusBefore = shot->status();
    for (const ActRevert &change : item.revertChanges)
        applyRevert(change, shot);
    // The status travels on its own way to the backend (as when it is set
    // on the board); without this mark the push would send the other fields
    // only, and the next pull would bring the undone status back.
    if (shot->status() != statusBefore)
        shot->markPendingStatus(m_userId);
    if (item.revertImages) {
        namespace history = model::ReferenceImageHistory;
        const auto merged = history::mergeRestored(item.revertImages->from, item.revertImages->to,
                                                   history::paths(*shot), history::shotImageLimit);
        shot->setReferenceImagePaths(merged.paths);
        if (merged.notRestored > 0)
            m_imagesNotRestored = merged.notRestored;
    }
    Q_EMIT changed();
    QPointer<ActivityFeed> self(this);
    QPointer<model::Shot> target(shot);
    [](QPointer<ActivityFeed> self, cloudsync::ShotSync *shots, QPointer<model::Shot> shot, QUuid entryId)
        -> QCoro::Task<> {
        if (shot)
            co_await shots->saveEditAndPush(shot, shot->store());
        RefreshFollower::post(self ? &self->m_refresh : nullptr);
        if (!self)
            co_return;
        Q_EMIT self->revertFinished(entryId);
        co_await self->load();
    }(self, &shots(), target, item.id);
}

} // namespace collab

#include "moc_ActivityFeed.cpp"
