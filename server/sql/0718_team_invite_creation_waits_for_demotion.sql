-- A team admin creating a team invite link at the moment the owner (or
-- another admin) made them a member or took them out of the team could
-- keep the link: the creation checked the admin's role on the state before
-- that change, and the change revoked the creator's links (0465) before the
-- new one was written, so that one stayed active. Through it the demoted
-- admin (or a removed one) could take the team back - an "admin" link made
-- them admin again.
--
-- create_team_invite now takes a share lock on the caller's row of the
-- team (the one that carries their role) before it checks that role, as
-- create_project_invite does for projects (0591). A demotion or removal
-- under way makes it wait and then see the change (refused); one that comes
-- later waits for the link to be written and revokes it with the others.
-- Otherwise as in 0120.

create or replace function public.create_team_invite(
  p_team_id uuid, p_team_role text default 'member', p_role_label text default 'other',
  p_expires_at timestamptz default null)
returns table (token text, team_role text, role_label text, expires_at timestamptz)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_id uuid;
begin
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = auth.uid()
     for share;
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'invite expiry must lie in the future' using errcode = '22023';
  end if;
  insert into public.team_invites (team_id, token, team_role, role_label, expires_at, created_by)
  values (p_team_id, app_private.new_link_token(), p_team_role, app_private.role_label(p_role_label),
          p_expires_at, auth.uid())
  returning id into v_id;
  return query select i.token, i.team_role, i.role_label, i.expires_at from public.team_invites i where i.id = v_id;
end;
$$;
select app_private.signed_in_only('public.create_team_invite(uuid, text, text, timestamptz)');
