-- A field pushed with a base was refused as someone else's newer change
-- when another member had changed only other fields of the shot after the
-- edit: the backend judged "changed after the edit" by the shot's last
-- write (updated_at), whatever that write changed. A shot without a sync
-- base on its device (a shot made there, one of a store from before bases)
-- sends its own values as bases, so every field it changed differs from
-- the stored value; after anyone's later edit of the note, say, its
-- description came back as a conflict and its user was told that someone
-- else had changed it.
--
-- When each field of a shot last changed is now kept beside the shot, and
-- a field is judged by its own change:
--
--   changed_at   field name (as in p_fields; a custom value as
--                "custom:<column id>", the whole map as "custom_fields")
--                -> when it last changed
--   settled_at   every field not named there last changed at or before
--                this moment: the shot's creation, or, for a shot from
--                before these records, its last write before the first
--                change recorded
--
-- A settlement of the order (0761) is no member's edit and is not recorded,
-- as it keeps updated_at.
--
-- A shot without a record is judged by its last write, as before. The
-- status keeps its own record (0832) for set_shot_status.
--
-- upsert_shot with bases: as in 0828, except that a field whose stored
-- value is neither the base nor the value sent conflicts only when that
-- field changed after the edit. The answers keep their shape:
--   {"conflicts": [...], "merged": [...], "row": {...}}

create table app_private.shot_field_changes (
  shot_id    uuid primary key references public.shots (id) on delete cascade,
  settled_at timestamptz not null,
  changed_at jsonb not null default '{}'::jsonb
);
revoke all on table app_private.shot_field_changes from public, anon, authenticated;

create function app_private.note_shot_field_changes() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_fields text[] := '{}';
  v_key text;
  v_at jsonb;
begin
  if tg_op = 'INSERT' then
    insert into app_private.shot_field_changes (shot_id, settled_at) values (new.id, now())
    on conflict (shot_id) do update set settled_at = excluded.settled_at, changed_at = '{}'::jsonb;
    return null;
  end if;
  -- A settlement of the order is no member's edit (0761).
  if current_setting('korvana.settling_shot_order', true) = 'on' then
    return null;
  end if;

  if new."order" is distinct from old."order" then v_fields := v_fields || 'order'::text; end if;
  if new.shot_number is distinct from old.shot_number then v_fields := v_fields || 'shot_number'::text; end if;
  if new.size is distinct from old.size then v_fields := v_fields || 'size'::text; end if;
  if new.movement is distinct from old.movement then v_fields := v_fields || 'movement'::text; end if;
  if new.focal_length is distinct from old.focal_length then v_fields := v_fields || 'focal_length'::text; end if;
  if new.shooting_time is distinct from old.shooting_time then v_fields := v_fields || 'shooting_time'::text; end if;
  if new.shooting_scene is distinct from old.shooting_scene then v_fields := v_fields || 'shooting_scene'::text; end if;
  if new.content is distinct from old.content then v_fields := v_fields || 'content'::text; end if;
  if new.dialogue is distinct from old.dialogue then v_fields := v_fields || 'dialogue'::text; end if;
  if new.duration_sec is distinct from old.duration_sec then v_fields := v_fields || 'duration_sec'::text; end if;
  if new.note is distinct from old.note then v_fields := v_fields || 'note'::text; end if;
  if new.take_note is distinct from old.take_note then v_fields := v_fields || 'take_note'::text; end if;
  if new.tags is distinct from old.tags then v_fields := v_fields || 'tags'::text; end if;
  if new.ref_image_paths is distinct from old.ref_image_paths or new.ref_image_path is distinct from old.ref_image_path then
    v_fields := v_fields || 'ref_image_paths'::text;
  end if;
  if new.status is distinct from old.status then v_fields := v_fields || 'status'::text; end if;
  if new.custom_fields is distinct from old.custom_fields then
    v_fields := v_fields || 'custom_fields'::text;
    -- Direct writes may leave another shape than a map: no keys then.
    for v_key in
      select k from jsonb_object_keys(case when jsonb_typeof(new.custom_fields) = 'object'
                                           then new.custom_fields else '{}'::jsonb end) k
      union
      select k from jsonb_object_keys(case when jsonb_typeof(old.custom_fields) = 'object'
                                           then old.custom_fields else '{}'::jsonb end) k
    loop
      if (new.custom_fields -> v_key) is distinct from (old.custom_fields -> v_key) then
        v_fields := v_fields || ('custom:' || v_key);
      end if;
    end loop;
  end if;
  if cardinality(v_fields) = 0 then
    return null;
  end if;

  select jsonb_object_agg(f, to_jsonb(now())) into v_at from unnest(v_fields) f;
  -- A shot from before these records: its fields changed by its last write.
  insert into app_private.shot_field_changes (shot_id, settled_at, changed_at) values (new.id, old.updated_at, v_at)
  on conflict (shot_id) do update set changed_at = app_private.shot_field_changes.changed_at || excluded.changed_at;
  return null;
end;
$$;
revoke execute on function app_private.note_shot_field_changes() from public;
create trigger shots_note_field_changes after insert or update on public.shots
  for each row execute function app_private.note_shot_field_changes();

create or replace function public.upsert_shot(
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
  v_changes app_private.shot_field_changes;
  v_current jsonb;
  v_sent jsonb;
  v_now jsonb;
  v_base jsonb;
  v_mine jsonb;
  v_list jsonb;
  v_field text;
  v_fields text[] := p_fields;
  v_conflicts text[] := '{}';
  v_merged text[] := '{}';
  v_paths text[] := p_ref_image_paths;
  v_cover text := p_ref_image_path;
  v_tags text[] := p_tags;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'editing shots');
  if p_bases is not null and jsonb_typeof(p_bases) not in ('object', 'null') then
    raise exception 'invalid shot bases: "p_bases" must be an object' using errcode = '22023';
  end if;

  if p_fields is not null and jsonb_typeof(p_bases) = 'object' then
    -- The row stays locked from the comparison to the write.
    select * into v_old from public.shots s where s.id = p_id for update;
    if found and v_old.project_id = p_project_id then
      select c.* into v_changes from app_private.shot_field_changes c where c.shot_id = p_id;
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
        v_base := case when v_field is not null and p_bases ? v_field
                       then app_private.shot_field_norm(v_field, p_bases -> v_field) end;
        v_mine := app_private.shot_field_norm(v_field, app_private.shot_field_of(v_sent, v_field));
        if v_field = 'ref_image_paths' and v_base is not null
           and v_now is distinct from v_base and v_now is distinct from v_mine then
          -- Both changed the images: the stored list less what this client
          -- took off, then what it put on.
          v_list := app_private.merged_call_list(v_now, v_base, v_mine);
          if jsonb_array_length(v_list) > 9 then
            v_conflicts := v_conflicts || v_field;
          else
            v_paths := app_private.jsonb_texts(v_list);
            v_cover := v_paths[1];
            v_fields := v_fields || v_field;
            if v_list is distinct from v_mine then
              v_merged := v_merged || v_field;
            end if;
          end if;
        elsif v_field = 'tags' and v_base is not null
              and v_now is distinct from v_base and v_now is distinct from v_mine then
          -- Both changed the tags: the stored tags less what this client
          -- took off, then what it put on.
          v_list := app_private.merged_shot_tags(v_now, v_base, v_mine);
          if jsonb_array_length(v_list) > 10 and jsonb_array_length(v_list) > jsonb_array_length(v_now) then
            v_conflicts := v_conflicts || v_field;
          else
            v_tags := app_private.jsonb_texts(v_list);
            v_fields := v_fields || v_field;
            if v_list is distinct from v_mine then
              v_merged := v_merged || v_field;
            end if;
          end if;
        elsif v_base is not null and v_now is distinct from v_base and v_now is distinct from v_mine
              and (p_edit_age_ms is null
                   or coalesce((v_changes.changed_at ->> v_field)::timestamptz, v_changes.settled_at, v_old.updated_at)
                      > now() - make_interval(secs => greatest(p_edit_age_ms, 0) / 1000.0)) then
          -- Someone else changed the field after the edit.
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
    p_ref_image_path => v_cover, p_ref_image_paths => v_paths, p_tags => v_tags,
    p_custom_fields => p_custom_fields, p_fields => v_fields);

  if cardinality(v_conflicts) = 0 and cardinality(v_merged) = 0 then
    return jsonb_build_object('conflicts', '[]'::jsonb);
  end if;
  select * into v_row from public.shots s where s.id = p_id;
  return jsonb_build_object('conflicts', to_jsonb(v_conflicts), 'merged', to_jsonb(v_merged), 'row', to_jsonb(v_row));
end;
$$;
