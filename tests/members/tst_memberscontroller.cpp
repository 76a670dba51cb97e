// The members panel's controller and the add sheet's controller against the
// local backend (KORVANA_TEST_NEEDS_BACKEND) with real users: the load and
// the rights it settles, member actions (a refused change puts the old level
// back with its message; a late failure never undoes a newer change), the
// invite links (create and copy, list, revoke) and adding by e-mail address
// and nickname with the lookup failures.

#include "cloudsync/CloudSyncTestUtil.h"
#include "cloudsync/RelayTestUtil.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "foundation/Async.h"
#include "foundation/LanguagePreferences.h"
#include "members/AddMemberController.h"
#include "members/InviteCache.h"
#include "members/InviteLinks.h"
#include "members/MembersController.h"
#include "model/Membership.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace cloudsync;
using namespace members;
using namespace synctest;
using model::Membership;
using model::PermissionLevel;
using model::Project;

namespace {

Membership *memberOf(Project *p, const TestUser &u)
{
    for (Membership *m : p->members()) {
        if (m->isLive() && foundation::text::sameId(m->userId(), u.idText()))
            return m;
    }
    return nullptr;
}

QString backendPermission(const QUuid &project, const TestUser &u)
{
    const QJsonArray rows = serviceSelect(QStringLiteral("memberships"),
                                          QStringLiteral("select=permission&project_id=eq.%1&user_id=eq.%2")
                                              .arg(lower(project), lower(u.id())));
    return rows.isEmpty() ? QString() : rows.at(0).toObject().value(QStringLiteral("permission")).toString();
}

void loadNow(MembersController &c)
{
    await(c.load(foundation::CancellationToken()));
}

// A client of `u` that reaches the backend through `url` (a relay).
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

class TestMembersController : public QObject
{
    Q_OBJECT

    QObject m_owner;
    TestUser m_a;   // owner
    TestUser m_ad;  // project admin
    TestUser m_ad2; // a second admin
    TestUser m_ed;  // editor
    TestUser m_v;   // viewer
    TestStore m_sa, m_sad, m_sed;
    backend::SyncStatus m_status;
    QUuid m_projectId;
    QString m_tag;

    SyncContext ctx(const TestUser &u, TestStore &s) { return contextOf(u, s.get(), &m_status); }

    Project *projectIn(TestStore &s, const TestUser &u)
    {
        if (Project *p = s.project(m_projectId))
            return p;
        await(ProjectSync::pull(ctx(u, s), false, false));
        return s.project(m_projectId);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        m_tag = QString::number(QRandomGenerator::global()->generate(), 36);
        m_a = newUser(&m_owner, "mvown", QStringLiteral("Olga") + m_tag);
        m_ad = newUser(&m_owner, "mvadm", QStringLiteral("Ada") + m_tag);
        m_ad2 = newUser(&m_owner, "mvadm2", QStringLiteral("Abe") + m_tag);
        m_ed = newUser(&m_owner, "mved", QStringLiteral("Eve") + m_tag);
        m_v = newUser(&m_owner, "mvv", QStringLiteral("Vic") + m_tag);
        auto *p = new Project(QStringLiteral("成员面板"), model::ProjectType::film, model::ProjectOrientation::cinema,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(m_a.idText());
        m_sa->insert(p);
        m_projectId = p->remoteId();
        await(ProjectSync::markChangedAndPush(ctx(m_a, m_sa), p));
        for (const auto &[u, level] : {std::pair{&m_ad, PermissionLevel::projectAdmin},
                                       {&m_ad2, PermissionLevel::projectAdmin},
                                       {&m_ed, PermissionLevel::canEdit},
                                       {&m_v, PermissionLevel::viewOnly}})
            await(MembershipSync::addMember(ctx(m_a, m_sa), p, u->email, QString(), level));
        MembersController::setCopiedDurationMs(50);
    }

    // The load settles the rights; a non-owner admin is offered three levels
    // and may not touch the owner or another admin.
    void rightsAfterTheLoad()
    {
        Project *p = projectIn(m_sad, m_ad);
        QVERIFY(p);
        MembersController c(ctx(m_ad, m_sad), p);
        QSignalSpy rights(&c, &MembersController::rightsChanged);
        loadNow(c);
        QCOMPARE(c.syncedPermission(), std::optional<PermissionLevel>(PermissionLevel::projectAdmin));
        QVERIFY(rights.count() >= 1);
        QVERIFY(c.canManageMembers());
        QCOMPARE(c.assignablePermissions(), PermissionLevel::memberAssignable());
        QVERIFY(!c.canManageMember(memberOf(p, m_a)));
        QVERIFY(!c.canManageMember(memberOf(p, m_ad2)));
        QVERIFY(!c.canManageMember(memberOf(p, m_ad)));
        QVERIFY(c.canManageMember(memberOf(p, m_ed)));
        // The merged list: the owner first, five entries.
        const auto sorted = c.sortedMembers();
        QCOMPARE(sorted.size(), 5);
        QVERIFY(c.isProjectOwner(sorted.first().userID));
        // A request for the admin level or for another admin is ignored.
        c.changePermission(memberOf(p, m_ed), PermissionLevel::projectAdmin);
        c.changePermission(memberOf(p, m_ad2), PermissionLevel::viewOnly);
        QCOMPARE(memberOf(p, m_ed)->permission(), PermissionLevel::canEdit);
        QCOMPARE(memberOf(p, m_ad2)->permission(), PermissionLevel::projectAdmin);

        Project *pe = projectIn(m_sed, m_ed);
        MembersController editor(ctx(m_ed, m_sed), pe);
        loadNow(editor);
        QVERIFY(!editor.canManageMembers());
        for (const EffectiveProjectMember &e : editor.sortedMembers())
            QVERIFY(!e.membership || !editor.canManageMember(e.membership));
        editor.generateInviteLink();
        QVERIFY(!editor.isBusyInvite());
    }

    // A change goes through; one the backend refuses puts the old level back
    // with "更新权限失败：…"; choosing the current level sends nothing.
    void changesAndRefusals()
    {
        Project *p = projectIn(m_sad, m_ad);
        MembersController c(ctx(m_ad, m_sad), p);
        loadNow(c);
        Membership *viewer = memberOf(p, m_v);
        c.changePermission(viewer, PermissionLevel::canChangeStatus);
        QCOMPARE(viewer->permission(), PermissionLevel::canChangeStatus); // at once
        QTRY_COMPARE(backendPermission(m_projectId, m_v), QStringLiteral("status"));
        c.changeRole(viewer, QStringLiteral("灯光师"));
        QTRY_COMPARE(serviceSelect(QStringLiteral("memberships"),
                                   QStringLiteral("select=role_label&project_id=eq.%1&user_id=eq.%2")
                                       .arg(lower(m_projectId), lower(m_v.id())))
                         .at(0).toObject().value(QStringLiteral("role_label")).toString(),
                     QStringLiteral("灯光师"));

        // The owner takes the admin level away behind the panel's back: the
        // next change is refused by the backend and put back.
        QCOMPARE(servicePatch(QStringLiteral("memberships"),
                              QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_projectId), lower(m_ad.id())),
                              {{QStringLiteral("permission"), QStringLiteral("editor")}}),
                 204);
        viewer = memberOf(p, m_v);
        QVERIFY(viewer);
        QSignalSpy errors(&c, &MembersController::errorTextChanged);
        c.changePermission(viewer, PermissionLevel::canEdit);
        QCOMPARE(viewer->permission(), PermissionLevel::canEdit);
        QVERIFY(errors.wait(10000));
        QVERIFY2(c.errorText().value_or(QString()).startsWith(QStringLiteral("更新权限失败：")),
                 qPrintable(c.errorText().value_or(QString())));
        QCOMPARE(memberOf(p, m_v)->permission(), PermissionLevel::canChangeStatus);
        QCOMPARE(backendPermission(m_projectId, m_v), QStringLiteral("status"));
        c.setErrorText(std::nullopt);
        QCOMPARE(servicePatch(QStringLiteral("memberships"),
                              QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_projectId), lower(m_ad.id())),
                              {{QStringLiteral("permission"), QStringLiteral("admin")}}),
                 204);
    }

    // Another manager removed the member while this panel still lists them:
    // the refused change tells so in the interface language, not in the
    // backend's words ("更新权限失败：membership not found").
    void changeOfARemovedMember_data()
    {
        QTest::addColumn<bool>("role");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("permission") << false << QStringLiteral("更新权限失败：");
        QTest::newRow("role") << true << QStringLiteral("更新职位失败：");
    }
    void changeOfARemovedMember()
    {
        QFETCH(bool, role);
        QFETCH(QString, prefix);
        Project *owned = projectIn(m_sa, m_a);
        const TestUser gone = newUser(&m_owner, "mvgone");
        await(MembershipSync::addMember(ctx(m_a, m_sa), owned, gone.email, QString(), PermissionLevel::viewOnly));
        Project *p = projectIn(m_sad, m_ad);
        MembersController c(ctx(m_ad, m_sad), p);
        loadNow(c);
        Membership *member = memberOf(p, gone);
        QVERIFY(member);
        await(MembershipSync::removeMember(ctx(m_a, m_sa), memberOf(owned, gone), owned));

        QSignalSpy errors(&c, &MembersController::errorTextChanged);
        if (role)
            c.changeRole(member, QStringLiteral("灯光师"));
        else
            c.changePermission(member, PermissionLevel::canEdit);
        QVERIFY(errors.wait(10000));
        QCOMPARE(c.errorText().value_or(QString()), prefix + QStringLiteral("找不到这位成员，可能已被移出项目，请刷新成员列表后重试。"));
        // Worded anew in the language of the moment.
        auto &language = foundation::LanguagePreferences::instance();
        const foundation::AppLanguage before = language.selection();
        language.setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY2(c.errorText().value_or(QString()).endsWith(QStringLiteral("removed from the project. Refresh the member list and try again.")),
                     qPrintable(c.errorText().value_or(QString())));
        language.setSelection(before);
    }

    // A late failure never undoes a change made after it.
    void lateFailureKeepsTheNewerValue()
    {
        TcpRelay relay{QUrl(api())};
        QVERIFY(relay.start());
        BackendConfig cfg;
        cfg.apiUrl = relay.url();
        cfg.publicKey = anon();
        cfg.memoryOnlySession = true;
        auto *client = new BackendClient(cfg, &m_owner);
        await(client->auth()->signInWithPassword(m_a.email, QStringLiteral("secret-123")));
        Project *p = projectIn(m_sa, m_a);
        MembersController c(SyncContext(m_sa.get(), client, &m_status), p);
        loadNow(c);
        relay.stop();
        Membership *editor = memberOf(p, m_ed);
        c.changePermission(editor, PermissionLevel::viewOnly);
        editor->setPermission(PermissionLevel::canChangeStatus); // a newer value (a pull, say)
        QTRY_VERIFY_WITH_TIMEOUT(c.errorText().has_value(), 20000);
        QCOMPARE(editor->permission(), PermissionLevel::canChangeStatus);
        // With nothing newer the failure puts the old value back.
        c.setErrorText(std::nullopt);
        editor->setPermission(PermissionLevel::canEdit);
        c.changePermission(editor, PermissionLevel::viewOnly);
        QTRY_VERIFY_WITH_TIMEOUT(c.errorText().has_value(), 20000);
        QCOMPARE(editor->permission(), PermissionLevel::canEdit);
    }

    // A role change keeps the level another manager gave the member meanwhile
    // (not yet pulled here), and a level change keeps the role; each wrote
    // the other field back from this panel's older copy.
    void changeKeepsAnotherManagersField()
    {
        Project *p = projectIn(m_sad, m_ad);
        MembersController c(ctx(m_ad, m_sad), p);
        loadNow(c);
        Membership *viewer = memberOf(p, m_v);
        QVERIFY(viewer);
        const QString rowFilter =
            QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_projectId), lower(m_v.id()));
        auto backendRole = [&] {
            return serviceSelect(QStringLiteral("memberships"), QStringLiteral("select=role_label&") + rowFilter)
                .at(0).toObject().value(QStringLiteral("role_label")).toString();
        };
        // The owner's level, written behind this panel's back.
        const PermissionLevel shown = viewer->permission();
        const PermissionLevel theirs =
            shown == PermissionLevel::canEdit ? PermissionLevel::viewOnly : PermissionLevel::canEdit;
        QCOMPARE(servicePatch(QStringLiteral("memberships"), rowFilter,
                              {{QStringLiteral("permission"), theirs.serverValue()}}),
                 204);
        c.changeRole(viewer, QStringLiteral("场记助理"));
        QTRY_COMPARE(backendRole(), QStringLiteral("场记助理"));
        QCOMPARE(backendPermission(m_projectId, m_v), theirs.serverValue());
        QTRY_COMPARE(memberOf(p, m_v)->permission(), theirs);
        QVERIFY(!c.errorText());

        // The other way round: another manager's role stays.
        QCOMPARE(servicePatch(QStringLiteral("memberships"), rowFilter, {{QStringLiteral("role_label"), QStringLiteral("道具")}}),
                 204);
        const PermissionLevel mine = PermissionLevel::canChangeStatus;
        c.changePermission(memberOf(p, m_v), mine);
        QTRY_COMPARE(backendPermission(m_projectId, m_v), mine.serverValue());
        QCOMPARE(backendRole(), QStringLiteral("道具"));
        QTRY_COMPARE(memberOf(p, m_v)->roleLabel(), std::optional<QString>(QStringLiteral("道具")));
        QVERIFY(!c.errorText());
    }

    // Create and copy a link, see it listed, revoke it; the list seeds the
    // next panel at once.
    void inviteLinks()
    {
        Project *p = projectIn(m_sa, m_a);
        QStringList clipboard, recorded;
        setInviteLinkRecorder([&recorded](const QString &l) { recorded << l; });
        MembersController c(ctx(m_a, m_sa), p);
        c.setClipboardWriter([&clipboard](const QString &t) { clipboard << t; });
        loadNow(c);
        const int before = int(c.managedInvites().size());
        c.setSelectedInvitePermission(PermissionLevel::canChangeStatus);
        c.setSelectedInviteExpiry(ProjectInviteExpiry::never);
        c.setSelectedInvitePermission(PermissionLevel::projectAdmin); // never offered
        QCOMPARE(c.selectedInvitePermission(), PermissionLevel::canChangeStatus);
        c.generateInviteLink();
        QVERIFY(c.isBusyInvite());
        c.generateInviteLink(); // ignored while one runs
        QTRY_VERIFY(c.isCopied());
        QVERIFY(c.inviteURL()->contains(QStringLiteral("/invite/")));
        QCOMPARE(clipboard, QStringList{*c.inviteURL()});
        QCOMPARE(recorded, QStringList{*c.inviteURL()});
        QTRY_VERIFY(!c.isBusyInvite());
        QVERIFY(!c.isCopied());
        QCOMPARE(c.managedInvites().size(), before + 1);
        const auto newest = c.managedInvites().first();
        QCOMPARE(newest.permission, PermissionLevel::canChangeStatus);
        QVERIFY(!newest.expiresAt);
        QCOMPARE(inviteCreatorText(newest, c.currentUserId(), c.effectiveMembers()), QStringLiteral("你"));
        QCOMPARE(InviteCache::instance().invites(m_projectId)->size(), before + 1);
        // A change of a choice forgets the shown link.
        c.setSelectedInviteExpiry(ProjectInviteExpiry::oneDay);
        QVERIFY(!c.inviteURL());

        await(c.revokeInvite(newest));
        QVERIFY(!c.revokingInviteId());
        QCOMPARE(inviteStatusText(c.managedInvites().first(), QDateTime::currentDateTimeUtc()), QStringLiteral("已撤销"));
        MembersController reopened(ctx(m_a, m_sa), p);
        QCOMPARE(reopened.managedInvites().size(), c.managedInvites().size());

        // A project admin's list and its creator texts.
        Project *pa = projectIn(m_sad, m_ad);
        MembersController admin(ctx(m_ad, m_sad), pa);
        loadNow(admin);
        QVERIFY(!admin.managedInvites().isEmpty());
        QCOMPARE(inviteCreatorText(admin.managedInvites().first(), admin.currentUserId(), admin.effectiveMembers()),
                 QStringLiteral("Olga") + m_tag);
        setInviteLinkRecorder({});
    }

    // The rights follow the user's own level while the panel is open: an
    // editor made an admin by the owner gets the management and the links
    // once the change is pulled in; made an editor again, loses them (the
    // panel kept the rights of its load: the links stayed listed with their
    // tokens, and the promoted admin could not manage until reopening).
    void rightsFollowOwnLevelWhileOpen()
    {
        Project *owned = projectIn(m_sa, m_a);
        await(InviteSync::createInvite(ctx(m_a, m_sa), owned, PermissionLevel::viewOnly, model::RoleTag::other,
                                       std::nullopt));
        Project *p = projectIn(m_sed, m_ed);
        MembersController c(ctx(m_ed, m_sed), p);
        loadNow(c);
        QVERIFY(!c.canManageMembers());
        QSignalSpy rights(&c, &MembersController::rightsChanged);
        for (const PermissionLevel level : {PermissionLevel::projectAdmin, PermissionLevel::canEdit}) {
            await(MembershipSync::updateMember(ctx(m_a, m_sa), memberOf(owned, m_ed), QString(), level, owned));
            rights.clear();
            await(MembershipSync::pullMembers(ctx(m_ed, m_sed), p, false, true)); // the refresh after the change
            QVERIFY(rights.wait(10000));
            QCOMPARE(c.syncedPermission(), std::optional(level));
            const bool admin = level == PermissionLevel::projectAdmin;
            QCOMPARE(c.canManageMembers(), admin);
            QTRY_COMPARE(c.managedInvites().isEmpty(), !admin);
        }
        QCOMPARE(backendPermission(m_projectId, m_ed), QStringLiteral("editor"));
    }

    // A link whose answer comes after the panel learned that its user was
    // made an editor: the demotion revoked it, so it is neither shown nor
    // put on the clipboard, and the panel says that no link was made (it
    // copied the dead link and showed "已复制").
    void linkAnsweredAfterADemotion()
    {
        Project *owned = projectIn(m_sa, m_a);
        TestStore store;
        Project *p = projectIn(store, m_ad2);
        QVERIFY(p);
        Relay relay{QUrl(api())};
        const SyncContext through(store.get(), clientThrough(QUrl(relay.url()), m_ad2, &m_owner), &m_status);
        QStringList clipboard, recorded;
        setInviteLinkRecorder([&recorded](const QString &l) { recorded << l; });
        MembersController c(through, p);
        c.setClipboardWriter([&clipboard](const QString &t) { clipboard << t; });
        loadNow(c);
        QVERIFY(c.canManageMembers());

        relay.holdAnswer(QStringLiteral("/rpc/create_project_invite"));
        c.generateInviteLink();
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        await(MembershipSync::updateMember(ctx(m_a, m_sa), memberOf(owned, m_ad2), QString(), PermissionLevel::canEdit,
                                           owned));
        await(MembershipSync::pullMembers(ctx(m_ad2, store), p, false, true)); // the refresh after the change
        QTRY_VERIFY_WITH_TIMEOUT(!c.canManageMembers(), 20000);
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isBusyInvite(), 20000);
        QVERIFY(clipboard.isEmpty());
        QVERIFY(recorded.isEmpty());
        QVERIFY(!c.inviteURL());
        QVERIFY(!c.isCopied());
        QCOMPARE(c.errorText().value_or(QString()),
                 QStringLiteral("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。"));
        setInviteLinkRecorder({});
        await(MembershipSync::updateMember(ctx(m_a, m_sa), memberOf(owned, m_ad2), QString(),
                                           PermissionLevel::projectAdmin, owned));
    }

    // The owner signs out while the panel's list of links is on its way: the
    // sign-out emptied the shared list, and the late answer (the owner's
    // links and their tokens) is not kept there for the next account.
    void linkListAnsweredAfterSignOutIsNotKept()
    {
        TestStore store;
        Project *p = projectIn(store, m_a);
        QVERIFY(p);
        Relay relay{QUrl(api())};
        BackendClient *client = clientThrough(QUrl(relay.url()), m_a, &m_owner);
        const SyncContext through(store.get(), client, &m_status);
        MembersController c(through, p);
        loadNow(c);
        QVERIFY(c.canManageMembers());

        relay.holdAnswer(QStringLiteral("/rpc/list_project_invites"));
        QCoro::Task<> listing = c.loadInvites();
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        await(client->auth()->signOut());
        InviteCache::instance().clear(); // what the application does when the account signs out
        relay.releaseAnswers();
        await(std::move(listing));
        QVERIFY(!InviteCache::instance().contains(m_projectId));
    }

    // A project just made here, open in its owner's panel before its first
    // push got it onto the backend: its links are not asked for (the backend
    // refuses the question), and are listed once the push has got through.
    void linksOfANewProjectWaitForTheBackend()
    {
        TestStore store;
        auto *p = new Project(QStringLiteral("新项目") + m_tag, model::ProjectType::film,
                              model::ProjectOrientation::landscape, QString(), std::nullopt,
                              QDateTime::currentDateTimeUtc());
        p->setOwnerId(m_a.idText());
        p->setNeedsSync(true);
        store->insert(p);
        QVERIFY(!ProjectSync::isOnBackend(p));
        Relay relay{QUrl(api())};
        const SyncContext through(store.get(), clientThrough(QUrl(relay.url()), m_a, &m_owner), &m_status);
        MembersController c(through, p);
        QSignalSpy listed(&c, &MembersController::inviteStateChanged);
        loadNow(c);
        QVERIFY(c.canManageMembers());
        await(c.loadInvites());
        QCOMPARE(relay.count(QStringLiteral("/rpc/list_project_invites")), 0);
        QCOMPARE(listed.size(), 0);
        QVERIFY(!InviteCache::instance().contains(p->remoteId()));

        await(ProjectSync::markChangedAndPush(through, p));
        QVERIFY(ProjectSync::isOnBackend(p));
        QTRY_VERIFY_WITH_TIMEOUT(InviteCache::instance().contains(p->remoteId()), 20000);
        QCOMPARE(relay.count(QStringLiteral("/rpc/list_project_invites")), 1);
        QCOMPARE(listed.size(), 1);
        QVERIFY(c.managedInvites().isEmpty());
    }

    // An admin's link, listed as active in the owner's open panel, shows as
    // revoked once the admin's demotion (made elsewhere) is pulled in: the
    // backend revoked it with the demotion, and the list kept it "有效"
    // with its "撤销" until the panel was opened again.
    void listFollowsTheCreatorsRights()
    {
        Project *pa = projectIn(m_sad, m_ad);
        const InviteSync::ProjectInvite made = await(
            InviteSync::createInvite(ctx(m_ad, m_sad), pa, PermissionLevel::viewOnly, model::RoleTag::other, std::nullopt));
        Project *p = projectIn(m_sa, m_a);
        MembersController c(ctx(m_a, m_sa), p);
        loadNow(c);
        auto listed = [&c, &made]() -> std::optional<InviteSync::ManagedInvite> {
            for (const InviteSync::ManagedInvite &i : c.managedInvites())
                if (i.token == made.token)
                    return i;
            return std::nullopt;
        };
        QVERIFY(listed());
        QVERIFY(listed()->isActive(QDateTime::currentDateTimeUtc()));
        const QString adminRow =
            QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(m_projectId), lower(m_ad.id()));
        QCOMPARE(servicePatch(QStringLiteral("memberships"), adminRow, {{QStringLiteral("permission"), QStringLiteral("editor")}}),
                 204);
        await(MembershipSync::pullMembers(ctx(m_a, m_sa), p, false, true)); // the refresh after the change
        QTRY_VERIFY_WITH_TIMEOUT(listed() && listed()->revokedAt, 10000);
        QCOMPARE(servicePatch(QStringLiteral("memberships"), adminRow, {{QStringLiteral("permission"), QStringLiteral("admin")}}),
                 204);
        await(MembershipSync::pullMembers(ctx(m_a, m_sa), p, false, true));
    }

    // Adding: by e-mail address (spaces around it) and by nickname; an
    // unknown or ambiguous name keeps the sheet open with what was typed.
    void addMembers()
    {
        Project *p = projectIn(m_sa, m_a);
        const TestUser byMail = newUser(&m_owner, "mvmail", QStringLiteral("Mai") + m_tag);
        const TestUser byName = newUser(&m_owner, "mvnick", QStringLiteral("Nick") + m_tag);
        const QString twin = QStringLiteral("Twin") + m_tag;
        newUser(&m_owner, "mvtwin1", twin);
        newUser(&m_owner, "mvtwin2", twin);
        int closes = 0;
        AddMemberController add(ctx(m_a, m_sa), p, PermissionLevel::ownerAssignable(), [&closes] { ++closes; });
        QCOMPARE(add.permission(), PermissionLevel::viewOnly);
        add.setAccount(QStringLiteral(" \t "));
        QVERIFY(!add.canAdd());
        add.add();
        QVERIFY(!add.isBusy());

        add.setAccount(QStringLiteral("  ") + byMail.email + QStringLiteral(" "));
        add.setPermission(PermissionLevel::canEdit);
        add.add();
        QVERIFY(add.isBusy() && !add.canAdd());
        QTRY_COMPARE_WITH_TIMEOUT(closes, 1, 20000);
        QCOMPARE(backendPermission(m_projectId, byMail), QStringLiteral("editor"));
        QCOMPARE(serviceSelect(QStringLiteral("memberships"),
                               QStringLiteral("select=role_label&project_id=eq.%1&user_id=eq.%2")
                                   .arg(lower(m_projectId), lower(byMail.id())))
                     .at(0).toObject().value(QStringLiteral("role_label")).toString(),
                 QStringLiteral("other"));
        QVERIFY(memberOf(p, byMail)); // pulled into the store

        struct Case
        {
            QString typed;
            QString error;
        };
        const QList<Case> failures{
            {QStringLiteral("nobody-") + m_tag, QStringLiteral("没有找到这个昵称或邮箱对应的注册用户")},
            {twin, QStringLiteral("有多个同名用户，请改用对方的邮箱添加")},
            // The owner's own address: the backend's refusal in the interface language.
            {m_a.email, QStringLiteral("添加失败：项目所有者已在项目中，其权限不能更改。")}};
        for (const Case &f : failures) {
            add.setAccount(f.typed);
            add.setRole(QStringLiteral("摄影"));
            add.add();
            QTRY_VERIFY_WITH_TIMEOUT(!add.isBusy(), 20000);
            QCOMPARE(add.error().value_or(QString()), f.error);
            QCOMPARE(add.account(), f.typed);
            QCOMPARE(add.role(), QStringLiteral("摄影"));
            QCOMPARE(closes, 1);
        }
        add.setAccount(QStringLiteral("Nick") + m_tag);
        add.setRole(QString());
        add.add();
        QVERIFY(!add.error()); // cleared when the next add starts
        QTRY_COMPARE_WITH_TIMEOUT(closes, 2, 20000);
        QCOMPARE(backendPermission(m_projectId, byName), QStringLiteral("editor"));
    }

    // Removal: the member leaves the list through the pull; a team-less
    // project lists no team members.
    void removal()
    {
        Project *p = projectIn(m_sa, m_a);
        MembersController c(ctx(m_a, m_sa), p);
        loadNow(c);
        QVERIFY(!c.projectTeam());
        EffectiveProjectMember target;
        for (const EffectiveProjectMember &e : c.sortedMembers())
            if (e.membership && foundation::text::sameId(e.userID, m_v.idText()))
                target = e;
        QVERIFY(target.membership);
        QSignalSpy changed(&c, &MembersController::membersChanged);
        c.removeMember(target);
        QTRY_VERIFY(!memberOf(p, m_v));
        QTRY_VERIFY(changed.count() >= 1); // the list follows the store once the pull ends
        QVERIFY(backendPermission(m_projectId, m_v).isEmpty());
        QVERIFY(!c.errorText());
    }

    // A change made while a pull of the members is under way (the panel,
    // the project sheet and the shot area each pull them as they open): that
    // pull read before the change, so the pull after the change does not
    // take its answer; the row ends with what the backend holds. A removal
    // likewise leaves the list.
    void changesDuringARunningPull()
    {
        Project *p = projectIn(m_sa, m_a);
        const TestUser late = newUser(&m_owner, "mvlate", QStringLiteral("Lea") + m_tag);
        await(MembershipSync::addMember(ctx(m_a, m_sa), p, late.email, QString(), PermissionLevel::viewOnly));
        QVERIFY(memberOf(p, late));
        Relay relay{QUrl(api())};
        const SyncContext through(m_sa.get(), clientThrough(QUrl(relay.url()), m_a, &m_owner), &m_status);
        MembersController c(through, p);

        // A pull whose answer (the level before the change) is on its way.
        relay.holdAnswer(QStringLiteral("GET /rest/v1/memberships"));
        QCoro::Task<> running = MembershipSync::pullMembers(through, p, true, true);
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), 1, 20000);
        c.changePermission(memberOf(p, late), PermissionLevel::canEdit);
        QTRY_COMPARE_WITH_TIMEOUT(backendPermission(m_projectId, late), QStringLiteral("editor"), 20000);
        relay.releaseAnswers();
        await(std::move(running));
        QTRY_COMPARE_WITH_TIMEOUT(memberOf(p, late)->permission(), PermissionLevel(PermissionLevel::canEdit), 20000);

        relay.holdAnswer(QStringLiteral("GET /rest/v1/memberships"));
        const int before = relay.answersArrived();
        QCoro::Task<> second = MembershipSync::pullMembers(through, p, true, true);
        QTRY_COMPARE_WITH_TIMEOUT(relay.answersArrived(), before + 1, 20000);
        EffectiveProjectMember target;
        for (const EffectiveProjectMember &e : c.sortedMembers())
            if (e.membership && foundation::text::sameId(e.userID, late.idText()))
                target = e;
        QVERIFY(target.membership);
        c.removeMember(target);
        QTRY_VERIFY_WITH_TIMEOUT(backendPermission(m_projectId, late).isEmpty(), 20000);
        relay.releaseAnswers();
        await(std::move(second));
        QTRY_VERIFY_WITH_TIMEOUT(!memberOf(p, late), 20000);
        QVERIFY(!c.errorText());
    }
};

QTEST_GUILESS_MAIN(TestMembersController)
#include "tst_memberscontroller.moc"
