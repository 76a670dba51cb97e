-- Realtime change capture.
--
-- Every insert, update and delete on a table that takes part in the change
-- feed raises a NOTIFY on the channel "realtime_changes". The payload is small
-- and carries identities only: schema, table, operation, the primary key of the
-- new row and of the old row, and the commit time. NOTIFY payloads are limited
-- to 8000 bytes, so rows themselves are never sent this way; the realtime
-- service reads the row once per change and checks for every subscriber, under
-- that subscriber's role and claims, whether row-level security lets it see it.
--
-- Only tables with REPLICA IDENTITY FULL carry their previous row as well
-- (when it fits), because the feed then reports it as the old record.

create schema if not exists realtime;

-- A sequence number keeps two identical changes in one transaction from being
-- merged into one notification by the server.
create sequence if not exists realtime.change_seq;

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

  v_payload := jsonb_build_object(
    'n', nextval('realtime.change_seq'),
    's', TG_TABLE_SCHEMA,
    't', TG_TABLE_NAME,
    'o', TG_OP,
    'k', v_key,
    'ok', v_old_key,
    'ts', to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));

  select c.relreplident = 'f' into v_full from pg_class c where c.oid = TG_RELID;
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

-- Adds a table to the change feed (idempotent). Later migrations that create
-- tables call this for each table whose changes clients may follow.
create or replace function realtime.enable_changes(p_table regclass)
returns void
language plpgsql
as $$
begin
  execute format(
    'create or replace trigger realtime_capture_change '
    'after insert or update or delete on %s '
    'for each row execute function realtime.capture_change()', p_table);
end
$$;

create or replace function realtime.disable_changes(p_table regclass)
returns void
language plpgsql
as $$
begin
  execute format('drop trigger if exists realtime_capture_change on %s', p_table);
end
$$;

revoke all on function realtime.enable_changes(regclass) from public;
revoke all on function realtime.disable_changes(regclass) from public;

-- Every ordinary table of the public schema that exists by now takes part.
do $$
declare
  r record;
begin
  for r in
    select c.oid::regclass as tbl
      from pg_class c
      join pg_namespace n on n.oid = c.relnamespace
     where n.nspname = 'public' and c.relkind in ('r', 'p')
       and not c.relispartition
  loop
    perform realtime.enable_changes(r.tbl);
  end loop;
end
$$;
