/*
 * Tells screens when a user's own rights in a project may have moved. Store signals about four row
 * types are merged into one delayed callback, and the text key, built partly from the user's live
 * membership row, lets the receiver check whether anything relevant differs.
 */
#include "model/OwnAccess.h"

#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>

namespace model {

const Membership *ownMembership(const Project &project, const QString &userId)
{
    if (userId.isEmpty())
        return nullptr;
    for (const Membership *m : project.members())
        if (m->isLive() && foundation::text::sameId(m->userId(), userId))
            return m;
    return nullptr;
}

QString ownAccessKey(const Project &project, const QString &userId, const Team *team)
{
    const Membership *own = ownMembership(project, userId);
    // Empty fields keep their place between the bars: an editor in a private project owned by u1
    // with no team gives "editor|u1||private".
    QStringList parts{own ? own->permission().serverValue() : QStringLiteral("-"), project.ownerId().value_or(QString()), project.teamId().value_or(QString()),
                      project.visibilityRawValue()};
    if (team)
        parts << team->myRoleRawValue() << team->defaultPermission().serverValue();
    return parts.join(QLatin1Char('|'));
}

void watchOwnAccessRows(store::Store *store, QObject *context, std::function<void()> changed)
{
    // Shared, because each connection below holds its own copy of queue and all copies must see
    // the same pending call.
    auto queued = std::make_shared<bool>(false);
    const auto queue = [context, queued, changed = std::move(changed)](const store::StoreEntity *e) {
        if (e != &Membership::staticEntity() && e != &Project::staticEntity() && e != &Team::staticEntity()
            && e != &TeamMember::staticEntity())
            return;
        if (std::exchange(*queued, true))
            return;
        // The flag drops before changed() runs, so rows altered by the callback itself queue
        // another call.
        QTimer::singleShot(0, context, [queued, changed] {
            *queued = false;
            changed();
        });
    };
    QObject::connect(store, &store::Store::rowsInserted, context,
                     [queue](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { queue(e); });
    QObject::connect(store, &store::Store::rowsRemoved, context,
                     [queue](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { queue(e); });
    QObject::connect(store, &store::Store::rowChanged, context,
                     [queue](store::PersistentModel *o, int) { queue(&o->entity()); });
}

} // namespace model
