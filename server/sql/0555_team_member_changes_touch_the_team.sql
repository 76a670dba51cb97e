-- A change of a team's members reaches the team's other members at once.
-- Clients follow the change feed of teams, not of team_members: a member
-- added, given another role or taken out (by a procedure, a direct write,
-- an accepted invite, leaving, or an account deleted) changed no row they
-- follow, so the members list another member had open stayed as it was
-- until that member's next full refresh.
--
-- Every insert, update or delete of a team_members row now marks the
-- team's row as updated (its updated_at), which every member of the team
-- sees in the feed. A team deleted with its members has no row left to
-- mark; nothing happens for it.

create function app_private.team_members_touch_team() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  update public.teams t set updated_at = now()
   where t.id = case when tg_op = 'DELETE' then old.team_id else new.team_id end;
  if tg_op = 'UPDATE' and new.team_id is distinct from old.team_id then
    update public.teams t set updated_at = now() where t.id = old.team_id;
  end if;
  return null;
end;
$$;
create trigger team_members_touch_team after insert or update or delete on public.team_members
  for each row execute function app_private.team_members_touch_team();

revoke execute on function app_private.team_members_touch_team() from public;
