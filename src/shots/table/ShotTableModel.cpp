#include "shots/table/ShotTableModel.h"

#include "cloudsync/ShotEditingState.h"
#include "foundation/LanguagePreferences.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

using model::Project;
using model::Shot;

namespace shots::table {

ShotTableModel::ShotTableModel(QObject *parent)
    : ObjectModel(Shot::staticEntity(), parent)
{
    prepare();
    // Every stored column may matter to the search and the sorts.
    setFilter([this](const store::PersistentModel *o) { return shows(static_cast<const Shot *>(o)); });
    setLessThan([this](const store::PersistentModel *a, const store::PersistentModel *b) {
        return m_prepared->lessThan(static_cast<const Shot *>(a), static_cast<const Shot *>(b));
    });
    // A row kept for its open editor follows the filter again once the editor closed.
    connect(&cloudsync::ShotEditingState::instance(), &cloudsync::ShotEditingState::editorClosed, this,
            [this](const store::Store *closed) {
                if (closed != store() || m_keptWhileEdited.isNull())
                    return;
                m_keptWhileEdited = QUuid();
                refilter();
            });
    // Status labels take part in the search and scenes may sort in the
    // interface language: the filter reads them anew.
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] {
                if (!m_state.isActive())
                    return;
                prepare();
                refilter();
                resort();
            });
}

ShotTableModel::~ShotTableModel() = default;

void ShotTableModel::prepare()
{
    m_prepared = std::make_unique<columns::PreparedShotFilter>(m_state, m_project.data());
}

void ShotTableModel::setProject(Project *project)
{
    if (m_project == project)
        return;
    disconnect(m_projectWatch);
    m_project = project;
    if (project)
        m_projectWatch = connect(project, &Project::customColumnsJSONChanged, this,
                                 &ShotTableModel::projectColumnsChanged);
    m_keptWhileEdited = QUuid();
    prepare();
    setFilter([this](const store::PersistentModel *o) { return shows(static_cast<const Shot *>(o)); });
}

bool ShotTableModel::shows(const Shot *shot)
{
    if (!m_project || shot->project() != m_project)
        return false;
    if (m_prepared->passes(shot))
        return true;
    // Another member's change merged into the shot being edited here (the
    // edited field too, for a moment) does not take its row, and the editor
    // the user is typing in, away: the row stays until the editor closes.
    const store::Store *context = store();
    if (!cloudsync::ShotEditingState::isShotBeingEdited(context, shot->remoteId()))
        return false;
    if (m_keptWhileEdited == shot->remoteId())
        return true;
    if (cloudsync::ShotEditingState::isMergingIntoEdited(context) && rowOf(shot) >= 0) {
        m_keptWhileEdited = shot->remoteId();
        return true;
    }
    return false;
}

void ShotTableModel::projectColumnsChanged()
{
    // Option names take part in the search; select filters in the choice.
    if (!m_state.isActive())
        return;
    prepare();
    refilter();
    resort();
}

void ShotTableModel::setFilterState(const columns::ShotFilterState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    prepare();
    refilter();
    resort();
}

Shot *ShotTableModel::shotAt(int row) const
{
    return objectAt<Shot>(row);
}

QList<Shot *> ShotTableModel::shots() const
{
    QList<Shot *> out;
    const QList<store::PersistentModel *> objects = ObjectModel::objects();
    out.reserve(objects.size());
    for (store::PersistentModel *o : objects)
        out.append(static_cast<Shot *>(o));
    return out;
}

} // namespace shots::table

#include "moc_ShotTableModel.cpp"
