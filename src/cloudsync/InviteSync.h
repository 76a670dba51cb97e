#pragma once

// Invite links to a project: created by managers (the link is
// "<web app>/invite/<token>"), accepted by whoever has the link, listed and
// revoked by managers.
//
// Creating and accepting throw only InviteSyncError (mapError); listing and
// revoking throw the backend's error unchanged. Nothing here writes to the
// local store.

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"
#include "model/RoleTag.h"

#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace model { class Project; }

namespace cloudsync {

class InviteSyncError;

class InviteSync
{
public:
    struct ProjectInvite
    {
        QString token;
        model::PermissionLevel permission;
        model::RoleTag role;
        std::optional<QDateTime> expiresAt;
        bool operator==(const ProjectInvite &) const = default;
    };

    struct ManagedInvite
    {
        QUuid id;
        QString token;
        model::PermissionLevel permission;
        model::RoleTag role;
        std::optional<QDateTime> expiresAt;
        std::optional<QDateTime> revokedAt;
        QUuid createdBy;
        std::optional<QDateTime> createdAt;
        // Not revoked, and without expiry or expiring strictly after `now`.
        bool isActive(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    };

    static QCoro::Task<ProjectInvite> createInvite(SyncContext ctx, model::Project *project,
                                                   model::PermissionLevel permission, model::RoleTag role,
                                                   std::optional<QDateTime> expiresAt);
    static QUrl inviteURL(const ProjectInvite &invite);
    // The project id the backend answers.
    static QCoro::Task<QUuid> acceptInvite(SyncContext ctx, QString token);
    static QCoro::Task<QList<ManagedInvite>> listInvites(SyncContext ctx, model::Project *project);
    static QCoro::Task<> revokeInvite(SyncContext ctx, QUuid inviteId);

    // Any failure as an InviteSyncError: a missing procedure gives
    // backendNotReady, a refusal for lack of rights the fixed permission
    // text, anything else its message.
    static InviteSyncError mapError(std::exception_ptr error);

    // The record of "create_project_invite" (p_expires_at always present).
    static QJsonObject createInviteParams(const QUuid &projectId, model::PermissionLevel permission,
                                          model::RoleTag role, const std::optional<QDateTime> &expiresAt);
};

} // namespace cloudsync
