-- Each user's tag library: the tags they put on shots (for suggestions) and
-- the tags they asked not to be suggested again. Tags are compared by their
-- key, the normalised lower-case form; the spelling kept is the last one
-- used.

create table public.shot_tag_usage (
  user_id      uuid not null references auth.users (id) on delete cascade default auth.uid(),
  tag_key      text not null,
  tag          text not null,
  use_count    integer not null default 0,
  last_used_at timestamptz not null default now(),
  primary key (user_id, tag_key)
);

create table public.hidden_shot_tags (
  user_id   uuid not null references auth.users (id) on delete cascade default auth.uid(),
  tag_key   text not null,
  tag       text not null,
  hidden_at timestamptz not null default now(),
  primary key (user_id, tag_key)
);

alter table public.shot_tag_usage enable row level security;
alter table public.hidden_shot_tags enable row level security;
create policy shot_tag_usage_select on public.shot_tag_usage
  for select to authenticated using (user_id = auth.uid());
create policy hidden_shot_tags_select on public.hidden_shot_tags
  for select to authenticated using (user_id = auth.uid());
-- Written only through the procedures below.

-- Private to their user: they stay out of the change feed, whose deletions
-- go to every subscriber.
select realtime.disable_changes('public.shot_tag_usage');
select realtime.disable_changes('public.hidden_shot_tags');

-- Suggestions for a typed query: the tags of the project's shots (when a
-- project is given and the caller can see it) and the caller's own used
-- tags, without the caller's hidden tags, those whose key contains the
-- query (literally: "%" and "_" are no wildcards), most used in the project
-- first, then most used by the caller, then most recently used; at most 50.
create function public.get_shot_tag_suggestions(p_query text default '', p_project uuid default null)
returns table (tag text)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_pattern text := '%' || app_private.escape_like(app_private.tag_key(p_query)) || '%';
begin
  return query
  with project_tags as (
    select app_private.tag_key(t.tag) as tag_key,
           min(app_private.normalize_tag(t.tag)) as tag,
           count(*) as n
      from public.shots s
      cross join lateral unnest(s.tags) as t(tag)
     where p_project is not null
       and s.project_id = p_project
       and app_private.project_level(p_project) >= 0
     group by 1
  ), own_tags as (
    select u.tag_key, u.tag, u.use_count, u.last_used_at
      from public.shot_tag_usage u
     where u.user_id = v_uid
  ), candidates as (
    select coalesce(o.tag_key, p.tag_key) as tag_key,
           coalesce(o.tag, p.tag) as tag,
           coalesce(p.n, 0) as project_uses,
           coalesce(o.use_count, 0) as own_uses,
           o.last_used_at
      from project_tags p
      full join own_tags o on o.tag_key = p.tag_key
  )
  select c.tag
    from candidates c
   where c.tag_key <> ''
     and c.tag_key like v_pattern escape '\'
     and not exists (select 1 from public.hidden_shot_tags h where h.user_id = v_uid and h.tag_key = c.tag_key)
   order by c.project_uses desc, c.own_uses desc, c.last_used_at desc nulls last, c.tag_key
   limit 50;
end;
$$;

-- The caller's hidden tags, most recently hidden first.
create function public.get_hidden_shot_tags()
returns table (tag text, hidden_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select h.tag, h.hidden_at
    from public.hidden_shot_tags h
   where h.user_id = app_private.require_signed_in()
   order by h.hidden_at desc, h.tag_key
$$;

-- Hides a tag from the caller's suggestions.
create function public.hide_shot_tag(p_tag text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_tag text := app_private.normalize_tag(p_tag);
begin
  if v_tag = '' then
    raise exception 'invalid tag: a tag cannot be empty' using errcode = '22023';
  end if;
  insert into public.hidden_shot_tags (user_id, tag_key, tag)
  values (v_uid, lower(v_tag), v_tag)
  on conflict (user_id, tag_key) do update set tag = excluded.tag;
end;
$$;

-- Brings a hidden tag back into the caller's suggestions (no error when it
-- was not hidden).
create function public.unhide_shot_tag(p_tag text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
begin
  delete from public.hidden_shot_tags h
   where h.user_id = v_uid and h.tag_key = app_private.tag_key(p_tag);
end;
$$;

-- Records that the caller put these tags on a shot (the first 10 distinct
-- non-empty ones count). A used tag is no longer hidden.
create function public.record_shot_tags(p_tags text[])
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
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
  ), unhidden as (
    delete from public.hidden_shot_tags h
     using used u
     where h.user_id = v_uid and h.tag_key = u.tag_key
  )
  insert into public.shot_tag_usage as s (user_id, tag_key, tag, use_count, last_used_at)
  select v_uid, u.tag_key, u.tag, 1, now() from used u
  on conflict (user_id, tag_key) do update
    set tag = excluded.tag, use_count = s.use_count + 1, last_used_at = excluded.last_used_at;
end;
$$;

revoke execute on function
  public.get_shot_tag_suggestions(text, uuid),
  public.get_hidden_shot_tags(),
  public.hide_shot_tag(text),
  public.unhide_shot_tag(text),
  public.record_shot_tags(text[])
  from public, anon;
grant execute on function
  public.get_shot_tag_suggestions(text, uuid),
  public.get_hidden_shot_tags(),
  public.hide_shot_tag(text),
  public.unhide_shot_tag(text),
  public.record_shot_tags(text[])
  to authenticated, service_role;
