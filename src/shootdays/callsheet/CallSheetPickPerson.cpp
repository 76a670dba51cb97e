/*
 * Gathers the people who can be added to a shoot day and tells whether one is already on it.
 * candidates passes project memberships and then team members through one duplicate filter, and
 * sorts only at the end, since the filter keeps whichever entry comes first. isOnDay checks one
 * person against the day's live members.
 */
#include "shootdays/callsheet/CallSheetPickPerson.h"

#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "store/Store.h"

#include <QSet>

#include <algorithm>

namespace shootdays::callsheet {

QList<CallSheetPickPerson> CallSheetPickPerson::candidates(const model::Project &project, const store::Store *store)
{
    QList<CallSheetPickPerson> out;
    QSet<QString> seen;
    const auto offer = [&](CallSheetPickPerson person) {
        // Lower-cased so that "AB-1" and "ab-1" count as one account. A person without an account
        // id skips the check and is always added.
        const QString key = person.userID.toLower();
        if (!key.isEmpty()) {
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        out.append(std::move(person));
    };
    for (const model::Membership *m : project.members()) {
        if (!m->isLive())
            continue;
        offer(CallSheetPickPerson{QStringLiteral("m-") + foundation::text::uuidText(m->remoteId()), m->userId(),
                                  m->displayName(), m->displayRoleLabel().value_or(QString()), m->avatarPath(),
                                  m->joinedAt()});
    }
    // Without a team id, a store, a readable UUID or a matching team, the list holds the
    // memberships alone.
    if (project.teamId() && store) {
        if (const auto teamId = foundation::text::parseUuid(*project.teamId())) {
            const QList<model::Team *> teams = store->fetch<model::Team>(
                [&](const model::Team *t) { return t->remoteId() == *teamId; }, {}, 1);
            if (!teams.isEmpty()) {
                for (const model::TeamMember *t : teams.first()->members()) {
                    if (!t->isLive())
                        continue;
                    offer(CallSheetPickPerson{QStringLiteral("t-") + foundation::text::uuidText(t->remoteId()),
                                              t->userId(), t->displayName(), t->roleLabel().value_or(QString()),
                                              t->avatarPath(), t->joinedAt()});
                }
            }
        }
    }
    // Stable, so people with equal joining times stay in the order offered, memberships before
    // team members.
    std::stable_sort(out.begin(), out.end(),
                     [](const CallSheetPickPerson &a, const CallSheetPickPerson &b) { return a.sortKey < b.sortKey; });
    return out;
}

bool CallSheetPickPerson::isOnDay(const model::ShootDay &day) const
{
    for (const model::ShootDayMember *m : day.members()) {
        if (!m->isLive())
            continue;
        const QString memberUser = m->userId().value_or(QString());
        // Names decide only when at least one side lacks an account id; two different accounts
        // sharing a name do not match.
        if (!memberUser.isEmpty() && !userID.isEmpty()) {
            // Account ids are UUID text, written in either case.
            if (memberUser.compare(userID, Qt::CaseInsensitive) == 0)
                return true;
        } else if (m->name() == name) {
            return true;
        }
    }
    return false;
}

} // namespace shootdays::callsheet
