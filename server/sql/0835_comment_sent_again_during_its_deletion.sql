-- A comment sent again by its device (its first answer was lost) while it
-- was being deleted (by its author on another device, or by a manager)
-- came back. The second send found no record of the deletion yet, then its
-- insert waited on the comment's row and, once the deletion had ended and
-- the row was gone, wrote the comment anew: the deleted words showed again
-- to every member, with new notifications and a new activity entry.
--
-- add_shot_comment now takes the comment with a key-share lock before it
-- looks for a deletion: a deletion under way is waited for and then found,
-- and the send is answered as one already taken (nothing is added); a
-- deletion that starts after it waits for the send. The shot is taken
-- first, as a deletion of the shot or of its project takes shots before
-- their comments. Otherwise as in 0806.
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
  v_shot_found boolean;
begin
  select s.project_id into v_project from public.shots s where s.id = p_shot_id for key share;
  v_shot_found := found;

  if p_id is not null then
    perform 1 from public.shot_comments c where c.id = p_id for key share;
    select d.author_id into v_deleted_author from app_private.deleted_shot_comments d where d.id = p_id;
    if found then
      if v_deleted_author is distinct from v_uid then
        raise exception 'invalid comment: the comment id is taken' using errcode = '23505';
      end if;
      -- Sent again after it was taken and deleted: it stays deleted.
      return p_id;
    end if;
  end if;

  if not v_shot_found or app_private.project_level(v_project) < 0 then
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
