-- Two members who each added a reference image to one shot at about the
-- same time lost one of the images: a push with bases (0420) wrote the
-- image list it was sent whole when its edit was the later one, so the
-- image the other member had added meanwhile went, and when its edit was
-- the older one it kept the stored list and told a conflict, so the image
-- this member had added went (until put back, over the other's).
--
-- The images of a shot now merge like a shoot day's call list (0788): when
-- the stored list is neither the base nor the list sent, the paths this
-- client took off (in its base, not sent) leave the stored list, the paths
-- it put on (sent, not in its base) are appended in its order unless the
-- stored list already holds them, and the others keep the stored order; the
-- cover is the first of the result. Only a result of more than 9 images
-- (the most a shot holds) is still kept back and told as a conflict, as
-- before, so that the member can decide what goes.
--
-- Answer: as in 0420, and with "merged" naming the fields the backend wrote
-- with other values than sent (so far only "ref_image_paths"); "row" comes
-- along whenever "conflicts" or "merged" is not empty:
--   {"conflicts": [], "merged": ["ref_image_paths"], "row": {...}}
-- push_shots answers a change the same way.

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
  v_newer boolean;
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
        elsif v_newer and v_base is not null and v_now is distinct from v_base and v_now is distinct from v_mine then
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
    p_ref_image_path => v_cover, p_ref_image_paths => v_paths, p_tags => p_tags,
    p_custom_fields => p_custom_fields, p_fields => v_fields);

  if cardinality(v_conflicts) = 0 and cardinality(v_merged) = 0 then
    return jsonb_build_object('conflicts', '[]'::jsonb);
  end if;
  select * into v_row from public.shots s where s.id = p_id;
  return jsonb_build_object('conflicts', to_jsonb(v_conflicts), 'merged', to_jsonb(v_merged), 'row', to_jsonb(v_row));
end;
$$;

-- The batch procedure passes "merged" on with the row; otherwise as in 0441.
create or replace function app_private.push_shot_changes(p_changes jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_change jsonb;
  v_kind text;
  v_answers jsonb := '[]'::jsonb;
  v_state text;
  v_message text;
  v_result jsonb;
  v_answer jsonb;
begin
  perform app_private.require_signed_in();
  if p_changes is null or jsonb_typeof(p_changes) <> 'array' then
    raise exception 'invalid shot changes: "p_changes" must be an array' using errcode = '22023';
  end if;
  if jsonb_array_length(p_changes) > 500 then
    raise exception 'too many shot changes: at most 500 in one call' using errcode = '22023';
  end if;

  for v_change in select e.value from jsonb_array_elements(p_changes) with ordinality as e(value, n) order by e.n loop
    begin
      if jsonb_typeof(v_change) <> 'object' then
        raise exception 'invalid shot change: an object is required' using errcode = '22023';
      end if;
      v_kind := v_change ->> 'kind';
      v_result := null;
      if v_kind = 'upsert' then
        v_result := public.upsert_shot(
          p_id => (v_change ->> 'p_id')::uuid,
          p_project_id => (v_change ->> 'p_project_id')::uuid,
          p_order => (v_change ->> 'p_order')::integer,
          p_shot_number => v_change ->> 'p_shot_number',
          p_size => v_change ->> 'p_size',
          p_movement => v_change ->> 'p_movement',
          p_content => v_change ->> 'p_content',
          p_status => v_change ->> 'p_status',
          p_focal_length => v_change ->> 'p_focal_length',
          p_shooting_time => v_change ->> 'p_shooting_time',
          p_shooting_scene => v_change ->> 'p_shooting_scene',
          p_dialogue => v_change ->> 'p_dialogue',
          p_duration_sec => (v_change ->> 'p_duration_sec')::double precision,
          p_note => v_change ->> 'p_note',
          p_take_note => v_change ->> 'p_take_note',
          p_ref_image_path => v_change ->> 'p_ref_image_path',
          p_ref_image_paths => app_private.jsonb_texts(v_change -> 'p_ref_image_paths'),
          p_tags => app_private.jsonb_texts(v_change -> 'p_tags'),
          p_custom_fields => nullif(v_change -> 'p_custom_fields', 'null'::jsonb),
          p_fields => app_private.jsonb_texts(v_change -> 'p_fields'),
          p_bases => nullif(v_change -> 'p_bases', 'null'::jsonb),
          p_edit_age_ms => (v_change ->> 'p_edit_age_ms')::bigint);
      elsif v_kind = 'status' then
        perform public.set_shot_status(shot_id => (v_change ->> 'shot_id')::uuid,
                                       new_status => v_change ->> 'new_status');
      elsif v_kind = 'delete' then
        perform public.delete_shot(p_id => (v_change ->> 'p_id')::uuid,
                                   p_deleted_at => (v_change ->> 'p_deleted_at')::timestamptz);
      else
        raise exception 'invalid shot change kind: %', coalesce(v_kind, 'null') using errcode = '22023';
      end if;
      v_answer := jsonb_build_object('id', coalesce(v_change ->> 'p_id', v_change ->> 'shot_id'), 'ok', true);
      if jsonb_array_length(coalesce(v_result -> 'conflicts', '[]'::jsonb)) > 0
         or jsonb_array_length(coalesce(v_result -> 'merged', '[]'::jsonb)) > 0 then
        v_answer := v_answer || jsonb_build_object('conflicts', coalesce(v_result -> 'conflicts', '[]'::jsonb),
                                                   'merged', coalesce(v_result -> 'merged', '[]'::jsonb),
                                                   'row', v_result -> 'row');
      end if;
      v_answers := v_answers || jsonb_build_array(v_answer);
    exception when others then
      get stacked diagnostics v_state = returned_sqlstate, v_message = message_text;
      v_answers := v_answers || jsonb_build_array(jsonb_build_object(
        'id', case when jsonb_typeof(v_change) = 'object' then coalesce(v_change ->> 'p_id', v_change ->> 'shot_id') end,
        'ok', false, 'code', v_state, 'message', v_message));
    end;
  end loop;
  return v_answers;
end;
$$;
