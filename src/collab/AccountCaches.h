#pragma once

// Everything this library keeps for the signed-in account (activity entries
// per project, comments and profiles per shot, the blocked users), dropped
// at sign-out so that the next account starts from nothing.

namespace collab {

void clearAccountCaches();

} // namespace collab
