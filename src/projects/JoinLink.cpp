/*
 * Finds a join token in whatever the user pasted: a bare token, a link, or a message with a link
 * inside. findJoinToken tries the whole text, then the first link, then the first word, and each
 * candidate ends in validToken, which trims and checks the length. The invite checks at the end
 * either search the text for a word or compare the found link with the web app's address.
 */
#include "projects/JoinLink.h"

#include "cloudsync/SyncContext.h"
#include "foundation/Text.h"

#include <QRegularExpression>
#include <QStringList>

namespace projects {

namespace {

bool isTokenSeparator(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\n': case u'\t': case u'\r': case u'/': case u'.': case u',':
    case u'，': case u'。': case u'?': case u'&': case u'=': case u'#':
        return true;
    default:
        return false;
    }
}

QString trimSeparators(const QString &s)
{
    // Strips separators from both ends but leaves inner ones: "/abc.def," becomes "abc.def".
    qsizetype start = 0, end = s.size();
    while (start < end && isTokenSeparator(s.at(start)))
        ++start;
    while (end > start && isTokenSeparator(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

std::optional<QString> validToken(const QString &candidate)
{
    const QString t = trimSeparators(candidate);
    if (foundation::text::graphemeCount(t) < minJoinTokenLength)
        return std::nullopt;
    return t;
}

QStringList pathSegments(const QUrl &url)
{
    // Empty parts are dropped, so doubled or trailing slashes do not shift the segments:
    // "/invite//abc/" gives invite and abc.
    return url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
}

std::optional<QString> tokenFromPath(const QUrl &url)
{
    const QStringList segments = pathSegments(url);
    if (segments.isEmpty())
        return std::nullopt;
    const qsizetype invite = segments.indexOf(QStringLiteral("invite"));
    // Takes the segment after "invite", so "/invite/abc/open" offers abc. Otherwise it takes the
    // last one, which also serves "/team-invite/abc", since indexOf compares whole segments.
    const QString candidate = invite >= 0 && invite + 1 < segments.size() ? segments.at(invite + 1) : segments.last();
    return validToken(candidate);
}

bool isAbsoluteLink(const QUrl &url)
{
    return !url.scheme().isEmpty() && !url.host().isEmpty();
}

// A link ends at white space, quotes, brackets and CJK punctuation.
const QRegularExpression &linkPattern()
{
    static const QString stop = QStringLiteral("\\s\"'<>()\\[\\]{}，。、；：！？（）【】《》「」『』“”‘’");
    static const QRegularExpression re(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://[^%1]+)"
                       "|(?<![A-Za-z0-9.@/_\\-])((?:[A-Za-z0-9](?:[A-Za-z0-9\\-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}"
                       "(?::[0-9]+)?/[^%1]*)")
            .arg(stop),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

struct FoundLink
{
    // Position in the searched text, not counting a scheme added later; findJoinToken uses it to
    // see whether a word begins with a link.
    qsizetype start = 0;
    QUrl url;
};

std::optional<FoundLink> matchLink(const QString &text)
{
    const QRegularExpressionMatch m = linkPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    FoundLink out;
    if (m.capturedLength(1) > 0) {
        out.start = m.capturedStart(1);
        out.url = QUrl(m.captured(1), QUrl::TolerantMode);
    } else {
        out.start = m.capturedStart(2);
        // Without a scheme QUrl would read the domain as part of the path and leave the host
        // empty.
        out.url = QUrl(QStringLiteral("https://") + m.captured(2), QUrl::TolerantMode);
    }
    if (!out.url.isValid())
        return std::nullopt;
    return out;
}

bool hasWhitespace(const QString &s)
{
    for (const QChar c : s)
        if (foundation::text::isWhitespaceOrNewline(c.unicode()))
            return true;
    return false;
}

} // namespace

std::optional<QUrl> findFirstLink(const QString &text)
{
    const auto found = matchLink(text);
    return found ? std::optional<QUrl>(found->url) : std::nullopt;
}

std::optional<JoinToken> findJoinToken(const QString &text)
{
    const QString trimmed = foundation::text::trimWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return std::nullopt;

    // 1. The whole text as a link.
    if (!hasWhitespace(trimmed)) {
        // A bare token also parses as a relative URL with a single path segment, so it is normally
        // found here and returned without a link.
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid()) {
            if (const auto token = tokenFromPath(url))
                return JoinToken{*token, isAbsoluteLink(url) ? std::optional<QUrl>(url) : std::nullopt};
            // An absolute link gives its token from its path, or none.
            if (isAbsoluteLink(url))
                return std::nullopt;
        }
    }
    // 2. The first link in the text.
    if (const auto found = matchLink(trimmed)) {
        // A link without a usable token does not end the search; the first word still gets its
        // turn.
        if (const auto token = tokenFromPath(found->url))
            return JoinToken{*token, found->url};
    }
    // 3. The first word, unless it is a link itself.
    const QStringList words = trimmed.split(QRegularExpression(QStringLiteral("\\s+"),
                                                               QRegularExpression::UseUnicodePropertiesOption),
                                            Qt::SkipEmptyParts);
    const QString word = words.isEmpty() ? trimmed : words.first();
    // Keeps an address that yielded no token from being taken as a token itself.
    if (const auto found = matchLink(word); found && found->start == 0)
        return std::nullopt;
    if (const auto token = validToken(word))
        return JoinToken{*token, std::nullopt};
    return std::nullopt;
}

bool isTeamInviteText(const QString &text)
{
    return text.toLower().contains(QLatin1String("team-invite"));
}

bool isInviteText(const QString &text)
{
    // Also true for team invites, as "team-invite" contains "invite"; ask isTeamInviteText first
    // to tell them apart.
    return text.toLower().contains(QLatin1String("invite"));
}

bool isWebAppInviteLink(const QString &text, const QString &webAppAddress)
{
    const auto found = findJoinToken(text);
    if (!found || !found->link)
        return false;
    const QUrl &link = *found->link;
    const QUrl own(webAppAddress);
    // Scheme, host and port must all agree, and user info in the link rules it out. An omitted
    // port reads as -1, so a link with ":443" differs from an address that leaves it out.
    if (!own.isValid() || link.host().toLower() != own.host().toLower() || !link.userInfo().isEmpty()
        || link.scheme().toLower() != own.scheme().toLower() || link.port(-1) != own.port(-1))
        return false;
    // The path word in any letter case: a link read aloud or retyped as
    // "…/INVITE/…" is still an invite of ours.
    const QStringList segments = pathSegments(link);
    return segments.contains(QStringLiteral("invite"), Qt::CaseInsensitive)
        || segments.contains(QStringLiteral("team-invite"), Qt::CaseInsensitive);
}

bool isOwnInviteLink(const QString &text)
{
    const QString configured = cloudsync::webAppAddress();
    const QString hosted = cloudsync::hostedWebAppAddress();
    // The hosted address is tried only when it differs from the configured one, which saves
    // repeating the same check.
    return isWebAppInviteLink(text, configured) || (hosted != configured && isWebAppInviteLink(text, hosted));
}

} // namespace projects
