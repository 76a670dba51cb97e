-- record_shot_tags wrote the caller's used tags in the order they were
-- given. Two calls of the same user at the same moment (two devices, or a
-- batch of shots pushed while another shot is saved) with two common tags
-- in opposite orders each took the row of its first tag and waited for
-- the other's: the database broke the tie by failing one of them with
-- "deadlock detected" (40P01), and that tag use was lost.
--
-- The call now takes the rows of its tags in the order of their keys:
-- first the hidden tags it brings back (locked, then deleted), then the
-- used tags (created or counted up). Two calls wait for each other at
-- their first common tag instead. Which tags count, their spelling and
-- counts are as before (0180).
create or replace function public.record_shot_tags(p_tags text[])
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_used text[];
  v_keys text[];
begin
  with given as (
    select app_private.normalize_tag(t.tag) as tag, t.ord
      from unnest(coalesce(p_tags, '{}'::text[])) with ordinality as t(tag, ord)
  ), firsts as (
    select distinct on (lower(g.tag)) lower(g.tag) as tag_key, g.tag, g.ord
      from given g
     where g.tag <> ''
     order by lower(g.tag), g.ord
  ), used as (
    select f.tag_key, f.tag from firsts f order by f.ord limit 10
  )
  select coalesce(array_agg(u.tag order by u.tag_key), '{}'), coalesce(array_agg(u.tag_key order by u.tag_key), '{}')
    into v_used, v_keys
    from used u;
  if cardinality(v_keys) = 0 then
    return;
  end if;

  perform 1 from public.hidden_shot_tags h
   where h.user_id = v_uid and h.tag_key = any (v_keys)
   order by h.tag_key
     for update;
  delete from public.hidden_shot_tags h where h.user_id = v_uid and h.tag_key = any (v_keys);

  insert into public.shot_tag_usage as s (user_id, tag_key, tag, use_count, last_used_at)
  select v_uid, k.tag_key, k.tag, 1, now()
    from unnest(v_keys, v_used) as k(tag_key, tag)
   order by k.tag_key
  on conflict (user_id, tag_key) do update
    set tag = excluded.tag, use_count = s.use_count + 1, last_used_at = excluded.last_used_at;
end;
$$;
