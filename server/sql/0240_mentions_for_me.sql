-- The home page's mentions: the comments in which somebody mentioned the
-- caller, newest first, with what the card shows of each.
--
-- Only comments that still exist (their mention records go with them), in
-- projects the caller can still read (a member who left stops seeing them),
-- and not written by a user the caller has blocked. p_limit is capped at 50
-- (at least 1; null means 8). Refused without a signed-in user.
create function public.mentions_for_me(p_limit integer default 8)
returns table (comment_id uuid, project_id uuid, project_name text, shot_id uuid, shot_number text,
               author_id uuid, body text, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_limit integer := least(greatest(coalesce(p_limit, 8), 1), 50);
begin
  return query
    select c.id, p.id, p.name, s.id, coalesce(s.shot_number, '')::text, c.author_id, c.body, c.created_at
      from public.shot_comment_mentions m
      join public.shot_comments c on c.id = m.comment_id
      join public.shots s on s.id = c.shot_id
      join public.projects p on p.id = c.project_id
     where m.user_id = v_uid
       and c.project_id in (select app_private.visible_projects())
       and (c.author_id is null or not exists (
             select 1 from public.blocked_users b where b.blocker_id = v_uid and b.blocked_id = c.author_id))
     order by c.created_at desc, c.id
     limit v_limit;
end;
$$;
select app_private.signed_in_only('public.mentions_for_me(integer)');
