#pragma once

// What the signed-in user's own rights in a project follow, as the local
// store holds it, for screens that asked the backend for those rights and
// ask again when the store brings another level (another member promoted
// or demoted the user, moved the project, changed its visibility).

#include <QString>

#include <functional>

class QObject;

namespace store {
class Store;
}

namespace model {

class Membership;
class Project;
class Team;

// The user's own live membership row in the project (none: an empty userId,
// or no such row in the store).
const Membership *ownMembership(const Project &project, const QString &userId);

// The user's own membership level in the project ("-" without one), the
// project's owner, team and visibility, and, with the project's team, the
// user's role in it and its default level. Two equal keys mean the store
// brought no change of those rights. An empty userId has no membership.
QString ownAccessKey(const Project &project, const QString &userId, const Team *team);

// Calls changed once, on a later turn of the event loop, after the store
// inserted, removed or changed memberships, projects, teams or team
// members; the connections go with context.
void watchOwnAccessRows(store::Store *store, QObject *context, std::function<void()> changed);

} // namespace model
