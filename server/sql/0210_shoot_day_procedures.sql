-- Remote procedures of the call sheet: reading a project's shoot days,
-- writing one day with its call list, and deleting a day.
--
-- Rights: every member of a project (and of its team, as the team's rules
-- allow) reads its days; editors and above write and delete them. A project
-- the caller cannot reach is "project not found". Anonymous callers are
-- refused. The client treats a message containing "does not exist" as a
-- procedure the backend lacks, so no refusal here says that.

-- Shoot days of one project, soft-deleted ones included (the client drops
-- them), in strip order.
create or replace function public.project_shoot_days(p_project_id uuid)
returns setof public.shoot_days
language plpgsql stable security definer set search_path = '' as $$
begin
  perform app_private.require_uid();
  if p_project_id is null or app_private.project_level(p_project_id) < 0 then
    raise exception 'project not found' using errcode = 'P0001';
  end if;
  return query
  select d.* from public.shoot_days d
   where d.project_id = p_project_id
   order by d.day_order, d.id;
end;
$$;
select app_private.signed_in_only('public.project_shoot_days(uuid)');

-- The caller may write the project's days (editor and above), or a refusal.
create or replace function app_private.require_shoot_day_editor(p_project_id uuid) returns integer
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer;
begin
  perform app_private.require_uid();
  v_level := coalesce(app_private.project_level(p_project_id), -1);
  if p_project_id is null or v_level < 0 then
    raise exception 'project not found' using errcode = 'P0001';
  end if;
  if v_level < 2 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Editing shoot days needs the editor permission.';
  end if;
  return v_level;
end;
$$;
revoke all on function app_private.require_shoot_day_editor(uuid) from public;
grant execute on function app_private.require_shoot_day_editor(uuid) to authenticated, service_role;

-- One person of a call list has the shape described below (checked step by
-- step: a value of the wrong type is never cast).
create or replace function app_private.is_call_list_entry(p_member jsonb) returns boolean
language plpgsql immutable set search_path = '' as $$
declare
  v_order numeric;
begin
  if jsonb_typeof(p_member) is distinct from 'object'
     or jsonb_typeof(p_member -> 'name') is distinct from 'string'
     or jsonb_typeof(p_member -> 'role') is distinct from 'string'
     or jsonb_typeof(p_member -> 'sort_order') is distinct from 'number'
     or coalesce(jsonb_typeof(p_member -> 'call_time'), 'null') not in ('string', 'null')
     or coalesce(jsonb_typeof(p_member -> 'user_id'), 'null') not in ('string', 'null') then
    return false;
  end if;
  v_order := (p_member ->> 'sort_order')::numeric;
  return v_order = trunc(v_order) and abs(v_order) <= 2147483647;
end;
$$;
revoke all on function app_private.is_call_list_entry(jsonb) from public;
grant execute on function app_private.is_call_list_entry(jsonb) to authenticated, service_role;

-- A call list as every client reads it back: an array of objects with a
-- text "name" and "role", a whole-number "sort_order", and optionally a
-- time stamp "call_time" (stored as UTC text with milliseconds and "Z") and
-- a text "user_id". Other keys are dropped. Anything else: "invalid members".
create or replace function app_private.checked_call_list(p_members jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_out jsonb := '[]'::jsonb;
  v_member jsonb;
  v_entry jsonb;
  v_time timestamptz;
begin
  if p_members is null then
    return v_out;
  end if;
  if jsonb_typeof(p_members) <> 'array' then
    raise exception 'invalid members' using errcode = '22023', detail = 'The call list must be an array.';
  end if;
  for v_member in select e from jsonb_array_elements(p_members) e loop
    if not app_private.is_call_list_entry(v_member) then
      raise exception 'invalid members' using errcode = '22023',
        detail = 'Each person needs a text "name" and "role", a whole-number "sort_order", and optionally a time "call_time" and a text "user_id".';
    end if;
    v_entry := jsonb_build_object('name', v_member -> 'name', 'role', v_member -> 'role',
                                  'sort_order', ((v_member ->> 'sort_order')::numeric)::integer);
    if jsonb_typeof(v_member -> 'call_time') = 'string' then
      begin
        v_time := (v_member ->> 'call_time')::timestamptz;
      exception when others then
        raise exception 'invalid members' using errcode = '22023', detail = 'A "call_time" is not a time stamp.';
      end;
      v_entry := v_entry || jsonb_build_object('call_time',
        to_char(v_time at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
    end if;
    if jsonb_typeof(v_member -> 'user_id') = 'string' then
      v_entry := v_entry || jsonb_build_object('user_id', v_member -> 'user_id');
    end if;
    v_out := v_out || jsonb_build_array(v_entry);
  end loop;
  return v_out;
end;
$$;
revoke all on function app_private.checked_call_list(jsonb) from public;
grant execute on function app_private.checked_call_list(jsonb) to authenticated, service_role;

-- Writes every value of one day; a day the backend does not know yet is
-- created. An optional parameter left out clears its column. updated_at is
-- the server's (the time of the write's transaction). A day never moves to another project, and a deleted
-- day is not written again.
create or replace function public.upsert_shoot_day(
  p_id uuid,
  p_project_id uuid,
  p_day_order integer,
  p_the_date timestamptz default null,
  p_call_time timestamptz default null,
  p_on_set_time timestamptz default null,
  p_location_name text default null,
  p_location_address text default null,
  p_latitude double precision default null,
  p_longitude double precision default null,
  p_weather_note text default null,
  p_note text default null,
  p_scene_names text[] default '{}',
  p_members jsonb default '[]')
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shoot_days;
  v_members jsonb;
begin
  perform app_private.require_shoot_day_editor(p_project_id);
  if p_id is null then
    raise exception 'invalid shoot day' using errcode = '22023', detail = '"p_id" is required.';
  end if;
  if p_day_order is null then
    raise exception 'invalid shoot day' using errcode = '22023', detail = '"p_day_order" is required.';
  end if;
  -- Values every client decodes strictly: a bad one would break their pulls.
  if p_scene_names is not null and array_position(p_scene_names, null) is not null then
    raise exception 'invalid scene names' using errcode = '22023', detail = 'A scene name cannot be null.';
  end if;
  if (p_latitude is not null and (p_latitude = 'NaN'::float8 or abs(p_latitude) = 'Infinity'::float8))
     or (p_longitude is not null and (p_longitude = 'NaN'::float8 or abs(p_longitude) = 'Infinity'::float8)) then
    raise exception 'invalid shoot day' using errcode = '22023', detail = 'Coordinates must be finite numbers.';
  end if;
  v_members := app_private.checked_call_list(p_members);

  select * into v_old from public.shoot_days d where d.id = p_id for update;
  if found then
    if v_old.project_id <> p_project_id then
      raise exception 'shoot day belongs to another project' using errcode = '42501';
    end if;
    if v_old.deleted then
      raise exception 'shoot day deleted' using errcode = 'P0001';
    end if;
    update public.shoot_days d set
      day_order = p_day_order,
      the_date = p_the_date,
      call_time = p_call_time,
      on_set_time = p_on_set_time,
      location_name = p_location_name,
      location_address = p_location_address,
      latitude = p_latitude,
      longitude = p_longitude,
      weather_note = p_weather_note,
      note = p_note,
      scene_names = coalesce(p_scene_names, '{}'),
      members = v_members
    where d.id = p_id;
  else
    insert into public.shoot_days (id, project_id, day_order, the_date, call_time, on_set_time, location_name,
                                   location_address, latitude, longitude, weather_note, note, scene_names,
                                   members)
    values (p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time, p_location_name,
            p_location_address, p_latitude, p_longitude, p_weather_note, p_note, coalesce(p_scene_names, '{}'),
            v_members);
  end if;
end;
$$;
select app_private.signed_in_only(
  'public.upsert_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz, text, text, double precision, double precision, text, text, text[], jsonb)');

-- Deletes one day: a soft delete, so the realtime feed sends an update that
-- carries its project_id. An id the backend never had succeeds; the day of
-- a project the caller may not edit is refused.
create or replace function public.delete_shoot_day(p_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  perform app_private.require_uid();
  if p_id is null then
    raise exception 'invalid shoot day' using errcode = '22023', detail = '"p_id" is required.';
  end if;
  select d.project_id into v_project from public.shoot_days d where d.id = p_id for update;
  if not found then
    return;
  end if;
  perform app_private.require_shoot_day_editor(v_project);
  update public.shoot_days d set deleted = true
   where d.id = p_id and not d.deleted;
end;
$$;
select app_private.signed_in_only('public.delete_shoot_day(uuid)');
