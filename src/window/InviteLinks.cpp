/*
 * Records a handled invite link under a single settings key, so each call replaces the previous
 * link; the shorter overload uses the shared settings.
 */
#include "window/InviteLinks.h"

#include "foundation/Settings.h"
#include "foundation/Text.h"

namespace window {

void markInviteLinkHandled(const QString &link, foundation::Settings &settings)
{
    settings.setString(QString::fromLatin1(kLastHandledInviteLinkKey), foundation::text::trimWhitespaceAndNewlines(link));
}

void markInviteLinkHandled(const QString &link)
{
    markInviteLinkHandled(link, foundation::Settings::instance());
}

} // namespace window
