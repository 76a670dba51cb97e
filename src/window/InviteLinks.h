#pragma once

// Invite links on the clipboard. When the application becomes active the
// main window looks at the clipboard's text; an invite link of our own web
// application that this installation has not dealt with yet opens the join
// sheet. Links this application copies itself are recorded as dealt with at
// once (markInviteLinkHandled), so they are never offered back.

#include <QString>

namespace foundation { class Settings; }

namespace window {

inline constexpr const char *kLastHandledInviteLinkKey = "mac.lastHandledInviteLink";

// True when the text, trimmed, is exactly one link of the web application's
// address (scheme, host and port; the host in any letter case) whose path
// is "/invite/<token>" or "/team-invite/<token>" (a trailing "/" allowed)
// with a well-formed token: 16 to 128 letters, digits, "-" or "_".
bool isOwnInviteLink(const QString &text, const QString &webAppAddress);

// Stores the link, trimmed, as the last one dealt with.
void markInviteLinkHandled(const QString &link, foundation::Settings &settings);
void markInviteLinkHandled(const QString &link);

} // namespace window
