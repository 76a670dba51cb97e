-- push_shots: many shot changes in one call and one transaction, answered
-- change by change. A client that edits hundreds of shots at once (a status
-- or tags for a selection, a move, a deletion and its undo) sends them here
-- instead of one call per shot.
--
-- p_changes: a JSON array (at most 500 entries) of objects, each with
-- "kind" and the parameters of the procedure it stands for, under the same
-- names:
--   {"kind": "upsert", "p_id": ..., "p_project_id": ..., ...}  upsert_shot
--   {"kind": "status", "shot_id": ..., "new_status": ...}      set_shot_status
--   {"kind": "delete", "p_id": ..., "p_deleted_at": ...}       delete_shot
-- Each change runs through that procedure itself, as the caller (auth.uid()),
-- so its rules, permission checks and refusals are those of the single call; a change that fails is
-- undone alone (the others stand) and answered with the error the single
-- call would have raised.
--
-- Answer: an array with one object per change, in the order sent:
--   {"id": <the shot id sent>, "ok": true}
--   {"id": ..., "ok": false, "code": <SQLSTATE>, "message": <error text>}
-- The call as a whole fails only for a body that is not such an array, or
-- for a caller who is not signed in.

create function app_private.jsonb_texts(p jsonb) returns text[]
language sql immutable set search_path = '' as $$
  select case when p is null or jsonb_typeof(p) <> 'array' then null
              else array(select jsonb_array_elements_text(p)) end
$$;

create function public.push_shots(p_changes jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_change jsonb;
  v_kind text;
  v_answers jsonb := '[]'::jsonb;
  v_state text;
  v_message text;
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
      if v_kind = 'upsert' then
        perform public.upsert_shot(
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
          p_fields => app_private.jsonb_texts(v_change -> 'p_fields'));
      elsif v_kind = 'status' then
        perform public.set_shot_status(shot_id => (v_change ->> 'shot_id')::uuid,
                                       new_status => v_change ->> 'new_status');
      elsif v_kind = 'delete' then
        perform public.delete_shot(p_id => (v_change ->> 'p_id')::uuid,
                                   p_deleted_at => (v_change ->> 'p_deleted_at')::timestamptz);
      else
        raise exception 'invalid shot change kind: %', coalesce(v_kind, 'null') using errcode = '22023';
      end if;
      v_answers := v_answers || jsonb_build_array(jsonb_build_object(
        'id', coalesce(v_change ->> 'p_id', v_change ->> 'shot_id'), 'ok', true));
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

revoke execute on function app_private.jsonb_texts(jsonb) from public, anon;
revoke execute on function public.push_shots(jsonb) from public, anon;
grant execute on function public.push_shots(jsonb) to authenticated, service_role;
