-- push_shots carries the bases of status changes (0832): a "status" change
-- may hold "p_base_status" and "p_edit_age_ms" besides shot_id and
-- new_status, and goes through the set_shot_status that checks them (one
-- without "p_base_status" is written unchecked, as before). When the
-- backend kept its own status, the change's answer holds "conflicts" and
-- "row", as for a field:
--   {"id": ..., "ok": true, "conflicts": ["status"], "merged": [], "row": {...}}
-- Everything else is as in 0782.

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
        v_result := public.set_shot_status(shot_id => (v_change ->> 'shot_id')::uuid,
                                           new_status => v_change ->> 'new_status',
                                           p_base_status => v_change ->> 'p_base_status',
                                           p_edit_age_ms => (v_change ->> 'p_edit_age_ms')::bigint);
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
