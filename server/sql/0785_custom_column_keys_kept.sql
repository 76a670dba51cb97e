-- A custom column or option written with keys this backend's clients do
-- not know (a newer client's, such as a width or a description) lost them
-- at once: the checked list was reduced to the known keys. And a column
-- written again by a client that does not know such a key (it decodes what
-- it knows and sends that) would have dropped it for the newer clients.
--
-- Keys other than the known ones ("id", "name", "type", "deleted",
-- "options"; an option's "id", "name", "color") are now kept as they are
-- sent (a null one is left out, as null known members are). When a column
-- or an option is written again without such a stored key, the stored key
-- stays, unless the writer's base (p_base) had the key: a writer that
-- knew it and left it out took it away. Known keys follow the rules as
-- before. Clients read a column's known keys and pass over the others.

-- The members of an object other than p_known, without null ones.
create function app_private.other_custom_column_keys(p jsonb, p_known text[]) returns jsonb
language sql immutable as $$
  select coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb)
    from jsonb_each(p) e
   where not e.key = any (p_known) and jsonb_typeof(e.value) <> 'null'
$$;

create or replace function app_private.checked_custom_columns(p jsonb) returns jsonb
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
    v_item := app_private.other_custom_column_keys(v_col, array['id', 'name', 'type', 'deleted', 'options'])
              || jsonb_build_object('id', v_col -> 'id', 'name', v_col -> 'name', 'type', v_col -> 'type');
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
        v_opts := v_opts || jsonb_build_array(
          app_private.other_custom_column_keys(v_opt, array['id', 'name', 'color'])
          || jsonb_build_object('id', v_opt -> 'id', 'name', v_opt -> 'name', 'color', v_opt -> 'color'));
      end loop;
      v_item := v_item || jsonb_build_object('options', v_opts);
    end if;
    v_out := v_out || jsonb_build_array(v_item);
  end loop;
  return v_out;
end;
$$;

-- p_written with the members of p_stored other than p_known that it lacks
-- and that p_base (what the writer started from; null: not known) lacks
-- too: keys the writer did not know.
create function app_private.with_unknown_keys_kept(p_written jsonb, p_stored jsonb, p_base jsonb, p_known text[])
returns jsonb
language sql immutable as $$
  select p_written || coalesce(
    (select jsonb_object_agg(e.key, e.value)
       from jsonb_each(p_stored) e
      where not e.key = any (p_known)
        and not p_written ? e.key
        and not coalesce(p_base ? e.key, false)), '{}'::jsonb)
$$;

-- The written list with the keys its writer did not know kept from the
-- stored list, for each column and each option that both lists hold.
create function app_private.custom_columns_with_unknown_keys(p_written jsonb, p_stored jsonb, p_base jsonb)
returns jsonb
language plpgsql immutable as $$
declare
  v_out jsonb := '[]'::jsonb;
  v_col jsonb;
  v_s jsonb;
  v_b jsonb;
  v_opts jsonb;
  v_opt jsonb;
  v_so jsonb;
  v_bo jsonb;
begin
  for v_col in select c.value from jsonb_array_elements(p_written) c loop
    select s.value into v_s from jsonb_array_elements(p_stored) s
     where jsonb_typeof(s.value) = 'object' and s.value -> 'id' = v_col -> 'id' limit 1;
    v_b := null;
    if jsonb_typeof(p_base) = 'array' then
      select b.value into v_b from jsonb_array_elements(p_base) b where b.value -> 'id' = v_col -> 'id' limit 1;
    end if;
    if v_s is not null then
      v_col := app_private.with_unknown_keys_kept(v_col, v_s, v_b, array['id', 'name', 'type', 'deleted', 'options']);
      if jsonb_typeof(v_col -> 'options') = 'array' and jsonb_typeof(v_s -> 'options') = 'array' then
        v_opts := '[]'::jsonb;
        for v_opt in select o.value from jsonb_array_elements(v_col -> 'options') o loop
          select so.value into v_so from jsonb_array_elements(v_s -> 'options') so
           where jsonb_typeof(so.value) = 'object' and so.value -> 'id' = v_opt -> 'id' limit 1;
          v_bo := null;
          if jsonb_typeof(v_b -> 'options') = 'array' then
            select bo.value into v_bo from jsonb_array_elements(v_b -> 'options') bo
             where bo.value -> 'id' = v_opt -> 'id' limit 1;
          end if;
          if v_so is not null then
            v_opt := app_private.with_unknown_keys_kept(v_opt, v_so, v_bo, array['id', 'name', 'color']);
          end if;
          v_opts := v_opts || jsonb_build_array(v_opt);
          v_so := null;
        end loop;
        v_col := jsonb_set(v_col, '{options}', v_opts);
      end if;
    end if;
    v_out := v_out || jsonb_build_array(v_col);
    v_s := null;
  end loop;
  return v_out;
end;
$$;

revoke execute on function app_private.other_custom_column_keys(jsonb, text[]),
  app_private.with_unknown_keys_kept(jsonb, jsonb, jsonb, text[]),
  app_private.custom_columns_with_unknown_keys(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.other_custom_column_keys(jsonb, text[]),
  app_private.with_unknown_keys_kept(jsonb, jsonb, jsonb, text[]),
  app_private.custom_columns_with_unknown_keys(jsonb, jsonb, jsonb) to anon, authenticated, service_role;

create or replace function public.set_project_custom_columns(p_project_id uuid, p_columns jsonb, p_base jsonb default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sent jsonb;
  v_base jsonb;
  v_columns jsonb := '[]'::jsonb;
  v_stored jsonb;
  v_col jsonb;
  v_b jsonb;
  v_s jsonb;
  v_key text;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'changing the custom columns');
  v_sent := app_private.checked_custom_columns(p_columns);
  if p_base is not null and jsonb_typeof(p_base) <> 'null' then
    v_base := app_private.checked_custom_columns(p_base);
  end if;

  select p.custom_columns into v_stored from public.projects p where p.id = p_project_id for update;
  if jsonb_typeof(v_stored) <> 'array' then
    v_stored := '[]'::jsonb;
  end if;

  for v_col in select c.value from jsonb_array_elements(v_sent) c loop
    if v_base is not null then
      select b.value into v_b from jsonb_array_elements(v_base) b where b.value -> 'id' = v_col -> 'id' limit 1;
      select s.value into v_s from jsonb_array_elements(v_stored) s
       where jsonb_typeof(s.value) = 'object' and s.value -> 'id' = v_col -> 'id' limit 1;
      if v_b is not null and v_s is not null then
        for v_key in
          select k from jsonb_object_keys(v_col) k
          union select k from jsonb_object_keys(v_b) k
          union select k from jsonb_object_keys(v_s) k
        loop
          continue when v_key = 'id';
          if (v_col -> v_key) is not distinct from (v_b -> v_key) then
            if v_s ? v_key then
              v_col := v_col || jsonb_build_object(v_key, v_s -> v_key);
            else
              v_col := v_col - v_key;
            end if;
          elsif v_key = 'options' and jsonb_typeof(v_col -> 'options') = 'array'
                and jsonb_typeof(v_b -> 'options') = 'array' and jsonb_typeof(v_s -> 'options') = 'array' then
            v_col := jsonb_set(v_col, '{options}',
                               app_private.merged_select_options(v_s -> 'options', v_b -> 'options', v_col -> 'options'));
          end if;
        end loop;
        begin
          v_col := app_private.checked_custom_columns(jsonb_build_array(v_col)) -> 0;
        exception when invalid_parameter_value then
          -- a malformed stored entry: the sent column stands
          select c.value into v_col from jsonb_array_elements(v_sent) c where c.value -> 'id' = v_col -> 'id';
        end;
      end if;
      v_b := null;
      v_s := null;
    end if;
    v_columns := v_columns || jsonb_build_array(v_col);
  end loop;
  -- What the writer did not know of a column or an option stays.
  v_columns := app_private.custom_columns_with_unknown_keys(v_columns, v_stored, v_base);

  -- A stored column that the sent list does not mention (a client that did
  -- not know it yet) is kept as it is, after the sent ones: columns leave
  -- the list only by being marked deleted.
  for v_col in select c.value from jsonb_array_elements(v_stored) c loop
    if jsonb_typeof(v_col) = 'object'
       and not exists (select 1 from jsonb_array_elements(v_columns) n where n.value -> 'id' = v_col -> 'id') then
      begin
        v_columns := v_columns || app_private.checked_custom_columns(jsonb_build_array(v_col));
      exception when invalid_parameter_value then
        null; -- a malformed stored entry is dropped
      end;
    end if;
  end loop;

  perform app_private.check_custom_column_limit(v_columns);
  update public.projects p set custom_columns = v_columns where p.id = p_project_id;
  return v_columns;
end;
$$;
