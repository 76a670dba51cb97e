// The project sheets with the main window against the local backend and
// real users: the sample created in a team workspace ends in that team,
// joining by a project link and by a team link (the workspace follows), a
// refused move into a team, and a visibility change from the sheet (also of
// a project taken out of its team meanwhile).
// KORVANA_TEST_NEEDS_BACKEND

#include "window/WindowBackendUtil.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/JoinProjectController.h"
#include "projects/ProjectSheetController.h"
#include "projects/TeamTransferController.h"
#include "support/InterfaceLanguage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

using namespace synctest;
using namespace windowtest;
using model::Project;
using model::Team;

namespace {

// The sheet's services as the main window builds them.
projects::ProjectSheetController::Services sheetServices(Window &w, QStringList *notes = nullptr)
{
    window::RootController *c = w.controller.get();
    projects::ProjectSheetController::Services s;
    s.ctx = c->syncContext();
    s.userId = [c] { return c->userId(); };
    s.teams = [c] { return c->teams(); };
    s.notify = [c, notes](std::function<QString()> wording) {
        if (notes)
            *notes << wording();
        c->showToast(std::move(wording));
    };
    s.shots = &c->shotSync();
    return s;
}

projects::JoinProjectController::Callbacks joinCallbacks(Window &w, int *closed)
{
    window::RootController *c = w.controller.get();
    projects::JoinProjectController::Callbacks cb;
    cb.onClose = [c, closed] {
        ++*closed;
        c->joinSheetClosed();
    };
    cb.onJoined = [c] { c->joined(); };
    cb.onJoinedTeam = [c](const QString &id) { c->joinedTeam(id); };
    return cb;
}

Team *makeTeam(Window &w, const QString &name)
{
    const QUuid id = await(cloudsync::TeamSync::createTeam(w.controller->syncContext(), name,
                                                           model::PermissionLevel::canEdit));
    await(cloudsync::TeamSync::pullTeams(w.controller->syncContext(), false, true));
    for (Team *t : w.controller->teams())
        if (t->remoteId() == id)
            return t;
    return nullptr;
}

QJsonObject projectRow(const QUuid &id)
{
    const QJsonArray rows = serviceSelect(QStringLiteral("projects"), QStringLiteral("id=eq.") + lower(id));
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

} // namespace

class TestProjectsBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (api().isEmpty())
            QSKIP("no backend fixture");
        cloudsync::TeamSync::setAssignmentPauseUnitMs(50);
    }

    // "试用示例" then "创建项目" in a team workspace: the project goes up
    // first, then its six shots, and it joins the team, visible to it.
    void sampleInTeamWorkspace()
    {
        Window w(newUser(this, "sheet-sample"));
        Team *team = makeTeam(w, QStringLiteral("片场"));
        QVERIFY(team);
        w.controller->switchWorkspace(foundation::text::uuidText(team->remoteId()));
        projects::ProjectSheetController sheet(sheetServices(w), nullptr, false,
                                               [&w](Project *p) { w.controller->projectCreated(p); });
        sheet.fillSample();
        sheet.save();
        Project *p = w.controller->selectedProject();
        QVERIFY(p);
        QCOMPARE(p->name(), QStringLiteral("示例 · 一杯咖啡的早晨"));
        const QUuid id = p->remoteId();
        QTRY_VERIFY_WITH_TIMEOUT(projectRow(id).value(QLatin1String("team_id")).toString() == lower(team->remoteId()),
                                 20000);
        const QJsonObject row = projectRow(id);
        QCOMPARE(row.value(QLatin1String("visibility")).toString(), QStringLiteral("team"));
        QCOMPARE(row.value(QLatin1String("name")).toString(), QStringLiteral("示例 · 一杯咖啡的早晨"));
        QTRY_COMPARE_WITH_TIMEOUT(
            serviceSelect(QStringLiteral("shots"), QStringLiteral("project_id=eq.") + lower(id)).size(), 6, 20000);
        const QJsonArray shots = serviceSelect(QStringLiteral("shots"),
                                               QStringLiteral("project_id=eq.") + lower(id) + QStringLiteral("&order=order.asc"));
        const QStringList numbers{"01", "02", "03", "04", "05", "06"};
        const QList<double> durations{3, 4, 2, 4, 5, 3};
        for (int i = 0; i < 6; ++i) {
            const QJsonObject s = shots.at(i).toObject();
            QCOMPARE(s.value(QLatin1String("shot_number")).toString(), numbers.at(i));
            QCOMPARE(s.value(QLatin1String("duration_sec")).toDouble(), durations.at(i));
            QCOMPARE(s.value(QLatin1String("shooting_time")).toString(), QStringLiteral("日景"));
            QCOMPARE(s.value(QLatin1String("status")).toString(), QStringLiteral("pending"));
            // upsert_project came before any upsert_shot.
            QVERIFY(s.value(QLatin1String("created_at")).toString() >= row.value(QLatin1String("created_at")).toString());
        }
        // Locally too: the team, visible to it, listed in its workspace.
        QTRY_VERIFY_WITH_TIMEOUT(p->teamId() == foundation::text::uuidText(team->remoteId()), 10000);
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
        QVERIFY(w.controller->workspaceProjects().contains(p));
        QTRY_VERIFY_WITH_TIMEOUT(!p->needsSync(), 10000);
    }

    // A client joins by a project link in a chat message, then by a team
    // link; the window's refresh brings both in and shows the team.
    void joinByLinks()
    {
        Window owner(newUser(this, "join-owner"));
        Project *p = owner.localProject(QStringLiteral("海边"), owner.user.idText().toLower());
        QVERIFY(!owner.store->save());
        await(owner.controller->refresh(true));
        const auto invite = await(cloudsync::InviteSync::createInvite(owner.controller->syncContext(), p,
                                                                      model::PermissionLevel::viewOnly,
                                                                      model::RoleTag::other, std::nullopt));
        Team *team = makeTeam(owner, QStringLiteral("海边剧组"));
        QVERIFY(team);
        const auto teamInvite = await(cloudsync::TeamSync::createInvite(owner.controller->syncContext(), team,
                                                                        model::TeamRole::member, QString(), std::nullopt));

        Window client(newUser(this, "join-client"));
        int closed = 0;
        {
            projects::JoinProjectController join(client.controller->syncContext(), QString(),
                                                 joinCallbacks(client, &closed));
            join.setLinkText(QStringLiteral("你好，加入 ") + cloudsync::InviteSync::inviteURL(invite).toString() +
                             QStringLiteral("。"));
            join.join();
            QTRY_COMPARE_WITH_TIMEOUT(join.feedback().value_or(QString()), QStringLiteral("项目已加入"), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.store.project(p->remoteId()) != nullptr, 20000);
        Project *joined = client.store.project(p->remoteId());
        // Another team's project: listed in the client's personal space.
        QVERIFY(client.controller->workspaceProjects().contains(joined));
        QVERIFY(!client.controller->canManageProject(joined));

        // A revoked link fails and is not tried as a team invite.
        {
            projects::JoinProjectController join(client.controller->syncContext(), QString(),
                                                 joinCallbacks(client, &closed));
            join.setLinkText(QStringLiteral("https://korvana.cn/invite/ffffffffffffffffffffffffffffffff"));
            join.join();
            QTRY_COMPARE_WITH_TIMEOUT(join.feedback().value_or(QString()), QStringLiteral("加入失败：链接无效或已过期"),
                                      15000);
            QVERIFY(join.feedbackError());
        }

        {
            projects::JoinProjectController join(client.controller->syncContext(), QString(),
                                                 joinCallbacks(client, &closed));
            join.setLinkText(cloudsync::TeamSync::inviteURL(teamInvite).toString());
            join.join();
            QTRY_COMPARE_WITH_TIMEOUT(join.feedback().value_or(QString()), QStringLiteral("已加入团队"), 15000);
        }
        const QString teamText = foundation::text::uuidText(team->remoteId());
        QCOMPARE(client.controller->activeTeamId(), teamText);
        QTRY_VERIFY_WITH_TIMEOUT(client.controller->activeTeam() != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!client.controller->isLoading(), 20000);
        // The project link's project is not the team's: not listed there.
        QVERIFY(!client.controller->workspaceProjects().contains(joined));
    }

    // A member tries to move someone else's project into a team: refused
    // with its text, the project stays personal here and on the backend.
    void refusedMove()
    {
        Window owner(newUser(this, "move-owner"));
        Project *p = owner.localProject(QStringLiteral("别人的"), owner.user.idText().toLower());
        QVERIFY(!owner.store->save());
        await(owner.controller->refresh(true));
        const auto invite = await(cloudsync::InviteSync::createInvite(owner.controller->syncContext(), p,
                                                                      model::PermissionLevel::canEdit,
                                                                      model::RoleTag::other, std::nullopt));
        Window member(newUser(this, "move-member"));
        await(cloudsync::InviteSync::acceptInvite(member.controller->syncContext(), invite.token));
        await(member.controller->refresh(true));
        Team *team = makeTeam(member, QStringLiteral("我的队"));
        Project *copy = member.store.project(p->remoteId());
        QVERIFY(copy && team);

        Team *moved = nullptr;
        projects::TeamTransferController::Callbacks cb;
        cb.onTransferred = [&](Team *t) { moved = t; };
        projects::TeamTransferController sheet(member.controller->syncContext(), copy, member.controller->teams(), cb);
        sheet.select(team);
        sheet.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isMoving(), 15000);
        QCOMPARE(sheet.errorMessage(), QStringLiteral("只有项目所有者可以把个人项目转为团队项目。"));
        QVERIFY(!moved);
        QVERIFY(!copy->isTeamProject());
        QVERIFY(projectRow(p->remoteId()).value(QLatin1String("team_id")).isNull());

        // The owner's own move goes through.
        Team *ownTeam = makeTeam(owner, QStringLiteral("自己的队"));
        projects::TeamTransferController own(owner.controller->syncContext(), p, owner.controller->teams(), cb);
        own.select(ownTeam);
        own.confirm();
        QTRY_COMPARE_WITH_TIMEOUT(moved, ownTeam, 15000);
        QCOMPARE(projectRow(p->remoteId()).value(QLatin1String("team_id")).toString(), lower(ownTeam->remoteId()));
    }

    // The permission form's "完成": the owner's private switch is saved and
    // reaches the backend; an editor of the project is refused, and the
    // project's values come back with "可见性修改失败".
    void visibilityFromTheSheet()
    {
        Window owner(newUser(this, "vis-owner"));
        Team *team = makeTeam(owner, QStringLiteral("可见性"));
        Project *p = owner.localProject(QStringLiteral("私密片"), owner.user.idText().toLower());
        p->setTeamId(foundation::text::uuidText(team->remoteId()));
        QVERIFY(!owner.store->save());
        await(owner.controller->refresh(true));
        await(cloudsync::TeamSync::setProjectTeam(owner.controller->syncContext(), p, team->remoteId(),
                                                  model::ProjectVisibility::team));
        {
            projects::ProjectSheetController sheet(sheetServices(owner), p, true, {});
            sheet.setVisibility(model::ProjectVisibility::restricted);
            sheet.save();
        }
        QTRY_COMPARE_WITH_TIMEOUT(projectRow(p->remoteId()).value(QLatin1String("visibility")).toString(),
                                  QStringLiteral("private"), 15000);
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("private"));
        // The backend has the row before the push's answer is back here and saved.
        QTRY_VERIFY_WITH_TIMEOUT(!owner.store->hasChanges(), 10000);

        // An editor whose local rights claim more than the backend grants.
        const auto invite = await(cloudsync::InviteSync::createInvite(owner.controller->syncContext(), p,
                                                                      model::PermissionLevel::canEdit,
                                                                      model::RoleTag::other, std::nullopt));
        Window editor(newUser(this, "vis-editor"));
        await(cloudsync::InviteSync::acceptInvite(editor.controller->syncContext(), invite.token));
        await(editor.controller->refresh(true));
        Project *copy = editor.store.project(p->remoteId());
        QVERIFY(copy);
        copy->setOwnerId(std::nullopt); // no owner: the local rule lets anybody manage
        QStringList notes;
        {
            projects::ProjectSheetController sheet(sheetServices(editor, &notes), copy, true, {});
            QVERIFY(sheet.canChangeVisibility());
            sheet.setVisibility(model::ProjectVisibility::team);
            sheet.save();
        }
        QTRY_COMPARE_WITH_TIMEOUT(notes, QStringList{QStringLiteral("可见性修改失败")}, 15000);
        QCOMPARE(copy->visibilityRawValue(), QStringLiteral("private"));
        QCOMPARE(editor.controller->transientToast(), QStringLiteral("可见性修改失败"));
        {
            // The toast speaks a language chosen while it shows.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(editor.controller->transientToast(), QStringLiteral("Could not change the visibility"));
        }
        QCOMPARE(projectRow(p->remoteId()).value(QLatin1String("visibility")).toString(), QStringLiteral("private"));
    }

    // The team's owner takes a project out of the team while its owner's
    // window still shows it there: the owner's visibility switch, from the
    // sheet or from the library, is refused and leaves the project out of
    // the team instead of putting it back.
    // Taking a team project out of its team and leaving it, as the library's
    // cards ask for them: a team admin moves the owner's project out (and no
    // longer sees it), a plain team member can do neither.
    void removalFromTheLibrary()
    {
        Window owner(newUser(this, "rm-owner"));
        Team *team = makeTeam(owner, QStringLiteral("出片组"));
        QVERIFY(team);
        auto joinTeam = [&](Window &w, model::TeamRole role) {
            const auto invite = await(cloudsync::TeamSync::createInvite(owner.controller->syncContext(), team, role,
                                                                        QString(), std::nullopt));
            await(cloudsync::TeamSync::acceptInvite(w.controller->syncContext(), invite.token));
            await(cloudsync::TeamSync::pullTeams(w.controller->syncContext(), false));
        };
        Window admin(newUser(this, "rm-admin"));
        joinTeam(admin, model::TeamRole::admin);
        Window member(newUser(this, "rm-member"));
        joinTeam(member, model::TeamRole::member);
        Project *p = owner.localProject(QStringLiteral("团队的片"), owner.user.idText().toLower());
        QVERIFY(!owner.store->save());
        await(cloudsync::ProjectSync::markChangedAndPush(owner.controller->syncContext(), p));
        await(cloudsync::TeamSync::moveProjectToTeam(owner.controller->syncContext(), p, team));
        QCOMPARE(projectRow(p->remoteId()).value(QLatin1String("team_id")).toString(), lower(team->remoteId()));

        // The member: no removal from the team; leaving is refused (the
        // project is seen through the team), and it stays.
        await(cloudsync::ProjectSync::pull(member.controller->syncContext(), false, false));
        Project *mine = member.store.project(p->remoteId());
        QVERIFY(mine);
        QVERIFY(!member.controller->canChangeTeamPlacement(mine));
        await(member.controller->confirmRemoveFromTeam(mine));
        QCOMPARE(member.controller->transientToast(), std::nullopt);
        QCOMPARE(projectRow(p->remoteId()).value(QLatin1String("team_id")).toString(), lower(team->remoteId()));
        member.controller->setProjectPendingLeave(mine);
        await(member.controller->confirmLeave(mine));
        QVERIFY(mine->isLive());
        QCOMPARE(member.controller->projectPendingLeave(), nullptr);
        QVERIFY(member.controller->transientToast().has_value());

        // The admin: out of the team, with its toast; the project is the
        // owner's personal one now, which the admin no longer sees.
        await(cloudsync::ProjectSync::pull(admin.controller->syncContext(), false, false));
        Project *theirs = admin.store.project(p->remoteId());
        QVERIFY(theirs);
        QVERIFY(admin.controller->canChangeTeamPlacement(theirs));
        admin.controller->setProjectPendingTeamRemoval(theirs);
        await(admin.controller->confirmRemoveFromTeam(theirs));
        QCOMPARE(admin.controller->transientToast(), std::optional(QStringLiteral("已移出团队")));
        QCOMPARE(admin.controller->projectPendingTeamRemoval(), nullptr);
        QVERIFY(projectRow(p->remoteId()).value(QLatin1String("team_id")).isNull());
        QVERIFY(!theirs->isLive());
        QCOMPARE(admin.store.project(p->remoteId()), nullptr);
    }

    // A leave or a move out of the team still on its way when the user asks
    // the same about another project: its end leaves the other project's
    // card alone (the card of its own project closed when it was confirmed).
    void removalEndKeepsAnotherProjectsCard()
    {
        Window owner(newUser(this, "card-owner"));
        Team *team = makeTeam(owner, QStringLiteral("两张卡"));
        QVERIFY(team);
        const auto invite = await(cloudsync::TeamSync::createInvite(owner.controller->syncContext(), team,
                                                                    model::TeamRole::member, QString(), std::nullopt));
        Window member(newUser(this, "card-member"));
        await(cloudsync::TeamSync::acceptInvite(member.controller->syncContext(), invite.token));
        await(cloudsync::TeamSync::pullTeams(member.controller->syncContext(), false));
        QList<Project *> mine;
        for (const QString &name : {QStringLiteral("第一部"), QStringLiteral("第二部")}) {
            Project *p = owner.localProject(name, owner.user.idText().toLower());
            QVERIFY(!owner.store->save());
            await(cloudsync::ProjectSync::markChangedAndPush(owner.controller->syncContext(), p));
            await(cloudsync::TeamSync::moveProjectToTeam(owner.controller->syncContext(), p, team));
            mine << p;
        }
        auto runWhileAnotherCardShows = [](QCoro::Task<> task, std::function<void()> second) {
            bool done = false;
            [](QCoro::Task<> t, bool *done) -> QCoro::Task<> {
                co_await std::move(t);
                *done = true;
            }(std::move(task), &done);
            QVERIFY(!done); // the backend has not answered yet
            second();
            QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        };

        // The member tries to leave the second one (seen through the team:
        // refused) while asking to leave the first.
        await(cloudsync::ProjectSync::pull(member.controller->syncContext(), false, false));
        Project *second = member.store.project(mine[1]->remoteId());
        Project *first = member.store.project(mine[0]->remoteId());
        QVERIFY(second);
        QVERIFY(first);
        runWhileAnotherCardShows(member.controller->confirmLeave(second),
                                 [&] { member.controller->setProjectPendingLeave(first); });
        QVERIFY(member.controller->transientToast().has_value());
        QVERIFY(second->isLive());
        QCOMPARE(member.controller->projectPendingLeave(), first);

        // The owner moves the first project out of the team.
        runWhileAnotherCardShows(owner.controller->confirmRemoveFromTeam(mine[0]),
                                 [&] { owner.controller->setProjectPendingTeamRemoval(mine[1]); });
        QCOMPARE(owner.controller->transientToast(), std::optional(QStringLiteral("已移出团队")));
        QCOMPARE(owner.controller->projectPendingTeamRemoval(), mine[1]);
    }

    void visibilitySwitchOfAProjectTakenOutOfItsTeam_data()
    {
        QTest::addColumn<bool>("fromTheSheet");
        QTest::newRow("project sheet") << true;
        QTest::newRow("library switch") << false;
    }

    void visibilitySwitchOfAProjectTakenOutOfItsTeam()
    {
        QFETCH(bool, fromTheSheet);
        Window lead(newUser(this, "out-lead"));
        Team *leadTeam = makeTeam(lead, QStringLiteral("带队"));
        QVERIFY(leadTeam);
        const auto invite = await(cloudsync::TeamSync::createInvite(lead.controller->syncContext(), leadTeam,
                                                                    model::TeamRole::member, QString(), std::nullopt));
        Window owner(newUser(this, "out-owner"));
        const QUuid teamId = await(cloudsync::TeamSync::acceptInvite(owner.controller->syncContext(), invite.token));
        await(cloudsync::TeamSync::pullTeams(owner.controller->syncContext(), false));
        Team *team = nullptr;
        for (Team *t : owner.controller->teams())
            if (t->remoteId() == teamId)
                team = t;
        QVERIFY(team);
        Project *p = owner.localProject(QStringLiteral("拿走的片"), owner.user.idText().toLower());
        QVERIFY(!owner.store->save());
        await(cloudsync::ProjectSync::markChangedAndPush(owner.controller->syncContext(), p));
        await(cloudsync::TeamSync::moveProjectToTeam(owner.controller->syncContext(), p, team));

        await(cloudsync::ProjectSync::pull(lead.controller->syncContext(), false, false));
        Project *theirs = lead.store.project(p->remoteId());
        QVERIFY(theirs);
        await(cloudsync::TeamSync::removeProjectFromTeam(lead.controller->syncContext(), theirs, false));
        QVERIFY(projectRow(p->remoteId()).value(QLatin1String("team_id")).isNull());

        QVERIFY(p->isTeamProject());
        QStringList notes;
        if (fromTheSheet) {
            projects::ProjectSheetController sheet(sheetServices(owner, &notes), p, true, {});
            sheet.setVisibility(model::ProjectVisibility::restricted);
            sheet.save();
        } else {
            owner.controller->toggleVisibility(p);
        }
        QTRY_COMPARE_WITH_TIMEOUT(owner.controller->transientToast(), std::optional(QStringLiteral("可见性修改失败")), 15000);
        const QJsonObject row = projectRow(p->remoteId());
        QVERIFY(row.value(QLatin1String("team_id")).isNull());
        QCOMPARE(row.value(QLatin1String("visibility")).toString(), QStringLiteral("team"));
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
        QVERIFY(!owner.store->hasChanges());
    }
};

QTEST_MAIN(TestProjectsBackend)
#include "tst_projectsbackend.moc"
