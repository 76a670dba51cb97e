-- A deleted project stays deleted. Its id is remembered when the project
-- goes (whichever way it is deleted), and neither upsert_project nor a
-- direct insert brings a project of that id back: an editor's device that
-- still holds a change of it is refused ("project deleted") and drops the
-- project, instead of creating it again with the editor as its owner.

create table app_private.deleted_projects (
  id         uuid primary key,
  deleted_by uuid,
  deleted_at timestamptz not null default now()
);

create function app_private.remember_deleted_project() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into app_private.deleted_projects (id, deleted_by) values (old.id, auth.uid())
  on conflict (id) do nothing;
  return null;
end;
$$;
create trigger projects_remember_deleted after delete on public.projects
  for each row execute function app_private.remember_deleted_project();

-- Refuses a project id that was deleted.
create function app_private.refuse_deleted_project(p_id uuid) returns void
language plpgsql stable security definer set search_path = '' as $$
begin
  if exists (select 1 from app_private.deleted_projects d where d.id = p_id) then
    raise exception 'project deleted' using errcode = 'P0001',
      detail = 'The project was deleted by its owner; it cannot be written again.';
  end if;
end;
$$;

create function app_private.projects_refuse_deleted() returns trigger
language plpgsql as $$
begin
  if current_user <> 'service_role' then
    perform app_private.refuse_deleted_project(new.id);
  end if;
  return new;
end;
$$;
create trigger projects_refuse_deleted before insert on public.projects
  for each row execute function app_private.projects_refuse_deleted();

revoke execute on function app_private.remember_deleted_project(), app_private.projects_refuse_deleted()
  from public;
revoke execute on function app_private.refuse_deleted_project(uuid) from public;
grant execute on function app_private.refuse_deleted_project(uuid) to anon, authenticated, service_role;

-- upsert_project as before (0100), refusing a deleted project's id first.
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
  perform app_private.refuse_deleted_project(p_id);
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
