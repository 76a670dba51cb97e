-- An owner dissolving a team at the moment an admin took a member out of it
-- (or changed a member's role, or a member left) could have one of the two
-- refused with a deadlock: delete_team locked the team's row and then, in
-- its delete, the member rows, while a change of a member row locks that
-- row and then the team's row it marks as updated (0555). Each waited for
-- the other; the database broke the cycle by failing one of them.
--
-- delete_team now locks the team's member rows before the team's row, in
-- the order transfer_team_ownership locks them (0771): a member change
-- under way makes it wait and then dissolve the team as it is then; one
-- that comes later waits for the team to be gone. A caller who is not the
-- owner is refused before any member row is locked. Otherwise as in 0125.

create or replace function public.delete_team(p_team_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select t.owner_id into v_owner from public.teams t where t.id = p_team_id;
  if not found then
    raise exception 'team not found' using errcode = 'P0001';
  end if;
  if v_owner is distinct from v_uid then
    raise exception 'only team owner can delete the team' using errcode = '42501';
  end if;
  perform 1 from public.team_members tm
   where tm.team_id = p_team_id
   order by tm.user_id
     for update;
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
