// The main window's state and rules without widgets and without a backend:
// menu notifications, reactions to state changes, sheet flags, the clipboard
// invite check, the toast, notifications, search and removal rules, and the
// report of a failed local save.

#include "window/WindowTestUtil.h"

#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "window/InviteLinks.h"
#include "support/InterfaceLanguage.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace window;
using namespace windowtest;
using namespace model;
using foundation::NotificationBus;

class TestRootController : public QObject
{
    Q_OBJECT

    std::unique_ptr<Harness> h;
    std::unique_ptr<RootController> c;

    void post(const char *name, const QVariant &object = {})
    {
        NotificationBus::instance().post(QString::fromLatin1(name), object);
    }

    // A comment notification stamped that many seconds ago.
    static cloudsync::NotificationSync::NotificationRow rowAt(int secondsAgo)
    {
        cloudsync::NotificationSync::NotificationRow row;
        row.id = QUuid::createUuid();
        row.kind = QStringLiteral("comment");
        row.created_at = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODateWithMs);
        return row;
    }

    // Another account signed in on this computer: Bob.
    static backend::client::BackendSession otherAccount(backend::client::BackendSession session)
    {
        session.user.id = QUuid::createUuid();
        session.user.email = QStringLiteral("bob@example.com");
        session.user.raw = QJsonObject{{QStringLiteral("id"), session.user.id.toString(QUuid::WithoutBraces)},
                                       {QStringLiteral("email"), QStringLiteral("bob@example.com")}};
        return session;
    }

private slots:
    void initTestCase() { cloudsync::TeamSync::setAssignmentPauseUnitMs(5); }

    void init()
    {
        h = std::make_unique<Harness>();
        c = std::make_unique<RootController>(h->services());
    }
    void cleanup()
    {
        c.reset();
        h.reset();
    }

    void startsEmpty()
    {
        QCOMPARE(c->selectedProject(), nullptr);
        QCOMPARE(c->landing(), Landing::Home);
        QCOMPARE(c->mode(), AuthoringMode::Table);
        QCOMPARE(c->projectTaskKey(), QStringLiteral("none:0"));
        QVERIFY(c->sidebarVisible());
        QCOMPARE(c->sidebarWidth(), 264.0);
        QCOMPARE(c->userId(), kUserId);
        QCOMPARE(c->windowTitle(), QStringLiteral("Velotide"));
    }

    void menuNotifications()
    {
        Project *p = h->project(QStringLiteral("One"));
        // "kvNewProject" twice: the flag is already true.
        QSignalSpy spy(c.get(), &RootController::changed);
        post(foundation::notes::kvNewProject);
        post(foundation::notes::kvNewProject);
        QVERIFY(c->showNewProject());
        QCOMPARE(spy.count(), 1);
        post(foundation::notes::kvShortcuts);
        QVERIFY(c->showShortcuts());
        // "kvSelectView" needs an open project and an index 0–4.
        post(foundation::notes::kvSelectView, 1);
        QCOMPARE(c->mode(), AuthoringMode::Table);
        c->setSelectedProject(p);
        for (const QVariant &ignored : {QVariant(5), QVariant(-1), QVariant(QStringLiteral("1")), QVariant()})
            post(foundation::notes::kvSelectView, ignored);
        QCOMPARE(c->mode(), AuthoringMode::Table);
        post(foundation::notes::kvSelectView, 3);
        QCOMPARE(c->mode(), AuthoringMode::CallSheet);
        post(foundation::notes::kvSelectView, qint64(1));
        QCOMPARE(c->mode(), AuthoringMode::Board);
        // "kvLibrary" closes the project and keeps the last landing page.
        c->setLanding(Landing::Library);
        post(foundation::notes::kvLibrary);
        QCOMPARE(c->selectedProject(), nullptr);
        QCOMPARE(c->landing(), Landing::Library);
        c->setLanding(Landing::Home);
        c->setSelectedProject(p);
        post(foundation::notes::kvLibrary);
        QCOMPARE(c->landing(), Landing::Home);
    }

    void modeAndSidebarReactions()
    {
        Project *p = h->project(QStringLiteral("One"));
        Shot *s = h->shot(p, 0);
        c->setSelectedProject(p);
        c->setSelectedShot(s);
        c->openAccountMenu();
        c->setShowNotifications(true);
        c->setMode(AuthoringMode::Table);
        QVERIFY(c->showAccountMenu()); // no change, no reaction
        c->setMode(AuthoringMode::Schedule);
        QVERIFY(!c->showAccountMenu());
        QVERIFY(!c->showNotifications());
        QCOMPARE(c->selectedShot(), s); // only the board deselects
        c->setMode(AuthoringMode::Board);
        QCOMPARE(c->selectedShot(), nullptr);
        c->openAccountMenu();
        c->setShowNotifications(true);
        c->toggleSidebar();
        QVERIFY(!c->sidebarVisible());
        QVERIFY(!c->showAccountMenu());
        QVERIFY(!c->showNotifications());
    }

    void escape()
    {
        Project *p = h->project(QStringLiteral("One"));
        Shot *s = h->shot(p, 0);
        c->setSelectedProject(p);
        c->setSelectedShot(s);
        c->openSettings(settings::SettingsSection::About);
        // The account menu, open over the settings, closes first.
        c->openAccountMenu();
        c->setAccountShowAppearance(true);
        c->handleEscape();
        QVERIFY(!c->showAccountMenu());
        QVERIFY(!c->accountShowAppearance());
        QVERIFY(c->showSettings());
        c->handleEscape();
        QVERIFY(!c->showSettings());
        QCOMPARE(c->selectedShot(), s);
        c->handleEscape();
        QCOMPARE(c->selectedShot(), nullptr);
        c->handleEscape();
        QCOMPARE(c->selectedProject(), p);
    }

    void selectionAndProjectKey()
    {
        Project *a = h->project(QStringLiteral("A"));
        Project *b = h->project(QStringLiteral("B"));
        Shot *s = h->shot(a, 0);
        c->setSelectedProject(a);
        const QString key = a->remoteId().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(":0");
        QCOMPARE(c->projectTaskKey(), key);
        c->setSelectedShot(s);
        c->openAccountMenu();
        c->setShowNotifications(true);
        c->setSelectedProject(a); // the same project: nothing changes
        QCOMPARE(c->selectedShot(), s);
        QCOMPARE(c->projectTaskKey(), key);
        c->setSelectedProject(b);
        QCOMPARE(c->selectedShot(), nullptr);
        QVERIFY(!c->showAccountMenu());
        QVERIFY(!c->showNotifications());
        c->raiseCatchUpRevision();
        QVERIFY(c->projectTaskKey().endsWith(QStringLiteral(":1")));
        QCOMPARE(c->windowTitle(), QStringLiteral("B"));
        // Activation raises the revision once, only with a project open.
        c->appDidBecomeActive();
        QCOMPARE(c->selectedProjectCatchUpRevision(), 2);
        c->setSelectedProject(nullptr);
        c->appDidBecomeActive();
        QCOMPARE(c->selectedProjectCatchUpRevision(), 2);
        c->handleRealtimeCatchUp();
        QCOMPARE(c->selectedProjectCatchUpRevision(), 2);
    }

    void inspectorFollowsShot()
    {
        Project *p = h->project(QStringLiteral("One"));
        Shot *a = h->shot(p, 0);
        Shot *b = h->shot(p, 1);
        c->setSelectedProject(p);
        c->setSelectedShot(a);
        QCOMPARE(c->displayShot(), a);
        QVERIFY(!c->inspectorShown()); // next turn
        QTRY_VERIFY(c->inspectorShown());
        c->setSelectedShot(nullptr);
        QVERIFY(!c->inspectorShown()); // at once
        QCOMPARE(c->displayShot(), a); // lingers
        QTRY_COMPARE_WITH_TIMEOUT(c->displayShot(), nullptr, 30000);
        // Another shot within the half second keeps its own display shot.
        c->setSelectedShot(a);
        c->setSelectedShot(nullptr);
        c->setSelectedShot(b);
        QTest::qWait(RootController::displayShotLingerMs + 150);
        QCOMPARE(c->displayShot(), b);
    }

    void libraryCallbacks()
    {
        Team *team = h->team(QStringLiteral("Crew"));
        Project *mine = h->project(QStringLiteral("Mine"));
        Project *foreign = h->project(QStringLiteral("Theirs"), kOtherId);
        // Editing needs canEdit at least.
        c->editProject(foreign);
        QCOMPARE(c->editingProject(), nullptr);
        c->editProject(mine);
        QCOMPARE(c->editingProject(), mine);
        // Team sheets only with an active team.
        c->manageTeamMembers();
        c->openTeamSettings();
        QVERIFY(!c->showTeamMembers());
        QVERIFY(!c->showTeamSettings());
        c->switchWorkspace(Harness::teamText(team));
        QCOMPARE(c->activeTeam(), team);
        QCOMPARE(c->landing(), Landing::Library);
        c->manageTeamMembers();
        c->openTeamSettings();
        QVERIFY(c->showTeamMembers());
        QVERIFY(c->showTeamSettings());
        // A team left after the user closed its sheet and went on to another
        // team: that team's workspace and settings stay.
        Team *other = h->team(QStringLiteral("Studio"));
        c->switchWorkspace(Harness::teamText(other));
        c->openTeamSettings();
        c->teamGone(Harness::teamText(team));
        QVERIFY(c->showTeamSettings());
        QCOMPARE(c->activeTeam(), other);
        // A dissolved team: personal workspace, settings sheet closed.
        c->teamGone(Harness::teamText(other));
        QVERIFY(!c->showTeamSettings());
        QCOMPARE(c->activeTeamId(), QString());
        // Share opens the project first.
        c->shareProject(mine);
        QCOMPARE(c->selectedProject(), mine);
        QVERIFY(c->showShare());
        c->openPermission(foreign);
        QCOMPARE(c->permissionProject(), foreign);
        c->requestDelete(mine);
        c->requestLeave(foreign);
        QCOMPARE(c->projectPendingDelete(), mine);
        QCOMPARE(c->projectPendingLeave(), foreign);
    }

    void teamSheets()
    {
        Team *team = h->team(QStringLiteral("Crew"));
        Project *p = h->project(QStringLiteral("P"));
        c->setSelectedProject(p);
        c->setShowCreateTeam(true);
        c->teamCreated(team->remoteId());
        QCOMPARE(c->activeTeamId(), Harness::teamText(team));
        QCOMPARE(c->selectedProject(), nullptr);
        QCOMPARE(c->landing(), Landing::Library);
        QVERIFY(!c->showCreateTeam());
        c->switchWorkspace(QString());
        c->setSelectedProject(p);
        c->moveProjectToTeam(p);
        c->teamTransferred(team);
        QCOMPARE(c->teamTransferProject(), nullptr);
        QCOMPARE(c->activeTeamId(), Harness::teamText(team));
        QCOMPARE(c->selectedProject(), nullptr);
        // Asking for a new team from the transfer sheet: it closes at once,
        // the create-team sheet opens 0.25 s later.
        c->moveProjectToTeam(p);
        c->transferWantsNewTeam();
        QCOMPARE(c->teamTransferProject(), nullptr);
        QVERIFY(!c->showCreateTeam());
        QTRY_VERIFY_WITH_TIMEOUT(c->showCreateTeam(), 30000);
    }

    // The active team leaving the store (dissolved or left elsewhere, a pull
    // removed it) closes its members and settings sheets.
    void teamSheetsCloseWhenTheTeamGoes()
    {
        Team *team = h->team(QStringLiteral("Crew"));
        Team *other = h->team(QStringLiteral("Other"));
        c->switchWorkspace(Harness::teamText(team));
        c->manageTeamMembers();
        c->openTeamSettings();
        // Another team going changes nothing.
        h->store->remove(other);
        QVERIFY(!h->store->save());
        QVERIFY(c->showTeamMembers());
        QVERIFY(c->showTeamSettings());
        h->store->remove(team);
        QVERIFY(!h->store->save());
        QVERIFY(!c->showTeamMembers());
        QVERIFY(!c->showTeamSettings());
    }

    void newProjectInPersonalAndTeamWorkspace()
    {
        Project *p = h->project(QStringLiteral("New"));
        c->projectCreated(p);
        QCOMPARE(c->selectedProject(), p);
        QCOMPARE(p->teamId(), std::nullopt);
        // In a team workspace the project joins the team; against no backend
        // the three tries fail, the project is put back and the user is told.
        Team *team = h->team(QStringLiteral("Crew"));
        c->switchWorkspace(Harness::teamText(team));
        Project *q = h->project(QStringLiteral("Team new"));
        c->projectCreated(q);
        QCOMPARE(c->selectedProject(), q);
        QTRY_VERIFY_WITH_TIMEOUT(c->transientToast().has_value(), 15000);
        QVERIFY(!q->isTeamProject());
        QCOMPARE(c->selectedProject(), q); // a failed assignment does not close the project
    }

    // A failure told in the toast, description and all, speaks a language
    // chosen while it shows (the backend cannot be reached here).
    void failureToastFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("englishPrefix");
        QTest::newRow("removal from the team") << "remove" << QStringLiteral("移出团队失败：")
                                               << QStringLiteral("Could not remove from the team: ");
        QTest::newRow("leaving") << "leave" << QStringLiteral("退出项目失败：")
                                 << QStringLiteral("Could not leave the project: ");
        QTest::newRow("joining the team") << "assign" << QStringLiteral("项目未能加入团队，已放回原处：")
                                          << QStringLiteral("The project could not join the team and is back where it was: ");
    }
    void failureToastFollowsTheLanguage()
    {
        QFETCH(QString, action);
        QFETCH(QString, prefix);
        QFETCH(QString, englishPrefix);
        Team *team = h->team(QStringLiteral("Crew"));
        if (action == QLatin1String("remove")) {
            Project *p = h->project(QStringLiteral("In the team"), kUserId.toLower(), Harness::teamText(team).toLower());
            QVERIFY(c->canChangeTeamPlacement(p));
            c->confirmRemoveFromTeam(p);
        } else if (action == QLatin1String("leave")) {
            c->confirmLeave(h->project(QStringLiteral("Theirs"), kOtherId.toLower()));
        } else {
            c->switchWorkspace(Harness::teamText(team));
            c->projectCreated(h->project(QStringLiteral("Team new")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(c->transientToast().has_value(), 15000);
        const QString shown = *c->transientToast();
        QVERIFY2(shown.startsWith(prefix) && shown.size() > prefix.size(), qPrintable(shown));
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            const QString worded = c->transientToast().value_or(QString());
            QVERIFY2(worded.startsWith(englishPrefix), qPrintable(worded));
            QVERIFY2(std::none_of(worded.begin(), worded.end(),
                                  [](QChar ch) { return ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF; }),
                     qPrintable(worded));
        }
        QCOMPARE(c->transientToast(), std::optional<QString>(shown));
    }

    void clipboardInviteLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offered");
        const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
        QTest::newRow("project link with blanks and a line break")
            << QStringLiteral("  https://korvana.cn/invite/%1\n").arg(token) << true;
        QTest::newRow("team link") << QStringLiteral("https://korvana.cn/team-invite/%1").arg(token) << true;
        QTest::newRow("host in capitals") << QStringLiteral("https://KORVANA.CN/invite/%1").arg(token) << true;
        QTest::newRow("INVITE in capitals") << QStringLiteral("https://korvana.cn/INVITE/%1").arg(token) << true;
        QTest::newRow("trailing slash") << QStringLiteral("https://korvana.cn/invite/%1/").arg(token) << true;
        QTest::newRow("link inside a chat message")
            << QStringLiteral("加入我的项目 https://korvana.cn/invite/%1。").arg(token) << true;
        QTest::newRow("another site") << QStringLiteral("https://evil.example/invite/%1?korvana.cn").arg(token) << false;
        QTest::newRow("our name inside another host")
            << QStringLiteral("https://korvana.cn.evil.example/invite/%1").arg(token) << false;
        QTest::newRow("plain http") << QStringLiteral("http://korvana.cn/invite/%1").arg(token) << false;
        QTest::newRow("user info") << QStringLiteral("https://x@korvana.cn/invite/%1").arg(token) << false;
        QTest::newRow("another path") << QStringLiteral("https://korvana.cn/s/%1").arg(token) << false;
        QTest::newRow("token too short") << QStringLiteral("https://korvana.cn/invite/abc") << false;
        QTest::newRow("the site alone") << QStringLiteral("https://korvana.cn/") << false;
        QTest::newRow("words only") << QStringLiteral("korvana.cn invite") << false;
    }
    void clipboardInviteLink()
    {
        QFETCH(QString, text);
        QFETCH(bool, offered);
        c->checkClipboardInviteLink(text);
        QCOMPARE(c->showJoinProject(), offered);
        if (offered) {
            const QString trimmed = text.trimmed();
            QCOMPARE(c->clipboardInviteLink(), trimmed);
            QCOMPARE(c->lastHandledInviteLink(), trimmed);
        } else {
            QCOMPARE(c->lastHandledInviteLink(), QString());
        }
    }

    void clipboardLinkOfferedOnce()
    {
        const QString a = QStringLiteral("https://korvana.cn/invite/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        const QString b = QStringLiteral("https://korvana.cn/invite/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        int opened = 0;
        auto activate = [&](const QString &text) {
            h->clipboard = text;
            h->hasClipboard = true;
            c->appDidBecomeActive();
            if (c->showJoinProject()) {
                ++opened;
                c->joinSheetClosed();
                QCOMPARE(c->clipboardInviteLink(), QString());
            }
        };
        activate(a);
        activate(a); // the same link: no sheet
        QCOMPARE(opened, 1);
        activate(b);
        activate(a);
        QCOMPARE(opened, 3);
        // A link this application copied itself is never offered.
        markInviteLinkHandled(QStringLiteral(" ") + b + QStringLiteral("\n"), *h->settings);
        activate(b);
        QCOMPARE(opened, 3);
        // The remembered text keeps its capitals: the lower-case link is another one.
        const QString caps = QStringLiteral("https://korvana.cn/invite/CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC");
        activate(caps);
        activate(caps.toLower());
        QCOMPARE(opened, 5);
        // While the sheet is shown a new link replaces the old one.
        activate(QString());
        h->clipboard = a;
        c->appDidBecomeActive();
        QVERIFY(c->showJoinProject());
        h->clipboard = b;
        c->appDidBecomeActive();
        QVERIFY(c->showJoinProject());
        QCOMPARE(c->clipboardInviteLink(), b);
        QCOMPARE(c->lastHandledInviteLink(), b);
    }

    void toast()
    {
        c->showToast(QStringLiteral("one"));
        QCOMPARE(c->transientToast(), QStringLiteral("one"));
        c->showToast(QStringLiteral("two"));
        QCOMPARE(c->transientToast(), QStringLiteral("two"));
        QTRY_COMPARE_WITH_TIMEOUT(c->transientToast(), std::nullopt, 30000);
    }

    // A notice posted with its wording shows in the toast in the language
    // of the moment: a language chosen while it shows rewords it.
    void toastFollowsTheLanguage()
    {
        h->status.postNotice([] { return foundation::L("已移出团队"); });
        QCOMPARE(c->transientToast(), QStringLiteral("已移出团队"));
        QSignalSpy changes(c.get(), &RootController::changed);
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(c->transientToast(), QStringLiteral("Removed from the team"));
            QVERIFY(changes.contains(QVariantList{QVariant::fromValue(RootController::Field::TransientToast)}));
        }
        QCOMPARE(c->transientToast(), QStringLiteral("已移出团队"));
        QTRY_COMPARE_WITH_TIMEOUT(c->transientToast(), std::nullopt, 30000);
    }

    void unreadCount_data()
    {
        QTest::addColumn<QStringList>("created");
        QTest::addColumn<double>("lastSeen");
        QTest::addColumn<int>("unread");
        QTest::newRow("none loaded") << QStringList() << 0.0 << 0;
        QTest::newRow("all later") << QStringList{"2024-05-01T10:00:00Z", "2024-05-02T10:00:00.123456+00:00"} << 0.0 << 2;
        QTest::newRow("not strictly later")
            << QStringList{"2024-05-01T10:00:00Z"} << double(QDateTime::fromString("2024-05-01T10:00:00Z", Qt::ISODate).toSecsSinceEpoch()) << 0;
        QTest::newRow("missing or unreadable never unread") << QStringList{QString(), "yesterday"} << 0.0 << 0;
    }
    void unreadCount()
    {
        QFETCH(QStringList, created);
        QFETCH(double, lastSeen);
        QList<cloudsync::NotificationSync::NotificationRow> rows;
        for (const QString &t : created) {
            cloudsync::NotificationSync::NotificationRow r;
            r.id = QUuid::createUuid();
            r.kind = QStringLiteral("comment");
            if (!t.isNull())
                r.created_at = t;
            rows << r;
        }
        c->setNotifications(rows);
        c->setNotificationsLastSeen(lastSeen);
        QTEST(c->unreadNotificationCount(), "unread");
    }

    void notificationsPanel()
    {
        cloudsync::NotificationSync::NotificationRow row;
        row.id = QUuid::createUuid();
        row.kind = QStringLiteral("comment");
        row.created_at = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        c->setNotifications({row});
        c->setNotificationsLastSeen(100);
        QCOMPARE(c->unreadNotificationCount(), 1);
        // Opening hands the previous time to the panel and clears the badge.
        c->toggleNotifications();
        QVERIFY(c->showNotifications());
        QCOMPARE(c->panelLastSeen(), 100.0);
        QCOMPARE(c->unreadNotificationCount(), 0);
        const double seen = c->notificationsLastSeen();
        // Closing by the row changes neither time.
        c->toggleNotifications();
        QVERIFY(!c->showNotifications());
        QCOMPARE(c->notificationsLastSeen(), seen);
        QCOMPARE(c->panelLastSeen(), 100.0);
        // Mark all read: stored, and handed back to the open panel at once.
        c->toggleNotifications();
        c->markAllNotificationsRead();
        QVERIFY(c->showNotifications());
        QCOMPARE(c->panelLastSeen(), c->notificationsLastSeen());
    }

    // How far one account has looked at its notifications says nothing of
    // another account signed in on this computer afterwards: its own
    // notifications, older than what the first one saw, are new to it.
    // The first account, back before the other looked, finds its own as
    // it left them.
    void seenNotificationsAreTheAccounts()
    {
        const auto alice = h->auth->session();
        const QList<cloudsync::NotificationSync::NotificationRow> alices{rowAt(60)};
        c->setNotifications(alices);
        c->toggleNotifications();
        c->toggleNotifications();
        QCOMPARE(c->unreadNotificationCount(), 0);

        const backend::client::BackendSession bob = otherAccount(*alice);
        h->auth->setSession(std::nullopt);
        h->auth->setSession(bob);
        c->setNotifications({rowAt(120)});
        QCOMPARE(c->unreadNotificationCount(), 1);

        h->auth->setSession(std::nullopt);
        h->auth->setSession(alice);
        c->setNotifications(alices);
        QCOMPARE(c->unreadNotificationCount(), 0);

        // Bob looks at his.
        h->auth->setSession(bob);
        c->setNotifications({rowAt(120)});
        c->toggleNotifications();
        QCOMPARE(c->panelLastSeen(), 0.0);
        c->toggleNotifications();
        QCOMPARE(c->unreadNotificationCount(), 0);
    }

    // Each account keeps how far it looked: after another account signed in
    // here and looked at its own notifications, the first one, back, finds
    // the ones it had seen still read (and the one that came since new).
    void seenMarksStayWithEachAccount()
    {
        const auto alice = h->auth->session();
        const QList<cloudsync::NotificationSync::NotificationRow> alices{rowAt(300), rowAt(200)};
        c->setNotifications(alices);
        c->toggleNotifications();
        c->toggleNotifications();
        QCOMPARE(c->unreadNotificationCount(), 0);
        const double aliceSeen = c->notificationsLastSeen();

        const backend::client::BackendSession bob = otherAccount(*alice);
        h->auth->setSession(std::nullopt);
        h->auth->setSession(bob);
        c->setNotifications({rowAt(100)});
        c->toggleNotifications();
        c->markAllNotificationsRead();
        c->toggleNotifications();
        QCOMPARE(c->unreadNotificationCount(), 0);

        h->auth->setSession(std::nullopt);
        h->auth->setSession(alice);
        c->setNotifications(alices);
        QCOMPARE(c->unreadNotificationCount(), 0);
        c->setNotifications(QList<cloudsync::NotificationSync::NotificationRow>{rowAt(10)} + alices);
        QCOMPARE(c->unreadNotificationCount(), 1);
        // The panel tells the new row from those seen before.
        c->toggleNotifications();
        QCOMPARE(c->panelLastSeen(), aliceSeen);
    }

    // The rows carry the backend's clock, and this machine's may be off.
    // Behind it, the newest rows were stamped "later" than this machine's
    // now: once looked at (or after "全部已读") they are read all the same.
    // Ahead of it, a row that comes in after the look was stamped "earlier"
    // than this machine's now: it is new all the same.
    void seenRowsFollowTheBackendsClock_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("next");
        QTest::addColumn<bool>("markAll");
        QTest::newRow("clock behind, opening the panel") << QList<int>{30, 150} << 400 << false;
        QTest::newRow("clock behind, mark all read") << QList<int>{30, 150} << 400 << true;
        QTest::newRow("clock ahead, opening the panel") << QList<int>{-150, -30} << -10 << false;
        QTest::newRow("clock ahead, mark all read") << QList<int>{-150, -30} << -10 << true;
    }
    void seenRowsFollowTheBackendsClock()
    {
        QFETCH(QList<int>, shown);
        QFETCH(int, next);
        QFETCH(bool, markAll);
        // Seconds from this machine's now, as the backend stamped them.
        const auto stamped = [](int seconds) {
            cloudsync::NotificationSync::NotificationRow row;
            row.id = QUuid::createUuid();
            row.kind = QStringLiteral("comment");
            row.created_at = QDateTime::currentDateTimeUtc().addSecs(seconds).toString(Qt::ISODateWithMs);
            return row;
        };
        QList<cloudsync::NotificationSync::NotificationRow> rows;
        for (int seconds : shown)
            rows << stamped(seconds);
        c->setNotifications(rows);
        c->setNotificationsLastSeen(100);
        QCOMPARE(c->unreadNotificationCount(), 2);
        c->toggleNotifications();
        QCOMPARE(c->panelLastSeen(), 100.0);
        if (markAll) {
            c->markAllNotificationsRead();
            // The open panel is handed the same time: no row of it is new.
            QCOMPARE(c->panelLastSeen(), c->notificationsLastSeen());
        }
        QCOMPARE(c->unreadNotificationCount(), 0);
        // Reloaded, the same rows are still read; the one that came in since is new.
        c->setNotifications({});
        c->setNotifications(rows);
        QCOMPARE(c->unreadNotificationCount(), 0);
        c->setNotifications(QList<cloudsync::NotificationSync::NotificationRow>{stamped(next)} + rows);
        QCOMPARE(c->unreadNotificationCount(), 1);
    }

    // Rows seen once stay seen when they leave the list for a while and come
    // back: the notifications of a project the user was taken out of and
    // added to again, or of an author blocked and unblocked. A look at the
    // shorter list meanwhile (or "全部已读") takes nothing back.
    void seenRowsStaySeenWhenTheyComeBack_data()
    {
        QTest::addColumn<bool>("markAll");
        QTest::newRow("opening the panel") << false;
        QTest::newRow("mark all read") << true;
    }
    void seenRowsStaySeenWhenTheyComeBack()
    {
        QFETCH(bool, markAll);
        const QList<cloudsync::NotificationSync::NotificationRow> others{rowAt(3000), rowAt(2000)};
        const QList<cloudsync::NotificationSync::NotificationRow> project{rowAt(900), rowAt(600), rowAt(300)};
        c->setNotifications(project + others);
        c->toggleNotifications();
        c->toggleNotifications();
        QCOMPARE(c->unreadNotificationCount(), 0);
        const double seen = c->notificationsLastSeen();

        // The project's rows leave the list; the user looks at what is left.
        c->setNotifications(others);
        c->toggleNotifications();
        if (markAll)
            c->markAllNotificationsRead();
        c->toggleNotifications();
        QCOMPARE(c->notificationsLastSeen(), seen);

        // Back in the project: only the invitation is new.
        const QList<cloudsync::NotificationSync::NotificationRow> invite{rowAt(10)};
        c->setNotifications(invite + project + others);
        QCOMPARE(c->unreadNotificationCount(), 1);
        c->toggleNotifications();
        QCOMPARE(c->panelLastSeen(), seen);
    }

    // The panel opened before the rows arrived (the first load after the
    // sign-in, or a reload, still on its way) showed nothing: what arrives
    // then was not seen, and stays new.
    void openedBeforeTheRowsArrive()
    {
        c->setNotifications({});
        c->setNotificationsLastSeen(100);
        c->toggleNotifications();
        QVERIFY(c->showNotifications());
        QCOMPARE(c->notificationsLastSeen(), 100.0);
        c->toggleNotifications();
        cloudsync::NotificationSync::NotificationRow row;
        row.id = QUuid::createUuid();
        row.kind = QStringLiteral("comment");
        row.created_at = QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs);
        c->setNotifications({row});
        QCOMPARE(c->unreadNotificationCount(), 1);
    }

    // Signing out (or in as someone else) drops the notifications loaded
    // for the previous account at once: the next account never sees them,
    // also when its own first load does not answer.
    void notificationsLeaveWithTheAccount()
    {
        cloudsync::NotificationSync::NotificationRow row;
        row.id = QUuid::createUuid();
        row.kind = QStringLiteral("comment");
        row.actor_id = QUuid::createUuid();
        row.body = QStringLiteral("@alice 只给你看");
        row.created_at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        c->setNotifications({row});
        QCOMPARE(c->unreadNotificationCount(), 1);
        h->auth->setSession(std::nullopt);
        QVERIFY(c->notifications().isEmpty());
        QVERIFY(c->notifProfiles().isEmpty());
        QCOMPARE(c->unreadNotificationCount(), 0);
        h->signIn(QStringLiteral("bob@example.com"));
        QVERIFY(c->notifications().isEmpty());
    }

    void openNotification()
    {
        Project *p = h->project(QStringLiteral("P"));
        Shot *s = h->shot(p, 0);
        cloudsync::NotificationSync::NotificationRow row;
        row.kind = QStringLiteral("comment");
        row.project_id = QUuid::createUuid(); // not in the store
        c->setShowNotifications(true);
        c->openNotification(row);
        QVERIFY(!c->showNotifications());
        QCOMPARE(c->selectedProject(), nullptr);
        row.project_id = p->remoteId();
        row.shot_id = QUuid::createUuid(); // the shot is gone
        c->openNotification(row);
        QCOMPARE(c->selectedProject(), p);
        QCOMPARE(c->commentShot(), nullptr);
        row.shot_id = s->remoteId();
        c->openNotification(row);
        QCOMPARE(c->commentShot(), s);
        c->setCommentShot(nullptr);
        row.kind = QStringLiteral("invite");
        c->openNotification(row);
        QCOMPARE(c->commentShot(), nullptr);
    }

    void mentionsAndSearch()
    {
        Project *p = h->project(QStringLiteral("P"));
        Shot *s = h->shot(p, 0);
        c->openMention(p->remoteId(), QUuid::createUuid());
        QCOMPARE(c->selectedProject(), nullptr);
        c->openMention(p->remoteId(), s->remoteId());
        QCOMPARE(c->selectedProject(), p);
        QCOMPARE(c->commentShot(), s);
        // A shot from the search: table mode, shot selected after the selection's reaction.
        c->setSelectedProject(nullptr);
        c->setMode(AuthoringMode::Board);
        c->setShowSearch(true);
        c->openShotFromSearch(s, p);
        QVERIFY(!c->showSearch());
        QCOMPARE(c->selectedProject(), p);
        QCOMPARE(c->mode(), AuthoringMode::Table);
        QTRY_COMPARE(c->selectedShot(), s);
    }

    // A shot opened from the search lands in the project it is in now (not
    // the one its result row was built with), and a project chosen before
    // the deferred selection comes keeps its own.
    void searchShotFollowsItsProject()
    {
        Project *p = h->project(QStringLiteral("P"));
        Project *q = h->project(QStringLiteral("Q"));
        Shot *s = h->shot(p, 0);
        c->openShotFromSearch(s, q);
        QCOMPARE(c->selectedProject(), p);
        QTRY_COMPARE(c->selectedShot(), s);

        c->setSelectedProject(nullptr);
        c->openShotFromSearch(s, p);
        c->setSelectedProject(q);
        bool queuedAfter = false;
        QTimer::singleShot(0, this, [&] { queuedAfter = true; });
        QTRY_VERIFY(queuedAfter);
        QCOMPARE(c->selectedProject(), q);
        QCOMPARE(c->selectedShot(), nullptr);
    }

    void accountNameAndMenu()
    {
        QCOMPARE(c->accountName(), QStringLiteral("alice"));
        c->setAccountDisplayName(QStringLiteral("Ana"));
        QCOMPARE(c->accountName(), QStringLiteral("Ana"));
        c->setAccountDisplayName(QString());
        QCOMPARE(c->accountName(), QStringLiteral("alice"));
        h->signIn(QStringLiteral("@@"));
        QCOMPARE(c->accountName(), QStringLiteral("@@"));
        h->auth->setSession(std::nullopt);
        QCOMPARE(c->accountName(), QStringLiteral("未登录"));

        c->openAccountMenu();
        c->setAccountShowAppearance(true);
        c->chooseAppearance(QStringLiteral("dark"));
        QCOMPARE(c->appearance(), QStringLiteral("dark"));
        QVERIFY(!c->accountShowAppearance());
        QVERIFY(c->showAccountMenu());
        c->openSettings(settings::SettingsSection::Feedback);
        QVERIFY(!c->showAccountMenu());
        QVERIFY(c->showSettings());
        QCOMPARE(c->settingsSection(), settings::SettingsSection::Feedback);
    }

    void deleteRefusedLocallyForNonOwner()
    {
        Project *p = h->project(QStringLiteral("Theirs"), kOtherId);
        c->setSelectedProject(p);
        c->confirmDelete(p);
        QCOMPARE(c->transientToast(), QStringLiteral("只有项目所有者可以删除整个项目"));
        QVERIFY(p->isLive());
        QCOMPARE(c->selectedProject(), p);
        QVERIFY(h->store->pendingDeletions().isEmpty());
    }

    void deleteByOwnerIsPendingUntilConfirmed()
    {
        Project *p = h->project(QStringLiteral("Mine"));
        Shot *s = h->shot(p, 0);
        QVERIFY(!h->store->save());
        const QUuid id = p->remoteId();
        c->setSelectedProject(p);
        c->setSelectedShot(s);
        c->confirmDelete(p);
        // Closed at once, before the backend answered; kept as a pending deletion.
        QCOMPARE(c->selectedProject(), nullptr);
        QCOMPARE(c->selectedShot(), nullptr);
        QVERIFY(h->store->fetch<Project>().isEmpty());
        QTRY_VERIFY(!h->store->pendingDeletions().isEmpty());
        QCOMPARE(h->store->pendingDeletions().first().remoteId, id.toString(QUuid::WithoutBraces).toUpper());
    }

    void failedSaveIsReported()
    {
        Project *p = h->project(QStringLiteral("T"), kUserId.toLower(),
                                QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
        QVERIFY(!h->store->save());
        {
            QSqlDatabase db = QSqlDatabase::database(h->store->connectionName());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA query_only = ON")));
        }
        // The change itself cannot be saved; the team assignment behind it
        // fails too (no backend) and puts the old value back.
        c->toggleVisibility(p);
        QVERIFY(h->status.lastError().has_value());
        QVERIFY(h->status.lastError()->startsWith(QStringLiteral("未能保存本机更改，请重试：")));
        QVERIFY(c->transientToast().has_value());
        // The report follows a language chosen while it shows.
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QVERIFY2(h->status.lastError() && !h->status.lastError()->startsWith(QStringLiteral("未能保存")),
                     qPrintable(h->status.lastError().value_or(QString())));
            // So does the toast (the report, or the visibility's own failure after it).
            const QString toast = c->transientToast().value_or(QString());
            QVERIFY2(!toast.isEmpty() && std::none_of(toast.begin(), toast.end(), [](QChar ch) {
                         return ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FFF;
                     }),
                     qPrintable(toast));
        }
        QVERIFY(h->status.lastError()->startsWith(QStringLiteral("未能保存本机更改，请重试：")));
    }

    void kvRefreshKinds()
    {
        // Every kind starts a full refresh. Against no backend a run ends
        // before the next post, so nothing joins here; joining is tested
        // against the backend (tst_rootbackend).
        int before = c->refreshRunCount();
        post(foundation::notes::kvRefresh, QStringLiteral("user"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLoading(), 10000);
        QCOMPARE(c->refreshRunCount() - before, 1);
        before = c->refreshRunCount();
        post(foundation::notes::kvRefresh, QStringLiteral("User"));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLoading(), 10000);
        QCOMPARE(c->refreshRunCount() - before, 1);
        before = c->refreshRunCount();
        post(foundation::notes::kvRefresh);
        QTRY_VERIFY_WITH_TIMEOUT(!c->isLoading(), 10000);
        QCOMPARE(c->refreshRunCount() - before, 1);
    }
};

QTEST_MAIN(TestRootController)
#include "tst_rootcontroller.moc"
