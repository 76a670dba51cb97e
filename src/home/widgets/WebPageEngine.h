#pragma once

// The web engine behind the embedded idea pages, as a module of its own
// (src/home/webengine, loaded by home::webPageEngine() when the first idea
// page is made). Linked into the application, Qt WebEngine creates an OpenGL
// context and maps its engine at start, long before any page is shown; the
// sign-in screen and the shot table would pay for it.
//
// Only Qt's and the standard library's types cross this boundary, and no
// class here is a QObject: the module carries no copy of the application's
// libraries (their singletons, the theme, the language, the texts, stay on
// this side), so IdeaWebView keeps every rule of the pages and the module
// only drives Qt WebEngine.

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace home {

enum class ScriptWorld { Main, Application };

// Why a download stopped before its file was complete (the web engine's
// own account of it is in English only: the host words it).
enum class DownloadFailure {
    None,
    File,    // the file could not be written where it was to go
    Network, // the connection failed or timed out
    Server,  // the server refused or sent nothing usable
    Other,
};

// A download a page asked for, during WebPageHooks::download: the host
// accepts it into a place or cancels it before returning.
class WebDownload
{
public:
    virtual ~WebDownload() = default;
    virtual QString suggestedFileName() const = 0;
    virtual void cancel() = 0;
    // `finished` is called once, when the file is complete (None) or the
    // download was interrupted (why).
    virtual void accept(const QString &directory, const QString &fileName,
                        std::function<void(DownloadFailure failure)> finished) = 0;
};

// What a page tells its host; every hook is optional.
struct WebPageHooks
{
    // A main-frame navigation: loaded only when this answers true.
    std::function<bool(const QUrl &)> allowNavigation;
    // The first address of a window the page opened (no view shows it).
    std::function<void(const QUrl &)> openWindow;
    // A file input: the chosen paths.
    std::function<QStringList(bool multiple, bool folders)> chooseFiles;
    std::function<void()> loadStarted;
    std::function<void(bool ok)> loadFinished;
    std::function<void()> renderProcessEnded;
    // The page called postMessage on the ready handler, with this value.
    std::function<void(const QVariant &)> readyPosted;
    std::function<void(WebDownload &)> download;
};

class WebPage
{
public:
    virtual ~WebPage() = default; // the view and the page go with it
    virtual QWidget *view() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    virtual void stop() = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    // Puts in place of the page's script of that name one run at document
    // creation, in the application's world, in the main frame only.
    virtual void setDocumentScript(const QString &name, const QString &source) = 0;
    virtual void runScript(const QString &source, ScriptWorld world,
                           std::function<void(const QVariant &)> result = {}) = 0;
    virtual qint64 renderProcessPid() const = 0;
};

class WebPageEngine
{
public:
    virtual ~WebPageEngine() = default;
    // A page of the off-the-record profile all pages share, its view a child
    // of `parent`; `readyHandler` names the web-channel object (application
    // world) whose postMessage() calls hooks.readyPosted.
    virtual std::unique_ptr<WebPage> createPage(QWidget *parent, const QString &readyHandler,
                                                WebPageHooks hooks) = 0;
    // Clears cookies, cache and visited links; the profile goes too (its
    // storage with it), at once while no page lives, else with the last page.
    virtual void dropSession() = 0;
    // The web channel's script library (qwebchannel.js).
    virtual QString channelLibrary() const = 0;
};

// The engine, loaded on the first call (nullptr when the module cannot be
// loaded; the reason is logged once).
WebPageEngine *webPageEngine();
// Whether it was loaded (nothing loads it but webPageEngine()).
bool isWebPageEngineLoaded();

} // namespace home

#define KORVANA_WEB_PAGE_ENGINE_IID "org.korvana.home.WebPageEngine/2"
Q_DECLARE_INTERFACE(home::WebPageEngine, KORVANA_WEB_PAGE_ENGINE_IID)
