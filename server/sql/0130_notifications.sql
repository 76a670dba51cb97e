-- The signed-in user's notifications: being added to a project by someone
-- else ("invite"), being put on a shoot day's call list ("callsheet"), and
-- comments on shots of the user's projects ("comment", with is_mention when
-- the comment holds "@" followed by the user's name in that project).
--
-- Rows are written by triggers when those things happen, so each
-- notification keeps the time and the person that caused it; names (the
-- project's, the shot's number, the actor's, the comment's text) are read
-- when the notifications are fetched. A notification goes away with what it
-- is about (project, shot, comment, day, membership).

create table public.notifications (
  id            uuid primary key default gen_random_uuid(),
  user_id       uuid not null references auth.users (id) on delete cascade,
  kind          text not null check (kind in ('invite', 'callsheet', 'comment')),
  project_id    uuid not null references public.projects (id) on delete cascade,
  shot_id       uuid references public.shots (id) on delete cascade,
  comment_id    uuid references public.shot_comments (id) on delete cascade,
  shoot_day_id  uuid references public.shoot_days (id) on delete cascade,
  membership_id uuid references public.memberships (id) on delete cascade,
  actor_id      uuid references auth.users (id) on delete set null,
  is_mention    boolean not null default false,
  read_at       timestamptz,
  created_at    timestamptz not null default now()
);
create index notifications_user_idx on public.notifications (user_id, created_at desc);
create index notifications_comment_idx on public.notifications (comment_id);
create index notifications_day_idx on public.notifications (shoot_day_id);
create index notifications_membership_idx on public.notifications (membership_id);
create index notifications_project_idx on public.notifications (project_id);

alter table public.notifications enable row level security;
create policy notifications_select on public.notifications for select to authenticated
  using (user_id = auth.uid());
-- Rows are written by the triggers below only.
revoke insert, update, delete on public.notifications from anon, authenticated;
-- Not followed live: a new notification comes with the change that caused it
-- (a comment, a membership, a shoot day), after which the client reloads its
-- notifications anyway.
select realtime.disable_changes('public.notifications');

-- Everyone who can see a project: its owner, its members, and its team (the
-- team's owner and admins always, its members unless the project is private).
create or replace function app_private.project_audience(p_project_id uuid) returns setof uuid
language sql stable security definer set search_path = '' as $$
  select p.owner_id from public.projects p where p.id = p_project_id and p.owner_id is not null
  union
  select m.user_id from public.memberships m where m.project_id = p_project_id
  union
  select t.owner_id from public.projects p join public.teams t on t.id = p.team_id
   where p.id = p_project_id and t.owner_id is not null
  union
  select tm.user_id from public.projects p join public.team_members tm on tm.team_id = p.team_id
   where p.id = p_project_id and (tm.team_role in ('owner', 'admin') or lower(p.visibility) <> 'private')
$$;

-- The user ids on a call list (the "user_id" of each entry; others ignored).
create or replace function app_private.call_list_users(p_members jsonb) returns setof uuid
language sql immutable as $$
  select distinct app_private.try_uuid(e ->> 'user_id')
    from jsonb_array_elements(case when jsonb_typeof(p_members) = 'array' then p_members else '[]'::jsonb end) e
   where jsonb_typeof(e) = 'object' and app_private.try_uuid(e ->> 'user_id') is not null
$$;

create or replace function app_private.notify_membership() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if auth.uid() is not null and auth.uid() <> new.user_id then
    insert into public.notifications (user_id, kind, project_id, membership_id, actor_id)
    values (new.user_id, 'invite', new.project_id, new.id, auth.uid());
  end if;
  return null;
end;
$$;
create trigger memberships_notify after insert on public.memberships
  for each row execute function app_private.notify_membership();

create or replace function app_private.notify_comment() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.notifications (user_id, kind, project_id, shot_id, comment_id, actor_id, is_mention, created_at)
  select a.uid, 'comment', new.project_id, new.shot_id, new.id, new.author_id,
         coalesce((select bool_or(position('@' || n.name in new.body) > 0)
                     from (select m.display_name from public.memberships m
                            where m.project_id = new.project_id and m.user_id = a.uid
                           union all
                           select coalesce(nullif(btrim(pr.display_name), ''), split_part(coalesce(pr.email, ''), '@', 1))
                             from public.profiles pr where pr.id = a.uid) n(name)
                    where nullif(btrim(n.name), '') is not null), false),
         new.created_at
    from app_private.project_audience(new.project_id) a(uid)
   where a.uid is distinct from new.author_id;
  return null;
end;
$$;
create trigger shot_comments_notify after insert on public.shot_comments
  for each row execute function app_private.notify_comment();

create or replace function app_private.notify_call_list() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if new.deleted then
    return null;
  end if;
  insert into public.notifications (user_id, kind, project_id, shoot_day_id, actor_id)
  select u.uid, 'callsheet', new.project_id, new.id, auth.uid()
    from app_private.call_list_users(new.members) u(uid)
   where u.uid is distinct from auth.uid()
     and u.uid in (select app_private.project_audience(new.project_id))
     and (tg_op = 'INSERT' or old.deleted
          or u.uid not in (select app_private.call_list_users(old.members)));
  return null;
end;
$$;
create trigger shoot_days_notify after insert or update of members, deleted on public.shoot_days
  for each row execute function app_private.notify_call_list();

-- Whether a comment names the user in its explicit list of mentions (kept
-- by the comment procedure in shot_comment_mentions, when that table
-- exists); the "@name" test above covers comments written without one.
create or replace function app_private.listed_mention(p_comment_id uuid, p_user_id uuid) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  v_found boolean := false;
begin
  if p_comment_id is null or to_regclass('public.shot_comment_mentions') is null then
    return false;
  end if;
  execute 'select exists (select 1 from public.shot_comment_mentions where comment_id = $1 and user_id = $2)'
    into v_found using p_comment_id, p_user_id;
  return v_found;
end;
$$;

-- ---------------------------------------------------------------------------
-- The feed: the newest p_limit notifications (0 to 200; 40 when absent) of
-- the caller, for projects the caller still sees.
create or replace function app_private.notification_feed(p_limit integer, p_kinds text[])
returns table (id uuid, kind text, project_id uuid, project_name text, shot_id uuid, shot_number text,
               actor_id uuid, actor_name text, body text, is_mention boolean, read_at timestamptz,
               created_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select n.id, n.kind, n.project_id, p.name, n.shot_id, s.shot_number, n.actor_id,
         coalesce(nullif(btrim(a.display_name), ''), nullif(split_part(coalesce(a.email, ''), '@', 1), '')),
         case when n.kind = 'comment' then c.body end,
         n.is_mention or (n.kind = 'comment' and app_private.listed_mention(n.comment_id, n.user_id)),
         n.read_at, n.created_at
    from public.notifications n
    join public.projects p on p.id = n.project_id
    left join public.shots s on s.id = n.shot_id
    left join public.shot_comments c on c.id = n.comment_id
    left join public.profiles a on a.id = n.actor_id
   where n.user_id = auth.uid() and n.kind = any (p_kinds)
     and n.project_id in (select app_private.visible_projects())
   order by n.created_at desc, n.id desc
   limit greatest(0, least(coalesce(p_limit, 40), 200))
$$;
grant execute on function app_private.notification_feed(integer, text[]) to authenticated, service_role;

-- my_notifications_v2: every kind.
create or replace function public.my_notifications_v2(p_limit integer default 40)
returns table (id uuid, kind text, project_id uuid, project_name text, shot_id uuid, shot_number text,
               actor_id uuid, actor_name text, body text, is_mention boolean, read_at timestamptz,
               created_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select * from app_private.notification_feed(p_limit, array['invite', 'callsheet', 'comment'])
$$;
select app_private.signed_in_only('public.my_notifications_v2(integer)');

-- my_notifications: the older feed of invitations and comments, same rows.
create or replace function public.my_notifications(p_limit integer default 40)
returns table (id uuid, kind text, project_id uuid, project_name text, shot_id uuid, shot_number text,
               actor_id uuid, actor_name text, body text, is_mention boolean, read_at timestamptz,
               created_at timestamptz)
language sql stable security definer set search_path = '' as $$
  select * from app_private.notification_feed(p_limit, array['invite', 'comment'])
$$;
select app_private.signed_in_only('public.my_notifications(integer)');
