-- Two team admins making each other a member (or taking each other out of
-- the team) at the same moment both succeeded: each call checked its
-- caller's role on the state before the other's change and then locked
-- only the row it changed, so neither saw that it had just lost the right
-- it was using. The team was left with neither of its admins, by two
-- changes of which the second, in any order, would have been refused.
-- The same held for a change written straight to team_members over the
-- REST interface, whose row rule reads the caller's role the same way.
--
-- update_team_member and remove_team_member now lock the caller's row and
-- the target's row, in user_id order (the order transfer_team_ownership
-- and delete_team lock member rows in), before they check the caller's
-- role: a change of the caller's row under way makes them wait and then
-- see it ("insufficient permission", or "not a team member" for a caller
-- taken out). Otherwise as in 0230 and 0125.
--
-- A direct update or deletion of another member's row by an API role now
-- takes a share lock on the caller's own row and checks the caller's role
-- again on what is then committed; leaving (deleting one's own row) stays
-- as it was.
--
-- Phrases: "insufficient permission", "not a team member".

create or replace function public.update_team_member(
  p_team_id uuid, p_user_id uuid, p_role_label text default 'other', p_team_role text default 'member')
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_current text;
begin
  if p_team_id is null or not exists (select 1 from public.teams t where t.id = p_team_id) then
    raise exception 'team not found' using errcode = 'P0001';
  end if;
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id in (v_uid, p_user_id)
   order by tm.user_id
     for update;
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  select tm.team_role into v_current from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = p_user_id;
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

create or replace function public.remove_team_member(p_team_id uuid, p_user_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_target text;
begin
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id in (v_uid, p_user_id)
   order by tm.user_id
     for update;
  perform app_private.require_team_role(p_team_id, p_user_id is distinct from v_uid);
  select tm.team_role into v_target from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = p_user_id;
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

-- The caller's role in the team, read after their own row is share-locked
-- (so a change of that row under way is waited for and then seen).
create or replace function app_private.locked_team_role(p_team_id uuid) returns text
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id and tm.user_id = auth.uid()
     for share;
  return app_private.team_role(p_team_id);
end;
$$;
revoke execute on function app_private.locked_team_role(uuid) from public;
grant execute on function app_private.locked_team_role(uuid) to anon, authenticated, service_role;

create or replace function app_private.team_members_recheck_manager() returns trigger
language plpgsql as $$
declare
  v_role text;
begin
  if not app_private.is_api_caller() then
    return coalesce(new, old);
  end if;
  if TG_OP = 'DELETE' and old.user_id = auth.uid() then
    return old;
  end if;
  v_role := app_private.locked_team_role(old.team_id);
  if v_role is null then
    raise exception 'not a team member' using errcode = '42501';
  end if;
  if v_role not in ('owner', 'admin') then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the team owner and team admins manage the team.';
  end if;
  return coalesce(new, old);
end;
$$;
revoke execute on function app_private.team_members_recheck_manager() from public;

create trigger team_members_recheck_manager before update or delete on public.team_members
  for each row execute function app_private.team_members_recheck_manager();
