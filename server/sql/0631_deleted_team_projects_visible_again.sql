-- A team that went with its owner's account (delete_my_account, or the
-- account's removal by an operator) handed its projects back to their
-- owners through the foreign key alone: the team id was cleared, but a
-- restricted project kept the visibility "private", while delete_team
-- returns every project with the visibility "team" (the visibility of a
-- project outside any team, as taking a project out of its team leaves it).
--
-- Whichever way a team row is deleted, its projects now first return to
-- their owners' personal workspaces as delete_team returns them: no team,
-- visibility "team".

create or replace function app_private.teams_release_projects() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  -- Clears projects.team_id of the team's projects: the checked path.
  update public.projects set team_id = null, visibility = 'team' where team_id = old.id;
  return old;
end;
$$;
create trigger teams_release_projects before delete on public.teams
  for each row execute function app_private.teams_release_projects();

revoke execute on function app_private.teams_release_projects() from public;
