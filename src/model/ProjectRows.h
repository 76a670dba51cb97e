#pragma once

// Rows of projects and of who may work in them: the project itself, a
// membership, an invite as its project lists it, and the link an invite
// makes (the rules they are read by: RowDecoding.h).

#include "model/RowDecoding.h"

namespace model {

struct ProjectRow {
    QUuid id;
    std::optional<QUuid> owner_id;
    QString name;
    QString type;
    QString orientation;
    std::optional<QString> client;
    std::optional<QString> shooting_date;
    std::optional<QString> updated_at;
    std::optional<QUuid> team_id;
    std::optional<QString> visibility;

    KORVANA_BACKEND_ROW(ProjectRow)
};

struct MembershipRow {
    QUuid id;
    QUuid project_id;
    QUuid user_id;
    std::optional<QString> display_name;
    std::optional<QString> role_label;
    QString permission;
    std::optional<QString> created_at;

    KORVANA_BACKEND_ROW(MembershipRow)
};

struct ProjectInviteRecordRow {
    QUuid id;
    QUuid project_id;
    QString token;
    QString permission;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;
    std::optional<QString> revoked_at;
    QUuid created_by;
    std::optional<QString> created_at;

    KORVANA_BACKEND_ROW(ProjectInviteRecordRow)
};

struct ProjectInviteLinkRow {
    QString token;
    QString permission;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;

    KORVANA_BACKEND_ROW(ProjectInviteLinkRow)
};

} // namespace model

// Rows hold only relocatable members (QString, QUuid, Qt containers), so
// lists of them grow by moving memory, not element by element.
Q_DECLARE_TYPEINFO(model::ProjectRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::MembershipRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::ProjectInviteRecordRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::ProjectInviteLinkRow, Q_RELOCATABLE_TYPE);
