/*
 * Keeps a project's local memberships in step with the backend and carries out changes to them
 * there. Reads and changes meet in one pull: it fetches the rows and profiles first, then merges
 * them into the store without suspending. A change never edits local memberships itself;
 * changeMembers() runs the procedure, or the direct table write, and then a fresh pull brings the
 * result back. Pulls share one process-wide JoinedRuns, keyed by store and project. Projects can
 * vanish at a suspension, so they are held in QPointer and tested again after requests.
 */
#include "cloudsync/MembershipSync.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/SyncSupport.h"
#include "backend/SyncStatus.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "store/Store.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

using backend::client::BackendError;
using foundation::L;
using foundation::Lf;
using model::Membership;
using model::PermissionLevel;
using model::Project;
using model::RoleTag;
using namespace cloudsync::support;

namespace cloudsync {

namespace {

// These are the columns decodeProfiles() reads into a ProfileLookupRow. A new field there has to
// be added here too, or the direct table reads will leave it empty.
const QString kProfileColumns = QStringLiteral("id,email,display_name,avatar_path");

// One instance serves every caller, which is what lets a second pull find the first one. It is
// created on first use and lives until the program ends.
support::JoinedRuns &memberPulls()
{
    static support::JoinedRuns runs;
    return runs;
}

// A missing key and a JSON null both give nullopt, while an empty string stays a present, empty
// text. A number or an object is a decoding error that names the key, not a silent nullopt.
std::optional<QString> optionalText(const QJsonObject &o, const char *key, const char *what)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw BackendError::decode(QStringLiteral("%1: %2 is not a text").arg(QLatin1String(what), QLatin1String(key)));
    return v.toString();
}

// Works in two phases: everything that can suspend or fail comes first and only fills local
// variables, then the merge applies it. A failure at the last profile request therefore leaves the
// memberships exactly as they were.
QCoro::Task<> pullMembersNow(SyncContext ctx, QPointer<Project> project, bool reportErrors, bool saveAfterMerge)
{
    if (!isLive(project))
        co_return;
    // Read before the first suspension, since the project may be gone when a request returns.
    const QUuid projectId = project->remoteId();
    QList<model::MembershipRow> rows;
    QHash<QUuid, MembershipSync::ProfileLookupRow> profiles;
    try {
        co_await requireSession(ctx.backend());
        const QJsonValue answer = co_await ctx.backend()
                                      ->from(QStringLiteral("memberships"))
                                      .select(QStringLiteral("*"))
                                      .eq(QStringLiteral("project_id"), idText(projectId))
                                      .execute();
        rows = decodeRowList<model::MembershipRow>(answer, "memberships");
        // Each user is looked up once even if several rows name them. A user without a profile
        // gets no entry in the hash, and the merge then falls back to the name in the member row.
        QList<QUuid> users;
        for (const auto &row : std::as_const(rows)) {
            if (!users.contains(row.user_id))
                users.append(row.user_id);
        }
        for (const QUuid &user : std::as_const(users)) {
            if (auto profile = co_await MembershipSync::fetchProfile(ctx, user))
                profiles.insert(user, *profile);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancelled pull is not an error for the user, so it ends without a log line and without
        // touching the sync status.
        if (isCancellationError(error))
            co_return;
        logFailure("MembershipSync.pullMembers", error);
        if (reportErrors) {
            // The status receives a function that holds the error rather than a finished text, so
            // the message is put into words when the function is called.
            ctx.syncStatus().setLastErrorWording([error] { return Lf("成员拉取失败：%@", localizedDescription(error)); });
            ctx.syncStatus().setLastErrorAt(ctx.now());
        }
        co_return;
    }
    // The requests above may have taken a while; the project or the store can have gone away
    // meanwhile, and then there is nothing to merge into.
    if (!isLive(project) || !ctx.store)
        co_return;

    // From here on no suspension: the merge is one step on the main thread.
    QSet<QUuid> listed;
    // The answer is taken as the complete list. With A and B listed and A and C held locally, C is
    // removed, A is updated and B is created; an empty list removes all live memberships.
    for (const auto &row : std::as_const(rows))
        listed.insert(row.id);
    // Iterates over a copy, so that removing a membership cannot disturb the loop if it changes
    // the project's own list.
    const QList<Membership *> current = project->members();
    for (Membership *m : current) {
        if (m->isLive() && !listed.contains(m->remoteId()))
            ctx.store->remove(m);
    }
    for (const auto &row : std::as_const(rows)) {
        // A live membership with the row's id wins over a deleted one with the same id, wherever
        // it stands in the list. That is why the search goes on after a deleted match and stops
        // only at a live one.
        Membership *found = nullptr;
        bool onlyDeleted = false;
        for (Membership *m : project->members()) {
            if (m->remoteId() != row.id)
                continue;
            if (m->isLive()) {
                found = m;
                break;
            }
            onlyDeleted = true;
        }
        // A membership deleted here but not saved yet: the row is skipped
        // rather than made a second time.
        if (!found && onlyDeleted)
            continue;
        const std::optional<MembershipSync::ProfileLookupRow> profile =
            profiles.contains(row.user_id) ? std::optional(profiles.value(row.user_id)) : std::nullopt;
        const QString name = MembershipSync::memberDisplayName(profile, row.display_name);
        const QString userId = idText(row.user_id);
        const bool created = !found;
        // Role, label and permission given here are only starting values which the setters below
        // replace. The current time is kept as the joining date only if the row's created_at
        // cannot be parsed.
        if (created)
            found = new Membership(row.id, userId, name, std::nullopt, RoleTag::other, QStringLiteral("other"),
                                   PermissionLevel::canEdit, ctx.now());
        found->setRemoteId(row.id);
        found->setUserId(userId);
        found->setDisplayName(name);
        // Without a profile the avatar is cleared, so a picture from an earlier pull does not
        // linger.
        found->setAvatarPath(profile ? profile->avatar_path : std::nullopt);
        // The stored label is the normalized one, while the role is derived from the label as the
        // backend sent it.
        found->setRoleLabel(RoleTag::normalizedRoleLabel(row.role_label));
        found->setRole(RoleTag::fromRoleLabel(row.role_label));
        found->setPermission(PermissionLevel::fromServerValue(row.permission));
        // For a membership that already existed, an unreadable timestamp leaves its former joining
        // date in place.
        if (const auto joined = foundation::parseServerTimestamp(row.created_at))
            found->setJoinedAt(*joined);
        if (created) {
            // Attached to the project first; the insert follows only if that has not already made
            // the membership live, so it is not inserted twice.
            found->setProject(project);
            if (!found->isLive())
                ctx.store->insert(found);
        }
    }
    // Without this flag the merged changes stay unsaved in the store, and saving them is up to the
    // caller.
    if (saveAfterMerge)
        (void)ctx.store->save();
}

// A pull of the project's members; `fresh`: one that reads after a change
// made just now (see JoinedRuns).
QCoro::Task<> runMemberPull(SyncContext ctx, Project *project, bool reportErrors, bool saveAfterMerge, bool fresh)
{
    if (!project || !project->isLive())
        co_return;
    QPointer<Project> guard(project);
    // The store is part of the key, so pulls of the same project id for two different stores are
    // not joined.
    const QString key = tableKey(ctx.store, idText(project->remoteId()));
    // Bit 1 stands for reporting errors and bit 2 for saving, so a pull that does both passes 3
    // and one that only saves passes 2.
    const unsigned flags = (reportErrors ? 1u : 0u) | (saveAfterMerge ? 2u : 0u);
    // Named, not a temporary: GCC 12 destroys a lambda temporary of a co_await
    // expression twice.
    const std::function<QCoro::Task<>()> body = [ctx, guard, reportErrors, saveAfterMerge]() {
        return pullMembersNow(ctx, guard, reportErrors, saveAfterMerge);
    };
    co_await memberPulls().run(key, flags, body, fresh);
}

// Calls a member procedure, then pulls the project's members again. Where the
// backend lacks the procedure (an older schema), `fallback` writes the
// memberships table directly instead; any other failure is thrown.
QCoro::Task<> changeMembers(SyncContext ctx, QPointer<Project> project, QString procedure, QJsonObject params,
                            std::function<QCoro::Task<>()> fallback)
{
    // The error is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the fallback has to be awaited. If the fallback fails too, its error goes to the
    // caller and no pull follows. Once the change has succeeded, a failing pull is only reported
    // in the sync status, and a project that is gone by then merely skips the pull.
    std::exception_ptr failure;
    try {
        co_await rpc(ctx, procedure, params);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!MembershipSync::isMissingMemberFunction(failure))
            std::rethrow_exception(failure);
        co_await fallback();
    }
    // A pull that was under way may have read before the change: this one
    // reads after it.
    if (project)
        co_await runMemberPull(ctx, project, true, true, true);
}

} // namespace

// One bad row rejects the whole answer, so a caller never works with a partial list.
QList<MembershipSync::ProfileLookupRow> MembershipSync::decodeProfiles(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw BackendError::decode(QStringLiteral("profiles: the answer is not a list"));
    QList<ProfileLookupRow> out;
    for (const QJsonValue &v : answer.toArray()) {
        // A value that is not an object turns into an empty one here, so reading the id is
        // harmless and the check below rejects the row.
        const QJsonObject o = v.toObject();
        const auto id = foundation::text::parseUuid(o.value(QLatin1String("id")).toString());
        if (!v.isObject() || !id)
            throw BackendError::decode(QStringLiteral("profiles: a row without a valid id"));
        out.append({*id, optionalText(o, "email", "profiles"), optionalText(o, "display_name", "profiles"),
                    optionalText(o, "avatar_path", "profiles")});
    }
    return out;
}

// Passes false for `fresh`: an ordinary pull may join one already under way, unlike the pull after
// a change.
QCoro::Task<> MembershipSync::pullMembers(SyncContext ctx, Project *project, bool reportErrors, bool saveAfterMerge)
{
    co_await runMemberPull(ctx, project, reportErrors, saveAfterMerge, false);
}

// Gives nullopt when the user has no profile row. An answer that cannot be decoded throws instead,
// which makes a pull in progress give up as a whole.
QCoro::Task<std::optional<MembershipSync::ProfileLookupRow>> MembershipSync::fetchProfile(SyncContext ctx, QUuid userId)
{
    const QJsonValue answer = co_await ctx.backend()
                                  ->from(QStringLiteral("profiles"))
                                  .select(kProfileColumns)
                                  .eq(QStringLiteral("id"), idText(userId))
                                  .limit(1)
                                  .execute();
    const QList<ProfileLookupRow> rows = decodeProfiles(answer);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

// Tries the sources in order and treats a blank name or the placeholder as no name. A profile
// named " 成员 " whose e-mail has "lin" before the "@" gives "lin"; with no e-mail either, the
// fallback is tried under the same two conditions.
QString MembershipSync::memberDisplayName(const std::optional<ProfileLookupRow> &profile,
                                          const std::optional<QString> &fallback)
{
    // Compared as a fixed text and not through L(), so the test does not depend on the interface
    // language.
    const QString placeholder = QStringLiteral("成员");
    if (profile && profile->display_name) {
        const QString name = trimmed(*profile->display_name);
        if (!name.isEmpty() && name != placeholder)
            return name;
    }
    if (profile && profile->email) {
        const QStringList parts = profile->email->split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!parts.isEmpty() && !parts.first().isEmpty())
            return parts.first();
    }
    if (fallback) {
        const QString name = trimmed(*fallback);
        if (!name.isEmpty() && name != placeholder)
            return name;
    }
    return L("用户");
}

// Decides in a fixed order: ownership, the backend's answer, then the local membership, and
// viewOnly if none of them settles it. An exception on the way leads to a second attempt from
// local data alone, and if that fails too the result is again viewOnly, the most restricted answer
// given here.
QCoro::Task<PermissionLevel> MembershipSync::fetchPermission(SyncContext ctx, Project *projectArg)
{
    QPointer<Project> project(projectArg);
    bool fallback = false;
    try {
        const auto session = co_await requireSession(ctx.backend());
        if (!isLive(project))
            co_return PermissionLevel::viewOnly;
        // Does not throw, so after a failed pull the decision goes on with the memberships already
        // held locally.
        co_await pullMembers(ctx, project, true, true);
        if (!isLive(project))
            co_return PermissionLevel::viewOnly;
        // User ids are compared in lower case on both sides, since the same UUID may be stored in
        // either case.
        const QString me = idLower(session.user.id);
        // The owner is settled here without asking the procedure, and so needs no membership of
        // their own.
        if (project->ownerId() && project->ownerId()->toLower() == me)
            co_return PermissionLevel::canEdit;
        const QJsonValue answer =
            co_await rpc(ctx, QStringLiteral("project_permission"), permissionParams(project->remoteId()));
        const std::optional<QString> text = decodeOptionalText(answer, "project_permission");
        if (!isLive(project))
            co_return PermissionLevel::viewOnly;
        // An answer without a text is not a refusal; it only passes the decision on to the local
        // memberships.
        if (text)
            co_return PermissionLevel::fromServerValue(*text);
        for (Membership *m : project->members()) {
            if (m->isLive() && m->userId().toLower() == me)
                co_return m->permission();
        }
        co_return PermissionLevel::viewOnly;
    } catch (...) {
        // The handler does nothing more because the second attempt has to await the session, which
        // is not possible inside a catch block.
        fallback = true;
    }
    Q_UNUSED(fallback)
    try {
        const auto session = co_await requireSession(ctx.backend());
        if (!isLive(project))
            co_return PermissionLevel::viewOnly;
        // Uses only what is stored locally, so it can still give an answer when the permission
        // request itself has failed.
        co_return project->permissionForUser(idText(session.user.id));
    } catch (...) {
    }
    co_return PermissionLevel::viewOnly;
}

// ---------------------------------------------------------------- management

QCoro::Task<QList<MembershipSync::ProfileLookupRow>> MembershipSync::fetchProfiles(SyncContext ctx, QString column,
                                                                                   QString value)
{
    // Through the procedure: profiles of people who share nothing with the
    // caller are not readable directly. A backend without it is asked the
    // table (the value travels percent-encoded: e-mails hold "+" and "@").
    std::optional<QJsonValue> answer;
    QJsonObject params;
    params.insert(QStringLiteral("p_column"), column);
    params.insert(QStringLiteral("p_value"), value);
    try {
        answer = co_await rpc(ctx, QStringLiteral("find_profiles"), params);
    } catch (const backend::client::BackendError &e) {
        // Only a missing procedure lets the code go on to the table. Any other error leaves from
        // here unchanged.
        if (!isMissingProcedure(e))
            throw;
    }
    // Still empty only if the procedure is missing. Two rows are enough for lookupProfile() to
    // tell a unique nickname from an ambiguous one.
    if (!answer)
        answer = co_await ctx.backend()
                     ->from(QStringLiteral("profiles"))
                     .select(kProfileColumns)
                     .eq(column, value)
                     .limit(2)
                     .execute();
    co_return decodeProfiles(*answer);
}

// Text with an "@" is tried as an e-mail first, other text as a nickname first. E-mails are
// searched in lower case, nicknames exactly as typed. For "Ann", one profile of that name is
// returned, two throw ambiguousDisplayName, and none leads to an e-mail search for "ann".
QCoro::Task<std::optional<MembershipSync::ProfileLookupRow>> MembershipSync::lookupProfile(SyncContext ctx, QString text)
{
    if (text.contains(QLatin1Char('@'))) {
        const auto byMail = co_await fetchProfiles(ctx, QStringLiteral("email"), text.toLower());
        if (!byMail.isEmpty())
            co_return byMail.first();
    }
    const auto byName = co_await fetchProfiles(ctx, QStringLiteral("display_name"), text);
    if (byName.size() == 1)
        co_return byName.first();
    if (byName.size() > 1)
        throw MembershipSyncError(MembershipSyncError::Kind::ambiguousDisplayName);
    const auto byMail = co_await fetchProfiles(ctx, QStringLiteral("email"), text.toLower());
    if (byMail.isEmpty())
        co_return std::nullopt;
    co_return byMail.first();
}

// The project id is copied before the first request, so a project object that disappears meanwhile
// does not stop the change; only the pull afterwards is skipped. A profile that is not found
// throws before anything is written.
QCoro::Task<> MembershipSync::addMember(SyncContext ctx, Project *projectArg, QString typed, QString roleLabel,
                                        PermissionLevel permission)
{
    QPointer<Project> project(projectArg);
    const QString text = trimmed(typed);
    if (text.isEmpty() || !project)
        co_return;
    const QUuid projectId = project->remoteId();
    co_await requireSession(ctx.backend());
    const auto profile = co_await lookupProfile(ctx, text);
    if (!profile)
        throw MembershipSyncError(MembershipSyncError::Kind::profileNotFound);
    // The typed text becomes the member's name only if the profile offers neither a usable name
    // nor an e-mail.
    const QString name = memberDisplayName(profile, text.toLower());
    const QString label = RoleTag::normalizedRoleLabel(roleLabel);
    // Captures plain values and no pointer to the project, because it runs after a suspension. The
    // conflict columns make adding someone who is already a member update that row instead of
    // creating a second one.
    const std::function<QCoro::Task<>()> upsert = [ctx, projectId, userId = profile->id, name, label,
                                                   permission]() -> QCoro::Task<> {
        co_await ctx.backend()
            ->from(QStringLiteral("memberships"))
            .upsert(membershipUpsertPayload(projectId, userId, name, label, permission),
                    QStringLiteral("project_id,user_id"))
            .execute();
    };
    co_await changeMembers(ctx, project, QStringLiteral("add_project_member"),
                           addMemberParams(projectId, profile->id, name, label, permission), upsert);
}

// The membership pointer is not guarded, so its id is taken before the first suspension and the
// object is not touched afterwards. With a null project the change is still made, but no pull
// follows it.
QCoro::Task<> MembershipSync::updateMember(SyncContext ctx, Membership *membership, QString roleLabel,
                                           PermissionLevel permission, Project *projectArg, MemberFields fields)
{
    QPointer<Project> project(projectArg);
    if (!membership)
        co_return;
    const QUuid membershipId = membership->remoteId();
    const QString label = RoleTag::normalizedRoleLabel(roleLabel);
    co_await requireSession(ctx.backend());
    // Receives the same `fields` as the procedure's parameters, so both routes write the same
    // columns.
    const std::function<QCoro::Task<>()> update = [ctx, membershipId, label, permission, fields]() -> QCoro::Task<> {
        co_await ctx.backend()
            ->from(QStringLiteral("memberships"))
            .update(membershipUpdatePayload(label, permission, fields))
            .eq(QStringLiteral("id"), idText(membershipId))
            .execute();
    };
    co_await changeMembers(ctx, project, QStringLiteral("update_project_member"),
                           updateMemberParams(membershipId, label, permission, fields), update);
}

// Does not delete the local membership itself. The pull after the change no longer finds its id in
// the list and removes it then; if that pull fails, the membership stays here until a later one
// succeeds.
QCoro::Task<> MembershipSync::removeMember(SyncContext ctx, Membership *membership, Project *projectArg)
{
    QPointer<Project> project(projectArg);
    if (!membership)
        co_return;
    const QUuid membershipId = membership->remoteId();
    co_await requireSession(ctx.backend());
    const std::function<QCoro::Task<>()> remove = [ctx, membershipId]() -> QCoro::Task<> {
        co_await ctx.backend()
            ->from(QStringLiteral("memberships"))
            .remove()
            .eq(QStringLiteral("id"), idText(membershipId))
            .execute();
    };
    co_await changeMembers(ctx, project, QStringLiteral("remove_project_member"), removeMemberParams(membershipId),
                           remove);
}

bool MembershipSync::isMissingMemberFunction(const BackendError &error)
{
    return isMissingProcedure(error);
}

bool MembershipSync::isMissingMemberFunction(std::exception_ptr error)
{
    // Only the backend's own answer counts; the typed errors of this library
    // carry a cause but are never a missing procedure.
    const auto answer = thrownAs<BackendError>(error);
    return answer && isMissingMemberFunction(*answer);
}

// ---------------------------------------------------------------- records

// A new member: the table's columns, or with `prefix` "p_" the add
// procedure's parameters of the same names.
static QJsonObject newMemberRecord(const QString &prefix, const QUuid &projectId, const QUuid &userId,
                                   const std::optional<QString> &displayName, const QString &roleLabel,
                                   PermissionLevel permission)
{
    QJsonObject o{{prefix + QStringLiteral("project_id"), idText(projectId)},
                  {prefix + QStringLiteral("user_id"), idText(userId)}};
    // Without a name the key is left out altogether instead of being sent as null.
    if (displayName)
        o.insert(prefix + QStringLiteral("display_name"), *displayName);
    o.insert(prefix + QStringLiteral("role_label"), roleLabel);
    o.insert(prefix + QStringLiteral("permission"), permission.serverValue());
    return o;
}

QJsonObject MembershipSync::addMemberParams(const QUuid &projectId, const QUuid &userId,
                                            const std::optional<QString> &displayName, const QString &roleLabel,
                                            PermissionLevel permission)
{
    return newMemberRecord(QStringLiteral("p_"), projectId, userId, displayName, roleLabel, permission);
}

QJsonObject MembershipSync::membershipUpsertPayload(const QUuid &projectId, const QUuid &userId,
                                                    const std::optional<QString> &displayName, const QString &roleLabel,
                                                    PermissionLevel permission)
{
    return newMemberRecord(QString(), projectId, userId, displayName, roleLabel, permission);
}

// Both values are sent in either case; `p_fields` is what restricts the write. For
// MemberFields::roleLabel it is ["role_label"], and for both fields the key is absent.
QJsonObject MembershipSync::updateMemberParams(const QUuid &membershipId, const QString &roleLabel,
                                               PermissionLevel permission, MemberFields fields)
{
    QJsonObject o{{QStringLiteral("p_membership_id"), idText(membershipId)},
                  {QStringLiteral("p_role_label"), roleLabel},
                  {QStringLiteral("p_permission"), permission.serverValue()}};
    if (fields != MemberFields::both)
        o.insert(QStringLiteral("p_fields"),
                 QJsonArray{fields == MemberFields::roleLabel ? QStringLiteral("role_label") : QStringLiteral("permission")});
    return o;
}

// The direct table write has no `p_fields`, so it restricts itself by its keys:
// MemberFields::permission gives an object with "permission" alone, and the role label in the
// table stays as it is.
QJsonObject MembershipSync::membershipUpdatePayload(const QString &roleLabel, PermissionLevel permission,
                                                    MemberFields fields)
{
    QJsonObject o;
    if (fields != MemberFields::permission)
        o.insert(QStringLiteral("role_label"), roleLabel);
    if (fields != MemberFields::roleLabel)
        o.insert(QStringLiteral("permission"), permission.serverValue());
    return o;
}

QJsonObject MembershipSync::removeMemberParams(const QUuid &membershipId)
{
    return {{QStringLiteral("p_membership_id"), idText(membershipId)}};
}

// The key is "pid", without the "p_" prefix of the other records. It has to match the procedure's
// own parameter name, so it cannot be brought into line here alone.
QJsonObject MembershipSync::permissionParams(const QUuid &projectId)
{
    return {{QStringLiteral("pid"), idText(projectId)}};
}

} // namespace cloudsync
