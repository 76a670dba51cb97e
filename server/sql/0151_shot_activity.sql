-- The project's activity feed for shots and comments, written by the
-- database itself whichever way a shot changes (procedures or direct table
-- writes), so that no client has to report what it did.
--
--   shot.created          metadata {shot_number[, restored_from]}
--   shot.updated          metadata {shot_number, changes: [{field, from, to}],
--                                   ref_images?: {from: [...], to: [...]}}
--   shot.status_updated   metadata {shot_number, status, from}
--   shot.deleted          metadata {shot_number, shot: the whole row} (what
--                                   restore_shot brings back)
--   shot.commented        metadata {shot_number, comment, comment_id}
--
-- A change of nothing but the board order records nothing, and neither does
-- the removal of shots together with their project.

create function app_private.record_activity(p_project_id uuid, p_kind text, p_entity_type text,
                                            p_entity_id uuid, p_summary text, p_metadata jsonb)
returns void
language sql volatile security definer set search_path = '' as $$
  insert into public.activity_events (project_id, actor_id, kind, entity_type, entity_id, summary, metadata)
  select p_project_id, auth.uid(), p_kind, p_entity_type, p_entity_id, p_summary, p_metadata
   where exists (select 1 from public.projects p where p.id = p_project_id)
$$;

create function app_private.shot_activity() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_old jsonb;
  v_new jsonb;
  v_changes jsonb := '[]'::jsonb;
  v_field text;
  v_meta jsonb;
  v_restored text;
begin
  if tg_op = 'INSERT' then
    v_meta := jsonb_build_object('shot_number', new.shot_number);
    v_restored := nullif(current_setting('korvana.restored_from_event', true), '');
    if v_restored is not null then
      v_meta := v_meta || jsonb_build_object('restored_from', v_restored);
    end if;
    perform app_private.record_activity(new.project_id, 'shot.created', 'shot', new.id,
                                        '添加了镜头 ' || new.shot_number, v_meta);
    return null;
  end if;

  if tg_op = 'DELETE' then
    perform app_private.record_activity(old.project_id, 'shot.deleted', 'shot', old.id,
                                        '删除了镜头 ' || old.shot_number,
                                        jsonb_build_object('shot_number', old.shot_number, 'shot', to_jsonb(old)));
    return null;
  end if;

  -- UPDATE
  v_old := to_jsonb(old);
  v_new := to_jsonb(new);
  foreach v_field in array array['shot_number', 'size', 'movement', 'focal_length', 'shooting_time',
                                 'shooting_scene', 'content', 'dialogue', 'duration_sec', 'note',
                                 'take_note', 'status', 'tags', 'ref_image_path'] loop
    if (v_old -> v_field) is distinct from (v_new -> v_field) then
      v_changes := v_changes || jsonb_build_array(jsonb_build_object(
        'field', v_field, 'from', v_old -> v_field, 'to', v_new -> v_field));
    end if;
  end loop;

  if jsonb_array_length(v_changes) = 1 and v_changes -> 0 ->> 'field' = 'status'
     and old.ref_image_paths is not distinct from new.ref_image_paths
     and old.custom_fields is not distinct from new.custom_fields then
    perform app_private.record_activity(new.project_id, 'shot.status_updated', 'shot', new.id,
                                        '更改了镜头 ' || new.shot_number || ' 的状态',
                                        jsonb_build_object('shot_number', new.shot_number, 'status', new.status,
                                                           'from', old.status));
    return null;
  end if;

  v_meta := jsonb_build_object('shot_number', new.shot_number, 'changes', v_changes);
  if old.ref_image_paths is distinct from new.ref_image_paths then
    v_meta := v_meta || jsonb_build_object('ref_images', jsonb_build_object(
      'from', to_jsonb(coalesce(old.ref_image_paths, '{}'::text[])),
      'to', to_jsonb(coalesce(new.ref_image_paths, '{}'::text[]))));
  end if;
  if jsonb_array_length(v_changes) = 0 and not (v_meta ? 'ref_images')
     and old.custom_fields is not distinct from new.custom_fields then
    return null; -- only the order or bookkeeping columns changed
  end if;
  perform app_private.record_activity(new.project_id, 'shot.updated', 'shot', new.id,
                                      '编辑了镜头 ' || new.shot_number, v_meta);
  return null;
end;
$$;

create trigger shots_activity after insert or update or delete on public.shots
  for each row execute function app_private.shot_activity();

create function app_private.comment_activity() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_number text;
begin
  select s.shot_number into v_number from public.shots s where s.id = new.shot_id;
  perform app_private.record_activity(new.project_id, 'shot.commented', 'shot', new.shot_id,
                                      '评论了镜头 ' || coalesce(v_number, ''),
                                      jsonb_build_object('shot_number', v_number, 'comment', new.body,
                                                         'comment_id', new.id));
  return null;
end;
$$;

create trigger shot_comments_activity after insert on public.shot_comments
  for each row execute function app_private.comment_activity();

revoke execute on function app_private.record_activity(uuid, text, text, uuid, text, jsonb),
  app_private.shot_activity(), app_private.comment_activity() from public;
