#pragma once

// The embedded idea pages of the web application: their addresses (the
// session's tokens percent-encoded in the fragment), the scripts injected at
// document start (the board's palette, the inbox's background, and the
// ready report over the web channel), the language event, and the checks of
// which addresses are the application's own pages.
//
// The tokens go to the web-app origin only: scheme, host and port of the
// address must equal those of the origin the pages were built with.

#include <QString>
#include <QUrl>

#include <optional>

namespace home {

enum class IdeaPage { Board, Inbox };

// Percent-encoding of a token (UTF-8): ASCII letters, digits and "-._~"
// stay, everything else ("+", "/", "=", ...) is escaped.
QString encodeToken(const QString &token);

// "<origin>/board-embed?lang=<code>#project=<id>&at=<at>&rt=<rt>"; none when
// the project id or a token is empty, or the origin is not an http(s) address.
std::optional<QUrl> boardAddress(const QString &origin, const QString &language, const QString &projectId,
                                 const QString &accessToken, const QString &refreshToken);
// "<origin>/inbox-embed?lang=<code>#at=<at>&rt=<rt>"; none when a token is empty.
std::optional<QUrl> inboxAddress(const QString &origin, const QString &language, const QString &accessToken,
                                 const QString &refreshToken);

// Same scheme, host and port as the origin (case-insensitive host).
bool isSameOrigin(const QUrl &url, const QString &origin);
// One of the two pages of the origin (path exactly "/board-embed" or "/inbox-embed").
bool isEmbedPage(const QUrl &url, const QString &origin);

// The ready handlers' names: "boardReady", "inboxReady".
QString readyHandlerName(IdeaPage page);
// The selector the ready report waits for.
QString readySelector(IdeaPage page);

// The script injected at document start in the application's own script
// world (the page's scripts cannot reach it). `channelScript` is the web
// channel's client library, run first. The page's colours follow `dark`
// (the application's appearance), re-applied by schemeScript().
QString pageScript(IdeaPage page, bool dark, const QString &channelScript);
// Run in that world: true when the document has sent its ready report.
QString reportedScript();
// Re-applies the palette for another appearance (run in the same world).
QString schemeScript(bool dark);
// "window.dispatchEvent(new CustomEvent('korvana-language', { detail: '<code>' }))"
// for "zh-Hans", "zh-Hant" and "en"; empty for any other code.
QString languageEventScript(const QString &code);

} // namespace home
