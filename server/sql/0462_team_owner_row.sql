-- The team owner's member row is changed by nobody directly. update_team_
-- member refuses the owner's row to everyone ("cannot change the team
-- owner"), but the table's rule let the owner and the team admins update
-- any row of their team, so a team admin could relabel or rename the owner
-- with a direct write. The guard of 0060 now also refuses an update of the
-- owner's row (the row with the role "owner", or the row of the user the
-- team names as its owner) that changes anything; an update that writes
-- the values the row already has passes, as elsewhere.
--
-- Procedures (transfer_team_ownership, ...) and the service key pass.

create or replace function app_private.guard_team_owner_row() returns trigger
language plpgsql as $$
begin
  if not app_private.is_api_caller() then
    return coalesce(new, old);
  end if;
  if (TG_OP = 'INSERT' and new.team_role = 'owner')
     or (TG_OP = 'UPDATE' and (new.team_role = 'owner') is distinct from (old.team_role = 'owner'))
     or (TG_OP = 'DELETE' and old.team_role = 'owner') then
    raise exception 'permission denied: the owner of a team changes only by a transfer'
      using errcode = '42501';
  end if;
  if TG_OP = 'UPDATE' and to_jsonb(new) is distinct from to_jsonb(old)
     and (old.team_role = 'owner'
          or exists (select 1 from public.teams t where t.id = old.team_id and t.owner_id = old.user_id)) then
    raise exception 'permission denied: cannot change the team owner' using errcode = '42501',
      detail = 'The member row of the team owner is not changed directly.';
  end if;
  return coalesce(new, old);
end;
$$;
