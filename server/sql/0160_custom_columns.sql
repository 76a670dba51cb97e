-- A project's custom columns (projects.custom_columns): the list of column
-- definitions {"id", "name", "type": "text" | "select", "deleted"?,
-- "options"?: [{"id", "name", "color"}]}. Columns are deleted softly (the
-- flag), so that the values shots keep under a column id stay readable.
-- Every member's client decodes the whole list strictly, so whichever way
-- it is written it keeps its shape and at most 10 columns in use.

create function app_private.check_custom_column_limit(p jsonb) returns void
language plpgsql immutable as $$
declare
  v_active integer;
begin
  select count(*) into v_active
    from jsonb_array_elements(p) c
   where coalesce((c.value ->> 'deleted')::boolean, false) = false;
  if v_active > 10 then
    raise exception 'too many custom columns: at most 10 may be in use (% given)', v_active using errcode = '22023';
  end if;
end;
$$;

-- Direct writes of the column (table updates) pass the same checks.
create function app_private.projects_check_custom_columns() returns trigger
language plpgsql as $$
begin
  if tg_op = 'UPDATE' and new.custom_columns is not distinct from old.custom_columns then
    return new;
  end if;
  new.custom_columns := app_private.checked_custom_columns(coalesce(new.custom_columns, '[]'::jsonb));
  perform app_private.check_custom_column_limit(new.custom_columns);
  return new;
end;
$$;
create trigger projects_check_custom_columns before insert or update of custom_columns on public.projects
  for each row execute function app_private.projects_check_custom_columns();

-- Replaces the definitions of a project and answers the list as stored;
-- editors and above. The list is checked (shape, unique ids, at most 10
-- columns that are not deleted). A stored column that the sent list does
-- not mention (a client that did not know it yet) is kept as it is, after
-- the sent ones: columns leave the list only by being marked deleted.
create function public.set_project_custom_columns(p_project_id uuid, p_columns jsonb)
returns jsonb
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_columns jsonb;
  v_stored jsonb;
  v_col jsonb;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'changing the custom columns');
  v_columns := app_private.checked_custom_columns(p_columns);

  select p.custom_columns into v_stored from public.projects p where p.id = p_project_id for update;
  if jsonb_typeof(v_stored) = 'array' then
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
  end if;

  perform app_private.check_custom_column_limit(v_columns);
  update public.projects p set custom_columns = v_columns where p.id = p_project_id;
  return v_columns;
end;
$$;

revoke execute on function app_private.check_custom_column_limit(jsonb),
  app_private.projects_check_custom_columns() from public;
grant execute on function app_private.check_custom_column_limit(jsonb) to anon, authenticated, service_role;
revoke execute on function public.set_project_custom_columns(uuid, jsonb) from public, anon;
grant execute on function public.set_project_custom_columns(uuid, jsonb) to authenticated, service_role;
