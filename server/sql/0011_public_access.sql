-- Who may read and write what: grants as on a hosted project (every API role
-- may reach the tables, row-level security decides row by row) and the row
-- rules of every public table.

-- Permission texts in rank order: viewer 0, status 1, editor 2, admin 3.
create or replace function app_private.permission_rank(p text) returns integer
language sql immutable as $$
  select case p when 'viewer' then 0 when 'status' then 1 when 'editor' then 2
                when 'admin' then 3 end
$$;

-- A uuid from text, or null when the text is not one (used on storage paths).
create or replace function app_private.try_uuid(p text) returns uuid
language plpgsql immutable as $$
begin
  return p::uuid;
exception when others then
  return null;
end;
$$;

-- The caller's role in a team: 'owner', 'admin', 'member' or null.
create or replace function app_private.team_role(p_team_id uuid) returns text
language sql stable security definer set search_path = '' as $$
  select coalesce(
    (select 'owner' from public.teams t where t.id = p_team_id and t.owner_id = auth.uid()),
    (select tm.team_role from public.team_members tm
      where tm.team_id = p_team_id and tm.user_id = auth.uid()))
$$;

-- The caller's level in a project: -1 no access, 0 viewer, 1 status,
-- 2 editor, 3 admin, 4 owner. Members get their membership's permission;
-- team members get the team's default permission on projects of visibility
-- 'team'; team owners and admins manage every project of their team.
create or replace function app_private.project_level(p_project_id uuid) returns integer
language sql stable security definer set search_path = '' as $$
  select greatest(
    (select 4 from public.projects p where p.id = p_project_id and p.owner_id = auth.uid()),
    (select app_private.permission_rank(m.permission) from public.memberships m
      where m.project_id = p_project_id and m.user_id = auth.uid()),
    (select case when t.owner_id = auth.uid() or tm.team_role in ('owner', 'admin') then 3
                 when lower(p.visibility) <> 'private' then app_private.permission_rank(t.default_permission)
            end
       from public.projects p
       join public.teams t on t.id = p.team_id
       left join public.team_members tm on tm.team_id = t.id and tm.user_id = auth.uid()
      where p.id = p_project_id and (t.owner_id = auth.uid() or tm.user_id is not null)),
    -1)
$$;

-- The project of a shot (comments carry both; this keeps them consistent).
create or replace function app_private.shot_project(p_shot_id uuid) returns uuid
language sql stable security definer set search_path = '' as $$
  select s.project_id from public.shots s where s.id = p_shot_id
$$;

-- A member with the "status" permission may change the status of a shot and
-- nothing else.
create or replace function app_private.shots_check_update() returns trigger
language plpgsql as $$
begin
  if auth.uid() is not null and app_private.project_level(old.project_id) = 1 then
    if (to_jsonb(new) - array['status', 'status_updated_by', 'updated_at'])
       is distinct from (to_jsonb(old) - array['status', 'status_updated_by', 'updated_at']) then
      raise exception 'permission denied: only the status of a shot may be changed'
        using errcode = '42501';
    end if;
  end if;
  return new;
end;
$$;
create trigger shots_check_update before update on public.shots
  for each row execute function app_private.shots_check_update();

-- The owner of a new project is its first admin member; the owner of a new
-- team its first member with the role 'owner'.
create or replace function app_private.project_owner_membership() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.owner_id is not null then
    insert into public.memberships (project_id, user_id, display_name, permission)
    values (new.id, new.owner_id,
            (select pr.display_name from public.profiles pr where pr.id = new.owner_id), 'admin')
    on conflict (project_id, user_id) do nothing;
  end if;
  return new;
end;
$$;
create trigger projects_owner_membership after insert on public.projects
  for each row execute function app_private.project_owner_membership();

create or replace function app_private.team_owner_member() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.owner_id is not null then
    insert into public.team_members (team_id, user_id, team_role, display_name)
    values (new.id, new.owner_id, 'owner',
            (select pr.display_name from public.profiles pr where pr.id = new.owner_id))
    on conflict (team_id, user_id) do nothing;
  end if;
  return new;
end;
$$;
create trigger teams_owner_member after insert on public.teams
  for each row execute function app_private.team_owner_member();

-- Grants as on a hosted project.
grant usage on schema public to anon, authenticated, service_role;
grant all on all tables in schema public to anon, authenticated, service_role;
grant all on all sequences in schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant execute on functions to anon, authenticated, service_role;

revoke all on schema app_private from public;
grant usage on schema app_private to anon, authenticated, service_role;
revoke execute on all functions in schema app_private from public;
grant execute on all functions in schema app_private to anon, authenticated, service_role;

alter table public.profiles        enable row level security;
alter table public.teams           enable row level security;
alter table public.team_members    enable row level security;
alter table public.projects        enable row level security;
alter table public.memberships     enable row level security;
alter table public.shots           enable row level security;
alter table public.shoot_days      enable row level security;
alter table public.shot_comments   enable row level security;
alter table public.activity_events enable row level security;
alter table public.project_invites enable row level security;
alter table public.team_invites    enable row level security;
alter table public.project_shares  enable row level security;

-- profiles: every signed-in user may look profiles up (adding members by
-- e-mail or nickname, names of comment authors); each writes only their own.
create policy profiles_select on public.profiles for select to authenticated using (true);
create policy profiles_insert on public.profiles for insert to authenticated
  with check (id = auth.uid());
create policy profiles_update on public.profiles for update to authenticated
  using (id = auth.uid()) with check (id = auth.uid());

-- teams
create policy teams_select on public.teams for select to authenticated
  using (owner_id = auth.uid() or app_private.team_role(id) is not null);
create policy teams_insert on public.teams for insert to authenticated
  with check (owner_id = auth.uid());
create policy teams_update on public.teams for update to authenticated
  using (app_private.team_role(id) in ('owner', 'admin'))
  with check (app_private.team_role(id) in ('owner', 'admin'));
create policy teams_delete on public.teams for delete to authenticated
  using (owner_id = auth.uid());

-- team_members: members see their team; owners and admins manage it; anyone
-- may leave.
create policy team_members_select on public.team_members for select to authenticated
  using (app_private.team_role(team_id) is not null);
create policy team_members_insert on public.team_members for insert to authenticated
  with check (app_private.team_role(team_id) in ('owner', 'admin'));
create policy team_members_update on public.team_members for update to authenticated
  using (app_private.team_role(team_id) in ('owner', 'admin'))
  with check (app_private.team_role(team_id) in ('owner', 'admin'));
create policy team_members_delete on public.team_members for delete to authenticated
  using (user_id = auth.uid() or app_private.team_role(team_id) in ('owner', 'admin'));

-- projects: members read; editors and above edit; the owner deletes. A new
-- project belongs to its creator and may only join a team the creator is in.
create policy projects_select on public.projects for select to authenticated
  using (owner_id = auth.uid() or app_private.project_level(id) >= 0);
create policy projects_insert on public.projects for insert to authenticated
  with check (owner_id = auth.uid()
              and (team_id is null or app_private.team_role(team_id) is not null));
create policy projects_update on public.projects for update to authenticated
  using (app_private.project_level(id) >= 2)
  with check (app_private.project_level(id) >= 2
              and (team_id is null or app_private.team_role(team_id) is not null));
create policy projects_delete on public.projects for delete to authenticated
  using (owner_id = auth.uid());

-- memberships: members see each other; admins manage; anyone may leave.
create policy memberships_select on public.memberships for select to authenticated
  using (user_id = auth.uid() or app_private.project_level(project_id) >= 0);
create policy memberships_insert on public.memberships for insert to authenticated
  with check (app_private.project_level(project_id) >= 3);
create policy memberships_update on public.memberships for update to authenticated
  using (app_private.project_level(project_id) >= 3)
  with check (app_private.project_level(project_id) >= 3);
create policy memberships_delete on public.memberships for delete to authenticated
  using (user_id = auth.uid() or app_private.project_level(project_id) >= 3);

-- shots: members read; "status" members update (the status only, see the
-- trigger above); editors insert and delete.
create policy shots_select on public.shots for select to authenticated
  using (app_private.project_level(project_id) >= 0);
create policy shots_insert on public.shots for insert to authenticated
  with check (app_private.project_level(project_id) >= 2);
create policy shots_update on public.shots for update to authenticated
  using (app_private.project_level(project_id) >= 1)
  with check (app_private.project_level(project_id) >= 1);
create policy shots_delete on public.shots for delete to authenticated
  using (app_private.project_level(project_id) >= 2);

-- shoot_days: members read; editors write.
create policy shoot_days_select on public.shoot_days for select to authenticated
  using (app_private.project_level(project_id) >= 0);
create policy shoot_days_insert on public.shoot_days for insert to authenticated
  with check (app_private.project_level(project_id) >= 2);
create policy shoot_days_update on public.shoot_days for update to authenticated
  using (app_private.project_level(project_id) >= 2)
  with check (app_private.project_level(project_id) >= 2);
create policy shoot_days_delete on public.shoot_days for delete to authenticated
  using (app_private.project_level(project_id) >= 2);

-- shot_comments: members read and comment in their own name; authors edit;
-- authors and admins delete.
create policy shot_comments_select on public.shot_comments for select to authenticated
  using (app_private.project_level(project_id) >= 0);
create policy shot_comments_insert on public.shot_comments for insert to authenticated
  with check (author_id = auth.uid()
              and app_private.shot_project(shot_id) = project_id
              and app_private.project_level(project_id) >= 0);
create policy shot_comments_update on public.shot_comments for update to authenticated
  using (author_id = auth.uid())
  with check (author_id = auth.uid() and app_private.shot_project(shot_id) = project_id);
create policy shot_comments_delete on public.shot_comments for delete to authenticated
  using (author_id = auth.uid() or app_private.project_level(project_id) >= 3);

-- activity_events: members read; members record their own actions.
create policy activity_events_select on public.activity_events for select to authenticated
  using (app_private.project_level(project_id) >= 0);
create policy activity_events_insert on public.activity_events for insert to authenticated
  with check (actor_id = auth.uid() and app_private.project_level(project_id) >= 0);

-- invite and share links: project admins, team owners and admins.
create policy project_invites_all on public.project_invites for all to authenticated
  using (app_private.project_level(project_id) >= 3)
  with check (app_private.project_level(project_id) >= 3);
create policy team_invites_all on public.team_invites for all to authenticated
  using (app_private.team_role(team_id) in ('owner', 'admin'))
  with check (app_private.team_role(team_id) in ('owner', 'admin'));
create policy project_shares_all on public.project_shares for all to authenticated
  using (app_private.project_level(project_id) >= 3)
  with check (app_private.project_level(project_id) >= 3);
