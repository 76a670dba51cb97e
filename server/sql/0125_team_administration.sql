-- Team administration (settings, removing members, ownership transfer,
-- dissolving and leaving a team) and the move of a project into or out of a
-- team.
--
-- Phrases: "not a team member", "insufficient permission" (42501), "team not
-- found", "only team owner ...", "target is not a team member", "cannot
-- remove the team owner", "the team owner cannot leave the team", "project
-- not found", "invalid visibility", "invalid avatar path".
--
-- These procedures change columns that ordinary table writes may not change
-- (projects.team_id, teams.owner_id, team_members.team_role): they are the
-- checked path for those changes, running as the migration role after their
-- own rights checks.

-- ---------------------------------------------------------------------------
-- update_team: the owner or an admin renames the team, sets the default
-- permission of its members in team projects and, when p_avatar_path is
-- given, sets ("teams/<team id>/...") or clears ("") the team picture.
create or replace function public.update_team(
  p_team_id uuid, p_name text, p_default_permission text, p_avatar_path text default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_path text := p_avatar_path;
begin
  perform app_private.require_team_role(p_team_id, true);
  if nullif(btrim(coalesce(p_name, ''), E' \t\r\n'), '') is null then
    raise exception 'team name must not be empty' using errcode = '22023';
  end if;
  perform app_private.check_permission_text(p_default_permission);
  if v_path is not null and v_path <> '' then
    -- Only a picture in this team's own folder of the avatars bucket.
    if lower(v_path) not like 'teams/' || lower(p_team_id::text) || '/_%'
       or v_path like '%..%' or v_path like '%//%' or v_path ~ '[\\[:cntrl:]]' then
      raise exception 'invalid avatar path' using errcode = '22023',
        hint = 'Team pictures live under teams/<team id>/ in the avatars bucket.';
    end if;
  end if;
  update public.teams
     set name = btrim(p_name, E' \t\r\n'),
         default_permission = p_default_permission,
         avatar_path = case when v_path is null then avatar_path else nullif(v_path, '') end
   where id = p_team_id;
end;
$$;
select app_private.signed_in_only('public.update_team(uuid, text, text, text)');

-- remove_team_member: the owner or an admin takes a member out of the team
-- (a member may also remove themselves). The owner cannot be removed. The
-- removed member keeps the projects they were added to one by one.
create or replace function public.remove_team_member(p_team_id uuid, p_user_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_role text;
  v_target text;
begin
  v_role := app_private.require_team_role(p_team_id, p_user_id is distinct from auth.uid());
  select tm.team_role into v_target from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = p_user_id for update;
  if not found then
    raise exception 'target is not a team member' using errcode = 'P0001';
  end if;
  if v_target = 'owner' or p_user_id = (select t.owner_id from public.teams t where t.id = p_team_id) then
    raise exception 'cannot remove the team owner' using errcode = 'P0001';
  end if;
  delete from public.team_members where team_id = p_team_id and user_id = p_user_id;
end;
$$;
select app_private.signed_in_only('public.remove_team_member(uuid, uuid)');

-- transfer_team_ownership: the owner hands the team to another member, who
-- becomes "owner"; the former owner stays as "admin". The team's projects
-- keep their own owners.
create or replace function public.transfer_team_ownership(p_team_id uuid, p_new_owner_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select t.owner_id into v_owner from public.teams t where t.id = p_team_id for update;
  if not found then
    raise exception 'team not found' using errcode = 'P0001';
  end if;
  if v_owner is distinct from v_uid then
    raise exception 'only team owner can transfer ownership' using errcode = '42501';
  end if;
  if not exists (select 1 from public.team_members tm where tm.team_id = p_team_id and tm.user_id = p_new_owner_id) then
    raise exception 'target is not a team member' using errcode = 'P0001';
  end if;
  if p_new_owner_id = v_owner then
    return;
  end if;
  -- Changes teams.owner_id and team_members.team_role: the checked path.
  update public.teams set owner_id = p_new_owner_id where id = p_team_id;
  insert into public.team_members (team_id, user_id, team_role, display_name)
  values (p_team_id, v_owner, 'admin', app_private.profile_name(v_owner))
  on conflict (team_id, user_id) do update set team_role = 'admin';
  update public.team_members set team_role = 'owner' where team_id = p_team_id and user_id = p_new_owner_id;
end;
$$;
select app_private.signed_in_only('public.transfer_team_ownership(uuid, uuid)');

-- delete_team: the owner dissolves the team. Its members and invites go
-- with it; its projects return to their owners' personal workspaces; its
-- pictures are removed from storage.
create or replace function public.delete_team(p_team_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select t.owner_id into v_owner from public.teams t where t.id = p_team_id for update;
  if not found then
    raise exception 'team not found' using errcode = 'P0001';
  end if;
  if v_owner is distinct from v_uid then
    raise exception 'only team owner can delete the team' using errcode = '42501';
  end if;
  -- Clears projects.team_id of the team's projects: the checked path.
  update public.projects set team_id = null, visibility = 'team' where team_id = p_team_id;
  if to_regclass('storage.objects') is not null then
    execute 'delete from storage.objects where bucket_id = ''avatars'' and name like $1'
      using 'teams/' || lower(p_team_id::text) || '/%';
  end if;
  delete from public.teams where id = p_team_id;
end;
$$;
select app_private.signed_in_only('public.delete_team(uuid)');

-- leave_team: a member or admin leaves; the owner transfers ownership first.
create or replace function public.leave_team(p_team_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_role text := app_private.require_team_role(p_team_id, false);
begin
  if v_role = 'owner' then
    raise exception 'the team owner cannot leave the team' using errcode = 'P0001',
      hint = 'Transfer the ownership first, or dissolve the team.';
  end if;
  delete from public.team_members where team_id = p_team_id and user_id = v_uid;
end;
$$;
select app_private.signed_in_only('public.leave_team(uuid)');

-- ---------------------------------------------------------------------------
-- set_project_team: moves a project into a team (p_team_id), out of its
-- team (p_team_id null) or switches its visibility inside its team
-- ("team": every team member with the team's default permission;
-- "private": only its own members).
--   into a team (or another one): the project owner, who must be a member
--     of that team;
--   out of its team: the project owner, or the team's owner or an admin;
--   visibility within the same team: the project owner or a project admin
--     (team owners and admins included).
-- Out of a team the project is stored with the visibility "team".
create or replace function public.set_project_team(
  p_project_id uuid, p_team_id uuid default null, p_visibility text default 'team')
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
  v_team uuid;
  v_visibility text := lower(btrim(coalesce(p_visibility, 'team')));
  v_level integer;
begin
  if v_visibility not in ('team', 'private') then
    raise exception 'invalid visibility: %', p_visibility using errcode = '22023',
      hint = 'Use team or private.';
  end if;
  select p.owner_id, p.team_id into v_owner, v_team from public.projects p where p.id = p_project_id for update;
  if not found then
    raise exception 'project not found' using errcode = 'P0001';
  end if;
  v_level := app_private.project_level(p_project_id);
  if v_level < 0 then
    raise exception 'project not found' using errcode = 'P0001';
  end if;

  if p_team_id is null then
    if v_owner is distinct from v_uid
       and (v_team is null or coalesce(app_private.team_role(v_team), '') not in ('owner', 'admin')) then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner or the team''s owner and admins take a project out of its team.';
    end if;
    v_visibility := 'team';
  elsif p_team_id = v_team then
    if v_level < 3 then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner and project admins change its visibility.';
    end if;
  else
    if v_owner is distinct from v_uid then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner moves a project into a team.';
    end if;
    if app_private.team_role(p_team_id) is null then
      raise exception 'not a team member' using errcode = '42501';
    end if;
  end if;

  -- Changes projects.team_id: the checked path.
  update public.projects set team_id = p_team_id, visibility = v_visibility where id = p_project_id;
end;
$$;
select app_private.signed_in_only('public.set_project_team(uuid, uuid, text)');
