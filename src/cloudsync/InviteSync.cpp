/*
 * Creates, accepts, lists and revokes project invites through backend RPC calls. Each operation
 * first requires a session, then sends its parameters and decodes the answer into the types
 * callers use. Creating and accepting pass every failure through mapError(), so their callers see
 * an InviteSyncError; listing and revoking let the original exception through. No state is kept
 * between calls, and a project's id is read before the first wait, after which the project is not
 * touched.
 */
#include "cloudsync/InviteSync.h"

#include "cloudsync/ShareLinkSync.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "model/Project.h"

using foundation::L;
using model::PermissionLevel;
using model::RoleTag;
using namespace cloudsync::support;

namespace cloudsync {

// Revocation counts whatever the expiry says, and an invite without an expiry does not run out.
// The end is exclusive: with an expiry at 1000 ms the invite is active at 999 and no longer at
// 1000.
bool InviteSync::ManagedInvite::isActive(const QDateTime &now) const
{
    if (revokedAt)
        return false;
    return !expiresAt || expiresAt->toMSecsSinceEpoch() > now.toMSecsSinceEpoch();
}

// A missing expiry is sent as an explicit null, so the call always carries the same four
// parameters.
QJsonObject InviteSync::createInviteParams(const QUuid &projectId, PermissionLevel permission, RoleTag role,
                                           const std::optional<QDateTime> &expiresAt)
{
    return {{QStringLiteral("p_project_id"), idText(projectId)},
            {QStringLiteral("p_permission"), permission.serverValue()},
            {QStringLiteral("p_role_label"), role.rawValue()},
            {QStringLiteral("p_expires_at"),
             expiresAt ? QJsonValue(foundation::iso8601::format(*expiresAt)) : QJsonValue(QJsonValue::Null)}};
}

QCoro::Task<InviteSync::ProjectInvite> InviteSync::createInvite(SyncContext ctx, model::Project *project,
                                                                PermissionLevel permission, RoleTag role,
                                                                std::optional<QDateTime> expiresAt)
{
    const QUuid projectId = project->remoteId();
    QList<model::ProjectInviteLinkRow> rows;
    std::exception_ptr failure;
    try {
        co_await requireSession(ctx.backend());
        const QJsonValue answer = co_await rpc(ctx, 
            QStringLiteral("create_project_invite"), createInviteParams(projectId, permission, role, expiresAt));
        rows = decodeRowList<model::ProjectInviteLinkRow>(answer, "create_project_invite");
        // Thrown inside the try block on purpose: mapError() hands an InviteSyncError back
        // unchanged, so this one reaches the caller as it is.
        if (rows.isEmpty())
            throw InviteSyncError::emptyInviteResponse();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw mapError(failure);
    const model::ProjectInviteLinkRow &row = rows.first();
    // The requested role stands when the answer has no label or one that RoleTag does not know.
    // The permission, in contrast, is taken from the answer and may differ from the requested one.
    RoleTag answeredRole = role;
    if (const auto r = RoleTag::fromRawValue(row.role_label.value_or(role.rawValue())))
        answeredRole = *r;
    co_return ProjectInvite{row.token, PermissionLevel::fromServerValue(row.permission), answeredRole,
                            foundation::parseServerTimestamp(row.expires_at)};
}

// Only the token goes into the link; permission, role and expiry are not part of it.
QUrl InviteSync::inviteURL(const ProjectInvite &invite)
{
    return webAppLink(QStringLiteral("invite"), invite.token);
}

QCoro::Task<QUuid> InviteSync::acceptInvite(SyncContext ctx, QString token)
{
    std::exception_ptr failure;
    QUuid projectId;
    try {
        co_await requireSession(ctx.backend());
        // Trimmed so that blanks or a line break picked up when pasting do not make the token
        // differ.
        const QJsonObject args{{QStringLiteral("p_token"), trimmed(token)}};
        const QJsonValue answer = co_await rpc(ctx, QStringLiteral("accept_project_invite"),
                                                              args);
        projectId = decodeUuid(answer, "accept_project_invite");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw mapError(failure);
    co_return projectId;
}

// Revoked and expired invites are returned too, in the order of the answer; callers tell them
// apart with isActive(). One row that fails to decode is not skipped but decided by
// decodeRowList() for the whole answer.
QCoro::Task<QList<InviteSync::ManagedInvite>> InviteSync::listInvites(SyncContext ctx, model::Project *project)
{
    const QUuid projectId = project->remoteId();
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_project_id"), idText(projectId)}};
    const QJsonValue answer = co_await rpc(ctx, QStringLiteral("list_project_invites"),
                                                          args);
    const auto rows = decodeRowList<model::ProjectInviteRecordRow>(answer, "list_project_invites");
    QList<ManagedInvite> out;
    out.reserve(rows.size());
    for (const auto &row : rows) {
        // Here a missing or unknown role label becomes "other", since there is no requested role
        // to fall back on as in createInvite().
        out.append({row.id, row.token, PermissionLevel::fromServerValue(row.permission),
                    RoleTag::fromRawValue(row.role_label.value_or(QStringLiteral("other"))).value_or(RoleTag::other),
                    foundation::parseServerTimestamp(row.expires_at), foundation::parseServerTimestamp(row.revoked_at),
                    row.created_by, foundation::parseServerTimestamp(row.created_at)});
    }
    co_return out;
}

// The answer is ignored: returning without an exception is the only sign of success.
QCoro::Task<> InviteSync::revokeInvite(SyncContext ctx, QUuid inviteId)
{
    co_await requireSession(ctx.backend());
    const QJsonObject args{{QStringLiteral("p_invite_id"), idText(inviteId)}};
    co_await rpc(ctx, QStringLiteral("revoke_project_invite"),
                                args);
}

// The tests run from specific to general and the first match decides. A text holding both "does
// not exist" and "permission denied" is therefore reported as a backend that is not ready.
InviteSyncError InviteSync::mapError(std::exception_ptr error)
{
    if (auto typed = thrownAs<InviteSyncError>(error))
        return *typed;
    const ErrorTexts texts = errorTexts(error);
    const QString text = texts.searchText();
    // May be empty when the failure did not come from the backend client, so it is tested before
    // use and passed on as it is.
    const auto cause = backendError(error);
    // Texts PostgREST and PostgreSQL give when a function or table is absent. The comparison is
    // case-sensitive, so these patterns rely on searchText() being in lower case.
    for (const char *p : {"could not find the function", "pgrst202", "schema cache", "does not exist"}) {
        if (text.contains(QLatin1String(p)))
            return InviteSyncError::backendNotReady(cause);
    }
    if (text.contains(QLatin1String("insufficient permission")) || text.contains(QLatin1String("permission denied")))
        return InviteSyncError::underlying(L("无法生成邀请链接：需要项目所有者或可编辑权限，且该项目需已同步到云端。"),
                                           cause);
    // A transport failure keeps its kind in the cause and reads as a sentence.
    if (cause && cause->kind() != backend::client::BackendError::Kind::Http)
        return InviteSyncError::underlying(localizedDescription(*cause), cause);
    // What is left, such as an HTTP error with another text, keeps its own message.
    return InviteSyncError::underlying(texts.message, cause);
}

} // namespace cloudsync
