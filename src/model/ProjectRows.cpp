/*
 * Names the backend columns of the four project-related rows and binds each to a struct member.
 * Every RowFields specialisation offers one visit function that walks the columns in a fixed order
 * and leaves the work on each to the visitor it is given. The KORVANA_ROW_CODEC lines at the end
 * follow the specialisations, one per row type.
 */
#include "model/ProjectRows.h"

#include "model/RowCodec.h"

namespace model {

namespace rowcodec {

// Members declared std::optional go through opt, the others through req, so a change of type in
// the header needs the matching change here. R is deduced, so a const row can be visited too. type
// and orientation are plain text at this level; visit does not compare them with the enums' raw
// values.
template <>
struct RowFields<ProjectRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.opt("owner_id", r.owner_id);
        v.req("name", r.name);
        v.req("type", r.type);
        v.req("orientation", r.orientation);
        v.opt("client", r.client);
        v.opt("shooting_date", r.shooting_date);
        v.opt("updated_at", r.updated_at);
        v.opt("team_id", r.team_id);
        v.opt("visibility", r.visibility);
    }
};

template <>
struct RowFields<MembershipRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("project_id", r.project_id);
        v.req("user_id", r.user_id);
        v.opt("display_name", r.display_name);
        v.opt("role_label", r.role_label);
        v.req("permission", r.permission);
        v.opt("created_at", r.created_at);
    }
};

template <>
struct RowFields<ProjectInviteRecordRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("project_id", r.project_id);
        v.req("token", r.token);
        v.req("permission", r.permission);
        v.opt("role_label", r.role_label);
        v.opt("expires_at", r.expires_at);
        v.opt("revoked_at", r.revoked_at);
        v.req("created_by", r.created_by);
        v.opt("created_at", r.created_at);
    }
};

// Four of the columns of ProjectInviteRecordRow, without the ids, so a link alone does not tell
// its project.
template <>
struct RowFields<ProjectInviteLinkRow>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("token", r.token);
        v.req("permission", r.permission);
        v.opt("role_label", r.role_label);
        v.opt("expires_at", r.expires_at);
    }
};

} // namespace rowcodec

KORVANA_ROW_CODEC(ProjectRow)
KORVANA_ROW_CODEC(MembershipRow)
KORVANA_ROW_CODEC(ProjectInviteRecordRow)
KORVANA_ROW_CODEC(ProjectInviteLinkRow)

} // namespace model
