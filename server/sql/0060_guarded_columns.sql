-- Columns that decide who may do what with a row change only through
-- procedures that check the caller, never through an ordinary update:
--
--   ownership        projects.owner_id, teams.owner_id, created_by / author_id /
--                    actor_id of invites, shares, comments and events
--   team             projects.team_id, team_members.team_id, team_invites.team_id
--   membership       project_id of every row that belongs to a project,
--                    memberships.user_id, team_members.user_id,
--                    shot_comments.shot_id, profiles.id
--   the owner's rows team_members rows with the role 'owner' (no such row is
--                    made, changed or removed directly) and the owner's own
--                    membership of a project (not changed or removed)
--
-- How it works. A BEFORE trigger compares the old and the new value of each
-- guarded column and refuses a change (42501, answered 403 / 401) when the
-- statement runs as one of the API roles the requests switch to, anon and
-- authenticated. An update that writes the value a column already has (the
-- client upserts whole rows) passes.
--
-- Procedures that do change these columns (transfer a project or a team, set
-- or clear a project's team, ...) are written as SECURITY DEFINER functions
-- owned by the migrations' owner: inside such a function current_user is its
-- owner, not an API role, so the trigger lets the change through. Such a
-- procedure must check the caller itself (auth.uid(), app_private.
-- project_level(...), app_private.team_role(...)) before it updates the
-- column, and must pin its search_path (set search_path = ''). Cascades of
-- foreign keys (a deleted team clears projects.team_id) run as the table
-- owner and pass as well. The service key (service_role) keeps full rights,
-- as it bypasses the row rules anyway.
--
-- The trigger functions must stay SECURITY INVOKER: they read current_user.

create or replace function app_private.is_api_caller() returns boolean
language sql stable as $$
  select current_user in ('anon', 'authenticated')
$$;

-- BEFORE UPDATE trigger; the arguments name the guarded columns.
create or replace function app_private.guard_columns() returns trigger
language plpgsql as $$
declare
  v_col text;
  v_old jsonb;
  v_new jsonb;
begin
  if not app_private.is_api_caller() then
    return new;
  end if;
  v_old := to_jsonb(old);
  v_new := to_jsonb(new);
  foreach v_col in array TG_ARGV loop
    if v_new -> v_col is distinct from v_old -> v_col then
      raise exception 'permission denied for column "%" of relation "%"', v_col, TG_TABLE_NAME
        using errcode = '42501';
    end if;
  end loop;
  return new;
end;
$$;

-- team_members: the 'owner' role is given by the team's creation (and by a
-- transfer procedure), never by an insert or update, and the owner's row
-- is not removed.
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
  return coalesce(new, old);
end;
$$;

-- memberships: the project owner's own membership stays as it is.
create or replace function app_private.guard_owner_membership() returns trigger
language plpgsql as $$
begin
  if not app_private.is_api_caller() then
    return coalesce(new, old);
  end if;
  if exists (select 1 from public.projects p where p.id = old.project_id and p.owner_id = old.user_id)
     and (TG_OP = 'DELETE' or new.permission is distinct from old.permission) then
    raise exception 'permission denied: the membership of the project owner changes only by a transfer'
      using errcode = '42501';
  end if;
  return coalesce(new, old);
end;
$$;

revoke execute on function app_private.is_api_caller(), app_private.guard_columns(),
  app_private.guard_team_owner_row(), app_private.guard_owner_membership() from public;
grant execute on function app_private.is_api_caller() to anon, authenticated, service_role;

create trigger projects_guard before update on public.projects
  for each row execute function app_private.guard_columns('owner_id', 'team_id');
create trigger teams_guard before update on public.teams
  for each row execute function app_private.guard_columns('owner_id');
create trigger team_members_guard before update on public.team_members
  for each row execute function app_private.guard_columns('team_id', 'user_id');
create trigger team_members_owner_guard before insert or update or delete on public.team_members
  for each row execute function app_private.guard_team_owner_row();
create trigger memberships_guard before update on public.memberships
  for each row execute function app_private.guard_columns('project_id', 'user_id');
create trigger memberships_owner_guard before update or delete on public.memberships
  for each row execute function app_private.guard_owner_membership();
create trigger shots_guard before update on public.shots
  for each row execute function app_private.guard_columns('project_id');
create trigger shoot_days_guard before update on public.shoot_days
  for each row execute function app_private.guard_columns('project_id');
create trigger shot_comments_guard before update on public.shot_comments
  for each row execute function app_private.guard_columns('project_id', 'shot_id', 'author_id');
create trigger activity_events_guard before update on public.activity_events
  for each row execute function app_private.guard_columns('project_id', 'actor_id');
create trigger project_invites_guard before update on public.project_invites
  for each row execute function app_private.guard_columns('project_id', 'created_by');
create trigger team_invites_guard before update on public.team_invites
  for each row execute function app_private.guard_columns('team_id', 'created_by');
create trigger project_shares_guard before update on public.project_shares
  for each row execute function app_private.guard_columns('project_id', 'created_by');
create trigger profiles_guard before update on public.profiles
  for each row execute function app_private.guard_columns('id');
