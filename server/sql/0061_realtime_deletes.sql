-- Deletes reach only the subscribers that could read the row before it went.
--
-- A deleted row can no longer be selected, so the capture trigger keeps the
-- old row of every delete on a table with row-level security in
-- realtime.deleted_rows (keyed by the notification's sequence number, with
-- the deleting transaction's id) and the notification carries both numbers
-- ("n" and "x"). realtime.inspect_deletes then answers, for every row one
-- transaction deleted and every subscriber, whether that subscriber could
-- read the row: inside a subtransaction it puts back all rows that
-- transaction deleted (triggers and foreign key checks off, so nothing else
-- happens), selects each row under the subscriber's role and claims - so the
-- table's own row rules decide, with the parents and memberships that went
-- in the same transaction (a project deleted together with its shots) still
-- in place - and rolls the subtransaction back.
--
-- The payload sent to subscribers does not change: on tables with row-level
-- security a delete carries the primary key only. Kept rows are removed once
-- inspected, and rows older than a few minutes by the service's clean-up.

create table if not exists realtime.deleted_rows (
  seq        bigint primary key,
  xid        bigint not null,
  rel        oid not null,
  old_row    jsonb not null,
  created_at timestamptz not null default now()
);
create index if not exists deleted_rows_xid_idx on realtime.deleted_rows (xid);
create index if not exists deleted_rows_created_idx on realtime.deleted_rows (created_at);
revoke all on realtime.deleted_rows from public;

create or replace function realtime.capture_change()
returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  v_key_cols text[];
  v_new jsonb;
  v_old jsonb;
  v_key jsonb;
  v_old_key jsonb;
  v_full boolean;
  v_rls boolean;
  v_seq bigint;
  v_payload jsonb;
  v_with_old jsonb;
begin
  select coalesce(array_agg(a.attname::text order by k.ord), '{}')
    into v_key_cols
    from pg_index i
    cross join lateral unnest(i.indkey::int2[]) with ordinality as k(attnum, ord)
    join pg_attribute a on a.attrelid = i.indrelid and a.attnum = k.attnum
   where i.indrelid = TG_RELID and i.indisprimary;

  if TG_OP <> 'DELETE' then
    v_new := to_jsonb(NEW);
  end if;
  if TG_OP <> 'INSERT' then
    v_old := to_jsonb(OLD);
  end if;

  if cardinality(v_key_cols) > 0 then
    if v_new is not null then
      select jsonb_object_agg(c, v_new -> c) into v_key from unnest(v_key_cols) c;
    end if;
    if v_old is not null then
      select jsonb_object_agg(c, v_old -> c) into v_old_key from unnest(v_key_cols) c;
    end if;
  end if;

  v_seq := nextval('realtime.change_seq');
  v_payload := jsonb_build_object(
    'n', v_seq,
    's', TG_TABLE_SCHEMA,
    't', TG_TABLE_NAME,
    'o', TG_OP,
    'k', v_key,
    'ok', v_old_key,
    'ts', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));

  select c.relreplident = 'f', c.relrowsecurity into v_full, v_rls from pg_class c where c.oid = TG_RELID;

  if TG_OP = 'DELETE' and v_rls then
    insert into realtime.deleted_rows (seq, xid, rel, old_row)
    values (v_seq, txid_current(), TG_RELID, v_old);
    v_payload := v_payload || jsonb_build_object('x', txid_current());
  end if;

  if v_full and v_old is not null then
    v_with_old := v_payload || jsonb_build_object('or', v_old);
    if octet_length(v_with_old::text) <= 7900 then
      v_payload := v_with_old;
    else
      v_payload := v_payload || jsonb_build_object('big', true);
    end if;
  end if;

  if octet_length(v_payload::text) > 7900 then
    -- A key too large for a notification: the subscribers learn that a change
    -- happened and that it was too large to describe.
    v_payload := jsonb_build_object(
      'n', v_payload -> 'n', 's', TG_TABLE_SCHEMA, 't', TG_TABLE_NAME, 'o', TG_OP,
      'ts', v_payload -> 'ts', 'big', true);
  end if;

  perform pg_notify('realtime_changes', v_payload::text);
  return null;
end
$$;

revoke all on function realtime.capture_change() from public;

-- Who could read the rows one transaction deleted.
--   p_xid          the deleting transaction ("x" of the notifications)
--   p_subscribers  [{"role": text, "claims": text}, ...]
-- Answers {"<seq>": [true | false per subscriber], ...} for every kept row
-- of that transaction, and forgets those rows. A subscriber whose role may
-- not select the table, or not its primary key, never reads a row.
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
  v_seqs bigint[];
  v_olds jsonb[];
  v_none jsonb;
  v_out jsonb := '{}';
  v_result jsonb := '{}';
  v_nsubs integer := jsonb_array_length(coalesce(p_subscribers, '[]'));
begin
  -- Every row starts invisible to everyone.
  for v_rows in select seq from realtime.deleted_rows where xid = p_xid loop
    v_out := v_out || jsonb_build_object(v_rows.seq::text,
      (select coalesce(jsonb_agg(false), '[]') from generate_series(1, v_nsubs)));
  end loop;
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
        for v_rows in select jsonb_array_elements_text(v_seen) as seq loop
          v_out := jsonb_set(v_out, array[v_rows.seq, v_idx::text], 'true');
        end loop;
        v_idx := v_idx + 1;
      end loop;
    end loop;
    v_result := v_out;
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
