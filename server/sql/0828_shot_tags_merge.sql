-- Two members who each tagged one shot at about the same time lost a tag:
-- the push with bases (0420) that came second met the other's change of
-- the tag list and, its edit being the older one, kept the stored list and
-- told a conflict, so the tag this member had added went (or, its edit
-- being the later one, wrote its own list whole over the other's tag).
--
-- The tags of a shot now merge as its reference images do (0782): when the
-- stored list is neither the base nor the list sent, the tags this client
-- took off (in its base, not sent) leave the stored list, the tags it put
-- on (sent, not in its base) are appended in its order unless the stored
-- list holds them already, and the others keep the stored order. A tag the
-- other member took off stays gone, one this client put on comes in. Tags
-- compare without regard to case (as everywhere on the backend, by
-- lower()); a tag this client only spelled anew takes its spelling where
-- the stored one is still the base's. Only a result of more than 10 tags
-- (the most a shot holds) that is longer than the stored list is kept back
-- and told as a conflict, so that the member can decide what goes.
--
-- The answer names "tags" in "merged" when the backend wrote another list
-- than the one sent, with the row, as for the images; push_shots passes it
-- on unchanged (0782).

create function app_private.merged_shot_tags(p_stored jsonb, p_base jsonb, p_sent jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_base_keys text[];
  v_sent_keys text[];
  v_respelled jsonb := '{}'::jsonb; -- key -> the spelling this client gave a tag of its base
  v_out jsonb := '[]'::jsonb;
  v_out_keys text[] := '{}';
  v_tag text;
  v_key text;
begin
  if p_sent = p_base then
    return p_stored;
  end if;
  if p_stored = p_base then
    return p_sent;
  end if;
  select coalesce(array_agg(lower(e)), '{}') into v_base_keys from jsonb_array_elements_text(p_base) e;
  select coalesce(array_agg(lower(e)), '{}') into v_sent_keys from jsonb_array_elements_text(p_sent) e;
  for v_tag in select e from jsonb_array_elements_text(p_sent) e loop
    v_key := lower(v_tag);
    if v_key = any (v_base_keys)
       and not exists (select 1 from jsonb_array_elements_text(p_base) b where b = v_tag) then
      v_respelled := v_respelled || jsonb_build_object(v_key, v_tag);
    end if;
  end loop;
  -- The stored tags, less those this client took off.
  for v_tag in select e from jsonb_array_elements_text(p_stored) with ordinality t(e, o) order by o loop
    v_key := lower(v_tag);
    continue when v_key = any (v_out_keys);
    continue when v_key = any (v_base_keys) and not v_key = any (v_sent_keys);
    if v_respelled ? v_key and exists (select 1 from jsonb_array_elements_text(p_base) b where b = v_tag) then
      v_tag := v_respelled ->> v_key;
    end if;
    v_out := v_out || jsonb_build_array(v_tag);
    v_out_keys := v_out_keys || v_key;
  end loop;
  -- Then those it put on.
  for v_tag in select e from jsonb_array_elements_text(p_sent) with ordinality t(e, o) order by o loop
    v_key := lower(v_tag);
    continue when v_key = any (v_base_keys) or v_key = any (v_out_keys);
    v_out := v_out || jsonb_build_array(v_tag);
    v_out_keys := v_out_keys || v_key;
  end loop;
  return v_out;
end;
$$;
revoke all on function app_private.merged_shot_tags(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.merged_shot_tags(jsonb, jsonb, jsonb) to authenticated, service_role;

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
    p_ref_image_path => v_cover, p_ref_image_paths => v_paths, p_tags => v_tags,
    p_custom_fields => p_custom_fields, p_fields => v_fields);

  if cardinality(v_conflicts) = 0 and cardinality(v_merged) = 0 then
    return jsonb_build_object('conflicts', '[]'::jsonb);
  end if;
  select * into v_row from public.shots s where s.id = p_id;
  return jsonb_build_object('conflicts', to_jsonb(v_conflicts), 'merged', to_jsonb(v_merged), 'row', to_jsonb(v_row));
end;
$$;
