#pragma once

// The invite token in a pasted text: a project invite link
// ("…/invite/<token>"), a team invite link ("…/team-invite/<token>"), a link
// inside a chat message, or a bare token.
//
//   joinToken("加入 https://web.example/invite/AbCdEf123456。")  -> "AbCdEf123456"
//   joinToken("abcdefghijkl")                                    -> "abcdefghijkl"
//   joinToken("abcdefghijk")                                     -> none (11 characters)
//
// The rule, on the text trimmed of white space and line breaks:
// 1. The whole text read as a link (no white space in it): the token comes
//    from its path. A link with a scheme and a host gives its token from the
//    path or none; it never becomes the token itself.
// 2. Otherwise the first link found in the text (a "scheme://…" link or a
//    "host.name/…" one; see findFirstLink), token from its path.
// 3. Otherwise the first word, that is not itself a link, trimmed of the
//    separators, when it has at least 12 characters.
// Token from a path: of its non-empty "/" segments, the one right after the
// first "invite" segment (exact), else the last one; trimmed of the
// separators " \n\t\r/.,，。?&=#" at both ends; valid from 12 characters.
// Scheme, host, query and fragment play no part, so links of any host work.
//
// The window's clipboard check asks isOwnInviteLink(): the same rule, and
// the token came from an invite link of the web application's own origin
// (the configured one, or the hosted service's).

#include <QString>
#include <QUrl>
#include <optional>

namespace projects {

inline constexpr int minJoinTokenLength = 12;

struct JoinToken
{
    QString token;
    std::optional<QUrl> link; // the link it came from (none for a bare token)
    bool operator==(const JoinToken &) const = default;
};

std::optional<JoinToken> findJoinToken(const QString &text);
inline std::optional<QString> joinToken(const QString &text)
{
    const auto t = findJoinToken(text);
    return t ? std::optional<QString>(t->token) : std::nullopt;
}

// A team invite: the lower-cased text contains "team-invite".
bool isTeamInviteText(const QString &text);
// The lower-cased text contains "invite" (a failed project invite is then
// not tried as a team invite).
bool isInviteText(const QString &text);

// The first link in free text: "scheme://…" or "host.name/…" (a dotted host
// followed by a path), ending at white space, quotes, brackets or CJK
// punctuation. A link without a scheme is read as https.
std::optional<QUrl> findFirstLink(const QString &text);

// True when the text holds a join token from a link of the web
// application (same host, any letter case; no user name) whose path has an
// "invite" or "team-invite" segment in any letter case.
bool isWebAppInviteLink(const QString &text, const QString &webAppAddress);
// isWebAppInviteLink() for the web application in use
// (cloudsync::webAppAddress()) or the hosted service's.
bool isOwnInviteLink(const QString &text);

} // namespace projects
