-- The tag merge of upsert_shot with bases (0828), which push_shots runs for
-- each of its changes, looked every tag up in the lists read so far: 8,000
-- tags took 5.6 s and 16,000 (a body of 300 KB that any member may send for
-- a shot of their own project) reached the request's bound. And a batch of
-- push_shots locked every shot it lists before its first change (0778), so
-- that one slow change held the other members' writes of all its shots for
-- as long as the batch took.
--
-- The merge now reads each list once and finds tags through keyed sets
-- (its rules, order and case handling are those of 0828). A shot holds at
-- most 200 tags, whoever writes it, the service key included:
--
--   "invalid shot: at most 200 tags"   22023
--
-- refused on every way of writing a shot (the checks of the table, 0891),
-- and by upsert_shot and push_shots before any merge. As with the other
-- value rules, a shot that already holds more keeps them or loses some,
-- never gains one. (The clients' own limit of 10 tags, 0786, stays.)
--
-- push_shots now does the work of its changes that needs no lock first:
-- for each field push with bases, the comparison of every field with the
-- shot as it stands and the merges of images and tags, without locking
-- anything. Only then does it lock the shots of its changes, in the order
-- of their ids (as in 0778), and carry out the changes in the order sent,
-- each with the outcome worked out before when its shot is still the row
-- that outcome was worked out from, else worked out again under the lock
-- (the shot changed meanwhile, also by an earlier change of the batch).
-- The answers, rights and refusals are those of 0833.

create or replace function app_private.merged_shot_tags(p_stored jsonb, p_base jsonb, p_sent jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_base_keys jsonb;  -- lower(tag) of the base -> true
  v_base_tags jsonb;  -- tag of the base as spelled -> true
  v_sent_keys jsonb;  -- lower(tag) sent -> true
  v_respelled jsonb;  -- lower(tag) -> the spelling this client gave a tag of its base (the last one sent)
  v_kept jsonb;
  v_kept_keys jsonb;
  v_added jsonb;
begin
  if p_sent = p_base then
    return p_stored;
  end if;
  if p_stored = p_base then
    return p_sent;
  end if;
  select coalesce(jsonb_object_agg(lower(e), true), '{}'), coalesce(jsonb_object_agg(e, true), '{}')
    into v_base_keys, v_base_tags
    from jsonb_array_elements_text(p_base) e
   where e is not null;
  select coalesce(jsonb_object_agg(lower(e), true), '{}'),
         coalesce(jsonb_object_agg(lower(e), e order by o)
                    filter (where v_base_keys ? lower(e) and not v_base_tags ? e), '{}')
    into v_sent_keys, v_respelled
    from jsonb_array_elements_text(p_sent) with ordinality t(e, o)
   where e is not null;
  -- The stored tags, the first of each spelling only, less those this
  -- client took off, in the stored order.
  select coalesce(jsonb_agg(case when v_respelled ? k.key and v_base_tags ? k.tag then v_respelled ->> k.key
                                 else k.tag end
                            order by k.o), '[]'),
         coalesce(jsonb_object_agg(k.key, true), '{}')
    into v_kept, v_kept_keys
    from (select distinct on (lower(e) collate "C") e as tag, lower(e) as key, o
            from jsonb_array_elements_text(p_stored) with ordinality t(e, o)
           where e is not null
           order by lower(e) collate "C", o) k
   where not (v_base_keys ? k.key and not v_sent_keys ? k.key);
  -- Then those it put on, in its order.
  select coalesce(jsonb_agg(a.tag order by a.o), '[]')
    into v_added
    from (select distinct on (lower(e) collate "C") e as tag, lower(e) as key, o
            from jsonb_array_elements_text(p_sent) with ordinality t(e, o)
           where e is not null
           order by lower(e) collate "C", o) a
   where not v_base_keys ? a.key and not v_kept_keys ? a.key;
  return v_kept || v_added;
end;
$$;

-- Raises 22023 when p_new holds more than 200 tags and more than p_old.
create function app_private.check_tag_count(p_new text[], p_old text[]) returns void
language plpgsql immutable set search_path = '' as $$
begin
  if coalesce(cardinality(p_new), 0) > 200 and cardinality(p_new) > coalesce(cardinality(p_old), 0) then
    raise exception 'invalid shot: at most 200 tags' using errcode = '22023',
      detail = format('%s tags given.', cardinality(p_new));
  end if;
end;
$$;
revoke execute on function app_private.check_tag_count(text[], text[]) from public;
grant execute on function app_private.check_tag_count(text[], text[]) to anon, authenticated, service_role;

-- What a field push with bases writes over the stored shot p_old (its
-- field records p_changes): {"fields": [...], "conflicts": [...],
-- "merged": [...]} and, where a merge made them, "paths" with "cover", and
-- "tags". As upsert_shot with bases decided it in 0837.
create function app_private.shot_push_plan(
  p_old public.shots,
  p_changes app_private.shot_field_changes,
  p_fields text[],
  p_bases jsonb,
  p_edit_age_ms bigint,
  p_sent jsonb,
  p_tags text[])
returns jsonb
language plpgsql stable set search_path = '' as $$
declare
  v_current jsonb;
  v_now jsonb;
  v_base jsonb;
  v_mine jsonb;
  v_list jsonb;
  v_field text;
  v_fields text[] := '{}';
  v_conflicts text[] := '{}';
  v_merged text[] := '{}';
  v_plan jsonb := '{}'::jsonb;
begin
  -- Before any merge: the lists merged are no longer than a shot may hold.
  perform app_private.check_tag_count(p_tags, p_old.tags);
  v_current := app_private.shot_synced_values(p_old);
  foreach v_field in array p_fields loop
    v_now := app_private.shot_field_norm(v_field, app_private.shot_field_of(v_current, v_field));
    v_base := case when v_field is not null and p_bases ? v_field
                   then app_private.shot_field_norm(v_field, p_bases -> v_field) end;
    v_mine := app_private.shot_field_norm(v_field, app_private.shot_field_of(p_sent, v_field));
    if v_field = 'ref_image_paths' and v_base is not null
       and v_now is distinct from v_base and v_now is distinct from v_mine then
      -- Both changed the images: the stored list less what this client
      -- took off, then what it put on.
      v_list := app_private.merged_call_list(v_now, v_base, v_mine);
      if jsonb_array_length(v_list) > 9 then
        v_conflicts := v_conflicts || v_field;
      else
        v_plan := v_plan || jsonb_build_object('paths', v_list, 'cover', v_list -> 0);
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
        v_plan := v_plan || jsonb_build_object('tags', v_list);
        v_fields := v_fields || v_field;
        if v_list is distinct from v_mine then
          v_merged := v_merged || v_field;
        end if;
      end if;
    elsif v_base is not null and v_now is distinct from v_base and v_now is distinct from v_mine
          and (p_edit_age_ms is null
               or coalesce((p_changes.changed_at ->> v_field)::timestamptz, p_changes.settled_at, p_old.updated_at)
                  > now() - make_interval(secs => greatest(p_edit_age_ms, 0) / 1000.0)) then
      -- Someone else changed the field after the edit.
      v_conflicts := v_conflicts || v_field;
    else
      v_fields := v_fields || v_field;
    end if;
  end loop;
  return v_plan || jsonb_build_object('fields', to_jsonb(v_fields), 'conflicts', to_jsonb(v_conflicts),
                                      'merged', to_jsonb(v_merged));
end;
$$;
revoke execute on function app_private.shot_push_plan(public.shots, app_private.shot_field_changes, text[], jsonb,
                                                      bigint, jsonb, text[]) from public;

-- The values a push sends, as shot_synced_values gives those stored.
create function app_private.shot_sent_values(
  p_order integer, p_shot_number text, p_size text, p_movement text, p_focal_length text, p_shooting_time text,
  p_shooting_scene text, p_content text, p_dialogue text, p_duration_sec double precision, p_note text,
  p_take_note text, p_tags text[], p_ref_image_paths text[], p_status text, p_custom_fields jsonb)
returns jsonb
language sql immutable set search_path = '' as $$
  select jsonb_build_object(
    'order', coalesce(p_order, 0), 'shot_number', p_shot_number, 'size', p_size, 'movement', p_movement,
    'focal_length', p_focal_length, 'shooting_time', p_shooting_time, 'shooting_scene', p_shooting_scene,
    'content', p_content, 'dialogue', p_dialogue, 'duration_sec', p_duration_sec, 'note', p_note,
    'take_note', p_take_note, 'tags', coalesce(p_tags, '{}'), 'ref_image_paths', coalesce(p_ref_image_paths, '{}'),
    'status', p_status, 'custom_fields', coalesce(p_custom_fields, '{}'::jsonb))
$$;
revoke execute on function app_private.shot_sent_values(integer, text, text, text, text, text, text, text, text,
                                                        double precision, text, text, text[], text[], text, jsonb)
  from public;

-- The plan of a field push with bases over the shot p_id as it stands
-- (null when there is nothing to plan: no bases, or no such shot in the
-- project). p_lock: the row is locked first. "version" names the row
-- version the plan was made from.
create function app_private.shot_push_plan_for(
  p_id uuid, p_project_id uuid, p_order integer, p_shot_number text, p_size text, p_movement text,
  p_content text, p_status text, p_fields text[], p_bases jsonb, p_focal_length text, p_shooting_time text,
  p_shooting_scene text, p_dialogue text, p_duration_sec double precision, p_note text, p_take_note text,
  p_ref_image_paths text[], p_tags text[], p_custom_fields jsonb, p_edit_age_ms bigint, p_lock boolean)
returns jsonb
language plpgsql volatile set search_path = '' as $$
declare
  v_old public.shots;
  v_version text;
  v_changes app_private.shot_field_changes;
begin
  if p_fields is null or jsonb_typeof(p_bases) is distinct from 'object' then
    return null;
  end if;
  -- The version first: a write between the two reads makes the plan's
  -- version an older one than its row, so that it is made again.
  if p_lock then
    select s.ctid::text || '/' || s.xmin::text into v_version from public.shots s where s.id = p_id for update;
  else
    select s.ctid::text || '/' || s.xmin::text into v_version from public.shots s where s.id = p_id;
  end if;
  select * into v_old from public.shots s where s.id = p_id;
  if v_old.id is null or v_old.project_id <> p_project_id then
    return null;
  end if;
  select c.* into v_changes from app_private.shot_field_changes c where c.shot_id = p_id;
  return app_private.shot_push_plan(
           v_old, v_changes, p_fields, p_bases, p_edit_age_ms,
           app_private.shot_sent_values(p_order, p_shot_number, p_size, p_movement, p_focal_length, p_shooting_time,
                                        p_shooting_scene, p_content, p_dialogue, p_duration_sec, p_note, p_take_note,
                                        p_tags, p_ref_image_paths, p_status, p_custom_fields),
           p_tags)
         || jsonb_build_object('version', v_version);
end;
$$;
revoke execute on function app_private.shot_push_plan_for(uuid, uuid, integer, text, text, text, text, text, text[],
                                                          jsonb, text, text, text, text, double precision, text, text,
                                                          text[], text[], jsonb, bigint, boolean) from public;

-- Writes a field push as p_plan decided it (null: no bases, or a shot the
-- backend does not hold: everything sent) through the upsert_shot of 0271,
-- and answers as upsert_shot with bases.
create function app_private.upsert_shot_planned(
  p_id uuid, p_project_id uuid, p_order integer, p_shot_number text, p_size text, p_movement text,
  p_content text, p_status text, p_fields text[], p_focal_length text, p_shooting_time text,
  p_shooting_scene text, p_dialogue text, p_duration_sec double precision, p_note text, p_take_note text,
  p_ref_image_path text, p_ref_image_paths text[], p_tags text[], p_custom_fields jsonb, p_plan jsonb)
returns jsonb
language plpgsql volatile set search_path = '' as $$
declare
  v_row public.shots;
  v_conflicts jsonb := coalesce(p_plan -> 'conflicts', '[]'::jsonb);
  v_merged jsonb := coalesce(p_plan -> 'merged', '[]'::jsonb);
begin
  perform public.upsert_shot(
    p_id => p_id, p_project_id => p_project_id, p_order => p_order, p_shot_number => p_shot_number,
    p_size => p_size, p_movement => p_movement, p_content => p_content, p_status => p_status,
    p_focal_length => p_focal_length, p_shooting_time => p_shooting_time, p_shooting_scene => p_shooting_scene,
    p_dialogue => p_dialogue, p_duration_sec => p_duration_sec, p_note => p_note, p_take_note => p_take_note,
    p_ref_image_path => case when p_plan ? 'paths' then p_plan ->> 'cover' else p_ref_image_path end,
    p_ref_image_paths => case when p_plan ? 'paths' then app_private.jsonb_texts(p_plan -> 'paths')
                              else p_ref_image_paths end,
    p_tags => case when p_plan ? 'tags' then app_private.jsonb_texts(p_plan -> 'tags') else p_tags end,
    p_custom_fields => p_custom_fields,
    p_fields => case when p_plan is null then p_fields else app_private.jsonb_texts(p_plan -> 'fields') end);

  if jsonb_array_length(v_conflicts) = 0 and jsonb_array_length(v_merged) = 0 then
    return jsonb_build_object('conflicts', '[]'::jsonb);
  end if;
  select * into v_row from public.shots s where s.id = p_id;
  return jsonb_build_object('conflicts', v_conflicts, 'merged', v_merged, 'row', to_jsonb(v_row));
end;
$$;
revoke execute on function app_private.upsert_shot_planned(uuid, uuid, integer, text, text, text, text, text, text[],
                                                           text, text, text, text, double precision, text, text, text,
                                                           text[], text[], jsonb, jsonb) from public;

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
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'editing shots');
  if p_bases is not null and jsonb_typeof(p_bases) not in ('object', 'null') then
    raise exception 'invalid shot bases: "p_bases" must be an object' using errcode = '22023';
  end if;
  -- The row stays locked from the comparison to the write.
  return app_private.upsert_shot_planned(
    p_id, p_project_id, p_order, p_shot_number, p_size, p_movement, p_content, p_status, p_fields,
    p_focal_length, p_shooting_time, p_shooting_scene, p_dialogue, p_duration_sec, p_note, p_take_note,
    p_ref_image_path, p_ref_image_paths, p_tags, p_custom_fields,
    app_private.shot_push_plan_for(
      p_id, p_project_id, p_order, p_shot_number, p_size, p_movement, p_content, p_status, p_fields, p_bases,
      p_focal_length, p_shooting_time, p_shooting_scene, p_dialogue, p_duration_sec, p_note, p_take_note,
      p_ref_image_paths, p_tags, p_custom_fields, p_edit_age_ms, true));
end;
$$;

-- ---------------------------------------------------------------------------
-- push_shots

create or replace function public.push_shots(p_changes jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_change jsonb;
  v_n bigint;
  v_kind text;
  v_plans jsonb[] := '{}'; -- change number -> plan of its field push
  v_plan jsonb;
  v_version text;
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

  -- First, without locking anything: the outcome of each field push with
  -- bases over its shot as it stands now. A change that fails here is
  -- carried out (and fails) in its turn below.
  for v_change, v_n in select e.value, e.n from jsonb_array_elements(p_changes) with ordinality as e(value, n)
                        where jsonb_typeof(e.value) = 'object' and e.value ->> 'kind' = 'upsert'
                          and jsonb_typeof(e.value -> 'p_bases') = 'object' loop
    begin
      perform app_private.require_shot_rights((v_change ->> 'p_project_id')::uuid, 2, 'editing shots');
      v_plan := app_private.shot_push_plan_for(
        p_id => (v_change ->> 'p_id')::uuid,
        p_project_id => (v_change ->> 'p_project_id')::uuid,
        p_order => (v_change ->> 'p_order')::integer,
        p_shot_number => v_change ->> 'p_shot_number',
        p_size => v_change ->> 'p_size',
        p_movement => v_change ->> 'p_movement',
        p_content => v_change ->> 'p_content',
        p_status => v_change ->> 'p_status',
        p_fields => app_private.jsonb_texts(v_change -> 'p_fields'),
        p_bases => v_change -> 'p_bases',
        p_focal_length => v_change ->> 'p_focal_length',
        p_shooting_time => v_change ->> 'p_shooting_time',
        p_shooting_scene => v_change ->> 'p_shooting_scene',
        p_dialogue => v_change ->> 'p_dialogue',
        p_duration_sec => (v_change ->> 'p_duration_sec')::double precision,
        p_note => v_change ->> 'p_note',
        p_take_note => v_change ->> 'p_take_note',
        p_ref_image_paths => app_private.jsonb_texts(v_change -> 'p_ref_image_paths'),
        p_tags => app_private.jsonb_texts(v_change -> 'p_tags'),
        p_custom_fields => nullif(v_change -> 'p_custom_fields', 'null'::jsonb),
        p_edit_age_ms => (v_change ->> 'p_edit_age_ms')::bigint,
        p_lock => false);
      if v_plan is not null then
        v_plans[v_n::integer] := v_plan;
      end if;
    exception when others then
      null;
    end;
  end loop;

  -- Then the existing shots of all changes, in the order of their ids (only
  -- those of projects where the caller may change at least a shot's
  -- status; others fail in their change), so that two batches wait for
  -- each other at their first common shot instead of deadlocking.
  perform 1
     from public.shots s
    where s.id in (select app_private.try_uuid(coalesce(e.value ->> 'p_id', e.value ->> 'shot_id'))
                     from jsonb_array_elements(p_changes) e
                    where jsonb_typeof(e.value) = 'object')
      and app_private.project_level(s.project_id) >= 1
    order by s.id
      for update of s;

  -- Then the changes in the order sent.
  for v_change, v_n in select e.value, e.n from jsonb_array_elements(p_changes) with ordinality as e(value, n)
                        order by e.n loop
    begin
      if jsonb_typeof(v_change) <> 'object' then
        raise exception 'invalid shot change: an object is required' using errcode = '22023';
      end if;
      v_kind := v_change ->> 'kind';
      v_result := null;
      if v_kind = 'upsert' then
        v_plan := v_plans[v_n::integer];
        if v_plan is not null then
          select s.ctid::text || '/' || s.xmin::text into v_version
            from public.shots s where s.id = (v_change ->> 'p_id')::uuid;
        end if;
        if v_plan is not null and v_version is not distinct from v_plan ->> 'version' then
          -- The shot is still the row the plan was made from (and locked).
          perform app_private.require_shot_rights((v_change ->> 'p_project_id')::uuid, 2, 'editing shots');
          v_result := app_private.upsert_shot_planned(
            p_id => (v_change ->> 'p_id')::uuid,
            p_project_id => (v_change ->> 'p_project_id')::uuid,
            p_order => (v_change ->> 'p_order')::integer,
            p_shot_number => v_change ->> 'p_shot_number',
            p_size => v_change ->> 'p_size',
            p_movement => v_change ->> 'p_movement',
            p_content => v_change ->> 'p_content',
            p_status => v_change ->> 'p_status',
            p_fields => app_private.jsonb_texts(v_change -> 'p_fields'),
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
            p_plan => v_plan);
        else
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
        end if;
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

revoke execute on function public.push_shots(jsonb) from public, anon;
grant execute on function public.push_shots(jsonb) to authenticated, service_role;

-- No longer called: push_shots carries out its changes itself.
drop function app_private.push_shot_changes(jsonb);
