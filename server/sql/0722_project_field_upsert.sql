-- upsert_project wrote every field of an existing project from the caller's
-- copy: a member who changed the client on a device that had not yet
-- received another member's new name (offline, or with its own change
-- still waiting to go up) put the old name back.
--
-- upsert_project takes p_fields (default null): the names of the fields the
-- caller changed, among "name", "type", "orientation", "client" and
-- "shooting_date". Of a project the backend holds already only those are
-- written; the others keep the backend's values. An empty list writes
-- nothing (the call still checks the caller's right to edit). A project the
-- backend does not hold yet is created from all values, as before. Without
-- p_fields the call writes the whole row as before.

drop function public.upsert_project(uuid, text, text, text, text, timestamptz);

create function public.upsert_project(
  p_id uuid, p_name text, p_type text, p_orientation text,
  p_client text default '', p_shooting_date timestamptz default null,
  p_fields text[] default null)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_field text;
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
  if p_fields is not null then
    foreach v_field in array p_fields loop
      if v_field is null or v_field not in ('name', 'type', 'orientation', 'client', 'shooting_date') then
        raise exception 'unknown project field: %', coalesce(v_field, 'null') using errcode = '22023';
      end if;
    end loop;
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
  if p_fields is null then
    update public.projects
       set name = p_name, type = p_type, orientation = p_orientation, client = p_client,
           shooting_date = p_shooting_date
     where id = p_id;
  elsif cardinality(p_fields) > 0 then
    update public.projects p
       set name = case when 'name' = any (p_fields) then p_name else p.name end,
           type = case when 'type' = any (p_fields) then p_type else p.type end,
           orientation = case when 'orientation' = any (p_fields) then p_orientation else p.orientation end,
           client = case when 'client' = any (p_fields) then p_client else p.client end,
           shooting_date = case when 'shooting_date' = any (p_fields) then p_shooting_date else p.shooting_date end
     where p.id = p_id;
  end if;
  return p_id;
end;
$$;
select app_private.signed_in_only('public.upsert_project(uuid, text, text, text, text, timestamptz, text[])');
