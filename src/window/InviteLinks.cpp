#include "window/InviteLinks.h"

#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "projects/JoinLink.h"

#include <QRegularExpression>
#include <QUrl>

namespace window {

bool isOwnInviteLink(const QString &text, const QString &webAppAddress)
{
    const QString link = foundation::text::trimWhitespaceAndNewlines(text);
    if (link.isEmpty() || link.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    // A link with a user part is never ours to offer.
    if (!QUrl(link, QUrl::StrictMode).userInfo().isEmpty())
        return false;
    // The join sheet's own rule, so that what is offered is what it takes.
    return projects::parseJoinLink(link, webAppAddress).has_value();
}

void markInviteLinkHandled(const QString &link, foundation::Settings &settings)
{
    settings.setString(QString::fromLatin1(kLastHandledInviteLinkKey), foundation::text::trimWhitespaceAndNewlines(link));
}

void markInviteLinkHandled(const QString &link)
{
    markInviteLinkHandled(link, foundation::Settings::instance());
}

} // namespace window
