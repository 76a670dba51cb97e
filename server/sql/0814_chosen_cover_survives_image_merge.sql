-- A member who chose another cover for a shot (or moved one of its
-- reference images) while another member added or removed an image of the
-- same shot lost the new order: the merge of the two image lists (0782)
-- kept the stored order for every image both had, so the cover went back
-- to the old one without a word, on the backend and, with the merged row,
-- on the member's own screen.
--
-- The images a client kept now stay in the order it sent when it changed
-- that order from its base (the first of them is the cover it chose); the
-- images the other member put on follow in their stored order. When the
-- client did not reorder, the stored order holds as before, so a reorder
-- made by the other member stays. Only lists of texts (a shot's reference
-- images) are ordered this way; the call lists of shoot days, whose entries
-- are objects, merge as before.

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
  -- Reference images: the order this client gave the images it kept.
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
revoke all on function app_private.merged_call_list(jsonb, jsonb, jsonb) from public;
grant execute on function app_private.merged_call_list(jsonb, jsonb, jsonb) to authenticated, service_role;
