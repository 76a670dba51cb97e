-- Field pushes that carry what they were changed from. A device edits a
-- field it last received with some value (its sync base); when it pushes,
-- it names that value per field in p_bases. Where the backend's value no
-- longer equals the base, someone else changed the field meanwhile: if that
-- change is newer than the device's edit, the backend keeps its own value
-- and answers that the field conflicted, so that the device can take the
-- backend's value and tell its user. An edit made after the backend's last
-- write of the shot wins as before (the later edit wins), and so does a
-- field the backend already holds as sent.
--
-- The call is an overload of upsert_shot with two more parameters that
-- have no default (p_fields and p_bases), so that bodies without p_bases
-- still reach the procedure of 0271 alone:
--
--   p_bases        a JSON object: backend field name (as in p_fields,
--                  "custom:<column id>" for one custom value) -> the value
--                  the device last received (texts as text, null for none,
--                  "order" and "duration_sec" as numbers, "tags" and
--                  "ref_image_paths" as arrays, "custom_fields" as the whole
--                  map). A field of p_fields without a key here is written
--                  unchecked. Null: nothing is checked.
--   p_edit_age_ms  how long before the call (device clock) the oldest of
--                  the device's unsent edits of the fields in p_bases was
--                  made (one age for the call: a field edited later counts
--                  as that old too, so it may be told as a conflict, never
--                  overwrite silently); a backend write of the shot before
--                  that moment is older than the edits and loses to them.
--                  Null: every change since the base conflicts.
--
-- Texts compare with an absent value equal to the empty text; shooting time,
-- shooting scene and custom values compare without white space at their
-- ends (as clients store them).
--
-- Answer: {"conflicts": [<field>, ...]} and, when a field conflicted, "row":
-- the shot's row as the backend holds it after the call. The fields that did
-- not conflict are written through upsert_shot (its rules, permission checks
-- and refusals); a shot the backend does not hold is created from all values.

-- The synced values of a shot's row, as clients compare them.
create function app_private.shot_synced_values(s public.shots) returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_build_object(
    'order', s."order", 'shot_number', s.shot_number, 'size', s.size, 'movement', s.movement,
    'focal_length', s.focal_length, 'shooting_time', s.shooting_time, 'shooting_scene', s.shooting_scene,
    'content', s.content, 'dialogue', s.dialogue, 'duration_sec', s.duration_sec, 'note', s.note,
    'take_note', s.take_note, 'tags', coalesce(s.tags, '{}'),
    'ref_image_paths', case when coalesce(cardinality(s.ref_image_paths), 0) > 0 then s.ref_image_paths
                            when s.ref_image_path is not null then array[s.ref_image_path]
                            else '{}'::text[] end,
    'status', s.status, 'custom_fields', coalesce(s.custom_fields, '{}'::jsonb))
$$;

-- One field of a value set ("custom:<id>" reads the custom map).
create function app_private.shot_field_of(p_values jsonb, p_field text) returns jsonb
language sql immutable set search_path = '' as $$
  select case when p_field like 'custom:%' then p_values -> 'custom_fields' -> substr(p_field, 8)
              else p_values -> p_field end
$$;

-- A field's value in the form it is compared in.
create function app_private.shot_field_norm(p_field text, p_value jsonb) returns jsonb
language sql immutable set search_path = '' as $$
  select case
    when p_field = 'order' then
      to_jsonb(case when jsonb_typeof(p_value) = 'number' then (p_value #>> '{}')::numeric else 0 end)
    when p_field = 'duration_sec' then
      case when jsonb_typeof(p_value) = 'number' then to_jsonb((p_value #>> '{}')::numeric) else 'null'::jsonb end
    when p_field in ('tags', 'ref_image_paths') then
      case when jsonb_typeof(p_value) = 'array' then p_value else '[]'::jsonb end
    when p_field = 'custom_fields' then
      case when jsonb_typeof(p_value) = 'object' then p_value else '{}'::jsonb end
    when p_field in ('shooting_time', 'shooting_scene') or p_field like 'custom:%' then
      to_jsonb(app_private.trim_white(p_value #>> '{}'))
    else to_jsonb(coalesce(p_value #>> '{}', ''))
  end
$$;

create function public.upsert_shot(
  p_id uuid,
  p_project_id uuid,
  p_order integer,
  p_shot_number text,
  p_size text,
  p_movement text,
  p_content text,
  p_status text,
  p_fields text[],
  p_bases jsonb,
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
  p_edit_age_ms bigint default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shots;
  v_row public.shots;
  v_newer boolean;
  v_current jsonb;
  v_sent jsonb;
  v_now jsonb;
  v_field text;
  v_fields text[] := p_fields;
  v_conflicts text[] := '{}';
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'editing shots');
  if p_bases is not null and jsonb_typeof(p_bases) not in ('object', 'null') then
    raise exception 'invalid shot bases: "p_bases" must be an object' using errcode = '22023';
  end if;

  if p_fields is not null and jsonb_typeof(p_bases) = 'object' then
    -- The row stays locked from the comparison to the write.
    select * into v_old from public.shots s where s.id = p_id for update;
    if found and v_old.project_id = p_project_id then
      v_newer := p_edit_age_ms is null
                 or v_old.updated_at > now() - make_interval(secs => greatest(p_edit_age_ms, 0) / 1000.0);
      v_current := app_private.shot_synced_values(v_old);
      v_sent := jsonb_build_object(
        'order', coalesce(p_order, 0), 'shot_number', p_shot_number, 'size', p_size, 'movement', p_movement,
        'focal_length', p_focal_length, 'shooting_time', p_shooting_time, 'shooting_scene', p_shooting_scene,
        'content', p_content, 'dialogue', p_dialogue, 'duration_sec', p_duration_sec, 'note', p_note,
        'take_note', p_take_note, 'tags', coalesce(p_tags, '{}'), 'ref_image_paths', coalesce(p_ref_image_paths, '{}'),
        'status', p_status, 'custom_fields', coalesce(p_custom_fields, '{}'::jsonb));
      v_fields := '{}';
      foreach v_field in array p_fields loop
        v_now := app_private.shot_field_norm(v_field, app_private.shot_field_of(v_current, v_field));
        if v_newer and v_field is not null and p_bases ? v_field
           and v_now is distinct from app_private.shot_field_norm(v_field, p_bases -> v_field)
           and v_now is distinct from app_private.shot_field_norm(v_field, app_private.shot_field_of(v_sent, v_field)) then
          v_conflicts := v_conflicts || v_field;
        else
          v_fields := v_fields || v_field;
        end if;
      end loop;
    end if;
  end if;

  perform public.upsert_shot(
    p_id => p_id, p_project_id => p_project_id, p_order => p_order, p_shot_number => p_shot_number,
    p_size => p_size, p_movement => p_movement, p_content => p_content, p_status => p_status,
    p_focal_length => p_focal_length, p_shooting_time => p_shooting_time, p_shooting_scene => p_shooting_scene,
    p_dialogue => p_dialogue, p_duration_sec => p_duration_sec, p_note => p_note, p_take_note => p_take_note,
    p_ref_image_path => p_ref_image_path, p_ref_image_paths => p_ref_image_paths, p_tags => p_tags,
    p_custom_fields => p_custom_fields, p_fields => v_fields);

  if cardinality(v_conflicts) = 0 then
    return jsonb_build_object('conflicts', '[]'::jsonb);
  end if;
  select * into v_row from public.shots s where s.id = p_id;
  return jsonb_build_object('conflicts', to_jsonb(v_conflicts), 'row', to_jsonb(v_row));
end;
$$;

revoke execute on function app_private.shot_synced_values(public.shots) from public;
revoke execute on function app_private.shot_field_of(jsonb, text) from public;
revoke execute on function app_private.shot_field_norm(text, jsonb) from public;
revoke execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text[], jsonb, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb, bigint)
  from public, anon;
grant execute on function
  public.upsert_shot(uuid, uuid, integer, text, text, text, text, text, text[], jsonb, text, text, text, text,
                     double precision, text, text, text, text[], text[], jsonb, bigint)
  to authenticated, service_role;
