-- A person of a call list whom two members changed at about the same time
-- in different ways (one the role, the other the call time) was listed
-- twice: the entries of a call list are compared whole, so each write took
-- off the version it started from, which the other write had already
-- replaced, and put on its own.
--
-- A person keeps their place ("sort_order") and account ("user_id") while
-- their name, role and call time are edited. An entry this client changed
-- is now matched with the stored entry of the same person: the one entry
-- of its base, of what it put on and of the stored list with that order and
-- account. That stored entry takes the values this client changed and
-- keeps the others, so the person is listed once, with both changes. When
-- the order and account do not single the person out (two people put on at
-- once on two machines share an order), entries are compared whole as
-- before.

create or replace function app_private.merged_call_list(p_stored jsonb, p_base jsonb, p_sent jsonb) returns jsonb
language plpgsql immutable set search_path = '' as $$
declare
  v_removed jsonb := '[]'::jsonb;
  v_added jsonb;
  v_out jsonb := '[]'::jsonb;
  v_entry jsonb;
  v_at integer;
  v_pending jsonb;
  v_now jsonb;
  v_stored jsonb;
  v_merged jsonb;
  v_field text;
  v_replaced jsonb := '{}'::jsonb; -- stored position (text) -> the merged entry
  v_pos integer;
begin
  if p_sent = p_base then
    return p_stored;
  end if;
  if p_stored = p_base then
    return p_sent;
  end if;
  -- What the client took off (in its base, not sent) and put on (sent, not
  -- in its base).
  v_added := p_sent;
  for v_entry in select e from jsonb_array_elements(p_base) with ordinality t(e, o) order by o loop
    v_at := (select o - 1 from jsonb_array_elements(v_added) with ordinality t(e, o) where e = v_entry order by o limit 1);
    if v_at is null then
      v_removed := v_removed || jsonb_build_array(v_entry);
    else
      v_added := v_added - v_at;
    end if;
  end loop;
  -- A person this client changed (taken off in one version, put on in
  -- another, at the same order with the same account) whom the stored list
  -- holds in a third version: the other member changed them too.
  v_pending := v_removed;
  v_removed := '[]'::jsonb;
  for v_entry in select e from jsonb_array_elements(v_pending) with ordinality t(e, o) order by o loop
    v_now := null;
    v_stored := null;
    if (select count(*) from jsonb_array_elements(p_base) b
         where b -> 'sort_order' = v_entry -> 'sort_order'
           and (b -> 'user_id') is not distinct from (v_entry -> 'user_id')) = 1
       and (select count(*) from jsonb_array_elements(v_added) a
             where a -> 'sort_order' = v_entry -> 'sort_order'
               and (a -> 'user_id') is not distinct from (v_entry -> 'user_id')) = 1
       and (select count(*) from jsonb_array_elements(p_stored) s
             where s -> 'sort_order' = v_entry -> 'sort_order'
               and (s -> 'user_id') is not distinct from (v_entry -> 'user_id')) = 1 then
      select a.e into v_now from jsonb_array_elements(v_added) a(e)
       where a.e -> 'sort_order' = v_entry -> 'sort_order'
         and (a.e -> 'user_id') is not distinct from (v_entry -> 'user_id');
      select s.e, s.o::integer into v_stored, v_pos from jsonb_array_elements(p_stored) with ordinality s(e, o)
       where s.e -> 'sort_order' = v_entry -> 'sort_order'
         and (s.e -> 'user_id') is not distinct from (v_entry -> 'user_id');
    end if;
    if v_stored is null or v_stored = v_entry then
      -- Not changed elsewhere (or not to be singled out): compared whole.
      v_removed := v_removed || jsonb_build_array(v_entry);
      continue;
    end if;
    -- The stored version with what this client changed.
    v_merged := v_stored;
    foreach v_field in array array['name', 'role', 'call_time'] loop
      if (v_now -> v_field) is distinct from (v_entry -> v_field) then
        if v_now ? v_field then
          v_merged := v_merged || jsonb_build_object(v_field, v_now -> v_field);
        else
          v_merged := v_merged - v_field;
        end if;
      end if;
    end loop;
    v_replaced := v_replaced || jsonb_build_object(v_pos::text, v_merged);
    v_at := (select o - 1 from jsonb_array_elements(v_added) with ordinality t(e, o) where e = v_now order by o limit 1);
    v_added := v_added - v_at;
  end loop;
  for v_entry, v_pos in select e, o::integer from jsonb_array_elements(p_stored) with ordinality t(e, o) order by o loop
    if v_replaced ? v_pos::text then
      v_out := v_out || jsonb_build_array(v_replaced -> v_pos::text);
      continue;
    end if;
    v_at := (select o - 1 from jsonb_array_elements(v_removed) with ordinality t(e, o) where e = v_entry order by o limit 1);
    if v_at is null then
      v_out := v_out || jsonb_build_array(v_entry);
    else
      v_removed := v_removed - v_at;
    end if;
  end loop;
  for v_entry in select e from jsonb_array_elements(v_added) with ordinality t(e, o) order by o loop
    if not exists (select 1 from jsonb_array_elements(v_out) s where s = v_entry) then
      v_out := v_out || jsonb_build_array(v_entry);
    end if;
  end loop;
  return v_out;
end;
$$;
revoke all on function app_private.merged_call_list(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.merged_call_list(jsonb, jsonb, jsonb) to authenticated, service_role;
