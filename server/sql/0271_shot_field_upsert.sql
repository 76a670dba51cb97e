-- upsert_shot learns which fields the caller changed: the optional
-- parameter p_fields names them, and of a shot the backend holds already
-- only those are written; every other field keeps what is stored, so that
-- an edit of one field never reverts another field that someone else
-- changed meanwhile (nor a status set through set_shot_status). For the
-- same field the later write wins.
--
-- p_fields: backend field names among "order", "shot_number", "size",
-- "movement", "focal_length", "shooting_time", "shooting_scene", "content",
-- "dialogue", "duration_sec", "note", "take_note", "tags", "ref_image_paths"
-- (with the cover path), "status" and "custom_fields" (the whole map), and
-- "custom:<column id>" for one custom value (taken from p_custom_fields;
-- absent or blank there removes it). Anything else is refused. An empty
-- list writes nothing to a stored shot.
--
-- A shot the backend does not hold is created from all values sent, with
-- or without p_fields (an edit made without knowing of a deletion brings
-- the shot back). Without p_fields the call writes the whole row as before
-- (0152), older 13-key bodies included.

drop function public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text,
                                 double precision, text, text, text, text[], text[], jsonb);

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
  p_custom_fields jsonb default null,
  p_fields text[] default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shots;
  v_found boolean;
  v_legacy boolean := p_fields is null and p_tags is null and p_ref_image_paths is null;
  v_shooting_time text := p_shooting_time;
  v_shooting_scene text := p_shooting_scene;
  v_take_note text := p_take_note;
  v_paths text[] := p_ref_image_paths;
  v_tags text[] := p_tags;
  v_custom jsonb := p_custom_fields;
  v_attempt integer := 0;
  v_field text;
  v_key text;
  v_new public.shots;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'editing shots');
  if p_id is null then
    raise exception 'invalid shot: "p_id" is required' using errcode = '22023';
  end if;
  if p_status is null or p_status not in ('pending', 'shot', 'reshoot', 'cancelled') then
    raise exception 'invalid shot status: %', coalesce(p_status, 'null') using errcode = '22023';
  end if;
  -- Values every client decodes strictly: a bad one would break their pulls.
  perform app_private.check_shot_values(p_custom_fields, p_tags, p_ref_image_paths, p_duration_sec, 'p_custom_fields');
  if p_fields is not null then
    foreach v_field in array p_fields loop
      if v_field is null
         or (v_field not in ('order', 'shot_number', 'size', 'movement', 'focal_length', 'shooting_time',
                             'shooting_scene', 'content', 'dialogue', 'duration_sec', 'note', 'take_note', 'tags',
                             'ref_image_paths', 'status', 'custom_fields')
             and (v_field not like 'custom:%' or length(v_field) <= 7)) then
        raise exception 'invalid shot field: %', coalesce(v_field, 'null') using errcode = '22023';
      end if;
    end loop;
  end if;

  loop
    v_attempt := v_attempt + 1;
    select * into v_old from public.shots s where s.id = p_id for update;
    v_found := found;
    if v_found and v_old.project_id <> p_project_id then
      raise exception 'permission denied: the shot belongs to another project' using errcode = '42501';
    end if;

    if v_found and p_fields is not null then
      -- Only the fields the caller changed.
      v_new := v_old;
      if 'order' = any (p_fields) then v_new."order" := coalesce(p_order, 0); end if;
      if 'shot_number' = any (p_fields) then v_new.shot_number := coalesce(p_shot_number, ''); end if;
      if 'size' = any (p_fields) then v_new.size := p_size; end if;
      if 'movement' = any (p_fields) then v_new.movement := p_movement; end if;
      if 'focal_length' = any (p_fields) then v_new.focal_length := p_focal_length; end if;
      if 'shooting_time' = any (p_fields) then v_new.shooting_time := p_shooting_time; end if;
      if 'shooting_scene' = any (p_fields) then v_new.shooting_scene := p_shooting_scene; end if;
      if 'content' = any (p_fields) then v_new.content := p_content; end if;
      if 'dialogue' = any (p_fields) then v_new.dialogue := p_dialogue; end if;
      if 'duration_sec' = any (p_fields) then v_new.duration_sec := p_duration_sec; end if;
      if 'note' = any (p_fields) then v_new.note := p_note; end if;
      if 'take_note' = any (p_fields) then v_new.take_note := p_take_note; end if;
      if 'tags' = any (p_fields) then v_new.tags := coalesce(p_tags, '{}'); end if;
      if 'ref_image_paths' = any (p_fields) then
        v_new.ref_image_paths := coalesce(p_ref_image_paths, '{}');
        v_new.ref_image_path := coalesce(p_ref_image_path, p_ref_image_paths[1]);
      end if;
      if 'status' = any (p_fields) and v_old.status is distinct from p_status then
        v_new.status := p_status;
        v_new.status_updated_by := auth.uid();
      end if;
      if 'custom_fields' = any (p_fields) then
        v_new.custom_fields := p_custom_fields;
      end if;
      foreach v_field in array p_fields loop
        if v_field like 'custom:%' then
          v_key := substr(v_field, 8);
          if p_custom_fields is not null and p_custom_fields ? v_key
             and app_private.trim_white(p_custom_fields ->> v_key) <> '' then
            v_new.custom_fields := coalesce(v_new.custom_fields, '{}'::jsonb)
                                   || jsonb_build_object(v_key, p_custom_fields -> v_key);
          elsif v_new.custom_fields is not null then
            v_new.custom_fields := v_new.custom_fields - v_key;
          end if;
        end if;
      end loop;
      if v_new is distinct from v_old then
        update public.shots s
           set "order" = v_new."order",
               shot_number = v_new.shot_number,
               size = v_new.size,
               movement = v_new.movement,
               focal_length = v_new.focal_length,
               shooting_time = v_new.shooting_time,
               shooting_scene = v_new.shooting_scene,
               content = v_new.content,
               dialogue = v_new.dialogue,
               duration_sec = v_new.duration_sec,
               note = v_new.note,
               take_note = v_new.take_note,
               tags = v_new.tags,
               ref_image_path = v_new.ref_image_path,
               ref_image_paths = v_new.ref_image_paths,
               status = v_new.status,
               status_updated_by = v_new.status_updated_by,
               custom_fields = v_new.custom_fields
         where s.id = p_id;
      end if;
      return;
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

revoke execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb, text[])
  from public, anon;
grant execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb, text[])
  to authenticated, service_role;
