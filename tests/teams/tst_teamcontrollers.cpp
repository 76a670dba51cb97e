// The team sheets' controllers against the local backend
// (KORVANA_TEST_NEEDS_BACKEND) with real users: creating a team with a
// picture (the calls in order, the cached picture, the callbacks), a
// creation that ends after its sheet has gone, the members sheet (invite
// link once per sheet, adding, role change, removal and transfer behind
// confirmations that look the member up again, a link that cannot be made,
// a link answered after the viewer was made a member), and the settings (a
// save and a picture change one after another, replacing and removing the
// picture, a save or a picture change after another admin's change this
// client has not pulled, dissolving, leaving).

#include "cloudsync/CloudSyncTestUtil.h"
#include "cloudsync/RelayTestUtil.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include "cloudsync/TeamSync.h"
#include "media/AvatarCache.h"
#include "members/InviteLinks.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "teams/CreateTeamController.h"
#include "teams/TeamMembersController.h"
#include "teams/TeamSettingsController.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace cloudsync;
using namespace synctest;
using namespace teams;
using model::PermissionLevel;
using model::Team;
using model::TeamMember;
using model::TeamRole;

namespace {

// A TCP relay in front of the backend that notes the request line
// ("POST /rest/v1/rpc/create_team") and the bytes of every request.
class RecordingRelay : public QObject
{
public:
    explicit RecordingRelay(const QUrl &target) : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *in = m_server.nextPendingConnection()) {
                auto *out = new QTcpSocket(in);
                connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray data = in->readAll();
                    static const QRegularExpression line(QStringLiteral("(?:^|\\r\\n)(GET|POST|PATCH|DELETE|PUT) (\\S+) HTTP"));
                    auto it = line.globalMatch(QString::fromLatin1(data));
                    while (it.hasNext()) {
                        const auto m = it.next();
                        requests << m.captured(1) + u' ' + m.captured(2);
                        in->setProperty("lastRequest", requests.last());
                    }
                    sent += data;
                    out->write(data);
                });
                connect(out, &QTcpSocket::readyRead, in, [this, in, out] {
                    const QString request = in->property("lastRequest").toString();
                    if (!holdAnswersTo.isEmpty() && request.contains(holdAnswersTo)) {
                        held.append({QPointer<QTcpSocket>(in), out->readAll()});
                        return;
                    }
                    in->write(out->readAll());
                    answered << request;
                });
                connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                connect(in, &QTcpSocket::disconnected, in, [in, out] {
                    out->disconnectFromHost();
                    in->deleteLater();
                });
                out->connectToHost(m_target.host(), quint16(m_target.port()));
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Hands the held answers on and holds no more.
    void release()
    {
        holdAnswersTo.clear();
        for (const auto &[in, bytes] : std::as_const(held))
            if (in)
                in->write(bytes);
        held.clear();
    }
    QStringList requests;
    QStringList answered; // the requests whose answers went on to the client
    QByteArray sent;
    // Answers to requests containing this text are held until release().
    QString holdAnswersTo;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> held;

private:
    QTcpServer m_server;
    QUrl m_target;
};

TeamMember *memberOf(Team *team, const TestUser &u)
{
    for (TeamMember *m : team->members()) {
        if (m->isLive() && foundation::text::sameId(m->userId(), u.idText()))
            return m;
    }
    return nullptr;
}

QString backendRole(const QUuid &team, const TestUser &u)
{
    const QJsonArray rows = serviceSelect(QStringLiteral("team_members"), QStringLiteral("select=team_role&team_id=eq.%1&user_id=eq.%2")
                                                                              .arg(lower(team), lower(u.id())));
    return rows.isEmpty() ? QString() : rows.at(0).toObject().value(QStringLiteral("team_role")).toString();
}

QJsonObject backendTeam(const QUuid &team)
{
    return serviceSelect(QStringLiteral("teams"), QStringLiteral("select=*&id=eq.") + lower(team)).at(0).toObject();
}

int inviteCount(const QUuid &team)
{
    return int(serviceSelect(QStringLiteral("team_invites"), QStringLiteral("select=id&team_id=eq.") + lower(team)).size());
}

BackendClient *clientThrough(const QUrl &url, const TestUser &u, QObject *owner)
{
    BackendConfig cfg;
    cfg.apiUrl = url;
    cfg.publicKey = anon();
    cfg.memoryOnlySession = true;
    auto *c = new BackendClient(cfg, owner);
    await(c->auth()->signInWithPassword(u.email, QStringLiteral("secret-123")));
    return c;
}

} // namespace

class TestTeamControllers : public QObject
{
    Q_OBJECT

    QObject m_owner;
    QTemporaryDir m_dir;
    TestUser m_o;  // owner
    TestUser m_a;  // admin
    TestUser m_m;  // member
    TestUser m_x;  // added later
    TestStore m_so, m_sa, m_sm;
    backend::SyncStatus m_status;
    QString m_tag;

    SyncContext ctx(const TestUser &u, TestStore &s) { return contextOf(u, s.get(), &m_status); }

    // A team of m_o with m_a (admin) and m_m (member), pulled into the
    // owner's, the admin's and the member's stores.
    QUuid makeTeam(const QString &name)
    {
        const QUuid id = await(TeamSync::createTeam(ctx(m_o, m_so), name, PermissionLevel::canEdit));
        await(TeamSync::pullTeams(ctx(m_o, m_so), false));
        Team *team = model::withRemoteId<Team>(*m_so.get(), id).value(0);
        await(TeamSync::addMember(ctx(m_o, m_so), team, m_a.email, QString(), TeamRole::admin));
        await(TeamSync::addMember(ctx(m_o, m_so), team, m_m.email, QString(), TeamRole::member));
        await(TeamSync::pullTeams(ctx(m_a, m_sa), false));
        await(TeamSync::pullTeams(ctx(m_m, m_sm), false));
        return id;
    }
    Team *teamIn(TestStore &s, const QUuid &id) { return model::withRemoteId<Team>(*s.get(), id).value(0); }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        QVERIFY(m_dir.isValid());
        media::AvatarCache::instance().setDiskDirectory(m_dir.filePath(QStringLiteral("KorvanaAvatars")));
        m_tag = QString::number(QRandomGenerator::global()->generate(), 36);
        m_o = newUser(&m_owner, "towner", QStringLiteral("Olga") + m_tag);
        m_a = newUser(&m_owner, "tadmin", QStringLiteral("Ada") + m_tag);
        m_m = newUser(&m_owner, "tmember", QStringLiteral("Max") + m_tag);
        m_x = newUser(&m_owner, "textra", QStringLiteral("Xu") + m_tag);
        TeamMembersController::setCopiedDurationMs(50);
        TeamSettingsController::setSavedDurationMs(50);
    }

    // "  Crew  " with a 4000 x 3000 PNG: create_team ("Crew", "viewer"),
    // my_teams, the 512 x 512 JPEG uploaded to teams/<id>/<uuid>.jpg (lower
    // case), update_team with that path, the cache file, then onCreated and
    // onClose.
    void createWithPicture()
    {
        RecordingRelay relay{QUrl(api())};
        BackendClient *client = clientThrough(relay.url(), m_o, &m_owner);
        QImage wide(4000, 3000, QImage::Format_RGB32);
        wide.fill(QColor(20, 120, 220));
        const QString png = m_dir.filePath(QStringLiteral("crew.png"));
        QVERIFY(wide.save(png));
        QStringList calls;
        QUuid created;
        CreateTeamController c(SyncContext(m_so.get(), client, &m_status), [&calls] { calls << "onClose"; },
                               [&](const QUuid &id) {
                                   calls << "onCreated";
                                   created = id;
                               });
        c.setName(QStringLiteral("  Crew  "));
        QVERIFY(c.loadAvatar(png));
        relay.requests.clear();
        c.create();
        QVERIFY(c.isCreating() && !c.canCreate());
        c.create(); // a second press while creating: nothing
        QTRY_COMPARE_WITH_TIMEOUT(calls, (QStringList{"onCreated", "onClose"}), 30000);
        QVERIFY(c.isCreating()); // stays while the sheet closes

        QStringList order;
        for (const QString &r : std::as_const(relay.requests)) {
            for (const char *k : {"rpc/create_team", "rpc/my_teams", "object/avatars/teams/", "rpc/update_team"})
                if (r.contains(QLatin1String(k)) && !order.contains(QLatin1String(k)))
                    order << QLatin1String(k);
        }
        QCOMPARE(order, (QStringList{"rpc/create_team", "rpc/my_teams", "object/avatars/teams/", "rpc/update_team"}));
        QVERIFY(relay.sent.contains("\"p_name\":\"Crew\""));
        QVERIFY(relay.sent.contains("\"p_default_permission\":\"viewer\""));
        const QJsonObject row = backendTeam(created);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Crew"));
        QCOMPARE(row.value(QStringLiteral("default_permission")).toString(), QStringLiteral("viewer"));
        const QString path = row.value(QStringLiteral("avatar_path")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^teams/%1/[0-9a-f-]{36}\\.jpg$").arg(lower(created))).match(path).hasMatch(),
                 qPrintable(path));
        const QImage uploaded = QImage::fromData(await(client->storage()->download(QStringLiteral("avatars"), path)));
        QCOMPARE(uploaded.size(), QSize(512, 512));
        QVERIFY(QFile::exists(*media::AvatarCache::instance().diskFilePath(path)));
        QVERIFY(media::AvatarCache::instance().memoryImage(path));
        QCOMPARE(teamIn(m_so, created)->avatarPath(), std::optional<QString>(path));
    }

    // A pull of the teams that read before the team was created (that of
    // another creation just before) is not the one the creation waits for:
    // the new team is here afterwards, with its picture.
    void createWhileATeamsPullIsUnderWay()
    {
        RecordingRelay relay{QUrl(api())};
        BackendClient *client = clientThrough(relay.url(), m_o, &m_owner);
        const SyncContext context(m_so.get(), client, &m_status);
        relay.holdAnswersTo = QStringLiteral("rpc/my_teams");
        bool earlierPullDone = false;
        [](SyncContext c, bool *done) -> QCoro::Task<> {
            co_await TeamSync::pullTeams(c, true);
            *done = true;
        }(context, &earlierPullDone);
        QTRY_COMPARE_WITH_TIMEOUT(relay.held.size(), 1, 30000);
        QCOMPARE(TeamSync::teamsPullsAwaiting(m_so.get()), 1);

        QImage picture(600, 600, QImage::Format_RGB32);
        picture.fill(QColor(200, 80, 40));
        const QString png = m_dir.filePath(QStringLiteral("underway.png"));
        QVERIFY(picture.save(png));
        QUuid created;
        CreateTeamController c(context, [] {}, [&](const QUuid &id) { created = id; });
        c.setName(QStringLiteral("Under way ") + m_tag);
        QVERIFY(c.loadAvatar(png));
        c.create();
        QTRY_VERIFY_WITH_TIMEOUT(relay.answered.contains(QStringLiteral("POST /rest/v1/rpc/create_team")), 30000);
        // The creation's answer is read and its pull asked for: it waits on
        // the earlier pull, held, beside the one that asked for that.
        QTRY_COMPARE_WITH_TIMEOUT(TeamSync::teamsPullsAwaiting(m_so.get()), 2, 30000);
        QVERIFY(!earlierPullDone);
        relay.release();

        QTRY_VERIFY_WITH_TIMEOUT(!created.isNull(), 30000);
        QVERIFY(earlierPullDone);
        Team *team = teamIn(m_so, created);
        QVERIFY(team);
        QVERIFY(team->avatarPath().has_value());
        QCOMPARE(backendTeam(created).value(QStringLiteral("avatar_path")).toString(), *team->avatarPath());
    }

    // A creation whose sheet was closed meanwhile still reports the team but
    // closes no (newer) sheet; a failed creation keeps the form.
    void createAfterTheSheetClosedAndFailures()
    {
        QStringList calls;
        auto *c = new CreateTeamController(ctx(m_o, m_so), [&calls] { calls << "onClose"; },
                                           [&calls](const QUuid &) { calls << "onCreated"; });
        c->setName(QStringLiteral("Late ") + m_tag);
        c->create();
        delete c;
        QTRY_COMPARE_WITH_TIMEOUT(calls, QStringList{"onCreated"}, 30000);
        QTest::qWait(50); // nothing more arrives
        QCOMPARE(calls, QStringList{"onCreated"});

        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        BackendClient *client = clientThrough(relay.url(), m_o, &m_owner);
        relay.stop();
        CreateTeamController failing(SyncContext(m_so.get(), client, &m_status), [&calls] { calls << "onClose"; },
                                     [&calls](const QUuid &) { calls << "onCreated"; });
        failing.setName(QStringLiteral("Offline"));
        failing.setDefaultPermission(PermissionLevel::canEdit);
        failing.create();
        QTRY_VERIFY_WITH_TIMEOUT(!failing.isCreating(), 20000);
        QVERIFY(failing.errorMessage().value_or(QString()).startsWith(QStringLiteral("创建团队失败：")));
        QCOMPARE(failing.name(), QStringLiteral("Offline"));
        QCOMPARE(failing.defaultPermission(), PermissionLevel(PermissionLevel::canEdit));
        QVERIFY(failing.canCreate());
        QCOMPARE(calls, QStringList{"onCreated"});
    }

    void membersSheet()
    {
        const QUuid id = makeTeam(QStringLiteral("Members ") + m_tag);
        QStringList clipboard, recorded;
        members::setInviteLinkRecorder([&recorded](const QString &l) { recorded << l; });

        // A member: no link is made, nothing to manage.
        const int links = inviteCount(id);
        TeamMembersController member(ctx(m_m, m_sm), teamIn(m_sm, id));
        await(member.load(foundation::CancellationToken()));
        QVERIFY(!member.canManage());
        QCOMPARE(inviteCount(id), links);

        // The owner: exactly one link, without "https://" in the field.
        TeamMembersController c(ctx(m_o, m_so), teamIn(m_so, id));
        c.setClipboardWriter([&clipboard](const QString &t) { clipboard << t; });
        QCOMPARE(c.inviteFieldText(), QStringLiteral("生成中…"));
        await(c.load(foundation::CancellationToken()));
        QCOMPARE(inviteCount(id), links + 1);
        QVERIFY(c.inviteURL() && !c.inviteURL()->contains(QStringLiteral("https://")));
        QVERIFY(c.inviteURL()->contains(QStringLiteral("/team-invite/")));
        await(c.ensureInviteLink());
        QCOMPARE(inviteCount(id), links + 1);
        // The field shows the link without "https://"; the whole link is copied.
        QVERIFY(c.inviteLink()->startsWith(cloudsync::webAppAddress() + QStringLiteral("/team-invite/")));
        QCOMPARE(QString(*c.inviteLink()).remove(QStringLiteral("https://")), *c.inviteURL());
        c.copyInviteLink();
        QCOMPARE(clipboard, QStringList{*c.inviteLink()});
        QCOMPARE(recorded, clipboard);
        QVERIFY(c.isCopied());
        QTRY_VERIFY(!c.isCopied());
        members::setInviteLinkRecorder({});

        // Adding: by e-mail as admin; an unknown name keeps what was typed.
        c.setAddRole(TeamRole::admin);
        c.setAddInput(QStringLiteral(" ") + m_x.email);
        c.addMember();
        QVERIFY(c.isAdding());
        QTRY_VERIFY_WITH_TIMEOUT(!c.isAdding(), 20000);
        QVERIFY(!c.errorMessage());
        QCOMPARE(c.addInput(), QString());
        QCOMPARE(c.addRole(), TeamRole(TeamRole::admin)); // kept
        QCOMPARE(backendRole(id, m_x), QStringLiteral("admin"));
        QVERIFY(memberOf(c.team(), m_x));
        c.setAddInput(QStringLiteral("nobody-") + m_tag);
        c.addMember();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isAdding(), 20000);
        QCOMPARE(c.errorMessage().value_or(QString()), QStringLiteral("添加失败：找不到该用户或无权限"));
        QCOMPARE(c.addInput(), QStringLiteral("nobody-") + m_tag);

        // A role change goes to the backend and comes back through the pull.
        c.changeRole(memberOf(c.team(), m_x), TeamRole::member);
        QTRY_COMPARE_WITH_TIMEOUT(backendRole(id, m_x), QStringLiteral("member"), 20000);
        QTRY_COMPARE(memberOf(c.team(), m_x)->teamRoleRawValue(), QStringLiteral("member"));

        // A removal confirmed after someone else removed the member: nothing
        // is done and nothing is reported.
        c.requestRemove(memberOf(c.team(), m_x));
        QVERIFY(c.removeTarget());
        await(TeamSync::pullMembers(ctx(m_a, m_sa), teamIn(m_sa, id), false));
        QVERIFY(memberOf(teamIn(m_sa, id), m_x));
        await(TeamSync::removeMember(ctx(m_a, m_sa), memberOf(teamIn(m_sa, id), m_x), teamIn(m_sa, id)));
        await(TeamSync::pullMembers(ctx(m_o, m_so), c.team(), false));
        QVERIFY(!memberOf(c.team(), m_x));
        c.confirmRemove();
        QVERIFY(!c.removeTarget());
        QVERIFY(!c.actionErrorMessage());

        // A removal that goes through.
        c.requestRemove(memberOf(c.team(), m_m));
        c.confirmRemove();
        QTRY_VERIFY_WITH_TIMEOUT(backendRole(id, m_m).isEmpty(), 20000);
        QTRY_VERIFY(!memberOf(c.team(), m_m));

        // Transfer: the admin becomes owner, the viewer an admin without the transfer entry.
        c.requestTransfer(memberOf(c.team(), m_a));
        QCOMPARE(c.transferTarget()->displayName, QStringLiteral("Ada") + m_tag);
        c.confirmTransfer();
        QTRY_COMPARE_WITH_TIMEOUT(backendRole(id, m_a), QStringLiteral("owner"), 20000);
        QTRY_VERIFY(!c.canTransfer());
        QVERIFY(c.canManage());
        QCOMPARE(backendRole(id, m_o), QStringLiteral("admin"));
        QCOMPARE(c.sortedMembers().first()->userId().toLower(), lower(m_a.id()));
        QVERIFY(!c.actionErrorMessage());
    }

    // A member made an admin while the sheet is open gets the link then;
    // its field read "生成中…" for good, with nothing being made.
    void linkAfterPromotion()
    {
        const QUuid id = makeTeam(QStringLiteral("Promoted ") + m_tag);
        TeamMembersController c(ctx(m_m, m_sm), teamIn(m_sm, id));
        await(c.load(foundation::CancellationToken()));
        QVERIFY(!c.canManage());
        const int links = inviteCount(id);
        await(TeamSync::updateMember(ctx(m_o, m_so), teamIn(m_so, id), memberOf(teamIn(m_so, id), m_m), QString(),
                                     TeamRole::admin));
        await(TeamSync::pullMembers(ctx(m_m, m_sm), teamIn(m_sm, id), false));
        QVERIFY(c.canManage());
        QTRY_VERIFY_WITH_TIMEOUT(c.inviteURL().has_value(), 20000);
        QCOMPARE(inviteCount(id), links + 1);

        // Made a member again, the viewer's links stop working: the sheet
        // drops its link and makes a new one at the next promotion.
        const QString first = *c.inviteURL();
        for (const TeamRole role : {TeamRole::member, TeamRole::admin}) {
            await(TeamSync::updateMember(ctx(m_o, m_so), teamIn(m_so, id), memberOf(teamIn(m_so, id), m_m), QString(),
                                         role));
            await(TeamSync::pullMembers(ctx(m_m, m_sm), teamIn(m_sm, id), false));
            QTRY_COMPARE(c.canManage(), role == TeamRole::admin);
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.inviteURL().has_value() && *c.inviteURL() != first, 20000);
        QCOMPARE(inviteCount(id), links + 2);
    }

    // A link whose answer is still on its way while the viewer is made a
    // member: the demotion revoked it on the backend, so the sheet does not
    // keep it, and at the next promotion it makes a working one (it kept the
    // dead link and showed it again, copying a link that answers "revoked").
    void linkAnsweredAfterADemotion()
    {
        const QUuid id = makeTeam(QStringLiteral("Late link ") + m_tag);
        synctest::Relay relay{QUrl(api())};
        const SyncContext through(m_sa.get(), clientThrough(QUrl(relay.url()), m_a, &m_owner), &m_status);
        TeamMembersController c(through, teamIn(m_sa, id));
        relay.holdAnswer(QStringLiteral("/rpc/create_team_invite"));
        QCoro::Task<> loading = c.load(foundation::CancellationToken());
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        const int links = inviteCount(id);

        for (const TeamRole role : {TeamRole::member, TeamRole::admin}) {
            await(TeamSync::updateMember(ctx(m_o, m_so), teamIn(m_so, id), memberOf(teamIn(m_so, id), m_a), QString(),
                                         role));
            await(TeamSync::pullMembers(ctx(m_a, m_sa), teamIn(m_sa, id), false));
            QTRY_COMPARE(c.canManage(), role == TeamRole::admin);
            if (role == TeamRole::member) {
                relay.releaseAnswers();
                await(std::move(loading));
                QVERIFY(!c.inviteURL());
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(c.inviteLink().has_value(), 20000);
        QCOMPARE(inviteCount(id), links + 1);
        const QString token = c.inviteLink()->section(u'/', -1);
        const QJsonArray row = serviceSelect(QStringLiteral("team_invites"),
                                             QStringLiteral("select=revoked_at&token=eq.") + token);
        QCOMPARE(row.size(), 1);
        QVERIFY2(row.at(0).toObject().value(QStringLiteral("revoked_at")).isNull(), "the link shown is revoked");
    }

    // An admin taking themselves out of the team: the team leaves their
    // store, and nothing is reported as failed (the members pull that
    // followed was refused: the status read "团队成员拉取失败" and the sheet
    // kept the team with the admin's controls).
    void adminRemovesThemselves()
    {
        const QUuid id = makeTeam(QStringLiteral("Self ") + m_tag);
        TeamMembersController c(ctx(m_a, m_sa), teamIn(m_sa, id));
        await(c.load(foundation::CancellationToken()));
        m_status.setLastError(std::nullopt);
        c.requestRemove(memberOf(c.team(), m_a));
        QVERIFY(c.removeTarget());
        c.confirmRemove();
        QTRY_VERIFY_WITH_TIMEOUT(backendRole(id, m_a).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!teamIn(m_sa, id), 20000);
        QVERIFY(!c.actionErrorMessage());
        QCOMPARE(m_status.lastError(), std::nullopt);
    }

    // A role change and a transfer made while a pull of the members is
    // under way (the sheet pulls them as it opens): that pull read before
    // the change, so the pull after the change does not take its answer;
    // the rows end with the roles the backend holds.
    void changesDuringARunningPull()
    {
        const QUuid id = makeTeam(QStringLiteral("Running pull ") + m_tag);
        synctest::Relay relay{QUrl(api())};
        const SyncContext through(m_so.get(), clientThrough(QUrl(relay.url()), m_o, &m_owner), &m_status);
        TeamMembersController c(through, teamIn(m_so, id));
        QCOMPARE(memberOf(c.team(), m_m)->teamRoleRawValue(), QStringLiteral("member"));

        relay.holdAnswer(QStringLiteral("/rpc/team_member_directory"));
        QCoro::Task<> running = TeamSync::pullMembers(through, c.team(), true);
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        c.changeRole(memberOf(c.team(), m_m), TeamRole::admin);
        QTRY_COMPARE_WITH_TIMEOUT(backendRole(id, m_m), QStringLiteral("admin"), 20000);
        relay.releaseAnswers();
        await(std::move(running));
        QTRY_COMPARE_WITH_TIMEOUT(memberOf(c.team(), m_m)->teamRoleRawValue(), QStringLiteral("admin"), 20000);

        relay.holdAnswer(QStringLiteral("/rpc/team_member_directory"));
        QCoro::Task<> second = TeamSync::pullMembers(through, c.team(), false);
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        c.requestTransfer(memberOf(c.team(), m_a));
        c.confirmTransfer();
        QTRY_COMPARE_WITH_TIMEOUT(backendRole(id, m_a), QStringLiteral("owner"), 20000);
        relay.releaseAnswers();
        await(std::move(second));
        QTRY_COMPARE_WITH_TIMEOUT(c.team()->myRoleRawValue(), QStringLiteral("admin"), 20000);
        QTRY_COMPARE(memberOf(c.team(), m_a)->teamRoleRawValue(), QStringLiteral("owner"));
        QVERIFY(!c.canTransfer());
        QVERIFY(!c.actionErrorMessage());
    }

    // A link that cannot be made says so instead of waiting for good.
    void linkFailure()
    {
        const QUuid id = makeTeam(QStringLiteral("Offline link ") + m_tag);
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        BackendClient *client = clientThrough(relay.url(), m_o, &m_owner);
        relay.stop();
        TeamMembersController c(SyncContext(m_so.get(), client, &m_status), teamIn(m_so, id));
        await(c.load(foundation::CancellationToken()));
        QVERIFY(c.inviteFailed());
        QCOMPARE(c.inviteFieldText(), QStringLiteral("链接生成失败"));
        c.copyInviteLink(); // nothing to copy
        QVERIFY(!c.isCopied());
    }

    // A save and a picture change started together: the picture change runs
    // after the save and sends the saved name, so the rename stays.
    void settingsSaveAndPicture()
    {
        const QUuid id = makeTeam(QStringLiteral("Settings ") + m_tag);
        Team *team = teamIn(m_so, id);
        bool gone = false;
        TeamSettingsController c(ctx(m_o, m_so), team, {}, [&gone] { gone = true; });
        QVERIFY(c.canManage() && c.isOwner());
        QCOMPARE(c.editName(), team->name());
        c.setEditName(QStringLiteral("  Renamed ") + m_tag + QStringLiteral("  "));
        c.setEditPermission(PermissionLevel::viewOnly);
        QImage square(800, 600, QImage::Format_RGB32);
        square.fill(Qt::darkGreen);
        c.save();
        c.uploadCropped(square);
        QVERIFY(c.isSaving() && c.isUploadingAvatar());
        QTRY_VERIFY_WITH_TIMEOUT(!c.isSaving() && !c.isUploadingAvatar(), 30000);
        QVERIFY2(!c.errorMessage(), qPrintable(c.errorMessage().value_or(QString())));
        QJsonObject row = backendTeam(id);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed ") + m_tag);
        QCOMPARE(row.value(QStringLiteral("default_permission")).toString(), QStringLiteral("viewer"));
        const QString first = row.value(QStringLiteral("avatar_path")).toString();
        QVERIFY(first.startsWith(QStringLiteral("teams/") + lower(id) + u'/'));
        QCOMPARE(c.avatarReloadKey(), 1);
        QVERIFY(media::AvatarCache::instance().memoryImage(first));

        // Replacing removes the old object once the team points at the new one.
        c.uploadCropped(square);
        QTRY_VERIFY_WITH_TIMEOUT(!c.isUploadingAvatar(), 30000);
        const QString second = backendTeam(id).value(QStringLiteral("avatar_path")).toString();
        QVERIFY(second != first);
        QVERIFY_THROWS_EXCEPTION(BackendError, await(m_o.client->storage()->download(QStringLiteral("avatars"), first)));
        // Removing clears the path and the object.
        c.removeAvatar();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isUploadingAvatar(), 30000);
        QVERIFY(backendTeam(id).value(QStringLiteral("avatar_path")).isNull());
        QVERIFY(!team->avatarPath());
        QVERIFY_THROWS_EXCEPTION(BackendError, await(m_o.client->storage()->download(QStringLiteral("avatars"), second)));
        QCOMPARE(c.avatarReloadKey(), 3);

        // The member: no drop, no form.
        TeamSettingsController member(ctx(m_m, m_sm), teamIn(m_sm, id), {}, {});
        QVERIFY(!member.canManage());
        const QString png = m_dir.filePath(QStringLiteral("drop.png"));
        QVERIFY(square.save(png));
        QVERIFY(!member.acceptDrop({QUrl::fromLocalFile(png)}));
        QVERIFY(c.acceptDrop({QUrl::fromLocalFile(png)}));
        QVERIFY(c.croppingImage());
        c.cropCancelled();
        QVERIFY(!c.croppingImage());

        // The admin leaves; the owner dissolves. Both are gone locally first.
        bool adminGone = false;
        TeamSettingsController admin(ctx(m_a, m_sa), teamIn(m_sa, id), {}, [&adminGone] { adminGone = true; });
        QVERIFY(!admin.isOwner() && admin.canManage());
        admin.leave();
        QTRY_VERIFY_WITH_TIMEOUT(adminGone, 20000);
        QVERIFY(!teamIn(m_sa, id));
        QVERIFY(backendRole(id, m_a).isEmpty());
        c.dissolve();
        QTRY_VERIFY_WITH_TIMEOUT(gone, 20000);
        QVERIFY(!teamIn(m_so, id));
        QVERIFY(serviceSelect(QStringLiteral("teams"), QStringLiteral("select=id&id=eq.") + lower(id)).isEmpty());
    }

    // Another admin's change pulled in while the settings are open: the
    // field the user left alone follows it, and the save keeps it.
    void settingsKeepAnotherAdminsChange()
    {
        const QUuid id = makeTeam(QStringLiteral("Shared ") + m_tag);
        TeamSettingsController c(ctx(m_o, m_so), teamIn(m_so, id), {}, {});
        const QString adas = QStringLiteral("Ada's ") + m_tag;
        await(TeamSync::updateTeam(ctx(m_a, m_sa), teamIn(m_sa, id), adas, PermissionLevel::canEdit, std::nullopt));
        await(TeamSync::pullTeams(ctx(m_o, m_so), false));
        QCOMPARE(c.editName(), adas);
        c.setEditPermission(PermissionLevel::viewOnly);
        c.save();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isSaving(), 20000);
        QVERIFY2(!c.errorMessage(), qPrintable(c.errorMessage().value_or(QString())));
        QCOMPARE(backendTeam(id).value(QStringLiteral("name")).toString(), adas);
        QCOMPARE(backendTeam(id).value(QStringLiteral("default_permission")).toString(), QStringLiteral("viewer"));

        const QString mine = QStringLiteral("Olga's ") + m_tag;
        c.setEditName(mine);
        await(TeamSync::updateTeam(ctx(m_a, m_sa), teamIn(m_sa, id), adas, PermissionLevel::canChangeStatus,
                                   std::nullopt));
        await(TeamSync::pullTeams(ctx(m_o, m_so), false));
        QCOMPARE(c.editName(), mine);
        c.save();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isSaving(), 20000);
        QCOMPARE(backendTeam(id).value(QStringLiteral("name")).toString(), mine);
        QCOMPARE(backendTeam(id).value(QStringLiteral("default_permission")).toString(), QStringLiteral("status"));
    }

    // Another admin changed one setting and this client has not pulled
    // since: a save of the other setting keeps their change (it used to send
    // the value last pulled), and the form shows it afterwards.
    void saveKeepsAnotherAdminsUnseenChange_data()
    {
        QTest::addColumn<bool>("renameHere");
        QTest::addRow("permission changed here, name there") << false;
        QTest::addRow("name changed here, permission there") << true;
    }
    void saveKeepsAnotherAdminsUnseenChange()
    {
        QFETCH(bool, renameHere);
        const QUuid id = makeTeam(QStringLiteral("Unseen save ") + m_tag);
        Team *team = teamIn(m_so, id);
        const QString before = team->name();
        TeamSettingsController c(ctx(m_o, m_so), team, {}, {});
        const QString adas = QStringLiteral("Ada's ") + m_tag;
        const QString mine = QStringLiteral("Olga's ") + m_tag;
        await(TeamSync::updateTeam(ctx(m_a, m_sa), teamIn(m_sa, id), renameHere ? before : adas,
                                   renameHere ? PermissionLevel::canChangeStatus : PermissionLevel::canEdit,
                                   std::nullopt));
        QCOMPARE(team->name(), before);
        QCOMPARE(team->defaultPermission(), PermissionLevel(PermissionLevel::canEdit));

        if (renameHere)
            c.setEditName(mine);
        else
            c.setEditPermission(PermissionLevel::viewOnly);
        c.save();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isSaving(), 20000);
        QVERIFY2(!c.errorMessage(), qPrintable(c.errorMessage().value_or(QString())));
        const QJsonObject row = backendTeam(id);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), renameHere ? mine : adas);
        QCOMPARE(row.value(QStringLiteral("default_permission")).toString(),
                 renameHere ? QStringLiteral("status") : QStringLiteral("viewer"));
        QCOMPARE(c.editName(), renameHere ? mine : adas);
        QCOMPARE(c.editPermission(), PermissionLevel(renameHere ? PermissionLevel::canChangeStatus
                                                                : PermissionLevel::viewOnly));
    }

    // Another admin renamed the team and changed its permission, and this
    // client has not pulled since: a new or removed picture keeps their
    // change (it used to send the name and permission last pulled).
    void pictureKeepsAnotherAdminsChange_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addRow("new picture") << false;
        QTest::addRow("picture removed") << true;
    }
    void pictureKeepsAnotherAdminsChange()
    {
        QFETCH(bool, remove);
        const QUuid id = makeTeam(QStringLiteral("Unseen ") + m_tag);
        Team *team = teamIn(m_so, id);
        TeamSettingsController c(ctx(m_o, m_so), team, {}, {});
        QImage square(600, 600, QImage::Format_RGB32);
        square.fill(Qt::darkBlue);
        if (remove) {
            c.uploadCropped(square);
            QTRY_VERIFY_WITH_TIMEOUT(!c.isUploadingAvatar(), 30000);
            QVERIFY(c.hasAvatar());
        }
        const QString adas = QStringLiteral("Ada's ") + m_tag;
        await(TeamSync::updateTeam(ctx(m_a, m_sa), teamIn(m_sa, id), adas, PermissionLevel::viewOnly, std::nullopt));
        QVERIFY(team->name() != adas);

        if (remove)
            c.removeAvatar();
        else
            c.uploadCropped(square);
        QTRY_VERIFY_WITH_TIMEOUT(!c.isUploadingAvatar(), 30000);
        QVERIFY2(!c.errorMessage(), qPrintable(c.errorMessage().value_or(QString())));
        const QJsonObject row = backendTeam(id);
        QCOMPARE(row.value(QStringLiteral("name")).toString(), adas);
        QCOMPARE(row.value(QStringLiteral("default_permission")).toString(), QStringLiteral("viewer"));
        QCOMPARE(row.value(QStringLiteral("avatar_path")).isNull(), remove);
        // This client now shows their change, in the form too.
        QCOMPARE(team->name(), adas);
        QCOMPARE(team->defaultPermission(), PermissionLevel(PermissionLevel::viewOnly));
        QCOMPARE(c.editName(), adas);
    }

    void refusalsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an admin removes the member just made owner")
            << QStringLiteral("remove") << QStringLiteral("不能移除团队所有者。");
        QTest::newRow("the member just made owner leaves")
            << QStringLiteral("leave") << QStringLiteral("退出失败：团队所有者不能退出团队，请先转让所有权或解散团队。");
        QTest::newRow("the owner dissolves a team dissolved on another machine")
            << QStringLiteral("dissolve") << QStringLiteral("解散失败：这个团队已不存在，请刷新团队列表。");
    }

    // The backend refuses because of a change this client has not pulled
    // yet (the ownership handed to a member, the team dissolved elsewhere):
    // the sheets tell why in the interface language, not in the backend's
    // own words ("cannot remove the team owner").
    void refusalsInTheInterfaceLanguage()
    {
        QFETCH(QString, action);
        QFETCH(QString, shown);
        const QUuid id = makeTeam(QStringLiteral("Refusals ") + m_tag);
        if (action == QLatin1String("dissolve"))
            await(TeamSync::deleteTeam(ctx(m_o, m_so), id));
        else
            await(TeamSync::transferOwnership(ctx(m_o, m_so), teamIn(m_so, id), memberOf(teamIn(m_so, id), m_m)));
        if (action == QLatin1String("remove")) {
            TeamMembersController c(ctx(m_a, m_sa), teamIn(m_sa, id));
            c.requestRemove(memberOf(c.team(), m_m));
            QVERIFY(c.removeTarget());
            c.confirmRemove();
            QTRY_VERIFY_WITH_TIMEOUT(c.actionErrorMessage(), 20000);
            QCOMPARE(*c.actionErrorMessage(), shown);
            QCOMPARE(backendRole(id, m_m), QStringLiteral("owner"));
            return;
        }
        const bool leaves = action == QLatin1String("leave");
        TestStore &store = leaves ? m_sm : m_so;
        bool gone = false;
        TeamSettingsController c(ctx(leaves ? m_m : m_o, store), teamIn(store, id), {}, [&gone] { gone = true; });
        QCOMPARE(c.isOwner(), !leaves);
        if (leaves)
            c.leave();
        else
            c.dissolve();
        QTRY_VERIFY_WITH_TIMEOUT(c.errorMessage(), 20000);
        QCOMPARE(*c.errorMessage(), shown);
        QVERIFY(!gone);
    }

    void settingsFailures()
    {
        const QUuid id = makeTeam(QStringLiteral("Failing ") + m_tag);
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        BackendClient *client = clientThrough(relay.url(), m_o, &m_owner);
        relay.stop();
        bool gone = false;
        TeamSettingsController c(SyncContext(m_so.get(), client, &m_status), teamIn(m_so, id), {}, [&gone] { gone = true; });
        c.setEditName(QStringLiteral("Never"));
        c.save();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isSaving(), 20000);
        QVERIFY(c.errorMessage().value_or(QString()).startsWith(QStringLiteral("保存失败：")));
        QCOMPARE(c.editName(), QStringLiteral("Never"));
        c.uploadCropped(QImage()); // no picture: refused before any request
        QCOMPARE(c.errorMessage().value_or(QString()), QStringLiteral("无法读取所选图片。"));
        QVERIFY(!c.isUploadingAvatar());
        c.dissolve();
        QTRY_VERIFY_WITH_TIMEOUT(c.errorMessage().value_or(QString()).startsWith(QStringLiteral("解散失败：")), 20000);
        QVERIFY(!gone);
        QVERIFY(teamIn(m_so, id));
    }
};

QTEST_MAIN(TestTeamControllers)
#include "tst_teamcontrollers.moc"
