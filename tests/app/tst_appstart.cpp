#include "app/DesktopIntegration.h"
#include "app/KorvanaApp.h"
#include "app/MacAuthWindow.h"
#include "app/MacUpdaterModel.h"
#include "app/SingleInstance.h"
#include "platform/SoftwareUpdater.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QtTest>

class TestAppStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void staleDefaultsPurge()
    {
        const QString path = m_dir.filePath(QStringLiteral("purge.json"));
        {
            UserDefaults d(path);
            d.setString(QStringLiteral("keep.me"), QStringLiteral("(unknown context at $x)"));
            d.setInt(QStringLiteral("NSSplitView (unknown context at $1234) width"), 3);
            d.setBool(QStringLiteral("(unknown context at $abc)"), true);
            QVERIFY(d.synchronize());
        }
        UserDefaults d(path);
        QCOMPARE(korvanaApp::clearStaleDefaults(d), 2);
        QVERIFY(d.synchronize());
        UserDefaults reread(path);
        QCOMPARE(reread.keys(), QStringList{QStringLiteral("keep.me")});
        // The value is never looked at.
        QCOMPARE(reread.stringValue(QStringLiteral("keep.me")).value(), QStringLiteral("(unknown context at $x)"));
    }

    void staleDefaultsUntouchedWhenNothingMatches()
    {
        const QString path = m_dir.filePath(QStringLiteral("clean.json"));
        {
            UserDefaults d(path);
            d.setInt(QStringLiteral("a"), 1);
            QVERIFY(d.synchronize());
        }
        const QDateTime before = QFileInfo(path).lastModified();
        UserDefaults d(path);
        QCOMPARE(korvanaApp::clearStaleDefaults(d), 0);
        d.synchronize();
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    void defaultSize_data()
    {
        QTest::addColumn<QVariant>("lastWasWorkspace"); // invalid = absent
        QTest::addColumn<QString>("frame");             // empty = absent
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("expectedLastMode");
        QTest::newRow("nothing stored") << QVariant() << QString() << QSize(880, 600) << false;
        QTest::newRow("false beats a valid frame") << QVariant(false) << "{{10, 20}, {1200, 800}}" << QSize(880, 600) << false;
        QTest::newRow("absent flag, valid frame") << QVariant() << "{{10, 20}, {1200, 800}}" << QSize(1200, 800) << true;
        QTest::newRow("true, valid frame") << QVariant(true) << "{{0, 0}, {1000, 700}}" << QSize(1000, 700) << true;
        QTest::newRow("too narrow") << QVariant(true) << "{{0, 0}, {900, 700}}" << QSize(880, 600) << true;
        QTest::newRow("919 wide, no flag") << QVariant() << "{{0, 0}, {919, 700}}" << QSize(880, 600) << false;
        QTest::newRow("too low") << QVariant() << "{{0, 0}, {1200, 599}}" << QSize(880, 600) << false;
        QTest::newRow("unparsable") << QVariant() << "{{0, 0}, {wide, 700}}" << QSize(880, 600) << false;
        QTest::newRow("not finite") << QVariant() << "{{0, 0}, {inf, 700}}" << QSize(880, 600) << false;
        QTest::newRow("flag not a bool, valid frame") << QVariant(QStringLiteral("yes")) << "{{5, 5}, {920, 600}}" << QSize(920, 600) << true;
    }

    void defaultSize()
    {
        QFETCH(QVariant, lastWasWorkspace);
        QFETCH(QString, frame);
        QFETCH(QSize, expected);
        QFETCH(bool, expectedLastMode);
        UserDefaults d(m_dir.filePath(QStringLiteral("size-%1.json").arg(QTest::currentDataTag())));
        if (lastWasWorkspace.typeId() == QMetaType::Bool)
            d.setBool(QLatin1String(MacAuthWindow::kLastModeKey), lastWasWorkspace.toBool());
        else if (lastWasWorkspace.isValid())
            d.setString(QLatin1String(MacAuthWindow::kLastModeKey), lastWasWorkspace.toString());
        if (!frame.isEmpty())
            d.setString(QLatin1String(MacAuthWindow::kFrameKey), frame);
        QCOMPARE(MacAuthWindow::defaultWindowSize(d), expected);
        QCOMPARE(MacAuthWindow::lastWasWorkspace(d), expectedLastMode);
    }

    void fitIntoVisible_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("visible");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside") << QRect(100, 100, 800, 600) << QRect(0, 0, 1440, 900) << QRect(100, 100, 800, 600);
        QTest::newRow("too big") << QRect(-50, -50, 2000, 1200) << QRect(0, 25, 1440, 875) << QRect(0, 25, 1440, 875);
        QTest::newRow("off right edge") << QRect(1000, 100, 800, 600) << QRect(0, 0, 1440, 900) << QRect(640, 100, 800, 600);
        QTest::newRow("off top") << QRect(10, -100, 800, 600) << QRect(0, 30, 1440, 870) << QRect(10, 30, 800, 600);
    }

    void fitIntoVisible()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, visible);
        QFETCH(QRect, expected);
        QCOMPARE(MacAuthWindow::fitIntoVisible(wanted, visible), expected);
    }

    void defaultWorkspaceFrame()
    {
        QCOMPARE(MacAuthWindow::defaultWorkspaceFrame(QRect(0, 0, 1440, 900)).size(), QSize(1392, 852));
        QCOMPARE(MacAuthWindow::defaultWorkspaceFrame(QRect(0, 0, 2560, 1440)).size(), QSize(1400, 900));
        QCOMPARE(MacAuthWindow::defaultWorkspaceFrame(QRect(0, 0, 2560, 1440)).center(), QRect(0, 0, 2560, 1440).center());
    }

    void rectTextRoundTrip()
    {
        const QRectF r(12, -34.5, 1200, 800);
        QCOMPARE(MacAuthWindow::rectFromString(MacAuthWindow::rectToString(r)).value(), r);
    }

    void probeSwitchesModes()
    {
        UserDefaults d(m_dir.filePath(QStringLiteral("probe.json")));
        QWidget window;
        window.setGeometry(100, 100, 880, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MacAuthWindow::WindowProbe probe(&window, d);
        probe.setVisibleFrameOverride(QRect(0, 0, 1440, 900));

        // Loading with no earlier workspace: nothing happens.
        probe.setRequested(std::nullopt, true);
        probe.apply();
        QVERIFY(!probe.appliedWorkspace().has_value());

        // Signed in: the default workspace frame, and the mode is recorded.
        probe.setRequested(true, true);
        probe.apply();
        QCOMPARE(probe.appliedWorkspace(), std::optional<bool>(true));
        QCOMPARE(window.size(), QSize(1392, 852));
        QCOMPARE(window.minimumSize(), QSize(920, 600));
        QCOMPARE(d.boolValue(QLatin1String(MacAuthWindow::kLastModeKey)), std::optional<bool>(true));

        // The user's resize is saved.
        window.setGeometry(40, 50, 1000, 700);
        QTRY_COMPARE(d.stringValue(QLatin1String(MacAuthWindow::kFrameKey)).value_or(QString()), QStringLiteral("{{40, 50}, {1000, 700}}"));

        // Signed out: sign-in size centred where the workspace was.
        probe.setRequested(false, true);
        probe.apply();
        QCOMPARE(window.size(), QSize(880, 600));
        QCOMPARE(window.geometry().center(), QRect(40, 50, 1000, 700).center());
        QCOMPARE(window.maximumSize(), QSize(880, 760));
        QCOMPARE(d.boolValue(QLatin1String(MacAuthWindow::kLastModeKey)), std::optional<bool>(false));
        // The probe's own change did not overwrite the saved workspace frame.
        QCOMPARE(d.stringValue(QLatin1String(MacAuthWindow::kFrameKey)).value(), QStringLiteral("{{40, 50}, {1000, 700}}"));

        // Back to the workspace: the remembered frame.
        probe.setRequested(true, true);
        probe.apply();
        QCOMPARE(window.geometry(), QRect(40, 50, 1000, 700));
    }

    void predictedWorkspaceWritesNothing()
    {
        UserDefaults d(m_dir.filePath(QStringLiteral("predict.json")));
        d.setString(QLatin1String(MacAuthWindow::kFrameKey), QStringLiteral("{{0, 0}, {1200, 800}}"));
        QWidget window;
        window.setGeometry(0, 0, 1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MacAuthWindow::WindowProbe probe(&window, d);
        probe.setVisibleFrameOverride(QRect(0, 0, 1440, 900));
        probe.setRequested(std::nullopt, true);
        probe.apply();
        QCOMPARE(probe.appliedWorkspace(), std::optional<bool>(true));
        window.setGeometry(10, 10, 1300, 850);
        QCOMPARE(d.stringValue(QLatin1String(MacAuthWindow::kFrameKey)).value(), QStringLiteral("{{0, 0}, {1200, 800}}"));
        QVERIFY(!d.contains(QLatin1String(MacAuthWindow::kLastModeKey)));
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

    void updaterModel()
    {
        UserDefaults d(m_dir.filePath(QStringLiteral("updater.json")));
        d.setBool(QStringLiteral("updater.automaticallyChecksForUpdates"), true);
        MacUpdaterModel model(d);
        QVERIFY(model.canCheck());
        QVERIFY(model.autoCheck());
        QVERIFY(!model.autoDownload());
        // Values read at creation are not written back.
        QVERIFY(!d.contains(QStringLiteral("updater.automaticallyDownloadsUpdates")));
        model.setAutoDownload(false); // unchanged value is still written
        QCOMPARE(d.boolValue(QStringLiteral("updater.automaticallyDownloadsUpdates")), std::optional<bool>(false));
        model.controller()->updater()->setShowsResult(false);
        QSignalSpy finished(model.controller()->updater(), &SoftwareUpdater::checkFinished);
        model.controller()->checkForUpdates();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), SoftwareUpdater::noSourceMessage());
        QTRY_VERIFY(model.canCheck());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestAppStart)
#include "tst_appstart.moc"
