-- Adding someone who already is a member of the team (the members sheet's
-- add row, with the role preset to "member" and no crew role) overwrote
-- their team role and crew role: an admin typed in again was made a plain
-- member, and everyone lost their crew role to "other". Roles of existing
-- members change through update_team_member only; add_team_member now
-- leaves such a member as they are and answers their row id. A new member
-- is added as before; the owner is still refused.
--
-- Phrases (unchanged): "user not found", "cannot change the team owner".

create or replace function public.add_team_member(
  p_team_id uuid, p_user_id uuid, p_role_label text default 'other', p_team_role text default 'member')
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_id uuid;
begin
  perform app_private.require_team_role(p_team_id, true);
  perform app_private.check_team_role_text(p_team_role);
  if p_user_id is null or not exists (select 1 from auth.users u where u.id = p_user_id) then
    raise exception 'user not found' using errcode = 'P0001';
  end if;
  if p_user_id = (select t.owner_id from public.teams t where t.id = p_team_id)
     or exists (select 1 from public.team_members tm
                 where tm.team_id = p_team_id and tm.user_id = p_user_id and tm.team_role = 'owner') then
    raise exception 'cannot change the team owner' using errcode = 'P0001';
  end if;
  insert into public.team_members as tm (team_id, user_id, team_role, role_label, display_name)
  values (p_team_id, p_user_id, p_team_role, app_private.role_label(p_role_label), app_private.profile_name(p_user_id))
  on conflict (team_id, user_id) do nothing
  returning tm.id into v_id;
  if v_id is null then
    select tm.id into v_id from public.team_members tm
     where tm.team_id = p_team_id and tm.user_id = p_user_id;
  end if;
  return v_id;
end;
$$;
select app_private.signed_in_only('public.add_team_member(uuid, uuid, text, text)');
