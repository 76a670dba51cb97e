#include "model/ModelSchema.h"

#include "model/Membership.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotTake.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/UnsentComment.h"

using namespace store;

namespace model {

const StoreSchema &modelSchema()
{
    static const StoreSchema schema{
        QStringLiteral("1.7.0"),
        {
            &Project::staticEntity(),
            &Shot::staticEntity(),
            &ShotTake::staticEntity(),
            &ShootDay::staticEntity(),
            &ShootDayMember::staticEntity(),
            &Team::staticEntity(),
            &TeamMember::staticEntity(),
            &Membership::staticEntity(),
            &UnsentComment::staticEntity(),
        },
        {
            // 1.1.0: the store's table of pending deletions (the store adds
            // it; no model table changes).
            {QStringLiteral("1.0.0"), QStringLiteral("1.1.0"), {}},
            // 1.2.0: unreadable custom-column and custom-value texts that a
            // write replaced are kept aside for recovery.
            {QStringLiteral("1.1.0"), QStringLiteral("1.2.0"),
             {QStringLiteral("ALTER TABLE \"projects\" ADD COLUMN \"customColumnsAside\" TEXT"),
              QStringLiteral("ALTER TABLE \"shots\" ADD COLUMN \"customFieldsAside\" TEXT")}},
            // 1.3.0: what the backend held of a shot with local changes, so
            // that a push sends only the fields changed here.
            {QStringLiteral("1.2.0"), QStringLiteral("1.3.0"),
             {QStringLiteral("ALTER TABLE \"shots\" ADD COLUMN \"syncBase\" TEXT")}},
            // 1.4.0: comments written here that the backend has not taken
            // yet (a new table, which the store adds).
            {QStringLiteral("1.3.0"), QStringLiteral("1.4.0"), {}},
            // 1.5.0: when the user last changed each synced field of a shot
            // that waits to be pushed (a push tells the backend how old its
            // edits are).
            {QStringLiteral("1.4.0"), QStringLiteral("1.5.0"),
             {QStringLiteral("ALTER TABLE \"shots\" ADD COLUMN \"fieldEdits\" TEXT")}},
            // 1.6.0: what the backend held of a project's own fields when
            // this device was last in step with it (a push sends only the
            // fields changed here).
            {QStringLiteral("1.5.0"), QStringLiteral("1.6.0"),
             {QStringLiteral("ALTER TABLE \"projects\" ADD COLUMN \"syncBase\" TEXT")}},
            // 1.7.0: what the backend held of a shoot day when this machine
            // last took or sent it, so that a push leaves others' changes of
            // the values not changed here alone.
            {QStringLiteral("1.6.0"), QStringLiteral("1.7.0"),
             {QStringLiteral("ALTER TABLE \"shoot_days\" ADD COLUMN \"syncBase\" TEXT")}},
        },
    };
    return schema;
}

std::optional<StoreError> openModelStore(Store &store, const QString &path)
{
    return store.open(path, modelSchema());
}

} // namespace model
