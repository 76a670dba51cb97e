-- A visibility switch of a team project names the team the caller's screen
-- shows the project in, and set_project_team could not tell such a call
-- from a move into that team: when the team's owner or an admin had
-- meanwhile taken the project out of the team, the project owner's switch,
-- made from a screen that still showed it in the team, put the project
-- back into the team.
--
-- set_project_team takes p_visibility_only (default false). With it the
-- call changes the visibility and nothing else: the project must still be
-- in the team the call names, otherwise the call is refused with "project
-- is not in this team" (P0001) and nothing changes. Calls without it (moves
-- into and out of a team, older callers) work as before.
--
-- Phrase: "project is not in this team".

drop function public.set_project_team(uuid, uuid, text);

create function public.set_project_team(
  p_project_id uuid, p_team_id uuid default null, p_visibility text default 'team',
  p_visibility_only boolean default false)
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

  if coalesce(p_visibility_only, false) and (p_team_id is null or p_team_id is distinct from v_team) then
    raise exception 'project is not in this team' using errcode = 'P0001',
      hint = 'Refresh the projects; a visibility change does not move a project.';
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
select app_private.signed_in_only('public.set_project_team(uuid, uuid, text, boolean)');
