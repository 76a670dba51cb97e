// The rules of the sync services that need no backend: how failures are
// classified (invite, member fallback, team transfer, ownership transfer),
// the user-facing texts of the typed errors, the parameter records sent, the
// links, the merge of a pulled project row (with the 15 s / 8 s hold-backs
// on an injected clock), the decoding of notifications, and the table of
// joined runs.

#include "cloudsync/InviteSync.h"
#include "cloudsync/MembershipSync.h"
#include "cloudsync/NotificationSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/SetIfChanged.h"
#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "model/BackendRows.h"
#include "model/Project.h"
#include "foundation/SignalWaiter.h"
#include "store/Store.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

using namespace cloudsync;
using backend::client::BackendError;
using model::PermissionLevel;
using model::Project;

namespace {

using Kind = BackendError::Kind;

// The code may be empty, as it is in several rows below, where the status or the message has to be
// enough for the classification.
BackendError httpError(int status, const QString &message, const QString &code)
{
    return BackendError::http(status, message, code, {});
}

// The mapping functions take an exception pointer, so that a backend error and an already typed
// error can come in the same way.
std::exception_ptr asPtr(const BackendError &e)
{
    return std::make_exception_ptr(e);
}

// Shared by two rows of inviteErrorMapping: different wordings of a refusal must end in the same
// text.
const QString kPermissionText =
    QStringLiteral("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。");

// A fixed instant that the merge and expiry tests pass in as the current time or count from, so
// their limits can be checked to the millisecond.
QDateTime t0()
{
    return QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00.000Z"), Qt::ISODateWithMs);
}

QStringList keysOf(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

// A row that agrees with the project of newProject() in every field.
model::ProjectRow matchingRow(const Project *p)
{
    // Copies the id, name, type, orientation and client. The owner, shooting date, team,
    // visibility and update time are not filled in, so a test that depends on one of them sets it
    // itself. Merging the row as it stands clears the project's shooting date.
    model::ProjectRow row;
    row.id = p->remoteId();
    row.name = p->name();
    row.type = p->type().rawValue();
    row.orientation = p->orientationRawValue();
    row.client = p->client();
    return row;
}

// A project that is not in a store, with shooting date t0(), a team and visibility "private". The
// merge tests rely on these values differing from what their rows bring.
std::unique_ptr<Project> newProject()
{
    auto p = std::make_unique<Project>(QStringLiteral("片子"), model::ProjectType::ad, model::ProjectOrientation::portrait,
                                       QStringLiteral("客户"), t0(), t0());
    p->setTeamId(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
    p->setVisibilityRawValue(QStringLiteral("private"));
    return p;
}

} // namespace

// Checks functions that turn one value into another: errors into typed errors and texts, arguments
// into JSON records and links, rows into changes of a Project, and JSON into rows. Most tests are
// tables, with the cases in the _data slot and a single check for them. Time is passed in as an
// argument where a limit depends on it. Two tests drive JoinedRuns, the first and the last, and
// need the event loop.
class TestSyncRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- classifications

    // A pull of a store that is gone, still on its way when a new store is
    // made where the old one lay in memory (a second window, another
    // account): the new store's pull runs on its own instead of joining the
    // old one's, which reads nothing into the new store.
    void runsOfAStoreMadeWhereAnotherLayAreItsOwn()
    {
        // Raw storage with the alignment of a Store. Both stores are built in it, which forces the
        // second to the address of the first; with two ordinary allocations that would be left to
        // chance.
        alignas(store::Store) unsigned char room[sizeof(store::Store)];
        auto *first = new (room) store::Store;
        // A key made from the address and the table name alone would be the same for both stores.
        // The rest of the test depends on the two keys being different.
        const QString firstKey = cloudsync::support::tableKey(first, QStringLiteral("projects"));
        cloudsync::support::JoinedRuns runs;
        QTimer release;
        // Not started until the checks are done, so the first run stays suspended while its store
        // is destroyed and the second one is made.
        release.setSingleShot(true);
        int bodies = 0;
        const auto body = [&]() -> QCoro::Task<> {
            ++bodies;
            co_await foundation::SignalWaiter(&release, &QTimer::timeout);
        };
        auto running = runs.run(firstKey, 0, body);
        // The body has started by the time run() returns, so the first run is under way before its
        // store goes.
        QCOMPARE(bodies, 1);
        // An object built with placement new in a local buffer is ended by calling its destructor;
        // there is no allocation to delete.
        first->~Store();

        auto *second = new (room) store::Store;
        const QString secondKey = cloudsync::support::tableKey(second, QStringLiteral("projects"));
        bool ran = false;
        auto own = runs.run(secondKey, 0, [&]() -> QCoro::Task<> {
            ran = true;
            co_return;
        });
        // Read without turning the event loop. Had the second run joined the first, its body would
        // not have started, because the first is still waiting for the timer.
        QVERIFY(ran);
        // Lets the first run finish before the function returns, because its body refers to the
        // timer and the counter, which are local variables here.
        release.start(0);
        QTRY_VERIFY(!runs.isRunning(firstKey));
        second->~Store();
    }

    void inviteErrorMapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("expectedKind");
        QTest::addColumn<QString>("expectedText");
        const int underlying = int(InviteSyncError::Kind::underlying);
        const int notReady = int(InviteSyncError::Kind::backendNotReady);
        const QString notReadyText = QStringLiteral("邀请链接服务还没配置完成。请先在 Supabase 执行 invite_links.sql。");
        // Four signs of a missing service are accepted in any case: "could not find the function",
        // the code PGRST202, "does not exist" and "schema cache". One of them is enough, and they
        // are tested before the refusals, so a message that also says "permission denied" still
        // counts as not ready.
        QTest::newRow("missing function, capital C") << 404
            << "Could not find the function public.create_project_invite(p_project_id) in the schema cache"
            << "PGRST202" << notReady << notReadyText;
        QTest::newRow("only the code says pgrst202") << 404 << "no such route" << "PGRST202" << notReady << notReadyText;
        QTest::newRow("does not exist, whatever is missing") << 400 << "relation \"invites\" does not exist"
                                                             << "42P01" << notReady << notReadyText;
        QTest::newRow("schema cache only") << 400 << "stale Schema Cache" << "" << notReady << notReadyText;
        QTest::newRow("missing beats permission") << 404
            << "could not find the function; permission denied" << "" << notReady << notReadyText;
        // Refusals keep the kind "underlying" and differ from other failures in their text alone.
        QTest::newRow("permission denied, capital P") << 403 << "Permission denied for function x" << "42501"
                                                      << underlying << kPermissionText;
        QTest::newRow("server refusal") << 403 << "insufficient permission" << "42501" << underlying << kPermissionText;
        QTest::newRow("other text kept as is") << 400 << "Invite Has Expired" << "P0001" << underlying
                                               << "Invite Has Expired";
        // An empty message stays empty; no general sentence takes its place.
        QTest::newRow("empty message") << 400 << "" << "" << underlying << "";
    }
    void inviteErrorMapping()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(int, expectedKind);
        QFETCH(QString, expectedText);
        const InviteSyncError e = InviteSync::mapError(asPtr(httpError(status, message, code)));
        QCOMPARE(int(e.kind()), expectedKind);
        QCOMPARE(e.errorDescription(), expectedText);
        // The cause is needed because the typed kind is coarse: a refusal and an expired invite
        // are both "underlying", and the status tells them apart.
        QVERIFY(e.cause().has_value());
        QCOMPARE(e.cause()->status(), status); // the kind of failure stays with it
    }

    void inviteErrorMappingOfOtherErrors()
    {
        // A typed error passes unchanged.
        const InviteSyncError empty = InviteSync::mapError(std::make_exception_ptr(InviteSyncError::emptyInviteResponse()));
        QCOMPARE(empty.kind(), InviteSyncError::Kind::emptyInviteResponse);
        QCOMPARE(empty.errorDescription(), QStringLiteral("没有生成邀请链接，请稍后重试"));
        // A transport failure keeps its kind and reads as a sentence.
        const InviteSyncError offline =
            InviteSync::mapError(asPtr(BackendError(Kind::NotConnected, QStringLiteral("Host unreachable"), "network_error")));
        QCOMPARE(offline.kind(), InviteSyncError::Kind::underlying);
        QCOMPARE(offline.cause()->kind(), Kind::NotConnected);
        QCOMPARE(offline.errorDescription(), QStringLiteral("网络好像断开了，请检查后重试。"));
    }

    void memberFallbackOnlyForMissingProcedures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("fallback");
        // The fallback is for procedures the backend does not have. "Does not exist" with code
        // 42883 counts here, while isMissingUpsertFunction turns the same wording down, so the two
        // tests cannot be merged into one.
        QTest::newRow("missing procedure") << 404
            << "Could not find the function public.add_project_member(p_permission, p_project_id) in the schema cache"
            << "PGRST202" << true;
        QTest::newRow("pgrst202 alone") << 404 << "not here" << "PGRST202" << true;
        QTest::newRow("schema cache in capitals") << 404 << "Schema Cache is stale" << "" << true;
        QTest::newRow("function does not exist") << 404 << "function public.update_project_member() does not exist"
                                                 << "42883" << true;
        // A procedure that refused the caller is never bypassed, even when its
        // text names the procedure.
        QTest::newRow("refusal naming the procedure") << 401 << "permission denied for function add_project_member"
                                                      << "42501" << false;
        QTest::newRow("server refusal") << 403 << "insufficient permission" << "42501" << false;
        QTest::newRow("state refusal") << 400 << "cannot change the project owner" << "P0001" << false;
        QTest::newRow("bad argument") << 400 << "invalid permission: boss" << "22023" << false;
    }
    void memberFallbackOnlyForMissingProcedures()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, fallback);
        // The overload for errors and the one for exception pointers have to agree.
        QCOMPARE(MembershipSync::isMissingMemberFunction(httpError(status, message, code)), fallback);
        QCOMPARE(MembershipSync::isMissingMemberFunction(asPtr(httpError(status, message, code))), fallback);
    }

    void memberFallbackNotForOtherFailures()
    {
        // A timeout does not say whether the procedure exists, and it may even have run, so it
        // must not lead to the direct write.
        QVERIFY(!MembershipSync::isMissingMemberFunction(BackendError(Kind::TimedOut, "The request timed out.", "timed_out")));
        // An exception pointer that holds another type of error answers false and does not throw.
        QVERIFY(!MembershipSync::isMissingMemberFunction(
            std::make_exception_ptr(MembershipSyncError(MembershipSyncError::Kind::profileNotFound))));
    }

    // A refusal drops a pending deletion for good; an expired sign-in must not.
    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("refusal");
        // Status 403 is a refusal whatever its code, even an empty one. Status 401 is one only
        // together with 42501; with PGRST301 it is an expired sign-in, which can succeed later.
        // Other statuses are no refusal, so a pending deletion survives them.
        QTest::newRow("insufficient permission") << 403 << "42501" << true;
        QTest::newRow("forbidden without code") << 403 << "" << true;
        QTest::newRow("anonymous caller") << 401 << "42501" << true;
        QTest::newRow("expired sign-in") << 401 << "PGRST301" << false;
        QTest::newRow("state refusal") << 400 << "P0001" << false;
        QTest::newRow("server error") << 500 << "XX000" << false;
    }
    void refusals()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, refusal);
        QCOMPARE(isRefusal(httpError(status, QStringLiteral("x"), code)), refusal);
        // A failure without an answer from the backend cannot be a refusal, so being offline keeps
        // the deletion pending.
        QVERIFY(!isRefusal(BackendError(Kind::NotConnected, QStringLiteral("offline"), QStringLiteral("network_error"))));
    }

    // What the sync status shows of a failure: the service's own trouble
    // (its database down or restarting) in the user's words, never the raw
    // database text; a refusal or a rule keeps the service's message.
    void userTextOfFailures_data()
    {
        // Carries a path of the server, which makes it a good sample of text that must not reach
        // the user.
        const QString socketError = QStringLiteral(
            "connection to server on socket \"/srv/korvana/run/.s.PGSQL.5432\" failed: No such file or directory");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // For the statuses from 500 up used here the message is not shown at all, whatever the
        // code: 500, 502 and 503 give the same sentence.
        QTest::newRow("database down") << 503 << "08006" << socketError << "服务器暂时无法响应，请稍后重试。";
        QTest::newRow("account service failure") << 500 << "unexpected_failure" << socketError
                                                 << "服务器暂时无法响应，请稍后重试。";
        QTest::newRow("gateway") << 502 << "" << QStringLiteral("bad gateway") << "服务器暂时无法响应，请稍后重试。";
        // Below that, a message with a known meaning is replaced by a sentence in the user's
        // language, and one that is not recognised is shown as it came, as "invalid shoot day" is
        // in the next row.
        QTest::newRow("rule of the service") << 400 << "P0001" << QStringLiteral("镜头已被删除") << "镜头已被删除";
        QTest::newRow("unknown refusal keeps its words") << 400 << "P0001"
                                                         << QStringLiteral("invalid shoot day") << "invalid shoot day";
        QTest::newRow("refusal") << 403 << "42501" << QStringLiteral("permission denied") << "没有权限完成这项更改。";
        QTest::newRow("too many reference images") << 400 << "22023"
                                                   << QStringLiteral("invalid shot: at most 9 reference images")
                                                   << "每个镜头最多可以添加 9 张参考图。";
        QTest::newRow("insufficient permission") << 403 << "42501" << QStringLiteral("insufficient permission")
                                                 << "没有权限完成这项更改。";
        QTest::newRow("shoot day deleted") << 400 << "P0001" << QStringLiteral("shoot day deleted")
                                           << "这个拍摄日已在云端删除。";
        QTest::newRow("project deleted") << 400 << "P0001" << QStringLiteral("project deleted")
                                         << "项目不存在或已被删除，请刷新项目列表。";
        QTest::newRow("shot not found") << 400 << "P0001" << QStringLiteral("shot not found")
                                        << "这个镜头在云端已不存在。";
        // Begins with the same "permission denied" as the plain refusal above and has the same
        // status and code. The more exact text must win, so it has to be looked for before the
        // general one.
        QTest::newRow("no longer a member") << 403 << "42501"
                                            << QStringLiteral("permission denied: not a member of this project")
                                            << "你已不是这个项目的成员。";
        QTest::newRow("no longer in the team") << 403 << "42501" << QStringLiteral("not a team member")
                                               << "你已不在这个团队中，请刷新团队列表后重试。";
        // Contains the words "not a team member" from the row above but speaks of another person.
        // Looking for the shorter phrase first would tell the caller that they had left the team
        // themselves.
        QTest::newRow("other person left the team") << 400 << "P0001" << QStringLiteral("target is not a team member")
                                                    << "目标用户已不在团队中，请刷新成员列表后重试。";
        // The third text that starts with "permission denied", this time with status 401; it asks
        // the user to sign in and does not speak of missing rights.
        QTest::newRow("not signed in") << 401 << "42501" << QStringLiteral("permission denied: not signed in")
                                       << "尚未登录，请先登录。";
        // The limit is read out of the message: "at most 10000 characters" becomes "最多 10000 个字".
        // The next row has no number, and the part in brackets is left out instead of showing an
        // empty or invented limit.
        QTest::newRow("text too long") << 400 << "22001"
                                       << QStringLiteral("shot content is too long (at most 10000 characters)")
                                       << "文字超过了可以保存的长度（最多 10000 个字），这项更改没有保存到云端。";
        QTest::newRow("text too long without its limit") << 400 << "22001" << QStringLiteral("the feedback is too long")
                                                         << "文字超过了可以保存的长度，这项更改没有保存到云端。";
    }
    void userTextOfFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        const BackendError error = httpError(status, message, code);
        QCOMPARE(localizedDescription(error), shown);
        QCOMPARE(localizedDescription(std::make_exception_ptr(error)), shown);
        // The whole text stays for the log.
        QVERIFY(describeFailure(std::make_exception_ptr(error)).description.contains(message));
    }

    void projectTransferErrors_data()
    {
        using K = ProjectTeamTransferError::Kind;
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("expected");
        // The kinds are told apart by the message, in any case, and in a fixed order: "project not
        // found" comes before the permission texts, so a message with both gives projectNotFound.
        // What matches nothing, such as an invalid visibility, becomes unavailable.
        QTest::newRow("project not found") << 400 << "project not found" << int(K::projectNotFound);
        QTest::newRow("not a team member") << 403 << "not a team member" << int(K::notTeamMember);
        QTest::newRow("insufficient permission") << 403 << "insufficient permission" << int(K::notProjectOwner);
        QTest::newRow("Permission denied capitalised") << 403 << "Permission denied for table projects"
                                                       << int(K::notProjectOwner);
        QTest::newRow("not found beats permission") << 400 << "project not found; permission denied"
                                                    << int(K::projectNotFound);
        QTest::newRow("invalid visibility") << 400 << "invalid visibility: secret" << int(K::unavailable);
        QTest::newRow("server error") << 500 << "boom" << int(K::unavailable);
    }
    void projectTransferErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, expected);
        const ProjectTeamTransferError e = TeamSync::projectTransferError(asPtr(httpError(status, message, QString())));
        QCOMPARE(int(e.kind()), expected);
        QCOMPARE(e.cause()->message(), message);
        // Mapping an error that is already typed gives an equal error, so nested handlers can map
        // twice without losing the kind or the cause.
        const ProjectTeamTransferError same = TeamSync::projectTransferError(std::make_exception_ptr(e));
        QCOMPARE(same, e);
    }

    void ownershipTransferErrors_data()
    {
        using K = TeamOwnershipTransferError::Kind;
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("expected");
        // The message alone decides, since the check gives every row status 400 and no code. A
        // team that is not found counts as targetNotMember.
        QTest::newRow("only team owner") << "only team owner can transfer ownership" << int(K::notOwner);
        QTest::newRow("ONLY TEAM OWNER") << "ONLY TEAM OWNER CAN" << int(K::notOwner);
        QTest::newRow("insufficient permission") << "insufficient permission" << int(K::notOwner);
        QTest::newRow("target not member") << "target is not a team member" << int(K::targetNotMember);
        QTest::newRow("Team not found") << "Team not found" << int(K::targetNotMember);
        QTest::newRow("other") << "connection reset" << int(K::unavailable);
    }
    void ownershipTransferErrors()
    {
        QFETCH(QString, message);
        QFETCH(int, expected);
        QCOMPARE(int(TeamSync::ownershipTransferError(asPtr(httpError(400, message, QString()))).kind()), expected);
    }

    void typedErrorTexts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using P = ProjectTeamTransferError::Kind;
        using O = TeamOwnershipTransferError::Kind;
        QTest::newRow("profileNotFound") << MembershipSyncError(MembershipSyncError::Kind::profileNotFound).errorDescription()
                                         << "没有找到这个昵称或邮箱对应的注册用户";
        QTest::newRow("ambiguous") << MembershipSyncError(MembershipSyncError::Kind::ambiguousDisplayName).errorDescription()
                                   << "有多个同名用户，请改用对方的邮箱添加";
        QTest::newRow("alreadyBelongsToTeam") << ProjectTeamTransferError(P::alreadyBelongsToTeam).errorDescription()
                                              << "这个项目已经属于团队，无需再次转换。";
        QTest::newRow("projectNotFound") << ProjectTeamTransferError(P::projectNotFound).errorDescription()
                                         << "项目不存在或已被删除，请刷新项目列表。";
        QTest::newRow("notProjectOwner") << ProjectTeamTransferError(P::notProjectOwner).errorDescription()
                                         << "只有项目所有者可以把个人项目转为团队项目。";
        QTest::newRow("notTeamMember") << ProjectTeamTransferError(P::notTeamMember).errorDescription()
                                       << "你已不在这个团队中，请刷新团队列表后重试。";
        QTest::newRow("transfer unavailable") << ProjectTeamTransferError(P::unavailable).errorDescription()
                                              << "暂时无法转换，请检查网络后重试。";
        QTest::newRow("notOwner") << TeamOwnershipTransferError(O::notOwner).errorDescription()
                                  << "只有团队所有者可以转让所有权。";
        QTest::newRow("targetNotMember") << TeamOwnershipTransferError(O::targetNotMember).errorDescription()
                                         << "目标用户已不在团队中，请刷新成员列表后重试。";
        QTest::newRow("ownership unavailable") << TeamOwnershipTransferError(O::unavailable).errorDescription()
                                               << "暂时无法转让所有权，请检查网络后重试。";
        QTest::newRow("backendNotReady") << InviteSyncError::backendNotReady().errorDescription()
                                         << "邀请链接服务还没配置完成。请先在 Supabase 执行 invite_links.sql。";
        // This text is put together at run time: the backend's message follows the fixed part
        // after the colon, without translation.
        QTest::newRow("assignment rollback") << TeamAssignmentError(QStringLiteral("not a team member")).errorDescription()
                                             << "项目未能加入团队，已放回原处：not a team member";
    }
    void typedErrorTexts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // ---------------------------------------------------------------- records and links

    void upsertRecord_data()
    {
        QTest::addColumn<bool>("withDate");
        QTest::addColumn<QJsonValue>("expectedDate");
        // The missing date is sent as null and the key is not left out.
        QTest::newRow("no shooting date: null, key present") << false << QJsonValue(QJsonValue::Null);
        QTest::newRow("shooting date: UTC with milliseconds") << true
                                                              << QJsonValue(QStringLiteral("2026-05-01T08:00:00.000Z"));
    }
    void upsertRecord()
    {
        QFETCH(bool, withDate);
        QFETCH(QJsonValue, expectedDate);
        // The date is given in a zone eight hours ahead, where it reads 16:00. The record must
        // still say 08:00Z, so this checks a conversion to UTC and not a copy of the local time.
        Project p(QStringLiteral(" 名字 "), model::ProjectType::documentary, model::ProjectOrientation::academy,
                  QString(), withDate ? std::optional(t0().toTimeZone(QTimeZone(3600 * 8))) : std::nullopt, t0());
        const QJsonObject o = ProjectSync::upsertParams(&p);
        // The exact list also shows that p_fields is absent, because this project has not been
        // merged with a row.
        QCOMPARE(keysOf(o), (QStringList{"p_client", "p_id", "p_name", "p_orientation", "p_shooting_date", "p_type"}));
        QCOMPARE(o.value("p_id").toString(), p.remoteId().toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(o.value("p_name").toString(), QStringLiteral(" 名字 ")); // not trimmed
        QCOMPARE(o.value("p_type").toString(), QStringLiteral("documentary"));
        QCOMPARE(o.value("p_orientation").toString(), QStringLiteral("academy"));
        QCOMPARE(o.value("p_client").toString(), QString());
        QVERIFY(o.contains("p_shooting_date"));
        QCOMPARE(o.value("p_shooting_date"), expectedDate);
    }

    // Once a row was merged, a push names the fields changed here since, so
    // that the backend keeps the values of the others.
    void upsertRecordNamesTheFieldsChangedSinceTheMerge()
    {
        auto p = newProject();
        QVERIFY(!ProjectSync::upsertParams(p.get()).contains("p_fields")); // never in step: all fields
        model::ProjectRow row = matchingRow(p.get());
        row.name = QStringLiteral("后台的名字");
        // The merge takes over the row's name and remembers the state as agreed. A name that came
        // from the backend is no local change, so p_fields is an empty array. That differs from
        // the absent key above, which stands for a write of all fields.
        ProjectSync::merge(row, p.get(), t0());
        QCOMPARE(ProjectSync::upsertParams(p.get()).value("p_fields"), QJsonValue(QJsonArray{}));
        p->setClient(QStringLiteral("新客户"));
        p->setShootingDate(t0().addDays(3));
        QCOMPARE(ProjectSync::upsertParams(p.get()).value("p_fields"),
                 QJsonValue(QJsonArray{QStringLiteral("client"), QStringLiteral("shooting_date")}));
        // The row had no shooting date, so the merge cleared the one from newProject(), and no
        // date is the agreed state. Changes are found by comparing with that state, not by noting
        // that a setter was called, so going back to it empties the list again.
        p->setShootingDate(std::nullopt);
        p->setClient(row.client.value_or(QString())); // changed back: nothing to write
        QCOMPARE(ProjectSync::upsertParams(p.get()).value("p_fields"), QJsonValue(QJsonArray{}));
    }

    void otherRecords()
    {
        const QUuid a = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"));
        const QUuid b = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
        const QString A = QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8");

        // Comparing whole objects shows that an absent display name leaves no key behind. Ids go
        // out in upper case, and the permission has its own word on the wire: canChangeStatus is
        // "status", viewOnly "viewer" and canEdit "editor".
        QCOMPARE(MembershipSync::addMemberParams(a, b, std::nullopt, "other", PermissionLevel::canChangeStatus),
                 (QJsonObject{{"p_project_id", A}, {"p_user_id", "AAAAAAAA-0000-4000-8000-000000000001"},
                              {"p_role_label", "other"}, {"p_permission", "status"}}));
        QCOMPARE(MembershipSync::addMemberParams(a, b, QStringLiteral("小李"), "gaffer", PermissionLevel::projectAdmin)
                     .value("p_display_name").toString(), QStringLiteral("小李"));
        // The direct write to the table uses the bare column names, without the p_ prefix that the
        // procedures' arguments have.
        QCOMPARE(MembershipSync::membershipUpsertPayload(a, b, std::nullopt, "other", PermissionLevel::viewOnly),
                 (QJsonObject{{"project_id", A}, {"user_id", "AAAAAAAA-0000-4000-8000-000000000001"},
                              {"role_label", "other"}, {"permission", "viewer"}}));
        // Without a choice of fields no p_fields key is sent.
        QCOMPARE(MembershipSync::updateMemberParams(a, "editor", PermissionLevel::canEdit),
                 (QJsonObject{{"p_membership_id", A}, {"p_role_label", "editor"}, {"p_permission", "editor"}}));
        // A change of one field names it; the direct write carries that column only.
        QCOMPARE(MembershipSync::updateMemberParams(a, "gaffer", PermissionLevel::viewOnly,
                                                    MembershipSync::MemberFields::roleLabel)
                     .value("p_fields"),
                 QJsonValue(QJsonArray{"role_label"}));
        QCOMPARE(MembershipSync::updateMemberParams(a, "gaffer", PermissionLevel::viewOnly,
                                                    MembershipSync::MemberFields::permission)
                     .value("p_fields"),
                 QJsonValue(QJsonArray{"permission"}));
        QCOMPARE(MembershipSync::membershipUpdatePayload("gaffer", PermissionLevel::canEdit,
                                                         MembershipSync::MemberFields::permission),
                 (QJsonObject{{"permission", "editor"}}));
        QCOMPARE(MembershipSync::membershipUpdatePayload("gaffer", PermissionLevel::canEdit,
                                                         MembershipSync::MemberFields::roleLabel),
                 (QJsonObject{{"role_label", "gaffer"}}));
        QCOMPARE(MembershipSync::removeMemberParams(a), (QJsonObject{{"p_membership_id", A}}));
        QCOMPARE(MembershipSync::permissionParams(a), (QJsonObject{{"pid", A}}));

        // An invite without an expiry sends the key with null, unlike the display name above,
        // which is left out.
        QCOMPARE(InviteSync::createInviteParams(a, PermissionLevel::viewOnly, model::RoleTag::other, std::nullopt),
                 (QJsonObject{{"p_project_id", A}, {"p_permission", "viewer"}, {"p_role_label", "other"},
                              {"p_expires_at", QJsonValue::Null}}));
        // Seven days after t0(), written in UTC with milliseconds like the shooting date.
        QCOMPARE(InviteSync::createInviteParams(a, PermissionLevel::canEdit, model::RoleTag::gaffer, t0().addDays(7))
                     .value("p_expires_at").toString(), QStringLiteral("2026-05-08T08:00:00.000Z"));

        // update_team: no path, no key; an empty path is sent as such.
        QVERIFY(!TeamSync::updateTeamParams(a, "T", PermissionLevel::canEdit, std::nullopt).contains("p_avatar_path"));
        QCOMPARE(TeamSync::updateTeamParams(a, "T", PermissionLevel::canEdit, QString("")).value("p_avatar_path"),
                 QJsonValue(QString()));
        // Taking a project out of its team sends a null team id and keeps the key.
        QCOMPARE(TeamSync::setProjectTeamParams(a, std::nullopt, model::ProjectVisibility::team),
                 (QJsonObject{{"p_project_id", A}, {"p_team_id", QJsonValue::Null}, {"p_visibility", "team"}}));
        // restricted goes out as "private", the same word that a project row carries for it.
        QCOMPARE(TeamSync::setProjectTeamParams(a, b, model::ProjectVisibility::restricted).value("p_visibility"),
                 QJsonValue("private"));
        // A visibility switch says so; a move sends the three keys only.
        QCOMPARE(TeamSync::setProjectTeamParams(a, b, model::ProjectVisibility::restricted, true).value("p_visibility_only"),
                 QJsonValue(true));
        // The owner role is never granted through an invite or an addition.
        QCOMPARE(TeamSync::createTeamInviteParams(a, model::TeamRole::owner, "other", std::nullopt),
                 (QJsonObject{{"p_team_id", A}, {"p_team_role", "member"}, {"p_role_label", "other"},
                              {"p_expires_at", QJsonValue::Null}}));
        // An addition as owner is lowered to "member" and not refused, while admin passes as it
        // is.
        QCOMPARE(TeamSync::teamMemberParams(a, b, "other", model::TeamRole::owner).value("p_team_role"), QJsonValue("member"));
        QCOMPARE(TeamSync::teamMemberParams(a, b, "other", model::TeamRole::admin).value("p_team_role"), QJsonValue("admin"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("backend token, unchanged") << "0123456789abcdef0123456789abcdef" << "0123456789abcdef0123456789abcdef";
        // The token has to stay one path segment. Unescaped, the slash would start a new segment,
        // the question mark a query and the hash a fragment, and the receiver would read back just
        // a part of the token.
        QTest::newRow("reserved characters stay in their segment") << "a/b?c#d e" << "a%2Fb%3Fc%23d%20e";
    }
    void links()
    {
        QFETCH(QString, token);
        QFETCH(QString, encoded);
        const QString base = webAppAddress();
        QVERIFY(base.startsWith(QLatin1String("https://")));
        QCOMPARE(InviteSync::inviteURL({token, PermissionLevel::viewOnly, model::RoleTag::other, std::nullopt})
                     .toString(QUrl::FullyEncoded),
                 base + "/invite/" + encoded);
        QCOMPARE(ShareLinkSync::shareURL(token).toString(QUrl::FullyEncoded), base + "/s/" + encoded);
        const QUrl team = TeamSync::inviteURL({token, model::TeamRole::member, std::nullopt});
        QCOMPARE(team.toString(QUrl::FullyEncoded), base + "/team-invite/" + encoded);
        QVERIFY(team.isValid());
        // Taken in its encoded form, where the token's own slash is still %2F, so the last slash
        // is the one before the token. In the decoded path the search would stop inside the token
        // and give "b?c#d e".
        const QString path = team.path(QUrl::FullyEncoded);
        QCOMPARE(QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8()), token);
        QVERIFY(!team.hasQuery());
        QVERIFY(!team.hasFragment());
    }

    // The web application's address: KORVANA_WEB_URL when it names an
    // http(s) origin, else the hosted one; every link follows it.
    void webAppAddressSetting_data()
    {
        QTest::addColumn<QString>("setting"); // "-": not set
        QTest::addColumn<QString>("address"); // empty: the hosted one
        QTest::newRow("not set") << "-" << "";
        QTest::newRow("the local stand-in") << "http://127.0.0.1:54321" << "http://127.0.0.1:54321";
        // Spaces around the setting and a trailing slash are removed. The links add their own
        // slash, so a kept one would be doubled.
        QTest::newRow("trailing slash, spaces") << " https://web.example/ " << "https://web.example";
        QTest::newRow("empty") << "" << "";
        // From here on a setting is not repaired but ignored as a whole: another scheme, a path,
        // user info, a query or a missing scheme lead back to the hosted address.
        QTest::newRow("another scheme") << "ftp://web.example" << "";
        QTest::newRow("a path") << "http://web.example/app" << "";
        QTest::newRow("user info") << "http://me@web.example" << "";
        QTest::newRow("a query") << "http://web.example/?x=1" << "";
        QTest::newRow("no scheme") << "web.example" << "";
    }
    void webAppAddressSetting()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        // Distinguishes a variable that is not set from one set to an empty text, since both are
        // rows of the table. The rows run in one process and expect different addresses, so the
        // address cannot be remembered from an earlier call.
        const testsupport::ScopedEnvironment web("KORVANA_WEB_URL", setting == QLatin1String("-")
                                                                        ? std::nullopt
                                                                        : std::optional<QByteArray>(setting.toUtf8()));
        const QString expected = address.isEmpty() ? hostedWebAppAddress() : address;
        QCOMPARE(webAppAddress(), expected);
        QVERIFY(hostedWebAppAddress().startsWith(QLatin1String("https://")));
        QCOMPARE(ShareLinkSync::shareURL(QStringLiteral("t0k")).toString(), expected + QStringLiteral("/s/t0k"));
        QCOMPARE(TeamSync::inviteURL({QStringLiteral("t0k"), model::TeamRole::member, std::nullopt}).toString(),
                 expected + QStringLiteral("/team-invite/t0k"));
    }

    void inviteActivity_data()
    {
        QTest::addColumn<QVariant>("expires");
        QTest::addColumn<QVariant>("revoked");
        QTest::addColumn<bool>("active");
        const QDateTime now = t0();
        QTest::newRow("no expiry, not revoked") << QVariant() << QVariant() << true;
        QTest::newRow("expires later") << QVariant(now.addMSecs(1)) << QVariant() << true;
        // The invite ends at the instant of its expiry: one millisecond before it is active, at
        // the same millisecond it is not.
        QTest::newRow("expires now") << QVariant(now) << QVariant() << false;
        QTest::newRow("expired") << QVariant(now.addSecs(-1)) << QVariant() << false;
        // Being revoked decides by itself; the expiry three days ahead does not help.
        QTest::newRow("revoked, whatever the expiry") << QVariant(now.addDays(3)) << QVariant(now.addDays(-1)) << false;
    }
    void inviteActivity()
    {
        QFETCH(QVariant, expires);
        QFETCH(QVariant, revoked);
        QFETCH(bool, active);
        InviteSync::ManagedInvite invite;
        // An invalid variant stands for an absent date, which leaves the optional empty.
        if (expires.isValid())
            invite.expiresAt = expires.toDateTime();
        if (revoked.isValid())
            invite.revokedAt = revoked.toDateTime();
        QCOMPARE(invite.isActive(t0()), active);
    }

    void displayNames_data()
    {
        QTest::addColumn<QVariant>("profileName");
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QString>("expected");
        // The name is the first usable one of four: the trimmed profile name, the part of the
        // e-mail before the @, the trimmed fallback, and "用户". A blank name is passed over, here
        // in favour of "li.wei".
        QTest::newRow("profile name trimmed") << QVariant(" 小李\n") << QVariant("li@x.cn") << QVariant("F") << "小李";
        QTest::newRow("blank name: e-mail local part") << QVariant("  ") << QVariant("li.wei@x.cn") << QVariant("F")
                                                       << "li.wei";
        // "成员" is treated as a placeholder both in the profile and in the fallback. In the last
        // row the fallback holds it, so the choice goes on to "用户".
        QTest::newRow("成员 is no name") << QVariant("成员") << QVariant() << QVariant(" 阿福 ") << "阿福";
        // Empty parts before an @ are skipped, so "@@x.cn" gives "x.cn" and not an empty name.
        QTest::newRow("e-mail starting with @") << QVariant() << QVariant("@@x.cn") << QVariant() << "x.cn";
        QTest::newRow("nothing: 用户") << QVariant() << QVariant() << QVariant("成员") << "用户";
    }
    void displayNames()
    {
        QFETCH(QVariant, profileName);
        QFETCH(QVariant, email);
        QFETCH(QVariant, fallback);
        QFETCH(QString, expected);
        MembershipSync::ProfileLookupRow p;
        if (profileName.isValid())
            p.display_name = profileName.toString();
        if (email.isValid())
            p.email = email.toString();
        const auto fb = fallback.isValid() ? std::optional(fallback.toString()) : std::nullopt;
        QCOMPARE(MembershipSync::memberDisplayName(p, fb), expected);
        // A profile without name and e-mail and no profile at all must give the same result, so
        // the row is checked both ways.
        if (!profileName.isValid() && !email.isValid())
            QCOMPARE(MembershipSync::memberDisplayName(std::nullopt, fb), expected);
    }

    void teamDisplayNames()
    {
        // Follows the same idea of an unusable name as memberDisplayName, but answers nullopt and
        // leaves the choice of a substitute to the caller.
        QCOMPARE(TeamSync::normalizedDisplayName(std::nullopt), std::nullopt);
        QCOMPARE(TeamSync::normalizedDisplayName(QStringLiteral(" \t")), std::nullopt);
        QCOMPARE(TeamSync::normalizedDisplayName(QStringLiteral("成员")), std::nullopt);
        QCOMPARE(TeamSync::normalizedDisplayName(QStringLiteral(" 王导 ")), std::optional<QString>(QStringLiteral("王导")));
    }

    // ---------------------------------------------------------------- merge

    void mergeHoldsBackRecentLocalChanges_data()
    {
        // Since -1 means that no stamp is set, a stamp in the future has to use another negative
        // number, here -5000.
        QTest::addColumn<qint64>("teamEditAgoMs");       // -1: no stamp
        QTest::addColumn<qint64>("visibilityEditAgoMs"); // -1: no stamp
        QTest::addColumn<bool>("teamKept");
        QTest::addColumn<bool>("visibilityKept");
        QTest::newRow("no local edits: the row wins") << qint64(-1) << qint64(-1) << false << false;
        QTest::newRow("10 s after a move: the team stays") << qint64(10000) << qint64(-1) << true << false;
        // The limits are exclusive. At 14,999 ms the local team is still held and at 15,000 ms the
        // row wins; for the visibility the change comes at 8,000 ms. Each field has its own stamp,
        // so holding one back leaves the other to the row.
        QTest::newRow("14.999 s: still held") << qint64(14999) << qint64(-1) << true << false;
        QTest::newRow("15 s: the row's team") << qint64(15000) << qint64(-1) << false << false;
        // The time since the edit is negative and thus below the limit, so a clock that was set
        // back does not lose the local change.
        QTest::newRow("stamp in the future: held") << qint64(-5000) << qint64(-1) << true << false;
        QTest::newRow("7.9 s after a switch: visibility stays") << qint64(-1) << qint64(7900) << false << true;
        QTest::newRow("8 s: the row's visibility") << qint64(-1) << qint64(8000) << false << false;
        QTest::newRow("both held") << qint64(1000) << qint64(1000) << true << true;
    }
    void mergeHoldsBackRecentLocalChanges()
    {
        QFETCH(qint64, teamEditAgoMs);
        QFETCH(qint64, visibilityEditAgoMs);
        QFETCH(bool, teamKept);
        QFETCH(bool, visibilityKept);
        const QDateTime now = t0().addDays(1);
        auto p = newProject();
        // For -5000 the two signs cancel out and the stamp lies five seconds after now.
        if (teamEditAgoMs != -1)
            p->setTeamLocalEditAt(now.addMSecs(-teamEditAgoMs)); // negative: a stamp in the future
        if (visibilityEditAgoMs != -1)
            p->setVisibilityLocalEditAt(now.addMSecs(-visibilityEditAgoMs));
        model::ProjectRow row = matchingRow(p.get());
        // The row differs from the project in both fields, which has a team and is "private". What
        // the project holds after the merge therefore shows which side won.
        row.team_id = std::nullopt;               // the backend still lists it in no team
        row.visibility = QStringLiteral("team");  // and visible to the team
        ProjectSync::merge(row, p.get(), now);
        QCOMPARE(p->teamId().has_value(), teamKept);
        QCOMPARE(p->visibilityRawValue(), visibilityKept ? QStringLiteral("private") : QStringLiteral("team"));
    }

    void mergeFieldRules()
    {
        const QDateTime now = t0().addDays(1);
        auto p = newProject();
        p->setShootingDate(t0());
        // Copied before the merge, to compare with afterwards: a row without an update time must
        // not touch the local one.
        const QDateTime updated = p->updatedAt();
        model::ProjectRow row = matchingRow(p.get());
        row.owner_id = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000f"));
        row.type = QStringLiteral("commercial");     // names no type: kept
        row.orientation = QStringLiteral("odd-one"); // stored as received
        row.client = std::nullopt;                   // absent: empty
        row.shooting_date = std::nullopt;            // absent: clears
        row.updated_at = std::nullopt;               // absent: kept
        row.team_id = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
        row.visibility = QStringLiteral("PRIVATE");
        ProjectSync::merge(row, p.get(), now);
        // The owner is kept as text in upper case, whichever case the row had.
        QCOMPARE(p->ownerId(), std::optional<QString>(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F")));
        QCOMPARE(p->type(), model::ProjectType::ad);
        QCOMPARE(p->orientationRawValue(), QStringLiteral("odd-one"));
        QCOMPARE(p->client(), QString());
        QCOMPARE(p->shootingDate(), std::nullopt);
        QCOMPARE(p->updatedAt(), updated);
        // The row said "PRIVATE"; the case is ignored and the lower-case word is stored. The
        // project has no stamp of a local switch, so nothing is held back in this test.
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("private"));

        // A visibility that is present but unknown becomes "team", while a type that is unknown
        // keeps the local value, and an absent visibility changes nothing.
        row.visibility = QStringLiteral("whatever");
        // The row carries microseconds and the project keeps milliseconds: .123456 becomes .123.
        row.updated_at = QStringLiteral("2026-06-01T10:00:00.123456+00:00");
        ProjectSync::merge(row, p.get(), now);
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
        QCOMPARE(p->updatedAt(), QDateTime::fromString(QStringLiteral("2026-06-01T10:00:00.123Z"), Qt::ISODateWithMs));
        row.visibility = std::nullopt; // absent: the local value stays
        p->setVisibilityRawValue(QStringLiteral("private"));
        ProjectSync::merge(row, p.get(), now);
        QCOMPARE(p->visibilityRawValue(), QStringLiteral("private"));
    }

    void blankLocalTeamIdCountsAsNoTeam()
    {
        auto p = newProject();
        p->setTeamId(QString(""));
        QSignalSpy teamChanged(p.get(), &Project::teamIdChanged);
        model::ProjectRow row = matchingRow(p.get());
        ProjectSync::merge(row, p.get(), t0());
        // Writing "no team" over "" would raise the signal, and whoever listens would react to a
        // move that did not happen.
        QCOMPARE(teamChanged.size(), 0); // "" and no team are the same place
        row.team_id = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
        ProjectSync::merge(row, p.get(), t0());
        // A real team still replaces the empty text, again as an id in upper case.
        QCOMPARE(p->teamId(), std::optional<QString>(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001")));
    }

    void setIfChangedRaisesTheFlagOnly()
    {
        auto p = newProject();
        bool changed = false;
        // The helper reads through the getter, calls the setter if the value differs, and then
        // raises the flag. The flag is passed by reference and is not reset, so one flag can
        // collect the result of several fields.
        setIfChanged(p.get(), &Project::ownerId, &Project::setOwnerId, std::optional<QString>(), changed);
        QVERIFY(!changed);
        setIfChanged(p.get(), &Project::ownerId, &Project::setOwnerId, std::optional<QString>("A"), changed);
        QVERIFY(changed);
        setIfChanged(p.get(), &Project::ownerId, &Project::setOwnerId, std::optional<QString>("A"), changed);
        QVERIFY(changed); // never lowered
        bool dateChanged = false;
        // 07:00 in a zone one hour behind UTC is the instant t0() that newProject() set. Dates are
        // compared as instants, so another zone is not a change.
        setIfChanged(p.get(), &Project::shootingDate, &Project::setShootingDate,
                     std::optional(t0().toTimeZone(QTimeZone(-3600))), dateChanged);
        QVERIFY(!dateChanged); // the same instant
    }

    // ---------------------------------------------------------------- decoding

    void notificationDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        const QByteArray full = R"([{"id":"6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8","kind":"comment",
            "project_id":"aaaaaaaa-0000-4000-8000-000000000001","project_name":"P","shot_id":null,"shot_number":null,
            "actor_id":null,"actor_name":null,"body":null,"is_mention":false,"read_at":null,"created_at":null,
            "extra":1}])";
        QTest::newRow("nulls give absent values; extra keys ignored") << full << true;
        QByteArray noMention = full;
        // Each broken sample is the good one with a single replacement. The text searched for has
        // to match the sample above to the letter; otherwise nothing is replaced, the row stays
        // well formed and its test fails.
        noMention.replace(R"("is_mention":false,)", "");
        QTest::newRow("missing is_mention") << noMention << false;
        QByteArray badId = full;
        badId.replace("6f1c2a3b-4d5e", "zzzz");
        QTest::newRow("malformed id") << badId << false;
        QByteArray nullKind = full;
        nullKind.replace(R"("kind":"comment")", R"("kind":null)");
        QTest::newRow("null kind") << nullKind << false;
        QByteArray mentionText = full;
        // Types are strict: the text "false" is not turned into a boolean.
        mentionText.replace(R"("is_mention":false)", R"("is_mention":"false")");
        QTest::newRow("is_mention as text") << mentionText << false;
    }
    void notificationDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        const QJsonValue answer = QJsonDocument::fromJson(json).array();
        bool decoded = false;
        try {
            const auto rows = NotificationSync::decodeRows(answer);
            // Set right after decoding and compared at the end, so the test fails both when a bad
            // row is accepted and when a good one is refused.
            decoded = true;
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.at(0).shot_id, std::nullopt);
            QCOMPARE(rows.at(0).body, std::nullopt);
            QCOMPARE(rows.at(0).kind, QStringLiteral("comment"));
        } catch (const BackendError &e) {
            // The failure has to be a decoding error, which callers can tell from a connection
            // problem.
            QCOMPARE(e.kind(), Kind::Decode);
        }
        QCOMPARE(decoded, ok);
    }

    void shareStatusDecoding()
    {
        const auto rows = ShareLinkSync::decodeStatuses(QJsonArray{QJsonObject{{"token", "t"}, {"enabled", false}}});
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows.at(0).enabled);
        // An empty answer is valid and means no links, whereas an element without "enabled" is an
        // error. Reading the missing key as false would show a working link as switched off.
        QVERIFY(ShareLinkSync::decodeStatuses(QJsonArray{}).isEmpty());
        QVERIFY_THROWS_EXCEPTION(BackendError, ShareLinkSync::decodeStatuses(QJsonArray{QJsonObject{{"token", "t"}}}));
    }

    // ---------------------------------------------------------------- joined runs

    void joinedRunsNeverOverlap()
    {
        support::JoinedRuns runs;
        int started = 0;
        int running = 0;
        int maxRunning = 0;
        auto body = [&]() -> QCoro::Task<> {
            ++started;
            // The highest number of bodies that were running at the same moment. It stays at 1 as
            // long as no two of them overlap.
            maxRunning = std::max(maxRunning, ++running);
            // Keeps the body busy long enough for the calls below to be made while it runs.
            co_await foundation::sleepFor(std::chrono::milliseconds(50), foundation::CancellationToken());
            --running;
        };
        int finished = 0;
        auto call = [&](unsigned flags) -> QCoro::Task<> {
            co_await runs.run(QStringLiteral("k"), flags, body);
            // Counts callers and not bodies. A caller that joined is counted when the run it
            // joined ends, so finished can exceed started.
            ++finished;
        };
        call(3);    // starts
        // The flags are bits that say what a run has to do. The running one has 3, which contains
        // 1, so this caller needs no run of its own. Three callers finish on one body.
        call(1);    // covered by the running one: joins
        call(3);    // covered: joins
        QCOMPARE(started, 1);
        QTRY_COMPARE(finished, 3);
        QCOMPARE(started, 1);

        call(1);    // starts
        // Bit 2 is missing from the running 1, so joining would leave work undone. The caller
        // waits for that run to end and then starts its own, which brings started from 1 to 3 and
        // finished from 3 to 5.
        call(2);    // not covered: waits, then runs itself
        QTRY_COMPARE(finished, 5);
        QCOMPARE(started, 3);
        // Shows that the run with 2 waited its turn. Its start alone would not tell, as it could
        // have run beside the first.
        QCOMPARE(maxRunning, 1);
        // With nothing running, a call without flags still starts a run; "covered" applies only to
        // a run that exists.
        call(0);
        QVERIFY(runs.isRunning(QStringLiteral("k")));
        // Waits for the last body as well, since it refers to counters that are local to this
        // function.
        QTRY_COMPARE(finished, 6);
    }
};

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_syncrules.moc"
