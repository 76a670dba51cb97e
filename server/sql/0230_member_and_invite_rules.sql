-- Two rules of the member screens, completed.
--
-- update_team_member answers "team not found" for a team that does not
-- exist (before: "not a team member", which the client reads as a refusal
-- of the caller rather than a team gone meanwhile).
--
-- create_project_invite never makes a link that hands out "admin", for
-- anyone: an invite link grants at most "editor" (the screens offer viewer,
-- status and editor). Links that grant "admin" made before stay listed for
-- the owner only and can still be revoked by the owner.
--
-- Phrases: "team not found", "invite links never grant the admin permission".

create or replace function public.update_team_member(
  p_team_id uuid, p_user_id uuid, p_role_label text default 'other', p_team_role text default 'member')
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_current text;
begin
  perform app_private.require_uid();
  if p_team_id is null or not exists (select 1 from public.teams t where t.id = p_team_id) then
    raise exception 'team not found' using errcode = 'P0001';
  end if;
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  select tm.team_role into v_current from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = p_user_id for update;
  if not found then
    raise exception 'target is not a team member' using errcode = 'P0001';
  end if;
  if v_current = 'owner' or p_user_id = (select t.owner_id from public.teams t where t.id = p_team_id) then
    raise exception 'cannot change the team owner' using errcode = 'P0001';
  end if;
  -- Changes team_members.team_role: a checked procedure.
  update public.team_members
     set team_role = p_team_role, role_label = app_private.role_label(p_role_label)
   where team_id = p_team_id and user_id = p_user_id;
end;
$$;
select app_private.signed_in_only('public.update_team_member(uuid, uuid, text, text)');

create or replace function public.create_project_invite(
  p_project_id uuid, p_permission text default 'viewer', p_role_label text default 'other',
  p_expires_at timestamptz default null)
returns table (token text, permission text, role_label text, expires_at timestamptz)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_id uuid;
begin
  perform app_private.check_permission_text(p_permission);
  perform app_private.require_project_manager(p_project_id);
  if p_permission = 'admin' then
    raise exception 'invite links never grant the admin permission' using errcode = 'P0001',
      hint = 'Add project admins one by one.';
  end if;
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'invite expiry must lie in the future' using errcode = '22023';
  end if;
  insert into public.project_invites (project_id, token, permission, role_label, expires_at, created_by)
  values (p_project_id, app_private.new_link_token(), p_permission, app_private.role_label(p_role_label),
          p_expires_at, auth.uid())
  returning id into v_id;
  return query select i.token, i.permission, i.role_label, i.expires_at
                 from public.project_invites i where i.id = v_id;
end;
$$;
select app_private.signed_in_only('public.create_project_invite(uuid, text, text, timestamptz)');
