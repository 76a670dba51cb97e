// A profile change that ends after the window has gone (KORVANA_TEST_NEEDS_BACKEND):
// the nickname is saved from the settings, the user signs out while the
// save is on its way, and its answer then arrives. The window that asked
// for the profile reload is gone: nothing is asked of it (it was asked of a
// deleted controller), and the application goes on.

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include "app/MainWindowHarness.h"
#include "cloudsync/RelayTestUtil.h"

#include "foundation/LanguagePreferences.h"
#include "settings/ProfileSettings.h"
#include "settings/widgets/SettingsView.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"

using apptest::MainWindowHarness;

class TestProfileAfterSignOut : public QObject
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

    void nicknameSavedAcrossASignOut()
    {
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        const QString userId = h.userId();
        h.controller()->openSettings(settings::SettingsSection::Profile);
        QTRY_VERIFY(h.root()->settingsLayer()->view());
        settings::SettingsView *panel = h.root()->settingsLayer()->view();
        QTRY_VERIFY(panel->findChild<settings::ProfileController *>());
        settings::ProfileController *profile = panel->findChild<settings::ProfileController *>();

        // The save reaches the backend; its answer waits.
        m_relay->holdAnswer(QStringLiteral("PATCH /rest/v1/profiles"));
        profile->setName(QStringLiteral("换了名字"));
        bool saved = false;
        [](QCoro::Task<> t, bool *done) -> QCoro::Task<> {
            co_await std::move(t);
            *done = true;
        }(profile->saveName(), &saved);
        QTRY_COMPARE(m_relay->answersArrived(), 1);

        // Signing out takes the window (settings, controller) away.
        QPointer<window::RootView> root(h.root());
        backendtest::await(h.auth->signOut());
        QTRY_VERIFY(!root);

        // The answer arrives: the save ends, its reload request finds no
        // window to ask, and the name stands on the backend.
        m_relay->releaseAnswers();
        QTRY_VERIFY(saved);
        QCoreApplication::processEvents();
        const backendtest::RawReply r = backendtest::rawRequest(
            "GET", QUrl(backendtest::api() + QStringLiteral("/rest/v1/profiles?select=display_name&id=eq.") + userId),
            backendtest::serviceKey().toUtf8());
        QCOMPARE(QJsonDocument::fromJson(r.body).array().at(0).toObject().value(QLatin1String("display_name")).toString(),
                 QStringLiteral("换了名字"));
    }
};

QTEST_MAIN(TestProfileAfterSignOut)
#include "tst_profileaftersignout.moc"
