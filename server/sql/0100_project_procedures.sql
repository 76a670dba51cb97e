-- Remote procedures of the project side: the caller's projects, the project
-- push, deletion, leaving, the public share link and the caller's
-- permission. Plus the small helpers every later procedure of this group
-- (memberships, invites, teams, notifications) shares.
--
-- Every procedure decides from auth.uid() what the caller may do; the
-- desktop client's own checks are only a convenience. Refusals raise with
-- short fixed phrases that the client searches for:
--   "project not found"        the project is gone or the caller cannot see it
--   "insufficient permission"  the caller sees it but lacks the right (42501)
-- and never with the words "does not exist", which the client reads as a
-- missing procedure.
--
-- Procedures are SECURITY DEFINER with an empty search path, owned by the
-- migration role: they check the caller themselves and then write past the
-- row rules. They are callable by signed-in users only (anon has no
-- execute right).

-- The caller's id; refuses callers without a user (anon, service key).
create or replace function app_private.require_uid() returns uuid
language plpgsql stable as $$
declare
  v_uid uuid := auth.uid();
begin
  if v_uid is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  return v_uid;
end;
$$;

-- An unguessable token for links (128 random bits as 32 hex digits).
create or replace function app_private.new_link_token() returns text
language sql volatile as $$
  select encode(extensions.gen_random_bytes(16), 'hex')
$$;

-- The stored form of a crew role label: blank or absent is "other".
create or replace function app_private.role_label(p text) returns text
language sql immutable as $$
  select coalesce(nullif(btrim(p, E' \t\r\n'), ''), 'other')
$$;

-- Permission text of a level: 4 (owner) and 3 are "admin"; -1 is null.
create or replace function app_private.permission_text(p_level integer) returns text
language sql immutable as $$
  select case when p_level >= 3 then 'admin' when p_level = 2 then 'editor'
              when p_level = 1 then 'status' when p_level = 0 then 'viewer' end
$$;

-- Refuses a permission text other than the four known ones.
create or replace function app_private.check_permission_text(p text) returns text
language plpgsql immutable as $$
begin
  if p is null or app_private.permission_rank(p) is null then
    raise exception 'invalid permission: %', coalesce(p, 'null')
      using errcode = '22023', hint = 'Use viewer, status, editor or admin.';
  end if;
  return p;
end;
$$;

-- Name used for a new member row: the profile's display name, else the part
-- of its e-mail before "@".
create or replace function app_private.profile_name(p_user_id uuid) returns text
language sql stable security definer set search_path = '' as $$
  select coalesce(nullif(btrim(pr.display_name), ''), nullif(split_part(coalesce(pr.email, ''), '@', 1), ''))
    from public.profiles pr where pr.id = p_user_id
$$;

-- Makes a procedure callable by signed-in users (and the service key) only.
create or replace function app_private.signed_in_only(p_fn regprocedure) returns void
language plpgsql as $$
begin
  execute format('revoke all on function %s from public, anon', p_fn);
  execute format('grant execute on function %s to authenticated, service_role', p_fn);
end;
$$;
revoke all on function app_private.signed_in_only(regprocedure) from public, anon, authenticated;

grant execute on function app_private.require_uid(), app_private.new_link_token(), app_private.role_label(text),
  app_private.permission_text(integer), app_private.check_permission_text(text), app_private.profile_name(uuid)
  to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- my_projects(): every project the caller can see (owned, shared with them,
-- or in one of their teams as that team's rules allow), newest change first.
create or replace function public.my_projects()
returns table (id uuid, owner_id uuid, name text, type text, orientation text, client text,
               shooting_date timestamptz, updated_at timestamptz, team_id uuid, visibility text,
               created_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select p.id, p.owner_id, p.name, p.type, p.orientation, p.client, p.shooting_date, p.updated_at,
         p.team_id, p.visibility, p.created_at
    from public.projects p
   where p.owner_id = auth.uid() or p.id in (select app_private.visible_projects())
   order by p.updated_at desc, p.id
$$;
select app_private.signed_in_only('public.my_projects()');

-- ---------------------------------------------------------------------------
-- upsert_project: creates the project for the caller (who becomes its owner)
-- or, for an existing one, writes its own fields when the caller may edit it
-- (editor and above). Team, visibility, owner and custom columns are not
-- touched here. Answers the project id.
create or replace function public.upsert_project(
  p_id uuid, p_name text, p_type text, p_orientation text,
  p_client text default '', p_shooting_date timestamptz default null)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
begin
  if p_id is null then
    raise exception 'project id is required' using errcode = '22023';
  end if;
  if p_name is null then
    raise exception 'project name is required' using errcode = '22023';
  end if;
  if p_type is null or p_type not in ('ad', 'shortVideo', 'mv', 'documentary', 'film') then
    raise exception 'invalid project type: %', coalesce(p_type, 'null') using errcode = '22023';
  end if;
  if nullif(btrim(coalesce(p_orientation, '')), '') is null then
    raise exception 'project orientation is required' using errcode = '22023';
  end if;

  insert into public.projects (id, owner_id, name, type, orientation, client, shooting_date)
  values (p_id, v_uid, p_name, p_type, p_orientation, p_client, p_shooting_date)
  on conflict (id) do nothing;
  if found then
    return p_id;
  end if;

  if app_private.project_level(p_id) < 2 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the owner and members who may edit change a project.';
  end if;
  update public.projects
     set name = p_name, type = p_type, orientation = p_orientation, client = p_client,
         shooting_date = p_shooting_date
   where id = p_id;
  return p_id;
end;
$$;
select app_private.signed_in_only('public.upsert_project(uuid, text, text, text, text, timestamptz)');

-- ---------------------------------------------------------------------------
-- delete_project: the owner deletes the whole project (shots, members,
-- days, comments and links go with it). A project that is already gone is
-- not an error, so that a retried deletion succeeds.
create or replace function public.delete_project(p_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select p.owner_id into v_owner from public.projects p where p.id = p_id for update;
  if not found then
    return;
  end if;
  if v_owner is distinct from v_uid then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner deletes the whole project.';
  end if;
  delete from public.projects where id = p_id;
end;
$$;
select app_private.signed_in_only('public.delete_project(uuid)');

-- ---------------------------------------------------------------------------
-- leave_project: removes the caller's own membership. The owner cannot
-- leave. Leaving a project the caller no longer sees is not an error; a
-- project the caller sees only through a team cannot be left here.
create or replace function public.leave_project(p_project_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_owner uuid;
begin
  select p.owner_id into v_owner from public.projects p where p.id = p_project_id;
  if not found then
    return;
  end if;
  if v_owner = v_uid then
    raise exception 'the project owner cannot leave the project' using errcode = 'P0001',
      hint = 'Delete the project instead.';
  end if;
  delete from public.memberships m where m.project_id = p_project_id and m.user_id = v_uid;
  if found or app_private.project_level(p_project_id) < 0 then
    return;
  end if;
  raise exception 'not a project member' using errcode = 'P0001',
    detail = 'The project is visible through its team; leave the team instead.';
end;
$$;
select app_private.signed_in_only('public.leave_project(uuid)');

-- ---------------------------------------------------------------------------
-- The public read-only link of a project. Managed by its owner and project
-- admins (team owners and admins count as project admins).
create or replace function app_private.require_project_manager(p_project_id uuid) returns integer
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer;
begin
  perform app_private.require_uid();
  v_level := app_private.project_level(p_project_id);
  if v_level < 0 then
    raise exception 'project not found' using errcode = 'P0001';
  end if;
  if v_level < 3 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner and project admins manage this.';
  end if;
  return v_level;
end;
$$;
grant execute on function app_private.require_project_manager(uuid) to anon, authenticated, service_role;

create or replace function public.get_project_share(p_project_id uuid)
returns table (token text, enabled boolean)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform app_private.require_project_manager(p_project_id);
  return query select s.token, s.enabled from public.project_shares s where s.project_id = p_project_id;
end;
$$;
select app_private.signed_in_only('public.get_project_share(uuid)');

-- Switches the link on or off; the token stays the same across switches.
create or replace function public.set_project_share(p_project_id uuid, p_enabled boolean)
returns table (token text, enabled boolean)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
begin
  perform app_private.require_project_manager(p_project_id);
  if p_enabled is null then
    raise exception 'p_enabled is required' using errcode = '22023';
  end if;
  insert into public.project_shares as s (project_id, token, enabled, created_by)
  values (p_project_id, app_private.new_link_token(), p_enabled, auth.uid())
  on conflict (project_id) do update set enabled = excluded.enabled;
  return query select s.token, s.enabled from public.project_shares s where s.project_id = p_project_id;
end;
$$;
select app_private.signed_in_only('public.set_project_share(uuid, boolean)');

-- ---------------------------------------------------------------------------
-- project_permission(pid): the caller's permission text in a project:
-- "admin" for its owner and admins (team owners and admins included), the
-- membership's permission, or the team's default permission for a team
-- member of a project visible to the team; null when the caller has no
-- access (also for an unknown project).
create or replace function public.project_permission(pid uuid)
returns text
language sql stable security definer set search_path = '' as $$
  select app_private.permission_text(app_private.project_level(pid))
$$;
select app_private.signed_in_only('public.project_permission(uuid)');
