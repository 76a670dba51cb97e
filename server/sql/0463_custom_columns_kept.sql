-- A project's custom columns leave its list only by being marked deleted,
-- so that the values shots keep under a column's id stay readable and every
-- client keeps the column's name. set_project_custom_columns keeps a stored
-- column that the sent list does not mention (after the sent ones); a
-- direct update of projects.custom_columns dropped it outright. The check
-- of direct writes (0160) now keeps such columns the same way, before it
-- counts the columns in use. A malformed stored entry is dropped, as the
-- procedure drops it.
--
-- Procedures and the service key write the list as they decide.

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
  return new;
end;
$$;
