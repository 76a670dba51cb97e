#pragma once

// Invite links on the clipboard. When the application becomes active the
// main window looks at the clipboard's text; an invite link of our own web
// application (read by the join sheet's own rule,
// projects::isOwnInviteLink) that this installation has not dealt with
// yet opens the join sheet. Links this application copies itself are recorded as dealt with at
// once (markInviteLinkHandled), so they are never offered back.

#include <QString>

namespace foundation { class Settings; }

namespace window {

inline constexpr const char *kLastHandledInviteLinkKey = "mac.lastHandledInviteLink";

// Stores the link, trimmed, as the last one dealt with.
void markInviteLinkHandled(const QString &link, foundation::Settings &settings);
void markInviteLinkHandled(const QString &link);

} // namespace window
