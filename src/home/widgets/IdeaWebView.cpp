#include "home/widgets/IdeaWebView.h"

#include "cloudsync/SyncContext.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

using foundation::L;

namespace home {

namespace {

constexpr int kReadyTimeoutMs = 60000;
const char *const kScriptName = "korvana-embed";

QPointer<QWebEngineProfile> &sharedProfile()
{
    static QPointer<QWebEngineProfile> p;
    return p;
}

int &liveViews()
{
    static int n = 0;
    return n;
}

bool isWebScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// The object behind a ready handler: the page posts to it over the channel.
class IdeaReadyHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QVariant &) { Q_EMIT posted(); }
Q_SIGNALS:
    void posted();
};

// A page asked for a new window: its first navigation goes to the default
// browser (http and https only) and the page goes away; no view shows it.
class IdeaWindowCatcher : public QWebEnginePage
{
public:
    IdeaWindowCatcher(QWebEngineProfile *profile, std::function<void(const QUrl &)> open)
        : QWebEnginePage(profile), m_open(std::move(open))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_done) {
            m_done = true;
            if (isWebScheme(url) && m_open)
                m_open(url);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void(const QUrl &)> m_open;
    bool m_done = false;
};

QString channelLibrary()
{
    static const QString text = [] {
        QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    return text;
}

} // namespace

class IdeaWebView::EmbedPage : public QWebEnginePage
{
public:
    EmbedPage(QWebEngineProfile *profile, IdeaWebView *owner) : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && isWebScheme(url) && !isSameOrigin(url, m_owner->m_origin)) {
            openOutside(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        QPointer<IdeaWebView> owner(m_owner);
        return new IdeaWindowCatcher(profile(), [owner](const QUrl &url) {
            if (owner)
                owner->m_page->openOutside(url);
        });
    }

    QStringList chooseFiles(FileSelectionMode mode, const QStringList &, const QStringList &) override
    {
        return m_owner->chooseFiles(mode == FileSelectOpenMultiple, mode == FileSelectUploadFolder);
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

public:
    void openOutside(const QUrl &url)
    {
        m_owner->m_links->open(url);
        Q_EMIT m_owner->openedOutside(url);
    }

private:
    IdeaWebView *m_owner;
};

IdeaWebView::IdeaWebView(IdeaPage kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_origin(cloudsync::webAppAddress()),
      m_language(foundation::localization::resolvedCode()), m_dark(ui::Theme::isDark())
{
    ++liveViews();
    setObjectName(kind == IdeaPage::Board ? QStringLiteral("ideaBoardWeb") : QStringLiteral("ideaInboxWeb"));
    m_links = new ui::LinkOpener(this);
    m_view = new QWebEngineView(this);
    m_page = new EmbedPage(profile(), this);
    m_view->setPage(m_page);
    auto *handler = new IdeaReadyHandler(m_page);
    auto *channel = new QWebChannel(m_page);
    channel->registerObject(readyHandlerName(kind), handler);
    m_page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    installScript();
    connect(handler, &IdeaReadyHandler::posted, this, &IdeaWebView::reveal);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        cover();
        m_readyTimer.start();
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) {
            // A render process started for this load can miss the injected
            // script; running it again is harmless (it starts only once).
            if (isEmbedPage(m_page->url(), m_origin))
                m_page->runJavaScript(m_scriptSource, QWebEngineScript::ApplicationWorld);
            sendLanguage(m_language);
        }
        else if (m_kind == IdeaPage::Board)
            reveal(); // the web view's own account of the failure
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) {
                cover();
                if (m_lastRequest) {
                    const QUrl again = *m_lastRequest;
                    QTimer::singleShot(0, this, [this, again] {
                        m_readyTimer.start();
                        m_page->load(again);
                    });
                } else {
                    reveal();
                }
            });

    m_cover = new QWidget(this);
    m_cover->setObjectName(QStringLiteral("pageCover"));
    m_cover->setAutoFillBackground(true);
    auto *cv = new QVBoxLayout(m_cover);
    cv->addStretch(1);
    m_coverText = new QLabel(m_cover);
    m_coverText->setTextFormat(Qt::PlainText);
    m_coverText->setAlignment(Qt::AlignCenter);
    ui::styleLabel(m_coverText, ui::Theme::font(13, QFont::Medium), ui::Palette::muted);
    cv->addWidget(m_coverText);
    auto *retry = new ui::GhostButton(m_cover);
    retry->setObjectName(QStringLiteral("reloadButton"));
    retry->setPadding(QMargins(12, 5, 12, 5));
    retry->setLabel(L("重新加载"), ui::Theme::font(13, QFont::Medium), ui::Palette::ink);
    connect(retry, &QAbstractButton::clicked, this, &IdeaWebView::loadAgain);
    cv->addSpacing(8);
    cv->addWidget(retry, 0, Qt::AlignHCenter);
    cv->addStretch(1);
    m_retry = retry;
    m_coverText->hide();
    m_retry->hide();

    m_readyTimer.setSingleShot(true);
    m_readyTimer.setInterval(kReadyTimeoutMs);
    connect(&m_readyTimer, &QTimer::timeout, this, &IdeaWebView::showTimedOut);

    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] { refresh(); });
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, [this] { refresh(); });
    applyColors();
}

IdeaWebView::~IdeaWebView()
{
    m_readyTimer.stop();
    // The page goes before the profile may.
    delete m_view;
    m_view = nullptr;
    delete m_page;
    m_page = nullptr;
    --liveViews();
}

QWebEnginePage *IdeaWebView::page() const
{
    return m_page;
}

QColor IdeaWebView::pageColor() const
{
    return m_dark ? QColor(17, 17, 16) : QColor(246, 245, 242);
}

void IdeaWebView::setOrigin(const QString &origin)
{
    m_origin = origin;
}

QWebEngineProfile *IdeaWebView::profile()
{
    QPointer<QWebEngineProfile> &p = sharedProfile();
    if (!p) {
        // No storage name: off the record, nothing written to disk.
        p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return p;
}

void IdeaWebView::dropSession()
{
    QPointer<QWebEngineProfile> &p = sharedProfile();
    if (!p)
        return;
    p->cookieStore()->deleteAllCookies();
    p->clearHttpCache();
    p->clearAllVisitedLinks();
    if (liveViews() == 0) {
        // A fresh profile next time: storage and everything else go with it.
        delete p.data();
        p = nullptr;
    }
}

QStringList IdeaWebView::chooseFiles(bool, bool)
{
    return {};
}

void IdeaWebView::installScript()
{
    QWebEngineScriptCollection &scripts = m_page->scripts();
    for (const QWebEngineScript &old : scripts.find(QLatin1String(kScriptName)))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(QLatin1String(kScriptName));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    m_scriptSource = pageScript(m_kind, m_dark, channelLibrary());
    script.setSourceCode(m_scriptSource);
    scripts.insert(script);
}

void IdeaWebView::applyColors()
{
    const bool dark = ui::Theme::isDark();
    const bool changed = dark != m_dark;
    m_dark = dark;
    const QColor c = pageColor();
    QPalette pal = m_cover->palette();
    pal.setColor(QPalette::Window, c);
    m_cover->setPalette(pal);
    m_page->setBackgroundColor(c);
    if (changed) {
        installScript();
        m_page->runJavaScript(schemeScript(dark), QWebEngineScript::ApplicationWorld);
    }
    update();
}

void IdeaWebView::refresh()
{
    applyColors();
    m_language = foundation::localization::resolvedCode();
    sendLanguage(m_language);
    if (wantsLoad())
        loadPage();
}

void IdeaWebView::loadPage()
{
    const std::optional<QUrl> url = address();
    if (!url)
        return;
    didLoad();
    m_lastRequest = *url;
    m_timedOut = false;
    m_coverText->hide();
    m_retry->hide();
    cover();
    m_readyTimer.start();
    m_page->load(*url);
}

void IdeaWebView::loadAgain()
{
    if (address()) {
        loadPage();
    } else if (m_lastRequest) {
        m_timedOut = false;
        m_coverText->hide();
        m_retry->hide();
        cover();
        m_readyTimer.start();
        m_page->load(*m_lastRequest);
    }
}

void IdeaWebView::reveal()
{
    m_readyTimer.stop();
    m_timedOut = false;
    m_coverText->hide();
    m_retry->hide();
    m_cover->hide();
    if (!m_revealed) {
        m_revealed = true;
        Q_EMIT revealed();
    }
}

void IdeaWebView::cover()
{
    m_cover->show();
    m_cover->raise();
    if (m_revealed) {
        m_revealed = false;
        Q_EMIT covered();
    }
}

void IdeaWebView::showTimedOut()
{
    if (m_revealed)
        return;
    m_timedOut = true;
    m_page->triggerAction(QWebEnginePage::Stop);
    m_coverText->setText(L("页面没有在规定时间内打开，请检查网络后重新加载。"));
    m_coverText->show();
    m_retry->show();
    m_cover->show();
    m_cover->raise();
    Q_EMIT timedOut();
}

void IdeaWebView::sendLanguage(const QString &code)
{
    const QString script = languageEventScript(code);
    if (script.isEmpty() || !isEmbedPage(m_page->url(), m_origin))
        return;
    m_page->runJavaScript(script);
}

void IdeaWebView::resizeEvent(QResizeEvent *)
{
    m_view->setGeometry(rect());
    m_cover->setGeometry(rect());
}

void IdeaWebView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), pageColor());
}

void IdeaWebView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        static_cast<ui::GhostButton *>(m_retry)->setLabel(L("重新加载"), ui::Theme::font(13, QFont::Medium),
                                                          ui::Palette::ink);
        if (m_timedOut)
            m_coverText->setText(L("页面没有在规定时间内打开，请检查网络后重新加载。"));
    }
    QWidget::changeEvent(e);
}

} // namespace home

#include "IdeaWebView.moc"
