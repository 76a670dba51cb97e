// The client review sheet, the feedback sheet and the feedback form as
// widgets: the cards follow the state table (ready, switched off, expired,
// unfinished), the application's factory makes the sheet, texts from people
// show as plain text, and every view is rendered in light and dark and in
// the three languages.
// KORVANA_TEST_NEEDS_BACKEND

#include "support/InspectionImage.h"
#include "../ReviewTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "review/widgets/ClientReviewFeedbackSheet.h"
#include "review/widgets/ClientReviewSheet.h"
#include "review/widgets/FeedbackComposerView.h"
#include "review/widgets/WrappedText.h"
#include "support/TestSupport.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "backend/client/BackendClient.h"
#include "ui/theme/Alert.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTest>
#include <QApplication>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>

using namespace reviewtest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using review::ClientReviewSheet;
using review::ClientReviewSync;

// Runs against a live backend: initTestCase publishes one project with versions in four states,
// and the slots open sheets over it, or forms and feedback sheets fed with local data, and read
// the widgets back. The owner, store and project are shared by the slots, and two of them count
// exactly four cards, so a slot that publishes or deletes versions does it in a project of its
// own. Language and appearance are global settings that cleanup puts back after each slot. Without
// a backend the whole class is skipped.
class TestReviewViews : public QObject
{
    Q_OBJECT

    TestUser m_owner;
    // Created only once the backend is known to be there, hence a pointer. It has to live as long
    // as the class, because m_project was made in this store and the slots use it.
    std::unique_ptr<TestStore> m_store;
    model::Project *m_project = nullptr;

    // A failed QVERIFY in here leaves only this helper: the test is marked as failed, but the
    // calling slot goes on with its next line.
    static void save(QWidget *w, const QString &name)
    {
        QVERIFY(testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // The review sheet shown in a window's sheet presenter.
    std::pair<ui::SheetPresenter *, ClientReviewSheet *> presentSheet(QWidget &root)
    {
        // The window is larger than the sheet, so the sheet fits at its full size. The presenter
        // is a child of root, so the returned pointers must not be used after root is gone.
        root.resize(800, 900);
        auto *presenter = new ui::SheetPresenter(&root);
        ClientReviewSheet *sheet = openSheet();
        ui::SheetPresenter::Entry entry;
        entry.id = QStringLiteral("review");
        entry.content = sheet;
        presenter->present(entry);
        root.show();
        return {presenter, sheet};
    }

    ClientReviewSheet *openSheet() { return openSheetOf(m_project); }

    // The sheet has no parent, so the caller must take ownership, as the slots do with a
    // unique_ptr, or hand it to a presenter.
    ClientReviewSheet *openSheetOf(model::Project *project)
    {
        review::ClientReviewSheetOptions options;
        options.services.reviews = std::make_shared<ClientReviewSync>(m_owner.client);
        // A coroutine that finishes at once: publishing goes straight on without pushing local
        // changes first. busySheetRefusesEscape passes one that waits instead, to hold a publish
        // open.
        options.services.pushPending = [](store::Store *, model::Project *) -> QCoro::Task<> { co_return; };
        auto *sheet = new ClientReviewSheet(project, options);
        sheet->resize(ClientReviewSheet::sheetWidth, ClientReviewSheet::sheetHeight);
        return sheet;
    }

    // Three items whose order the slots rely on: row 0 is an unanswered comment on shot 12A with
    // markup in the name and the text, row 1 an answered comment without a shot and with a time
    // that is no timestamp, row 2 an approval. Ids are new on each call, so read them from the
    // detail in use, not from a second call.
    static ClientReviewSync::Detail detail()
    {
        ClientReviewSync::Detail d;
        d.id = QUuid::createUuid();
        d.version = 3;
        d.title = QStringLiteral("调整开场");
        const QUuid shot = QUuid::createUuid();
        // Items 0 and 2 carry this same id, which is how their rows come to name the shot: the
        // header of row 0 ends in "镜头 12A".
        d.shots = {{shot, QStringLiteral("12A"), QString()}};
        d.feedback = {
            {QUuid::createUuid(), QStringLiteral("<b>王</b>"), shot, QStringLiteral("comment"),
             QStringLiteral("<i>开场</i>再亮一点"), QString(), false, QStringLiteral("2026-03-01T10:00:00Z")},
            {QUuid::createUuid(), QStringLiteral("李"), std::nullopt, QStringLiteral("comment"), QString(),
             QStringLiteral("已调整节奏"), true, QStringLiteral("soon")},
            {QUuid::createUuid(), QStringLiteral("王"), shot, QStringLiteral("approved"), QString(), QString(), false,
             QStringLiteral("2026-03-02T08:00:00Z")},
        };
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before anything looks up a standard path, so that the test reads and writes
        // Qt's test locations and not the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        // Skipping in initTestCase keeps Qt Test from running the other slots at all, so none of
        // them has to check for a missing store or project.
        if (api().isEmpty())
            QSKIP("no backend fixture");
        m_owner = newUser(this, "review-views", QStringLiteral("导演"));
        m_store = std::make_unique<TestStore>();
        m_project = publishedProject(m_owner, m_store->get(), 2, QStringLiteral("审阅外观"));
        // Four versions: on, switched off, expired, unfinished.
        auto sheet = std::unique_ptr<ClientReviewSheet>(openSheet());
        // The sheet starts reading its list when it is made; publishing waits until that first
        // read is over.
        QTRY_VERIFY(!sheet->controller()->isLoading());
        for (const char *title : {"调整开场", "第二版", "旧版"}) {
            sheet->controller()->setTitle(QString::fromUtf8(title));
            // await returns whether the publish worked or not. A failure is left in the
            // controller's error, so it is checked after each title and not just once at the end.
            await(sheet->controller()->publish(std::nullopt));
            QVERIFY2(!sheet->controller()->error(), qPrintable(sheet->controller()->error().value_or(QString())));
        }
        // A copy of the list, because toggleEnabled below can change the controller's own list
        // while the loop is still running over it.
        const auto versions = sheet->controller()->versions();
        QCOMPARE(versions.size(), 3);
        for (const auto &v : versions) {
            if (v.title == QStringLiteral("第二版"))
                await(sheet->controller()->toggleEnabled(v));
            // The expiry is moved into the past directly in the table, with the service key's
            // rights, as the sheet is not used to set one here. 204 is the answer to a patch that
            // returns no row.
            if (v.title == QStringLiteral("旧版"))
                QCOMPARE(servicePatch(QStringLiteral("project_reviews"), QStringLiteral("id=eq.") + lower(v.id),
                                      {{"expires_at", "2020-01-01T00:00:00Z"}}),
                         204);
        }
        // Stands for a publish that stopped halfway: the row exists but is not ready. It is
        // inserted directly, with a version number well above those of the three publishes, so the
        // two cannot collide.
        const QJsonObject row{{"id", lower(QUuid::createUuid())}, {"project_id", lower(m_project->remoteId())},
                              {"version", 9}, {"title", QStringLiteral("半途")}, {"ready", false}};
        QCOMPARE(rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/project_reviews")), serviceKey().toUtf8(),
                            QJsonDocument(row).toJson(QJsonDocument::Compact))
                     .status,
                 201);
    }
    // Qt Test calls this after each slot and each data row, also when a check failed early. A slot
    // may therefore switch to English or dark and return without restoring, and the next one still
    // finds the Simplified Chinese texts it compares with.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void cardsFollowTheirState()
    {
        std::unique_ptr<ClientReviewSheet> sheet(openSheet());
        sheet->show();
        QTRY_COMPARE(sheet->cards().size(), 4);
        // An enabled publish button shows that the sheet has settled, so the button states read
        // below are final ones and not those of a sheet still at work.
        QTRY_VERIFY(sheet->publishButton()->isEnabled());
        // The buttons that must be usable on a card. Delete is not among them because it is
        // expected on each card, whatever its state.
        struct Expect
        {
            bool share, feedback, toggle, cont;
        };
        // Keyed by title so that the order of the list does not matter. Switched off loses only
        // sharing, since the toggle can bring the link back; expired loses the toggle too but
        // keeps its feedback; unfinished offers nothing of these but going on with the publish.
        const QHash<QString, Expect> expected{{QStringLiteral("调整开场"), {true, true, true, false}},
                                              {QStringLiteral("第二版"), {false, true, true, false}},
                                              {QStringLiteral("旧版"), {false, true, false, false}},
                                              {QStringLiteral("半途"), {false, false, false, true}}};
        const auto versions = sheet->controller()->versions();
        // Cards and versions are paired by index, so the sheet must lay out its cards in the order
        // of the controller's list.
        for (int i = 0; i < versions.size(); ++i) {
            QWidget *card = sheet->cards().at(i);
            // A title that is not in the table gives an Expect with all four false. Renaming a
            // version in initTestCase without changing the table therefore shows up as wrong
            // buttons, not as a missing entry.
            const Expect e = expected.value(versions.at(i).title);
            // Missing, hidden and disabled all count as not usable. Visibility is asked relative
            // to the card, so the answer does not depend on whether the card's own parents are
            // showing.
            auto enabled = [card](const char *name) {
                QAbstractButton *b = ClientReviewSheet::cardButton(card, QString::fromLatin1(name));
                return b && b->isVisibleTo(card) && b->isEnabled();
            };
            QCOMPARE(enabled("shareLink"), e.share);
            QCOMPARE(enabled("openFeedback"), e.feedback);
            QCOMPARE(enabled("toggleLink"), e.toggle);
            QCOMPARE(enabled("continuePublish"), e.cont);
            QVERIFY(enabled("deleteVersion"));
        }
        // A title of 101 characters holds the publish button back.
        sheet->controller()->setTitle(QString(101, QChar(u'长')));
        QTRY_VERIFY(!sheet->publishButton()->isEnabled());
        // Exactly 100 is still accepted, so together with the 101 above the limit is pinned from
        // both sides.
        sheet->controller()->setTitle(QString(100, QChar(u'长')));
        QTRY_VERIFY(sheet->publishButton()->isEnabled());
    }

    // Another manager switched a version's link off, or deleted the
    // version, after this sheet listed it: copying the link from its card
    // says that the copy will not open, and the list shows it as it is.
    void copiedLinkThatNoLongerOpensIsSaidSo_data()
    {
        QTest::addColumn<QString>("change");
        // The empty value is the control case: nobody changes the version, and the sheet must copy
        // the link without any message.
        QTest::newRow("still on") << QString();
        QTest::newRow("switched off") << QStringLiteral("off");
        QTest::newRow("deleted") << QStringLiteral("deleted");
    }
    void copiedLinkThatNoLongerOpensIsSaidSo()
    {
        QFETCH(QString, change);
        // A project of its own, since the deleted case removes a version and the shared project
        // must keep its four.
        model::Project *project = publishedProject(m_owner, m_store->get(), 1, QStringLiteral("复制链接"));
        QStringList copied;
        review::ClientReviewSheetOptions options;
        options.services.reviews = std::make_shared<ClientReviewSync>(m_owner.client);
        options.services.pushPending = [](store::Store *, model::Project *) -> QCoro::Task<> { co_return; };
        // Takes the place of the real copying and records each link. The list is captured by
        // reference, so it is declared before the sheet and outlives it.
        options.copyLink = [&copied](const QString &link) { copied.append(link); };
        ClientReviewSheet sheet(project, options);
        QTRY_VERIFY(!sheet.controller()->isLoading());
        await(sheet.controller()->publish(std::nullopt));
        sheet.show();
        QTRY_COMPARE(sheet.cards().size(), 1);
        // A copy, because the click below makes the sheet read its list again, and in the deleted
        // case the entry is then gone while its link is still needed for the comparison.
        const ClientReviewSync::Version version = sheet.controller()->versions().at(0);
        QAbstractButton *share = ClientReviewSheet::cardButton(sheet.cards().at(0), QStringLiteral("shareLink"));
        QTRY_VERIFY(share && share->isEnabled());

        // The other manager, elsewhere.
        ClientReviewSync other(m_owner.client);
        // This second sync changes the backend behind the sheet's back. The sheet's controller is
        // not told, so its card still offers the link as working when the click comes.
        if (change == QLatin1String("off"))
            await(other.setEnabled(version.id, false));
        else if (change == QLatin1String("deleted"))
            await(other.deleteReview(project->remoteId(), version.id));

        // Set up after the publish and just before the click, so that any signal it counts comes
        // from the reading that the copy starts, not from earlier work.
        QSignalSpy changed(sheet.controller(), &review::ClientReviewSheetController::changed);
        share->click();
        ui::ContextMenuPanel *panel = nullptr;
        // The menu may open a moment later, so the condition is tried repeatedly; panel is
        // assigned within it and is set only once the open menu holds a panel.
        QTRY_VERIFY(sheet.shareMenu()->root() && sheet.shareMenu()->root()->isOpen()
                    && (panel = qobject_cast<ui::ContextMenuPanel *>(sheet.shareMenu()->root()->content())));
        QCOMPARE(panel->entries().at(0).title, QStringLiteral("复制链接"));
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rowRect(0).center().toPoint());
        // The link is copied in all three cases, also when it no longer opens. The warning checked
        // below comes in addition to the copy and does not replace it.
        QTRY_COMPARE(copied, QStringList{version.reviewLink()});
        const QString said = QStringLiteral("审阅链接已关闭或失效，复制的链接无法打开");
        if (change.isEmpty()) {
            // Read again (the list's answer is told), and still the same:
            // nothing to say.
            QTRY_VERIFY(!changed.isEmpty());
            QVERIFY(sheet.errorText().isEmpty());
            return;
        }
        QTRY_COMPARE(sheet.errorText(), said);
        if (change == QLatin1String("off")) {
            // The controller's list is waited for first. The card is then fetched anew and not
            // through the earlier share pointer, which may belong to a card that has been
            // replaced.
            QTRY_VERIFY(!sheet.controller()->versions().at(0).enabled);
            QVERIFY(!ClientReviewSheet::cardButton(sheet.cards().at(0), QStringLiteral("shareLink"))->isEnabled());
        } else {
            // The deleted version was the project's only one, so the right list is an empty one.
            QTRY_VERIFY(sheet.cards().isEmpty());
        }
    }

    // A version titled like a file name (one long word) keeps its card, and
    // the card's buttons, inside the sheet; the title wraps within it.
    void longTitleWrapsWithinItsCard()
    {
        model::Project *project = publishedProject(m_owner, m_store->get(), 1, QStringLiteral("长标题"));
        std::unique_ptr<ClientReviewSheet> sheet(openSheetOf(project));
        QTRY_VERIFY(!sheet->controller()->isLoading());
        // 74 characters, well below the limit of 100, so the publish is accepted; with underscores
        // and no spaces, wrapping at spaces alone would not break it.
        const QString title = QStringLiteral("Final_cut_v3_new_opening_and_closing_shots_for_the_client_review_round_two");
        sheet->controller()->setTitle(title);
        await(sheet->controller()->publish(std::nullopt));
        sheet->show();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        QTRY_COMPARE(sheet->cards().size(), 1);
        QWidget *card = sheet->cards().at(0);
        QWidget *headline = card->findChild<QWidget *>(QStringLiteral("versionHeadline"));
        QVERIFY(headline);
        // Right margin of the sheet's column: 24.
        const int right = sheet->width() - 24;
        // Each widget's right edge is mapped into the sheet's coordinates, because the widgets sit
        // at different depths. It is tried repeatedly, as the layout may need a few passes to
        // settle after the window shows.
        for (QWidget *w : {card, headline, static_cast<QWidget *>(ClientReviewSheet::cardButton(card, QStringLiteral("deleteVersion")))})
            QTRY_VERIFY2(w && w->mapTo(sheet.get(), QPoint(w->width(), 0)).x() <= right,
                         qPrintable(w->objectName() + QStringLiteral(" ends at ")
                                    + QString::number(w->mapTo(sheet.get(), QPoint(w->width(), 0)).x())));
        auto *shown = qobject_cast<review::WrappedText *>(headline);
        QVERIFY(shown);
        // The first publish in a new project gets number 1, and the number is part of the same
        // wrapped text, so it takes up room on the first line.
        QCOMPARE(shown->text(), QStringLiteral("V1 ") + title);
        // idealWidth is the width the laid-out text really uses. If a line could not be broken, it
        // would be larger than the viewport and the end of the title would be cut off.
        QVERIFY(shown->document()->idealWidth() <= shown->viewport()->width());
        // The document's height is a fraction and the widget's a whole number, so it is rounded
        // up: text 40.2 high needs a widget of at least 41, and 40 would cut its last line.
        QVERIFY(std::ceil(shown->document()->size().height()) <= shown->height());
    }

    // Takes the sheet from the factory instead of openSheet, so the options are the application's
    // own. Only the type, the project and the size are checked, none of which has to wait for the
    // list.
    void factoryMakesTheSheet()
    {
        std::unique_ptr<QWidget> w(review::makeClientReviewSheet(m_project));
        auto *sheet = qobject_cast<ClientReviewSheet *>(w.get());
        QVERIFY(sheet);
        QCOMPARE(sheet->controller()->project(), m_project);
        QCOMPARE(sheet->sizeHint(), QSize(580, 700));
    }

    void feedbackShowsPeoplesTextsAsTheyAre()
    {
        review::ClientReviewFeedbackSheet sheet(detail());
        sheet.resize(560, 680);
        sheet.show();
        QCOMPARE(sheet.titleText(), QStringLiteral("V3 · 审阅反馈"));
        QCOMPARE(sheet.rows().size(), 3);
        // Only labels that show a '<' matter. Under Qt's default automatic format such a text
        // could be taken for rich text, and a client's markup would be rendered instead of shown.
        for (QLabel *l : sheet.findChildren<QLabel *>())
            if (l->text().contains(QLatin1Char('<')))
                QCOMPARE(l->textFormat(), Qt::PlainText);
        auto *header = sheet.rows().at(0)->findChild<review::WrappedText *>(QStringLiteral("feedbackHeader"));
        QVERIFY(header);
        // The tags must come back as typed, followed by the label of the shot, looked up through
        // the item's shot id.
        QCOMPARE(header->text(), QStringLiteral("<b>王</b> · 镜头 12A"));
        // An approval has no field and no button.
        QVERIFY(!sheet.rows().at(2)->findChild<QWidget *>(QStringLiteral("feedbackAction")));
    }

    // A client who pastes a link, or gives a name without spaces, sees it
    // whole: the text wraps inside the word within the sheet, and the row
    // with its reply field stays inside the sheet.
    void longWordsWrapWithinTheSheet_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("body");
        // A run of 180 letters without a break is far wider than the sheet. The "/end" after it
        // would be the first thing lost if the text were cut instead of wrapped.
        const QString link = QStringLiteral("https://example.com/board/") + QString(180, u'a') + QStringLiteral("/end");
        QTest::newRow("link in the text") << QStringLiteral("王") << (QStringLiteral("参考：") + link);
        // Here the long word is in the name, so it is the header and not the body that has to
        // wrap.
        QTest::newRow("long name") << QString(60, u'W') << QStringLiteral("开场再亮一点");
    }
    void longWordsWrapWithinTheSheet()
    {
        QFETCH(QString, author);
        QFETCH(QString, body);
        // Only the first item is changed. It has a shot and is unanswered, so its row shows all
        // the parts checked below: header, body and reply field.
        ClientReviewSync::Detail d = detail();
        d.feedback.first().authorName = author;
        d.feedback.first().body = body;
        review::ClientReviewFeedbackSheet sheet(d);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QWidget *row = sheet.rows().at(0);
        QWidget *shown = row->findChild<QWidget *>(QStringLiteral("feedbackBody"));
        QWidget *header = row->findChild<QWidget *>(QStringLiteral("feedbackHeader"));
        QWidget *reply = row->findChild<QWidget *>(QStringLiteral("feedbackReply"));
        QVERIFY(shown && header && reply);
        // Right margin of the sheet's column: 24.
        const int right = sheet.width() - 24;
        for (QWidget *w : {row, shown, header, reply})
            QTRY_VERIFY2(w->mapTo(&sheet, QPoint(w->width(), 0)).x() <= right,
                         qPrintable(w->objectName() + QStringLiteral(" ends at ")
                                    + QString::number(w->mapTo(&sheet, QPoint(w->width(), 0)).x())));
        // Shown whole: every line is laid out within the text's width, and
        // all of them within its height.
        const std::pair<QWidget *, QString> texts[] = {{shown, body}, {header, author + QStringLiteral(" · 镜头 12A")}};
        // text() compares the content and the two size checks below the layout. Both are needed,
        // since a widget can hold the whole text and still show only part of it.
        for (const auto &[w, expected] : texts) {
            auto *t = qobject_cast<review::WrappedText *>(w);
            QVERIFY(t);
            QCOMPARE(t->text(), expected);
            QVERIFY(t->document()->idealWidth() <= t->viewport()->width());
            QVERIFY(std::ceil(t->document()->size().height()) <= t->height());
        }
        // The row's name becomes part of the file name, with spaces turned into dashes: "link in
        // the text" gives feedback-long-words-link-in-the-text.png.
        save(&sheet, QStringLiteral("feedback-long-words-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // A language chosen while the sheet is open reaches its texts.
    void feedbackFollowsTheLanguage()
    {
        review::ClientReviewFeedbackSheet sheet(detail());
        sheet.resize(560, 680);
        sheet.show();
        QCOMPARE(sheet.titleText(), QStringLiteral("V3 · 审阅反馈"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(sheet.titleText(), QStringLiteral("V3 · Review feedback"));
        // Fetched after the switch, so this check holds whether the sheet rewords its rows or
        // builds new ones.
        QWidget *row = sheet.rows().at(0);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("feedbackState"))->text(), QStringLiteral("Open"));
        QCOMPARE(row->findChild<ui::ScrollingTextEditor *>(QStringLiteral("feedbackReply"))->editor()->placeholder(),
                 QStringLiteral("Handling note (visible to the client)"));
    }

    // Failures shown in the feedback sheet (the refresh, an item's answer)
    // and in the review sheet (its list) read in a language chosen
    // afterwards.
    void feedbackFailuresFollowTheLanguage()
    {
        // Requests to this port fail, which yields the failures without a backend's help. The
        // client is declared before the two sheets because their syncs keep a pointer to it.
        backend::client::BackendClient offline(
            backend::client::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
        // The detail is handed in ready-made, so the sheet has its rows although nothing can be
        // read from the client.
        review::ClientReviewFeedbackSheet sheet(detail(), std::make_shared<ClientReviewSync>(&offline));
        sheet.resize(560, 680);
        sheet.show();
        review::ClientReviewSheetOptions options;
        options.services.reviews = std::make_shared<ClientReviewSync>(&offline);
        options.services.pushPending = [](store::Store *, model::Project *) -> QCoro::Task<> { co_return; };
        ClientReviewSheet reviewSheet(m_project, options);
        reviewSheet.resize(ClientReviewSheet::sheetWidth, ClientReviewSheet::sheetHeight);
        reviewSheet.show();
        // The end of loading means here that the first read has failed and its message is in
        // place.
        QTRY_VERIFY(!reviewSheet.controller()->isLoading());
        const ClientReviewSync::Feedback item = sheet.controller()->detail().feedback.at(0);
        sheet.controller()->setReply(item.id, QStringLiteral("已调亮"));
        // Two separate failures are produced: the item's answer puts its message into the row, and
        // the reload after it puts one into the sheet. Neither may wipe out the other.
        await(sheet.controller()->submit(item.id));
        await(sheet.controller()->reload());
        auto *rowError = sheet.rows().at(0)->findChild<QLabel *>(QStringLiteral("feedbackError"));
        QVERIFY(rowError);
        const QString before = rowError->text();
        const QString sheetBefore = sheet.errorText();
        // The common range of Chinese characters. Looking for any of them tells the two languages
        // apart without tying the test to the exact wording of each failure.
        const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        QVERIFY2(before.contains(han), qPrintable(before));
        QVERIFY2(sheetBefore.contains(han), qPrintable(sheetBefore));
        QVERIFY2(reviewSheet.errorText().contains(han), qPrintable(reviewSheet.errorText()));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The label found before the switch is read again, so the row has to be reworded in place;
        // were it rebuilt, this pointer would be dangling. Not being empty is checked as well,
        // because a message that was just cleared would also hold no Chinese.
        QTRY_VERIFY2(!rowError->text().isEmpty() && !rowError->text().contains(han), qPrintable(rowError->text()));
        QVERIFY2(!sheet.errorText().isEmpty() && !sheet.errorText().contains(han), qPrintable(sheet.errorText()));
        QVERIFY2(!reviewSheet.errorText().isEmpty() && !reviewSheet.errorText().contains(han),
                 qPrintable(reviewSheet.errorText()));
    }

    // The feedback form follows a language chosen while it shows: its
    // labels, the field's placeholder, the categories and a failure
    // already shown; what was typed and the category sent stay.
    void feedbackFormFollowsTheLanguage()
    {
        // Nothing listens there: the submission fails.
        backend::client::BackendClient offline(
            backend::client::BackendConfig{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
        review::FeedbackComposerController::Services services;
        services.client = &offline;
        review::FeedbackComposerView view(services);
        view.resize(620, 640);
        view.show();
        // Both fields are filled, so that the submission gets as far as the request and fails
        // there, not over a missing text.
        view.controller()->setTitle(QStringLiteral("导出卡住"));
        view.controller()->setDetails(QStringLiteral("点导出后没有反应"));
        await(view.controller()->submit());
        QCOMPARE(view.errorText(), QStringLiteral("暂时未能确认提交，请重试。你的内容仍保留在这里。"));
        // Collects the titles anew on each call, in the order in which findChildren meets the
        // rows, which is therefore part of what is compared.
        auto rowTitles = [&view] {
            QStringList out;
            for (const ui::SettingsRow *r : view.findChildren<ui::SettingsRow *>())
                out.append(r->title());
            return out;
        };
        QCOMPARE(rowTitles(), (QStringList{"反馈类型", "标题"}));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(view.errorText(),
                     QStringLiteral("We couldn't confirm your submission. Please try again; what you wrote is still here."));
        QCOMPARE(rowTitles(), (QStringList{"Type", "Title"}));
        QCOMPARE(view.titleField()->placeholderText(), QStringLiteral("Describe it in one sentence"));
        QCOMPARE(view.categoryControl()->accessibleDescription(), QStringLiteral("Problem report"));
        QCOMPARE(view.detailsEditor()->accessibleName(), QStringLiteral("Details"));
        QCOMPARE(view.controller()->title(), QStringLiteral("导出卡住"));
        // The category is sent under its Chinese name whatever the language of the form. Only the
        // shown name is translated, so "Problem report" above and this value belong to the same
        // choice.
        QCOMPARE(view.controller()->params().value("p_category").toString(), QStringLiteral("问题反馈"));
    }

    // The review sheet's own texts and its confirmations follow a language
    // chosen while it is open.
    void reviewSheetFollowsTheLanguage()
    {
        QWidget root;
        const auto [presenter, sheet] = presentSheet(root);
        QTRY_VERIFY(!sheet->controller()->isLoading());
        auto *header = sheet->findChild<ui::SheetHeader *>();
        QVERIFY(header);
        QCOMPARE(header->titleLabel()->text(), QStringLiteral("客户审阅"));
        QCOMPARE(sheet->refreshButton()->text(), QStringLiteral("刷新"));

        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(header->titleLabel()->text(), QStringLiteral("Client review"));
        QCOMPARE(sheet->refreshButton()->text(), QStringLiteral("Refresh"));
        // All label texts are gathered because the section's heading is only one label among many,
        // and it is looked for by its text.
        QList<QString> labels;
        for (const QLabel *l : sheet->findChildren<QLabel *>())
            labels.append(l->text());
        QVERIFY(labels.contains(QStringLiteral("Review versions")));

        // The confirmation is opened directly, without the publish button. It comes up as a second
        // entry over the sheet, so the stack grows to 2 and its last entry is the card.
        sheet->publishConfirmation()->setPresented(true);
        QTRY_COMPARE(presenter->stack().size(), 2);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Publish"));
        // The first button cancels and the last one confirms. Cancelling matters here: a real
        // publish would add a fifth version to the shared project and break the slots that count
        // four.
        card->buttons().first()->click();
        QTRY_COMPARE(presenter->stack().size(), 1);
    }

    // The publish and delete questions are worded anew when the language
    // changes while they show (title, message, buttons).
    void confirmationsFollowTheLanguage()
    {
        QWidget root;
        const auto [presenter, sheet] = presentSheet(root);
        QTRY_VERIFY(!sheet->controller()->isLoading());
        // The delete question below needs a version from the list, and an end of loading alone
        // would not prove that one arrived.
        QTRY_VERIFY(!sheet->controller()->versions().isEmpty());

        sheet->publishConfirmation()->setPresented(true);
        QTRY_COMPARE(presenter->stack().size(), 2);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("发布此版本？"));
        // Switched while the card is showing. The same card pointer is read afterwards, so the
        // question must be reworded in place and not closed and opened again.
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Publish this version?"));
        QVERIFY2(card->message().startsWith(QStringLiteral("This shares a snapshot")), qPrintable(card->message()));
        QCOMPARE(card->buttons().size(), 2);
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("Cancel"));
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Publish"));
        card->buttons().first()->click();
        QTRY_COMPARE(presenter->stack().size(), 1);

        // Back to Simplified by hand, since cleanup runs only after the slot and the delete
        // question has to start out in Chinese as well.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        const ClientReviewSync::Version version = sheet->controller()->versions().first();
        const qsizetype versions = sheet->controller()->versions().size();
        // Only asks: nothing is deleted until the card's last button is pressed. The count taken
        // above is compared at the end to show that cancelling left the list alone.
        sheet->requestDelete(version);
        QTRY_COMPARE(presenter->stack().size(), 2);
        card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("删除审阅版本？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Delete review version?"));
        QVERIFY2(card->message().startsWith(QStringLiteral("This permanently deletes")), qPrintable(card->message()));
        QCOMPARE(card->buttons().size(), 2);
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("Cancel"));
        // The button names the version's own number, not its place in the list: for version 3 it
        // reads "Delete V3".
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Delete V%1").arg(version.version));
        card->buttons().first()->click();
        QTRY_COMPARE(presenter->stack().size(), 1);
        QCOMPARE(sheet->controller()->versions().size(), versions);
    }

    // While a publish runs, the sheet cannot be dismissed: Escape pressed
    // after the confirmation closed (the keyboard focus is then on the
    // sheet's backdrop, every control being disabled) leaves it open.
    void busySheetRefusesEscape()
    {
        TestStore store;
        model::Project *project = publishedProject(m_owner, store.get(), 0, QStringLiteral("审阅进行中"));
        QVERIFY(project);
        QTimer gate; // the push of pending changes waits for it
        gate.setSingleShot(true);
        review::ClientReviewSheetOptions options;
        options.services.reviews = std::make_shared<ClientReviewSync>(m_owner.client);
        // The publish hangs in here until the timer fires, and the timer is not started before
        // gate.start below. That keeps the controller busy for as long as the checks need, without
        // depending on the speed of the backend. The timer is captured by reference and must
        // outlive the publish.
        options.services.pushPending = [&gate](store::Store *, model::Project *) -> QCoro::Task<> {
            co_await qCoro(&gate, &QTimer::timeout);
        };
        QWidget root;
        root.resize(800, 900);
        auto *presenter = new ui::SheetPresenter(&root);
        // Takes a function that makes the sheet instead of a finished one, so that presenting and
        // dismissing go through the same path as in a window of the application.
        ui::Sheet presenting(&root, [project, options] { return new ClientReviewSheet(project, options); });
        root.show();
        root.activateWindow();
        // Without an active window Qt reports no focus widget, and the Escape key below would have
        // nowhere to go.
        QVERIFY(QTest::qWaitForWindowActive(&root));
        presenting.setPresented(true);
        QTRY_COMPARE(presenter->stack().size(), 1);
        // A QPointer turns null when the sheet is deleted, so the later checks can tell a sheet
        // that is still there from one that was dismissed.
        QPointer<ClientReviewSheet> sheet = qobject_cast<ClientReviewSheet *>(presenter->stack().first().content.data());
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->publishButton()->isEnabled());

        sheet->publishButton()->click();
        QTRY_COMPARE(presenter->stack().size(), 2);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        card->buttons().last()->click(); // "发布"
        QTRY_COMPARE(presenter->stack().size(), 1);
        // The confirmation has closed and the publish has reached the gate, which is the state in
        // which Escape has to be refused.
        QVERIFY(sheet->controller()->isBusy());
        QVERIFY(!sheet->doneButton()->isEnabled());

        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Escape);
        // Lets a dismissal that was only queued by the key take place, so that the checks below
        // would notice it.
        QCoreApplication::processEvents();
        QVERIFY(presenting.isPresented());
        QCOMPARE(presenter->stack().size(), 1);
        QVERIFY(sheet);

        // Once the publish is over, Escape closes it.
        gate.start(0);
        // The zero timeout fires on the next turn of the event loop and lets the publish go on.
        // The pointer is tested first, because the condition is evaluated many times and the sheet
        // might be gone by then.
        QTRY_VERIFY(sheet && !sheet->controller()->isBusy());
        QVERIFY2(!sheet->controller()->error(), qPrintable(sheet->controller()->error().value_or(QString())));
        // Controls become usable again after the publish and the focus may have moved or be
        // nowhere, so the key goes to the window itself if no widget has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &root, Qt::Key_Escape);
        QTRY_VERIFY(!presenting.isPresented());
    }

    // The feedback form's limits show at once while the user types or
    // pastes into a field: the field holds what will be sent.
    void feedbackFormCutsWhileEditing_data()
    {
        QTest::addColumn<bool>("details");
        QTest::addColumn<int>("limit");
        // The limits come from the controller's constants, so the test follows when they change.
        // They are cast because the column is declared as int and QFETCH needs exactly that type.
        QTest::newRow("title") << false << int(review::FeedbackComposerController::maxTitleLength);
        QTest::newRow("details") << true << int(review::FeedbackComposerController::maxDetailsLength);
    }

    void feedbackFormCutsWhileEditing()
    {
        QFETCH(bool, details);
        QFETCH(int, limit);
        review::FeedbackComposerView view;
        view.resize(620, 640);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QWidget *field = details ? static_cast<QWidget *>(view.detailsEditor()) : view.titleField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // shown reads the field and kept reads the controller. The point of the test is that the
        // two agree after each step, not only when the form is sent.
        auto shown = [&view, details] {
            return details ? view.detailsEditor()->toPlainText() : view.titleField()->text();
        };
        auto kept = [&view, details] { return details ? view.controller()->details() : view.controller()->title(); };

        // A paste beyond the limit: the first characters stay, in the field too.
        const QString pasted = QStringLiteral("开") + QString(limit, QLatin1Char('x'));
        if (details)
            view.detailsEditor()->insertPlainText(pasted);
        else
            view.titleField()->insert(pasted);
        QTRY_COMPARE(shown().size(), limit);
        QCOMPARE(shown(), pasted.left(limit));
        QCOMPARE(kept(), shown());
        // Cutting the text must not cost the field its focus, or the keys sent next would not
        // reach it as they do for a user.
        QVERIFY(field->hasFocus());

        // Typing on at the limit adds nothing.
        QTest::keyClicks(field, QStringLiteral("yz"));
        QCoreApplication::processEvents();
        QTRY_COMPARE(shown(), pasted.left(limit));
        QCOMPARE(kept(), shown());

        // Undo never brings back what lay beyond the limit; in the
        // description it takes back the typing and the paste.
        for (int i = 0; i < 3; ++i) {
            // Sends the platform's own undo shortcut. After each of the three steps field and
            // controller must agree, even when there is nothing left to undo.
            QTest::keySequence(field, QKeySequence::Undo);
            QCoreApplication::processEvents();
            QCOMPARE(kept(), shown());
        }
        // Only the description is required to end up empty; for the title the loop asks no more
        // than that the field and the controller stay equal.
        if (details)
            QCOMPARE(shown(), QString());
    }

    void look_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        // Three languages by two appearances make six rows. The language travels as an int, as
        // declared for the column, and is cast back in look.
        for (int lang : {int(AppLanguage::Simplified), int(AppLanguage::Traditional), int(AppLanguage::English)})
            for (const char *look : {"light", "dark"})
                QTest::addRow("%d-%s", lang, look) << lang << QString::fromLatin1(look);
    }

    void look()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        // Both settings are made before any widget is built, so the views are constructed in that
        // language and appearance and not switched to them.
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        const QString tag = QStringLiteral("%1_%2").arg(language).arg(appearance);

        std::unique_ptr<ClientReviewSheet> sheet(openSheet());
        sheet->show();
        QTRY_COMPARE(sheet->cards().size(), 4);
        QCoreApplication::processEvents();
        const QImage image = sheet->grab().toImage();
        // A pixel near the lower left corner, away from the cards and controls, has to show the
        // theme's card colour. This proves in light and in dark that the sheet paints its own
        // background; rgb() leaves transparency out of the comparison.
        QCOMPARE(image.pixelColor(3, image.height() - 3).rgb(), ui::Theme::card().rgb());
        save(sheet.get(), QStringLiteral("review_sheet_") + tag);

        review::ClientReviewFeedbackSheet feedback(detail());
        feedback.resize(560, 680);
        feedback.show();
        save(&feedback, QStringLiteral("review_feedback_") + tag);

        review::FeedbackComposerServices services;
        // The form builds "Mac 1.4 (27)" from these two values, the version and the build in
        // brackets. The same piece is looked for in all three languages, so a translation may
        // reword the text around it but not this part.
        services.info.values = {{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}};
        review::FeedbackComposerView form(services);
        form.resize(700, 560);
        form.show();
        QVERIFY(form.privacyText().contains(QStringLiteral("Mac 1.4 (27)")));
        save(&form, QStringLiteral("review_composer_") + tag);
    }
};

// Supplies main with the application object that widgets need. The moc file has to be included
// below it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestReviewViews)
#include "tst_reviewviews.moc"
