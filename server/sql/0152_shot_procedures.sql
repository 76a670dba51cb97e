-- Remote procedures of the shot sync: writing a shot, its status, deleting
-- and restoring it, and reading a project's shots.
--
-- Rights: members read; "status" members change only the status; editors
-- and above write; everybody else is refused with "permission denied: ...".

-- Writes all values of one shot; a shot the backend does not know yet is
-- created. Two bodies reach this one function:
--   the full body (19 keys): p_custom_fields may be left out, which keeps
--     the stored custom values;
--   the older 13-key body (no p_shooting_time, p_shooting_scene,
--     p_take_note, p_ref_image_paths, p_tags, p_custom_fields; absent
--     optional values left out): it is told apart by the missing image list
--     and tag list, and the values it does not carry stay as stored (the
--     image list follows its cover image).
-- A shot never moves to another project through this call.
create function public.upsert_shot(
  p_id uuid,
  p_project_id uuid,
  p_order integer,
  p_shot_number text,
  p_size text,
  p_movement text,
  p_content text,
  p_status text,
  p_focal_length text default null,
  p_shooting_time text default null,
  p_shooting_scene text default null,
  p_dialogue text default null,
  p_duration_sec double precision default null,
  p_note text default null,
  p_take_note text default null,
  p_ref_image_path text default null,
  p_ref_image_paths text[] default null,
  p_tags text[] default null,
  p_custom_fields jsonb default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shots;
  v_found boolean;
  v_legacy boolean := p_tags is null and p_ref_image_paths is null;
  v_shooting_time text := p_shooting_time;
  v_shooting_scene text := p_shooting_scene;
  v_take_note text := p_take_note;
  v_paths text[] := p_ref_image_paths;
  v_tags text[] := p_tags;
  v_custom jsonb := p_custom_fields;
  v_attempt integer := 0;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'editing shots');
  if p_id is null then
    raise exception 'invalid shot: "p_id" is required' using errcode = '22023';
  end if;
  if p_status is null or p_status not in ('pending', 'shot', 'reshoot', 'cancelled') then
    raise exception 'invalid shot status: %', coalesce(p_status, 'null') using errcode = '22023';
  end if;
  -- Values every client decodes strictly: a bad one would break their pulls.
  if p_tags is not null and array_position(p_tags, null) is not null then
    raise exception 'invalid shot: a tag cannot be null' using errcode = '22023';
  end if;
  if p_ref_image_paths is not null and array_position(p_ref_image_paths, null) is not null then
    raise exception 'invalid shot: a reference image path cannot be null' using errcode = '22023';
  end if;
  if p_custom_fields is not null
     and (jsonb_typeof(p_custom_fields) <> 'object'
          or exists (select 1 from jsonb_each(p_custom_fields) f where jsonb_typeof(f.value) <> 'string')) then
    raise exception 'invalid shot: "p_custom_fields" must map column ids to texts' using errcode = '22023';
  end if;

  loop
    v_attempt := v_attempt + 1;
    select * into v_old from public.shots s where s.id = p_id for update;
    v_found := found;
    if v_found and v_old.project_id <> p_project_id then
      raise exception 'permission denied: the shot belongs to another project' using errcode = '42501';
    end if;

    if v_legacy then
      if v_found then
        v_shooting_time := v_old.shooting_time;
        v_shooting_scene := v_old.shooting_scene;
        v_take_note := v_old.take_note;
      end if;
      if p_ref_image_path is null then
        v_paths := '{}';
      elsif v_found and v_old.ref_image_paths[1] is not distinct from p_ref_image_path then
        v_paths := v_old.ref_image_paths;
      else
        v_paths := array[p_ref_image_path];
      end if;
    end if;
    if v_tags is null then
      v_tags := case when v_found then coalesce(v_old.tags, '{}') else '{}' end;
    end if;
    if v_paths is null then
      v_paths := case when v_found then coalesce(v_old.ref_image_paths, '{}') else '{}' end;
    end if;
    if p_custom_fields is null and v_found then
      v_custom := v_old.custom_fields;
    end if;

    if v_found then
      update public.shots s
         set "order" = coalesce(p_order, 0),
             shot_number = coalesce(p_shot_number, ''),
             size = p_size,
             movement = p_movement,
             focal_length = p_focal_length,
             shooting_time = v_shooting_time,
             shooting_scene = v_shooting_scene,
             content = p_content,
             dialogue = p_dialogue,
             duration_sec = p_duration_sec,
             note = p_note,
             take_note = v_take_note,
             tags = v_tags,
             ref_image_path = p_ref_image_path,
             ref_image_paths = v_paths,
             status = p_status,
             status_updated_by = case when s.status is distinct from p_status then auth.uid()
                                      else s.status_updated_by end,
             custom_fields = v_custom
       where s.id = p_id
         and (s."order", s.shot_number, s.size, s.movement, s.focal_length, s.shooting_time, s.shooting_scene,
              s.content, s.dialogue, s.duration_sec, s.note, s.take_note, s.tags, s.ref_image_path,
              s.ref_image_paths, s.status, s.custom_fields)
             is distinct from
             (coalesce(p_order, 0), coalesce(p_shot_number, ''), p_size, p_movement, p_focal_length,
              v_shooting_time, v_shooting_scene, p_content, p_dialogue, p_duration_sec, p_note, v_take_note,
              v_tags, p_ref_image_path, v_paths, p_status, v_custom);
      return;
    end if;

    begin
      insert into public.shots (id, project_id, "order", shot_number, size, movement, focal_length,
                                shooting_time, shooting_scene, content, dialogue, duration_sec, note,
                                take_note, tags, ref_image_path, ref_image_paths, status, status_updated_by,
                                custom_fields)
      values (p_id, p_project_id, coalesce(p_order, 0), coalesce(p_shot_number, ''), p_size, p_movement,
              p_focal_length, v_shooting_time, v_shooting_scene, p_content, p_dialogue, p_duration_sec,
              p_note, v_take_note, v_tags, p_ref_image_path, v_paths, p_status,
              case when p_status <> 'pending' then auth.uid() end, v_custom);
      return;
    exception when unique_violation then
      -- Created by a concurrent call meanwhile: write over it as an update.
      if v_attempt >= 2 then
        raise;
      end if;
      v_tags := p_tags;
      v_paths := p_ref_image_paths;
      v_custom := p_custom_fields;
    end;
  end loop;
end;
$$;

-- Sets the status of one shot; "status" members and above.
create function public.set_shot_status(shot_id uuid, new_status text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  perform app_private.require_signed_in();
  if new_status is null or new_status not in ('pending', 'shot', 'reshoot', 'cancelled') then
    raise exception 'invalid shot status: %', coalesce(new_status, 'null') using errcode = '22023';
  end if;
  select s.project_id into v_project from public.shots s where s.id = set_shot_status.shot_id;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'shot not found' using errcode = 'P0001';
  end if;
  perform app_private.require_shot_rights(v_project, 1, 'changing the status of a shot');
  update public.shots s
     set status = new_status, status_updated_by = auth.uid()
   where s.id = set_shot_status.shot_id and s.status is distinct from new_status;
end;
$$;

-- Deletes one shot; editors and above. An id that the backend does not hold,
-- or that the caller cannot see, is already gone for the caller: success.
-- The deletion is recorded in the activity feed with the whole row, from
-- which restore_shot brings it back.
create function public.delete_shot(p_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
begin
  perform app_private.require_signed_in();
  select s.project_id into v_project from public.shots s where s.id = p_id;
  if not found or app_private.project_level(v_project) < 0 then
    return;
  end if;
  perform app_private.require_shot_rights(v_project, 2, 'deleting shots');
  delete from public.shots s where s.id = p_id;
end;
$$;

-- Brings back the shot whose deletion the activity event p_event_id
-- recorded, with its id and its values at deletion; editors and above.
-- Restoring a shot that is back already changes nothing.
create function public.restore_shot(p_event_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_event public.activity_events;
  v_row jsonb;
  v_id uuid;
  v_project uuid;
begin
  perform app_private.require_signed_in();
  select * into v_event from public.activity_events e where e.id = p_event_id;
  if not found or app_private.project_level(v_event.project_id) < 0 then
    raise exception 'activity event not found' using errcode = 'P0001';
  end if;
  if v_event.kind <> 'shot.deleted' or jsonb_typeof(v_event.metadata -> 'shot') is distinct from 'object' then
    raise exception 'this activity event did not delete a shot' using errcode = '22023';
  end if;
  perform app_private.require_shot_rights(v_event.project_id, 2, 'restoring shots');

  v_row := v_event.metadata -> 'shot';
  v_id := (v_row ->> 'id')::uuid;
  select s.project_id into v_project from public.shots s where s.id = v_id;
  if found then
    if v_project = v_event.project_id then
      return;
    end if;
    raise exception 'permission denied: the shot id is in use in another project' using errcode = '42501';
  end if;

  v_row := v_row || jsonb_build_object('project_id', v_event.project_id, 'updated_at', now());
  if not exists (select 1 from auth.users u where u.id::text = v_row ->> 'status_updated_by') then
    v_row := v_row || jsonb_build_object('status_updated_by', null);
  end if;
  perform set_config('korvana.restored_from_event', p_event_id::text, true);
  insert into public.shots select * from jsonb_populate_record(null::public.shots, v_row);
  perform set_config('korvana.restored_from_event', '', true);
end;
$$;

-- The shots of one project, for paged reads (order, limit/offset and Range
-- apply to the result). Row rules decide: a caller who is no member gets no
-- rows. Plain SQL without settings, so that the planner inlines it and a
-- page reads only its rows through the (project_id, order, id) index.
create function public.project_shots(p_project_id uuid)
returns setof public.shots
language sql stable as $$
  select s.* from public.shots s where s.project_id = p_project_id
$$;

revoke execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb),
  public.set_shot_status(uuid, text),
  public.delete_shot(uuid),
  public.restore_shot(uuid),
  public.project_shots(uuid)
  from public, anon;
grant execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb),
  public.set_shot_status(uuid, text),
  public.delete_shot(uuid),
  public.restore_shot(uuid),
  public.project_shots(uuid)
  to authenticated, service_role;
