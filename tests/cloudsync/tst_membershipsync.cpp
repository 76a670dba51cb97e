// Members, invites, the client share link and leaving a project, against the
// local backend (KORVANA_TEST_NEEDS_BACKEND) with real users: the member pull
// with profiles, the permission answer, adding (by e-mail or nickname),
// changing and removing members, the table fallback only for a missing
// procedure (never for a refusal), invite by link end to end, the share
// link, and a leave that reports its failure.

#include "CloudSyncTestUtil.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/LeaveProjectSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncErrors.h"
#include "model/Membership.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace cloudsync;
using namespace synctest;
using model::Membership;
using model::PermissionLevel;
using model::Project;

namespace {

// Compared as a whole with the error text for a refused invite, so a change of wording must be
// made here as well.
const QString kPermissionText =
    QStringLiteral("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。");

// Passes over memberships that are no longer live, so nullptr means the user is not a member as
// far as this local store knows.
Membership *memberOf(Project *p, const TestUser &u)
{
    for (Membership *m : p->members()) {
        if (m->isLive() && m->userId() == u.idText())
            return m;
    }
    return nullptr;
}

// Reads the backend's table, not a local store, so a test can tell a change made on the backend
// from one made only here.
QJsonArray backendMemberships(const QUuid &project, const TestUser &u)
{
    return serviceSelect(QStringLiteral("memberships"),
                         QStringLiteral("project_id=eq.%1&user_id=eq.%2").arg(lower(project), lower(u.id())));
}

// Runs a task that must fail and returns a copy of its error. E is named by the caller and T is
// deduced from the task; an error of another type passes through to the test.
template <typename E, typename T>
E thrown(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    // Ends the whole test program, not just the test, so nothing has to be returned on this path.
    qFatal("expected an error");
}

} // namespace

// The tests share one project and build on each other in the order of their declaration, which is
// the order QtTest runs them in. initTestCase pushes the project as A, addByEmailInCapitalsAndPull
// makes B an editor, and later tests pull the project as B. C is added and removed again within a
// test. Leaving comes last because it ends B's membership.
class TestMembershipSync : public QObject
{
    Q_OBJECT

    QObject m_owner;
    TestUser m_a; // owner
    TestUser m_b; // editor member
    TestUser m_c; // a third user
    // A's local store; B and the users who join get a TestStore of their own in each test, so
    // nothing reaches them except through the backend.
    TestStore m_store;
    backend::SyncStatus m_status;
    // Turns null if the project object is deleted, which lets the last test check that it is still
    // there.
    QPointer<Project> m_project;

    // Returns a new context for each call, so a test can rename procedures in its copy without
    // affecting the others.
    SyncContext ctxA() { return contextOf(m_a, m_store.get(), &m_status); }

private Q_SLOTS:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        // Nicknames are looked up by exact match and a second match is an error, so a random
        // suffix keeps these names apart from those of other runs.
        const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
        m_a = newUser(&m_owner, "mown", QStringLiteral("甲") + tag);
        m_b = newUser(&m_owner, "mmem", QStringLiteral("乙") + tag);
        m_c = newUser(&m_owner, "mthird", QStringLiteral("丙") + tag);
        auto *p = new Project(QStringLiteral("成员测试"), model::ProjectType::film, model::ProjectOrientation::cinema,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        p->setOwnerId(m_a.idText()); // as the new-project sheet does
        m_store->insert(p);
        m_project = p;
        // The members, invites and share link of the later tests hang on the project's row on the
        // backend, so it has to be pushed first.
        await(ProjectSync::markChangedAndPush(ctxA(), p));
        QVERIFY(!p->needsSync());
    }

    void addByEmailInCapitalsAndPull()
    {
        // Spaces, a line break and capitals around the address must not matter: the input is
        // trimmed and matched without regard to case.
        await(MembershipSync::addMember(ctxA(), m_project, QStringLiteral("  ") + m_b.email.toUpper() + QStringLiteral("\n"),
                                        QStringLiteral("灯光师"), PermissionLevel::canEdit));
        // No pull is called here: addMember itself brings the new member and the profile's name
        // into the local store.
        Membership *b = memberOf(m_project, m_b);
        QVERIFY(b);
        QCOMPARE(b->displayName(), m_b.name);
        QCOMPARE(b->permission(), PermissionLevel::canEdit);
        QCOMPARE(b->roleLabel(), std::optional<QString>(QStringLiteral("灯光师")));
        QVERIFY(!b->avatarPath());
        Membership *a = memberOf(m_project, m_a);
        QVERIFY(a); // the owner's own membership
        // Stored as projectAdmin, although fetchPermission answers canEdit for the same owner in
        // permissionAnswers.
        QCOMPARE(a->permission(), PermissionLevel::projectAdmin);
        // addMember also saves what it wrote, so nothing is left for the caller to save.
        QVERIFY(!m_store->hasChanges());
    }

    void lookupRules()
    {
        // Blank: nothing happens.
        await(MembershipSync::addMember(ctxA(), m_project, QStringLiteral(" \n "), QString(), PermissionLevel::viewOnly));
        // Nobody with that name or address.
        const auto notFound = thrown<MembershipSyncError>(MembershipSync::addMember(
            ctxA(), m_project, QStringLiteral("没有这个人-") + QString::number(QRandomGenerator::global()->generate()),
            QString(), PermissionLevel::viewOnly));
        QCOMPARE(notFound.kind(), MembershipSyncError::Kind::profileNotFound);
        // A nickname two users carry.
        const QString twin = QStringLiteral("双胞胎") + QString::number(QRandomGenerator::global()->generate(), 36);
        // Two accounts with the same nickname: the lookup must refuse instead of adding whichever
        // comes first.
        newUser(&m_owner, "twin1", twin);
        newUser(&m_owner, "twin2", twin);
        const auto ambiguous = thrown<MembershipSyncError>(
            MembershipSync::addMember(ctxA(), m_project, twin, QString(), PermissionLevel::viewOnly));
        QCOMPARE(ambiguous.kind(), MembershipSyncError::Kind::ambiguousDisplayName);
        // An "@" in a nickname that is no address: found by the name.
        const QString atName = QStringLiteral("at@") + QString::number(QRandomGenerator::global()->generate(), 36);
        const TestUser d = newUser(&m_owner, "atname", atName);
        // The "@" alone must not settle the kind of search, or this user could not be found by
        // nickname.
        const auto found = await(MembershipSync::lookupProfile(ctxA(), atName));
        QVERIFY(found);
        QCOMPARE(found->id, d.id());
        // An address with "+" travels encoded.
        const QString plus = QStringLiteral("plus+%1@example.com").arg(QRandomGenerator::global()->generate(), 0, 36);
        const TestUser e = newUserWithEmail(plus);
        // The account was created with the lower-case address and is asked for in capitals.
        const auto byMail = await(MembershipSync::lookupProfile(ctxA(), plus.toUpper()));
        QVERIFY(byMail);
        QCOMPARE(byMail->id, e.id());
    }

    // The lookup asks the backend's procedure: someone who shares nothing
    // with the caller is found by the exact nickname, without their
    // address; a backend without the procedure is asked the table.
    void lookupGoesThroughTheProcedure()
    {
        const QString name = QStringLiteral("陌生人") + QString::number(QRandomGenerator::global()->generate(), 36);
        const TestUser stranger = newUser(&m_owner, "mstranger", name);
        const auto found = await(MembershipSync::lookupProfile(ctxA(), name));
        QVERIFY(found);
        QCOMPARE(found->id, stranger.id());
        QCOMPARE(found->display_name, std::optional<QString>(name));
        // A search by nickname must not reveal the address; a search by address, below, returns
        // it, since the caller already knew it.
        QVERIFY(!found->email);
        const auto byMail = await(MembershipSync::lookupProfile(ctxA(), stranger.email));
        QVERIFY(byMail);
        QCOMPARE(byMail->email, std::optional<QString>(stranger.email.toLower()));

        SyncContext old = ctxA();
        // Pointing the call at a name the backend does not have makes it answer as one without the
        // procedure would. Other tests use the same device for their fallbacks.
        old.renamedProcedures.insert(QStringLiteral("find_profiles"), QStringLiteral("find_profiles_v0"));
        // Asks for B, who shares the project with A, not for the stranger: this path reads the
        // table.
        const auto member = await(MembershipSync::lookupProfile(old, m_b.email));
        QVERIFY(member);
        QCOMPARE(member->id, m_b.id());
    }

    void aRefusalIsNeverBypassed()
    {
        // The editor is no manager: the procedure refuses, and no table write follows.
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        // B's store starts empty, so the project has to be pulled before B can act on it.
        await(ProjectSync::pull(ctxB, false, false));
        Project *theirs = sb.project(m_project->remoteId());
        QVERIFY(theirs);
        const auto refused = thrown<BackendError>(
            MembershipSync::addMember(ctxB, theirs, m_c.email, QString(), PermissionLevel::viewOnly));
        QCOMPARE(refused.message(), QStringLiteral("insufficient permission"));
        // The 403 is what separates a refusal from a missing procedure; only the latter may lead
        // to the table.
        QCOMPARE(refused.status(), 403);
        // Asked of the backend itself, since a row written past the refusal need not show in B's
        // store.
        QVERIFY(backendMemberships(m_project->remoteId(), m_c).isEmpty());
    }

    void tableFallbackWhenTheProcedureIsMissing()
    {
        SyncContext old = ctxA();
        // All three are renamed, so adding, changing and removing each have to take the table
        // path.
        for (const char *name : {"add_project_member", "update_project_member", "remove_project_member"})
            old.renamedProcedures.insert(QLatin1String(name), QLatin1String(name) + QStringLiteral("_v0"));
        await(MembershipSync::addMember(old, m_project, m_c.email, QStringLiteral("other"), PermissionLevel::viewOnly));
        // Adding a member again must change the existing row: the permission goes from viewOnly to
        // canChangeStatus and the count stays 1.
        await(MembershipSync::addMember(old, m_project, m_c.email, QStringLiteral("other"), PermissionLevel::canChangeStatus));
        QCOMPARE(backendMemberships(m_project->remoteId(), m_c).size(), 1); // updated, not doubled
        Membership *c = memberOf(m_project, m_c);
        QVERIFY(c);
        QCOMPARE(c->permission(), PermissionLevel::canChangeStatus);
        await(MembershipSync::updateMember(old, c, QStringLiteral("剪辑"), PermissionLevel::viewOnly, m_project));
        // The member is looked up again after each call, so the checks do not rely on an object
        // that a refresh may have replaced.
        QCOMPARE(memberOf(m_project, m_c)->permission(), PermissionLevel::viewOnly);
        // The label sent was 剪辑; what comes back is the role value "editor", not the typed text.
        QCOMPARE(memberOf(m_project, m_c)->roleLabel(), std::optional<QString>(QStringLiteral("editor")));
        await(MembershipSync::removeMember(old, memberOf(m_project, m_c), m_project));
        QVERIFY(!memberOf(m_project, m_c));
        QVERIFY(backendMemberships(m_project->remoteId(), m_c).isEmpty());
    }

    // The same steps with the procedures in place. C must not be a member at the start, which the
    // test before ensures by removing them.
    void updateAndRemoveThroughTheProcedures()
    {
        await(MembershipSync::addMember(ctxA(), m_project, m_c.email, QString(), PermissionLevel::canEdit));
        Membership *c = memberOf(m_project, m_c);
        QVERIFY(c);
        // An empty label is stored as the role "other", not as an empty text.
        QCOMPARE(c->roleLabel(), std::optional<QString>(QStringLiteral("other")));
        await(MembershipSync::updateMember(ctxA(), c, QStringLiteral(" "), PermissionLevel::canChangeStatus, m_project));
        QCOMPARE(memberOf(m_project, m_c)->permission(), PermissionLevel::canChangeStatus);
        await(MembershipSync::removeMember(ctxA(), memberOf(m_project, m_c), m_project));
        QVERIFY(!memberOf(m_project, m_c));
    }

    void permissionAnswers()
    {
        QCOMPARE(await(MembershipSync::fetchPermission(ctxA(), m_project)), PermissionLevel::canEdit); // owner
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        await(ProjectSync::pull(ctxB, false, false));
        Project *theirs = sb.project(m_project->remoteId());
        QCOMPARE(await(MembershipSync::fetchPermission(ctxB, theirs)), PermissionLevel::canEdit);
        await(MembershipSync::updateMember(ctxA(), memberOf(m_project, m_b), QString(), PermissionLevel::viewOnly, m_project));
        // B has not pulled since A's change, so this answer cannot come from the members B's store
        // held before.
        QCOMPARE(await(MembershipSync::fetchPermission(ctxB, theirs)), PermissionLevel::viewOnly);
        // Without the procedure: the local rule over the pulled members.
        SyncContext old = ctxB;
        old.renamedProcedures.insert(QStringLiteral("project_permission"), QStringLiteral("project_permission_v0"));
        QCOMPARE(await(MembershipSync::fetchPermission(old, theirs)), PermissionLevel::viewOnly);
        await(MembershipSync::updateMember(ctxA(), memberOf(m_project, m_b), QString(), PermissionLevel::canEdit, m_project));
        // A has just raised B again and B has not pulled, so the fallback has to refresh the
        // members itself before it applies the local rule. B is also back at canEdit, as the test
        // found it.
        QCOMPARE(await(MembershipSync::fetchPermission(old, theirs)), PermissionLevel::canEdit);
    }

    void inviteByLinkEndToEnd()
    {
        // Without an expiry date the invite stays open-ended, which the check on expiresAt
        // confirms.
        const auto invite = await(InviteSync::createInvite(ctxA(), m_project, PermissionLevel::canChangeStatus,
                                                           model::RoleTag::gaffer, std::nullopt));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(invite.token).hasMatch());
        QCOMPARE(invite.permission, PermissionLevel::canChangeStatus);
        QCOMPARE(invite.role, model::RoleTag::gaffer);
        QVERIFY(!invite.expiresAt);
        const QUrl link = InviteSync::inviteURL(invite);
        QCOMPARE(link.toString(), webAppAddress() + QStringLiteral("/invite/") + invite.token);

        // A stranger joins with the token copied out of the link (with a line break).
        const TestUser d = newUser(&m_owner, "joiner", QStringLiteral("新人"));
        TestStore sd;
        const SyncContext ctxD = contextOf(d, sd.get(), &m_status);
        // fileName() is the last part of the link's path, here the token; the added line break
        // must be trimmed before the backend sees it.
        const QUuid joined = await(InviteSync::acceptInvite(ctxD, link.fileName() + QStringLiteral("\n")));
        QCOMPARE(joined, m_project->remoteId());
        // Accepting returns just the project's id. The project and D's membership reach D's store
        // with this pull.
        await(ProjectSync::pull(ctxD, true, false));
        Project *theirs = sd.project(joined);
        QVERIFY(theirs);
        QCOMPARE(await(MembershipSync::fetchPermission(ctxD, theirs)), PermissionLevel::canChangeStatus);
        QCOMPARE(memberOf(theirs, d)->role(), model::RoleTag::gaffer);

        // Listed for the owner, newest first; revoked, it stops working.
        const auto listed = await(InviteSync::listInvites(ctxA(), m_project));
        QVERIFY(!listed.isEmpty());
        QCOMPARE(listed.first().token, invite.token);
        QVERIFY(listed.first().isActive());
        QCOMPARE(listed.first().createdBy, m_a.id());
        await(InviteSync::revokeInvite(ctxA(), listed.first().id));
        const auto after = await(InviteSync::listInvites(ctxA(), m_project));
        // Revoking keeps the invite in the list with a date instead of deleting it, so the owner
        // can still see it.
        QVERIFY(after.first().revokedAt.has_value());
        QVERIFY(!after.first().isActive());
        // C gets no store: the refusal must arrive without one being touched.
        const auto revoked = thrown<InviteSyncError>(InviteSync::acceptInvite(contextOf(m_c, nullptr, &m_status), invite.token));
        QCOMPARE(revoked.kind(), InviteSyncError::Kind::underlying);
        // The backend's own sentence is passed on, whereas a refused creation gets a text of the
        // app's, as inviteCreationFailures shows.
        QCOMPARE(revoked.errorDescription(), QStringLiteral("invite has been revoked"));

        // An expired link is refused.
        const auto later = await(InviteSync::createInvite(ctxA(), m_project, PermissionLevel::viewOnly, model::RoleTag::other,
                                                          QDateTime::currentDateTimeUtc().addSecs(3600)));
        QVERIFY(later.expiresAt.has_value());
        // The invite is created valid for an hour and then dated back directly in the table, so
        // the test need not wait. Status 204 means the change was accepted.
        QCOMPARE(servicePatch(QStringLiteral("project_invites"), QStringLiteral("token=eq.") + later.token,
                              {{QStringLiteral("expires_at"), QStringLiteral("2020-01-01T00:00:00Z")}}),
                 204);
        const auto expired = thrown<InviteSyncError>(InviteSync::acceptInvite(contextOf(m_c, nullptr, &m_status), later.token));
        QCOMPARE(expired.errorDescription(), QStringLiteral("invite has expired"));

        // Listing is for managers: the member gets the backend's own refusal.
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        await(ProjectSync::pull(ctxB, false, false));
        // Listing throws the BackendError as it is; creating and accepting wrap it in an
        // InviteSyncError.
        const auto notManager = thrown<BackendError>(InviteSync::listInvites(ctxB, sb.project(m_project->remoteId())));
        QCOMPARE(notManager.message(), QStringLiteral("insufficient permission"));
    }

    void inviteCreationFailures()
    {
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        await(ProjectSync::pull(ctxB, false, false));
        const auto refused = thrown<InviteSyncError>(InviteSync::createInvite(
            ctxB, sb.project(m_project->remoteId()), PermissionLevel::viewOnly, model::RoleTag::other, std::nullopt));
        QCOMPARE(refused.kind(), InviteSyncError::Kind::underlying);
        QCOMPARE(refused.errorDescription(), kPermissionText);
        // The wrapped error keeps the backend's answer as its cause, so the 403 can still be read
        // behind the app's text.
        QCOMPARE(refused.cause()->status(), 403);

        SyncContext old = ctxA();
        old.renamedProcedures.insert(QStringLiteral("create_project_invite"), QStringLiteral("create_project_invite_v0"));
        const auto missing = thrown<InviteSyncError>(
            InviteSync::createInvite(old, m_project, PermissionLevel::viewOnly, model::RoleTag::other, std::nullopt));
        // Creating an invite has no table fallback, unlike the member calls: a missing procedure
        // is reported as backendNotReady.
        QCOMPARE(missing.kind(), InviteSyncError::Kind::backendNotReady);
    }

    void shareLink()
    {
        const auto none = await(ShareLinkSync::fetchShare(ctxA(), m_project));
        // A project has no share entry until the link is first switched on, so "none" and
        // "disabled" are different answers.
        QVERIFY(!none);
        const auto on = await(ShareLinkSync::setShare(ctxA(), m_project, true));
        QVERIFY(on && on->enabled);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(on->token).hasMatch());
        QCOMPARE(ShareLinkSync::shareURL(on->token).toString(), webAppAddress() + QStringLiteral("/s/") + on->token);
        const auto off = await(ShareLinkSync::setShare(ctxA(), m_project, false));
        QVERIFY(off && !off->enabled);
        // Switching the link off keeps its token; the entry stays and only its enabled flag
        // changes.
        QCOMPARE(off->token, on->token);
        QCOMPARE(await(ShareLinkSync::fetchShare(ctxA(), m_project)), off);
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        await(ProjectSync::pull(ctxB, false, false));
        // B is a member with canEdit here, and that is still not enough to read the share link.
        const auto refused = thrown<BackendError>(ShareLinkSync::fetchShare(ctxB, sb.project(m_project->remoteId())));
        QVERIFY(refused.description().contains(QLatin1String("permission")));
    }

    // Covers the owner's refusal, a member's leave and a call without a session. It has to stay
    // the last test, as B is no longer a member afterwards.
    void leaving()
    {
        // The owner cannot leave: the failure says so and the project stays.
        const auto ownerRefused = thrown<LeaveProjectError>(LeaveProjectSync::leaveProject(ctxA(), m_project));
        QCOMPARE(ownerRefused.kind(), LeaveProjectError::Kind::ownerCannotLeave);
        QCOMPARE(ownerRefused.errorDescription(), QStringLiteral("退出项目失败：项目所有者不能退出自己的项目。"));
        // The pointer is tested first, since isLive() could not be called if the project object
        // had been deleted.
        QVERIFY(m_project && m_project->isLive());

        // A member leaves: gone on the backend and here.
        TestStore sb;
        const SyncContext ctxB = contextOf(m_b, sb.get(), &m_status);
        await(ProjectSync::pull(ctxB, false, false));
        Project *theirs = sb.project(m_project->remoteId());
        QVERIFY(theirs);
        await(LeaveProjectSync::leaveProject(ctxB, theirs));
        // Gone from B's store before any pull, so leaving removes the project locally itself; the
        // pull below shows that it does not come back.
        QVERIFY(!sb.project(m_project->remoteId()));
        QVERIFY(backendMemberships(m_project->remoteId(), m_b).isEmpty());
        await(ProjectSync::pull(ctxB, false, false));
        QVERIFY(!sb.project(m_project->remoteId()));

        // Nobody signed in: the session error, no call.
        BackendClient *signedOut = makeClient(&m_owner);
        TestUser nobody;
        // Only the client is set and it was never signed in, so the context has no session to
        // offer.
        nobody.client = signedOut;
        const auto noSession = thrown<BackendError>(
            LeaveProjectSync::leave(contextOf(nobody, nullptr, &m_status), m_project->remoteId()));
        QCOMPARE(noSession.kind(), BackendError::Kind::NoSession);
    }

private:
    // For a test that has to choose the address itself, such as one with a "+"; the user's name
    // stays unset.
    TestUser newUserWithEmail(const QString &email)
    {
        TestUser u;
        u.client = makeClient(&m_owner);
        u.email = email;
        u.session = createUser(u.client, email, QStringLiteral("secret-123"));
        return u;
    }
};

QTEST_GUILESS_MAIN(TestMembershipSync)
#include "tst_membershipsync.moc"
