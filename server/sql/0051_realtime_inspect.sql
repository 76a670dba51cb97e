-- Functions the realtime service calls on its own connection.
--
-- realtime.inspect_change reads a changed row once and decides in the same
-- round trip, for every distinct subscriber (role + claims), whether that
-- subscriber may see the row: it switches to the subscriber's role, sets
-- request.jwt.claims to the subscriber's claims, and selects the row, so that
-- row-level security and auth.uid() decide exactly as they do for REST calls.
-- It also evaluates every distinct row filter of the subscriptions and lists,
-- per role, the columns that role may select.
--
-- Roles are limited to the three API roles; any other role is never assumed.

create or replace function realtime.api_role(p_role text)
returns boolean
language sql
immutable
as $$ select p_role in ('anon', 'authenticated', 'service_role') $$;

-- SQL operator for a filter operator of the change feed (fixed list).
create or replace function realtime.filter_operator(p_op text)
returns text
language sql
immutable
as $$
  select case p_op
    when 'eq' then '='
    when 'neq' then '<>'
    when 'lt' then '<'
    when 'lte' then '<='
    when 'gt' then '>'
    when 'gte' then '>='
    when 'in' then '= any'
  end
$$;

-- Checks one subscription. Answers null when it is valid, else the reason.
-- p_table null subscribes to every table of the schema.
create or replace function realtime.check_subscription(
  p_schema text, p_table text, p_column text, p_op text, p_values text[])
returns text
language plpgsql
stable
as $$
declare
  v_rel regclass;
  v_type text;
  v text;
begin
  if p_table is null then
    if not exists (select 1 from pg_namespace where nspname = p_schema) then
      return format('schema "%s" does not exist', p_schema);
    end if;
    if p_column is not null then
      return 'a filter needs a table';
    end if;
    return null;
  end if;
  v_rel := to_regclass(quote_ident(p_schema) || '.' || quote_ident(p_table));
  if v_rel is null then
    return format('relation "%s.%s" does not exist', p_schema, p_table);
  end if;
  if p_column is null then
    return null;
  end if;
  if realtime.filter_operator(p_op) is null then
    return format('invalid operator "%s"', p_op);
  end if;
  select format_type(a.atttypid, a.atttypmod) into v_type
    from pg_attribute a
   where a.attrelid = v_rel and a.attname = p_column and a.attnum > 0 and not a.attisdropped;
  if v_type is null then
    return format('invalid column for filter %s', p_column);
  end if;
  if p_op = 'in' and cardinality(p_values) > 100 then
    return 'too many values for `in` filter (at most 100)';
  end if;
  foreach v in array coalesce(p_values, '{}') loop
    begin
      execute format('select $1::%s', v_type) using v;
    exception when others then
      return sqlerrm;
    end;
  end loop;
  return null;
end
$$;

-- Reads one change for its subscribers.
--   p_table        the changed table
--   p_op           INSERT, UPDATE or DELETE
--   p_key          primary key of the new row (INSERT/UPDATE), as a JSON object
--   p_old          what the change logged of the old row (key, or the whole row)
--   p_subscribers  [{"role": text, "claims": text}, ...]
--   p_filters      [{"column": text, "op": text, "values": [text, ...]}, ...]
-- Answers {"rls", "pk", "columns", "record", "gone", "subscribers", "filters"}:
--   record       the new row as to_jsonb (INSERT/UPDATE), null when it no
--                longer exists ("gone": true)
--   subscribers  per subscriber {"visible", "pk_ok", "cols"}: visible is the
--                result of the row-level security check (always true for
--                DELETE and tables without row-level security), pk_ok whether
--                the role may select the primary key, cols the columns the
--                role may select
--   filters      per filter true/false
create or replace function realtime.inspect_change(
  p_table regclass, p_op text, p_key jsonb, p_old jsonb,
  p_subscribers jsonb, p_filters jsonb)
returns jsonb
language plpgsql
volatile
as $$
declare
  v_rls boolean;
  v_pk text[];
  v_columns jsonb;
  v_record jsonb;
  v_match text;
  v_src jsonb;
  v_sub jsonb;
  v_role text;
  v_visible boolean;
  v_pk_ok boolean;
  v_cols jsonb;
  v_role_cols jsonb := '{}';
  v_subs jsonb := '[]';
  v_filter jsonb;
  v_filters jsonb := '[]';
  v_type text;
  v_sqlop text;
  v_ok boolean;
begin
  select c.relrowsecurity into v_rls from pg_class c where c.oid = p_table;

  select coalesce(array_agg(a.attname::text order by k.ord), '{}')
    into v_pk
    from pg_index i
    cross join lateral unnest(i.indkey::int2[]) with ordinality as k(attnum, ord)
    join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
   where i.indrelid = p_table and i.indisprimary;

  select coalesce(jsonb_agg(jsonb_build_object('name', a.attname, 'type', t.typname)
                            order by a.attnum), '[]')
    into v_columns
    from pg_attribute a
    join pg_type t on t.oid = a.atttypid
   where a.attrelid = p_table and a.attnum > 0 and not a.attisdropped;

  -- Row match on the primary key, with values typed by the table's own row type.
  if cardinality(v_pk) > 0 then
    select string_agg(format('t.%1$I = k.%1$I', c), ' and ') into v_match from unnest(v_pk) c;
  end if;

  if p_op <> 'DELETE' and v_match is not null and p_key is not null then
    execute format(
      'select to_jsonb(t) from %1$s t, jsonb_populate_record(null::%1$s, $1) k where %2$s',
      p_table, v_match)
      into v_record using p_key;
  end if;

  for v_sub in select * from jsonb_array_elements(coalesce(p_subscribers, '[]')) loop
    v_role := v_sub ->> 'role';
    v_visible := false;
    v_pk_ok := false;
    v_cols := '[]';
    if realtime.api_role(v_role) then
      if not v_role_cols ? v_role then
        select coalesce(jsonb_agg(a.attname order by a.attnum), '[]') into v_cols
          from pg_attribute a
         where a.attrelid = p_table and a.attnum > 0 and not a.attisdropped
           and has_column_privilege(v_role, p_table, a.attnum, 'SELECT');
        v_role_cols := v_role_cols || jsonb_build_object(v_role, v_cols);
      end if;
      v_cols := v_role_cols -> v_role;
      select coalesce(bool_and(v_cols ? c), false) into v_pk_ok from unnest(v_pk) c;

      if p_op = 'DELETE' or not v_rls then
        v_visible := true;
      elsif v_record is not null and v_pk_ok then
        begin
          perform set_config('role', v_role, true);
          perform set_config('request.jwt.claims', coalesce(v_sub ->> 'claims', ''), true);
          execute format(
            'select exists (select 1 from %1$s t, jsonb_populate_record(null::%1$s, $1) k where %2$s)',
            p_table, v_match)
            into v_visible using p_key;
        exception when others then
          v_visible := false;
        end;
        perform set_config('role', 'none', true);
        perform set_config('request.jwt.claims', '', true);
      end if;
    end if;
    v_subs := v_subs || jsonb_build_array(
      jsonb_build_object('visible', v_visible, 'pk_ok', v_pk_ok, 'cols', v_cols));
  end loop;

  -- Filters see the new row, or for a delete what was logged of the old row.
  v_src := case when p_op = 'DELETE' then p_old else v_record end;
  for v_filter in select * from jsonb_array_elements(coalesce(p_filters, '[]')) loop
    v_ok := false;
    v_sqlop := realtime.filter_operator(v_filter ->> 'op');
    if v_src is not null and v_sqlop is not null and v_src ? (v_filter ->> 'column') then
      select format_type(a.atttypid, a.atttypmod) into v_type
        from pg_attribute a
       where a.attrelid = p_table and a.attname = v_filter ->> 'column'
         and a.attnum > 0 and not a.attisdropped;
      if v_type is not null then
        begin
          if v_filter ->> 'op' = 'in' then
            execute format(
              'select coalesce(r.%1$I = any ($2::%2$s[]), false) from jsonb_populate_record(null::%3$s, $1) r',
              v_filter ->> 'column', v_type, p_table)
              into v_ok
              using v_src, array(select jsonb_array_elements_text(v_filter -> 'values'));
          else
            execute format(
              'select coalesce(r.%1$I %2$s $2::%3$s, false) from jsonb_populate_record(null::%4$s, $1) r',
              v_filter ->> 'column', v_sqlop, v_type, p_table)
              into v_ok
              using v_src, v_filter -> 'values' ->> 0;
          end if;
        exception when others then
          v_ok := false;
        end;
      end if;
    end if;
    v_filters := v_filters || to_jsonb(coalesce(v_ok, false));
  end loop;

  return jsonb_build_object(
    'rls', coalesce(v_rls, false),
    'pk', to_jsonb(v_pk),
    'columns', v_columns,
    'record', v_record,
    'gone', p_op <> 'DELETE' and v_record is null,
    'subscribers', v_subs,
    'filters', v_filters);
end
$$;

revoke all on function realtime.inspect_change(regclass, text, jsonb, jsonb, jsonb, jsonb) from public;
revoke all on function realtime.check_subscription(text, text, text, text, text[]) from public;

-- Checks a list of subscriptions in one call: [{"schema","table","column",
-- "op","values"}, ...] → [null | "reason", ...] in the same order.
create or replace function realtime.check_subscriptions(p_subs jsonb)
returns jsonb
language sql
stable
as $$
  select coalesce(jsonb_agg(to_jsonb(realtime.check_subscription(
           s ->> 'schema', s ->> 'table', s ->> 'column', s ->> 'op',
           array(select jsonb_array_elements_text(coalesce(s -> 'values', '[]')))))
         order by o), '[]')
    from jsonb_array_elements(coalesce(p_subs, '[]')) with ordinality as x(s, o)
$$;

revoke all on function realtime.check_subscriptions(jsonb) from public;
