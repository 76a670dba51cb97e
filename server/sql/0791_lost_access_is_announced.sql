-- A user who loses a team, or a team project, hears of it in the change feed.
--
-- Clients follow the feed of projects, memberships, teams and profiles and
-- read everything again when one of their rows changes. The feed announces
-- an insert or update to those who may read the row after it. A member
-- taken out of a team may no longer read the team's row that the change
-- marked (team_members_touch_team), and a team member who saw a team
-- project through the team may no longer read the project once it turns
-- private or leaves the team: they heard nothing and kept showing the team,
-- the project and its shots (and kept sending edits the backend refused)
-- until some later full refresh.
--
-- Each such user is now sent a change of their own profile row, which they
-- may always read (the row itself is not written, so nothing is locked and
-- no value moves): their client refreshes and drops what is gone. Whoever
-- else may read that profile hears the same change and refreshes too.

create function app_private.announce_profile_change(p_user uuid) returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  if p_user is null then
    return;
  end if;
  perform pg_notify('realtime_changes', jsonb_build_object(
    'n', nextval('realtime.change_seq'),
    's', 'public',
    't', 'profiles',
    'o', 'UPDATE',
    'k', jsonb_build_object('id', p_user),
    'ok', jsonb_build_object('id', p_user),
    'ts', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))::text);
end;
$$;
revoke execute on function app_private.announce_profile_change(uuid) from public;

-- Taken out of a team (removed, left, the team dissolved): the team and
-- the projects seen through it are gone for that user.
create function app_private.team_leaver_hears_of_it() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform app_private.announce_profile_change(old.user_id);
  return null;
end;
$$;
revoke execute on function app_private.team_leaver_hears_of_it() from public;
create trigger team_members_leaver_hears_of_it after delete on public.team_members
  for each row execute function app_private.team_leaver_hears_of_it();

-- A team project turned private or moved out of its team: the old team's
-- people who saw it through the team and no longer see it at all.
create function app_private.project_team_leavers_hear_of_it() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  r record;
begin
  if old.team_id is null
     or (new.team_id is not distinct from old.team_id and new.visibility is not distinct from old.visibility) then
    return null;
  end if;
  for r in
    select x.user_id
      from (select tm.user_id, tm.team_role in ('owner', 'admin') as manages
              from public.team_members tm
             where tm.team_id = old.team_id
            union all
            select t.owner_id, true
              from public.teams t
             where t.id = old.team_id and t.owner_id is not null) x
     group by x.user_id
    having (bool_or(x.manages) or lower(old.visibility) <> 'private')
       and app_private.project_level_of(new.id, x.user_id) < 0
  loop
    perform app_private.announce_profile_change(r.user_id);
  end loop;
  return null;
end;
$$;
revoke execute on function app_private.project_team_leavers_hear_of_it() from public;
create trigger projects_team_leavers_hear_of_it after update of team_id, visibility on public.projects
  for each row execute function app_private.project_team_leavers_hear_of_it();
