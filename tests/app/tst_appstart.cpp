/*
 * Tests what the application does around its start: purging settings, keeping to one running
 * instance, registering with the desktop, building menus, checking for updates, sizing windows and
 * moving folders. Qt Test runs the slots in order within one process, so environment variables,
 * the QStandardPaths mode, the window icon and the singletons carry over from one test to the
 * next. Settings files share one temporary folder under different names. Tests that need separate
 * processes take the program's path from an environment variable and skip when it is empty.
 */
#include "support/InspectionImage.h"
#include "app/AppFolders.h"
#include "support/TestSupport.h"
#include "app/AppIcon.h"
#include "app/DesktopIntegration.h"
#include "app/MenuCommands.h"
#include "auth/widgets/AuthWindow.h"
#include "auth/widgets/LoginView.h"
#include "foundation/NotificationBus.h"
#include "app/KorvanaApp.h"
#include "app/UpdaterModel.h"
#include "app/SingleInstance.h"
#include "foundation/SoftwareUpdater.h"
#include "backend/AuthService.h"
#include "backend/client/BackendClient.h"
#include "foundation/Settings.h"
#include "media/AvatarCache.h"
#include "media/IdeaInboxListCache.h"
#include "cloudsync/ShotTagLibrary.h"
#include "settings/widgets/AboutPage.h"
#include "support/InterfaceLanguage.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace app;
using namespace cloudsync;
using namespace media;
using namespace backend;
using namespace backend::client;
using namespace foundation;

// A slot whose name ends in _data supplies the rows for the slot it is named after, which then
// runs once per row. A failed check returns from its function at once, so clean-up that must
// happen anyway sits in scope guards or destructors.
class TestAppStart : public QObject
{
    Q_OBJECT
private slots:
    // If this check fails, Qt Test runs none of the tests, so they can use paths in m_dir without
    // checking it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Two of the three keys contain "(unknown context at $", one in the middle and one as the
    // whole key, so the purge reports 2. The third entry has that text in its value only and has
    // to survive.
    void staleSettingsPurge()
    {
        const QString path = m_dir.filePath(QStringLiteral("purge.json"));
        {
            // The inner scope ends this object before the purge opens the same path, so the purge
            // starts from what sync() wrote.
            Settings d(path);
            d.setString(QStringLiteral("keep.me"), QStringLiteral("(unknown context at $x)"));
            d.setInt(QStringLiteral("NSSplitView (unknown context at $1234) width"), 3);
            d.setBool(QStringLiteral("(unknown context at $abc)"), true);
            QVERIFY(d.sync());
        }
        Settings d(path);
        QCOMPARE(app::clearStaleSettings(d), 2);
        QVERIFY(d.sync());
        // Reads through a new object rather than the one that did the purge, so the removal has to
        // have been stored.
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
        // Taken after the first object is gone, so its write cannot shift the time. The purge
        // finds nothing, and the sync() after it must then leave the file alone.
        const QDateTime before = QFileInfo(path).lastModified();
        Settings d(path);
        QCOMPARE(app::clearStaleSettings(d), 0);
        d.sync();
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    void singleInstanceHandsLinksOver()
    {
        // The process id in the name keeps two test runs on one machine from meeting each other's
        // instance.
        const QString name = QStringLiteral("korvana-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        // Nobody listens under this name yet, so sending has to report failure.
        QVERIFY(!first.sendToRunningInstance({}, 200));
        QVERIFY(first.listen());
        SingleInstance second(name);
        QVERIFY(!second.listen());
        QSignalSpy spy(&first, &SingleInstance::linkReceived);
        // Two links go out but one signal is expected: the https address is not of the
        // application's scheme and must be dropped.
        QVERIFY(second.sendToRunningInstance({QStringLiteral("korvana://reset-password#access_token=x"),
                                              QStringLiteral("https://example.com/not-ours")}));
        // wait() looks for a new emission only. The link may have arrived while the send was still
        // running, in which case wait() would time out, so the count is accepted as well.
        QVERIFY(spy.wait(30000) || spy.count() > 0);
        QTRY_COMPARE(spy.count(), 1);
        // The word after the two slashes parses as the URL's host, and the part after # as its
        // fragment.
        QCOMPARE(spy.at(0).at(0).toUrl().host(), QStringLiteral("reset-password"));
    }

    // The empty list is the case of a user simply starting the program again: there is nothing to
    // open, yet the running instance must still be told.
    void laterLaunchAsksForTheWindow_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::newRow("bare launch") << QStringList();
        QTest::newRow("with a link") << QStringList{QStringLiteral("korvana://reset-password?code=x")};
    }

    void laterLaunchAsksForTheWindow()
    {
        QFETCH(QStringList, links);
        const QString name = QStringLiteral("korvana-test-activate-%1").arg(QCoreApplication::applicationPid());
        SingleInstance first(name);
        QVERIFY(first.listen());
        QSignalSpy activation(&first, &SingleInstance::activationRequested);
        QSignalSpy received(&first, &SingleInstance::linkReceived);
        // The sender is a temporary and is destroyed at the end of the statement, so the request
        // has to reach the first instance without it.
        QVERIFY(SingleInstance(name).sendToRunningInstance(links));
        QTRY_COMPARE(activation.count(), 1);
        // Compared without waiting: by the time the activation is seen, the links must have been
        // announced too, 0 for the bare launch and 1 for the other row.
        QCOMPARE(received.count(), links.size());
    }

    // Launches that go at the same moment: exactly one becomes the running
    // instance, and the other's link reaches it.
    void singleInstanceLaunchesAtOnce()
    {
        const QString helper = qEnvironmentVariable("KORVANA_SINGLE_INSTANCE_HELPER");
        if (helper.isEmpty())
            QSKIP("KORVANA_SINGLE_INSTANCE_HELPER is not set");
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both helpers get the same private runtime folder, which keeps their files apart from
        // those of the real session.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // A race shows itself only now and then, hence the many rounds. Each round has its own
        // name, so nothing left from one can decide the next.
        for (int round = 0; round < 30; ++round) {
            const QString name = QStringLiteral("korvana-race-%1-%2").arg(QCoreApplication::applicationPid()).arg(round);
            QProcess launches[2];
            for (int i = 0; i < 2; ++i) {
                launches[i].setProcessEnvironment(env);
                launches[i].start(helper, {name, QStringLiteral("korvana://open?launch=%1").arg(i)});
            }
            // Holds both helpers at the same point: neither is told to go before both have said
            // they are ready, otherwise the difference in their start-up times would space the
            // launches out.
            for (QProcess &p : launches) {
                QVERIFY(p.waitForStarted());
                // Output can arrive in pieces, so one ready-read signal does not promise a whole
                // line.
                while (!p.canReadLine())
                    QVERIFY(p.waitForReadyRead(10000));
                QCOMPARE(p.readLine().trimmed(), QByteArray("ready"));
            }
            // Both messages are queued before either is waited for, which keeps the gap between
            // the two launches small.
            for (QProcess &p : launches)
                p.write("go\n");
            for (QProcess &p : launches)
                QVERIFY(p.waitForBytesWritten(10000));
            QByteArrayList outputs;
            for (QProcess &p : launches) {
                QVERIFY(p.waitForFinished(15000));
                outputs << p.readAllStandardOutput();
            }
            // The sum is 0 when neither launch took the role and 2 when both did; either one fails
            // the round, and the message shows both outputs.
            const int primaries = int(outputs[0].startsWith("primary")) + int(outputs[1].startsWith("primary"));
            QVERIFY2(primaries == 1, qPrintable(QStringLiteral("round %1: %2 | %3").arg(round)
                                               .arg(QString::fromUtf8(outputs[0]), QString::fromUtf8(outputs[1]))));
            // With outputs[0] starting with "primary", primary is 0 and the other launch is 1 - 0
            // = 1. That one must print "secondary", and outputs[0] must contain the link ending in
            // launch=1.
            const int primary = outputs[0].startsWith("primary") ? 0 : 1;
            QCOMPARE(outputs[1 - primary].trimmed(), QByteArray("secondary"));
            QVERIFY2(outputs[primary].contains("got korvana://open?launch=" + QByteArray::number(1 - primary)),
                     outputs[primary].constData());
        }
    }

    // An instance that was killed leaves its lock and its socket behind: the
    // next launch runs, and a launch after it hands its link to that one.
    // A desktop session that ends (SIGTERM), Ctrl-C in a terminal (SIGINT)
    // or a closed terminal (SIGHUP) quits the application as its Quit
    // command does: the event loop ends and everything held is let go (here
    // the instance lock; edits waiting are saved on the same way out).
    void terminationSignalsQuit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    // Runs the real program in a throwaway home, waits until it holds its lock, sends the signal
    // and then checks both how the process ended and what it left behind.
    void terminationSignalsQuit()
    {
        QFETCH(int, signal);
        const QString binary = qEnvironmentVariable("KORVANA_APP_BIN");
        if (binary.isEmpty())
            QSKIP("KORVANA_APP_BIN is not set");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        // The XDG rules want the runtime folder open to its owner alone.
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home and the XDG folders all lead into the temporary folder, so the program neither
        // reads nor changes the tester's own data, and its lock appears where the test looks for
        // it.
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // Lets the program run with no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(binary, {});
        QVERIFY(app.waitForStarted());
        // Also runs when a check below fails and returns early, so the started program never
        // outlives the test. After a normal end there is no process left to kill.
        auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        // The lock is taken once the signals are already looked after.
        const QDir runtime(home.filePath(QStringLiteral("runtime")));
        // Matched by ending, so the test does not depend on the name the program gives its lock.
        const QStringList locks{QStringLiteral("*.lock")};
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.entryList(locks, QDir::Files).isEmpty(), 30000);
        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
        QVERIFY(app.waitForFinished(30000));
        // A process ended by a signal's default action counts as CrashExit. NormalExit with code 0
        // therefore shows that the signal was handled and the program left by its ordinary way
        // out.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(runtime.entryList(locks, QDir::Files).isEmpty(), "the instance lock was left behind");
    }

    // Three launches share one name: the first is killed while it is primary, the second must
    // become primary in spite of what was left behind, and the third must come out as secondary
    // and have its link printed by the second.
    void singleInstanceAfterACrash()
    {
        const QString helper = qEnvironmentVariable("KORVANA_SINGLE_INSTANCE_HELPER");
        if (helper.isEmpty())
            QSKIP("KORVANA_SINGLE_INSTANCE_HELPER is not set");
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QString name = QStringLiteral("korvana-crash-%1").arg(QCoreApplication::applicationPid());
        // Starts a launch and lets it go; its lines after "ready" are read by the caller.
        const auto launch = [&](QProcess &p, const char *which) {
            p.setProcessEnvironment(env);
            p.start(helper, {name, QStringLiteral("korvana://open?launch=") + QLatin1String(which)});
            // Sent without waiting for "ready": the text stays in the pipe until the helper reads
            // it. No two launches need to coincide here.
            p.write("go\n");
            QVERIFY(p.waitForBytesWritten(10000));
        };
        // Returns one line without its line end. If the helper ends or stays silent for ten
        // seconds, the loop stops and the result is what has arrived, usually nothing, so the
        // comparison fails instead of the test hanging.
        const auto nextLine = [](QProcess &p) {
            while (!p.canReadLine() && p.waitForReadyRead(10000)) { }
            return p.readLine().trimmed();
        };
        QProcess crashed;
        launch(crashed, "crashed");
        QCOMPARE(nextLine(crashed), QByteArray("ready"));
        QCOMPARE(nextLine(crashed), QByteArray("primary"));
        // On Unix this is SIGKILL, which a process cannot catch, so the helper has no chance to
        // tidy up.
        crashed.kill();
        QVERIFY(crashed.waitForFinished());
        // Makes sure the leftovers are really there, the socket in the temporary folder and the
        // lock in the runtime folder. Without them the next launch would prove nothing about
        // recovery.
        QVERIFY(QFile::exists(QDir::temp().filePath(name)));
        QVERIFY(QFile::exists(runtime.filePath(name + QStringLiteral(".lock"))));

        QProcess next;
        launch(next, "next");
        QCOMPARE(nextLine(next), QByteArray("ready"));
        QCOMPARE(nextLine(next), QByteArray("primary"));
        QProcess later;
        launch(later, "later");
        QVERIFY(later.waitForFinished(15000));
        // Nothing was read from this helper before, so its whole output is compared.
        QCOMPARE(later.readAllStandardOutput(), QByteArray("ready\nsecondary\n"));
        QVERIFY(next.waitForFinished(15000));
        // The "ready" and "primary" lines were taken by nextLine() above, which leaves only the
        // line about the link. The helper also has to finish by itself once it has received it.
        QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("got korvana://open?launch=later"));
    }

    void linksFromArguments()
    {
        // The bare program name, the option and the file name are all passed over; only the
        // argument with the application's scheme is kept.
        QCOMPARE(SingleInstance::linksFromArguments({"korvana", "--x", "korvana://reset-password", "file.txt"}),
                 QStringList{QStringLiteral("korvana://reset-password")});
    }

    void desktopEntryRegistersScheme()
    {
        QTemporaryDir xdg;
        // Set for the test process itself and still set after this test, so a later test that
        // registers the scheme has to set its own folders.
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toUtf8());
        // The space in the path is deliberate: unquoted, the Exec line would be split into two
        // arguments. %u is where the desktop puts the link.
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
        // Closing flushes the text to disk, so the registration below finds the other program's
        // entry there.
        list.close();
        QVERIFY(DesktopIntegration::registerUrlScheme(QStringLiteral("/usr/bin/korvana")));
        list.close();
        QVERIFY(list.open(QIODevice::ReadOnly));
        // Compares the whole file, so a second entry added beside the existing choice would fail
        // as well.
        QCOMPARE(QString::fromUtf8(list.readAll()), QStringLiteral("[Default Applications]\nx-scheme-handler/korvana=other.desktop\n"));
    }

    // Fills the caches of an account in memory and on disk, announces the sign-out and checks that
    // each of them is empty or gone.
    void signOutDropsAccountCaches()
    {
        // Moves the QStandardPaths locations away from the user's own. It stays on after this
        // test, which iconDrawnAndInstalled() allows for.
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
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        media::AvatarCache::instance().storeInMemory(QStringLiteral("someone/avatar.png"), picture);
        // Confirms that the picture was stored, so that its absence after the sign-out means
        // something.
        QVERIFY(media::AvatarCache::instance().memoryImage(QStringLiteral("someone/avatar.png")));

        // The signal is emitted directly, with no real session behind it. The checks follow
        // without an event loop in between, so the clearing must be complete when the emit
        // returns.
        Q_EMIT auth.signedOut();
        QVERIFY(!media::AvatarCache::instance().memoryImage(QStringLiteral("someone/avatar.png")));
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
        // Only one of the two settings is stored. The other must read as false while remaining
        // absent from the file.
        d.setBool(QStringLiteral("updater.automaticallyChecksForUpdates"), true);
        UpdaterModel model(d);
        QVERIFY(model.canCheck());
        QVERIFY(model.autoCheck());
        QVERIFY(!model.autoDownload());
        // Values read at creation are not written back.
        QVERIFY(!d.contains(QStringLiteral("updater.automaticallyDownloadsUpdates")));
        model.setAutoDownload(false); // unchanged value is still written
        // The optional tells a stored false from a missing key, which would give an empty
        // optional.
        QCOMPARE(d.boolValue(QStringLiteral("updater.automaticallyDownloadsUpdates")), std::optional<bool>(false));
        // The result goes through the model; the updater shows nothing itself.
        QSignalSpy finished(&model, &UpdaterModel::checkFinished);
        model.controller()->checkForUpdates();
        // Checked without waiting: with no update source the result has to arrive inside the call.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), SoftwareUpdater::noSourceMessage());
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        // Checking may become possible again only after events have run, so this one is retried.
        QTRY_VERIFY(model.canCheck());
    }

    // A check's result shows where the check was started: the menu
    // command's over the window, the settings button's as a toast; never
    // both (a modal box came up over the settings' toast).
    void updateResultShowsWhereTheCheckStarted()
    {
        Settings d(m_dir.filePath(QStringLiteral("updater-result.json")));
        UpdaterModel model(d);
        QMenuBar bar;
        menuCommands::install(&bar, &model, [] {});
        // The page and the menu now use the same updater, so a result could reach both places; the
        // test is there to see that it does not.
        settings::AboutPage::setSharedUpdater(model.controller()->updater());
        // The pointer is static and would outlast the model. Locals are destroyed in reverse
        // order, so the guard clears it after the page has gone but before the model does.
        auto restore = qScopeGuard([] { settings::AboutPage::setSharedUpdater(nullptr); });
        QStringList toasts;
        std::function<QString()> lastToast;
        // The page hands over a function rather than finished text, so the words can be produced
        // again in another language.
        settings::AboutPage page([&toasts, &lastToast](std::function<QString()> message) {
            toasts << message();
            lastToast = std::move(message);
        });
        // Message boxes that come up are counted and closed.
        int boxes = 0;
        // If a box runs its own event loop, the trigger below does not return until the box
        // closes. The timer keeps firing inside that loop and closes it.
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, &closer, [&boxes] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        closer.start();
        QTRY_VERIFY(model.canCheck());

        auto *button = page.findChild<QAbstractButton *>(QStringLiteral("checkForUpdates"));
        QVERIFY(button && button->isEnabled());
        button->click();
        QCOMPARE(toasts, QStringList{SoftwareUpdater::noSourceMessage()});
        {
            // The toast's words follow a language chosen while it shows.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(lastToast(), QStringLiteral("No update source is configured for this version."));
        }
        QCOMPARE(lastToast(), SoftwareUpdater::noSourceMessage());
        // Five times the closer's interval, enough for a box that comes up late to be counted.
        QTest::qWait(50);
        QCOMPARE(boxes, 0);

        QAction *check = nullptr;
        // Found by its visible text, so this relies on the interface being in Chinese again after
        // the English scope above.
        for (QAction *a : bar.findChildren<QAction *>())
            if (a->text() == QStringLiteral("检查更新…"))
                check = a;
        QVERIFY(check && check->isEnabled());
        check->trigger();
        QTRY_COMPARE(boxes, 1);
        // Still the single toast from the button: the menu's check must not add another.
        QCOMPARE(toasts.size(), 1);
    }

    // An empty QVariant means the notification carries no object. The two view rows post the same
    // name and differ in the index: Ctrl+1 goes with 0 and Ctrl+5 with 4.
    void menuCommandsPostTheirNotifications_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("object");
        QTest::newRow("new project") << "新建项目" << QKeySequence("Ctrl+N") << "kvNewProject" << QVariant();
        QTest::newRow("add shot") << "加镜头" << QKeySequence("Ctrl+Shift+N") << "kvAddShot" << QVariant();
        QTest::newRow("refresh") << "刷新" << QKeySequence("Ctrl+R") << "kvRefresh" << QVariant(QStringLiteral("user"));
        QTest::newRow("library") << "回到项目库" << QKeySequence("Ctrl+0") << "kvLibrary" << QVariant();
        QTest::newRow("table") << "表格" << QKeySequence("Ctrl+1") << "kvSelectView" << QVariant(0);
        QTest::newRow("idea board") << "灵感板" << QKeySequence("Ctrl+5") << "kvSelectView" << QVariant(4);
        QTest::newRow("shortcuts") << "键盘快捷键" << QKeySequence("Ctrl+/") << "kvShortcuts" << QVariant();
    }
    void menuCommandsPostTheirNotifications()
    {
        QFETCH(QString, title);
        QFETCH(QKeySequence, shortcut);
        QFETCH(QString, name);
        QFETCH(QVariant, object);
        QMenuBar bar;
        int quits = 0;
        // Installed without an updater model; these commands must work all the same. The counter
        // shows that none of them reaches the quit callback.
        menuCommands::install(&bar, nullptr, [&quits] { ++quits; });
        QAction *action = nullptr;
        for (QAction *a : bar.findChildren<QAction *>())
            if (a->text() == title)
                action = a;
        QVERIFY2(action, qPrintable(title));
        QCOMPARE(action->shortcut(), shortcut);
        // Created just before the trigger, so it counts only what this command posts on the shared
        // bus.
        QSignalSpy posted(&NotificationBus::instance(), &NotificationBus::posted);
        action->trigger();
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), name);
        QCOMPARE(posted.at(0).at(1), object);
        QCOMPARE(quits, 0);
    }

    void quitCommandIsInTheApplicationMenu()
    {
        QMenuBar bar;
        int quits = 0;
        menuCommands::install(&bar, nullptr, [&quits] { ++quits; });
        QMenu *appMenu = bar.actions().first()->menu();
        QVERIFY(appMenu);
        QAction *quit = appMenu->actions().last();
        QCOMPARE(quit->text(), QStringLiteral("退出"));
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // Makes the shortcut work whichever of the application's windows is active.
        QCOMPARE(quit->shortcutContext(), Qt::ApplicationShortcut);
        // On macOS this role lets Qt place the command in the system's application menu.
        QCOMPARE(quit->menuRole(), QAction::QuitRole);
        QSignalSpy posted(&NotificationBus::instance(), &NotificationBus::posted);
        quit->trigger();
        QCOMPARE(quits, 1);
        // Quitting goes through the callback alone, with nothing posted on the bus.
        QCOMPARE(posted.count(), 0);
    }

    void contentSizesAreTheContents()
    {
        // The in-window menu bar comes on top of the content's 880 × 600.
        QMainWindow window;
        menuCommands::install(window.menuBar(), nullptr, [] {});
        auto *content = new QWidget;
        window.setCentralWidget(content);
        // Measured after the menus are installed, as an empty bar could have a different height.
        // With a chrome of 24, for example, the window must be 880 × 624 to leave 880 × 600 for
        // the content.
        const int chrome = auth::AuthWindow::chromeHeight(&window);
        QVERIFY(chrome > 0);
        Settings d(m_dir.filePath(QStringLiteral("sizes.json")));
        window.resize(auth::AuthWindow::defaultWindowSize(d, chrome));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(content->size(), QSize(880, 600));
        // The sign-in window's rules, applied by the probe, keep the content's sizes.
        auth::AuthWindow::WindowProbe probe(&window, d);
        // A fixed screen area keeps the result independent of the screen the test runs on.
        probe.setVisibleFrameOverride(QRect(0, 0, 1600, 1000));
        probe.setRequested(false, false);
        probe.apply();
        QTRY_COMPARE(content->size(), QSize(880, 600));
        // The limits apply to the content, 580 to 760 high, so the chrome is added to both. With
        // the first flag true, as below, the minimum becomes 920 × 600 plus the chrome.
        QCOMPARE(window.minimumHeight(), 580 + chrome);
        QCOMPARE(window.maximumHeight(), 760 + chrome);
        probe.setRequested(true, false);
        probe.apply();
        QCOMPARE(window.minimumSize(), QSize(920, 600 + chrome));
    }

    void doubledFoldersMoveUpOnce()
    {
        QTemporaryDir base;
        // Builds a folder that holds another of the same name, whose entries belong one level
        // higher.
        const QString folder = base.filePath(QStringLiteral("Korvana"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Korvana/accounts/abc")));
        QFile settings(folder + QStringLiteral("/Korvana/defaults.json"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"a\":1}");
        settings.close();
        // A file already at the new level stays; the doubled one stays beside it.
        QFile existing(folder + QStringLiteral("/keep.txt"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QFile clash(folder + QStringLiteral("/Korvana/keep.txt"));
        QVERIFY(clash.open(QIODevice::WriteOnly));
        clash.write("old");
        clash.close();
        QStringList moved = AppFolders::moveUpDoubled(folder, QStringLiteral("Korvana"));
        // Sorted because the order of the returned names is not part of what is tested.
        moved.sort();
        // Folders are reported by their top name and move with their contents, so "abc" is not
        // listed; neither is keep.txt, which stayed. The extra parentheses stop the macro from
        // splitting at the comma inside the braces.
        QCOMPARE(moved, (QStringList{QStringLiteral("accounts"), QStringLiteral("defaults.json")}));
        QVERIFY(QFile::exists(folder + QStringLiteral("/defaults.json")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/accounts/abc")).isDir());
        QVERIFY(QFile::exists(folder + QStringLiteral("/Korvana/keep.txt")));
        // Once everything has moved, the doubled folder goes.
        QVERIFY(QFile::remove(folder + QStringLiteral("/Korvana/keep.txt")));
        // The list names moved entries only, so it is empty even though this call removes the
        // folder.
        QVERIFY(AppFolders::moveUpDoubled(folder, QStringLiteral("Korvana")).isEmpty());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Korvana")));
        // Nothing to do: nothing happens.
        QVERIFY(AppFolders::moveUpDoubled(folder, QStringLiteral("Korvana")).isEmpty());
    }

    void iconDrawnAndInstalled()
    {
        for (int size : AppIcon::sizes()) {
            const QImage img = AppIcon::image(size);
            QCOMPARE(img.size(), QSize(size, size));
            // Transparent corners, an opaque tile, light board in the middle.
            QCOMPARE(img.pixelColor(0, 0).alpha(), 0);
            // The points scale with the icon: at 256 they are (128, 64) for the tile and (128,
            // 191) for the board. Below 24 pixels the lightness is not required.
            QCOMPARE(img.pixelColor(size / 2, size / 4).alpha(), 255);
            QVERIFY(img.pixelColor(size / 2, size * 3 / 4 - 1).lightness() > 150 || size < 24);
        }
        // Kept for looking at by eye; no check depends on it.
        AppIcon::image(256).save(testsupport::outputDir() + QStringLiteral("/app_icon.png"), nullptr, testsupport::inspectionPngQuality);
        QVERIFY(!AppIcon::icon().pixmap(28, 28).isNull());
        // The application's icon (set at start) fills the 28 x 28 slot beside
        // the brand name on the password screen.
        QApplication::setWindowIcon(AppIcon::icon());
        {
            BackendClient client({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true});
            AuthService auth(&client);
            auth::LoginView view(&auth);
            const QLabel *slot = nullptr;
            // The slot is recognised by its fixed size, the minimum and maximum both being 28 x
            // 28.
            for (const QLabel *l : view.findChildren<QLabel *>())
                if (l->minimumSize() == QSize(28, 28) && l->maximumSize() == QSize(28, 28))
                    slot = l;
            QVERIFY(slot);
            const QImage shown = slot->pixmap().toImage();
            QVERIFY(!shown.isNull());
            // Uses the image's own width and height, since on a high-density screen the pixmap can
            // have more pixels than 28 x 28.
            QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 4).alpha(), 255);
        }
        // The real desktop folders (an earlier test may have turned on the
        // test locations), pointed into a temporary folder.
        const bool testMode = QStandardPaths::isTestModeEnabled();
        QStandardPaths::setTestModeEnabled(false);
        const auto restore = qScopeGuard([testMode] { QStandardPaths::setTestModeEnabled(testMode); });
        QTemporaryDir xdg;
        qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toUtf8());
        QVERIFY(DesktopIntegration::registerUrlScheme(QStringLiteral("/usr/bin/korvana")));
        QFile entry(xdg.filePath(QStringLiteral("data/applications/korvana.desktop")));
        QVERIFY(entry.open(QIODevice::ReadOnly));
        // The line breaks on both sides make this match the whole line: a plain name, without
        // folder or ending, that the desktop looks up in the icon theme.
        QVERIFY(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("\nIcon=korvana\n")));
        for (int size : AppIcon::sizes()) {
            // One arg() fills both places marked %1, so a size of 48 gives the folder 48x48.
            const QImage installed(xdg.filePath(QStringLiteral("data/icons/hicolor/%1x%1/apps/korvana.png").arg(size)));
            QCOMPARE(installed.size(), QSize(size, size));
        }
    }

private:
    // Removed with its contents when the test object is destroyed. Tests sharing it must use
    // different file names.
    QTemporaryDir m_dir;
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestAppStart)
#include "tst_appstart.moc"
