#pragma once

// Rows of teams: the team itself, one entry of its member directory, and
// the link a team invite makes (the rules they are read by: RowDecoding.h).

#include "model/RowDecoding.h"

namespace model {

struct TeamRow {
    QUuid id;
    QString name;
    std::optional<QUuid> owner_id;
    QString default_permission;
    std::optional<QString> avatar_path;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;

    KORVANA_BACKEND_ROW(TeamRow)
};

struct TeamMemberDirectoryRow {
    QUuid id;
    QUuid team_id;
    QUuid user_id;
    std::optional<QString> display_name;
    std::optional<QString> email;
    std::optional<QString> masked_phone;
    std::optional<QString> avatar_path;
    std::optional<QString> role_label;
    QString team_role;
    std::optional<QString> created_at;

    KORVANA_BACKEND_ROW(TeamMemberDirectoryRow)
};

struct TeamInviteLinkRow {
    QString token;
    QString team_role;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;

    KORVANA_BACKEND_ROW(TeamInviteLinkRow)
};

} // namespace model

// Relocatable members only (see ProjectRows.h).
Q_DECLARE_TYPEINFO(model::TeamRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::TeamMemberDirectoryRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::TeamInviteLinkRow, Q_RELOCATABLE_TYPE);
