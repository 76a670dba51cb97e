#pragma once

// The first-login profile set-up a new account still owes: set when the
// sign-up code goes to an e-mail address, cleared by a password sign-in, a
// finished set-up or a sign-out from the set-up screen. It belongs to the
// address the code went to: an account signed in otherwise (by phone, say)
// does not get it.

#include <QString>
#include <optional>

namespace auth::pendingProfileSetup {

inline constexpr const char *key = "mac.pendingProfileSetup";
// The e-mail address the pending set-up belongs to.
inline constexpr const char *emailKey = "mac.pendingProfileSetupEmail";

void set(const QString &email);
void clear();
// Pending for an account signed in with `sessionEmail` (none: the account
// has no address, or no session is known yet).
bool isPendingFor(const std::optional<QString> &sessionEmail, bool hasSession);

} // namespace auth::pendingProfileSetup
