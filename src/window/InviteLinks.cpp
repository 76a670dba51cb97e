#include "window/InviteLinks.h"

#include "foundation/Settings.h"
#include "foundation/Text.h"

#include <QRegularExpression>
#include <QUrl>

namespace window {

bool isOwnInviteLink(const QString &text, const QString &webAppAddress)
{
    const QString link = foundation::text::trimWhitespaceAndNewlines(text);
    if (link.isEmpty() || link.contains(QRegularExpression(QStringLiteral("\\s"))))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    const QUrl own(webAppAddress);
    if (!url.isValid() || !own.isValid() || url.scheme().toLower() != own.scheme().toLower()
        || url.host().toLower() != own.host().toLower() || url.port(-1) != own.port(-1)
        || !url.userInfo().isEmpty())
        return false;
    static const QRegularExpression path(
        QStringLiteral("^/(invite|team-invite)/([A-Za-z0-9_-]{16,128})/?$"));
    return path.match(url.path(QUrl::FullyEncoded)).hasMatch();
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
