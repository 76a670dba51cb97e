-- Two members who each changed the call list of one day at about the same
-- time (or one of them offline) lost one of the changes: a changed call list
-- was written as sent, so the person the other member had put on the day
-- meanwhile (or the one they took off) was undone by the later write.
--
-- A call list now merges like the scene list. Its entries have no identity
-- of their own and are compared whole (name, role, call time, order,
-- account): the people this client took off leave the stored list, the
-- people it put on (or changed: a changed person is the old one taken off
-- and the new one put on) are appended in its order unless the stored list
-- already holds the same entry, and the others keep the stored order. A
-- list nobody else changed is written as sent, one this client did not
-- change keeps the stored one, as before. A person both members changed in
-- different ways is listed in both versions rather than losing one of them.

-- The stored call list with what one client changed from its base: entries
-- compared whole, each matched once (two equal entries are two people).
create or replace function app_private.merged_call_list(p_stored jsonb, p_base jsonb, p_sent jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_removed jsonb := '[]'::jsonb;
  v_added jsonb;
  v_out jsonb := '[]'::jsonb;
  v_entry jsonb;
  v_at integer;
begin
  if p_sent = p_base then
    return p_stored;
  end if;
  if p_stored = p_base then
    return p_sent;
  end if;
  -- What the client took off (in its base, not sent) and put on (sent, not
  -- in its base).
  v_added := p_sent;
  for v_entry in select e from jsonb_array_elements(p_base) with ordinality t(e, o) order by o loop
    v_at := (select o - 1 from jsonb_array_elements(v_added) with ordinality t(e, o) where e = v_entry order by o limit 1);
    if v_at is null then
      v_removed := v_removed || jsonb_build_array(v_entry);
    else
      v_added := v_added - v_at;
    end if;
  end loop;
  for v_entry in select e from jsonb_array_elements(p_stored) with ordinality t(e, o) order by o loop
    v_at := (select o - 1 from jsonb_array_elements(v_removed) with ordinality t(e, o) where e = v_entry order by o limit 1);
    if v_at is null then
      v_out := v_out || jsonb_build_array(v_entry);
    else
      v_removed := v_removed - v_at;
    end if;
  end loop;
  for v_entry in select e from jsonb_array_elements(v_added) with ordinality t(e, o) order by o loop
    if not exists (select 1 from jsonb_array_elements(v_out) s where s = v_entry) then
      v_out := v_out || jsonb_build_array(v_entry);
    end if;
  end loop;
  return v_out;
end;
$$;
revoke all on function app_private.merged_call_list(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.merged_call_list(jsonb, jsonb, jsonb) to authenticated, service_role;

-- Writes one day with its call list; a day the backend does not know yet is
-- created. An optional parameter left out clears its column (with p_base:
-- unless it was left out of p_base too, as 0719 says). updated_at is the
-- server's (the time of the write's transaction). A day never moves to
-- another project, and a deleted day is not written again.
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
  p_members jsonb default '[]',
  p_base jsonb default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shoot_days;
  v_base public.shoot_days;
  v_new public.shoot_days;
  v_members jsonb;
  v_scenes text[];
  v_stored_scenes text[];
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
  v_scenes := coalesce(p_scene_names, '{}');
  if p_base is not null and jsonb_typeof(p_base) <> 'null' then
    v_base := app_private.checked_shoot_day_base(p_base);
  end if;

  select * into v_old from public.shoot_days d where d.id = p_id for update;
  if found then
    if v_old.project_id <> p_project_id then
      raise exception 'shoot day belongs to another project' using errcode = '42501';
    end if;
    if v_old.deleted then
      raise exception 'shoot day deleted' using errcode = 'P0001';
    end if;
    v_new.day_order := p_day_order;
    v_new.the_date := p_the_date;
    v_new.call_time := p_call_time;
    v_new.on_set_time := p_on_set_time;
    v_new.location_name := p_location_name;
    v_new.location_address := p_location_address;
    v_new.latitude := p_latitude;
    v_new.longitude := p_longitude;
    v_new.weather_note := p_weather_note;
    v_new.note := p_note;
    v_new.scene_names := v_scenes;
    v_new.members := v_members;
    if p_base is not null and jsonb_typeof(p_base) <> 'null' then
      -- What this client left as it was keeps what is stored.
      if p_day_order = v_base.day_order then
        v_new.day_order := v_old.day_order;
      end if;
      if p_the_date is not distinct from v_base.the_date then
        v_new.the_date := v_old.the_date;
      end if;
      if p_call_time is not distinct from v_base.call_time then
        v_new.call_time := v_old.call_time;
      end if;
      if p_on_set_time is not distinct from v_base.on_set_time then
        v_new.on_set_time := v_old.on_set_time;
      end if;
      if p_location_name is not distinct from v_base.location_name then
        v_new.location_name := v_old.location_name;
      end if;
      if p_location_address is not distinct from v_base.location_address then
        v_new.location_address := v_old.location_address;
      end if;
      if p_latitude is not distinct from v_base.latitude and p_longitude is not distinct from v_base.longitude then
        v_new.latitude := v_old.latitude;
        v_new.longitude := v_old.longitude;
      end if;
      if p_weather_note is not distinct from v_base.weather_note then
        v_new.weather_note := v_old.weather_note;
      end if;
      if p_note is not distinct from v_base.note then
        v_new.note := v_old.note;
      end if;
      v_new.members := app_private.merged_call_list(coalesce(v_old.members, '[]'::jsonb), v_base.members, v_members);
      v_stored_scenes := coalesce(v_old.scene_names, '{}');
      if v_scenes = v_base.scene_names then
        v_new.scene_names := v_stored_scenes;
      elsif v_stored_scenes <> v_base.scene_names then
        -- Both changed the list: the stored one less what this client took
        -- out, then what it added.
        v_new.scene_names := array(
          select s from unnest(v_stored_scenes) with ordinality t(s, o)
           where not (s = any(v_base.scene_names) and not s = any(v_scenes))
           order by o);
        v_new.scene_names := v_new.scene_names || array(
          select s from unnest(v_scenes) with ordinality t(s, o)
           where not s = any(v_base.scene_names) and not s = any(v_new.scene_names)
           order by o);
      end if;
    end if;
    update public.shoot_days d set
      day_order = v_new.day_order,
      the_date = v_new.the_date,
      call_time = v_new.call_time,
      on_set_time = v_new.on_set_time,
      location_name = v_new.location_name,
      location_address = v_new.location_address,
      latitude = v_new.latitude,
      longitude = v_new.longitude,
      weather_note = v_new.weather_note,
      note = v_new.note,
      scene_names = v_new.scene_names,
      members = v_new.members
    where d.id = p_id;
  else
    insert into public.shoot_days (id, project_id, day_order, the_date, call_time, on_set_time, location_name,
                                   location_address, latitude, longitude, weather_note, note, scene_names,
                                   members)
    values (p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time, p_location_name,
            p_location_address, p_latitude, p_longitude, p_weather_note, p_note, v_scenes, v_members);
  end if;
end;
$$;
select app_private.signed_in_only(
  'public.upsert_shoot_day(uuid, uuid, integer, timestamptz, timestamptz, timestamptz, text, text, double precision, double precision, text, text, text[], jsonb, jsonb)');
