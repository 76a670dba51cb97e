-- A shoot day's call list was bounded in its entries (1000) and in the
-- name and role of each person (200), but not in the rest: an account id
-- ("user_id") of a million characters was stored through upsert_shoot_day
-- and a direct write alike. And the list was checked and merged by loops
-- that copied the list built so far for every person: 1000 people with
-- names of 20,000 characters held a connection for 32 s before any limit
-- was looked at.
--
-- Now the size of a written call list is checked first, before anything
-- else looks at it, and refused at once with 400:
--
--   at most 1000 people  "too many entries in the call list: at most 1000"  22001
--   at most 2 MiB as JSON text
--                        "the call list is too large (at most 2 MiB)"       22001
--   an account id ("user_id", passed through as it is sent) has at most
--   the 36 characters of an account id
--                        "invalid members", detail "A \"user_id\" is the
--                        id of an account (at most 36 characters)."         22023
--
-- The names and roles keep their limit of 200 (0856); the bound of the
-- whole list follows from them. As with the other limits, a list stored
-- longer or larger before may stay or shrink, never grow, and an account id
-- the stored list holds may stay. The service key keeps full rights.
--
-- The call list is checked and merged in one pass each now, without
-- searching the list once per person: the time grows with the length of
-- the list, not with its square.

create function app_private.check_call_list_bounds(p_new jsonb, p_old jsonb) returns void
language plpgsql immutable set search_path = '' as $$
declare
  v_old jsonb := case when jsonb_typeof(p_old) = 'array' then p_old end;
  v_count integer;
  v_size integer;
begin
  if jsonb_typeof(p_new) is distinct from 'array' then
    return;
  end if;
  v_count := jsonb_array_length(p_new);
  if v_count > 1000 and v_count > coalesce(jsonb_array_length(v_old), 0) then
    raise exception 'too many entries in the call list: at most 1000' using errcode = '22001',
      detail = format('%s entries given.', v_count);
  end if;
  -- Far beyond the bound, the value is refused without being written out
  -- as text (its JSON text is at least a fifth of its size as stored).
  v_size := case when pg_column_size(p_new) > 5 * 2097152 then pg_column_size(p_new) / 5
                 else octet_length(p_new::text) end;
  if v_size > 2097152 and v_size > coalesce(octet_length(v_old::text), 0) then
    raise exception 'the call list is too large (at most 2 MiB)' using errcode = '22001',
      detail = format('At least %s bytes given.', v_size);
  end if;
  if exists (select 1 from jsonb_array_elements(p_new) e
              where jsonb_typeof(e.value -> 'user_id') = 'string'
                and char_length(e.value ->> 'user_id') > 36
                and not exists (select 1 from jsonb_array_elements(v_old) o
                                 where o.value -> 'user_id' = e.value -> 'user_id')) then
    raise exception 'invalid members' using errcode = '22023', detail = 'A "user_id" is the id of an account (at most 36 characters).';
  end if;
end;
$$;
revoke all on function app_private.check_call_list_bounds(jsonb, jsonb) from public;
grant execute on function app_private.check_call_list_bounds(jsonb, jsonb) to authenticated, service_role;

create or replace function app_private.checked_call_list(p_members jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_out jsonb[] := '{}';
  v_member jsonb;
  v_entry jsonb;
  v_time timestamptz;
begin
  if p_members is null then
    return '[]'::jsonb;
  end if;
  if jsonb_typeof(p_members) <> 'array' then
    raise exception 'invalid members' using errcode = '22023', detail = 'The call list must be an array.';
  end if;
  for v_member in select e from jsonb_array_elements(p_members) with ordinality t(e, o) order by o loop
    if not app_private.is_call_list_entry(v_member) then
      raise exception 'invalid members' using errcode = '22023',
        detail = 'Each person needs a text "name" and "role", a whole-number "sort_order", and optionally a time "call_time" and a text "user_id".';
    end if;
    v_entry := jsonb_build_object('name', v_member -> 'name', 'role', v_member -> 'role',
                                  'sort_order', ((v_member ->> 'sort_order')::numeric)::integer);
    if jsonb_typeof(v_member -> 'call_time') = 'string' then
      begin
        v_time := (v_member ->> 'call_time')::timestamptz;
      exception when others then
        raise exception 'invalid members' using errcode = '22023', detail = 'A "call_time" is not a time stamp.';
      end;
      v_entry := v_entry || jsonb_build_object('call_time',
        to_char(v_time at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
    end if;
    if jsonb_typeof(v_member -> 'user_id') = 'string' then
      v_entry := v_entry || jsonb_build_object('user_id', v_member -> 'user_id');
    end if;
    v_out := v_out || v_entry;
  end loop;
  return to_jsonb(v_out);
end;
$$;

-- One person's entry as stored, with the fields one client changed from
-- p_base to p_now (0793).
create function app_private.call_list_entry_merged(p_stored jsonb, p_base jsonb, p_now jsonb) returns jsonb
language sql immutable set search_path = '' as $$
  select (p_stored - coalesce(array_agg(f) filter (where not p_now ? f), '{}'::text[]))
         || coalesce(jsonb_object_agg(f, p_now -> f) filter (where p_now ? f), '{}'::jsonb)
    from unnest(array['name', 'role', 'call_time']) f
   where (p_now -> f) is distinct from (p_base -> f)
$$;
revoke all on function app_private.call_list_entry_merged(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.call_list_entry_merged(jsonb, jsonb, jsonb) to authenticated, service_role;

-- The stored call list with what one client changed from its base, as
-- 0788, 0793 and 0814 merge it (also a shot's reference images and tags):
-- entries compared whole, each matched once (two equal entries are two
-- people: the n-th of one list is matched with the n-th of the other); a
-- person this client changed whom the stored list holds in a third version
-- (the one entry of the base, of what it put on and of the stored list
-- with that order and account) is the stored version with this client's
-- changes. Found by joins, in one pass over each list.
create or replace function app_private.merged_call_list(p_stored jsonb, p_base jsonb, p_sent jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_out jsonb;
  v_entry jsonb;
  v_kept_base jsonb;
  v_kept_sent jsonb;
  v_ordered jsonb;
begin
  if p_sent = p_base then
    return p_stored;
  end if;
  if p_stored = p_base then
    return p_sent;
  end if;
  with base as (
    select t.e, t.o, row_number() over (partition by t.e order by t.o) as k,
           case when t.e -> 'sort_order' is not null
                then jsonb_build_array(t.e -> 'sort_order', t.e -> 'user_id') end as pk
      from jsonb_array_elements(p_base) with ordinality t(e, o)),
  sent as (
    select t.e, t.o, row_number() over (partition by t.e order by t.o) as k,
           case when t.e -> 'sort_order' is not null
                then jsonb_build_array(t.e -> 'sort_order', t.e -> 'user_id') end as pk
      from jsonb_array_elements(p_sent) with ordinality t(e, o)),
  stored as (
    select t.e, t.o, row_number() over (partition by t.e order by t.o) as k,
           case when t.e -> 'sort_order' is not null
                then jsonb_build_array(t.e -> 'sort_order', t.e -> 'user_id') end as pk
      from jsonb_array_elements(p_stored) with ordinality t(e, o)),
  base_n as (select e, count(*) as n from base group by e),
  sent_n as (select e, count(*) as n from sent group by e),
  -- What the client took off (in its base, not sent) and put on (sent, not
  -- in its base).
  taken_off as (
    select b.e, b.o, b.pk from base b left join sent_n s on s.e = b.e where b.k > coalesce(s.n, 0)),
  put_on as (
    select s.e, s.o, s.pk from sent s left join base_n b on b.e = s.e where s.k > coalesce(b.n, 0)),
  -- A person this client changed whom the other member changed too.
  changed as (
    select t.o as base_o, p.o as sent_o, st.o as stored_o,
           app_private.call_list_entry_merged(st.e, t.e, p.e) as e
      from taken_off t
      join (select pk from base where pk is not null group by pk having count(*) = 1) b1 on b1.pk = t.pk
      join (select pk from put_on where pk is not null group by pk having count(*) = 1) p1 on p1.pk = t.pk
      join (select pk from stored where pk is not null group by pk having count(*) = 1) s1 on s1.pk = t.pk
      join put_on p on p.pk = t.pk
      join stored st on st.pk = t.pk
     where st.e <> t.e),
  removed_n as (
    select t.e, count(*) as n from taken_off t
     where not exists (select 1 from changed c where c.base_o = t.o) group by t.e),
  -- The stored list less as many of each entry as were taken off, the
  -- people changed on both sides in their merged version.
  kept as (
    select coalesce(c.e, st.e) as e, st.o
      from stored st
      left join changed c on c.stored_o = st.o
      left join removed_n r on r.e = st.e
     where c.stored_o is not null or st.k > coalesce(r.n, 0)),
  -- Then what was put on, once each, unless the list holds it already.
  added as (
    select p.e, min(p.o) as o from put_on p
     where not exists (select 1 from changed c where c.sent_o = p.o)
       and not exists (select 1 from kept where kept.e = p.e)
     group by p.e)
  select coalesce(jsonb_agg(x.e order by x.part, x.o), '[]'::jsonb) into v_out
    from (select kept.e, kept.o, 0 as part from kept
          union all
          select added.e, added.o, 1 from added) x;
  -- Reference images and tags (lists of a few texts): the order this
  -- client gave the entries it kept (0814).
  if not exists (select 1 from jsonb_array_elements(p_stored || p_base || p_sent) e(e)
                  where jsonb_typeof(e.e) <> 'string') then
    v_kept_base := coalesce((select jsonb_agg(b.e order by b.o) from jsonb_array_elements(p_base) with ordinality b(e, o)
                              where exists (select 1 from jsonb_array_elements(p_sent) s(e) where s.e = b.e)),
                            '[]'::jsonb);
    v_kept_sent := coalesce((select jsonb_agg(s.e order by s.o) from jsonb_array_elements(p_sent) with ordinality s(e, o)
                              where exists (select 1 from jsonb_array_elements(p_base) b(e) where b.e = s.e)),
                            '[]'::jsonb);
    if v_kept_base is distinct from v_kept_sent then
      v_ordered := '[]'::jsonb;
      for v_entry in select e from jsonb_array_elements(p_sent) with ordinality t(e, o) order by o loop
        if exists (select 1 from jsonb_array_elements(v_out) s(e) where s.e = v_entry)
           and not exists (select 1 from jsonb_array_elements(v_ordered) s(e) where s.e = v_entry) then
          v_ordered := v_ordered || jsonb_build_array(v_entry);
        end if;
      end loop;
      for v_entry in select e from jsonb_array_elements(v_out) with ordinality t(e, o) order by o loop
        if not exists (select 1 from jsonb_array_elements(v_ordered) s(e) where s.e = v_entry) then
          v_ordered := v_ordered || jsonb_build_array(v_entry);
        end if;
      end loop;
      v_out := v_ordered;
    end if;
  end if;
  return v_out;
end;
$$;

-- Written first: the bounds of the call list sent, against the stored one.
create or replace function public.upsert_shoot_day(
  p_id uuid,
  p_project_id uuid,
  p_day_order integer,
  p_the_date timestamptz default null,
  p_call_time timestamptz default null,
  p_on_set_time timestamptz default null,
  p_location_name text default null,
  p_location_address text default null,
  p_latitude double precision default null,
  p_longitude double precision default null,
  p_weather_note text default null,
  p_note text default null,
  p_scene_names text[] default '{}',
  p_members jsonb default '[]',
  p_base jsonb default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_stored jsonb;
begin
  perform app_private.require_shoot_day_editor(p_project_id);
  select d.members into v_stored from public.shoot_days d where d.id = p_id and d.project_id = p_project_id;
  perform app_private.check_call_list_bounds(p_members, v_stored);
  if jsonb_typeof(p_base) = 'object' then
    perform app_private.check_call_list_bounds(p_base -> 'members', v_stored);
  end if;
  begin
    perform app_private.write_shoot_day(p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time,
                                        p_location_name, p_location_address, p_latitude, p_longitude,
                                        p_weather_note, p_note, p_scene_names, p_members, p_base);
    return;
  exception when unique_violation then
    -- Created by a concurrent call meanwhile: written again as its update.
    null;
  end;
  perform app_private.write_shoot_day(p_id, p_project_id, p_day_order, p_the_date, p_call_time, p_on_set_time,
                                      p_location_name, p_location_address, p_latitude, p_longitude,
                                      p_weather_note, p_note, p_scene_names, p_members, p_base);
end;
$$;

create or replace function app_private.shoot_days_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' or new.members is distinct from old.members then
    perform app_private.check_call_list_bounds(new.members, case when tg_op = 'UPDATE' then old.members end);
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.updated_at := now();
  else
    new.created_at := old.created_at;
  end if;
  if tg_op = 'UPDATE' and old.deleted and not new.deleted then
    raise exception 'shoot day deleted' using errcode = 'P0001',
      detail = 'A deleted shoot day is not brought back.';
  end if;
  if tg_op = 'UPDATE' and old.deleted and app_private.is_api_caller()
     and (to_jsonb(new) - 'updated_at') is distinct from (to_jsonb(old) - 'updated_at') then
    raise exception 'shoot day deleted' using errcode = 'P0001',
      detail = 'A deleted shoot day is not written again.';
  end if;
  if new.scene_names is not null and array_position(new.scene_names, null) is not null then
    raise exception 'invalid scene names' using errcode = '22023', detail = 'A scene name cannot be null.';
  end if;
  if (new.latitude is not null and (new.latitude = 'NaN'::float8 or abs(new.latitude) = 'Infinity'::float8))
     or (new.longitude is not null and (new.longitude = 'NaN'::float8 or abs(new.longitude) = 'Infinity'::float8)) then
    raise exception 'invalid shoot day' using errcode = '22023', detail = 'Coordinates must be finite numbers.';
  end if;
  if tg_op = 'INSERT' or new.members is distinct from old.members then
    new.members := app_private.checked_call_list(new.members);
  end if;
  return new;
end;
$$;
