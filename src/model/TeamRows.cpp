/*
 * Ties the fields of the team rows to their column keys. Each visit hands key and field pairs to a
 * visitor, using req for plain fields and opt for std::optional ones.
 */
#include "model/TeamRows.h"

#include "model/RowCodec.h"

namespace model {

namespace rowcodec {

template <>
struct RowFields<TeamRow>
{
    // R is deduced, so one field list can serve both a const row and one being filled.
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("name", r.name);
        v.opt("owner_id", r.owner_id);
        v.req("default_permission", r.default_permission);
        v.opt("avatar_path", r.avatar_path);
        v.opt("created_at", r.created_at);
        v.opt("updated_at", r.updated_at);
    }
};

template <>
struct RowFields<TeamMemberDirectoryRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("team_id", r.team_id);
        v.req("user_id", r.user_id);
        v.opt("display_name", r.display_name);
        v.opt("email", r.email);
        v.opt("masked_phone", r.masked_phone);
        v.opt("avatar_path", r.avatar_path);
        v.opt("role_label", r.role_label);
        // Kept as plain text, so the visit itself does not limit it to the words TeamRole knows.
        v.req("team_role", r.team_role);
        v.opt("created_at", r.created_at);
    }
};

template <>
struct RowFields<TeamInviteLinkRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("token", r.token);
        v.req("team_role", r.team_role);
        v.opt("role_label", r.role_label);
        v.opt("expires_at", r.expires_at);
    }
};

} // namespace rowcodec

// Stays below the specialisations, since C++ wants those declared before anything instantiates
// them.
KORVANA_ROW_CODEC(TeamRow)
KORVANA_ROW_CODEC(TeamMemberDirectoryRow)
KORVANA_ROW_CODEC(TeamInviteLinkRow)

} // namespace model
