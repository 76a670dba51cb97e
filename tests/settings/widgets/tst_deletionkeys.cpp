// The account-deletion confirmation in the settings panel, answered with the
// keyboard as a user would: Escape cancels without a request, Return and the
// keypad's Enter delete the account against the local backend, close the
// settings and end the session. The keys go to whatever widget has the focus
// at that moment, after a real click on "注销账号", also while the
// application has not (yet) marked the window active: the window system can
// give a window the keyboard before or without that (seen under a window
// manager when the window was mapped late), and Return then did nothing.
// KORVANA_TEST_NEEDS_BACKEND

#include "settings/widgets/AccountCardViews.h"
#include "settings/widgets/SettingsView.h"

#include "backend/AuthService.h"
#include "support/BackendTestUtil.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

using namespace backendtest;
using namespace settings;

class TestDeletionKeys : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
        QStandardPaths::setTestModeEnabled(true);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("focusInField"); // a password field had the focus before the click
        QTest::addColumn<bool>("notMarkedActive");
        QTest::addColumn<bool>("deletes");
        const Qt::KeyboardModifiers none;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << none << false << false << false;
        QTest::newRow("Escape from a password field") << int(Qt::Key_Escape) << none << true << false << false;
        QTest::newRow("Return deletes") << int(Qt::Key_Return) << none << false << false << true;
        QTest::newRow("Return after typing in a password field") << int(Qt::Key_Return) << none << true << false << true;
        QTest::newRow("keypad Enter deletes") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false
                                              << false << true;
        QTest::newRow("Return, window not marked active") << int(Qt::Key_Return) << none << false << true << true;
        QTest::newRow("Escape, window not marked active") << int(Qt::Key_Escape) << none << false << true << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, focusInField);
        QFETCH(bool, notMarkedActive);
        QFETCH(bool, deletes);

        std::unique_ptr<BackendClient> client(makeClient());
        const BackendSession session = createUser(client.get(), uniqueEmail("settings-keys"), QStringLiteral("secret-123"));
        backend::AuthService auth(client.get());
        QTRY_VERIFY(auth.isSignedIn());

        // The window's sheet presenter over its root, the settings panel in it.
        QWidget root;
        new ui::SheetPresenter(&root);
        int closed = 0;
        auto *view = new SettingsView(QStringLiteral("导演"), {}, SettingsSection::Security, [&] { ++closed; }, {}, &root);
        view->setAuthService(&auth);
        root.resize(1100, 760);
        view->setGeometry(28, 40, 1040, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowActive(&root));

        auto *card = view->currentPage()->findChild<DeleteAccountCard *>();
        QVERIFY(card);
        if (focusInField) {
            auto *field = view->currentPage()->findChild<QLineEdit *>();
            QVERIFY(field);
            field->setFocus();
            QTest::keyClicks(field, QStringLiteral("abc"));
        }
        QTest::mouseClick(card->deleteButton(), Qt::LeftButton);
        QVERIFY(card->confirmation()->isPresented());
        ui::AlertCard *alert = nullptr;
        QTRY_VERIFY((alert = root.findChild<ui::AlertCard *>()) && alert->isVisible());

        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->window(), &root);
        if (notMarkedActive)
            QApplication::setActiveWindow(nullptr); // the keys still arrive here
        QTest::keyClick(focus, Qt::Key(key), modifiers);
        QTRY_VERIFY(!card->confirmation()->isPresented());
        QTRY_VERIFY(!root.findChild<ui::AlertCard *>() || !root.findChild<ui::AlertCard *>()->isVisible());
        if (deletes) {
            QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 15000);
            QTRY_VERIFY(!auth.isSignedIn());
            QVERIFY(view->toastText().isEmpty());
        } else {
            // Nothing asked of the backend: still signed in, the account still there.
            QCOMPARE(closed, 0);
            QVERIFY(auth.isSignedIn());
            QVERIFY(!card->controller()->isBusy());
            QVERIFY(card->deleteButton()->isEnabled());
            await(client->auth()->refreshSession());
            QCOMPARE(client->auth()->currentSession()->user.id, session.user.id);
        }
    }
};

QTEST_MAIN(TestDeletionKeys)
#include "tst_deletionkeys.moc"
