-- Clients send a project's whole list of custom columns. Two members who
-- change different columns (or different fields of one column) at about the
-- same time each send the list as they last knew it, so the later list put
-- back what the earlier one had just changed: a rename, a delete, a new
-- option vanished for the whole team.
--
-- set_project_custom_columns now takes the list the client's change started
-- from (p_base, optional). A field of a column that the sent list still has
-- as in p_base was not changed by this client: the stored value of that
-- field stays. Fields the client did change, and columns p_base does not
-- know, are written as sent. Without p_base the sent list is written as
-- before.

drop function public.set_project_custom_columns(uuid, jsonb);

create function public.set_project_custom_columns(p_project_id uuid, p_columns jsonb, p_base jsonb default null)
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
