-- A member who left a team at the moment its owner handed them the
-- ownership became an owner without a member row: leave_team checked the
-- caller's role on the state before the transfer (still "member" or
-- "admin"), and its delete, made to wait by the transfer's change of that
-- very row, then removed the row the transfer had just made "owner". The
-- leave answered success, the person stayed the team's owner (teams.
-- owner_id) with all of its rights, and the team listed no owner.
--
-- leave_team now locks the caller's row before it checks the role: a
-- transfer under way makes it wait and then see the caller as the owner
-- ("the team owner cannot leave the team"); a transfer that comes later
-- finds the member gone ("target is not a team member").
--
-- transfer_team_ownership locks the member rows it changes (the target's
-- and the caller's) before the team's row, as every other change of a
-- member row does (the row, then the team's row it marks as updated), so
-- the two wait for each other instead of deadlocking. Otherwise as in 0125.

create or replace function public.leave_team(p_team_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_role text;
begin
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = v_uid
     for update;
  v_role := app_private.require_team_role(p_team_id, false);
  if v_role = 'owner' then
    raise exception 'the team owner cannot leave the team' using errcode = 'P0001',
      hint = 'Transfer the ownership first, or dissolve the team.';
  end if;
  delete from public.team_members where team_id = p_team_id and user_id = v_uid;
end;
$$;
select app_private.signed_in_only('public.leave_team(uuid)');

create or replace function public.transfer_team_ownership(p_team_id uuid, p_new_owner_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id in (v_uid, p_new_owner_id)
   order by tm.user_id
     for update;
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
