-- Reads many changes of one table in one call, for the same subscribers and
-- filters: what a bulk write (an import of thousands of shots, their
-- activity events) announces at once. inspect_change costs one statement
-- per subscriber and change; this costs one per subscriber for the lot.
--
-- p_keys: the changes' keys (for deletes, what was logged of the old rows
-- goes in p_olds, aligned with p_keys). The answer holds what
-- inspect_change answers, with per-change arrays aligned with p_keys:
--   {"rls", "pk", "columns",
--    "records":     [row or null, ...],
--    "subscribers": [{"pk_ok", "cols", "visible": true | false | [bool, ...]}, ...],
--    "filters":     [[bool, ...], ...]}
create or replace function realtime.inspect_changes(
  p_table regclass, p_op text, p_keys jsonb, p_olds jsonb,
  p_subscribers jsonb, p_filters jsonb)
returns jsonb
language plpgsql
volatile
as $$
declare
  v_n integer := jsonb_array_length(coalesce(p_keys, '[]'));
  v_rls boolean;
  v_pk text[];
  v_columns jsonb;
  v_match text;
  v_records jsonb;
  v_srcs jsonb;
  v_sub jsonb;
  v_role text;
  v_visible jsonb;
  v_pk_ok boolean;
  v_cols jsonb;
  v_role_cols jsonb := '{}';
  v_subs jsonb := '[]';
  v_filter jsonb;
  v_filters jsonb := '[]';
  v_results jsonb;
  v_type text;
  v_sqlop text;
  v_nothing jsonb;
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

  if cardinality(v_pk) > 0 then
    select string_agg(format('t.%1$I = k.%1$I', c), ' and ') into v_match from unnest(v_pk) c;
  end if;

  -- Every change found nothing: the answer of a table without a key, of a
  -- delete, or of a check that failed.
  select coalesce(jsonb_agg(false), '[]') into v_nothing from generate_series(1, v_n);

  -- The rows as they are now, in the order of the keys.
  if p_op <> 'DELETE' and v_match is not null then
    execute format(
      'select coalesce(jsonb_agg((select to_jsonb(t) from %1$s t where %2$s) order by x.o), ''[]'')
         from jsonb_array_elements($1) with ordinality x(j, o),
              lateral jsonb_populate_record(null::%1$s, case when jsonb_typeof(x.j) = ''object'' then x.j end) k',
      p_table, v_match)
      into v_records using p_keys;
  else
    select coalesce(jsonb_agg(null::jsonb), '[]') into v_records from generate_series(1, v_n);
  end if;

  for v_sub in select * from jsonb_array_elements(coalesce(p_subscribers, '[]')) loop
    v_role := v_sub ->> 'role';
    v_visible := to_jsonb(false);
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
        v_visible := to_jsonb(true);
      elsif v_pk_ok and v_match is not null then
        -- Which of the rows this subscriber reads, under its own role and
        -- claims: one statement for all of them.
        begin
          perform set_config('role', v_role, true);
          perform set_config('request.jwt.claims', coalesce(v_sub ->> 'claims', ''), true);
          execute format(
            'select coalesce(jsonb_agg(exists (select 1 from %1$s t where %2$s) order by x.o), ''[]'')
               from jsonb_array_elements($1) with ordinality x(j, o),
                    lateral jsonb_populate_record(null::%1$s, case when jsonb_typeof(x.j) = ''object'' then x.j end) k',
            p_table, v_match)
            into v_visible using p_keys;
        exception when others then
          v_visible := v_nothing;
        end;
        perform set_config('role', 'none', true);
        perform set_config('request.jwt.claims', '', true);
      end if;
    end if;
    v_subs := v_subs || jsonb_build_array(
      jsonb_build_object('visible', v_visible, 'pk_ok', v_pk_ok, 'cols', v_cols));
  end loop;

  -- Filters see the new rows, or for deletes what was logged of the old ones;
  -- a column the source does not hold matches nothing.
  v_srcs := case when p_op = 'DELETE' then coalesce(p_olds, '[]') else v_records end;
  for v_filter in select * from jsonb_array_elements(coalesce(p_filters, '[]')) loop
    v_results := v_nothing;
    v_sqlop := realtime.filter_operator(v_filter ->> 'op');
    select format_type(a.atttypid, a.atttypmod) into v_type
      from pg_attribute a
     where a.attrelid = p_table and a.attname = v_filter ->> 'column'
       and a.attnum > 0 and not a.attisdropped;
    if v_sqlop is not null and v_type is not null then
      begin
        if v_filter ->> 'op' = 'in' then
          execute format(
            'select coalesce(jsonb_agg(coalesce(jsonb_typeof(x.s) = ''object'' and x.s ? $3
                                               and r.%1$I = any ($2::%2$s[]), false) order by x.o), ''[]'')
               from jsonb_array_elements($1) with ordinality x(s, o),
                    lateral jsonb_populate_record(null::%3$s, case when jsonb_typeof(x.s) = ''object'' then x.s end) r',
            v_filter ->> 'column', v_type, p_table)
            into v_results
            using v_srcs, array(select jsonb_array_elements_text(v_filter -> 'values')), v_filter ->> 'column';
        else
          execute format(
            'select coalesce(jsonb_agg(coalesce(jsonb_typeof(x.s) = ''object'' and x.s ? $3
                                               and r.%1$I %2$s $2::%3$s, false) order by x.o), ''[]'')
               from jsonb_array_elements($1) with ordinality x(s, o),
                    lateral jsonb_populate_record(null::%4$s, case when jsonb_typeof(x.s) = ''object'' then x.s end) r',
            v_filter ->> 'column', v_sqlop, v_type, p_table)
            into v_results
            using v_srcs, v_filter -> 'values' ->> 0, v_filter ->> 'column';
        end if;
      exception when others then
        v_results := v_nothing;
      end;
    end if;
    v_filters := v_filters || jsonb_build_array(v_results);
  end loop;

  return jsonb_build_object(
    'rls', coalesce(v_rls, false),
    'pk', to_jsonb(v_pk),
    'columns', v_columns,
    'records', v_records,
    'subscribers', v_subs,
    'filters', v_filters);
end
$$;

revoke all on function realtime.inspect_changes(regclass, text, jsonb, jsonb, jsonb, jsonb) from public;
