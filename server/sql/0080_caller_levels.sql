-- Row rules that need the caller's level on a project (or role in a team)
-- work it out once per statement instead of once per row.
--
-- THE PATTERN for row rules of this schema, to be kept by later migrations:
--
--   app_private.my_project_levels()  -> (project_id, level): every project
--       the caller can reach, once for each way it is reached (owner,
--       member, team), with the level that way gives (0 viewer, 1 status,
--       2 editor, 3 admin, 4 owner); projects out of reach are absent. The
--       highest level of a project is app_private.project_level(id).
--   app_private.my_team_roles()      -> (team_id, team_role): every team the
--       caller is in, with 'owner', 'admin' or 'member'. Same answers as
--       app_private.team_role(id).
--
-- A rule writes its condition as a membership test of the row's column in
-- one of these sets, e.g.
--
--   using (project_id in (select l.project_id from app_private.my_project_levels() l
--                          where l.level >= 2))
--   using (team_id in (select r.team_id from app_private.my_team_roles() r
--                       where r.team_role in ('owner', 'admin')))
--
-- The sub-select does not depend on the row, so PostgreSQL runs the function
-- once per statement and tests each row against a hashed set. Calling
-- app_private.project_level(project_id) in a rule instead runs its query for
-- every row. Both functions are PL/pgSQL, so their query plans are kept per
-- database session instead of being made again for every statement.
--
-- project_level, team_role and visible_projects stay, with the same
-- answers, for procedures and triggers that ask about one project or team.

create or replace function app_private.my_project_levels()
returns table (project_id uuid, level integer)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    return;
  end if;
  -- No grouping: a rule asks whether some row reaches the level it needs.
  return query
  select x.pid, x.lvl
    from (
      -- owners
      select p.id as pid, 4 as lvl from public.projects p where p.owner_id = v_uid
      union all
      -- members: their membership's permission
      select m.project_id, app_private.permission_rank(m.permission)
        from public.memberships m where m.user_id = v_uid
      union all
      -- teams: owners and admins manage every project of the team, members
      -- get the team's default permission on projects that are not private
      select p.id,
             case when t.owner_id = v_uid or t.member_role in ('owner', 'admin') then 3
                  when lower(p.visibility) <> 'private' then app_private.permission_rank(t.default_permission)
             end
        from (select tt.id, tt.owner_id, tt.default_permission, null::text as member_role
                from public.teams tt where tt.owner_id = v_uid
              union all
              select tt.id, tt.owner_id, tt.default_permission, tm.team_role
                from public.team_members tm join public.teams tt on tt.id = tm.team_id
               where tm.user_id = v_uid) t
        join public.projects p on p.team_id = t.id
    ) x
   where x.lvl is not null;
end;
$$;

create or replace function app_private.my_team_roles()
returns table (team_id uuid, team_role text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    return;
  end if;
  -- The owner of a team is 'owner' whatever its membership row says.
  return query
  select t.id, 'owner'::text from public.teams t where t.owner_id = v_uid
  union all
  select tm.team_id, tm.team_role
    from public.team_members tm join public.teams t on t.id = tm.team_id
   where tm.user_id = v_uid and t.owner_id is distinct from v_uid;
end;
$$;

-- The single-project and single-team questions, with plans kept per session.
create or replace function app_private.project_level(p_project_id uuid) returns integer
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
  v_level integer;
begin
  select greatest(
    (select 4 from public.projects p where p.id = p_project_id and p.owner_id = v_uid),
    (select app_private.permission_rank(m.permission) from public.memberships m
      where m.project_id = p_project_id and m.user_id = v_uid),
    (select case when t.owner_id = v_uid or tm.team_role in ('owner', 'admin') then 3
                 when lower(p.visibility) <> 'private' then app_private.permission_rank(t.default_permission)
            end
       from public.projects p
       join public.teams t on t.id = p.team_id
       left join public.team_members tm on tm.team_id = t.id and tm.user_id = v_uid
      where p.id = p_project_id and (t.owner_id = v_uid or tm.user_id is not null)),
    -1)
    into v_level;
  return v_level;
end;
$$;

create or replace function app_private.team_role(p_team_id uuid) returns text
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := auth.uid();
  v_role text;
begin
  select coalesce(
    (select 'owner' from public.teams t where t.id = p_team_id and t.owner_id = v_uid),
    (select tm.team_role from public.team_members tm where tm.team_id = p_team_id and tm.user_id = v_uid))
    into v_role;
  return v_role;
end;
$$;

create or replace function app_private.visible_projects() returns setof uuid
language plpgsql stable security definer set search_path = '' as $$
begin
  return query select l.project_id from app_private.my_project_levels() l;
end;
$$;

revoke execute on function app_private.my_project_levels(), app_private.my_team_roles() from public;
grant execute on function app_private.my_project_levels(), app_private.my_team_roles()
  to anon, authenticated, service_role;

-- ---- the rules, rewritten in that pattern ------------------------------------------

-- teams
drop policy teams_select on public.teams;
create policy teams_select on public.teams for select to authenticated
  using (owner_id = auth.uid() or id in (select r.team_id from app_private.my_team_roles() r));
drop policy teams_update on public.teams;
create policy teams_update on public.teams for update to authenticated
  using (id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')))
  with check (id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')));

-- team_members
drop policy team_members_select on public.team_members;
create policy team_members_select on public.team_members for select to authenticated
  using (team_id in (select r.team_id from app_private.my_team_roles() r));
drop policy team_members_insert on public.team_members;
create policy team_members_insert on public.team_members for insert to authenticated
  with check (team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')));
drop policy team_members_update on public.team_members;
create policy team_members_update on public.team_members for update to authenticated
  using (team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')))
  with check (team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')));
drop policy team_members_delete on public.team_members;
create policy team_members_delete on public.team_members for delete to authenticated
  using (user_id = auth.uid()
         or team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')));

-- projects
drop policy projects_select on public.projects;
create policy projects_select on public.projects for select to authenticated
  using (owner_id = auth.uid() or id in (select l.project_id from app_private.my_project_levels() l));
drop policy projects_insert on public.projects;
create policy projects_insert on public.projects for insert to authenticated
  with check (owner_id = auth.uid()
              and (team_id is null or team_id in (select r.team_id from app_private.my_team_roles() r)));
drop policy projects_update on public.projects;
create policy projects_update on public.projects for update to authenticated
  using (id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2))
  with check (id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2)
              and (team_id is null or team_id in (select r.team_id from app_private.my_team_roles() r)));

-- memberships
drop policy memberships_select on public.memberships;
create policy memberships_select on public.memberships for select to authenticated
  using (user_id = auth.uid() or project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy memberships_insert on public.memberships;
create policy memberships_insert on public.memberships for insert to authenticated
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));
drop policy memberships_update on public.memberships;
create policy memberships_update on public.memberships for update to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3))
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));
drop policy memberships_delete on public.memberships;
create policy memberships_delete on public.memberships for delete to authenticated
  using (user_id = auth.uid()
         or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));

-- shots
drop policy shots_select on public.shots;
create policy shots_select on public.shots for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shots_insert on public.shots;
create policy shots_insert on public.shots for insert to authenticated
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy shots_update on public.shots;
create policy shots_update on public.shots for update to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 1))
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 1));
drop policy shots_delete on public.shots;
create policy shots_delete on public.shots for delete to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));

-- shoot_days
drop policy shoot_days_select on public.shoot_days;
create policy shoot_days_select on public.shoot_days for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shoot_days_insert on public.shoot_days;
create policy shoot_days_insert on public.shoot_days for insert to authenticated
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy shoot_days_update on public.shoot_days;
create policy shoot_days_update on public.shoot_days for update to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2))
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy shoot_days_delete on public.shoot_days;
create policy shoot_days_delete on public.shoot_days for delete to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));

-- shot_comments
drop policy shot_comments_select on public.shot_comments;
create policy shot_comments_select on public.shot_comments for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shot_comments_insert on public.shot_comments;
create policy shot_comments_insert on public.shot_comments for insert to authenticated
  with check (author_id = auth.uid()
              and app_private.shot_project(shot_id) = project_id
              and project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy shot_comments_delete on public.shot_comments;
create policy shot_comments_delete on public.shot_comments for delete to authenticated
  using (author_id = auth.uid()
         or project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));

-- activity_events
drop policy activity_events_select on public.activity_events;
create policy activity_events_select on public.activity_events for select to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l));
drop policy activity_events_insert on public.activity_events;
create policy activity_events_insert on public.activity_events for insert to authenticated
  with check (actor_id = auth.uid() and project_id in (select l.project_id from app_private.my_project_levels() l));

-- invite and share links
drop policy project_invites_all on public.project_invites;
create policy project_invites_all on public.project_invites for all to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3))
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));
drop policy team_invites_all on public.team_invites;
create policy team_invites_all on public.team_invites for all to authenticated
  using (team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')))
  with check (team_id in (select r.team_id from app_private.my_team_roles() r where r.team_role in ('owner', 'admin')));
drop policy project_shares_all on public.project_shares;
create policy project_shares_all on public.project_shares for all to authenticated
  using (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3))
  with check (project_id in (select l.project_id from app_private.my_project_levels() l where l.level >= 3));

-- storage: reference images are filed under their project's id
drop policy reference_images_select on storage.objects;
create policy reference_images_select on storage.objects for select to authenticated
  using (bucket_id = 'shot-reference-images'
         and app_private.try_uuid((storage.foldername(name))[1])
             in (select l.project_id from app_private.my_project_levels() l));
drop policy reference_images_insert on storage.objects;
create policy reference_images_insert on storage.objects for insert to authenticated
  with check (bucket_id = 'shot-reference-images'
              and app_private.try_uuid((storage.foldername(name))[1])
                  in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy reference_images_update on storage.objects;
create policy reference_images_update on storage.objects for update to authenticated
  using (bucket_id = 'shot-reference-images'
         and app_private.try_uuid((storage.foldername(name))[1])
             in (select l.project_id from app_private.my_project_levels() l where l.level >= 2))
  with check (bucket_id = 'shot-reference-images'
              and app_private.try_uuid((storage.foldername(name))[1])
                  in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
drop policy reference_images_delete on storage.objects;
create policy reference_images_delete on storage.objects for delete to authenticated
  using (bucket_id = 'shot-reference-images'
         and app_private.try_uuid((storage.foldername(name))[1])
             in (select l.project_id from app_private.my_project_levels() l where l.level >= 2));
