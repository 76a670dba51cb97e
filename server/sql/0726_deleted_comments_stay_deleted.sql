-- A deleted comment stays deleted. A comment whose answer was lost waits on
-- its device and is sent again with its id (add_shot_comment, p_id); when
-- it had reached the backend and was deleted meanwhile (by its author on
-- another device, by an editor, or with its shot or its project), that
-- send inserted it anew, and the deleted comment came back.
--
-- The id of every comment that goes, whichever way, is now remembered with
-- its author, and add_shot_comment answers a deleted comment's id sent
-- again by its author as it answers a comment already there: the earlier
-- send had been taken, nothing is added. This comes before the shot's
-- check, so that a comment deleted with its shot is not told as refused.
-- The same id from someone else is refused as a taken id, as before.

create table app_private.deleted_shot_comments (
  id         uuid primary key,
  author_id  uuid,
  deleted_at timestamptz not null default now()
);

create function app_private.remember_deleted_shot_comment() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into app_private.deleted_shot_comments (id, author_id) values (old.id, old.author_id)
  on conflict (id) do nothing;
  return null;
end;
$$;
revoke execute on function app_private.remember_deleted_shot_comment() from public;
create trigger shot_comments_remember_deleted after delete on public.shot_comments
  for each row execute function app_private.remember_deleted_shot_comment();

create or replace function public.add_shot_comment(p_shot_id uuid, p_body text, p_mentions text[] default '{}',
                                                   p_id uuid default null)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_signed_in();
  v_project uuid;
  v_body text := app_private.trim_white(p_body);
  v_id uuid;
  v_deleted_author uuid;
begin
  if p_id is not null then
    select d.author_id into v_deleted_author from app_private.deleted_shot_comments d where d.id = p_id;
    if found then
      if v_deleted_author is distinct from v_uid then
        raise exception 'invalid comment: the comment id is taken' using errcode = '23505';
      end if;
      -- Sent again after it was taken and deleted: it stays deleted.
      return p_id;
    end if;
  end if;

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

  insert into public.shot_comments (id, shot_id, project_id, author_id, body)
  values (coalesce(p_id, gen_random_uuid()), p_shot_id, v_project, v_uid, v_body)
  on conflict (id) do nothing
  returning id into v_id;

  if v_id is null then
    -- The id is there already: the same comment sent again answers its id.
    select c.id into v_id from public.shot_comments c
     where c.id = p_id and c.author_id = v_uid and c.shot_id = p_shot_id;
    if not found then
      raise exception 'invalid comment: the comment id is taken' using errcode = '23505';
    end if;
    return v_id;
  end if;

  insert into public.shot_comment_mentions (comment_id, user_id, project_id, shot_id)
  select distinct v_id, m.user_id, v_project, p_shot_id
    from unnest(coalesce(p_mentions, '{}'::text[])) as t(id)
    join public.memberships m on m.project_id = v_project and m.user_id = app_private.try_uuid(t.id)
   where m.user_id <> v_uid;
  return v_id;
end;
$$;
