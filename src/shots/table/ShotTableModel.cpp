#include "shots/table/ShotTableModel.h"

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
    setFilter([this](const store::PersistentModel *o) {
        const auto *shot = static_cast<const Shot *>(o);
        return m_project && shot->project() == m_project && m_prepared->passes(shot);
    });
    setLessThan([this](const store::PersistentModel *a, const store::PersistentModel *b) {
        return m_prepared->lessThan(static_cast<const Shot *>(a), static_cast<const Shot *>(b));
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
    prepare();
    setFilter([this](const store::PersistentModel *o) {
        const auto *shot = static_cast<const Shot *>(o);
        return m_project && shot->project() == m_project && m_prepared->passes(shot);
    });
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
