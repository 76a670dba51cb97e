-- Helpers of the shot procedures (0151 onwards): rights checks with plain
-- refusal texts, tag text handling and the validation of the JSON values
-- that clients store for each other (custom columns, table layouts).
--
-- Refusals never use the words "does not exist": clients read those as a
-- missing procedure.

-- Name of a permission rank, for refusal texts.
create function app_private.permission_name(p_rank integer) returns text
language sql immutable as $$
  select case p_rank when 0 then 'viewer' when 1 then 'status' when 2 then 'editor'
                     when 3 then 'admin' else 'owner' end
$$;

-- Raises "permission denied: ..." (42501) unless the caller has at least
-- p_min on the project; p_action names what was refused ("editing shots").
-- Returns the caller's level.
create function app_private.require_shot_rights(p_project_id uuid, p_min integer, p_action text)
returns integer
language plpgsql stable as $$
declare
  v_level integer;
begin
  if auth.uid() is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  v_level := app_private.project_level(p_project_id);
  if v_level < 0 then
    raise exception 'permission denied: not a member of this project' using errcode = '42501';
  end if;
  if v_level < p_min then
    raise exception 'permission denied: % needs the % permission', p_action, app_private.permission_name(p_min)
      using errcode = '42501';
  end if;
  return v_level;
end;
$$;

-- The caller's id, or "permission denied: not signed in".
create function app_private.require_signed_in() returns uuid
language plpgsql stable as $$
begin
  if auth.uid() is null then
    raise exception 'permission denied: not signed in' using errcode = '42501';
  end if;
  return auth.uid();
end;
$$;

-- White space as the tag rules count it: tab to carriage return, U+0085 and
-- the Unicode space and separator characters (Zs, Zl, Zp).
create function app_private.white_space_class() returns text
language sql immutable as $$
  select '[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]'
$$;

-- Text without white space at both ends.
create function app_private.trim_white(p text) returns text
language sql immutable as $$
  select regexp_replace(coalesce(p, ''),
                        '^' || app_private.white_space_class() || '+|' || app_private.white_space_class() || '+$',
                        '', 'g')
$$;

-- A tag with every run of white space made one space and none at the ends.
-- Clients send tags already cut to their length limit; the server does not
-- cut, so that its keys equal the clients' keys.
create function app_private.normalize_tag(p text) returns text
language sql immutable as $$
  select app_private.trim_white(regexp_replace(coalesce(p, ''), app_private.white_space_class() || '+', ' ', 'g'))
$$;

-- The key a tag is compared by: its normalised, lower-case form.
create function app_private.tag_key(p text) returns text
language sql immutable as $$
  select lower(app_private.normalize_tag(p))
$$;

-- Text matched literally by LIKE ... ESCAPE '\'.
create function app_private.escape_like(p text) returns text
language sql immutable as $$
  select replace(replace(replace(coalesce(p, ''), '\', '\\'), '%', '\%'), '_', '\_')
$$;

-- True for a JSON array whose elements are all strings.
create function app_private.is_text_array(p jsonb) returns boolean
language sql immutable as $$
  select jsonb_typeof(p) = 'array'
     and not exists (select 1 from jsonb_array_elements(p) e where jsonb_typeof(e) <> 'string')
$$;

-- A project's custom-column list as sent by a client, checked and reduced to
-- the keys clients know: each column {"id", "name", "type", "deleted"?,
-- "options"?}, each option {"id", "name", "color"}. Null members are left
-- out. Raises 22023 with the reason when the list is malformed.
create function app_private.checked_custom_columns(p jsonb) returns jsonb
language plpgsql immutable as $$
declare
  v_col jsonb;
  v_opt jsonb;
  v_out jsonb := '[]'::jsonb;
  v_item jsonb;
  v_opts jsonb;
  v_ids text[] := '{}';
  v_opt_ids text[];
  v_id text;
begin
  if p is null or jsonb_typeof(p) <> 'array' then
    raise exception 'invalid custom columns: a list of columns is expected' using errcode = '22023';
  end if;
  for v_col in select value from jsonb_array_elements(p) loop
    if jsonb_typeof(v_col) <> 'object' then
      raise exception 'invalid custom columns: every column must be an object' using errcode = '22023';
    end if;
    if jsonb_typeof(v_col -> 'id') is distinct from 'string' or btrim(v_col ->> 'id') = '' then
      raise exception 'invalid custom columns: every column needs a non-empty text "id"' using errcode = '22023';
    end if;
    v_id := v_col ->> 'id';
    if v_id = any (v_ids) then
      raise exception 'invalid custom columns: the column id "%" is used twice', v_id using errcode = '22023';
    end if;
    v_ids := v_ids || v_id;
    if jsonb_typeof(v_col -> 'name') is distinct from 'string' then
      raise exception 'invalid custom column "%": "name" must be a text', v_id using errcode = '22023';
    end if;
    if jsonb_typeof(v_col -> 'type') is distinct from 'string' or (v_col ->> 'type') not in ('text', 'select') then
      raise exception 'invalid custom column "%": "type" must be "text" or "select"', v_id using errcode = '22023';
    end if;
    v_item := jsonb_build_object('id', v_col -> 'id', 'name', v_col -> 'name', 'type', v_col -> 'type');
    if coalesce(jsonb_typeof(v_col -> 'deleted'), 'null') <> 'null' then
      if jsonb_typeof(v_col -> 'deleted') <> 'boolean' then
        raise exception 'invalid custom column "%": "deleted" must be true or false', v_id using errcode = '22023';
      end if;
      v_item := v_item || jsonb_build_object('deleted', v_col -> 'deleted');
    end if;
    if coalesce(jsonb_typeof(v_col -> 'options'), 'null') <> 'null' then
      if jsonb_typeof(v_col -> 'options') <> 'array' then
        raise exception 'invalid custom column "%": "options" must be a list', v_id using errcode = '22023';
      end if;
      v_opts := '[]'::jsonb;
      v_opt_ids := '{}';
      for v_opt in select value from jsonb_array_elements(v_col -> 'options') loop
        if jsonb_typeof(v_opt) <> 'object'
           or jsonb_typeof(v_opt -> 'id') is distinct from 'string' or btrim(v_opt ->> 'id') = ''
           or jsonb_typeof(v_opt -> 'name') is distinct from 'string'
           or jsonb_typeof(v_opt -> 'color') is distinct from 'string' then
          raise exception 'invalid custom column "%": every option needs a non-empty text "id", a text "name" and a text "color"', v_id
            using errcode = '22023';
        end if;
        if (v_opt ->> 'id') = any (v_opt_ids) then
          raise exception 'invalid custom column "%": the option id "%" is used twice', v_id, v_opt ->> 'id'
            using errcode = '22023';
        end if;
        v_opt_ids := v_opt_ids || (v_opt ->> 'id');
        v_opts := v_opts || jsonb_build_array(jsonb_build_object('id', v_opt -> 'id', 'name', v_opt -> 'name',
                                                                  'color', v_opt -> 'color'));
      end loop;
      v_item := v_item || jsonb_build_object('options', v_opts);
    end if;
    v_out := v_out || jsonb_build_array(v_item);
  end loop;
  return v_out;
end;
$$;

-- A shot-table layout record as sent by a client, checked and reduced to the
-- keys clients know; optional members that are null are left out. Raises
-- 22023 with the reason when it is malformed, so that a bad record never
-- reaches the user's other machines (they refuse it whole).
create function app_private.checked_layout_preferences(p jsonb) returns jsonb
language plpgsql immutable as $$
declare
  v_out jsonb;
  v_key text;
begin
  if p is null or jsonb_typeof(p) <> 'object' then
    raise exception 'invalid layout preferences: an object is expected' using errcode = '22023';
  end if;
  if jsonb_typeof(p -> 'version') is distinct from 'number' or (p ->> 'version')::numeric <> trunc((p ->> 'version')::numeric) then
    raise exception 'invalid layout preferences: "version" must be a whole number' using errcode = '22023';
  end if;
  foreach v_key in array array['visible_columns', 'column_order'] loop
    if not coalesce(app_private.is_text_array(p -> v_key), false) then
      raise exception 'invalid layout preferences: "%" must be a list of texts', v_key using errcode = '22023';
    end if;
  end loop;
  if jsonb_typeof(p -> 'show_content') is distinct from 'boolean' then
    raise exception 'invalid layout preferences: "show_content" must be true or false' using errcode = '22023';
  end if;
  v_out := jsonb_build_object('version', p -> 'version', 'visible_columns', p -> 'visible_columns',
                              'column_order', p -> 'column_order', 'show_content', p -> 'show_content');
  if coalesce(jsonb_typeof(p -> 'show_thumbnail'), 'null') <> 'null' then
    if jsonb_typeof(p -> 'show_thumbnail') <> 'boolean' then
      raise exception 'invalid layout preferences: "show_thumbnail" must be true or false' using errcode = '22023';
    end if;
    v_out := v_out || jsonb_build_object('show_thumbnail', p -> 'show_thumbnail');
  end if;
  foreach v_key in array array['pinned_columns', 'layout_order'] loop
    if coalesce(jsonb_typeof(p -> v_key), 'null') <> 'null' then
      if not app_private.is_text_array(p -> v_key) then
        raise exception 'invalid layout preferences: "%" must be a list of texts', v_key using errcode = '22023';
      end if;
      v_out := v_out || jsonb_build_object(v_key, p -> v_key);
    end if;
  end loop;
  if coalesce(jsonb_typeof(p -> 'column_titles'), 'null') <> 'null' then
    if jsonb_typeof(p -> 'column_titles') <> 'object'
       or exists (select 1 from jsonb_each(p -> 'column_titles') t where jsonb_typeof(t.value) <> 'string') then
      raise exception 'invalid layout preferences: "column_titles" must map column ids to texts' using errcode = '22023';
    end if;
    v_out := v_out || jsonb_build_object('column_titles', p -> 'column_titles');
  end if;
  return v_out;
end;
$$;

revoke execute on function
  app_private.permission_name(integer),
  app_private.require_shot_rights(uuid, integer, text),
  app_private.require_signed_in(),
  app_private.white_space_class(),
  app_private.trim_white(text),
  app_private.normalize_tag(text),
  app_private.tag_key(text),
  app_private.escape_like(text),
  app_private.is_text_array(jsonb),
  app_private.checked_custom_columns(jsonb),
  app_private.checked_layout_preferences(jsonb)
  from public;
grant execute on function
  app_private.permission_name(integer),
  app_private.require_shot_rights(uuid, integer, text),
  app_private.require_signed_in(),
  app_private.white_space_class(),
  app_private.trim_white(text),
  app_private.normalize_tag(text),
  app_private.tag_key(text),
  app_private.escape_like(text),
  app_private.is_text_array(jsonb),
  app_private.checked_custom_columns(jsonb),
  app_private.checked_layout_preferences(jsonb)
  to anon, authenticated, service_role;
