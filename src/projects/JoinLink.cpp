#include "projects/JoinLink.h"

#include "foundation/Text.h"

#include <QRegularExpression>
#include <QUrl>

namespace projects {

std::optional<JoinLink> parseJoinLink(const QString &text, const QString &webAppAddress)
{
    const QString link = foundation::text::trimWhitespaceAndNewlines(text);
    const QUrl url(link, QUrl::StrictMode);
    const QUrl own(webAppAddress);
    if (link.isEmpty() || !url.isValid() || url.scheme().toLower() != own.scheme().toLower()
        || url.host().toLower() != own.host().toLower() || url.port(-1) != own.port(-1))
        return std::nullopt;
    static const QRegularExpression path(QStringLiteral("^/(invite|team-invite)/([A-Za-z0-9_-]{16,128})/?$"));
    const QRegularExpressionMatch m = path.match(url.path(QUrl::FullyEncoded));
    if (!m.hasMatch())
        return std::nullopt;
    JoinLink out;
    out.kind = m.captured(1) == QLatin1String("team-invite") ? JoinLink::Kind::Team : JoinLink::Kind::Project;
    out.token = m.captured(2);
    return out;
}

} // namespace projects
