// The embedded idea pages with a real web view against the local backend's
// pages: the board reveals only after its root element, hides again on a
// navigation, takes "korvana-language" without reloading, reloads after its
// render process ended, sends other hosts and new windows to the default
// browser (copied, and said in the window, when none starts) while links of
// other kinds start no program, saves downloads where asked (an old file goes to the trash;
// a download that fails, also for want of its folder, is said in the
// interface's language),
// hands chosen files to a file input (regular files only); no tokens load nothing and show the
// page colour; a page that is not ready in time says so and loads again;
// what the pages kept is gone at sign-out, also while they still lived then.
//
// KORVANA_TEST_NEEDS_BACKEND

#include "support/InspectionImage.h"
#include "support/BackendTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "home/widgets/IdeaBoardWeb.h"
#include "home/widgets/IdeaInboxWeb.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

#include <signal.h>
#include <sys/stat.h>

using namespace home;

namespace {

// Receives the addresses QDesktopServices would open.
class Opened : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

QVariant evaluate(WebPage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runScript(script, ScriptWorld::Main, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return result;
}


// Pages of an origin of the test's own: the board's page at once, and
// "/slow" only when released (a navigation that waits for its answer).
class PageServer : public QObject
{
public:
    QTcpServer server;
    QList<QPointer<QTcpSocket>> held;
    QByteArray page = "<!doctype html><html><body><main class='board-embed-root'>ready</main></body></html>";
    QByteArray slowPage = "<!doctype html><html><body><p>half built</p></body></html>";

    PageServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray path = s->readAll().split(' ').value(1);
                    if (path.startsWith("/slow"))
                        held << s;
                    else
                        answer(s, page);
                });
            }
        });
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
    void answer(QTcpSocket *s, const QByteArray &body)
    {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    void release()
    {
        for (const QPointer<QTcpSocket> &s : std::as_const(held))
            if (s)
                answer(s, slowPage);
        held.clear();
    }
};

} // namespace

class TestIdeaWeb : public QObject
{
    Q_OBJECT

    QString m_origin;
    QString m_access;
    QString m_refresh;
    const QString m_project = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    Opened m_opened;
    QTemporaryDir m_dir;

    std::unique_ptr<IdeaBoardWeb> board(const QString &refresh)
    {
        auto b = std::make_unique<IdeaBoardWeb>(m_project, m_access, refresh);
        b->setOrigin(m_origin);
        b->resize(900, 600);
        b->show();
        return b;
    }

    // A board in a window with its sheets, where an export's alert shows.
    std::unique_ptr<IdeaBoardWeb> boardInAWindow(QWidget &window)
    {
        window.resize(900, 600);
        new ui::SheetPresenter(&window);
        auto *layout = new QVBoxLayout(&window);
        auto b = std::make_unique<IdeaBoardWeb>(m_project, m_access, m_refresh);
        b->setOrigin(m_origin);
        layout->addWidget(b.get());
        window.show();
        return b;
    }

    // The alert a failed export of the board shows (not its links' alert).
    static ui::MessageAlert *exportAlert(IdeaBoardWeb *b)
    {
        ui::MessageAlert *alert = nullptr;
        for (ui::MessageAlert *a : b->findChildren<ui::MessageAlert *>())
            if (a != b->links()->alert())
                alert = a;
        return alert;
    }

    QString text(IdeaWebView *v, const char *selector)
    {
        return evaluate(v->web(), QStringLiteral("(document.querySelector('%1') || {}).textContent || ''")
                                       .arg(QLatin1String(selector)))
            .toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_origin = backendtest::api();
        if (m_origin.isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        auto *client = backendtest::makeClient(this);
        const auto session =
            backendtest::createUser(client, backendtest::uniqueEmail("idea-web"), QStringLiteral("Secret-pass-1"));
        m_access = session.accessToken;
        m_refresh = session.refreshToken;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_opened, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_opened, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void noRefreshTokenLoadsNothing_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<QColor>("color");
        QTest::newRow("light") << "light" << QColor(0xF6F5F2);
        QTest::newRow("dark") << "dark" << QColor(0x111110);
    }
    void noRefreshTokenLoadsNothing()
    {
        QFETCH(QString, appearance);
        QFETCH(QColor, color);
        ui::Theme::setAppearanceSetting(appearance);
        auto b = board(QString());
        QVERIFY(QTest::qWaitForWindowExposed(b.get()));
        QCoreApplication::processEvents();
        QVERIFY(!b->lastRequest());
        QVERIFY(!b->isRevealed());
        const QImage img = b->grab().toImage();
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2), color);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void boardRevealsFollowsLanguageAndNavigation()
    {
        auto b = board(m_refresh);
        QSignalSpy revealed(b.get(), &IdeaWebView::revealed);
        QSignalSpy covered(b.get(), &IdeaWebView::covered);
        QVERIFY(!b->isRevealed());
        QVERIFY(revealed.wait(60000));
        // Revealed only once the root element is there.
        QCOMPARE(evaluate(b->web(), "!!document.querySelector('.board-embed-root')").toBool(), true);
        QVERIFY(b->lastRequest()->toString(QUrl::FullyEncoded)
                    .startsWith(m_origin + "/board-embed?lang=zh-Hans#project=" + m_project + "&at="));
        // The page got the palette of the light appearance.
        QCOMPARE(evaluate(b->web(), "getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()")
                     .toString(),
                 QStringLiteral("#f6f5f2"));
        QTRY_COMPARE(text(b.get(), ".lang"), QStringLiteral("语言: zh-Hans"));
        (void)QTest::qWaitFor([&] { return !text(b.get(), ".account").isEmpty(); }, 5000);
        const QString out = qEnvironmentVariable("KORVANA_TEST_OUTPUT", QDir::tempPath()) + QStringLiteral("/home");
        QDir().mkpath(out);
        b->grab().save(out + QStringLiteral("/idea-board.png"), nullptr, testsupport::inspectionPngQuality);

        // The language event, without a reload.
        QSignalSpy loads(b.get(), &IdeaWebView::loadStarted);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(text(b.get(), ".lang"), QStringLiteral("Language: en"));
        QCOMPARE(loads.size(), 0);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        QTRY_COMPARE(text(b.get(), ".lang"), QStringLiteral("语言: zh-Hans"));

        // The same project again does not reload.
        b->setProjectId(m_project);
        b->setTokens(m_access + "x", m_refresh);
        QCOMPARE(loads.size(), 0);

        // A navigation inside the page covers it until it is ready again.
        b->web()->runScript(QStringLiteral("location.reload()"), ScriptWorld::Main);
        QVERIFY(covered.wait(30000));
        QVERIFY(!b->isRevealed());
        QVERIFY(revealed.wait(60000));

        // Another host is not loaded in the view but opened outside.
        m_opened.urls.clear();
        const QUrl before = b->web()->url();
        b->web()->runScript(QStringLiteral("location.href = 'https://example.com/elsewhere'"), ScriptWorld::Main);
        QTRY_COMPARE(m_opened.urls, QList<QUrl>{QUrl("https://example.com/elsewhere")});
        QCOMPARE(b->web()->url(), before);
        // A link that opens a new window, too.
        b->web()->runScript(QStringLiteral("window.open('https://example.com/', '_blank')"), ScriptWorld::Main);
        QTRY_COMPARE(m_opened.urls.size(), 2);
        QCOMPARE(m_opened.urls.last(), QUrl("https://example.com/"));
        QVERIFY(b->isRevealed());

        // No browser starts: the link is copied and the window says so.
        QList<QUrl> failed;
        ui::setLinkOpener([&](const QUrl &url) {
            failed << url;
            return false;
        });
        QGuiApplication::clipboard()->clear();
        b->web()->runScript(QStringLiteral("location.href = 'https://example.com/nobrowser'"), ScriptWorld::Main);
        QTRY_COMPARE(failed, QList<QUrl>{QUrl("https://example.com/nobrowser")});
        ui::setLinkOpener({});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.com/nobrowser"));
        QVERIFY(b->links()->alert()->message());
        QVERIFY(b->links()->alert()->message()->contains(QStringLiteral("https://example.com/nobrowser")));
        QCOMPARE(b->web()->url(), before);
    }

    void linksOfOtherKindsStartNoProgram()
    {
        // Only web addresses leave the pages (to the browser): a link of any
        // other kind would start whatever program the desktop has for it.
        Opened other;
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &other, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("korvana"), &other, "open");
        const auto unset = qScopeGuard([] {
            QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
            QDesktopServices::unsetUrlHandler(QStringLiteral("korvana"));
        });
        auto b = board(m_refresh);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        m_opened.urls.clear();
        // Three links at the top left, one per line; the last one, a web
        // address, does leave the page.
        const QString links = QStringLiteral(
            "<a href=\\'mailto:x@example.com\\'>a</a><br><a href=\\'korvana://join?code=1\\'>b</a><br>"
            "<a target=_top href=\\'https://example.com/after\\'>c</a>");
        evaluate(b->web(), QStringLiteral("(function(){var h=document.createElement('div');"
                                          "h.style.cssText='position:fixed;left:0;top:0;width:300px;height:300px;"
                                          "margin:0;z-index:99;background:#fff;font:30px/40px sans-serif';"
                                          "h.innerHTML='%1';document.body.appendChild(h);return 1;})()")
                               .arg(links));
        QWidget *surface = b->webView()->focusProxy() ? b->webView()->focusProxy() : b->webView();
        for (int line = 0; line < 3; ++line)
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(8, 20 + 40 * line));
        QTRY_COMPARE_WITH_TIMEOUT(m_opened.urls, QList<QUrl>{QUrl("https://example.com/after")}, 15000);
        QCOMPARE(other.urls, QList<QUrl>());
    }

    // A link in the inbox that leaves the page opens in the browser, and a
    // download the inbox does not take is dropped: either way the page stays
    // where it was and is shown again, not left covered until the time-out
    // says it did not open.
    void inboxStaysAfterANavigationThatLeftItInPlace_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("outside");
        QTest::newRow("link to another site") << "location.href = 'https://example.com/idea'" << true;
        QTest::newRow("download") << "location.href = '/board-embed/export.csv'" << false;
    }
    void inboxStaysAfterANavigationThatLeftItInPlace()
    {
        QFETCH(QString, script);
        QFETCH(bool, outside);
        IdeaInboxWeb inbox(m_access, m_refresh);
        inbox.setOrigin(m_origin);
        inbox.resize(900, 600);
        inbox.show();
        QTRY_VERIFY_WITH_TIMEOUT(inbox.isRevealed(), 60000);
        const QUrl shown = inbox.web()->url();
        QSignalSpy covered(&inbox, &IdeaWebView::covered);
        QSignalSpy finished(&inbox, &IdeaWebView::loadFinished);
        m_opened.urls.clear();
        inbox.web()->runScript(script, ScriptWorld::Main);
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(covered.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(inbox.isRevealed(), 10000);
        QCOMPARE(inbox.web()->url(), shown);
        QCOMPARE(m_opened.urls.size(), outside ? 1 : 0);
        QVERIFY(!inbox.hasTimedOut());
    }

    // A link to a file reports its download after the navigation ended: the
    // page that followed it can be gone by then (the inbox closed right
    // after), while another page is still open. Asking that report for its
    // page crashed the engine.
    void downloadReportedAfterItsPageWent()
    {
        IdeaInboxWeb open(m_access, m_refresh);
        open.setOrigin(m_origin);
        open.show();
        QTRY_VERIFY_WITH_TIMEOUT(open.isRevealed(), 60000);
        auto gone = std::make_unique<IdeaInboxWeb>(m_access, m_refresh);
        gone->setOrigin(m_origin);
        gone->show();
        QTRY_VERIFY_WITH_TIMEOUT(gone->isRevealed(), 60000);
        QObject *profile = nullptr;
        for (QObject *o : QCoreApplication::instance()->children()) {
            if (qstrcmp(o->metaObject()->className(), "QWebEngineProfile") == 0)
                profile = o;
        }
        QVERIFY(profile);
        QSignalSpy reported(profile, SIGNAL(downloadRequested(QWebEngineDownloadRequest*)));
        QSignalSpy finished(gone.get(), &IdeaWebView::loadFinished);
        gone->web()->runScript(QStringLiteral("location.href = '/board-embed/export.csv'"), ScriptWorld::Main);
        QVERIFY(finished.wait(15000));
        if (!reported.isEmpty())
            QSKIP("the download was reported before its page went");
        gone.reset();
        // Reported (and, unaccepted, cancelled) without reaching for a page.
        QVERIFY(reported.wait(15000));
        QVERIFY(open.isRevealed());
    }

    // The ready report of the page shown can be on its way when a
    // navigation begins (the page leaves right after it was built): the
    // next page, built or not, is not shown before it reports itself.
    void aLateReportOfThePageBeforeDoesNotShowTheNext()
    {
        PageServer pages;
        IdeaBoardWeb b(m_project, m_access, m_refresh);
        b.setOrigin(pages.origin());
        b.resize(900, 600);
        b.show();
        QTRY_VERIFY_WITH_TIMEOUT(b.isRevealed(), 30000);
        QSignalSpy covered(&b, &IdeaWebView::covered);
        QSignalSpy revealed(&b, &IdeaWebView::revealed);
        b.web()->runScript(QStringLiteral("location.href = '/slow'"), ScriptWorld::Main);
        QVERIFY(covered.wait(10000));
        QTRY_VERIFY(!pages.held.isEmpty());
        // The first page's report, sent now as it would be by the page's
        // script (in its world, over its channel).
        b.web()->runScript(QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) {"
                                          " c.objects.boardReady.postMessage(true); }); 1"),
                           ScriptWorld::Application);
        QVERIFY(revealed.wait(10000));
        pages.release();
        QTRY_COMPARE_WITH_TIMEOUT(b.web()->url().path(), QStringLiteral("/slow"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.isRevealed(), 10000);
        // A page that does report is shown.
        pages.page = "<!doctype html><html><body><div class='board-embed-msg'>sign in</div></body></html>";
        b.web()->runScript(QStringLiteral("location.href = '/board-embed?lang=zh-Hans'"), ScriptWorld::Main);
        QTRY_VERIFY_WITH_TIMEOUT(b.isRevealed(), 30000);
    }

    void whatThePagesKeptGoesAtSignOut()
    {
        // At sign-out the pages are still there: their screen goes on a later turn.
        auto first = std::make_unique<IdeaInboxWeb>(m_access, m_refresh);
        first->setOrigin(m_origin);
        first->show();
        QTRY_VERIFY_WITH_TIMEOUT(first->isRevealed(), 60000);
        QCOMPARE(evaluate(first->web(), "localStorage.setItem('kept', 'first account'); 1").toInt(), 1);
        IdeaWebView::dropSession();
        first.reset();

        IdeaInboxWeb next(m_access, m_refresh);
        next.setOrigin(m_origin);
        next.show();
        QTRY_VERIFY_WITH_TIMEOUT(next.isRevealed(), 60000);
        QCOMPARE(evaluate(next.web(), "String(localStorage.getItem('kept'))").toString(), QStringLiteral("null"));
    }

    void boardReloadsAfterItsRenderProcessEnded()
    {
        auto b = board(m_refresh);
        QSignalSpy revealed(b.get(), &IdeaWebView::revealed);
        QVERIFY(revealed.wait(60000));
        const QUrl loaded = *b->lastRequest();
        QSignalSpy loads(b.get(), &IdeaWebView::loadStarted);
        const qint64 pid = b->web()->renderProcessPid();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(revealed.wait(60000));
        QVERIFY(loads.size() >= 1);
        QCOMPARE(*b->lastRequest(), loaded);
        QVERIFY(b->isRevealed());
    }

    void downloadsAndFiles()
    {
        const QString target = m_dir.filePath(QStringLiteral("board-export.csv"));
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        QString asked, pattern;
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &name, const QString &p) {
            asked = name;
            pattern = p;
            return target;
        });
        const QString chosen = m_dir.filePath(QStringLiteral("ref.png"));
        QFile(chosen).open(QIODevice::WriteOnly);
        IdeaBoardWeb::setFileChooser([&](QWidget *, bool multiple, bool) {
            return multiple ? QStringList{chosen} : QStringList{};
        });
        auto b = board(m_refresh);
        QSignalSpy revealed(b.get(), &IdeaWebView::revealed);
        QTRY_VERIFY_WITH_TIMEOUT(revealed.count() > 0 || b->isRevealed(), 60000); // it may show before the spy listens
        QSignalSpy finished(b.get(), &IdeaBoardWeb::downloadFinished);
        b->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QVERIFY(finished.wait(30000));
        QCOMPARE(asked, QStringLiteral("board-export.csv"));
        QVERIFY(pattern.endsWith(QStringLiteral("(*.csv)")));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("idea,note"));

        // A click on the file input (a real one: the page may not open it
        // by itself) hands the chosen file to the page.
        const QVariantList r = evaluate(b->web(), QStringLiteral(
            "(function(){var r=document.querySelector('.file-input').getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];})()")).toList();
        QCOMPARE(r.size(), 2);
        QWidget *surface = b->webView()->focusProxy() ? b->webView()->focusProxy() : b->webView();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(r.at(0).toInt(), r.at(1).toInt()));
        QTRY_VERIFY_WITH_TIMEOUT(text(b.get(), ".files").contains(QStringLiteral("ref.png")), 15000);
        IdeaBoardWeb::setSaveChooser({});
        IdeaBoardWeb::setFileChooser({});
    }

    // Only regular files reach the page's file input: a pipe, a device or a
    // link to one (a name typed into the panel) is left out, so the page
    // never reads something without an end.
    void onlyRegularFilesReachTheFileInput()
    {
        const QString pipe = m_dir.filePath(QStringLiteral("pipe.png"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const QString device = m_dir.filePath(QStringLiteral("device.png"));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
        const QString regular = m_dir.filePath(QStringLiteral("frame.png"));
        {
            QFile f(regular);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("png");
        }
        int asked = 0;
        IdeaBoardWeb::setFileChooser([&](QWidget *, bool, bool) {
            ++asked;
            return QStringList{pipe, device, regular};
        });
        const auto reset = qScopeGuard([] { IdeaBoardWeb::setFileChooser({}); });
        auto b = board(m_refresh);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        const QVariantList r = evaluate(b->web(), QStringLiteral(
            "(function(){var r=document.querySelector('.file-input').getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];})()")).toList();
        QCOMPARE(r.size(), 2);
        QWidget *surface = b->webView()->focusProxy() ? b->webView()->focusProxy() : b->webView();
        // A click the web engine loses under load is given again, until the
        // chooser has been asked (each click waits a while for that first).
        for (int clicks = 0; asked == 0 && clicks < 20; ++clicks) {
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(r.at(0).toInt(), r.at(1).toInt()));
            QElapsedTimer waited;
            waited.start();
            while (asked == 0 && waited.elapsed() < 3000)
                QTest::qWait(20);
        }
        QVERIFY(asked > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!text(b.get(), ".files").isEmpty(), 15000);
        QCOMPARE(text(b.get(), ".files"), QStringLiteral("已选文件: frame.png"));
    }

    // The save panel runs its own event loop, in which the board can be
    // closed (its project removed from another machine): the download is
    // then dropped, and nothing is written or shown.
    void boardClosedWhileAskingWhereToSave()
    {
        const QString target = m_dir.filePath(QStringLiteral("closed-export.csv"));
        auto b = board(m_refresh);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        bool asked = false;
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &, const QString &) {
            asked = true;
            b.reset();
            return target;
        });
        auto reset = qScopeGuard([] { IdeaBoardWeb::setSaveChooser({}); });
        b->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
        QVERIFY(!b);
        // A later board still downloads.
        const QString second = m_dir.filePath(QStringLiteral("second-export.csv"));
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &, const QString &) { return second; });
        auto again = board(m_refresh);
        QTRY_VERIFY_WITH_TIMEOUT(again->isRevealed(), 60000);
        QSignalSpy finished(again.get(), &IdeaBoardWeb::downloadFinished);
        again->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QVERIFY(finished.wait(30000));
        QVERIFY(QFile::exists(second));
        QVERIFY(!QFile::exists(target));
    }

    // The old file at the chosen place cannot go to the trash (it is on a
    // file system that keeps it): the export is not saved, the old file
    // stays, and the alert says so in the language of the moment, also
    // after a change while it shows.
    void aFileThatCannotGoToTheTrashIsSaidInTheLanguageOfTheMoment()
    {
        const QString target = QStringLiteral("/proc/version");
        QFile before(target);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray old = before.readAll();
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &, const QString &) { return target; });
        const auto restore = qScopeGuard([] {
            IdeaBoardWeb::setSaveChooser({});
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        // A window with its sheets, where the alert shows.
        QWidget window;
        auto b = boardInAWindow(window);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        QSignalSpy failed(b.get(), &IdeaBoardWeb::downloadFailed);
        b->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QVERIFY(failed.wait(30000));
        ui::MessageAlert *alert = exportAlert(b.get());
        QVERIFY(alert && alert->message());
        QCOMPARE(*alert->message(), QStringLiteral("原有的文件无法移到废纸篓，导出没有保存。"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(alert->message().value_or(QString()),
                     QStringLiteral("The existing file could not be moved to the trash, so the export was not saved."));
        QCOMPARE(alert->title(), QStringLiteral("Idea board export failed"));
        QFile after(target);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), old);
    }

    // The chosen folder cannot take the file: the alert says why in the
    // interface's language (not in the web engine's own English), and
    // follows a change of the language while it shows.
    void aDownloadThatFailsIsSaidInTheLanguageOfTheMoment()
    {
        const QString target = QStringLiteral("/proc/korvana-board-export.csv");
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &, const QString &) { return target; });
        const auto restore = qScopeGuard([] {
            IdeaBoardWeb::setSaveChooser({});
            foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        });
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Traditional);
        QWidget window;
        auto b = boardInAWindow(window);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        QSignalSpy failed(b.get(), &IdeaBoardWeb::downloadFailed);
        b->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QVERIFY(failed.wait(30000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("匯出的檔案無法寫入所選的位置。"));
        ui::MessageAlert *alert = exportAlert(b.get());
        QVERIFY(alert && alert->message());
        QCOMPARE(*alert->message(), QStringLiteral("匯出的檔案無法寫入所選的位置。"));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_COMPARE(alert->message().value_or(QString()),
                     QStringLiteral("The export could not be written to the chosen location."));
        QVERIFY(!QFile::exists(target));
    }

    // A folder typed into the save panel that cannot be made: the export is
    // not saved, and the alert says so instead of nothing happening.
    void aFolderThatCannotBeMadeIsSaid()
    {
        const QString target = QStringLiteral("/proc/korvana-no-such-folder/board-export.csv");
        IdeaBoardWeb::setSaveChooser([&](QWidget *, const QString &, const QString &) { return target; });
        const auto restore = qScopeGuard([] { IdeaBoardWeb::setSaveChooser({}); });
        auto b = board(m_refresh);
        QTRY_VERIFY_WITH_TIMEOUT(b->isRevealed(), 60000);
        QSignalSpy failed(b.get(), &IdeaBoardWeb::downloadFailed);
        QSignalSpy finished(b.get(), &IdeaBoardWeb::downloadFinished);
        b->web()->runScript(QStringLiteral("document.querySelector('a.export').click()"), ScriptWorld::Main);
        QVERIFY(failed.wait(15000));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("导出的文件无法写入所选的位置。"));
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFileInfo::exists(target));
    }

    void aPageThatIsNotReadyInTimeSaysSoAndLoadsAgain()
    {
        // A port where nothing answers.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        IdeaInboxWeb inbox(m_access, m_refresh);
        inbox.setOrigin(dead);
        inbox.setReadyTimeout(1500);
        inbox.resize(700, 500);
        inbox.show();
        QSignalSpy timedOut(&inbox, &IdeaWebView::timedOut);
        QVERIFY(timedOut.wait(30000));
        QVERIFY(inbox.hasTimedOut());
        QVERIFY(!inbox.isRevealed());
        QAbstractButton *again = inbox.findChild<QAbstractButton *>(QStringLiteral("reloadButton"));
        QVERIFY(again && again->isVisible());
        inbox.setOrigin(m_origin);
        inbox.setReadyTimeout(60000);
        QSignalSpy revealed(&inbox, &IdeaWebView::revealed);
        QTest::mouseClick(again, Qt::LeftButton);
        QVERIFY(revealed.wait(60000));
        QVERIFY(!inbox.hasTimedOut());
        QCOMPARE(evaluate(inbox.web(), "!!document.querySelector('.inbox-embed-root')").toBool(), true);
    }
};

QTEST_MAIN(TestIdeaWeb)
#include "tst_ideaweb.moc"
