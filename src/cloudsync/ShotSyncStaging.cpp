// A listing staged page by page: while later pages travel, the shots a
// listing adds are made from each page as it arrives and their rows written
// ahead, and the rows that would change nothing are noted, so that the merge
// at the listing's end has little left to do.

#include "cloudsync/ShotSync.h"

#include "cloudsync/ShotSyncSupport.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <algorithm>

using model::Project;
using model::Shot;
using model::ShotRow;

namespace cloudsync {

ShotSync::PreparedShots::PreparedShots(const QList<QPointer<Project>> &projects, bool ownListing)
    : m_ownListing(ownListing)
{
    for (const QPointer<Project> &p : projects) {
        if (!p || !p->isLive())
            continue;
        m_projects.insert(p->remoteId(), p);
        QHash<QUuid, Shot *> &known = m_local[p->remoteId()];
        for (Shot *s : p->liveShots()) {
            // Two local shots of one id: neither is passed over.
            const auto at = known.constFind(s->remoteId());
            known.insert(s->remoteId(), at == known.constEnd() ? s : nullptr);
        }
        watch(p->store());
    }
}

ShotSync::PreparedShots::~PreparedShots()
{
    for (const Made &made : std::as_const(m_shots))
        for (Shot *shot : made.inOrder)
            delete shot;
}

bool ShotSync::PreparedShots::makesEveryRow() const
{
    return m_ownListing && m_local.size() == 1 && m_local.constBegin()->isEmpty();
}

void ShotSync::PreparedShots::add(const QList<ShotRow> &rows, const QList<QString> &customFields,
                                  std::optional<qint64> total, std::vector<std::unique_ptr<Shot>> *madeAhead,
                                  store::StagedRows &&staged)
{
    m_taking = nullptr;
    if (total && !m_roomMade) {
        // A project without shots (its first listing) gets a shot of
        // each row of its own listing: room for all of them, in the
        // store too, from the first page on.
        m_roomMade = true;
        const auto local = m_local.constBegin();
        if (m_ownListing && m_local.size() == 1 && local->isEmpty() && *total > 0) {
            const QPointer<Project> project = m_projects.value(local.key());
            if (project && project->isLive()) {
                // (A count beyond any project's is taken for a mistake.)
                const qsizetype expected = qsizetype(std::min<qint64>(*total, 200000));
                Made &made = m_shots[local.key()];
                made.inOrder.reserve(size_t(expected));
                made.at.reserve(expected);
                project->store()->reserve(Shot::staticEntity(), expected);
            }
        }
    }
    // Values from the backend: no sync base is taken from them.
    const Shot::RemoteWrites remote;
    QHash<QUuid, QList<store::PersistentModel *>> made; // by project
    const bool texts = customFields.size() == rows.size();
    std::vector<std::unique_ptr<Shot>> *const ahead
        = madeAhead && qsizetype(madeAhead->size()) == rows.size() ? madeAhead : nullptr;
    // The listed projects still at hand (a project's rows come together).
    QUuid lastProject;
    bool projectAtHand = false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ShotRow &row = rows.at(i);
        if (i == 0 || row.project_id != lastProject) {
            lastProject = row.project_id;
            projectAtHand = bool(m_projects.value(row.project_id));
        }
        // The store closed while the listing ran (sign-out, another
        // account): the shots it knew are gone with it.
        if (!projectAtHand)
            continue;
        const auto local = m_local.constFind(row.project_id);
        if (local == m_local.constEnd())
            continue;
        const auto known = local->constFind(row.id);
        if (known == local->constEnd()) {
            Made &shots = m_shots[row.project_id];
            if (!shots.at.contains(row.id)) {
                Shot *shot = ahead && (*ahead)[size_t(i)]
                    ? (*ahead)[size_t(i)].release()
                    : shotsupport::newShotFromRow(row, texts ? &customFields.at(i) : nullptr);
                shots.at.insert(row.id, qsizetype(shots.inOrder.size()));
                shots.inOrder.push_back(shot);
                made[row.project_id].append(shot);
            }
            continue;
        }
        Shot *shot = *known;
        if (!shot)
            continue;
        if (m_listed.contains(shot)) {
            m_unchanged.remove(shot); // a second row of the shot: the merge weighs both
            continue;
        }
        m_listed.insert(shot);
        if (shot->isLive() && !shot->hasUnsyncedChanges() && !shot->hasSyncBase()
            && !shotsupport::applyRow(shot, row, true))
            m_unchanged.insert(shot);
    }
    // Their rows are written ahead, as the store's staged rows: the
    // save at the listing's end keeps them.
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        const QPointer<Project> project = m_projects.value(it.key());
        if (!project || !project->isLive())
            continue;
        // The rows made ahead serve the shots made ahead (all of them, in order).
        if (made.size() == 1 && ahead)
            project->store()->stage(it.value(), project, std::move(staged));
        else
            project->store()->stage(it.value(), project);
    }
}

std::unique_ptr<Shot> ShotSync::PreparedShots::take(const QUuid &projectId, const QUuid &id, bool *handedOver)
{
    if (handedOver)
        *handedOver = false;
    if (!m_taking || m_takingProject != projectId) {
        const auto shots = m_shots.find(projectId);
        if (shots == m_shots.end())
            return nullptr;
        m_taking = &*shots;
        m_takingProject = projectId;
    }
    Made &made = *m_taking;
    qsizetype at = made.next;
    if (at >= qsizetype(made.inOrder.size()) || !made.inOrder[size_t(at)]
        || made.inOrder[size_t(at)]->remoteId() != id) {
        const auto found = made.at.constFind(id);
        if (found == made.at.constEnd())
            return nullptr;
        at = *found;
    }
    Shot *shot = std::exchange(made.inOrder[size_t(at)], nullptr);
    if (!shot) {
        if (handedOver)
            *handedOver = true;
        return nullptr;
    }
    made.next = at + 1;
    return std::unique_ptr<Shot>(shot);
}

bool ShotSync::PreparedShots::unchanged(const Shot *shot) const
{
    return shot && m_unchanged.contains(shot) && !m_touched.contains(shot);
}

void ShotSync::PreparedShots::watch(store::Store *store)
{
    if (!store || m_stores.contains(store))
        return;
    m_stores.insert(store);
    QObject::connect(store, &store::Store::rowChanged, &m_guard, [this](store::PersistentModel *o, int) {
        if (m_unchanged.contains(o))
            m_touched.insert(o);
    });
    QObject::connect(store, &store::Store::rowsRemoved, &m_guard,
                     [this](const store::StoreEntity *, const QList<store::PersistentModel *> &objects) {
                         for (store::PersistentModel *o : objects)
                             if (m_unchanged.contains(o))
                                 m_touched.insert(o);
                     });
}

} // namespace cloudsync
