// The outcome of an account request started in the settings and answered
// after the settings were closed (KORVANA_TEST_NEEDS_BACKEND): a password
// change or an account deletion runs on, the user closes the panel, and the
// answer arrives. The window's toast tells it, in the language of the
// moment.

#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "settings/AccountCards.h"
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
};

QTEST_MAIN(TestSettingsOutcomes)
#include "tst_settingsoutcomes.moc"
