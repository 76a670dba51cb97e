-- Who could read the rows of one deleting transaction, in time linear in
-- their number: the answer started as an object of every row with a list of
-- false per subscriber, and each row a subscriber could read was then set in
-- it with jsonb_set, which copies the whole object every time. A project of
-- two thousand shots deleted while four members listened took seconds to
-- inspect, and the change feed, which hands its answers out in order, held
-- every other change back meanwhile. The rows each subscriber reads are now
-- gathered per subscriber and the answer is built once; what it says is
-- unchanged (see 0061).

create or replace function realtime.inspect_deletes(p_xid bigint, p_subscribers jsonb)
returns jsonb
language plpgsql
volatile
as $$
declare
  v_rows record;
  v_rel record;
  v_sub jsonb;
  v_role text;
  v_idx integer;
  v_cols text;
  v_match text;
  v_pk text[];
  v_seen jsonb;
  v_seen_by jsonb := '{}';
  v_seqs bigint[];
  v_olds jsonb[];
  v_none jsonb;
  v_out jsonb := '{}';
  v_result jsonb := '{}';
  v_nsubs integer := jsonb_array_length(coalesce(p_subscribers, '[]'));
begin
  -- Every row starts invisible to everyone.
  select coalesce(jsonb_object_agg(r.seq::text, f.falses), '{}') into v_out
    from realtime.deleted_rows r,
         (select coalesce(jsonb_agg(false), '[]') as falses from generate_series(1, v_nsubs)) f
   where r.xid = p_xid;
  v_none := v_out;
  if v_out = '{}' or v_nsubs = 0 then
    delete from realtime.deleted_rows where xid = p_xid;
    return v_out;
  end if;

  begin
    -- Put the transaction's rows back, parents first (they went first).
    perform set_config('session_replication_role', 'replica', true);
    for v_rows in select r.seq, r.rel, r.old_row from realtime.deleted_rows r
                   where r.xid = p_xid order by r.seq loop
      select string_agg(quote_ident(a.attname), ', ' order by a.attnum) into v_cols
        from pg_attribute a
       where a.attrelid = v_rows.rel and a.attnum > 0 and not a.attisdropped and a.attgenerated = '';
      begin
        execute format('insert into %1$s (%2$s) overriding system value select %2$s from jsonb_populate_record(null::%1$s, $1)',
                       v_rows.rel::regclass, v_cols)
          using v_rows.old_row;
      exception when unique_violation then
        null; -- the key is taken again by now: that row stays out
      end;
    end loop;
    perform set_config('session_replication_role', 'origin', true);

    -- Per table and subscriber one select of the restored keys, as that subscriber.
    for v_rel in select distinct r.rel from realtime.deleted_rows r where r.xid = p_xid loop
      select coalesce(array_agg(a.attname::text order by k.ord), '{}') into v_pk
        from pg_index i
        cross join lateral unnest(i.indkey::int2[]) with ordinality as k(attnum, ord)
        join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
       where i.indrelid = v_rel.rel and i.indisprimary;
      continue when cardinality(v_pk) = 0;
      select string_agg(format('t.%1$I = (d.r).%1$I', c), ' and ') into v_match from unnest(v_pk) c;
      select array_agg(r.seq order by r.seq), array_agg(r.old_row order by r.seq) into v_seqs, v_olds
        from realtime.deleted_rows r where r.xid = p_xid and r.rel = v_rel.rel;
      v_idx := 0;
      for v_sub in select * from jsonb_array_elements(p_subscribers) loop
        v_role := v_sub ->> 'role';
        v_seen := '[]';
        if realtime.api_role(v_role)
           and has_table_privilege(v_role, v_rel.rel, 'SELECT')
           and (select bool_and(has_column_privilege(v_role, v_rel.rel, c, 'SELECT')) from unnest(v_pk) c) then
          begin
            perform set_config('role', v_role, true);
            perform set_config('request.jwt.claims', coalesce(v_sub ->> 'claims', ''), true);
            execute format(
              'select coalesce(jsonb_agg(d.seq), ''[]'') from (select s.seq, jsonb_populate_record(null::%1$s, s.row) as r'
              ' from unnest($1::bigint[], $2::jsonb[]) as s(seq, row)) d where exists (select 1 from %1$s t where %2$s)',
              v_rel.rel::regclass, v_match)
              into v_seen
              using v_seqs, v_olds;
          exception when others then
            v_seen := '[]';
          end;
          perform set_config('role', 'none', true);
          perform set_config('request.jwt.claims', '', true);
        end if;
        if jsonb_array_length(v_seen) > 0 then
          v_seen_by := jsonb_set(v_seen_by, array[v_idx::text],
            coalesce(v_seen_by -> v_idx::text, '{}')
              || (select jsonb_object_agg(s, true) from jsonb_array_elements_text(v_seen) s));
        end if;
        v_idx := v_idx + 1;
      end loop;
    end loop;
    select coalesce(jsonb_object_agg(r.seq::text,
             (select jsonb_agg(coalesce((v_seen_by -> (i::text)) ? r.seq::text, false) order by i)
                from generate_series(0, v_nsubs - 1) i)), '{}')
      into v_result
      from realtime.deleted_rows r
     where r.xid = p_xid;
    raise exception using errcode = 'KVRD0', message = 'undo the restored rows';
  exception
    when sqlstate 'KVRD0' then
      null;
    when others then
      v_result := v_none; -- when in doubt, nobody is told
  end;
  perform set_config('session_replication_role', 'origin', true);
  perform set_config('role', 'none', true);
  perform set_config('request.jwt.claims', '', true);
  delete from realtime.deleted_rows where xid = p_xid;
  return v_result;
end
$$;

revoke all on function realtime.inspect_deletes(bigint, jsonb) from public;
