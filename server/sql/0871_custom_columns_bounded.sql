-- A project's custom columns had no bound as a whole nor on the parts the
-- backend keeps without knowing them: an editor's direct write kept a key
-- of five million characters in a column, and every member's project pull
-- then carried it. And the checks looped over the list quadratically before
-- anything counted it: a new project with 10,000 columns held a database
-- connection and a core for 30 s and ended in a statement timeout.
--
-- What a write of the list (set_project_custom_columns, a direct write of
-- the table) may hold now is checked first, before anything else looks at
-- the list, and refused at once with 400:
--
--   at most 200 columns, deleted ones included
--       "too many custom columns: at most 200 (<n> given)"            22023
--   at most 1 MiB as JSON text
--       "the custom columns are too large (at most 1 MiB)"             22001
--   a column id, an option id, an option colour: at most 200 characters
--       "a custom column id is too long (at most 200 characters)"     22001
--       "invalid custom column "<id>": an option id has at most 200 characters"      22023
--       "invalid custom column "<id>": an option colour has at most 200 characters"  22023
--   a key the backend does not know (a newer client's, kept as it is by
--   0785): its name at most 200 characters, its value at most 10000
--   characters of JSON
--       "an entry of custom column "<id>" is too long (at most 200 characters for its name and 10000 for its value)"  22001
--       "invalid custom column "<id>": an entry of an option is too long (at most 200 characters for its name and 10000 for its value)"  22023
--   and, as before (0786, 0856, 0870): a column's name and an option's name
--   at most 20 characters as the user sees them, at most 30 options.
--
-- As with the other limits, a part stored before these rules may stay as it
-- is (the same column or option keeps the same value), and a list stored
-- longer or larger may stay or shrink, never grow. The service key keeps
-- full rights.
--
-- The checks and the merge of set_project_custom_columns now find columns
-- and options by their ids through one lookup each instead of a search of
-- the list per column, and build their lists in one pass.

-- Raises when p_new (a written list of custom columns) is larger than its
-- bounds where p_old (the stored list; null: none) was not. Entries of the
-- wrong shape are left to app_private.checked_custom_columns.
create function app_private.check_custom_columns_bounds(p_new jsonb, p_old jsonb) returns void
language plpgsql immutable set search_path = '' as $$
declare
  v_old jsonb := case when jsonb_typeof(p_old) = 'array' then p_old end;
  v_count integer;
  v_size integer;
  v_old_by_id jsonb;
  v_col jsonb;
  v_id text;
  v_stored jsonb;
  v_stored_opts jsonb;
  v_opt jsonb;
  v_key text;
  v_value jsonb;
begin
  if jsonb_typeof(p_new) is distinct from 'array' then
    return;
  end if;
  v_count := jsonb_array_length(p_new);
  if v_count > 200 and v_count > coalesce(jsonb_array_length(v_old), 0) then
    raise exception 'too many custom columns: at most 200 (% given)', v_count using errcode = '22023',
      detail = 'Deleted columns count too.';
  end if;
  -- Far beyond the bound, the value is refused without being written out
  -- as text (its JSON text is at least a fifth of its size as stored).
  v_size := case when pg_column_size(p_new) > 5 * 1048576 then pg_column_size(p_new) / 5
                 else octet_length(p_new::text) end;
  if v_size > 1048576 and v_size > coalesce(octet_length(v_old::text), 0) then
    raise exception 'the custom columns are too large (at most 1 MiB)' using errcode = '22001',
      detail = format('At least %s bytes given.', v_size);
  end if;

  -- Only the columns with a part beyond its bound are looked at closely.
  for v_col in
    select c.value from jsonb_array_elements(p_new) with ordinality c(value, n)
     where jsonb_typeof(c.value) = 'object'
       and ((jsonb_typeof(c.value -> 'id') = 'string' and char_length(c.value ->> 'id') > 200)
            or (jsonb_typeof(c.value -> 'name') = 'string' and char_length(c.value ->> 'name') > 20)
            or (jsonb_typeof(c.value -> 'options') = 'array' and jsonb_array_length(c.value -> 'options') > 30)
            or exists (select 1 from jsonb_each(c.value) e
                        where e.key not in ('id', 'name', 'type', 'deleted', 'options')
                          and (char_length(e.key) > 200 or char_length(e.value::text) > 10000))
            or exists (select 1
                         from jsonb_array_elements(case when jsonb_typeof(c.value -> 'options') = 'array'
                                                        then c.value -> 'options' end) o
                        where jsonb_typeof(o.value) = 'object'
                          and ((jsonb_typeof(o.value -> 'id') = 'string' and char_length(o.value ->> 'id') > 200)
                               or (jsonb_typeof(o.value -> 'name') = 'string' and char_length(o.value ->> 'name') > 20)
                               or (jsonb_typeof(o.value -> 'color') = 'string' and char_length(o.value ->> 'color') > 200)
                               or exists (select 1 from jsonb_each(o.value) oe
                                           where oe.key not in ('id', 'name', 'color')
                                             and (char_length(oe.key) > 200 or char_length(oe.value::text) > 10000)))))
     order by c.n
  loop
    if v_old_by_id is null then
      select coalesce(jsonb_object_agg(o.value ->> 'id', o.value order by o.n desc), '{}'::jsonb) into v_old_by_id
        from jsonb_array_elements(v_old) with ordinality o(value, n)
       where jsonb_typeof(o.value) = 'object' and jsonb_typeof(o.value -> 'id') = 'string';
    end if;
    v_id := v_col ->> 'id';
    v_stored := case when jsonb_typeof(v_col -> 'id') = 'string' then v_old_by_id -> v_id end;
    if jsonb_typeof(v_col -> 'id') = 'string' and char_length(v_id) > 200 and v_stored is null then
      raise exception 'a custom column id is too long (at most 200 characters)' using errcode = '22001',
        detail = format('%s characters given.', char_length(v_id));
    end if;
    if jsonb_typeof(v_col -> 'name') = 'string' and app_private.character_count_at_least(v_col ->> 'name') > 20
       and (v_stored -> 'name') is distinct from (v_col -> 'name') then
      raise exception 'the name of custom column "%" is too long (at most 20 characters)', v_id using errcode = '22001';
    end if;
    if jsonb_typeof(v_col -> 'options') = 'array' and jsonb_array_length(v_col -> 'options') > 30
       and jsonb_array_length(v_col -> 'options')
           > coalesce(case when jsonb_typeof(v_stored -> 'options') = 'array'
                           then jsonb_array_length(v_stored -> 'options') end, 0) then
      raise exception 'too many options in custom column "%": at most 30 (% given)', v_id,
        jsonb_array_length(v_col -> 'options') using errcode = '22023';
    end if;
    for v_key, v_value in
      select e.key, e.value from jsonb_each(v_col) e
       where e.key not in ('id', 'name', 'type', 'deleted', 'options')
         and (char_length(e.key) > 200 or char_length(e.value::text) > 10000)
    loop
      if (v_stored -> v_key) is distinct from v_value then
        raise exception 'an entry of custom column "%" is too long (at most 200 characters for its name and 10000 for its value)',
          v_id using errcode = '22001';
      end if;
    end loop;
    if jsonb_typeof(v_col -> 'options') = 'array' then
      select coalesce(jsonb_object_agg(o.value ->> 'id', o.value order by o.n desc), '{}'::jsonb) into v_stored_opts
        from jsonb_array_elements(case when jsonb_typeof(v_stored -> 'options') = 'array'
                                       then v_stored -> 'options' end) with ordinality o(value, n)
       where jsonb_typeof(o.value) = 'object' and jsonb_typeof(o.value -> 'id') = 'string';
      for v_opt in select o.value from jsonb_array_elements(v_col -> 'options') o where jsonb_typeof(o.value) = 'object' loop
        v_stored := case when jsonb_typeof(v_opt -> 'id') = 'string' then v_stored_opts -> (v_opt ->> 'id') end;
        if jsonb_typeof(v_opt -> 'id') = 'string' and char_length(v_opt ->> 'id') > 200 and v_stored is null then
          raise exception 'invalid custom column "%": an option id has at most 200 characters', v_id
            using errcode = '22023';
        end if;
        if jsonb_typeof(v_opt -> 'name') = 'string' and app_private.character_count_at_least(v_opt ->> 'name') > 20
           and (v_stored -> 'name') is distinct from (v_opt -> 'name') then
          raise exception 'invalid custom column "%": an option name has at most 20 characters', v_id
            using errcode = '22023';
        end if;
        if jsonb_typeof(v_opt -> 'color') = 'string' and char_length(v_opt ->> 'color') > 200
           and (v_stored -> 'color') is distinct from (v_opt -> 'color') then
          raise exception 'invalid custom column "%": an option colour has at most 200 characters', v_id
            using errcode = '22023';
        end if;
        if exists (select 1 from jsonb_each(v_opt) e
                    where e.key not in ('id', 'name', 'color')
                      and (char_length(e.key) > 200 or char_length(e.value::text) > 10000)
                      and (v_stored -> e.key) is distinct from e.value) then
          raise exception 'invalid custom column "%": an entry of an option is too long (at most 200 characters for its name and 10000 for its value)',
            v_id using errcode = '22023';
        end if;
      end loop;
    end if;
  end loop;
end;
$$;

-- The list checked and in its normal form (0785), built in one pass.
create or replace function app_private.checked_custom_columns(p jsonb) returns jsonb
language plpgsql immutable as $$
declare
  v_col jsonb;
  v_at bigint;
  v_twice_at bigint;
  v_opt jsonb;
  v_items jsonb[] := '{}';
  v_item jsonb;
  v_opts jsonb[];
  v_opt_ids text[];
  v_id text;
begin
  if p is null or jsonb_typeof(p) <> 'array' then
    raise exception 'invalid custom columns: a list of columns is expected' using errcode = '22023';
  end if;
  -- Where a column id comes for the second time, if it does.
  select min(d.n) into v_twice_at
    from (select c.n, row_number() over (partition by c.value ->> 'id' order by c.n) as k
            from jsonb_array_elements(p) with ordinality c(value, n)
           where jsonb_typeof(c.value) = 'object' and jsonb_typeof(c.value -> 'id') = 'string') d
   where d.k = 2;
  for v_col, v_at in select c.value, c.n from jsonb_array_elements(p) with ordinality c(value, n) order by c.n loop
    if jsonb_typeof(v_col) <> 'object' then
      raise exception 'invalid custom columns: every column must be an object' using errcode = '22023';
    end if;
    if jsonb_typeof(v_col -> 'id') is distinct from 'string' or btrim(v_col ->> 'id') = '' then
      raise exception 'invalid custom columns: every column needs a non-empty text "id"' using errcode = '22023';
    end if;
    v_id := v_col ->> 'id';
    if v_at = v_twice_at then
      raise exception 'invalid custom columns: the column id "%" is used twice', v_id using errcode = '22023';
    end if;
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
      v_opts := '{}';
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
        v_opts := v_opts || (app_private.other_custom_column_keys(v_opt, array['id', 'name', 'color'])
                             || jsonb_build_object('id', v_opt -> 'id', 'name', v_opt -> 'name', 'color', v_opt -> 'color'));
      end loop;
      v_item := v_item || jsonb_build_object('options', to_jsonb(v_opts));
    end if;
    v_items := v_items || v_item;
  end loop;
  return to_jsonb(v_items);
end;
$$;

-- The members of a list of objects by their text "id" (the first of two
-- with the same id), as one object.
create function app_private.custom_columns_by_id(p jsonb) returns jsonb
language sql immutable as $$
  select coalesce(jsonb_object_agg(e.value ->> 'id', e.value order by e.n desc), '{}'::jsonb)
    from jsonb_array_elements(case when jsonb_typeof(p) = 'array' then p end) with ordinality e(value, n)
   where jsonb_typeof(e.value) = 'object' and jsonb_typeof(e.value -> 'id') = 'string'
$$;

-- p_columns followed by the columns of p_stored that it does not mention
-- (checked; a malformed one is left out), in their stored order.
create function app_private.custom_columns_with_stored_ones(p_columns jsonb, p_stored jsonb) returns jsonb
language plpgsql immutable as $$
declare
  v_ids jsonb := app_private.custom_columns_by_id(p_columns);
  v_items jsonb[] := '{}';
  v_col jsonb;
begin
  for v_col in
    select s.value from jsonb_array_elements(case when jsonb_typeof(p_stored) = 'array' then p_stored end)
                        with ordinality s(value, n)
     where jsonb_typeof(s.value) = 'object' order by s.n
  loop
    continue when jsonb_typeof(v_col -> 'id') = 'string' and v_ids ? (v_col ->> 'id');
    begin
      v_col := app_private.checked_custom_columns(jsonb_build_array(v_col)) -> 0;
      v_items := v_items || v_col;
      v_ids := v_ids || jsonb_build_object(v_col ->> 'id', true);
    exception when invalid_parameter_value then
      null; -- a malformed stored entry is dropped
    end;
  end loop;
  return p_columns || to_jsonb(v_items);
end;
$$;

revoke execute on function app_private.check_custom_columns_bounds(jsonb, jsonb),
  app_private.custom_columns_by_id(jsonb), app_private.custom_columns_with_stored_ones(jsonb, jsonb) from public;
grant execute on function app_private.check_custom_columns_bounds(jsonb, jsonb),
  app_private.custom_columns_by_id(jsonb), app_private.custom_columns_with_stored_ones(jsonb, jsonb)
  to anon, authenticated, service_role;

create or replace function app_private.projects_check_custom_columns() returns trigger
language plpgsql as $$
declare
  v_old jsonb := case when tg_op = 'UPDATE' then old.custom_columns end;
  v_count integer;
  v_size integer;
begin
  if tg_op = 'UPDATE' and new.custom_columns is not distinct from old.custom_columns then
    return new;
  end if;
  if current_user <> 'service_role' then
    perform app_private.check_custom_columns_bounds(new.custom_columns, v_old);
  end if;
  new.custom_columns := app_private.checked_custom_columns(coalesce(new.custom_columns, '[]'::jsonb));
  if tg_op = 'UPDATE' and app_private.is_api_caller() and jsonb_typeof(old.custom_columns) = 'array' then
    new.custom_columns := app_private.custom_columns_with_stored_ones(new.custom_columns, old.custom_columns);
  end if;
  perform app_private.check_custom_column_limit(new.custom_columns);
  if current_user <> 'service_role' then
    -- With the stored columns the write did not mention.
    v_count := jsonb_array_length(new.custom_columns);
    if v_count > 200 and v_count > coalesce(case when jsonb_typeof(v_old) = 'array' then jsonb_array_length(v_old) end, 0) then
      raise exception 'too many custom columns: at most 200 (% given)', v_count using errcode = '22023',
        detail = 'Deleted columns count too.';
    end if;
    v_size := octet_length(new.custom_columns::text);
    if v_size > 1048576 and v_size > coalesce(octet_length(v_old::text), 0) then
      raise exception 'the custom columns are too large (at most 1 MiB)' using errcode = '22001',
        detail = format('At least %s bytes given.', v_size);
    end if;
  end if;
  return new;
end;
$$;

-- The written list with the keys its writer did not know kept from the
-- stored list, for each column and each option that both lists hold.
create or replace function app_private.custom_columns_with_unknown_keys(p_written jsonb, p_stored jsonb, p_base jsonb)
returns jsonb
language plpgsql immutable as $$
declare
  v_stored_by_id jsonb := app_private.custom_columns_by_id(p_stored);
  v_base_by_id jsonb := app_private.custom_columns_by_id(p_base);
  v_items jsonb[] := '{}';
  v_opts jsonb[];
  v_col jsonb;
  v_s jsonb;
  v_b jsonb;
  v_so_by_id jsonb;
  v_bo_by_id jsonb;
  v_opt jsonb;
  v_so jsonb;
begin
  for v_col in select c.value from jsonb_array_elements(p_written) with ordinality c(value, n) order by c.n loop
    v_s := v_stored_by_id -> (v_col ->> 'id');
    v_b := v_base_by_id -> (v_col ->> 'id');
    if v_s is not null then
      v_col := app_private.with_unknown_keys_kept(v_col, v_s, v_b, array['id', 'name', 'type', 'deleted', 'options']);
      if jsonb_typeof(v_col -> 'options') = 'array' and jsonb_typeof(v_s -> 'options') = 'array' then
        v_so_by_id := app_private.custom_columns_by_id(v_s -> 'options');
        v_bo_by_id := app_private.custom_columns_by_id(v_b -> 'options');
        v_opts := '{}';
        for v_opt in select o.value from jsonb_array_elements(v_col -> 'options') with ordinality o(value, n) order by o.n loop
          v_so := v_so_by_id -> (v_opt ->> 'id');
          if v_so is not null then
            v_opt := app_private.with_unknown_keys_kept(v_opt, v_so, v_bo_by_id -> (v_opt ->> 'id'),
                                                        array['id', 'name', 'color']);
          end if;
          v_opts := v_opts || v_opt;
        end loop;
        v_col := jsonb_set(v_col, '{options}', to_jsonb(v_opts));
      end if;
    end if;
    v_items := v_items || v_col;
  end loop;
  return to_jsonb(v_items);
end;
$$;

create or replace function public.set_project_custom_columns(p_project_id uuid, p_columns jsonb, p_base jsonb default null)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_sent jsonb;
  v_base jsonb;
  v_items jsonb[] := '{}';
  v_columns jsonb;
  v_stored jsonb;
  v_stored_by_id jsonb;
  v_base_by_id jsonb;
  v_col jsonb;
  v_sent_col jsonb;
  v_b jsonb;
  v_s jsonb;
  v_key text;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'changing the custom columns');
  -- What may be written is bounded first, against what is stored.
  select p.custom_columns into v_stored from public.projects p where p.id = p_project_id;
  perform app_private.check_custom_columns_bounds(p_columns, v_stored);
  if p_base is not null and jsonb_typeof(p_base) <> 'null' then
    perform app_private.check_custom_columns_bounds(p_base, v_stored);
  end if;
  v_sent := app_private.checked_custom_columns(p_columns);
  if p_base is not null and jsonb_typeof(p_base) <> 'null' then
    v_base := app_private.checked_custom_columns(p_base);
  end if;

  select p.custom_columns into v_stored from public.projects p where p.id = p_project_id for update;
  if jsonb_typeof(v_stored) <> 'array' then
    v_stored := '[]'::jsonb;
  end if;
  if v_base is not null then
    v_base_by_id := app_private.custom_columns_by_id(v_base);
    v_stored_by_id := app_private.custom_columns_by_id(v_stored);
  end if;

  for v_col in select c.value from jsonb_array_elements(v_sent) with ordinality c(value, n) order by c.n loop
    if v_base is not null then
      v_sent_col := v_col;
      v_b := v_base_by_id -> (v_col ->> 'id');
      v_s := v_stored_by_id -> (v_col ->> 'id');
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
          v_col := v_sent_col;
        end;
      end if;
    end if;
    v_items := v_items || v_col;
  end loop;
  -- What the writer did not know of a column or an option stays.
  v_columns := app_private.custom_columns_with_unknown_keys(to_jsonb(v_items), v_stored, v_base);

  -- A stored column that the sent list does not mention (a client that did
  -- not know it yet) is kept as it is, after the sent ones: columns leave
  -- the list only by being marked deleted.
  v_columns := app_private.custom_columns_with_stored_ones(v_columns, v_stored);

  perform app_private.check_custom_column_limit(v_columns);
  update public.projects p set custom_columns = v_columns where p.id = p_project_id;
  return v_columns;
end;
$$;
