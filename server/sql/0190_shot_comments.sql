-- Shot comments and what goes with them: mentions, reports and blocked
-- users, and the procedures of the comment service. Comments themselves are
-- read straight from the table shot_comments (members read).

-- Who may delete another member's comment follows the clients: editors and
-- above (and every author their own).
drop policy shot_comments_delete on public.shot_comments;
create policy shot_comments_delete on public.shot_comments for delete to authenticated
  using (author_id = auth.uid() or app_private.project_level(project_id) >= 2);

-- Members mentioned in a comment ("@name"), for their notifications.
create table public.shot_comment_mentions (
  comment_id uuid not null references public.shot_comments (id) on delete cascade,
  user_id    uuid not null references auth.users (id) on delete cascade,
  project_id uuid not null references public.projects (id) on delete cascade,
  shot_id    uuid not null references public.shots (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (comment_id, user_id)
);
create index shot_comment_mentions_user_idx on public.shot_comment_mentions (user_id, created_at desc);

-- Reports of comments, one per reporter and comment; read by nobody through
-- the API but the reporter.
create table public.comment_reports (
  id          uuid primary key default gen_random_uuid(),
  comment_id  uuid not null references public.shot_comments (id) on delete cascade,
  reporter_id uuid not null references auth.users (id) on delete cascade default auth.uid(),
  reason      text not null default '',
  created_at  timestamptz not null default now(),
  unique (comment_id, reporter_id)
);

-- Users a user has blocked (their comments are hidden from the blocker).
create table public.blocked_users (
  blocker_id uuid not null references auth.users (id) on delete cascade default auth.uid(),
  blocked_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (blocker_id, blocked_id),
  check (blocker_id <> blocked_id)
);

alter table public.shot_comment_mentions enable row level security;
alter table public.comment_reports enable row level security;
alter table public.blocked_users enable row level security;
create policy shot_comment_mentions_select on public.shot_comment_mentions for select to authenticated
  using (user_id = auth.uid() or project_id in (select app_private.visible_projects()));
create policy comment_reports_select on public.comment_reports for select to authenticated
  using (reporter_id = auth.uid());
create policy blocked_users_select on public.blocked_users for select to authenticated
  using (blocker_id = auth.uid());
-- Written only through the procedures below.

-- Reports and blocks are private; mentions are read through notifications.
-- None of them is followed live, and deletions in the change feed reach
-- every subscriber: they stay out of it.
select realtime.disable_changes('public.shot_comment_mentions');
select realtime.disable_changes('public.comment_reports');
select realtime.disable_changes('public.blocked_users');

-- Adds a comment to a shot in the caller's name; every member may comment.
-- The text is trimmed and must not be empty (at most 5000 characters).
-- p_mentions: ids of mentioned users; those who are members of the project
-- (other than the author) are recorded, anything else is ignored. Answers
-- the new comment's id.
create function public.add_shot_comment(p_shot_id uuid, p_body text, p_mentions text[] default '{}')
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_project uuid;
  v_body text := app_private.trim_white(p_body);
  v_id uuid;
begin
  select s.project_id into v_project from public.shots s where s.id = p_shot_id;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'shot not found' using errcode = 'P0001';
  end if;
  if v_body = '' then
    raise exception 'invalid comment: the comment is empty' using errcode = '22023';
  end if;
  if char_length(v_body) > 5000 then
    raise exception 'invalid comment: at most 5000 characters' using errcode = '22023';
  end if;

  insert into public.shot_comments (shot_id, project_id, author_id, body)
  values (p_shot_id, v_project, v_uid, v_body)
  returning id into v_id;

  insert into public.shot_comment_mentions (comment_id, user_id, project_id, shot_id)
  select distinct v_id, m.user_id, v_project, p_shot_id
    from unnest(coalesce(p_mentions, '{}'::text[])) as t(id)
    join public.memberships m on m.project_id = v_project and m.user_id = app_private.try_uuid(t.id)
   where m.user_id <> v_uid;
  return v_id;
end;
$$;

-- Deletes a comment: its author, or an editor or above of its project. A
-- comment that is gone, or that the caller cannot see, counts as deleted.
create function public.delete_shot_comment(p_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_comment public.shot_comments;
begin
  select * into v_comment from public.shot_comments c where c.id = p_id;
  if not found or app_private.project_level(v_comment.project_id) < 0 then
    return;
  end if;
  if v_comment.author_id is distinct from v_uid then
    perform app_private.require_shot_rights(v_comment.project_id, 2, 'deleting another member''s comment');
  end if;
  delete from public.shot_comments c where c.id = p_id;
end;
$$;

-- Reports a comment with a reason (at most 500 characters); members who can
-- see it. Reporting again replaces the reason.
create function public.report_comment(p_comment_id uuid, p_reason text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_project uuid;
  v_reason text := app_private.trim_white(p_reason);
begin
  select c.project_id into v_project from public.shot_comments c where c.id = p_comment_id;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'comment not found' using errcode = 'P0001';
  end if;
  if char_length(v_reason) > 500 then
    raise exception 'invalid report: the reason has at most 500 characters' using errcode = '22023';
  end if;
  insert into public.comment_reports (comment_id, reporter_id, reason)
  values (p_comment_id, v_uid, v_reason)
  on conflict (comment_id, reporter_id) do update set reason = excluded.reason, created_at = now();
end;
$$;

-- Blocks a user for the caller (blocking twice changes nothing).
create function public.block_user(p_user_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
begin
  if p_user_id = v_uid then
    raise exception 'invalid block: you cannot block yourself' using errcode = '22023';
  end if;
  if not exists (select 1 from auth.users u where u.id = p_user_id) then
    raise exception 'user not found' using errcode = 'P0001';
  end if;
  insert into public.blocked_users (blocker_id, blocked_id) values (v_uid, p_user_id)
  on conflict do nothing;
end;
$$;

-- Unblocks a user (no error when the user was not blocked).
create function public.unblock_user(p_user_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
begin
  delete from public.blocked_users b where b.blocker_id = v_uid and b.blocked_id = p_user_id;
end;
$$;

-- The ids of the users the caller blocked, oldest block first.
create function public.my_blocked_users()
returns setof uuid
language sql stable security definer set search_path = '' as $$
  select b.blocked_id from public.blocked_users b
   where b.blocker_id = app_private.require_signed_in()
   order by b.created_at, b.blocked_id
$$;

-- Comments per shot of a project, {"shot_id", "n"}, without the comments of
-- users the caller blocked (the comments sheet hides those). A caller who
-- is no member gets no rows.
create function public.shot_comment_counts(p_project_id uuid)
returns table (shot_id uuid, n integer)
language sql stable security definer set search_path = '' as $$
  select c.shot_id, count(*)::integer
    from public.shot_comments c
   where c.project_id = p_project_id
     and app_private.project_level(p_project_id) >= 0
     and not exists (select 1 from public.blocked_users b
                      where b.blocker_id = auth.uid() and b.blocked_id = c.author_id)
   group by c.shot_id
   order by c.shot_id
$$;

revoke execute on function
  public.add_shot_comment(uuid, text, text[]),
  public.delete_shot_comment(uuid),
  public.report_comment(uuid, text),
  public.block_user(uuid),
  public.unblock_user(uuid),
  public.my_blocked_users(),
  public.shot_comment_counts(uuid)
  from public, anon;
grant execute on function
  public.add_shot_comment(uuid, text, text[]),
  public.delete_shot_comment(uuid),
  public.report_comment(uuid, text),
  public.block_user(uuid),
  public.unblock_user(uuid),
  public.my_blocked_users(),
  public.shot_comment_counts(uuid)
  to authenticated, service_role;
