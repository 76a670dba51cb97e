// The outcome of an account request started in the settings and answered
// after the settings were closed (KORVANA_TEST_NEEDS_BACKEND): a password
// change, an account deletion or a profile change runs on, the user closes
// the panel, and the answer arrives. The window's toast tells it, in the language of the
// moment.

#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "settings/AccountCards.h"
#include "settings/ProfileSettings.h"
#include "settings/widgets/AccountCardViews.h"
#include "settings/widgets/SettingsView.h"
#include "support/InterfaceLanguage.h"
#include "window/widgets/Overlays.h"

using apptest::MainWindowHarness;

namespace {

bool hasHan(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

} // namespace

class TestSettingsOutcomes : public QObject
{
    Q_OBJECT

    std::unique_ptr<synctest::Relay> m_relay;

private slots:
    void initTestCase()
    {
        if (!apptest::prepareWindowTest())
            QSKIP("no backend fixture");
        m_relay = std::make_unique<synctest::Relay>(QUrl(backendtest::api()));
        apptest::sharedApiUrl() = m_relay->url();
    }

    void outcomeAfterTheSettingsClosed_data()
    {
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<QString>("simplified"); // empty: the account service's words
        QTest::addColumn<QString>("english");
        QTest::newRow("password changed") << false << QStringLiteral("密码已更新") << QStringLiteral("Password updated");
        QTest::newRow("deletion failed") << true << QString() << QString();
    }

    void outcomeAfterTheSettingsClosed()
    {
        QFETCH(bool, deletion);
        QFETCH(QString, simplified);
        QFETCH(QString, english);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::RootController *controller = h.controller();
        controller->openSettings(settings::SettingsSection::Security);
        QTRY_VERIFY(h.root()->settingsLayer()->view());
        settings::SettingsView *panel = h.root()->settingsLayer()->view();
        // The page made again with the account service (the first one goes).
        QTRY_COMPARE(panel->findChildren<settings::ChangePasswordCard *>().size(), 1);

        // The request leaves; the panel is closed before its answer is read.
        if (deletion) {
            m_relay->refuse(QStringLiteral("delete_my_account"));
            panel->findChild<settings::DeleteAccountCard *>()->controller()->performDeletion();
        } else {
            settings::ChangePasswordController *card = panel->findChild<settings::ChangePasswordCard *>()->controller();
            card->setCurrent(apptest::kPassword);
            card->setNext(QStringLiteral("changed-pass-2"));
            card->setConfirm(QStringLiteral("changed-pass-2"));
            QVERIFY(card->canSubmit());
            card->submit();
        }
        controller->setShowSettings(false);
        QVERIFY(!controller->transientToast());

        // The window tells the outcome, and words it anew in another language.
        QTRY_VERIFY_WITH_TIMEOUT(controller->transientToast(), 10000);
        const QString shown = *controller->transientToast();
        if (!simplified.isEmpty())
            QCOMPARE(shown, simplified);
        QVERIFY2(hasHan(shown), qPrintable(shown));
        {
            testsupport::InterfaceLanguage language(QStringLiteral("en"));
            const QString worded = controller->transientToast().value_or(QString());
            if (!english.isEmpty())
                QCOMPARE(worded, english);
            QVERIFY2(!worded.isEmpty() && !hasHan(worded), qPrintable(worded));
        }
        QCOMPARE(controller->transientToast(), std::optional<QString>(shown));
        QTRY_VERIFY(!h.root()->settingsLayer()->view());

        // The account stays as the next window expects it.
        m_relay->refuse(QString());
        if (!deletion)
            QVERIFY(backendtest::await(h.auth->changePassword(QStringLiteral("changed-pass-2"), apptest::kPassword)));
        QVERIFY(h.auth->session());
    }

    // A profile change refused after the panel has gone (with it the page's
    // own state): the failure is told in the window, not dropped with it.
    void profileFailureAfterTheSettingsWent_data()
    {
        QTest::addColumn<int>("change"); // 0 nickname, 1 new picture, 2 picture removed
        QTest::addColumn<QString>("prefix");
        QTest::newRow("nickname") << 0 << QStringLiteral("昵称保存失败：");
        QTest::newRow("avatar upload") << 1 << QStringLiteral("头像上传失败：");
        QTest::newRow("avatar removal") << 2 << QStringLiteral("头像删除失败：");
    }

    void profileFailureAfterTheSettingsWent()
    {
        QFETCH(int, change);
        QFETCH(QString, prefix);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        window::RootController *controller = h.controller();
        controller->openSettings(settings::SettingsSection::Profile);
        QTRY_VERIFY(h.root()->settingsLayer()->view());
        settings::SettingsView *panel = h.root()->settingsLayer()->view();
        QTRY_VERIFY(panel->findChild<settings::ProfileController *>());
        settings::ProfileController *profile = panel->findChild<settings::ProfileController *>();

        // The change leaves but waits on its way; the panel closes and goes.
        m_relay->hold();
        switch (change) {
        case 0:
            profile->setName(QStringLiteral("新的昵称"));
            profile->saveName();
            break;
        case 1: {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            profile->uploadCropped(picture);
            break;
        }
        default:
            profile->removeAvatar();
            break;
        }
        QTRY_VERIFY(m_relay->heldRequests() > 0);
        controller->setShowSettings(false);
        QTRY_VERIFY(!h.root()->settingsLayer()->view());

        // The backend never takes the profile's change.
        m_relay->refuse(QStringLiteral("PATCH /rest/v1/profiles"));
        m_relay->release();
        QTRY_VERIFY_WITH_TIMEOUT(controller->transientToast(), 10000);
        const QString shown = *controller->transientToast();
        QVERIFY2(shown.startsWith(prefix), qPrintable(shown));
        m_relay->refuse(QString());
    }
};

QTEST_MAIN(TestSettingsOutcomes)
#include "tst_settingsoutcomes.moc"
