// The settings panel as the main window builds it: the sidebar's groups and
// search, the pages and what they hold (the feedback form anew each time,
// the hidden tags, the account cards), the close button and the notice;
// rendered in light and dark and in the three languages.

#include "support/InspectionImage.h"
#include "settings/widgets/SettingsView.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/TextLimits.h"
#include "review/widgets/FeedbackComposerView.h"
#include "settings/widgets/AboutPage.h"
#include "settings/widgets/AccountCardViews.h"
#include "settings/widgets/LanguageSettingsRow.h"
#include "settings/widgets/ProfilePage.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"
#include "shots/editing/widgets/TagLibrarySection.h"
#include "support/TestSupport.h"
#include "cloudsync/ShotTagLibrary.h"
#include "cloudsync/SyncContext.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/LinkOpening.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Theme.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace settings;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using foundation::L;
using S = SettingsSection;

class TestSettingsView : public QObject
{
    Q_OBJECT

    static void save(QWidget *w, const QString &name)
    {
        QVERIFY(testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // What an input method does: commit the text into the field.
    static void type(QLineEdit *field, const QString &text)
    {
        QInputMethodEvent e;
        e.setCommitString(text);
        QCoreApplication::sendEvent(field, &e);
    }
    static void clear(QLineEdit *field)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void sidebarAndSearch()
    {
        int closed = 0;
        SettingsView view(QStringLiteral("导演"), {}, S::About, [&] { ++closed; }, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.pageTitle(), QStringLiteral("关于"));
        QCOMPARE(view.sidebarTexts(), (QStringList{"账户", "个人资料", "账户与安全", "偏好", "通用", "外观", "标签",
                                                   "支持", "用户反馈", "关于"}));
        // The rows sit in the sidebar, below the search box.
        QWidget *about = view.sidebarRow(S::About);
        QVERIFY(about);
        const QRect r(about->mapTo(&view, QPoint(0, 0)), about->size());
        QVERIFY(r.right() < SettingsView::sidebarWidth);
        QVERIFY(r.top() > 48);

        type(view.searchField(), QStringLiteral("密码"));
        QCOMPARE(view.sidebarTexts(), (QStringList{"账户", "账户与安全"}));
        QCOMPARE(view.section(), S::About); // typing keeps the page
        QTest::keyClick(view.searchField(), Qt::Key_Return);
        QCOMPARE(view.section(), S::Security);
        QCOMPARE(view.pageTitle(), QStringLiteral("账户与安全"));
        clear(view.searchField());
        type(view.searchField(), QStringLiteral("zzz"));
        QCOMPARE(view.sidebarTexts(), QStringList{QStringLiteral("没有匹配的设置")});

        // A click on a row selects its page.
        clear(view.searchField());
        QTest::mouseClick(view.sidebarRow(S::Feedback), Qt::LeftButton);
        QCOMPARE(view.section(), S::Feedback);

        auto *close = view.findChild<QAbstractButton *>(QStringLiteral("settingsClose"));
        QVERIFY(close);
        QCOMPARE(close->geometry().right(), view.width() - 14 - 1);
        QCOMPARE(close->geometry().top(), 14);
        close->click();
        QCOMPARE(closed, 1);
    }

    // A language chosen on the general page shows at once in the panel's
    // own texts: title, sidebar, search placeholder and the close button's tip.
    void languageChosenInThePanel()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::General, {}, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *close = view.findChild<QAbstractButton *>(QStringLiteral("settingsClose"));
        QVERIFY(close);
        QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QVERIFY(L("关闭") != QStringLiteral("关闭")); // translated
        QTRY_COMPARE(view.pageTitle(), L("通用")); // the change reaches the window as a posted event
        QCOMPARE(view.searchField()->placeholderText(), L("搜索"));
        QCOMPARE(close->toolTip(), L("关闭"));
    }

    // A notice given as a wording (as the pages give theirs) is worded anew
    // when the language changes while it shows.
    void toastFollowsTheLanguage()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::General, {}, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.showToast(std::function<QString()>([] { return L("手机号已解除绑定。"); }));
        QCOMPARE(view.toastText(), QStringLiteral("手机号已解除绑定。"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(view.toastText(), QStringLiteral("Phone number unlinked."));
    }

    // The question before the account is deleted is worded anew when the
    // language changes while it shows (title, message, buttons).
    void deleteQuestionFollowsTheLanguage()
    {
        QWidget root;
        auto *presenter = new ui::SheetPresenter(&root);
        auto *view = new SettingsView(QStringLiteral("导演"), {}, S::Security, {}, {}, &root);
        root.resize(1100, 760);
        view->setGeometry(28, 40, 1040, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto *del = view->currentPage()->findChild<DeleteAccountCard *>();
        QVERIFY(del);
        del->controller()->setConfirming(true);
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("确认注销账号？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Delete your account?"));
        QCOMPARE(card->message(),
                 QStringLiteral("This can't be undone. Your account and all data you created will be deleted."));
        QCOMPARE(card->buttons().size(), 2);
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("Cancel"));
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Delete permanently"));
        card->buttons().first()->click();
        QTRY_VERIFY(!del->controller()->isConfirming());
        QTRY_VERIFY(presenter->stack().isEmpty());
    }

    void pagesHoldTheirParts()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::Feedback, {}, {});
        view.resize(1040, 720);
        view.show();
        auto *form = view.currentPage()->findChild<review::FeedbackComposerView *>();
        QVERIFY(form);
        form->controller()->setTitle(QStringLiteral("写了一半"));
        // Another page and back: a new, empty form.
        view.setSection(S::Tags);
        QVERIFY(view.currentPage()->findChild<shots::editing::TagLibrarySection *>());
        view.setSection(S::Feedback);
        auto *again = view.currentPage()->findChild<review::FeedbackComposerView *>();
        QVERIFY(again);
        QVERIFY(again->controller()->title().isEmpty());

        view.setSection(S::Security);
        QVERIFY(view.currentPage()->findChild<ChangePasswordCard *>());
        auto *del = view.currentPage()->findChild<DeleteAccountCard *>();
        QVERIFY(del);
        // "注销账号" only asks.
        del->controller()->setConfirming(true);
        QVERIFY(del->confirmation()->isPresented());

        view.setSection(S::About);
        auto *version = view.currentPage()->findChild<QLabel *>(QStringLiteral("aboutVersion"));
        QVERIFY(version);
        QCOMPARE(version->text(), AboutPage::versionText());
        QVERIFY(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+")).match(version->text()).hasMatch());
        QCOMPARE(view.currentPage()->findChild<QLabel *>(QStringLiteral("aboutName"))->text(), QStringLiteral("Velotide"));
        // Without the application's updater the update controls are off.
        auto *check = view.currentPage()->findChild<QAbstractButton *>(QStringLiteral("checkForUpdates"));
        QVERIFY(check && !check->isEnabled());

        view.setSection(S::General);
        QVERIFY(view.currentPage()->findChild<LanguageSettingsRow *>());

        view.showToast(QStringLiteral("已保存"));
        QCOMPARE(view.toastText(), QStringLiteral("已保存"));
        auto *toast = view.findChild<QLabel *>(QStringLiteral("settingsToast"));
        QCOMPARE(toast->y(), 16);
        QVERIFY(qAbs(toast->geometry().center().x() - view.width() / 2) <= 1);
        const int oneLine = toast->height();
        // A long one wraps within the view and grows downwards.
        view.showToast(QStringLiteral("Couldn't save the profile: the server didn't answer in time. Check the "
                                      "connection and try again in a moment."));
        QVERIFY(toast->x() >= 0 && toast->geometry().right() < view.width() && toast->width() <= 480);
        QVERIFY2(toast->height() > oneLine + 10, qPrintable(QString::number(toast->height())));
    }

    // The nickname being edited belongs to the panel, not to the page:
    // another page and back shows it as it was left.
    void profileEditsOutliveThePage()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::Profile, {}, {});
        view.resize(1040, 720);
        view.show();
        auto *page = view.currentPage()->findChild<ProfilePage *>();
        QVERIFY(page);
        clear(page->nameField());
        type(page->nameField(), QStringLiteral("副导演"));
        QCOMPARE(page->controller()->name(), QStringLiteral("副导演"));
        view.setSection(S::Appearance);
        view.setSection(S::Profile);
        page = view.currentPage()->findChild<ProfilePage *>();
        QVERIFY(page);
        QCOMPARE(page->nameField()->text(), QStringLiteral("副导演"));
        QCOMPARE(page->controller()->initial(), QStringLiteral("副"));
    }

    // A nickname typed or pasted past what the backend stores: the field
    // takes what fits and says why.
    void nicknameKeepsToTheStoredLimit()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::Profile, {}, {});
        view.resize(1040, 720);
        view.show();
        auto *page = view.currentPage()->findChild<ProfilePage *>();
        QVERIFY(page);
        page->nameField()->end(false);
        type(page->nameField(), QString(model::textlimits::name, QChar(0x5BFC)));
        QCOMPARE(page->controller()->name().size(), qsizetype(model::textlimits::name));
        QVERIFY(page->controller()->name().startsWith(QStringLiteral("导演")));
        QVERIFY(ui::shownLengthLimitNotice(page->nameField()));
    }

    // A page's request that ends after the panel has closed leaves the panel
    // that is gone alone.
    void lateOutcomeAfterClosing()
    {
        auto *view = new SettingsView(QStringLiteral("导演"), {}, S::Tags, {}, {});
        view->show();
        auto *tags = view->currentPage()->findChild<shots::editing::TagLibrarySection *>();
        QVERIFY(tags);
        tags->restore(QStringLiteral("夜景"));
        delete view;
        // A later request of the same library ends after the one above.
        QCoro::waitFor(cloudsync::ShotTagLibrary::instance().unhide(QStringLiteral("夜景")));
    }

    // The about page's "信息" links in their order: the product's web site
    // (its host shown in the first row), its privacy
    // and terms pages, and the registration number with the authority's site
    // (the last row of the group), in each language.
    void aboutLinks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("registration");
        QTest::newRow("zh-Hans") << int(AppLanguage::Simplified)
                                 << QStringList{"官网", "隐私政策", "服务条款", "备案号"} << "沪ICP备2026000000号";
        QTest::newRow("zh-Hant") << int(AppLanguage::Traditional)
                                 << QStringList{"官方網站", "隱私權政策", "服務條款", "備案號"} << "滬ICP備2026000000號";
        QTest::newRow("en") << int(AppLanguage::English)
                            << QStringList{"Website", "Privacy Policy", "Terms of Service", "ICP filing"}
                            << "Shanghai ICP Filing No. 2026000000";
    }
    void aboutLinks()
    {
        QFETCH(int, language);
        QFETCH(QStringList, titles);
        QFETCH(QString, registration);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        SettingsView view(QStringLiteral("导演"), {}, S::About, {}, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto rows = view.currentPage()->findChildren<ui::SettingsLinkRow *>();
        QCOMPARE(rows.size(), 4);
        QList<QUrl> opened;
        ui::setLinkOpener([&](const QUrl &u) {
            opened << u;
            return true;
        });
        QStringList shownTitles;
        for (ui::SettingsLinkRow *row : rows) {
            QCOMPARE(row->isLast(), row == rows.last());
            shownTitles << row->findChildren<QLabel *>().first()->text();
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
        }
        ui::setLinkOpener({});
        QCOMPARE(shownTitles, titles);
        const QString site = cloudsync::siteAddress();
        // The site is named after the product people know, not the
        // repository's internal name.
        QCOMPARE(QUrl(site).host(), QStringLiteral("velotide.cn"));
        QCOMPARE(opened, (QList<QUrl>{QUrl(site), QUrl(site + "/privacy"), QUrl(site + "/terms"),
                                      QUrl(QStringLiteral("https://beian.miit.gov.cn/"))}));
        QStringList registrationTexts;
        for (QLabel *l : rows.last()->findChildren<QLabel *>())
            registrationTexts << l->text();
        QVERIFY2(registrationTexts.contains(registration), qPrintable(registrationTexts.join(u'|')));
        QStringList siteTexts;
        for (QLabel *l : rows.first()->findChildren<QLabel *>())
            siteTexts << l->text();
        QVERIFY(siteTexts.contains(QUrl(site).host()));
        // The number is visible on the page, not cut off.
        for (QLabel *l : rows.last()->findChildren<QLabel *>())
            if (l->text() == registration)
                QVERIFY(l->width() >= l->sizeHint().width());
        // The page, taller than the panel in Chinese, scrolls with the thin
        // overlay bar; the toolkit's bar never takes a column of its own.
        auto *detail = view.findChild<QScrollArea *>(QStringLiteral("settingsDetail"));
        QVERIFY(detail && ui::OverlayScrollers::bar(detail, Qt::Vertical));
        QVERIFY(!detail->verticalScrollBar()->isVisible());
        QCOMPARE(detail->viewport()->width(), detail->width());
        save(&view, QStringLiteral("settings_about_links_%1").arg(language));
    }

    // Tab from the search goes straight to the page's controls (no stop on
    // the scroll areas, which show no focus), and the keys work there.
    void keyboardReachesThePage()
    {
        SettingsView view(QStringLiteral("导演"), {}, S::Appearance, {}, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto *shown = view.currentPage()->findChild<ui::SettingsSegmented *>();
        QVERIFY(shown);
        const QImage unfocused = shown->grab().toImage();
        view.searchField()->setFocus();
        QTest::keyClick(view.searchField(), Qt::Key_Tab);
        auto *choice = qobject_cast<ui::SettingsSegmented *>(QApplication::focusWidget());
        QVERIFY(choice);
        QVERIFY(choice->grab().toImage() != unfocused); // its focus ring
        QCOMPARE(ui::Theme::appearanceSetting(), QStringLiteral("light"));
        QTest::keyClick(choice, Qt::Key_Right);
        QCOMPARE(ui::Theme::appearanceSetting(), QStringLiteral("dark"));
        QTest::keyClick(choice, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view.searchField());
    }

    void look_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("section");
        for (int lang : {int(AppLanguage::Simplified), int(AppLanguage::Traditional), int(AppLanguage::English)})
            for (const char *look : {"light", "dark"})
                for (S s : {S::Feedback, S::Security, S::Appearance, S::General, S::Profile, S::About})
                    QTest::addRow("%d-%s-%s", lang, look, qPrintable(settingsSection::rawValue(s)))
                        << lang << QString::fromLatin1(look) << int(s);
    }

    void look()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        QFETCH(int, section);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        SettingsView view(QStringLiteral("导演"), {}, S(section), {}, {});
        view.resize(1040, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grab().toImage();
        // The sidebar and the detail area in the appearance's colours.
        QCOMPARE(image.pixelColor(4, 700).rgb(), ui::Theme::surface().rgb());
        // (left of where a long page shows its scroll bar)
        QCOMPARE(image.pixelColor(1000, 700).rgb(), ui::Theme::card().rgb());
        save(&view, QStringLiteral("settings_%1_%2_%3")
                        .arg(language)
                        .arg(appearance)
                        .arg(settingsSection::rawValue(S(section))));
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
