-- The activity feed is written by the database alone, and covers projects
-- and members as well as shots and comments; restore_shot's refusals in the
-- client's words; comment notifications respect blocks.
--
--   project.created   metadata {name}
--   project.updated   metadata {changes: [{field, from, to}]} for name,
--                     client, type, orientation and shooting_date
--   member.added      metadata {user_id, display_name, permission, role_label}
--   member.updated    the same, with the new permission and role label
--   member.removed    the same, of the membership that went (by someone else)
--   member.left       the same (the member removed their own membership)
--
-- The owner's own membership records nothing (it comes with the project).
-- Every event carries the caller as actor_id (auth.uid()), a non-empty
-- entity_type and summary. Nothing is recorded for the memberships that go
-- together with their project.

-- Only the triggers write events: a member could otherwise insert a forged
-- "shot.deleted" whose row restore_shot would then bring in as a shot.
drop policy if exists activity_events_insert on public.activity_events;
revoke insert, update, delete on public.activity_events from anon, authenticated;

-- "order" joins the compared fields of "shot.updated" (a change of the board
-- order alone still records nothing: see the order-only rule below).
create or replace function app_private.shot_activity() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_old jsonb;
  v_new jsonb;
  v_changes jsonb := '[]'::jsonb;
  v_field text;
  v_meta jsonb;
  v_restored text;
  v_only_order boolean;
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
  foreach v_field in array array['shot_number', 'order', 'size', 'movement', 'focal_length', 'shooting_time',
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
  -- Reordering the board moves many shots at once: a change of nothing but
  -- the order (or of bookkeeping columns) is no event of its own.
  v_only_order := jsonb_array_length(v_changes) = 0
                  or (jsonb_array_length(v_changes) = 1 and v_changes -> 0 ->> 'field' = 'order');
  if v_only_order and not (v_meta ? 'ref_images')
     and old.custom_fields is not distinct from new.custom_fields then
    return null;
  end if;
  perform app_private.record_activity(new.project_id, 'shot.updated', 'shot', new.id,
                                      '编辑了镜头 ' || new.shot_number, v_meta);
  return null;
end;
$$;

-- ---------------------------------------------------------------------------
-- Projects.
create function app_private.project_activity() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_old jsonb;
  v_new jsonb;
  v_changes jsonb := '[]'::jsonb;
  v_field text;
begin
  if tg_op = 'INSERT' then
    perform app_private.record_activity(new.id, 'project.created', 'project', new.id,
                                        '创建了项目 ' || new.name, jsonb_build_object('name', new.name));
    return null;
  end if;
  v_old := to_jsonb(old);
  v_new := to_jsonb(new);
  foreach v_field in array array['name', 'client', 'type', 'orientation', 'shooting_date'] loop
    if (v_old -> v_field) is distinct from (v_new -> v_field) then
      v_changes := v_changes || jsonb_build_array(jsonb_build_object(
        'field', v_field, 'from', v_old -> v_field, 'to', v_new -> v_field));
    end if;
  end loop;
  if jsonb_array_length(v_changes) > 0 then
    perform app_private.record_activity(new.id, 'project.updated', 'project', new.id,
                                        '更新了项目信息', jsonb_build_object('changes', v_changes));
  end if;
  return null;
end;
$$;

create trigger projects_activity after insert or update on public.projects
  for each row execute function app_private.project_activity();

-- ---------------------------------------------------------------------------
-- Members.
create function app_private.member_activity() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_row public.memberships;
  v_kind text;
  v_summary text;
begin
  if tg_op = 'INSERT' then
    v_row := new;
    v_kind := 'member.added';
    v_summary := '加入了项目';
  elsif tg_op = 'UPDATE' then
    if old.permission is not distinct from new.permission
       and old.role_label is not distinct from new.role_label then
      return null;
    end if;
    v_row := new;
    v_kind := 'member.updated';
    v_summary := '更新了成员权限';
  else
    v_row := old;
    -- A membership that goes with its member's deleted account records
    -- nothing: the account (the event's actor) no longer exists.
    if not exists (select 1 from auth.users u where u.id = old.user_id) then
      return null;
    end if;
    if auth.uid() is not null and auth.uid() = old.user_id then
      v_kind := 'member.left';
      v_summary := '退出了项目';
    else
      v_kind := 'member.removed';
      v_summary := '移除了成员';
    end if;
  end if;
  -- The owner's own membership comes and goes with the project itself.
  if exists (select 1 from public.projects p where p.id = v_row.project_id and p.owner_id = v_row.user_id) then
    return null;
  end if;
  perform app_private.record_activity(
    v_row.project_id, v_kind, 'member', v_row.user_id, v_summary,
    jsonb_build_object('user_id', v_row.user_id, 'display_name', v_row.display_name,
                       'permission', v_row.permission, 'role_label', v_row.role_label));
  return null;
end;
$$;

create trigger memberships_activity after insert or update or delete on public.memberships
  for each row execute function app_private.member_activity();

revoke execute on function app_private.project_activity(), app_private.member_activity() from public;

-- ---------------------------------------------------------------------------
-- restore_shot: the same behaviour, with the refusals the client reads: an
-- event of another kind is "not a deleted shot"; a member below editor gets
-- "insufficient permission".
create or replace function public.restore_shot(p_event_id uuid)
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
    raise exception 'not a deleted shot' using errcode = '22023';
  end if;
  if app_private.project_level(v_event.project_id) < 2 then
    raise exception 'permission denied: insufficient permission to restore shots (editor or above)'
      using errcode = '42501';
  end if;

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

-- ---------------------------------------------------------------------------
-- Comment notifications: never to the author, never to a user who blocked
-- the author. Whether a row is a mention is settled when the feed is read
-- (the "@name" test here, or the comment's recorded mentions).
create or replace function app_private.notify_comment() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.notifications (user_id, kind, project_id, shot_id, comment_id, actor_id, is_mention, created_at)
  select a.uid, 'comment', new.project_id, new.shot_id, new.id, new.author_id,
         coalesce((select bool_or(position('@' || n.name in new.body) > 0)
                     from (select m.display_name from public.memberships m
                            where m.project_id = new.project_id and m.user_id = a.uid
                           union all
                           select coalesce(nullif(btrim(pr.display_name), ''), split_part(coalesce(pr.email, ''), '@', 1))
                             from public.profiles pr where pr.id = a.uid) n(name)
                    where nullif(btrim(n.name), '') is not null), false),
         new.created_at
    from app_private.project_audience(new.project_id) a(uid)
   where a.uid is distinct from new.author_id
     and not exists (select 1 from public.blocked_users b
                      where b.blocker_id = a.uid and b.blocked_id = new.author_id);
  return null;
end;
$$;
