// The project service against the local backend (KORVANA_TEST_NEEDS_BACKEND):
// push (the record, the flag, a second send for a change made while the
// first was out, one push per project), pull and merge (members, the sweep,
// rows skipped instead of made twice, two pulls joined), and deletion - a
// pending deletion that survives a restart while the backend is unreachable
// and is carried out when it is back, a pull that never brings a pending
// deletion back, and a refused deletion that restores the project.

#include "CloudSyncTestUtil.h"
#include "RelayTestUtil.h"
#include "support/InterfaceLanguage.h"

#include "cloudsync/LeaveProjectSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "model/Membership.h"
#include "model/ReferenceImages.h"
#include "foundation/Iso8601.h"
#include "model/Shot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace cloudsync;
using namespace synctest;
using model::PermissionLevel;
using model::Project;

namespace {

Project *newLocalProject(store::Store *store, const QString &name, std::optional<QDateTime> date = std::nullopt)
{
    auto *p = new Project(name, model::ProjectType::mv, model::ProjectOrientation::square, QStringLiteral("客户"), date,
                          QDateTime::currentDateTimeUtc());
    store->insert(p);
    return p;
}

QJsonObject backendProject(const QUuid &id)
{
    return serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id)).at(0).toObject();
}

bool backendHasProject(const QUuid &id)
{
    return !serviceSelect(QStringLiteral("projects"), QStringLiteral("select=id&id=eq.") + lower(id)).isEmpty();
}

// A new user whose client reaches the backend through `url` (a relay).
TestUser relayedUser(QObject *owner, const QUrl &url, const char *tag)
{
    BackendConfig config;
    config.apiUrl = url;
    config.publicKey = anon();
    config.memoryOnlySession = true;
    TestUser u;
    u.client = new BackendClient(config, owner);
    u.email = uniqueEmail(tag);
    u.session = createUser(u.client, u.email, QStringLiteral("secret-123"));
    return u;
}

// The highest number of running operations seen while it lives.
struct PeakOperations
{
    explicit PeakOperations(backend::SyncStatus *s) : status(s)
    {
        QObject::connect(s, &backend::SyncStatus::activeOperationsChanged, &guard,
                         [this] { peak = std::max(peak, status->activeOperations()); });
    }
    backend::SyncStatus *status;
    QObject guard;
    qint64 peak = 0;
};

} // namespace

// An owner's project (named "原名") shared with an editor, whose device
// has pulled it.
struct SharedProject
{
    QObject owner;
    const TestUser a;
    const TestUser b;
    TestStore sa;
    TestStore sb;
    backend::SyncStatus statusA;
    backend::SyncStatus statusB;
    const SyncContext ctxA;
    const SyncContext ctxB;
    Project *p = nullptr;
    Project *copy = nullptr;
    QUuid id;

    SharedProject(const char *ownerTag, const char *editorTag)
        : a(newUser(&owner, ownerTag)), b(newUser(&owner, editorTag)), ctxA(contextOf(a, sa.get(), &statusA)),
          ctxB(contextOf(b, sb.get(), &statusB))
    {
        p = newLocalProject(sa.get(), QStringLiteral("原名"));
        id = p->remoteId();
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));
        await(ProjectSync::pull(ctxB, true, false));
        copy = sb.project(id);
    }
};

class TestProjectSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
    }

    void pushSendsTheRecord_data()
    {
        QTest::addColumn<bool>("withDate");
        QTest::addColumn<bool>("clearDateAfterwards");
        QTest::newRow("without a shooting date: p_shooting_date null") << false << false;
        QTest::newRow("with a shooting date") << true << false;
        QTest::newRow("date cleared and pushed again") << true << true;
    }
    void pushSendsTheRecord()
    {
        QFETCH(bool, withDate);
        QFETCH(bool, clearDateAfterwards);
        QObject owner;
        const TestUser a = newUser(&owner, "push");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        const QDateTime date = QDateTime::fromString(QStringLiteral("2026-07-01T09:30:00.250Z"), Qt::ISODateWithMs);
        Project *p = newLocalProject(s.get(), QStringLiteral(" 雨夜 "), withDate ? std::optional(date) : std::nullopt);

        await(ProjectSync::markChangedAndPush(ctx, p));
        QVERIFY(!p->needsSync());
        QVERIFY(!s->hasChanges()); // the cleared flag is saved
        QCOMPARE(status.activeOperations(), 0);
        QVERIFY(status.lastSuccessAt().has_value());
        QVERIFY(!status.lastError());
        QJsonObject row = backendProject(p->remoteId());
        QCOMPARE(row.value("name").toString(), QStringLiteral(" 雨夜 "));
        QCOMPARE(row.value("type").toString(), QStringLiteral("mv"));
        QCOMPARE(row.value("orientation").toString(), QStringLiteral("square"));
        QCOMPARE(row.value("owner_id").toString(), lower(a.id()));
        if (withDate)
            QCOMPARE(foundation::parseServerTimestamp(row.value("shooting_date").toString()), std::optional(date));
        else
            QVERIFY(row.value("shooting_date").isNull());

        if (clearDateAfterwards) {
            p->setShootingDate(std::nullopt);
            await(ProjectSync::markChangedAndPush(ctx, p));
            QVERIFY(backendProject(p->remoteId()).value("shooting_date").isNull());
        }
    }

    void pushSendsAgainWhenChangedOnTheWay()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "resend");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("第一版"));
        PeakOperations peak(&status);

        QCoro::Task<> first = ProjectSync::markChangedAndPush(ctx, p);
        QVERIFY(ProjectSync::isPushing(ctx, p->remoteId()));
        p->setName(QStringLiteral("第二版")); // while the first send is out
        QCoro::Task<> second = ProjectSync::markChangedAndPush(ctx, p); // joins the running push
        await(std::move(second));
        QVERIFY(!ProjectSync::isPushing(ctx, p->remoteId()));
        await(std::move(first));

        QCOMPARE(backendProject(p->remoteId()).value("name").toString(), QStringLiteral("第二版"));
        QVERIFY(!p->needsSync());
        QCOMPARE(peak.peak, 1); // one push, counted once, however many sends
        QCOMPARE(status.activeOperations(), 0);
    }

    void pushOfAnUnchangedProjectSendsNothing()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "nochange");
        TestStore s;
        backend::SyncStatus status;
        Project *p = newLocalProject(s.get(), QStringLiteral("本地"));
        p->setNeedsSync(false);
        await(ProjectSync::push(contextOf(a, s.get(), &status), p));
        QVERIFY(status.lastSuccessAt().has_value());
        QCOMPARE(status.activeOperations(), 0);
        QVERIFY(!backendHasProject(p->remoteId()));
    }

    void pushFailureIsReported()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "pushfail");
        TestStore s;
        backend::SyncStatus status;
        Project *p = newLocalProject(s.get(), QStringLiteral("无画幅"));
        p->setOrientationRawValue(QString()); // the backend wants one
        await(ProjectSync::markChangedAndPush(contextOf(a, s.get(), &status), p));
        QVERIFY(p->needsSync());
        QCOMPARE(status.lastError().value_or(QString()), QStringLiteral("✗ 推送失败：project orientation is required"));
        QCOMPARE(status.activeOperations(), 0);
    }

    void failuresWithoutASignedInUser()
    {
        QObject owner;
        TestUser nobody;
        nobody.client = makeClient(&owner);
        TestStore s;
        store::PendingDeletion waiting;
        waiting.kind = QStringLiteral("project");
        waiting.remoteId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s->addPendingDeletion(waiting);
        QVERIFY(!s->save());
        backend::SyncStatus status;
        QSignalSpy touched(&status, &backend::SyncStatus::activeOperationsChanged);
        // Not counted: a console line, nothing in the status.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectSync.pull error: Auth session missing")));
        await(ProjectSync::pull(contextOf(nobody, s.get(), &status), false, false));
        QCOMPARE(touched.size(), 0);
        QVERIFY(!status.lastError());
        QVERIFY(!status.lastSuccessAt());
        QCOMPARE(s->pendingDeletions().size(), 1);
        QCOMPARE(s->pendingDeletions().at(0).attempts, 0);
        // Counted: the failure text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectSync.pull error: Auth session missing")));
        await(ProjectSync::pull(contextOf(nobody, s.get(), &status), true, false));
        QCOMPARE(status.lastError().value_or(QString()), QStringLiteral("拉取失败：尚未登录，请先登录。"));
        QCOMPARE(status.activeOperations(), 0);
    }

    void noPushWhenTheLocalSaveFails()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "savefail");
        TestStore s;
        backend::SyncStatus status;
        Project *p = newLocalProject(s.get(), QStringLiteral("存不下"));
        p->setNeedsSync(false);
        QVERIFY(!s->save());
        {
            QSqlQuery q(QSqlDatabase::database(s->connectionName(), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE projects RENAME TO projects_parked")));
        }
        await(ProjectSync::markChangedAndPush(contextOf(a, s.get(), &status), p));
        QVERIFY(status.lastError().value_or(QString()).startsWith(QStringLiteral("未能保存本机项目，请重试：")));
        // The report follows a language chosen while it shows.
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QVERIFY2(status.lastError().value_or(QString()).startsWith(QStringLiteral("Could not save the project")),
                     qPrintable(status.lastError().value_or(QString())));
        }
        QVERIFY(status.lastError().value_or(QString()).startsWith(QStringLiteral("未能保存本机项目，请重试：")));
        QCOMPARE(status.activeOperations(), 0);
        QVERIFY(!backendHasProject(p->remoteId()));
        QSqlQuery q(QSqlDatabase::database(s->connectionName(), false));
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE projects_parked RENAME TO projects")));
    }

    void pullBringsProjectsWithTheirMembers()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "pullown", QStringLiteral("导演阿甲"));
        const TestUser b = newUser(&owner, "pullmem", QStringLiteral("摄影阿乙"));
        TestStore sa;
        backend::SyncStatus status;
        const SyncContext ctxA = contextOf(a, sa.get(), &status);
        Project *p = newLocalProject(sa.get(), QStringLiteral("共享项目"));
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QStringLiteral("灯光"), PermissionLevel::canEdit));

        TestStore sb;
        const SyncContext ctxB = contextOf(b, sb.get(), &status);
        await(ProjectSync::pull(ctxB, true, false));
        Project *pulled = sb.project(p->remoteId());
        QVERIFY(pulled);
        QCOMPARE(pulled->name(), QStringLiteral("共享项目"));
        QCOMPARE(pulled->type(), model::ProjectType::mv);
        QCOMPARE(pulled->ownerId(), std::optional(a.idText()));
        QVERIFY(!pulled->needsSync());
        QCOMPARE(status.activeOperations(), 0);
        QStringList names;
        for (model::Membership *m : pulled->members())
            names << m->displayName();
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("导演阿甲"), QStringLiteral("摄影阿乙")}));

        // A local edit not pushed yet keeps every local value.
        pulled->setName(QStringLiteral("乙的改名"));
        pulled->setNeedsSync(true);
        p->setClient(QStringLiteral("新客户"));
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(ProjectSync::pull(ctxB, true, false));
        QCOMPARE(pulled->name(), QStringLiteral("乙的改名"));
        QCOMPARE(pulled->client(), QStringLiteral("客户"));
        pulled->setNeedsSync(false);
        await(ProjectSync::pull(ctxB, true, false));
        QCOMPARE(pulled->name(), QStringLiteral("共享项目"));
        QCOMPARE(pulled->client(), QStringLiteral("新客户"));
    }

    void sweepRemovesOnlyWhatTheBackendDroppedForGood()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "sweep");
        TestStore s;
        backend::SyncStatus status;
        auto local = [&](const QString &name, const std::optional<QString> &ownerId) {
            Project *p = newLocalProject(s.get(), name);
            p->setNeedsSync(false);
            p->setOwnerId(ownerId);
            return QPointer<Project>(p);
        };
        const QPointer<Project> gone = local(QStringLiteral("gone"), a.idText());
        const QPointer<Project> noOwner = local(QStringLiteral("no owner"), std::nullopt);
        const QPointer<Project> blankOwner = local(QStringLiteral("blank owner"), QStringLiteral("  \t"));
        const QPointer<Project> unpushed = local(QStringLiteral("unpushed"), a.idText());
        unpushed->setNeedsSync(true);
        const QPointer<Project> pendingShot = local(QStringLiteral("pending status"), a.idText());
        model::Shot::Values v;
        auto *shot = new model::Shot(v);
        shot->setProject(pendingShot);
        shot->markPendingStatus(a.idText());
        QVERIFY(!s->save());

        await(ProjectSync::pull(contextOf(a, s.get(), &status), true, false));
        QVERIFY(!gone || !gone->isLive());
        QVERIFY(noOwner && noOwner->isLive());
        QVERIFY(blankOwner && blankOwner->isLive());
        QVERIFY(unpushed && unpushed->isLive());
        QVERIFY(pendingShot && pendingShot->isLive());
        QVERIFY(!s->hasChanges());
    }

    // A project whose push ends while the list of projects is being asked
    // for is missing from that list without being gone: the sweep keeps it
    // (it removed a project the user had just made and opened). A later
    // pull, asked after the push, sweeps what the backend does not list.
    void sweepKeepsAProjectPushedWhileTheListWasOut()
    {
        QObject owner;
        synctest::Relay relay{QUrl(api())};
        const TestUser a = relayedUser(&owner, QUrl(relay.url()), "midpull");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("刚推上去"));
        p->setOwnerId(a.idText());
        p->setNeedsSync(true);
        QVERIFY(!s->save());
        const QPointer<Project> made(p);

        relay.hold();
        QCoro::Task<> pull = ProjectSync::pull(ctx, true, false);
        QTRY_VERIFY(relay.heldRequests() > 0); // the list is on its way
        p->setNeedsSync(false);                // the project's push ends meanwhile
        relay.release();
        await(std::move(pull));
        QVERIFY(made && made->isLive());

        await(ProjectSync::pull(ctx, true, false));
        QVERIFY(!made || !made->isLive());
    }

    // A project renamed here while the list of projects is on its way,
    // whose push ends before the list arrives: the list's row predates the
    // new name and is not merged over it (it put the old name back, with
    // the project marked synced, so that the next edit of any field sent
    // the old name up again).
    void pullKeepsValuesPushedWhileTheListWasOut()
    {
        QObject owner;
        synctest::Relay relay{QUrl(api())};
        const TestUser a = relayedUser(&owner, QUrl(relay.url()), "renamedmidpull");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("旧名字"));
        p->setOwnerId(a.idText());
        await(ProjectSync::markChangedAndPush(ctx, p));
        const QPointer<Project> renamed(p);

        relay.holdAnswer(QStringLiteral("rpc/my_projects"));
        QCoro::Task<> pull = ProjectSync::pull(ctx, true, false);
        QTRY_VERIFY(relay.answersArrived() > 0); // the list holds the old name
        p->setName(QStringLiteral("新名字"));
        await(ProjectSync::markChangedAndPush(ctx, p));
        QCOMPARE(backendProject(p->remoteId()).value("name").toString(), QStringLiteral("新名字"));
        relay.releaseAnswers();
        await(std::move(pull));
        QVERIFY(renamed && renamed->isLive());
        QCOMPARE(renamed->name(), QStringLiteral("新名字"));

        // A list asked for after the push is merged as before.
        QVERIFY(servicePatch(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(p->remoteId()),
                             {{"name", QStringLiteral("别人改的")}})
                < 300);
        await(ProjectSync::pull(ctx, true, false));
        QCOMPARE(renamed->name(), QStringLiteral("别人改的"));
    }

    // The user leaves a project while a list of projects asked for before is
    // on its way: that list still names it, and the pull does not bring the
    // left project back into the store (and the library).
    void pullDoesNotBringBackAProjectLeftWhileTheListWasOut()
    {
        QObject owner;
        synctest::Relay relay{QUrl(api())};
        const TestUser a = newUser(&owner, "leftown");
        const TestUser b = relayedUser(&owner, QUrl(relay.url()), "leftmidpull");
        TestStore sa;
        backend::SyncStatus statusA;
        const SyncContext ctxA = contextOf(a, sa.get(), &statusA);
        Project *p = newLocalProject(sa.get(), QStringLiteral("要退出的项目"));
        const QUuid id = p->remoteId();
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));

        TestStore sb;
        backend::SyncStatus statusB;
        const SyncContext ctxB = contextOf(b, sb.get(), &statusB);
        await(ProjectSync::pull(ctxB, true, false));
        QVERIFY(sb.project(id));

        relay.holdAnswer(QStringLiteral("rpc/my_projects"));
        QCoro::Task<> pull = ProjectSync::pull(ctxB, true, false);
        QTRY_VERIFY(relay.answersArrived() > 0); // the list still names the project
        await(LeaveProjectSync::leaveProject(ctxB, sb.project(id)));
        QVERIFY(!sb.project(id));
        relay.releaseAnswers();
        await(std::move(pull));
        QVERIFY(!sb.project(id));
        QVERIFY(!sb->hasChanges());

        // Joined again later: a list asked for after the leave brings it.
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));
        await(ProjectSync::pull(ctxB, true, false));
        QVERIFY(sb.project(id));
    }

    void pullSkipsAProjectDeletedHereButNotSaved()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "skip");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("删了没存"));
        await(ProjectSync::markChangedAndPush(ctx, p));
        const QUuid id = p->remoteId();
        s->remove(p); // deleted here, the save still to come
        await(ProjectSync::pull(ctx, true, false));
        QCOMPARE(s->fetchCount<Project>(), 0); // not made a second time
        QVERIFY(!s->save());
        QCOMPARE(s->fetchCount<Project>(), 0);
        QVERIFY(backendHasProject(id));
    }

    void twoPullsDoNotOverlap()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "join");
        TestStore s;
        backend::SyncStatus status;
        const SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("拉两次"));
        await(ProjectSync::markChangedAndPush(ctx, p));
        PeakOperations peak(&status);
        QCoro::Task<> first = ProjectSync::pull(ctx, true, true);
        QCoro::Task<> second = ProjectSync::pull(ctx, true, false);   // covered: joins
        QCoro::Task<> third = ProjectSync::pull(ctx, false, false);   // covered: joins
        await(std::move(third));
        await(std::move(second));
        await(std::move(first));
        QCOMPARE(peak.peak, 1);
        QCOMPARE(s->fetchCount<Project>(), 1);
        QCOMPARE(status.activeOperations(), 0);
    }

    void pendingDeletionSurvivesARestartWhileOffline()
    {
        QObject owner;
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        const TestUser a = relayedUser(&owner, relay.url(), "offline");

        TestStore s;
        backend::SyncStatus status;
        SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("离线删除"));
        await(ProjectSync::markChangedAndPush(ctx, p));
        const QUuid id = p->remoteId();
        QVERIFY(backendHasProject(id));

        relay.stop(); // the backend is unreachable from here on
        await(ProjectSync::deleteProject(ctx, p));
        QVERIFY(!s.project(id));
        QCOMPARE(s->pendingDeletions(QStringLiteral("project")).size(), 1);
        QCOMPARE(s->pendingDeletions().at(0).attempts, 1);
        QVERIFY(!s->pendingDeletions().at(0).lastError.isEmpty());
        QVERIFY(status.lastError().value_or(QString()).startsWith(QStringLiteral("项目删除失败：")));
        QCOMPARE(status.activeOperations(), 0);
        QVERIFY(backendHasProject(id));

        // A restart of the client: the store closes and opens again.
        s.reopen();
        ctx.store = s.get();
        QVERIFY(s->hasPendingDeletion(QStringLiteral("project"), lower(id)));
        QVERIFY(!s.project(id));
        await(ProjectSync::pull(ctx, true, false)); // still offline: fails, tries the deletion once more
        QCOMPARE(s->pendingDeletions().at(0).attempts, 2);
        QVERIFY(status.lastError().value_or(QString()).startsWith(QStringLiteral("拉取失败：")));
        QVERIFY(!s.project(id));

        QVERIFY(relay.start()); // back, on the same address
        await(ProjectSync::pull(ctx, true, false));
        QVERIFY(!backendHasProject(id));
        QVERIFY(s->pendingDeletions().isEmpty());
        QVERIFY(!s.project(id));
        s.reopen();
        ctx.store = s.get();
        QVERIFY(s->pendingDeletions().isEmpty());
        await(ProjectSync::pull(ctx, true, false));
        QVERIFY(!s.project(id));
        relay.stop();
    }

    void pullNeverBringsBackAPendingDeletion()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "pending");
        TestStore s;
        backend::SyncStatus status;
        SyncContext ctx = contextOf(a, s.get(), &status);
        Project *p = newLocalProject(s.get(), QStringLiteral("待删"));
        await(ProjectSync::markChangedAndPush(ctx, p));
        const QUuid id = p->remoteId();
        // The backend cannot carry the deletion out (not a refusal).
        ctx.renamedProcedures.insert(QStringLiteral("delete_project"), QStringLiteral("delete_project_unavailable"));
        await(ProjectSync::deleteProject(ctx, p));
        QVERIFY(backendHasProject(id));
        await(ProjectSync::pull(ctx, true, false));
        QVERIFY(status.lastSuccessAt().has_value());
        QVERIFY(!s.project(id));
        QVERIFY(s->hasPendingDeletion(QStringLiteral("project"), lower(id)));
        QCOMPARE(s->pendingDeletions().at(0).attempts, 2);
        ctx.renamedProcedures.clear();
        await(ProjectSync::pull(ctx, true, false));
        QVERIFY(!backendHasProject(id));
        QVERIFY(!s->hasPendingDeletion(QStringLiteral("project"), lower(id)));
    }

    void refusedDeletionRestoresTheProject()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "refown");
        const TestUser b = newUser(&owner, "refmem", QStringLiteral("编辑阿丙"));
        TestStore sa;
        backend::SyncStatus status;
        Project *p = newLocalProject(sa.get(), QStringLiteral("别人的项目"));
        const SyncContext ctxA = contextOf(a, sa.get(), &status);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));

        TestStore sb;
        const SyncContext ctxB = contextOf(b, sb.get(), &status);
        await(ProjectSync::pull(ctxB, true, false));
        Project *mine = sb.project(p->remoteId());
        QVERIFY(mine);
        await(ProjectSync::deleteProject(ctxB, mine)); // not the owner: refused
        QCOMPARE(status.lastError().value_or(QString()),
                 QStringLiteral("项目删除失败：只有项目所有者可以删除整个项目"));
        QVERIFY(sb->pendingDeletions().isEmpty());
        QVERIFY(backendHasProject(p->remoteId()));
        Project *back = sb.project(p->remoteId());
        QVERIFY(back);
        QCOMPARE(back->name(), QStringLiteral("别人的项目"));
        QCOMPARE(back->members().size(), 2);
        QCOMPARE(status.activeOperations(), 0);
    }

    // An editor's change of the project that the backend refuses (the editor
    // was made a viewer, or taken out of the project, before it went up) is
    // given up: the project follows the backend again instead of keeping the
    // refused values, and a pull no longer passes it over.
    void refusedPushGivesTheChangeUp_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("made a viewer: the backend's values come back") << false;
        QTest::newRow("taken out: the project leaves the store") << true;
    }
    void refusedPushGivesTheChangeUp()
    {
        QFETCH(bool, removed);
        QObject owner;
        const TestUser a = newUser(&owner, "refpushown");
        const TestUser b = newUser(&owner, "refpushed");
        TestStore sa;
        backend::SyncStatus statusA;
        Project *p = newLocalProject(sa.get(), QStringLiteral("原名"));
        const QUuid id = p->remoteId();
        const SyncContext ctxA = contextOf(a, sa.get(), &statusA);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));
        model::Membership *ofB = nullptr;
        for (model::Membership *m : p->members())
            if (m->userId().compare(b.idText(), Qt::CaseInsensitive) == 0)
                ofB = m;
        QVERIFY(ofB);

        TestStore sb;
        backend::SyncStatus statusB;
        const SyncContext ctxB = contextOf(b, sb.get(), &statusB);
        await(ProjectSync::pull(ctxB, true, false));
        Project *copy = sb.project(id);
        QVERIFY(copy);
        if (removed)
            await(MembershipSync::removeMember(ctxA, ofB, p));
        else
            await(MembershipSync::updateMember(ctxA, ofB, QString(), PermissionLevel::viewOnly, p));

        copy->setName(QStringLiteral("被拒的改名"));
        await(ProjectSync::markChangedAndPush(ctxB, copy));
        QCOMPARE(backendProject(id).value("name").toString(), QStringLiteral("原名"));
        QVERIFY(statusB.lastError().value_or(QString()).startsWith(QStringLiteral("✗ 推送失败：")));
        QCOMPARE(statusB.activeOperations(), 0);
        if (removed) {
            QVERIFY(!sb.project(id));
        } else {
            QVERIFY(copy && copy->isLive());
            QVERIFY(!copy->needsSync());
            QCOMPARE(copy->name(), QStringLiteral("原名"));
        }
    }

    // Two members change different fields of one project, the second on a
    // copy that has not received the first change (here: its own change
    // waits to go up, so pulls pass the project over): both changes stay.
    void pushKeepsAnotherMembersChangeOfOtherFields()
    {
        SharedProject f("fieldsown", "fieldsed");
        QVERIFY(f.copy);
        Project *p = f.p, *copy = f.copy;
        const QUuid id = f.id;
        TestStore &sb = f.sb;
        backend::SyncStatus &statusB = f.statusB;
        const SyncContext &ctxA = f.ctxA, &ctxB = f.ctxB;

        // The editor changes the client while offline: the change waits.
        copy->setClient(QStringLiteral("新客户"));
        copy->setNeedsSync(true);
        QVERIFY(!sb->save());
        // Meanwhile the owner renames the project and changes its format.
        p->setName(QStringLiteral("新名"));
        p->setOrientation(model::ProjectOrientation::cinema);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        // A pull on the editor's device passes the waiting project over.
        await(ProjectSync::pull(ctxB, true, false));
        QCOMPARE(copy->name(), QStringLiteral("原名"));

        await(ProjectSync::markChangedAndPush(ctxB, copy));
        QVERIFY(!statusB.lastError());
        QVERIFY(!copy->needsSync());
        QJsonObject row = backendProject(id);
        QCOMPARE(row.value("name").toString(), QStringLiteral("新名"));
        QCOMPARE(row.value("orientation").toString(), QStringLiteral("cinema"));
        QCOMPARE(row.value("client").toString(), QStringLiteral("新客户"));
        // The next pull brings the owner's changes to the editor.
        await(ProjectSync::pull(ctxB, true, false));
        QCOMPARE(copy->name(), QStringLiteral("新名"));
        QCOMPARE(copy->orientationRawValue(), QStringLiteral("cinema"));
        QCOMPARE(copy->client(), QStringLiteral("新客户"));

        // The owner's own later push of another field leaves the editor's
        // client alone too, and what the owner changed twice goes up.
        p->setType(model::ProjectType::film);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        row = backendProject(id);
        QCOMPARE(row.value("type").toString(), QStringLiteral("film"));
        QCOMPARE(row.value("client").toString(), QStringLiteral("新客户"));
        QCOMPARE(row.value("name").toString(), QStringLiteral("新名"));
    }

    // What the device last had in step with the backend outlives a restart:
    // a change made before it still goes up alone.
    void syncBaseOutlivesARestart()
    {
        SharedProject f("baseown", "baseed");
        QVERIFY(f.copy);
        Project *p = f.p, *copy = f.copy;
        const QUuid id = f.id;
        TestStore &sb = f.sb;
        const SyncContext &ctxA = f.ctxA;
        copy->setClient(QStringLiteral("离线改的客户"));
        copy->setNeedsSync(true);
        QVERIFY(!sb->save());
        p->setName(QStringLiteral("新名"));
        await(ProjectSync::markChangedAndPush(ctxA, p));

        sb.reopen();
        copy = sb.project(id);
        QVERIFY(copy && copy->needsSync());
        await(ProjectSync::markChangedAndPush(contextOf(f.b, sb.get(), &f.statusB), copy));
        QVERIFY(!copy->needsSync());
        const QJsonObject row = backendProject(id);
        QCOMPARE(row.value("name").toString(), QStringLiteral("新名"));
        QCOMPARE(row.value("client").toString(), QStringLiteral("离线改的客户"));
    }

    // The owner deletes a project while an editor's device still holds a
    // change of it: the editor's push does not create it again (with the
    // editor as owner); the editor's device drops it and says so.
    void deletedProjectStaysDeleted()
    {
        QObject owner;
        const TestUser a = newUser(&owner, "delown");
        const TestUser b = newUser(&owner, "deledit");
        TestStore sa;
        backend::SyncStatus statusA;
        Project *p = newLocalProject(sa.get(), QStringLiteral("要删的项目"));
        const QUuid id = p->remoteId();
        const SyncContext ctxA = contextOf(a, sa.get(), &statusA);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));

        TestStore sb;
        backend::SyncStatus statusB;
        const SyncContext ctxB = contextOf(b, sb.get(), &statusB);
        await(ProjectSync::pull(ctxB, true, false));
        Project *copy = sb.project(id);
        QVERIFY(copy);
        copy->setName(QStringLiteral("编辑改的名字"));
        copy->setNeedsSync(true);
        QVERIFY(!sb->save());

        await(ProjectSync::deleteProject(ctxA, p));
        QVERIFY(!backendHasProject(id));

        await(ProjectSync::markChangedAndPush(ctxB, copy));
        QVERIFY(!backendHasProject(id));
        QVERIFY(!sb.project(id));
        QCOMPARE(statusB.lastNotice().value_or(QString()),
                 QStringLiteral("项目「编辑改的名字」已被所有者删除，本机的改动未能保存"));
        {
            // The notice speaks a language chosen while it shows.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(statusB.lastNotice().value_or(QString()),
                     QStringLiteral("Project “编辑改的名字” was deleted by its owner; the changes made on this "
                                    "computer could not be saved"));
        }
        QCOMPARE(statusB.activeOperations(), 0);

        // Not by a direct insert either, not even by its owner.
        const RawReply r = rawRequest("POST", QUrl(api() + QStringLiteral("/rest/v1/projects")),
                                      a.session.accessToken.toUtf8(),
                                      QJsonDocument(QJsonObject{{"id", lower(id)}, {"name", "again"}, {"type", "film"}})
                                          .toJson(QJsonDocument::Compact));
        QCOMPARE(r.status, 400);
        QVERIFY(r.body.contains("project deleted"));
        QVERIFY(!backendHasProject(id));
    }

    // The same, with a shot of the project that names a downloaded image
    // and an image added on the editor's device that waits for its upload:
    // both files leave the disk with the project. They stayed there for
    // good, named by nothing.
    void deletedProjectTakesItsImagesAlong()
    {
        QTemporaryDir docs;
        model::referenceImages::setDocumentsFolder(docs.path());
        const auto restoreDocs = qScopeGuard([] { model::referenceImages::setDocumentsFolder(QString()); });
        QObject owner;
        const TestUser a = newUser(&owner, "delimgown");
        const TestUser b = newUser(&owner, "delimged");
        TestStore sa;
        backend::SyncStatus statusA;
        Project *p = newLocalProject(sa.get(), QStringLiteral("带图的项目"));
        const QUuid id = p->remoteId();
        const SyncContext ctxA = contextOf(a, sa.get(), &statusA);
        await(ProjectSync::markChangedAndPush(ctxA, p));
        await(MembershipSync::addMember(ctxA, p, b.email, QString(), PermissionLevel::canEdit));

        TestStore sb;
        backend::SyncStatus statusB;
        const SyncContext ctxB = contextOf(b, sb.get(), &statusB);
        await(ProjectSync::pull(ctxB, true, false));
        Project *copy = sb.project(id);
        QVERIFY(copy);
        auto *shot = new model::Shot({.order = 1, .shotNumber = QStringLiteral("01"), .needsSync = true});
        shot->setProject(copy);
        sb->insert(shot);
        const QString key = lower(id) + u'/' + lower(shot->remoteId()) + QStringLiteral("/a.jpg");
        const QString cached = model::referenceImages::remoteReferenceImageCacheUrl(key, true).value_or(QString());
        const QString kept = model::referenceImages::pendingUploadsFolder() + u'/' + lower(id) + u'/'
                             + lower(shot->remoteId()) + QStringLiteral("/b.jpg");
        for (const QString &file : {cached, kept}) {
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8\xFF");
        }
        shot->setReferenceImagePaths({key, kept});
        copy->setName(QStringLiteral("编辑改的名字"));
        copy->setNeedsSync(true);
        QVERIFY(!sb->save());

        await(ProjectSync::deleteProject(ctxA, p));
        await(ProjectSync::markChangedAndPush(ctxB, copy));
        QVERIFY(!sb.project(id));
        QVERIFY(!QFile::exists(cached));
        QVERIFY(!QFile::exists(kept));
    }
};

QTEST_GUILESS_MAIN(TestProjectSync)
#include "tst_projectsync.moc"
