// The identity sheets reached as a person reaches them: the main window's
// settings layer opens the settings at the profile page, whose "登录方式"
// group opens the e-mail sheet over the whole window; a request that cannot
// reach the server leaves its text under the field and the typed address in
// place, and editing it afterwards keeps the keyboard in the field; "取消"
// closes the sheet and leaves the settings open. The profile page follows
// the account's name and picture as the window learns them.

#include "support/InspectionImage.h"
#include "window/WindowTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "ui/theme/DialogChrome.h"

#include "support/TestSupport.h"

#include "settings/widgets/IdentityViews.h"
#include "settings/widgets/ProfilePage.h"
#include "settings/widgets/SettingsView.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"

#include <QLabel>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

using namespace window;
using namespace windowtest;

class TestSettingsIdentity : public QObject
{
    Q_OBJECT

    // The window shown, its settings open at the profile page.
    static void openProfile(RootView &view, settings::SettingsView *&panel, settings::ProfilePage *&page)
    {
        view.resize(1200, 760);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.controller()->openSettings(settings::SettingsSection::Profile);
        QTRY_VERIFY(view.settingsLayer()->view());
        panel = view.settingsLayer()->view();
        QTRY_VERIFY(panel->currentPage() && panel->currentPage()->findChild<settings::ProfilePage *>());
        page = panel->currentPage()->findChild<settings::ProfilePage *>();
    }
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void emailSheetOverTheWindow()
    {
        Harness h(true, QStringLiteral("alice@example.com"));
        RootView view(h.services());
        settings::SettingsView *panel = nullptr;
        settings::ProfilePage *page = nullptr;
        openProfile(view, panel, page);
        if (QTest::currentTestFailed())
            return;
        settings::SignInMethodsGroup *group = page->signInMethods();
        QVERIFY(group);
        QCOMPARE(group->emailValue(), QStringLiteral("alice@example.com"));
        QCOMPARE(group->emailButton()->text(), QStringLiteral("管理"));
        QVERIFY(group->emailButton()->isEnabled());
        QCOMPARE(group->phoneButton()->text(), QStringLiteral("绑定"));

        group->emailButton()->click();
        ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(panel);
        QVERIFY(presenter);
        QCOMPARE(presenter->window(), &view);
        QCOMPARE(presenter->stack().size(), 1);
        auto *sheet = qobject_cast<settings::EmailIdentitySheet *>(presenter->stack().last().content.data());
        QVERIFY(sheet);
        QVERIFY(sheet->controller()->isChangeMode());
        QCOMPARE(sheet->controller()->currentEmail().value_or(QString()), QStringLiteral("alice@example.com"));
        // The card is centred over the window, above the settings panel.
        QWidget *card = presenter->cardOf(presenter->stack().last().id);
        QVERIFY(card);
        QTRY_VERIFY(card->isVisible());
        const QRect c(card->mapTo(&view, QPoint(0, 0)), card->size());
        QVERIFY(qAbs(c.center().x() - view.width() / 2) <= 1);
        QVERIFY(c.width() >= settings::EmailIdentitySheet::sheetWidth);
        // Over the settings panel, not inside it.
        QVERIFY(card->parentWidget() != panel && !panel->isAncestorOf(card));
        // Once both have faded in: the settings panel under the sheet, and the
        // window's edge dimmed by both backdrops.
        QTRY_VERIFY(!panel->graphicsEffect());
        const int plain = ui::Theme::background().lightness();
        QTRY_VERIFY(view.grab().toImage().pixelColor(view.width() / 2, view.height() - 8).lightness() < plain * 0.7);
        testsupport::saveInspection(view.grab(), QStringLiteral("/identity_window_email_sheet.png"));

        // The server cannot be reached: the text shows under the field, the address stays.
        QTRY_VERIFY(sheet->emailField()->hasFocus());
        QTest::keyClicks(sheet->emailField(), QStringLiteral("alice@studio.example"));
        QVERIFY(sheet->primaryButton()->isEnabled());
        sheet->primaryButton()->click();
        QTRY_VERIFY(sheet->errorLabel()->isVisible());
        QTRY_VERIFY(!h.auth->isWorking());
        QVERIFY(!sheet->errorLabel()->text().isEmpty());
        QCOMPARE(sheet->emailField()->text(), QStringLiteral("alice@studio.example"));
        QVERIFY(!sheet->controller()->isSent());
        QVERIFY(sheet->errorLabel()->geometry().top() > sheet->emailField()->parentWidget()->geometry().bottom());
        // The request took the focus from the field; a click gives it back and
        // typing keeps it there while the text goes.
        QVERIFY(!sheet->emailField()->hasFocus());
        QTest::mouseClick(sheet->emailField(), Qt::LeftButton);
        QTRY_VERIFY(sheet->emailField()->hasFocus());
        QTest::keyClick(sheet->emailField(), Qt::Key_Backspace);
        QTest::keyClicks(sheet->emailField(), QStringLiteral("e"));
        QVERIFY(sheet->emailField()->hasFocus());
        QVERIFY(!sheet->errorLabel()->isVisible());
        QCOMPARE(sheet->emailField()->text(), QStringLiteral("alice@studio.example"));

        sheet->cancelButton()->click();
        QTRY_VERIFY(presenter->stack().isEmpty());
        QVERIFY(view.controller()->showSettings());
        // Closing took the failure text away.
        QTRY_VERIFY(!h.auth->error());
    }

    // The e-mail sheet's header (title and the one line under it) shows
    // whole in every language: the line does not wrap, so a translation
    // wider than the sheet was cut.
    void emailSheetHeaderShowsWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("zh_Hans") << int(foundation::AppLanguage::Simplified);
        QTest::newRow("zh_Hant") << int(foundation::AppLanguage::Traditional);
        QTest::newRow("en") << int(foundation::AppLanguage::English);
    }
    void emailSheetHeaderShowsWhole()
    {
        QFETCH(int, language);
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage(language));
        const auto restore = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        Harness h(true, QStringLiteral("alice@example.com"));
        RootView view(h.services());
        settings::SettingsView *panel = nullptr;
        settings::ProfilePage *page = nullptr;
        openProfile(view, panel, page);
        if (QTest::currentTestFailed())
            return;
        page->signInMethods()->emailButton()->click();
        ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(panel);
        QVERIFY(presenter && presenter->stack().size() == 1);
        QWidget *card = presenter->cardOf(presenter->stack().last().id);
        QTRY_VERIFY(card && card->isVisible());
        auto *header = card->findChild<ui::SheetHeader *>();
        QVERIFY(header);
        const auto labels = header->findChildren<QLabel *>();
        QVERIFY(labels.size() >= 2);
        for (QLabel *label : labels) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->text()));
        }
    }

    // The settings opened before the window had read the profile (or a
    // refresh brought a change made on another device): the profile page
    // shows the account's name and picture as they arrive, unless the user
    // is editing the nickname.
    void profilePageFollowsTheAccount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("untouched") << QString() << QStringLiteral("导演 小王");
        QTest::newRow("being edited") << QStringLiteral("小周") << QStringLiteral("小周");
    }
    void profilePageFollowsTheAccount()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Harness h(true, QStringLiteral("alice@example.com"));
        RootView view(h.services());
        settings::SettingsView *panel = nullptr;
        settings::ProfilePage *page = nullptr;
        openProfile(view, panel, page);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page->nameField()->text(), QStringLiteral("alice"));
        QVERIFY(page->controller()->avatar().isNull());
        if (!typed.isEmpty())
            page->controller()->setName(typed);

        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        view.controller()->setAccountDisplayName(QStringLiteral("导演 小王"));
        view.controller()->setAccountAvatar(picture);
        QCOMPARE(page->nameField()->text(), shown);
        QCOMPARE(page->controller()->name(), shown);
        QCOMPARE(page->controller()->avatar().cacheKey(), picture.cacheKey());
        QVERIFY(page->removeButton()->isVisibleTo(page));
    }
};

QTEST_MAIN(TestSettingsIdentity)
#include "tst_settingsidentity.moc"
