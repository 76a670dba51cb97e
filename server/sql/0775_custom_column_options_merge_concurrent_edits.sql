-- Two members who edit the options of one select column at about the same
-- time (one renames an option, the other adds one) each send the column's
-- whole option list as they last knew it. The column's "options" field was
-- merged as one value, so the later list dropped what the other member had
-- just added, renamed, recoloured or moved.
--
-- The options are now merged one by one, as the option editor merges its
-- own edits into a list that changed while it was open: an option the
-- member deleted goes, one the member added or changed is written as sent,
-- every other option keeps its stored value (also one added meanwhile), and
-- a new order the member gave is applied to the places of the options the
-- member sent.

create function app_private.merged_select_options(p_stored jsonb, p_base jsonb, p_sent jsonb)
returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_sent_ids jsonb;
  v_base_ids jsonb;
  v_unmoved jsonb;
  v_added jsonb;
  v_current jsonb;
  v_moved jsonb;
  v_result jsonb := '[]'::jsonb;
  v_o jsonb;
  v_b jsonb;
  v_at integer;
  v_next integer := 0;
begin
  select coalesce(jsonb_agg(o.value -> 'id' order by o.n), '[]'::jsonb) into v_sent_ids
    from jsonb_array_elements(p_sent) with ordinality o(value, n);
  select coalesce(jsonb_agg(b.value -> 'id' order by b.n), '[]'::jsonb) into v_base_ids
    from jsonb_array_elements(p_base) with ordinality b(value, n);

  -- The stored options without those the member deleted.
  select coalesce(jsonb_agg(s.value order by s.n), '[]'::jsonb) into v_current
    from jsonb_array_elements(p_stored) with ordinality s(value, n)
   where not (v_base_ids @> jsonb_build_array(s.value -> 'id')
              and not v_sent_ids @> jsonb_build_array(s.value -> 'id'));

  -- The options the member added or changed, as sent.
  for v_o in select o.value from jsonb_array_elements(p_sent) o loop
    select b.value into v_b from jsonb_array_elements(p_base) b where b.value -> 'id' = v_o -> 'id' limit 1;
    continue when v_b is not null and v_b = v_o;
    select (c.n - 1)::integer into v_at
      from jsonb_array_elements(v_current) with ordinality c(value, n)
     where c.value -> 'id' = v_o -> 'id' limit 1;
    if v_at is not null then
      v_current := jsonb_set(v_current, array[v_at::text], v_o);
    else
      v_current := v_current || jsonb_build_array(v_o);
    end if;
  end loop;

  -- The order: unchanged unless the member moved options.
  select coalesce(jsonb_agg(b.value -> 'id' order by b.n), '[]'::jsonb) into v_unmoved
    from jsonb_array_elements(p_base) with ordinality b(value, n)
   where v_sent_ids @> jsonb_build_array(b.value -> 'id');
  select coalesce(jsonb_agg(o.value -> 'id' order by o.n), '[]'::jsonb) into v_added
    from jsonb_array_elements(p_sent) with ordinality o(value, n)
   where not v_base_ids @> jsonb_build_array(o.value -> 'id');
  if v_sent_ids = (v_unmoved || v_added) then
    return v_current;
  end if;
  select coalesce(jsonb_agg(c.value order by o.n), '[]'::jsonb) into v_moved
    from jsonb_array_elements(p_sent) with ordinality o(value, n)
    cross join lateral (select x.value from jsonb_array_elements(v_current) x
                         where x.value -> 'id' = o.value -> 'id' limit 1) c;
  for v_o in select c.value from jsonb_array_elements(v_current) with ordinality c(value, n) order by c.n loop
    if v_sent_ids @> jsonb_build_array(v_o -> 'id') and v_next < jsonb_array_length(v_moved) then
      v_result := v_result || jsonb_build_array(v_moved -> v_next);
      v_next := v_next + 1;
    else
      v_result := v_result || jsonb_build_array(v_o);
    end if;
  end loop;
  return v_result;
end;
$$;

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

revoke execute on function public.set_project_custom_columns(uuid, jsonb, jsonb) from public, anon;
grant execute on function public.set_project_custom_columns(uuid, jsonb, jsonb) to authenticated, service_role;
