/*
 * Serves one project's shooting schedule to its view, working out sections, totals and progress
 * from the shots on each call instead of caching them. It keeps only view state: the reorder mode,
 * the drop target, the scene order and the shot to scroll to. Signals from the store and the
 * project meet in scheduleChanged(), which merges them into one changed() per event-loop turn. A
 * change of the saved order arrives through appear(), and a drop goes through moveScene(), which
 * updates the order in memory, saves it and then signals.
 */
#include "shootdays/schedule/ScheduleController.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "model/Project.h"
#include "model/ProjectEnums.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QLocale>
#include <QTimer>
#include <cmath>

using namespace foundation;

namespace shootdays::schedule {

// The project's id is copied because m_project is a QPointer and may become null, while the
// settings key is still needed. Without a project the shot list is empty and the derived values
// follow from that.
ScheduleController::ScheduleController(model::Project *project, CollapsedBinding collapsed,
                                       std::optional<QUuid> scrollToShotId, QObject *parent,
                                       foundation::Settings *settings)
    : QObject(parent), m_project(project), m_projectId(project ? project->remoteId() : QUuid()),
      m_collapsed(std::move(collapsed)), m_scrollTo(scrollToShotId), m_settings(settings)
{
    if (project && project->store()) {
        store::Store *s = project->store();
        connect(s, &store::Store::contentsChanged, this, &ScheduleController::scheduleChanged);
        connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *object, int) {
            auto *shot = qobject_cast<model::Shot *>(object);
            if (shot && shot->project() == m_project)
                scheduleChanged();
        });
    }
    // The rows' pictures take the project's frame.
    if (project)
        connect(project, &model::Project::orientationRawValueChanged, this, &ScheduleController::scheduleChanged);
    // The saved order changed elsewhere (a renamed scene took its old
    // name's place): the cards follow it, and a later drop starts from it.
    foundation::Settings &store = settings ? *settings : foundation::Settings::instance();
    connect(&store, &foundation::Settings::valueChanged, this, [this](const QString &key) {
        if (key == sceneOrderKey(m_projectId))
            appear();
    });
    appear();
}

model::Project *ScheduleController::project() const
{
    return m_project;
}

QList<model::Shot *> ScheduleController::shots() const
{
    return m_project ? m_project->orderedShots() : QList<model::Shot *>();
}

QList<ScheduleSection> ScheduleController::sections() const
{
    // An empty order is passed on as "none saved", not as an order that names no scenes.
    return scheduleSections(shots(), m_sceneOrder.isEmpty() ? std::nullopt : std::optional<QStringList>(m_sceneOrder));
}

ScheduleSummary ScheduleController::summary() const
{
    return scheduleSummary(shots());
}

int ScheduleController::shotsDone() const
{
    int n = 0;
    for (const model::Shot *s : shots())
        if (s->status() == model::ShotStatus::shot)
            ++n;
    return n;
}

double ScheduleController::aspect() const
{
    return aspectRatio(m_project ? m_project->orientationRawValue() : QString());
}

void ScheduleController::scheduleChanged()
{
    // Many row changes of one turn (a pull, a batch edit) redraw once.
    if (m_changePending)
        return;
    m_changePending = true;
    // With this as the context object, Qt drops the pending call if the controller is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a change made by a listener queues another turn instead of
        // being lost.
        m_changePending = false;
        Q_EMIT changed();
    });
}

void ScheduleController::setSortMode(bool on)
{
    if (m_sortMode == on)
        return;
    m_sortMode = on;
    // A drop target has meaning only while reordering; clearing it here lets the one changed()
    // below cover both changes.
    if (!on)
        m_dropTarget.reset();
    Q_EMIT changed();
}

void ScheduleController::setDropTarget(const std::optional<QString> &id)
{
    if (m_dropTarget == id)
        return;
    m_dropTarget = id;
    Q_EMIT changed();
}

void ScheduleController::dragLeft(const QString &id)
{
    // When a drag goes from card A to card B, B may become the target before A reports the leave;
    // A's late report must not clear B.
    if (m_dropTarget == id)
        setDropTarget(std::nullopt);
}

bool ScheduleController::isCollapsed(const QString &id) const
{
    return m_collapsed.get && m_collapsed.get().contains(id);
}

void ScheduleController::toggleCollapsed(const QString &id)
{
    // The set belongs to the shot area, so a copy is changed and handed back whole through the
    // setter.
    QSet<QString> set = m_collapsed.get ? m_collapsed.get() : QSet<QString>();
    if (set.contains(id))
        set.remove(id);
    else
        set.insert(id);
    if (m_collapsed.set)
        m_collapsed.set(set);
    Q_EMIT changed();
}

std::optional<QStringList> ScheduleController::movedOrder(const QStringList &ids, const QString &dragged,
                                                         const QString &target)
{
    if (dragged == target)
        return std::nullopt;
    const qsizetype from = ids.indexOf(dragged);
    const qsizetype to = ids.indexOf(target);
    if (from < 0 || to < 0)
        return std::nullopt;
    QStringList out = ids;
    out.removeAt(from);
    // Looked up again after the removal, because taking out a card from above shifts the target up
    // by one.
    const qsizetype k = out.indexOf(target);
    // With A B C D, dropping A on C leaves B C D, where C is at 1, so A goes in at 2: B C A D.
    // Dropping D on B leaves A B C, and D goes in at 1: A D B C.
    const qsizetype at = std::min(from < to ? k + 1 : k, out.size());
    out.insert(at, dragged);
    return out;
}

bool ScheduleController::moveScene(const QString &dragged, const QString &target)
{
    // The ids come from the sections as shown, so the saved list names each of them, even one that
    // the earlier order lacked.
    QStringList ids;
    for (const ScheduleSection &s : sections())
        ids.append(s.group.id);
    const auto order = movedOrder(ids, dragged, target);
    if (!order)
        return false;
    // Set before saving: the settings' valueChanged leads to appear(), which then finds the same
    // order and sends no second changed().
    m_sceneOrder = *order;
    saveSceneOrder(m_sceneOrder, m_projectId, m_settings);
    Q_EMIT changed();
    return true;
}

void ScheduleController::appear()
{
    const QStringList order = loadSceneOrder(m_projectId, m_settings);
    if (order == m_sceneOrder)
        return;
    m_sceneOrder = order;
    Q_EMIT changed();
}

void ScheduleController::didRestoreScroll()
{
    m_scrollTo.reset();
    Q_EMIT scrollRestored();
}

// ---- rules --------------------------------------------------------------------

int ScheduleController::shotPercent(const QList<model::Shot *> &shots)
{
    // Also keeps the division below from dividing by zero.
    if (shots.isEmpty())
        return 0;
    int done = 0;
    for (const model::Shot *s : shots)
        if (s->status() == model::ShotStatus::shot)
            ++done;
    // Cancelled shots count in the total here, unlike in progress(). Halves round away from zero:
    // 1 of 8 is 12.5 and gives 13.
    return int(std::lround(double(done) * 100.0 / double(shots.size())));
}

QList<StatusCount> ScheduleController::statusBreakdown(const QList<model::Shot *> &shots)
{
    QList<StatusCount> out;
    for (const model::ShotStatus status : model::ShotStatus::allCases()) {
        int n = 0;
        for (const model::Shot *s : shots)
            if (s->status() == status)
                ++n;
        // Statuses that no shot has are left out; the others keep the order of allCases().
        if (n > 0)
            out.append({status, n});
    }
    return out;
}

SectionProgress ScheduleController::progress(const ScheduleSection &section)
{
    SectionProgress p;
    for (const model::Shot *s : section.shots) {
        if (s->status() == model::ShotStatus::shot)
            ++p.shot;
        // A finished shot counts in both numbers. Of five shots with three finished, one cancelled
        // and one open, shot is 3 and active is 4, so allDone() is false.
        if (s->status() != model::ShotStatus::cancelled)
            ++p.active;
    }
    return p;
}

QString ScheduleController::shotDurationText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    const double v = *seconds;
    if (std::trunc(v) == v) {
        // The upper bound is exclusive because that value is one more than qint64 can hold, and
        // converting a double out of range is undefined.
        if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18))
            return QStringLiteral("—");
        return QString::number(qint64(v)) + QStringLiteral("s");
    }
    // The shortest form that reads back as the same double, without an exponent: 2.5 gives "2.5s".
    // A double with a fraction is far below the 64-bit limit, so no range check is needed here.
    return QString::number(v, 'f', QLocale::FloatingPointShortest) + QStringLiteral("s");
}

QString ScheduleController::totalText(const ScheduleSummary &summary)
{
    return (summary.hasMissingDuration ? QStringLiteral("≥ ") : QString()) + scheduleDurationText(summary.totalDuration);
}

QString ScheduleController::sceneText(const ShootingScheduleGroup &group)
{
    const QString duration = (group.hasMissingDuration ? QStringLiteral("≥ ") : QString())
                             + scheduleDurationText(group.totalDuration);
    return Lf("%lld 镜 · %@", qint64(group.shotNumbers.size()), duration);
}

double ScheduleController::aspectRatio(const QString &orientationRawValue)
{
    using O = model::ProjectOrientation;
    const auto o = O::fromRawValue(orientationRawValue);
    // An orientation that fromRawValue doesn't know is shown as 16:9, the same fallback as
    // SchedulePDF::aspectText.
    return o ? o->aspectRatio() : 16.0 / 9.0;
}

} // namespace shootdays::schedule

#include "moc_ScheduleController.cpp"
