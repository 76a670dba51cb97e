#include "home/widgets/IdeaWebView.h"

#include "cloudsync/SyncContext.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using foundation::L;

namespace home {

namespace {

constexpr int kReadyTimeoutMs = 60000;
const char *const kScriptName = "korvana-embed";

bool isWebScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

// What the web view shows itself; "about" covers about:blank.
bool isShownScheme(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return isWebScheme(url) || s == QLatin1String("about") || s == QLatin1String("data")
           || s == QLatin1String("blob") || s == QLatin1String("javascript");
}

} // namespace

IdeaWebView::IdeaWebView(IdeaPage kind, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_origin(cloudsync::webAppAddress()),
      m_language(foundation::localization::resolvedCode()), m_dark(ui::Theme::isDark())
{
    setObjectName(kind == IdeaPage::Board ? QStringLiteral("ideaBoardWeb") : QStringLiteral("ideaInboxWeb"));
    m_links = new ui::LinkOpener(this);
    if (WebPageEngine *engine = webPageEngine()) {
        WebPageHooks hooks;
        hooks.allowNavigation = [this](const QUrl &url) { return allowNavigation(url); };
        hooks.openWindow = [this](const QUrl &url) {
            if (isWebScheme(url))
                openOutside(url);
        };
        hooks.chooseFiles = [this](bool multiple, bool folders) { return chooseFiles(multiple, folders); };
        hooks.loadStarted = [this] {
            ++m_loads;
            cover();
            m_readyTimer.start();
            Q_EMIT loadStarted();
        };
        hooks.loadFinished = [this](bool ok) {
            if (ok) {
                // A render process started for this load can miss the injected
                // script; running it again is harmless (it starts only once).
                if (isEmbedPage(m_web->url(), m_origin))
                    m_web->runScript(m_scriptSource, ScriptWorld::Application);
                sendLanguage(m_language);
            } else if (m_kind == IdeaPage::Board) {
                reveal(); // the web view's own account of the failure
            } else {
                showKeptPage();
            }
            Q_EMIT loadFinished(ok);
        };
        hooks.renderProcessEnded = [this] { renderProcessEnded(); };
        hooks.readyPosted = [this](const QVariant &value) { pagePosted(value); };
        hooks.download = [this](WebDownload &request) { download(request); };
        m_web = engine->createPage(this, readyHandlerName(kind), std::move(hooks));
        m_channelLibrary = engine->channelLibrary();
        installScript();
    }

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
    m_web.reset();
}

QWidget *IdeaWebView::webView() const
{
    return m_web ? m_web->view() : nullptr;
}

QColor IdeaWebView::pageColor() const
{
    return m_dark ? QColor(17, 17, 16) : QColor(246, 245, 242);
}

void IdeaWebView::setOrigin(const QString &origin)
{
    m_origin = origin;
}

void IdeaWebView::dropSession()
{
    // Nothing to drop before a page was ever made.
    if (isWebPageEngineLoaded())
        webPageEngine()->dropSession();
}

QStringList IdeaWebView::chooseFiles(bool, bool)
{
    return {};
}

void IdeaWebView::download(WebDownload &request)
{
    request.cancel();
}

bool IdeaWebView::allowNavigation(const QUrl &url)
{
    // The web view would hand an address of a kind it does not show itself
    // (mailto:, korvana:, any program's own scheme) to whatever program the
    // desktop has for it: a link in a page must not start programs.
    if (!isShownScheme(url))
        return false;
    if (isWebScheme(url) && !isSameOrigin(url, m_origin)) {
        openOutside(url);
        return false;
    }
    return true;
}

void IdeaWebView::pagePosted(const QVariant &value)
{
    // A document that has just started announces itself (false) before it
    // reports that it is built (true). The report of the document before
    // it can still arrive after the navigation began, uncovering the view
    // too early: the new document's announcement covers it again, until
    // it reports itself.
    if (value.toBool()) {
        reveal();
    } else if (m_revealed) {
        cover();
        m_readyTimer.start();
    }
}

void IdeaWebView::showKeptPage()
{
    // A navigation that ended without replacing the page (a link opened in
    // the browser instead, a download) leaves the page that was there: when
    // it had reported that it is built, it shows again. (Another load
    // started meanwhile has the say.)
    const quint64 load = m_loads;
    QPointer<IdeaWebView> self(this);
    m_web->runScript(reportedScript(), ScriptWorld::Application, [self, load](const QVariant &reported) {
        if (self && self->m_loads == load && reported.toBool())
            self->reveal();
    });
}

void IdeaWebView::openOutside(const QUrl &url)
{
    m_links->open(url);
    Q_EMIT openedOutside(url);
}

void IdeaWebView::renderProcessEnded()
{
    cover();
    if (m_lastRequest) {
        const QUrl again = *m_lastRequest;
        QTimer::singleShot(0, this, [this, again] {
            m_readyTimer.start();
            if (m_web)
                m_web->load(again);
        });
    } else {
        reveal();
    }
}

void IdeaWebView::installScript()
{
    if (!m_web)
        return;
    m_scriptSource = pageScript(m_kind, m_dark, m_channelLibrary);
    m_web->setDocumentScript(QLatin1String(kScriptName), m_scriptSource);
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
    if (m_web) {
        m_web->setBackgroundColor(c);
        if (changed) {
            installScript();
            m_web->runScript(schemeScript(dark), ScriptWorld::Application);
        }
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
    if (!url || !m_web)
        return;
    didLoad();
    m_lastRequest = *url;
    m_timedOut = false;
    m_coverText->hide();
    m_retry->hide();
    cover();
    m_readyTimer.start();
    m_web->load(*url);
}

void IdeaWebView::loadAgain()
{
    if (address()) {
        loadPage();
    } else if (m_lastRequest && m_web) {
        m_timedOut = false;
        m_coverText->hide();
        m_retry->hide();
        cover();
        m_readyTimer.start();
        m_web->load(*m_lastRequest);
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
    if (m_web)
        m_web->stop();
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
    if (script.isEmpty() || !m_web || !isEmbedPage(m_web->url(), m_origin))
        return;
    m_web->runScript(script, ScriptWorld::Main);
}

void IdeaWebView::resizeEvent(QResizeEvent *)
{
    if (m_web)
        m_web->view()->setGeometry(rect());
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


#include "moc_IdeaWebView.cpp"
