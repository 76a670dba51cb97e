// The web engine module of the embedded idea pages (see
// home/widgets/WebPageEngine.h): Qt WebEngine behind the plain interface the
// idea views drive. It keeps no rule of the pages: which navigations load,
// what a new window or a download does, the scripts, all come from the host.

#include "home/widgets/WebPageEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <utility>

namespace home::webengine {

namespace {

QPointer<QWebEngineProfile> &sharedProfile()
{
    static QPointer<QWebEngineProfile> p;
    return p;
}

int &livePages()
{
    static int n = 0;
    return n;
}

// The session was dropped while pages still lived (at sign-out their screen
// goes on a later turn): the profile goes with the last of them.
bool &dropWhenIdle()
{
    static bool pending = false;
    return pending;
}

// Pages whose view went: each is kept a while, stopped and without hooks,
// because a navigation that turned into a download reports the download
// later, and the engine (Qt 6.4) crashes when that report's page is asked
// for after the page went. Unaccepted, such a download is cancelled.
QList<QPointer<QWebEnginePage>> &retiredPages()
{
    static QList<QPointer<QWebEnginePage>> pages;
    return pages;
}

constexpr int kRetiredPageLifeMs = 10000;

void dropRetiredPages()
{
    const QList<QPointer<QWebEnginePage>> pages = std::exchange(retiredPages(), {});
    for (const QPointer<QWebEnginePage> &page : pages)
        delete page.data();
}

// A fresh profile next time: storage and everything else go with this one.
void releaseProfile()
{
    dropRetiredPages(); // a page must go before its profile
    QPointer<QWebEngineProfile> &p = sharedProfile();
    QWebEngineProfile *old = p.data();
    p = nullptr;
    delete old;
}

QWebEngineProfile *profile()
{
    QPointer<QWebEngineProfile> &p = sharedProfile();
    if (!p) {
        // No storage name: off the record, nothing written to disk.
        p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // At quit the profile goes with the application object, after its
        // post routines: the retired pages go before it.
        static const bool routineAdded = (qAddPostRoutine(dropRetiredPages), true);
        Q_UNUSED(routineAdded);
    }
    return p;
}

QWebEngineScript::ScriptWorldId worldOf(ScriptWorld world)
{
    return world == ScriptWorld::Application ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld;
}

// The object behind a ready handler: the page posts to it over the channel.
class ReadyHandler : public QObject
{
    Q_OBJECT
public:
    explicit ReadyHandler(std::function<void(const QVariant &)> posted, QObject *parent)
        : QObject(parent), m_posted(std::move(posted))
    {
    }
    Q_INVOKABLE void postMessage(const QVariant &value)
    {
        if (m_posted)
            m_posted(value);
    }

private:
    std::function<void(const QVariant &)> m_posted;
};

// A page asked for a new window: its first navigation goes to the host and
// the page goes away; no view shows it.
class WindowCatcher : public QWebEnginePage
{
public:
    WindowCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> open)
        : QWebEnginePage(profile), m_open(std::move(open))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_done) {
            m_done = true;
            if (m_open)
                m_open(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl &)> m_open;
    bool m_done = false;
};

class HostedPage : public QWebEnginePage
{
public:
    HostedPage(QWebEngineProfile *profile, const WebPageHooks *hooks, QObject *parent)
        : QWebEnginePage(profile, parent), m_hooks(hooks)
    {
    }

    // The host's hooks go with its page object; a retired page has none.
    void dropHooks()
    {
        static const WebPageHooks none;
        m_hooks = &none;
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && m_hooks->allowNavigation && !m_hooks->allowNavigation(url))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        const WebPageHooks *hooks = m_hooks;
        QPointer<QWebEnginePage> self(this);
        return new WindowCatcher(profile(), [self, hooks](const QUrl &url) {
            if (self && hooks->openWindow)
                hooks->openWindow(url);
        });
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &) override
    {
        if (!m_hooks->chooseFiles)
            return {};
        return m_hooks->chooseFiles(mode == FileSelectOpenMultiple, mode == FileSelectUploadFolder);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    const WebPageHooks *m_hooks;
};

DownloadFailure failureOf(QWebEngineDownloadRequest::DownloadInterruptReason reason)
{
    using R = QWebEngineDownloadRequest;
    switch (reason) {
    case R::FileFailed:
    case R::FileAccessDenied:
    case R::FileNoSpace:
    case R::FileNameTooLong:
    case R::FileTooLarge:
    case R::FileTransientError:
    case R::FileBlocked:
    case R::FileTooShort:
    case R::FileHashMismatch:
        return DownloadFailure::File;
    case R::NetworkFailed:
    case R::NetworkTimeout:
    case R::NetworkDisconnected:
    case R::NetworkServerDown:
    case R::NetworkInvalidRequest:
        return DownloadFailure::Network;
    case R::ServerFailed:
    case R::ServerBadContent:
    case R::ServerUnauthorized:
    case R::ServerCertProblem:
    case R::ServerForbidden:
    case R::ServerUnreachable:
        return DownloadFailure::Server;
    default:
        return DownloadFailure::Other;
    }
}

class Download : public WebDownload
{
public:
    Download(QWebEngineDownloadRequest *request, QObject *context) : m_request(request), m_context(context) {}

    // The host may ask where to save in a panel of its own, during which the
    // page (or the request) can go: a request whose page is gone is refused.
    QString suggestedFileName() const override { return m_request ? m_request->suggestedFileName() : QString(); }
    void cancel() override
    {
        if (m_request)
            m_request->cancel();
    }
    void accept(const QString &directory, const QString &fileName,
                std::function<void(DownloadFailure)> finished) override
    {
        if (!m_request)
            return;
        if (!m_context) {
            m_request->cancel();
            return;
        }
        QWebEngineDownloadRequest *request = m_request;
        m_request->setDownloadDirectory(directory);
        m_request->setDownloadFileName(fileName);
        QObject::connect(request, &QWebEngineDownloadRequest::stateChanged, m_context,
                         [request, finished](QWebEngineDownloadRequest::DownloadState state) {
                             if (!finished)
                                 return;
                             if (state == QWebEngineDownloadRequest::DownloadCompleted)
                                 finished(DownloadFailure::None);
                             else if (state == QWebEngineDownloadRequest::DownloadInterrupted)
                                 finished(failureOf(request->interruptReason()));
                         });
        m_request->accept();
    }

private:
    QPointer<QWebEngineDownloadRequest> m_request;
    QPointer<QObject> m_context;
};

class Page : public WebPage
{
public:
    Page(QWidget *parent, const QString &readyHandler, WebPageHooks hooks) : m_hooks(std::move(hooks))
    {
        ++livePages();
        m_view = new QWebEngineView(parent);
        m_page = new HostedPage(profile(), &m_hooks, nullptr);
        // Everything below that reaches this object goes with m_links.
        m_links = new QObject(m_page);
        m_view->setPage(m_page);
        auto *handler = new ReadyHandler(
            [this](const QVariant &value) {
                if (m_hooks.readyPosted)
                    m_hooks.readyPosted(value);
            },
            m_links);
        auto *channel = new QWebChannel(m_page);
        channel->registerObject(readyHandler, handler);
        m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
        QObject::connect(m_page, &QWebEnginePage::loadStarted, m_links, [this] {
            if (m_hooks.loadStarted)
                m_hooks.loadStarted();
        });
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_links, [this](bool ok) {
            if (m_hooks.loadFinished)
                m_hooks.loadFinished(ok);
        });
        QObject::connect(m_page, &QWebEnginePage::renderProcessTerminated, m_links,
                         [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                             if (m_hooks.renderProcessEnded)
                                 m_hooks.renderProcessEnded();
                         });
        QObject::connect(profile(), &QWebEngineProfile::downloadRequested, m_links,
                         [this](QWebEngineDownloadRequest *request) {
                             if (request->page() != m_page)
                                 return;
                             if (!m_hooks.download) {
                                 request->cancel();
                                 return;
                             }
                             Download download(request, m_page);
                             // The page may be gone when the hook returns.
                             const auto hook = m_hooks.download;
                             hook(download);
                         });
    }

    ~Page() override
    {
        // The view first, then the page, before the profile may go. The
        // page itself is kept a while, stopped and without this object's
        // hooks (see retiredPages()).
        delete m_view.data();
        delete m_links;
        m_page->dropHooks();
        m_page->triggerAction(QWebEnginePage::Stop);
        retiredPages().append(m_page);
        QTimer::singleShot(kRetiredPageLifeMs, m_page, [page = m_page] {
            retiredPages().removeAll(page);
            page->deleteLater();
        });
        if (--livePages() == 0 && dropWhenIdle()) {
            dropWhenIdle() = false;
            releaseProfile();
        }
    }

    QWidget *view() const override { return m_view; }
    void load(const QUrl &url) override { m_page->load(url); }
    QUrl url() const override { return m_page->url(); }
    void stop() override { m_page->triggerAction(QWebEnginePage::Stop); }
    void setBackgroundColor(const QColor &color) override { m_page->setBackgroundColor(color); }

    void setDocumentScript(const QString &name, const QString &source) override
    {
        QWebEngineScriptCollection &scripts = m_page->scripts();
        for (const QWebEngineScript &old : scripts.find(name))
            scripts.remove(old);
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(source);
        scripts.insert(script);
    }

    void runScript(const QString &source, ScriptWorld world, std::function<void(const QVariant &)> result) override
    {
        if (result)
            m_page->runJavaScript(source, worldOf(world), [result](const QVariant &v) { result(v); });
        else
            m_page->runJavaScript(source, worldOf(world));
    }

    qint64 renderProcessPid() const override { return m_page->renderProcessPid(); }

private:
    WebPageHooks m_hooks;
    QPointer<QWebEngineView> m_view;
    HostedPage *m_page = nullptr;
    QObject *m_links = nullptr;
};

} // namespace

class Engine : public QObject, public WebPageEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KORVANA_WEB_PAGE_ENGINE_IID)
    Q_INTERFACES(home::WebPageEngine)
public:
    std::unique_ptr<WebPage> createPage(QWidget *parent, const QString &readyHandler, WebPageHooks hooks) override
    {
        return std::make_unique<Page>(parent, readyHandler, std::move(hooks));
    }

    void dropSession() override
    {
        QPointer<QWebEngineProfile> &p = sharedProfile();
        if (!p)
            return;
        p->cookieStore()->deleteAllCookies();
        p->clearHttpCache();
        p->clearAllVisitedLinks();
        if (livePages() == 0)
            releaseProfile();
        else
            dropWhenIdle() = true;
    }

    QString channelLibrary() const override
    {
        static const QString text = [] {
            QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }();
        return text;
    }
};

} // namespace home::webengine

#include "WebEngineModule.moc"
