#include "app/DesktopIntegration.h"
#include "app/KorvanaApp.h"
#include "app/UpdaterModel.h"
#include "app/SingleInstance.h"
#include "foundation/SoftwareUpdater.h"
#include "backend/AuthService.h"
#include "backend/client/BackendClient.h"
#include "foundation/Settings.h"
#include "media/IdeaInboxListCache.h"
#include "cloudsync/ShotTagLibrary.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace app;
using namespace cloudsync;
using namespace media;
using namespace backend;
using namespace backend::client;
using namespace foundation;

class TestAppStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void staleSettingsPurge()
    {
        const QString path = m_dir.filePath(QStringLiteral("purge.json"));
        {
            Settings d(path);
            d.setString(QStringLiteral("keep.me"), QStringLiteral("(unknown context at $x)"));
            d.setInt(QStringLiteral("NSSplitView (unknown context at $1234) width"), 3);
            d.setBool(QStringLiteral("(unknown context at $abc)"), true);
            QVERIFY(d.sync());
        }
        Settings d(path);
        QCOMPARE(app::clearStaleSettings(d), 2);
        QVERIFY(d.sync());
        Settings reread(path);
        QCOMPARE(reread.keys(), QStringList{QStringLiteral("keep.me")});
        // The value is never looked at.
        QCOMPARE(reread.stringValue(QStringLiteral("keep.me")).value(), QStringLiteral("(unknown context at $x)"));
    }

    void staleSettingsUntouchedWhenNothingMatches()
    {
        const QString path = m_dir.filePath(QStringLiteral("clean.json"));
        {
            Settings d(path);
            d.setInt(QStringLiteral("a"), 1);
            QVERIFY(d.sync());
        }
        const QDateTime before = QFileInfo(path).lastModified();
        Settings d(path);
        QCOMPARE(app::clearStaleSettings(d), 0);
        d.sync();
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    void singleInstanceHandsLinksOver()
    {
        const QString name = QStringLiteral("korvana-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        QVERIFY(!first.sendToRunningInstance({}, 200));
        QVERIFY(first.listen());
        SingleInstance second(name);
        QVERIFY(!second.listen());
        QSignalSpy spy(&first, &SingleInstance::linkReceived);
        QVERIFY(second.sendToRunningInstance({QStringLiteral("korvana://reset-password#access_token=x"),
                                              QStringLiteral("https://example.com/not-ours")}));
        QVERIFY(spy.wait(3000) || spy.count() > 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toUrl().host(), QStringLiteral("reset-password"));
    }

    void linksFromArguments()
    {
        QCOMPARE(SingleInstance::linksFromArguments({"korvana", "--x", "korvana://reset-password", "file.txt"}),
                 QStringList{QStringLiteral("korvana://reset-password")});
    }

    void desktopEntryRegistersScheme()
    {
        QTemporaryDir xdg;
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(DesktopIntegration::registerUrlScheme(QStringLiteral("/opt/kor vana/korvana")));
        QFile entry(xdg.filePath(QStringLiteral("data/applications/korvana.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        QVERIFY(text.contains(QStringLiteral("Exec=\"/opt/kor vana/korvana\" %u")));
        QVERIFY(text.contains(QStringLiteral("MimeType=x-scheme-handler/korvana;")));
        QFile list(xdg.filePath(QStringLiteral("config/mimeapps.list")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(list.readAll()).contains(QStringLiteral("x-scheme-handler/korvana=korvana.desktop")));
        // An existing choice stays.
        list.close();
        QFile::remove(list.fileName());
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\nx-scheme-handler/korvana=other.desktop\n");
        list.close();
        QVERIFY(DesktopIntegration::registerUrlScheme(QStringLiteral("/usr/bin/korvana")));
        list.close();
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(list.readAll()), QStringLiteral("[Default Applications]\nx-scheme-handler/korvana=other.desktop\n"));
    }

    void signOutDropsAccountCaches()
    {
        QStandardPaths::setTestModeEnabled(true);
        BackendClient client({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
        AuthService auth(&client);
        app::connectAccountCaches(&auth);
        ShotTagLibrary &tags = ShotTagLibrary::instance();
        tags.setHidden({QStringLiteral("night")});
        tags.setHiddenEntries({{QStringLiteral("Night"), std::nullopt}});
        tags.setHiddenLoaded(true);
        tags.setRemoteCacheEntry(QStringLiteral("|n"), {QStringLiteral("Night")});
        const QString dir = IdeaInboxListCache::cacheDirectory();
        QVERIFY(QDir().mkpath(dir));
        QFile f(dir + QStringLiteral("/list.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[]");
        f.close();
        IdeaInboxListCache::memory().list = QByteArray("[]");

        Q_EMIT auth.signedOut();
        QVERIFY(tags.hidden().isEmpty());
        QVERIFY(tags.hiddenEntries().isEmpty());
        QVERIFY(!tags.hiddenLoaded());
        QVERIFY(tags.remoteCache().isEmpty());
        QVERIFY(!QDir(dir).exists());
        QVERIFY(!IdeaInboxListCache::memory().list);
    }

    void updaterModel()
    {
        Settings d(m_dir.filePath(QStringLiteral("updater.json")));
        d.setBool(QStringLiteral("updater.automaticallyChecksForUpdates"), true);
        UpdaterModel model(d);
        QVERIFY(model.canCheck());
        QVERIFY(model.autoCheck());
        QVERIFY(!model.autoDownload());
        // Values read at creation are not written back.
        QVERIFY(!d.contains(QStringLiteral("updater.automaticallyDownloadsUpdates")));
        model.setAutoDownload(false); // unchanged value is still written
        QCOMPARE(d.boolValue(QStringLiteral("updater.automaticallyDownloadsUpdates")), std::optional<bool>(false));
        // The result goes through the model; the updater shows nothing itself.
        QSignalSpy finished(&model, &UpdaterModel::checkFinished);
        model.controller()->checkForUpdates();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), SoftwareUpdater::noSourceMessage());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QTRY_VERIFY(model.canCheck());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestAppStart)
#include "tst_appstart.moc"
