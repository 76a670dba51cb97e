// The links the application hands out, followed in a real browser engine
// (Qt WebEngine, offscreen) against the local backend's stand-in pages.
//
// The client review road: a director publishes a version in the review
// sheet the application's factory makes, opens its link through the share
// menu (with a failing opener first: the sheet says so and copies the link),
// the client reads the page (also with script turned off), leaves feedback
// on a shot and approves through the page's own forms; the feedback shows in
// ClientReviewSync, in the sheet's counts and in the feedback sheet's
// controller; the director's reply shows on the page; once the link is
// switched off the page shows nothing of the version.
//
// The invite, team invite and public pages: what they join or show while
// valid, and that they say so once revoked or switched off.
// KORVANA_TEST_NEEDS_BACKEND

#include "support/InspectionImage.h"
#include "app/MainWindowHarness.h"
#include "review/ReviewTestUtil.h"
#include "support/WebPageScript.h"

#include "app/ClientReviewWiring.h"
#include "cloudsync/InviteSync.h"
#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncContext.h"
#include "cloudsync/TeamSync.h"
#include "foundation/LanguagePreferences.h"
#include "review/widgets/ClientReviewFeedbackSheet.h"
#include "review/widgets/ClientReviewSheet.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonValue>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace reviewtest;
using review::ClientReviewSheet;
using review::ClientReviewSync;

namespace {

using testsupport::evaluate;

// The text arrives through a callback, so the function runs the event loop for up to 20 seconds
// until the callback has set done. A page that never answers gives the marker "<no answer>", which
// stands out in a failure message where an empty string would not.
QString plainText(QWebEnginePage *page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString &t) {
        text = t;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return QStringLiteral("<no answer>");
    return text;
}

// Loads an address (or reloads) and waits for the load to end (a page
// answered with an error status counts as loaded: its body is shown).
bool load(QWebEngineView &view, const QUrl &url = {})
{
    // The wait ends at the next loadFinished signal, and the signal's own success flag is not
    // looked at. True therefore means only that a load ended, so callers go on to check what the
    // page shows.
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    // The default, empty address means a reload. The tests use it after a link is revoked or
    // switched off, to ask for the same address again.
    if (url.isEmpty())
        view.reload();
    else
        view.load(url);
    return finished.wait(60000);
}

// Runs a script that submits a form of the page, and waits for the page the
// post leads to.
bool submit(QWebEngineView &view, const QString &script)
{
    // As in load(), true says that a page came back, not that the form was accepted: a refused
    // form also answers with a page. Callers tell the two apart by the notice shown.
    QSignalSpy finished(view.page(), &QWebEnginePage::loadFinished);
    evaluate(view.page(), script);
    return finished.wait(60000);
}

QString text(QWebEnginePage *page, const QString &selector)
{
    return evaluate(page, QStringLiteral("(function () { var e = document.querySelector(%1); "
                                         "return e ? e.textContent.trim() : '<none>'; })()")
                              .arg(QStringLiteral("'") + selector + QStringLiteral("'")))
        .toString();
}

// The width of 64 is also the number that reviewRoad() and publicShotList() expect as the image's
// naturalWidth in the browser; change them together.
QByteArray pngOf(const QColor &color)
{
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image writer needs an open, writable device, and since a buffer has no file name to take
    // a format from, "PNG" is named in the save call.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Qt Test runs the slots in the order they are declared, after one initTestCase(). The tests share
// one account, one project and one browser profile, but each makes its own link, and none changes
// the project's name or shots, which the others compare against.
class TestReviewPages : public QObject
{
    Q_OBJECT

    TestUser m_owner;
    std::unique_ptr<TestStore> m_store;
    // Made in initTestCase() from the context of m_store, and used by every test after that.
    model::Project *m_project = nullptr;
    QString m_imageKey;
    // Shared by all the views that browser() makes. Qt requires a profile to outlive its pages; it
    // belongs to the test object, while the views are locals of the test functions and go first.
    QWebEngineProfile *m_profile = nullptr;

    // Needs m_profile, so it can be called only once initTestCase() has run to its end.
    std::unique_ptr<QWebEngineView> browser()
    {
        auto view = std::make_unique<QWebEngineView>();
        // The view is the page's parent, so the page is deleted along with the view and before the
        // profile.
        view->setPage(new QWebEnginePage(m_profile, view.get()));
        view->resize(1000, 800);
        view->show();
        return view;
    }

    // Builds a new context on each call from the current store and client, so both must have been
    // set by initTestCase().
    cloudsync::SyncContext ctx() const { return cloudsync::SyncContext(m_store->get(), m_owner.client); }

    // Clicks the entry of a card's share menu.
    static bool chooseShareEntry(ClientReviewSheet *sheet, QWidget *card, const QString &title)
    {
        // A missing or disabled button gives false at once, which fails the caller's QVERIFY
        // instead of leaving it to wait for a menu that will not open.
        QAbstractButton *share = ClientReviewSheet::cardButton(card, QStringLiteral("shareLink"));
        if (!share || !share->isEnabled())
            return false;
        share->click();
        ui::ContextMenuPanel *panel = nullptr;
        // The condition assigns panel as it tests it, so once the wait succeeds panel points to
        // the open menu.
        if (!QTest::qWaitFor([&] { return (panel = apptest::openMenuPanel(sheet->shareMenu())) != nullptr; }, 10000))
            return false;
        // Entries are found by their visible title, so the titles passed in must be in the
        // language chosen in initTestCase(). True means that the click was sent, not that its
        // effect is done; callers wait for the effect themselves.
        for (int i = 0; i < panel->entries().size(); ++i)
            if (panel->entries().at(i).title == title) {
                QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(i).center().toPoint());
                return true;
            }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard writable locations to test directories, so it comes before the
        // language choice and the store, and the user's own files stay out of the run.
        QStandardPaths::setTestModeEnabled(true);
        // A skip here also skips the test functions, which could do nothing without a backend
        // address.
        if (api().isEmpty())
            QSKIP("no backend fixture");
        // Menu titles, alerts and counts are compared with Simplified Chinese text below, so the
        // language must not depend on the machine.
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        // The application's own services (the review sheet's defaults) use
        // the shared client: it is the director's.
        m_owner.client = apptest::sharedClient();
        m_owner.email = uniqueEmail("review-pages");
        m_owner.session = createUser(m_owner.client, m_owner.email, QStringLiteral("secret-123"));
        m_store = std::make_unique<TestStore>();
        // The project gets two shots. The later checks for "镜头 1|镜头 2" and "画面 1|画面 2" rest on
        // that number and on this name.
        m_project = publishedProject(m_owner, m_store->get(), 2, QStringLiteral("海边的审阅"));

        // The first shot gets a reference image on the backend.
        const QList<model::Shot *> shots = m_project->orderedShots();
        const QString shotId = foundation::text::uuidLower(shots.at(0)->remoteId());
        // The key is project id, shot id and file name joined by slashes, with both ids in lower
        // case. The same string is the upload's name and the entry in the shot's
        // p_ref_image_paths, so the two must stay identical.
        m_imageKey = foundation::text::uuidLower(m_project->remoteId()) + u'/' + shotId + QStringLiteral("/frame.png");
        // The upload is awaited before the shot is changed, so the shot does not name an image
        // that is not there yet.
        await(m_owner.client->storage()->upload(QStringLiteral("shot-reference-images"), m_imageKey,
                                                pngOf(QColor(0x2a, 0x6f, 0xb0)), QStringLiteral("image/png")));
        // Only the first shot is given an image, hence the count of one image on the review page.
        // Its dialogue carries a <b> tag on purpose: the page must show the tag as text. The
        // content "画面 1" is compared again in reviewRoad() and publicShotList().
        await(m_owner.client->rest()->rpc(QStringLiteral("upsert_shot"),
                                          {{"p_id", shotId},
                                           {"p_project_id", foundation::text::uuidLower(m_project->remoteId())},
                                           {"p_order", 0},
                                           {"p_shot_number", QStringLiteral("1")},
                                           {"p_size", QString()},
                                           {"p_movement", QString()},
                                           {"p_focal_length", QJsonValue::Null},
                                           {"p_shooting_time", QJsonValue::Null},
                                           {"p_shooting_scene", QJsonValue::Null},
                                           {"p_content", QStringLiteral("画面 1")},
                                           {"p_dialogue", QStringLiteral("<b>你好</b>")},
                                           {"p_duration_sec", QJsonValue::Null},
                                           {"p_note", QStringLiteral("逆光")},
                                           {"p_take_note", QJsonValue::Null},
                                           {"p_ref_image_path", QJsonValue::Null},
                                           {"p_ref_image_paths", QJsonArray{m_imageKey}},
                                           {"p_status", QStringLiteral("pending")},
                                           {"p_tags", QJsonArray()}}));
        m_profile = new QWebEngineProfile(this); // off the record
    }

    // Done here and not at the end of reviewRoad(), because a failed check returns from the test
    // function at once and would pass over a reset placed there.
    void cleanupTestCase() { ui::setLinkOpener({}); }

    // The steps form one chain on a single version: the feedback needs the published link, the
    // reply needs the feedback, and the switched-off page is searched for texts that the earlier
    // steps put there. They cannot be reordered or run alone.
    void reviewRoad()
    {
        // The links below are built on this address, so the test first makes sure that it is the
        // local backend's and that the browser will not be sent elsewhere.
        QVERIFY(cloudsync::webAppAddress().startsWith(api()));
        // The sheet in a window that presents in-window sheets (its alerts
        // and the feedback sheet), as the share sheet shows it.
        QWidget window;
        window.resize(1100, 820);
        // Not kept in a variable: the window is its parent and deletes it.
        new ui::SheetPresenter(&window);
        auto *sheet = qobject_cast<ClientReviewSheet *>(app::clientReviewSheetFactory()(m_project));
        QVERIFY(sheet);
        // The factory's sheet has no place in this window until it is made a child of it. From
        // here the window also owns it, and findChild() on the window reaches what is shown
        // inside.
        sheet->setParent(&window);
        sheet->setGeometry(0, 0, ClientReviewSheet::sheetWidth, ClientReviewSheet::sheetHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The controller loads its list of versions first; the title is set and the version
        // published only when that has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->controller()->isLoading(), 30000);
        // The angle brackets test the page's escaping. Taken as markup, "<粗剪>" would vanish from
        // the title's text, and the comparison with #version-title would fail.
        sheet->controller()->setTitle(QStringLiteral("第一版 <粗剪>"));
        sheet->confirmPublish();
        // Busy ends after a failure as well as after a success, so the error is checked separately
        // next.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->controller()->isBusy(), 60000);
        QVERIFY2(!sheet->controller()->error(), qPrintable(sheet->controller()->error().value_or(QString())));
        QCOMPARE(sheet->controller()->versions().size(), 1);
        // A copy, not a reference: the controller's list is loaded again further down, while the
        // id and token kept here are needed until the end.
        const ClientReviewSync::Version version = sheet->controller()->versions().at(0);
        QTRY_COMPARE(sheet->cards().size(), 1);

        // No browser can be started: the sheet says so and copies the link.
        QList<QUrl> opened;
        // The opener captures this flag by reference. Setting it to true later turns the same
        // opener from one that fails into one that succeeds, without installing another.
        bool browserStarts = false;
        ui::setLinkOpener([&](const QUrl &url) {
            opened << url;
            return browserStarts;
        });
        // Emptied first, so that a link found on the clipboard afterwards can only come from the
        // sheet's own copy.
        QGuiApplication::clipboard()->clear();
        QVERIFY(chooseShareEntry(sheet, sheet->cards().at(0), QStringLiteral("在浏览器中打开")));
        QTRY_VERIFY(sheet->linkNotOpenedAlert()->message().has_value());
        const QString link = version.reviewLink();
        QCOMPARE(opened, QList<QUrl>{QUrl(link)});
        QVERIFY(sheet->linkNotOpenedAlert()->message()->contains(link));
        ui::AlertCard *alert = nullptr;
        // The card may appear a little later than the controller's message, so the search is
        // repeated until a card exists and is visible.
        QTRY_VERIFY((alert = window.findChild<ui::AlertCard *>()) && alert->isVisible());
        QStringList alertTexts;
        for (QLabel *label : alert->findChildren<QLabel *>())
            alertTexts << label->text();
        QVERIFY2(alertTexts.contains(QStringLiteral("无法打开浏览器")), qPrintable(alertTexts.join(u'|')));
        QVERIFY(alert->hasMessage());
        testsupport::saveInspection(window.grab(), QStringLiteral("/review-link-not-opened.png"));
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        // The last button closes the alert. The message must be gone before the second attempt, or
        // the later check that no alert shows would meet the old one.
        QTest::mouseClick(alert->buttons().last(), Qt::LeftButton);
        QTRY_VERIFY(!sheet->linkNotOpenedAlert()->message());

        // With a browser: the link of the local stand-in.
        browserStarts = true;
        QVERIFY(chooseShareEntry(sheet, sheet->cards().at(0), QStringLiteral("在浏览器中打开")));
        QTRY_COMPARE(opened.size(), 2);
        QVERIFY(!sheet->linkNotOpenedAlert()->message());
        const QUrl url = opened.last();
        // The address that reached the opener is checked in full: backend address, "/r/" and the
        // version's token.
        QCOMPARE(url.toString(), api() + QStringLiteral("/r/") + version.token);

        // The client reads the version.
        auto view = browser();
        QVERIFY(load(*view, url));
        QWebEnginePage *page = view->page();
        QCOMPARE(text(page, QStringLiteral("#project-name")), QStringLiteral("海边的审阅"));
        QCOMPARE(text(page, QStringLiteral("#version-number")), QStringLiteral("V1"));
        QCOMPARE(text(page, QStringLiteral("#version-title .title")), QStringLiteral("第一版 <粗剪>"));
        QCOMPARE(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('.shot .number'))"
                                               ".map(function (e) { return e.textContent; }).join('|')"))
                     .toString(),
                 QStringLiteral("镜头 1|镜头 2"));
        QCOMPARE(text(page, QStringLiteral(".shot .dialogue")), QStringLiteral("<b>你好</b>"));
        // Together with the line above this shows that the dialogue was escaped: the tag is
        // readable as text, and no b element was made from it.
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelectorAll('.shot b').length")).toInt(), 0);
        QCOMPARE(text(page, QStringLiteral(".shot .note")), QStringLiteral("逆光"));
        QCOMPARE(evaluate(page, QStringLiteral("document.images.length")).toInt(), 1);
        // A browser may put off fetching an image that lies outside the visible part, so it is
        // scrolled into view before the wait.
        evaluate(page, QStringLiteral("document.images[0].scrollIntoView()"));
        // The expression counts as 0 until the image is complete and then gives its width, 64. An
        // image that failed to load is complete with a width of 0, so it never passes and the
        // check fails after 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(page, QStringLiteral("document.images[0].complete && document.images[0].naturalWidth")).toInt(), 64,
            20000);

        // Readable with script turned off.
        {
            auto plain = browser();
            // Set on this page's own settings and before its load, so the page comes up without
            // script while the other view keeps it for the form steps.
            plain->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            QVERIFY(load(*plain, url));
            const QString shown = plainText(plain->page());
            for (const QString &expected : {QStringLiteral("海边的审阅"), QStringLiteral("第一版 <粗剪>"),
                                            QStringLiteral("画面 1"), QStringLiteral("画面 2"),
                                            QStringLiteral("<b>你好</b>"), QStringLiteral("确认此版本")})
                QVERIFY2(shown.contains(expected), qPrintable(expected));
        }

        // Feedback on the first shot and an approval, through the page's forms.
        const QString firstShot = evaluate(page, QStringLiteral("document.querySelector('.shot').dataset.shotId")).toString();
        // The form sits in a details element, which is opened first as a reader would do. Clicking
        // the button, unlike calling form.submit(), goes through the browser's field validation
        // and the submit event.
        QVERIFY(submit(*view, QStringLiteral("(function () {"
                                             "  var shot = document.querySelector('.shot');"
                                             "  shot.querySelector('details').open = true;"
                                             "  var form = shot.querySelector('form');"
                                             "  form.elements['name'].value = '王导的客户';"
                                             "  form.elements['body'].value = '开场再亮一点';"
                                             "  form.querySelector('button[type=submit]').click();"
                                             "})()")));
        QVERIFY(page->url().toString().contains(QStringLiteral("sent=comment")));
        QCOMPARE(text(page, QStringLiteral(".shot .notice")), QStringLiteral("反馈已提交，谢谢！"));
        QCOMPARE(text(page, QStringLiteral(".shot .thread .body")), QStringLiteral("开场再亮一点"));
        // The name typed once fills the approval form.
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#approve input[name=name]').value")).toString(),
                 QStringLiteral("王导的客户"));
        // Only the button is clicked. The name comes from the field that the page filled in, and
        // it is checked in the stored approval below.
        QVERIFY(submit(*view, QStringLiteral("document.querySelector('#approve button[type=submit]').click()")));
        QCOMPARE(text(page, QStringLiteral("#approve .notice")), QStringLiteral("已确认此版本，谢谢！"));
        QCOMPARE(text(page, QStringLiteral("#approve .thread .label")), QStringLiteral("已确认此版本"));

        // A text pasted far over the limit stays whole in the field: the
        // counter beside the stated limit says it is over as it comes in,
        // and the page sends it back with the reason, the text still whole.
        QCOMPARE(text(page, QStringLiteral("#overall .limit")), QStringLiteral("最多 2000 个字"));
        // Setting a value from script fires no input event, so one is sent by hand to make the
        // counter update. The 2500 characters are 500 over the limit.
        evaluate(page, QStringLiteral("(function () { var a = document.querySelector('#overall textarea');"
                                      " a.value = '长'.repeat(2500); a.dispatchEvent(new Event('input')); })()"));
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#overall textarea').value.length")).toInt(), 2500);
        QCOMPARE(text(page, QStringLiteral("#overall .counter")), QStringLiteral("2500 / 2000"));
        QVERIFY(evaluate(page, QStringLiteral("document.querySelector('#overall .counter').classList.contains('over')")).toBool());
        // This post is refused, so it must leave no trace in the feedback counted below.
        QVERIFY(submit(*view, QStringLiteral("document.querySelector('#overall button[type=submit]').click()")));
        QVERIFY2(text(page, QStringLiteral("#overall .notice")).startsWith(QStringLiteral("内容过长：意见最多 2000 个字，这段有 2500 个字")),
                 qPrintable(text(page, QStringLiteral("#overall .notice"))));
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('#overall textarea').value")).toString(),
                 QString(2500, u'长'));

        // The application sees both.
        ClientReviewSync reviews(m_owner.client);
        const ClientReviewSync::Detail detail = await(reviews.fetchDetail(version.id));
        // One comment and one approval. The text that was too long would have made it three.
        QCOMPARE(detail.feedback.size(), 2);
        std::optional<ClientReviewSync::Feedback> comment, approval;
        // The conditional picks the variable to assign to. With two entries, both variables are
        // set only if there is one of each kind; two comments would leave approval empty and fail
        // the next check.
        for (const auto &f : detail.feedback)
            (f.isApproval() ? approval : comment) = f;
        QVERIFY(comment && approval);
        QCOMPARE(comment->authorName, QStringLiteral("王导的客户"));
        QCOMPARE(comment->body, QStringLiteral("开场再亮一点"));
        QCOMPARE(comment->shotId, std::optional<QUuid>(QUuid::fromString(firstShot)));
        QCOMPARE(approval->authorName, QStringLiteral("王导的客户"));
        // The sheet's list dates from before the client wrote, so it is loaded again before the
        // counts are read.
        await(sheet->controller()->load());
        // An approval does not count as open work: of the two entries, one is unresolved and one
        // is an approval, which gives "1 条待处理 · 1 次确认".
        QCOMPARE(sheet->controller()->versions().at(0).unresolved, 1);
        QCOMPARE(sheet->controller()->versions().at(0).approvals, 1);
        QCOMPARE(sheet->controller()->countsText(sheet->controller()->versions().at(0)),
                 QStringLiteral("1 条待处理 · 1 次确认"));

        // The feedback sheet shows them; the director answers the comment.
        QAbstractButton *feedback = ClientReviewSheet::cardButton(sheet->cards().at(0), QStringLiteral("openFeedback"));
        QVERIFY(feedback);
        feedback->click();
        // The click only starts the loading. The item is set first, and the sheet's widget is then
        // looked for in the window, hence two waits.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->feedbackSheet()->item(), 30000);
        review::ClientReviewFeedbackSheet *feedbackSheet = nullptr;
        QTRY_VERIFY((feedbackSheet = window.findChild<review::ClientReviewFeedbackSheet *>()));
        review::ClientReviewFeedbackController *answers = feedbackSheet->controller();
        QCOMPARE(feedbackSheet->rows().size(), 2);
        QCOMPARE(answers->rowHeader(*comment), QStringLiteral("王导的客户 · 镜头 1"));
        QCOMPARE(answers->rowLabel(*approval), QStringLiteral("已确认此版本"));
        // The reply is first kept as a draft under the comment's id, then sent by submit(). A
        // failure would show in rowError(), which is why that is checked after the await.
        answers->setReply(comment->id, QStringLiteral("已调亮，请再看"));
        QVERIFY(answers->canSubmit(*comment));
        await(answers->submit(comment->id));
        QVERIFY(!answers->rowError(comment->id));

        // The reply shows on the client's page.
        QVERIFY(load(*view, url));
        QCOMPARE(text(page, QStringLiteral(".shot .thread .reply-text")), QStringLiteral("已调亮，请再看"));
        // Nothing above marks the comment as handled, so this state follows from sending the
        // reply.
        QCOMPARE(text(page, QStringLiteral(".shot .thread .handled")), QStringLiteral("已处理"));
        evaluate(page, QStringLiteral("window.scrollTo(0, 0)"));
        testsupport::saveInspection(view->grab(), QStringLiteral("/review-page.png"));

        // Switched off: the page shows nothing of the version.
        await(sheet->controller()->toggleEnabled(sheet->controller()->versions().at(0)));
        QVERIFY(!sheet->controller()->versions().at(0).enabled);
        QVERIFY(load(*view));
        QCOMPARE(text(page, QStringLiteral("#unavailable h1")), QStringLiteral("链接已失效"));
        const QString gone = plainText(page);
        // Each text was seen on the page before or is part of one that was; "已调亮" is the start of
        // the director's reply.
        for (const QString &absent : {QStringLiteral("海边的审阅"), QStringLiteral("画面 1"), QStringLiteral("开场再亮一点"),
                                      QStringLiteral("已调亮")})
            QVERIFY2(!gone.contains(absent), qPrintable(absent));
        // Neither count can be negative, so a sum of 0 means no images and no forms.
        QCOMPARE(evaluate(page, QStringLiteral("document.images.length + document.forms.length")).toInt(), 0);
        testsupport::saveInspection(view->grab(), QStringLiteral("/review-page-off.png"));
    }

    void invitePages()
    {
        // A project invite: the project, its permission, how to join.
        const auto invite = await(cloudsync::InviteSync::createInvite(
            ctx(), m_project, model::PermissionLevel::canEdit, model::RoleTag::other,
            QDateTime::currentDateTimeUtc().addDays(7)));
        const QUrl url = cloudsync::InviteSync::inviteURL(invite);
        QCOMPARE(url.toString(), api() + QStringLiteral("/invite/") + invite.token);
        auto view = browser();
        QVERIFY(load(*view, url));
        QWebEnginePage *page = view->page();
        QCOMPARE(text(page, QStringLiteral("#invite-name")), QStringLiteral("海边的审阅"));
        QCOMPARE(text(page, QStringLiteral("#invite-grant")), QStringLiteral("加入后的权限：可编辑"));
        QVERIFY(text(page, QStringLiteral("#invite-validity")).startsWith(QStringLiteral("链接有效至")));
        QVERIFY(text(page, QStringLiteral("#how-to-join")).contains(QStringLiteral("加入项目")));
        QCOMPARE(evaluate(page, QStringLiteral("document.getElementById('invite-link').value")).toString(), url.toString());
        QCOMPARE(evaluate(page, QStringLiteral("document.querySelector('button.copy-link').hidden")).toBool(), false);
        testsupport::saveInspection(view->grab(), QStringLiteral("/invite-page.png"));

        // Revoking takes the invite's id, which is looked up in the project's list by matching the
        // token, so that only the invite made here is revoked.
        const auto managed = await(cloudsync::InviteSync::listInvites(ctx(), m_project));
        for (const auto &m : managed)
            if (m.token == invite.token)
                await(cloudsync::InviteSync::revokeInvite(ctx(), m.id));
        QVERIFY(load(*view));
        QCOMPARE(text(page, QStringLiteral("#unavailable h1")), QStringLiteral("邀请链接不可用"));
        QVERIFY(plainText(page).contains(QStringLiteral("这个邀请链接已被撤销。")));
        QVERIFY(!plainText(page).contains(QStringLiteral("海边的审阅")));

        // A team invite: the team and the role.
        const QUuid team = await(cloudsync::TeamSync::createTeam(ctx(), QStringLiteral("灯光组"),
                                                                 model::PermissionLevel::viewOnly));
        // Made through the backend function directly, with no expiry among its arguments. The
        // answer is an array whose first row holds the token.
        const QJsonValue answer = await(m_owner.client->rest()->rpc(
            QStringLiteral("create_team_invite"),
            {{"p_team_id", foundation::text::uuidLower(team)}, {"p_team_role", "member"}, {"p_role_label", "other"}}));
        const QString token = answer.toArray().at(0)[QLatin1String("token")].toString();
        const QUrl teamUrl =
            cloudsync::TeamSync::inviteURL({token, model::TeamRole::member, std::nullopt});
        QVERIFY(teamUrl.toString().startsWith(api() + QStringLiteral("/team-invite/")));
        QVERIFY(load(*view, teamUrl));
        QCOMPARE(text(page, QStringLiteral("#invite-name")), QStringLiteral("灯光组"));
        QCOMPARE(text(page, QStringLiteral("#invite-grant")), QStringLiteral("加入后的身份：成员"));
        QCOMPARE(text(page, QStringLiteral("#invite-validity")), QStringLiteral("链接长期有效"));
    }

    void publicShotList()
    {
        // The result may be empty, so it is tested before its fields are read, both here and when
        // the share is switched off.
        const auto on = await(cloudsync::ShareLinkSync::setShare(ctx(), m_project, true));
        QVERIFY(on && on->enabled);
        const QUrl url = cloudsync::ShareLinkSync::shareURL(on->token);
        QCOMPARE(url.toString(), api() + QStringLiteral("/s/") + on->token);
        auto view = browser();
        QVERIFY(load(*view, url));
        QWebEnginePage *page = view->page();
        QCOMPARE(text(page, QStringLiteral("#project-name")), QStringLiteral("海边的审阅"));
        QCOMPARE(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('.shot .content'))"
                                               ".map(function (e) { return e.textContent; }).join('|')"))
                     .toString(),
                 QStringLiteral("画面 1|画面 2"));
        evaluate(page, QStringLiteral("document.images[0].scrollIntoView()"));
        // The same wait as in reviewRoad(): 64 is the width of the picture uploaded in
        // initTestCase(), so the public page must deliver that image too.
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluate(page, QStringLiteral("document.images[0].complete && document.images[0].naturalWidth")).toInt(), 64,
            20000);
        // This page is for reading only; the review page, by contrast, has forms for feedback and
        // approval.
        QCOMPARE(evaluate(page, QStringLiteral("document.forms.length")).toInt(), 0);

        const auto off = await(cloudsync::ShareLinkSync::setShare(ctx(), m_project, false));
        QVERIFY(off && !off->enabled);
        // The same address is asked for again, so the old token itself must have stopped working.
        QVERIFY(load(*view));
        QCOMPARE(text(page, QStringLiteral("#unavailable h1")), QStringLiteral("链接已失效"));
        QVERIFY(!plainText(page).contains(QStringLiteral("画面 1")));
    }
};

// The class is declared in this source file, so the moc output has to be included below for its
// signals and slots code to be compiled in.
QTEST_MAIN(TestReviewPages)
#include "tst_reviewpages.moc"
