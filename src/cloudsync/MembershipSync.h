#pragma once

// The members of a project: pulling them (with their profiles) into the
// local store, the signed-in user's permission in a project, and adding,
// changing and removing members.
//
// Member changes go through the backend's member procedures. Only when the
// backend lacks such a procedure (an older backend: the missing-procedure
// answer) is the change written directly into the table "memberships"; a
// procedure that refused the caller is never bypassed.
//
// All operations run on the main thread; they suspend only at backend
// requests.

#include "cloudsync/SyncContext.h"
#include "model/PermissionLevel.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendError; }
namespace model { class Membership; class Project; }

namespace cloudsync {

class MembershipSync
{
public:
    // What a change of a member writes: both fields, or only the one the
    // user changed (the other keeps the backend's value, which another
    // manager may have changed meanwhile).
    enum class MemberFields { both, roleLabel, permission };

    // A row of the table "profiles".
    struct ProfileLookupRow
    {
        QUuid id;
        std::optional<QString> email;
        std::optional<QString> display_name;
        std::optional<QString> avatar_path;
        bool operator==(const ProfileLookupRow &) const = default;
    };
    // Decodes an answer of "profiles"; throws BackendError (Decode).
    static QList<ProfileLookupRow> decodeProfiles(const QJsonValue &answer);

    // ---- pull
    // Reads the project's member rows and their profiles, then makes the
    // project's memberships match: removes those no longer listed, updates
    // and adds the others. Never throws; a failure changes nothing locally,
    // prints one console line and, with reportErrors, sets SyncStatus. Two
    // pulls of the same project do not overlap (the second joins the first).
    static QCoro::Task<> pullMembers(SyncContext ctx, model::Project *project, bool reportErrors, bool saveAfterMerge);
    static QCoro::Task<std::optional<ProfileLookupRow>> fetchProfile(SyncContext ctx, QUuid userId);
    // The name to store for a member: the profile's name, else the e-mail's
    // local part, else the fallback, else "用户".
    static QString memberDisplayName(const std::optional<ProfileLookupRow> &profile,
                                     const std::optional<QString> &fallback);
    // The signed-in user's permission in the project (the owner gets canEdit).
    // Pulls the members first. Never throws.
    static QCoro::Task<model::PermissionLevel> fetchPermission(SyncContext ctx, model::Project *project);

    // ---- member management (throw the failing step's error)
    // Profiles whose `column` equals `value` (at most two).
    static QCoro::Task<QList<ProfileLookupRow>> fetchProfiles(SyncContext ctx, QString column, QString value);
    // The profile an e-mail address or a nickname stands for; throws
    // MembershipSyncError (ambiguousDisplayName).
    static QCoro::Task<std::optional<ProfileLookupRow>> lookupProfile(SyncContext ctx, QString text);
    // Adds the user found by the typed text (nothing for a blank text);
    // throws MembershipSyncError (profileNotFound, ambiguousDisplayName) or
    // the backend's error.
    static QCoro::Task<> addMember(SyncContext ctx, model::Project *project, QString typed, QString roleLabel,
                                   model::PermissionLevel permission);
    static QCoro::Task<> updateMember(SyncContext ctx, model::Membership *membership, QString roleLabel,
                                      model::PermissionLevel permission, model::Project *project,
                                      MemberFields fields = MemberFields::both);
    static QCoro::Task<> removeMember(SyncContext ctx, model::Membership *membership, model::Project *project);

    // True only for the backend's answer that the member procedure does not
    // exist (see isMissingProcedure); a refusal is never taken for it.
    static bool isMissingMemberFunction(const backend::client::BackendError &error);
    static bool isMissingMemberFunction(std::exception_ptr error);

    // ---- parameter records (exactly these keys)
    static QJsonObject addMemberParams(const QUuid &projectId, const QUuid &userId,
                                       const std::optional<QString> &displayName, const QString &roleLabel,
                                       model::PermissionLevel permission);
    static QJsonObject membershipUpsertPayload(const QUuid &projectId, const QUuid &userId,
                                               const std::optional<QString> &displayName, const QString &roleLabel,
                                               model::PermissionLevel permission);
    // With one field, "p_fields" names it (the procedure writes that one only).
    static QJsonObject updateMemberParams(const QUuid &membershipId, const QString &roleLabel,
                                          model::PermissionLevel permission, MemberFields fields = MemberFields::both);
    static QJsonObject membershipUpdatePayload(const QString &roleLabel, model::PermissionLevel permission,
                                               MemberFields fields = MemberFields::both);
    static QJsonObject removeMemberParams(const QUuid &membershipId);
    static QJsonObject permissionParams(const QUuid &projectId);
};

} // namespace cloudsync
