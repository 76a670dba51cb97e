-- The clients hold a shot to 10 tags, a select column to 30 options and an
-- option name to 20 characters (user-perceived characters: an emoji made of
-- several code points is one). The backend took any number and any length,
-- so a direct table write or another client could store what every member's
-- table then showed beyond its limits.
--
-- These are now refused by the checks on the tables, so that every way of
-- writing meets them (the procedures write through them too):
--
--   "invalid shot: at most 10 tags"                                   22023
--   "too many options in custom column "<id>": at most 30 (<n> given)" 22023
--   "invalid custom column "<id>": an option name has at most 20 characters" 22023
--
-- As with the other value rules (0783), only a written change is checked:
-- a shot stored with more tags may lose some, not gain one; a column stored
-- with more options may lose some, not gain one; an option name stored
-- longer may stay as it is. Two members who each add a column's 30th option
-- at about the same time meet the limit in the merge of the second: that
-- change is refused as a whole, and its client says so and puts back the
-- list the backend holds. The service key keeps full rights.
--
-- The backend counts the characters of a name the way that can only come
-- out lower than the clients' count (marks, joiners, variation selectors and
-- the letters of scripts that combine them are not counted on their own),
-- so it never refuses a name a client made.

-- A count of the user-perceived characters of a text that is never more
-- than the real count.
create function app_private.character_count_at_least(p text) returns integer
language sql immutable as $$
  select char_length(regexp_replace(regexp_replace(coalesce(p, ''), '\u200D.', '', 'g'),
    '[\r\u0300-\u036F\u0483-\u0489\u0591-\u05C7\u0600-\u061C\u064B-\u065F\u0670\u06D6-\u06ED\u0700-\u074F'
    '\u07A6-\u07B0\u07EB-\u07FD\u0816-\u082D\u0859-\u085B\u0890-\u08FF\u0900-\u0DFF\u0E31-\u0E3A\u0E47-\u0E4E'
    '\u0EB1-\u0EBC\u0EC8-\u0ECE\u0F18-\u0FFF\u1000-\u109F\u1100-\u11FF\u135D-\u135F\u1700-\u17FF\u1800-\u18AF'
    '\u1900-\u194F\u1A00-\u1CFF\u1DC0-\u1DFF\u200B-\u200F\u2028-\u202E\u2060-\u206F\u20D0-\u20FF\u2CEF-\u2CF1'
    '\u2D7F\u2DE0-\u2DFF\u302A-\u302F\u3099-\u309A\uA66F-\uA69F\uA6F0-\uA6F1\uA800-\uABFF\uD7B0-\uD7FF\uFB1E'
    '\uFE00-\uFE0F\uFE20-\uFE2F\uFEFF\uFF9E-\uFF9F\uFFF9-\uFFFB\U00010000-\U0001BFFF\U0001CF00-\U0001CFFF'
    '\U0001D165-\U0001D1AD\U0001D242-\U0001D244\U0001DA00-\U0001DAAF\U0001E000-\U0001E95F\U0001F1E6-\U0001F1FF'
    '\U0001F3FB-\U0001F3FF\U000E0000-\U000E0FFF]', '', 'g'))
$$;

-- Raises 22023 when p_new gives a select column more than 30 options (and
-- more than p_old gave it) or an option a new name of more than 20
-- characters.
create function app_private.check_custom_column_options(p_new jsonb, p_old jsonb) returns void
language plpgsql immutable as $$
declare
  v_col jsonb;
  v_old jsonb;
  v_opt jsonb;
  v_count integer;
begin
  if jsonb_typeof(p_new) <> 'array' then
    return;
  end if;
  for v_col in select c.value from jsonb_array_elements(p_new) c
                where jsonb_typeof(c.value) = 'object' and jsonb_typeof(c.value -> 'options') = 'array' loop
    v_old := null;
    if jsonb_typeof(p_old) = 'array' then
      select o.value into v_old from jsonb_array_elements(p_old) o
       where jsonb_typeof(o.value) = 'object' and o.value -> 'id' = v_col -> 'id' limit 1;
    end if;
    v_count := jsonb_array_length(v_col -> 'options');
    if v_count > 30
       and v_count > coalesce(case when jsonb_typeof(v_old -> 'options') = 'array'
                                   then jsonb_array_length(v_old -> 'options') end, 0) then
      raise exception 'too many options in custom column "%": at most 30 (% given)', v_col ->> 'id', v_count
        using errcode = '22023';
    end if;
    for v_opt in select o.value from jsonb_array_elements(v_col -> 'options') o loop
      continue when app_private.character_count_at_least(v_opt ->> 'name') <= 20;
      continue when jsonb_typeof(v_old -> 'options') = 'array'
                and exists (select 1 from jsonb_array_elements(v_old -> 'options') s
                             where s.value -> 'id' = v_opt -> 'id' and s.value -> 'name' = v_opt -> 'name');
      raise exception 'invalid custom column "%": an option name has at most 20 characters', v_col ->> 'id'
        using errcode = '22023';
    end loop;
  end loop;
end;
$$;

revoke execute on function app_private.character_count_at_least(text),
  app_private.check_custom_column_options(jsonb, jsonb) from public;
grant execute on function app_private.character_count_at_least(text),
  app_private.check_custom_column_options(jsonb, jsonb) to anon, authenticated, service_role;

create or replace function app_private.projects_check_custom_columns() returns trigger
language plpgsql as $$
declare
  v_col jsonb;
begin
  if tg_op = 'UPDATE' and new.custom_columns is not distinct from old.custom_columns then
    return new;
  end if;
  new.custom_columns := app_private.checked_custom_columns(coalesce(new.custom_columns, '[]'::jsonb));
  if tg_op = 'UPDATE' and app_private.is_api_caller() and jsonb_typeof(old.custom_columns) = 'array' then
    for v_col in select c.value from jsonb_array_elements(old.custom_columns) c loop
      if jsonb_typeof(v_col) = 'object'
         and not exists (select 1 from jsonb_array_elements(new.custom_columns) n where n.value -> 'id' = v_col -> 'id') then
        begin
          new.custom_columns := new.custom_columns || app_private.checked_custom_columns(jsonb_build_array(v_col));
        exception when invalid_parameter_value then
          null; -- a malformed stored entry is dropped
        end;
      end if;
    end loop;
  end if;
  perform app_private.check_custom_column_limit(new.custom_columns);
  if current_user <> 'service_role' then
    perform app_private.check_custom_column_options(new.custom_columns,
                                                    case when tg_op = 'UPDATE' then old.custom_columns end);
  end if;
  return new;
end;
$$;

create or replace function app_private.shots_check_values() returns trigger
language plpgsql as $$
declare
  v_insert boolean := tg_op = 'INSERT' and not exists (select 1 from public.shots s where s.id = new.id)
                       and coalesce(current_setting('korvana.restored_from_event', true), '') = '';
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if v_insert or (tg_op = 'UPDATE' and new.status is distinct from old.status) then
    if new.status is null or new.status not in ('pending', 'shot', 'reshoot', 'cancelled') then
      raise exception 'invalid shot status: %', coalesce(new.status, 'null') using errcode = '22023';
    end if;
  end if;
  if tg_op = 'UPDATE'
     and new.custom_fields is not distinct from old.custom_fields
     and new.tags is not distinct from old.tags
     and new.ref_image_paths is not distinct from old.ref_image_paths
     and new.duration_sec is not distinct from old.duration_sec then
    return new;
  end if;
  perform app_private.check_shot_values(new.custom_fields, new.tags, new.ref_image_paths, new.duration_sec);
  if coalesce(cardinality(new.ref_image_paths), 0) > 9
     and (v_insert
          or (tg_op = 'UPDATE' and cardinality(new.ref_image_paths) > coalesce(cardinality(old.ref_image_paths), 0))) then
    raise exception 'invalid shot: at most 9 reference images' using errcode = '22023';
  end if;
  if coalesce(cardinality(new.tags), 0) > 10
     and (v_insert
          or (tg_op = 'UPDATE' and cardinality(new.tags) > coalesce(cardinality(old.tags), 0))) then
    raise exception 'invalid shot: at most 10 tags' using errcode = '22023';
  end if;
  return new;
end;
$$;
