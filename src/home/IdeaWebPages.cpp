/*
 * Builds the addresses and scripts a host needs to embed the board and inbox pages, and tells
 * which addresses belong to the web application. Nothing is stored on the C++ side; the running
 * state lives in the document, set up by pageScript(). schemeScript() and reportedScript() work
 * through window properties which that script defines, so they have no effect, or answer false, in
 * a document or script world where it has not run.
 */
#include "home/IdeaWebPages.h"


#include <QStringList>

namespace home {

namespace {

// The host check matters because text without a scheme, or with a scheme but no host, can still
// parse as a valid QUrl.
bool isWebOrigin(const QUrl &u)
{
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !u.host().isEmpty();
}

// Removes all trailing slashes, since the paths appended later begin with one. A doubled slash
// would give the path "//board-embed", which isEmbedPage() does not accept.
QString trimmedOrigin(QString origin)
{
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// An explicit port wins; otherwise https counts as 443 and anything else as 80. isSameOrigin()
// calls this only after both schemes are known to be http or https.
int defaultPort(const QUrl &u)
{
    return u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// "a+b/c=" becomes "a%2Bb%2Fc%3D". Escaping "&" and "=" also keeps a token from ending its own
// field in the fragment.
QString encodeToken(const QString &token)
{
    return QString::fromLatin1(token.toUtf8().toPercentEncoding(QByteArray(), QByteArray(), '%'));
}

// Only the tokens are escaped here. `language` and `projectId` go in as they are, so they must
// already be fit for a URL.
std::optional<QUrl> boardAddress(const QString &origin, const QString &language, const QString &projectId,
                                 const QString &accessToken, const QString &refreshToken)
{
    if (projectId.isEmpty() || accessToken.isEmpty() || refreshToken.isEmpty() || !isWebOrigin(QUrl(origin)))
        return std::nullopt;
    // The tokens stand after "#" because a browser does not send the fragment with the page
    // request; the language, in the query, is sent.
    const QString text = trimmedOrigin(origin) + QStringLiteral("/board-embed?lang=") + language
                         + QStringLiteral("#project=") + projectId + QStringLiteral("&at=")
                         + encodeToken(accessToken) + QStringLiteral("&rt=") + encodeToken(refreshToken);
    // The text is already percent-encoded. Strict mode makes a malformed address invalid, and so
    // nullopt, where tolerant mode would try to repair it.
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Takes no project, so the fragment starts with the access token. An origin that is not http(s) is
// refused here as well.
std::optional<QUrl> inboxAddress(const QString &origin, const QString &language, const QString &accessToken,
                                 const QString &refreshToken)
{
    if (accessToken.isEmpty() || refreshToken.isEmpty() || !isWebOrigin(QUrl(origin)))
        return std::nullopt;
    const QString text = trimmedOrigin(origin) + QStringLiteral("/inbox-embed?lang=") + language
                         + QStringLiteral("#at=") + encodeToken(accessToken) + QStringLiteral("&rt=")
                         + encodeToken(refreshToken);
    const QUrl url = QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Compares parsed parts, not text prefixes, so a longer host name that merely begins with the
// origin's does not match. An https origin without a port equals the same host with port 443. An
// address carrying a user name or password is refused even when the rest agrees.
bool isSameOrigin(const QUrl &url, const QString &origin)
{
    const QUrl own(origin);
    if (!isWebOrigin(url) || !isWebOrigin(own))
        return false;
    return url.scheme().toLower() == own.scheme().toLower()
           && url.host().compare(own.host(), Qt::CaseInsensitive) == 0 && defaultPort(url) == defaultPort(own)
           && url.userInfo().isEmpty();
}

// The query and fragment play no part, so language and tokens do not matter. The path is
// case-sensitive, and a trailing slash makes it a different page.
bool isEmbedPage(const QUrl &url, const QString &origin)
{
    const QString path = url.path();
    return isSameOrigin(url, origin)
           && (path == QLatin1String("/board-embed") || path == QLatin1String("/inbox-embed"));
}

// The page looks its channel object up by this name, so the host must register the object under
// exactly the same one; otherwise the reports are dropped silently.
QString readyHandlerName(IdeaPage page)
{
    return page == IdeaPage::Board ? QStringLiteral("boardReady") : QStringLiteral("inboxReady");
}

// Either board class counts as ready. The text lands inside a single-quoted script string, so it
// must not contain a single quote or a backslash.
QString readySelector(IdeaPage page)
{
    return page == IdeaPage::Board ? QStringLiteral(".board-embed-root, .board-embed-msg")
                                   : QStringLiteral(".inbox-embed-root");
}

namespace {

// The board's palette: custom property, light, dark.
struct PaletteEntry
{
    const char *property;
    const char *light;
    const char *dark;
};
// The two "--bg" colours appear again as literals in pageScript(), which paints the root
// background with them; change both places together.
constexpr PaletteEntry kBoardPalette[] = {
    {"--bg", "#f6f5f2", "#111110"},          {"--surface", "#ffffff", "#222221"},
    {"--surface-alt", "#f1f0ec", "#191918"}, {"--surface-2", "#f1f0ec", "#191918"},
    {"--neutral", "#e7e5e1", "#31312e"},     {"--stroke", "#dcd8d2", "#3b3a37"},
    {"--border", "#dcd8d2", "#3b3a37"},      {"--primary", "#050505", "#f7f7f4"},
    {"--primary-strong", "#050505", "#ffffff"}, {"--on-primary", "#ffffff", "#111110"},
    {"--accent-soft", "#e9e7e3", "#31312e"}, {"--ink", "#050505", "#f7f7f4"},
    {"--ink-hover", "#1f1c19", "#eeeee5"},   {"--text", "#171717", "#eeeee5"},
    {"--text-secondary", "#3d3a36", "#c9c6bf"}, {"--text-muted", "#77716b", "#97948c"},
    {"--muted", "#77716b", "#97948c"},
};

// Gives a script array of pairs in table order, starting [['--bg','#f6f5f2'],... for light.
// Nothing is escaped, so table entries must not contain quotes.
QString paletteObject(bool dark)
{
    QStringList pairs;
    for (const PaletteEntry &e : kBoardPalette)
        pairs.append(QStringLiteral("['%1','%2']").arg(QLatin1String(e.property), QLatin1String(dark ? e.dark : e.light)));
    return QLatin1Char('[') + pairs.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

// The document first sends false, then true once the selector matches and two animation frames
// have passed. The palette is re-applied on node changes until that match; apply() alters only
// styles, which the observer does not watch, so it cannot trigger itself. The inbox gets only a
// root background.
QString pageScript(IdeaPage page, bool dark, const QString &channelScript)
{
    const bool board = page == IdeaPage::Board;
    // Both palettes are built in; __korvanaScheme(dark) switches between them.
    QString script = channelScript;
    // Only this literal passes through arg(), so percent signs in the channel library stay
    // untouched. The leading ";" closes a library text that ends without one.
    script += QStringLiteral(R"JS(
;(function () {
  'use strict';
  if (window.__korvanaEmbedStarted) return;
  window.__korvanaEmbedStarted = true;
  var board = %1;
  var palettes = { light: %2, dark: %3 };
  var dark = %4;
  var selector = '%5';
  var handler = '%6';
  function apply() {
    var root = document.documentElement;
    if (!root) return;
    var bg = dark ? '#111110' : '#f6f5f2';
    if (board) {
      var entries = dark ? palettes.dark : palettes.light;
      for (var i = 0; i < entries.length; i++) root.style.setProperty(entries[i][0], entries[i][1]);
      root.style.colorScheme = dark ? 'dark' : 'light';
      if (document.body) document.body.style.backgroundColor = bg;
    }
    root.style.backgroundColor = bg;
  }
  window.__korvanaScheme = function (isDark) { dark = !!isDark; apply(); };
  var reported = false;
  // One channel per document; what is sent before it is connected waits,
  // in order. false: this document has started (a new one: what the host
  // showed before is gone); true: it is built.
  var channel = null, connecting = false, queue = [];
  function deliver(value) {
    var h = channel.objects[handler];
    if (!h) return;
    h.postMessage(value);
    // Asked by the host when a navigation ended without replacing this
    // document (this world only: the page's scripts do not see it).
    if (value === true) window.__korvanaReported = true;
  }
  function send(value) {
    if (channel) { deliver(value); return; }
    queue.push(value);
    if (connecting || typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined')
      return;
    connecting = true;
    new QWebChannel(qt.webChannelTransport, function (ch) {
      channel = ch;
      var waiting = queue;
      queue = [];
      for (var i = 0; i < waiting.length; i++) deliver(waiting[i]);
    });
  }
  function post() { send(true); }
  function report() {
    if (reported) return;
    reported = true;
    requestAnimationFrame(function () { requestAnimationFrame(post); });
  }
  function start() {
    if (!document.documentElement) { requestAnimationFrame(start); return; }
    apply();
    if (document.querySelector(selector)) { report(); return; }
    var observer = new MutationObserver(function () {
      if (board) apply();
      if (document.querySelector(selector)) { observer.disconnect(); report(); }
    });
    observer.observe(document, { childList: true, subtree: true });
  }
  if (location.protocol === 'https:' || location.protocol === 'http:') send(false);
  start();
})();
)JS")
                  .arg(board ? QStringLiteral("true") : QStringLiteral("false"), paletteObject(false),
                       paletteObject(true), dark ? QStringLiteral("true") : QStringLiteral("false"),
                       readySelector(page), readyHandlerName(page));
    return script;
}

// The flag is set only after the true report was handed to the channel object. Comparing with ===
// yields false, not undefined, before that.
QString reportedScript()
{
    return QStringLiteral("window.__korvanaReported === true");
}

// Also updates the script's own `dark`, so later re-applications keep the new colours. A new
// document starts again from the value built into its pageScript().
QString schemeScript(bool dark)
{
    return QStringLiteral("if (window.__korvanaScheme) window.__korvanaScheme(%1);")
        .arg(dark ? QStringLiteral("true") : QStringLiteral("false"));
}

// The exact match also makes it possible to put `code` between quotes unescaped: "EN" or "zh"
// gives an empty script.
QString languageEventScript(const QString &code)
{
    if (code != QLatin1String("zh-Hans") && code != QLatin1String("zh-Hant") && code != QLatin1String("en"))
        return {};
    return QStringLiteral("window.dispatchEvent(new CustomEvent('korvana-language', { detail: '") + code
           + QStringLiteral("' }))");
}

} // namespace home
