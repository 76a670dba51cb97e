-- Taking a member out of a team ends their access to the team's projects,
-- as the members sheet tells the one who removes them and the settings
-- sheet tells the one who leaves. Access through the team ended with the
-- team membership, but a membership of their own in a team project (a
-- restricted project they had been added to, a project joined by its
-- invite link) stayed, so a removed member kept reading, and with an
-- editor membership kept changing, those projects.
--
-- When a team membership row goes (remove_team_member, leave_team, a direct
-- delete by the team's owner or an admin, or by the member), the person's
-- memberships of the projects that are in that team at that moment go with
-- it; projects they own stay theirs, with their own membership, and their
-- memberships of projects outside the team stay. The invite links they had
-- made for those projects are revoked as for any lost membership.
--
-- A team that is itself deleted (dissolved, or with its owner's account)
-- takes its member rows along; its projects return to their owners with
-- their members, so nothing is removed then.

create function app_private.team_members_drop_team_project_memberships() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if not exists (select 1 from public.teams t where t.id = old.team_id) then
    return null;
  end if;
  delete from public.memberships m
   using public.projects p
   where p.id = m.project_id
     and p.team_id = old.team_id
     and p.owner_id is distinct from old.user_id
     and m.user_id = old.user_id;
  return null;
end;
$$;
create trigger team_members_drop_team_project_memberships after delete on public.team_members
  for each row execute function app_private.team_members_drop_team_project_memberships();

revoke execute on function app_private.team_members_drop_team_project_memberships() from public;
