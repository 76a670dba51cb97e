/*
 * Holds the filter of one workspace and mirrors it into the shared export scope while the
 * workspace is open. Changes to the project or the state go through publish(), which does nothing
 * while closed, so open() publishes whatever was set before. watch() ties the controller to the
 * current project and its store, and relevant changes there are gathered into one
 * contentsChanged() signal. The lists and counts are computed afresh at each call, so listeners
 * should ask again after a signal.
 */
#include "shots/columns/ShotFilterController.h"

#include "shots/columns/ExportScope.h"

#include "cloudsync/TagText.h"
#include "model/Project.h"
#include "model/Shot.h"

#include "store/Store.h"

#include <QTimer>
#include <algorithm>

namespace shots::columns {

ShotFilterController::ShotFilterController(QObject *parent) : QObject(parent) {}

ShotFilterController::~ShotFilterController()
{
    // The scope is shared, so a controller that is not open leaves it alone and does not wipe what
    // another one has published.
    if (m_open)
        ExportScope::instance().clear();
}

void ShotFilterController::setProject(model::Project *project)
{
    if (m_project == project)
        return;
    // Compared before the pointer is replaced. A different object with the same remote id counts
    // as the same project and keeps the filter.
    const bool sameId = m_project && project && m_project->remoteId() == project->remoteId();
    m_project = project;
    watch();
    if (!sameId && m_state != ShotFilterState{}) {
        m_state = ShotFilterState{};
        Q_EMIT stateChanged();
    }
    publish();
    Q_EMIT projectChanged();
}

void ShotFilterController::setState(const ShotFilterState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    publish();
    Q_EMIT stateChanged();
}

void ShotFilterController::clear() { setState(ShotFilterState{}); }

void ShotFilterController::open()
{
    m_open = true;
    publish();
}

void ShotFilterController::close()
{
    if (!m_open)
        return;
    m_open = false;
    ExportScope::instance().clear();
}

void ShotFilterController::publish()
{
    if (!m_open)
        return;
    if (m_project)
        ExportScope::instance().set(m_state, m_project->remoteId());
    else
        ExportScope::instance().clear();
}

void ShotFilterController::watch()
{
    // These connections are tied to this controller, so without the disconnect the previous
    // project and its store would go on triggering signals after a switch.
    for (const auto &c : std::as_const(m_watch))
        disconnect(c);
    m_watch.clear();
    if (!m_project)
        return;
    m_watch << connect(m_project.data(), &model::Project::customColumnsJSONChanged, this,
                       &ShotFilterController::scheduleContentsChanged);
    store::Store *store = m_project->store();
    if (!store)
        return;
    const store::StoreEntity *shotEntity = &model::Shot::staticEntity();
    // The cast is valid only for shots, so callers must compare the entity first; the order of the
    // && operands below matters. The test keeps out shots of other projects in the same store.
    auto mine = [this](const store::PersistentModel *o) {
        return static_cast<const model::Shot *>(o)->project() == m_project;
    };
    m_watch << connect(store, &store::Store::rowsInserted, this,
                       [this, shotEntity, mine](const store::StoreEntity *entity,
                                                const QList<store::PersistentModel *> &objects) {
                           if (entity == shotEntity && std::any_of(objects.cbegin(), objects.cend(), mine))
                               scheduleContentsChanged();
                       });
    // A removed object may be on its way out: any removed shot counts.
    m_watch << connect(store, &store::Store::rowsRemoved, this,
                       [this, shotEntity](const store::StoreEntity *entity) {
                           if (entity == shotEntity)
                               scheduleContentsChanged();
                       });
    m_watch << connect(store, &store::Store::rowChanged, this,
                       [this, shotEntity, mine](store::PersistentModel *o, int) {
                           if (&o->entity() == shotEntity && mine(o))
                               scheduleContentsChanged();
                       });
}

void ShotFilterController::scheduleContentsChanged()
{
    // A burst of changes shares one timer: inserting 100 shots one by one within a single
    // event-loop turn gives one signal.
    if (m_contentsScheduled)
        return;
    m_contentsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before emitting, so that a change made by a listener can schedule another signal.
        m_contentsScheduled = false;
        Q_EMIT contentsChanged();
    });
}

QList<model::Shot *> ShotFilterController::shots() const
{
    return m_project ? m_state.apply(m_project->orderedShots()) : QList<model::Shot *>();
}

// Runs the whole filter and sort just to count, so a caller that needs the list as well should
// take its size instead.
qint64 ShotFilterController::resultCount() const { return shots().size(); }

qint64 ShotFilterController::totalCount() const { return m_project ? m_project->orderedShots().size() : 0; }

QStringList ShotFilterController::availableTags() const
{
    return m_project ? cloudsync::tagsByUsage(m_project->orderedShots()) : QStringList();
}

QList<model::ProjectCustomColumn> ShotFilterController::selectColumns() const
{
    QList<model::ProjectCustomColumn> out;
    if (!m_project)
        return out;
    for (const model::ProjectCustomColumn &c : m_project->activeCustomColumns()) {
        if (c.type == QLatin1String("select") && c.options && !c.options->isEmpty())
            out << c;
    }
    return out;
}

} // namespace shots::columns

#include "moc_ShotFilterController.cpp"
