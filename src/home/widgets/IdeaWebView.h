#pragma once

// What the idea board and the idea inbox share: a web view of one of the
// web application's embedded pages, signed in with the session's tokens in
// the address fragment (see home/IdeaWebPages.h).
//
// - The web view stays shown under an opaque cover of the page colour until
//   the page reports over the web channel that its root element is built
//   ("boardReady" / "inboxReady", two animation frames later), and the cover
//   comes back at the start of every main-frame navigation. Each document
//   announces itself over the channel when it starts: a report of the
//   document before it, sent just as the navigation began, uncovers the
//   view only until then. A navigation that ends without replacing the
//   page (a link opened in the browser instead, a download) uncovers the
//   page again when it had reported.
//   (A web view that is not on screen runs no animation frames, so it is
//   never hidden.)
// - The injected script and the web channel live in the application's own
//   script world: the page's scripts cannot reach either.
// - The page colour and the page's palette follow the application's
//   appearance (the page's own "prefers-color-scheme" cannot be set here);
//   a change of the interface language reaches a loaded page as the
//   "korvana-language" event, without a reload.
// - A main-frame navigation to another origin is not loaded in the view but
//   opened in the default browser, so the tokens reach the web-app origin
//   only; new windows open in the default browser too. When no browser
//   starts, the link is copied and the window says so (ui::LinkOpener).
//   An address of any other kind (mailto:, a program's own scheme) is
//   neither loaded nor handed to the desktop.
// - A page that is not ready within the time-out (60 s) says so on the
//   cover, with a button that loads it again.
// - The pages run in an off-the-record profile shared by both views:
//   nothing they keep reaches the disk, and dropSession() clears it at
//   sign-out.
// - The web engine is a module loaded when the first view is made (see
//   WebPageEngine.h); without it the view stays covered in the page colour.

#include "home/IdeaWebPages.h"
#include "home/widgets/WebPageEngine.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
namespace ui { class LinkOpener; }

namespace home {

class IdeaWebView : public QWidget
{
    Q_OBJECT
public:
    ~IdeaWebView() override;

    // The page and its view (none when the web engine could not be loaded).
    WebPage *web() const { return m_web.get(); }
    QWidget *webView() const;
    IdeaPage kind() const { return m_kind; }
    // The cover is off: the page reported that it is built.
    bool isRevealed() const { return m_revealed; }
    bool hasTimedOut() const { return m_timedOut; }
    std::optional<QUrl> lastRequest() const { return m_lastRequest; }
    QString language() const { return m_language; }
    QColor pageColor() const;
    // Opens the links that leave the pages.
    ui::LinkOpener *links() const { return m_links; }

    // The web application's address the pages come from (default
    // cloudsync::webAppAddress()); tests point it at the local backend.
    void setOrigin(const QString &origin);
    QString origin() const { return m_origin; }
    void setReadyTimeout(int ms) { m_readyTimer.setInterval(ms); }

    // Loads the page again (the time-out's button).
    void loadAgain();

    // Drops everything the pages kept (cookies, cache, storage) at sign-out.
    static void dropSession();

Q_SIGNALS:
    void revealed();
    void covered();
    // A main-frame load started (a navigation inside the page too).
    void loadStarted();
    // The page's own load event (its main frame loaded, or failed).
    void loadFinished(bool ok);
    void timedOut();
    // Opened in the default browser instead of the view (or, when no
    // browser starts, copied).
    void openedOutside(const QUrl &url);

protected:
    IdeaWebView(IdeaPage kind, QWidget *parent);
    // The page's address for the current values, or none.
    virtual std::optional<QUrl> address() const = 0;
    // Whether an update loads the page (the reload rule).
    virtual bool wantsLoad() const = 0;
    virtual void didLoad() = 0;
    // The page asks for files (a file input): the chosen paths, or none.
    virtual QStringList chooseFiles(bool multiple, bool folders);
    // The page asks to download a file.
    virtual void download(WebDownload &request);

    // Applies the colours, pushes the language and loads when the rule says so.
    void refresh();
    void loadPage();
    void reveal();
    void cover();
    void sendLanguage(const QString &code);
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void applyColors();
    void installScript();
    void showTimedOut();
    bool allowNavigation(const QUrl &url);
    void openOutside(const QUrl &url);
    void renderProcessEnded();
    void showKeptPage();
    void pagePosted(const QVariant &value);

    IdeaPage m_kind;
    QString m_origin;
    QString m_language;
    std::unique_ptr<WebPage> m_web;
    QWidget *m_cover = nullptr;
    QLabel *m_coverText = nullptr;
    QWidget *m_retry = nullptr;
    ui::LinkOpener *m_links = nullptr;
    QTimer m_readyTimer;
    std::optional<QUrl> m_lastRequest;
    quint64 m_loads = 0; // main-frame loads started
    bool m_revealed = false;
    bool m_timedOut = false;
    bool m_dark = false;
    QString m_channelLibrary;
    QString m_scriptSource; // the page script as installed
};

} // namespace home
