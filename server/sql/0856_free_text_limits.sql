-- Free texts had no length limit on the backend: a shot's content of a
-- million characters, a project or display name of a hundred thousand, a
-- shoot-day note of a million were stored through the procedures and the
-- REST interface alike, and every member's device then pulled them.
--
-- Every text column that people write now has a limit, checked by a
-- trigger on its table, so that every way of writing meets it (the
-- procedures write through the tables too). The limits are generous, well
-- beyond what anybody types, and the application keeps its fields within
-- them. Lengths are characters (code points), which is never more than
-- the application counts (UTF-16 code units, or characters as the user
-- sees them where a limit is counted that way).
--
--   names (project, client, team, display names, role labels,
--          crew names and roles on a call sheet, shot number)      200
--   one-line shoot-day texts (location name and address, weather) 1000
--   shot texts (content, dialogue, note, take note, size,
--          movement, focal length, time, scene, custom values),
--          shoot-day notes and scene names                       10000
--   a comment report's reason (as report_comment takes it)         500
--   a reference image or picture path                             1024
--   a tag (in a shot or the tag library), counted as the
--          application counts it                                    24
--   a custom column's name, a table column title                    20
--   a call list, the scene names of a day                   1000 entries
--   a shot's custom values                                   200 entries
--   a table layout record                                     64 KiB
--
-- Comments keep their limit of 5000 (0320), client review texts and product
-- feedback theirs (0250, 0253, 0632).
--
-- A refusal answers 400 with code 22001 and a message that names the
-- value and its limit, for example
--   "shot content is too long (at most 10000 characters)".
--
-- As with the other value rules (0783, 0786), only a written change is
-- checked, and a value stored longer before these rules may stay as it is
-- or become shorter, never longer: existing rows stay readable and their
-- other fields editable. A deleted shot brought back from the activity
-- feed comes back as it was. The service key keeps full rights.

create function app_private.check_text_length(p_what text, p_new text, p_old text, p_limit integer)
returns void
language plpgsql immutable as $$
begin
  if char_length(p_new) > p_limit and char_length(p_new) > coalesce(char_length(p_old), 0) then
    raise exception '% is too long (at most % characters)', p_what, p_limit using errcode = '22001',
      detail = format('%s characters given.', char_length(p_new));
  end if;
end;
$$;

-- Each text of p_new that p_old does not hold already is at most p_limit
-- characters (p_counted: counted as the application counts them, never
-- more); the list has at most p_entries entries unless it had more.
create function app_private.check_text_list(p_what text, p_new text[], p_old text[], p_limit integer,
                                            p_entries integer, p_counted boolean default false)
returns void
language plpgsql immutable as $$
declare
  v_text text;
begin
  if coalesce(cardinality(p_new), 0) > p_entries and cardinality(p_new) > coalesce(cardinality(p_old), 0) then
    raise exception 'too many entries in %: at most %', p_what, p_entries using errcode = '22001',
      detail = format('%s entries given.', cardinality(p_new));
  end if;
  foreach v_text in array coalesce(p_new, '{}') loop
    continue when char_length(v_text) <= p_limit;
    continue when p_counted and app_private.character_count_at_least(v_text) <= p_limit;
    continue when v_text = any (coalesce(p_old, '{}'));
    raise exception 'an entry of % is too long (at most % characters)', p_what, p_limit using errcode = '22001',
      detail = format('%s characters given.', char_length(v_text));
  end loop;
end;
$$;

-- The texts of a JSON list of objects at one key (texts only), or of a JSON
-- object's values (p_key null).
create function app_private.json_texts(p jsonb, p_key text default null) returns text[]
language sql immutable as $$
  select coalesce(array_agg(s.j #>> '{}'), '{}')
    from (select e.value as j
            from jsonb_each(case when p_key is null and jsonb_typeof(p) = 'object' then p end) e
          union all
          select a.value -> p_key
            from jsonb_array_elements(case when p_key is not null and jsonb_typeof(p) = 'array' then p end) a
           where jsonb_typeof(a.value) = 'object') s
   where jsonb_typeof(s.j) = 'string'
$$;

revoke execute on function app_private.check_text_length(text, text, text, integer),
  app_private.check_text_list(text, text[], text[], integer, integer, boolean),
  app_private.json_texts(jsonb, text) from public;
grant execute on function app_private.check_text_length(text, text, text, integer),
  app_private.check_text_list(text, text[], text[], integer, integer, boolean),
  app_private.json_texts(jsonb, text) to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- shots
create function app_private.shots_text_limits() returns trigger
language plpgsql as $$
declare
  v_old public.shots;
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if coalesce(current_setting('korvana.restored_from_event', true), '') <> ''
       or exists (select 1 from public.shots s where s.id = new.id) then
      -- Brought back as it was, or left to the update that follows.
      return new;
    end if;
  else
    v_old := old;
  end if;
  if new.shot_number is distinct from v_old.shot_number then
    perform app_private.check_text_length('the shot number', new.shot_number, v_old.shot_number, 200);
  end if;
  if new.size is distinct from v_old.size then
    perform app_private.check_text_length('shot size', new.size, v_old.size, 10000);
  end if;
  if new.movement is distinct from v_old.movement then
    perform app_private.check_text_length('shot movement', new.movement, v_old.movement, 10000);
  end if;
  if new.focal_length is distinct from v_old.focal_length then
    perform app_private.check_text_length('shot focal length', new.focal_length, v_old.focal_length, 10000);
  end if;
  if new.shooting_time is distinct from v_old.shooting_time then
    perform app_private.check_text_length('shot shooting time', new.shooting_time, v_old.shooting_time, 10000);
  end if;
  if new.shooting_scene is distinct from v_old.shooting_scene then
    perform app_private.check_text_length('shot scene', new.shooting_scene, v_old.shooting_scene, 10000);
  end if;
  if new.content is distinct from v_old.content then
    perform app_private.check_text_length('shot content', new.content, v_old.content, 10000);
  end if;
  if new.dialogue is distinct from v_old.dialogue then
    perform app_private.check_text_length('shot dialogue', new.dialogue, v_old.dialogue, 10000);
  end if;
  if new.note is distinct from v_old.note then
    perform app_private.check_text_length('shot note', new.note, v_old.note, 10000);
  end if;
  if new.take_note is distinct from v_old.take_note then
    perform app_private.check_text_length('shot take note', new.take_note, v_old.take_note, 10000);
  end if;
  if new.tags is distinct from v_old.tags then
    perform app_private.check_text_list('shot tags', new.tags, v_old.tags, 24, 10000, true);
  end if;
  if new.ref_image_path is distinct from v_old.ref_image_path then
    perform app_private.check_text_length('the reference image path', new.ref_image_path, v_old.ref_image_path, 1024);
  end if;
  if new.ref_image_paths is distinct from v_old.ref_image_paths then
    perform app_private.check_text_list('reference image paths', new.ref_image_paths, v_old.ref_image_paths, 1024, 10000);
  end if;
  if new.custom_fields is distinct from v_old.custom_fields then
    perform app_private.check_text_list('shot custom values',
      app_private.json_texts(new.custom_fields), app_private.json_texts(v_old.custom_fields), 10000, 200);
    if jsonb_typeof(new.custom_fields) = 'object'
       and exists (select 1 from jsonb_object_keys(new.custom_fields) k
                    where char_length(k) > 200 and not coalesce(v_old.custom_fields ? k, false)) then
      raise exception 'a custom value''s column id is too long (at most 200 characters)' using errcode = '22001';
    end if;
  end if;
  return new;
end;
$$;
create trigger shots_text_limits before insert or update on public.shots
  for each row execute function app_private.shots_text_limits();

-- ---------------------------------------------------------------------------
-- projects
create function app_private.projects_text_limits() returns trigger
language plpgsql as $$
declare
  v_old public.projects;
  v_col jsonb;
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    if exists (select 1 from public.projects p where p.id = new.id) then
      return new;
    end if;
  else
    v_old := old;
  end if;
  if new.name is distinct from v_old.name then
    perform app_private.check_text_length('the project name', new.name, v_old.name, 200);
  end if;
  if new.client is distinct from v_old.client then
    perform app_private.check_text_length('the project''s client', new.client, v_old.client, 200);
  end if;
  if new.custom_columns is distinct from v_old.custom_columns and jsonb_typeof(new.custom_columns) = 'array' then
    for v_col in select c.value from jsonb_array_elements(new.custom_columns) c where jsonb_typeof(c.value) = 'object' loop
      continue when app_private.character_count_at_least(v_col ->> 'name') <= 20;
      continue when jsonb_typeof(v_old.custom_columns) = 'array'
                and exists (select 1 from jsonb_array_elements(v_old.custom_columns) o
                             where o.value -> 'id' = v_col -> 'id' and o.value -> 'name' = v_col -> 'name');
      raise exception 'the name of custom column "%" is too long (at most 20 characters)', v_col ->> 'id'
        using errcode = '22001';
    end loop;
  end if;
  return new;
end;
$$;
create trigger projects_text_limits before insert or update on public.projects
  for each row execute function app_private.projects_text_limits();

-- ---------------------------------------------------------------------------
-- profiles, teams, team members, project members, invite links, comment
-- reports: plain text columns, each named in the trigger's arguments as
-- column, what the message calls it, limit.
create function app_private.column_text_limits() returns trigger
language plpgsql as $$
declare
  v_new jsonb := to_jsonb(new);
  v_old jsonb := case when tg_op = 'UPDATE' then to_jsonb(old) end;
  v_at integer := 0;
begin
  if current_user = 'service_role' then
    return new;
  end if;
  while v_at + 2 < tg_nargs loop
    perform app_private.check_text_length(tg_argv[v_at + 1], v_new ->> tg_argv[v_at], v_old ->> tg_argv[v_at],
                                          tg_argv[v_at + 2]::integer);
    v_at := v_at + 3;
  end loop;
  return new;
end;
$$;
create trigger profiles_text_limits before insert or update on public.profiles
  for each row execute function app_private.column_text_limits(
    'display_name', 'the display name', '200', 'avatar_path', 'the picture path', '1024');
create trigger teams_text_limits before insert or update on public.teams
  for each row execute function app_private.column_text_limits(
    'name', 'the team name', '200', 'avatar_path', 'the picture path', '1024');
-- role_label and display_name, for team_members and memberships alike.
create trigger team_members_text_limits before insert or update on public.team_members
  for each row execute function app_private.column_text_limits(
    'role_label', 'the role label', '200', 'display_name', 'the display name', '200');
create trigger memberships_text_limits before insert or update on public.memberships
  for each row execute function app_private.column_text_limits(
    'role_label', 'the role label', '200', 'display_name', 'the display name', '200');
create trigger project_invites_text_limits before insert or update on public.project_invites
  for each row execute function app_private.column_text_limits(
    'role_label', 'the role label', '200', 'display_name', 'the display name', '200');
create trigger team_invites_text_limits before insert or update on public.team_invites
  for each row execute function app_private.column_text_limits(
    'role_label', 'the role label', '200', 'display_name', 'the display name', '200');
create trigger comment_reports_text_limits before insert or update on public.comment_reports
  for each row execute function app_private.column_text_limits('reason', 'the reason of a report', '500');

-- ---------------------------------------------------------------------------
-- shoot days
create function app_private.shoot_days_text_limits() returns trigger
language plpgsql as $$
declare
  v_old public.shoot_days;
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    v_old := old;
  end if;
  if new.location_name is distinct from v_old.location_name then
    perform app_private.check_text_length('the location name', new.location_name, v_old.location_name, 1000);
  end if;
  if new.location_address is distinct from v_old.location_address then
    perform app_private.check_text_length('the location address', new.location_address, v_old.location_address, 1000);
  end if;
  if new.weather_note is distinct from v_old.weather_note then
    perform app_private.check_text_length('the weather note', new.weather_note, v_old.weather_note, 1000);
  end if;
  if new.note is distinct from v_old.note then
    perform app_private.check_text_length('the shoot day note', new.note, v_old.note, 10000);
  end if;
  if new.scene_names is distinct from v_old.scene_names then
    perform app_private.check_text_list('scene names', new.scene_names, v_old.scene_names, 10000, 1000);
  end if;
  if new.members is distinct from v_old.members then
    if jsonb_typeof(new.members) = 'array' and jsonb_array_length(new.members) > 1000
       and jsonb_array_length(new.members) > coalesce(case when jsonb_typeof(v_old.members) = 'array'
                                                            then jsonb_array_length(v_old.members) end, 0) then
      raise exception 'too many entries in the call list: at most 1000' using errcode = '22001';
    end if;
    perform app_private.check_text_list('crew names', app_private.json_texts(new.members, 'name'),
                                        app_private.json_texts(v_old.members, 'name'), 200, 1000000);
    perform app_private.check_text_list('crew roles', app_private.json_texts(new.members, 'role'),
                                        app_private.json_texts(v_old.members, 'role'), 200, 1000000);
  end if;
  return new;
end;
$$;
create trigger shoot_days_text_limits before insert or update on public.shoot_days
  for each row execute function app_private.shoot_days_text_limits();

-- ---------------------------------------------------------------------------
-- the tag library, table layouts
create function app_private.tag_library_text_limits() returns trigger
language plpgsql as $$
begin
  if current_user <> 'service_role' and (tg_op = 'INSERT' or new.tag is distinct from old.tag)
     and app_private.character_count_at_least(new.tag) > 24 then
    raise exception 'the tag is too long (at most 24 characters)' using errcode = '22001';
  end if;
  return new;
end;
$$;
create trigger shot_tag_usage_text_limits before insert or update on public.shot_tag_usage
  for each row execute function app_private.tag_library_text_limits();
create trigger hidden_shot_tags_text_limits before insert or update on public.hidden_shot_tags
  for each row execute function app_private.tag_library_text_limits();

create function app_private.layout_preferences_text_limits() returns trigger
language plpgsql as $$
declare
  v_old jsonb := case when tg_op = 'UPDATE' then old.preferences end;
begin
  if current_user = 'service_role' or new.preferences is not distinct from v_old then
    return new;
  end if;
  if octet_length(new.preferences::text) > 65536
     and octet_length(new.preferences::text) > coalesce(octet_length(v_old::text), 0) then
    raise exception 'the table layout is too large (at most 64 KiB)' using errcode = '22001';
  end if;
  perform app_private.check_text_list('column titles', app_private.json_texts(new.preferences -> 'column_titles'),
                                      app_private.json_texts(v_old -> 'column_titles'), 20, 1000000, true);
  return new;
end;
$$;
create trigger shot_table_layout_preferences_text_limits before insert or update
  on public.shot_table_layout_preferences
  for each row execute function app_private.layout_preferences_text_limits();

revoke execute on function app_private.shots_text_limits(), app_private.projects_text_limits(),
  app_private.column_text_limits(), app_private.shoot_days_text_limits(),
  app_private.tag_library_text_limits(), app_private.layout_preferences_text_limits() from public;

-- A name given at sign-up that is longer than a display name may be is not
-- copied into the new profile (the first-login set-up asks for one), so
-- that the sign-up itself goes through.
create or replace function app_private.create_profile_for_user() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  v_name text := nullif(btrim(coalesce(new.raw_user_meta_data ->> 'display_name', '')), '');
begin
  if char_length(v_name) > 200 then
    v_name := null;
  end if;
  insert into public.profiles (id, email, display_name)
  values (new.id, lower(nullif(new.email, '')), v_name)
  on conflict (id) do nothing;
  return new;
end;
$$;
