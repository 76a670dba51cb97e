-- A team's default permission is at most "editor". Only a project's owner
-- makes someone an admin of the project, one person at a time (add_project_
-- member, update_project_member and the rules of the memberships table
-- refuse it to everyone else, team owners and admins included), and the
-- team screens offer "viewer", "status" and "editor" only. Yet create_team,
-- update_team and a direct write of the teams table took "admin" as the
-- default, which gave every member of the team the admin level in every
-- team project they see: a team owner or admin could thereby make the whole
-- team admins of other people's projects (managing their members and links,
-- hiding the project from the team), a right they do not hold themselves.
--
-- A new team, and a change of the default, now refuse "admin" ("a team
-- gives its members at most the editor permission", 22023). A team that
-- already has it keeps it until its default is changed, so its settings
-- can still be saved as they are.
--
-- Phrases: "a team gives its members at most the editor permission".

create or replace function app_private.teams_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' or new.name is distinct from old.name then
    if nullif(btrim(coalesce(new.name, ''), E' \t\r\n'), '') is null then
      raise exception 'team name must not be empty' using errcode = '22023';
    end if;
    new.name := btrim(new.name, E' \t\r\n');
  end if;
  if new.default_permission = 'admin'
     and (tg_op = 'INSERT' or old.default_permission is distinct from 'admin') then
    raise exception 'a team gives its members at most the editor permission' using errcode = '22023',
      hint = 'Use viewer, status or editor; project admins are named in each project by its owner.';
  end if;
  if tg_op = 'INSERT' or new.avatar_path is distinct from old.avatar_path then
    new.avatar_path := nullif(new.avatar_path, '');
    if new.avatar_path is not null and not app_private.is_team_avatar_path(new.id, new.avatar_path) then
      raise exception 'invalid avatar path' using errcode = '22023',
        hint = 'Team pictures live under teams/<team id>/ in the avatars bucket.';
    end if;
  end if;
  return new;
end;
$$;
revoke execute on function app_private.teams_check_values() from public;
